// The writing side of FFMpegWrapper: muxer, copied streams, the audio encoder.
#include "ffmpegwrapper.h"

extern "C" {
#include <libavformat/version.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

// av_strerror fills the buffer with a generic message even for codes it does not know, so the
// result can go straight into an error string.
QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

// The encoder's input format: the source's own when the encoder takes it,
// else its packed or planar twin, else the encoder's first choice.
AVSampleFormat pickEncoderFormat(const AVCodec* encoder, AVSampleFormat preferred)
{
    // Without a list the encoder states no preference, so the source's format is kept and
    // avcodec_open2 has the last word.
    if (!encoder->sample_fmts)
        return preferred;
    // The order is the preference. If the source is planar float and the encoder lists s16 and
    // packed float, the first candidate finds no match and the second gives packed float, which
    // keeps the precision and changes only the layout.
    const AVSampleFormat candidates[] = {preferred, av_get_packed_sample_fmt(preferred),
                                         av_get_planar_sample_fmt(preferred)};
    for (AVSampleFormat candidate : candidates)
        for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == candidate && candidate != AV_SAMPLE_FMT_NONE)
                return candidate;
    return encoder->sample_fmts[0];
}

// Matroska readers subtract a track's CodecDelay from every block's stamp.
// Muxers up to libavformat 59.30.100 write the CodecDelay of Opus tracks but
// do not add it to the blocks, so audio would read back early by the codec
// delay (312 samples for Opus) unless the stamps we hand over carry it. Later
// muxers add it themselves.
int64_t codecDelayCompensation(const AVFormatContext* output, const AVStream* stream)
{
    // avformat_version() reports the library loaded at run time, which may differ from the headers
    // this was built with, and the muxer's behaviour depends on the loaded one.
    if (avformat_version() > AV_VERSION_INT(59, 30, 100))
        return 0;
    const char* muxer = output->oformat->name;
    if (std::strcmp(muxer, "matroska") != 0 && std::strcmp(muxer, "webm") != 0)
        return 0;
    const AVCodecParameters* par = stream->codecpar;
    if (par->codec_id != AV_CODEC_ID_OPUS || par->initial_padding <= 0 || par->sample_rate <= 0)
        return 0;
    // As the muxer writes it (nanoseconds) and the reader rounds it back.
    const AVRational nanoseconds{1, 1000000000};
    // 312 samples at 48000 Hz are 6,500,000 ns. In a 1/1000 time base that is 6.5, which
    // av_rescale_q rounds away from zero to 7, so each stamp of the track moves by 7 ticks.
    // Rescaling in one go could round differently from the reader.
    const int64_t delay = av_rescale_q(par->initial_padding, AVRational{1, par->sample_rate}, nanoseconds);
    return av_rescale_q(delay, nanoseconds, stream->time_base);
}

// Moves a packet in time without touching its duration; `by` must be in the same time base as the
// stamps. A missing stamp stays missing: adding to AV_NOPTS_VALUE would turn it into a huge
// negative time that the muxer takes as real.
void shiftStamps(AVPacket* packet, int64_t by)
{
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += by;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += by;
}

} // namespace

// Writes the trailer, closes the file and drops the muxer context, and returns the first error of
// the two steps. It may run only after avformat_write_header has succeeded, which is why the
// failure path of openForWriting resets m_output directly. Without an open output it does nothing
// and returns 0.
int FFMpegWrapper::finishOutput()
{
    if (!m_output)
        return 0;
    int rc = av_write_trailer(m_output.get());
    // Formats flagged AVFMT_NOFILE do their own I/O and have no pb opened here. The close flushes
    // buffered bytes, so a full disk may show up only now; its code is reported unless the trailer
    // has already failed.
    if (m_output->oformat && !(m_output->oformat->flags & AVFMT_NOFILE)) {
        const int closed = avio_closep(&m_output->pb);
        if (rc >= 0)
            rc = closed;
    }
    m_output.reset();
    return rc;
}

// Removes only the part file. A target written in place has an empty m_partPath and is left alone,
// as is an existing file that was about to be replaced.
void FFMpegWrapper::discardOutput()
{
    if (!m_partPath.isEmpty())
        QFile::remove(m_partPath);
    m_partPath.clear();
    m_targetPath.clear();
}

// Turns the finished part file into the target: trailer and close first, then permissions, then
// the rename. When one of the checked steps fails, the part file is removed and a previous target
// keeps its old content.
bool FFMpegWrapper::commit(QString& error)
{
    if (!m_output) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    const int rc = finishOutput();
    if (rc < 0) {
        error = QStringLiteral("Cannot finish the output file, %1").arg(errorText(rc));
        discardOutput();
        return false;
    }
    // An empty part path means the output went straight to its destination, so there is nothing to
    // move.
    if (!m_partPath.isEmpty()) {
        // Readable as a file the user saved, or as the file it replaces.
        const QFileInfo target(m_targetPath);
        // QTemporaryFile creates its file for the owner alone. The permissions are widened before
        // the rename so that the target's name never refers to a file that others cannot read. A
        // new file gets 0644, and a replaced one passes on its own, for example 0640.
        QFile::setPermissions(m_partPath, target.exists()
                                              ? target.permissions()
                                              : QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // rename() replaces the target in one step: it is never seen half written.
        if (std::rename(QFile::encodeName(m_partPath).constData(), QFile::encodeName(m_targetPath).constData())
            != 0) {
            error = QStringLiteral("Could not put the output file in place, %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            discardOutput();
            return false;
        }
        // The part file no longer exists under this name, so a later discardOutput has nothing to
        // remove.
        m_partPath.clear();
    }
    m_targetPath.clear();
    return true;
}

// Decides where the bytes go and leaves the answer in two fields: m_targetPath is the final place,
// and m_partPath is the temporary file to write first, or empty when the target is written
// directly. The caller opens whichever applies, and commit reads both.
bool FFMpegWrapper::createPartFile(const QString& path, QString& error)
{
    // A target that exists is replaced where it really lives (through links);
    // one that is not a regular file (a device) is written in place.
    const QFileInfo target(path);
    // Renaming onto a symbolic link would replace the link itself; the canonical path makes the
    // rename hit the file behind it.
    m_targetPath = target.exists() ? target.canonicalFilePath() : path;
    m_partPath.clear();
    if (target.exists() && !target.isFile())
        return true;
    const QFileInfo resolved(m_targetPath);
    // The part file sits in the target's own directory because rename() cannot cross file systems.
    // For /music/a.mka the name is like /music/.a.mka.Xb3kQz.part, where the six X are replaced to
    // make it unique.
    QTemporaryFile part(resolved.absolutePath() + QStringLiteral("/.") + resolved.fileName()
                        + QStringLiteral(".XXXXXX.part"));
    // The QTemporaryFile object ends with this function, but its file must outlive it:
    // openForWriting reopens it by name through avio_open.
    part.setAutoRemove(false);
    if (!part.open()) {
        error = QStringLiteral("Could not open output file '%1', %2").arg(path, part.errorString());
        return false;
    }
    m_partPath = part.fileName();
    return true;
}

// Prepares the output up to and including the header, in a fixed order: streams, tags, encoder,
// file, header. The encoder comes before the header because the header stores its extradata.
// audioStream is an index into `streams`, not a source stream number; -1 means that all streams
// are copied. frameSize is set only when an encoder is opened.
bool FFMpegWrapper::openForWriting(const QString& path, const QList<FFMpegStreamInfo>& streams,
                                   const MediaTags& tags, int audioStream, const QAudioFormat& format,
                                   unsigned& frameSize, QString& error)
{
    // Checked before anything is created, so the source is never truncated.
    if (isOpenForReading(path, error))
        return false;
    // Opening a pipe waits for a reader that may never come; a socket cannot be
    // opened at all. Other targets that are not regular files are written in place.
    std::error_code ec;
    // status() follows links, so a link to a pipe is refused too. With the error_code overload a
    // path that does not exist yet gives "not found" instead of throwing, and passes.
    const std::filesystem::file_status status = std::filesystem::status(path.toStdString(), ec);
    if (std::filesystem::is_fifo(status) || std::filesystem::is_socket(status)) {
        error = QStringLiteral("The output file cannot be a pipe or a socket: %1").arg(path);
        return false;
    }

    close(false);
    m_writing = true;
    m_audioCodecContext.reset();
    m_audioConverter.release();
    // -1 makes writeStreamPacket treat each stream as copied; the real index is set only once the
    // encoder is ready.
    m_baseAudioStreamIdx = -1;
    m_position = 0;
    m_nextEncoderPts = 0;

    AVFormatContext* raw = nullptr;
    // The container is guessed from the extension of the requested path. The part file's name
    // would not do, since it ends in .part.
    avformat_alloc_output_context2(&raw, nullptr, nullptr, path.toUtf8().constData());
    if (!raw) {
        error = QStringLiteral("Could not create output context");
        return false;
    }
    m_output.reset(raw);
    // Each failure from here on goes through this. The context is dropped before the part file is
    // removed, and no trailer is written because the header is not there yet.
    const auto fail = [this] {
        m_output.reset();
        m_audioCodecContext.reset();
        discardOutput();
        return false;
    };

    // Output streams are created in list order, so output index i matches streams[i];
    // writeStreamPacket relies on this to look up the source time base.
    for (int i = 0; i < streams.size(); ++i) {
        AVStream* out = avformat_new_stream(m_output.get(), nullptr);
        if (!out) {
            error = QStringLiteral("Failed allocating output stream");
            return fail();
        }
        if (!streams[i].codecpar || avcodec_parameters_copy(out->codecpar, streams[i].codecpar) < 0) {
            error = QStringLiteral("Failed to copy codec parameters for stream %1").arg(i);
            return fail();
        }
        // Only a hint to the muxer, which may choose another time base while writing the header.
        out->time_base = streams[i].timeBase;
        // The tag belongs to the source's container and may be invalid in this one; 0 lets the
        // muxer pick its own.
        out->codecpar->codec_tag = 0;
    }
    m_streams = streams;
    // Maps output index to source stream index: with source streams 0 and 2 kept, the list is {0,
    // 2}.
    std::vector<int> sourceStreams;
    for (const FFMpegStreamInfo& stream : streams)
        sourceStreams.push_back(stream.streamIndex);
    if (!tags.writeInto(m_output.get(), sourceStreams, audioStream)) {
        error = QStringLiteral("Could not copy the source's tags");
        return fail();
    }

    if (audioStream != -1) {
        if (!initAudioEncoder(static_cast<unsigned>(audioStream), format, frameSize, error))
            return fail();
        m_baseAudioStreamIdx = audioStream;
        m_nodeFormat = format;
    }

    if (!(m_output->oformat->flags & AVFMT_NOFILE)) {
        if (!createPartFile(path, error))
            return fail();
        // Errors below still name the path the user gave, not the temporary one.
        const QString written = m_partPath.isEmpty() ? m_targetPath : m_partPath;
        const int opened = avio_open(&m_output->pb, written.toUtf8().constData(), AVIO_FLAG_WRITE);
        if (opened < 0) {
            error = QStringLiteral("Could not open output file '%1', %2").arg(path, errorText(opened));
            return fail();
        }
    } else {
        m_targetPath = path;
    }

    const int rc = avformat_write_header(m_output.get(), nullptr);
    if (rc < 0) {
        error = QStringLiteral("Error occurred when opening output file, %1 (%2)").arg(errorText(rc)).arg(-rc);
        return fail(); // closes the file without a trailer
    }
    // Stream time bases are final only once the header is written.
    m_stampCompensation.assign(m_output->nb_streams, 0);
    for (unsigned i = 0; i < m_output->nb_streams; ++i)
        m_stampCompensation[i] = codecDelayCompensation(m_output.get(), m_output->streams[i]);
    return true;
}

// Opens an encoder for the codec already set on the output stream and prepares the converter from
// `format` to the encoder's input. The new context stays in a local until the end, so after any
// failure m_audioCodecContext is empty and audiodata2frame refuses to work.
bool FFMpegWrapper::initAudioEncoder(unsigned outputStream, const QAudioFormat& format, unsigned& frameSize,
                                     QString& error)
{
    if (!m_output || outputStream >= m_output->nb_streams) {
        error = QStringLiteral("Unexpected error.");
        return false;
    }
    m_audioCodecContext.reset();
    AVStream* stream = m_output->streams[outputStream];

    const AVCodec* encoder = avcodec_find_encoder(stream->codecpar->codec_id);
    if (!encoder) {
        error = QStringLiteral("Cannot transcode audio stream, the encoder is not supported.");
        return false;
    }
    AVCodecContextPtr context(avcodec_alloc_context3(encoder));
    if (!context) {
        error = QStringLiteral("Failed to allocate encoder.");
        return false;
    }
    if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
        error = QStringLiteral("Failed to initialize encoder.");
        return false;
    }
    // Encoders make their own extradata (some overwrite the pointer without freeing it).
    av_freep(&context->extradata);
    context->extradata_size = 0;
    // The source's sample format may be one the encoder refuses (Opus takes no
    // planar float); the converter bridges whatever differs.
    context->sample_fmt = pickEncoderFormat(encoder, static_cast<AVSampleFormat>(stream->codecpar->format));
    // One tick is one sample, so a pts in this base is a sample count. The fallback to 1 avoids a
    // zero denominator when the rate is unknown.
    context->time_base = AVRational{1, context->sample_rate > 0 ? context->sample_rate : 1};
    // Some containers keep codec headers once in the file header instead of in the packets. The
    // flag has to be set before avcodec_open2, which is when the encoder builds its extradata.
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(context.get(), encoder, nullptr);
    if (opened < 0) {
        // Most often a layout the encoder cannot write (Opus beyond 8 channels).
        error = QStringLiteral("Failed to open encoder. The %1 encoder cannot write %2 channels at %3 Hz, %4")
                    .arg(QString::fromUtf8(encoder->name))
                    .arg(stream->codecpar->ch_layout.nb_channels)
                    .arg(stream->codecpar->sample_rate)
                    .arg(errorText(opened));
        return false;
    }
    // The stream must describe what this encoder produces (its extradata in
    // particular), not what the source's encoder did.
    if (avcodec_parameters_from_context(stream->codecpar, context.get()) < 0) {
        error = QStringLiteral("Failed to initialize encoder.");
        return false;
    }
    stream->codecpar->codec_tag = 0;

    // A frame_size of 0 means the encoder takes frames of any length, as PCM encoders do; 1024 is
    // then a workable block size for the caller.
    frameSize = context->frame_size > 0 ? static_cast<unsigned>(context->frame_size) : 1024;

    const AVSampleFormat given = QtSampleType2AVSampleFormat(format.sampleType(), format.sampleSize());
    // With equal rate, channel count and sample format the converter is released, and
    // audiodata2frame takes its uninitialized state as the sign to copy the bytes as they are.
    if (context->sample_rate == format.sampleRate() && context->ch_layout.nb_channels == format.channelCount()
        && context->sample_fmt == given) {
        m_audioConverter.release();
    } else if (!m_audioConverter.init(static_cast<unsigned>(format.sampleRate()),
                                      static_cast<unsigned>(format.channelCount()), given,
                                      static_cast<unsigned>(context->sample_rate),
                                      static_cast<unsigned>(context->ch_layout.nb_channels), context->sample_fmt,
                                      error)) {
        return false;
    }
    m_encoderTimeBase = context->time_base;
    m_audioCodecContext = std::move(context);
    return true;
}

// Packs interleaved audio in m_nodeFormat into a new frame in the encoder's format, converting if
// needed. Returns null without an encoder, with an unusable format or when allocation fails. The
// pts stays AV_NOPTS_VALUE, which writeStreamPacket takes as "follows the previous frame" unless
// the caller sets one.
AVFramePtr FFMpegWrapper::audiodata2frame(const void* data, unsigned bytes)
{
    // One sample for each channel: 16-bit stereo gives 16 / 8 * 2 = 4 bytes, so 4096 bytes hold
    // 1024 frames. Bytes beyond the last whole frame are ignored.
    const int frameBytes = m_nodeFormat.sampleSize() / 8 * m_nodeFormat.channelCount();
    if (!m_audioCodecContext || frameBytes <= 0)
        return nullptr;
    AVFramePtr frame(av_frame_alloc());
    if (!frame) {
        std::cerr << "Could not allocate audio data buffers\n";
        return nullptr;
    }
    const int frames = static_cast<int>(bytes / static_cast<unsigned>(frameBytes));
    // Room for all the converter can give out now (more than `frames` when it resamples).
    frame->nb_samples = m_audioConverter.initialized()
        ? static_cast<int>(m_audioConverter.getDstFramesAmount(static_cast<unsigned>(frames)))
        : frames;
    // av_frame_get_buffer sizes the planes from nb_samples, format and channel layout, so all
    // three must be set before it is called.
    frame->format = m_audioCodecContext->sample_fmt;
    frame->sample_rate = m_audioCodecContext->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &m_audioCodecContext->ch_layout) < 0
        || av_frame_get_buffer(frame.get(), 0) < 0) {
        std::cerr << "Could not allocate audio data buffers\n";
        return nullptr;
    }
    if (m_audioConverter.initialized()) {
        const uint8_t* in[] = {static_cast<const uint8_t*>(data)};
        // The buffer was sized for the most the converter could give; nb_samples now becomes the
        // number it really gave, so the encoder does not read the unused rest.
        frame->nb_samples = m_audioConverter.convert(frame->extended_data, in, frames);
    } else {
        memcpy(frame->data[0], data, static_cast<size_t>(frames) * frameBytes);
    }
    return frame;
}

// Writes one packet of a copied stream, or encodes one frame for the stream at
// m_baseAudioStreamIdx. Returns 0 to go on, 1 when the stream has ended and 2 on failure with
// `error` filled. A null frame on the encoded stream starts draining the encoder. m_lock is held
// throughout, so calls for different streams reach the muxer one at a time.
int FFMpegWrapper::writeStreamPacket(unsigned stream, AVPacket* packet, const AVFrame* frame, bool eos,
                                     QString& error)
{
    assert(packet == nullptr || frame == nullptr);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_output) {
        error = QStringLiteral("Internal error, context is not initialized");
        return 2;
    }
    if (stream >= m_output->nb_streams || static_cast<int>(stream) >= m_streams.size()) {
        error = QStringLiteral("Unexpected error.");
        return 2;
    }
    AVStream* outStream = m_output->streams[stream];
    const AVRational sourceTb = m_streams[static_cast<int>(stream)].timeBase;
    const int64_t outRate = outStream->codecpar->sample_rate;
    // PASS_MINMAX hands INT64_MIN and INT64_MAX through unchanged. AV_NOPTS_VALUE is INT64_MIN, so
    // a missing stamp survives the rescaling and is still recognised by shiftStamps.
    const auto rounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);

    if (static_cast<int>(stream) == m_baseAudioStreamIdx) {
        AVFramePtr stamped;
        if (frame) {
            // The clone shares the sample data but has its own fields, so it can be stamped
            // without changing the caller's const frame.
            stamped.reset(av_frame_clone(frame));
            if (!stamped) {
                error = QStringLiteral("Encoder returned unexpected error %1").arg(errorText(AVERROR(ENOMEM)));
                return 2;
            }
            if (frame->pts != AV_NOPTS_VALUE) {
                // The position counts audio frames: pts 1001 in a 1/1000 base at 48000 Hz is 1001
                // * 48000 / 1000 = 48048. It only moves forward, so a late or repeated stamp does
                // not pull it back.
                const long long at = av_rescale_rnd(frame->pts, sourceTb.num * outRate, sourceTb.den, AV_ROUND_ZERO);
                if (at > m_position)
                    m_position = at;
                stamped->pts = av_rescale_q_rnd(frame->pts, sourceTb, m_encoderTimeBase, rounding);
            } else {
                // No stamp: the frame follows the previous one.
                stamped->pts = m_nextEncoderPts;
            }
            // Kept for a next frame without a stamp. A frame at 2048 with 1024 samples puts the
            // next one at 3072, which leaves no gap.
            m_nextEncoderPts = stamped->pts + av_rescale_q(stamped->nb_samples,
                                                           AVRational{1, m_audioCodecContext->sample_rate},
                                                           m_encoderTimeBase);
        }
        // AVERROR_EOF means the encoder was already told to drain. That is no failure here: the
        // loop below collects what is left and reports the end.
        const int sent = avcodec_send_frame(m_audioCodecContext.get(), stamped.get());
        if (sent < 0 && sent != AVERROR_EOF) {
            error = QStringLiteral("Encoder returned unexpected error %1").arg(errorText(sent));
            return 2;
        }
        // Frames and packets do not pair up: the encoder may hold a frame back or give several
        // packets at once, so it is emptied after each send. EAGAIN means it wants more input, EOF
        // that it is fully drained.
        for (;;) {
            AVPacketPtr encoded(av_packet_alloc());
            if (!encoded) {
                error = QStringLiteral("Encoder returned unexpected error %1").arg(AVERROR(ENOMEM));
                return 2;
            }
            const int rc = avcodec_receive_packet(m_audioCodecContext.get(), encoded.get());
            if (rc == AVERROR_EOF) {
                assert(eos == true);
                return 1;
            }
            if (rc == AVERROR(EAGAIN)) {
                assert(eos == false);
                return 0;
            }
            if (rc < 0) {
                error = QStringLiteral("Encoder returned unexpected error %1").arg(rc);
                return 2;
            }
            // Encoder stamps are in the encoder's time base; the muxer may
            // have chosen another one for the stream (Matroska: 1/1000).
            av_packet_rescale_ts(encoded.get(), m_encoderTimeBase, outStream->time_base);
            // The compensation is in the stream's time base, so it is added only after the
            // rescaling above.
            shiftStamps(encoded.get(), m_stampCompensation[stream]);
            encoded->stream_index = static_cast<int>(stream);
            const int written = av_interleaved_write_frame(m_output.get(), encoded.get());
            if (written < 0) {
                error = QStringLiteral("Error muxing packet, %1").arg(errorText(written));
                return 2;
            }
        }
    }

    if (packet) {
        // With no encoder running, copied audio drives the position instead. The dts stands in
        // when a packet has no pts.
        if (m_baseAudioStreamIdx == -1 && outStream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (stamp != AV_NOPTS_VALUE) {
                const long long at = av_rescale_rnd(stamp, sourceTb.num * outRate, sourceTb.den, AV_ROUND_ZERO);
                if (at > m_position)
                    m_position = at;
            }
        }
        packet->pts = av_rescale_q_rnd(packet->pts, sourceTb, outStream->time_base, rounding);
        packet->dts = av_rescale_q_rnd(packet->dts, sourceTb, outStream->time_base, rounding);
        packet->duration = av_rescale_q(packet->duration, sourceTb, outStream->time_base);
        shiftStamps(packet, m_stampCompensation[stream]);
        // The byte position refers to the source file and means nothing in the output; -1 marks it
        // as unknown.
        packet->pos = -1;
        packet->stream_index = static_cast<int>(stream);
        // The muxer takes over the packet's reference and may hold it back to interleave streams
        // by dts, so an error reported here can stem from an earlier packet.
        const int rc = av_interleaved_write_frame(m_output.get(), packet);
        if (rc < 0) {
            error = QStringLiteral("Error muxing packet for the stream %1, %2").arg(stream).arg(errorText(rc));
            return 2;
        }
        return 0;
    }

    assert(eos == true && m_baseAudioStreamIdx == -1);
    return 1;
}
