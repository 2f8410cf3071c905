/*
 * Moves a preset, five values and a learnt noise model, between the unit and a byte string. Saving
 * runs capture() and then encode(). Loading runs load(), which parses and checks all of the bytes,
 * sets the values, runs the caller's hook and installs the model last. Refusals come back as false
 * or an empty optional, with the text in `error`.
 */
#include "denoise.h"
#include "DenoiseUnit.h"

#include "ParameterLimits.h"

#include "husharapreset.h"
#include "presetfile.h"

#include <cstdint>
#include <vector>

namespace {

EffectPreset::Limits husharaLimits()
{
    return {{float(kMinimumValue_StrengthHushara), float(kMaximumValue_StrengthHushara)},
            {float(kMinimumValue_OutGainHushara), float(kMaximumValue_OutGainHushara)},
            {float(kMinimumValue_LowHushara), float(kMaximumValue_LowHushara)},
            {float(kMinimumValue_MidHushara), float(kMaximumValue_MidHushara)},
            {float(kMinimumValue_HighHushara), float(kMaximumValue_HighHushara)}};
}

} // namespace

QByteArray HusharaPreset::encode() const
{
    // The values must fill exactly 24 bytes, since parse() reads the model's length at offset 24.
    // A model of 100 bytes gives 24 + 4 + 100 = 128 bytes.
    QByteArray bytes = values.encode();
    bytes.reserve(kFixedSize + model.size());
    PresetFile::appendUInt32(bytes, std::uint32_t(model.size()));
    bytes.append(model);
    return bytes;
}

bool HusharaPreset::modelAccepted(const QByteArray& model)
{
    if (model.isEmpty())
        return true;
    // The unit's own check, run on a scratch engine of the unit's frame size,
    // so that refusing a model never touches the unit.
    Denoise scratch(48000, DenoiseUnit::kFrameSize);
    return scratch.setModel(std::vector<char>(model.constBegin(), model.constEnd()));
}

std::optional<HusharaPreset> HusharaPreset::parse(const QByteArray& bytes, QString& error)
{
    // Checked first, so that the length field in bytes 24 to 27 is there to be read.
    if (bytes.size() < kFixedSize) {
        error = PresetFile::versionError();
        return std::nullopt;
    }
    const std::optional<EffectPreset> values = EffectPreset::parse(bytes, husharaLimits(), error);
    if (!values)
        return std::nullopt;
    // In 64 bits: n near 2^32 must not wrap round to a small end.
    const std::uint64_t n = PresetFile::readUInt32(bytes, 24);
    // A 40-byte file has room for n up to 12; n = 13 would end at 41 and is refused.
    if (std::uint64_t(kFixedSize) + n > std::uint64_t(bytes.size())) {
        error = PresetFile::modelError();
        return std::nullopt;
    }
    HusharaPreset preset;
    preset.values = *values;
    preset.model = bytes.mid(kFixedSize, int(n));
    if (!modelAccepted(preset.model)) {
        error = PresetFile::modelError();
        return std::nullopt;
    }
    return preset;
}

HusharaPreset HusharaPreset::capture(AUBase* au)
{
    HusharaPreset preset;
    preset.values = EffectPreset::capture(au);
    // Only the noise reducer reads this property as an owned vector; another
    // unit could write a different type into it.
    if (auto* unit = qobject_cast<DenoiseUnit*>(au)) {
        std::vector<char> blob;
        unit->GetProperty(kPropertyId_NoiseModelHushara, 0, 0, &blob);
        preset.model = QByteArray(blob.data(), int(blob.size()));
    }
    // For another kind of unit the model stays empty, and encode() then writes a length of 0.
    return preset;
}

int HusharaPreset::applyModel(AUBase* au) const
{
    return au->SetProperty(kPropertyId_NoiseModelHushara, 0, 0, model.constData(), unsigned(model.size()));
}

bool HusharaPreset::load(AUBase* au, const QByteArray& bytes, void* sender, const std::function<void()>& beforeModel,
                         QString& error)
{
    const std::optional<HusharaPreset> preset = parse(bytes, error);
    if (!preset)
        return false;
    // Nothing has touched the unit before this point. The model has to follow the hook, because a
    // fresh noise sample drops the learnt one.
    preset->values.apply(au, sender);
    if (beforeModel)
        beforeModel();
    if (preset->applyModel(au) != 0) {
        error = PresetFile::modelError();
        return false;
    }
    return true;
}
