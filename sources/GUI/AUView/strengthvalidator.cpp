#include "strengthvalidator.h"

namespace {

// The number of a text in either form: what stands before its last "%".
QString numberPart(const QString& text)
{
    const int unit = text.lastIndexOf(QLatin1Char('%'));
    return unit >= 0 ? text.left(unit) : text;
}

} // namespace

StrengthValidator::StrengthValidator(QObject* parent)
    : BaseValidator(parent)
{
}

QValidator::State StrengthValidator::validate(QString& text, int& /*pos*/) const
{
    // The display form passes too: it is what fixup gives, and QLineEdit
    // reports a repaired text only when it validates.
    if (text.endsWith(QLatin1Char('%'))) {
        const QString digits = text.chopped(1);
        return digits.isEmpty() ? Invalid : validateDigits(digits);
    }
    return validateDigits(text);
}

void StrengthValidator::fixup(QString& text) const
{
    const int value = static_cast<int>(clamp(numberPart(text).toFloat()));
    text = QStringLiteral("%1%").arg(value, 3, 10, QLatin1Char('0'));
}

void StrengthValidator::editValue(QString& text) const
{
    text = QString::number(numberPart(text).toInt());
}

void StrengthValidator::increment(QString& text) const
{
    text = stepDigits(numberPart(text), +1);
}

void StrengthValidator::decrement(QString& text) const
{
    text = stepDigits(numberPart(text), -1);
}
