// When the slow-processing warning goes up, from a sequence of render calls.
#include "SlowReadRule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds scripted sequences of read results to a SlowReadRule and checks whether the SlowWarning it
// was built with ends up raised. The stub unit does no audio work and only gives the warning
// something to attach to. The rule must be reset with rate and latency before the first call.
class Unit : public AUBase
{
public:
    int Initialize(QAudioFormat) override { return 0; }
    int Render(const std::vector<AudioBuffer>&, const std::vector<AudioBuffer>&, const AudioTimeStamp&,
               unsigned int) override
    {
        return 0;
    }
    double GetLatency() override { return 2.0; }
    double GetTailTime() override { return 2.0; }
    void resetData() override {}
};

struct Call
{
    unsigned int frames;
    double waited; // seconds
    bool late;
};

constexpr unsigned int kRate = 44100;
constexpr double kSlowWait = 0.03; // more than 4.2 x 256 / 44100 s
const Call kSlow{256, kSlowWait, false};

TEST(SlowReadRule, RaisesAfterMoreThanATenthOfASecondOfSlowSampleBytes)
{
    // Four against five calls fits 256 frames of 4-byte samples measured against 4410, a tenth of
    // 44100: 4096 stays below, 5120 passes. The last row's 88201 fast frames exceed the
    // 88200-frame latency by one, so the slow call after them starts a new count instead of being
    // the fifth.
    const struct
    {
        const char* what;
        std::vector<Call> calls;
        bool raised;
    } cases[] = {
        {"four slow calls are not enough", {kSlow, kSlow, kSlow, kSlow}, false},
        {"five slow calls are", {kSlow, kSlow, kSlow, kSlow, kSlow}, true},
        {"a wait just under the limit is fast", std::vector<Call>(8, Call{256, 0.024, false}), false},
        {"late output counts as slow", std::vector<Call>(5, Call{256, 0.0, true}), true},
        // A slow worker: one long wait per hop, then a hop of fast calls.
        {"fast calls within a hop keep the count",
         {kSlow, Call{12000, 0.0, false}, kSlow, Call{12000, 0.0, false}, kSlow, Call{12000, 0.0, false}, kSlow,
          Call{12000, 0.0, false}, kSlow},
         true},
        {"a whole latency of fast audio resets it",
         {kSlow, kSlow, kSlow, kSlow, Call{88201, 0.0, false}, kSlow}, false},
    };
    for (const auto& test : cases) {
        Unit unit;
        SlowWarning warning(unit, 64007);
        SlowReadRule rule(warning);
        rule.reset(kRate, 2 * kRate);
        for (const Call& call : test.calls)
            rule.afterRead(true, call.frames, call.waited, call.late);
        // Only the state after the last call is checked.
        EXPECT_EQ(warning.raised(), test.raised) << test.what;
    }
}

TEST(SlowReadRule, ASlowCallWithTheEffectOffClearsTheWarning)
{
    Unit unit;
    SlowWarning warning(unit, 64007);
    SlowReadRule rule(warning);
    rule.reset(kRate, 2 * kRate);
    for (int i = 0; i < 5; ++i)
        rule.afterRead(true, 256, kSlowWait, false);
    // Without this the final check would also pass if the warning had never gone up.
    ASSERT_TRUE(warning.raised());
    // Same slow wait as before, so only the first argument can cause the clearing.
    rule.afterRead(false, 256, kSlowWait, false);
    EXPECT_FALSE(warning.raised());
}

} // namespace
