// What each network is for: on a short held-out example of its degradation,
// run through its unit as a user would, the compiled-in weights must raise
// the SI-SDR by a clear margin. The pass-through weights, which change
// nothing, must fall well short of the same margin on the same example, so
// the measurement itself cannot hand out a gain.
#include "Frisset.h"
#include "Plosik.h"
#include "ReverixAI.h"
#include "Zephrin.h"

#include "PassThroughNetwork.h"
#include "RemoverHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Networks whose compiled-in weights are trained, one line each; the others
// still ship pass-through weights and only run the pass-through check.
const std::set<std::string> kTrainedNetworks = {
    "zephrin",
    "plosik",
    "frisset",
};

struct GainCase
{
    const char* network;
    const char* degradation;
    float strength;
    double margin; // SI-SDR improvement in dB the trained weights must reach
};

// The echo remover at full strength returns its dereverberator stage alone
// (high mix type 2, the default): at 50 its output is the network's result.
const GainCase kCases[] = {
    {"zephrin", "wind", 100.0f, 6.0},
    {"plosik", "pops", 100.0f, 10.0},
    {"frisset", "rustle", 100.0f, 3.0},
    {"reverix_ai", "echo", 50.0f, 2.0},
};

void PrintTo(const GainCase& test, std::ostream* os)
{
    *os << test.network;
}

constexpr unsigned int kRate = 44100;
// Left out of the score at either end: the units' start-up and the last
// block's context.
constexpr std::size_t kEdge = kRate / 4;
// Longer than any unit's latency (at most 2 s and 4096 frames).
constexpr std::size_t kTail = 2 * kRate + kRate / 10;

std::vector<float> readExample(const std::string& name)
{
    std::ifstream file(std::string(QUENDAL_NETWORK_EXAMPLES "/") + name, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(samples.size() * sizeof(float)),
              reinterpret_cast<char*>(samples.data()));
    return samples;
}

// Scale-invariant signal-to-distortion ratio of estimate[offset + i] against
// target[i] over target[from, to).
double siSdr(const std::vector<float>& estimate, std::size_t offset, const std::vector<float>& target,
             std::size_t from, std::size_t to)
{
    double et = 0.0, tt = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        et += double(estimate[offset + i]) * target[i];
        tt += double(target[i]) * target[i];
    }
    const double alpha = et / tt;
    double signal = 0.0, distortion = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double projection = alpha * target[i];
        const double rest = double(estimate[offset + i]) - projection;
        signal += projection * projection;
        distortion += rest * rest;
    }
    return 10.0 * std::log10(signal / distortion);
}

std::unique_ptr<AUBase> makeUnit(const std::string& network, bool passThrough)
{
    if (network == "reverix_ai") {
        auto unit = std::make_unique<ReverixAI>();
        if (passThrough)
            unit->useNetwork(passThroughNetwork(network));
        return unit;
    }
    std::unique_ptr<NeuralRemoverUnit> unit;
    if (network == "zephrin")
        unit = std::make_unique<Zephrin>();
    else if (network == "plosik")
        unit = std::make_unique<Plosik>();
    else
        unit = std::make_unique<Frisset>();
    if (passThrough)
        unit->remover().useNetwork(passThroughNetwork(network));
    return unit;
}

// SI-SDR improvement of the unit's output over its input, against the
// example's target, the output aligned by the unit's latency.
double improvement(const GainCase& test, bool passThrough)
{
    const std::vector<float> degraded = readExample(std::string(test.network) + ".degraded.f32");
    const std::vector<float> target = readExample(std::string(test.network) + ".target.f32");
    EXPECT_GT(degraded.size(), 4 * kEdge);
    EXPECT_EQ(degraded.size(), target.size());
    if (degraded.size() <= 4 * kEdge || degraded.size() != target.size())
        return 0.0;

    auto unit = makeUnit(test.network, passThrough);
    unit->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit->SetParameter(kParameterId_Strength, test.strength, nullptr);
    // The example, then silence while its last frames come out.
    const std::size_t length = degraded.size();
    RemoverHarness host(*unit, kRate, 1, length + kTail, 1);
    std::fill(host.input()[0].begin(), host.input()[0].end(), 0.0f);
    std::copy(degraded.begin(), degraded.end(), host.input()[0].begin());
    const auto latency = std::size_t(std::llround(unit->GetLatency() * kRate));
    EXPECT_LE(latency, kTail);
    if (latency > kTail)
        return 0.0;
    host.renderAll();

    const std::size_t from = kEdge, to = length - kEdge;
    const double before = siSdr(degraded, 0, target, from, to);
    const double after = siSdr(host.output()[0], latency, target, from, to);
    std::cout << test.network << (passThrough ? " pass-through" : " compiled-in") << ": SI-SDR " << before
              << " dB in, " << after << " dB out" << std::endl;
    return after - before;
}

class NetworkGain : public testing::TestWithParam<GainCase>
{
};

TEST_P(NetworkGain, PassThroughWeightsFallWellShortOfTheMargin)
{
    const GainCase& test = GetParam();
    EXPECT_LT(improvement(test, true), test.margin / 2) << test.degradation;
}

TEST_P(NetworkGain, TrainedWeightsImproveTheirDegradation)
{
    const GainCase& test = GetParam();
    if (kTrainedNetworks.count(test.network) == 0)
        GTEST_SKIP() << test.network << " ships pass-through weights";
    EXPECT_GE(improvement(test, false), test.margin) << test.degradation;
}

INSTANTIATE_TEST_SUITE_P(Networks, NetworkGain, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GainCase>& info) { return std::string(info.param.network); });

} // namespace
