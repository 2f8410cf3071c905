/*
 * Plays decoded audio on an output device, with a ring buffer between the thread that delivers and
 * the one that writes. putData() converts blocks to 16-bit where needed and waits for room in the
 * ring; workerLoop() moves whole periods from the ring to the device and counts the frames as the
 * playback position. m_ringMutex guards the ring, while m_stateMutex guards a gate that keeps the
 * worker away from the device during a seek. setup() has to succeed before audio can flow, and a
 * seek is the pair beginFlush() and endFlush().
 */
#include "filteraudioplayer.h"

#include "ffmpegwrapper.h"

#include <QAudioOutput>
#include <QDebug>
#include <QIODevice>

#include <algorithm>
#include <cassert>
#include <chrono>

namespace {

// About 0.17 s of 16-bit stereo at 48000 Hz (32768 of 192000 bytes per second).
constexpr unsigned kRingBytes = 32768;
// Left alone, PulseAudio gives a push-mode stream about two seconds of buffer,
// and the frames written (our playback position) would run that far ahead of
// what is heard. A tenth of a second keeps picture and sound together while
// the node thread, which looks every 10 ms, still has ample time to refill.
constexpr qint64 kDeviceBufferUs = 100000;
// A worker held at the gate looks this often whether playback was stopped or a flush began, so
// neither depends on a wake-up.
constexpr auto kGatePoll = std::chrono::milliseconds(10);

// Accepts only sample types and sizes listed here; 24-bit audio and signed 8-bit, for example,
// make setup() fail.
bool isPlainPcm(const QAudioFormat& format)
{
    const int size = format.sampleSize();
    switch (format.sampleType()) {
    case QAudioFormat::UnSignedInt:
        return size == 8;
    case QAudioFormat::SignedInt:
        return size == 16 || size == 32 || size == 64;
    case QAudioFormat::Float:
        return size == 32 || size == 64;
    default:
        return false;
    }
}

} // namespace

FilterAudioPlayer::FilterAudioPlayer(QObject* parent)
    : BaseNode(parent)
    , m_buffer(kRingBytes, false)
    , m_period(std::make_unique<char[]>(kRingBytes))
{
}

// The gate and the ring are released first, since a thread blocked on either could not end. The
// device is stopped last because the worker writes to it.
FilterAudioPlayer::~FilterAudioPlayer()
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_holdPending = false;
        openGateLocked();
    }
    m_buffer.beginFlush(); // releases a putData waiting for room
    stopThread();
    stopDevice();
}

QAudioDeviceInfo FilterAudioPlayer::defDevice()
{
    return QAudioDeviceInfo::defaultOutputDevice();
}

QList<QAudioDeviceInfo> FilterAudioPlayer::devices()
{
    return QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
}

// Takes effect with the next setup(), which builds the output from it.
void FilterAudioPlayer::setDevice(const QAudioDeviceInfo& device)
{
    m_deviceInfo = device;
}

bool FilterAudioPlayer::setup(const QAudioFormat& format)
{
    if (!BaseNode::setup(format))
        return false;
    if (!isPlainPcm(format)) {
        setError(QStringLiteral("Unsupported audio format."));
        return false;
    }
    releaseOutput();
    m_deviceFailed = false;

    if (m_deviceInfo.isNull()) {
        setError(QStringLiteral("Cannot open audio device"));
        return false;
    }

    // Only the channel count of the preferred format is used; size and type are replaced by 16-bit
    // signed below. The sample rate is not compared, so the source's rate is kept.
    QAudioFormat preferred = m_deviceInfo.preferredFormat();
    m_outputFormat = format;
    qDebug() << "Desired format " << format;
    qDebug() << "Preferred format " << preferred;
    preferred.setSampleSize(16);
    preferred.setSampleType(QAudioFormat::SignedInt);

    // Left released when the formats agree, which lets putData() pass blocks through unchanged.
    m_converter.release();
    if (format.channelCount() != preferred.channelCount() || format.sampleSize() != preferred.sampleSize()
        || format.sampleType() != preferred.sampleType()) {
        if (preferred.channelCount() <= 0) {
            setError(QStringLiteral("Cannot open audio device"));
            return false;
        }
        m_outputFormat.setChannelCount(preferred.channelCount());
        m_outputFormat.setSampleSize(16);
        m_outputFormat.setSampleType(QAudioFormat::SignedInt);
        QString error;
        const auto rate = static_cast<unsigned>(format.sampleRate());
        if (!m_converter.init(rate, static_cast<unsigned>(format.channelCount()),
                              FFMpegWrapper::QtSampleType2AVSampleFormat(format.sampleType(), format.sampleSize()),
                              rate, static_cast<unsigned>(preferred.channelCount()), AV_SAMPLE_FMT_S16, error)) {
            setError(error);
            return false;
        }
    }

    m_output = new QAudioOutput(m_deviceInfo, m_outputFormat, this);
    // For 16-bit stereo at 48000 Hz this asks for 19200 bytes.
    m_output->setBufferSize(m_outputFormat.bytesForDuration(kDeviceBufferUs));
    connect(m_output, &QAudioOutput::stateChanged, this, &FilterAudioPlayer::handleStateChanged);
    return true;
}

QAudioFormat FilterAudioPlayer::getAudioFormat() const
{
    return m_outputFormat;
}

// The signal is cut before the deletion, which waits for the event loop, so the old output can no
// longer report states to this node.
void FilterAudioPlayer::releaseOutput()
{
    if (!m_output)
        return;
    stopDevice();
    m_output->disconnect(this);
    m_output->deleteLater();
    m_output = nullptr;
}

// m_device is set only after success, so a null m_device means that nothing can be written.
bool FilterAudioPlayer::startDevice()
{
    QIODevice* device = m_output->start();
    // Some back ends hand out a device and only flag the failure.
    if (!device || m_output->error() == QAudio::OpenError) {
        const QAudio::Error error = m_output->error();
        qDebug() << "Cannot open audio device, error: " << error;
        m_output->stop();
        markDeviceFailed(QStringLiteral("Cannot open audio device, error: %1").arg(static_cast<int>(error)));
        return false;
    }
    m_device = device;
    return true;
}

// m_device is cleared first, so handleStateChanged() can tell this stop from a device that failed.
// reset() drops the audio still queued, which must not be heard after a seek.
void FilterAudioPlayer::stopDevice()
{
    if (!m_output || !m_device)
        return;
    m_device = nullptr;
    m_output->reset();
    m_output->stop();
}

// Makes putData() refuse data and workerLoop() do nothing. setup(), stop() and endFlush() clear
// the failure again.
void FilterAudioPlayer::markDeviceFailed(const QString& error)
{
    setError(error);
    m_deviceFailed = true;
    m_eosReached = true; // nothing more will come out of this sink
    m_buffer.beginFlush(); // a putData waiting for room gives up
}

// The caller holds m_stateMutex. Waiting gives it up meanwhile, which the worker needs to report
// that its write step is over.
void FilterAudioPlayer::waitForWriteStepLocked(std::unique_lock<std::mutex>& lock)
{
    m_gateChanged.wait(lock, [this] { return !m_writing; });
}

void FilterAudioPlayer::openGateLocked()
{
    m_gateClosed = false;
    m_gateChanged.notify_all();
}

// The base class starts only after the device is ready, so a device that will not start leaves the
// playback state alone.
bool FilterAudioPlayer::play()
{
    if (!m_output)
        return false;
    if (playbackState() == PlaybackState::Playing)
        return true;

    switch (m_output->state()) {
    // The device already runs, as pause() starts it too. A hold left by a seek is lifted;
    // otherwise a write step under way is awaited before m_skimPass is cleared.
    case QAudio::ActiveState:
    case QAudio::IdleState: {
        std::unique_lock<std::mutex> lock(m_stateMutex);
        if (m_holdPending) {
            m_holdPending = false;
            m_pauseAfterSeek = false;
            openGateLocked();
        } else {
            waitForWriteStepLocked(lock);
        }
        m_skimPass = false;
        break;
    }
    case QAudio::SuspendedState:
        if (m_device)
            m_output->resume();
        else if (!startDevice())
            return false;
        break;
    case QAudio::StoppedState:
        if (!startDevice())
            return false;
        break;
    case QAudio::InterruptedState:
        return false;
    }
    return BaseNode::play();
}

// Does not suspend the device: while paused, workerLoop() simply writes nothing, except for the
// one step a skim allows.
bool FilterAudioPlayer::pause()
{
    if (!m_output)
        return false;
    if (playbackState() == PlaybackState::Paused)
        return true;
    const QAudio::State state = m_output->state();
    assert(state != QAudio::SuspendedState && "the audio output is never suspended");
    if (state == QAudio::InterruptedState)
        return false;
    // Started without data, so the device idles while the ring fills.
    if (state == QAudio::StoppedState && !startDevice())
        return false;
    return BaseNode::pause();
}

// Blocked threads are released before the base class stops, and the device is stopped before the
// ring is emptied. endFlush() on the ring comes last, so it takes data again for the next run.
void FilterAudioPlayer::stop()
{
    if (playbackState() != PlaybackState::Stopped) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_holdPending = false;
        m_pauseAfterSeek = false;
        openGateLocked();
    }
    m_buffer.beginFlush(); // releases a putData waiting for room
    BaseNode::stop();
    stopDevice();
    m_buffer.reset(&m_ringMutex);
    m_buffer.endFlush();
    m_position = 0;
    m_skimPass = false;
    m_deviceFailed = false;
}

// When this returns, no write to the device is under way and none can start until the gate opens.
// The ring is flushed before the wait, so that a blocked putData() gets out.
void FilterAudioPlayer::beginFlush()
{
    BaseNode::beginFlush();
    m_buffer.beginFlush();
    std::unique_lock<std::mutex> lock(m_stateMutex);
    m_pauseAfterSeek = false;
    waitForWriteStepLocked(lock);
    m_gateClosed = true;
}

// A normal seek drops the queued sound and restarts the device. While skimming, device and ring
// are kept, and in pause one write step is let through so that the new position can be heard.
void FilterAudioPlayer::endFlush(long long startFrame)
{
    const bool stopped = playbackState() == PlaybackState::Stopped;
    bool restart = false;
    if (!isSkimming()) {
        // What the device still holds belongs to the old position.
        stopDevice();
        m_buffer.reset(&m_ringMutex);
        restart = !stopped && m_output;
    } else {
        if (playbackState() == PlaybackState::Paused)
            m_skimPass = true;
        if (!stopped)
            m_pauseAfterSeek = false;
    }
    m_buffer.endFlush();
    // Counts from the seek, not from the start of the file; the start frame goes to the base
    // class.
    m_position = 0;
    m_deviceFailed = false;
    BaseNode::endFlush(startFrame);
    // After m_deviceFailed was cleared, so a failure to start is not wiped out.
    if (restart)
        startDevice();

    std::lock_guard<std::mutex> lock(m_stateMutex);
    // beginFlush() clears this flag, so it counts only if set between the two calls.
    // resumeThread(), play() or stop() then lifts the hold.
    if (m_pauseAfterSeek) {
        m_holdPending = true; // stays closed until the first picture after the seek
    } else {
        m_holdPending = false;
        openGateLocked();
    }
}

// Blocks while the ring is full. Returns false without an output, during a flush or after a device
// failure.
bool FilterAudioPlayer::putData(const void* data, unsigned bytes, bool decodedAudio, int, bool eos)
{
    if (!m_output || m_flushing || m_deviceFailed)
        return false;
    assert(decodedAudio && "decodedAudio == true");

    const char* block = static_cast<const char*>(data);
    unsigned blockBytes = bytes;
    if (m_converter.initialized() && bytes > 0) {
        const int inFrameBytes = m_format.bytesPerFrame();
        const int outFrameBytes = m_outputFormat.bytesPerFrame();
        // For example, 4096 bytes of 32-bit float stereo are 512 frames and become 2048 bytes of
        // 16-bit stereo.
        const unsigned frames = bytes / static_cast<unsigned>(inFrameBytes);
        const long long outFrames = m_converter.getDstFramesAmount(frames);
        const long long needed = outFrames * outFrameBytes;
        if (m_scratch.size() < needed)
            m_scratch.resize(static_cast<int>(needed));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_scratch.data())};
        const uint8_t* in[1] = {static_cast<const uint8_t*>(data)};
        const int converted = m_converter.convert(out, in, static_cast<int>(frames));
        block = m_scratch.constData();
        // With nothing converted the block counts as empty, but an end of stream is still handled
        // below.
        blockBytes = converted > 0 ? static_cast<unsigned>(converted * outFrameBytes) : 0;
    }

    // In pieces, so that a block larger than the ring still fits in the end.
    const unsigned frameBytes = static_cast<unsigned>(m_outputFormat.bytesPerFrame());
    // Half the ring, rounded down to whole frames: 16384 bytes for frames of 4 bytes, 16380 for
    // frames of 12.
    const unsigned maxPiece = std::max(frameBytes, kRingBytes / 2 / frameBytes * frameBytes);
    for (unsigned done = 0; done < blockBytes;) {
        const unsigned piece = std::min(maxPiece, blockBytes - done);
        // A push cut short by a flush is no error, as its data belongs to the old position; only a
        // failed device gives false.
        if (!m_buffer.pushBack(block + done, piece, -1, &m_ringMutex))
            return !m_deviceFailed;
        done += piece;
    }

    if (eos) {
        m_buffer.setEOS();
        // Nothing is left to play, so the end is reached here rather than after a last write.
        if (bytes == 0 && m_buffer.getDataSize(&m_ringMutex) == 0)
            m_eosReached = true;
    }
    return true;
}

// A sink has no data to hand on.
bool FilterAudioPlayer::getData(void*, unsigned, unsigned& bytes, bool&, int&, bool&)
{
    bytes = 0;
    return false;
}

// Frames handed to the device since the last flush; what is heard lags by the device's buffer.
long long FilterAudioPlayer::getCurrentPosition()
{
    return m_device ? m_position.load() : 0;
}

// Seconds of audio the full ring holds, without the device's own buffer.
double FilterAudioPlayer::GetLatency()
{
    if (!m_outputFormat.isValid())
        return 0.0;
    return static_cast<double>(kRingBytes) / m_outputFormat.bytesForDuration(1000000);
}

// One step of the node thread; true means that a round of writing was completed, false that there
// was nothing to do or it had to break off.
bool FilterAudioPlayer::workerLoop()
{
    if (!m_output || !m_device || m_eosReached || m_deviceFailed)
        return false;
    if (playbackState() == PlaybackState::Paused && !m_skimPass)
        return false;

    {
        std::unique_lock<std::mutex> lock(m_stateMutex);
        while (m_gateClosed) {
            if (playbackState() == PlaybackState::Stopped || m_flushing)
                return false;
            m_gateChanged.wait_for(lock, kGatePoll);
        }
        // Set under the same lock that saw the gate open, so beginFlush() either finds the step
        // under way or closes the gate before it.
        m_writing = true;
    }
    // Clears m_writing on every way out, early returns included; otherwise beginFlush() would wait
    // forever.
    struct WriteStep
    {
        FilterAudioPlayer* node;
        ~WriteStep()
        {
            std::lock_guard<std::mutex> lock(node->m_stateMutex);
            node->m_writing = false;
            node->m_gateChanged.notify_all();
        }
    } step{this};

    // Looked at again because the device may have been stopped while the gate was closed.
    QIODevice* device = m_device;
    if (!device)
        return false;

    const unsigned frameBytes = static_cast<unsigned>(m_outputFormat.bytesPerFrame());
    const unsigned free = static_cast<unsigned>(std::max(0, m_output->bytesFree()));
    unsigned period = static_cast<unsigned>(std::max(0, m_output->periodSize()));
    // A period above the ring's size could never fill up. The lower limit of one frame also
    // prevents a division by zero when the device reports no period.
    period = std::min(period, kRingBytes / frameBytes * frameBytes);
    period = std::max(period, frameBytes);
    const unsigned available = m_buffer.getDataSize(&m_ringMutex);
    const bool ended = m_buffer.isEOS();

    // Short rests wait for more data, unless the stream has ended and no more will come.
    if (available < period && !ended)
        return false;
    const QAudio::State state = m_output->state();
    if (state != QAudio::ActiveState && state != QAudio::IdleState && !m_skimPass)
        return false;

    // With a period of 4096, 10000 bytes available and 9000 free, two periods are written. After
    // the end, 1000 available and 5000 free give one piece of 1000.
    const unsigned k = std::min(available, free);
    unsigned writes = 0;
    unsigned pieceBytes = period;
    if (k < period) {
        if (!(ended && free > available))
            return false;
        writes = 1;
        pieceBytes = available; // the last, shorter piece
    } else {
        writes = k / period;
    }

    for (unsigned i = 0; i < writes; ++i) {
        unsigned read = 0;
        bool eos = false;
        // Reading leaves the data in the ring; popFront() below removes only what the device took,
        // so a partial write loses nothing.
        if (!m_buffer.readFront(m_period.get(), pieceBytes, -1, &m_ringMutex, read, eos))
            return false;
        const qint64 written = read > 0 ? device->write(m_period.get(), read) : 0;
        if (written < 0) {
            markDeviceFailed(QStringLiteral("Cannot write to audio device, error: %1")
                                 .arg(static_cast<int>(m_output->error())));
            return false;
        }
        m_buffer.popFront(static_cast<unsigned>(written), 0, &m_ringMutex);
        m_position += written / frameBytes;
        // The end counts only when the device has taken the whole last piece.
        if (eos && written == read) {
            m_eosReached = true;
            break;
        }
        if (written < read)
            break; // the device took less than it offered; the rest waits for the next step
    }
    // A skim in pause is good for one step; the next one stops at the pause test above.
    m_skimPass = false;
    return true;
}

// Lifts the hold endFlush() leaves after a seek that is to end in pause; without such a hold it
// does nothing.
void FilterAudioPlayer::resumeThread()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_holdPending)
        return;
    m_holdPending = false;
    m_pauseAfterSeek = false;
    openGateLocked();
}

// stopDevice() clears m_device before it stops the output, so a stop requested by this node fails
// the test below and is not taken for a fault.
void FilterAudioPlayer::handleStateChanged(QAudio::State state)
{
    // A device that stops by itself with an error (unplugged, server gone)
    // will take no more data; report it rather than let the run hang.
    if (state == QAudio::StoppedState && m_device && m_output
        && (m_output->error() == QAudio::IOError || m_output->error() == QAudio::FatalError))
        markDeviceFailed(QStringLiteral("Cannot write to audio device, error: %1")
                             .arg(static_cast<int>(m_output->error())));
}
