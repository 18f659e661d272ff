/*
 * Implements Variant as a type tag plus one value slot. Integers, Currency raw counts, doubles and
 * dates sit inline, while strings, wide strings, arrays and object holders are heap objects the
 * variant owns and deep-copies. The As* conversions share a few rules: Boolean True counts as -1,
 * floats and Currency round to integers with halves to even, texts parse as numbers or Boolean
 * words, and results outside the target's range raise an overflow error. The varimpl helpers
 * supply error raising, type classes and text parsing to the arithmetic and comparison code as
 * well. Arrays keep bounds per dimension and a flat element vector with the first index varying
 * fastest, which is what lets VarArrayRedim grow the last dimension in place.
 */
#include "platform/runtime/Variants.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <new>

#include "platform/runtime/DateTime.h"
#include "platform/runtime/VariantsPrivate.h"

namespace plat {

// ---------------------------------------------------------------- Errors and type names

String VarTypeAsText(TVarType type) {
    // A name's position in the table is its base type code. Codes past the table, apart from
    // String and Any, print as $ followed by four hex digits, the form the one unnamed slot
    // already uses.
    static const char* const names[] = {"Empty",    "Null",     "Smallint", "Integer",  "Single",   "Double",
                                        "Currency", "Date",     "OleStr",   "Dispatch", "Error",    "Boolean",
                                        "Variant",  "Unknown",  "Decimal",  "$000F",    "ShortInt", "Byte",
                                        "Word",     "LongWord", "Int64"};
    // The flag bits are masked off for the name and added back as prefixes: an array of Integer
    // reads 'Array Integer', and a reference to one reads 'Ref Array Integer'.
    const TVarType base = type & varTypeMask;
    String name;
    if (base < sizeof(names) / sizeof(names[0]))
        name = names[base];
    else if (base == varString)
        name = "String";
    else if (base == varAny)
        name = "Any";
    else {
        static const char hex[] = "0123456789ABCDEF";
        name = "$";
        // Prints the high nibble first, zero-padded to four digits.
        for (int shift = 12; shift >= 0; shift -= 4)
            name += hex[(base >> shift) & 0xF];
    }
    if (type & varArray) name = "Array " + name;
    if (type & varByRef) name = "Ref " + name;
    return name;
}

namespace varimpl {

// Messages name both types through VarTypeAsText, as in '(String) into type (Integer)'.
[[noreturn]] void CastError(TVarType from, TVarType to) {
    throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(from) +
                                ") into type (" + VarTypeAsText(to) + ")");
}

[[noreturn]] void OverflowError(TVarType from, TVarType to) {
    throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(from) +
                                ") into type (" + VarTypeAsText(to) + ")");
}

[[noreturn]] void InvalidOp() {
    throw EVariantInvalidOpError("Invalid variant operation");
}

bool IsOrdinalType(TVarType t) {
    switch (t) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

// Currency counts as a float here while Date does not, so VarIsFloat and VarIsNumeric are false
// for dates.
bool IsFloatType(TVarType t) {
    return t == varSingle || t == varDouble || t == varCurrency;
}

bool IsStrType(TVarType t) {
    return t == varString || t == varOleStr;
}

// Banker's rounding of a double into [lo, hi]; false when it does not fit (or is NaN).
bool RoundToRange(double d, Int64 lo, Int64 hi, Int64& out) {
    if (std::isnan(d)) return false;
    const double r = std::nearbyint(d); // the default rounding mode rounds halves to even
    // 2^63 is exactly representable; anything at or above it does not fit an Int64.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return false;
    const Int64 v = static_cast<Int64>(r);
    // Beyond the Int64 check, the caller's own range applies: 254.5 rounds to 254 and fits a Byte,
    // while 255.5 rounds to 256 and does not.
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// Rounds a raw ten-thousandths count to the nearest whole unit, halves to even. Division truncates
// toward zero, so the remainder carries the sign: raw 25000 gives 2, 35000 gives 4, and -35000
// gives -4 (q -3, r -5000, odd).
Int64 CurrencyToOrdinal(Int64 raw) {
    Int64 q = raw / 10000, r = raw % 10000;
    if (r > 5000 || (r == 5000 && (q & 1)))
        ++q;
    else if (r < -5000 || (r == -5000 && (q & 1)))
        --q;
    return q;
}

bool ParseBoolText(std::string_view s, bool& value) {
    // The text is trimmed and matched without regard to case, so ' true ' reads as true; any other
    // text is not a Boolean.
    const String t = Trim(s);
    if (SameText(t, "True")) {
        value = true;
        return true;
    }
    if (SameText(t, "False")) {
        value = false;
        return true;
    }
    return false;
}

// A text read as a number: an integer when it is one, else a float. Boolean words read as
// -1 and 0, as Boolean values convert.
bool ParseNumberText(std::string_view s, bool& isInteger, Int64& i, double& d) {
    // Integer text is tried first so that '10' stays an exact Int64 rather than a double; floats
    // come next, then the Boolean words.
    if (TryStrToInt64(s, i)) {
        isInteger = true;
        d = static_cast<double>(i);
        return true;
    }
    if (TryStrToFloat(s, d)) {
        isInteger = false;
        return true;
    }
    bool b;
    if (ParseBoolText(s, b)) {
        isInteger = true;
        i = b ? -1 : 0;
        d = static_cast<double>(i);
        return true;
    }
    return false;
}

// Gives UTF-8 for either string type and, through AsString, for any other convertible value.
String TextOf(const Variant& v) {
    return v.Type() == varOleStr ? WideToUtf8(v.AsWideString()) : v.AsString();
}

} // namespace varimpl

using namespace varimpl;

// ---------------------------------------------------------------- Arrays: storage

TVarArrayData::TVarArrayData(TVarType elementType, std::vector<TVarArrayBound> bounds)
    : ElementType(elementType), Bounds(std::move(bounds)) {}

// Lists the allowed element types; Empty, Null, Error and the object types cannot be array
// elements.
bool TVarArrayData::ValidElementType(TVarType t) {
    switch (t) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varOleStr:
    case varBoolean:
    case varVariant:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varString:
        return true;
    default:
        return false;
    }
}

// Gives the initial value of a new element: Empty for Variant elements, empty texts, False, and
// Integer 0 converted for the numeric types, so Date elements start at date 0 and Currency
// elements at zero.
Variant TVarArrayData::ZeroOf(TVarType t) {
    switch (t) {
    case varVariant:
        return Variant();
    case varOleStr:
        return Variant(WideString());
    case varString:
        return Variant(String());
    case varBoolean:
        return Variant(false);
    default:
        return VarAsType(Variant(0), t);
    }
}

size_t TVarArrayData::Offset(const Integer* indices, size_t count) const {
    // Exactly one index per dimension is required; fewer or more raises an invalid argument, not a
    // bad index.
    if (count != Bounds.size()) throw EVariantInvalidArgError("Invalid argument");
    // The first index varies fastest, so growing the last dimension keeps every element in place.
    size_t offset = 0, stride = 1;
    for (size_t k = 0; k < count; ++k) {
        const Int64 rel = static_cast<Int64>(indices[k]) - Bounds[k].LowBound;
        if (rel < 0 || rel >= Bounds[k].ElementCount)
            throw EVariantBadIndexError("Variant or safe array index out of bounds");
        // With bounds 1..3 and 0..1, indices (2, 1) give rel 1 and 1, so the offset is 1*1 + 1*3 =
        // 4 of 6.
        offset += static_cast<size_t>(rel) * stride;
        stride *= static_cast<size_t>(Bounds[k].ElementCount);
    }
    return offset;
}

// ---------------------------------------------------------------- Lifetime

Variant::Variant(const Variant& other) : FType(other.FType) {
    // The raw bits are copied first, then any heap payload is replaced by a copy of its own, so
    // the two variants never share a string, array or object holder. The holder copy duplicates
    // the shared_ptr, so the object itself is shared.
    FValue.I = other.FValue.I;
    if (other.IsArray())
        FValue.A = new TVarArrayData(*other.FValue.A);
    else if (FType == varString)
        FValue.S = new String(*other.FValue.S);
    else if (FType == varOleStr)
        FValue.W = new WideString(*other.FValue.W);
    else if (FType == varDispatch || FType == varUnknown)
        FValue.O = new std::shared_ptr<TObject>(*other.FValue.O);
}

// The source is left Empty with a zero slot, so its destructor frees nothing the new variant now
// owns.
Variant::Variant(Variant&& other) noexcept : FType(other.FType) {
    FValue.I = other.FValue.I;
    other.FType = varEmpty;
    other.FValue.I = 0;
}

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        // Building the copy before anything is cleared means a throwing copy leaves this variant
        // unchanged. It also means a value held inside this variant's own array is read before
        // that array is freed.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        Clear();
        FType = other.FType;
        FValue.I = other.FValue.I;
        other.FType = varEmpty;
        other.FValue.I = 0;
    }
    return *this;
}

void Variant::Clear() noexcept {
    // Frees the heap payload that matches the type. Afterwards the variant is Empty with a zero
    // slot, so a second Clear deletes nothing.
    if (IsArray())
        delete FValue.A;
    else if (FType == varString)
        delete FValue.S;
    else if (FType == varOleStr)
        delete FValue.W;
    else if (FType == varDispatch || FType == varUnknown)
        delete FValue.O;
    FType = varEmpty;
    FValue.I = 0;
}

Variant::Variant(unsigned long v) noexcept : Variant(static_cast<unsigned long long>(v)) {}

// Values up to INT64_MAX become Int64. Larger ones become a Double, which rounds them: 2^64 - 1
// reads as 2^64.
Variant::Variant(unsigned long long v) noexcept {
    if (v <= static_cast<unsigned long long>(INT64_MAX)) {
        FType = varInt64;
        FValue.I = static_cast<Int64>(v);
    } else {
        FType = varDouble;
        FValue.D = static_cast<double>(v);
    }
}

Variant::Variant(char v) : FType(varString) {
    FValue.S = new String(1, v);
}
Variant::Variant(const char* v) : FType(varString) {
    // A null pointer stores an empty string; the char16_t pointer constructor does the same.
    FValue.S = new String(v ? v : "");
}
Variant::Variant(std::string_view v) : FType(varString) {
    FValue.S = new String(v);
}
Variant::Variant(const String& v) : FType(varString) {
    FValue.S = new String(v);
}
Variant::Variant(String&& v) : FType(varString) {
    FValue.S = new String(std::move(v));
}
Variant::Variant(char16_t v) : FType(varOleStr) {
    FValue.W = new WideString(1, v);
}
Variant::Variant(const char16_t* v) : FType(varOleStr) {
    FValue.W = new WideString(v ? v : u"");
}
Variant::Variant(std::u16string_view v) : FType(varOleStr) {
    FValue.W = new WideString(v);
}
Variant::Variant(const WideString& v) : FType(varOleStr) {
    FValue.W = new WideString(v);
}
Variant::Variant(WideString&& v) : FType(varOleStr) {
    FValue.W = new WideString(std::move(v));
}

Variant Variant::FromDate(TDateTime v) noexcept {
    Variant r;
    r.FType = varDate;
    r.FValue.D = v;
    return r;
}

Variant Variant::MakeNull() noexcept {
    Variant r;
    r.FType = varNull;
    return r;
}

// The holder is allocated before the tag is set, so if the allocation throws, r is still Empty and
// its destructor deletes nothing.
Variant Variant::FromDispatch(std::shared_ptr<TObject> obj) {
    Variant r;
    r.FValue.O = new std::shared_ptr<TObject>(std::move(obj));
    r.FType = varDispatch;
    return r;
}

Variant Variant::FromUnknown(std::shared_ptr<TObject> obj) {
    Variant r;
    r.FValue.O = new std::shared_ptr<TObject>(std::move(obj));
    r.FType = varUnknown;
    return r;
}

Variant Null() {
    return Variant::MakeNull();
}
Variant Unassigned() {
    return Variant();
}
Variant VarFromDateTime(TDateTime v) {
    return Variant::FromDate(v);
}

// ---------------------------------------------------------------- Conversions

namespace {

// Shared by all the integer getters: lo and hi give the target's range, and target names it in
// errors. Boolean True is -1, so AsByte on True raises overflow. Floats and dates round halves to
// even, Currency rounds via CurrencyToOrdinal, texts parse as exact integers or as rounded floats,
// and Empty is 0.
Int64 ToOrdinal(const Variant& v, TVarType target, Int64 lo, Int64 hi) {
    const TVarType t = v.Type();
    Int64 result = 0;
    switch (t) {
    case varEmpty:
        return 0;
    case varBoolean:
        result = v.AsBoolean() ? -1 : 0;
        break;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        result = VariantRaw::Int(v);
        break;
    case varSingle:
    case varDouble:
    case varDate:
        // RoundToRange has already applied lo and hi, so the result returns without the check
        // below.
        if (!RoundToRange(VariantRaw::Dbl(v), lo, hi, result)) OverflowError(t, target);
        return result;
    case varCurrency:
        result = CurrencyToOrdinal(VariantRaw::Int(v));
        break;
    case varString:
    case varOleStr: {
        bool isInteger;
        Int64 i;
        double d;
        if (!ParseNumberText(TextOf(v), isInteger, i, d)) CastError(t, target);
        if (isInteger)
            result = i;
        else if (!RoundToRange(d, lo, hi, result))
            OverflowError(t, target);
        break;
    }
    default:
        CastError(t, target);
    }
    // Catches ordinals and Currency values too big for the target, as with Integer 300 read as a
    // Byte.
    if (result < lo || result > hi) OverflowError(t, target);
    return result;
}

} // namespace

SmallInt Variant::AsSmallInt() const {
    return static_cast<SmallInt>(ToOrdinal(*this, varSmallint, -32768, 32767));
}
ShortInt Variant::AsShortInt() const {
    return static_cast<ShortInt>(ToOrdinal(*this, varShortInt, -128, 127));
}
Byte Variant::AsByte() const {
    return static_cast<Byte>(ToOrdinal(*this, varByte, 0, 255));
}
Word Variant::AsWord() const {
    return static_cast<Word>(ToOrdinal(*this, varWord, 0, 65535));
}
LongWord Variant::AsLongWord() const {
    return static_cast<LongWord>(ToOrdinal(*this, varLongWord, 0, 4294967295LL));
}
Integer Variant::AsInteger() const {
    return static_cast<Integer>(ToOrdinal(*this, varInteger, INT32_MIN, INT32_MAX));
}
Int64 Variant::AsInt64() const {
    return ToOrdinal(*this, varInt64, INT64_MIN, INT64_MAX);
}

// Boolean gives -1 and 0, and Currency is scaled down in long double. Texts that read as integers
// still return a double, because ParseNumberText fills d in every successful case. Null and other
// non-values reach the default and raise.
Double Variant::AsDouble() const {
    switch (FType) {
    case varEmpty:
        return 0;
    case varBoolean:
        return FValue.I ? -1 : 0;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return static_cast<double>(FValue.I);
    case varSingle:
    case varDouble:
    case varDate:
        return FValue.D;
    case varCurrency:
        return static_cast<double>(static_cast<long double>(FValue.I) / 10000.0L);
    case varString:
    case varOleStr: {
        bool isInteger;
        Int64 i;
        double d;
        if (!ParseNumberText(TextOf(*this), isInteger, i, d)) CastError(FType, varDouble);
        return d;
    }
    default:
        CastError(FType, varDouble);
    }
}

// Null is rejected here so that the error names Single as the target rather than Double. Only
// finite values beyond FLT_MAX overflow; infinities and NaN convert as they are.
Single Variant::AsSingle() const {
    if (FType == varNull) CastError(FType, varSingle);
    const double d = AsDouble();
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) OverflowError(FType, varSingle);
    return static_cast<Single>(d);
}

namespace {

// Scales to ten-thousandths in long double and rounds in the current mode, which is halves to even
// by default. NaN and any raw count at or beyond 2^63 fail, so 1e15 overflows because a raw count
// of 1e19 does not fit.
bool DoubleToCurrency(double d, Int64& raw) {
    if (std::isnan(d)) return false;
    const long double scaled = std::nearbyintl(static_cast<long double>(d) * 10000.0L);
    if (scaled >= 9223372036854775808.0L || scaled < -9223372036854775808.0L) return false;
    raw = static_cast<Int64>(scaled);
    return true;
}

} // namespace

Currency Variant::AsCurrency() const {
    // The largest whole unit count that still fits once multiplied by 10000 is 922337203685477.
    // Boolean True becomes raw -10000, which is -1.0000.
    constexpr Int64 maxUnits = INT64_MAX / 10000;
    Int64 raw = 0;
    switch (FType) {
    case varEmpty:
        return Currency();
    case varCurrency:
        return Currency::FromRaw(FValue.I);
    case varBoolean:
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: {
        const Int64 i = FType == varBoolean ? (FValue.I ? -1 : 0) : FValue.I;
        if (i > maxUnits || i < -maxUnits) OverflowError(FType, varCurrency);
        return Currency::FromRaw(i * 10000);
    }
    case varSingle:
    case varDouble:
    case varDate:
        if (!DoubleToCurrency(FValue.D, raw)) OverflowError(FType, varCurrency);
        return Currency::FromRaw(raw);
    case varString:
    case varOleStr: {
        const String text = TextOf(*this);
        Currency c;
        // Currency text is tried first so its decimals are kept exactly. Other number texts,
        // Boolean words included, go through a double and DoubleToCurrency.
        if (TryStrToCurr(text, c)) return c;
        bool isInteger;
        Int64 i;
        double d;
        if (!ParseNumberText(text, isInteger, i, d)) CastError(FType, varCurrency);
        if (!DoubleToCurrency(d, raw)) OverflowError(FType, varCurrency);
        return Currency::FromRaw(raw);
    }
    default:
        CastError(FType, varCurrency);
    }
}

TDateTime Variant::AsDateTime() const {
    // Texts try date-time syntax before a plain number, so a text holding a float becomes that
    // value as a date. Null raises. Empty, Boolean and the numbers go through AsDouble, with
    // Boolean True giving -1.
    switch (FType) {
    case varDate:
        return FValue.D;
    case varString:
    case varOleStr: {
        const String text = TextOf(*this);
        TDateTime d;
        if (TryStrToDateTime(text, d)) return d;
        double f;
        if (TryStrToFloat(text, f)) return f;
        CastError(FType, varDate);
    }
    case varNull:
        CastError(FType, varDate);
    default:
        if (IsArray() || FType == varDispatch || FType == varUnknown) CastError(FType, varDate);
        return AsDouble();
    }
}

// Any nonzero value is true, with Currency judged by its raw count. Texts try 'True' and 'False'
// first, then numbers, so '0' is false and '-0.5' is true.
bool Variant::AsBoolean() const {
    switch (FType) {
    case varEmpty:
        return false;
    case varBoolean:
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varCurrency:
        return FValue.I != 0;
    case varSingle:
    case varDouble:
    case varDate:
        return FValue.D != 0;
    case varString:
    case varOleStr: {
        const String text = TextOf(*this);
        bool b;
        if (ParseBoolText(text, b)) return b;
        double d;
        if (TryStrToFloat(text, d)) return d != 0;
        CastError(FType, varBoolean);
    }
    default:
        CastError(FType, varBoolean);
    }
}

// Empty gives an empty text while Null falls to the default and raises; VarToStr covers Null. A
// Single prints with 7 general digits, so the digits gained by widening it to double do not show.
String Variant::AsString() const {
    switch (FType) {
    case varEmpty:
        return String();
    case varString:
        return *FValue.S;
    case varOleStr:
        return WideToUtf8(*FValue.W);
    case varBoolean:
        return FValue.I ? "True" : "False";
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return std::to_string(FValue.I);
    case varSingle:
        return FloatToStrF(FValue.D, TFloatFormat::ffGeneral, 7, 0);
    case varDouble:
        return FloatToStr(FValue.D);
    case varCurrency:
        return CurrToStr(Currency::FromRaw(FValue.I));
    case varDate:
        return DateTimeToStr(FValue.D);
    default:
        CastError(FType, varString);
    }
}

WideString Variant::AsWideString() const {
    // Null, arrays and objects are rejected here so that the error names OleStr as the target.
    // Every other type goes through AsString and then UTF-8 decoding.
    if (FType == varOleStr) return *FValue.W;
    if (FType == varNull || IsArray() || FType == varDispatch || FType == varUnknown)
        CastError(FType, varOleStr);
    return Utf8ToWide(AsString());
}

std::shared_ptr<TObject> Variant::AsObject() const {
    // Empty reads as no object. Object variants return their shared_ptr, which may itself be null.
    if (FType == varEmpty) return nullptr;
    if (FType == varDispatch || FType == varUnknown) return *FValue.O;
    CastError(FType, varDispatch);
}

// The order of checks sets the outcome. Empty and Null targets succeed from any source, arrays
// included, and a same-type target returns a copy. Array targets and Null sources then raise. Each
// remaining target uses its As* getter, so ranges and rounding follow the getter's rules.
Variant VarAsType(const Variant& v, TVarType type) {
    const TVarType from = v.Type();
    if (type == varEmpty) return Variant();
    if (type == varNull) return Null();
    if (type == from) return v;
    if (type & varArray) CastError(from, type);
    if (from == varNull) CastError(from, type);
    switch (type) {
    case varSmallint:
        return Variant(v.AsSmallInt());
    case varInteger:
        return Variant(v.AsInteger());
    case varSingle:
        return Variant(v.AsSingle());
    case varDouble:
        return Variant(v.AsDouble());
    case varCurrency:
        return Variant(v.AsCurrency());
    case varDate:
        return Variant::FromDate(v.AsDateTime());
    case varOleStr:
        return Variant(v.AsWideString());
    case varBoolean:
        return Variant(v.AsBoolean());
    case varShortInt:
        return Variant(v.AsShortInt());
    case varByte:
        return Variant(v.AsByte());
    case varWord:
        return Variant(v.AsWord());
    case varLongWord:
        return Variant(v.AsLongWord());
    case varInt64:
        return Variant(v.AsInt64());
    case varString:
        return Variant(v.AsString());
    case varDispatch:
    case varUnknown:
        // Empty becomes an object variant holding a null pointer. Only object variants convert
        // between the two object kinds.
        if (from == varEmpty)
            return type == varDispatch ? Variant::FromDispatch(nullptr) : Variant::FromUnknown(nullptr);
        if (from == varDispatch || from == varUnknown)
            return type == varDispatch ? Variant::FromDispatch(v.AsObject())
                                       : Variant::FromUnknown(v.AsObject());
        CastError(from, type);
    default:
        throw EVariantBadVarTypeError("Invalid variant type");
    }
}

// ---------------------------------------------------------------- Type tests

TVarType VarType(const Variant& v) {
    return v.Type();
}
bool VarIsType(const Variant& v, TVarType type) {
    return v.Type() == type;
}
bool VarIsNull(const Variant& v) {
    return v.IsNull();
}
bool VarIsEmpty(const Variant& v) {
    return v.IsEmpty();
}
bool VarIsClear(const Variant& v) {
    // Clear means Empty or an object variant holding no object; Null is not clear.
    if (v.IsEmpty()) return true;
    if (v.Type() == varDispatch || v.Type() == varUnknown) return v.AsObject() == nullptr;
    return false;
}
bool VarIsStr(const Variant& v) {
    return IsStrType(v.Type());
}
bool VarIsOrdinal(const Variant& v) {
    return IsOrdinalType(v.Type());
}
bool VarIsFloat(const Variant& v) {
    return IsFloatType(v.Type());
}
bool VarIsNumeric(const Variant& v) {
    // Date is neither ordinal nor float, so a date is not numeric here.
    return IsOrdinalType(v.Type()) || IsFloatType(v.Type());
}
bool VarIsArray(const Variant& v) {
    return v.IsArray();
}

String VarToStr(const Variant& v) {
    // Null gives an empty text, and VarToStrDef gives its default instead. Other types convert
    // through AsString and may still raise.
    return v.IsNull() ? String() : v.AsString();
}
String VarToStrDef(const Variant& v, const String& def) {
    return v.IsNull() ? def : v.AsString();
}
WideString VarToWideStr(const Variant& v) {
    return v.IsNull() ? WideString() : v.AsWideString();
}
TDateTime VarToDateTime(const Variant& v) {
    return v.AsDateTime();
}

// ---------------------------------------------------------------- Arrays

Variant VarArrayCreate(const std::vector<Integer>& bounds, TVarType elementType) {
    // Bounds come as low/high pairs, one per dimension: {1, 3, 0, 1} gives a 3 by 2 array of 6
    // elements. A pair whose high bound is one below its low bound makes an empty dimension; any
    // lower high bound is an error.
    if (bounds.empty() || bounds.size() % 2 != 0)
        throw EVariantArrayCreateError("Error creating variant or safe array");
    if (!TVarArrayData::ValidElementType(elementType)) throw EVariantBadVarTypeError("Invalid variant type");
    std::vector<TVarArrayBound> dims;
    UInt64 total = 1;
    for (size_t k = 0; k < bounds.size(); k += 2) {
        const Int64 count = static_cast<Int64>(bounds[k + 1]) - bounds[k] + 1;
        if (count < 0 || static_cast<UInt64>(count) > TVarArrayData::MaxElements)
            throw EVariantArrayCreateError("Error creating variant or safe array");
        total *= static_cast<UInt64>(count);
        // The total is checked after each dimension, so every later multiplication starts from a
        // value no larger than MaxElements.
        if (total > TVarArrayData::MaxElements)
            throw EVariantArrayCreateError("Error creating variant or safe array");
        dims.push_back({bounds[k], static_cast<Integer>(count)});
    }
    auto data = std::make_unique<TVarArrayData>(elementType, std::move(dims));
    try {
        // Every element starts as ZeroOf the element type, and an allocation failure is reported
        // as an array creation error.
        data->Items.assign(static_cast<size_t>(total), TVarArrayData::ZeroOf(elementType));
    } catch (const std::bad_alloc&) {
        throw EVariantArrayCreateError("Error creating variant or safe array");
    }
    return VariantRaw::MakeArray(std::move(data));
}

Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType elementType) {
    return VarArrayCreate(std::vector<Integer>(bounds), elementType);
}

Variant VarArrayOf(const std::vector<Variant>& values) {
    // Makes one dimension starting at 0 with as many elements as values, so the high bound is size
    // - 1. The values are copied into Variant elements as they are, without conversion.
    auto data = std::make_unique<TVarArrayData>(
        varVariant, std::vector<TVarArrayBound>{{0, static_cast<Integer>(values.size())}});
    data->Items = values;
    return VariantRaw::MakeArray(std::move(data));
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
    return VarArrayOf(std::vector<Variant>(values));
}

Integer VarArrayDimCount(const Variant& v) {
    return v.IsArray() ? static_cast<Integer>(VariantRaw::Arr(v).Bounds.size()) : 0;
}

namespace {

// Dimensions count from 1; 0, or any number past the last dimension, raises a bad index.
const TVarArrayBound& BoundOf(const Variant& v, Integer dim) {
    if (!v.IsArray()) throw EVariantNotAnArrayError("Variant is not an array");
    const auto& bounds = VariantRaw::Arr(v).Bounds;
    if (dim < 1 || dim > static_cast<Integer>(bounds.size()))
        throw EVariantBadIndexError("Variant or safe array index out of bounds");
    return bounds[dim - 1];
}

} // namespace

Integer VarArrayLowBound(const Variant& v, Integer dim) {
    return BoundOf(v, dim).LowBound;
}

Integer VarArrayHighBound(const Variant& v, Integer dim) {
    const TVarArrayBound& b = BoundOf(v, dim);
    // Computed in Int64 so that an empty dimension reads as low - 1 without overflow, even at the
    // bottom of the Integer range.
    return static_cast<Integer>(static_cast<Int64>(b.LowBound) + b.ElementCount - 1);
}

// Only the last dimension changes. Because the first index varies fastest, resizing the flat
// vector keeps every existing element at its indices. Growing 3 by 2 to 3 by 4 appends 6 ZeroOf
// elements; a high bound of low - 1 empties the array, and anything below that raises.
void VarArrayRedim(Variant& v, Integer highBound) {
    if (!v.IsArray()) throw EVariantNotAnArrayError("Variant is not an array");
    TVarArrayData& data = VariantRaw::Arr(v);
    TVarArrayBound& last = data.Bounds.back();
    const Int64 count = static_cast<Int64>(highBound) - last.LowBound + 1;
    UInt64 others = 1;
    for (size_t k = 0; k + 1 < data.Bounds.size(); ++k)
        others *= static_cast<UInt64>(data.Bounds[k].ElementCount);
    // The division test keeps others * count from exceeding MaxElements without computing a
    // product that could overflow.
    if (count < 0 || (count > 0 && others > TVarArrayData::MaxElements / static_cast<UInt64>(count)))
        throw EVariantInvalidArgError("Invalid argument");
    try {
        data.Items.resize(static_cast<size_t>(others * static_cast<UInt64>(count)),
                          TVarArrayData::ZeroOf(data.ElementType));
    } catch (const std::bad_alloc&) {
        throw EVariantArrayCreateError("Error creating variant or safe array");
    }
    // The bound changes only after the resize has succeeded, so a failure leaves the bounds and
    // the items matching.
    last.ElementCount = static_cast<Integer>(count);
}

Variant Variant::GetElement(const std::vector<Integer>& indices) const {
    if (!IsArray()) throw EVariantNotAnArrayError("Variant is not an array");
    // Returns a copy of the element; Offset raises for a wrong index count or an out-of-bounds
    // index.
    return FValue.A->Items[FValue.A->Offset(indices.data(), indices.size())];
}

Variant Variant::GetElement(std::initializer_list<Integer> indices) const {
    if (!IsArray()) throw EVariantNotAnArrayError("Variant is not an array");
    return FValue.A->Items[FValue.A->Offset(indices.begin(), indices.size())];
}

void Variant::PutElement(const std::vector<Integer>& indices, const Variant& value) {
    if (!IsArray()) throw EVariantNotAnArrayError("Variant is not an array");
    Variant& slot = FValue.A->Items[FValue.A->Offset(indices.data(), indices.size())];
    // Converting first keeps the slot unchanged when the value does not fit the element type;
    // the copy also makes storing an array into one of its own elements safe.
    Variant converted = FValue.A->ElementType == varVariant ? value : VarAsType(value, FValue.A->ElementType);
    slot = std::move(converted);
}

void Variant::PutElement(std::initializer_list<Integer> indices, const Variant& value) {
    PutElement(std::vector<Integer>(indices), value);
}

Variant VarArrayGet(const Variant& v, std::initializer_list<Integer> indices) {
    return v.GetElement(indices);
}

// The value comes before the indices here, unlike in PutElement.
void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<Integer> indices) {
    v.PutElement(indices, value);
}

} // namespace plat
