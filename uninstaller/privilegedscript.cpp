/*
 * Vets a script and its folder by owner, type and mode bits, then runs it as root through pkexec
 * and turns the exit status into an Outcome. The checks come first in run(), so a refused script
 * never reaches pkexec and no password is asked for. The call blocks until pkexec ends; only
 * standard error is kept, as the preferred text for a failure.
 */
#include "privilegedscript.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>

namespace {

// pkexec's own exit statuses; any other is the script's.
constexpr int kDismissed = 126;
constexpr int kNotAuthorised = 127;

QString tr(const char* text)
{
    return QCoreApplication::translate("PrivilegedScript", text);
}

// An owner without an account entry still has to be named in a message, so the bare number stands
// in: 1005 becomes "1005".
QString userName(uid_t uid)
{
    if (const passwd* entry = ::getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

} // namespace

QString PrivilegedScript::refusal(const QString& script, uid_t owner)
{
    // lstat throughout: a link could be turned to another file after the check.
    struct stat file = {};
    if (::lstat(QFile::encodeName(script).constData(), &file) != 0) {
        if (errno == ENOENT)
            return tr("The uninstall script \"%1\" does not exist.").arg(script);
        return tr("The uninstall script \"%1\" cannot be examined: %2")
            .arg(script, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Tested before the regular-file check, which a link would also fail, so that links get their
    // own message.
    if (S_ISLNK(file.st_mode))
        return tr("The uninstall script \"%1\" is a symbolic link; only a real file is run.").arg(script);
    if (!S_ISREG(file.st_mode))
        return tr("The uninstall script \"%1\" is not a file.").arg(script);
    if ((file.st_mode & S_IXUSR) == 0)
        return tr("The uninstall script \"%1\" is not executable.").arg(script);
    if (file.st_uid != owner)
        return tr("The uninstall script \"%1\" belongs to %2, not to %3, so it is not run.")
            .arg(script, userName(file.st_uid), userName(owner));
    // For mode 0755 the masked bits are 0 and the script passes; for 0775 the group's write bit
    // remains and it is refused.
    if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return tr("The uninstall script \"%1\" can be changed by users other than %2, so it is not run.")
            .arg(script, userName(owner));

    // Whoever can write to the folder can replace the script whatever the script's own mode is, so
    // the folder must meet the same ownership and write rules. absolutePath() does not resolve
    // links, which lets the link test below see one.
    const QString folder = QFileInfo(script).absolutePath();
    struct stat directory = {};
    if (::lstat(QFile::encodeName(folder).constData(), &directory) != 0)
        return tr("The folder \"%1\" cannot be examined: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(directory.st_mode))
        return tr("The folder \"%1\" is a symbolic link; the uninstall script is run only from a real folder.")
            .arg(folder);
    if (!S_ISDIR(directory.st_mode))
        return tr("\"%1\" is not a folder.").arg(folder);
    if (directory.st_uid != owner)
        return tr("The folder \"%1\" belongs to %2, not to %3, so the uninstall script in it is not run.")
            .arg(folder, userName(directory.st_uid), userName(owner));
    if ((directory.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return tr("The folder \"%1\" can be changed by users other than %2, so the uninstall script in it is not run.")
            .arg(folder, userName(owner));
    return QString();
}

PrivilegedScript::Outcome PrivilegedScript::run(const QString& script, const QStringList& arguments, uid_t owner,
                                                QString& error)
{
    // pkexec runs only absolute paths.
    const QString path = QFileInfo(script).absoluteFilePath();
    // A pass also clears whatever the caller had in `error`, so it stays empty on Succeeded and
    // Declined.
    error = refusal(path, owner);
    if (!error.isEmpty())
        return Outcome::Failed;
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) {
        error = tr("pkexec was not found, so administrator rights cannot be asked for.");
        return Outcome::Failed;
    }

    QProcess process;
    process.setProgram(pkexec);
    process.setArguments(QStringList{path} + arguments);
    // A script that reads its input gets end of file at once instead of waiting for an answer
    // nobody can give.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1)) {
        error = tr("pkexec could not be started: %1").arg(process.errorString());
        return Outcome::Failed;
    }
    // -1 means no time limit: the default of 30 seconds could run out while the user is still
    // typing the password.
    process.waitForFinished(-1);
    const QString message = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    // Checked before the exit code, which means nothing after a crash or a kill.
    if (process.exitStatus() != QProcess::NormalExit) {
        error = message.isEmpty() ? tr("The uninstall script was stopped before it ended.") : message;
        return Outcome::Failed;
    }
    switch (process.exitCode()) {
    case 0:
        return Outcome::Succeeded;
    case kDismissed:
        return Outcome::Declined;
    case kNotAuthorised:
        error = message.isEmpty() ? tr("Administrator rights could not be obtained.") : message;
        return Outcome::Failed;
    default:
        // Status 3 with nothing on standard error gives "ended with status 3"; otherwise the
        // script's own words are shown.
        error = message.isEmpty() ? tr("The uninstall script ended with status %1.").arg(process.exitCode()) : message;
        return Outcome::Failed;
    }
}
