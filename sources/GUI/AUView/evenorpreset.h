#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

class AUBase;

// The leveller's preset (12 bytes, little-endian): int32 version 1, float32
// Strength, float32 target level in dB (the leveller's OutGain).
class EvenorPreset
{
public:
    static constexpr int kSize = 12;

    float strength = 0.0f;
    float target = 0.0f;

    QByteArray encode() const;
    // A usable file only: at least 12 bytes, version 1, finite values inside
    // the leveller's limits. Bytes behind the fields are ignored.
    static std::optional<EvenorPreset> parse(const QByteArray& bytes, QString& error);

    static EvenorPreset capture(AUBase* au);
    // Sets Strength, then the target, with `sender`.
    void apply(AUBase* au, void* sender) const;
    static bool load(AUBase* au, const QByteArray& bytes, void* sender, QString& error);

    bool operator==(const EvenorPreset& other) const;
};
