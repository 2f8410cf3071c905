#include "lowmidhighvalidator.h"

LowMidHighValidator::LowMidHighValidator(QObject* parent)
    : BaseValidator(parent)
{
}

QValidator::State LowMidHighValidator::validate(QString& text, int& /*pos*/) const
{
    return validateDigits(text);
}

void LowMidHighValidator::fixup(QString& text) const
{
    // Clamped before the cast: a huge value handed to setFloatValue must
    // not overflow the integer (with whole-number bounds the result is the
    // same as truncating first).
    const int value = static_cast<int>(clamp(text.toFloat()));
    text = QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0'));
}

void LowMidHighValidator::editValue(QString& text) const
{
    text = QString::number(text.toInt());
}

void LowMidHighValidator::increment(QString& text) const
{
    text = stepDigits(text, +1);
}

void LowMidHighValidator::decrement(QString& text) const
{
    text = stepDigits(text, -1);
}
