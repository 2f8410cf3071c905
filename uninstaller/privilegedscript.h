#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// Runs an installed script with administrator rights through pkexec. Only a
// script that nobody but its owner can have changed is run: a real file of
// that owner, in a real folder of that owner, neither of them writable by
// group or others. The program asks for root as the owner.
class PrivilegedScript
{
public:
    enum class Outcome
    {
        Succeeded,
        Declined, // the user dismissed the request for the password
        Failed,
    };

    // Empty when the script may run; otherwise why it may not.
    static QString refusal(const QString& script, uid_t owner);

    // Hands the script and the arguments to pkexec as its argument vector (no
    // shell in between) and waits until it ends. On Failed, `error` holds the
    // reason, which may be empty.
    static Outcome run(const QString& script, const QStringList& arguments, uid_t owner, QString& error);
};
