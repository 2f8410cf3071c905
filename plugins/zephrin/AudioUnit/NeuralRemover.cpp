#include "NeuralRemover.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iostream>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr unsigned int kSampleBytes = sizeof(float);
constexpr unsigned int kNetworkRate = 44100;
constexpr int kNetworkBlock = NetworkModel::kBlock;
// The network block's share of a second at 44100 Hz, and the edge margin (1/21 s).
constexpr double kBlockSeconds = 0.37151927437641724;
constexpr double kMarginSeconds = 0.047619047619047616;
// Render calls longer than this are handled in pieces, so the scratch buffers
// and the delay line have a fixed size.
constexpr unsigned int kMaxChunk = 4096;
constexpr auto kOutputPushWait = 3s;
constexpr auto kWarningQuietTime = 1s;

unsigned int blockFrames(unsigned int rate)
{
    return unsigned(std::ceil(rate * kBlockSeconds));
}

unsigned int resampledFrames(unsigned int rate)
{
    return unsigned(rate * kBlockSeconds);
}

int marginFrames(unsigned int rate)
{
    return int(rate * kMarginSeconds);
}

} // namespace

NeuralRemover::NeuralRemover(AUBase& unit, const QString& network, StrengthRule rule)
    : m_unit(unit)
    , m_rule(rule)
    , m_drySplitter(std::make_unique<BandSplitterLr>(kNetworkRate, kNetworkBlock, std::vector<double>{500.0, 4000.0}))
    , m_wetSplitter(std::make_unique<BandSplitterLr>(kNetworkRate, kNetworkBlock, std::vector<double>{500.0, 4000.0}))
    , m_slowWarning(unit, kSlowWarning)
    , m_network(network)
{
    const int shape[] = {1, 1, 1, kNetworkBlock};
    m_inputBlob.create(4, shape, CV_32F);
    m_inputBlob.setTo(0);
}

NeuralRemover::~NeuralRemover()
{
    stopWorker();
    m_meter.stop();
}

int NeuralRemover::Initialize(const QAudioFormat& format)
{
    m_format = format;
    return 0;
}

std::uint64_t NeuralRemover::latencyFrames() const
{
    return std::uint64_t(std::ceil(kLatencySeconds * m_format.sampleRate()));
}

void NeuralRemover::stopWorker()
{
    if (!m_worker.joinable())
        return;
    m_stopWorker.store(true);
    m_worker.join();
}

void NeuralRemover::setStreamFormat(unsigned int channels, unsigned int sampleRate)
{
    if (m_channels.size() == channels && sampleRate == m_sampleRate)
        return;
    stopWorker();

    m_sampleRate = sampleRate;
    m_margin = marginFrames(sampleRate);
    const std::uint64_t latency = latencyFrames();
    // Twice the latency, as the worker never holds more than that in flight;
    // very low rates need room for a whole block and a render call besides.
    const std::uint64_t ringFrames =
        std::max<std::uint64_t>(2 * latency, 2 * (blockFrames(sampleRate) + kMaxChunk + unsigned(m_margin)));

    m_channels.clear();
    for (unsigned int c = 0; c < channels; ++c) {
        auto channel = std::make_unique<Channel>();
        channel->input.allocate(unsigned(ringFrames * kSampleBytes), false);
        channel->output.allocate(unsigned(ringFrames * kSampleBytes), false);
        // The render call's lead-in occupies the positions before the stream.
        channel->inputFront = -m_margin;
        channel->outputEnd = 0;
        channel->delayed.assign(latency + kMaxChunk, 0.0f);
        m_channels.push_back(std::move(channel));
    }
    m_renderedFrames = 0;
    m_drySplitter = std::make_unique<BandSplitterLr>(kNetworkRate, kNetworkBlock, std::vector<double>{500.0, 4000.0});
    m_wetSplitter = std::make_unique<BandSplitterLr>(kNetworkRate, kNetworkBlock, std::vector<double>{500.0, 4000.0});
    m_inMix.assign(kMaxChunk, 0.0f);
    m_outMix.assign(kMaxChunk, 0.0f);
    m_display.allocate(latency + 6 * std::size_t(sampleRate), 6 * std::size_t(sampleRate), 4 * sampleRate);
    m_stalled = false;
    m_slowBytes = 0;
    m_fastFrames = 0;
}

int NeuralRemover::Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out,
                          unsigned int frames)
{
    m_strength.store(double(m_unit.GetParameter(kParameterId_Strength) / 100.0f));
    m_low.store(m_unit.GetParameter(kParameterId_Low) / 100.0f);
    m_mid.store(m_unit.GetParameter(kParameterId_Mid) / 100.0f);
    m_high.store(m_unit.GetParameter(kParameterId_High) / 100.0f);
    m_outGain.store(float(std::pow(10.0, double(m_unit.GetParameter(kParameterId_OutGain) / 20.0f))));
    const bool effectOn = m_unit.GetParameter(kParameterId_OnOff) != 0.0f;

    const unsigned int channels =
        unsigned(std::min<std::size_t>({std::size_t(std::max(0, m_format.channelCount())), in.size(), out.size()}));
    const int rate = m_format.sampleRate();
    for (std::size_t c = channels; c < out.size(); ++c)
        std::fill_n(out[c].data, frames, 0.0f);
    if (channels == 0 || rate <= 0)
        return 0;

    setStreamFormat(channels, unsigned(rate));
    if (!m_worker.joinable()) {
        m_stopWorker.store(false);
        m_worker = std::thread(&NeuralRemover::process, this);
    }

    float peak = 0.0f;
    for (unsigned int offset = 0; offset < frames; offset += kMaxChunk)
        renderChunk(in, out, offset, std::min(kMaxChunk, frames - offset), effectOn, peak);

    m_meter.update(peak);
    if (!m_meter.running())
        m_meter.start(frames, rate, [this] { m_slowWarning.clearIfQuietFor(kWarningQuietTime); });
    return 0;
}

void NeuralRemover::renderChunk(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out,
                                unsigned int offset, unsigned int frames, bool effectOn, float& peak)
{
    const std::uint64_t latency = latencyFrames();
    const unsigned int channels = unsigned(m_channels.size());
    const unsigned int zeros =
        m_renderedFrames < latency ? unsigned(std::min<std::uint64_t>(frames, latency - m_renderedFrames)) : 0;
    const unsigned int fromWorker = frames - zeros;
    const float gain = m_outGain.load();
    const bool leadIn = m_renderedFrames == 0;

    std::fill_n(m_inMix.begin(), frames, 0.0f);
    std::fill_n(m_outMix.begin(), frames, 0.0f);
    makeInputRoom(frames + (leadIn ? unsigned(m_margin) : 0));

    double waited = 0.0;
    bool late = false;
    for (unsigned int c = 0; c < channels; ++c) {
        Channel& channel = *m_channels[c];
        const float* src = in[c].data + offset;
        float* dst = out[c].data + offset;
        {
            std::lock_guard<std::mutex> lock(m_inputMutex);
            // The first block's left context: the opening samples, repeated
            // when the margin is longer than the call.
            for (unsigned int pushed = 0; leadIn && pushed < unsigned(m_margin);) {
                const unsigned int piece = std::min(frames, unsigned(m_margin) - pushed);
                channel.input.pushBack(src, piece * kSampleBytes, 0, nullptr);
                pushed += piece;
            }
            const bool pushed = channel.input.pushBack(src, frames * kSampleBytes, 0, nullptr);
            assert(pushed && "makeInputRoom leaves room for the call");
            (void)pushed;
        }
        const std::size_t delaySize = channel.delayed.size();
        for (unsigned int i = 0; i < frames; ++i)
            channel.delayed[(m_renderedFrames + i) % delaySize] = src[i];

        std::fill_n(dst, zeros, 0.0f);
        if (fromWorker > 0) {
            double channelWait = 0.0;
            const std::int64_t position = std::int64_t(m_renderedFrames + zeros - latency);
            late |= !readOutput(channel, dst + zeros, position, fromWorker, channelWait);
            waited += channelWait;
            for (unsigned int i = 0; i < fromWorker; ++i) {
                float& sample = dst[zeros + i];
                m_outMix[i] += sample / float(channels);
                if (gain != 1.0f)
                    sample *= gain;
                peak = std::max(peak, std::fabs(sample));
            }
        }
        for (unsigned int i = 0; i < frames; ++i)
            m_inMix[i] += src[i] / float(channels);
    }

    if (fromWorker > 0)
        applySlowRule(effectOn, fromWorker, waited, late);
    m_renderedFrames += frames;
    if (late)
        skipStaleInput(std::int64_t(m_renderedFrames) - std::int64_t(latency));
    m_display.push(m_inMix.data(), frames, m_outMix.data(), fromWorker);
}

void NeuralRemover::makeInputRoom(unsigned int frames)
{
    const unsigned int bytes = frames * kSampleBytes;
    const auto deadline = Clock::now() + (m_stalled ? Clock::duration::zero() : Clock::duration(m_outputWait));
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_inputMutex);
            unsigned int freeBytes = ~0u;
            for (const auto& channel : m_channels)
                freeBytes = std::min(freeBytes, channel->input.getFreeSpace(nullptr));
            if (freeBytes >= bytes)
                return;
            if (Clock::now() >= deadline) {
                // The worker has not consumed for the whole wait: drop the
                // oldest unprocessed input of every channel alike, so the
                // channels stay aligned; the output fills those frames with
                // the delayed input.
                const unsigned int drop = bytes - freeBytes;
                for (const auto& channel : m_channels) {
                    channel->input.popFront(drop, 0, nullptr);
                    channel->inputFront += drop / kSampleBytes;
                }
                if (!m_stalled) {
                    m_stalled = true;
                    m_stallCycles = m_cycles.load();
                }
                return;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
}

void NeuralRemover::skipStaleInput(std::int64_t position)
{
    // Input whose output would come after its frames have been played is
    // not worth a network pass: the worker resumes with the block whose hop
    // starts at `position`, keeping the margin before it as context.
    std::lock_guard<std::mutex> lock(m_inputMutex);
    for (const auto& channel : m_channels) {
        const std::int64_t stale = position - m_margin - channel->inputFront;
        if (stale <= 0)
            continue;
        const unsigned int drop =
            unsigned(std::min<std::int64_t>(stale, channel->input.getDataSize(nullptr) / kSampleBytes));
        channel->input.popFront(drop * kSampleBytes, 0, nullptr);
        channel->inputFront += drop;
    }
}

bool NeuralRemover::readOutput(Channel& channel, float* dst, std::int64_t position, unsigned int frames,
                               double& waited)
{
    if (m_stalled && m_cycles.load() != m_stallCycles)
        m_stalled = false;
    const auto start = Clock::now();
    const auto deadline = start + (m_stalled ? Clock::duration::zero() : Clock::duration(m_outputWait));
    unsigned int filled = 0;
    bool complete = true;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_outputMutex);
            unsigned int available = channel.output.getDataSize(nullptr) / kSampleBytes;
            std::int64_t front = channel.outputEnd - available;
            const std::int64_t needed = position + filled;
            if (front < needed) { // output that arrived too late for its frames
                const unsigned int skip = unsigned(std::min<std::int64_t>(available, needed - front));
                channel.output.popFront(skip * kSampleBytes, 0, nullptr);
                available -= skip;
                front += skip;
            }
            if (front > needed) { // frames the worker will never deliver
                const unsigned int gap = unsigned(std::min<std::int64_t>(frames - filled, front - needed));
                fillDelayed(channel, dst + filled, needed, gap);
                filled += gap;
                complete = false;
            }
            if (filled < frames && available > 0 && front == position + filled) {
                const unsigned int take = std::min(available, frames - filled);
                channel.output.readFront(dst + filled, take * kSampleBytes, 0, nullptr);
                channel.output.popFront(take * kSampleBytes, 0, nullptr);
                filled += take;
            }
        }
        if (filled == frames)
            break;
        if (Clock::now() >= deadline) {
            if (!m_stalled) {
                std::cout << "readFront - buffer is empty" << std::endl;
                m_stalled = true;
                m_stallCycles = m_cycles.load();
            }
            fillDelayed(channel, dst + filled, position + filled, frames - filled);
            complete = false;
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    waited = std::chrono::duration<double>(Clock::now() - start).count();
    return complete;
}

void NeuralRemover::fillDelayed(const Channel& channel, float* dst, std::int64_t position, unsigned int frames) const
{
    const std::size_t size = channel.delayed.size();
    for (unsigned int i = 0; i < frames; ++i)
        dst[i] = channel.delayed[std::size_t(position + i) % size];
}

void NeuralRemover::applySlowRule(bool effectOn, unsigned int frames, double waited, bool late)
{
    // A call is slow when its wait for the worker took 4.2 times the audio it
    // returns, or when the worker could not deliver at all. Once a hop
    // arrives the calls that follow are fast, so only a whole latency of fast
    // audio in a row shows that the worker keeps up again.
    const double bytes = double(frames) * kSampleBytes;
    const bool slow = late || waited >= 1.05 * bytes / m_sampleRate;
    if (!slow) {
        m_fastFrames += frames;
        if (m_fastFrames > latencyFrames())
            m_slowBytes = 0;
        return;
    }
    m_fastFrames = 0;
    m_slowBytes += std::uint64_t(bytes);
    m_slowWarning.onSlowRead(effectOn, double(m_slowBytes) / m_sampleRate > 0.1);
}

bool NeuralRemover::waitForInput(unsigned int blockFrames)
{
    while (!m_stopWorker.load()) {
        {
            std::lock_guard<std::mutex> lock(m_inputMutex);
            const bool ready = std::all_of(m_channels.begin(), m_channels.end(), [&](const auto& channel) {
                return channel->input.getDataSize(nullptr) >= blockFrames * kSampleBytes;
            });
            if (ready)
                return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

void NeuralRemover::pushOutput(Channel& channel, const float* hop, unsigned int frames, std::int64_t position)
{
    const unsigned int bytes = frames * kSampleBytes;
    const auto deadline = Clock::now() + kOutputPushWait;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_outputMutex);
            // After the render call dropped input, the stream resumes later;
            // what the ring holds is older than the gap.
            if (position != channel.outputEnd) {
                channel.output.reset(nullptr);
                channel.outputEnd = position;
            }
            const unsigned int freeBytes = channel.output.getFreeSpace(nullptr);
            if (freeBytes >= bytes || Clock::now() >= deadline || m_stopWorker.load()) {
                // Nobody read for the whole wait: the oldest output goes, so
                // the ring keeps a contiguous run of positions.
                if (freeBytes < bytes)
                    channel.output.popFront(bytes - freeBytes, 0, nullptr);
                channel.output.pushBack(hop, bytes, 0, nullptr);
                channel.outputEnd += frames;
                return;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
}

void NeuralRemover::processData(const cv::Mat& input, std::vector<float>& output)
{
    m_network.forward(input, output.data(), int(std::min<std::size_t>(output.size(), kNetworkBlock)));
}

void NeuralRemover::resampleBack(const std::vector<float>& network, unsigned int frames)
{
    if (m_sampleRate == kNetworkRate) {
        std::copy_n(network.begin(), kNetworkBlock, m_resampled.begin());
        return;
    }
    for (unsigned int i = 0; i < frames; ++i) {
        const double p = double(i) / m_sampleRate * kNetworkRate;
        const std::size_t k = std::size_t(p);
        if (k < std::size_t(kNetworkBlock - 1)) {
            const float difference = network[k + 1] - network[k];
            m_resampled[i] = float(double(network[k]) + double(difference) * (p - double(k)));
        } else {
            m_resampled[i] = network[kNetworkBlock - 1];
        }
    }
}

void NeuralRemover::process()
{
    const unsigned int channels = unsigned(m_channels.size());
    const unsigned int block = blockFrames(m_sampleRate);
    const unsigned int resampled = resampledFrames(m_sampleRate);
    const unsigned int margin = unsigned(m_margin);
    const unsigned int hop = block - 2 * margin;

    m_netOutput.assign(kNetworkBlock, 0.0f);
    m_netInputCopy.assign(kNetworkBlock, 0.0f);
    m_resampled.assign(std::max<std::size_t>({resampled, block, std::size_t(kNetworkBlock)}), 0.0f);
    std::vector<std::vector<float>> blocks(channels, std::vector<float>(block));
    std::vector<std::int64_t> positions(channels);
    std::vector<float> mono(block);
    std::vector<float> result(hop);
    float* networkInput = m_inputBlob.ptr<float>();

    while (waitForInput(block)) {
        const bool effectOn = m_unit.GetParameter(kParameterId_OnOff) != 0.0f;
        {
            // All channels in one go, so the render call never sees them at
            // different positions.
            std::lock_guard<std::mutex> lock(m_inputMutex);
            for (unsigned int c = 0; c < channels; ++c) {
                Channel& channel = *m_channels[c];
                channel.input.readFront(blocks[c].data(), block * kSampleBytes, 0, nullptr);
                channel.input.popFront(hop * kSampleBytes, 0, nullptr);
                positions[c] = channel.inputFront;
                channel.inputFront += hop;
            }
        }
        if (!effectOn) {
            for (unsigned int c = 0; c < channels; ++c)
                pushOutput(*m_channels[c], blocks[c].data() + margin, hop, positions[c] + margin);
            m_cycles.fetch_add(1);
            continue;
        }

        if (channels == 1) {
            std::copy(blocks[0].begin(), blocks[0].end(), mono.begin());
        } else {
            std::fill(mono.begin(), mono.end(), 0.0f);
            for (unsigned int c = 0; c < channels; ++c)
                for (unsigned int i = 0; i < block; ++i)
                    mono[i] += blocks[c][i] / float(channels);
        }

        if (m_sampleRate == kNetworkRate) {
            std::copy_n(mono.begin(), kNetworkBlock, networkInput);
        } else {
            for (int i = 0; i < kNetworkBlock; ++i) {
                const double p = double(i) / kNetworkRate * m_sampleRate;
                const std::size_t k = std::size_t(p);
                if (k < block - 1) {
                    const float difference = mono[k + 1] - mono[k];
                    networkInput[i] = float(double(mono[k]) + double(difference) * (p - double(k)));
                } else {
                    networkInput[i] = mono[block - 1];
                }
            }
        }
        std::copy_n(networkInput, kNetworkBlock, m_netInputCopy.begin());
        processData(m_inputBlob, m_netOutput);

        const float strength = float(m_strength.load());
        float ratio = strength;
        if (m_rule != StrengthRule::Direct) {
            if (double(strength) > 0.8) {
                ratio = float((double(strength) - 0.8) * 5.0);
                if (ratio < 1.0f) {
                    // The first pass becomes the dry side of every channel.
                    resampleBack(m_netOutput, resampled);
                    for (unsigned int c = 0; c < channels; ++c)
                        std::copy_n(m_resampled.begin() + margin, hop, blocks[c].begin() + margin);
                }
                std::copy(m_netOutput.begin(), m_netOutput.end(), networkInput);
                processData(m_inputBlob, m_netOutput);
            } else {
                ratio = m_rule == StrengthRule::SecondPassScaled ? strength / 0.8f : strength;
            }
        }

        const float low = m_low.load(), mid = m_mid.load(), high = m_high.load();
        if (low < 1.0f || mid < 1.0f || high < 1.0f) {
            m_drySplitter->split(m_netInputCopy);
            const std::vector<float> dry = m_drySplitter->mix({1.0f - low, 1.0f - mid, 1.0f - high});
            m_wetSplitter->split(m_netOutput);
            const std::vector<float> wet = m_wetSplitter->mix({low, mid, high});
            for (int i = 0; i < kNetworkBlock; ++i)
                m_netOutput[i] = wet[i] + dry[i];
        }

        resampleBack(m_netOutput, resampled);

        for (unsigned int c = 0; c < channels; ++c) {
            const float* dry = blocks[c].data() + margin;
            const float* wet = m_resampled.data() + margin;
            if (ratio <= 0.0f) { // the input itself, whatever the network returned
                std::copy_n(dry, hop, result.begin());
            } else if (ratio < 1.0f) {
                for (unsigned int i = 0; i < hop; ++i)
                    result[i] = float(double(dry[i]) * (1.0 - double(ratio)) + double(wet[i] * ratio));
            } else {
                std::copy_n(wet, hop, result.begin());
            }
            pushOutput(*m_channels[c], result.data(), hop, positions[c] + margin);
        }
        m_cycles.fetch_add(1);
    }
}

bool NeuralRemover::propertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned int& size,
                                 unsigned char& writable)
{
    if (scope != 0)
        return false;
    switch (id) {
    case kLevel:
    case kSnapshot:
        size = 8;
        writable = 0;
        return true;
    case kPeakHold:
        size = 8;
        writable = 1;
        return true;
    case kSnapshotFrames:
        size = 4;
        writable = 0;
        return true;
    case kFramesPerBar:
        size = 4;
        writable = 1;
        return true;
    case kSlowWarning:
    case kAuxFlag:
        size = 1;
        writable = 0;
        return true;
    default:
        return false;
    }
}

bool NeuralRemover::getProperty(AudioUnitPropertyID id, unsigned long scope, void* data)
{
    if (scope != 0 || data == nullptr)
        return false;
    switch (id) {
    case kLevel: {
        const double level = m_meter.level();
        std::memcpy(data, &level, sizeof level);
        return true;
    }
    case kPeakHold: {
        const double peakHold = m_meter.peakHold();
        std::memcpy(data, &peakHold, sizeof peakHold);
        return true;
    }
    case kSnapshot: {
        WaveformSnapshot* snapshot = m_display.snapshot().release(); // the caller deletes it
        std::memcpy(data, &snapshot, sizeof snapshot);
        return true;
    }
    case kSnapshotFrames: {
        const std::int32_t frames = 4 * m_format.sampleRate();
        std::memcpy(data, &frames, sizeof frames);
        return true;
    }
    case kFramesPerBar: // write-only
        return true;
    case kSlowWarning:
        *static_cast<unsigned char*>(data) = m_slowWarning.raised() ? 1 : 0;
        return true;
    case kAuxFlag:
        *static_cast<unsigned char*>(data) = m_auxFlag.load() ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool NeuralRemover::setProperty(AudioUnitPropertyID id, unsigned long scope, const void* data, unsigned int size)
{
    if (scope != 0 || data == nullptr)
        return false;
    if (id == kPeakHold && size >= sizeof(double)) {
        double peakHold = 0.0;
        std::memcpy(&peakHold, data, sizeof peakHold);
        m_meter.setPeakHold(peakHold);
        return true;
    }
    if (id == kFramesPerBar && size >= sizeof(std::int32_t)) {
        std::int32_t frames = 0;
        std::memcpy(&frames, data, sizeof frames);
        m_display.setFramesPerBar(frames);
        return true;
    }
    return false;
}
