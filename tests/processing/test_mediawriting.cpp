/*
 * Re-encodes one audio stream of small media files, copies the other listed streams and judges the
 * result by opening it again. save() drives a reading and a writing FFMpegWrapper through a whole
 * save, inspect() reads the finished file with plain libavformat calls so that the comparison does
 * not rest on the wrapper, and rmsOf() measures decoded sound. Streams are counted in two ways: by
 * position in the getStreams() list, which is also their order in the target, and by the source
 * container's own index, streamIndex. A writer goes through a fixed order: open, write, drain,
 * commit. Other tests cover the reported position, the texts of failed openings and the refusal to
 * overwrite the source.
 */
#include "ffmpegwrapper.h"
#include "mediafixtures.h"
#include "qstringprint.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <unistd.h>

namespace {

// What the output-file node does during a save: copies every packet that is
// not the chosen audio, feeds the decoded audio to the encoder in whole
// encoder frames stamped from the first decoded frame on, drains, closes.
struct SaveResult
{
    // Stays false when opening the source, setting up the decoder or opening the target fails;
    // error then holds the reason. Later failures are reported as test failures inside save().
    bool opened = false;
    QString error;
    unsigned frameSize = 0;
    // Counted per channel, not per sample, and including the short chunk at the end.
    long long framesWritten = 0;
};

// audioListIndex is a position in the getStreams() list, not a container index; -2 picks the first
// audio stream. With stampFrames false, frames reach the encoder without a time stamp.
SaveResult save(const QString& sourcePath, const QString& targetPath, int audioListIndex = -2,
                bool stampFrames = true)
{
    SaveResult result;
    FFMpegWrapper reader;
    if (!reader.openForReading(sourcePath, result.error))
        return result;
    const auto streams = reader.getStreams();
    if (audioListIndex == -2)
        audioListIndex = firstStreamOf(streams, StreamType::Audio);
    const auto& audio = streams[audioListIndex];
    const QAudioFormat format =
        pcmFormat(audio.format.sampleRate(), audio.format.channelCount(), QAudioFormat::Float, 32);
    if (!reader.initAudioDecoder(static_cast<unsigned>(audio.streamIndex), format, result.error))
        return result;

    FFMpegWrapper writer;
    result.opened = writer.openForWriting(targetPath, streams, reader.getTags(), audioListIndex, format,
                                          result.frameSize, result.error);
    if (!result.opened)
        return result;

    // One frame is a 4-byte float for each channel, so stereo takes 8 bytes and a chunk of 1024
    // frames takes 8192.
    const int frameBytes = 4 * format.channelCount();
    const int chunkBytes = static_cast<int>(result.frameSize) * frameBytes;
    QByteArray pending;
    // Marks that no frame has been decoded yet; takeAudio replaces it with the first frame's
    // stamp, before writeChunk can need it.
    long long startPts = AV_NOPTS_VALUE;
    const AVRational tb = audio.timeBase;
    bool failed = false;

    const auto writeChunk = [&](const char* data, int bytes) {
        AVFramePtr frame = writer.audiodata2frame(data, static_cast<unsigned>(bytes));
        EXPECT_TRUE(frame);
        if (!frame)
            return false;
        // The stamp is worked out from the total written so far, so rounding does not add up from
        // chunk to chunk. With a time base of 1/1000 at 48000 Hz, the chunk after the first 1024
        // frames gets startPts + 21 (21.33 rounded). The total must therefore be raised only after
        // this.
        frame->pts = stampFrames
            ? startPts + av_rescale(result.framesWritten, tb.den, static_cast<int64_t>(tb.num) * format.sampleRate())
            : AV_NOPTS_VALUE;
        result.framesWritten += bytes / frameBytes;
        const int rc = writer.writeStreamPacket(static_cast<unsigned>(audioListIndex), nullptr, frame.get(), false,
                                                result.error);
        EXPECT_EQ(rc, 0) << result.error.toStdString();
        return rc == 0;
    };
    // Decodes one frame, appends it to pending and writes out the whole chunks. Returns false when
    // the decoder gives no frame, which ends the drain loop below but is ignored while packets are
    // still being read.
    const auto takeAudio = [&](const AVPacket* packet) {
        AVFramePtr frame;
        double seconds = 0;
        if (!reader.decodeAudioPacket(packet, frame, seconds))
            return false;
        if (startPts == AV_NOPTS_VALUE)
            startPts = frame->pts;
        pending.append(reader.audioframe2data(frame.get()));
        // Decoded frames and encoder chunks differ in size, so the rest waits for the next call:
        // 1500 decoded frames against chunks of 1024 give one chunk and leave 476 frames in
        // pending.
        while (!failed && pending.size() >= chunkBytes) {
            failed = !writeChunk(pending.constData(), chunkBytes);
            pending.remove(0, chunkBytes);
        }
        return true;
    };

    AVPacketPtr packet;
    bool endOfFile = false;
    while (!failed && reader.readStreamPacket(packet, endOfFile)) {
        if (packet->stream_index == audio.streamIndex) {
            takeAudio(packet.get());
            continue;
        }
        // The packet carries the source container's index while the writer expects the list
        // position, so both the packet's field and the argument are translated before writing.
        const int listIndex = reader.getMappedStreamIdx(packet->stream_index);
        packet->stream_index = listIndex;
        const int rc = writer.writeStreamPacket(static_cast<unsigned>(listIndex), packet.get(), nullptr, false,
                                                result.error);
        EXPECT_EQ(rc, 0) << result.error.toStdString();
        failed = rc != 0;
    }
    // A null packet makes the decoder hand out the frames it still holds. This must come before
    // the last chunk is cut, because these frames may complete further whole chunks.
    while (!failed && takeAudio(nullptr)) {
    }
    // What remains is shorter than one chunk and may be written only once, as the very last audio.
    if (!failed && !pending.isEmpty())
        failed = !writeChunk(pending.constData(), pending.size());
    EXPECT_FALSE(failed);
    // Neither packet nor frame, with the flag set, drains the encoder. The answer is 1 for
    // finished, where an accepted packet or frame gives 0; commit() follows only after that.
    EXPECT_EQ(writer.writeStreamPacket(static_cast<unsigned>(audioListIndex), nullptr, nullptr, true, result.error), 1)
        << result.error.toStdString();
    EXPECT_TRUE(writer.commit(result.error)) << result.error.toStdString();
    EXPECT_FALSE(writer.isOpened());
    return result;
}

// Every map is keyed by the stream index of the inspected file, so source and target need
// different keys for the same stream.
struct FileFacts
{
    std::map<int, QByteArray> payloadHash; // per stream: hash of every packet's payload in order
    std::map<int, double> startTime;
    std::map<int, AVMediaType> type;
    double duration = 0.0;
};

// A file that cannot be opened is reported as a test failure and yields empty facts.
FileFacts inspect(const QString& path)
{
    FileFacts facts;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return facts;
    }
    // Takes ownership only after a successful open, since avformat_open_input frees the context
    // itself when it fails.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(raw, [](AVFormatContext* c) {
        avformat_close_input(&c);
    });
    EXPECT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    std::map<int, std::unique_ptr<QCryptographicHash>> hashes;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        facts.type[static_cast<int>(i)] = st->codecpar->codec_type;
        // Stamps count in units of the stream's time base: 1024 at 1/48000 is 0.0213 s. An unknown
        // start counts as 0.
        facts.startTime[static_cast<int>(i)] =
            st->start_time == AV_NOPTS_VALUE ? 0.0 : st->start_time * av_q2d(st->time_base);
        hashes[static_cast<int>(i)] = std::make_unique<QCryptographicHash>(QCryptographicHash::Md5);
    }
    // The container's duration is in microseconds, so 2000000 becomes 2.0 s.
    facts.duration = input->duration == AV_NOPTS_VALUE ? 0.0 : input->duration / 1e6;
    AVPacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // Only payload bytes enter the hash, in reading order. Time stamps and packet boundaries
        // do not, so a remuxed stream keeps its hash although the container stamps it differently.
        hashes[packet->stream_index]->addData(reinterpret_cast<const char*>(packet->data), packet->size);
        // av_read_frame does not release the previous payload, so without this each packet would
        // leak.
        av_packet_unref(packet.get());
    }
    for (auto& [index, hash] : hashes)
        facts.payloadHash[index] = hash->result();
    return facts;
}

// Level of decoded 32-bit float audio; `frames` counts the frames of every channel.
double rmsOf(const std::vector<DecodedAudio>& decoded, long long& frames)
{
    double sum = 0.0;
    long long samples = 0;
    frames = 0;
    for (const auto& d : decoded) {
        const auto* values = reinterpret_cast<const float*>(d.bytes.constData());
        // Samples of all channels together: 16 bytes of stereo are 4 samples, which add 2 to
        // frames.
        const int count = d.bytes.size() / 4;
        for (int i = 0; i < count; ++i)
            sum += static_cast<double>(values[i]) * values[i];
        samples += count;
        frames += d.channels > 0 ? count / d.channels : 0;
    }
    // The mean runs over the samples of every channel. Without any samples the level is 0 rather
    // than a division by zero.
    return samples > 0 ? std::sqrt(sum / samples) : 0.0;
}

// The extension of target picks the container, so one source can be tried in several, as
// vorbis.ogg is with ogg and mka.
struct WriteCase
{
    const char* source;
    const char* target;
    int audioListIndex; // -2: the first audio stream
};

TEST(MediaWriting, CopiesEveryOtherStreamBitExactAndReencodesTheAudioInPlace)
{
    const WriteCase cases[] = {
        {"av.mp4", "out.mp4", -2},     {"aac.mkv", "out.mkv", -2},     {"opus.mkv", "out.mkv", -2},
        {"vorbis.ogg", "out.ogg", -2}, {"av.ts", "out.ts", -2},        {"cover.mp3", "out.mp3", -2},
        {"pcm.wav", "out.wav", -2},    {"twoaudio.mkv", "out.mkv", 1}, {"vorbis.ogg", "out.mka", -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        QTemporaryDir dir;
        const QString target = dir.filePath(QString::fromUtf8(c.target));
        const SaveResult result = save(fixture(c.source), target, c.audioListIndex);
        ASSERT_TRUE(result.opened) << result.error.toStdString();

        FFMpegWrapper probe;
        QString error;
        ASSERT_TRUE(probe.openForReading(fixture(c.source), error));
        const auto streams = probe.getStreams();
        const int encoded = c.audioListIndex == -2 ? firstStreamOf(streams, StreamType::Audio) : c.audioListIndex;

        const FileFacts in = inspect(fixture(c.source));
        const FileFacts out = inspect(target);
        // The target holds exactly the listed streams. Below, out is looked up by list position
        // and in by the source's own index.
        ASSERT_EQ(out.type.size(), static_cast<size_t>(streams.size()));
        for (int i = 0; i < streams.size(); ++i) {
            const int source = streams[i].streamIndex;
            EXPECT_EQ(out.type.at(i), in.type.at(source)) << i;
            if (i != encoded) {
                EXPECT_EQ(out.payloadHash.at(i), in.payloadHash.at(source)) << "stream " << i << " not bit-identical";
            }
        }

        // Libvorbis takes 64-frame chunks but codes blocks of up to 2048 frames.
        const unsigned codingFrame = result.frameSize == 64 ? 2048 : result.frameSize;
        const double rate = streams[encoded].format.sampleRate();
        // In seconds: 1024 frames at 44100 Hz last about 23 ms, 2048 about 46 ms. This is the main
        // part of the tolerances for start and duration.
        const double oneFrame = codingFrame / rate;
        // The new encoder's priming frame may come first, as the source's did;
        // container stamps round to 1 ms.
        EXPECT_NEAR(out.startTime.at(encoded), in.startTime.at(streams[encoded].streamIndex), oneFrame + 0.002)
            << "the audio must start where the source's does";
        EXPECT_NEAR(out.duration, in.duration, oneFrame + 0.006);

        // The re-encoded audio decodes to as many frames as were written, within one encoder frame.
        FFMpegWrapper check;
        ASSERT_TRUE(check.openForReading(target, error));
        const auto outStreams = check.getStreams();
        ASSERT_TRUE(check.initAudioDecoder(static_cast<unsigned>(outStreams[encoded].streamIndex),
                                           pcmFormat(static_cast<int>(rate), streams[encoded].format.channelCount(),
                                                     QAudioFormat::Float, 32),
                                           error))
            << error.toStdString();
        long long decodedFrames = 0;
        const double outLevel = rmsOf(decodeAudio(check), decodedFrames);
        // The re-encoded audio still carries the source's sound.
        ASSERT_TRUE(probe.initAudioDecoder(static_cast<unsigned>(streams[encoded].streamIndex),
                                           pcmFormat(static_cast<int>(rate), streams[encoded].format.channelCount(),
                                                     QAudioFormat::Float, 32),
                                           error));
        long long sourceFrames = 0;
        const double inLevel = rmsOf(decodeAudio(probe), sourceFrames);
        // Guards the next check: if both sides were silent, their levels would match without
        // proving anything.
        EXPECT_GT(inLevel, 0.05);
        EXPECT_NEAR(outLevel, inLevel, 0.15 * inLevel);
        EXPECT_NEAR(static_cast<double>(decodedFrames), static_cast<double>(result.framesWritten),
                    static_cast<double>(codingFrame));
    }
}

TEST(MediaWriting, PcmEncoderTakesChunksOf1024Frames)
{
    QTemporaryDir dir;
    const SaveResult result = save(fixture("pcm.wav"), dir.filePath(QStringLiteral("out.wav")));
    ASSERT_TRUE(result.opened) << result.error.toStdString();
    // 88200 frames are 86 chunks of 1024 and a last one of 136, so the full count below also shows
    // that the short chunk was written.
    EXPECT_EQ(result.frameSize, 1024u);
    EXPECT_EQ(result.framesWritten, 88200);
}

TEST(MediaWriting, FramesWithoutTimeStampsFollowEachOther)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.mkv"));
    const SaveResult result = save(fixture("aac.mkv"), target, -2, false);
    ASSERT_TRUE(result.opened) << result.error.toStdString();
    const FileFacts out = inspect(target);
    // With no stamps to follow, the written stream begins at zero.
    EXPECT_NEAR(out.startTime.at(1), 0.0, 0.002);
    EXPECT_NEAR(out.duration, inspect(fixture("aac.mkv")).duration, result.frameSize / 48000.0 + 0.006);
}

TEST(MediaWriting, PositionFollowsTheWrittenAudio)
{
    FFMpegWrapper reader;
    QString error;
    ASSERT_TRUE(reader.openForReading(fixture("vorbis.ogg"), error));
    const QAudioFormat format = pcmFormat(44100, 2, QAudioFormat::Float, 32);
    QTemporaryDir dir;
    FFMpegWrapper writer;
    unsigned frameSize = 0;
    ASSERT_TRUE(writer.openForWriting(dir.filePath(QStringLiteral("out.mka")), reader.getStreams(), reader.getTags(),
                                      0, format, frameSize, error))
        << error.toStdString();
    // One encoder chunk of silence, at 8 bytes for each stereo float frame.
    const QByteArray silence(static_cast<int>(frameSize) * 8, '\0');
    for (int i = 0; i < 10; ++i) {
        AVFramePtr frame = writer.audiodata2frame(silence.constData(), static_cast<unsigned>(silence.size()));
        ASSERT_TRUE(frame);
        frame->pts = static_cast<int64_t>(i) * frameSize; // source time base 1/44100
        ASSERT_EQ(writer.writeStreamPacket(0, nullptr, frame.get(), false, error), 0) << error.toStdString();
        // The position is the start of the chunk just written, not its end: after the first chunk
        // it is still 0, after the second it equals frameSize.
        EXPECT_EQ(writer.getPosition(), static_cast<long long>(i) * frameSize);
    }
    ASSERT_EQ(writer.writeStreamPacket(0, nullptr, nullptr, true, error), 1);
    ASSERT_TRUE(writer.commit(error)) << error.toStdString();
    // Once closed, nothing more can be written.
    AVFramePtr late = writer.audiodata2frame(silence.constData(), static_cast<unsigned>(silence.size()));
    // The same drain request that gave 1 before commit() now gives 2, the answer for an error.
    EXPECT_EQ(writer.writeStreamPacket(0, nullptr, nullptr, true, error), 2);
    EXPECT_EQ(error, QStringLiteral("Internal error, context is not initialized"));
}

// Each block uses a fresh writer and makes the opening fail for a different reason; where no file
// may be left behind, that is checked too.
TEST(MediaWriting, OpeningFailuresCarryTheirTexts)
{
    FFMpegWrapper reader;
    QString error;
    ASSERT_TRUE(reader.openForReading(fixture("av.mp4"), error));
    const auto streams = reader.getStreams();
    const QAudioFormat format = pcmFormat(44100, 2, QAudioFormat::Float, 32);
    QTemporaryDir dir;
    unsigned frameSize = 0;

    {
        FFMpegWrapper writer;
        const QString path = dir.filePath(QStringLiteral("out.unknownext"));
        EXPECT_FALSE(writer.openForWriting(path, streams, reader.getTags(), 1, format, frameSize, error));
        EXPECT_EQ(error, QStringLiteral("Could not create output context"));
        EXPECT_FALSE(writer.isOpened());
        EXPECT_FALSE(QFile::exists(path));
    }
    {
        FFMpegWrapper writer;
        const QString path = dir.filePath(QStringLiteral("missing-folder/out.mp4"));
        EXPECT_FALSE(writer.openForWriting(path, streams, reader.getTags(), 1, format, frameSize, error));
        EXPECT_EQ(error, QStringLiteral("Could not open output file '%1', No such file or directory").arg(path));
        EXPECT_FALSE(writer.isOpened());
    }
    {
        // A codec FFmpeg can decode but not encode.
        ASSERT_EQ(avcodec_find_encoder(AV_CODEC_ID_QDM2), nullptr);
        // A deep copy, so that changing the codec leaves the reader's own parameters alone. The
        // list entry below holds just a raw pointer to it, so the copy must outlive the call to
        // openForWriting.
        AVCodecParametersPtr parameters(avcodec_parameters_alloc());
        ASSERT_GE(avcodec_parameters_copy(parameters.get(), streams[1].codecpar), 0);
        parameters->codec_id = AV_CODEC_ID_QDM2;
        auto modified = streams;
        modified[1].codecpar = parameters.get();
        FFMpegWrapper writer;
        const QString path = dir.filePath(QStringLiteral("qdm2.mov"));
        EXPECT_FALSE(writer.openForWriting(path, modified, reader.getTags(), 1, format, frameSize, error));
        EXPECT_EQ(error, QStringLiteral("Cannot transcode audio stream, the encoder is not supported."));
        EXPECT_FALSE(QFile::exists(path));
    }
    {
        // Matroska takes no mov_text subtitles: the header is refused.
        FFMpegWrapper writer;
        const QString path = dir.filePath(QStringLiteral("out.mkv"));
        EXPECT_FALSE(writer.openForWriting(path, streams, reader.getTags(), 1, format, frameSize, error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Error occurred when opening output file, "))) << error.toStdString();
        EXPECT_FALSE(writer.isOpened());
    }
    {
        // Nothing was opened for writing, so there is no output for an audio encoder to belong to.
        FFMpegWrapper writer;
        EXPECT_FALSE(writer.initAudioEncoder(0, format, frameSize, error));
        EXPECT_EQ(error, QStringLiteral("Unexpected error."));
    }
}

// An unreadable file gives an empty array, which never equals a real SHA-256 result of 32 bytes.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

TEST(MediaWriting, RefusesToWriteOverTheFileBeingRead)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.mp4"));
    // Works on a copy, so a write that got through would damage only the temporary file and not
    // the fixture other tests read.
    ASSERT_TRUE(QFile::copy(fixture("av.mp4"), source));
    ASSERT_TRUE(QFile::link(source, dir.filePath(QStringLiteral("link.mp4"))));
    // A hard link has a path of its own that resolves to nothing else, so comparing paths cannot
    // reveal it; the file's identity must be compared.
    ASSERT_EQ(::link(source.toUtf8().constData(), dir.filePath(QStringLiteral("hard.mp4")).toUtf8().constData()), 0);
    // The folder must exist, or sub/../source.mp4 would not resolve to the source.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QByteArray before = fileHash(source);

    FFMpegWrapper reader;
    QString error;
    ASSERT_TRUE(reader.openForReading(source, error));
    const QString paths[] = {
        source,
        dir.filePath(QStringLiteral("link.mp4")),
        dir.filePath(QStringLiteral("hard.mp4")),
        dir.filePath(QStringLiteral("sub/../source.mp4")),
    };
    for (const QString& path : paths) {
        FFMpegWrapper writer;
        unsigned frameSize = 0;
        error.clear();
        EXPECT_FALSE(writer.openForWriting(path, reader.getStreams(), reader.getTags(), 1,
                                           pcmFormat(44100, 2, QAudioFormat::Float, 32), frameSize, error))
            << path.toStdString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("The output file cannot be the source file itself")))
            << error.toStdString();
        // Checked after each attempt, because merely opening a file for writing can empty it even
        // when the call then reports failure.
        EXPECT_EQ(fileHash(source), before) << "the source was touched through " << path.toStdString();
    }

    // Once the source is closed, another file of the same folder is fine.
    FFMpegWrapper writer;
    unsigned frameSize = 0;
    // Sharing a folder with the source is no ground for refusal; other.mp4 is a different file.
    EXPECT_TRUE(writer.openForWriting(dir.filePath(QStringLiteral("other.mp4")), reader.getStreams(), reader.getTags(),
                                      1, pcmFormat(44100, 2, QAudioFormat::Float, 32), frameSize, error))
        << error.toStdString();
}

} // namespace
