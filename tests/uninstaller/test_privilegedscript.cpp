// The privileged script step: what reaches the script through pkexec, how
// pkexec's and the script's endings are told apart, and which scripts are
// refused before anything runs. The tests own their files, so they ask for
// their own user where the program asks for root.
#include "privilegedscript.h"
#include "qstringprint.h"
#include "scriptbench.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Outcome = PrivilegedScript::Outcome;

// Everything a shell would take apart or expand, and a line break.
const QString kOddFolder = QStringLiteral("/opt/My Apps/it's \"quoted\" $HOME `id`; rm -rf * \\ &\nsecond line");

// chmod() sets exactly these bits whatever the umask. A failed ASSERT leaves this helper but not
// the calling test, which goes on with the failure recorded.
void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

TEST(PrivilegedScript, TheFolderReachesTheScriptAsOneUnchangedArgument)
{
    // The folder holds a line break, spaces and quotes, so a command line put together as one
    // string would split or expand it. Equal lists on both sides show that it travels as an
    // argument of its own.
    ScriptBench bench;
    ASSERT_TRUE(bench.isValid());
    bench.writeScript(0);
    QString error;
    EXPECT_EQ(PrivilegedScript::run(bench.script(), {kOddFolder}, ::getuid(), error), Outcome::Succeeded) << error.toStdString();
    // pkexec gets the script's path first and the folder second; the script itself sees the folder
    // alone.
    EXPECT_EQ(bench.pkexecArguments(), (QStringList{bench.script(), kOddFolder}));
    EXPECT_EQ(bench.scriptArguments(), QStringList{kOddFolder});
    EXPECT_TRUE(error.isEmpty());
}

// How the run ends, and what the user is told.
struct Ending
{
    const char* what;
    std::function<void(const ScriptBench&)> arrange;
    Outcome outcome;
    // A null string here selects the comparison with errorHolds, so a case with an exact text must
    // set it.
    QString error; // exact, when set
    const char* errorHolds; // otherwise a part of it
    // Tells a failure of pkexec from one of the script: both give Failed, but the script has run
    // in the second case alone.
    bool scriptRuns;
};

TEST(PrivilegedScript, EndingsOfPkexecAndOfTheScript)
{
    // By pkexec's own convention 126 means that the request was dismissed and 127 that
    // authorisation failed or could not be obtained. Statuses 3 and 4 come from the script and
    // have to be reported as its failure.
    const Ending endings[] = {
        {"the user dismisses the password request", [](const ScriptBench& b) { b.answerPkexec(126); },
         Outcome::Declined, QString(), "", false},
        {"the user is not authorised",
         [](const ScriptBench& b) {
             // The output ends in a line break that the expected error lacks, so run() has to trim
             // what it passes on.
             b.answerPkexec(127, QStringLiteral("Error executing command as another user: Not authorized\n"));
         },
         Outcome::Failed, QStringLiteral("Error executing command as another user: Not authorized"), "", false},
        {"pkexec fails without a word", [](const ScriptBench& b) { b.answerPkexec(127); }, Outcome::Failed, QString(),
         "Administrator rights could not be obtained", false},
        {"pkexec is not on PATH", [](const ScriptBench& b) { b.removePkexec(); }, Outcome::Failed, QString(),
         "pkexec was not found", false},
        {"the script fails and says why",
         [](const ScriptBench& b) { b.writeScript(3, QStringLiteral("rm: cannot remove '/opt/quendal': Busy\n")); },
         Outcome::Failed, QStringLiteral("rm: cannot remove '/opt/quendal': Busy"), "", true},
        {"the script fails silently", [](const ScriptBench& b) { b.writeScript(4); }, Outcome::Failed, QString(),
         "ended with status 4", true},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        ScriptBench bench;
        ASSERT_TRUE(bench.isValid());
        // A script that succeeds is the starting point. A case about the script's own ending
        // overwrites it in arrange, which therefore has to come afterwards.
        bench.writeScript(0);
        ending.arrange(bench);
        QString error;
        EXPECT_EQ(PrivilegedScript::run(bench.script(), {QStringLiteral("/opt")}, ::getuid(), error), ending.outcome);
        if (!ending.error.isNull())
            EXPECT_EQ(error, ending.error);
        else
            EXPECT_TRUE(error.contains(QString::fromUtf8(ending.errorHolds))) << error.toStdString();
        // scriptArguments() holds no value when the script did not run, which differs from having
        // run with an empty list.
        EXPECT_EQ(bench.scriptArguments().has_value(), ending.scriptRuns);
    }
}

// A script that someone else could have changed, or that is not there.
struct Refusal
{
    const char* what;
    std::function<void(const ScriptBench&)> arrange;
    const char* reasonHolds;
    // Giving files away needs root, so the expected owner moves instead: with user 1000 and offset
    // 1, user 1001 is asked for while the files still belong to 1000.
    uid_t ownerOffset; // added to the tests' own user
};

TEST(PrivilegedScript, UnsafeOrMissingScriptsAreRefusedBeforeAnythingRuns)
{
    // Each case spoils one property of a good script. Mode 0775 adds the group's write bit and
    // 0757 everybody else's, and both keep the script executable, so the write bit alone can be
    // the reason. The sticky bit in 01777 limits deleting and renaming, but still lets others add
    // files to the folder.
    const Refusal refusals[] = {
        {"the script is missing", [](const ScriptBench& b) { QFile::remove(b.script()); }, "does not exist", 0},
        {"the folder is missing", [](const ScriptBench& b) { QDir(b.folder()).removeRecursively(); },
         "does not exist", 0},
        {"the group may write the script", [](const ScriptBench& b) { setMode(b.script(), 0775); },
         "can be changed by users other than", 0},
        {"anybody may write the script", [](const ScriptBench& b) { setMode(b.script(), 0757); },
         "can be changed by users other than", 0},
        {"the group may write the folder", [](const ScriptBench& b) { setMode(b.folder(), 0775); },
         "can be changed by users other than", 0},
        {"anybody may write the folder, even with the sticky bit",
         [](const ScriptBench& b) { setMode(b.folder(), 01777); }, "can be changed by users other than", 0},
        {"the script is not executable", [](const ScriptBench& b) { setMode(b.script(), 0644); }, "not executable",
         0},
        {"the script is a folder",
         [](const ScriptBench& b) {
             // The file has to go first, because mkpath() cannot make a folder where a file of
             // that name stands.
             QFile::remove(b.script());
             QDir().mkpath(b.script());
         },
         "is not a file", 0},
        {"the script is a link to a good script",
         [](const ScriptBench& b) {
             // The link leads to a script that would pass by itself, so following the link before
             // the check would hide the reason for refusing.
             QFile::rename(b.script(), b.folder() + QStringLiteral("/real"));
             QFile::link(b.folder() + QStringLiteral("/real"), b.script());
         },
         "symbolic link", 0},
        {"the folder is a link to a good folder",
         [](const ScriptBench& b) {
             // The script's path still resolves through the link, so looking at the script alone
             // would not notice that its folder is a link.
             const QString real = b.folder() + QStringLiteral("-real");
             QFile::rename(b.folder(), real);
             QFile::link(real, b.folder());
         },
         "symbolic link", 0},
        {"the script and folder belong to another user", [](const ScriptBench&) {}, "belongs to", 1},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        ScriptBench bench;
        ASSERT_TRUE(bench.isValid());
        bench.writeScript(0);
        refusal.arrange(bench);
        const uid_t owner = ::getuid() + refusal.ownerOffset;
        // refusal() gives the reason without running anything. run() must return the same text as
        // its error, which ties both to one check.
        const QString reason = PrivilegedScript::refusal(bench.script(), owner);
        EXPECT_TRUE(reason.contains(QString::fromUtf8(refusal.reasonHolds))) << reason.toStdString();
        QString error;
        EXPECT_EQ(PrivilegedScript::run(bench.script(), {QStringLiteral("/opt")}, owner, error), Outcome::Failed);
        EXPECT_EQ(error, reason);
        // No recorded arguments means that pkexec was not started, so the user is not asked for a
        // password in vain.
        EXPECT_FALSE(bench.pkexecArguments().has_value()) << "pkexec ran";
    }
}

TEST(PrivilegedScript, AFolderOfAnotherUserIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can give the folder away";
    ScriptBench bench;
    ASSERT_TRUE(bench.isValid());
    bench.writeScript(0);
    // The group stays as it is with -1. Only the folder changes hands and the script remains
    // root's, so checking the script's owner alone would let this pass.
    ASSERT_EQ(::chown(QFile::encodeName(bench.folder()).constData(), 65534, -1), 0);
    QString error;
    EXPECT_EQ(PrivilegedScript::run(bench.script(), {QStringLiteral("/opt")}, 0, error), Outcome::Failed);
    // The text has to name the folder, which tells this refusal from one about the script's owner.
    EXPECT_TRUE(error.startsWith(QStringLiteral("The folder \"%1\" belongs to").arg(bench.folder()))) << error.toStdString();
    EXPECT_FALSE(bench.pkexecArguments().has_value()) << "pkexec ran";
}

TEST(PrivilegedScript, ScriptAndFolderWritableByTheOwnerAloneAreAccepted)
{
    // Reading and executing by others is allowed, as in 0755, and the owner need not have write
    // permission, as in 0500.
    for (const mode_t mode : {mode_t(0700), mode_t(0755), mode_t(0500)}) {
        SCOPED_TRACE(mode);
        ScriptBench bench;
        ASSERT_TRUE(bench.isValid());
        bench.writeScript(0);
        setMode(bench.script(), mode);
        // Files can be removed from a folder only with write permission on it, so the owner keeps
        // that bit: 0500 becomes 0700, while 0700 and 0755 stay as they are.
        setMode(bench.folder(), mode | 0200);
        // An empty reason means that the script is accepted.
        EXPECT_EQ(PrivilegedScript::refusal(bench.script(), ::getuid()), QString());
    }
}

} // namespace
