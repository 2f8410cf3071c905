#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <mutex>

// A clickable picture with an optional line of centred text: level read-outs,
// the effect views' panels and the video preview.
class FancyDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit FancyDisplay(QWidget* parent = nullptr);

    // Any thread: video frames arrive on the pacing thread. The repaint is
    // queued to the user-interface thread.
    void setBackground(const QIcon& background);

    // User-interface thread only.
    void setTextValue(const QString& text);
    QString textValue() const { return m_text; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_background;
    QString m_text;
    bool m_pressed = false;
    // Keeps a frame from being replaced (and freed) while it is painted.
    std::mutex m_pictureMutex;
};
