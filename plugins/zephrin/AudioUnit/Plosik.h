/*
 * The ids here equal the shared remover's own, so a property call made with one of them is
 * recognised by NeuralRemover without translation, and the class adds only its constructor.
 */
#pragma once

#include "NeuralRemoverUnit.h"

enum PlosikPropertyId : AudioUnitPropertyID
{
    kPropertyId_LevelPlosik = NeuralRemover::kLevel,
    kPropertyId_PeakHoldPlosik = NeuralRemover::kPeakHold,
    kPropertyId_SnapshotPlosik = NeuralRemover::kSnapshot,
    kPropertyId_SnapshotFramesPlosik = NeuralRemover::kSnapshotFrames,
    kPropertyId_FramesPerBarPlosik = NeuralRemover::kFramesPerBar,
    kPropertyId_SlowWarningPlosik = NeuralRemover::kSlowWarning,
    kPropertyId_AuxFlagPlosik = NeuralRemover::kAuxFlag,
};

// The pop and plosive remover, second effect of the chain.
class Plosik : public NeuralRemoverUnit
{
    Q_OBJECT

public:
    Plosik();
};
