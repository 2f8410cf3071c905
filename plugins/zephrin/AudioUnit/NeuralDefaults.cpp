/*
 * Writes one common set of starting values into the unit it is given, replacing the values set
 * before.
 */
#include "NeuralDefaults.h"

#include "AUBase.h"
#include "ParameterLimits.h"

void setNeuralDefaults(AUBase& unit)
{
    // NeuralControls::load() reports exactly 0 as off.
    unit.SetParameter(kParameterId_OnOff, 0.0f, &unit);
    unit.SetParameter(kParameterId_Strength, float(kDefaultValue_StrengthZephrin), &unit);
    unit.SetParameter(kParameterId_OutGain, float(kDefaultValue_OutGainZephrin), &unit);
    unit.SetParameter(kParameterId_Low, float(kDefaultValue_LowZephrin), &unit);
    unit.SetParameter(kParameterId_Mid, float(kDefaultValue_MidZephrin), &unit);
    unit.SetParameter(kParameterId_High, float(kDefaultValue_HighZephrin), &unit);
}
