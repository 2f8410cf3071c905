/*
 * Checks how an Unzipper opens archives, extracts single entries and reports failures, by exact
 * error texts and by what is left on disk. Archives come from Python's zipfile, or from buildZip()
 * where an entry needs a false size, checksum or payload. They lie in a temporary folder made anew
 * for each test, and entries mostly go to a target folder below it. unzip() needs a successful
 * open() first, and a later open() or close() lets go of the archive. Listings of the folders
 * reveal leftover files, and counts of open descriptors reveal whether an archive is still held.
 */
#include "qstringprint.h"
#include "unzipper.h"
#include "zipbuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <memory>

namespace {

// Content that differs from entry to entry and from byte to byte.
QByteArray pattern(int size, int seed)
{
    // The term i / 251 keeps the bytes from repeating every 256, so a chunk written twice or in
    // the wrong place is noticed. With seed 1, byte 0 is 17, byte 256 is 18 and byte 262144, the
    // first of a second chunk, is 37.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17 + i / 251) % 256);
    return bytes;
}

// A file that cannot be opened gives the same empty result as an empty file, so a test that cares
// has to check for the file as well.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces a file that exists already. A short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file, folder and link below dir, hidden ones too, relative to dir.
QStringList everythingBelow(const QString& dir)
{
    // A folder that does not exist gives an empty list, so "nothing left" also holds when the
    // folder was never made.
    QStringList found;
    // Hidden brings in names that start with a dot and System brings in dangling links; a leftover
    // of either kind would otherwise go unseen. Links are listed but not followed.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(dir).relativeFilePath(it.next());
    // The iterator promises no order. Sorting goes by character code, which puts capitals first:
    // "Grüße" comes before "chunks".
    found.sort();
    return found;
}

// Counts this process's open descriptors through Linux's /proc. The listing needs a descriptor
// itself, so only the difference between two counts means anything. System keeps entries whose
// link has no file behind it, such as pipes and sockets.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        .size();
}

// An archive from an independent writer: Python's zipfile, fed on stdin with
// one "method name content" line per entry (name and content in base64).
bool writeZipWithPython(const QString& path, const std::vector<ZipEntry>& entries)
{
    static const char* const script = R"(
import base64, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as archive:
    for line in sys.stdin.buffer.read().split(b'\n'):
        if line:
            method, name, content = line.split(b' ')
            archive.writestr(base64.b64decode(name).decode('utf-8'), base64.b64decode(content),
                             zipfile.ZIP_DEFLATED if method == b'8' else zipfile.ZIP_STORED)
)";
    QByteArray input;
    // Base64 keeps spaces and line breaks of names and contents out of the line format. For empty
    // content the line still ends in a space, so that split() in the script finds its three
    // fields.
    for (const ZipEntry& entry : entries)
        input += QByteArray::number(entry.method) + ' ' + entry.name.toBase64() + ' '
                 + entry.content.toBase64() + '\n';
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!python.waitForStarted())
        return false;
    python.write(input);
    // The script reads its input to the end. Without closing the channel it would wait for more,
    // and the wait below would time out.
    python.closeWriteChannel();
    // An exception in the script ends Python with a status other than 0, so a half-written archive
    // is not taken for a good one.
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit
           && python.exitCode() == 0;
}

class UnzipperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test's body from running without a folder.
        ASSERT_TRUE(root.isValid());
        // The folder is named but not made, so that tests can see whether unzip() makes it.
        target = root.filePath(QStringLiteral("target"));
    }

    // Writes to the same path every time. A test that calls it in a loop replaces the archive of
    // the round before, whose Unzipper is gone by then.
    QString writeArchive(const std::vector<ZipEntry>& entries)
    {
        const QString path = root.filePath(QStringLiteral("archive.zip"));
        EXPECT_TRUE(writeFile(path, buildZip(entries)));
        return path;
    }

    // Deletes everything below it when the test ends, archives and extracted files alike.
    QTemporaryDir root;
    QString target; // the folder entries go to, below root
};

// The sound entry placed beside damaged or refused ones. Extracting it shows that the archive as a
// whole is still usable.
const ZipEntry goodEntry{"good.txt", "an entry that extracts"};

// ---------------------------------------------------------------------------

struct GoodCase
{
    const char* name;
    int size;
    quint16 method;
};

TEST_F(UnzipperTest, ExtractsEveryEntryOfAnArchiveByteForByte)
{
    // Sizes lie around the chunk size of 262144 bytes: exactly one chunk, one byte more, and three
    // chunks with a rest, 798777 bytes in all. Method 8 is deflate and 0 is stored; the empty
    // entry comes both ways.
    const GoodCase cases[] = {
        {"readme.txt", 1000, 8},
        {"empty.txt", 0, 0},
        {"empty deflated.txt", 0, 8},
        {"docs/nested/deep file.bin", 5000, 0},
        {"Grüße/naïve café ✓.txt", 777, 8},
        {"chunks/exactly one.bin", 262144, 8},
        {"chunks/one more.bin", 262145, 0},
        {"chunks/many.bin", 3 * 262144 + 12345, 8},
    };
    std::vector<ZipEntry> entries;
    // A new seed for each entry gives different contents, so extracting the wrong entry does not
    // pass unnoticed.
    int seed = 0;
    for (const GoodCase& c : cases)
        entries.push_back({QByteArray(c.name), pattern(c.size, ++seed), c.method});
    const QString archive = root.filePath(QStringLiteral("python.zip"));
    ASSERT_TRUE(writeZipWithPython(archive, entries));

    // One Unzipper serves all entries, so each extraction also has to leave the archive ready for
    // the next.
    Unzipper unzipper;
    QString error;
    ASSERT_TRUE(unzipper.open(archive, error)) << error.toStdString();
    for (const ZipEntry& entry : entries) {
        const QString name = QString::fromUtf8(entry.name);
        SCOPED_TRACE(name.toStdString());
        // Subfolders of an entry are the caller's to make.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target + '/' + name).path()));
        EXPECT_TRUE(unzipper.unzip(name, target, error)) << error.toStdString();
        const QString path = target + '/' + name;
        // Needed for the empty entries, where readAll() would return the expected content even if
        // no file had been made.
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(readAll(path), entry.content);
    }
    // Nothing beside the entries, no temporary file left over.
    EXPECT_EQ(everythingBelow(target),
              (QStringList{"Grüße", "Grüße/naïve café ✓.txt", "chunks", "chunks/exactly one.bin",
                           "chunks/many.bin", "chunks/one more.bin", "docs", "docs/nested",
                           "docs/nested/deep file.bin", "empty deflated.txt", "empty.txt",
                           "readme.txt"}));
}

TEST_F(UnzipperTest, CreatesTheFolderWithItsParentsButNotTheEntrysSubfolders)
{
    const QString archive = writeArchive({goodEntry, {"sub/inner.txt", "inner"}});
    Unzipper unzipper;
    QString error;
    ASSERT_TRUE(unzipper.open(archive, error));

    // Neither target nor the two folders below it exist yet, so the whole path has to be made.
    const QString deep = target + QStringLiteral("/new/deeper");
    EXPECT_TRUE(unzipper.unzip(QStringLiteral("good.txt"), deep, error)) << error.toStdString();
    EXPECT_EQ(readAll(deep + QStringLiteral("/good.txt")), goodEntry.content);

    // The folder "sub" comes from the entry's name and not from the caller's folder, so creating
    // the file fails with the system's own reason.
    EXPECT_FALSE(unzipper.unzip(QStringLiteral("sub/inner.txt"), target, error));
    EXPECT_EQ(error, QStringLiteral("Failed to create %1/sub/inner.txt (No such file or directory).")
                         .arg(target));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/sub")));

    // A plain file in the middle of the path, below which no folder can be made.
    const QString aFile = root.filePath(QStringLiteral("a file"));
    ASSERT_TRUE(writeFile(aFile, "not a folder"));
    EXPECT_FALSE(unzipper.unzip(QStringLiteral("good.txt"), aFile + QStringLiteral("/below"), error));
    EXPECT_EQ(error, QStringLiteral("The directory %1/below is not accessible.").arg(aFile));
}

TEST_F(UnzipperTest, ReplacesAnExistingFileOnlyWithAWholeEntry)
{
    ZipEntry damaged{"damaged.txt", pattern(4000, 1)};
    // The data themselves are sound, so the wrong checksum shows only after the whole entry has
    // been read. By then a careless extraction would already have overwritten the old file.
    damaged.crc = 0x12345678;
    const QString archive = writeArchive({goodEntry, damaged});
    Unzipper unzipper;
    QString error;
    ASSERT_TRUE(unzipper.open(archive, error));
    ASSERT_TRUE(QDir().mkpath(target));

    // Longer than the entry: 10000 bytes against 22. Writing over the old file without cutting it
    // would leave 9978 old bytes at the end.
    const QByteArray longer = pattern(10000, 2);
    ASSERT_TRUE(writeFile(target + QStringLiteral("/good.txt"), longer));
    EXPECT_TRUE(unzipper.unzip(QStringLiteral("good.txt"), target, error)) << error.toStdString();
    EXPECT_EQ(readAll(target + QStringLiteral("/good.txt")), goodEntry.content);

    ASSERT_TRUE(writeFile(target + QStringLiteral("/damaged.txt"), longer));
    EXPECT_FALSE(unzipper.unzip(QStringLiteral("damaged.txt"), target, error));
    // The earlier file survives the failed extraction unchanged, and the listing below shows that
    // no partial file stays beside it.
    EXPECT_EQ(readAll(target + QStringLiteral("/damaged.txt")), longer);
    EXPECT_EQ(everythingBelow(target), (QStringList{"damaged.txt", "good.txt"}));
}

// ---------------------------------------------------------------------------

TEST_F(UnzipperTest, ArchivesThatCannotBeOpened)
{
    // Cut in several places below. A zip's end record takes at least 22 bytes and leads to the
    // list of entries, so losing the last 20 leaves it incomplete.
    const QByteArray whole = buildZip({goodEntry, {"more.bin", pattern(3000, 3)}});
    const struct
    {
        const char* what;
        // Unset and empty differ: the first leaves the path without a file, the second writes one
        // of 0 bytes.
        std::optional<QByteArray> bytes; // no file at all when unset
    } cases[] = {
        {"missing", std::nullopt},
        {"empty", QByteArray()},
        {"not a zip", "This is a text file and no archive at all.\n"},
        {"cut in half", whole.left(whole.size() / 2)},
        {"end record cut off", whole.left(whole.size() - 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = root.filePath(QString::fromLatin1(c.what) + QStringLiteral(".zip"));
        if (c.bytes) {
            ASSERT_TRUE(writeFile(path, *c.bytes));
        }
        Unzipper unzipper;
        QString error;
        EXPECT_FALSE(unzipper.open(path, error));
        EXPECT_EQ(error, QStringLiteral("Error code 1."));
        // After a failed open() there is no archive to read, so unzip() reports the same error as
        // on an Unzipper that was never opened.
        EXPECT_FALSE(unzipper.unzip(QStringLiteral("good.txt"), target, error));
        EXPECT_EQ(error, QStringLiteral("Error code 2."));
    }
}

TEST_F(UnzipperTest, DamagedEntriesFailWithoutLeavingAFileAndKeepTheArchiveOpen)
{
    const QByteArray content = pattern(5000, 4);
    const auto entry = [&](quint16 method) { return ZipEntry{"bad.bin", content, method}; };
    // Keeps the data and records a checksum that does not belong to them.
    const auto withCrc = [&](quint16 method) {
        ZipEntry e = entry(method);
        e.crc = 0xdeadbeef;
        return e;
    };
    // Records a size other than that of the real data, so that the data run out before the
    // promised number of bytes.
    const auto recordedAs = [&](QByteArray real, quint16 method, quint32 recordedSize) {
        ZipEntry e{"bad.bin", real, method};
        e.uncompressedSize = recordedSize;
        return e;
    };
    ZipEntry unknownMethod = entry(99);
    ZipEntry garbage = entry(8);
    // The first bits, all ones, name a block type that deflate reserves as invalid, so unpacking
    // fails right at the start.
    garbage.payload = QByteArray(400, '\xff');
    // Stored data that run past the end of the archive file.
    ZipEntry beyondTheEnd = entry(0);
    // Both sizes grow alike, since stored data have the same size packed and unpacked. The overrun
    // is then the only thing wrong.
    beyondTheEnd.compressedSize = 1000000;
    beyondTheEnd.uncompressedSize = 1000000;

    // The number after "Error code 7" is the count of missing bytes, recorded size less real size:
    // 5500 - 5000 = 500, and 600000 - 270000 = 330000. The last cases place the end of the data at
    // a chunk's border, inside the first chunk and inside the second.
    const struct
    {
        const char* what;
        ZipEntry entry;
        QString name;
        QString error;
    } cases[] = {
        {"not in the archive", entry(8), "missing.bin", "Error code 3 (-100)."},
        {"differs in case only", entry(8), "BAD.BIN", "Error code 3 (-100)."},
        {"unknown compression", unknownMethod, "bad.bin", "Error code 4 (-103)."},
        {"stored, wrong checksum", withCrc(0), "bad.bin", "The entry bad.bin fails its checksum."},
        {"deflated, wrong checksum", withCrc(8), "bad.bin", "The entry bad.bin fails its checksum."},
        {"deflate data damaged", garbage, "bad.bin", "Error code 6."},
        {"stored data past the end of the file", beyondTheEnd, "bad.bin", "Error code 5 (0)."},
        {"stored, 500 bytes short", recordedAs(content, 0, 5500), "bad.bin", "Error code 7 (500"},
        {"deflated, one byte past a chunk short", recordedAs(pattern(262144, 5), 8, 262145),
         "bad.bin", "Error code 7 (1"},
        // The data end inside the first chunk; the second read finds nothing.
        {"deflated, ends inside the first chunk", recordedAs(pattern(100000, 6), 8, 300000),
         "bad.bin", "Error code 7 (200000"},
        {"deflated, ends inside the second chunk", recordedAs(pattern(270000, 7), 8, 600000),
         "bad.bin", "Error code 7 (330000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The round before left good.txt here, which would spoil the check for an empty folder.
        QDir(target).removeRecursively();
        const QString archive = writeArchive({goodEntry, c.entry});
        Unzipper unzipper;
        QString error;
        // Opening succeeds in every case, as the damage shows only when the entry itself is
        // extracted.
        ASSERT_TRUE(unzipper.open(archive, error)) << error.toStdString();
        EXPECT_FALSE(unzipper.unzip(c.name, target, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(everythingBelow(target), QStringList());
        // The same Unzipper goes on to a sound entry, so the failure has neither closed the
        // archive nor left the bad entry in the way.
        EXPECT_TRUE(unzipper.unzip(QStringLiteral("good.txt"), target, error)) << error.toStdString();
    }
}

TEST_F(UnzipperTest, AFailedWriteLeavesNoFile)
{
    // Written before the limit is set, as the limit applies to every file this process writes.
    const QString archive = writeArchive({{"large.bin", pattern(300000, 8), 8}});
    Unzipper unzipper;
    QString error;
    ASSERT_TRUE(unzipper.open(archive, error));
    ASSERT_TRUE(QDir().mkpath(target));

    // A file size limit makes the write fail as a full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Lowers the soft limit alone. The hard limit stays, so the old value can be restored without
    // special rights. At 100000 bytes the limit falls inside the first chunk of 262144.
    limited.rlim_cur = 100000;
    // By default this signal ends the process. Ignored, it lets the write fail with "File too
    // large" instead, which unzip() can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked later, so that limit and signal handler are back in place
    // before a failing check writes its report.
    const bool extracted = unzipper.unzip(QStringLiteral("large.bin"), target, error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(extracted);
    EXPECT_EQ(error, QStringLiteral("Error code 8 (File too large)"));
    // The part written before the limit was reached has to be removed as well.
    EXPECT_EQ(everythingBelow(target), QStringList());
}

// ---------------------------------------------------------------------------

TEST_F(UnzipperTest, RefusesEntryNamesThatDoNotStayInTheFolder)
{
    // Ways out of the folder, absolute paths, drive letters and backslashes, and also names that
    // stay inside but are not in plain form, such as "a/./b" and "dir/".
    const char* const names[] = {
        "..", "../evil", "a/../../b", "/abs", "//abs", "C:\\x", "c:x", "a\\..\\b", "a\\b",
        ".", "./a", "a/./b", "a//b", "dir/",
    };
    // "nul" stands for the name cut at its NUL character.
    std::vector<ZipEntry> entries{goodEntry, {"nul", "hostile"}};
    // The names are really in the archive, so a refusal cannot be mistaken for an entry that was
    // not found.
    for (const char* name : names)
        entries.push_back({QByteArray(name), "hostile"});
    const QString archive = writeArchive(entries);
    // Taken after the archive is written and over the whole of root, so that a file landing beside
    // the target is noticed too.
    const QStringList before = everythingBelow(root.path());
    Unzipper unzipper;
    QString error;
    ASSERT_TRUE(unzipper.open(archive, error));

    QStringList all;
    for (const char* name : names)
        all << QString::fromUtf8(name);
    // Cut at its NUL character, the last name would become "nul", which the archive does hold, and
    // the entry would be extracted under a name that nobody asked for.
    all << QString() << QStringLiteral("nul") + QChar(0) + QStringLiteral("byte");
    for (const QString& name : all) {
        SCOPED_TRACE(name.toStdString());
        // The folder "inner" does not exist. As the listing has to stay the same, the name must be
        // refused before any folder is made.
        EXPECT_FALSE(unzipper.unzip(name, target + QStringLiteral("/inner"), error));
        EXPECT_EQ(error, QStringLiteral("Refused the unsafe entry name \"%1\".").arg(name));
        EXPECT_EQ(everythingBelow(root.path()), before);
    }
}

TEST_F(UnzipperTest, DoesNotWriteThroughASymbolicLink)
{
    const QString outside = root.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/sub")));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/kept.txt"), "kept"));
    // link() takes the place pointed to first and the link's own path second. The links sit right
    // below target, one level deeper, and at the entry's own file name.
    ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/dirlink")));
    ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/sub/dirlink")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/kept.txt"), target + QStringLiteral("/filelink.txt")));
    // Points to a file that does not exist. A check that follows links would find nothing there,
    // and writing would then create none.txt outside.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/none.txt"), target + QStringLiteral("/dangling.txt")));

    const struct
    {
        const char* name;
        // The part of the path that is the link, which the error has to name: for
        // "sub/dirlink/x.txt" that is "sub/dirlink".
        const char* link; // below target
    } cases[] = {
        {"dirlink/x.txt", "dirlink"},
        {"sub/dirlink/x.txt", "sub/dirlink"},
        {"dirlink/kept.txt", "dirlink"},
        {"filelink.txt", "filelink.txt"},
        {"dangling.txt", "dangling.txt"},
    };
    std::vector<ZipEntry> entries;
    for (const auto& c : cases)
        entries.push_back({QByteArray(c.name), "through the link"});
    const QString archive = writeArchive(entries);
    Unzipper unzipper;
    QString error;
    ASSERT_TRUE(unzipper.open(archive, error));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(unzipper.unzip(QString::fromUtf8(c.name), target, error));
        EXPECT_EQ(error, QStringLiteral("Refused to write through the symbolic link %1/%2.")
                             .arg(target, QString::fromUtf8(c.link)));
        // Neither x.txt nor none.txt may appear outside, and kept.txt has to keep its content.
        EXPECT_EQ(everythingBelow(outside), QStringList{"kept.txt"});
        EXPECT_EQ(readAll(outside + QStringLiteral("/kept.txt")), QByteArray("kept"));
        // The link itself has to stay a link, so replacing it with a regular file would fail here
        // too.
        EXPECT_TRUE(QFileInfo(target + QStringLiteral("/filelink.txt")).isSymLink());
    }
}

// ---------------------------------------------------------------------------

TEST_F(UnzipperTest, OpenCloseAndReopen)
{
    const QString first = root.filePath(QStringLiteral("first.zip"));
    const QString second = root.filePath(QStringLiteral("second.zip"));
    ASSERT_TRUE(writeFile(first, buildZip({{"first.txt", "first"}})));
    ASSERT_TRUE(writeFile(second, buildZip({{"second.txt", "second"}})));
    // The count without an open archive, to which the later counts are compared.
    const int closed = openDescriptors();

    Unzipper unzipper;
    QString error;
    EXPECT_FALSE(unzipper.unzip(QStringLiteral("first.txt"), target, error));
    EXPECT_EQ(error, QStringLiteral("Error code 2."));

    ASSERT_TRUE(unzipper.open(first, error));
    // An open archive holds exactly one descriptor.
    EXPECT_EQ(openDescriptors(), closed + 1);
    // Opening another archive lets go of the first.
    ASSERT_TRUE(unzipper.open(second, error));
    EXPECT_EQ(openDescriptors(), closed + 1);
    // The entry of the first archive is no longer found, which shows that names are looked up in
    // the second.
    EXPECT_FALSE(unzipper.unzip(QStringLiteral("first.txt"), target, error));
    EXPECT_EQ(error, QStringLiteral("Error code 3 (-100)."));
    EXPECT_TRUE(unzipper.unzip(QStringLiteral("second.txt"), target, error)) << error.toStdString();

    unzipper.close();
    EXPECT_EQ(openDescriptors(), closed);
    // Closing twice changes nothing.
    unzipper.close();
    EXPECT_FALSE(unzipper.unzip(QStringLiteral("second.txt"), target, error));
    EXPECT_EQ(error, QStringLiteral("Error code 2."));

    // The same object can be opened again after close().
    ASSERT_TRUE(unzipper.open(first, error));
    EXPECT_TRUE(unzipper.unzip(QStringLiteral("first.txt"), target, error)) << error.toStdString();
    EXPECT_EQ(readAll(target + QStringLiteral("/first.txt")), QByteArray("first"));

    // A failed open leaves no archive open, not even the one before.
    EXPECT_FALSE(unzipper.open(root.filePath(QStringLiteral("missing.zip")), error));
    // The count is back at its start although an archive was open before the failed call, so
    // open() lets go of the old one even when the new one fails.
    EXPECT_EQ(openDescriptors(), closed);
    EXPECT_FALSE(unzipper.unzip(QStringLiteral("first.txt"), target, error));
    EXPECT_EQ(error, QStringLiteral("Error code 2."));
}

TEST_F(UnzipperTest, DestructionClosesTheArchive)
{
    const QString archive = writeArchive({goodEntry});
    const int closed = openDescriptors();
    QString error;

    auto unzipper = std::make_unique<Unzipper>();
    ASSERT_TRUE(unzipper->open(archive, error));
    ASSERT_EQ(openDescriptors(), closed + 1);
    // Destroyed without close(), so the destructor has to give the descriptor back.
    unzipper.reset();
    EXPECT_EQ(openDescriptors(), closed);

    // Likewise when the parent object goes.
    auto parent = std::make_unique<QObject>();
    // The parent owns this object and deletes it in its own destructor, so the test must not
    // delete it.
    auto* child = new Unzipper(parent.get());
    ASSERT_TRUE(child->open(archive, error));
    ASSERT_EQ(openDescriptors(), closed + 1);
    parent.reset();
    EXPECT_EQ(openDescriptors(), closed);
}

} // namespace
