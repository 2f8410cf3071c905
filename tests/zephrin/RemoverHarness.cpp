/*
 * Feeds seeded noise through an audio unit in calls of random size and keeps the whole input and
 * output in memory. The constructor prepares the buffers and initializes the unit; each render
 * then advances one position shared by both sides, so output frame i is written by the call that
 * reads input frame i.
 */
#include "RemoverHarness.h"

#include <QAudioFormat>

#include <algorithm>
#include <chrono>

RemoverHarness::RemoverHarness(AUBase& unit, unsigned int rate, unsigned int channels, std::size_t frames,
                               unsigned int seed)
    : m_unit(unit)
    , m_random(seed)
{
    for (unsigned int c = 0; c < channels; ++c) {
        // Gives each channel its own noise: seed 2 yields 62 and 63.
        m_input.push_back(noise(frames, seed * 31 + c));
        m_output.emplace_back(frames, 0.0f);
    }
    QAudioFormat format;
    format.setSampleRate(int(rate));
    format.setChannelCount(int(channels));
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    m_unit.Initialize(format);
}

bool RemoverHarness::render(std::size_t frames)
{
    const std::size_t end = std::min(m_input[0].size(), m_position + frames);
    std::uniform_int_distribution<unsigned int> callSize(1, 256);
    std::vector<AudioBuffer> in(m_input.size()), out(m_input.size());
    while (m_position < end) {
        // The draw is at least 1, so the loop always advances; with 100 frames left, a draw of 200
        // renders 100.
        const unsigned int n = unsigned(std::min<std::size_t>(callSize(m_random), end - m_position));
        for (std::size_t c = 0; c < m_input.size(); ++c) {
            in[c].data = m_input[c].data() + m_position;
            out[c].data = m_output[c].data() + m_position;
        }
        const auto start = std::chrono::steady_clock::now();
        m_unit.Render(in, out, AudioTimeStamp{double(m_position)}, n);
        m_longestCall = std::max(
            m_longestCall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        m_position += n;
    }
    return m_position < m_input[0].size();
}

std::vector<float> RemoverHarness::monoInput() const
{
    std::vector<float> mono(m_input[0].size(), 0.0f);
    const float channels = float(m_input.size());
    // Dividing before adding fixes the rounding, which matters to tests that compare against this
    // mix exactly.
    for (std::size_t i = 0; i < mono.size(); ++i)
        for (const auto& channel : m_input)
            mono[i] += channel[i] / channels;
    return mono;
}

std::vector<float> RemoverHarness::noise(std::size_t frames, unsigned int seed, float amplitude)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-amplitude, amplitude);
    std::vector<float> out(frames);
    for (auto& s : out)
        s = sample(random);
    return out;
}
