#include "outputvalidator.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QLatin1String kUnit("dB");

bool isSign(QChar c)
{
    return c == QLatin1Char('-') || c == QLatin1Char('+');
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(',');
}

// The number of a text in either form; a lone sign or separator, or an empty
// text, reads 0.
double toNumber(const QString& text)
{
    const int unit = text.lastIndexOf(kUnit);
    QString number = unit >= 0 ? text.left(unit) : text;
    // Typed where the comma is the decimal separator, "1,5" means 1.5.
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    return number.toDouble();
}

// One decimal, rounded first so that a step from -0.1 gives 0.0, not -0.0.
double toTenths(double value)
{
    const double tenths = std::round(value * 10.0) / 10.0;
    return tenths == 0.0 ? 0.0 : tenths;
}

QString editForm(double value)
{
    return QString::number(toTenths(value), 'f', 1);
}

} // namespace

OutputValidator::OutputValidator(QObject* parent)
    : BaseValidator(parent)
{
}

QValidator::State OutputValidator::validate(QString& text, int& /*pos*/) const
{
    // The display form passes too: it is what fixup gives, and QLineEdit
    // reports a repaired text only when it validates.
    QString number = text;
    if (number.endsWith(kUnit)) {
        number.chop(kUnit.size());
        if (number.isEmpty())
            return Invalid;
    }
    static const QRegularExpression outsideTheSet(QStringLiteral("[^0-9\\.\\,\\-\\+]"));
    if (number.contains(outsideTheSet) || number.size() > 5)
        return Invalid;
    // A sign only leads, and one separator at most, followed by at most one
    // digit: "5-" or "1.2." would otherwise pass as 0.
    int separator = -1;
    for (int i = 0; i < number.size(); ++i) {
        if (isSign(number[i]) && i > 0)
            return Invalid;
        if (isSeparator(number[i])) {
            if (separator >= 0)
                return Invalid;
            separator = i;
        }
    }
    if (separator >= 0 && separator < number.size() - 2)
        return Invalid;
    // Short texts too: a lone "5" is +5 dB and must lie in the range.
    const double value = toNumber(number);
    return value < m_minimum || value > m_maximum ? Intermediate : Acceptable;
}

void OutputValidator::fixup(QString& text) const
{
    // Rounded before the sign is chosen, so that -0.04 is shown as +00.0dB.
    const double value = toTenths(clamp(toNumber(text)));
    if (value >= 0.0)
        text = QStringLiteral("+%1dB").arg(value, 4, 'f', 1, QLatin1Char('0'));
    else
        text = QStringLiteral("%1dB").arg(value, 5, 'f', 1, QLatin1Char('0'));
}

void OutputValidator::editValue(QString& text) const
{
    text = editForm(toNumber(text));
}

void OutputValidator::increment(QString& text) const
{
    text = editForm(clamp(toNumber(text) + 0.1));
}

void OutputValidator::decrement(QString& text) const
{
    text = editForm(clamp(toNumber(text) - 0.1));
}
