// Real-time factor of the leveller on 48 kHz stereo, rendered in 256-frame
// blocks as the effect node does: bench_evenor [seconds of audio, default 60].

#include "DeclipUnit.h"

#include <QAudioFormat>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv)
{
    const int rate = 48000;
    const unsigned int block = 256;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_evenor [seconds > 0]\n");
        return 1;
    }

    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(2);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);

    Evenor unit;
    unit.Initialize(format);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);

    // Programme plus the latency's worth of silence, as the host feeds after the end.
    const std::size_t programme = std::size_t(seconds * rate);
    const std::size_t frames = programme + std::size_t(unit.GetLatency() * rate);

    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> left(frames), right(frames), outLeft(block), outRight(block);
    for (std::size_t x = 0; x < frames; ++x) {
        const double t = double(x) / rate;
        const float level = x < programme ? float(0.05 + 0.3 * std::fabs(std::sin(0.2 * t))) : 0.0f;
        left[x] = level * (float(std::sin(6.283185307 * 220.0 * t)) + noise(random));
        right[x] = level * (float(std::sin(6.283185307 * 330.0 * t)) + noise(random));
    }
    std::vector<AudioBuffer> in(2), out{{outLeft.data()}, {outRight.data()}};

    // Wall-clock time over all render calls: they wait for the levelling and
    // limiter threads, so this is the throughput of the whole unit.
    double peak = 0.0;
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t start = 0; start < frames; start += block) {
        const unsigned int n = unsigned(std::min<std::size_t>(block, frames - start));
        in[0].data = left.data() + start;
        in[1].data = right.data() + start;
        unit.Render(in, out, AudioTimeStamp{double(start)}, n);
        for (unsigned int k = 0; k < n; ++k)
            peak = std::max({peak, double(std::fabs(outLeft[k])), double(std::fabs(outRight[k]))});
    }
    const std::chrono::duration<double> busy = std::chrono::steady_clock::now() - began;

    const double audio = double(frames) / rate;
    std::printf("bench_evenor: %.1f s of 48 kHz stereo (incl. %.1f s latency tail) in %.3f s\n",
                audio, unit.GetLatency(), busy.count());
    std::printf("bench_evenor: real-time factor %.1fx\n",
                audio / busy.count());
    std::printf("bench_evenor: output peak %.2f dBFS at the default -12 dB target\n", 20.0 * std::log10(peak));
    return 0;
}
