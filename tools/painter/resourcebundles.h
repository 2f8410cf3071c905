#pragma once

#include "interfaceimage.h"

#include <QDir>

// Where a resource path's file lives below resources/: ":/main/..." in main/,
// ":/export/..." and ":/dialogbuttons/..." in shared/, ":/plugins/<effect>/..."
// in the effect's own folder.
QString resourceFile(const QString& resourcePath);

// One bundle per folder: main/main.qrc, shared/shared.qrc, one
// <effect>/<effect>-images.qrc per effect view folder, and the uninstaller's
// uninstaller/uninstaller.qrc with the brand logo.
bool writeResourceBundles(const QDir& root, const QVector<InterfaceImage>& images, QString& error);
