// The room-noise reducer on 48 kHz stereo in 256-frame calls, as the effect
// node drives it: the real-time factor (seconds of processing per second of
// audio) after a noise sample, with the strength and band mixes on.
//
// The unit writes its trace to the home folder; the run points HOME at a
// temporary folder so nothing lands in the real one.
//
// Usage: bench_denoise [seconds of audio, default 60]
#include "DebugLogger.h"
#include "DenoiseUnit.h"

#include <QAudioFormat>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr unsigned kCallFrames = 256;

struct Result
{
    double processingSeconds;
    double audioSeconds;
};

Result run(double audioSeconds, float low)
{
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(kChannels);
    format.setSampleType(QAudioFormat::Float);
    format.setSampleSize(32);
    DenoiseUnit unit;
    unit.Initialize(format);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Low, low, nullptr);

    // One second of noise under a tone, played in a loop.
    std::mt19937 generator(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<std::vector<float>> source(kChannels, std::vector<float>(kRate));
    for (auto& channel : source)
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] = noise(generator) + 0.2f * float(std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / kRate));
    std::vector<std::vector<float>> output(kChannels, std::vector<float>(kCallFrames));
    std::vector<AudioBuffer> in(kChannels);
    std::vector<AudioBuffer> out(kChannels);
    for (int c = 0; c < kChannels; ++c)
        out[std::size_t(c)].data = output[std::size_t(c)].data();

    std::int32_t taken = 0;
    unit.GetProperty(kPropertyId_NewNoiseSample, 0, 0, &taken);
    unit.SetParameter(kParameterId_Sample, float(taken), nullptr);

    const std::size_t calls = std::size_t(audioSeconds * kRate / kCallFrames);
    std::size_t position = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t call = 0; call < calls; ++call) {
        for (int c = 0; c < kChannels; ++c)
            in[std::size_t(c)].data = source[std::size_t(c)].data() + position;
        unit.Render(in, out, AudioTimeStamp{}, kCallFrames);
        position += kCallFrames;
        if (position + kCallFrames > std::size_t(kRate))
            position = 0;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {elapsed, double(calls * kCallFrames) / kRate};
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: %s [seconds of audio, default 60]\n", argv[0]);
        return 2;
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    setenv("HOME", home.path().toUtf8().constData(), 1);

    std::printf("Room-noise reducer, %d Hz stereo, %u-frame calls, after a noise sample\n", kRate, kCallFrames);
    const struct
    {
        const char* name;
        float low;
    } settings[] = {{"strength 80, bands at 100", 100.0f}, {"strength 80, Low at 50 (band mix)", 50.0f}};
    for (const auto& setting : settings) {
        const Result result = run(seconds, setting.low);
        std::printf("  %-36s %6.1f s of audio in %6.3f s: real-time factor %.4f (%.1fx faster than real time)\n",
                    setting.name, result.audioSeconds, result.processingSeconds,
                    result.processingSeconds / result.audioSeconds, result.audioSeconds / result.processingSeconds);
    }
    const std::uint64_t traced = DebugLogger::getInstance()->bytesWritten();
    std::printf("  trace written: %.1f MiB (bound %.0f MiB; audio past the bound is not traced)\n", double(traced) / (1 << 20),
                double(DebugLogger::kDefaultMaxBytes) / (1 << 20));
    return 0;
}
