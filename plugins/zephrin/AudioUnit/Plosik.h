#pragma once

#include "NeuralRemover.h"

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
class Plosik : public AUBase
{
    Q_OBJECT

public:
    Plosik();
    ~Plosik() override;

    int Initialize(QAudioFormat format) override;
    int GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element, unsigned int& size,
                        unsigned char& writable) override;
    int GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data) override;
    int SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                    unsigned int size) override;
    int Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, const AudioTimeStamp& time,
               unsigned int frames) override;
    double GetLatency() override;
    double GetTailTime() override;
    void resetData() override;

    double getLatency() const;
    std::uint64_t getLatencyInFrames() const;

    // The shared engine, for tests and measurements.
    NeuralRemover& remover() { return m_remover; }

private:
    NeuralRemover m_remover;
};
