/*
 * Gives the shared remover's property ids names for this effect and declares it as a thin
 * subclass. The values come from NeuralRemover, so both sets of names stay interchangeable when an
 * id changes there.
 */
#pragma once

#include "NeuralRemoverUnit.h"

enum ZephrinPropertyId : AudioUnitPropertyID
{
    kPropertyId_LevelZephrin = NeuralRemover::kLevel,
    kPropertyId_PeakHoldZephrin = NeuralRemover::kPeakHold,
    kPropertyId_SnapshotZephrin = NeuralRemover::kSnapshot,
    kPropertyId_SnapshotFramesZephrin = NeuralRemover::kSnapshotFrames,
    kPropertyId_FramesPerBarZephrin = NeuralRemover::kFramesPerBar,
    kPropertyId_SlowWarningZephrin = NeuralRemover::kSlowWarning,
    kPropertyId_AuxFlagZephrin = NeuralRemover::kAuxFlag,
};

// The wind-noise remover, first effect of the chain.
class Zephrin : public NeuralRemoverUnit
{
    Q_OBJECT

public:
    Zephrin();
};
