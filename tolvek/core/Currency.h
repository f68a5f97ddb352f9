#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

namespace zared::tolvek {

// A failed text-to-number or text-to-date conversion, raised to the caller as the old
// program raised its conversion error.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Money as a fixed-point amount in units of 1/10000, the way the intake holds costs and
// tariffs; arithmetic on it is exact.
struct Currency {
    std::int64_t raw = 0; // amount * 10000

    static constexpr std::int64_t Scale = 10000;

    static constexpr Currency fromRaw(std::int64_t r) { return Currency{r}; }
    static constexpr Currency fromKopecks(std::int64_t k) { return Currency{k * 100}; }
    static constexpr Currency fromRoubles(std::int64_t r) { return Currency{r * Scale}; }
    // "1234.5678", "-3.5", "12": at most four decimals, "." as separator.
    static Currency fromText(const QString& text);
    // A floating-point value rounded to 1/10000, halves to the even neighbour.
    static Currency fromDouble(double value);

    double toDouble() const { return double(raw) / Scale; }

    friend constexpr bool operator==(Currency a, Currency b) { return a.raw == b.raw; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.raw <=> b.raw; }
    friend constexpr Currency operator+(Currency a, Currency b) { return Currency{a.raw + b.raw}; }
    friend constexpr Currency operator-(Currency a, Currency b) { return Currency{a.raw - b.raw}; }
    Currency& operator+=(Currency b) { raw += b.raw; return *this; }
    Currency& operator-=(Currency b) { raw -= b.raw; return *this; }
};

// n / d rounded to the nearest integer, halves to the even neighbour (d > 0).
std::int64_t DivRoundHalfEven(std::int64_t n, std::int64_t d);

} // namespace zared::tolvek
