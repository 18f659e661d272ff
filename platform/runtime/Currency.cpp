// Currency arithmetic: exact on the ten-thousandths, with the platform's rounding (halves to
// even) and an exception instead of a wrapped result.

#include <cmath>

#include "platform/runtime/Currency.h"
#include "platform/runtime/SysUtils.h"

namespace plat {

namespace {

using Int128 = __int128;

[[noreturn]] void CurrencyOverflow() {
    throw EOverflow("Floating point overflow");
}

// Narrows a 128-bit intermediate back to the 64-bit raw count. Every operator below computes in
// Int128 first, so a result outside Int64 raises EOverflow here instead of wrapping.
Int64 Checked(Int128 v) {
    if (v > INT64_MAX || v < INT64_MIN) CurrencyOverflow();
    return static_cast<Int64>(v);
}

// n / d rounded to the nearest integer, halves to even.
Int128 DivRound(Int128 n, Int128 d) {
    // C++ division truncates toward zero, so r takes n's sign. Doubling |r| compares the remainder
    // with half the divisor. For example, 25/10 gives q=2 and a tie, and q is even, so it stays 2.
    // 35/10 gives q=3, which is odd, so it becomes 4. -35/10 gives q=-3, and the signs differ, so
    // it becomes -4.
    Int128 q = n / d, r = n % d;
    Int128 absR2 = (r < 0 ? -r : r) * 2, absD = d < 0 ? -d : d;
    if (absR2 > absD || (absR2 == absD && (q & 1))) q += ((n < 0) != (d < 0)) ? -1 : 1;
    return q;
}

} // namespace

Currency Currency::FromDouble(double v) {
    return FromExtended(v);
}

Currency Currency::FromExtended(long double v) {
    if (std::isnan(v)) throw EConvertError("Invalid floating point operation");
    long double scaled = v * 10000.0L;
    long double r = std::nearbyint(scaled); // the default mode rounds halves to even
    // The bounds are exactly -2^63 and 2^63 in long double. Written negated, the test also rejects
    // an infinite input.
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L))
        throw EConvertError("'" + FloatToStr(v) + "' is not a valid currency value");
    return FromRaw(static_cast<Int64>(r));
}

Currency Currency::FromInt(Int64 v) {
    return FromRaw(Checked(static_cast<Int128>(v) * 10000));
}

Currency operator+(Currency a, Currency b) {
    return Currency::FromRaw(Checked(static_cast<Int128>(a.Raw) + b.Raw));
}
Currency operator-(Currency a, Currency b) {
    return Currency::FromRaw(Checked(static_cast<Int128>(a.Raw) - b.Raw));
}
Currency operator-(Currency a) {
    return Currency::FromRaw(Checked(-static_cast<Int128>(a.Raw)));
}

Currency operator*(Currency a, Currency b) {
    // A product of two raw counts carries a scale of 10^8, so dividing by 10000 restores it. For
    // example, 1.5 * 2.5 is 15000*25000 = 375000000, which becomes 37500 = 3.75.
    return Currency::FromRaw(Checked(DivRound(static_cast<Int128>(a.Raw) * b.Raw, 10000)));
}

Currency operator/(Currency a, Currency b) {
    if (b.Raw == 0) throw EZeroDivide("Floating point division by zero");
    // The dividend is scaled up first so that the quotient keeps four decimals. For example, 1/3
    // is 10000*10000/30000 = 3333.33, which rounds to 3333 = 0.3333.
    return Currency::FromRaw(Checked(DivRound(static_cast<Int128>(a.Raw) * 10000, b.Raw)));
}

Currency operator*(Currency a, Int64 b) {
    // The Int64 operand is unscaled, so the raw count is multiplied directly.
    return Currency::FromRaw(Checked(static_cast<Int128>(a.Raw) * b));
}

Currency operator/(Currency a, Int64 b) {
    if (b == 0) throw EZeroDivide("Floating point division by zero");
    return Currency::FromRaw(Checked(DivRound(a.Raw, b)));
}

} // namespace plat
