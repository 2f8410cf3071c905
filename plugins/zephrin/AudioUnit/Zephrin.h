#pragma once

#include "NeuralRemover.h"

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
class Zephrin : public AUBase
{
    Q_OBJECT

public:
    Zephrin();
    ~Zephrin() override;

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
