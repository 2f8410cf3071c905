#pragma once

#include "ffmpegwrapper.h"

#include <QAudioFormat>
#include <QString>

#include <vector>

// Paths of the media files generated for these tests at build time.
inline QString fixture(const char* name)
{
    return QStringLiteral(QUENDAL_FIXTURES "/") + QString::fromUtf8(name);
}

inline QAudioFormat pcmFormat(int rate, int channels, QAudioFormat::SampleType type, int size)
{
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleType(type);
    format.setSampleSize(size);
    format.setByteOrder(QAudioFormat::LittleEndian);
    return format;
}

inline int firstStreamOf(const QList<FFMpegWrapper::FFMpegStreamInfo>& streams, StreamType type)
{
    for (int i = 0; i < streams.size(); ++i)
        if (streams[i].type == type)
            return i;
    return -1;
}

struct DecodedAudio
{
    double seconds = 0.0;
    long long position = 0;
    int frames = 0;
    int rate = 0;     // of the decoded frame itself
    int channels = 0; // of the decoded frame itself
    QByteArray bytes;
};

// Reads packets until `limit` audio frames came out (all when negative),
// draining the decoder at the end of the file.
inline std::vector<DecodedAudio> decodeAudio(FFMpegWrapper& wrapper, int limit = -1)
{
    std::vector<DecodedAudio> out;
    AVPacketPtr packet;
    bool endOfFile = false;
    const auto take = [&](const AVPacket* p) {
        AVFramePtr frame;
        DecodedAudio decoded;
        if (!wrapper.decodeAudioPacket(p, frame, decoded.seconds))
            return false;
        decoded.position = wrapper.getPosition();
        decoded.bytes = wrapper.audioframe2data(frame.get());
        decoded.frames = frame->nb_samples;
        decoded.rate = frame->sample_rate;
        decoded.channels = frame->ch_layout.nb_channels;
        out.push_back(decoded);
        return true;
    };
    while ((limit < 0 || static_cast<int>(out.size()) < limit) && wrapper.readStreamPacket(packet, endOfFile)) {
        if (packet->stream_index == wrapper.streamToDecode())
            take(packet.get());
        packet.reset();
    }
    if (limit < 0)
        while (take(nullptr)) {
        }
    return out;
}
