#pragma once

#include <QDir>
#include <QImage>
#include <QString>

// Pictures the tests leave in the build folder for a person to look at.
inline QString screenshotPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(QUENDAL_SCREENSHOTS));
    return QStringLiteral(QUENDAL_SCREENSHOTS "/") + name;
}
