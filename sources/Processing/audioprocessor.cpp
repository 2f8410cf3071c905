// Effect units first: some of their headers bring TBB, which must precede Qt.
#include "AudioUnit.h"
#include "DeclipUnit.h"
#include "DenoiseUnit.h"
#include "Frisset.h"
#include "Plosik.h"
#include "ReverixAI.h"
#include "Zephrin.h"

#include "audioprocessor.h"

#include "ffmpegaudioconverter.h"
#include "filteraudioplayer.h"
#include "filteraudiounit.h"
#include "filtergain.h"
#include "filtervideosourcefile.h"
#include "filtervideotargetfile.h"
#include "statnode.h"
#include "videoplayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {
// Pause of the processing loop when the source has nothing to give or the chain has ended; without
// it the loop would spin on a full core.
constexpr auto kPassSleep = std::chrono::milliseconds(10);
// Frames asked of the source in one pass, and the capacity of the work buffers. For 16-bit stereo
// that is 1024 raw bytes and 2048 bytes as floats.
constexpr unsigned kBlockFrames = 256;
constexpr unsigned kResultTapBytes = 524288;

// Serves as the input format of toFloat and the output format of fromFloat, so a block leaves the
// chain in the sample format it came in with.
AVSampleFormat avFormatOf(const QAudioFormat& format)
{
    return FFMpegWrapper::QtSampleType2AVSampleFormat(format.sampleType(), format.sampleSize());
}
} // namespace

// One effect of the chain: how it is made, where the engine keeps it and
// what it needs for a rate. The chain's order is this list's.
struct AudioProcessor::EffectKind
{
    // A plain function pointer, filled from makeUnit<T>, so the table needs no unit object until
    // initNodes() asks for one.
    std::unique_ptr<AUBase> (*make)();
    // Points to the engine's member that borrows the node; initNodes() writes through it, so no
    // per-effect branch is needed there.
    FilterAudioUnit* AudioProcessor::*slot;
    // Needs no unit object, which lets memoryNeed() judge a track before anything is allocated for
    // it.
    MemoryNeed (*need)(unsigned int sampleRate);
};

namespace {
template <typename Unit>
std::unique_ptr<AUBase> makeUnit()
{
    return std::make_unique<Unit>();
}

// 20 s of float samples, which the waveform reads ahead.
unsigned sourceTapBytes(const QAudioFormat& format)
{
    // The factor 80 is 20 s times 4 bytes per float: stereo at 48000 Hz gives 2 * 48000 * 80 =
    // 7,680,000 bytes. Only channels and rate are read, so the source's format and the chain's
    // float format give the same size.
    return static_cast<unsigned>(format.channelCount()) * static_cast<unsigned>(format.sampleRate()) * 80;
}

// In the decimal gigabytes that file managers and system monitors show.
QString gigabytes(std::uint64_t bytes)
{
    return QString::number(static_cast<double>(bytes) / 1e9, 'f', 1);
}
} // namespace

// Built once, on first use. Samples pass through the effects in this order, Zephrin first and
// Evenor last. A new entry also needs its slot member cleared in releaseGraph(), or that pointer
// would outlive its node.
const std::vector<AudioProcessor::EffectKind>& AudioProcessor::effectKinds()
{
    static const std::vector<EffectKind> kinds = {
        {makeUnit<Zephrin>, &AudioProcessor::m_zephrin, &Zephrin::memoryNeed},
        {makeUnit<Plosik>, &AudioProcessor::m_plosik, &Plosik::memoryNeed},
        {makeUnit<Frisset>, &AudioProcessor::m_frisset, &Frisset::memoryNeed},
        {makeUnit<DenoiseUnit>, &AudioProcessor::m_hushara, &DenoiseUnit::memoryNeed},
        {makeUnit<ReverixAU>, &AudioProcessor::m_reverix, &ReverixAU::memoryNeed},
        {makeUnit<ReverixAI>, &AudioProcessor::m_reverixAI, &ReverixAI::memoryNeed},
        {makeUnit<Evenor>, &AudioProcessor::m_evenor, &Evenor::memoryNeed},
    };
    return kinds;
}

// Adds up the source's ring, the 20 s waveform tap and, for each effect, the unit's and its node's
// need. The effects are asked by rate alone; the channel count enters at chain.bytes(). A format
// without channels or rate yields 0 and so passes the budget check in setSourceFile().
std::uint64_t AudioProcessor::memoryNeed(const QAudioFormat& format)
{
    const int channels = format.channelCount();
    const int rate = format.sampleRate();
    if (channels <= 0 || rate <= 0)
        return 0;
    MemoryNeed chain;
    for (const EffectKind& kind : effectKinds())
        chain += kind.need(static_cast<unsigned>(rate)) + FilterAudioUnit::nodeNeed();
    // The nodes' fixed rings and the networks, which no track changes, live
    // in the room the budget leaves.
    return static_cast<std::uint64_t>(FilterVideoSourceFile::ringBytes(format)) + sourceTapBytes(format)
        + chain.bytes(static_cast<unsigned>(channels));
}

// The timer is only prepared here. It starts in initNodes() when a player is made and stops in
// releaseGraph(), so a change of the default device is noticed within about half a second while a
// player exists.
AudioProcessor::AudioProcessor(QObject* parent)
    : QThread(parent)
{
    m_deviceTimer.setInterval(500);
    connect(&m_deviceTimer, &QTimer::timeout, this, &AudioProcessor::checkAudioDevices);
}

AudioProcessor::~AudioProcessor()
{
    // Joins the processing thread first, since it uses the nodes through plain pointers.
    stop();
    m_deviceTimer.stop();
    // The source goes before the video player because it was given a plain pointer to it by
    // setVideoPlayer().
    m_source.reset();
    m_video.reset();
    m_writer.reset();
    m_player.reset();
    m_gain.reset();
    m_sourceStat.reset();
    m_resultStat.reset();
    m_chain.clear();
}

FilterAudioPlayer* AudioProcessor::getAudioPlayerNode() const
{
    // The cast relies on initNodes() storing nothing but a FilterAudioPlayer in m_player. Without
    // a player the result is null.
    return static_cast<FilterAudioPlayer*>(m_player.get());
}

VideoPlayer* AudioProcessor::getVideoPlayerNode() const
{
    return static_cast<VideoPlayer*>(m_video.get());
}

QString AudioProcessor::getError() const
{
    // The text is written by the processing thread as well as by callers, so it is read under the
    // lock and returned as a copy.
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_error;
}

void AudioProcessor::setError(const QString& text)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_error = text;
}

// Drops the old source before opening the new one, so after a failed open the engine has no source
// and getStreams() is empty. The nodes are not touched: they stay set up for the previous format
// until initNodes() is called again.
bool AudioProcessor::setSourceFile(const QString& path, bool decodeAudio, bool decodeVideo)
{
    if (m_state != static_cast<int>(PlaybackState::Stopped))
        stop();
    m_source.reset();
    m_video.reset();
    m_streamToDecode = -1;
    auto source = std::make_unique<FilterVideoSourceFile>();
    // The check answers with an empty string for a track within the budget, otherwise with the
    // message for the user. It captures nothing, so it may outlive this call.
    source->setTrackCheck([](const QAudioFormat& format) {
        const std::uint64_t need = memoryNeed(format);
        if (need <= kMemoryBudget)
            return QString();
        return QStringLiteral("The audio track has %1 channels at %2 Hz: processing it would take %3 GB of "
                              "memory, more than the %4 GB allowed.")
            .arg(format.channelCount())
            .arg(format.sampleRate())
            .arg(gigabytes(need), gigabytes(kMemoryBudget));
    });
    const int result = source->open(path, decodeAudio, decodeVideo);
    // 1 is the success code. -2 gets its own message here; other codes take their text from the
    // source that failed, which is destroyed on return.
    if (result == 1) {
        m_source = std::move(source);
        m_streamToDecode = m_source->getBaseAudioStream();
        if (decodeVideo) {
            auto video = std::make_unique<VideoPlayer>();
            m_source->setVideoPlayer(video.get());
            m_video = std::move(video);
        }
        return true;
    }
    setError(result == -2 ? QStringLiteral("The selected video file doesn't contain audio tracks.") : source->getError());
    return false;
}

QList<FFMpegWrapper::FFMpegStreamInfo> AudioProcessor::getStreams() const
{
    return m_source ? m_source->getStreams() : QList<FFMpegWrapper::FFMpegStreamInfo>();
}

// A missing source or a negative index is refused without an error text; a refusal by the source
// is passed on through setError().
bool AudioProcessor::setStreamToDecode(int index)
{
    if (!m_source || index < 0)
        return false;
    m_streamToDecode = index;
    QString text;
    if (!m_source->setBaseAudioStream(static_cast<unsigned>(index), text)) {
        setError(text);
        return false;
    }
    return true;
}

QAudioFormat AudioProcessor::audioFormat() const
{
    // Without a source this is a default QAudioFormat, which is not valid; processItems() and
    // checkAudioDevices() test for that.
    return m_source ? m_source->getAudioFormat() : QAudioFormat();
}

// Returns frames and fills in seconds. Without a source, seconds is left as the caller set it.
long long AudioProcessor::duration(double& seconds) const
{
    if (!m_source)
        return 0;
    const long long frames = m_source->getDuration();
    const int rate = m_source->getAudioFormat().sampleRate();
    seconds = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
    return frames;
}

long long AudioProcessor::sourceStartFrame() const
{
    return m_source ? m_source->getStartFrame() : 0;
}

long long AudioProcessor::getStartFrame(double* seconds) const
{
    if (!m_source)
        return 0;
    // seconds may be null when the caller wants the frame alone.
    if (seconds)
        *seconds = m_source->getStartPosition();
    return m_source->getStartFrame();
}

// Tells whether the last run met the end of the audio before the file's declared length.
// processItems() sets the mark to -1 at the start of a run. A mark of 480000 at 48000 Hz gives
// readSeconds = 10.
bool AudioProcessor::sourceEndedEarly(double& readSeconds, double& declaredSeconds) const
{
    const long long readEnd = m_sourceEarlyEnd;
    const int rate = audioFormat().sampleRate();
    if (readEnd < 0 || rate <= 0)
        return false;
    readSeconds = static_cast<double>(readEnd) / rate;
    duration(declaredSeconds);
    return true;
}

// Destroys the player, gain, taps and effects, so the processing thread must have ended. The
// source, video player and writer stay; the writer has its own removal in disableWriter().
void AudioProcessor::releaseGraph()
{
    m_deviceTimer.stop();
    m_player.reset();
    m_gain.reset();
    m_sourceStat.reset();
    m_resultStat.reset();
    m_chain.clear();
    // These pointers only borrow nodes owned by m_chain, which has just been emptied.
    m_hushara = m_reverix = m_reverixAI = m_evenor = m_zephrin = m_plosik = m_frisset = nullptr;
}

// Rebuilds the graph for the current source, with the parts the flags ask for. The old graph is
// released before anything can fail, so after a failed player setup no node of either graph is
// left.
bool AudioProcessor::initNodes(bool withPlayer, bool withSourceStat, bool withResultStat, bool withEffects)
{
    if (!m_source)
        return false;
    // The graph is rebuilt under a running processing thread never.
    if (m_state != static_cast<int>(PlaybackState::Stopped))
        stop();
    releaseGraph();

    const QAudioFormat sourceFormat = m_source->getAudioFormat();
    // Samples travel as 32-bit float between the converters, so the gain and both taps are set up
    // for that. The player receives converted blocks and is set up with the source's format.
    QAudioFormat chainFormat = sourceFormat;
    chainFormat.setSampleType(QAudioFormat::Float);
    chainFormat.setSampleSize(32);

    if (withPlayer) {
        if (!sourceFormat.isValid()) {
            setError(QStringLiteral("Unsupported audio format"));
            return false;
        }
        auto player = std::make_unique<FilterAudioPlayer>();
        const QAudioDeviceInfo device = FilterAudioPlayer::defDevice();
        player->setDevice(device);
        if (!player->setup(sourceFormat)) {
            setError(QStringLiteral("Cannot open audio device"));
            return false;
        }
        m_player = std::move(player);
        // Remembered for checkAudioDevices(), which compares names to detect a new default device.
        m_deviceName = device.deviceName();
        m_deviceTimer.start();
    } else {
        // Keeps startRun() and processItems() from counting a player among the sinks.
        m_playerEnabled = false;
    }

    if (withEffects) {
        m_gain = std::make_unique<FilterGain>();
        m_gain->setup(chainFormat);
    }
    if (withSourceStat) {
        m_sourceStat = std::make_unique<StatNode>(sourceTapBytes(chainFormat));
        m_sourceStat->setup(chainFormat);
    }
    if (withResultStat) {
        m_resultStat = std::make_unique<StatNode>(kResultTapBytes);
        m_resultStat->setup(chainFormat);
    }
    if (withEffects) {
        for (const EffectKind& kind : effectKinds()) {
            auto node = std::make_unique<FilterAudioUnit>(kind.make().release());
            // The slot is filled while the node is still owned here; addAudioUnit() then moves the
            // ownership to m_chain and the borrowed pointer stays valid.
            this->*kind.slot = node.get();
            node->setup(sourceFormat);
            addAudioUnit(node.release());
        }
    }
    return true;
}

// Takes ownership of node. Call order is chain order, and it must match effectKinds().
void AudioProcessor::addAudioUnit(FilterAudioUnit* node)
{
    m_chain.emplace_back(node);
    connect(node->getAudioUnit(), &AUBase::parameterChanged, this, &AudioProcessor::onEffectParamChanged);
}

// Reaches the units that are switched off too, so one turned on later already has the right flag.
// The final 1 is the size in bytes of the bool passed.
void AudioProcessor::setUnitFlag(AudioUnitPropertyID id, bool value)
{
    for (const auto& node : m_chain)
        node->getAudioUnit()->SetProperty(id, 0, 0, &value, 1);
}

void AudioProcessor::setControlsEnabled(bool enabled)
{
    setUnitFlag(kPropertyId_ControlsEnabled, enabled);
}

// Joins the writer's own cause to the general message, when it has one.
void AudioProcessor::setWriteFailed()
{
    const QString cause = m_writer ? m_writer->getError() : QString();
    setError(cause.isEmpty() ? QStringLiteral("Transcoding failed.") : QStringLiteral("Transcoding failed. ") + cause);
}

// Brings the graph to Playing or Paused. From Stopped it also starts the processing thread;
// between Playing and Paused the thread keeps running and only the nodes change. It leaves
// m_transportGeneration alone, so the engine's own pauses and restarts do not count as the user's.
bool AudioProcessor::startRun(bool playing)
{
    const PlaybackState target = playing ? PlaybackState::Playing : PlaybackState::Paused;
    if (m_state == static_cast<int>(target))
        return true;
    if (!m_source)
        return false;
    const bool wasStopped = m_state == static_cast<int>(PlaybackState::Stopped);
    if (wasStopped)
        setError(QString()); // a new run: an earlier failure must not read as this one's
    const auto start = [playing](BaseNode* node) { return playing ? node->play() : node->pause(); };

    int sinks = 0;
    if (m_player && m_playerEnabled) {
        if (!start(m_player.get()))
            return false;
        ++sinks;
    }
    if (m_writer) {
        // Clears the mark that an earlier abort() left on this writer.
        m_writer->setAbort(false);
        m_writer->setup(m_source->getAudioFormat());
        if (!start(m_writer.get())) {
            setError(m_writer->getError());
            return false;
        }
        // The effects' controls are locked while a file is written; disableWriter() unlocks them
        // and ends offline rendering.
        if (playing)
            setControlsEnabled(false);
        // A file has no deadline: every effect does its whole work, so the
        // same source always gives the same copy, however busy the machine.
        setUnitFlag(kPropertyId_OfflineRender, true);
        ++sinks;
    }
    // processItems() emits endOfStream() when this many sinks have reached their end, so the count
    // must be in place before the thread starts.
    m_sinkCount = sinks;
    if (m_video)
        start(m_video.get());
    // Nodes start from the sinks back towards the source, so each receiver is ready before
    // something can feed it.
    for (auto it = m_chain.rbegin(); it != m_chain.rend(); ++it)
        if (!start(it->get()))
            return false;
    if (m_gain)
        start(m_gain.get());
    if (!start(m_source.get()))
        return false;
    // Set before the thread starts: its loop ends as soon as it sees Stopped.
    m_state = static_cast<int>(target);
    if (wasStopped)
        QThread::start(QThread::InheritPriority);
    return true;
}

bool AudioProcessor::play()
{
    // A new count cancels the resume that onFrameDrop() may have scheduled; otherwise a user's
    // pause could be undone by that timer.
    ++m_transportGeneration;
    return startRun(true);
}

bool AudioProcessor::pause()
{
    ++m_transportGeneration;
    return startRun(false);
}

// Halts the processing thread and joins it. The nodes are released first, because the thread may
// be waiting inside one of them and would then not see the new state. Callers hold m_seekMutex,
// and must not be on the processing thread, which cannot wait for itself.
void AudioProcessor::beginFlush()
{
    if (m_video)
        m_video->beginFlush();
    if (m_writer)
        m_writer->beginFlush();
    if (m_player)
        m_player->beginFlush();
    if (m_resultStat)
        m_resultStat->beginFlush();
    if (m_gain)
        m_gain->beginFlush();
    for (const auto& node : m_chain)
        node->beginFlush();
    if (m_sourceStat)
        m_sourceStat->beginFlush();
    if (m_source)
        m_source->beginFlush();
    m_state = static_cast<int>(PlaybackState::Stopped);
    wait();
}

// Readies the nodes again after beginFlush(), this time from the source towards the sinks, and
// hands each one the source's start frame. It starts neither the thread nor playback.
void AudioProcessor::endFlush()
{
    const long long start = sourceStartFrame();
    if (m_source)
        m_source->endFlush(start);
    if (m_sourceStat)
        m_sourceStat->endFlush(start);
    for (const auto& node : m_chain)
        node->endFlush(start);
    if (m_gain)
        m_gain->endFlush(start);
    if (m_resultStat)
        m_resultStat->endFlush(start);
    if (m_player)
        m_player->endFlush(start);
    if (m_writer)
        m_writer->endFlush(start);
    if (m_video)
        m_video->endFlush(start);
}

// The body of stop() for callers that already hold m_seekMutex. That mutex is not recursive, so
// calling stop() from them would deadlock.
void AudioProcessor::stopLocked()
{
    // With the state now Stopped, getStatData() turns new reads away, and only one already inside
    // a tap remains to be waited for.
    beginFlush();
    {
        // Waits for a statistics read in progress, which the flush has released.
        std::lock_guard<std::mutex> lock(m_stateMutex);
    }
    if (m_source)
        m_source->stop();
    for (const auto& node : m_chain)
        node->stop();
    if (m_gain)
        m_gain->stop();
    if (m_player)
        m_player->stop();
    if (m_writer)
        m_writer->stop();
    if (m_video)
        m_video->stop();
    // Leaves the nodes ready for the next startRun(), which does no flushing of its own.
    endFlush();
}

void AudioProcessor::stop()
{
    // Raised before the lock is taken, so a scheduled resume is void even while this call waits
    // for a seek to finish.
    ++m_transportGeneration;
    std::lock_guard<std::mutex> lock(m_seekMutex);
    stopLocked();
}

void AudioProcessor::abort()
{
    // The mark is set before the stop, so the writer already knows of the cancel while it is being
    // shut down.
    if (m_writer)
        m_writer->setAbort(true);
    stop();
}

void AudioProcessor::setCurrentPosition(double seconds, bool skimming, bool pauseAfterSeek)
{
    if (!m_source)
        return;
    const int rate = m_source->getAudioFormat().sampleRate();
    if (rate > 0) {
        // Rounds to the nearest frame: 1.00002 s at 48000 Hz is 48000.96 and becomes frame 48001,
        // where a plain cast would give 48000. The long long argument selects the frame overload
        // instead of calling this one again.
        setCurrentPosition(static_cast<long long>(std::llround(seconds * rate)), skimming, pauseAfterSeek);
        return;
    }
    // An engine that decodes no audio (the video preview) seeks by time.
    std::lock_guard<std::mutex> lock(m_seekMutex);
    const int previous = m_state;
    if (previous != static_cast<int>(PlaybackState::Stopped))
        beginFlush();
    m_source->seek(seconds);
    if (m_video)
        getVideoPlayerNode()->setNextFrameFirst();
    if (previous != static_cast<int>(PlaybackState::Stopped)) {
        endFlush();
        m_state = previous;
        QThread::start(QThread::InheritPriority);
    }
}

// Unlike stop(), a seek does not raise m_transportGeneration, so a resume scheduled by
// onFrameDrop() still takes place after it.
void AudioProcessor::setCurrentPosition(long long frame, bool skimming, bool pauseAfterSeek)
{
    if (!m_source)
        return;
    std::lock_guard<std::mutex> lock(m_seekMutex);
    setCurrentFrameLocked(frame, skimming, pauseAfterSeek);
}

// Seeks with m_seekMutex held. A running engine is flushed and its thread joined, the source is
// moved while nothing reads from it, and the former state returns with a new thread. On a stopped
// engine only the position and the skimming flags change.
void AudioProcessor::setCurrentFrameLocked(long long frame, bool skimming, bool pauseAfterSeek)
{
    const int previous = m_state;
    if (previous != static_cast<int>(PlaybackState::Stopped))
        beginFlush();
    // After a seek the effects have to fill up again, so the progress measured by updateFilling()
    // starts over.
    if (m_chainLatency > 0.0) {
        m_lastRatio = 0.0;
        m_elapsed = 0.0;
    }
    m_source->seekFrame(frame);
    if (m_video)
        getVideoPlayerNode()->setNextFrameFirst();
    if (m_player) {
        m_player->enableSkimming(skimming);
        // The request is only ever set here; passing false does not withdraw an earlier one.
        if (pauseAfterSeek)
            m_player->setPauseAfterSeek(true);
    }
    if (m_gain)
        m_gain->enableSkimming(skimming);
    if (previous != static_cast<int>(PlaybackState::Stopped)) {
        endFlush();
        // The state comes back before the thread starts, or the new loop would end at once.
        m_state = previous;
        QThread::start(QThread::InheritPriority);
    }
}

// Prefers the position of what is heard, then of what is written, and falls back to where the
// source is being read. The first two count from the start of the audio, so the source's start
// frame is added: start 4800 plus 48000 played is frame 52800, or 1.1 s at 48000 Hz.
long long AudioProcessor::currentPosition(double& seconds) const
{
    if (!m_source) {
        seconds = 0.0;
        return 0;
    }
    const int rate = m_source->getAudioFormat().sampleRate();
    long long frames = 0;
    if (m_player && m_playerEnabled) {
        frames = sourceStartFrame() + m_player->getCurrentPosition();
        const int playerRate = m_player->getAudioFormat().sampleRate();
        seconds = playerRate > 0 ? static_cast<double>(frames) / playerRate : 0.0;
        return frames;
    }
    if (m_writer)
        frames = sourceStartFrame() + m_writer->getCurrentPosition();
    else
        frames = m_source->getCurrentPosition();
    seconds = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
    return frames;
}

// Reads samples for display from a tap: the one before the effects if it exists, else the one
// after them. startFrame is on the source's own timeline. Returns false without a tap or source
// and while stopped.
bool AudioProcessor::getStatData(long long startFrame, void* data, unsigned maxBytes, unsigned& bytes, bool& eos)
{
    StatNode* tap = m_sourceStat ? m_sourceStat.get() : m_resultStat.get();
    if (!tap || !m_source)
        return false;
    // Whole frames throughout: a position that went through seconds and back
    // could miss by one frame and force a seek on every read.
    const long long tapFrame = tap->getCurrentPosition() + sourceStartFrame();
    // A jump is first tried within what the tap holds. Only if the tap refuses is the whole engine
    // moved, which interrupts playback or writing. With a source start of 1000, a request for
    // frame 6000 is offset 5000 in the tap.
    if (tapFrame != startFrame && !tap->seekFrame(startFrame - sourceStartFrame() + tap->startFrame())) {
        std::lock_guard<std::mutex> lock(m_seekMutex);
        setCurrentFrameLocked(startFrame, false, false);
    }
    // Taken only after the seek lock has been released. stopLocked() takes this mutex while
    // holding m_seekMutex, so taking them here in the opposite order could deadlock.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_state == static_cast<int>(PlaybackState::Stopped))
        return false;
    bytes = 0;
    bool isAudio = true;
    int streamIndex = 0;
    return tap->getData(data, maxBytes, bytes, isAudio, streamIndex, eos);
}

// The current writer is replaced only once the new file has been opened. The source and the stream
// to decode must be chosen before, since both are passed on here.
bool AudioProcessor::setTargetFile(const QString& path)
{
    auto writer = std::make_unique<FilterVideoTargetFile>();
    if (!writer->open(path)) {
        setError(QStringLiteral("Unsupported file format"));
        return false;
    }
    writer->setStreams(getStreams(), m_source ? m_source->getTags() : MediaTags(), m_streamToDecode);
    m_writer = std::move(writer);
    return true;
}

// Call it with the engine stopped: processItems() keeps a plain pointer to the writer for its
// whole run.
void AudioProcessor::disableWriter()
{
    if (!m_writer)
        return;
    m_writer.reset();
    setControlsEnabled(true);
    setUnitFlag(kPropertyId_OfflineRender, false);
}

void AudioProcessor::setOutGainDb(double dB)
{
    if (m_gain)
        m_gain->setOutGainDb(dB);
    Q_EMIT anyParameterChanged();
}

double AudioProcessor::getAudioLevelDb() const
{
    return m_gain ? m_gain->getAudioLevelDb() : 0.0;
}

// Every change is passed on as anyParameterChanged(); the rest matters only when there is an
// enabled player. Switching an effect on or off also alters the chain's latency, while other
// parameters just restart the progress measurement.
void AudioProcessor::onEffectParamChanged(int paramIndex, float, void*)
{
    Q_EMIT anyParameterChanged();
    if (!m_player || !m_playerEnabled)
        return;
    if (paramIndex == kParameterId_OnOff) {
        if (m_state == static_cast<int>(PlaybackState::Paused)) {
            // Re-prime the paused graph so the new chain is heard at once.
            double seconds = 0.0;
            const long long position = currentPosition(seconds);
            {
                std::lock_guard<std::mutex> lock(m_seekMutex);
                // Without this stop, startRun(false) would find the state already Paused and
                // return at once. stopLocked() is used rather than stop() so that a resume
                // scheduled by onFrameDrop() stays valid. The position is read beforehand, as the
                // stop resets the nodes.
                stopLocked();
                setCurrentFrameLocked(position, false, false);
            }
            startRun(false);
        }
        // Only effects that are on count, because processItems() bypasses the others. A player at
        // 0.2 s with two active effects of 0.5 s and 1.0 s gives 1.7 s.
        double latency = m_player->GetLatency();
        for (const auto& node : m_chain)
            if (node->getAudioUnit()->GetParameter(kParameterId_OnOff) > 0.0f)
                latency += node->GetLatency();
        m_chainLatency = latency;
        m_lastRatio = 0.0;
        m_elapsed = 0.0;
    } else if (m_state != static_cast<int>(PlaybackState::Stopped)) {
        m_lastRatio = 0.0;
        m_elapsed = 0.0;
    }
}

// Pauses for lag seconds so that what fell behind can catch up, then plays on; a lag of 0.25 waits
// 250 ms. Further drops reported during the pause are ignored, since the state is no longer
// Playing.
void AudioProcessor::onFrameDrop(double lag)
{
    if (!m_player || m_state != static_cast<int>(PlaybackState::Playing))
        return;
    startRun(false);
    // Resume only when nobody touched the transport while we waited.
    const unsigned generation = m_transportGeneration;
    QTimer::singleShot(static_cast<int>(std::floor(lag * 1000.0)), this, [this, generation] {
        if (generation == m_transportGeneration && m_state == static_cast<int>(PlaybackState::Paused))
            startRun(true);
    });
}

// Moves playback to the new default device. A running engine is stopped, the player is set up
// anew, and the run continues at the same frame in the same state, playing or paused.
void AudioProcessor::checkAudioDevices()
{
    if (!m_player)
        return;
    const QAudioDeviceInfo device = FilterAudioPlayer::defDevice();
    if (device.deviceName() == m_deviceName)
        return;
    const QAudioFormat format = audioFormat();
    // m_deviceName is not updated on this path, so the next tick of the timer looks again.
    if (!format.isValid())
        return;
    const int previous = m_state;
    long long position = 0;
    const bool wasRunning = m_playerEnabled && previous != static_cast<int>(PlaybackState::Stopped);
    if (wasRunning) {
        double seconds = 0.0;
        position = currentPosition(seconds);
        // The lock ends with this block, before setCurrentPosition() takes the same mutex.
        std::lock_guard<std::mutex> lock(m_seekMutex);
        stopLocked();
    }
    getAudioPlayerNode()->setDevice(device);
    getAudioPlayerNode()->setup(format);
    m_deviceName = device.deviceName();
    if (wasRunning) {
        setCurrentPosition(position, false, false);
        startRun(previous == static_cast<int>(PlaybackState::Playing));
    }
}

// Reports how far the chain's latency has been filled, as elapsed audio time over latency. The
// latency must not be zero; processItems() checks that before calling.
void AudioProcessor::updateFilling(unsigned floatBytes, int channels, int rate)
{
    if (channels <= 0 || rate <= 0)
        return;
    const double latency = m_chainLatency;
    // Bytes to seconds: 2048 bytes of stereo floats are 256 frames, or about 5.3 ms at 48000 Hz.
    const double d = static_cast<double>(floatBytes / 4 / static_cast<unsigned>(channels)) / rate;
    const double elapsed = m_elapsed + d;
    m_elapsed = elapsed;
    const double ratio = elapsed / latency;
    const double last = m_lastRatio;
    bool report = false;
    // Reports steps of at least one percent, and none within the first second. With 4 s of latency
    // a block of 5.3 ms adds 0.13 percent, so about every eighth block reports. The other branch
    // catches the moment the ratio passes 1 in a smaller step.
    if ((ratio - last) * 100.0 >= 1.0)
        report = elapsed > 1.0;
    else
        report = elapsed > 1.0 && last < 1.0 && ratio > 1.0;
    if (report) {
        Q_EMIT processingLatency(ratio);
        m_lastRatio = ratio;
    }
    // Past 1 the last ratio follows each block, so small steps no longer add up to a report.
    if (ratio > 1.0)
        m_lastRatio = ratio;
}

// Gives the text of the first failed node, looking at the source, then the effects in order, then
// the player; an empty string means no failure. The writer is not asked, because its failures show
// in the result of putData().
QString AudioProcessor::nodeFailure() const
{
    const auto failure = [](const BaseNode* node) { return node && node->failed() ? node->getError() : QString(); };
    QString text = failure(m_source.get());
    for (auto it = m_chain.begin(); text.isEmpty() && it != m_chain.end(); ++it)
        text = failure(it->get());
    return text.isEmpty() ? failure(m_player.get()) : text;
}

void AudioProcessor::run()
{
    // Nothing is left to carry the run on after an exception: report it and
    // end the run, as when the converters cannot be made.
    const auto fail = [this](const QString& text) {
        // The text and the stopped state are set before the signals go out, so a receiver that
        // asks getError() finds the reason.
        setError(text);
        if (m_writer)
            m_writer->abandonOutput(text);
        m_state = static_cast<int>(PlaybackState::Stopped);
        Q_EMIT error();
        Q_EMIT endOfStream();
    };
    try {
        // An exception that left run() would end the whole program, so the processing happens
        // inside this try. std::bad_alloc derives from std::exception and therefore has to be
        // caught first.
        processItems();
    } catch (const std::bad_alloc&) {
        fail(BaseNode::kOutOfMemory);
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
}

// The processing thread's work. Each pass reads a block, converts it to float, feeds the source
// tap, walks the active effects, applies the gain, feeds the result tap, converts back and hands
// the block to player and writer. Packets that are not audio skip the chain. At the end of the
// source the loop goes on with empty blocks until the effects have given out what they hold.
void AudioProcessor::processItems()
{
    m_sourceEarlyEnd = -1;
    const QAudioFormat format = m_source ? m_source->getAudioFormat() : QAudioFormat();
    const bool audio = format.isValid();
    const int channels = audio ? format.channelCount() : 0;
    const int rate = audio ? format.sampleRate() : 0;
    const unsigned frameBytes = audio ? static_cast<unsigned>(format.sampleSize() / 8 * channels) : 0;
    // Even without audio a buffer is needed, since other packets arrive in it as a pointer.
    std::vector<uint8_t> raw(audio ? kBlockFrames * frameBytes : 1024);
    std::vector<float> floats(audio ? kBlockFrames * static_cast<unsigned>(channels) : 0, 0.0f);
    const unsigned floatCapacity = static_cast<unsigned>(floats.size() * sizeof(float));
    const int streamToDecode = m_streamToDecode;

    FFMpegAudioConverter toFloat;
    FFMpegAudioConverter fromFloat;
    if (streamToDecode != -1 && audio) {
        QString text;
        const auto ch = static_cast<unsigned>(channels);
        const auto r = static_cast<unsigned>(rate);
        // Rate and channels are equal on both sides, so only the sample type changes and each
        // frame in gives one frame out, which the fixed buffers rely on.
        if (!toFloat.init(r, ch, avFormatOf(format), r, ch, AV_SAMPLE_FMT_FLT, text)
            || !fromFloat.init(r, ch, AV_SAMPLE_FMT_FLT, r, ch, avFormatOf(format), text)) {
            // A dead run must not look like a playing one: report and end it.
            setError(text);
            m_state = static_cast<int>(PlaybackState::Stopped);
            Q_EMIT error();
            Q_EMIT endOfStream();
            return;
        }
    }

    FilterVideoSourceFile* source = m_source.get();
    FilterVideoTargetFile* writer = m_writer.get();
    // sourceEnded means the source has given its last block, chainEnded that the end has passed
    // through the last effect as well, and endPending that endOfStream() is still to be sent.
    bool sourceEnded = false;
    bool chainEnded = false;
    bool endPending = false;
    bool audioStartGiven = false;

    while (m_state != static_cast<int>(PlaybackState::Stopped)) {
        BaseNode* player = m_player && m_playerEnabled ? m_player.get() : nullptr;
        // After the end the thread stays, waiting for the sinks to finish and then for a stop or a
        // seek; the state does not become Stopped by itself. endOfStream() is emitted once, and
        // without sinks the test 0 == 0 holds immediately.
        if (chainEnded) {
            if (endPending) {
                int ended = 0;
                if (player && player->eosReached())
                    ++ended;
                if (writer && writer->eosReached())
                    ++ended;
                if (ended == m_sinkCount) {
                    endPending = false;
                    Q_EMIT endOfStream();
                }
            }
            std::this_thread::sleep_for(kPassSleep);
            continue;
        }

        const QString failure = nodeFailure();
        if (!failure.isEmpty()) {
            // A failed node delivers nothing more: the run ends as at a failed
            // read, and a copy would be short.
            setError(failure);
            if (writer)
                writer->abandonOutput(failure);
            // An empty block with the end mark lets the player reach its end; otherwise the wait
            // above would not finish.
            if (player)
                player->putData(raw.data(), 0, true, 0, true);
            endPending = true;
            chainEnded = true;
            continue;
        }

        unsigned rawBytes = 0;
        unsigned floatBytes = 0;
        bool isAudio = true;
        int streamIndex = -1;
        if (!sourceEnded) {
            // Clears the previous block, so nothing old is left behind the bytes the source
            // writes.
            std::memset(raw.data(), 0, raw.size());
            if (!source->getData(raw.data(), static_cast<unsigned>(raw.size()), rawBytes, isAudio, streamIndex,
                                 sourceEnded)) {
                std::this_thread::sleep_for(kPassSleep);
                continue;
            }
            // The whole file is over, not just one stream. chainEnded is set early so that the
            // writer gets its end mark with this item; the chain walk takes it back if the effects
            // still hold samples.
            if (streamIndex == -1 && sourceEnded) {
                endPending = true;
                chainEnded = true;
                if (source->readFailed()) {
                    // What follows the error never came: a copy would be
                    // short, and playback ends here.
                    setError(source->getError());
                    if (writer) {
                        writer->abandonOutput(source->getError());
                        continue;
                    }
                } else if (source->endedEarly()) {
                    m_sourceEarlyEnd = source->audioReadEnd();
                }
            }
            // Packets of other streams are handed to the writer as they are and never pass through
            // the effects.
            if (!isAudio) {
                if (writer) {
                    if (!writer->putData(raw.data(), rawBytes, false, streamIndex, chainEnded)) {
                        if (!writer->isFlushing()) // a stop or a cancel is no failed write
                            setWriteFailed();
                        endPending = true;
                        chainEnded = true;
                        continue;
                    }
                } else if (streamIndex != -1) {
                    // The buffer holds the packet's address, not its data. With no writer to take
                    // it, the packet must be freed here or each one would leak. A stream index of
                    // -1 comes without a packet.
                    AVPacket* packet = nullptr;
                    std::memcpy(&packet, raw.data(), sizeof(packet));
                    FFMpegWrapper::releasePacket(&packet);
                }
                if (!sourceEnded)
                    continue;
                // The last item was not audio, yet the effects may still hold samples: an empty
                // block carries the end mark into the chain.
                rawBytes = 0;
            } else if (writer && !audioStartGiven && rawBytes > 0) {
                // The re-encoded audio is stamped from where the source's audio begins.
                writer->setAudioStartFrame(source->getStartFrame());
                audioStartGiven = true;
            }

            // To float for the chain.
            if (audio) {
                // A trailing partial frame is dropped by the division. For 16-bit stereo, 1024 raw
                // bytes are 256 frames and become 2048 bytes of floats.
                const unsigned frames = frameBytes ? rawBytes / frameBytes : 0;
                floatBytes = frames * static_cast<unsigned>(channels) * sizeof(float);
                if (frames > 0 && toFloat.initialized()) {
                    const uint8_t* in[] = {raw.data()};
                    uint8_t* out[] = {reinterpret_cast<uint8_t*>(floats.data())};
                    toFloat.convert(out, in, static_cast<int>(frames));
                }
            }
            // Taken before the effects, so this tap shows the untouched source.
            if (m_sourceStat)
                m_sourceStat->putData(floats.data(), floatBytes, true, 0, sourceEnded);
        }

        // The lower bound also keeps updateFilling() from dividing by zero.
        const bool measure = m_chainLatency > 1e-7;
        if (measure && !sourceEnded && floatBytes > 0)
            updateFilling(floatBytes, channels, rate);

        // The end mark moves down the chain one effect at a time. Each effect gets the mark of the
        // one before it, and blockEnd then becomes its own answer. An effect still holding a
        // second of sound answers false, so the next one does not finish too early.
        bool blockEnd = sourceEnded;
        bool walkCut = false;
        for (const auto& node : m_chain) {
            if (node->getAudioUnit()->GetParameter(kParameterId_OnOff) <= 0.0f)
                continue;
            // Blocks are processed in place: the node takes floats in and its output overwrites
            // them for the next node.
            if (!node->putData(floats.data(), floatBytes, true, 0, blockEnd)) {
                walkCut = true;
                break;
            }
            floatBytes = floatCapacity;
            blockEnd = false;
            bool nodeAudio = true;
            int nodeStream = 0;
            if (!node->getData(floats.data(), floatCapacity, floatBytes, nodeAudio, nodeStream, blockEnd)) {
                walkCut = true;
                break;
            }
            // Typical while an effect fills its latency. The pass ends here and the loop reads on
            // without sleeping, so the effect gets more input quickly.
            if (floatBytes == 0 && !blockEnd) {
                walkCut = true; // that effect has nothing ready yet
                break;
            }
        }
        if (walkCut) {
            // Nothing left the chain in this pass; the end marker's pass, too,
            // leaves the chain's end to the passes that follow.
            chainEnded = false;
            continue;
        }

        // Once the source has ended, progress is counted by what comes out of the chain instead of
        // what goes in.
        if (measure && sourceEnded && floatBytes > 0)
            updateFilling(floatBytes, channels, rate);

        // If the gain does not accept the block, it continues with its level unchanged.
        if (m_gain) {
            bool gainAudio = true;
            int gainStream = 0;
            if (m_gain->putData(floats.data(), floatBytes, true, 0, blockEnd))
                m_gain->getData(floats.data(), floatBytes, floatBytes, gainAudio, gainStream, blockEnd);
        }

        chainEnded = blockEnd;
        if (chainEnded)
            endPending = true;

        if (m_resultStat)
            m_resultStat->putData(floats.data(), floatBytes, false, 0, chainEnded);

        if (player || writer) {
            const unsigned frames = channels > 0 ? floatBytes / sizeof(float) / static_cast<unsigned>(channels) : 0;
            // A full stereo block of 2048 float bytes is 256 frames, thus 1024 bytes of 16-bit
            // samples; it fits raw, which was sized for the same number of frames.
            rawBytes = frames * frameBytes;
            if (frames > 0 && fromFloat.initialized()) {
                const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(floats.data())};
                uint8_t* out[] = {raw.data()};
                fromFloat.convert(out, in, static_cast<int>(frames));
            }
        }
        if (player) {
            // A refused block alone is not an error, as a flush refuses blocks too; only a failed
            // device ends the run.
            if (!player->putData(raw.data(), rawBytes, true, 0, chainEnded)
                && getAudioPlayerNode()->deviceFailed()) {
                // Nothing can be heard: end the run instead of seeming to play.
                setError(QStringLiteral("Cannot open audio device"));
                m_state = static_cast<int>(PlaybackState::Stopped);
                Q_EMIT endOfStream();
                return;
            }
            double seconds = 0.0;
            currentPosition(seconds);
            // The clock carries the player's position, not how far the source has been read, which
            // runs ahead by whatever is buffered.
            Q_EMIT externalClock(seconds);
        }
        // Without a stream to decode there is no re-encoded audio to write; the other streams have
        // already gone to the writer above.
        if (writer && streamToDecode != -1) {
            if (!writer->putData(raw.data(), rawBytes, true, streamToDecode, chainEnded)) {
                // During a flush the refusal comes from a stop, a seek or a cancel, so no error
                // text is set.
                if (!writer->isFlushing())
                    setWriteFailed();
                endPending = true;
                chainEnded = true;
            }
        }
    }
}
