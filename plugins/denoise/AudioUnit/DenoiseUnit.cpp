/*
 * Cuts each channel's audio into overlapping frames, denoises them and adds the results back
 * together, one frame behind the input. Render() splits a host block into steps; in each step a
 * channel's samples go into its input ring, processChannel() turns whole frames into output, and
 * renderStep() reads back as many samples as are due. After priming, each sample taken from an
 * input ring puts one into the output ring, denoised or bypassed, which keeps the delay constant
 * when the effect is switched. One denoiser serves all channels, and m_mutex guards it together
 * with the rings and accumulators.
 */
#include "DenoiseUnit.h"

#include "BandSplitterLr.h"
#include "denoise.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {

constexpr int kOverlapFrames = 8;   // frames covering each sample
constexpr std::size_t kAccumulatorSize = 8192;
constexpr unsigned int kRingBytes = 1u << 20;
constexpr unsigned int kSampleBytes = sizeof(float);
// Two crossovers in hertz make three bands, the count emitHop() relies on for its gain arrays and
// band loop.
const std::vector<double> kCrossovers{500.0, 4000.0};

// Each sample is the sum of eight frames, each windowed twice by the
// square-root Hamming window, whose squares add up to 8 x 0.53836 at every
// sample: dividing by that gives the processed path unity gain, so the
// strength and band mixes blend signals of equal level.
constexpr float kOverlapAddScale = float(1.0 / (kOverlapFrames * 0.53836));

bool shareSize(const void* data, unsigned int size, std::size_t needed)
{
    return data != nullptr && size >= needed;
}

} // namespace

DenoiseUnit::DenoiseUnit()
    : m_frame(kFrameSize, 0.0f)
    , m_scratch(kRingBytes)
    , m_inputMix(kMaxStepFrames, 0.0f)
    , m_outputMix(kMaxStepFrames, 0.0f)
    , m_processed(kFrameSize, 0.0f)
    , m_dryBlock(kHop, 0.0f)
    , m_wetBlock(kHop, 0.0f)
{
    m_effectName = QStringLiteral("Hushara");
    SetParameter(kParameterId_Strength, 80.0f, this);
    SetParameter(kParameterId_OnOff, 0.0f, this);
    SetParameter(kParameterId_Sample, 0.0f, this);
    SetParameter(kParameterId_OutGain, 0.0f, this);
    SetParameter(kParameterId_Low, 100.0f, this);
    SetParameter(kParameterId_Mid, 100.0f, this);
    SetParameter(kParameterId_High, 100.0f, this);
}

DenoiseUnit::~DenoiseUnit()
{
    m_meter.stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    cleanChannelsInfo();
}

// The caller holds m_mutex. The denoiser goes with the channels, and with it what it has learned;
// Render() or a model set through SetProperty() builds the next one.
void DenoiseUnit::cleanChannelsInfo()
{
    m_denoise.reset();
    m_channels.clear();
}

int DenoiseUnit::Initialize(QAudioFormat format)
{
    const int rate = format.sampleRate();
    const int channelCount = format.channelCount();
    if (rate <= 0 || channelCount <= 0)
        return kFormatNotSupported;

    std::lock_guard<std::mutex> lock(m_mutex);
    m_sampleRate.store(unsigned(rate));
    if (m_channels.size() != std::size_t(channelCount)) {
        cleanChannelsInfo();
        for (int c = 0; c < channelCount; ++c) {
            auto channel = std::make_unique<ChannelInfo>();
            // Overwrite is off: a push that does not fit must fail, because dropping old samples
            // would shift the output against the input.
            channel->inRing.allocate(kRingBytes, false);
            channel->outRing.allocate(kRingBytes, false);
            channel->overlap.assign(kAccumulatorSize, 0.0f);
            // Both paths carry audio at the stream's rate, so both splitters are
            // designed for it and their bands stay complementary.
            channel->drySplitter = std::make_unique<BandSplitterLr>(rate, kHop, kCrossovers);
            channel->wetSplitter = std::make_unique<BandSplitterLr>(rate, kHop, kCrossovers);
            m_channels.push_back(std::move(channel));
        }
        m_framesRendered = 0;
    }
    // At 48000 Hz the window is 192000 frames and the output ring holds 288000, which leaves room
    // for bars to gather before they are trimmed. The input ring gets kFrameSize more for the
    // samples still inside the unit.
    const std::size_t window = displayWindow(unsigned(rate));
    m_display.allocate(window * 3 / 2 + kFrameSize, window * 3 / 2, unsigned(window));
    m_format = format;
    return 0;
}

std::size_t DenoiseUnit::displayWindow(unsigned int sampleRate)
{
    return std::size_t(4) * sampleRate;
}

// Has to follow the sizes used in the constructor and Initialize(). The two rings and the
// accumulator alone come to 2097152 + 32768 = 2129920 bytes for each channel.
MemoryNeed DenoiseUnit::memoryNeed(unsigned int sampleRate)
{
    const std::size_t window = displayWindow(sampleRate);
    // Per channel two rings, the overlap accumulator and two band splitters;
    // once the scratch ring, the frame buffers, the mixes and the hop blocks.
    return MemoryNeed::eachChannel(2ull * kRingBytes + MemoryNeed::floats(kAccumulatorSize))
        + (2 * BandSplitterLr::need(kHop, kCrossovers.size())).forEveryChannel()
        + DisplayRings::need(window * 3 / 2 + kFrameSize, window * 3 / 2)
        + MemoryNeed::once(kRingBytes
                           + MemoryNeed::floats(4 * std::size_t(kFrameSize) + 2 * kMaxStepFrames + 2 * kHop));
}

// renderStep() sends kFrameSize zeros ahead of the first real sample, hence a delay of one frame;
// 0 until Initialize() has set a rate.
double DenoiseUnit::GetLatency()
{
    const unsigned int rate = m_sampleRate.load();
    return rate == 0 ? 0.0 : double(kFrameSize) / rate;
}

double DenoiseUnit::GetTailTime()
{
    return GetLatency();
}

// Returns every channel to the unprimed state. The rings, warmUp and m_framesRendered have to be
// reset together: with the rings empty but the count kept, renderStep() would ask for samples that
// no frame has produced yet. The denoiser stays, so the learned noise survives the reset.
void DenoiseUnit::resetData()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& channel : m_channels) {
        channel->warmUp = -1;
        channel->inRing.reset(nullptr);
        channel->outRing.reset(nullptr);
        std::fill(channel->overlap.begin(), channel->overlap.end(), 0.0f);
    }
    m_framesRendered = 0;
    m_display.reset();
}

int DenoiseUnit::GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element,
                                 unsigned int& size, unsigned char& writable)
{
    if (scope != 0)
        return AUBase::GetPropertyInfo(id, scope, element, size, writable);
    switch (id) {
    case kPropertyId_ReservedHushara:
    case kPropertyId_SnapshotFramesHushara:
        size = 4;
        writable = 0;
        return 0;
    case kPropertyId_LevelHushara:
    case kPropertyId_SnapshotHushara:
        size = 8;
        writable = 0;
        return 0;
    case kPropertyId_PeakHoldHushara:
        size = 8;
        writable = 1;
        return 0;
    case kPropertyId_FramesPerBarHushara:
        size = 4;
        writable = 1;
        return 0;
    case kPropertyId_NoiseModelHushara: {
        std::lock_guard<std::mutex> lock(m_mutex);
        size = m_denoise ? unsigned(m_denoise->modelSize()) : 0;
        writable = 1;
        return 0;
    }
    default:
        return AUBase::GetPropertyInfo(id, scope, element, size, writable);
    }
}

int DenoiseUnit::GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data)
{
    if (scope != 0 || data == nullptr)
        return AUBase::GetProperty(id, scope, element, data);
    switch (id) {
    case kPropertyId_ReservedHushara:
    case kPropertyId_FramesPerBarHushara:
        return 0;
    case kPropertyId_LevelHushara: {
        const double level = m_meter.level();
        std::memcpy(data, &level, sizeof level);
        return 0;
    }
    case kPropertyId_PeakHoldHushara: {
        const double peak = m_meter.peakHold();
        std::memcpy(data, &peak, sizeof peak);
        return 0;
    }
    case kPropertyId_SnapshotHushara: {
        // The contract hands the caller a snapshot it deletes.
        WaveformSnapshot* snapshot = m_display.snapshot().release();
        std::memcpy(data, &snapshot, sizeof snapshot);
        return 0;
    }
    case kPropertyId_SnapshotFramesHushara: {
        const std::int32_t frames = std::int32_t(4 * m_sampleRate.load());
        std::memcpy(data, &frames, sizeof frames);
        return 0;
    }
    case kPropertyId_NoiseModelHushara: {
        // Reading takes a vector of char to fill, while SetProperty() takes the model as raw
        // bytes.
        auto* blob = static_cast<std::vector<char>*>(data);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_denoise)
            m_denoise->getModel(*blob);
        else
            blob->clear();
        return 0;
    }
    // Reading this property is itself the command: it discards the denoiser, the next Render()
    // builds a fresh one, and 1 is handed back.
    case kPropertyId_NewNoiseSample: {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_denoise.reset();
        }
        const std::int32_t taken = 1;
        std::memcpy(data, &taken, sizeof taken);
        return 0;
    }
    default:
        return AUBase::GetProperty(id, scope, element, data);
    }
}

int DenoiseUnit::SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                             unsigned int size)
{
    if (scope != 0)
        return AUBase::SetProperty(id, scope, element, data, size);
    switch (id) {
    case kPropertyId_PeakHoldHushara: {
        double peak;
        if (!shareSize(data, size, sizeof peak))
            return kInvalidPropertyValue;
        std::memcpy(&peak, data, sizeof peak);
        m_meter.setPeakHold(peak);
        return 0;
    }
    case kPropertyId_FramesPerBarHushara: {
        std::int32_t frames;
        if (!shareSize(data, size, sizeof frames))
            return kInvalidPropertyValue;
        std::memcpy(&frames, data, sizeof frames);
        m_display.setFramesPerBar(frames);
        return 0;
    }
    case kPropertyId_NoiseModelHushara: {
        if (data == nullptr && size > 0)
            return kInvalidPropertyValue;
        const char* bytes = static_cast<const char*>(data);
        const std::vector<char> blob(bytes, bytes + (data ? size : 0));
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_denoise)
            m_denoise = std::make_unique<Denoise>(int(m_sampleRate.load()), kFrameSize);
        return m_denoise->setModel(blob) ? 0 : kModelRefused;
    }
    default:
        return AUBase::SetProperty(id, scope, element, data, size);
    }
}

int DenoiseUnit::Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out,
                        const AudioTimeStamp&, unsigned int frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t channels = m_channels.size();
    bool usable = channels > 0 && in.size() >= channels && out.size() >= channels;
    for (std::size_t c = 0; usable && c < channels; ++c)
        usable = in[c].data != nullptr && out[c].data != nullptr;
    if (!usable) {
        // Not initialised, or a host that hands fewer channels than the format had.
        for (const AudioBuffer& buffer : out)
            if (buffer.data != nullptr)
                std::fill_n(buffer.data, frames, 0.0f);
        return 0;
    }
    for (std::size_t c = channels; c < out.size(); ++c)
        if (out[c].data != nullptr)
            std::fill_n(out[c].data, frames, 0.0f);

    const float sample = GetParameter(kParameterId_Sample);
    const float onOff = GetParameter(kParameterId_OnOff);
    Mix mix;
    // Sample counts by its whole part, so 0.9 still means bypass, while any nonzero OnOff switches
    // on. The settings are read once, which gives all steps and channels of the call the same mix.
    mix.active = std::trunc(sample) != 0.0f && onOff != 0.0f;
    mix.strength = GetParameter(kParameterId_Strength) / 100.0;
    mix.low = GetParameter(kParameterId_Low) / 100.0f;
    mix.mid = GetParameter(kParameterId_Mid) / 100.0f;
    mix.high = GetParameter(kParameterId_High) / 100.0f;
    // 6 dB gives a factor of about 1.995 and 0 dB exactly 1, which skips the multiplication. In
    // bypass the gain is left out, so the input passes at its own level.
    const double gain = std::pow(10.0, GetParameter(kParameterId_OutGain) / 20.0);
    const bool applyGain = mix.active && float(gain) != 1.0f;

    if (!m_denoise)
        m_denoise = std::make_unique<Denoise>(int(m_sampleRate.load()), kFrameSize);

    float peak = 0.0f;
    // The mix buffers hold kMaxStepFrames, so a longer block is worked off in pieces: one of 2.5
    // times that size takes three steps, the last half as long.
    for (unsigned int offset = 0; offset < frames;) {
        const unsigned int step = std::min(kMaxStepFrames, frames - offset);
        peak = std::max(peak, renderStep(in, out, offset, step, mix, applyGain, float(gain)));
        offset += step;
    }

    // Rethrows a failure of the meter thread, by which time the output is already written. It also
    // stamps the time before the thread starts, so the first check does not find an old stamp.
    m_meter.update(peak);
    if (!m_meter.running())
        m_meter.start(frames, double(m_sampleRate.load()));
    return 0;
}

float DenoiseUnit::renderStep(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out,
                              unsigned int offset, unsigned int frames, const Mix& mix, bool applyGain, float gain)
{
    const std::size_t channels = m_channels.size();
    const float share = float(channels);
    // Audio starts once kFrameSize frames have been rendered since the count was last zeroed. With
    // steps of three quarters of a frame, the first is all zeros, the second has a quarter frame
    // of zeros and then half a frame of audio, and later ones have no zeros.
    const std::uint64_t unprimed = m_framesRendered < std::uint64_t(kFrameSize)
                                       ? std::uint64_t(kFrameSize) - m_framesRendered
                                       : 0;
    const unsigned int zeros = unsigned(std::min<std::uint64_t>(frames, unprimed));
    const unsigned int emitted = frames - zeros;
    std::fill_n(m_inputMix.begin(), frames, 0.0f);
    std::fill_n(m_outputMix.begin(), frames, 0.0f);

    float peak = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) {
        ChannelInfo& channel = *m_channels[c];
        const bool pushed = channel.inRing.pushBack(in[c].data + offset, frames * kSampleBytes, 0, nullptr);
        assert(pushed && "the input ring keeps under two frames between calls");
        (void)pushed;
        processChannel(channel, mix);

        float* target = out[c].data + offset;
        std::fill_n(target, zeros, 0.0f);
        // processChannel() leaves under one frame unread and has put out a sample for each one
        // taken, so once N input samples reach a full frame, more than N - kFrameSize have come
        // out.
        const bool read = channel.outRing.readFront(target + zeros, emitted * kSampleBytes, 0, nullptr)
                          && channel.outRing.popFront(emitted * kSampleBytes, 0, nullptr);
        assert(read && "past the first frame every input hop has produced its output");
        (void)read;
        for (unsigned int i = 0; i < emitted; ++i) {
            float value = target[zeros + i];
            // Taken before the gain, so the display shows the mix without OutGain, while the peak
            // for the meter is measured after it. Dividing by the channel count makes the mix an
            // average.
            m_outputMix[i] += value / share;
            if (applyGain)
                value *= gain;
            target[zeros + i] = value;
            peak = std::max(peak, std::fabs(value));
        }
    }
    for (std::size_t c = 0; c < channels; ++c) {
        const float* source = in[c].data + offset;
        for (unsigned int i = 0; i < frames; ++i)
            m_inputMix[i] += source[i] / share;
    }
    m_framesRendered += frames;
    m_display.push(m_inputMix.data(), frames, m_outputMix.data(), emitted);
    return peak;
}

// Works until under one frame is left in the input ring. warmUp is -1 before the first frame,
// counts down from 8 while the duplicated frame is consumed, and is 0 from then on.
void DenoiseUnit::processChannel(ChannelInfo& channel, const Mix& mix)
{
    constexpr unsigned int frameBytes = kFrameSize * kSampleBytes;
    constexpr unsigned int hopBytes = kHop * kSampleBytes;
    while (channel.inRing.getDataSize(nullptr) >= frameBytes) {
        channel.inRing.readFront(m_frame.data(), frameBytes, 0, nullptr);

        if (channel.outRing.getDataSize(nullptr) == 0 && channel.warmUp == -1) {
            // Prime: the first frame stands twice at the head, so the first
            // real sample is covered by a full set of overlapping frames.
            const unsigned int held = channel.inRing.getDataSize(nullptr);
            // The first frame was read but not consumed, so the scratch copy starts with it too
            // and the refilled ring holds it twice.
            channel.inRing.readFront(m_scratch.data(), held, 0, nullptr);
            channel.inRing.reset(nullptr);
            channel.inRing.pushBack(m_frame.data(), frameBytes, 0, nullptr);
            channel.inRing.pushBack(m_scratch.data(), held, 0, nullptr);
            channel.warmUp = kOverlapFrames;
        }

        if (mix.active) {
            channel.inRing.popFront(hopBytes, 0, nullptr);
            // Priming hops see the duplicated first frame: learning from
            // them would average one frame of noise eight times over and
            // leave an estimate too rough for the tracking ever to recover.
            const bool primingHop = channel.warmUp > 0;
            m_denoise->denoise(m_frame, 1.0f, m_processed, !primingHop);
            float* overlap = channel.overlap.data();
            // The sum is kept up during priming too: these frames supply the seven earlier layers
            // that the first emitted hop needs.
            for (int j = 0; j < kFrameSize; ++j)
                overlap[j] += m_processed[std::size_t(j)] * kOverlapAddScale;
            if (channel.warmUp > 0)
                --channel.warmUp;
            else
                emitHop(channel, mix);
            // Shifts the finished hop out and leaves a zeroed one at the end for the next frame to
            // add to. This has to follow emitHop(), which still works on the first hop. The ranges
            // overlap, which std::copy allows because the destination starts before the source.
            std::copy(overlap + kHop, overlap + kFrameSize, overlap);
            std::fill(overlap + kFrameSize - kHop, overlap + kFrameSize, 0.0f);
        } else if (channel.warmUp > 0) {
            // In bypass the duplicate is dropped in one go: 8 hops make a whole frame, leaving the
            // first real sample at the head.
            channel.inRing.popFront(unsigned(channel.warmUp) * hopBytes, 0, nullptr);
            channel.warmUp = 0;
        } else {
            channel.inRing.popFront(frameBytes, 0, nullptr);
            channel.outRing.pushBack(m_frame.data(), frameBytes, 0, nullptr);
        }
    }
}

// Finishes the first hop of the accumulator in place and queues it. m_frame begins at the same
// sample as the accumulator, so its first hop is the matching dry signal and needs no delay of its
// own.
void DenoiseUnit::emitHop(ChannelInfo& channel, const Mix& mix)
{
    float* overlap = channel.overlap.data();
    if (mix.low < 1.0f || mix.mid < 1.0f || mix.high < 1.0f) {
        std::copy_n(m_frame.begin(), kHop, m_dryBlock.begin());
        std::copy_n(overlap, kHop, m_wetBlock.begin());
        const auto& dry = channel.drySplitter->split(m_dryBlock);
        const auto& wet = channel.wetSplitter->split(m_wetBlock);
        // The two band mixes, summed here rather than through mix(), which
        // would hand back a new vector for every hop.
        const float wetGains[3] = {mix.low, mix.mid, mix.high};
        // A low setting of 0.3 takes 0.3 of the denoised low band and 0.7 of the dry one, so a
        // band turned down returns to the original sound rather than to silence.
        const float dryGains[3] = {1.0f - mix.low, 1.0f - mix.mid, 1.0f - mix.high};
        for (int j = 0; j < kHop; ++j) {
            float wetSum = 0.0f;
            float drySum = 0.0f;
            for (std::size_t band = 0; band < 3; ++band) {
                wetSum += wet[band][std::size_t(j)] * wetGains[band];
                drySum += dry[band][std::size_t(j)] * dryGains[band];
            }
            overlap[j] = wetSum + drySum;
        }
    }
    // Strength works on top of the bands: a band at 0.5 with strength 0.8 ends up 0.8 x 0.5 = 0.4
    // denoised and 0.6 dry.
    if (mix.strength < 1.0) {
        const double s = mix.strength;
        for (int j = 0; j < kHop; ++j)
            overlap[j] = float(double(m_frame[std::size_t(j)]) * (1.0 - s) + double(overlap[j]) * s);
    }
    const bool pushed = channel.outRing.pushBack(overlap, kHop * kSampleBytes, 0, nullptr);
    assert(pushed && "the output ring holds at most a few frames");
    (void)pushed;
}
