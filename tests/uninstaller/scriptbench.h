#pragma once

// A place for the uninstall script inside a temporary folder: the
// application's data folder under a data home of its own, and a stand-in
// pkexec first on PATH that records its arguments and then runs them or
// answers as told.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

class ScriptBench
{
public:
    ScriptBench();
    ~ScriptBench();
    ScriptBench(const ScriptBench&) = delete;
    ScriptBench& operator=(const ScriptBench&) = delete;

    bool isValid() const { return m_valid; }
    // The application's data folder, made with mode 0755.
    QString folder() const;
    QString script() const;

    // Writes an executable script (mode 0755) that records its arguments,
    // prints the message on its error output and ends with the status.
    void writeScript(int status = 0, const QString& message = QString()) const;
    // pkexec answers with the status and the message instead of running.
    void answerPkexec(int status, const QString& message = QString()) const;
    // No pkexec on PATH at all.
    void removePkexec() const;

    // The argument vectors as received; none when it did not run.
    std::optional<QStringList> pkexecArguments() const;
    std::optional<QStringList> scriptArguments() const;

private:
    QString path(const char* name) const;
    void writeExecutable(const QString& file, const QString& body) const;

    QTemporaryDir m_root;
    QByteArray m_path;
    std::optional<QByteArray> m_dataHome;
    bool m_valid = false;
};
