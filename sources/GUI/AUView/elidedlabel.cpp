/*
 * Breaks the text into lines at paint time, draws those that fit and squeezes the remainder into
 * the last one. isElided therefore describes the latest paint, not a text just set.
 */
#include "elidedlabel.h"

#include <QPainter>
#include <QTextLayout>

#include <vector>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QFrame(parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

ElidedLabel::ElidedLabel(QWidget* parent)
    : ElidedLabel(QString(), parent)
{
}

void ElidedLabel::setText(const QString& text)
{
    m_text = text;
    update();
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);

    QPainter painter(this);
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineSpacing = metrics.lineSpacing();
    const int width = this->width();

    QTextLayout layout(m_text, painter.font());
    layout.beginLayout();
    std::vector<QTextLine> kept;
    QString lastLine;
    bool elided = false;
    int used = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // A line is kept whole only if another fits below it. With height 50 and spacing 20 the
        // first passes (50 >= 40), the second fails (50 >= 60) and becomes the last line; the
        // block then starts at y = 5.
        if (height() >= used + 2 * lineSpacing) {
            kept.push_back(line);
            used += lineSpacing;
            continue;
        }
        // The last line that fits takes the rest, shortened in the middle.
        lastLine = metrics.elidedText(m_text.mid(line.textStart()), Qt::ElideMiddle, width);
        elided = layout.createLine().isValid();
        used += lineSpacing;
        break;
    }
    layout.endLayout();

    int y = (height() - used) / 2;
    for (const QTextLine& line : kept) {
        line.draw(&painter, QPoint(0, y));
        y += lineSpacing;
    }
    // drawText takes the baseline, not the top edge, hence the added ascent.
    if (!lastLine.isEmpty())
        painter.drawText(QPoint(0, y + metrics.ascent()), lastLine);

    if (elided != m_elided) {
        m_elided = elided;
        Q_EMIT elisionChanged(elided);
    }
}
