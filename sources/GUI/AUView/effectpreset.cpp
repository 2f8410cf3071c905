/*
 * Moves the band effects' five values between a unit's parameters, a preset object and a fixed
 * byte layout. Loading runs limitsFor, parse and apply in that order, so the unit is written only
 * once every field has passed its range. Saving goes the other way, through capture and encode.
 * The layout is spelled out in both encode and parse, so a new or moved field has to change in
 * both, together with kSize.
 */
#include "AUBase.h"
#include "ParameterLimits.h"

#include "effectpreset.h"
#include "presetfile.h"

#include <cmath>

// Both ends belong to the range, so a value stored exactly at a limit is accepted. NaN and the
// infinities are refused whatever the limits are.
bool EffectPreset::Range::contains(float value) const
{
    return std::isfinite(value) && value >= minimum && value <= maximum;
}

namespace {

EffectPreset::Range range(std::int32_t minimum, std::int32_t maximum)
{
    return {float(minimum), float(maximum)};
}

// The effect name is pasted onto each constant, so Plosik reads kMinimumValue_StrengthPlosik and
// its siblings. The braces fill Limits by position, so these five lines must keep the member order
// of that struct.
#define QUENDAL_BAND_LIMITS(Effect)                                                                \
    EffectPreset::Limits                                                                           \
    {                                                                                              \
        range(kMinimumValue_Strength##Effect, kMaximumValue_Strength##Effect),                     \
            range(kMinimumValue_OutGain##Effect, kMaximumValue_OutGain##Effect),                   \
            range(kMinimumValue_Low##Effect, kMaximumValue_Low##Effect),                           \
            range(kMinimumValue_Mid##Effect, kMaximumValue_Mid##Effect),                           \
            range(kMinimumValue_High##Effect, kMaximumValue_High##Effect)                          \
    }

} // namespace

// The comparison is exact and case-sensitive, so "reverix" finds nothing.
std::optional<EffectPreset::Limits> EffectPreset::limitsFor(const QString& effectName)
{
    if (effectName == QLatin1String("Zephrin"))
        return QUENDAL_BAND_LIMITS(Zephrin);
    if (effectName == QLatin1String("Plosik"))
        return QUENDAL_BAND_LIMITS(Plosik);
    if (effectName == QLatin1String("Frisset"))
        return QUENDAL_BAND_LIMITS(Frisset);
    if (effectName == QLatin1String("ReverixAI"))
        return QUENDAL_BAND_LIMITS(ReverixAI);
    if (effectName == QLatin1String("Reverix"))
        return QUENDAL_BAND_LIMITS(Reverix);
    if (effectName == QLatin1String("Hushara"))
        return QUENDAL_BAND_LIMITS(Hushara);
    return std::nullopt;
}

#undef QUENDAL_BAND_LIMITS

QByteArray EffectPreset::encode() const
{
    QByteArray bytes;
    bytes.reserve(kSize);
    PresetFile::appendInt32(bytes, kVersion);
    for (float value : {strength, outGain, low, mid, high})
        PresetFile::appendFloat(bytes, value);
    return bytes;
}

std::optional<EffectPreset> EffectPreset::parse(const QByteArray& bytes, const Limits& limits, QString& error)
{
    // The size is tested first, so the version and the fields are only read from a buffer that
    // holds them. Fields follow the version at 4-byte steps; the last one, at 20, ends at byte 24,
    // which is kSize.
    if (bytes.size() < kSize || PresetFile::readInt32(bytes, 0) != kVersion) {
        error = PresetFile::versionError();
        return std::nullopt;
    }
    EffectPreset preset;
    preset.strength = PresetFile::readFloat(bytes, 4);
    preset.outGain = PresetFile::readFloat(bytes, 8);
    preset.low = PresetFile::readFloat(bytes, 12);
    preset.mid = PresetFile::readFloat(bytes, 16);
    preset.high = PresetFile::readFloat(bytes, 20);
    if (!limits.strength.contains(preset.strength) || !limits.outGain.contains(preset.outGain)
        || !limits.low.contains(preset.low) || !limits.mid.contains(preset.mid)
        || !limits.high.contains(preset.high)) {
        error = PresetFile::rangeError();
        return std::nullopt;
    }
    return preset;
}

EffectPreset EffectPreset::capture(AUBase* au)
{
    EffectPreset preset;
    preset.strength = au->GetParameter(kParameterId_Strength);
    preset.outGain = au->GetParameter(kParameterId_OutGain);
    preset.low = au->GetParameter(kParameterId_Low);
    preset.mid = au->GetParameter(kParameterId_Mid);
    preset.high = au->GetParameter(kParameterId_High);
    return preset;
}

void EffectPreset::apply(AUBase* au, void* sender) const
{
    au->SetParameter(kParameterId_Strength, strength, sender);
    au->SetParameter(kParameterId_OutGain, outGain, sender);
    au->SetParameter(kParameterId_High, high, sender);
    au->SetParameter(kParameterId_Mid, mid, sender);
    au->SetParameter(kParameterId_Low, low, sender);
}

// On false the unit has not been written and the error text is set. A unit whose name has no
// limits gets the version error before its bytes are looked at.
bool EffectPreset::load(AUBase* au, const QByteArray& bytes, void* sender, QString& error)
{
    const std::optional<Limits> limits = limitsFor(au->effectName());
    if (!limits) {
        error = PresetFile::versionError();
        return false;
    }
    const std::optional<EffectPreset> preset = parse(bytes, *limits, error);
    if (!preset)
        return false;
    preset->apply(au, sender);
    return true;
}

bool EffectPreset::operator==(const EffectPreset& other) const
{
    return strength == other.strength && outGain == other.outGain && low == other.low && mid == other.mid
           && high == other.high;
}
