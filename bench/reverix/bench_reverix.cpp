// The classic echo remover on 48 kHz stereo in 256-frame calls, as the effect
// node drives it: the real-time factor (seconds of processing per second of
// audio) with the task scheduler limited to 1, 2 and all cores.
//
// Usage: bench_reverix [seconds of audio, default 60]
#include <tbb/global_control.h>
#include <tbb/info.h>

#include "AudioUnit.h"

#include <QAudioFormat>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr unsigned kCallFrames = 256;

// Returns the wall-clock seconds spent in the render loop alone; building the unit and the noise
// is outside the timed part. Each call starts from a new unit, so runs with different core counts
// do not share state.
double secondsOfProcessing(double audioSeconds, int cores)
{
    // The limit holds for as long as this object lives, here until the function returns, and so
    // covers both the unit's setup and its rendering.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(cores));

    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(kChannels);
    format.setSampleType(QAudioFormat::Float);
    format.setSampleSize(32);
    ReverixAU unit;
    unit.Initialize(format);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);

    // One second of noise, played in a loop.
    std::mt19937 generator(1);
    // The generator's fixed seed gives every core count the same input, so the times differ only
    // by the scheduling.
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<std::vector<float>> input(kChannels, std::vector<float>(kRate));
    for (auto& channel : input)
        for (float& x : channel)
            x = uniform(generator);
    std::vector<std::vector<float>> output(kChannels, std::vector<float>(kCallFrames));
    std::vector<AudioBuffer> in(kChannels), out(kChannels);
    for (int c = 0; c < kChannels; ++c)
        out[std::size_t(c)].data = output[std::size_t(c)].data();

    const std::size_t totalFrames = std::size_t(audioSeconds * kRate);
    const auto start = std::chrono::steady_clock::now();
    // The last call is always a full one, so the length rounds up to whole calls: 1 s is 48000
    // frames and takes 188 calls, 60 s takes exactly 11250.
    for (std::size_t position = 0; position < totalFrames; position += kCallFrames) {
        // The remainder stays below 47744, so a whole call fits inside the one-second buffer.
        // Position 47616 reads from offset 47616, and the next, 47872, wraps to offset 128.
        const std::size_t offset = position % (kRate - kCallFrames);
        for (int c = 0; c < kChannels; ++c)
            in[std::size_t(c)].data = input[std::size_t(c)].data() + offset;
        unit.Render(in, out, AudioTimeStamp{double(position)}, kCallFrames);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1 s, as is any shorter length.
    const double audioSeconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
    const int allCores = tbb::info::default_concurrency();
    std::vector<int> coreCounts = {1, 2, allCores};
    // unique drops equal neighbours, so a two-core machine runs 1 and 2 once each.
    coreCounts.erase(std::unique(coreCounts.begin(), coreCounts.end()), coreCounts.end());

    std::printf("bench_reverix: classic echo remover, %.0f s of %d Hz stereo in %u-frame calls\n", audioSeconds,
                kRate, kCallFrames);
    // Filled by the first run, as the list begins with one core, and then the reference for each
    // speed-up: 4 s on one core against 2 s gives 2.00x.
    double single = 0.0;
    for (int cores : coreCounts) {
        const double seconds = secondsOfProcessing(audioSeconds, cores);
        if (cores == 1)
            single = seconds;
        std::printf("  %2d core%s: %7.3f s processing, real-time factor %.4f, speed-up %.2fx\n", cores,
                    cores == 1 ? " " : "s", seconds, seconds / audioSeconds, single / seconds);
    }
    return 0;
}
