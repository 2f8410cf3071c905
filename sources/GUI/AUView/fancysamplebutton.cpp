/*
 * Handles the mouse itself instead of leaving it to QPushButton, and paints the button from the
 * state this leaves behind. Press, move and leave set m_active and m_hovered; the release decides
 * whether there was a click. On an unchecked button the click is emitted there and then, while on
 * a checked one the release starts m_fadeTimer, whose ticks run alphaTransFunction until that
 * emits it. A non-zero m_fadeStep marks a running fade, so it must be back at zero before another
 * can start.
 */
#include "fancysamplebutton.h"

#include "iconsize.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr double EPS = 1e-5;
constexpr int kFadeTickMs = 25;

} // namespace

FancySampleButton::FancySampleButton(QWidget* parent)
    : QPushButton(parent)
    , m_hoverOffImage(imageIcon(QStringLiteral(":/plugins/denoise/sample-button-hover-off.png")))
    , m_offImage(imageIcon(QStringLiteral(":/plugins/denoise/sample-button-off.png")))
    , m_redImage(imageIcon(QStringLiteral(":/plugins/denoise/sample-button-off-red.png")))
    , m_hoverOnImage(imageIcon(QStringLiteral(":/plugins/denoise/sample-button-hover-on.png")))
    , m_onImage(imageIcon(QStringLiteral(":/plugins/denoise/sample-button-on.png")))
    , m_pressedOffImage(imageIcon(QStringLiteral(":/plugins/denoise/sample-button-pressed-off.png")))
{
    setCheckable(true);
    setMouseTracking(true);
    // The condition handed to the blink holds only while the button is unchecked, unpressed and
    // not under the pointer, the one state in which paintEvent draws the red image.
    m_blink = new BlinkCycle(this, [this] { return !m_hovered && !m_active && !isChecked(); });
    m_fadeTimer.setInterval(kFadeTickMs);
    connect(&m_fadeTimer, &QTimer::timeout, this, &FancySampleButton::alphaTransFunction);
    startBlinking();
}

void FancySampleButton::startBlinking()
{
    m_blink->start();
}

void FancySampleButton::blinkingFunction()
{
    m_blink->step();
}

void FancySampleButton::alphaTransFunction()
{
    m_fadeOpacity += m_fadeStep;
    // Five steps of -0.2 from 1.0 leave a rounding residue rather than an exact zero, hence the
    // tolerance. Here the fade turns round and climbs back.
    if (std::abs(m_fadeOpacity) <= EPS)
        m_fadeStep = 0.2;
    // The fade is over once the opacity climbs past 1.0. All fade state is reset before the
    // signal, so a slot that runs inside clicked() finds the button idle.
    if (m_fadeOpacity > 1.0) {
        m_active = false;
        m_fadeOpacity = 1.0;
        m_fadeStep = 0.0;
        m_fadeTimer.stop();
        update();
        Q_EMIT clicked(false);
        return;
    }
    update();
}

void FancySampleButton::mousePressEvent(QMouseEvent* event)
{
    // Never QPushButton's: its release would toggle the button.
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    m_leftPressed = true;
    // A checked button shows no pressed image.
    if (!isChecked())
        m_active = true;
    update();
    event->accept();
}

void FancySampleButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Right and middle clicks are no clicks: a click drops the noise model.
    if (event->button() != Qt::LeftButton || !m_leftPressed) {
        event->ignore();
        return;
    }
    m_leftPressed = false;
    m_active = false;
    event->accept();
    if (!rect().contains(event->pos())) {
        update();
        return;
    }
    if (!isChecked()) {
        // Checked before the signal, so slots already see the new state; the signal's argument is
        // false either way and does not tell it.
        setChecked(true);
        update();
        Q_EMIT clicked(false);
    } else if (m_fadeStep == 0.0) {
        m_active = true;
        m_fadeOpacity = 1.0;
        m_fadeStep = -0.2;
        m_blink->pause();
        m_fadeTimer.start(kFadeTickMs);
        update();
    }
    // Otherwise a fade runs; it ends with its own single click.
}

void FancySampleButton::mouseMoveEvent(QMouseEvent* event)
{
    const bool hovered = rect().contains(event->pos());
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void FancySampleButton::leaveEvent(QEvent* /*event*/)
{
    if (m_hovered) {
        m_hovered = false;
        update();
    }
}

void FancySampleButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRect area(0, 0, width(), height());
    const auto draw = [&](const QIcon& image) {
        image.paint(&painter, area, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    };
    if (isChecked()) {
        if (m_active) {
            draw(m_pressedOffImage);
            // At opacity 0.6 the hover image covers the pressed one by 60 percent, so the pressed
            // look swells and recedes as the fade runs down and up.
            painter.setOpacity(m_fadeOpacity);
            draw(m_hoverOnImage);
        } else {
            draw(m_hovered ? m_hoverOnImage : m_onImage);
        }
    } else if (m_active) {
        draw(m_pressedOffImage);
    } else if (m_hovered) {
        draw(m_hoverOffImage);
    } else {
        draw(m_offImage);
        painter.setOpacity(m_blink->opacity());
        draw(m_redImage);
    }
}

void FancySampleButton::nextCheckState()
{
    setChecked(true);
}
