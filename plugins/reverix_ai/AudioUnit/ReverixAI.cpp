#include <tbb/parallel_for.h>

#include "ReverixAI.h"

#include "BandParameters.h"
#include "ForEachBlock.h"
#include "OutputMix.h"
#include "ParameterLimits.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iostream>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr unsigned int kSampleBytes = sizeof(float);
constexpr int kNetworkBlock = NetworkModel::kBlock;
// The reverix_ai network returns eight samples fewer than it takes; its output
// sample k belongs to input sample k + 4.
constexpr int kNetworkOutput = kNetworkBlock - 8;
constexpr int kNetworkShift = 4;
constexpr unsigned int kBlockBytes = ReverixAI::kDereverbBlock * kSampleBytes;
constexpr unsigned int kDereverbRingBytes = 1048576;
constexpr unsigned int kHistoryBytes = 3 * kBlockBytes;
// The edge margin at the network's rate.
constexpr float kNetworkMargin = 6000.0f;
constexpr float kStageRatioAmount = 0.68f;
// Render calls longer than this are handled in pieces, so the scratch buffers
// have a fixed size.
constexpr unsigned int kMaxChunk = 4096;
constexpr auto kWarningQuietTime = 1s;
// While a file is rendered nothing but the worker sets the pace, and one pass
// over several windows keeps eight cores far busier than a pass a window. Six
// is the most for which the latency also holds the next pass's input (twelve
// hops and both margins, at every rate up to 192 kHz), so the stage fills it
// while this pass runs; with eight the stage and the worker took turns.
constexpr int kOfflineBatch = 6;

// W = ceil(0.512 x rate), in integers so that rates with an exact block (48000 Hz: 24576) get it.
unsigned int windowFrames(unsigned int rate)
{
    return unsigned((std::uint64_t(rate) * 512 + 999) / 1000);
}

unsigned int marginFrames(unsigned int rate)
{
    return unsigned(double(kNetworkMargin) / double(ReverixAI::kNetworkRate) * rate);
}

std::uint64_t ringFramesAt(unsigned int rate)
{
    return std::max<std::uint64_t>(2 * ReverixAI::latencyFrames(rate),
                                   2 * (windowFrames(rate) + kMaxChunk + marginFrames(rate)
                                        + ReverixAI::kDereverbBlock));
}

// One span of consecutive windows per channel: window b starts b hops in.
unsigned int spanFrames(unsigned int rate)
{
    const unsigned int window = windowFrames(rate);
    return window + (kOfflineBatch - 1) * (window - 2 * marginFrames(rate));
}

std::size_t displayInputFrames(unsigned int rate)
{
    return ReverixAI::latencyFrames(rate) + 6 * std::size_t(rate);
}

std::size_t displayOutputFrames(unsigned int rate)
{
    return 6 * std::size_t(rate);
}

} // namespace

ReverixAI::ReverixAI()
    : m_settings(stageSettings())
    , m_bandBlend(int(kNetworkRate), kNetworkBlock)
    , m_slowWarning(*this, kPropertyId_SlowWarningReverixAI)
    , m_slowRule(m_slowWarning)
    , m_network(QStringLiteral("reverix_ai"))
{
    m_effectName = QStringLiteral("ReverixAI");
    SetParameter(kParameterId_OnOff, 0.0f, this);
    SetParameter(kParameterId_Strength, float(kDefaultValue_StrengthReverixAI), this);
    SetParameter(kParameterId_OutGain, float(kDefaultValue_OutGainReverixAI), this);
    SetParameter(kParameterId_Low, float(kDefaultValue_LowReverixAI), this);
    SetParameter(kParameterId_Mid, float(kDefaultValue_MidReverixAI), this);
    SetParameter(kParameterId_High, float(kDefaultValue_HighReverixAI), this);

    m_netInputCopy.assign(std::size_t(kOfflineBatch) * kNetworkBlock, 0.0f);
    m_netRaw.assign(std::size_t(kOfflineBatch) * kNetworkBlock, 0.0f);
    m_netOutput.assign(std::size_t(kOfflineBatch) * kNetworkBlock, 0.0f);
}

ReverixAI::~ReverixAI()
{
    m_worker.stop();
    m_meter.stop();
}

deverberator::Settings ReverixAI::stageSettings()
{
    deverberator::Settings settings;
    settings.attack = 40.0f;
    settings.release = 400.0f;
    settings.ratioAmount = kStageRatioAmount;
    for (const BandParameter& ratio : kRatioParameters)
        settings.ratios.push_back(ratio.defaultValue / 1000.0f);
    for (const BandParameter& volume : kVolumeParameters)
        settings.volumes.push_back(volume.defaultValue);
    return settings;
}

std::uint64_t ReverixAI::latencyFrames(unsigned int sampleRate)
{
    return 2 * kDereverbBlock + 2 * std::uint64_t(sampleRate);
}

MemoryNeed ReverixAI::memoryNeed(unsigned int sampleRate)
{
    const std::size_t window = windowFrames(sampleRate);
    const std::size_t hop = window - 2 * marginFrames(sampleRate);
    // Per channel the exchange, the stage's ring, history, dereverberator,
    // block and first blocks, the worker's span and every window's results;
    // once each window's conversions, the monos, the pass buffers and mixes.
    const MemoryNeed channel =
        WorkerExchange::need(ringFramesAt(sampleRate), latencyFrames(sampleRate), kMaxChunk + kDereverbBlock)
        + MemoryNeed::eachChannel(kDereverbRingBytes + kHistoryBytes
                                  + MemoryNeed::floats(3 * std::size_t(kDereverbBlock) + kMaxChunk
                                                       + spanFrames(sampleRate) + kOfflineBatch * hop))
        + deverberator::need(kDereverbBlock, int(sampleRate), deverberator::SplitterFft, true, 2).forEveryChannel();
    return channel + DisplayRings::need(displayInputFrames(sampleRate), displayOutputFrames(sampleRate))
        + MemoryNeed::once(MemoryNeed::floats(kOfflineBatch * (3 * window + 3 * std::size_t(kNetworkBlock))
                                              + 2 * kMaxChunk));
}

int ReverixAI::Initialize(QAudioFormat format)
{
    m_format = format;
    m_formatRate.store(format.sampleRate());
    return 0;
}

double ReverixAI::GetLatency()
{
    return getLatency();
}

double ReverixAI::GetTailTime()
{
    return GetLatency();
}

void ReverixAI::resetData() {}

double ReverixAI::getLatency() const
{
    const int rate = m_formatRate.load();
    return rate > 0 ? 2.0 * kDereverbBlock / rate + 2.0 : 0.0;
}

std::uint64_t ReverixAI::getLatencyInFrames() const
{
    const int rate = m_formatRate.load();
    return rate > 0 ? latencyFrames(unsigned(rate)) : 0;
}

void ReverixAI::useNetwork(NetworkModel model)
{
    std::lock_guard<std::mutex> lock(m_renderMutex);
    m_worker.stop();
    m_network = std::move(model);
}

void ReverixAI::setStreamFormat(unsigned int channels, unsigned int sampleRate)
{
    if (m_channels.size() == channels && sampleRate == m_sampleRate)
        return;
    m_worker.stop();

    m_sampleRate = sampleRate;
    m_window = windowFrames(sampleRate);
    m_margin = marginFrames(sampleRate);
    m_latency = latencyFrames(sampleRate);
    const std::uint64_t ringFrames = ringFramesAt(sampleRate);
    // The stage's output is kept for frames the worker cannot deliver; it is
    // read one latency after it was written, so a latency and a step suffice.
    m_exchange.configure(channels, ringFrames, m_latency, int(m_margin), kMaxChunk + kDereverbBlock);

    m_converters.clear();
    for (int b = 0; b < kOfflineBatch; ++b) {
        WindowConverters converters;
        converters.toNetwork = std::make_unique<BandLimitedResampler>(sampleRate, kNetworkRate, 2 * m_window);
        converters.fromNetwork = std::make_unique<BandLimitedResampler>(kNetworkRate, sampleRate, 2 * kNetworkRate);
        converters.processed.assign(m_window, 0.0f);
        converters.roundTrip.assign(m_window, 0.0f);
        converters.results.assign(std::size_t(channels) * (m_window - 2 * m_margin), 0.0f);
        m_converters.push_back(std::move(converters));
    }

    m_channels.clear();
    for (unsigned int c = 0; c < channels; ++c) {
        auto channel = std::make_unique<ChannelInfo>();
        channel->dereverbInput.allocate(kDereverbRingBytes, false);
        channel->history.allocate(kHistoryBytes, true);
        channel->dereverberator = std::make_unique<deverberator>(kDereverbBlock, int(sampleRate),
                                                                 deverberator::SplitterFft, true, 2, m_settings);
        channel->block.assign(kDereverbBlock, 0.0f);
        // Before the first blocks are repeated a channel holds less than two
        // blocks, plus one render step.
        channel->firstBlocks.assign(2 * kDereverbBlock + kMaxChunk, 0.0f);
        m_channels.push_back(std::move(channel));
    }

    m_renderedFrames = 0;
    m_bandBlend = BandBlend(int(kNetworkRate), kNetworkBlock); // a new stream starts from rest
    m_inMix.assign(kMaxChunk, 0.0f);
    m_outMix.assign(kMaxChunk, 0.0f);
    m_display.allocate(displayInputFrames(sampleRate), displayOutputFrames(sampleRate), 4 * sampleRate);
    m_slowRule.reset(sampleRate, m_latency);
}

int ReverixAI::Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out,
                      const AudioTimeStamp&, unsigned int frames)
{
    std::lock_guard<std::mutex> lock(m_renderMutex);
    const bool effectOn = m_controls.load(*this);

    const unsigned int channels =
        unsigned(std::min<std::size_t>({std::size_t(std::max(0, m_format.channelCount())), in.size(), out.size()}));
    const int rate = m_format.sampleRate();
    for (std::size_t c = channels; c < out.size(); ++c)
        std::fill_n(out[c].data, frames, 0.0f);
    if (channels == 0 || rate <= 0 || frames == 0)
        return 0;

    setStreamFormat(channels, unsigned(rate));
    // A file render waits for the network instead of playing the stage's output.
    m_exchange.setOffline(offlineRender());
    m_worker.rethrowFailure();
    m_worker.ensureRunning([this] { process(); });

    float peak = 0.0f;
    bool late = false;
    for (unsigned int offset = 0; offset < frames; offset += kMaxChunk)
        renderChunk(in, out, offset, std::min(kMaxChunk, frames - offset), effectOn, peak, late);

    m_meter.update(peak);
    if (!m_meter.running())
        m_meter.start(frames, rate, [this] { m_slowWarning.clearIfQuietFor(kWarningQuietTime); });
    return late ? -2 : 0;
}

// What the stage hands the worker when `frames` more input arrive: every
// whole block, less the four start-up outputs, and the lead-in before the
// first block. The same for every channel.
unsigned int ReverixAI::stageFramesDue(const ChannelInfo& channel, unsigned int frames) const
{
    const unsigned int held = channel.dereverbInput.getDataSize(nullptr) / kSampleBytes + frames;
    unsigned int blocks = held / kDereverbBlock;
    if (channel.startupCountdown == -1)
        blocks = blocks < 2 ? 0 : blocks - 2;
    if (blocks == 0)
        return 0;
    return blocks * kDereverbBlock + (channel.leadInPushed ? 0 : m_margin);
}

void ReverixAI::renderChunk(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out,
                            unsigned int offset, unsigned int frames, bool effectOn, float& peak, bool& late)
{
    const unsigned int channels = unsigned(m_channels.size());
    const unsigned int zeros =
        m_renderedFrames < m_latency ? unsigned(std::min<std::uint64_t>(frames, m_latency - m_renderedFrames)) : 0;
    const unsigned int fromWorker = frames - zeros;
    const float gain = m_controls.outputGain();

    std::fill_n(m_inMix.begin(), frames, 0.0f);
    std::fill_n(m_outMix.begin(), frames, 0.0f);
    m_exchange.makeInputRoom(stageFramesDue(*m_channels[0], frames), m_worker.stopRequested());

    for (unsigned int c = 0; c < channels; ++c) {
        const float* src = in[c].data + offset;
        const bool pushed = m_channels[c]->dereverbInput.pushBack(src, frames * kSampleBytes, 0, nullptr);
        assert(pushed && "a channel holds less than three blocks between steps");
        (void)pushed;
        for (unsigned int i = 0; i < frames; ++i)
            m_inMix[i] += src[i] / float(channels);
    }
    // Each channel has its own dereverberator and scratch block: they run side by side.
    tbb::parallel_for(0u, channels, [&](unsigned int c) { runStage(c, effectOn); });

    double waited = 0.0;
    bool missed = false;
    for (unsigned int c = 0; c < channels; ++c) {
        float* dst = out[c].data + offset;
        std::fill_n(dst, zeros, 0.0f);
        if (fromWorker > 0) {
            double channelWait = 0.0;
            const std::int64_t position = std::int64_t(m_renderedFrames + zeros - m_latency);
            missed |= !m_exchange.readOutput(c, dst + zeros, position, fromWorker, channelWait,
                                             m_worker.stopRequested());
            waited += channelWait;
            peak = mixGainAndPeak(dst + zeros, fromWorker, m_outMix.data(), channels, gain, peak);
        }
    }

    if (fromWorker > 0)
        m_slowRule.afterRead(effectOn, fromWorker, waited, missed);
    m_renderedFrames += frames;
    if (missed) {
        // Input whose output would come after its frames have been played is
        // not worth a network pass: the worker resumes on time.
        m_exchange.skipStaleInput(std::int64_t(m_renderedFrames) - std::int64_t(m_latency), int(m_margin));
    }
    late |= missed;
    m_display.push(m_inMix.data(), frames, m_outMix.data(), fromWorker);
}

// Takes every whole block of the channel's input through its dereverberator.
// The first two blocks are run twice, so the envelopes start from the signal;
// the outputs that belong to the repetition are discarded. The stage's output
// is the dereverberated stream two blocks late.
void ReverixAI::runStage(unsigned int index, bool effectOn)
{
    ChannelInfo& channel = *m_channels[index];
    while (channel.dereverbInput.getDataSize(nullptr) >= kBlockBytes) {
        if (channel.startupCountdown == -1) {
            const unsigned int held = channel.dereverbInput.getDataSize(nullptr);
            if (held < 2 * kBlockBytes)
                break;
            assert(held <= channel.firstBlocks.size() * kSampleBytes);
            channel.dereverbInput.readFront(channel.firstBlocks.data(), held, 0, nullptr);
            channel.dereverbInput.reset(nullptr);
            channel.dereverbInput.pushBack(channel.firstBlocks.data(), 2 * kBlockBytes, 0, nullptr);
            channel.dereverbInput.pushBack(channel.firstBlocks.data(), held, 0, nullptr);
            channel.startupCountdown = 2;
        }
        channel.dereverbInput.readFront(channel.block.data(), kBlockBytes, 0, nullptr);
        channel.dereverbInput.popFront(kBlockBytes, 0, nullptr);
        const bool kept = channel.history.pushBack(channel.block.data(), kBlockBytes, 0, nullptr);
        assert(kept && "overwrite-mode rings take every push");
        (void)kept;

        const bool valid = channel.dereverberator->process(channel.block, m_settings.attack, m_settings.release,
                                                           kStageRatioAmount, 1.0f, 1.0f, 1.0f,
                                                           m_settings.bassReduction, &m_settings.ratios,
                                                           &m_settings.volumes);
        // Whether on or off, the stage's output starts with the same block,
        // so switching keeps the timing.
        if (!valid)
            continue;
        if (channel.startupCountdown > 0) {
            --channel.startupCountdown;
            continue;
        }
        if (!effectOn) {
            // The block handed in two calls earlier, the one the
            // dereverberator has just returned.
            assert(channel.history.getDataSize(nullptr) == kHistoryBytes);
            channel.history.readFront(channel.block.data(), kBlockBytes, 0, nullptr);
        }
        handToWorker(index);
    }
}

void ReverixAI::handToWorker(unsigned int index)
{
    ChannelInfo& channel = *m_channels[index];
    if (!channel.leadInPushed) {
        // The first window's left margin: the first block repeated from its start.
        for (unsigned int pushed = 0; pushed < m_margin;) {
            const unsigned int piece = std::min<unsigned int>(kDereverbBlock, m_margin - pushed);
            m_exchange.pushInput(index, channel.block.data(), piece);
            pushed += piece;
        }
        channel.leadInPushed = true;
    }
    m_exchange.pushInput(index, channel.block.data(), kDereverbBlock);
    m_exchange.keepInput(index, channel.block.data(), kDereverbBlock, std::uint64_t(channel.stagePosition));
    channel.stagePosition += kDereverbBlock;
}

void ReverixAI::processData(int batch)
{
    std::fill_n(m_netRaw.begin(), std::size_t(batch) * kNetworkBlock, 0.0f);
    const bool passed = m_network.forward(m_inputBlob, m_netRaw.data(), kNetworkOutput);
    for (int b = 0; b < batch; ++b) {
        const std::size_t first = std::size_t(b) * kNetworkBlock;
        float* output = m_netOutput.data() + first;
        if (passed) {
            // Output sample k belongs to input sample k + 4: moved there, the
            // result meets the dry signal at the same instant.
            std::fill_n(output, kNetworkShift, 0.0f);
            std::copy_n(m_netRaw.begin() + std::ptrdiff_t(first), kNetworkOutput, output + kNetworkShift);
            std::fill(output + kNetworkShift + kNetworkOutput, output + kNetworkBlock, 0.0f);
        } else {
            // A failed pass hands the input through, aligned as it stands.
            std::copy_n(m_inputBlob.ptr<float>() + first, kNetworkBlock, output);
        }
    }
}

void ReverixAI::process()
{
    const unsigned int channels = m_exchange.channels();
    const unsigned int window = m_window;
    const unsigned int margin = m_margin;
    const unsigned int hop = window - 2 * margin;
    const bool sameRate = m_sampleRate == kNetworkRate;
    const bool roundTripNeeded = m_sampleRate > kNetworkRate;

    std::vector<std::vector<float>> spans(channels, std::vector<float>(spanFrames(m_sampleRate)));
    std::vector<std::int64_t> positions(channels);
    std::vector<float> monos(std::size_t(kOfflineBatch) * window); // each window's mono mix

    for (;;) {
        // A file render waits for as many windows as one pass takes; playback
        // cannot wait for the windows after the next.
        const int batch = m_exchange.waitForBlocks(window, hop, kOfflineBatch, m_worker.stopRequested());
        if (batch == 0)
            break;
        const bool effectOn = GetParameter(kParameterId_OnOff) != 0.0f;
        m_exchange.takeBlocks(spans, window + unsigned(batch - 1) * hop, unsigned(batch) * hop, positions);
        if (!effectOn) {
            m_exchange.passThrough(spans, unsigned(batch) * hop, margin, positions, m_worker.stopRequested());
            continue;
        }
        if (m_inputBlob.empty() || m_inputBlob.size[0] != batch)
            m_inputBlob = NetworkModel::blocks(batch);

        // The windows of a pass are converted side by side, each with its own
        // converters; the band splitters carry their state from one window to
        // the next, so they take the windows in order.
        float* networkInputs = m_inputBlob.ptr<float>();
        forEachBlock(batch, [&](int b) {
            float* mono = monos.data() + std::size_t(b) * window;
            std::fill_n(mono, window, 0.0f);
            for (unsigned int c = 0; c < channels; ++c)
                for (unsigned int i = 0; i < window; ++i)
                    mono[i] += spans[c][std::size_t(b) * hop + i] / float(channels);
            float* networkInput = networkInputs + std::size_t(b) * kNetworkBlock;
            if (sameRate)
                std::copy_n(mono, kNetworkBlock, networkInput);
            else
                m_converters[std::size_t(b)].toNetwork->convertBlock(mono, window, networkInput, kNetworkBlock);
        });
        std::copy_n(networkInputs, std::size_t(batch) * kNetworkBlock, m_netInputCopy.begin());
        processData(batch);
        const float mix = 2.0f * float(m_controls.strength()) - 1.0f;
        const float low = m_controls.low(), mid = m_controls.mid(), high = m_controls.high();
        const bool highMixType2 = m_highMixType2.load();
        const bool addHighs = m_enableHighs.load() && roundTripNeeded;

        if (BandBlend::changes(low, mid, high)) {
            for (int b = 0; b < batch; ++b)
                m_bandBlend.blend(m_netInputCopy.data() + std::size_t(b) * kNetworkBlock,
                                  m_netOutput.data() + std::size_t(b) * kNetworkBlock, low, mid, high);
        }

        forEachBlock(batch, [&](int b) {
            WindowConverters& converters = m_converters[std::size_t(b)];
            const float* networkInput = m_netInputCopy.data() + std::size_t(b) * kNetworkBlock;
            const float* output = m_netOutput.data() + std::size_t(b) * kNetworkBlock;
            // At 32000 Hz and below the network's rate loses nothing of the
            // mono mix, so the mix itself is what the 32000 Hz path sees. The
            // second high-band mix takes no highs from it: no round trip then.
            const float* roundTrip = monos.data() + std::size_t(b) * window;
            if (roundTripNeeded && !highMixType2) {
                converters.fromNetwork->convertBlock(networkInput, kNetworkBlock, converters.roundTrip.data(), window);
                roundTrip = converters.roundTrip.data();
            }
            if (sameRate)
                std::copy_n(output, kNetworkBlock, converters.processed.begin());
            else
                converters.fromNetwork->convertBlock(output, kNetworkBlock, converters.processed.data(), window);

            for (unsigned int c = 0; c < channels; ++c) {
                const float* x = spans[c].data() + std::size_t(b) * hop + margin;
                const float* n = converters.processed.data() + margin;
                const float* r = roundTrip + margin;
                float* result = converters.results.data() + std::size_t(c) * hop;
                for (unsigned int i = 0; i < hop; ++i) {
                    if (highMixType2)
                        result[i] = n[i] + mix * (x[i] - n[i]);
                    else
                        result[i] = n[i] + mix * (r[i] - n[i]) + (addHighs ? x[i] - r[i] : 0.0f);
                }
            }
        });

        for (int b = 0; b < batch; ++b)
            for (unsigned int c = 0; c < channels; ++c)
                m_exchange.pushOutput(c, m_converters[std::size_t(b)].results.data() + std::size_t(c) * hop, hop,
                                      positions[c] + std::int64_t(b) * hop + margin, m_worker.stopRequested());
        m_exchange.cycleDone();
    }
}

int ReverixAI::GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element,
                               unsigned int& size, unsigned char& writable)
{
    if (scope == 0) {
        switch (id) {
        case kPropertyId_LevelReverixAI:
        case kPropertyId_SnapshotReverixAI:
            size = 8;
            writable = 0;
            return 0;
        case kPropertyId_PeakHoldReverixAI:
            size = 8;
            writable = 1;
            return 0;
        case kPropertyId_SnapshotFramesReverixAI:
            size = 4;
            writable = 0;
            return 0;
        case kPropertyId_FramesPerBarReverixAI:
            size = 4;
            writable = 1;
            return 0;
        case kPropertyId_SlowWarningReverixAI:
        case kPropertyId_AuxFlagReverixAI:
            size = 1;
            writable = 0;
            return 0;
        case kPropertyId_EnableHighs:
        case kPropertyId_HighMixType2:
            size = 1;
            writable = 1;
            return 0;
        default:
            break;
        }
    }
    return AUBase::GetPropertyInfo(id, scope, element, size, writable);
}

int ReverixAI::GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data)
{
    if (scope == 0 && data != nullptr) {
        switch (id) {
        case kPropertyId_LevelReverixAI: {
            const double level = m_meter.level();
            std::memcpy(data, &level, sizeof level);
            return 0;
        }
        case kPropertyId_PeakHoldReverixAI: {
            const double peakHold = m_meter.peakHold();
            std::memcpy(data, &peakHold, sizeof peakHold);
            return 0;
        }
        case kPropertyId_SnapshotReverixAI: {
            WaveformSnapshot* snapshot = m_display.snapshot().release(); // the caller deletes it
            std::memcpy(data, &snapshot, sizeof snapshot);
            return 0;
        }
        case kPropertyId_SnapshotFramesReverixAI: {
            const std::int32_t frames = 4 * m_formatRate.load();
            std::memcpy(data, &frames, sizeof frames);
            return 0;
        }
        case kPropertyId_FramesPerBarReverixAI: // write-only
            return 0;
        case kPropertyId_SlowWarningReverixAI:
            *static_cast<unsigned char*>(data) = m_slowWarning.raised() ? 1 : 0;
            return 0;
        case kPropertyId_AuxFlagReverixAI:
            *static_cast<unsigned char*>(data) = m_auxFlag.load() ? 1 : 0;
            return 0;
        case kPropertyId_EnableHighs:
            *static_cast<unsigned char*>(data) = m_enableHighs.load() ? 1 : 0;
            return 0;
        case kPropertyId_HighMixType2:
            *static_cast<unsigned char*>(data) = m_highMixType2.load() ? 1 : 0;
            return 0;
        default:
            break;
        }
    }
    return AUBase::GetProperty(id, scope, element, data);
}

int ReverixAI::SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                           unsigned int size)
{
    if (scope == 0) {
        switch (id) {
        case kPropertyId_PeakHoldReverixAI:
            if (data != nullptr && size >= sizeof(double)) {
                double peakHold = 0.0;
                std::memcpy(&peakHold, data, sizeof peakHold);
                m_meter.setPeakHold(peakHold);
            }
            return 0;
        case kPropertyId_FramesPerBarReverixAI:
            if (data != nullptr && size >= sizeof(std::int32_t)) {
                std::int32_t frames = 0;
                std::memcpy(&frames, data, sizeof frames);
                m_display.setFramesPerBar(frames);
            }
            return 0;
        case kPropertyId_EnableHighs:
            if (data != nullptr && size >= 1)
                m_enableHighs.store(*static_cast<const unsigned char*>(data) != 0);
            return 0;
        case kPropertyId_HighMixType2:
            if (data != nullptr && size >= 1)
                m_highMixType2.store(*static_cast<const unsigned char*>(data) != 0);
            return 0;
        case kPropertyId_OfflineRender: // the host's own switch, kept by the base
            break;
        default:
            std::cout << "Unknown property " << id << std::endl;
            break;
        }
    }
    return AUBase::SetProperty(id, scope, element, data, size);
}
