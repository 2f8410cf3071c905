#pragma once

#include <QIcon>
#include <QWidget>

// The main window's central widget: a decorative strip along its bottom edge.
class CentralWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CentralWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_bottomIcon;
};
