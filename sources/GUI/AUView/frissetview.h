#pragma once

#include "threebandview.h"

#include <memory>

class Ui_FrissetView;

// The rustle remover's editor: the three-band view over its own form.
class FrissetView : public ThreeBandView
{
    Q_OBJECT

public:
    explicit FrissetView(QWidget* parent = nullptr);
    ~FrissetView() override;

private:
    std::unique_ptr<Ui_FrissetView> m_ui;
};
