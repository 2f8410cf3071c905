/*
 * Holds the range and the whole-number rules that numeric field validators share; setRange comes
 * first, as the range starts at 0 to 0.
 */
#include "basevalidator.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

BaseValidator::BaseValidator(QObject* parent)
    : QValidator(parent)
{
}

void BaseValidator::setRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

double BaseValidator::clamp(double value) const
{
    if (std::isnan(value))
        return m_minimum;
    return std::min(m_maximum, std::max(m_minimum, value));
}

QValidator::State BaseValidator::validateDigits(const QString& digits) const
{
    static const QRegularExpression notADigit(QStringLiteral("[^0-9]"));
    if (digits.contains(notADigit) || digits.size() > 3)
        return Invalid;
    const int value = digits.toInt();
    // Out of range stays Intermediate so typing can go on: with 10 to 100, a 5 may still become
    // 50.
    return value < m_minimum || value > m_maximum ? Intermediate : Acceptable;
}

QString BaseValidator::stepDigits(const QString& digits, int step) const
{
    // With a range of 0 to 100, stepping up from 100 stays at 100.
    return QString::number(static_cast<int>(clamp(digits.toInt() + step)));
}
