#pragma once

#include <QIcon>
#include <QWidget>

// The effect views' vertical bar meter, lit from the bottom by a level of
// 0 to 100.
class FancyLevelView : public QWidget
{
    Q_OBJECT

public:
    explicit FancyLevelView(QWidget* parent = nullptr);

    // Levels above 100 show a full bar.
    void setLevel(unsigned int level);
    unsigned int level() const { return m_level; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    unsigned int m_level = 0;
    QIcon m_lit;
    QIcon m_unlit;
};
