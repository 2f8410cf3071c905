#pragma once

#include <QIcon>
#include <QWidget>

// A plain image button with a normal, a hover and a pressed image. A left
// press released over the button emits clicked(); hovering takes precedence
// over pressing in the painting.
class FancyCustomButton : public QWidget
{
    Q_OBJECT

public:
    explicit FancyCustomButton(QWidget* parent = nullptr);

    void setImages(const QString& normal, const QString& hover, const QString& pressed);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);

    QIcon m_normalImage;
    QIcon m_hoverImage;
    QIcon m_pressedImage;
    bool m_pressed = false;
    bool m_hovered = false;
};
