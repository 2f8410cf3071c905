/*
 * Turns a dotted version text into one integer and checks whether a text survives that conversion
 * without loss. The two functions share the four-part limit but work independently:
 * version_string2int does not run the check, so it returns a number for malformed text too.
 */
#include "versionstring.h"

#include <QStringList>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

const int kMaximumParts = 4;
const unsigned kPartLimit = 999;

} // namespace

int version_string2int(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() > kMaximumParts)
        return 0;
    auto weight = static_cast<uint32_t>(static_cast<int32_t>(std::pow(1000.0, parts.size() - 1)));
    uint32_t sum = 0;
    for (const QString& part : parts) {
        sum += part.toUInt(nullptr, 10) * weight;
        // For 1.2.3 the weight starts at 1000000 and the parts add 1000000, 2000 and 3.
        weight /= 1000;
    }
    return static_cast<int32_t>(sum);
}

bool version_string_valid(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() > kMaximumParts)
        return false;
    // Four parts from 2.147.483.648 on would also wrap.
    int64_t sum = 0;
    int64_t weight = 1;
    for (int i = 1; i < parts.size(); ++i)
        weight *= 1000;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return false;
        // toUInt alone would also take signs and surrounding blanks.
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        bool ok = false;
        const unsigned value = part.toUInt(&ok, 10);
        if (!ok || value > kPartLimit)
            return false;
        sum += value * weight;
        weight /= 1000;
    }
    return sum <= std::numeric_limits<int32_t>::max();
}
