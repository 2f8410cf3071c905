// The save road with odd and damaged media: the same source always gives the
// same copy, and a save that cannot complete leaves the target as it was.
#include "enginefixtures.h"
#include "filtervideosourcefile.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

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
