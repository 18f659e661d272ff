// Arithmetic and comparison of variants.

#include <cmath>

#include "platform/runtime/Variants.h"
#include "platform/runtime/VariantsPrivate.h"

namespace plat {

using namespace varimpl;

namespace {

enum class TOp { Add, Sub, Mul, Div };
// Ordinal also covers Boolean and numbers read from integer text. Single, Double and Date keep
// their value in D; Currency keeps its raw count of ten-thousandths in I.
enum class TNumKind { Ordinal, Single, Double, Currency, Date };

// An operand seen as a number. I holds ordinals (Boolean as -1/0) and the raw Currency; D holds
// floats and dates.
struct TNum {
    TNumKind Kind = TNumKind::Ordinal;
    bool Wide = false; // Int64 or LongWord: ordinal results stay 64-bit
    Int64 I = 0;
    double D = 0;

    // Puts every kind on one scale: a Currency raw of 12345 becomes 1.2345, an ordinal becomes its
    // integer value, and the float kinds give their D.
    long double AsLong() const {
        switch (Kind) {
        case TNumKind::Ordinal:
            return static_cast<long double>(I);
        case TNumKind::Currency:
            return static_cast<long double>(I) / 10000.0L;
        default:
            return D;
        }
    }
};

// False (or a cast error when raise is set) for what is not a number.
bool ToNum(const Variant& v, TNum& n, bool raise) {
    const TVarType t = v.Type();
    switch (t) {
    // Empty reads as ordinal zero, so Empty - 3 gives Integer -3.
    case varEmpty:
        n = TNum{};
        return true;
    case varBoolean:
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        n.Kind = TNumKind::Ordinal;
        n.Wide = t == varInt64 || t == varLongWord;
        // Boolean True counts as -1, so True + 1 gives Integer 0.
        n.I = t == varBoolean ? (VariantRaw::Int(v) ? -1 : 0) : VariantRaw::Int(v);
        return true;
    case varSingle:
        n.Kind = TNumKind::Single;
        n.D = VariantRaw::Dbl(v);
        return true;
    case varDouble:
        n.Kind = TNumKind::Double;
        n.D = VariantRaw::Dbl(v);
        return true;
    case varDate:
        n.Kind = TNumKind::Date;
        n.D = VariantRaw::Dbl(v);
        return true;
    case varCurrency:
        n.Kind = TNumKind::Currency;
        n.I = VariantRaw::Int(v);
        return true;
    case varString:
    case varOleStr: {
        bool isInteger;
        // Text that parses as a number takes part as one: '12' - 1 gives Integer 11 and '2.5'
        // becomes a Double. An integer text outside the 32-bit range marks the operand wide, so
        // the result stays 64-bit.
        if (ParseNumberText(TextOf(v), isInteger, n.I, n.D)) {
            n.Kind = isInteger ? TNumKind::Ordinal : TNumKind::Double;
            n.Wide = isInteger && (n.I < INT32_MIN || n.I > INT32_MAX);
            return true;
        }
        if (raise) CastError(t, varDouble);
        return false;
    }
    default:
        if (raise) InvalidOp();
        return false;
    }
}

// Narrows to Integer unless an operand was Int64 or LongWord or the value leaves the 32-bit range;
// Integer 2000000000 + 2000000000 goes through the long long constructor.
Variant OrdinalResult(Int64 v, bool wide) {
    if (!wide && v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<Integer>(v));
    return Variant(static_cast<long long>(v));
}

[[noreturn]] void CurrencyOverflow() {
    throw EVariantOverflowError("Variant overflow");
}

// Raw counts outside Int64 cannot be a Currency, so sums, products and quotients computed in 128
// bits are checked here once.
Currency CurrencyFromRaw128(__int128 raw) {
    if (raw > INT64_MAX || raw < INT64_MIN) CurrencyOverflow();
    return Currency::FromRaw(static_cast<Int64>(raw));
}

// n / d rounded to the nearest integer, halves to even.
__int128 DivRound(__int128 n, __int128 d) {
    __int128 q = n / d, r = n % d;
    const __int128 twice = (r < 0 ? -r : r) * 2, ad = d < 0 ? -d : d;
    // Steps away from zero when the remainder is over half, or exactly half with an odd quotient:
    // 25/10 gives 2, 35/10 gives 4, and -35/10 gives -4 (q -3, r -5, odd).
    if (twice > ad || (twice == ad && (q & 1))) q += ((n < 0) != (d < 0)) ? -1 : 1;
    return q;
}

[[noreturn]] void FloatDivError(double dividend) {
    // 0/0 and NaN/0 are invalid operations. Any other dividend over zero is a division by zero,
    // even on the float path where an infinity could have resulted.
    if (dividend == 0 || std::isnan(dividend)) throw EInvalidOp("Invalid floating point operation");
    throw EZeroDivide("Floating point division by zero");
}

double CheckFloat(double r, long double a, long double b) {
    // Only an infinity produced from finite operands counts as overflow; an infinite operand
    // passes its infinity through.
    if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) throw EOverflow("Floating point overflow");
    return r;
}

// The order of cases matters: arrays raise, Null wins over everything else, two Empties stay
// Empty, strings (or Empty) under + concatenate, and all other combinations go numeric. So '1' +
// '2' gives '12', but '1' + 2 gives Integer 3.
Variant Arith(const Variant& a, const Variant& b, TOp op) {
    if (a.IsArray() || b.IsArray()) InvalidOp();
    if (a.IsNull() || b.IsNull()) return Null();
    const TVarType ta = a.Type(), tb = b.Type();
    if (ta == varEmpty && tb == varEmpty) return Variant();
    if (op == TOp::Add && (IsStrType(ta) || ta == varEmpty) && (IsStrType(tb) || tb == varEmpty)) {
        // A wide string on either side makes the result a wide string.
        if (ta == varOleStr || tb == varOleStr) return Variant(VarToWideStr(a) + VarToWideStr(b));
        return Variant(a.AsString() + b.AsString());
    }
    TNum x, y;
    // With raise set, a failing operand throws, so x and y are always filled past here.
    ToNum(a, x, true);
    ToNum(b, y, true);

    // Dates: a date moved by a number stays a date; the distance of two dates is a number.
    const bool dx = x.Kind == TNumKind::Date, dy = y.Kind == TNumKind::Date;
    const bool anyFloat = dx || dy || x.Kind == TNumKind::Single || x.Kind == TNumKind::Double ||
                          y.Kind == TNumKind::Single || y.Kind == TNumKind::Double;
    if (anyFloat) {
        const long double p = x.AsLong(), q = y.AsLong();
        double r = 0;
        switch (op) {
        case TOp::Add:
            r = static_cast<double>(p + q);
            break;
        case TOp::Sub:
            r = static_cast<double>(p - q);
            break;
        case TOp::Mul:
            r = static_cast<double>(p * q);
            break;
        case TOp::Div:
            if (q == 0) FloatDivError(static_cast<double>(p));
            r = static_cast<double>(p / q);
            break;
        }
        r = CheckFloat(r, p, q);
        // Add with any date gives a date. Sub gives a date only for date minus non-date, so date
        // minus date is a Double. Mul and Div always give Double.
        if ((dx || dy) && (op == TOp::Add || (op == TOp::Sub && dx && !dy))) return Variant::FromDate(r);
        // Single stays Single only when both operands are Single. Single / Single, and Single
        // mixed with any other kind, give Double.
        if (x.Kind == TNumKind::Single && y.Kind == TNumKind::Single && op != TOp::Div)
            return Variant(static_cast<float>(r));
        return Variant(r);
    }

    const bool cx = x.Kind == TNumKind::Currency, cy = y.Kind == TNumKind::Currency;
    if (cx || cy) {
        // Work in ten-thousandths with room to spare, then check the range once.
        const __int128 rx = cx ? __int128(x.I) : __int128(x.I) * 10000;
        const __int128 ry = cy ? __int128(y.I) : __int128(y.I) * 10000;
        switch (op) {
        case TOp::Add:
            return Variant(CurrencyFromRaw128(rx + ry));
        case TOp::Sub:
            return Variant(CurrencyFromRaw128(rx - ry));
        case TOp::Mul: {
            // Each factor is below 2^63, so the product fits 126 bits.
            const __int128 prod = rx * ry;
            return Variant(CurrencyFromRaw128(DivRound(prod, 10000)));
        }
        case TOp::Div:
            // Currency over an ordinal stays Currency by dividing the raw count by the plain
            // integer: 3.75 / 2 gives raw 18750, which is 1.875. Any other mix, Currency over
            // Currency included, gives the Double ratio of the scaled values.
            if (cx && !cy) {
                // The raw count is zero exactly when the value is zero, so it serves as the
                // dividend for choosing the error.
                if (y.I == 0) FloatDivError(static_cast<double>(x.I));
                return Variant(CurrencyFromRaw128(DivRound(rx, y.I)));
            }
            if (ry == 0) FloatDivError(static_cast<double>(rx));
            return Variant(static_cast<double>(static_cast<long double>(rx) / static_cast<long double>(ry)));
        }
    }

    // Two ordinals: widen rather than wrap.
    const bool wide = x.Wide || y.Wide;
    Int64 r = 0;
    bool overflow = false;
    // An Int64 result that overflows becomes a Double, as with INT64_MAX + 1. Division always
    // gives Double, so Integer 7 / 2 is 3.5.
    switch (op) {
    case TOp::Add:
        overflow = __builtin_add_overflow(x.I, y.I, &r);
        if (overflow) return Variant(static_cast<double>(x.I) + static_cast<double>(y.I));
        return OrdinalResult(r, wide);
    case TOp::Sub:
        overflow = __builtin_sub_overflow(x.I, y.I, &r);
        if (overflow) return Variant(static_cast<double>(x.I) - static_cast<double>(y.I));
        return OrdinalResult(r, wide);
    case TOp::Mul:
        overflow = __builtin_mul_overflow(x.I, y.I, &r);
        if (overflow) return Variant(static_cast<double>(x.I) * static_cast<double>(y.I));
        return OrdinalResult(r, wide);
    case TOp::Div:
        if (y.I == 0) FloatDivError(static_cast<double>(x.I));
        return Variant(static_cast<double>(static_cast<long double>(x.I) / static_cast<long double>(y.I)));
    }
    InvalidOp();
}

} // namespace

Variant operator+(const Variant& a, const Variant& b) {
    return Arith(a, b, TOp::Add);
}
Variant operator-(const Variant& a, const Variant& b) {
    return Arith(a, b, TOp::Sub);
}
Variant operator*(const Variant& a, const Variant& b) {
    return Arith(a, b, TOp::Mul);
}
Variant operator/(const Variant& a, const Variant& b) {
    return Arith(a, b, TOp::Div);
}

// Null and Empty negate to themselves. The one ordinal with no Int64 negation, INT64_MIN, becomes
// a Double; a Currency at that raw value raises instead.
Variant Variant::operator-() const {
    if (IsNull() || IsEmpty()) return *this;
    if (IsArray()) InvalidOp();
    TNum n;
    ToNum(*this, n, true);
    switch (n.Kind) {
    case TNumKind::Ordinal:
        if (n.I == INT64_MIN) return Variant(-static_cast<double>(n.I));
        return OrdinalResult(-n.I, n.Wide);
    case TNumKind::Single:
        return Variant(static_cast<float>(-n.D));
    case TNumKind::Double:
        return Variant(-n.D);
    case TNumKind::Date:
        return Variant::FromDate(-n.D);
    case TNumKind::Currency:
        if (n.I == INT64_MIN) CurrencyOverflow();
        return Variant(Currency::FromRaw(-n.I));
    }
    InvalidOp();
}

// ---------------------------------------------------------------- Comparison

namespace {

// Lies outside -1..1 so callers can tell it from an order; NaN and incomparable values give it.
constexpr int kUnordered = 2;

// Ordinals compare as integers. An ordinal against a Currency compares exactly in ten-thousandths,
// so Integer 2 equals Currency 2 (raw 20000). Only a float or date operand goes through long
// double, where NaN is unordered.
int CompareNum(const TNum& x, const TNum& y) {
    if (x.Kind == TNumKind::Ordinal && y.Kind == TNumKind::Ordinal)
        return x.I < y.I ? -1 : (x.I > y.I ? 1 : 0);
    const bool fx = x.Kind == TNumKind::Ordinal || x.Kind == TNumKind::Currency;
    const bool fy = y.Kind == TNumKind::Ordinal || y.Kind == TNumKind::Currency;
    if (fx && fy) {
        const __int128 rx = x.Kind == TNumKind::Currency ? __int128(x.I) : __int128(x.I) * 10000;
        const __int128 ry = y.Kind == TNumKind::Currency ? __int128(y.I) : __int128(y.I) * 10000;
        return rx < ry ? -1 : (rx > ry ? 1 : 0);
    }
    const long double p = x.AsLong(), q = y.AsLong();
    if (std::isnan(p) || std::isnan(q)) return kUnordered;
    return p < q ? -1 : (p > q ? 1 : 0);
}

// -1, 0, 1, or kUnordered for values that do not compare. With raise set, values that cannot
// be compared raise instead (except NaN, which is simply unordered).
int Compare(const Variant& a, const Variant& b, bool raise) {
    const TVarType ta = a.Type(), tb = b.Type();
    // Null ranks below Empty, and Empty below every other value, so Null < Empty < 0; two Nulls,
    // or two Empties, are equal.
    auto rank = [](TVarType t) { return t == varNull ? 0 : (t == varEmpty ? 1 : 2); };
    const int ra = rank(ta), rb = rank(tb);
    if (ra < 2 || rb < 2) return ra < rb ? -1 : (ra > rb ? 1 : 0);

    auto isObject = [](TVarType t) { return t == varDispatch || t == varUnknown; };
    // Without raise, two object variants holding the same pointer are equal. Any other pairing
    // that involves an array or an object is unordered.
    if (a.IsArray() || b.IsArray() || isObject(ta) || isObject(tb)) {
        if (raise) InvalidOp();
        if (isObject(ta) && isObject(tb) && a.AsObject() == b.AsObject()) return 0;
        return kUnordered;
    }
    if (IsStrType(ta) && IsStrType(tb)) {
        // Two texts compare by AnsiCompareStr with its result folded to -1, 0 or 1, never
        // numerically.
        const int c = AnsiCompareStr(TextOf(a), TextOf(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Two Booleans compare with True as 1, so False < True. Against a number, a Boolean goes
    // through ToNum as -1, so True < 0.
    if (ta == varBoolean && tb == varBoolean) {
        const int x = VariantRaw::Int(a) ? 1 : 0, y = VariantRaw::Int(b) ? 1 : 0;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // A text next to a date is read as a date; next to a number, as a number.
    if ((IsStrType(ta) && tb == varDate) || (ta == varDate && IsStrType(tb))) {
        TDateTime x, y;
        try {
            x = a.AsDateTime();
            y = b.AsDateTime();
        } catch (const EVariantError&) {
            if (raise) throw;
            return kUnordered;
        }
        if (std::isnan(x) || std::isnan(y)) return kUnordered;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    TNum x, y;
    // With raise unset, a non-numeric text gives kUnordered rather than a cast error.
    if (!ToNum(a, x, raise) || !ToNum(b, y, raise)) return kUnordered;
    return CompareNum(x, y);
}

} // namespace

// Both operators raise on incomparable types. A pair involving NaN gives kUnordered, so == and <
// are both false.
bool operator==(const Variant& a, const Variant& b) {
    return Compare(a, b, true) == 0;
}
bool operator<(const Variant& a, const Variant& b) {
    return Compare(a, b, true) == -1;
}

// Never raises for type mixes: unordered pairs, NaN included, map to vrNotEqual.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
    switch (Compare(a, b, false)) {
    case -1:
        return TVariantRelationship::vrLessThan;
    case 0:
        return TVariantRelationship::vrEqual;
    case 1:
        return TVariantRelationship::vrGreaterThan;
    default:
        return TVariantRelationship::vrNotEqual;
    }
}

bool VarSameValue(const Variant& a, const Variant& b) {
    return VarCompareValue(a, b) == TVariantRelationship::vrEqual;
}

} // namespace plat
