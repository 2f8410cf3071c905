#pragma once

// What the engine tests share: reading a saved file back, and the save road
// walked as the main window walks it.
#include "audioprocessor.h"
#include "mediafixtures.h"
#include "qstringprint.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden ones too: a partial output would be one.
inline QStringList filesIn(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

struct StreamDump
{
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::vector<QByteArray> payloads;
    std::vector<int64_t> stamps; // as read back, in the stream's time base
    AVRational timeBase{0, 1};
    double startSeconds = 0.0;
};

// Every stream of a file that can be decoded (the engine writes no other)
// with the payloads of its packets, in file order.
inline std::vector<StreamDump> dumpStreams(const QString& path)
{
    std::vector<StreamDump> dump;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return dump;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> context(raw, [](AVFormatContext* c) {
        avformat_close_input(&c);
    });
    avformat_find_stream_info(context.get(), nullptr);
    std::vector<int> listed(context->nb_streams, -1);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (!avcodec_find_decoder(stream->codecpar->codec_id))
            continue;
        listed[i] = static_cast<int>(dump.size());
        StreamDump& entry = dump.emplace_back();
        entry.type = stream->codecpar->codec_type;
        entry.timeBase = stream->time_base;
        if (stream->start_time != AV_NOPTS_VALUE)
            entry.startSeconds = stream->start_time * av_q2d(stream->time_base);
    }
    AVPacketPtr packet(av_packet_alloc());
    while (av_read_frame(context.get(), packet.get()) >= 0) {
        const int index = listed[static_cast<size_t>(packet->stream_index)];
        if (index >= 0) {
            StreamDump& stream = dump[static_cast<size_t>(index)];
            stream.payloads.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
            stream.stamps.push_back(packet->pts);
        }
        av_packet_unref(packet.get());
    }
    return dump;
}

// The first channel of the file's first audio stream as 32-bit floats placed
// at the frame positions their time stamps give.
struct PlacedAudio
{
    long long first = 0;
    int rate = 0;
    std::vector<float> samples;
};

inline PlacedAudio placedAudio(const QString& path)
{
    PlacedAudio placed;
    FFMpegWrapper wrapper;
    QString error;
    if (!wrapper.openForReading(path, error))
        return placed;
    const auto streams = wrapper.getStreams();
    const int audio = firstStreamOf(streams, StreamType::Audio);
    if (audio < 0)
        return placed;
    placed.rate = streams[audio].format.sampleRate();
    const QAudioFormat format = pcmFormat(placed.rate, streams[audio].format.channelCount(), QAudioFormat::Float, 32);
    if (!wrapper.initAudioDecoder(static_cast<unsigned>(streams[audio].streamIndex), format, error))
        return placed;
    const std::vector<DecodedAudio> frames = decodeAudio(wrapper);
    if (frames.empty())
        return placed;
    placed.first = frames.front().position;
    const int channels = format.channelCount();
    for (const DecodedAudio& frame : frames) {
        const auto* data = reinterpret_cast<const float*>(frame.bytes.constData());
        const long long count = frame.bytes.size() / 4 / channels;
        const long long at = frame.position - placed.first;
        if (at < 0)
            continue;
        if (placed.samples.size() < static_cast<size_t>(at + count))
            placed.samples.resize(static_cast<size_t>(at + count), 0.0f);
        for (long long i = 0; i < count; ++i)
            placed.samples[static_cast<size_t>(at + i)] = data[i * channels];
    }
    return placed;
}

// Pictures each video stream of a file decodes to, in stream order: a copy
// that lost a keyframe decodes fewer (or none) of its pictures.
inline std::vector<int> decodedPictures(const QString& path)
{
    std::vector<int> counts;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return counts;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> context(raw, [](AVFormatContext* c) {
        avformat_close_input(&c);
    });
    avformat_find_stream_info(context.get(), nullptr);
    std::vector<AVCodecContextPtr> decoders(context->nb_streams);
    std::vector<int> slot(context->nb_streams, -1);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* par = context->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (par->codec_type != AVMEDIA_TYPE_VIDEO || !codec)
            continue;
        decoders[i].reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(decoders[i].get(), par);
        if (avcodec_open2(decoders[i].get(), codec, nullptr) < 0) {
            decoders[i].reset();
            continue;
        }
        slot[i] = static_cast<int>(counts.size());
        counts.push_back(0);
    }
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    const auto receive = [&](unsigned stream) {
        while (avcodec_receive_frame(decoders[stream].get(), frame.get()) == 0)
            ++counts[static_cast<size_t>(slot[stream])];
    };
    while (av_read_frame(context.get(), packet.get()) >= 0) {
        const auto stream = static_cast<unsigned>(packet->stream_index);
        if (decoders[stream]) {
            avcodec_send_packet(decoders[stream].get(), packet.get());
            receive(stream);
        }
        av_packet_unref(packet.get());
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (decoders[i]) {
            avcodec_send_packet(decoders[i].get(), nullptr);
            receive(i);
        }
    }
    return counts;
}

inline bool waitFor(QSignalSpy& spy, int count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (spy.count() < count && std::chrono::steady_clock::now() < deadline)
        spy.wait(50);
    return spy.count() >= count;
}

struct SaveOutcome
{
    bool played = false;
    int ends = 0;
    QString error;
};

// The save road as the main window walks it: a paused engine is aborted,
// rewound, given a writer, played without the audio output and stopped once
// the end has come.
inline SaveOutcome save(AudioProcessor& engine, const QString& target, int timeoutMs = 60000)
{
    SaveOutcome outcome;
    engine.abort();
    // The end of the run just stopped (a sink-less engine ends once its
    // pre-fill has taken the whole file) must not count as the save's.
    QCoreApplication::sendPostedEvents();
    QSignalSpy ends(&engine, &AudioProcessor::endOfStream);
    engine.setCurrentPosition(0, false, false);
    EXPECT_TRUE(engine.setTargetFile(target));
    engine.enablePlayer(false);
    outcome.played = engine.play();
    if (outcome.played) {
        waitFor(ends, 1, timeoutMs);
        QTest::qWait(150); // a second end would come within this
    }
    outcome.ends = ends.count();
    outcome.error = engine.getError();
    engine.stop();
    engine.disableWriter();
    return outcome;
}

// A save that ended with `error`: its one end came, the earlier target is as
// it was and nothing was left beside it.
inline void expectSaveAbandoned(const SaveOutcome& outcome, const QString& error, const QTemporaryDir& dir,
                                const QString& target, const QByteArray& earlier)
{
    ASSERT_TRUE(outcome.played) << outcome.error.toStdString();
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_EQ(outcome.error, error);
    EXPECT_EQ(contents(target), earlier);
    EXPECT_EQ(filesIn(dir), QStringList{QFileInfo(target).fileName()});
}

// The same engine then saves as usual.
inline void expectSavesAgain(AudioProcessor& engine, const QString& target)
{
    const SaveOutcome next = save(engine, target);
    ASSERT_TRUE(next.played);
    EXPECT_EQ(next.ends, 1);
    EXPECT_EQ(next.error, QString());
    EXPECT_GT(QFileInfo(target).size(), 10000);
}

inline void openMainEngine(AudioProcessor& engine, const QString& path)
{
    ASSERT_TRUE(engine.setSourceFile(path, true, false)) << engine.getError().toStdString();
    ASSERT_TRUE(engine.initNodes(false, false, false, true)) << engine.getError().toStdString();
    ASSERT_TRUE(engine.pause());
    QTest::qWait(100); // pre-filled, as after an import
}

