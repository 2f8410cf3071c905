#pragma once

#include <cstdint>

// The parameter ranges the views, panels and main window read, one exported
// constant per limit, named kMinimumValue_/kMaximumValue_/kDefaultValue_
// followed by the parameter and the effect (kDefaultValue_StrengthZephrin).

#define QUENDAL_DECLARE_LIMITS(Parameter, Effect)                                                  \
    extern const std::int32_t kMinimumValue_##Parameter##Effect;                                   \
    extern const std::int32_t kMaximumValue_##Parameter##Effect;                                   \
    extern const std::int32_t kDefaultValue_##Parameter##Effect;

#define QUENDAL_DECLARE_BAND_EFFECT_LIMITS(Effect)                                                 \
    QUENDAL_DECLARE_LIMITS(Strength, Effect)                                                       \
    QUENDAL_DECLARE_LIMITS(OutGain, Effect)                                                        \
    QUENDAL_DECLARE_LIMITS(Low, Effect)                                                            \
    QUENDAL_DECLARE_LIMITS(Mid, Effect)                                                            \
    QUENDAL_DECLARE_LIMITS(High, Effect)

QUENDAL_DECLARE_BAND_EFFECT_LIMITS(Zephrin)
QUENDAL_DECLARE_BAND_EFFECT_LIMITS(Plosik)
QUENDAL_DECLARE_BAND_EFFECT_LIMITS(Frisset)
QUENDAL_DECLARE_BAND_EFFECT_LIMITS(ReverixAI)
QUENDAL_DECLARE_BAND_EFFECT_LIMITS(Hushara)
QUENDAL_DECLARE_BAND_EFFECT_LIMITS(Reverix)

// The leveller has no bands; its OutGain is the target level.
QUENDAL_DECLARE_LIMITS(Strength, Evenor)
QUENDAL_DECLARE_LIMITS(OutGain, Evenor)

extern const std::int32_t kDefaultValue_BassReductionReverix;
extern const float kDefaultValue_AttackReverix;  // ms
extern const float kDefaultValue_ReleaseReverix; // ms

#undef QUENDAL_DECLARE_BAND_EFFECT_LIMITS
#undef QUENDAL_DECLARE_LIMITS
