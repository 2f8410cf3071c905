#include "filesizesignal.h"
#include "uninstallerwindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    ignoreFileSizeSignal();
    QApplication app(argc, argv);
    // The logo exists at single and double resolution.
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // The application's own names, so that its data folder, which holds the
    // uninstall script, is found; the user sees the display name.
    QApplication::setApplicationName(QStringLiteral("quendal"));
    QApplication::setApplicationDisplayName(QStringLiteral("Uninstall quendal"));
    QApplication::setOrganizationName(QStringLiteral("Tessaly"));
    QApplication::setOrganizationDomain(QStringLiteral("tessaly.example"));

    UninstallerWindow window;
    window.show();
    return QApplication::exec();
}
