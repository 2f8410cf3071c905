/*
 * Converts the unit's percentages and decibels into factors the worker can multiply with.
 */
#include "NeuralControls.h"

#include "AUBase.h"

#include <cmath>

bool NeuralControls::load(AUBase& unit)
{
    m_strength.store(double(unit.GetParameter(kParameterId_Strength) / 100.0f));
    m_low.store(unit.GetParameter(kParameterId_Low) / 100.0f);
    m_mid.store(unit.GetParameter(kParameterId_Mid) / 100.0f);
    m_high.store(unit.GetParameter(kParameterId_High) / 100.0f);
    // Decibels to a linear factor: 0 gives 1, 20 gives 10.
    m_outputGain.store(float(std::pow(10.0, double(unit.GetParameter(kParameterId_OutGain) / 20.0f))));
    return unit.GetParameter(kParameterId_OnOff) != 0.0f;
}
