/*
 * Sorts resource paths into bundles and writes a Qt .qrc file for each below resources/, listing
 * images together with their @2x twins. writeResourceBundles first collects the entries in nested
 * maps, then hands each bundle to writeBundle, so a bundle file is written once with its entries
 * grouped by prefix. resourceFile and the entry lists both build on bundleOf, which keeps the file
 * locations and the listed paths in agreement.
 */
#include "resourcebundles.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTextStream>

namespace {

struct Bundle
{
    QString file;    // below resources/
    QString prefix;  // resource prefix
    QString folder;  // below resources/, where the prefix's files live
};

// The bundle a resource path belongs to.
Bundle bundleOf(const QString& resourcePath)
{
    static const QRegularExpression plugin(QStringLiteral("^/plugins/([a-z_]+)/"));
    const QRegularExpressionMatch match = plugin.match(resourcePath);
    if (match.hasMatch()) {
        const QString effect = match.captured(1);
        return {effect + QLatin1Char('/') + effect + QStringLiteral("-images.qrc"),
                QStringLiteral("/plugins/") + effect, effect};
    }
    for (const QString& shared : {QStringLiteral("export"), QStringLiteral("dialogbuttons")}) {
        if (resourcePath.startsWith(QLatin1Char('/') + shared + QLatin1Char('/')))
            return {QStringLiteral("shared/shared.qrc"), QLatin1Char('/') + shared,
                    QStringLiteral("shared/") + shared};
    }
    // Takes whatever the rules above did not match. Callers cut the prefix off by length alone, so
    // a path arriving here has to start with /main/.
    return {QStringLiteral("main/main.qrc"), QStringLiteral("/main"), QStringLiteral("main")};
}

QString twinOf(const QString& file)
{
    return QString(file).replace(QRegularExpression(QStringLiteral("\\.png$")), QStringLiteral("@2x.png"));
}

bool writeBundle(const QDir& root, const QString& file, const QMap<QString, QStringList>& filesByPrefix,
                 QString& error)
{
    QFile out(root.filePath(QStringLiteral("resources/") + file));
    // Opening a file for writing does not create its folder, so the folder must exist first.
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        error = QStringLiteral("cannot write %1").arg(out.fileName());
        return false;
    }
    // Declared after out, so it is destroyed first and flushes its text while the file is still
    // open.
    QTextStream stream(&out);
    stream << "<!-- Written by tools/painter from images.tsv; paint again rather than edit. -->\n<RCC>\n";
    for (auto it = filesByPrefix.begin(); it != filesByPrefix.end(); ++it) {
        stream << "    <qresource prefix=\"" << it.key() << "\">\n";
        for (const QString& entry : it.value())
            stream << "        " << entry << "\n";
        stream << "    </qresource>\n";
    }
    stream << "</RCC>\n";
    return true;
}

} // namespace

QString resourceFile(const QString& resourcePath)
{
    const Bundle bundle = bundleOf(resourcePath);
    return bundle.folder + resourcePath.mid(bundle.prefix.size());
}

bool writeResourceBundles(const QDir& root, const QVector<InterfaceImage>& images, QString& error)
{
    // bundle file -> prefix -> <file> lines
    QMap<QString, QMap<QString, QStringList>> bundles;
    for (const InterfaceImage& image : images) {
        const Bundle bundle = bundleOf(image.path);
        // "/export/a.png" gives "shared/export/a.png"; cutting the 7 characters of "shared/"
        // leaves "export/a.png", relative to shared.qrc.
        const QString inBundle = resourceFile(image.path).mid(bundle.file.indexOf(QLatin1Char('/')) + 1);
        const QString alias = image.path.mid(bundle.prefix.size() + 1);
        for (const QString& pair : {inBundle, twinOf(inBundle)}) {
            const QString name = pair == inBundle ? alias : twinOf(alias);
            bundles[bundle.file][bundle.prefix].append(
                QStringLiteral("<file alias=\"%1\">%2</file>").arg(name, pair));
        }
    }
    // The uninstaller carries the brand logo of the main bundle under the same path.
    bundles[QStringLiteral("uninstaller/uninstaller.qrc")][QStringLiteral("/main")] = QStringList{
        QStringLiteral("<file alias=\"pimbrel.png\">../main/pimbrel.png</file>"),
        QStringLiteral("<file alias=\"pimbrel@2x.png\">../main/pimbrel@2x.png</file>")};
    // The first failure ends the loop with error filled in; bundles written before it stay on
    // disk.
    for (auto it = bundles.begin(); it != bundles.end(); ++it)
        if (!writeBundle(root, it.key(), it.value(), error))
            return false;
    return true;
}
