#pragma once
// Fixed-point money: a signed 64-bit count of ten-thousandths, as the platform stores it.

#include "platform/runtime/System.h"

namespace plat {

struct Currency {
    Int64 Raw = 0; // value x 10000

    constexpr Currency() = default;
    static constexpr Currency FromRaw(Int64 raw) {
        Currency c;
        c.Raw = raw;
        return c;
    }
    // Rounds to the nearest ten-thousandth, halves to even; raises EConvertError when out of range.
    static Currency FromDouble(double v);
    static Currency FromExtended(long double v);
    // Raises EOverflow when out of range.
    static Currency FromInt(Int64 v);
    double ToDouble() const { return static_cast<double>(Raw) / 10000.0; }
    long double ToExtended() const { return static_cast<long double>(Raw) / 10000.0L; }

    friend constexpr bool operator==(Currency a, Currency b) { return a.Raw == b.Raw; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.Raw <=> b.Raw; }

    Currency& operator+=(Currency b);
    Currency& operator-=(Currency b);
};

// Exact arithmetic on the ten-thousandths; products and quotients round halves to even.
// A result out of range raises EOverflow, a zero divisor EZeroDivide.
Currency operator+(Currency a, Currency b);
Currency operator-(Currency a, Currency b);
Currency operator-(Currency a);
Currency operator*(Currency a, Currency b);
Currency operator/(Currency a, Currency b);
Currency operator*(Currency a, Int64 b);
Currency operator/(Currency a, Int64 b);

inline Currency& Currency::operator+=(Currency b) {
    return *this = *this + b;
}
inline Currency& Currency::operator-=(Currency b) {
    return *this = *this - b;
}

} // namespace plat
