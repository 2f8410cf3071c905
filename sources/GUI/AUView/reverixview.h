#pragma once

#include "threebandview.h"

#include <memory>

class Ui_ReverixView;

// The classic echo remover's editor: the three-band view without a
// slow-processing warning; its fields take the focus by Tab as well.
class ReverixView : public ThreeBandView
{
    Q_OBJECT

public:
    explicit ReverixView(QWidget* parent = nullptr);
    ~ReverixView() override;

private:
    std::unique_ptr<Ui_ReverixView> m_ui;
};
