/*
 * Tests WAV handling at two levels: the plain reader and writer classes, and the source and target
 * nodes that move audio on a thread of their own. Small builders assemble RIFF files in memory,
 * including malformed ones, and the test fixture stores them in a temporary folder. It also
 * captures Qt's messages, so a refusal is checked by its text as well as by its result. Node tests
 * keep the order open, setup for a target, play or pause, transfer, stop. A seek goes between
 * beginFlush and endFlush.
 */
#include "audiofilereadWAV.h"
#include "audiofilewriteWAV.h"
#include "ffmpegwrapper.h"
#include "filteraudiosourcefile.h"
#include "filteraudiotargetfile.h"
#include "flushstep.h"
#include "mediafixtures.h"
#include "qstringprint.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// RIFF stores numbers with the low byte first, whatever the host's byte order is, so 0x0102
// becomes the bytes 02 01.
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// One RIFF chunk before it is laid out; riff() adds the size field and the pad byte.
struct Chunk
{
    QByteArray id;
    QByteArray body;
    bool pad = true;     // RIFF's pad byte after an odd-sized body
    // The default of -1 means that the body's real size is written.
    qint64 declared = -1; // size written in the header, when it must lie
};

// Builds the 16-byte body of a fmt chunk: tag, channels, rate, bytes per second, bytes per frame,
// bits. Stereo at 8000 Hz and 16 bits gives 32000 bytes per second and 4 per frame.
QByteArray formatChunk(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8)
        + le16(static_cast<quint16>(channels * bits / 8)) + le16(bits);
}

// Adds the 24-byte extension: its size of 22, the valid bits, the channel mask and a 16-byte
// sub-format. The real format tag is the first two bytes of that sub-format. The other 14 are
// filler here, so files built this way are read by the tag alone.
QByteArray extensibleChunk(quint16 subFormat, quint16 channels, quint32 rate, quint16 bits)
{
    return formatChunk(0xFFFE, channels, rate, bits) + le16(22) + le16(bits) + le32(3) + le16(subFormat)
        + QByteArray(14, '\x11');
}

// The RIFF size counts everything after the first 8 bytes, "WAVE" included. riffAdjust makes that
// number wrong on purpose, and trailing goes behind the RIFF chunk without being counted.
QByteArray riff(const std::vector<Chunk>& chunks, qint64 riffAdjust = 0, const QByteArray& trailing = {})
{
    QByteArray body = "WAVE";
    for (const auto& c : chunks) {
        body += c.id + le32(static_cast<quint32>(c.declared >= 0 ? c.declared : c.body.size())) + c.body;
        // The pad byte counts in the RIFF size but not in the chunk's own: a 3-byte body declares
        // 3 and takes up 4.
        if (c.pad && (c.body.size() & 1))
            body += '\0';
    }
    return "RIFF" + le32(static_cast<quint32>(body.size() + riffAdjust)) + body + trailing;
}

// The pattern starts 11, 48, 85 and repeats only after 256 bytes because 37 is odd, so shifted,
// swapped or lost bytes show up in a comparison.
QByteArray counting(int bytes)
{
    QByteArray data(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        data[i] = static_cast<char>(i * 37 + 11);
    return data;
}

// Global because Qt's message handler is a plain function that cannot carry a pointer to the
// fixture.
QStringList g_messages;
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages << text;
}

// Gives each test its own folder and a fresh list of messages.
class WavFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The list outlives a single test, so texts from the previous one have to go before
        // capturing starts.
        g_messages.clear();
        m_previous = qInstallMessageHandler(captureMessages);
    }
    // The handler is process-wide, and leaving it installed would swallow the messages of tests
    // that follow.
    void TearDown() override { qInstallMessageHandler(m_previous); }

    // The file is closed when the function returns, so the bytes are on disk before a reader opens
    // the path.
    QString store(const QByteArray& bytes, const char* name = "test.wav")
    {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
    QtMessageHandler m_previous = nullptr;
};

// The tag is the number expected in the written fmt chunk: 1 for integers, 3 for float.
struct RoundTrip
{
    QAudioFormat::SampleType type;
    int size;
    int channels;
    quint16 tag;
};

TEST_F(WavFiles, WrittenFilesReadBackWithTheSameFormatAndBytes)
{
    const RoundTrip cases[] = {
        {QAudioFormat::UnSignedInt, 8, 1, 1},
        {QAudioFormat::SignedInt, 16, 2, 1},
        {QAudioFormat::Float, 32, 2, 3},
        {QAudioFormat::SignedInt, 32, 2, 1}, // 32-bit integers are not float
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size * 10 + c.channels);
        const QAudioFormat format = pcmFormat(22050, c.channels, c.type, c.size);
        const QString path = m_dir.filePath(QStringLiteral("round.wav"));
        const int frames = 1001; // odd: the 8-bit mono file needs RIFF's pad byte
        // 1001 frames of 16-bit stereo make 4004 bytes, and 8-bit mono makes the odd 1001.
        const QByteArray data = counting(frames * c.size / 8 * c.channels);
        {
            AudioFileWriteWAV writer;
            ASSERT_TRUE(writer.open(path));
            ASSERT_TRUE(writer.setAudioFormat(format));
            // Written in two parts of 500 and 501 frames, so the position has to add up across
            // calls.
            ASSERT_TRUE(writer.appenData(data.left(500 * c.size / 8 * c.channels), 500));
            ASSERT_TRUE(writer.appenData(data.mid(500 * c.size / 8 * c.channels), frames - 500));
            EXPECT_EQ(writer.position(), static_cast<unsigned long long>(frames));
            // The sizes in the header must be final from here on, as the raw file is examined
            // next.
            writer.close();
        }
        QFile raw(path);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray file = raw.readAll();
        EXPECT_EQ(file.size() % 2, 0);
        // Bytes 4 to 7 hold the RIFF size. The format tag is at byte 20, after the 12 bytes of
        // RIFF and WAVE header and the 8 of the fmt chunk's header.
        EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 4), static_cast<quint32>(file.size() - 8));
        EXPECT_EQ(qFromLittleEndian<quint16>(file.constData() + 20), c.tag);

        AudioFileReadWAV reader;
        ASSERT_TRUE(reader.open(path));
        const QAudioFormat read = reader.audioFormat();
        EXPECT_EQ(read.sampleType(), c.type);
        EXPECT_EQ(read.sampleSize(), c.size);
        EXPECT_EQ(read.channelCount(), c.channels);
        EXPECT_EQ(read.sampleRate(), 22050);
        EXPECT_EQ(reader.duration(), static_cast<unsigned long long>(frames));
        QByteArray out;
        // Asking for more than the file holds gives the frames there are, not an error.
        EXPECT_EQ(reader.readData(out, 5000), static_cast<unsigned>(frames));
        EXPECT_EQ(out, data);
        // The reader reports chunks it skips, so silence shows that it recognised all of the
        // writer's output.
        EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join(QLatin1Char('|')).toStdString();

        // FFmpeg reads the same file as the same audio.
        FFMpegWrapper wrapper;
        QString error;
        ASSERT_TRUE(wrapper.openForReading(path, error));
        EXPECT_EQ(wrapper.getStreams()[0].format.channelCount(), c.channels);
    }
}

// The reader refuses a file whose RIFF size does not match its length, so a successful open shows
// that the destructor filled in the sizes. 200 bytes of 16-bit mono are 100 frames.
TEST_F(WavFiles, DestroyingAnOpenWriterCompletesTheFile)
{
    const QString path = m_dir.filePath(QStringLiteral("dropped.wav"));
    {
        AudioFileWriteWAV writer;
        ASSERT_TRUE(writer.open(path));
        ASSERT_TRUE(writer.setAudioFormat(pcmFormat(8000, 1, QAudioFormat::SignedInt, 16)));
        ASSERT_TRUE(writer.appenData(counting(200), 100));
    }
    AudioFileReadWAV reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.duration(), 100u);
}

// Opening succeeds because the format is not known yet; the refusal comes from setAudioFormat, and
// the position stays at 0.
TEST_F(WavFiles, WriterRefusesAFormatWithoutChannelsOrBits)
{
    AudioFileWriteWAV writer;
    ASSERT_TRUE(writer.open(m_dir.filePath(QStringLiteral("bad.wav"))));
    EXPECT_FALSE(writer.setAudioFormat(pcmFormat(8000, 0, QAudioFormat::SignedInt, 16)));
    EXPECT_FALSE(writer.setAudioFormat(pcmFormat(8000, 2, QAudioFormat::SignedInt, 0)));
    EXPECT_EQ(writer.position(), 0u);
}

TEST_F(WavFiles, TwentyFourBitSamplesAreWidened)
{
    QByteArray data;
    // Three stereo frames, so six samples of 3 bytes each.
    for (int i = 0; i < 2 * 3; ++i)
        data += QByteArray::fromHex("a1b2c3");
    AudioFileReadWAV reader;
    ASSERT_TRUE(reader.open(store(riff({{"fmt ", formatChunk(1, 2, 48000, 24)}, {"data", data}}))));
    EXPECT_EQ(reader.duration(), 3u);
    EXPECT_EQ(reader.audioFormat().sampleSize(), 32);
    EXPECT_EQ(reader.audioFormat().sampleType(), QAudioFormat::SignedInt);
    QByteArray out;
    ASSERT_EQ(reader.readData(out, 10), 3u);
    // Six samples now take 4 bytes each. The added zero byte comes first, which is the lowest in
    // little-endian order: c3b2a1 becomes c3b2a100, and the sample keeps its level relative to
    // full scale.
    ASSERT_EQ(out.size(), 24);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out.mid(4 * i, 4), QByteArray::fromHex("00a1b2c3")) << i;
    // Positioning counts file frames of three bytes per sample.
    ASSERT_TRUE(reader.setPostition(2));
    // Frame 2 starts at byte 12 of the 18 stored, so a single frame is left.
    EXPECT_EQ(reader.readData(out, 10), 1u);
}

struct Accepted
{
    const char* name;
    QByteArray file;
    QAudioFormat::SampleType type;
    unsigned long long frames;
};

TEST_F(WavFiles, AcceptsTheFormsRiffAllows)
{
    // 16 bytes are 4 frames as 32-bit mono or 16-bit stereo, and 8 frames as 16-bit mono.
    const QByteArray frames4x16 = counting(16);
    // With the data chunk first, the reader has to remember where it lies until the format is
    // known. In the last row the chunk claims 4000 bytes but has 18: the size is cut to what
    // exists, and the 2 bytes beyond 4 whole frames are dropped.
    const Accepted cases[] = {
        {"float tag 3", riff({{"fmt ", formatChunk(3, 1, 8000, 32)}, {"data", frames4x16}}), QAudioFormat::Float, 4},
        {"integer tag 1", riff({{"fmt ", formatChunk(1, 1, 8000, 32)}, {"data", frames4x16}}), QAudioFormat::SignedInt, 4},
        {"extensible float", riff({{"fmt ", extensibleChunk(3, 1, 8000, 32)}, {"data", frames4x16}}),
         QAudioFormat::Float, 4},
        {"extensible integer", riff({{"fmt ", extensibleChunk(1, 2, 8000, 16)}, {"data", frames4x16}}),
         QAudioFormat::SignedInt, 4},
        {"odd chunk padded", riff({{"fmt ", formatChunk(1, 1, 8000, 16)}, {"LIST", "abc"}, {"data", frames4x16}}),
         QAudioFormat::SignedInt, 8},
        {"data before fmt", riff({{"data", frames4x16}, {"fmt ", formatChunk(1, 2, 8000, 16)}}),
         QAudioFormat::SignedInt, 4},
        {"data larger than the file", riff({{"fmt ", formatChunk(1, 2, 8000, 16)}, {"data", counting(18), true, 4000}}),
         QAudioFormat::SignedInt, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFileReadWAV reader;
        ASSERT_TRUE(reader.open(store(c.file))) << g_messages.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(reader.audioFormat().sampleType(), c.type);
        EXPECT_EQ(reader.duration(), c.frames);
        QByteArray out;
        EXPECT_EQ(reader.readData(out, 100), static_cast<unsigned>(c.frames));
        // The expected bytes start at the beginning of the pattern, so this also catches a read
        // that begins at the wrong offset.
        EXPECT_EQ(out, counting(16).left(out.size()));
    }
}

// The message is compared as a whole text, so rewording it in the reader breaks the matching row.
struct Refused
{
    const char* name;
    QByteArray file;
    const char* message;
};

TEST_F(WavFiles, RefusesBrokenFilesWithTheirMessages)
{
    const QByteArray fmt16 = formatChunk(1, 2, 8000, 16);
    const QByteArray data = counting(16);
    // A 15-byte chunk leaves 3 bytes over after three 4-byte frames and is refused, unlike the
    // oversized chunk accepted above. In the last row 36 bytes are cut to 30, so the RIFF size
    // says 28 where 22 follow, and that check fails before the fmt chunk matters.
    const Refused cases[] = {
        {"not RIFF", "RIFX" + riff({{"fmt ", fmt16}, {"data", data}}).mid(4), "Missed RIFF header"},
        {"not WAVE", riff({{"fmt ", fmt16}, {"data", data}}).replace(8, 4, "AVI "), "Missed WAVE header"},
        {"RIFF size short of the file", riff({{"fmt ", fmt16}, {"data", data}}, -4), "Infalid RIFF header size"},
        {"bytes after the RIFF chunk", riff({{"fmt ", fmt16}, {"data", data}}, 0, "tail"), "Infalid RIFF header size"},
        {"no data chunk", riff({{"fmt ", fmt16}}), "DATA chunk not found"},
        {"no fmt chunk", riff({{"data", data}}), "Unrecognized format 0"},
        {"ADPCM", riff({{"fmt ", formatChunk(2, 2, 8000, 4)}, {"data", data}}), "Unrecognized format 2"},
        {"12 bits", riff({{"fmt ", formatChunk(1, 2, 8000, 12)}, {"data", data}}), "Unsupported bit depth 12"},
        {"zero bits", riff({{"fmt ", formatChunk(1, 2, 8000, 0)}, {"data", data}}), "Unsupported bit depth 0"},
        {"zero channels", riff({{"fmt ", formatChunk(1, 0, 8000, 16)}, {"data", data}}), "Unsupported channel count 0"},
        {"partial frame", riff({{"fmt ", fmt16}, {"data", counting(15)}}), "Inconsistent data chunk size"},
        {"truncated fmt", riff({{"fmt ", fmt16, true, 16}}).left(30), "Infalid RIFF header size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several rows expect the same text, so a message left from an earlier row could pass for
        // this one.
        g_messages.clear();
        AudioFileReadWAV reader;
        EXPECT_FALSE(reader.open(store(c.file)));
        // After a refusal the reader must look as if no file were open: no valid format and no
        // length.
        EXPECT_FALSE(reader.audioFormat().isValid());
        EXPECT_EQ(reader.duration(), 0u);
        EXPECT_TRUE(g_messages.contains(QString::fromUtf8(c.message))) << g_messages.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(WavFiles, SkippedChunksAreReported)
{
    AudioFileReadWAV reader;
    ASSERT_TRUE(reader.open(store(riff({{"fmt ", formatChunk(1, 1, 8000, 16)}, {"bext", "xy"}, {"data", counting(4)}}))));
    EXPECT_TRUE(g_messages.contains(QStringLiteral("Unrecognized header bext")));
}

// 20 bytes of 16-bit mono are 10 frames. Frame 7 starts at byte 14, which leaves 3 frames to read.
TEST_F(WavFiles, PositioningAndReadingAtTheEnd)
{
    AudioFileReadWAV reader;
    ASSERT_TRUE(reader.open(store(riff({{"fmt ", formatChunk(1, 1, 8000, 16)}, {"data", counting(20)}}))));
    ASSERT_EQ(reader.duration(), 10u);
    ASSERT_TRUE(reader.setPostition(7));
    QByteArray out;
    EXPECT_EQ(reader.readData(out, 100), 3u);
    EXPECT_EQ(out, counting(20).mid(14));
    const QByteArray before = out;
    // At the end the count is 0 and the buffer keeps its old contents, so callers must go by the
    // count and not by the buffer's size.
    EXPECT_EQ(reader.readData(out, 100), 0u);
    EXPECT_EQ(out, before);

    // The position just behind the last frame is valid. One further is refused and leaves the
    // position where it was.
    EXPECT_TRUE(reader.setPostition(10));
    EXPECT_FALSE(reader.setPostition(11));
    EXPECT_EQ(reader.position(), 10u);
}

// Polls up to 500 times with 5 ms between, so it gives up after about 2.5 seconds. The nodes work
// on their own threads, so their results cannot be checked right after a call.
bool waitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Returns the path so that the call can stand inside a node's open. The frame count comes from the
// data: 20000 bytes of 16-bit stereo are 5000 frames. The format needs at least 8 bits and one
// channel, or this would divide by zero.
QString writeWav(const QString& path, const QAudioFormat& format, const QByteArray& data)
{
    AudioFileWriteWAV writer;
    EXPECT_TRUE(writer.open(path));
    EXPECT_TRUE(writer.setAudioFormat(format));
    EXPECT_TRUE(writer.appenData(data, static_cast<unsigned>(data.size() / (format.sampleSize() / 8 * format.channelCount()))));
    writer.close();
    return path;
}

// open answers 0 when the path is no existing file, -1 when the file is not readable as WAV, and 1
// on success. A fitting extension does not help if the content is wrong.
TEST_F(WavFiles, SourceNodeOpensOnlyExistingWavFiles)
{
    FilterAudioSourceFile node;
    EXPECT_EQ(node.open(m_dir.path()), 0);
    EXPECT_EQ(node.open(m_dir.filePath(QStringLiteral("missing.wav"))), 0);
    EXPECT_EQ(node.open(fixture("av.mp4")), -1);
    EXPECT_EQ(node.open(store("not a wav file", "junk.WAV")), -1);
    EXPECT_EQ(node.getDuration(), 0);
    EXPECT_EQ(node.open(fixture("pcm.wav")), 1);
    // Counted in frames: 2 seconds at 44100 Hz.
    EXPECT_EQ(node.getDuration(), 88200);
    EXPECT_EQ(node.getAudioFormat().sampleRate(), 44100);
}

TEST_F(WavFiles, SourceNodeDeliversTheFileAndEndsWithAShortBlock)
{
    const QAudioFormat format = pcmFormat(8000, 2, QAudioFormat::SignedInt, 16);
    // 5000 frames of 4 bytes make 20000 bytes: four blocks of 4096 bytes, then one of 3616 bytes,
    // or 904 frames.
    const QByteArray data = counting(5000 * 4);
    FilterAudioSourceFile node;
    ASSERT_EQ(node.open(writeWav(m_dir.filePath(QStringLiteral("five.wav")), format, data)), 1);
    ASSERT_TRUE(node.play());

    QByteArray received;
    QByteArray block(4096, '\0');
    bool eos = false;
    int blocks = 0;
    unsigned last = 0;
    while (!eos) {
        unsigned bytes = 0;
        bool isAudio = false;
        int stream = -1;
        ASSERT_TRUE(node.getData(block.data(), 4096, bytes, isAudio, stream, eos));
        ASSERT_TRUE(isAudio);
        received += block.left(static_cast<int>(bytes));
        last = bytes;
        // Five blocks are expected; the limit turns a missing end flag into a failure instead of
        // an endless loop.
        ASSERT_LT(++blocks, 100);
    }
    EXPECT_EQ(received, data);
    EXPECT_EQ(last, (5000u - 4 * 1024) * 4) << "the end comes with the last, shorter block";
    unsigned bytes = 1;
    bool isAudio = false;
    int stream = -1;
    // Asking again after the end still succeeds, with no bytes and the end flag set.
    ASSERT_TRUE(node.getData(block.data(), 4096, bytes, isAudio, stream, eos));
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(eos);

    // A seek between the flush calls restarts the delivery at the new place.
    node.beginFlush();
    // The seek takes seconds and endFlush takes frames, and both must name the same place: 0.5
    // seconds at 8000 Hz is frame 4000.
    ASSERT_TRUE(node.seek(0.5));
    node.endFlush(4000);
    eos = false;
    ASSERT_TRUE(node.getData(block.data(), 400, bytes, isAudio, stream, eos));
    // Frame 4000 starts at byte 16000 of the pattern, so data left in the ring from before the
    // flush would not match.
    EXPECT_EQ(block.left(400), data.mid(4000 * 4, 400));
    EXPECT_FALSE(eos);
    node.stop();
}

TEST_F(WavFiles, FlushReleasesAReaderBlockedOnAFullRing)
{
    // Longer than the node's ring, so its thread waits for room.
    const QAudioFormat format = pcmFormat(48000, 2, QAudioFormat::Float, 32);
    FilterAudioSourceFile node;
    // Three seconds of stereo float, 1152000 bytes.
    ASSERT_EQ(node.open(writeWav(m_dir.filePath(QStringLiteral("long.wav")), format, QByteArray(48000 * 8 * 3, '\1'))), 1);
    // Nothing calls getData in this test, so the ring fills up and stays full.
    ASSERT_TRUE(node.pause());
    // Leaves the node's thread time to fill the ring and start waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    node.beginFlush();
    // The flush has to wake the waiting thread, not sit out its wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    node.endFlush(0);
    node.stop();
    EXPECT_FALSE(node.isRunning());
}

TEST_F(WavFiles, FileNodeStepsDuringAFlushGiveUpInsteadOfWaitingForItsEnd)
{
    const QAudioFormat format = pcmFormat(16000, 1, QAudioFormat::Float, 32);
    FilterAudioSourceFile source;
    ASSERT_EQ(source.open(writeWav(m_dir.filePath(QStringLiteral("in.wav")), format, counting(4000 * 4))), 1);
    EXPECT_TRUE(stepGivesUpDuringAFlush(source));

    FilterAudioTargetFile target;
    ASSERT_TRUE(target.open(m_dir.filePath(QStringLiteral("out.wav"))));
    // The format has to be known before pause, which creates the file.
    ASSERT_TRUE(target.setup(format));
    ASSERT_TRUE(target.pause()); // opens the file the step would write to
    EXPECT_TRUE(stepGivesUpDuringAFlush(target));
    target.stop();
}

TEST_F(WavFiles, TargetNodeWritesWhatItReceives)
{
    FilterAudioTargetFile node;
    // The extension decides, in either case of letters: .mp3 is refused, .WAV accepted.
    EXPECT_FALSE(node.open(m_dir.filePath(QStringLiteral("out.mp3"))));
    const QString path = m_dir.filePath(QStringLiteral("out.WAV"));
    ASSERT_TRUE(node.open(path));
    const QAudioFormat format = pcmFormat(16000, 2, QAudioFormat::Float, 32);
    ASSERT_TRUE(node.setup(format));
    ASSERT_TRUE(node.play());

    const QByteArray data = counting(3000 * 8);
    // 3000 frames go in as 11 blocks of 256 and a last one of 184.
    for (int offset = 0; offset < data.size(); offset += 256 * 8) {
        const QByteArray block = data.mid(offset, 256 * 8);
        // Worked out before the call because the end flag travels with the last data, not with an
        // extra empty block.
        const bool last = offset + block.size() >= data.size();
        ASSERT_TRUE(node.putData(block.constData(), static_cast<unsigned>(block.size()), true, 0, last));
    }
    // putData returning does not show that the bytes are in the file, so the position is checked
    // after the node reports the end.
    ASSERT_TRUE(waitUntil([&] { return node.eosReached(); }));
    EXPECT_EQ(node.getCurrentPosition(), 3000);
    // Stopping completes the file, which is why the reader opens the path after it.
    node.stop();
    EXPECT_EQ(node.getCurrentPosition(), 0);

    AudioFileReadWAV reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.audioFormat().sampleType(), QAudioFormat::Float);
    QByteArray out;
    EXPECT_EQ(reader.readData(out, 10000), 3000u);
    EXPECT_EQ(out, data);
    // Lets go of the path before the node creates its file there again.
    reader.close();

    // Playing again starts a new file on the same path.
    ASSERT_TRUE(node.play());
    // Far shorter than the first recording, so a length of 10 frames below shows that the old
    // contents were replaced and not extended.
    const QByteArray tail = counting(8 * 10);
    ASSERT_TRUE(node.putData(tail.constData(), static_cast<unsigned>(tail.size()), true, 0, true));
    ASSERT_TRUE(waitUntil([&] { return node.eosReached(); }));
    node.stop();
    AudioFileReadWAV again;
    ASSERT_TRUE(again.open(path));
    EXPECT_EQ(again.duration(), 10u);
}

// open accepts the path although its folder is missing; the failure shows when play or pause tries
// to create the file.
TEST_F(WavFiles, TargetNodeThatCannotCreateItsFileDoesNotStart)
{
    FilterAudioTargetFile node;
    ASSERT_TRUE(node.open(m_dir.filePath(QStringLiteral("no-folder/out.wav"))));
    ASSERT_TRUE(node.setup(pcmFormat(16000, 1, QAudioFormat::SignedInt, 16)));
    EXPECT_FALSE(node.play());
    EXPECT_FALSE(node.pause());
    EXPECT_FALSE(node.isRunning());
    const char byte = 0;
    // Data for a node that is not running is refused at once, so a producer does not wait for a
    // thread that never started.
    EXPECT_FALSE(node.putData(&byte, 1, true, 0, false));
}

} // namespace
