/*
 * Feeds a prepared signal through the unit in calls of random size and computes the reference
 * signals that the result can be compared with. The constructor initializes the unit, and render
 * then moves one position over input and output together, so each call continues where the last
 * one stopped. The free functions keep no state between calls: tones makes input, stageOutput runs
 * the dereverberator on its own, and monoOf averages channels.
 */
#include "ReverixAIHarness.h"

#include <QAudioFormat>

#include <algorithm>
#include <chrono>
#include <cmath>

ReverixAIHarness::ReverixAIHarness(ReverixAI& unit, unsigned int rate, Channels input, unsigned int seed)
    : m_unit(unit)
    , m_input(std::move(input))
    , m_random(seed)
{
    // Sized from m_input because the parameter has already been moved from. Frames not rendered
    // yet read as zero.
    for (const auto& channel : m_input)
        m_output.emplace_back(channel.size(), 0.0f);
    QAudioFormat format;
    format.setSampleRate(int(rate));
    format.setChannelCount(int(m_input.size()));
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    m_unit.Initialize(format);
}

bool ReverixAIHarness::render(std::size_t frames)
{
    // The first channel sets the end, so there must be at least one and the others must be no
    // shorter.
    const std::size_t end = std::min(m_input[0].size(), m_position + frames);
    std::uniform_int_distribution<unsigned int> callSize(1, 256);
    std::vector<AudioBuffer> in(m_input.size()), out(m_input.size());
    while (m_position < end) {
        const unsigned int n = unsigned(std::min<std::size_t>(callSize(m_random), end - m_position));
        for (std::size_t c = 0; c < m_input.size(); ++c) {
            in[c].data = m_input[c].data() + m_position;
            out[c].data = m_output[c].data() + m_position;
        }
        const auto start = std::chrono::steady_clock::now();
        // A failed call still advances the position, so later output keeps the same index as its
        // input.
        if (m_unit.Render(in, out, AudioTimeStamp{double(m_position)}, n) != 0)
            ++m_failedCalls;
        m_longestCall = std::max(
            m_longestCall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        m_position += n;
    }
    return m_position < m_input[0].size();
}

std::vector<float> tones(std::size_t frames, unsigned int rate, unsigned int seed, double maxFrequency)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> frequency(60.0, maxFrequency), phase(0.0, 2.0 * M_PI);
    std::vector<double> sum(frames, 0.0);
    // Twelve sines of amplitude 0.04 can never add up to more than 0.48.
    for (int k = 0; k < 12; ++k) {
        const double f = frequency(random), p = phase(random);
        for (std::size_t i = 0; i < frames; ++i)
            sum[i] += 0.04 * std::sin(2.0 * M_PI * f * double(i) / rate + p);
    }
    return std::vector<float>(sum.begin(), sum.end());
}

std::vector<float> stageOutput(const std::vector<float>& channel, unsigned int rate)
{
    constexpr std::size_t block = ReverixAI::kDereverbBlock;
    deverberator::Settings settings = ReverixAI::stageSettings();
    deverberator stage(int(block), int(rate), deverberator::SplitterFft, true, 2, settings);
    // The unit repeats the first two blocks and drops the outputs that belong
    // to the repetition.
    std::vector<std::size_t> starts = {0, block};
    // A channel of ten whole blocks gives twelve calls, of which the last eight are kept. It must
    // hold at least two blocks, because the two repeated starts are not checked against its
    // length.
    for (std::size_t at = 0; at + block <= channel.size(); at += block)
        starts.push_back(at);
    std::vector<float> out, work(block);
    int discard = 4;
    for (std::size_t at : starts) {
        std::copy_n(channel.begin() + std::ptrdiff_t(at), block, work.begin());
        stage.process(work, settings.attack, settings.release, settings.ratioAmount, 1.0f, 1.0f, 1.0f,
                      settings.bassReduction, &settings.ratios, &settings.volumes);
        if (discard > 0) {
            --discard;
            continue;
        }
        out.insert(out.end(), work.begin(), work.end());
    }
    return out;
}

std::vector<float> monoOf(const Channels& channels)
{
    std::vector<float> mono(channels[0].size(), 0.0f);
    // Dividing before adding fixes the float rounding, which exact comparisons depend on.
    for (const auto& channel : channels)
        for (std::size_t i = 0; i < mono.size(); ++i)
            mono[i] += channel[i] / float(channels.size());
    return mono;
}
