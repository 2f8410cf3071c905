// Paints every interface image of the list at single and double resolution
// into resources/, and writes the resource bundles that compile them in.
//
//   quendal_painter <source root> [--only <path fragment>]
//
// Run by a developer after changing a drawing or the list; the build only
// compiles what is committed.
#include "interfaceimage.h"
#include "resourcebundles.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// The canvas grows with the scale while the drawing keeps its coordinates: a 20 x 10 image at
// scale 2 fills 40 x 20 pixels.
QImage paint(const DrawFunction& draw, const InterfaceImage& image, int scale)
{
    QImage canvas(image.size * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the drawing leaves gaps.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.scale(scale, scale);
    draw(painter, image);
    painter.end();
    return canvas;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        err << "usage: quendal_painter <source root> [--only <path fragment>]\n";
        return 2;
    }
    const QDir root(args[1]);
    // If --only comes last, value() returns an empty string for the index past the end, and every
    // image is painted.
    const QString only = args.indexOf(QStringLiteral("--only")) > 0
        ? args.value(args.indexOf(QStringLiteral("--only")) + 1)
        : QString();

    QVector<InterfaceImage> images;
    QString error;
    if (!readImageList(root.filePath(QStringLiteral("tools/painter/images.tsv")), images, error)) {
        err << error << "\n";
        return 1;
    }
    DrawRegistry registry;
    registerMainImages(registry);
    registerViewImages(registry);

    // A failed image is counted and the loop goes on, so one run reports all the problems; the
    // count decides the exit status.
    int failures = 0;
    for (const InterfaceImage& image : images) {
        if (!only.isEmpty() && !image.path.contains(only))
            continue;
        const auto draw = registry.find(image.kind);
        if (draw == registry.end()) {
            err << image.path << ": no drawing for kind " << image.kind << "\n";
            ++failures;
            continue;
        }
        const QString file = root.filePath(QStringLiteral("resources/") + resourceFile(image.path));
        QDir().mkpath(QFileInfo(file).absolutePath());
        const QString twin = QString(file).replace(QRegularExpression(QStringLiteral("\\.png$")), QStringLiteral("@2x.png"));
        // If the single-resolution file cannot be saved, the twin is not tried, and the pair
        // counts as one failure.
        if (!paint(*draw, image, 1).save(file) || !paint(*draw, image, 2).save(twin)) {
            err << "cannot write " << file << "\n";
            ++failures;
        }
    }
    // Gets the full list even under --only, so a partial repaint does not drop the other images
    // from the bundles.
    if (!writeResourceBundles(root, images, error)) {
        err << error << "\n";
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
