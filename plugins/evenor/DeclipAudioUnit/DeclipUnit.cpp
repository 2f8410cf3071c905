#include "DeclipUnit.h"

#include "Declip.h"
#include "Leveler.h"
#include "Limiter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {
constexpr unsigned int kSampleBytes = sizeof(float);
constexpr unsigned int kMinLimiterChunk = 2048;
constexpr float kDeclipNoiseLevel = 1.0f / 70.0f;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// memcpy makes no alignment demand on the caller's untyped buffer. GetProperty is not told the
// buffer's size, so it must hold as many bytes as GetPropertyInfo reports.
template <typename T>
void writeValue(void* data, T value)
{
    std::memcpy(data, &value, sizeof value);
}

template <typename T>
T readValue(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

void growTo(std::vector<float>& values, unsigned int frames)
{
    if (values.size() < frames)
        values.resize(frames);
}
} // namespace

// A strength of 80 is the knee of the curve in Render: fully processed signal at a pre-gain of 1.
// The on/off parameter starts at 0, so the delayed dry input is heard until it is switched on.
Evenor::Evenor()
    : m_slowWarning(*this, kPropertyId_SlowWarningEvenor)
{
    m_effectName = QStringLiteral("Evenor");
    SetParameter(kParameterId_OnOff, 0.0f, this);
    SetParameter(kParameterId_Strength, 80.0f, this);
    SetParameter(kParameterId_Sample, 0.0f, this);
    SetParameter(kParameterId_OutGain, -12.0f, this);
}

// The workers use the rings and processors, and a joinable std::thread must not be destroyed, so
// they are joined first. The meter's tick reaches into m_slowWarning and is stopped while that
// still exists.
Evenor::~Evenor()
{
    stopWorkers();
    m_meter.stop();
}

unsigned int Evenor::frameSeconds(unsigned int sampleRate)
{
    if (sampleRate == 0)
        return 0;
    // Whole seconds of the longest multiple of 2048 frames within 5 s: 4, or 5
    // when the rate itself is a multiple of 2048 Hz.
    const std::uint32_t rate = sampleRate;
    // At 48000 Hz: 240000 >> 11 = 117 blocks, 239616 frames, 4 whole seconds. Below 410 Hz not
    // even one block fits, the result is 0 and Render passes the audio through.
    return std::uint32_t(2048u * ((5u * rate) >> 11)) / rate;
}

std::size_t Evenor::frameLength(unsigned int sampleRate)
{
    return std::size_t(sampleRate) * frameSeconds(sampleRate);
}

// Only records the rate; Render notices when it differs from m_builtRate and rebuilds the pipeline
// then.
int Evenor::Initialize(QAudioFormat format)
{
    m_format = format;
    m_sampleRate = unsigned(std::max(0, format.sampleRate()));
    return 0;
}

double Evenor::GetLatency()
{
    return 1.5 * frameSeconds(m_sampleRate);
}

double Evenor::GetTailTime()
{
    return GetLatency();
}

double Evenor::getLatency() const
{
    return frameSeconds(m_sampleRate);
}

bool Evenor::initInputCache(int channel)
{
    if (channel < 0 || std::size_t(channel) >= m_channels.size())
        return false;
    m_channels[std::size_t(channel)].dryDelay.allocate(dryDelayBytes(frameLength(m_builtRate)), true);
    return true;
}

int Evenor::GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element, unsigned int& size,
                            unsigned char& writable)
{
    if (scope == 0) {
        switch (id) {
        case kPropertyId_LevelEvenor:
        case kPropertyId_SnapshotEvenor:
            size = 8;
            writable = 0;
            return 0;
        case kPropertyId_PeakHoldEvenor:
            size = 8;
            writable = 1;
            return 0;
        case kPropertyId_SnapshotFramesEvenor:
        case kPropertyId_ReservedEvenor:
            size = 4;
            writable = 0;
            return 0;
        case kPropertyId_FramesPerBarEvenor:
            size = 4;
            writable = 1;
            return 0;
        case kPropertyId_SlowWarningEvenor:
        case kPropertyId_AuxFlagEvenor:
            size = 1;
            writable = 0;
            return 0;
        default:
            break;
        }
    }
    return AUBase::GetPropertyInfo(id, scope, element, size, writable);
}

int Evenor::GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data)
{
    if (scope == 0 && data != nullptr) {
        switch (id) {
        case kPropertyId_LevelEvenor:
            writeValue(data, m_meter.level());
            return 0;
        case kPropertyId_PeakHoldEvenor:
            writeValue(data, m_meter.peakHold());
            return 0;
        case kPropertyId_SnapshotEvenor:
            // The contract hands the snapshot's ownership to the caller.
            writeValue(data, m_display.snapshot().release());
            return 0;
        case kPropertyId_SnapshotFramesEvenor:
            writeValue(data, std::int32_t(10 * m_sampleRate));
            return 0;
        case kPropertyId_SlowWarningEvenor:
            writeValue(data, static_cast<unsigned char>(m_slowWarning.raised() ? 1 : 0));
            return 0;
        case kPropertyId_AuxFlagEvenor:
            writeValue(data, static_cast<unsigned char>(m_auxFlag.load() ? 1 : 0));
            return 0;
        default:
            break;
        }
    }
    return AUBase::GetProperty(id, scope, element, data);
}

int Evenor::SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                        unsigned int size)
{
    if (scope == 0 && data != nullptr) {
        // A larger size is accepted, though only the bytes of the value are read; a shorter one
        // goes to the base class.
        if (id == kPropertyId_PeakHoldEvenor && size >= sizeof(double)) {
            m_meter.setPeakHold(readValue<double>(data));
            return 0;
        }
        if (id == kPropertyId_FramesPerBarEvenor && size >= sizeof(std::int32_t)) {
            m_display.setFramesPerBar(readValue<std::int32_t>(data));
            return 0;
        }
    }
    return AUBase::SetProperty(id, scope, element, data, size);
}

unsigned int Evenor::dryDelayBytes(std::size_t frame)
{
    return unsigned(kSampleBytes * frame * 3 / 2);
}

unsigned int Evenor::ringBytes(std::size_t frame)
{
    // Two frames of room: the pipeline holds one and a half frames in flight.
    return unsigned(2 * kSampleBytes * frame);
}

std::size_t Evenor::displayInputFrames(std::size_t frame, unsigned int sampleRate)
{
    return std::size_t(1.5 * double(frame) + 12.5 * sampleRate);
}

std::size_t Evenor::displayOutputFrames(unsigned int sampleRate)
{
    return std::size_t(12.5 * sampleRate);
}

MemoryNeed Evenor::memoryNeed(unsigned int sampleRate)
{
    const std::size_t frame = frameLength(sampleRate);
    // Render's scratch mixes, at most a slice each; the limiter's chunk is
    // at most a slice too.
    const unsigned int slice = kMaxFramesPerSlice;
    return MemoryNeed::eachChannel(dryDelayBytes(frame) + 3ull * ringBytes(frame))
        + DisplayRings::need(displayInputFrames(frame, sampleRate), displayOutputFrames(sampleRate))
        + Leveler::need(frame) + Limiter::need(sampleRate, std::max(slice, kMinLimiterChunk))
        + MemoryNeed::once(MemoryNeed::floats(4 * slice));
}

void Evenor::build(std::size_t channels, unsigned int sampleRate, unsigned int frames)
{
    stopWorkers();

    const std::size_t frame = frameLength(sampleRate);

    // Everything is allocated before anything is replaced: a failed
    // allocation leaves the unit as it was, to be built again by the next call.
    std::vector<ChannelInfo> built(channels);
    for (ChannelInfo& channel : built)
        channel.dryDelay.allocate(dryDelayBytes(frame), true);
    const unsigned int bytes = ringBytes(frame);
    std::vector<RingBuffer> analysis(channels);
    std::vector<RingBuffer> levelled(channels);
    std::vector<RingBuffer> output(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        analysis[c].allocate(bytes, false);
        levelled[c].allocate(bytes, false);
        output[c].allocate(bytes, false);
    }
    auto leveler = std::make_unique<Leveler>(sampleRate, frame, channels);
    auto limiter = std::make_unique<Limiter>(channels, sampleRate, std::max(frames, kMinLimiterChunk));
    m_display.allocate(displayInputFrames(frame, sampleRate), displayOutputFrames(sampleRate), 10 * sampleRate);

    m_builtRate = sampleRate;
    m_channels = std::move(built);
    m_analysisRings = std::move(analysis);
    m_levelledRings = std::move(levelled);
    m_outputRings = std::move(output);
    m_leveler = std::move(leveler);
    m_limiter = std::move(limiter);

    // Fresh rings hold no processed audio, so the output starts over with its silent prefix.
    m_total = 0;
    m_owedFrames = 0;
}

void Evenor::startWorkers()
{
    // A failed worker stops both, which ends every wait for their audio.
    const auto stopBoth = [this] {
        m_levelingStop.store(true);
        m_limiterStop.store(true);
    };
    if (!m_levelingThread.joinable()) {
        m_levelingStop.store(false);
        m_levelingThread = std::thread([this, stopBoth] { m_workerFailure.run([this] { levelingLoop(); }, stopBoth); });
    }
    if (!m_limiterThread.joinable()) {
        m_limiterStop.store(false);
        m_limiterThread = std::thread([this, stopBoth] { m_workerFailure.run([this] { limiterLoop(); }, stopBoth); });
    }
}

void Evenor::rethrowWorkerFailure()
{
    if (!m_workerFailure.failed())
        return;
    stopWorkers();
    m_builtRate = 0;
    m_workerFailure.rethrow();
}

// Each loop looks at its flag between steps, so a join waits for the running step or a 10 ms
// sleep. Must not be called on a worker thread, which would then join itself.
void Evenor::stopWorkers()
{
    if (m_levelingThread.joinable()) {
        m_levelingStop.store(true);
        m_levelingThread.join();
    }
    if (m_limiterThread.joinable()) {
        m_limiterStop.store(true);
        m_limiterThread.join();
    }
}

void Evenor::levelingLoop()
{
    while (!m_levelingStop.load()) {
        // A step starts only when every channel can be served without waiting,
        // so no channel ever misses a frame or a hand-over.
        if (!m_holdWorkers.load() && m_leveler->ready(m_analysisRings, m_levelledRings, m_analysisMutex))
            leveler();
        else
            std::this_thread::sleep_for(10ms);
    }
}

void Evenor::limiterLoop()
{
    while (!m_limiterStop.load()) {
        if (!m_holdWorkers.load()
            && m_limiter->ready(m_levelledRings, m_analysisMutex, m_outputRings, m_outputMutex))
            limiter(unsigned(m_limiter->chunkFrames() * kSampleBytes));
        else
            std::this_thread::sleep_for(10ms);
    }
}

void Evenor::leveler()
{
    m_leveler->step(m_analysisRings, m_levelledRings, m_analysisMutex);
}

// The target gain is read anew for each chunk, through an atomic because Render stores it on
// another thread. For an output gain of -12 dB it is 10^(-10.4 / 20) = 0.302, and 0.302 / 1.2 =
// 0.252 puts the peaks at about -12 dB.
void Evenor::limiter(unsigned int bytes)
{
    assert(bytes == m_limiter->chunkFrames() * kSampleBytes && "the chunk is fixed when the limiter is built");
    (void)bytes;
    m_limiter->step(m_levelledRings, m_analysisMutex, m_outputRings, m_outputMutex, m_targetGain.load());
}

void Evenor::discardOwedFrames(std::size_t channels)
{
    if (m_owedFrames == 0)
        return;
    // The channel holding the least decides how much is dropped, so all advance equally. With 1000
    // frames owed and 600 and 512 available, 512 leave both rings and 488 stay owed.
    unsigned int available = ~0u;
    for (std::size_t c = 0; c < channels; ++c)
        available = std::min(available, m_outputRings[c].getDataSize(&m_outputMutex) / kSampleBytes);
    const unsigned int frames = unsigned(std::min<std::uint64_t>(m_owedFrames, available));
    if (frames == 0)
        return;
    // Render is the rings' only reader, so what every channel held is still there.
    for (std::size_t c = 0; c < channels; ++c)
        m_outputRings[c].popFront(frames * kSampleBytes, 0, &m_outputMutex);
    m_owedFrames -= frames;
}

void Evenor::inputLevel(const std::vector<AudioBuffer>& in, unsigned int frames)
{
    const std::size_t channels = m_analysisRings.size();
    const unsigned int bytes = frames * kSampleBytes;

    // Every channel takes the block, or none yet: a block missing from one
    // channel would shift it against the others and the dry path for good.
    // Room always comes: the worker threads run, and the owed frames that
    // could fill the output rings are skipped while waiting.
    for (;;) {
        bool room = true;
        for (std::size_t c = 0; c < channels && room; ++c)
            room = m_analysisRings[c].getFreeSpace(&m_analysisMutex) >= bytes;
        if (room)
            break;
        rethrowWorkerFailure(); // no room comes from stopped workers
        discardOwedFrames(channels);
        std::this_thread::sleep_for(1ms);
    }

    for (std::size_t c = 0; c < channels; ++c) {
        const float* source = in[c].data;
        if (m_preGain != 1.0f) {
            for (unsigned int k = 0; k < frames; ++k)
                m_levelWork[k] = source[k] * m_preGain;
            source = m_levelWork.data();
        }
        const bool pushed = m_analysisRings[c].pushBack(source, bytes, 0, &m_analysisMutex);
        assert(pushed && "Render is the analysis rings' only writer and saw room in each");
        (void)pushed;
    }
}

bool Evenor::readProcessed(const std::vector<AudioBuffer>& out, std::size_t channels, unsigned int offset,
                           unsigned int frames, bool offline)
{
    const unsigned int bytes = frames * kSampleBytes;
    const auto deadline = Clock::now() + m_outputWait;
    for (;;) {
        discardOwedFrames(channels);
        // While frames are owed, the front of the rings belongs to blocks already played dry and
        // must not be heard.
        if (m_owedFrames == 0) {
            bool ready = true;
            for (std::size_t c = 0; c < channels && ready; ++c)
                ready = m_outputRings[c].getDataSize(&m_outputMutex) >= bytes;
            // All channels or none, so that they stay aligned with each other.
            if (ready) {
                for (std::size_t c = 0; c < channels; ++c) {
                    m_outputRings[c].readFront(out[c].data + offset, bytes, 0, &m_outputMutex);
                    m_outputRings[c].popFront(bytes, 0, &m_outputMutex);
                }
                return true;
            }
        }
        // A file render waits for the processed audio however long it takes;
        // only workers being stopped, which deliver no more, end the wait.
        if (offline ? m_levelingStop.load() || m_limiterStop.load() : Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
}

std::uint64_t Evenor::silentPrefixFrames() const
{
    return frameLength(m_builtRate) * 3 / 2;
}

int Evenor::Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, const AudioTimeStamp&,
                   unsigned int frames)
{
    const std::size_t channels = std::min(in.size(), out.size());
    for (std::size_t c = channels; c < out.size(); ++c)
        std::fill_n(out[c].data, frames, 0.0f);
    const unsigned int rate = m_sampleRate;
    if (frames == 0 || channels == 0)
        return 0;

    // The rings hold two analysis frames (at least 16384 frames); a longer call
    // could never find room, so it is rendered in slices.
    const unsigned int maxSlice = GetMaxFramesPerSlice();
    if (frames > maxSlice) {
        m_sliceIn.resize(channels);
        m_sliceOut.resize(channels);
        for (unsigned int done = 0; done < frames; done += maxSlice) {
            for (std::size_t c = 0; c < channels; ++c) {
                m_sliceIn[c].data = in[c].data + done;
                m_sliceOut[c].data = out[c].data + done;
            }
            Render(m_sliceIn, m_sliceOut, AudioTimeStamp{}, std::min(maxSlice, frames - done));
        }
        return 0;
    }
    if (frameLength(rate) == 0) {
        // No analysis frame fits such a rate: pass the audio through.
        for (std::size_t c = 0; c < channels; ++c)
            std::copy_n(in[c].data, frames, out[c].data);
        return 0;
    }

    const float strength = GetParameter(kParameterId_Strength) / 100.0f;
    if (strength <= 0.8f) {
        m_mix = strength / 0.8f;
        m_preGain = 1.0f;
    } else {
        m_mix = 1.0f;
        m_preGain = std::pow(10.0f, float((strength - 0.8f) / 0.2f * 24.0f) / 20.0f);
    }
    // The limiter holds peaks to 1/1.2 (-1.58 dB); this lifts them to the target.
    m_targetGain.store(std::pow(10.0f, (GetParameter(kParameterId_OutGain) + 1.6f) / 20.0f));
    const bool on = GetParameter(kParameterId_OnOff) != 0.0f;

    if (!m_declip)
        m_declip = std::make_unique<Declip>(2048, int(rate), kDeclipNoiseLevel);
    rethrowWorkerFailure();
    if (m_channels.size() != channels || m_builtRate != rate)
        build(channels, rate, frames);

    growTo(m_inputMix, frames);
    growTo(m_outputMix, frames);
    growTo(m_dryWork, frames);
    growTo(m_levelWork, frames);

    startWorkers();
    inputLevel(in, frames);

    const std::uint64_t prefixLeft = silentPrefixFrames() > m_total ? silentPrefixFrames() - m_total : 0;
    const unsigned int silent = unsigned(std::min<std::uint64_t>(frames, prefixLeft));
    const unsigned int readFrames = frames - silent;

    std::fill_n(m_inputMix.begin(), frames, 0.0f);
    std::fill_n(m_outputMix.begin(), frames, 0.0f);
    for (std::size_t c = 0; c < channels; ++c)
        std::fill_n(out[c].data, silent, 0.0f);

    float blockPeak = 0.0f;
    if (readFrames > 0) {
        const auto started = Clock::now();
        const bool processed = readProcessed(out, channels, silent, readFrames, offlineRender());
        rethrowWorkerFailure();
        const std::chrono::duration<double> took = Clock::now() - started;
        // Audio that did not come at all was certainly late.
        if (!processed || took.count() >= 1.05 * (4.0 * readFrames) / rate)
            m_slowWarning.onSlowRead(on, true);

        const unsigned int readBytes = readFrames * kSampleBytes;
        if (!processed) {
            // The processed audio is late: play the delayed dry input instead and
            // skip the late frames when they come, so every channel stays aligned.
            for (std::size_t c = 0; c < channels; ++c)
                m_channels[c].dryDelay.readFront(out[c].data + silent, readBytes, 0, nullptr);
            m_owedFrames += readFrames;
        }

        const float share = 1.0f / float(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            float* target = out[c].data + silent;
            if (!on) {
                m_channels[c].dryDelay.readFront(target, readBytes, 0, nullptr);
            } else if (m_mix < 1.0f) {
                m_channels[c].dryDelay.readFront(m_dryWork.data(), readBytes, 0, nullptr);
                const double wet = m_mix;
                for (unsigned int k = 0; k < readFrames; ++k)
                    target[k] = float((1.0 - wet) * m_dryWork[k] + wet * target[k]);
            }
            for (unsigned int k = 0; k < readFrames; ++k) {
                m_outputMix[k] += target[k] * share;
                blockPeak = std::max(blockPeak, std::fabs(target[k]));
            }
        }
    }

    const float share = 1.0f / float(channels);
    const std::size_t frame = frameLength(rate);
    for (std::size_t c = 0; c < channels; ++c) {
        const float* source = in[c].data;
        for (unsigned int k = 0; k < frames; ++k)
            m_inputMix[k] += source[k] * share;
        // The overwrite ring keeps the newest 1.5 frames.
        const unsigned int kept = unsigned(std::min<std::size_t>(frames, frame));
        m_channels[c].dryDelay.pushBack(source + (frames - kept), kept * kSampleBytes, 0, nullptr);
    }
    m_total += frames;

    m_display.push(m_inputMix.data(), frames, m_outputMix.data(), readFrames);
    m_meter.update(blockPeak);
    if (!m_meter.running())
        m_meter.start(frames, rate, [this] { m_slowWarning.clearIfQuietFor(1s); });
    return 0;
}

// Leaves no pipeline behind: the next processed block finds no channels, builds everything anew
// and starts with the silent prefix. The workers are joined first because they use the rings and
// processors destroyed here. The aux flag's change is signalled only if the flag was set.
void Evenor::resetData()
{
    stopWorkers();
    m_channels.clear();
    m_analysisRings.clear();
    m_levelledRings.clear();
    m_outputRings.clear();
    m_leveler.reset();
    // The limiter is rebuilt with the rings: audio left in its delay lines
    // belongs to the stream before the reset.
    m_limiter.reset();
    m_total = 0;
    m_owedFrames = 0;
    m_display.reset();
    m_slowWarning.onSlowRead(false, false);
    if (m_auxFlag.exchange(false))
        Q_EMIT propertyChanged(kPropertyId_AuxFlagEvenor);
}
