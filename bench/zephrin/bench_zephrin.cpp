// Network passes and real-time factors of the neural removers.
//
//   bench_zephrin [--seconds S] [--passes N]
//
// Prints the median time of one pass of each of the four networks, then how
// long each remover takes for S seconds (default 3; 60 for the full run) of
// 48 kHz stereo at its default strength, with 1, 2 and all processor cores
// available to the network. A real-time factor below 1 is faster than real time.
#include "Frisset.h"
#include "NetworkModel.h"
#include "Plosik.h"
#include "Zephrin.h"

#include <QAudioFormat>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double medianPassSeconds(const char* network, int passes)
{
    NetworkModel model(network);
    const int shape[] = {1, 1, 1, NetworkModel::kBlock};
    cv::Mat input(4, shape, CV_32F);
    cv::randn(input, 0.0, 0.3);
    std::vector<float> output(NetworkModel::kBlock);
    model.forward(input, output.data(), NetworkModel::kBlock); // first pass sets up the layers
    std::vector<double> times;
    for (int i = 0; i < passes; ++i) {
        const auto start = Clock::now();
        model.forward(input, output.data(), NetworkModel::kBlock);
        times.push_back(seconds(Clock::now() - start));
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// Renders `audioSeconds` of noise plus the latency's worth of silence, so the
// whole input has come out, in host-sized calls as fast as the unit allows.
double realTimeFactor(AUBase& unit, double audioSeconds)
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

    std::mt19937 random(1);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<std::vector<float>> in(channels, std::vector<float>(call)), out(channels, std::vector<float>(call));
    std::vector<AudioBuffer> inBuffers(channels), outBuffers(channels);
    for (int c = 0; c < channels; ++c) {
        inBuffers[c].data = in[c].data();
        outBuffers[c].data = out[c].data();
    }
    const std::size_t audioFrames = std::size_t(audioSeconds * rate);
    const std::size_t total = audioFrames + std::size_t(unit.GetLatency() * rate);
    const auto start = Clock::now();
    for (std::size_t done = 0; done < total; done += call) {
        for (int c = 0; c < channels; ++c)
            for (auto& s : in[c])
                s = done < audioFrames ? sample(random) : 0.0f;
        unit.Render(inBuffers, outBuffers, AudioTimeStamp{double(done)}, call);
    }
    return seconds(Clock::now() - start) / audioSeconds;
}

template <typename Unit>
void benchUnit(const char* name, double audioSeconds, const std::vector<int>& coreCounts)
{
    for (int cores : coreCounts) {
        cv::setNumThreads(cores);
        Unit unit;
        const double factor = realTimeFactor(unit, audioSeconds);
        std::printf("%-8s %5.1f s of 48 kHz stereo, %2d core%s: real-time factor %.3f (%.1fx real time)\n", name,
                    audioSeconds, cores, cores == 1 ? " " : "s", factor, 1.0 / factor);
    }
}

} // namespace

int main(int argc, char** argv)
{
    double audioSeconds = 3.0;
    int passes = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            audioSeconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (std::strcmp(argv[i], "--passes") == 0)
            passes = std::max(1, std::atoi(argv[i + 1]));
    }
    const int allCores = std::max(1, int(std::thread::hardware_concurrency()));

    std::printf("One network pass over 16384 samples, median of %d, %d cores:\n", passes, allCores);
    cv::setNumThreads(allCores);
    for (const char* network : {"zephrin", "plosik", "frisset", "reverix_ai"})
        std::printf("  %-10s %7.1f ms\n", network, 1000.0 * medianPassSeconds(network, passes));

    std::vector<int> coreCounts{1, 2, allCores};
    coreCounts.erase(std::unique(coreCounts.begin(), coreCounts.end()), coreCounts.end());
    std::printf("Units at their default strength of 80 %% (Plosik and Frisset run two passes per block):\n");
    benchUnit<Zephrin>("Zephrin", audioSeconds, coreCounts);
    benchUnit<Plosik>("Plosik", audioSeconds, coreCounts);
    benchUnit<Frisset>("Frisset", audioSeconds, coreCounts);
    return 0;
}
