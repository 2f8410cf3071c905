#include "effectviews.h"
#include "filesizesignal.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    ignoreFileSizeSignal();
    QApplication app(argc, argv);
    // Every interface image exists at single and double resolution.
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication::setApplicationName(QStringLiteral("quendal"));
    QApplication::setOrganizationName(QStringLiteral("Tessaly"));
    QApplication::setOrganizationDomain(QStringLiteral("tessaly.example"));
    registerEffectViews();

    MainWindow window;
    // Space toggles playback from every window of the application.
    app.installEventFilter(&window);
    window.show();
    return QApplication::exec();
}
