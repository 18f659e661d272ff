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
    double ToDouble() const { return static_cast<double>(Raw) / 10000.0; }
    long double ToExtended() const { return static_cast<long double>(Raw) / 10000.0L; }

    friend constexpr bool operator==(Currency a, Currency b) { return a.Raw == b.Raw; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.Raw <=> b.Raw; }
};

} // namespace plat
