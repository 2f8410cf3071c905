#pragma once

#include "threebandview.h"

#include <memory>

class Ui_ZephrinView;

// The wind-noise remover's editor: the three-band view over its own form.
class ZephrinView : public ThreeBandView
{
    Q_OBJECT

public:
    explicit ZephrinView(QWidget* parent = nullptr);
    ~ZephrinView() override;

private:
    std::unique_ptr<Ui_ZephrinView> m_ui;
};
