// Real-time factor of the neural echo remover.
//
//   bench_reverix_ai [--seconds S]
//
// Renders S seconds (default 3; 60 for the full run) of 48 kHz stereo noise,
// plus the latency so that all of it comes out, in host-sized calls as fast as
// the unit allows, with 1, 2 and all processor cores available to the network
// and the dereverberator's band tasks. Also prints the median time of one
// network pass. A real-time factor below 1 is faster than real time.
#include <tbb/global_control.h>

#include "ReverixAI.h"

#include <QAudioFormat>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double medianPassSeconds(int passes)
{
    NetworkModel model("reverix_ai");
    const int shape[] = {1, 1, 1, NetworkModel::kBlock};
    cv::Mat input(4, shape, CV_32F);
    cv::randn(input, 0.0, 0.3);
    std::vector<float> output(NetworkModel::kBlock);
    model.forward(input, output.data(), NetworkModel::kBlock); // the first pass sets up the layers
    std::vector<double> times;
    for (int i = 0; i < passes; ++i) {
        const auto start = Clock::now();
        model.forward(input, output.data(), NetworkModel::kBlock);
        times.push_back(seconds(Clock::now() - start));
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

double realTimeFactor(double audioSeconds)
{
    constexpr int rate = 48000;
    constexpr int channels = 2;
    constexpr unsigned int call = 256;
    ReverixAI unit;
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
    const std::size_t total = audioFrames + unit.getLatencyInFrames();
    const auto start = Clock::now();
    for (std::size_t done = 0; done < total; done += call) {
        for (int c = 0; c < channels; ++c)
            for (auto& s : in[c])
                s = done < audioFrames ? sample(random) : 0.0f;
        unit.Render(inBuffers, outBuffers, AudioTimeStamp{double(done)}, call);
    }
    return seconds(Clock::now() - start) / audioSeconds;
}

} // namespace

int main(int argc, char** argv)
{
    double audioSeconds = 3.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            audioSeconds = std::max(1.0, std::atof(argv[i + 1]));
    }
    const int allCores = std::max(1, int(std::thread::hardware_concurrency()));

    cv::setNumThreads(allCores);
    std::printf("reverix_ai network pass over 16384 samples, median of 5, %d cores: %.1f ms\n", allCores,
                1000.0 * medianPassSeconds(5));

    std::vector<int> coreCounts{1, 2, allCores};
    coreCounts.erase(std::unique(coreCounts.begin(), coreCounts.end()), coreCounts.end());
    for (int cores : coreCounts) {
        cv::setNumThreads(cores);
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(cores));
        const double factor = realTimeFactor(audioSeconds);
        std::printf("ReverixAI %5.1f s of 48 kHz stereo, default strength, %2d core%s: real-time factor %.3f "
                    "(%.1fx real time)\n",
                    audioSeconds, cores, cores == 1 ? " " : "s", factor, 1.0 / factor);
    }
    return 0;
}
