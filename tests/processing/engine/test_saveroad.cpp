// The save road with odd and damaged media: the same source always gives the
// same copy, and a save that cannot complete leaves the target as it was.
#include "boundsocket.h"
#include "damagedrecordings.h"
#include "enginefixtures.h"
#include "filesizesignal.h"
#include "filtervideosourcefile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

QString recordingPath(const char* name)
{
    return fixture(name);
}

namespace {

// A PCM WAV file of `frames` frames of silence; sizes that no encoder
// produces, so they are written here.
void writeWav(const QString& path, int channels, int rate, int bits, int frames)
{
    const auto le = [](QByteArray& out, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    const quint32 blockAlign = static_cast<quint32>(channels * bits / 8);
    const quint32 dataBytes = blockAlign * static_cast<quint32>(frames);
    QByteArray wav("RIFF");
    le(wav, 36 + dataBytes, 4);
    wav.append("WAVEfmt ");
    le(wav, 16, 4);
    le(wav, 1, 2); // integer PCM
    le(wav, static_cast<quint32>(channels), 2);
    le(wav, static_cast<quint32>(rate), 4);
    le(wav, static_cast<quint32>(rate) * blockAlign, 4);
    le(wav, blockAlign, 2);
    le(wav, static_cast<quint32>(bits), 2);
    wav.append("data");
    le(wav, dataBytes, 4);
    wav.append(QByteArray(static_cast<int>(dataBytes), '\0'));
    writeFile(path, wav);
}

// Files may grow to `bytes` while it lives: a full disk for this process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN); // a failed write instead of a killed process
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

// An MP3 that changes rate and channels twice: what is saved must not depend
// on how far the reader had read when the save began.
TEST(SaveRoad, TheSameSourceAlwaysGivesTheSameCopy)
{
    QTemporaryDir dir;
    AudioProcessor engine;
    openMainEngine(engine, fixture("threeparts.mp3"));
    QByteArray first;
    for (int readAhead : {0, 20, 150, 500, 0, 60}) {
        SCOPED_TRACE(readAhead);
        ASSERT_TRUE(engine.pause());
        QTest::qWait(readAhead);
        const QString target = dir.filePath(QStringLiteral("copy%1.mp3").arg(readAhead));
        const SaveOutcome outcome = save(engine, target);
        ASSERT_TRUE(outcome.played) << outcome.error.toStdString();
        EXPECT_EQ(outcome.ends, 1);
        EXPECT_EQ(outcome.error, QString());
        const QByteArray copy = contents(target);
        ASSERT_FALSE(copy.isEmpty());
        if (first.isEmpty())
            first = copy;
        EXPECT_TRUE(copy == first) << "differs from the first copy";
    }
    // The stream's format is the one found when the file was opened.
    const QAudioFormat opened = engine.audioFormat();
    FFMpegWrapper reader;
    QString error;
    ASSERT_TRUE(reader.openForReading(dir.filePath(QStringLiteral("copy0.mp3")), error));
    const auto streams = reader.getStreams();
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams[0].format.sampleRate(), opened.sampleRate());
    EXPECT_EQ(streams[0].format.channelCount(), opened.channelCount());
    // Every part is there, at the rate of the copy.
    const PlacedAudio source = placedAudio(fixture("threeparts.mp3"));
    const PlacedAudio copy = placedAudio(dir.filePath(QStringLiteral("copy0.mp3")));
    EXPECT_GT(source.samples.size(), 3u * static_cast<unsigned>(opened.sampleRate()));
    EXPECT_NEAR(static_cast<double>(copy.samples.size()), static_cast<double>(source.samples.size()), 2048.0);
}

struct FailedSave
{
    const char* name;
    const char* source;
    const char* target;     // an earlier file of this name is in the folder
    rlim_t fileSizeLimit;   // 0: none
    bool playRefused;       // refused before anything is written
    const char* errorStart; // the failure's own text
    const char* cause;      // and what caused it, after it
};

class SaveFailure : public ::testing::TestWithParam<FailedSave>
{
};

TEST_P(SaveFailure, KeepsTheEarlierTargetAndLeavesNothingBehind)
{
    const FailedSave c = GetParam();
    QTemporaryDir dir;
    const QString target = dir.filePath(QString::fromUtf8(c.target));
    const QByteArray earlier("an earlier file the user keeps");
    writeFile(target, earlier);
    AudioProcessor engine;
    openMainEngine(engine, fixture(c.source));
    SaveOutcome outcome;
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (c.fileSizeLimit > 0)
            limit = std::make_unique<FileSizeLimit>(c.fileSizeLimit);
        outcome = save(engine, target);
    }
    EXPECT_EQ(outcome.played, !c.playRefused);
    if (outcome.played) {
        EXPECT_EQ(outcome.ends, 1);
    }
    EXPECT_TRUE(outcome.error.startsWith(QString::fromUtf8(c.errorStart))) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.error.contains(QString::fromUtf8(c.cause))) << outcome.error.toStdString();
    EXPECT_EQ(contents(target), earlier);
    EXPECT_EQ(filesIn(dir), QStringList{QString::fromUtf8(c.target)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailure,
    ::testing::Values(
        // WAV takes no video: the muxer refuses the header.
        FailedSave{"HeaderRefused", "noise_av.mp4", "keep.wav", 0, true, "Error occurred when opening output file",
                   "Invalid argument"},
        FailedSave{"DiskFull", "noise_av.mp4", "keep.mp4", 20000, false, "Transcoding failed. ", "File too large"},
        // Opus beyond eight channels needs a mapping the encoder is not given.
        FailedSave{"EncoderLayout", "channels24.mka", "keep.mka", 0, true, "Failed to open encoder.", "24 channels"}),
    [](const ::testing::TestParamInfo<FailedSave>& info) { return std::string(info.param.name); });

// ffprobe's account of a file's container, streams and chapters.
QJsonObject probe(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"), QStringLiteral("json"),
                   QStringLiteral("-show_format"), QStringLiteral("-show_streams"), QStringLiteral("-show_chapters"),
                   path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitStatus() != QProcess::NormalExit || ffprobe.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

QString json(const QJsonValue& value)
{
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

enum class Named
{
    Aside,
    Only,
};

// The tags of a container or stream without, or with only, those named (in any case).
QJsonObject tagsOf(const QJsonValue& owner, const QStringList& names, Named named = Named::Aside)
{
    QJsonObject tags = owner.toObject().value(QLatin1String("tags")).toObject();
    for (const QString& key : tags.keys())
        if (names.contains(key, Qt::CaseInsensitive) != (named == Named::Only))
            tags.remove(key);
    return tags;
}

class SaveKeepsTags : public ::testing::TestWithParam<const char*>
{
};

// Every container holds its own set of tags and dispositions; the fixture
// of each carries all it can, and the copy must carry the same.
TEST_P(SaveKeepsTags, KeepsTagsDispositionsAndChapters)
{
    const QString container = QString::fromUtf8(GetParam());
    const QString source = fixture(("tags." + container).toUtf8().constData());
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("copy.") + container);
    AudioProcessor engine;
    openMainEngine(engine, source);
    const SaveOutcome outcome = save(engine, target);
    ASSERT_TRUE(outcome.played) << outcome.error.toStdString();
    ASSERT_EQ(outcome.error, QString());
    const auto streams = engine.getStreams();
    const int reencoded = engine.getStreamToDecode();
    ASSERT_GE(reencoded, 0);

    const QJsonObject before = probe(source);
    const QJsonObject after = probe(target);
    ASSERT_EQ(before.value(QLatin1String("format"))[QLatin1String("tags")][QLatin1String("title")].toString(),
              QStringLiteral("Holiday"));
    // The muxer names itself.
    const QStringList writer{QStringLiteral("encoder")};
    EXPECT_EQ(json(tagsOf(after.value(QLatin1String("format")), writer)),
              json(tagsOf(before.value(QLatin1String("format")), writer)));
    // What describes a stream's encoded data: its encoder and the statistics
    // Matroska writers keep.
    const QStringList encoding{QStringLiteral("encoder"), QStringLiteral("BPS"), QStringLiteral("NUMBER_OF_FRAMES"),
                               QStringLiteral("NUMBER_OF_BYTES"), QStringLiteral("_STATISTICS_TAGS")};

    const QJsonArray sourceStreams = before.value(QLatin1String("streams")).toArray();
    const QJsonArray copyStreams = after.value(QLatin1String("streams")).toArray();
    ASSERT_GE(copyStreams.size(), streams.size());
    for (int n = 0; n < streams.size(); ++n) {
        SCOPED_TRACE(n);
        const QJsonValue original = sourceStreams[streams[n].streamIndex];
        const QJsonValue copy = copyStreams[n];
        // A Matroska muxer writes each track's length itself, from what it
        // wrote. The re-encoded stream's data is this program's, so what
        // the source said of its encoding is gone.
        QStringList aside{QStringLiteral("DURATION")};
        if (n == reencoded) {
            aside << encoding;
            EXPECT_EQ(json(tagsOf(copy, encoding, Named::Only)), json(QJsonObject()));
        }
        const QJsonObject expected = tagsOf(original, aside);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(json(tagsOf(copy, aside)), json(expected));
        EXPECT_EQ(json(copy[QLatin1String("disposition")]), json(original[QLatin1String("disposition")]));
    }

    const QJsonValue chapters = before.value(QLatin1String("chapters"));
    ASSERT_EQ(chapters.toArray().size(), 2);
    EXPECT_EQ(json(after.value(QLatin1String("chapters"))), json(chapters));
}

INSTANTIATE_TEST_SUITE_P(Containers, SaveKeepsTags, ::testing::Values("mkv", "mp4", "mov", "webm"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A named pipe's opening waits for a reader, a socket cannot be opened:
// neither is a target, and the save is refused before anything starts. The
// pipe is held open for reading here, so that a save that went ahead would
// write into it instead of hanging the test.
TEST(BlockingFile, APipeOrASocketIsRefusedAsATargetBeforeTheSaveStarts)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.mp3"));
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    const QString socketPath = dir.filePath(QStringLiteral("socket.mp3"));
    const BoundSocket socket(socketPath);
    ASSERT_TRUE(socket.isBound());

    AudioProcessor engine;
    openMainEngine(engine, fixture("counted.mp3"));
    for (const QString& target : {pipe, socketPath}) {
        SCOPED_TRACE(target.toStdString());
        const SaveOutcome outcome = save(engine, target);
        EXPECT_FALSE(outcome.played);
        EXPECT_EQ(outcome.error, QStringLiteral("The output file cannot be a pipe or a socket: %1").arg(target));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name),
                  (QStringList{QStringLiteral("pipe.mp3"), QStringLiteral("socket.mp3")}))
            << "no partial output beside it";
    }
    char byte = 0;
    EXPECT_LT(::read(reader, &byte, 1), 1) << "nothing was written into the pipe";
    ::close(reader);

    // A device is still written in place.
    const QString device = dir.filePath(QStringLiteral("null.mp3"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device));
    const SaveOutcome written = save(engine, device);
    EXPECT_TRUE(written.played);
    EXPECT_EQ(written.ends, 1);
    EXPECT_EQ(written.error, QString());
}

// Files may not grow past a limit. The programs' start-up makes the write
// past it fail like a full disk; without it the signal would end the program
// in the middle of the save and leave the partial output behind. Run in a
// child of its own, which starts up as the programs do.
TEST(BlockingFile, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A folder the child, which runs this test again from its start, also finds.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/blockingfile");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/keep.mp4");
    const QByteArray earlier("an earlier file the user keeps");
    writeFile(target, earlier);
    EXPECT_EXIT(
        {
            ignoreFileSizeSignal();
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 20000;
            setrlimit(RLIMIT_FSIZE, &limit);
            AudioProcessor engine;
            openMainEngine(engine, fixture("noise_av.mp4"));
            std::fputs(save(engine, target).error.toUtf8().constData(), stderr);
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "Transcoding failed\\. .*File too large");
    EXPECT_EQ(contents(target), earlier);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.mp4")});
    QDir(folder).removeRecursively();
}

// A cut or damaged recording still gives a copy of what can be read, but the
// engine knows that its audio ended before the length it declares.
using SourceEndsEarly = DamagedRecordingTest;

TEST_P(SourceEndsEarly, TheSaveKeepsWhatCouldBeReadAndTheEngineKnows)
{
    const DamagedRecording c = GetParam();
    AudioProcessor engine;
    if (c.reading == Reading::Refused) {
        EXPECT_FALSE(engine.setSourceFile(source, true, false));
        EXPECT_FALSE(engine.getError().isEmpty());
        return;
    }
    openMainEngine(engine, source);
    const QString target = folder.filePath(QStringLiteral("copy.") + suffixOf(c));
    const SaveOutcome outcome = save(engine, target);
    ASSERT_TRUE(outcome.played) << outcome.error.toStdString();
    EXPECT_EQ(outcome.ends, 1);
    double read = -1.0;
    double declared = -1.0;
    const bool early = engine.sourceEndedEarly(read, declared);
    EXPECT_EQ(early, c.reading == Reading::EndsEarly);
    if (c.reading == Reading::Fails) {
        EXPECT_EQ(outcome.error, QStringLiteral("Failed to read the file."));
        EXPECT_EQ(filesIn(folder), QStringList{QFileInfo(source).fileName()});
        return;
    }
    EXPECT_EQ(outcome.error, QString());
    double length = 0.0;
    engine.duration(length);
    if (early) {
        EXPECT_NEAR(read, c.readSeconds, 0.75);
        EXPECT_EQ(declared, length);
        EXPECT_NEAR(declared, 10.0, 0.1);
    }
    // The copy holds the audio that was read: all of it, or what the
    // tolerance lets pass unremarked.
    const PlacedAudio copy = placedAudio(target);
    ASSERT_GT(copy.rate, 0);
    const double copied = static_cast<double>(copy.samples.size()) / copy.rate;
    if (early)
        EXPECT_NEAR(copied, read, 0.1);
    else
        EXPECT_NEAR(copied, length, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Recordings, SourceEndsEarly, ::testing::ValuesIn(kDamagedRecordings), caseName);

TEST(SaveRoad, ATrackOfMoreChannelsThanTheConverterTakesIsRefusedAtOpening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("channels65.wav"));
    writeWav(path, 65, 48000, 16, 4800);
    AudioProcessor engine;
    EXPECT_FALSE(engine.setSourceFile(path, true, false));
    EXPECT_EQ(engine.getError(), QStringLiteral("The audio track has 65 channels; at most 64 can be processed."));
}

// Two seconds of 64 channels of 32-bit audio at 9 MHz are more bytes than an
// int holds: the source's ring is sized in 64 bits and bounded, and every
// frame still comes through.
TEST(SaveRoad, TheSourceRingOfAHugeFormatIsBoundedAndPassesEveryFrame)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.wav"));
    const int frames = 20000;
    writeWav(path, 64, 9000000, 32, frames);
    FilterVideoSourceFile source;
    ASSERT_EQ(source.open(path, true, false), 1) << source.getError().toStdString();
    ASSERT_TRUE(source.play());
    std::vector<char> block(256 * 64 * 4);
    long long bytesRead = 0;
    bool eos = false;
    while (!eos) {
        unsigned bytes = 0;
        bool isAudio = false;
        int stream = -1;
        ASSERT_TRUE(source.getData(block.data(), static_cast<unsigned>(block.size()), bytes, isAudio, stream, eos));
        bytesRead += bytes;
    }
    EXPECT_EQ(bytesRead, static_cast<long long>(frames) * 64 * 4);
    source.stop();
}

} // namespace
