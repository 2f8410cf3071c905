/*
 * Generates shell scripts that log their arguments and points the process environment at them. The
 * constructor redirects XDG_DATA_HOME and PATH, and the destructor puts them back. In between, the
 * readers parse whatever logs the scripts have left.
 */
#include "scriptbench.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// Closes the quote, adds an escaped one and reopens it: it's becomes 'it'\''s'.
QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Records "$@" NUL-separated into the log, so that any byte but NUL survives.
QString recording(const QString& log)
{
    // The leading redirection empties the log, so it holds the last run only, and a run without
    // arguments still leaves a file.
    return QStringLiteral(": > %1\nfor argument in \"$@\"; do printf '%s\\0' \"$argument\" >> %1; done\n")
        .arg(shellQuoted(log));
}

std::optional<QStringList> readLog(const QString& log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty log splits into one empty part, so dropping the last one yields an empty list, not
    // nullopt.
    QList<QByteArray> parts = file.readAll().split('\0');
    parts.removeLast(); // after the last terminator
    QStringList arguments;
    for (const QByteArray& part : parts)
        arguments << QString::fromUtf8(part);
    return arguments;
}

} // namespace

ScriptBench::ScriptBench()
    : m_path(qgetenv("PATH"))
{
    // Kept optional to tell an unset variable from an empty one when restoring.
    if (qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        m_dataHome = qgetenv("XDG_DATA_HOME");
    if (!m_root.isValid() || !QDir().mkpath(path("bin")) || !QDir().mkpath(folder()))
        return;
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
    qputenv("PATH", QFile::encodeName(path("bin")) + ':' + m_path);
    writeExecutable(path("bin/pkexec"), recording(path("pkexec.log")) + QStringLiteral("exec \"$@\"\n"));
    m_valid = true;
}

ScriptBench::~ScriptBench()
{
    qputenv("PATH", m_path);
    if (m_dataHome)
        qputenv("XDG_DATA_HOME", *m_dataHome);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString ScriptBench::path(const char* name) const
{
    return m_root.filePath(QString::fromUtf8(name));
}

QString ScriptBench::folder() const
{
    // Must match the organization and application names that main sets.
    return path("data/Tessaly/quendal");
}

QString ScriptBench::script() const
{
    return folder() + QStringLiteral("/uninstall");
}

void ScriptBench::writeExecutable(const QString& file, const QString& body) const
{
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(QStringLiteral("#!/bin/sh\n").toUtf8() + body.toUtf8());
    out.close();
    ::chmod(QFile::encodeName(file).constData(), 0755);
}

void ScriptBench::writeScript(int status, const QString& message) const
{
    // Both values go in through one arg call, so a %2 inside the message is not taken for a place
    // marker.
    writeExecutable(script(), recording(path("script.log"))
                                  + QStringLiteral("printf '%s' %1 >&2\nexit %2\n").arg(shellQuoted(message), QString::number(status)));
}

void ScriptBench::answerPkexec(int status, const QString& message) const
{
    writeExecutable(path("bin/pkexec"), recording(path("pkexec.log"))
                                            + QStringLiteral("printf '%s' %1 >&2\nexit %2\n")
                                                  .arg(shellQuoted(message), QString::number(status)));
}

void ScriptBench::removePkexec() const
{
    QFile::remove(path("bin/pkexec"));
    // PATH shrinks to the bench's own folder, or a pkexec installed on the system could still be
    // found.
    qputenv("PATH", QFile::encodeName(path("bin")));
}

std::optional<QStringList> ScriptBench::pkexecArguments() const
{
    return readLog(path("pkexec.log"));
}

std::optional<QStringList> ScriptBench::scriptArguments() const
{
    return readLog(path("script.log"));
}
