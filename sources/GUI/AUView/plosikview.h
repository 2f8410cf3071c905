#pragma once

#include "threebandview.h"

#include <memory>

class Ui_PlosikView;

// The pops remover's editor: the three-band view over its own form.
class PlosikView : public ThreeBandView
{
    Q_OBJECT

public:
    explicit PlosikView(QWidget* parent = nullptr);
    ~PlosikView() override;

private:
    std::unique_ptr<Ui_PlosikView> m_ui;
};
