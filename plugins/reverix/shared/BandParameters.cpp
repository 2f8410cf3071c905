/*
 * Holds the echo removers' band tables, nine entries each, matched by index: index 2 pairs 250 Hz
 * with ratio setting 767, used as 0.767, and volume 1. The frequencies must stay in ascending
 * order, because the dereverberator takes the leading entries and stops at the first one not below
 * half its working rate.
 */
#include "BandParameters.h"

const std::array<float, 9> kBandFrequencies = {80, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

const std::array<BandParameter, 9> kRatioParameters = {{
    {QStringLiteral("Ratio 1"), 800, 1, 1000},
    {QStringLiteral("Ratio 2"), 800, 1, 1000},
    {QStringLiteral("Ratio 3"), 767, 1, 1000},
    {QStringLiteral("Ratio 4"), 588, 1, 1000},
    {QStringLiteral("Ratio 5"), 588, 1, 1000},
    {QStringLiteral("Ratio 6"), 588, 1, 1000},
    {QStringLiteral("Ratio 7"), 588, 1, 1000},
    {QStringLiteral("Ratio 8"), 767, 1, 1000},
    {QStringLiteral("Ratio 9"), 800, 1, 1000},
}};

const std::array<BandParameter, 9> kVolumeParameters = {{
    {QStringLiteral("Volume 1"), 1, 0, 1},
    {QStringLiteral("Volume 2"), 1, 0, 1},
    {QStringLiteral("Volume 3"), 1, 0, 1},
    {QStringLiteral("Volume 4"), 1, 0, 1},
    {QStringLiteral("Volume 5"), 1, 0, 1},
    {QStringLiteral("Volume 6"), 1, 0, 1},
    {QStringLiteral("Volume 7"), 1, 0, 1},
    {QStringLiteral("Volume 8"), 1, 0, 1},
    {QStringLiteral("Volume 9"), 1, 0, 1},
}};
