#pragma once

// Exact decimals for money and the other scaled columns (NUMERIC/DECIMAL): an integer of units
// and the number of decimals. The server keeps such a value as that integer; a double only
// stands near it. Reading gives the double nearest to the exact decimal (so that 240000.55 reads
// as the double every "240000.55" typed in the program parses to, and prints back as it was);
// writing and showing go through the integer.

#include <QString>
#include <QVariant>

#include <optional>

namespace zared::db {

// The double nearest to units / 10^scale, correctly rounded (as parsing the decimal's text
// would give): 24000055 at scale 2 is 240000.55, never 240000.55000000002.
double decimalToDouble(qint64 units, int scale);

// The exact text of units / 10^scale with `scale` decimals and "." as separator:
// (24000055, 2) -> "240000.55", (70, 2) -> "0.70", (-5, 2) -> "-0.05", (12, 0) -> "12".
QString decimalText(qint64 units, int scale);

// A decimal text ("240000.55", "-0,5", " 12 ", "1e3") as units at `scale`, rounded half away
// from zero past the last kept decimal. Either "." or "," separates the decimals; grouping is
// not accepted. nullopt for a text that is not a number or does not fit in 64 bits.
std::optional<qint64> parseDecimal(const QString& text, int scale);

// A value as the decimal it stands for, in units at `scale`: whole numbers exactly, a double as
// the shortest decimal that reads back as it (0.57 is 57 kopecks, whatever its binary form),
// a text digit by digit. nullopt for NULL, for a text that is not a number and for a value
// beyond 64 bits of units.
std::optional<qint64> decimalUnits(const QVariant& value, int scale);

// A value as its column shows it: with exactly `scale` decimals and "." ("0.70",
// "240000.55"); a value that is no number is returned as its own text, NULL as "".
QString formatDecimal(const QVariant& value, int scale);

} // namespace zared::db
