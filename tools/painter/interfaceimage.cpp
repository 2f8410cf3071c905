/*
 * Turns a tab-separated text file into image records, one per line, appended in file order to the
 * caller's vector. Blank lines and lines starting with # are skipped but still counted, so an
 * error names the true line. Reading stops at the first malformed line, and records from the lines
 * before it stay in the vector.
 */
#include "interfaceimage.h"

#include <QFile>
#include <QTextStream>

bool readImageList(const QString& file, QVector<InterfaceImage>& images, QString& error)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("Cannot read %1").arg(file);
        return false;
    }
    QTextStream stream(&input);
    int lineNumber = 0;
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        InterfaceImage image;
        bool widthOk = false;
        bool heightOk = false;
        // With fewer than four fields both flags stay false, so the check below rejects the line.
        if (fields.size() >= 4) {
            image.path = fields[0];
            image.size = QSize(fields[1].toInt(&widthOk), fields[2].toInt(&heightOk));
            image.kind = fields[3];
        }
        if (!widthOk || !heightOk || image.size.isEmpty() || !image.path.startsWith(QLatin1Char('/'))) {
            error = QStringLiteral("%1:%2: expected path, width, height, kind and parameters").arg(file).arg(lineNumber);
            return false;
        }
        const QStringList pairs = fields.value(4).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& pair : pairs) {
            const int equals = pair.indexOf(QLatin1Char('='));
            // Splits at the first equals sign: a=b=c stores "b=c" under a. Pairs without a key are
            // ignored.
            if (equals > 0)
                image.params.insert(pair.left(equals), pair.mid(equals + 1));
        }
        images.append(image);
    }
    return true;
}
