// A read error in the middle of the source, as a failing disk or a network
// share gives it: the save ends with that error and leaves no copy, and
// playback ends with it too. The error comes from the operating system's
// read(), which this executable interposes (it runs on its own, so no other
// test reads through it).
#include "enginefixtures.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

// Reads of this file from this offset on fail with EIO; empty: none fail.
std::atomic<const std::string*> g_failingPath{nullptr};
std::atomic<off_t> g_failFrom{0};
std::atomic<int> g_failedReads{0};

bool readsFail(int fd)
{
    const std::string* path = g_failingPath.load();
    if (!path)
        return false;
    char link[PATH_MAX] = {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(proc.c_str(), link, sizeof(link) - 1);
    return length > 0 && *path == std::string(link, static_cast<size_t>(length))
        && lseek(fd, 0, SEEK_CUR) >= g_failFrom.load();
}

} // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    if (readsFail(fd)) {
        ++g_failedReads;
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count);
}

namespace {

class FailingReads
{
public:
    FailingReads(const QString& path, off_t from)
        : m_path(QFileInfo(path).canonicalFilePath().toStdString())
    {
        g_failFrom = from;
        g_failingPath = &m_path;
    }
    ~FailingReads() { g_failingPath = nullptr; }

private:
    const std::string m_path;
};

TEST(ReadError, ASaveEndsWithTheErrorAndKeepsTheEarlierTarget)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("keep.ts"));
    writeFile(target, "an earlier file");
    AudioProcessor engine;
    openMainEngine(engine, fixture("noise_av.ts"));
    SaveOutcome outcome;
    {
        const FailingReads failing(fixture("noise_av.ts"), QFileInfo(fixture("noise_av.ts")).size() / 2);
        outcome = save(engine, target);
    }
    EXPECT_GT(g_failedReads.load(), 0) << "the error was never met";
    expectSaveAbandoned(outcome, QStringLiteral("Failed to read the file."), dir, target, "an earlier file");
    // Read again whole, the same engine saves as usual.
    expectSavesAgain(engine, target);
}

TEST(ReadError, ARunWithoutAWriterEndsWithTheError)
{
    AudioProcessor engine;
    ASSERT_TRUE(engine.setSourceFile(fixture("noise_av.ts"), true, false));
    ASSERT_TRUE(engine.initNodes(false, false, false, true));
    const FailingReads failing(fixture("noise_av.ts"), QFileInfo(fixture("noise_av.ts")).size() / 2);
    QSignalSpy ends(&engine, &AudioProcessor::endOfStream);
    ASSERT_TRUE(engine.play());
    ASSERT_TRUE(waitFor(ends, 1, 10000));
    EXPECT_EQ(engine.getError(), QStringLiteral("Failed to read the file."));
    engine.stop();
}

} // namespace
