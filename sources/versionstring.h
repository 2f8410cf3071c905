#pragma once

#include <QString>

// A version text as one number for comparison: each dot-separated part
// weighs 1000 times the next, and the number of parts sets the scale, so
// 1.2.3 gives 1002003 and 1.3 (1003) is lower than it. A part that is no
// decimal number counts as 0; a part above 999 spills into the next one.
// The sum wraps modulo 2^32 (four parts from 2.147.483.648 on turn
// negative); texts of more than four parts give 0, as their first weight
// alone leaves 32 bits.
int version_string2int(const QString& version);

// Whether a version compares by that rule without loss: one to four parts,
// each a plain decimal number from 0 to 999, and a value that fits the
// signed 32 bits (four parts up to 2.147.483.647).
bool version_string_valid(const QString& version);
