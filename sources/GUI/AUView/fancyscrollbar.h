#pragma once

#include <QScrollBar>

// A scroll bar on which a left click beside the handle jumps to the clicked
// position and the wheel moves by single steps.
class FancyScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
