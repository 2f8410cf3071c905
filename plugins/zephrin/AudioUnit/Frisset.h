/*
 * Gives the shared remover unit its own names for the common property ids, while the processing
 * comes from the base class.
 */
#pragma once

#include "NeuralRemoverUnit.h"

// The values equal the engine's ids, so NeuralRemover's property calls answer them without
// translation.
enum FrissetPropertyId : AudioUnitPropertyID
{
    kPropertyId_LevelFrisset = NeuralRemover::kLevel,
    kPropertyId_PeakHoldFrisset = NeuralRemover::kPeakHold,
    kPropertyId_SnapshotFrisset = NeuralRemover::kSnapshot,
    kPropertyId_SnapshotFramesFrisset = NeuralRemover::kSnapshotFrames,
    kPropertyId_FramesPerBarFrisset = NeuralRemover::kFramesPerBar,
    kPropertyId_SlowWarningFrisset = NeuralRemover::kSlowWarning,
    kPropertyId_AuxFlagFrisset = NeuralRemover::kAuxFlag,
};

// The microphone-rustle remover, third effect of the chain.
class Frisset : public NeuralRemoverUnit
{
    Q_OBJECT

public:
    Frisset();
};
