/*
 * Defines the limit constants through macros that join parameter and effect into each name. The
 * header's extern declarations are needed here too: without them, constants at this level would be
 * visible in this file only.
 */
#include "ParameterLimits.h"

// (Strength, Evenor, 0, 100, 80) yields kMinimumValue_StrengthEvenor = 0,
// kMaximumValue_StrengthEvenor = 100 and kDefaultValue_StrengthEvenor = 80. The expansion brings
// its own semicolons, so uses take none.
#define QUENDAL_DEFINE_LIMITS(Parameter, Effect, minimum, maximum, fallback)                       \
    const std::int32_t kMinimumValue_##Parameter##Effect = minimum;                                \
    const std::int32_t kMaximumValue_##Parameter##Effect = maximum;                                \
    const std::int32_t kDefaultValue_##Parameter##Effect = fallback;

// Gives an effect fifteen constants. A number changed here changes for every effect listed below,
// while Evenor has its own lines.
#define QUENDAL_DEFINE_BAND_EFFECT_LIMITS(Effect)                                                  \
    QUENDAL_DEFINE_LIMITS(Strength, Effect, 0, 100, 80)                                            \
    QUENDAL_DEFINE_LIMITS(OutGain, Effect, -24, 24, 0)                                             \
    QUENDAL_DEFINE_LIMITS(Low, Effect, 0, 100, 100)                                                \
    QUENDAL_DEFINE_LIMITS(Mid, Effect, 0, 100, 100)                                                \
    QUENDAL_DEFINE_LIMITS(High, Effect, 0, 100, 100)

QUENDAL_DEFINE_BAND_EFFECT_LIMITS(Zephrin)
QUENDAL_DEFINE_BAND_EFFECT_LIMITS(Plosik)
QUENDAL_DEFINE_BAND_EFFECT_LIMITS(Frisset)
QUENDAL_DEFINE_BAND_EFFECT_LIMITS(ReverixAI)
QUENDAL_DEFINE_BAND_EFFECT_LIMITS(Hushara)
QUENDAL_DEFINE_BAND_EFFECT_LIMITS(Reverix)

QUENDAL_DEFINE_LIMITS(Strength, Evenor, 0, 100, 80)
QUENDAL_DEFINE_LIMITS(OutGain, Evenor, -24, 0, -12)

const std::int32_t kDefaultValue_BassReductionReverix = 0;
const float kDefaultValue_AttackReverix = 40.0f;
const float kDefaultValue_ReleaseReverix = 400.0f;
