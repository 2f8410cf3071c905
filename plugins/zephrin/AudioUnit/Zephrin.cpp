/*
 * Passes two name strings and the direct strength rule to NeuralRemoverUnit.
 */
#include "Zephrin.h"

Zephrin::Zephrin()
    : NeuralRemoverUnit(QStringLiteral("Zephrin"), QStringLiteral("zephrin"), StrengthRule::Direct)
{
}
