#pragma once

#include <QIcon>
#include <QWidget>

// The main window's LED meter: two columns of LEDs, one row every 8 px,
// green, yellow and red by height.
class FancyDiscreteLevelView : public QWidget
{
    Q_OBJECT

public:
    explicit FancyDiscreteLevelView(QWidget* parent = nullptr);

    // Capped at 100; a level of 0 or below lights nothing.
    void setLevel(float level);
    float level() const { return m_level; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_level = 0.0f;
    QIcon m_off;
    QIcon m_green;
    QIcon m_yellow;
    QIcon m_red;
    QIcon m_disabled;
};
