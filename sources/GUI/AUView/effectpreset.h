#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

class AUBase;

// The five-value preset of the band effects (24 bytes, little-endian):
// int32 version 1, then float32 Strength, output gain, Low, Mid, High.
// Files are untrusted: parse checks everything before any value is used.
class EffectPreset
{
public:
    static constexpr int kSize = 24;
    static constexpr std::int32_t kVersion = 1;

    struct Range
    {
        float minimum = 0.0f;
        float maximum = 0.0f;
        bool contains(float value) const;
    };

    struct Limits
    {
        Range strength;
        Range outGain;
        Range low;
        Range mid;
        Range high;
    };

    float strength = 0.0f;
    float outGain = 0.0f;
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;

    // The parameter limits of the effect with this name ("Zephrin", "Plosik",
    // "Frisset", "ReverixAI", "Reverix", "Hushara"); none for any other name.
    static std::optional<Limits> limitsFor(const QString& effectName);

    QByteArray encode() const;
    // The values of the file's first 24 bytes (later bytes are ignored), or
    // none with `error` set when the file is short, of another version, or
    // holds a value that is not finite or lies outside `limits`.
    static std::optional<EffectPreset> parse(const QByteArray& bytes, const Limits& limits, QString& error);

    // The unit's current values.
    static EffectPreset capture(AUBase* au);
    // Sets Strength, output gain, High, Mid and Low, in this order, with `sender`.
    void apply(AUBase* au, void* sender) const;
    // Parses with the unit's own limits and applies only a usable file.
    static bool load(AUBase* au, const QByteArray& bytes, void* sender, QString& error);

    bool operator==(const EffectPreset& other) const;
};
