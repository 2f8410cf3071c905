/*
 * Runs a 44100 Hz mono network behind a multichannel stream at a fixed delay. Render() pushes
 * input into the exchange and reads finished frames back one latency later. Meanwhile process(),
 * on the worker, takes overlapping blocks, mixes them to mono, converts the rate, runs one or two
 * passes and pushes the middle of each block back for every channel. The stream format and the
 * network are changed only after the worker is stopped, and the next Render() with a usable format
 * starts it again. Property calls go straight to the meter, the display, the warning and a few
 * atomics.
 */
#include "NeuralRemover.h"

#include "OutputMix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace std::chrono_literals;

namespace {

// A second pass's share below this is not worth its pass (-120 dB); one
// strength step above 80 % gives 0.05.
constexpr float kNegligibleSecondPass = 1e-6f;
// While a file is rendered nothing but the worker sets the pace, and one pass
// over four blocks keeps eight cores far busier than four passes over one;
// the latency leaves room for up to seven blocks in flight.
constexpr int kOfflineBatch = 4;


constexpr unsigned int kNetworkRate = 44100;
constexpr int kNetworkBlock = NetworkModel::kBlock;
// The network block's share of a second at 44100 Hz, and the edge margin (1/21 s).
constexpr double kBlockSeconds = 0.37151927437641724;
// Cut from both ends of a block's result, so that what is played had context on either side inside
// the network.
constexpr double kMarginSeconds = 0.047619047619047616;
// Render calls longer than this are handled in pieces, so the scratch buffers
// and the delay line have a fixed size.
constexpr unsigned int kMaxChunk = 4096;
constexpr auto kWarningQuietTime = 1s;

// Rounded up, so a block spans at least the time of the network's 16384 samples: 48000 Hz gives
// 17832.93, hence 17833 frames.
unsigned int blockFrames(unsigned int rate)
{
    return unsigned(std::ceil(rate * kBlockSeconds));
}

// The same product rounded down, so no converted frame lies past the end of the network's output.
// At 48000 Hz that is 17832 frames, one short of the block; the missing frame falls into the right
// margin, which process() never plays.
unsigned int resampledFrames(unsigned int rate)
{
    return unsigned(rate * kBlockSeconds);
}

int marginFrames(unsigned int rate)
{
    return int(rate * kMarginSeconds);
}

std::uint64_t latencyFramesAt(unsigned int rate)
{
    return std::uint64_t(std::ceil(NeuralRemover::kLatencySeconds * rate));
}

// Twice the latency, as the worker never holds more than that in flight;
// very low rates need room for a whole block and a render call besides.
std::uint64_t ringFramesAt(unsigned int rate)
{
    return std::max<std::uint64_t>(2 * latencyFramesAt(rate),
                                   2 * (blockFrames(rate) + kMaxChunk + unsigned(marginFrames(rate))));
}

// One span of consecutive blocks per channel: block b starts b hops in.
unsigned int spanFrames(unsigned int rate)
{
    // At 48000 Hz the block is 17833 and the margin 2285 frames, so the hop is 13263 and four
    // blocks span 17833 + 3 x 13263 = 57622 frames. Neighbouring blocks overlap by two margins,
    // which makes their middles join without a gap.
    const unsigned int block = blockFrames(rate);
    const unsigned int hop = block - 2 * unsigned(marginFrames(rate));
    return block + (kOfflineBatch - 1) * hop;
}

// The input shown runs ahead of the output by the latency, so its ring holds that much more than
// the output's six seconds.
std::size_t displayInputFrames(unsigned int rate)
{
    return latencyFramesAt(rate) + 6 * std::size_t(rate);
}

std::size_t displayOutputFrames(unsigned int rate)
{
    return 6 * std::size_t(rate);
}

} // namespace

NeuralRemover::NeuralRemover(AUBase& unit, const QString& network, StrengthRule rule)
    : m_unit(unit)
    , m_rule(rule)
    , m_bandBlend(kNetworkRate, kNetworkBlock)
    , m_slowWarning(unit, kSlowWarning)
    , m_slowRule(m_slowWarning)
    , m_network(network)
{
}

NeuralRemover::~NeuralRemover()
{
    // process() and the meter's callback both use members of this object, so both are stopped
    // before any member is destroyed.
    m_worker.stop();
    m_meter.stop();
}

// Only records the format. Buffers and the worker follow in setStreamFormat(), on the next
// Render().
int NeuralRemover::Initialize(const QAudioFormat& format)
{
    m_format = format;
    m_formatRate.store(format.sampleRate());
    return 0;
}

std::uint64_t NeuralRemover::latencyFrames() const
{
    // A format without a valid rate may report a negative one; cast to unsigned it would become a
    // huge latency.
    return latencyFramesAt(unsigned(std::max(0, m_format.sampleRate())));
}

// Mirrors the allocations in setStreamFormat() and process(), so a buffer resized there has to be
// changed here too. At 48000 Hz the last term is 131072 + 35666 + 17833 + 8192 = 192763 floats;
// the result buffer is counted as a whole block although it holds only a hop.
MemoryNeed NeuralRemover::memoryNeed(unsigned int sampleRate)
{
    const std::size_t batchFloats = std::size_t(kOfflineBatch) * kNetworkBlock;
    const unsigned int block = blockFrames(sampleRate);
    // The worker's spans per channel; once its pass buffers, its mono block
    // and result, the resampled block and the render call's two mixes.
    return WorkerExchange::need(ringFramesAt(sampleRate), latencyFramesAt(sampleRate), kMaxChunk)
        + MemoryNeed::eachChannel(MemoryNeed::floats(spanFrames(sampleRate)))
        + DisplayRings::need(displayInputFrames(sampleRate), displayOutputFrames(sampleRate))
        + MemoryNeed::once(MemoryNeed::floats(2 * batchFloats + 2 * block
                                              + std::max<std::size_t>(block, kNetworkBlock) + 2 * kMaxChunk));
}

void NeuralRemover::useNetwork(NetworkModel model)
{
    // The worker uses m_network without a lock, so it has to be stopped before the model is
    // replaced.
    m_worker.stop();
    m_network = std::move(model);
}

void NeuralRemover::setStreamFormat(unsigned int channels, unsigned int sampleRate)
{
    // Runs on every render call, so an unchanged format must return here: going on would restart
    // the stream with silence and a new lead-in.
    if (m_exchange.channels() == channels && sampleRate == m_sampleRate)
        return;
    // process() works from the rate, the margin and the exchange set below, so none of them may
    // change while it runs.
    m_worker.stop();

    m_sampleRate = sampleRate;
    m_margin = marginFrames(sampleRate);
    const std::uint64_t latency = latencyFrames();
    const std::uint64_t ringFrames = ringFramesAt(sampleRate);

    // The render call's lead-in occupies the positions before the stream.
    m_exchange.configure(channels, ringFrames, latency, m_margin, kMaxChunk);
    // Zero makes the next chunk push the lead-in again and play silence until a full latency has
    // passed.
    m_renderedFrames = 0;
    m_bandBlend = BandBlend(kNetworkRate, kNetworkBlock);
    m_inMix.assign(kMaxChunk, 0.0f);
    m_outMix.assign(kMaxChunk, 0.0f);
    m_display.allocate(displayInputFrames(sampleRate), displayOutputFrames(sampleRate), 4 * sampleRate);
    m_slowRule.reset(sampleRate, latency);
}

int NeuralRemover::Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out,
                          unsigned int frames)
{
    const bool effectOn = m_controls.load(m_unit);

    // Only channels present in the format, the input and the output are processed. With a stereo
    // format, one input and two outputs, one channel runs and the second output is silenced.
    const unsigned int channels =
        unsigned(std::min<std::size_t>({std::size_t(std::max(0, m_format.channelCount())), in.size(), out.size()}));
    const int rate = m_format.sampleRate();
    for (std::size_t c = channels; c < out.size(); ++c)
        std::fill_n(out[c].data, frames, 0.0f);
    if (channels == 0 || rate <= 0)
        return 0;

    // Has to come before ensureRunning(), because process() reads the channel count and rate once,
    // at its start.
    setStreamFormat(channels, unsigned(rate));
    // A file render waits for the network instead of playing the delayed input.
    m_exchange.setOffline(m_unit.offlineRender());
    m_worker.rethrowFailure();
    m_worker.ensureRunning([this] { process(); });

    float peak = 0.0f;
    // A call of 10000 frames is handled as 4096, 4096 and 1808. The peak is carried through all
    // pieces, so the meter gets one value per call.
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
    const unsigned int channels = m_exchange.channels();
    // Output lags the input by the latency, so the stream opens with silence. With a latency of
    // 1000 frames, 900 already rendered and a call of 256, the first 100 frames are zeros and the
    // other 156 start at output position 0.
    const unsigned int zeros =
        m_renderedFrames < latency ? unsigned(std::min<std::uint64_t>(frames, latency - m_renderedFrames)) : 0;
    const unsigned int fromWorker = frames - zeros;
    const float gain = m_controls.outputGain();
    const bool leadIn = m_renderedFrames == 0;

    std::fill_n(m_inMix.begin(), frames, 0.0f);
    std::fill_n(m_outMix.begin(), frames, 0.0f);
    // Room is made once for the most that any channel pushes below, lead-in included.
    m_exchange.makeInputRoom(frames + (leadIn ? unsigned(m_margin) : 0), m_worker.stopRequested());

    double waited = 0.0;
    bool late = false;
    for (unsigned int c = 0; c < channels; ++c) {
        const float* src = in[c].data + offset;
        float* dst = out[c].data + offset;
        // The first block's left context: the opening samples, repeated when
        // the margin is longer than the call.
        for (unsigned int pushed = 0; leadIn && pushed < unsigned(m_margin);) {
            // Each piece starts again at src. A margin of 2285 frames and a call of 512 give four
            // whole copies and one of 237 frames.
            const unsigned int piece = std::min(frames, unsigned(m_margin) - pushed);
            m_exchange.pushInput(c, src, piece);
            pushed += piece;
        }
        m_exchange.pushInput(c, src, frames);
        m_exchange.keepInput(c, src, frames, m_renderedFrames);

        std::fill_n(dst, zeros, 0.0f);
        if (fromWorker > 0) {
            double channelWait = 0.0;
            const std::int64_t position = std::int64_t(m_renderedFrames + zeros - latency);
            // The read stands on the right of |=, so it runs for every channel even after an
            // earlier one was late.
            late |= !m_exchange.readOutput(c, dst + zeros, position, fromWorker, channelWait,
                                           m_worker.stopRequested());
            waited += channelWait;
            peak = mixGainAndPeak(dst + zeros, fromWorker, m_outMix.data(), channels, gain, peak);
        }
        for (unsigned int i = 0; i < frames; ++i)
            m_inMix[i] += src[i] / float(channels);
    }

    // Called once per chunk, with the waits of all channels added up.
    if (fromWorker > 0)
        m_slowRule.afterRead(effectOn, fromWorker, waited, late);
    // Advanced after the channel loop, because every channel's silence and read position are
    // worked out from the old count.
    m_renderedFrames += frames;
    if (late) {
        // Input whose output would come after its frames have been played is
        // not worth a network pass: the worker resumes on time.
        m_exchange.skipStaleInput(std::int64_t(m_renderedFrames) - std::int64_t(latency), m_margin);
    }
    // Only frames that came from the worker go to the output display; the opening silence is left
    // out, which keeps that ring one latency behind the input's.
    m_display.push(m_inMix.data(), frames, m_outMix.data(), fromWorker);
}

// Fills m_resampled from one network block. At 44100 Hz it copies all 16384 samples, which is why
// process() sizes the buffer for at least that many.
void NeuralRemover::resampleBack(const float* network)
{
    if (m_sampleRate == kNetworkRate)
        std::copy_n(network, kNetworkBlock, m_resampled.begin());
    else
        m_fromNetwork.run(network, m_resampled.data());
}

void NeuralRemover::toNetworkRate(const float* mono, float* networkInput) const
{
    if (m_sampleRate == kNetworkRate)
        std::copy_n(mono, kNetworkBlock, networkInput);
    else
        m_toNetwork.run(mono, networkInput);
}

// The worker's loop, which runs until waitForBlocks() returns 0. Sizes are taken once, before the
// loop, so a new format needs a restart, while strength, bands and the on/off state are read anew
// for each batch.
void NeuralRemover::process()
{
    const unsigned int channels = m_exchange.channels();
    const unsigned int block = blockFrames(m_sampleRate);
    const unsigned int resampled = resampledFrames(m_sampleRate);
    const unsigned int margin = unsigned(m_margin);
    const unsigned int hop = block - 2 * margin;
    const std::size_t batchFloats = std::size_t(kOfflineBatch) * kNetworkBlock;

    m_netOutput.assign(batchFloats, 0.0f);
    m_netInputCopy.assign(batchFloats, 0.0f);
    m_resampled.assign(std::max<std::size_t>({resampled, block, std::size_t(kNetworkBlock)}), 0.0f);
    m_toNetwork.configure(m_sampleRate, block, kNetworkRate, kNetworkBlock);
    m_fromNetwork.configure(kNetworkRate, kNetworkBlock, m_sampleRate, resampled);
    std::vector<std::vector<float>> spans(channels, std::vector<float>(spanFrames(m_sampleRate)));
    std::vector<std::int64_t> positions(channels);
    std::vector<float> mono(block);
    std::vector<float> result(hop);

    for (;;) {
        // A file render waits for as many blocks as one pass takes; playback
        // cannot wait for the blocks after the next.
        const int batch = m_exchange.waitForBlocks(block, hop, kOfflineBatch, m_worker.stopRequested());
        if (batch == 0)
            break;
        const bool effectOn = m_unit.GetParameter(kParameterId_OnOff) != 0.0f;
        // Takes the whole span but moves on by only batch hops, so the last two margins are read
        // again as the start of the next span.
        m_exchange.takeBlocks(spans, block + unsigned(batch - 1) * hop, unsigned(batch) * hop, positions);
        if (!effectOn) {
            m_exchange.passThrough(spans, unsigned(batch) * hop, margin, positions, m_worker.stopRequested());
            continue;
        }
        // The blob is kept while the batch size stays the same, as a new size makes the network
        // set itself up again.
        if (m_inputBlob.empty() || m_inputBlob.size[0] != batch)
            m_inputBlob = NetworkModel::blocks(batch);

        float* networkInput = m_inputBlob.ptr<float>();
        for (int b = 0; b < batch; ++b) {
            const std::size_t first = std::size_t(b) * hop;
            if (channels == 1) {
                std::copy_n(spans[0].begin() + std::ptrdiff_t(first), block, mono.begin());
            } else {
                std::fill(mono.begin(), mono.end(), 0.0f);
                for (unsigned int c = 0; c < channels; ++c)
                    for (unsigned int i = 0; i < block; ++i)
                        mono[i] += spans[c][first + i] / float(channels);
            }
            toNetworkRate(mono.data(), networkInput + std::size_t(b) * kNetworkBlock);
        }
        // A second pass overwrites networkInput, and the band blend below still needs the original
        // input.
        std::copy_n(networkInput, std::size_t(batch) * kNetworkBlock, m_netInputCopy.begin());
        processData();

        // Read once per batch, so all its blocks and channels are mixed with the same strength.
        const float strength = float(m_controls.strength());
        float ratio = strength;
        if (m_rule != StrengthRule::Direct) {
            if (double(strength) > 0.8) {
                // Above 80 % the ratio blends the first pass with the second: a strength of 0.9
                // gives 0.5, half of each. At 1.0 it rounds to 1, so only the second pass is heard
                // and the dry side need not be replaced.
                ratio = float((double(strength) - 0.8) * 5.0);
                if (ratio < 1.0f) {
                    // The first pass becomes the dry side of every channel.
                    for (int b = 0; b < batch; ++b) {
                        // The mono mixes of all blocks were made before this, so the spans may be
                        // overwritten. The stretches written for successive blocks adjoin and
                        // never overlap.
                        resampleBack(m_netOutput.data() + std::size_t(b) * kNetworkBlock);
                        for (unsigned int c = 0; c < channels; ++c)
                            std::copy_n(m_resampled.begin() + margin, hop,
                                        spans[c].begin() + std::ptrdiff_t(std::size_t(b) * hop + margin));
                    }
                }
                // The default 80 % arrives as 0.8f, a hair above 0.8: its second
                // pass would weigh about 1e-7 and cost as much as the first.
                if (ratio < kNegligibleSecondPass) {
                    // Zero makes the mix below copy the dry side, which by now holds the first
                    // pass.
                    ratio = 0.0f;
                } else {
                    std::copy_n(m_netOutput.begin(), std::size_t(batch) * kNetworkBlock, networkInput);
                    processData();
                }
            } else {
                // Up to 80 % one pass is enough. A strength of 0.4 becomes 0.5 under
                // SecondPassScaled, which thus reaches the full first pass at 80 %; otherwise it
                // stays 0.4.
                ratio = m_rule == StrengthRule::SecondPassScaled ? strength / 0.8f : strength;
            }
        }

        const float low = m_controls.low(), mid = m_controls.mid(), high = m_controls.high();
        const bool bands = BandBlend::changes(low, mid, high);
        for (int b = 0; b < batch; ++b) {
            float* output = m_netOutput.data() + std::size_t(b) * kNetworkBlock;
            if (bands)
                m_bandBlend.blend(m_netInputCopy.data() + std::size_t(b) * kNetworkBlock, output, low, mid, high);

            resampleBack(output);

            for (unsigned int c = 0; c < channels; ++c) {
                // Both pointers skip the left margin, so dry and wet line up frame by frame. The
                // wet side is the same mono result for every channel.
                const float* dry = spans[c].data() + std::size_t(b) * hop + margin;
                const float* wet = m_resampled.data() + margin;
                if (ratio <= 0.0f) { // the input itself, whatever the network returned
                    std::copy_n(dry, hop, result.begin());
                } else if (ratio < 1.0f) {
                    for (unsigned int i = 0; i < hop; ++i)
                        result[i] = float(double(dry[i]) * (1.0 - double(ratio)) + double(wet[i] * ratio));
                } else {
                    std::copy_n(wet, hop, result.begin());
                }
                // For a span at position -2285 with a hop of 13263 and a margin of 2285, block 0
                // lands at 0 and block 1 at 13263.
                m_exchange.pushOutput(c, result.data(), hop, positions[c] + std::int64_t(b) * hop + margin,
                                      m_worker.stopRequested());
            }
        }
        m_exchange.cycleDone();
    }
}

void NeuralRemover::processData()
{
    // The return value can be ignored: a failed pass leaves a copy of the input in m_netOutput,
    // and the mixing goes on with that.
    m_network.forward(m_inputBlob, m_netOutput.data(), kNetworkBlock);
}

// Sizes and writable flags must agree with what getProperty() copies and setProperty() accepts.
// False means the id or scope is not handled here.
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
        // Hands over a bare pointer, hence the size of 8 in propertyInfo(). A caller that drops it
        // leaks the snapshot.
        WaveformSnapshot* snapshot = m_display.snapshot().release(); // the caller deletes it
        std::memcpy(data, &snapshot, sizeof snapshot);
        return true;
    }
    case kSnapshotFrames: {
        // Four seconds of frames, the same length setStreamFormat() gives the display. The rate
        // comes from the atomic, not from m_format.
        const std::int32_t frames = 4 * m_formatRate.load();
        std::memcpy(data, &frames, sizeof frames);
        return true;
    }
    // Reports success but leaves the caller's data untouched.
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
    // A buffer too small for its value falls through to false, and nothing is read from it.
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
