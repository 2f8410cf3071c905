/*
 * Carries the leveller's strength and target level between its unit and a 12-byte preset,
 * borrowing the version number and the range check from EffectPreset. The limits are the
 * leveller's own constants and the unit's name is not checked, so load must be given a leveller.
 */
#include "AUBase.h"
#include "ParameterLimits.h"

#include "effectpreset.h"
#include "evenorpreset.h"
#include "presetfile.h"

QByteArray EvenorPreset::encode() const
{
    QByteArray bytes;
    bytes.reserve(kSize);
    // The version is shared: raising EffectPreset::kVersion changes this format too.
    PresetFile::appendInt32(bytes, EffectPreset::kVersion);
    PresetFile::appendFloat(bytes, strength);
    PresetFile::appendFloat(bytes, target);
    return bytes;
}

std::optional<EvenorPreset> EvenorPreset::parse(const QByteArray& bytes, QString& error)
{
    // The size test comes first, so the reads below stay inside the buffer; the target fills bytes
    // 8 to 11.
    if (bytes.size() < kSize || PresetFile::readInt32(bytes, 0) != EffectPreset::kVersion) {
        error = PresetFile::versionError();
        return std::nullopt;
    }
    EvenorPreset preset;
    preset.strength = PresetFile::readFloat(bytes, 4);
    preset.target = PresetFile::readFloat(bytes, 8);
    const EffectPreset::Range strengthRange{float(kMinimumValue_StrengthEvenor), float(kMaximumValue_StrengthEvenor)};
    const EffectPreset::Range targetRange{float(kMinimumValue_OutGainEvenor), float(kMaximumValue_OutGainEvenor)};
    // One bad value rejects the whole preset, even if the other is fine.
    if (!strengthRange.contains(preset.strength) || !targetRange.contains(preset.target)) {
        error = PresetFile::rangeError();
        return std::nullopt;
    }
    return preset;
}

EvenorPreset EvenorPreset::capture(AUBase* au)
{
    EvenorPreset preset;
    preset.strength = au->GetParameter(kParameterId_Strength);
    preset.target = au->GetParameter(kParameterId_OutGain);
    return preset;
}

void EvenorPreset::apply(AUBase* au, void* sender) const
{
    au->SetParameter(kParameterId_Strength, strength, sender);
    au->SetParameter(kParameterId_OutGain, target, sender);
}

// On false the unit is unchanged and the error text is set.
bool EvenorPreset::load(AUBase* au, const QByteArray& bytes, void* sender, QString& error)
{
    const std::optional<EvenorPreset> preset = parse(bytes, error);
    if (!preset)
        return false;
    preset->apply(au, sender);
    return true;
}

bool EvenorPreset::operator==(const EvenorPreset& other) const
{
    return strength == other.strength && target == other.target;
}
