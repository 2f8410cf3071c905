/*
 * Checks a block-based dereverberator and the smoothing filter behind its envelopes, using
 * synthetic signals with known answers. The signal tests mostly share one path: a generator builds
 * noise or a tone, a helper feeds it through a fresh unit block by block and removes the two-call
 * latency, and energy ratios in decibels compare the result with a neutral run. Other tests read
 * the unit's derived settings directly, since a ratio amount or bass reduction reshapes stored
 * lists into effective ones. Blocks must be fed in stream order because the unit carries history
 * between calls.
 */
#include "BandParameters.h"
#include "Deverberator.h"
#include "IirFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The settings both echo removers hand over.
deverberator::Settings echoRemoverSettings(float ratioAmount = 0.2f)
{
    deverberator::Settings settings;
    settings.attack = 40.0f;
    settings.release = 400.0f;
    settings.ratioAmount = ratioAmount;
    // The table holds ratios in thousandths, so a default of 800 becomes 0.8. Volumes are taken
    // over without scaling.
    for (const BandParameter& ratio : kRatioParameters)
        settings.ratios.push_back(ratio.defaultValue / 1000.0f);
    for (const BandParameter& volume : kVolumeParameters)
        settings.volumes.push_back(volume.defaultValue);
    return settings;
}

// The defaults are the neutral setting: ratio 1 with bass reduction 0 gives the input back, merely
// delayed. A test therefore changes just the field it is about, and a default-constructed value
// serves as the reference run.
struct Amounts
{
    float ratio = 1.0f;
    float low = 1.0f, mid = 1.0f, high = 1.0f;
    float bass = 0.0f;
};

// Runs a whole signal through a dereverberator in 2048-sample blocks and
// returns the output stream, shifted so that output[t] belongs to input[t]
// (the two-call latency removed).
std::vector<float> dereverberate(const std::vector<float>& input, int sampleRate, const Amounts& amounts,
                                 bool halve = true)
{
    const deverberator::Settings settings = echoRemoverSettings();
    deverberator unit(2048, sampleRate, deverberator::SplitterFft, halve, 2, settings);
    std::vector<float> output;
    std::vector<float> block(2048);
    // Two calls beyond the whole blocks push the delayed audio out. For 20480 samples that is 12
    // calls, of which the last 10 return audio.
    const std::size_t blocks = input.size() / 2048 + 2;
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t k = 0; k < 2048; ++k) {
            const std::size_t at = b * 2048 + k;
            // Past the end of the input the unit is fed silence, which also fills up a partial
            // last block.
            block[k] = at < input.size() ? input[at] : 0.0f;
        }
        const bool valid = unit.process(block, 40.0f, 400.0f, amounts.ratio, amounts.low, amounts.mid, amounts.high,
                                        amounts.bass, &settings.ratios, &settings.volumes);
        // A non-fatal check is needed here, because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_EQ(valid, b >= 2) << "call " << b;
        if (valid)
            output.insert(output.end(), block.begin(), block.end());
    }
    // Brings the length back to that of the input. With 66150 samples there are 34 calls and 32
    // valid blocks, or 65536 samples, so the last 614 are zero padding.
    output.resize(input.size());
    return output;
}

// Sums squares over [from, to), with `to` clamped to the signal's length; a range starting past
// the end gives 0.
double energy(const std::vector<float>& signal, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, signal.size()); ++i)
        sum += double(signal[i]) * signal[i];
    return sum;
}

// The factor is 10, not 20, because the argument is a ratio of energies: a quarter of the energy
// is about -6 dB.
double decibels(double ratio)
{
    return 10.0 * std::log10(ratio);
}

// A tone that holds for `holdSeconds`, then decays by 60 dB in `decaySeconds`,
// as a reverberant tail would.
std::vector<float> decayingTone(double frequency, int sampleRate, double holdSeconds, double decaySeconds,
                                double totalSeconds, float amplitude = 0.3f)
{
    std::vector<float> tone(std::size_t(totalSeconds * sampleRate));
    for (std::size_t i = 0; i < tone.size(); ++i) {
        const double t = double(i) / sampleRate;
        // An exponent of -3 is a thousandth of the amplitude, which is 60 dB. Halfway through the
        // decay the factor is 10^-1.5, or -30 dB.
        const double envelope = t < holdSeconds ? 1.0 : std::pow(10.0, -3.0 * (t - holdSeconds) / decaySeconds);
        tone[i] = float(amplitude * envelope * std::sin(2.0 * M_PI * frequency * t));
    }
    return tone;
}

TEST(Deverberator, RatioAmountOneGivesTheInputOfTwoCallsEarlier)
{
    for (int rate : {44100, 48000}) {
        std::mt19937 generator(5);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        // Whole blocks only, so every compared output sample comes from the unit and none from
        // padding.
        std::vector<float> input(2048 * 10);
        for (float& x : input)
            x = uniform(generator);
        const std::vector<float> output = dereverberate(input, rate, Amounts{});
        float worst = 0.0f;
        for (std::size_t i = 0; i < input.size(); ++i)
            worst = std::max(worst, std::fabs(output[i] - input[i]));
        EXPECT_LT(worst, 2e-5f) << rate;
    }
}

TEST(Deverberator, WorkingRateAndBandCount)
{
    // Halving needs both the flag and a high rate: 88200 and above are halved here, while 96000
    // without the flag is not. It happens once at most, so 192000 works at 96000. The block
    // shrinks with the rate and keeps its duration.
    const struct
    {
        int sampleRate;
        bool halve;
        int workingRate, workingBlock, bands;
        bool halfRate;
    } cases[] = {
        {44100, true, 44100, 2048, 9, false}, {48000, true, 48000, 2048, 9, false},
        {32000, true, 32000, 2048, 8, false}, {24000, true, 24000, 2048, 8, false},
        {22050, true, 22050, 2048, 8, false}, {16000, true, 16000, 2048, 7, false},
        {11025, true, 11025, 2048, 7, false}, {8000, true, 8000, 2048, 6, false},
        {96000, true, 48000, 1024, 9, true},  {96000, false, 96000, 2048, 9, false},
        {88200, true, 44100, 1024, 9, true},  {192000, true, 96000, 1024, 9, true},
    };
    for (const auto& test : cases) {
        deverberator unit(2048, test.sampleRate, deverberator::SplitterFft, test.halve, 2, echoRemoverSettings());
        EXPECT_EQ(unit.workingRate(), test.workingRate) << test.sampleRate;
        EXPECT_EQ(unit.workingBlockSize(), test.workingBlock) << test.sampleRate;
        EXPECT_EQ(unit.bandCount(), test.bands) << test.sampleRate;
        EXPECT_EQ(unit.halfRate(), test.halfRate) << test.sampleRate;
    }
    // Both delays are about 10.4 ms, 0.26 of the 40 ms attack: 0.26 * 0.040 * 44100 = 458.6,
    // rounded to 459.
    EXPECT_EQ(deverberator(2048, 44100, deverberator::SplitterFft, true, 2, echoRemoverSettings()).attackDelay(), 459);
    EXPECT_EQ(deverberator(2048, 48000, deverberator::SplitterFft, true, 2, echoRemoverSettings()).attackDelay(), 499);
}

TEST(Deverberator, EffectiveRatiosFollowTheRatioAmount)
{
    // An amount of 0.4 leaves a stored ratio r as it is. The values below it fit r * (0.3 + 0.7 *
    // amount / 0.4), so 0.8 at 0.2 gives 0.8 * 0.65 = 0.52. Those above it fit r + (1 - r) *
    // (amount - 0.4) / 0.6, so 0.8 at 0.68 gives 0.8933, and 1 is reached at amount 1.
    const struct
    {
        float ratioAmount;
        std::vector<float> expected;
    } cases[] = {
        {0.2f, {0.52f, 0.52f, 0.4986f, 0.3822f, 0.3822f, 0.3822f, 0.3822f, 0.4986f, 0.52f}},
        {0.0f, {0.24f, 0.24f, 0.2301f, 0.1764f, 0.1764f, 0.1764f, 0.1764f, 0.2301f, 0.24f}},
        {0.68f, {0.8933f, 0.8933f, 0.8757f, 0.7803f, 0.7803f, 0.7803f, 0.7803f, 0.8757f, 0.8933f}},
        {0.4f, {0.8f, 0.8f, 0.767f, 0.588f, 0.588f, 0.588f, 0.588f, 0.767f, 0.8f}},
        {1.0f, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& test : cases) {
        const deverberator unit(2048, 44100, deverberator::SplitterFft, true, 2, echoRemoverSettings(test.ratioAmount));
        const std::vector<float>& effective = unit.settings().effectiveRatios;
        // Fatal on purpose: the loop below indexes nine elements.
        ASSERT_EQ(effective.size(), 9u);
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_NEAR(effective[i], test.expected[i], 1e-4) << test.ratioAmount << " band " << i;
    }
}

TEST(Deverberator, BassReductionLowersTheTwoLowestBands)
{
    // The expected values fit 1 - bass for the first band and min(1, 2 * (1 - bass)) for the
    // second: 0.75 gives 0.25 and 0.5. The second band thus stays full until bass passes 0.5.
    const struct
    {
        float bass;
        float first, second;
    } cases[] = {{0.0f, 1.0f, 1.0f}, {0.25f, 0.75f, 1.0f}, {0.5f, 0.5f, 1.0f}, {0.75f, 0.25f, 0.5f}, {1.0f, 0.0f, 0.0f}};
    // The first two volumes differ from the expected 1.0 at zero bass, which shows that their
    // stored values do not simply pass through. The other two must come back unchanged.
    const std::vector<float> volumes = {0.5f, 0.5f, 0.9f, 1.0f};
    for (const auto& test : cases) {
        std::vector<float> effective;
        deverberator::applyBassReduction(volumes, test.bass, effective);
        ASSERT_EQ(effective.size(), volumes.size());
        EXPECT_FLOAT_EQ(effective[0], test.first) << test.bass;
        EXPECT_FLOAT_EQ(effective[1], test.second) << test.bass;
        EXPECT_FLOAT_EQ(effective[2], 0.9f);
        EXPECT_FLOAT_EQ(effective[3], 1.0f);
    }
}

TEST(Deverberator, NullListsKeepTheStoredOnes)
{
    deverberator::Settings settings = echoRemoverSettings(0.2f);
    settings.volumes.assign(9, 0.5f);
    deverberator unit(2048, 44100, deverberator::SplitterFft, true, 2, settings);
    std::vector<float> block(2048, 0.0f);

    unit.process(block, 40, 400, 0.2f, 1, 1, 1, 0, nullptr, nullptr);
    EXPECT_NEAR(unit.settings().effectiveRatios[0], 0.52f, 1e-5);
    EXPECT_FLOAT_EQ(unit.settings().effectiveVolumes[2], 0.5f);

    unit.process(block, 40, 400, 0.68f, 1, 1, 1, 1.0f, nullptr, nullptr);
    EXPECT_NEAR(unit.settings().effectiveRatios[0], 0.8933f, 1e-4) << "a new amount maps the stored ratios";
    EXPECT_FLOAT_EQ(unit.settings().effectiveVolumes[0], 0.0f) << "a new bass reduction maps the stored volumes";
    EXPECT_FLOAT_EQ(unit.settings().effectiveVolumes[2], 0.5f);

    // A ratio of 1 stays 1 at amount 0.68, so the result shows that the new list is in use without
    // depending on the mapping.
    const std::vector<float> ratios(9, 1.0f);
    unit.process(block, 40, 400, 0.68f, 1, 1, 1, 1.0f, &ratios, nullptr);
    EXPECT_FLOAT_EQ(unit.settings().effectiveRatios[3], 1.0f) << "a given list replaces the stored one";
}

// Half-rate mode: the high band must come out with the processed low part of
// the same input block, two calls late, not with the block of this call.
TEST(Deverberator, HalfRateKeepsBothPartsAtTheSameDelay)
{
    const int rate = 96000;
    // Sample 6844, well inside the fourth block. Two calls later it is due at 10940, still within
    // the ten blocks rendered.
    const std::size_t impulseAt = 3 * 2048 + 700;
    std::vector<float> input(2048 * 10, 0.0f);
    input[impulseAt] = 1.0f;

    deverberator unit(2048, rate, deverberator::SplitterFft, true, 2, echoRemoverSettings());
    // If the unit ran at the full rate there would be no separate high band, and the checks below
    // would prove nothing about its delay.
    ASSERT_TRUE(unit.halfRate());
    std::vector<float> output;
    std::vector<float> block(2048);
    for (std::size_t b = 0; b < 10; ++b) {
        std::copy_n(input.begin() + std::ptrdiff_t(b * 2048), 2048, block.begin());
        unit.process(block, 40, 400, 1.0f, 1, 1, 1, 0, nullptr, nullptr);
        // The raw stream is kept here, first two calls included, so positions below contain the
        // latency of 4096 samples.
        output.insert(output.end(), block.begin(), block.end());
    }

    const double total = energy(output, 0, output.size());
    ASSERT_GT(total, 0.5);
    const double atInput = energy(output, impulseAt - 300, impulseAt + 300);
    const double twoBlocksLate = energy(output, impulseAt + 4096 - 300, impulseAt + 4096 + 300);
    EXPECT_LT(atInput / total, 1e-4) << "no part of the impulse may come out undelayed";
    EXPECT_GT(twoBlocksLate / total, 0.95);

    // Its high part, too: above 20 kHz the output is the delayed impulse's.
    double highNearImpulse = 0.0;
    for (std::size_t i = impulseAt + 4096 - 300; i < impulseAt + 4096 + 300; ++i) {
        const double difference = double(output[i]) - output[i - 1];
        highNearImpulse += difference * difference;
    }
    EXPECT_GT(highNearImpulse, 0.1);
}

// A decaying tail is lowered and steepened; the sustained part is not.
TEST(Deverberator, LowersADecayingTailButNotTheSustainedTone)
{
    const int rate = 44100;
    // The tone holds until 0.5 s and then falls by 100 dB per second, so it is 15 dB down at 0.65
    // s and 50 dB down at 1.0 s, the range measured as tail.
    const std::vector<float> tone = decayingTone(2000.0, rate, 0.5, 0.6, 1.5);
    // The reference passes through the same unit at the neutral setting, so whatever the band
    // splitting does to the signal cancels in the ratios.
    const std::vector<float> untouched = dereverberate(tone, rate, Amounts{});
    Amounts deepest;
    deepest.ratio = 0.0f;
    const std::vector<float> processed = dereverberate(tone, rate, deepest);

    const auto at = [](double seconds) { return std::size_t(seconds * rate); };
    // This window lies inside the hold and starts late enough to leave the onset out.
    const double sustained = decibels(energy(processed, at(0.25), at(0.45)) / energy(untouched, at(0.25), at(0.45)));
    EXPECT_NEAR(sustained, 0.0, 1.0);
    const double tail = decibels(energy(processed, at(0.65), at(1.0)) / energy(untouched, at(0.65), at(1.0)));
    EXPECT_LT(tail, -6.0);
}

TEST(Deverberator, LowAmountZeroLeavesTheLowBandsAlone)
{
    const int rate = 44100;
    Amounts deepestNoLows;
    deepestNoLows.ratio = 0.0f;
    deepestNoLows.low = 0.0f;
    const auto at = [](double seconds) { return std::size_t(seconds * rate); };

    const std::vector<float> lowTone = decayingTone(250.0, rate, 0.5, 0.6, 1.5);
    const std::vector<float> lowUntouched = dereverberate(lowTone, rate, Amounts{});
    const std::vector<float> lowProcessed = dereverberate(lowTone, rate, deepestNoLows);
    EXPECT_NEAR(decibels(energy(lowProcessed, at(0.65), at(1.0)) / energy(lowUntouched, at(0.65), at(1.0))), 0.0,
                0.2);

    // The control: with the same settings a 2000 Hz tail must still drop, so the low result cannot
    // come from a unit that does nothing.
    const std::vector<float> midTone = decayingTone(2000.0, rate, 0.5, 0.6, 1.5);
    const std::vector<float> midUntouched = dereverberate(midTone, rate, Amounts{});
    const std::vector<float> midProcessed = dereverberate(midTone, rate, deepestNoLows);
    EXPECT_LT(decibels(energy(midProcessed, at(0.65), at(1.0)) / energy(midUntouched, at(0.65), at(1.0))), -6.0);
}

TEST(Deverberator, AFullScaleBandIsNeverLowered)
{
    // The hold of 2 s outlasts the 1.5 s signal, so the tone never starts to decay.
    const int rate = 44100;
    // Amplitude 4: the band's energy envelope stays far above 1.
    const std::vector<float> tone = decayingTone(1000.0, rate, 2.0, 1.0, 1.5, 4.0f);
    const std::vector<float> untouched = dereverberate(tone, rate, Amounts{});
    Amounts deepest;
    deepest.ratio = 0.0f;
    const std::vector<float> processed = dereverberate(tone, rate, deepest);
    const std::size_t from = std::size_t(0.3 * rate);
    double difference = 0.0;
    for (std::size_t i = from; i < tone.size(); ++i)
        difference += std::pow(double(processed[i]) - untouched[i], 2.0);
    // Compares sample by sample, so a shift in time would fail as well as a change in level. The
    // limit is 40 dB below the reference.
    EXPECT_LT(difference / energy(untouched, from, tone.size()), 1e-4);
}

TEST(IirFilter, DesignsTheSmootherAndItsDelay)
{
    const IirFilter attack(44100, 0, 40.0f, false, 2);
    // The same figure as the unit's attack delay at this rate, reached here without the unit.
    EXPECT_EQ(attack.delay(), 459);
    EXPECT_EQ(attack.lowPass().order(), 2);
    const Dsp::Biquad& section = attack.lowPass().section();
    // A second-order low-pass of this form has the numerator b0, 2 * b0, b0, which sums to 4 * b0
    // at DC.
    EXPECT_NEAR((4.0 * section.b0()) / (1.0 + section.a1() + section.a2()), 1.0, 1e-9) << "unity gain at DC";

    const IirFilter release(48000, 0, 400.0f, true, 1);
    EXPECT_EQ(release.delay(), 4992);
    EXPECT_EQ(release.lowPass().order(), 1);
    // With one pole, -a1 is the pole itself; a long release puts it just below 1.
    EXPECT_GT(-release.lowPass().section().a1(), 0.99);
}

} // namespace
