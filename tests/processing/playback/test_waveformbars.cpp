/*
 * Checks functions that reduce a list of samples to one positive and one negative value, and a
 * manager of covered ranges that merges them, cuts them and lists what is missing. Ranges are
 * pairs of start and length, not start and end. The range tests are driven by tables: a case
 * builds its ranges with addRange, runs the operation under test and compares the whole result.
 * The gap and removal cases therefore rely on addRange working as well.
 */
#include "bar.h"
#include "rangemanager.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <utility>
#include <vector>

namespace {

using Pieces = std::list<std::pair<long long, long long>>;
using Ranges = std::map<long long, long long>;

TEST(Bars, EachFunctionSplitsPositiveAndNegativeSamples)
{
    // The zero belongs to neither side and negative samples count by magnitude, so the averages
    // are (0.5 + 0.75) / 2 and (0.25 + 1.0) / 2, both 0.625.
    const std::vector<float> samples{0.5f, -0.25f, 0.75f, -1.0f, 0.0f};
    BAR bar;
    calculateBarExtremum(samples, bar);
    EXPECT_FLOAT_EQ(bar.positive, 0.75f);
    EXPECT_FLOAT_EQ(bar.negative, 1.0f);
    calculateBarAverage(samples, bar);
    EXPECT_FLOAT_EQ(bar.positive, 0.625f);
    EXPECT_FLOAT_EQ(bar.negative, 0.625f);
    // Root of the mean square of each side: sqrt((0.25 + 0.5625) / 2) is about 0.637, sqrt((0.0625
    // + 1.0) / 2) about 0.729.
    calculateBarRMS(samples, bar);
    EXPECT_NEAR(bar.positive, 0.637, 1e-3);
    EXPECT_NEAR(bar.negative, 0.729, 1e-3);
}

TEST(Bars, ASideWithoutSamplesIsZeroAndEveryCallStartsAfresh)
{
    using Fn = void (*)(const std::vector<float>&, BAR&);
    for (Fn fn : {&calculateBarExtremum, &calculateBarAverage, &calculateBarRMS}) {
        // Preset to a value that none of the calls below yields, so a side left unwritten shows
        // up.
        BAR bar{0.9f, 0.9f};
        // With no samples the result must be 0, not the NaN of a division by a zero count.
        fn({}, bar);
        EXPECT_EQ(bar.positive, 0.0f);
        EXPECT_EQ(bar.negative, 0.0f);
        fn({0.0f, 0.5f, 0.0f}, bar);
        EXPECT_GT(bar.positive, 0.0f);
        EXPECT_EQ(bar.negative, 0.0f);
        // The bar still holds the positive value of the previous call, which has to be cleared.
        fn({-0.5f}, bar);
        EXPECT_EQ(bar.positive, 0.0f);
        EXPECT_FLOAT_EQ(bar.negative, 0.5f);
    }
}

struct AddCase
{
    const char* name;
    // Added in this order, so a later range can meet earlier ones from either side.
    std::vector<std::pair<long long, long long>> added;
    Ranges expected;
};

class RangeAdd : public ::testing::TestWithParam<AddCase>
{
};

TEST_P(RangeAdd, RangesNeitherOverlapNorTouch)
{
    RangeManager ranges;
    for (const auto& range : GetParam().added)
        ranges.addRange(range.first, range.second);
    // Comparing the whole map also catches touching ranges left as two entries, which would cover
    // the same span.
    EXPECT_EQ(ranges.ranges(), GetParam().expected);
}

// In BridgesSeveral the last range spans 3 to 23: it joins those starting at 0, 10 and 20 into one
// that ends at 25, while the one at 30 stays apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeAdd,
    ::testing::Values(AddCase{"Touching", {{0, 10}, {10, 5}}, {{0, 15}}},
                      AddCase{"Apart", {{0, 10}, {20, 5}}, {{0, 10}, {20, 5}}},
                      AddCase{"Inside", {{0, 10}, {2, 3}}, {{0, 10}}},
                      AddCase{"ExtendsTheEnd", {{0, 10}, {5, 10}}, {{0, 15}}},
                      AddCase{"BeforeAndTouchingNext", {{10, 5}, {0, 10}}, {{0, 15}}},
                      AddCase{"BridgesSeveral", {{0, 5}, {10, 5}, {20, 5}, {30, 5}, {3, 20}}, {{0, 25}, {30, 5}}},
                      AddCase{"SameStartLonger", {{10, 5}, {10, 20}}, {{10, 20}}},
                      AddCase{"CoversEverything", {{5, 1}, {8, 1}, {0, 100}}, {{0, 100}}},
                      AddCase{"EmptyIgnored", {{5, 0}}, {}}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return std::string(info.param.name); });

struct GapCase
{
    const char* name;
    Ranges covered;
    long long start;
    long long length;
    Pieces expected;
};

class RangeGaps : public ::testing::TestWithParam<GapCase>
{
};

TEST_P(RangeGaps, ListsTheUncoveredPiecesInOrder)
{
    RangeManager ranges;
    for (const auto& range : GetParam().covered)
        ranges.addRange(range.first, range.second);
    // Filled beforehand, so the test passes only if gaps replaces the old content of the list
    // instead of adding to it.
    Pieces out{{-1, -1}};
    ranges.gaps(GetParam().start, GetParam().length, out);
    EXPECT_EQ(out, GetParam().expected);
}

// In Between, the span 0 to 30 loses 10 to 15 and 20 to 25, which leaves three pieces. In
// SpanEndsInsideARange the span stops at 15, so nothing after the covered part is listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeGaps,
    ::testing::Values(GapCase{"NothingCovered", {}, 5, 20, {{5, 20}}},
                      GapCase{"AfterACoveredStart", {{0, 15}}, 5, 20, {{15, 10}}},
                      GapCase{"FullyCovered", {{0, 100}}, 10, 20, {}},
                      GapCase{"Between", {{10, 5}, {20, 5}}, 0, 30, {{0, 10}, {15, 5}, {25, 5}}},
                      GapCase{"SpanEndsInsideARange", {{10, 20}}, 0, 15, {{0, 10}}},
                      GapCase{"RangeOutsideSpan", {{100, 5}}, 0, 10, {{0, 10}}},
                      GapCase{"RangeBeforeSpan", {{0, 5}}, 10, 10, {{10, 10}}}),
    [](const ::testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

struct RemoveCase
{
    const char* name;
    Ranges covered;
    long long start;
    long long length;
    Ranges expected;
};

class RangeRemove : public ::testing::TestWithParam<RemoveCase>
{
};

TEST_P(RangeRemove, CutsRangesAtBothEnds)
{
    RangeManager ranges;
    for (const auto& range : GetParam().covered)
        ranges.addRange(range.first, range.second);
    ranges.removeRange(GetParam().start, GetParam().length);
    EXPECT_EQ(ranges.ranges(), GetParam().expected);
}

// Middle cuts 10 to 20 out of one range and leaves two. In SameStartLonger the start moves from 10
// to 15, so the entry needs a new key as well as a new length. Tails removes 5 to 25, shortening
// the first range at its end and the second at its start.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeRemove,
    ::testing::Values(RemoveCase{"Middle", {{0, 30}}, 10, 10, {{0, 10}, {20, 10}}},
                      RemoveCase{"SameStartLonger", {{10, 20}}, 10, 5, {{15, 15}}},
                      RemoveCase{"Whole", {{10, 5}}, 0, 100, {}},
                      RemoveCase{"Tails", {{0, 10}, {20, 10}}, 5, 20, {{0, 5}, {25, 5}}},
                      RemoveCase{"InsideEmptySpace", {{0, 5}, {20, 5}}, 8, 4, {{0, 5}, {20, 5}}}),
    [](const ::testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.name); });

TEST(RangeManager, ClearForgetsEveryRange)
{
    RangeManager ranges;
    ranges.addRange(0, 10);
    ranges.clear();
    Pieces out;
    // Had the range survived, it would cover this span and the list would be empty.
    ranges.gaps(0, 10, out);
    EXPECT_EQ(out, (Pieces{{0, 10}}));
}

} // namespace
