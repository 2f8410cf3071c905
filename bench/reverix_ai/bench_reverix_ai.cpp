// Real-time factor of the neural echo remover.
//
//   bench_reverix_ai [--seconds S]
//
// Renders S seconds (default 3; 60 for the full run) of 48 kHz stereo noise
// after a 3 s warm-up, plus the latency so that all of it comes out, in
// host-sized calls as fast as the unit allows, with the whole process on 1, 2
// and all processor cores. Also prints the median time of one network pass.
// A real-time factor below 1 is faster than real time.
#include "NetworkArithmetic.h"
#include "NeuralBench.h"
#include "ReverixAI.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    double audioSeconds = 3.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            audioSeconds = std::max(1.0, std::atof(argv[i + 1]));
    }
    const int allCores = benchsupport::usableCores();

    std::printf("reverix_ai network pass over 16384 samples, median of 5, %d cores: %.1f ms\n", allCores,
                1000.0 * [allCores] {
                    const benchsupport::Cores limit(allCores);
                    cv::dnn::Net net = benchsupport::loadNetwork("reverix_ai");
                    return benchsupport::medianPassSeconds(net, 5);
                }());

    std::vector<int> coreCounts{1, 2, allCores};
    coreCounts.erase(std::unique(coreCounts.begin(), coreCounts.end()), coreCounts.end());
    for (int cores : coreCounts) {
        const benchsupport::Cores limit(cores);
        ReverixAI unit;
        const double factor = benchsupport::realTimeFactor(unit, audioSeconds);
        std::printf("ReverixAI %5.1f s of 48 kHz stereo, default strength, %2d core%s: real-time factor %.4f "
                    "(%.1fx real time)\n",
                    audioSeconds, cores, cores == 1 ? " " : "s", factor, 1.0 / factor);
    }
    return 0;
}
