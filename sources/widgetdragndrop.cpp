/*
 * Paints the drop zone and turns drags and clicks on it into signals. A drag with local files
 * moves m_dragState from None to Entered and, once it moves inside the widget, to Over; leaving or
 * dropping returns it to None. That state and m_initialized decide together whether the zone is
 * drawn and in which look. The mouse handlers depend on painting: the link's clickable area is
 * whatever the last idle paint stored in m_linkRect.
 */
#include "widgetdragndrop.h"

#include "iconsize.h"

#include <QColor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QUrl>

namespace {

constexpr int kFrameWidth = 620;
constexpr int kFrameHeight = 356;
const QColor kGreen(0x48, 0xCF, 0x7C);

// Only files on this machine can be imported: a web address has a path too,
// but not one of a local file.
QList<QUrl> localFiles(const QMimeData* data)
{
    QList<QUrl> files;
    if (data == nullptr || !data->hasUrls())
        return files;
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        // In a mixed drag the web addresses are skipped and the local files kept. An empty list is
        // the callers' sign to refuse the drag.
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

} // namespace

WidgetDragNDrop::WidgetDragNDrop(QWidget* parent)
    : QWidget(parent)
    , m_idleIcon(imageIcon(QStringLiteral(":/main/files-enabled.png")))
    , m_hoverIcon(imageIcon(QStringLiteral(":/main/files-hover.png")))
{
    setAcceptDrops(true);
    // Without tracking, moves would arrive only while a button is held, and the cursor could not
    // change over the link.
    setMouseTracking(true);
}

void WidgetDragNDrop::setInitialized(bool initialized)
{
    m_initialized = initialized;
}

QRect WidgetDragNDrop::dropzoneRect() const
{
    // A widget 1000 wide puts the frame at 190; one narrower than the frame gives a negative
    // offset, so both sides are cut equally.
    return QRect((width() - kFrameWidth) / 2, (height() - kFrameHeight) / 2, kFrameWidth, kFrameHeight);
}

void WidgetDragNDrop::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0x14, 0x14, 0x14));
    // Before loading the zone is drawn at all times, afterwards only during a drag.
    if (!m_initialized || m_dragState != DragState::None) {
        const QPen pen = painter.pen();
        drawDropZone(painter, m_dragState == DragState::Over);
        painter.setPen(pen);
    }
}

// Draws either the hover look or the idle look with its link. Only the idle branch sets
// m_linkRect, so a hover paint leaves the earlier area in place.
void WidgetDragNDrop::drawDropZone(QPainter& painter, bool hover)
{
    const QRect frame = dropzoneRect();
    const int left = frame.left();
    const int top = frame.top();

    painter.setPen(QPen(hover ? kGreen : QColor(0x5F, 0x5F, 0x5F), 1, Qt::DashLine));
    painter.drawRect(frame);

    // Sized in pixels: the design's points are those of a 72 dpi desktop.
    QFont largeFont(QStringLiteral("Montserrat"));
    largeFont.setPixelSize(24);
    QFont smallFont(QStringLiteral("Montserrat"));
    smallFont.setPixelSize(20);
    const QFontMetrics large(largeFont);
    const QFontMetrics small(smallFont);
    painter.setPen(Qt::white);
    painter.setFont(largeFont);

    if (hover) {
        const QString text = QStringLiteral("Drop Here");
        painter.drawText(QPoint(left + (kFrameWidth - large.horizontalAdvance(text)) / 2, top + 250), text);
    } else {
        const QString text = QStringLiteral("Drag & Drop a Video or Audio File Here");
        painter.drawText(QPoint(left + (kFrameWidth - large.horizontalAdvance(text)) / 2, top + 250), text);

        // "or Browse for file" is centred as one line; the link part ends
        // where the whole line ends.
        const QString prefix = QStringLiteral("or");
        const QString link = QStringLiteral("Browse for file");
        const QSize lineSize = small.size(Qt::TextSingleLine, prefix + QLatin1Char(' ') + link);
        const QSize linkSize = small.size(Qt::TextSingleLine, link);
        const int lineLeft = left + (kFrameWidth - lineSize.width()) / 2;
        // Placing the link against the line's right end leaves the space after the prefix by
        // itself: in a line of 200 with a link of 150, the link starts 50 from the left.
        const int linkLeft = lineLeft + lineSize.width() - linkSize.width();
        painter.setFont(smallFont);
        painter.drawText(QPoint(lineLeft, top + 294), prefix);
        painter.setPen(kGreen);
        painter.drawText(QPoint(linkLeft, top + 294), link);
        // The text is drawn on a baseline at top + 294, so the area reaches up by the text height,
        // and 5 pixels below and to the right for easier clicking.
        m_linkRect = QRect(QPoint(linkLeft, top + 294 - linkSize.height()),
                           QPoint(lineLeft + lineSize.width() + 5, top + 299));
    }

    const QIcon& icon = hover ? m_hoverIcon : m_idleIcon;
    const QSize size = iconSize(icon, 1);
    // The icon's lower edge stays at top + 160 whatever its height, which keeps its distance to
    // the text.
    const QRect target(left + (kFrameWidth - size.width()) / 2, top + 160 - size.height(), size.width(),
                       size.height());
    icon.paint(&painter, target, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
}

void WidgetDragNDrop::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends no move or drop events for a drag that was ignored on entry.
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_dragState = DragState::Entered;
    // Once a file is loaded, the children cover this widget and would hide the zone.
    if (m_initialized)
        Q_EMIT hideChildren(true);
}

void WidgetDragNDrop::dragMoveEvent(QDragMoveEvent* event)
{
    // The whole widget counts as the target, not just the dashed frame. Repainting happens only
    // when the state changes, not on each move.
    const bool inside = rect().contains(event->pos());
    if (inside && m_dragState != DragState::Over) {
        m_dragState = DragState::Over;
        update();
    } else if (!inside && m_dragState == DragState::Over) {
        m_dragState = DragState::Entered;
        update();
    }
}

void WidgetDragNDrop::dragLeaveEvent(QDragLeaveEvent* /*event*/)
{
    // Undoes the hiding from dragEnterEvent when the drag goes away without a drop.
    if (m_initialized)
        Q_EMIT hideChildren(false);
    m_dragState = DragState::None;
    update();
}

void WidgetDragNDrop::dropEvent(QDropEvent* event)
{
    if (!rect().contains(event->pos())) {
        event->ignore();
        return;
    }
    // Neither the type nor the existence of the file is examined here: the
    // import reports a file it cannot open.
    const QList<QUrl> files = localFiles(event->mimeData());
    // The children come back with the import that follows, not here.
    m_dragState = DragState::None;
    update();
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    // Always a copy: after a move the program that started the drag might delete its file.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Only the first local file is imported; further ones are ignored. The state is already reset
    // when receivers run.
    Q_EMIT importFile(files.first().toLocalFile());
}

void WidgetDragNDrop::mouseMoveEvent(QMouseEvent* event)
{
    if (m_initialized)
        return;
    // Before the first idle paint m_linkRect is empty and contains no point, so the arrow stays.
    const bool overLink = m_dragState == DragState::None && m_linkRect.contains(event->pos());
    setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void WidgetDragNDrop::mousePressEvent(QMouseEvent* event)
{
    // With a file loaded, or for other buttons, the press gets QWidget's default handling.
    if (m_initialized || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_linkRect.contains(event->pos()))
        Q_EMIT dropZoneClicked();
    // Any left press here also ends a leftover drag state, so the idle look returns.
    m_dragState = DragState::None;
    update();
}
