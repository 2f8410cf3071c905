#pragma once

#include "NeuralRemover.h"

#include <cstdint>

// The effect-unit face of the shared neural remover: Zephrin, Plosik and
// Frisset differ only in their name, their network and their strength rule.
class NeuralRemoverUnit : public AUBase
{
    Q_OBJECT

public:
    ~NeuralRemoverUnit() override;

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
    static MemoryNeed memoryNeed(unsigned int sampleRate) { return NeuralRemover::memoryNeed(sampleRate); }

    // The shared engine, for tests and measurements.
    NeuralRemover& remover() { return m_remover; }

protected:
    NeuralRemoverUnit(const QString& effectName, const QString& network, StrengthRule rule);

private:
    NeuralRemover m_remover;
};
