#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QVector>

class QWidget;

// Widgets in their states on the dark backing the views give them, in
// labelled rows under titled sections, composed into one picture for a
// person to look over.
class WidgetSheet
{
public:
    // The one sheet every widget test adds to; the test program saves it.
    static WidgetSheet& kit();

    static QColor backing();

    // Whether a picture shows a widget of this size: not null, of the
    // widget's size in layout pixels, and painted somewhere over the backing.
    static bool showsWidget(const QImage& picture, QSize widgetSize);

    // Starts a section. A section of the same title already on the sheet is
    // dropped, so that a repeated test run leaves it once.
    void heading(const QString& text);

    // Grabs the widget over the backing, adds it and returns the picture.
    QImage add(QWidget& widget, const QString& label);
    void add(const QPixmap& picture, const QString& label);
    void add(const QImage& picture, const QString& label);
    void endRow();

    bool isEmpty() const;
    QImage compose() const;
    // Into the screenshots folder.
    bool save(const QString& name) const;

private:
    struct Item
    {
        // Images, not pixmaps: the kit outlives the application.
        QImage picture;
        QString label;
    };
    using Row = QVector<Item>;
    struct Section
    {
        QString title;
        QVector<Row> rows; // the last one is open
    };

    Row& openRow();

    QVector<Section> m_sections;
};
