#pragma once

#include <atomic>

class AUBase;

// The controls a neural effect's worker reads while the render thread may
// change them: taken from the unit's parameters once per render call.
class NeuralControls
{
public:
    // Reads strength, band amounts and output gain; true when the effect is on.
    bool load(AUBase& unit);

    double strength() const { return m_strength.load(); }
    float low() const { return m_low.load(); }
    float mid() const { return m_mid.load(); }
    float high() const { return m_high.load(); }
    float outputGain() const { return m_outputGain.load(); }

private:
    std::atomic<double> m_strength{0.8};
    std::atomic<float> m_low{1.0f};
    std::atomic<float> m_mid{1.0f};
    std::atomic<float> m_high{1.0f};
    std::atomic<float> m_outputGain{1.0f};
};
