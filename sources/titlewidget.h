#pragma once

#include <QIcon>
#include <QWidget>

// The top bar of the window's content: the logo in the middle and a separator
// line along the bottom.
class TitleWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TitleWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_logoIcon;
};
