#pragma once
// The packed-decimal value that BCD fields keep in their record buffers: a precision, a sign
// bit and the number of decimal places, and up to 64 decimal digits two per byte, the most
// significant first. BCD fields exchange their values as Currency.

#include "platform/runtime/Currency.h"
#include "platform/runtime/System.h"

namespace plat {

#pragma pack(push, 1)
struct TBcd {
    Byte Precision = 0;         // number of digits held in Fraction, 1..64
    Byte SignSpecialPlaces = 0; // bit 7 sign (1 negative), bit 6 special, bits 0..5 decimal places
    Byte Fraction[32] = {};     // digit nibbles, high nibble first
};
#pragma pack(pop)
static_assert(sizeof(TBcd) == 34, "TBcd is a 34-byte field buffer");

// The value with the given number of decimal places (0..4; halves of the last kept place round
// away from zero). Raises EDatabaseError when it needs more than `precision` digits.
TBcd CurrencyToBcd(Currency value, int precision = 32, int decimals = 4);
// Raises EDatabaseError when the value does not fit in a Currency; places beyond the fourth
// round halves away from zero.
Currency BcdToCurrency(const TBcd& bcd);
double BcdToDouble(const TBcd& bcd);

} // namespace plat
