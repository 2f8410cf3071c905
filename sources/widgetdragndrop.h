#pragma once

#include <QIcon>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

// The main window's drop zone. Before a file is loaded it invites the user to
// drop one or to browse for one; afterwards its children cover it and it
// shows itself only while something is dragged over the window.
class WidgetDragNDrop : public QWidget
{
    Q_OBJECT

public:
    explicit WidgetDragNDrop(QWidget* parent = nullptr);

    // Whether a file is loaded; the caller repaints as it needs.
    void setInitialized(bool initialized);

    void drawDropZone(QPainter& painter, bool hover);
    // The dashed frame, centred in the widget.
    QRect dropzoneRect() const;

Q_SIGNALS:
    void importFile(QString path);
    void dropZoneClicked();
    void hideChildren(bool hide);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    enum class DragState { None, Entered, Over };

    QIcon m_idleIcon;
    QIcon m_hoverIcon;
    DragState m_dragState = DragState::None;
    bool m_initialized = false;
    // Where "Browse for file" was last drawn; the idle paint keeps it.
    QRect m_linkRect;
};
