// Network passes and real-time factors of the neural removers.
//
//   bench_zephrin [--seconds S] [--passes N]
//
// Prints the median time of one pass of each of the four networks, then how
// long each remover takes for S seconds (default 3; 60 for the full run) of
// 48 kHz stereo at its default strength, with 1, 2 and all processor cores
// available to the network. A real-time factor below 1 is faster than real time.
#include "Frisset.h"
#include "Plosik.h"
#include "Zephrin.h"
#include "NeuralBench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

template <typename Unit>
void benchUnit(const char* name, double audioSeconds, const std::vector<int>& coreCounts)
{
    for (int cores : coreCounts) {
        cv::setNumThreads(cores);
        Unit unit;
        const double factor = benchsupport::realTimeFactor(unit, audioSeconds);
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
        std::printf("  %-10s %7.1f ms\n", network, 1000.0 * benchsupport::medianPassSeconds(network, passes));

    std::vector<int> coreCounts{1, 2, allCores};
    coreCounts.erase(std::unique(coreCounts.begin(), coreCounts.end()), coreCounts.end());
    std::printf("Units at their default strength of 80 %% (Plosik and Frisset run two passes per block):\n");
    benchUnit<Zephrin>("Zephrin", audioSeconds, coreCounts);
    benchUnit<Plosik>("Plosik", audioSeconds, coreCounts);
    benchUnit<Frisset>("Frisset", audioSeconds, coreCounts);
    return 0;
}
