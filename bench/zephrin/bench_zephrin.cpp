// Network passes and real-time factors of the neural removers.
//
//   bench_zephrin [--seconds S] [--passes N]
//
// Prints, for each of the four networks, the multiply-adds of one pass, the
// median time of a pass and the rate it reaches with 1, 2 and all processor
// cores beside this processor's peak, and where the time of a pass goes; then
// how long each remover takes for S seconds (default 3; 60 for the full run)
// of 48 kHz stereo at its default strength, after a 3 s warm-up, with 1, 2
// and all cores available to its parallel work. A real-time factor below 1 is
// faster than real time.
#include "Frisset.h"
#include "Plosik.h"
#include "Zephrin.h"
#include "NetworkArithmetic.h"
#include "NeuralBench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

template <typename Unit>
void benchUnit(const char* name, double audioSeconds, const std::vector<int>& coreCounts)
{
    for (int cores : coreCounts) {
        const benchsupport::Cores limit(cores);
        Unit unit;
        const double factor = benchsupport::realTimeFactor(unit, audioSeconds);
        std::printf("%-8s %5.1f s of 48 kHz stereo, %2d core%s: real-time factor %.4f (%.1fx real time)\n", name,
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
    const int allCores = benchsupport::usableCores();

    std::vector<int> coreCounts{1, 2, allCores};
    coreCounts.erase(std::unique(coreCounts.begin(), coreCounts.end()), coreCounts.end());

    std::vector<double> peaks;
    for (int cores : coreCounts)
        peaks.push_back(benchsupport::peakGflops(cores));
    std::printf("Peak of this processor, single precision:");
    for (std::size_t i = 0; i < coreCounts.size(); ++i)
        std::printf(" %d core%s %.0f GFLOP/s%s", coreCounts[i], coreCounts[i] == 1 ? "" : "s", peaks[i],
                    i + 1 < coreCounts.size() ? "," : "\n");
    std::printf("One network pass over 16384 samples, median of %d (a multiply-add is 2 FLOP):\n", passes);
    for (const char* name : {"zephrin", "plosik", "frisset", "reverix_ai"}) {
        cv::dnn::Net net = benchsupport::loadNetwork(name);
        const double gflop = 2.0 * benchsupport::passMultiplyAdds(net) / 1e9;
        std::printf("  %-10s %6.2f GFLOP", name, gflop);
        for (std::size_t i = 0; i < coreCounts.size(); ++i) {
            const benchsupport::Cores limit(coreCounts[i]);
            const double seconds = benchsupport::medianPassSeconds(net, passes);
            std::printf(" | %d core%s %6.1f ms %5.0f GFLOP/s (%2.0f %% of peak)", coreCounts[i],
                        coreCounts[i] == 1 ? " " : "s", 1000.0 * seconds, gflop / seconds,
                        100.0 * gflop / seconds / peaks[i]);
        }
        std::printf("\n             time by layer type on %d cores:", allCores);
        const auto shares = benchsupport::timeByLayerType(net);
        for (std::size_t i = 0; i < shares.size() && i < 4; ++i)
            std::printf(" %s %.0f %%", shares[i].first.c_str(), 100.0 * shares[i].second);
        std::printf("\n");
    }
    cv::setNumThreads(allCores);

    std::printf("Units at their default strength of 80 %% (one pass per block; two above it for Plosik and Frisset):\n");
    benchUnit<Zephrin>("Zephrin", audioSeconds, coreCounts);
    benchUnit<Plosik>("Plosik", audioSeconds, coreCounts);
    benchUnit<Frisset>("Frisset", audioSeconds, coreCounts);
    return 0;
}
