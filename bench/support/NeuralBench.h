#pragma once

// What the neural units' benchmarks measure alike: how long a unit takes to
// render audio in host-sized calls (one network pass: NetworkArithmetic.h).

#include "AUBase.h"

#include <QAudioFormat>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace benchsupport {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Renders `audioSeconds` of 48 kHz stereo noise plus the latency's worth of
// silence, so the whole input has come out, in 256-frame calls as fast as the
// unit allows, as a save renders a file. Below 1 is faster than real time.
// The clock starts after `warmUpSeconds` of the same stream: a unit's first
// pass sets its network up (tens of milliseconds, once a save, on any number
// of cores), which would otherwise weigh on a short run and hide how the
// work itself scales.
inline double realTimeFactor(AUBase& unit, double audioSeconds, double warmUpSeconds = 3.0)
{
    constexpr int rate = 48000;
    constexpr int channels = 2;
    constexpr unsigned int call = 256;
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    unit.Initialize(format);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    const unsigned char offline = 1;
    unit.SetProperty(kPropertyId_OfflineRender, 0, 0, &offline, 1);

    // The noise is made before the clock starts: a second of it, played in a loop.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<std::vector<float>> noise(channels, std::vector<float>(std::size_t(rate)));
    for (auto& channel : noise)
        for (float& s : channel)
            s = sample(random);
    std::vector<std::vector<float>> in(channels, std::vector<float>(call)), out(channels, std::vector<float>(call));
    std::vector<AudioBuffer> inBuffers(channels), outBuffers(channels);
    for (int c = 0; c < channels; ++c) {
        inBuffers[c].data = in[c].data();
        outBuffers[c].data = out[c].data();
    }
    const std::size_t warmUpFrames = std::size_t(warmUpSeconds * rate) / call * call;
    const std::size_t audioFrames = warmUpFrames + std::size_t(audioSeconds * rate);
    const std::size_t total = audioFrames + std::size_t(std::llround(unit.GetLatency() * rate));
    auto start = Clock::now();
    for (std::size_t done = 0; done < total; done += call) {
        if (done == warmUpFrames)
            start = Clock::now();
        for (int c = 0; c < channels; ++c)
            for (unsigned int i = 0; i < call; ++i)
                in[c][i] = done + i < audioFrames ? noise[c][(done + i) % std::size_t(rate)] : 0.0f;
        unit.Render(inBuffers, outBuffers, AudioTimeStamp{double(done)}, call);
    }
    return seconds(Clock::now() - start) / audioSeconds;
}

} // namespace benchsupport
