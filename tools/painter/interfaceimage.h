#pragma once

#include <QMap>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>

// One interface image of the list (images.tsv): where it lives among the
// compiled-in resources, its size at single resolution and how to draw it.
struct InterfaceImage
{
    QString path;  // resource path without the colon, e.g. "/main/play-enabled.png"
    QSize size;    // single resolution; the @2x twin is twice as large
    QString kind;  // which drawing function paints it
    QMap<QString, QString> params;

    QString param(const QString& key, const QString& fallback = QString()) const
    {
        return params.value(key, fallback);
    }
    int intParam(const QString& key, int fallback = 0) const
    {
        bool ok = false;
        const int value = params.value(key).toInt(&ok);
        return ok ? value : fallback;
    }
};

// Reads the list; false with a message when a line is malformed.
bool readImageList(const QString& file, QVector<InterfaceImage>& images, QString& error);

// Draws one image in single-resolution coordinates into a painter that the
// caller has scaled for the resolution and cleared to transparent.
using DrawFunction = std::function<void(QPainter& painter, const InterfaceImage& image)>;
using DrawRegistry = QMap<QString, DrawFunction>;

// The kinds of the main window, its dialogs and the panels.
void registerMainImages(DrawRegistry& registry);
// The kinds of the effect views.
void registerViewImages(DrawRegistry& registry);
