/*
 * Keeps the input and output mixes in two overwrite-mode byte rings that are pushed, trimmed and
 * read together under one mutex, so a snapshot never sees one ring updated without the other. That
 * lock is already held here, so the rings' own mutex argument stays null. Sizes arrive in frames
 * and become bytes through sizeof(float), since a mix has one float per frame.
 */
#include "DisplayRings.h"

#include <algorithm>
#include <cassert>

namespace {
constexpr unsigned int kSampleBytes = sizeof(float);
}

void DisplayRings::allocate(std::size_t inputFrames, std::size_t outputFrames, unsigned int windowFrames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_input.allocate(static_cast<unsigned int>(inputFrames * kSampleBytes), true);
    m_output.allocate(static_cast<unsigned int>(outputFrames * kSampleBytes), true);
    m_windowFrames.store(windowFrames);
}

MemoryNeed DisplayRings::need(std::size_t inputFrames, std::size_t outputFrames)
{
    return MemoryNeed::once(MemoryNeed::floats(inputFrames + outputFrames));
}

void DisplayRings::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_input.reset(nullptr);
    m_output.reset(nullptr);
}

void DisplayRings::push(const float* inputMix, unsigned int inputFrames, const float* outputMix,
                        unsigned int outputFrames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool pushedInput = m_input.pushBack(inputMix, inputFrames * kSampleBytes, 0, nullptr);
    const bool pushedOutput = m_output.pushBack(outputMix, outputFrames * kSampleBytes, 0, nullptr);
    assert(pushedInput && pushedOutput && "overwrite-mode rings take every push");
    (void)pushedInput;
    (void)pushedOutput;

    const int bar = m_framesPerBar.load();
    if (bar <= 0)
        return;
    const unsigned int barBytes = unsigned(bar) * kSampleBytes;
    const unsigned int keepBytes = barBytes + m_windowFrames.load() * kSampleBytes;
    // With a window of 100 frames and bars of 20, keepBytes stands for 120 frames: 125 buffered
    // output frames lose one bar and leave 105. At least a full window therefore remains after
    // trimming.
    while (m_output.getDataSize(nullptr) >= keepBytes) {
        m_output.popFront(barBytes, 0, nullptr);
        m_input.popFront(barBytes, 0, nullptr);
    }
}

std::unique_ptr<WaveformSnapshot> DisplayRings::snapshot()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The output ring sets the length, as it lags the input by the latency.
    const unsigned int frames = std::min(m_output.getDataSize(nullptr) / kSampleBytes, m_windowFrames.load());
    if (frames == 0)
        return nullptr;
    auto snapshot = std::make_unique<WaveformSnapshot>();
    snapshot->input.resize(int(frames * kSampleBytes));
    snapshot->output.resize(int(frames * kSampleBytes));
    m_input.readFront(snapshot->input.data(), frames * kSampleBytes, 0, nullptr);
    m_output.readFront(snapshot->output.data(), frames * kSampleBytes, 0, nullptr);
    return snapshot;
}
