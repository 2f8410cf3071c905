/*
 * Reads a media file through libavformat, decodes its audio and video packets and converts the
 * frames to the node's audio format or to RGB pictures. Opening a file fills the stream list and
 * takes copies of the codec parameters, from which decoders and converters are built later.
 * Packets then pass from readStreamPacket() through a decode call to audioframe2data() or
 * videoframe2image(). Reading, decoding and seeking hold m_lock, while setup and frame conversion
 * take no lock of their own. A list shared by the whole process records the open inputs, so that
 * an output path can be checked against them.
 */
#include "ffmpegwrapper.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <QDebug>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

namespace {

// Paths of the inputs open for reading in this process, so that an output
// never overwrites a file that is being read.
std::mutex g_openInputsLock;
// A multiset, because several wrappers may read the same file: closing one removes one entry, and
// the path stays listed until the last reader is gone.
std::multiset<std::string> g_openInputs;

// Planar formats are treated as their packed counterparts, so AV_SAMPLE_FMT_FLTP gives 32-bit
// Float. A format without a case here leaves the sample type and size as they were.
void setSampleFormat(QAudioFormat& format, int avFormat)
{
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(avFormat))) {
    case AV_SAMPLE_FMT_U8:
        format.setSampleType(QAudioFormat::UnSignedInt);
        format.setSampleSize(8);
        break;
    case AV_SAMPLE_FMT_S16:
        format.setSampleType(QAudioFormat::SignedInt);
        format.setSampleSize(16);
        break;
    case AV_SAMPLE_FMT_S32:
        format.setSampleType(QAudioFormat::SignedInt);
        format.setSampleSize(32);
        break;
    case AV_SAMPLE_FMT_FLT:
        format.setSampleType(QAudioFormat::Float);
        format.setSampleSize(32);
        break;
    case AV_SAMPLE_FMT_DBL:
        format.setSampleType(QAudioFormat::Float);
        format.setSampleSize(64);
        break;
    case AV_SAMPLE_FMT_S64:
        format.setSampleType(QAudioFormat::SignedInt);
        format.setSampleSize(64);
        break;
    default:
        break;
    }
}

// One frame is one sample of every channel: 16-bit stereo gives 16 / 8 * 2 = 4 bytes. A format
// that was never filled in gives no positive size, which audioframe2data() checks for.
int bytesPerFrame(const QAudioFormat& format)
{
    return format.sampleSize() / 8 * format.channelCount();
}

} // namespace

// The file handle is reached through the context, so it is closed before the context is freed.
// Muxers flagged AVFMT_NOFILE do their own input and output and have no handle to close here.
void FFMpegWrapper::OutputDeleter::operator()(AVFormatContext* context) const
{
    if (context->oformat && !(context->oformat->flags & AVFMT_NOFILE))
        avio_closep(&context->pb);
    avformat_free_context(context);
}

FFMpegWrapper::FFMpegWrapper() = default;

FFMpegWrapper::~FFMpegWrapper()
{
    close(false);
}

// Yields packed formats only. A combination that is not listed, such as 24-bit integers, stops at
// the assertion, or returns AV_SAMPLE_FMT_NONE where assertions are compiled out.
AVSampleFormat FFMpegWrapper::QtSampleType2AVSampleFormat(QAudioFormat::SampleType sampleType, int sampleSize)
{
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    if (sampleType == QAudioFormat::UnSignedInt && sampleSize == 8)
        format = AV_SAMPLE_FMT_U8;
    else if (sampleType == QAudioFormat::SignedInt && sampleSize == 16)
        format = AV_SAMPLE_FMT_S16;
    else if (sampleType == QAudioFormat::SignedInt && sampleSize == 32)
        format = AV_SAMPLE_FMT_S32;
    else if (sampleType == QAudioFormat::SignedInt && sampleSize == 64)
        format = AV_SAMPLE_FMT_S64;
    else if (sampleType == QAudioFormat::Float && sampleSize == 32)
        format = AV_SAMPLE_FMT_FLT;
    else if (sampleType == QAudioFormat::Float && sampleSize == 64)
        format = AV_SAMPLE_FMT_DBL;
    assert(format != AV_SAMPLE_FMT_NONE);
    return format;
}

void FFMpegWrapper::releasePacket(AVPacket** packet)
{
    if (packet)
        av_packet_free(packet);
}

void FFMpegWrapper::releaseFrame(AVFrame** frame)
{
    if (frame)
        av_frame_free(frame);
}

// Only the demuxer goes and the path is taken off the shared list. The stream records and
// parameter copies stay, so getStreams() still answers until the next openForReading().
void FFMpegWrapper::closeInput()
{
    if (!m_input)
        return;
    m_input.reset();
    std::lock_guard<std::mutex> lock(g_openInputsLock);
    // One entry is erased through its iterator; erasing by value would also drop the entries of
    // other wrappers that read the same path. m_inputPath is the key, hence it is cleared last.
    auto it = g_openInputs.find(m_inputPath.toStdString());
    if (it != g_openInputs.end())
        g_openInputs.erase(it);
    m_inputPath.clear();
}

// The output is dealt with before the input. With neither open nothing happens, which lets the
// destructor and openForReading() call this unconditionally.
void FFMpegWrapper::close(bool)
{
    if (m_output) {
        finishOutput();
        discardOutput();
    }
    closeInput();
}

bool FFMpegWrapper::isOpenForReading(const QString& path, QString& error) const
{
    const std::filesystem::path target(path.toStdString());
    std::error_code ec;
    // A path that does not exist yet cannot be a file being read, and equivalent() needs an
    // existing file to compare.
    if (!std::filesystem::exists(target, ec))
        return false;
    std::lock_guard<std::mutex> lock(g_openInputsLock);
    for (const auto& input : g_openInputs) {
        // Compares the files themselves and not the spelling of their paths, so a relative path or
        // a link to the source is recognised too. With the error code passed in, an entry that
        // cannot be examined counts as different instead of throwing.
        if (std::filesystem::equivalent(target, std::filesystem::path(input), ec)) {
            error = QStringLiteral("The output file cannot be the source file itself: %1").arg(path);
            return true;
        }
    }
    return false;
}

FFMpegWrapper::InputPtr FFMpegWrapper::openInput(const QString& path, QString& error)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0) {
        error = QStringLiteral("Could not open input file ") + path;
        return nullptr;
    }
    // avformat_open_input frees the context itself when it fails, so ownership is taken only after
    // success; from here on an early return releases it.
    InputPtr input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) {
        error = QStringLiteral("Failed to retrieve input stream information");
        return nullptr;
    }
    return input;
}

bool FFMpegWrapper::openForReading(const QString& path, QString& error)
{
    // Comes before the resets below, since closing still needs the old path to remove it from the
    // shared list.
    close(false);
    m_writing = false;
    // Records of an earlier input would point into freed codec parameters.
    m_streams.clear();
    m_streamMap.clear();
    m_parameters.clear();
    m_tags = MediaTags();
    m_audioCodecContext.reset();
    m_videoCodecContext.reset();
    m_audioConverter.release();
    m_pictureConverter.reset();
    // The value -1 means no stream chosen: decodeAudioPacket() refuses to work on it, and
    // describeStream() picks a video stream only while it is set.
    m_baseAudioStreamIdx = -1;
    m_videoStreamIdx = -1;
    m_duration = 0;

    m_input = openInput(path, error);
    if (!m_input)
        return false;
    m_tags = MediaTags(m_input.get());
    m_inputPath = path;
    {
        std::lock_guard<std::mutex> lock(g_openInputsLock);
        g_openInputs.insert(path.toStdString());
    }

    m_position = 0;
    // One slot per stream of the file, indexed as in the file; the slot of a stream without a
    // decoder stays null. m_streams has no such gaps: if stream 1 of three has no decoder, it
    // holds two records and m_streamMap maps 0 to 0 and 2 to 1.
    m_parameters.resize(m_input->nb_streams);
    for (unsigned i = 0; i < m_input->nb_streams; ++i) {
        AVStream* stream = m_input->streams[i];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder)
            continue;
        AVCodecParametersPtr snapshot(avcodec_parameters_alloc());
        if (!snapshot || avcodec_parameters_copy(snapshot.get(), stream->codecpar) < 0)
            continue;
        // Has to be stored before describeStream(), which reads this slot and puts its pointer
        // into the record. The records therefore point into m_parameters and not into the demuxer,
        // and stay valid when reopenInput() replaces the latter.
        m_parameters[i] = std::move(snapshot);
        FFMpegStreamInfo info;
        describeStream(stream, info);
        info.codecName = QString::fromUtf8(decoder->long_name ? decoder->long_name : decoder->name);
        info.streamIndex = static_cast<int>(i);
        // The size before the append is the index the new record is about to get.
        m_streamMap[static_cast<int>(i)] = m_streams.size();
        m_streams.append(info);
    }
    return true;
}

// Null both for an index outside the file and for a stream that got no parameter copy, so callers
// have to test the result.
const AVCodecParameters* FFMpegWrapper::parameters(unsigned streamIndexInFile) const
{
    return streamIndexInFile < m_parameters.size() ? m_parameters[streamIndexInFile].get() : nullptr;
}

int FFMpegWrapper::sampleRateOf(int streamIndexInFile) const
{
    const AVCodecParameters* par = streamIndexInFile >= 0 ? parameters(static_cast<unsigned>(streamIndexInFile)) : nullptr;
    return par ? par->sample_rate : 0;
}

// Starts again from a freshly opened file with renewed decoders; seek() calls it with m_lock held
// and an input present. The current input is replaced only after all checks pass, so on false it
// is unchanged and seek() can position it the ordinary way.
bool FFMpegWrapper::reopenInput()
{
    QString error;
    InputPtr fresh = openInput(m_inputPath, error);
    // A file replaced since it was opened is not the one described.
    if (!fresh || fresh->nb_streams != m_input->nb_streams)
        return false;
    for (unsigned i = 0; i < fresh->nb_streams; ++i)
        if (fresh->streams[i]->codecpar->codec_id != m_input->streams[i]->codecpar->codec_id)
            return false;
    // The swap precedes the renewal because initDecoder() takes the stream's time base from
    // m_input.
    m_input = std::move(fresh);
    // A decoder is replaced only once its successor has opened; otherwise the old one is kept and
    // emptied of frames from the former position. The null test matters for video, where an index
    // may be chosen without a decoder ever being set up.
    const auto renew = [this](int streamIndexInFile, AVCodecContextPtr& context) {
        if (!context)
            return;
        AVCodecContextPtr renewed;
        QString ignored;
        if (initDecoder(static_cast<unsigned>(streamIndexInFile), renewed, ignored))
            context = std::move(renewed);
        else
            avcodec_flush_buffers(context.get());
    };
    renew(m_baseAudioStreamIdx, m_audioCodecContext);
    renew(m_videoStreamIdx, m_videoCodecContext);
    return true;
}

void FFMpegWrapper::describeStream(AVStream* stream, FFMpegStreamInfo& info)
{
    AVCodecParameters* par = m_parameters[static_cast<size_t>(stream->index)].get();
    info.codecpar = par;
    info.timeBase = stream->time_base;
    const auto language = [stream] {
        const AVDictionaryEntry* entry = av_dict_get(stream->metadata, "language", nullptr, 0);
        return entry ? QString::fromUtf8(entry->value) : QString();
    };

    switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
        info.type = StreamType::Audio;
        // The tag's characters are stored lowest byte first: 0x6134706d is read as 6d, 70, 34, 61
        // and gives "audio/mp4a".
        const uint32_t tag = par->codec_tag;
        info.format.setCodec(QStringLiteral("audio/%1%2%3%4")
                                 .arg(QChar::fromLatin1(static_cast<char>(tag & 0xff)))
                                 .arg(QChar::fromLatin1(static_cast<char>((tag >> 8) & 0xff)))
                                 .arg(QChar::fromLatin1(static_cast<char>((tag >> 16) & 0xff)))
                                 .arg(QChar::fromLatin1(static_cast<char>((tag >> 24) & 0xff))));
        info.format.setSampleRate(par->sample_rate);
        info.format.setChannelCount(par->ch_layout.nb_channels);
        info.format.setByteOrder(QAudioFormat::LittleEndian);
        setSampleFormat(info.format, par->format);
        info.bitRate = static_cast<int>(par->bit_rate & 0xffffffff);
        info.language = language();
        break;
    }
    case AVMEDIA_TYPE_VIDEO: {
        info.type = StreamType::Video;
        info.width = par->width;
        info.height = par->height;
        info.bitRate = static_cast<int>(par->bit_rate & 0xffffffff);
        // Frame count over duration; containers that know neither fall back
        // to the declared average rate instead of a division by zero.
        if (stream->nb_frames > 0 && stream->duration > 0 && stream->duration != AV_NOPTS_VALUE
            && stream->time_base.num > 0) {
            // For example, 250 frames with a duration of 128000 in units of 1/12800 second give
            // 250 * 12800 / 1 / 128000 = 25 frames per second.
            const float fps = static_cast<float>(stream->nb_frames) * static_cast<float>(stream->time_base.den)
                / static_cast<float>(stream->time_base.num) / static_cast<float>(stream->duration);
            info.fps = fps;
        } else if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) {
            info.fps = static_cast<float>(av_q2d(stream->avg_frame_rate));
        }
        // The aspect ratio is that of the displayed picture, with pixels that need not be square:
        // 720x576 with a sample ratio of 64:45 gives 46080:25920, reduced to 16:9.
        av_reduce(&info.aspectNum, &info.aspectDen,
                  static_cast<int64_t>(par->width) * stream->sample_aspect_ratio.num,
                  static_cast<int64_t>(par->height) * stream->sample_aspect_ratio.den, 1048576);
        // An unknown sample ratio has a numerator of 0, which makes the whole product 0. The
        // decoder may know the ratio from its own headers, so one is opened just to ask; if it
        // does not know either, the numerator remains 0.
        if (info.aspectNum == 0) {
            AVCodecContextPtr probe;
            QString ignored;
            if (initDecoder(static_cast<unsigned>(stream->index), probe, ignored)) {
                av_reduce(&info.aspectNum, &info.aspectDen,
                          static_cast<int64_t>(probe->width) * probe->sample_aspect_ratio.num,
                          static_cast<int64_t>(probe->height) * probe->sample_aspect_ratio.den, 1048576);
            }
        }
        // Cover art is a one-picture stream: positioning on it would misplace the audio.
        if (m_videoStreamIdx == -1 && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            m_videoStreamIdx = stream->index;
        break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
        info.type = StreamType::Subtitle;
        info.language = language();
        break;
    default:
        info.type = StreamType::Other;
        break;
    }
}

QList<FFMpegWrapper::FFMpegStreamInfo> FFMpegWrapper::getStreams() const
{
    return m_streams;
}

// Translates an index in the file to one in the getStreams() list; -1 stands for a stream that was
// not listed.
int FFMpegWrapper::getMappedStreamIdx(int streamIndexInFile) const
{
    const auto it = m_streamMap.find(streamIndexInFile);
    return it == m_streamMap.end() ? -1 : it->second;
}

bool FFMpegWrapper::initDecoder(unsigned streamIndexInFile, AVCodecContextPtr& context, QString& error)
{
    if (!m_input || streamIndexInFile >= m_input->nb_streams) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    // Emptied first and filled only after the decoder has opened, so a failure leaves a null
    // context, which decodePacket() turns down.
    context.reset();
    const AVStream* stream = m_input->streams[streamIndexInFile];
    const AVCodecParameters* par = parameters(streamIndexInFile);
    // Missing parameters lead to a null decoder as well, so the single test below covers both
    // cases.
    const AVCodec* decoder = par ? avcodec_find_decoder(par->codec_id) : nullptr;
    if (!decoder) {
        error = QStringLiteral("Failed to find decoder for stream %1").arg(streamIndexInFile);
        return false;
    }
    AVCodecContextPtr created(avcodec_alloc_context3(decoder));
    if (!created) {
        error = QStringLiteral("Failed to allocate the decoder context for stream %1").arg(streamIndexInFile);
        return false;
    }
    if (avcodec_parameters_to_context(created.get(), par) < 0) {
        error = QStringLiteral("Failed to copy decoder parameters to input decoder context for stream %1")
                    .arg(streamIndexInFile);
        return false;
    }
    // The decoder needs the unit of the packets' time stamps when it has to adjust them, for
    // instance after dropping samples at the start.
    created->pkt_timebase = stream->time_base;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "threads", "8", 0);
    const int rc = avcodec_open2(created.get(), decoder, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike, before the result is looked at.
    av_dict_free(&options);
    if (rc < 0) {
        error = QStringLiteral("Failed to open decoder for stream %1").arg(streamIndexInFile);
        return false;
    }
    context = std::move(created);
    return true;
}

bool FFMpegWrapper::initAudioDecoder(unsigned streamIndexInFile, const QAudioFormat& format, QString& error)
{
    if (!initDecoder(streamIndexInFile, m_audioCodecContext, error))
        return false;
    if (!initAudioResampler(streamIndexInFile, format, error))
        return false;
    // Set only when decoder and conversion are both ready, as this index is what opens
    // decodeAudioPacket() and audio positioning in seek().
    m_baseAudioStreamIdx = static_cast<int>(streamIndexInFile);
    m_nextAudioPosition = 0;

    const AVStream* stream = m_input->streams[streamIndexInFile];
    const int64_t rate = sampleRateOf(static_cast<int>(streamIndexInFile));
    // 64-bit frame counts throughout: a 12-hour file exceeds 32 bits, and the
    // rescale keeps fine time bases from overflowing the product.
    if (stream->duration != AV_NOPTS_VALUE && stream->time_base.den > 0)
        m_duration = av_rescale_rnd(stream->duration, rate * stream->time_base.num, stream->time_base.den,
                                    AV_ROUND_ZERO);
    // The container's length, where known, replaces the one taken from the stream. It is in
    // microseconds: 10 seconds become 10005000 after the addition and, at 48000 Hz, 480240 frames.
    // The comparison keeps the addition from overflowing.
    if (m_input->duration != AV_NOPTS_VALUE) {
        int64_t micros = m_input->duration;
        if (micros <= std::numeric_limits<int64_t>::max() - 5000)
            micros += 5000;
        m_duration = av_rescale_rnd(micros, m_nodeFormat.sampleRate(), 1000000, AV_ROUND_DOWN);
    }
    return true;
}

bool FFMpegWrapper::setAudioConversion(const SampleLayout& from, QString& error)
{
    const AVSampleFormat wanted = QtSampleType2AVSampleFormat(m_nodeFormat.sampleType(), m_nodeFormat.sampleSize());
    m_decodedLayout = from;
    // A converter that has been released is the sign for a plain copy, which audioframe2data()
    // reads through initialized(). Planar input does not match the packed format wanted, so planar
    // float goes through the converter even when rate and channels agree.
    if (from.rate == m_nodeFormat.sampleRate() && from.channels == m_nodeFormat.channelCount()
        && from.format == wanted) {
        m_audioConverter.release(); // copied unchanged
        return true;
    }
    return m_audioConverter.init(static_cast<unsigned>(from.rate), static_cast<unsigned>(from.channels),
                                 static_cast<AVSampleFormat>(from.format),
                                 static_cast<unsigned>(m_nodeFormat.sampleRate()),
                                 static_cast<unsigned>(m_nodeFormat.channelCount()), wanted, error);
}

bool FFMpegWrapper::initAudioResampler(unsigned streamIndexInFile, const QAudioFormat& format, QString& error)
{
    if (!m_input || streamIndexInFile >= m_input->nb_streams) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    const AVCodecParameters* par = parameters(streamIndexInFile);
    if (!par) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    const QAudioFormat previous = m_nodeFormat;
    // setAudioConversion() reads the target from m_nodeFormat, so it has to be in place before the
    // call; a failure puts the previous format back.
    m_nodeFormat = format;
    if (!setAudioConversion({par->format, par->ch_layout.nb_channels, par->sample_rate}, error)) {
        m_nodeFormat = previous;
        // Without a conversion the decoded frames would be of no use; dropping the decoder makes
        // decodeAudioPacket() return false.
        m_audioCodecContext.reset();
        return false;
    }
    return true;
}

bool FFMpegWrapper::initVideoDecoder(unsigned streamIndexInFile, QString& error)
{
    if (!initDecoder(streamIndexInFile, m_videoCodecContext, error))
        return false;
    if (!initVideoConvertor(streamIndexInFile, error))
        return false;
    // Takes the place of the stream describeStream() picked, so that seek() positions on the
    // stream that is actually decoded.
    m_videoStreamIdx = static_cast<int>(streamIndexInFile);
    return true;
}

bool FFMpegWrapper::initVideoConvertor(unsigned streamIndexInFile, QString& error)
{
    if (!m_input || streamIndexInFile >= m_input->nb_streams) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    const AVCodecParameters* par = parameters(streamIndexInFile);
    if (!par) {
        error = QStringLiteral("Internal error, context is not initialized");
        return false;
    }
    // The size stays the same and only the pixel format changes, to the byte order of
    // QImage::Format_RGB888 used in videoframe2image().
    m_pictureConverter.reset(sws_getContext(par->width, par->height, static_cast<AVPixelFormat>(par->format),
                                            par->width, par->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                            nullptr, nullptr));
    if (!m_pictureConverter) {
        error = QStringLiteral("Failed to initialize image convertor. Unsupported source format.");
        return false;
    }
    // Kept so that videoframe2image() can tell when a frame no longer fits this converter.
    m_pictureWidth = par->width;
    m_pictureHeight = par->height;
    m_pictureFormat = par->format;
    return true;
}

// Hands over the next packet of a listed stream. False with endOfFile set is the regular end,
// false without it a failure. endOfFile is not written when there is no input or no packet could
// be allocated, so the caller should initialise it.
bool FFMpegWrapper::readStreamPacket(AVPacketPtr& packet, bool& endOfFile)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_input)
        return false;
    AVPacketPtr next(av_packet_alloc());
    if (!next)
        return false;
    for (;;) {
        endOfFile = false;
        const int rc = av_read_frame(m_input.get(), next.get());
        if (rc == AVERROR_EOF) {
            endOfFile = true;
            return false;
        }
        if (rc < 0)
            return false;
        // Streams without a record are skipped here, among them any that the demuxer adds after
        // the file was opened.
        if (m_streamMap.count(next->stream_index)) {
            packet = std::move(next);
            return true;
        }
        // The packet is reused for the next read, so the data it refers to must be released first.
        av_packet_unref(next.get());
    }
}

// Sends one packet and fetches at most one frame; a null packet asks the decoder for the frames it
// still holds. False covers errors as well as a decoder that merely needs more input.
bool FFMpegWrapper::decodePacket(const AVPacket* packet, AVCodecContext* context, AVFramePtr& frame)
{
    frame.reset();
    if (!context || !m_input)
        return false;
    const int sent = avcodec_send_packet(context, packet);
    // Neither code rules out a waiting frame. Once draining has begun, each further null packet is
    // answered with AVERROR_EOF while frames are still left, and stopping there would lose the end
    // of the stream.
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF)
        return false;
    AVFramePtr received(av_frame_alloc());
    if (!received)
        return false;
    const int rc = avcodec_receive_frame(context, received.get());
    if (rc == 0) {
        frame = std::move(received);
        return true;
    }
    // A decoder that asks for input after a drain request, or reports the
    // end while input is still coming, breaks the send-and-receive contract.
    if (rc == AVERROR(EAGAIN))
        assert(packet != nullptr);
    else if (rc == AVERROR_EOF)
        assert(packet == nullptr);
    return false;
}

// Decodes one audio frame and gives its time in seconds, while m_position gets the same moment in
// frames at the stream's declared rate.
bool FFMpegWrapper::decodeAudioPacket(const AVPacket* packet, AVFramePtr& frame, double& seconds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_baseAudioStreamIdx < 0 || !decodePacket(packet, m_audioCodecContext.get(), frame))
        return false;
    const AVStream* stream = m_input->streams[m_baseAudioStreamIdx];
    const AVRational tb = stream->time_base;
    const int64_t rate = sampleRateOf(m_baseAudioStreamIdx);
    int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    long long position = 0;
    if (pts != AV_NOPTS_VALUE) {
        seconds = static_cast<double>(tb.num) * static_cast<double>(pts) / tb.den;
        // With a time base of 1/90000 and a rate of 44100, a stamp of 180000 means 2.0 seconds and
        // position 88200.
        position = av_rescale_rnd(pts, tb.num * rate, tb.den, AV_ROUND_ZERO);
    } else {
        // No time stamp: the frame follows the previous one.
        position = m_nextAudioPosition;
        seconds = rate > 0 ? static_cast<double>(position) / rate : 0.0;
    }
    m_position = position;
    const int frameRate = frame->sample_rate > 0 ? frame->sample_rate : static_cast<int>(rate);
    // Counted at the declared rate even if the frame has another: 1024 samples at 24000 Hz in a
    // stream declared as 48000 Hz advance the position by 2048.
    m_nextAudioPosition = position + av_rescale(frame->nb_samples, rate, frameRate);
    return true;
}

bool FFMpegWrapper::decodeVideoPacket(const AVPacket* packet, AVFramePtr& frame, double& seconds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_videoStreamIdx < 0 || !decodePacket(packet, m_videoCodecContext.get(), frame))
        return false;
    const AVRational tb = m_input->streams[m_videoStreamIdx]->time_base;
    const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    // A picture without any time stamp is still delivered, with time 0, and leaves m_position
    // alone.
    if (pts == AV_NOPTS_VALUE) {
        seconds = 0.0;
        return true;
    }
    seconds = static_cast<double>(tb.num) * static_cast<double>(pts) / tb.den;
    // Audio governs the position when it is decoded. For video alone it is in microseconds instead
    // of frames: stamp 50 in units of 1/25 second gives 2000000.
    if (m_baseAudioStreamIdx == -1)
        m_position = av_rescale_rnd(pts, tb.num * int64_t{1000000}, tb.den, AV_ROUND_ZERO);
    return true;
}

// Returns the samples interleaved in the node's format, or an empty array for a missing or empty
// frame and for a layout that cannot be converted.
QByteArray FFMpegWrapper::audioframe2data(const AVFrame* frame)
{
    const int frameBytes = bytesPerFrame(m_nodeFormat);
    if (!frame || frame->nb_samples <= 0 || frameBytes <= 0)
        return {};

    const SampleLayout actual{frame->format, frame->ch_layout.nb_channels, frame->sample_rate};
    if (actual != m_decodedLayout) {
        // The stream changed its layout: convert from what the frame holds,
        // never read it as the layout of earlier frames.
        QString error;
        if (!setAudioConversion(actual, error)) {
            qWarning() << "Cannot convert decoded audio:" << error;
            return {};
        }
    }

    if (m_audioConverter.initialized()) {
        // This is the room the converter may need, not what it will deliver, so the buffer is cut
        // to the frames actually written afterwards.
        const long long frames = m_audioConverter.getDstFramesAmount(static_cast<unsigned>(frame->nb_samples));
        m_audioBuffer.resize(static_cast<int>(frames * frameBytes));
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(m_audioBuffer.data())};
        // extended_data lists the planes of all channels, whereas data has room for only eight
        // pointers.
        const uint8_t** in = const_cast<const uint8_t**>(frame->extended_data ? frame->extended_data
                                                                              : const_cast<uint8_t**>(frame->data));
        const int written = m_audioConverter.convert(out, in, frame->nb_samples);
        m_audioBuffer.resize(written * frameBytes);
    } else {
        // This branch handles packed samples that already match the node's format, so plane 0
        // holds all channels: 1024 frames of 16-bit stereo are 4096 bytes. The line size may
        // include padding and therefore serves only as an upper bound.
        const int bufSize = frame->nb_samples * frameBytes;
        assert(frame->linesize[0] >= bufSize);
        m_audioBuffer.resize(bufSize);
        memcpy(m_audioBuffer.data(), frame->data[0], static_cast<size_t>(bufSize));
    }
    // QByteArray shares its data implicitly, so a result the caller keeps is not overwritten when
    // the next frame reuses this buffer.
    return m_audioBuffer;
}

QImage FFMpegWrapper::videoframe2image(const AVFrame* frame)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};
    if (!m_pictureConverter || frame->width != m_pictureWidth || frame->height != m_pictureHeight
        || frame->format != m_pictureFormat) {
        // A picture of another size or pixel format than the converter was
        // built for: rebuild it rather than scale out of bounds.
        m_pictureConverter.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                                frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR,
                                                nullptr, nullptr, nullptr));
        if (!m_pictureConverter)
            return {};
        m_pictureWidth = frame->width;
        m_pictureHeight = frame->height;
        m_pictureFormat = frame->format;
    }
    QImage image(frame->width, frame->height, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    uint8_t* dst[] = {image.bits()};
    // QImage pads each row to a multiple of four bytes: 101 pixels take 303 bytes but the row is
    // 304 long. With width times three as the stride the picture would come out slanted.
    const int dstStride[] = {static_cast<int>(image.bytesPerLine())};
    sws_scale(m_pictureConverter.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    return image;
}

// Moves reading to a time in seconds. With audio in use, a target at or before its first sample
// reopens the file; other targets, or a failed reopening, use av_seek_frame. Failed positioning is
// only logged, and the decoders are emptied all the same.
void FFMpegWrapper::seek(double seconds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_input)
        return;
    const AVStream* audio = m_baseAudioStreamIdx >= 0 ? m_input->streams[m_baseAudioStreamIdx] : nullptr;
    // Audio may begin later than 0: a start_time of 1105 in units of 1/44100 second is about 0.025
    // seconds, so a seek to 0.02 still counts as a seek to the start.
    const double audioStart = audio && audio->start_time != AV_NOPTS_VALUE
        ? static_cast<double>(audio->start_time) * audio->time_base.num / audio->time_base.den
        : 0.0;
    const bool toStart = audio && seconds <= std::max(0.0, audioStart);
    if (!toStart || !reopenInput()) {
        bool positioned = false;
        // Video is tried first, because its decoding has to begin at a key frame. The backward
        // flag picks a point at or before the target, so the first frames read afterwards may be
        // earlier than requested.
        if (m_videoStreamIdx >= 0) {
            const AVRational tb = m_input->streams[m_videoStreamIdx]->time_base;
            // The target is expressed in the stream's own time base: 2.5 seconds in units of
            // 1/90000 become 225000.
            const auto target = static_cast<int64_t>(seconds * tb.den / tb.num);
            positioned = av_seek_frame(m_input.get(), m_videoStreamIdx, target, AVSEEK_FLAG_BACKWARD) >= 0;
            if (!positioned)
                qDebug().nospace() << "Failed to position video stream " << m_videoStreamIdx << " to " << seconds
                                   << " secs (" << target << " timestamp)";
        }
        // Audio is positioned only when there is no video stream or seeking on it failed; a second
        // seek would move the whole file again, away from the video key frame.
        if (!positioned && m_baseAudioStreamIdx >= 0) {
            const AVRational tb = m_input->streams[m_baseAudioStreamIdx]->time_base;
            const auto target = static_cast<int64_t>(seconds * tb.den / tb.num);
            if (av_seek_frame(m_input.get(), m_baseAudioStreamIdx, target, AVSEEK_FLAG_BACKWARD) < 0)
                qDebug().nospace() << "Failed to position audio stream " << m_baseAudioStreamIdx << " to " << seconds
                                   << " secs (" << target << " timestamp)";
        }
        // Needed in this branch only, since reopenInput() has already renewed or flushed the
        // decoders.
        if (m_audioCodecContext)
            avcodec_flush_buffers(m_audioCodecContext.get());
        if (m_videoCodecContext)
            avcodec_flush_buffers(m_videoCodecContext.get());
    }
    // Samples a resampling converter still holds belong to the old position.
    if (m_audioCodecContext) {
        QString ignored;
        // Rebuilt for the layout of the latest frames, which may differ from the one the file
        // declares.
        setAudioConversion(m_decodedLayout, ignored);
    }
    // Frames without time stamps are counted on from here, so the count restarts at the requested
    // time: 2.5 seconds at 48000 Hz is frame 120000.
    if (m_baseAudioStreamIdx >= 0)
        m_nextAudioPosition = static_cast<long long>(seconds * sampleRateOf(m_baseAudioStreamIdx));
}
