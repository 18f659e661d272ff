#pragma once
// Decimal digit records behind FloatToStr, FloatToStrF, Format and FormatFloat. Internal to the
// runtime: the public routines are in SysUtils.h.

#include "platform/runtime/Currency.h"
#include "platform/runtime/System.h"

namespace plat::detail {

// A number as significant decimal digits: value = 0.d1d2d3... x 10^Exponent.
struct TFloatRec {
    enum class Kind { Finite, Nan, PosInf, NegInf };
    Kind kind = Kind::Finite;
    bool Negative = false;
    int Exponent = 0;
    String Digits; // no leading or trailing zeros; empty means zero

    bool IsZero() const { return kind == Kind::Finite && Digits.empty(); }
};

// An extended value with 18 significant digits, correctly rounded from its binary value.
TFloatRec FloatToDecimal(Extended v);
// A currency value, exact.
TFloatRec CurrToDecimal(Currency c);
// Keeps `count` significant digits (count <= 0 keeps none), rounding halves away from zero.
// A result of zero loses its sign.
void RoundDigits(TFloatRec& rec, int count);

// The number text of a record in one of the platform's float formats.
enum class TFloatFormatKind { General, Exponent, Fixed, Number, Currency };
String FormatDecimal(TFloatRec rec, TFloatFormatKind format, int precision, int digits);

// The integer digits of `digits` with the thousand separator every three places.
String GroupThousands(const String& intDigits, char separator);

} // namespace plat::detail
