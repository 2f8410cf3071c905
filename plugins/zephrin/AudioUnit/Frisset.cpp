/*
 * Binds the shared unit to frisset's names and the SecondPass rule.
 */
#include "Frisset.h"

Frisset::Frisset()
    : NeuralRemoverUnit(QStringLiteral("Frisset"), QStringLiteral("frisset"), StrengthRule::SecondPass)
{
}
