#pragma once

#include "NeuralRemover.h"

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
class Frisset : public AUBase
{
    Q_OBJECT

public:
    Frisset();
    ~Frisset() override;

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
