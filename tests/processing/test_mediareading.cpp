/*
 * Opens small media fixtures with FFMpegWrapper and checks stream listing, decoding, seeking,
 * durations and error texts against known facts. The usual path is openForReading, then getStreams
 * to pick a stream, then initAudioDecoder or initVideoDecoder, and only then reading and decoding
 * packets. Positions in the stream list and stream indices of the container are separate numbers,
 * joined by getMappedStreamIdx. The wrapper keeps a read position and decoder state, so the order
 * of calls within a test matters.
 */
#include "ffmpegwrapper.h"
#include "mediafixtures.h"
#include "qstringprint.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Expected facts of one stream. Numbers that don't apply to its type are 0 and aren't compared; an
// empty language means that none is reported.
struct StreamFact
{
    StreamType type;
    int rate;     // audio
    int channels; // audio
    int width;    // video
    int height;   // video
    const char* language;
};

struct ListingCase
{
    const char* file;
    // In file order: the position in this list is also the expected stream index.
    std::vector<StreamFact> streams;
};

const StreamType V = StreamType::Video;
const StreamType A = StreamType::Audio;
const StreamType S = StreamType::Subtitle;

TEST(MediaReading, ListsTheStreamsOfEveryFixtureWithTheirFacts)
{
    const ListingCase cases[] = {
        {"av.mp4", {{V, 0, 0, 160, 120, ""}, {A, 44100, 2, 0, 0, "eng"}, {S, 0, 0, 0, 0, "fra"}}},
        {"aac.mkv", {{V, 0, 0, 160, 120, ""}, {A, 48000, 2, 0, 0, ""}}},
        {"opus.mkv", {{V, 0, 0, 160, 120, ""}, {A, 48000, 2, 0, 0, ""}}},
        {"vorbis.ogg", {{A, 44100, 2, 0, 0, ""}}},
        {"av.ts", {{V, 0, 0, 160, 120, ""}, {A, 48000, 2, 0, 0, ""}}},
        {"cover.mp3", {{A, 44100, 2, 0, 0, ""}, {V, 0, 0, 64, 64, ""}}},
        {"pcm.wav", {{A, 44100, 2, 0, 0, ""}}},
        {"twoaudio.mkv", {{A, 44100, 2, 0, 0, "eng"}, {A, 48000, 1, 0, 0, "deu"}}},
        {"videoonly.mp4", {{V, 0, 0, 160, 120, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        FFMpegWrapper wrapper;
        QString error;
        ASSERT_TRUE(wrapper.openForReading(fixture(c.file), error)) << error.toStdString();
        EXPECT_TRUE(wrapper.isOpened());
        const auto streams = wrapper.getStreams();
        // The count is asserted first, since the loop indexes the expected facts by the position
        // in the actual list.
        ASSERT_EQ(streams.size(), static_cast<int>(c.streams.size()));
        for (int i = 0; i < streams.size(); ++i) {
            const auto& info = streams[i];
            const auto& fact = c.streams[static_cast<size_t>(i)];
            EXPECT_EQ(info.type, fact.type) << i;
            EXPECT_EQ(info.streamIndex, i);
            EXPECT_EQ(wrapper.getMappedStreamIdx(info.streamIndex), i);
            EXPECT_FALSE(info.codecName.isEmpty());
            ASSERT_NE(info.codecpar, nullptr);
            EXPECT_GT(info.timeBase.den, 0);
            EXPECT_EQ(info.language, QString::fromUtf8(fact.language));
            if (fact.type == A) {
                EXPECT_EQ(info.format.sampleRate(), fact.rate);
                EXPECT_EQ(info.format.channelCount(), fact.channels);
                EXPECT_GT(info.format.sampleSize(), 0);
            } else if (fact.type == V) {
                EXPECT_EQ(info.width, fact.width);
                EXPECT_EQ(info.height, fact.height);
                // Cross-multiplying avoids a division: an aspect of 4:3 at 160 x 120 gives 4 * 120
                // = 3 * 160 = 480.
                EXPECT_EQ(info.aspectNum * fact.height, info.aspectDen * fact.width); // square pixels
            }
        }
        // The first index past the listed streams must map to -1, not to a valid list position.
        EXPECT_EQ(wrapper.getMappedStreamIdx(static_cast<int>(c.streams.size())), -1);
    }
}

TEST(MediaReading, StreamsWithoutADecoderAreNeitherListedNorMapped)
{
    // The third stream of the file is a font attachment, which nothing decodes.
    FFMpegWrapper wrapper;
    QString error;
    ASSERT_TRUE(wrapper.openForReading(fixture("twoaudio.mkv"), error));
    ASSERT_EQ(wrapper.getStreams().size(), 2);
    EXPECT_EQ(wrapper.getMappedStreamIdx(1), 1);
    EXPECT_EQ(wrapper.getMappedStreamIdx(2), -1);
    AVPacketPtr packet;
    bool endOfFile = false;
    // Packets of the unlisted stream must be skipped inside the wrapper, or callers would get an
    // index that maps to -1.
    while (wrapper.readStreamPacket(packet, endOfFile))
        EXPECT_LT(packet->stream_index, 2);
    // The loop also ends when reading fails, so this tells a complete read from a broken one.
    EXPECT_TRUE(endOfFile);
}

TEST(MediaReading, VideoRateOfAStreamWithKnownFrameCount)
{
    FFMpegWrapper wrapper;
    QString error;
    ASSERT_TRUE(wrapper.openForReading(fixture("av.mp4"), error));
    EXPECT_NEAR(wrapper.getStreams()[0].fps, 24.0, 0.01);
    // Matroska stores no frame count; the rate must still be a real number.
    FFMpegWrapper mkv;
    ASSERT_TRUE(mkv.openForReading(fixture("aac.mkv"), error));
    EXPECT_NEAR(mkv.getStreams()[0].fps, 24.0, 0.01);
}

struct DecodeCase
{
    const char* file;
    // Position in the list from getStreams; the decoder is opened with that entry's streamIndex.
    int listIndex;
    QAudioFormat::SampleType type;
    int sampleSize;
};

TEST(MediaReading, DecodesAudioToTheAskedFormatWithTheRightDuration)
{
    // The targets cover signed, unsigned and float samples from 8 to 64 bits, so each branch of
    // the sample reader below is used.
    const DecodeCase cases[] = {
        {"av.mp4", 1, QAudioFormat::SignedInt, 16},
        {"aac.mkv", 1, QAudioFormat::Float, 32},
        {"opus.mkv", 1, QAudioFormat::SignedInt, 32},
        {"vorbis.ogg", 0, QAudioFormat::Float, 32},
        {"av.ts", 1, QAudioFormat::SignedInt, 16},
        {"cover.mp3", 0, QAudioFormat::UnSignedInt, 8},
        {"pcm.wav", 0, QAudioFormat::SignedInt, 16}, // the stream's own layout: copied unconverted
        {"twoaudio.mkv", 1, QAudioFormat::Float, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        FFMpegWrapper wrapper;
        QString error;
        ASSERT_TRUE(wrapper.openForReading(fixture(c.file), error)) << error.toStdString();
        // Rate and channel count stay those of the stream, so only the sample format is converted
        // and the frame count should still match the duration.
        const auto info = wrapper.getStreams()[c.listIndex];
        const QAudioFormat format = pcmFormat(info.format.sampleRate(), info.format.channelCount(), c.type, c.sampleSize);
        ASSERT_TRUE(wrapper.initAudioDecoder(static_cast<unsigned>(info.streamIndex), format, error))
            << error.toStdString();
        EXPECT_EQ(wrapper.streamToDecode(), info.streamIndex);

        const auto decoded = decodeAudio(wrapper);
        ASSERT_FALSE(decoded.empty());
        // Bytes of one sample for every channel: 16-bit stereo takes 2 * 2 = 4, 64-bit mono 8.
        const int frameBytes = c.sampleSize / 8 * format.channelCount();
        long long frames = 0;
        double peak = 0.0;
        for (const auto& d : decoded) {
            // A block that ended inside a frame would shift the channels of everything appended
            // after it.
            ASSERT_EQ(d.bytes.size() % frameBytes, 0);
            frames += d.bytes.size() / frameBytes;
            for (int i = 0; i + c.sampleSize / 8 <= d.bytes.size(); i += c.sampleSize / 8) {
                // Each sample is scaled to the range -1 to 1 so that one peak check serves all
                // formats. Copying with memcpy avoids reading a byte buffer through a pointer of
                // another type.
                const char* p = d.bytes.constData() + i;
                double v = 0.0;
                if (c.type == QAudioFormat::Float && c.sampleSize == 32) {
                    float f;
                    std::memcpy(&f, p, 4);
                    v = f;
                } else if (c.type == QAudioFormat::Float) {
                    std::memcpy(&v, p, 8);
                } else if (c.sampleSize == 8) {
                    // Unsigned samples have their silence at 128: byte 0 becomes -1.0 and byte 255
                    // about 0.992. Without the offset, silence would count as a loud signal.
                    v = (static_cast<uint8_t>(*p) - 128) / 128.0;
                } else if (c.sampleSize == 16) {
                    int16_t s;
                    std::memcpy(&s, p, 2);
                    v = s / 32768.0;
                } else {
                    int32_t s;
                    std::memcpy(&s, p, 4);
                    v = s / 2147483648.0;
                }
                peak = std::max(peak, std::abs(v));
            }
        }
        const double seconds = static_cast<double>(frames) / format.sampleRate();
        // Codecs may add or trim some frames at the ends. The tolerance is 2646 frames at 44100
        // Hz, a little over two MP3 frames of 1152.
        EXPECT_NEAR(seconds, 2.0, 0.06);
        EXPECT_GT(peak, 0.1) << "the tone must survive the conversion";
        EXPECT_LE(peak, 1.0);
        // getDuration counts frames, so it is divided by the rate before comparing.
        EXPECT_NEAR(static_cast<double>(wrapper.getDuration()) / format.sampleRate(), 2.0, 0.06);
    }
}

struct SeekCase
{
    const char* file;
    double target;
    // Chooses what is checked after the seek: the time of the first picture, or a run of audio
    // blocks.
    bool decodeVideo;
};

// The largest key-frame time at or before `target` on the stream the wrapper seeks by.
double keyPointBefore(const QString& path, int streamIndex, double target)
{
    // A wrapper of its own scans the file, so the one under test keeps its position. Failures use
    // EXPECT because ASSERT can't be used in a function that returns a value.
    FFMpegWrapper wrapper;
    QString error;
    EXPECT_TRUE(wrapper.openForReading(path, error));
    // The time base belongs to the stream, so the container index has to be mapped to a list
    // position first.
    const AVRational tb = wrapper.getStreams()[wrapper.getMappedStreamIdx(streamIndex)].timeBase;
    // Stays 0, the start of the file, if no key packet qualifies.
    double best = 0.0;
    AVPacketPtr packet;
    bool endOfFile = false;
    while (wrapper.readStreamPacket(packet, endOfFile)) {
        if (packet->stream_index == streamIndex && (packet->flags & AV_PKT_FLAG_KEY)
            && packet->pts != AV_NOPTS_VALUE) {
            const double t = packet->pts * av_q2d(tb);
            // The small margin keeps a key frame that lies exactly on the target despite rounding.
            // With key frames at 0, 1 and 2 s, a target of 1.3 would give 1.
            if (t <= target + 1e-9)
                best = std::max(best, t);
        }
    }
    EXPECT_TRUE(endOfFile);
    return best;
}

TEST(MediaReading, SeekLandsOnTheKeyPointBeforeTheTargetAndDecodingGoesOn)
{
    const SeekCase cases[] = {
        {"av.mp4", 1.3, true},  {"av.mp4", 0.7, false}, {"aac.mkv", 1.2, false}, {"opus.mkv", 1.6, true},
        {"vorbis.ogg", 1.1, false}, {"av.ts", 1.4 + 1.25, false}, {"cover.mp3", 1.2, false},
        {"pcm.wav", 0.9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " @ " + std::to_string(c.target));
        FFMpegWrapper wrapper;
        QString error;
        ASSERT_TRUE(wrapper.openForReading(fixture(c.file), error));
        const auto streams = wrapper.getStreams();
        const auto audio = streams[firstStreamOf(streams, A)];
        ASSERT_TRUE(wrapper.initAudioDecoder(static_cast<unsigned>(audio.streamIndex),
                                             pcmFormat(audio.format.sampleRate(), audio.format.channelCount(),
                                                       QAudioFormat::Float, 32),
                                             error));
        const int video = firstStreamOf(streams, V);
        // The cover picture in the MP3 is listed as a video stream but is only 64 wide, and it has
        // no key frames to seek by. The moving pictures are 160 wide.
        const bool hasMovingVideo = video >= 0 && streams[video].width > 64;
        if (c.decodeVideo) {
            ASSERT_TRUE(wrapper.initVideoDecoder(static_cast<unsigned>(streams[video].streamIndex), error));
        }

        // Decoding a few blocks first means the seek starts from a used decoder and an advanced
        // position, so leftovers from before it would show up in the checks.
        ASSERT_FALSE(decodeAudio(wrapper, 5).empty());
        wrapper.seek(c.target);

        // Where decoding must restart: the video key point before the target
        // when the file has a video stream, else at most one packet earlier.
        const double keyPoint = hasMovingVideo
            ? keyPointBefore(fixture(c.file), streams[video].streamIndex, c.target)
            : c.target - 0.1;

        if (c.decodeVideo) {
            AVPacketPtr packet;
            bool endOfFile = false;
            // A negative time means no picture yet. A decoder may take several packets before it
            // delivers one, and if none comes the -1 fails the comparison after the loop.
            double pictureTime = -1.0;
            while (pictureTime < 0 && wrapper.readStreamPacket(packet, endOfFile)) {
                AVFramePtr frame;
                // The index is tested first, so audio packets never reach the video decoder.
                if (packet->stream_index == streams[video].streamIndex
                    && wrapper.decodeVideoPacket(packet.get(), frame, pictureTime)) {
                    const QImage image = wrapper.videoframe2image(frame.get());
                    EXPECT_EQ(image.size(), QSize(160, 120));
                    EXPECT_EQ(image.format(), QImage::Format_RGB888);
                }
            }
            EXPECT_NEAR(pictureTime, keyPoint, 1e-3);
            // The packets read for the picture have moved the position on, so the audio checks
            // don't apply to this case.
            continue;
        }

        const auto after = decodeAudio(wrapper, 6);
        ASSERT_GE(after.size(), 6u);
        // Decoding must not restart past the target, or the sound between would be lost.
        EXPECT_LE(after[0].seconds, c.target + 1e-6);
        EXPECT_GE(after[0].seconds, keyPoint - 0.05);
        const double rate = audio.format.sampleRate();
        // Each block has to begin where the one before ends: 1024 frames at 48000 Hz put the next
        // start 0.0213 s later. A gap or an overlap means lost or stale audio after the seek.
        for (size_t i = 1; i < after.size(); ++i)
            EXPECT_NEAR(after[i].seconds, after[i - 1].seconds + after[i - 1].frames / rate, 1e-3) << i;
    }
}

TEST(MediaReading, FrameWithoutTimeStampFollowsThePreviousOne)
{
    FFMpegWrapper wrapper;
    QString error;
    ASSERT_TRUE(wrapper.openForReading(fixture("av.mp4"), error));
    ASSERT_TRUE(wrapper.initAudioDecoder(1, pcmFormat(44100, 2, QAudioFormat::Float, 32), error));
    AVPacketPtr packet;
    bool endOfFile = false;
    // Start frame of the next block, or -1 until one has been decoded.
    long long expected = -1;
    int stripped = 0;
    while (stripped < 3 && wrapper.readStreamPacket(packet, endOfFile)) {
        if (packet->stream_index != 1)
            continue;
        // Stripping waits until there is an earlier block to continue from and the stream is past
        // its start.
        const bool strip = expected >= 0 && packet->pts > 20000;
        if (strip) {
            packet->pts = AV_NOPTS_VALUE;
            // Both stamps have to go, because FFmpeg can estimate a frame's time from the decoding
            // stamp alone.
            packet->dts = AV_NOPTS_VALUE;
        }
        AVFramePtr frame;
        double seconds = -1.0;
        if (!wrapper.decodeAudioPacket(packet.get(), frame, seconds))
            continue;
        if (strip) {
            // If the block before started at 20480 and held 1024 frames, this one starts at 21504,
            // which is 0.4876 s.
            EXPECT_EQ(wrapper.getPosition(), expected);
            EXPECT_NEAR(seconds, expected / 44100.0, 1e-9);
            ++stripped;
        }
        // Updated after every decoded block, so a second stripped packet in a row must continue
        // from a position that was itself computed.
        expected = wrapper.getPosition() + frame->nb_samples;
    }
    EXPECT_EQ(stripped, 3);
}

TEST(MediaReading, FramesThatChangeRateAndChannelsMidStreamAreConverted)
{
    FFMpegWrapper wrapper;
    QString error;
    ASSERT_TRUE(wrapper.openForReading(fixture("changing.mp3"), error));
    ASSERT_TRUE(wrapper.initAudioDecoder(0, pcmFormat(44100, 2, QAudioFormat::SignedInt, 16), error));
    const auto decoded = decodeAudio(wrapper);
    long long delivered = 0;
    double expected = 0.0;
    bool sawStereo44 = false;
    bool sawMono22 = false;
    for (const auto& d : decoded) {
        ASSERT_EQ(d.bytes.size() % 4, 0);
        delivered += d.bytes.size() / 4;
        // Each block counts by its length at the output rate: 576 frames at 22050 Hz make 1152 at
        // 44100.
        expected += d.frames * 44100.0 / d.rate;
        sawStereo44 |= d.rate == 44100 && d.channels == 2;
        sawMono22 |= d.rate == 22050 && d.channels == 1;
    }
    ASSERT_TRUE(sawStereo44 && sawMono22) << "the fixture must change its layout";
    // Everything arrives at 44100 Hz stereo; the resampler holds back a few frames.
    EXPECT_NEAR(static_cast<double>(delivered), expected, 64.0);
    // Checks the total against a fixed length, since the two sums above would also agree if blocks
    // were missing from both.
    EXPECT_NEAR(delivered / 44100.0, 2.1, 0.2);
}

TEST(MediaReading, DurationOfAVeryLongFileNeedsMoreThan32Bits)
{
    QFile source(fixture("counted.mp3"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    // The tag in the first MP3 frame is named Xing or Info. Its name takes four bytes, the flags
    // the next four, then comes the frame count if the lowest flag bit is set.
    int tag = bytes.indexOf("Xing");
    if (tag < 0)
        tag = bytes.indexOf("Info");
    // Rules out both a missing tag (-1) and one at offset 0, where the frame header has to be.
    ASSERT_GT(tag, 0);
    ASSERT_TRUE(static_cast<uint8_t>(bytes[tag + 7]) & 1) << "frame count present";
    // Claim 4,000,000 MP3 frames of 1152 samples: about 29 hours at 44100 Hz.
    const uint32_t frames = 4000000;
    // The count is stored with its highest byte first: 4000000 is 0x003D0900, written as 00 3D 09
    // 00. Only the claim changes, not the audio that follows.
    for (int i = 0; i < 4; ++i)
        bytes[tag + 8 + i] = static_cast<char>((frames >> (24 - 8 * i)) & 0xff);

    // Declared before the wrapper, so the directory is removed only after the wrapper has been
    // destroyed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.mp3"));
    QFile patched(path);
    ASSERT_TRUE(patched.open(QIODevice::WriteOnly));
    patched.write(bytes);
    // Closing flushes the buffered bytes; otherwise the wrapper could open an incomplete file.
    patched.close();

    FFMpegWrapper wrapper;
    QString error;
    ASSERT_TRUE(wrapper.openForReading(path, error));
    ASSERT_TRUE(wrapper.initAudioDecoder(0, pcmFormat(44100, 2, QAudioFormat::Float, 32), error));
    const double expected = 4000000.0 * 1152;
    // The claim comes to 4,608,000,000 frames, above 2^32. Cut to 32 bits it would read
    // 313,032,704, barely two hours.
    EXPECT_GT(wrapper.getDuration(), 4294967296LL);
    EXPECT_NEAR(static_cast<double>(wrapper.getDuration()), expected, 44100.0);
}

TEST(MediaReading, FailuresCarryTheirTexts)
{
    FFMpegWrapper wrapper;
    QString error;
    const QString missing = fixture("no-such-file.mp4");
    EXPECT_FALSE(wrapper.openForReading(missing, error));
    EXPECT_EQ(error, QStringLiteral("Could not open input file ") + missing);
    EXPECT_FALSE(wrapper.isOpened());

    // After the failed open there is no input to decode from, so both init methods must refuse
    // with the same text instead of using a null context.
    AVCodecContextPtr context;
    EXPECT_FALSE(wrapper.initDecoder(0, context, error));
    EXPECT_EQ(error, QStringLiteral("Internal error, context is not initialized"));
    EXPECT_FALSE(wrapper.initAudioDecoder(0, pcmFormat(44100, 2, QAudioFormat::Float, 32), error));
    EXPECT_EQ(error, QStringLiteral("Internal error, context is not initialized"));

    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("junk.mp4")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_FALSE(wrapper.openForReading(junk.fileName(), error));
    // Either text is accepted, because it depends on FFmpeg's format probing whether the junk is
    // rejected on opening or when stream information is read.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Could not open input file "))
                || error == QStringLiteral("Failed to retrieve input stream information"))
        << error.toStdString();
}

TEST(MediaReading, ReopeningListsOnlyTheNewFile)
{
    FFMpegWrapper wrapper;
    QString error;
    ASSERT_TRUE(wrapper.openForReading(fixture("av.mp4"), error));
    ASSERT_TRUE(wrapper.openForReading(fixture("vorbis.ogg"), error));
    // The first file has three streams, so a list that was appended to would hold four entries,
    // beginning with video.
    ASSERT_EQ(wrapper.getStreams().size(), 1);
    EXPECT_EQ(wrapper.getStreams()[0].type, A);
}

} // namespace
