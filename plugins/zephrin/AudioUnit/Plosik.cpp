/*
 * Sets up the shared unit with its network and SecondPassScaled.
 */
#include "Plosik.h"

Plosik::Plosik()
    : NeuralRemoverUnit(QStringLiteral("Plosik"), QStringLiteral("plosik"), StrengthRule::SecondPassScaled)
{
}
