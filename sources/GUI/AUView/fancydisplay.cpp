#include "fancydisplay.h"

#include <QFont>
#include <QFontMetrics>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace {

// The read-out looks the same on every form: nothing of the widget's own
// font may leak into it, so every attribute counts as set. Its size of 10 is
// in pixels, as the value fields beside it: the forms were laid out where a
// point is a pixel, and 10 points at 96 dpi overrun the 56 px read-out.
QFont readoutFont()
{
    QFont font(QStringLiteral("PT Mono"));
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.resolve(QFont::AllPropertiesResolved);
    return font;
}

} // namespace

FancyDisplay::FancyDisplay(QWidget* parent)
    : QWidget(parent)
{
}

void FancyDisplay::setBackground(const QIcon& background)
{
    QIcon previous = background;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        std::swap(m_background, previous);
    }
    // The old frame is released here, outside the lock. The widget itself
    // may only be touched on its own thread, hence the queued repaint.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void FancyDisplay::setTextValue(const QString& text)
{
    m_text = text;
    update();
}

void FancyDisplay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    event->accept();
}

void FancyDisplay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_pressed)
        return;
    m_pressed = false;
    Q_EMIT clicked();
}

void FancyDisplay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        if (m_background.isNull())
            painter.fillRect(rect(), Qt::black);
        else
            m_background.paint(&painter, rect(), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }
    if (m_text.isEmpty())
        return;

    painter.setFont(readoutFont());
    painter.setPen(Qt::white);
    // Measured with the font as the painter holds it, at this device's resolution.
    const QFontMetrics metrics = painter.fontMetrics();
    const QRect bounds = metrics.boundingRect(m_text);
    const int x = static_cast<int>((width() - bounds.width()) * 0.5);
    const int baseline = static_cast<int>((bounds.height() + height() - metrics.descent()) * 0.5);
    painter.drawText(QPoint(x, baseline), m_text);
}
