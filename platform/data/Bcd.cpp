/*
 * Converts between Currency, whose raw integer carries four decimal places, and the packed-decimal
 * TBcd, and also reads a TBcd lossily into a double. Digit i lives in byte i/2, in the high nibble
 * for even i, most significant digit first. Both Currency conversions work on an unsigned
 * magnitude and apply the sign last.
 */
#include "platform/data/Bcd.h"

#include <cmath>

#include "platform/runtime/SysUtils.h"

namespace plat {

namespace {

int Nibble(const TBcd& b, int i) {
    Byte v = b.Fraction[i / 2];
    return (i % 2 == 0) ? (v >> 4) : (v & 0x0F);
}

void SetNibble(TBcd& b, int i, int digit) {
    Byte& v = b.Fraction[i / 2];
    if (i % 2 == 0)
        v = static_cast<Byte>((v & 0x0F) | (digit << 4));
    else
        v = static_cast<Byte>((v & 0xF0) | digit);
}

constexpr Int64 Pow10(int n) {
    Int64 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

} // namespace

TBcd CurrencyToBcd(Currency value, int precision, int decimals) {
    if (decimals < 0 || decimals > 4) throw EDatabaseError("Invalid BCD scale %d", {decimals});
    if (precision < 1 || precision > 64) throw EDatabaseError("Invalid BCD precision %d", {precision});
    bool negative = value.Raw < 0;
    // Work on the magnitude as unsigned so that the most negative Currency does not overflow.
    UInt64 mag = negative ? UInt64(0) - static_cast<UInt64>(value.Raw) : static_cast<UInt64>(value.Raw);
    // Drops the raw places beyond decimals; e.g. decimals 2 divides by 100.
    UInt64 divisor = static_cast<UInt64>(Pow10(4 - decimals));
    UInt64 scaled = mag / divisor;
    // Halves round away from zero on the magnitude: raw 12345 (1.2345) gives 123, and raw 12350
    // gives 124.
    if (divisor > 1 && (mag % divisor) * 2 >= divisor) ++scaled;

    char digits[24];
    int n = 0;
    // Least significant digit first; zero still yields one digit.
    do {
        digits[n++] = static_cast<char>(scaled % 10);
        scaled /= 10;
    } while (scaled != 0);
    // At least one integer digit before the decimal places.
    while (n < decimals + 1)
        digits[n++] = 0;
    // The stored Precision is the digit count including padding, not the requested precision.
    if (n > precision)
        throw EDatabaseError("BCD overflow: the value needs %d digits, the field holds %d", {n, precision});

    TBcd result;
    result.Precision = static_cast<Byte>(n);
    // A zero never gets the sign bit, so no negative zero is stored.
    result.SignSpecialPlaces = static_cast<Byte>((negative && mag != 0 ? 0x80 : 0) | decimals);
    for (int i = 0; i < n; ++i)
        SetNibble(result, i, digits[n - 1 - i]);
    return result;
}

Currency BcdToCurrency(const TBcd& bcd) {
    int precision = bcd.Precision;
    int places = bcd.SignSpecialPlaces & 0x3F;
    if (precision > 64 || places > precision) throw EDatabaseError("Invalid BCD value");
    int intDigits = precision - places;
    // value * 10000, accumulated without overflow; a negative value may reach 2^63.
    bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
    const UInt64 limit = static_cast<UInt64>(INT64_MAX) + (negative ? 1 : 0);
    UInt64 acc = 0;
    auto push = [&](int digit) {
        if (acc > (limit - digit) / 10) throw EDatabaseError("BCD value does not fit in a Currency");
        acc = acc * 10 + digit;
    };
    for (int i = 0; i < intDigits; ++i)
        push(Nibble(bcd, i));
    // Builds value times 10000: up to four stored places, then zeros; e.g. digits 125 with one
    // place accumulate 125 and then 125000.
    int kept = places < 4 ? places : 4;
    for (int i = 0; i < kept; ++i)
        push(Nibble(bcd, intDigits + i));
    for (int i = kept; i < 4; ++i)
        push(0);
    // Only the fifth place decides the rounding; acting on the magnitude makes halves round away
    // from zero.
    if (places > 4 && Nibble(bcd, intDigits + 4) >= 5) {
        if (acc == limit) throw EDatabaseError("BCD value does not fit in a Currency");
        ++acc;
    }
    // Unsigned negation turns a magnitude of 2^63 into INT64_MIN without signed overflow.
    Int64 raw = negative ? static_cast<Int64>(UInt64(0) - acc) : static_cast<Int64>(acc);
    return Currency::FromRaw(raw);
}

double BcdToDouble(const TBcd& bcd) {
    int precision = bcd.Precision > 64 ? 64 : bcd.Precision;
    int places = bcd.SignSpecialPlaces & 0x3F;
    double v = 0;
    for (int i = 0; i < precision; ++i)
        v = v * 10 + Nibble(bcd, i);
    // e.g. digits 12345 with 2 places give 123.45.
    v /= std::pow(10.0, places);
    return (bcd.SignSpecialPlaces & 0x80) ? -v : v;
}

} // namespace plat
