#pragma once

#include "ffmpegaudioconverter.h"
#include "ffmpegptr.h"
#include "mediatags.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

enum class StreamType : int
{
    Video = 0,
    Audio = 1,
    Subtitle = 2,
    Other = 3,
};

// The program's only door to media files: one object reads one file (for the
// source node) or writes one file (for the output-file node).
class FFMpegWrapper : public QObject
{
    Q_OBJECT

public:
    // One stream of the open input for which FFmpeg has a decoder.
    struct FFMpegStreamInfo
    {
        StreamType type = StreamType::Other;
        QAudioFormat format; // audio streams only
        int width = 0;
        int height = 0;
        int bitRate = 0;
        double fps = 0.0;
        int aspectNum = 0;
        int aspectDen = 0;
        // The stream's parameters as found when the file was opened, owned by
        // the wrapper: the demuxer rewrites its own copy while it reads on
        // (a stream that changes its rate mid-way), and a save must not
        // depend on how far the reader has got.
        AVCodecParameters* codecpar = nullptr;
        AVRational timeBase{0, 1};
        QString codecName;
        QString language;
        int streamIndex = -1; // index in the file; the list position may differ
    };

    FFMpegWrapper();
    ~FFMpegWrapper() override;

    // Reading.
    bool openForReading(const QString& path, QString& error);
    QList<FFMpegStreamInfo> getStreams() const;
    // The input's tags, dispositions and chapters as found when it was opened.
    const MediaTags& getTags() const { return m_tags; }
    int getMappedStreamIdx(int streamIndexInFile) const;
    bool initDecoder(unsigned streamIndexInFile, AVCodecContextPtr& context, QString& error);
    bool initAudioDecoder(unsigned streamIndexInFile, const QAudioFormat& format, QString& error);
    bool initAudioResampler(unsigned streamIndexInFile, const QAudioFormat& format, QString& error);
    bool initVideoDecoder(unsigned streamIndexInFile, QString& error);
    bool initVideoConvertor(unsigned streamIndexInFile, QString& error);
    int streamToDecode() const { return m_baseAudioStreamIdx; }
    // The next packet of a listed stream, in file order; it keeps its index in the file.
    bool readStreamPacket(AVPacketPtr& packet, bool& endOfFile);
    // One decoded frame and its start in seconds; a null packet drains.
    bool decodeAudioPacket(const AVPacket* packet, AVFramePtr& frame, double& seconds);
    bool decodeVideoPacket(const AVPacket* packet, AVFramePtr& frame, double& seconds);
    bool decodePacket(const AVPacket* packet, AVCodecContext* context, AVFramePtr& frame);
    // The frame's audio in the format given to initAudioDecoder.
    QByteArray audioframe2data(const AVFrame* frame);
    QImage videoframe2image(const AVFrame* frame);
    void seek(double seconds);

    // Writing.
    bool openForWriting(const QString& path, const QList<FFMpegStreamInfo>& streams, const MediaTags& tags,
                        int audioStream, const QAudioFormat& format, unsigned& frameSize, QString& error);
    bool initAudioEncoder(unsigned outputStream, const QAudioFormat& format, unsigned& frameSize, QString& error);
    // An encoder input frame holding `bytes` of audio in the writing format.
    AVFramePtr audiodata2frame(const void* data, unsigned bytes);
    // Packets of copied streams carry the list index as stream index and time
    // stamps of the source stream; frames for the re-encoded stream carry
    // time stamps in the source stream's time base.
    // Returns 0 accepted, 1 stream finished (drained), 2 failed.
    int writeStreamPacket(unsigned stream, AVPacket* packet, const AVFrame* frame, bool eos, QString& error);

    // Packets and frames that travel between threads as raw pointers.
    static void releasePacket(AVPacket** packet);
    static void releaseFrame(AVFrame** frame);

    long long getPosition() const { return m_position; }
    long long getDuration() const { return m_duration; }
    bool isOpened() const { return m_input || m_output; }
    // Finishes what is open. An output that was not committed is discarded:
    // it was written beside the target, which stays as it was.
    void close(bool unused = false);
    // Finishes the output (trailer, file closed) and only then puts it in
    // place of the target. False with the cause in `error` when the file could
    // not be completed (a muxer that buffers reports a full disk only with its
    // trailer); the target is then left as it was.
    bool commit(QString& error);

    static AVSampleFormat QtSampleType2AVSampleFormat(QAudioFormat::SampleType sampleType, int sampleSize);

private:
    struct InputDeleter
    {
        void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
    };
    struct OutputDeleter
    {
        void operator()(AVFormatContext* context) const;
    };
    // What the decoded-audio converter was built for; frames that differ
    // (mid-stream changes) rebuild it.
    struct SampleLayout
    {
        int format = AV_SAMPLE_FMT_NONE;
        int channels = 0;
        int rate = 0;
        bool operator==(const SampleLayout& other) const
        {
            return format == other.format && channels == other.channels && rate == other.rate;
        }
        bool operator!=(const SampleLayout& other) const { return !(*this == other); }
    };

    using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;

    AVFormatContext* context() const { return m_input ? m_input.get() : m_output.get(); }
    static InputPtr openInput(const QString& path, QString& error);
    // Parameters of a stream of the input as found at opening; null for a
    // stream that is not listed.
    const AVCodecParameters* parameters(unsigned streamIndexInFile) const;
    int sampleRateOf(int streamIndexInFile) const;
    // Back to the very start: a fresh demuxer and fresh decoders read every
    // stream's packets exactly as the first time, which no demuxer seek
    // guarantees (Matroska skips blocks stamped before the stream it seeks
    // by; MP4 drops the priming packets of the other tracks).
    bool reopenInput();
    void describeStream(AVStream* stream, FFMpegStreamInfo& info);
    bool setAudioConversion(const SampleLayout& from, QString& error);
    void closeInput();
    int finishOutput();
    void discardOutput();
    bool createPartFile(const QString& path, QString& error);
    bool isOpenForReading(const QString& path, QString& error) const;

    InputPtr m_input;
    std::vector<AVCodecParametersPtr> m_parameters; // by index in the file
    std::unique_ptr<AVFormatContext, OutputDeleter> m_output;
    AVCodecContextPtr m_audioCodecContext;
    AVCodecContextPtr m_videoCodecContext;
    FFMpegAudioConverter m_audioConverter;
    SwsContextPtr m_pictureConverter;
    bool m_writing = false;
    int m_baseAudioStreamIdx = -1;
    QAudioFormat m_nodeFormat;
    int m_videoStreamIdx = -1;
    std::atomic<long long> m_position{0};
    long long m_duration = 0;
    QByteArray m_audioBuffer;
    std::map<int, int> m_streamMap;
    std::mutex m_lock;
    QList<FFMpegStreamInfo> m_streams;
    MediaTags m_tags; // of the input

    QString m_inputPath;
    SampleLayout m_decodedLayout;
    // Where the next decoded audio frame starts when it carries no time stamp.
    long long m_nextAudioPosition = 0;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
    int m_pictureFormat = AV_PIX_FMT_NONE;
    // Where the output goes once complete, and the file it is written into
    // until then (empty where the target is written in place: a device is no
    // file to replace).
    QString m_targetPath;
    QString m_partPath;
    // Encoder time base and the stamp the next frame gets when it has none.
    AVRational m_encoderTimeBase{0, 1};
    long long m_nextEncoderPts = 0;
    // Added to each output stream's stamps (see codecDelayCompensation).
    std::vector<int64_t> m_stampCompensation;
};
