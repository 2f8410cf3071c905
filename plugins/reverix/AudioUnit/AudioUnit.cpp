/*
 * Feeds host audio of any call length through a dereverberator per channel that works on fixed
 * blocks. Initialize builds the channel records; Render cuts a call into slices, and renderSlice
 * queues the input, has processBlocks turn whole blocks into output, and reads back as many frames
 * as came in, less the silence owed at the start. Initialize, Render and resetData share
 * m_renderMutex, because rings, start-up countdown and frame count have to agree with each other.
 * Without usable records Render copies its input to its output. The level meter and the waveform
 * display are fed on the way and read through the property calls.
 */
#include <tbb/parallel_for.h>

#include "AudioUnit.h"

#include "BandParameters.h"
#include "ParameterLimits.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

namespace {
constexpr unsigned int kSampleBytes = sizeof(float);
constexpr unsigned int kBlockBytes = ReverixAU::kBlockFrames * kSampleBytes;
constexpr unsigned int kChannelRingBytes = 1048576;
// Three blocks, so that right after a push the oldest one held is the input of two blocks earlier,
// which the bypass path plays.
constexpr unsigned int kHistoryBytes = 3 * kBlockBytes;
constexpr int kDisplaySeconds = 4;
// Longer host calls are worked through in slices of this size, so the rings
// and the mix scratch never need more room than they were given up front.
constexpr unsigned int kMaxSliceFrames = 4096;

// Out-of-range or NaN parameters would turn the downward expansion into a
// boost; they fall back to the given neutral value or the nearest limit.
float unitRange(double value, float neutral)
{
    // std::clamp would hand a NaN back unchanged, since every comparison with it is false, so it
    // is caught first.
    if (std::isnan(value))
        return neutral;
    return float(std::clamp(value, 0.0, 1.0));
}

void passThrough(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, unsigned int frames)
{
    const std::size_t channels = std::min(in.size(), out.size());
    for (std::size_t c = 0; c < channels; ++c) {
        // The host may pass the same memory as input and output, which memmove allows and memcpy
        // does not. Channels without data, or without a partner on the other side, are left alone.
        if (in[c].data && out[c].data)
            std::memmove(out[c].data, in[c].data, frames * sizeof(float));
    }
}
} // namespace

ReverixAU::ReverixAU()
{
    m_effectName = QStringLiteral("Reverix");
    SetParameter(kParameterId_Strength, float(kDefaultValue_StrengthReverix), this);
    SetParameter(kParameterId_OnOff, 0.0f, this);
    SetParameter(kParameterId_Sample, 0.0f, this);
    SetParameter(kParameterId_OutGain, float(kDefaultValue_OutGainReverix), this);
    SetParameter(kParameterId_Low, float(kDefaultValue_LowReverix), this);
    SetParameter(kParameterId_Mid, float(kDefaultValue_MidReverix), this);
    SetParameter(kParameterId_High, float(kDefaultValue_HighReverix), this);

    m_settings.attack = kDefaultValue_AttackReverix;
    m_settings.release = kDefaultValue_ReleaseReverix;
    // The amount the default Strength gives.
    m_settings.ratioAmount = 1.0f - float(kDefaultValue_StrengthReverix) / 100.0f;
    m_settings.bassReduction = float(kDefaultValue_BassReductionReverix);
    for (const BandParameter& ratio : kRatioParameters)
        m_settings.ratios.push_back(ratio.defaultValue / 1000.0f);
    for (const BandParameter& volume : kVolumeParameters)
        m_settings.volumes.push_back(volume.defaultValue);

    // Sized once for the largest slice, so renderSlice can fill them without allocating.
    m_inputMix.assign(kMaxSliceFrames, 0.0f);
    m_outputMix.assign(kMaxSliceFrames, 0.0f);
}

ReverixAU::~ReverixAU()
{
    // The meter may have a thread running from an earlier Render, so it is stopped before anything
    // is taken down.
    m_meter.stop();
    cleanChannelsInfo();
}

void ReverixAU::cleanChannelsInfo()
{
    m_channels.clear();
}

int ReverixAU::Initialize(QAudioFormat format)
{
    const std::uint32_t sampleRate = std::uint32_t(std::max(0, format.sampleRate()));
    m_sampleRate = sampleRate;
    // Without a rate there is nothing to dereverberate: no records, and Render hands its input through.
    const std::size_t channels = sampleRate == 0 ? 0 : std::size_t(std::max(0, format.channelCount()));

    std::lock_guard<std::mutex> lock(m_renderMutex);
    try {
        // Records are rebuilt only when the channel count changes; otherwise the queued audio and
        // the frame count carry on.
        if (m_channels.size() != channels) {
            cleanChannelsInfo();
            for (std::size_t c = 0; c < channels; ++c) {
                auto channel = std::make_unique<ChannelInfo>();
                channel->input.allocate(kChannelRingBytes, false);
                channel->oOutputWindow.allocate(kChannelRingBytes, false);
                channel->bypassHistory.allocate(kHistoryBytes, true);
                channel->block.assign(kBlockFrames, 0.0f);
                m_channels.push_back(std::move(channel));
            }
            // New rings hold no output yet, so the silence at the start of the stream has to be
            // counted from zero again.
            m_framesRendered = 0;
            // The first size is larger by the latency because the input mix pushed by renderSlice
            // runs that many frames ahead of the output mix.
            m_display.allocate(displayFrames(sampleRate) + kLatencyFrames, displayFrames(sampleRate),
                               kDisplaySeconds * sampleRate);
        }
        m_format = format;
        // Built here rather than in the first Render, so audio calls do not allocate.
        createMissingDereverberators();
    } catch (const std::bad_alloc&) {
        // Half-built records would leave the host a unit that cannot run;
        // without records Render hands its input through.
        cleanChannelsInfo();
        return -1;
    }
    return 0;
}

std::size_t ReverixAU::displayFrames(std::uint32_t sampleRate)
{
    // At 48000 Hz this is 4 * 48000 * 1.5 = 288000 frames, half as much again as the four seconds
    // shown.
    return std::size_t(kDisplaySeconds * double(sampleRate) * 1.5);
}

MemoryNeed ReverixAU::memoryNeed(unsigned int sampleRate)
{
    // Must mirror what Initialize, createMissingDereverberators and the constructor allocate: two
    // rings, the history and one block per channel, a dereverberator for each, and once the
    // display and the two mixes of 4096 floats (32768 bytes). A buffer added there has to be added
    // here.
    const MemoryNeed channel = MemoryNeed::eachChannel(2ull * kChannelRingBytes + kHistoryBytes
                                                       + MemoryNeed::floats(kBlockFrames))
        + deverberator::need(kBlockFrames, int(sampleRate), deverberator::SplitterFft, true, 2).forEveryChannel();
    return channel + DisplayRings::need(displayFrames(sampleRate) + kLatencyFrames, displayFrames(sampleRate))
        + MemoryNeed::once(MemoryNeed::floats(2 * kMaxSliceFrames));
}

void ReverixAU::createMissingDereverberators()
{
    for (auto& channel : m_channels) {
        // Only empty places are filled, so after Initialize this is a cheap check, while after
        // resetData it really builds. If one construction throws, those already built stay and the
        // next call goes on from there. Callers hold m_renderMutex.
        if (!channel->dereverberator) {
            channel->dereverberator = std::make_unique<deverberator>(
                kBlockFrames, int(m_sampleRate), deverberator::SplitterFft, true, 2, m_settings);
        }
    }
}

double ReverixAU::GetLatency()
{
    // Read once, so that the test for zero and the division see the same value.
    const std::uint32_t sampleRate = m_sampleRate;
    return sampleRate == 0 ? 0.0 : double(kLatencyFrames) / sampleRate;
}

double ReverixAU::GetTailTime()
{
    // When the input ends, what is still to come out is the audio held back by the latency.
    return GetLatency();
}

void ReverixAU::resetData()
{
    std::lock_guard<std::mutex> lock(m_renderMutex);
    for (auto& channel : m_channels) {
        // -1 makes processBlocks treat the next block as the first of a stream and run it four
        // times again.
        channel->startupCountdown = -1;
        channel->input.reset(nullptr);
        channel->oOutputWindow.reset(nullptr);
        channel->bypassHistory.reset(nullptr);
        // Dropped rather than cleared; the next Render builds a new one before it touches any
        // audio.
        channel->dereverberator.reset();
    }
    // Goes with the emptied rings: with the old count renderSlice would owe no silence and try to
    // read output that does not exist yet.
    m_framesRendered = 0;
    m_display.reset();
}

int ReverixAU::Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out,
                      const AudioTimeStamp&, unsigned int frames)
{
    std::lock_guard<std::mutex> lock(m_renderMutex);
    const std::size_t channels = m_channels.size();
    if (frames == 0)
        return 0;
    // This also covers the time before Initialize, a zero sample rate and a failed allocation,
    // since all of them leave no records.
    if (channels == 0 || in.size() < channels || out.size() < channels) {
        passThrough(in, out, frames);
        return 0;
    }

    try {
        // Everything that may allocate comes first, so a failure here leaves
        // the stream untouched.
        createMissingDereverberators();

        // Read once per call, so every slice and channel works with the same values.
        CallParameters parameters;
        parameters.on = GetParameter(kParameterId_OnOff) != 0.0f;
        // Decibels to a factor: 0 dB gives 1.0, 20 dB gives 10.
        parameters.gainFactor = float(std::pow(10.0, double(GetParameter(kParameterId_OutGain)) / 20.0));
        // Strength runs against the amount: 0 gives 1.0, 70 gives 0.3, and 150 would give -0.5 and
        // is held at 0.
        parameters.ratioAmount = unitRange(1.0 - double(GetParameter(kParameterId_Strength)) / 100.0, 1.0f);
        parameters.lowAmount = unitRange(double(GetParameter(kParameterId_Low)) / 100.0, 0.0f);
        parameters.midAmount = unitRange(double(GetParameter(kParameterId_Mid)) / 100.0, 0.0f);
        parameters.highAmount = unitRange(double(GetParameter(kParameterId_High)) / 100.0, 0.0f);

        float peak = 0.0f;
        // A call of 10000 frames becomes slices of 4096, 4096 and 1808. The peak gathers over all
        // of them, so the meter gets one value per call.
        for (unsigned int offset = 0; offset < frames; offset += kMaxSliceFrames)
            renderSlice(in, out, offset, std::min(kMaxSliceFrames, frames - offset), parameters, peak);
        m_meter.update(peak);
    } catch (...) {
        // Allocation failures and anything else: the host gets the input back
        // rather than an exception on its audio thread.
        passThrough(in, out, frames);
        return 0;
    }

    if (!m_meter.running()) {
        // A try of its own, after the rendering: inside the one above, a thread that fails to
        // start would have the finished output overwritten with the input.
        try {
            m_meter.start(frames, m_sampleRate);
        } catch (const std::system_error&) {
            // No thread this time: the level just does not decay; the next call tries again.
        }
    }
    return 0;
}

void ReverixAU::renderSlice(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out,
                            unsigned int offset, unsigned int frames, const CallParameters& parameters, float& peak)
{
    const std::size_t channels = m_channels.size();
    const float channelCount = float(channels);
    const unsigned int bytes = frames * kSampleBytes;

    // Frames that do not fill a block stay in the ring and wait for the next slice.
    for (std::size_t c = 0; c < channels; ++c)
        m_channels[c]->input.pushBack(in[c].data + offset, bytes, 0, nullptr);

    // The leading silence still owed to the first kLatencyFrames frames.
    unsigned int silenceFrames = 0;
    // With 300 silent frames still owed, a slice of 512 puts out 300 zeros and then 212 processed
    // frames. Once the debt is paid, each slice gives as many frames as it takes.
    if (m_framesRendered < std::uint64_t(kLatencyFrames))
        silenceFrames = unsigned(std::min<std::uint64_t>(frames, kLatencyFrames - m_framesRendered));
    const unsigned int outputFrames = frames - silenceFrames;
    const unsigned int outputBytes = outputFrames * kSampleBytes;

    std::fill_n(m_inputMix.begin(), frames, 0.0f);
    std::fill_n(m_outputMix.begin(), frames, 0.0f);
    const bool applyGain = parameters.on && parameters.gainFactor != 1.0f;

    // Each channel has its own dereverberator and block: they run side by side.
    tbb::parallel_for(std::size_t(0), channels, [&](std::size_t c) { processBlocks(*m_channels[c], parameters); });

    // parallel_for returns only when all channels are done. The mixes and the peak are shared
    // between channels, so they are gathered here, one channel after another.
    for (std::size_t c = 0; c < channels; ++c) {
        ChannelInfo& channel = *m_channels[c];

        float* output = out[c].data + offset;
        std::fill_n(output, silenceFrames, 0.0f);
        if (outputBytes > 0) {
            assert(channel.oOutputWindow.getDataSize(nullptr) >= outputBytes);
            channel.oOutputWindow.readFront(output + silenceFrames, outputBytes, 0, nullptr);
            channel.oOutputWindow.popFront(outputBytes, 0, nullptr);
            float* samples = output + silenceFrames;
            for (unsigned int k = 0; k < outputFrames; ++k) {
                float x = samples[k];
                // Added before the gain, so the display shows the signal without the output gain,
                // while the peak below includes it. Dividing by the channel count gives the mean:
                // 0.6 and 0.2 in stereo become 0.4.
                m_outputMix[k] += x / channelCount;
                if (applyGain) {
                    x *= parameters.gainFactor;
                    samples[k] = x;
                }
                peak = std::max(peak, std::fabs(x));
            }
        }

        const float* input = in[c].data + offset;
        for (unsigned int k = 0; k < frames; ++k)
            m_inputMix[k] += input[k] / channelCount;
    }

    // Counts the frames taken in, silent ones included, because the debt above is measured against
    // the input.
    m_framesRendered += frames;
    m_display.push(m_inputMix.data(), frames, m_outputMix.data(), outputFrames);
}

// Takes every whole block the channel's input ring holds. The first block is
// run four times, so the dereverberator's envelopes start from the signal
// rather than from silence; the three start-up outputs that follow the
// dereverberator's own two are discarded.
void ReverixAU::processBlocks(ChannelInfo& channel, const CallParameters& parameters)
{
    while (channel.input.getDataSize(nullptr) >= kBlockBytes) {
        int copies = 1;
        if (channel.startupCountdown == -1) {
            copies = 4;
            channel.startupCountdown = 3;
        }
        for (int copy = 0; copy < copies; ++copy) {
            // Reads without removing, so each of the four copies sees the same block.
            channel.input.readFront(channel.block.data(), kBlockBytes, 0, nullptr);
            // Has to come before process(), which leaves its result in the same block and so
            // overwrites the input.
            const bool kept = channel.bypassHistory.pushBack(channel.block.data(), kBlockBytes, 0, nullptr);
            assert(kept && "overwrite-mode rings take every push");
            (void)kept;

            // Runs even when the effect is off, so its state follows the signal and switching on
            // needs no new start-up.
            const bool valid = channel.dereverberator->process(
                channel.block, m_settings.attack, m_settings.release, parameters.ratioAmount, parameters.lowAmount,
                parameters.midAmount, parameters.highAmount, m_settings.bassReduction, &m_settings.ratios,
                &m_settings.volumes);

            // This skips only the hand-over of this copy; the block is still removed from the
            // input ring after the loop.
            if (parameters.on && !valid)
                continue;
            // Off: the input of two blocks earlier, once three are held, keeps
            // the same timing as the dereverberator's output.
            if (!parameters.on && channel.bypassHistory.getDataSize(nullptr) <= 2 * kBlockBytes)
                continue;
            // When off, the first block's copies one and two are skipped above, copies three and
            // four and the second block count 3 down to 0, and the third block's arrival puts out
            // the first block. The countdown then stays at 0.
            if (channel.startupCountdown > 0) {
                --channel.startupCountdown;
                continue;
            }
            if (!parameters.on) {
                assert(channel.bypassHistory.getDataSize(nullptr) >= kBlockBytes);
                channel.bypassHistory.readFront(channel.block.data(), kBlockBytes, 0, nullptr);
            }
            channel.oOutputWindow.pushBack(channel.block.data(), kBlockBytes, 0, nullptr);
        }
        // Removed once, however many copies were run, so the repeats add nothing to the stream's
        // length.
        channel.input.popFront(kBlockBytes, 0, nullptr);
    }
}

int ReverixAU::GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element,
                               unsigned int& size, unsigned char& writable)
{
    // The sizes must match what GetProperty copies: 4 for a 32-bit integer, 8 for a double or a
    // 64-bit pointer. Other scopes and ids go to the base class, and the element is not looked at.
    if (scope == 0) {
        switch (id) {
        case kPropertyId_ReservedReverix:
        case kPropertyId_SnapshotFramesReverix:
            size = 4;
            writable = 0;
            return 0;
        case kPropertyId_LevelReverix:
        case kPropertyId_SnapshotReverix:
            size = 8;
            writable = 0;
            return 0;
        case kPropertyId_PeakHoldReverix:
            size = 8;
            writable = 1;
            return 0;
        case kPropertyId_FramesPerBarReverix:
            size = 4;
            writable = 1;
            return 0;
        default:
            break;
        }
    }
    return AUBase::GetPropertyInfo(id, scope, element, size, writable);
}

int ReverixAU::GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data)
{
    // No buffer size is passed in, so the caller must provide at least what GetPropertyInfo
    // reports. The values are copied with memcpy, which asks nothing of the buffer's alignment.
    if (scope == 0 && data != nullptr) {
        switch (id) {
        case kPropertyId_ReservedReverix: {
            const std::int32_t reserved = 1;
            std::memcpy(data, &reserved, sizeof reserved);
            return 0;
        }
        case kPropertyId_LevelReverix: {
            const double level = m_meter.level();
            std::memcpy(data, &level, sizeof level);
            return 0;
        }
        case kPropertyId_PeakHoldReverix: {
            const double peakHold = m_meter.peakHold();
            std::memcpy(data, &peakHold, sizeof peakHold);
            return 0;
        }
        case kPropertyId_SnapshotReverix: {
            // The caller owns the snapshot and deletes it.
            WaveformSnapshot* snapshot = m_display.snapshot().release();
            std::memcpy(data, &snapshot, sizeof snapshot);
            return 0;
        }
        case kPropertyId_SnapshotFramesReverix: {
            // Four seconds of frames, for example 192000 at 48000 Hz, and 0 before a rate is set.
            const std::int32_t frames = std::int32_t(kDisplaySeconds * m_sampleRate);
            std::memcpy(data, &frames, sizeof frames);
            return 0;
        }
        default:
            break;
        }
    }
    return AUBase::GetProperty(id, scope, element, data);
}

int ReverixAU::SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                           unsigned int size)
{
    if (scope == 0 && data != nullptr) {
        // A buffer that is too small falls through to the base class instead of being read past
        // its end; of a larger one only the first bytes count.
        if (id == kPropertyId_PeakHoldReverix && size >= sizeof(double)) {
            double peakHold = 0.0;
            std::memcpy(&peakHold, data, sizeof peakHold);
            m_meter.setPeakHold(peakHold);
            return 0;
        }
        if (id == kPropertyId_FramesPerBarReverix && size >= sizeof(std::int32_t)) {
            std::int32_t framesPerBar = 0;
            std::memcpy(&framesPerBar, data, sizeof framesPerBar);
            m_display.setFramesPerBar(framesPerBar);
            return 0;
        }
    }
    return AUBase::SetProperty(id, scope, element, data, size);
}
