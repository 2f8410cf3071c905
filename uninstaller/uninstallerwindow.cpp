/*
 * Confirmation window whose OK slot takes the folder of the running executable, passes it to the
 * uninstall script through PrivilegedScript, and reports a failure in a message box. Either button
 * ends by closing the window.
 */
#include "uninstallerwindow.h"
#include "ui_uninstallerwindow.h"

#include "messagebox.h"
#include "privilegedscript.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

UninstallerWindow::UninstallerWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui_UninstallerWindow>())
{
    // setupUi also connects the on_..._clicked slots by name, so a slot and its button must be
    // renamed together.
    m_ui->setupUi(this);
    // This replaces all flags, so it must precede setupTitle(), which adds to the current ones.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setupTitle();
}

// Defined here because unique_ptr needs the complete Ui_UninstallerWindow to delete it.
UninstallerWindow::~UninstallerWindow() = default;

void UninstallerWindow::setupTitle()
{
    // Only the close button stays in the title bar. The window manager draws
    // the bar itself, so its colours are left alone.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
                   & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

QString UninstallerWindow::getAppPath()
{
    return QCoreApplication::applicationFilePath();
}

bool UninstallerWindow::uninstall(const QString& folder, QString& error)
{
    const QString script =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/uninstall");
    // Owner 0 is root: a script owned by the ordinary user is refused.
    switch (PrivilegedScript::run(script, {folder}, 0, error)) {
    case PrivilegedScript::Outcome::Succeeded:
        return true;
    case PrivilegedScript::Outcome::Declined:
        // run() leaves `error` empty when declined, so the reason is supplied here.
        error = tr("The administrator password is required to do this.");
        return false;
    case PrivilegedScript::Outcome::Failed:
        break;
    }
    return false;
}

void UninstallerWindow::on_buttonOK_clicked()
{
    const QString folder = QFileInfo(getAppPath()).path();
    QString error;
    if (!uninstall(folder, error))
        MessageBox::critical(this, tr("Uninstall quendal"), tr("Could not uninstall Tessaly quendal.\n\n%1").arg(error),
                             true, QMessageBox::Close, tr("CLOSE"), QString());
    close();
}

void UninstallerWindow::on_buttonCancel_clicked()
{
    close();
}
