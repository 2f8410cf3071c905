#pragma once

#include <QString>

#include <array>

// Centre frequencies of the dereverberator's bands, in hertz.
extern const std::array<float, 9> kBandFrequencies;

// One per-band setting of the echo removers: its name and range.
struct BandParameter
{
    QString name;
    float defaultValue;
    float minimum;
    float maximum;
};

// Band n belongs to kBandFrequencies[n]. The units use only the defaults:
// ratio n = kRatioParameters[n].defaultValue / 1000, volume n = kVolumeParameters[n].defaultValue.
extern const std::array<BandParameter, 9> kRatioParameters;
extern const std::array<BandParameter, 9> kVolumeParameters;
