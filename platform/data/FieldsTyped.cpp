// The typed field classes: how each data type reads and writes its field buffer and shows it.
#include <cmath>
#include <cstring>

#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/data/Fields.h"
#include "platform/runtime/DateTime.h"

namespace plat {

namespace {

// The longest prefix of s of at most maxBytes bytes that ends on a character boundary.
String CutUtf8(const String& s, Integer maxBytes) {
    // A negative limit is treated as zero, so the result is then empty. The limit counts bytes,
    // not characters.
    if (maxBytes < 0) maxBytes = 0;
    // Text already within the limit is returned whole, which also covers the empty string.
    if (static_cast<Integer>(s.size()) <= maxBytes) return s;
    std::size_t n = static_cast<std::size_t>(maxBytes);
    // A byte of the form 10xxxxxx continues a multi-byte character. Stepping back over such bytes
    // makes the cut fall before a lead byte. Example: "aé" is the bytes 0x61 0xC3 0xA9. With
    // maxBytes 2, s[2] is 0xA9, a continuation byte, so n drops to 1 and the result is "a" rather
    // than a broken "a" plus 0xC3.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

bool IsBlank(const String& s) {
    // Whitespace-only input counts as blank. The numeric, date and time setters use this to clear
    // the field instead of failing to parse.
    return Trim(s).empty();
}

Int64 LoadInt64(const Byte* p) {
    Int64 v;
    // memcpy is used rather than a pointer cast, so p need not be aligned for Int64. The 8 bytes
    // are read in host byte order.
    std::memcpy(&v, p, 8);
    return v;
}

double LoadDouble(const Byte* p) {
    double v;
    // Same approach as LoadInt64, for an 8-byte double stored right after a one-byte flag.
    std::memcpy(&v, p, 8);
    return v;
}

} // namespace

bool TField::IsNull() const {
    // In a fast-value buffer the first byte is a present flag, 0 meaning null, and the value
    // follows at p + 1. Without that buffer, the answer is GetData's return value, which every
    // getter in this file also treats as false for a null field.
    if (const Byte* p = FastValue()) return p[0] == 0;
    return !GetData(nullptr);
}

// ---------------------------------------------------------------- TStringField
TStringField::TStringField(TComponent* owner) : TField(owner) {
    // New string fields hold up to 20 bytes of UTF-8 text. SetAsStringValue cuts longer values to
    // that size.
    SetDataType(TFieldType::ftString);
    SetSize(20);
}

void TStringField::CheckTypeSize(Integer size) const {
    // String sizes are accepted from 0 to 65535 bytes. Anything else is reported as
    // SInvalidFieldSize.
    if (size < 0 || size > 65535) DatabaseError(SInvalidFieldSize);
}

String TStringField::GetAsString() const {
    // The fast path is taken only when the fast value is of string kind and the field is not
    // fixed-char. Fixed-char fields must take the slower path below so their padding gets trimmed.
    if (const Byte* p = FastValue(); p && FastValueKind() == TFastValueKind::fvString && !FFixedChar) {
        if (!p[0]) return String();
        const String* text;
        // After the flag byte the fast buffer holds a pointer to a String, not the characters. The
        // pointer is copied out with memcpy, then dereferenced.
        std::memcpy(&text, p + 1, sizeof text);
        return *text;
    }
    String s;
    if (!GetStringValue(s)) return String();
    if (FFixedChar) {
        // Trailing spaces of fixed-char fields are removed. Example: "AB  " gives end 1, and
        // erase(2) leaves "AB". An all-space value gives npos, so everything is erased and the
        // result is empty.
        std::size_t end = s.find_last_not_of(' ');
        s.erase(end == String::npos ? 0 : end + 1);
    }
    return s;
}

Integer TStringField::GetAsInteger() const {
    // The numeric getters parse the text that GetAsString returns, so a fixed-char value is
    // trimmed before parsing.
    return StrToInt(GetAsString());
}
Int64 TStringField::GetAsLargeInt() const {
    return StrToInt64(GetAsString());
}
Double TStringField::GetAsFloat() const {
    return static_cast<Double>(StrToFloat(GetAsString()));
}

bool TStringField::GetAsBoolean() const {
    String s = GetAsString();
    // Only the first character decides the result. "Yes", "true" and "T" give true. "No", "1" and
    // the empty string give false.
    return !s.empty() && (s[0] == 'Y' || s[0] == 'y' || s[0] == 'T' || s[0] == 't');
}

TDateTime TStringField::GetAsDateTime() const {
    return StrToDateTime(GetAsString());
}

Variant TStringField::GetAsVariant() const {
    String s;
    // GetStringValue tells a null field apart from an empty string. Null yields a Null variant,
    // while an empty stored string yields an empty string variant. The text is then read again
    // through GetAsString so fixed-char trimming applies.
    if (!GetStringValue(s)) return Null();
    return Variant(GetAsString());
}

void TStringField::SetAsStringValue(const String& value) {
    // The value is cut to at most Size() bytes on a character boundary. The buffer is one byte
    // larger and zero-filled, so the stored text always ends in a zero byte. Example: Size 20 and
    // a 25-byte ASCII value store the first 20 bytes, then '\0'.
    String cut = CutUtf8(value, Size());
    std::vector<char> buffer(static_cast<std::size_t>(Size()) + 1, '\0');
    std::memcpy(buffer.data(), cut.data(), cut.size());
    SetData(buffer.data());
}

void TStringField::SetAsIntegerValue(Integer value) {
    // Every non-string setter converts its value to text and goes through SetAsString.
    SetAsString(IntToStr(value));
}
void TStringField::SetAsLargeIntValue(Int64 value) {
    SetAsString(IntToStr(value));
}
void TStringField::SetAsFloatValue(Double value) {
    SetAsString(FloatToStr(value));
}
void TStringField::SetAsBooleanValue(bool value) {
    // "T" and "F" are written so that GetAsBoolean reads the same value back.
    SetAsString(value ? "T" : "F");
}
void TStringField::SetAsDateTimeValue(TDateTime value) {
    SetAsString(DateTimeToStr(value));
}
void TStringField::SetVarValue(const Variant& value) {
    SetAsString(VarToStr(value));
}
void TStringField::GetText(String& text, bool) const {
    text = GetAsString();
}

// ---------------------------------------------------------------- TWideStringField
TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner) {
    // The type stays a TStringField, but the stored form is UTF-16 and Size() counts UTF-16 code
    // units rather than bytes.
    SetDataType(TFieldType::ftWideString);
}

Variant TWideStringField::GetAsVariant() const {
    String s;
    if (!GetStringValue(s)) return Null();
    // The stored text is returned to callers as UTF-8. It is converted back to a wide string for
    // the variant, and a null field gives Null.
    return Variant(Utf8ToWide(s));
}

void TWideStringField::SetAsStringValue(const String& value) {
    WideString w = Utf8ToWide(value);
    std::size_t n = w.size();
    // Text longer than Size() code units is cut at Size(). Example: Size 3 and "ab" followed by
    // one character above U+FFFF give four units. n becomes 3, and the unit at index 2 is the
    // first half of a pair, so n drops to 2 and only "ab" is kept.
    if (n > static_cast<std::size_t>(Size())) {
        n = static_cast<std::size_t>(Size());
        // Never keep the first half of a surrogate pair.
        if (n > 0 && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
    }
    // This is zero-filled to Size() + 1 units, so the copied text is always followed by a zero
    // unit.
    std::vector<char16_t> buffer(static_cast<std::size_t>(Size()) + 1, u'\0');
    std::memcpy(buffer.data(), w.data(), n * sizeof(char16_t));
    SetData(buffer.data());
}

// ---------------------------------------------------------------- TNumericField
TNumericField::TNumericField(TComponent* owner) : TField(owner) {
    // Every numeric field is right-aligned by default.
    SetAlignment(TAlignment::taRightJustify);
}

// ---------------------------------------------------------------- TIntegerField
TIntegerField::TIntegerField(TComponent* owner) : TNumericField(owner) {
    SetDataType(TFieldType::ftInteger);
}

bool TIntegerField::GetValue(Int64& value) const {
    Integer v;
    // The value is read from the 32-bit buffer and widened. Subclasses replace GetValue and
    // StoreValue for other storage widths, while the range checks, parsing and text code here stay
    // shared.
    if (!GetData(&v)) return false;
    value = v;
    return true;
}

void TIntegerField::StoreValue(Int64 value) {
    // The narrowing cast assumes SetAsLargeIntValue has already checked the value against the
    // storage range.
    Integer v = static_cast<Integer>(value);
    SetData(&v);
}

String TIntegerField::GetAsString() const {
    Int64 v;
    return GetValue(v) ? IntToStr(v) : String();
}

Integer TIntegerField::GetAsInteger() const {
    // The fast buffer always holds an 8-byte Int64 after the flag, whatever the field's storage
    // width. A null field gives 0.
    if (const Byte* p = FastValue()) return p[0] ? static_cast<Integer>(LoadInt64(p + 1)) : 0;
    Int64 v;
    return GetValue(v) ? static_cast<Integer>(v) : 0;
}

Int64 TIntegerField::GetAsLargeInt() const {
    if (const Byte* p = FastValue()) return p[0] ? LoadInt64(p + 1) : 0;
    Int64 v;
    return GetValue(v) ? v : 0;
}

Double TIntegerField::GetAsFloat() const {
    if (const Byte* p = FastValue()) return p[0] ? static_cast<Double>(LoadInt64(p + 1)) : 0;
    Int64 v;
    return GetValue(v) ? static_cast<Double>(v) : 0;
}

Variant TIntegerField::GetAsVariant() const {
    Int64 v;
    // The variant is made as int. SmallInt and Word fields override this to give their own variant
    // types.
    return GetValue(v) ? Variant(static_cast<int>(v)) : Null();
}

void TIntegerField::SetAsLargeIntValue(Int64 value) {
    // FMinRange and FMaxRange are the limits of the storage width, which the subclass constructors
    // set. FMinValue and FMaxValue are limits set on the field, used only when either is nonzero.
    // The allowed range is the overlap of the two. Example: a Smallint field with MinValue 0 and
    // MaxValue 100000 allows 0..32767, so 40000 is reported through RangeError.
    Int64 lo = FMinRange, hi = FMaxRange;
    if (FMinValue != 0 || FMaxValue != 0) {
        lo = std::max<Int64>(lo, FMinValue);
        hi = std::min<Int64>(hi, FMaxValue);
    }
    if (value < lo || value > hi) RangeError(IntToStr(value), IntToStr(lo), IntToStr(hi));
    StoreValue(value);
}

void TIntegerField::SetAsIntegerValue(Integer value) {
    SetAsLargeIntValue(value);
}

void TIntegerField::SetAsFloatValue(Double value) {
    // The test is written negated so that NaN, whose comparisons are all false, is rejected along
    // with infinities and magnitudes of 9.2e18 or more. These could not be rounded into an Int64.
    // The value is then rounded and checked again against the field's range.
    if (!(std::fabs(value) < 9.2e18)) RangeError(FloatToStr(value), IntToStr(FMinRange), IntToStr(FMaxRange));
    SetAsLargeIntValue(Round(value));
}

void TIntegerField::SetAsStringValue(const String& value) {
    // Blank text, including all-space text, makes the field null instead of an error.
    if (IsBlank(value)) {
        Clear();
        return;
    }
    Int64 v;
    // Surrounding spaces are trimmed before parsing. The error message quotes the untrimmed input.
    if (!TryStrToInt64(Trim(value), v)) DatabaseErrorFmt(SInvalidIntegerValue, {value, DisplayName()});
    SetAsLargeIntValue(v);
}

void TIntegerField::SetVarValue(const Variant& value) {
    // This relies on the variant's own Int64 conversion. The result still goes through the range
    // check.
    SetAsLargeIntValue(value.AsInt64());
}

void TIntegerField::GetText(String& text, bool displayText) const {
    Int64 v;
    if (!GetValue(v)) {
        text.clear();
        return;
    }
    // Display text uses DisplayFormat. Edit text uses EditFormat, falling back to DisplayFormat
    // when EditFormat is empty. With no format at all, the plain decimal form is used. A null
    // field shows as empty text.
    const String& fmt = (displayText || EditFormat().empty()) ? DisplayFormat() : EditFormat();
    text = fmt.empty() ? IntToStr(v) : FormatFloat(fmt, static_cast<Extended>(v));
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) {
    SetDataType(TFieldType::ftSmallint);
    // These limit SetAsLargeIntValue to the signed 16-bit range that StoreValue can hold.
    FMinRange = INT16_MIN;
    FMaxRange = INT16_MAX;
}

bool TSmallintField::GetValue(Int64& value) const {
    // A 16-bit value is read and sign-extended into the shared Int64 path.
    SmallInt v;
    if (!GetData(&v)) return false;
    value = v;
    return true;
}

void TSmallintField::StoreValue(Int64 value) {
    SmallInt v = static_cast<SmallInt>(value);
    SetData(&v);
}

Variant TSmallintField::GetAsVariant() const {
    Int64 v;
    return GetValue(v) ? Variant(static_cast<short>(v)) : Null();
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner) {
    SetDataType(TFieldType::ftWord);
    FMinRange = 0;
    // Unsigned 16-bit storage, so negative values fail the range check before StoreValue
    // truncates.
    FMaxRange = UINT16_MAX;
}

bool TWordField::GetValue(Int64& value) const {
    // Zero-extended, since Word is unsigned.
    Word v;
    if (!GetData(&v)) return false;
    value = v;
    return true;
}

void TWordField::StoreValue(Int64 value) {
    Word v = static_cast<Word>(value);
    SetData(&v);
}

Variant TWordField::GetAsVariant() const {
    Int64 v;
    return GetValue(v) ? Variant(static_cast<unsigned short>(v)) : Null();
}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) {
    // The field keeps all of TIntegerField's 32-bit reading, writing and range rules.
    SetDataType(TFieldType::ftAutoInc);
}

// ---------------------------------------------------------------- TLargeintField
TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner) {
    SetDataType(TFieldType::ftLargeint);
}

bool TLargeintField::GetValue(Int64& value) const {
    // The 8-byte buffer is read straight into value. This class has no fast-value path.
    return GetData(&value);
}

String TLargeintField::GetAsString() const {
    Int64 v;
    return GetValue(v) ? IntToStr(v) : String();
}

Integer TLargeintField::GetAsInteger() const {
    Int64 v;
    if (!GetValue(v)) return 0;
    // Unlike TIntegerField, a value outside the 32-bit range is reported as SFieldOutOfRange
    // instead of being truncated.
    if (v < INT32_MIN || v > INT32_MAX) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
    return static_cast<Integer>(v);
}

Int64 TLargeintField::GetAsLargeInt() const {
    Int64 v;
    return GetValue(v) ? v : 0;
}

Double TLargeintField::GetAsFloat() const {
    Int64 v;
    return GetValue(v) ? static_cast<Double>(v) : 0;
}

Variant TLargeintField::GetAsVariant() const {
    Int64 v;
    return GetValue(v) ? Variant(static_cast<long long>(v)) : Null();
}

void TLargeintField::SetAsLargeIntValue(Int64 value) {
    // Only MinValue and MaxValue are checked, since Int64 storage holds any Int64. Both at zero
    // means no limit.
    if ((FMinValue != 0 || FMaxValue != 0) && (value < FMinValue || value > FMaxValue))
        RangeError(IntToStr(value), IntToStr(FMinValue), IntToStr(FMaxValue));
    SetData(&value);
}

void TLargeintField::SetAsIntegerValue(Integer value) {
    SetAsLargeIntValue(value);
}

void TLargeintField::SetAsFloatValue(Double value) {
    // NaN, infinities and magnitudes of 9.2e18 or more cannot be rounded into an Int64. Here they
    // are reported as SFieldOutOfRange rather than through RangeError.
    if (!(std::fabs(value) < 9.2e18)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
    SetAsLargeIntValue(Round(value));
}

void TLargeintField::SetAsStringValue(const String& value) {
    if (IsBlank(value)) {
        Clear();
        return;
    }
    Int64 v;
    if (!TryStrToInt64(Trim(value), v)) DatabaseErrorFmt(SInvalidIntegerValue, {value, DisplayName()});
    SetAsLargeIntValue(v);
}

void TLargeintField::SetVarValue(const Variant& value) {
    SetAsLargeIntValue(value.AsInt64());
}

void TLargeintField::GetText(String& text, bool displayText) const {
    Int64 v;
    if (!GetValue(v)) {
        text.clear();
        return;
    }
    const String& fmt = (displayText || EditFormat().empty()) ? DisplayFormat() : EditFormat();
    text = fmt.empty() ? IntToStr(v) : FormatFloat(fmt, static_cast<Extended>(v));
}

// ---------------------------------------------------------------- TFloatField
TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) {
    SetDataType(TFieldType::ftFloat);
}

void TFloatField::SetCurrency(bool value) {
    // Unchanged values return early, so listeners are notified only on a real change.
    if (FCurrency == value) return;
    FCurrency = value;
    PropertyChanged(false);
}

void TFloatField::SetPrecision(Integer value) {
    // The precision is clamped to 2..15 significant digits. Example: 20 becomes 15 and 0 becomes
    // 2. PropertyChanged is called even when the value is unchanged.
    FPrecision = std::clamp<Integer>(value, 2, 15);
    PropertyChanged(false);
}

String TFloatField::GetAsString() const {
    double v;
    return GetData(&v) ? FloatToStr(v) : String();
}

Integer TFloatField::GetAsInteger() const {
    double v;
    if (!GetData(&v)) return 0;
    // The bound of 2147483647.5 admits values that round to INT32_MAX. NaN and infinities fail the
    // negated test and are reported as out of range.
    if (!(std::fabs(v) <= 2147483647.5)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
    return static_cast<Integer>(Round(v));
}

Int64 TFloatField::GetAsLargeInt() const {
    double v;
    if (!GetData(&v)) return 0;
    // Checked before Round so that the result fits in an Int64. NaN is rejected here as well.
    if (!(std::fabs(v) < 9.2e18)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
    return Round(v);
}

Double TFloatField::GetAsFloat() const {
    // The fast buffer holds a double after the flag byte, and a null field gives 0.
    if (const Byte* p = FastValue()) return p[0] ? LoadDouble(p + 1) : 0;
    double v;
    return GetData(&v) ? v : 0;
}

Currency TFloatField::GetAsCurrency() const {
    double v;
    return GetData(&v) ? Currency::FromDouble(v) : Currency();
}

Variant TFloatField::GetAsVariant() const {
    double v;
    return GetData(&v) ? Variant(v) : Null();
}

void TFloatField::SetAsFloatValue(Double value) {
    // Only field-level limits apply, and only when either is nonzero. Otherwise any double is
    // stored as given.
    if ((FMinValue != 0 || FMaxValue != 0) && (value < FMinValue || value > FMaxValue))
        RangeError(FloatToStr(value), FloatToStr(FMinValue), FloatToStr(FMaxValue));
    SetData(&value);
}

void TFloatField::SetAsIntegerValue(Integer value) {
    SetAsFloatValue(value);
}
void TFloatField::SetAsLargeIntValue(Int64 value) {
    SetAsFloatValue(static_cast<Double>(value));
}
void TFloatField::SetAsCurrencyValue(Currency value) {
    SetAsFloatValue(value.ToDouble());
}

void TFloatField::SetAsStringValue(const String& value) {
    if (IsBlank(value)) {
        Clear();
        return;
    }
    double v;
    // A trimmed text that does not parse as a float is reported as SInvalidFloatValue. The message
    // quotes the original input.
    if (!TryStrToFloat(Trim(value), v)) DatabaseErrorFmt(SInvalidFloatValue, {value, DisplayName()});
    SetAsFloatValue(v);
}

void TFloatField::SetVarValue(const Variant& value) {
    SetAsFloatValue(value.AsDouble());
}

void TFloatField::GetText(String& text, bool displayText) const {
    double v;
    if (!GetData(&v)) {
        text.clear();
        return;
    }
    // The format choice follows the integer fields. When no format is set, the Currency flag and
    // FPrecision decide the text.
    const String& fmt = (displayText || EditFormat().empty()) ? DisplayFormat() : EditFormat();
    if (!fmt.empty()) {
        text = FormatFloat(fmt, v);
        return;
    }
    // Currency display text uses the currency format, while edit text uses a fixed format, both
    // with CurrencyDecimals digits. Non-currency values use the general format with FPrecision
    // significant digits.
    if (FCurrency)
        text = FloatToStrF(v, displayText ? TFloatFormat::ffCurrency : TFloatFormat::ffFixed, FPrecision,
                           FormatSettings.CurrencyDecimals);
    else
        text = FloatToStrF(v, TFloatFormat::ffGeneral, FPrecision, 0);
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
    SetDataType(TFieldType::ftCurrency);
    // The value is still stored as a double. Only the default text and the variant type differ
    // from TFloatField.
    SetCurrency(true);
}

Variant TCurrencyField::GetAsVariant() const {
    double v;
    // Callers get a Currency variant built from the stored double, not a double variant.
    return GetData(&v) ? Variant(Currency::FromDouble(v)) : Null();
}

// ---------------------------------------------------------------- TBCDField
TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) {
    SetDataType(TFieldType::ftBCD);
    // Size here is passed to CurrencyToBcd along with the precision, and CheckTypeSize allows only
    // 0..4. This matches the four decimal places of a Currency raw value, which is the value times
    // 10000.
    SetSize(4);
}

void TBCDField::CheckTypeSize(Integer size) const {
    if (size < 0 || size > 4) DatabaseError(SInvalidFieldSize);
}

void TBCDField::SetPrecision(Integer value) {
    // The precision may be 0..32, and 0 means 32 when a value is written.
    if (value < 0 || value > 32) DatabaseError(SInvalidFieldSize);
    FPrecision = value;
}

void TBCDField::SetCurrency(bool value) {
    if (FCurrency == value) return;
    FCurrency = value;
    PropertyChanged(false);
}

bool TBCDField::GetValue(Currency& value) const {
    // The fast buffer holds the Currency raw Int64 after the flag. Otherwise the stored TBcd is
    // decoded.
    if (const Byte* p = FastValue()) {
        if (!p[0]) return false;
        value = Currency::FromRaw(LoadInt64(p + 1));
        return true;
    }
    TBcd bcd;
    if (!GetData(&bcd)) return false;
    value = BcdToCurrency(bcd);
    return true;
}

String TBCDField::GetAsString() const {
    Currency c;
    return GetValue(c) ? CurrToStr(c) : String();
}

Integer TBCDField::GetAsInteger() const {
    Currency c;
    if (!GetValue(c)) return 0;
    // The value is rounded first and only then checked against the 32-bit range.
    Int64 r = Round(c.ToExtended());
    if (r < INT32_MIN || r > INT32_MAX) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
    return static_cast<Integer>(r);
}

Int64 TBCDField::GetAsLargeInt() const {
    Currency c;
    return GetValue(c) ? Round(c.ToExtended()) : 0;
}

Double TBCDField::GetAsFloat() const {
    Currency c;
    return GetValue(c) ? c.ToDouble() : 0;
}

Currency TBCDField::GetAsCurrency() const {
    Currency c;
    return GetValue(c) ? c : Currency();
}

Variant TBCDField::GetAsVariant() const {
    Currency c;
    return GetValue(c) ? Variant(c) : Null();
}

void TBCDField::SetAsCurrencyValue(Currency value) {
    // The limit test compares raw values, so a field with both limits at zero has no limit.
    if ((FMinValue.Raw != 0 || FMaxValue.Raw != 0) && (value < FMinValue || value > FMaxValue))
        RangeError(CurrToStr(value), CurrToStr(FMinValue), CurrToStr(FMaxValue));
    // The stored BCD uses FPrecision, or 32 when it is 0, together with Size().
    TBcd bcd = CurrencyToBcd(value, FPrecision > 0 ? FPrecision : 32, Size());
    SetData(&bcd);
}

void TBCDField::SetAsIntegerValue(Integer value) {
    // Widened before multiplying, so any 32-bit value times 10000 fits. Example: 7 becomes raw
    // 70000.
    SetAsCurrencyValue(Currency::FromRaw(Int64(value) * 10000));
}

void TBCDField::SetAsLargeIntValue(Int64 value) {
    // This prevents overflow in value * 10000. The limit INT64_MAX / 10000 is about 9.22e14.
    if (value > INT64_MAX / 10000 || value < INT64_MIN / 10000)
        DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
    SetAsCurrencyValue(Currency::FromRaw(value * 10000));
}

void TBCDField::SetAsFloatValue(Double value) {
    // 9.2e14 stays under the Currency limit that SetAsLargeIntValue guards. The negated test also
    // rejects NaN.
    if (!(std::fabs(value) < 9.2e14)) DatabaseErrorFmt(SFieldOutOfRange, {DisplayName()});
    SetAsCurrencyValue(Currency::FromDouble(value));
}

void TBCDField::SetAsStringValue(const String& value) {
    if (IsBlank(value)) {
        Clear();
        return;
    }
    Currency c;
    // The text is parsed as Currency, so digits beyond what Currency holds depend on TryStrToCurr.
    if (!TryStrToCurr(Trim(value), c)) DatabaseErrorFmt(SInvalidFloatValue, {value, DisplayName()});
    SetAsCurrencyValue(c);
}

void TBCDField::SetVarValue(const Variant& value) {
    SetAsCurrencyValue(value.AsCurrency());
}

void TBCDField::GetText(String& text, bool displayText) const {
    Currency c;
    if (!GetValue(c)) {
        text.clear();
        return;
    }
    // The same format choice as TFloatField, but with the Currency formatting routines.
    const String& fmt = (displayText || EditFormat().empty()) ? DisplayFormat() : EditFormat();
    if (!fmt.empty()) {
        text = FormatCurr(fmt, c);
        return;
    }
    if (FCurrency)
        text = CurrToStrF(c, displayText ? TFloatFormat::ffCurrency : TFloatFormat::ffFixed,
                          FormatSettings.CurrencyDecimals);
    else
        text = CurrToStrF(c, TFloatFormat::ffGeneral, 0);
}

// ---------------------------------------------------------------- TBooleanField
TBooleanField::TBooleanField(TComponent* owner) : TField(owner) {
    SetDataType(TFieldType::ftBoolean);
    // The text before ';' means true and the text after it means false. Here "True" and "False"
    // are the two texts.
    SetDisplayValues("True;False");
}

void TBooleanField::SetDisplayValues(const String& value) {
    FDisplayValues = value;
    std::size_t p = value.find(';');
    // With no ';', the whole value becomes the true text and the false text is empty. Example:
    // "Yes;No" gives [1] = "Yes" and [0] = "No".
    if (p == String::npos) {
        FTextValues[1] = value;
        FTextValues[0].clear();
    } else {
        FTextValues[1] = value.substr(0, p);
        FTextValues[0] = value.substr(p + 1);
    }
    PropertyChanged(true);
}

bool TBooleanField::GetAsBoolean() const {
    SmallInt v;
    // The value is stored as a SmallInt, and any nonzero value reads as true.
    return GetData(&v) && v != 0;
}

String TBooleanField::GetAsString() const {
    SmallInt v;
    // A present value maps to one of the two display texts. A null field gives empty text.
    return GetData(&v) ? FTextValues[v != 0 ? 1 : 0] : String();
}

Variant TBooleanField::GetAsVariant() const {
    SmallInt v;
    return GetData(&v) ? Variant(v != 0) : Null();
}

void TBooleanField::SetAsBooleanValue(bool value) {
    // True is stored as -1, with all bits set, and false as 0.
    SmallInt v = value ? -1 : 0;
    SetData(&v);
}

void TBooleanField::SetAsStringValue(const String& value) {
    // Only a truly empty string clears the field here. Unlike the numeric setters, spaces are not
    // treated as blank.
    if (value.empty()) {
        Clear();
        return;
    }
    // A prefix of either text is enough ("T", "Fa").
    int len = Utf8Length(value);
    // The input is compared case-insensitively with the same number of leading characters of each
    // text, trying false first. With "True;False", "t" matches "T" and sets true. "Truex" fails
    // both, since the copy cannot be longer than the text. If both texts share a prefix, that
    // prefix resolves to false.
    if (AnsiSameText(value, Utf8Copy(FTextValues[0], 1, len)))
        SetAsBooleanValue(false);
    else if (AnsiSameText(value, Utf8Copy(FTextValues[1], 1, len)))
        SetAsBooleanValue(true);
    else
        DatabaseErrorFmt(SInvalidBoolValue, {value, DisplayName()});
}

void TBooleanField::SetVarValue(const Variant& value) {
    SetAsBooleanValue(value.AsBoolean());
}
void TBooleanField::GetText(String& text, bool) const {
    text = GetAsString();
}

Integer TBooleanField::GetDefaultWidth() const {
    // The width is the longer of the two texts in characters. For "True;False" it is 5.
    return std::max(Utf8Length(FTextValues[0]), Utf8Length(FTextValues[1]));
}

// ---------------------------------------------------------------- Dates and times
TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) {
    SetDataType(TFieldType::ftDateTime);
}

TDateTime TDateTimeField::GetAsDateTime() const {
    Byte buffer[8];
    // The 8-byte buffer receives the field's native date, time or datetime encoding. A null field
    // gives 0.
    if (const Byte* p = FastValue()) {
        if (!p[0]) return 0;
        // Through the field's own encoding, so that both paths round alike.
        DateTimeToNative(DataType(), LoadDouble(p + 1), buffer);
        return NativeToDateTime(DataType(), buffer);
    }
    return GetData(buffer) ? NativeToDateTime(DataType(), buffer) : 0;
}

Double TDateTimeField::GetAsFloat() const {
    // The TDateTime value is returned as its Double form.
    return GetAsDateTime();
}

String TDateTimeField::GetAsString() const {
    String text;
    // This uses GetText in edit mode, so DisplayFormat never affects this string.
    GetText(text, false);
    return text;
}

Variant TDateTimeField::GetAsVariant() const {
    Byte buffer[8];
    // A null field gives Null. Otherwise the result is a date variant decoded from the native
    // buffer.
    return GetData(buffer) ? Variant::FromDate(NativeToDateTime(DataType(), buffer)) : Null();
}

void TDateTimeField::SetAsDateTimeValue(TDateTime value) {
    Byte buffer[8];
    // The value is encoded for the field's own DataType before storing, which is how date and time
    // fields keep only their part.
    DateTimeToNative(DataType(), value, buffer);
    SetData(buffer);
}

void TDateTimeField::SetAsFloatValue(Double value) {
    SetAsDateTimeValue(value);
}

void TDateTimeField::SetAsStringValue(const String& value) {
    if (IsBlank(value)) {
        Clear();
        return;
    }
    TDateTime v;
    // The parser is chosen by DataType. Unlike the numeric fields, the text is passed on without
    // trimming.
    bool ok = DataType() == TFieldType::ftDate   ? TryStrToDate(value, v)
              : DataType() == TFieldType::ftTime ? TryStrToTime(value, v)
                                                 : TryStrToDateTime(value, v);
    if (!ok) DatabaseErrorFmt(SInvalidDateTimeValue, {value, DisplayName()});
    SetAsDateTimeValue(v);
}

void TDateTimeField::SetVarValue(const Variant& value) {
    SetAsDateTimeValue(VarToDateTime(value));
}

void TDateTimeField::GetText(String& text, bool displayText) const {
    Byte buffer[8];
    if (!GetData(buffer)) {
        text.clear();
        return;
    }
    String fmt;
    // DisplayFormat applies only to display text. Otherwise a date uses ShortDateFormat, a time
    // uses LongTimeFormat, and a datetime passes an empty format to FormatDateTime.
    if (displayText && !DisplayFormat().empty())
        fmt = DisplayFormat();
    else if (DataType() == TFieldType::ftDate)
        fmt = FormatSettings.ShortDateFormat;
    else if (DataType() == TFieldType::ftTime)
        fmt = FormatSettings.LongTimeFormat;
    text = FormatDateTime(fmt, NativeToDateTime(DataType(), buffer));
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) {
    // Only the DataType differs. It selects the encoding, the parser and the default format in
    // TDateTimeField.
    SetDataType(TFieldType::ftDate);
}
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) {
    SetDataType(TFieldType::ftTime);
}

// ---------------------------------------------------------------- Binary fields
TBinaryField::TBinaryField(TComponent* owner) : TField(owner) {}

void TBinaryField::CheckTypeSize(Integer size) const {
    // Binary sizes are accepted from 0 to 65535 bytes.
    if (size < 0 || size > 65535) DatabaseError(SInvalidFieldSize);
}

String TBinaryField::GetAsString() const {
    // The raw bytes are returned in a String, including any zero bytes.
    String bytes;
    return GetBytes(bytes) ? bytes : String();
}

Variant TBinaryField::GetAsVariant() const {
    String bytes;
    if (!GetBytes(bytes)) return Null();
    // Builds a byte array with bounds 0..n-1. No data gives a high bound of -1.
    Variant v = VarArrayCreate({0, static_cast<Integer>(bytes.size()) - 1}, varByte);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        v.PutElement({static_cast<Integer>(i)}, Variant(static_cast<unsigned char>(bytes[i])));
    return v;
}

void TBinaryField::SetAsStringValue(const String& value) {
    SetBytes(value);
}

void TBinaryField::SetVarValue(const Variant& value) {
    // A non-array variant is stored as the bytes of its text form.
    if (!value.IsArray()) {
        SetBytes(VarToStr(value));
        return;
    }
    String bytes;
    // Each element of the array's first dimension, from its low to its high bound, becomes one
    // byte.
    for (Integer i = VarArrayLowBound(value, 1); i <= VarArrayHighBound(value, 1); ++i)
        bytes.push_back(static_cast<char>(value.GetElement({i}).AsByte()));
    SetBytes(bytes);
}

void TBinaryField::GetText(String& text, bool) const {
    // The bytes are never shown as text, only as a placeholder.
    text = DataType() == TFieldType::ftVarBytes ? "(VarBytes)" : "(Bytes)";
}

TBytesField::TBytesField(TComponent* owner) : TBinaryField(owner) {
    SetDataType(TFieldType::ftBytes);
    // Fixed-length storage, 16 bytes by default.
    SetSize(16);
}

bool TBytesField::GetBytes(String& bytes) const {
    // Always returns exactly Size() bytes, including any zero padding.
    bytes.assign(static_cast<std::size_t>(Size()), '\0');
    return GetData(bytes.data());
}

void TBytesField::SetBytes(const String& bytes) {
    String buffer(static_cast<std::size_t>(Size()), '\0');
    // Longer input is cut to Size() and shorter input is padded with zeros. Example: 3 bytes into
    // a 16-byte field store those 3, then 13 zeros, and reading back gives all 16.
    std::memcpy(buffer.data(), bytes.data(), std::min(bytes.size(), buffer.size()));
    SetData(buffer.data());
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBinaryField(owner) {
    SetDataType(TFieldType::ftVarBytes);
    SetSize(16);
}

bool TVarBytesField::GetBytes(String& bytes) const {
    // The layout is a 2-byte length in host byte order, followed by Size() data bytes.
    String buffer(static_cast<std::size_t>(Size()) + 2, '\0');
    if (!GetData(buffer.data())) return false;
    Word len;
    std::memcpy(&len, buffer.data(), 2);
    // The stored length is clamped to Size() so the copy stays inside the buffer.
    if (len > Size()) len = static_cast<Word>(Size());
    bytes.assign(buffer.data() + 2, len);
    return true;
}

void TVarBytesField::SetBytes(const String& bytes) {
    String buffer(static_cast<std::size_t>(Size()) + 2, '\0');
    // The length is capped at Size(). Example: "abc" in a 16-byte field stores length 3 in an
    // 18-byte buffer.
    Word len = static_cast<Word>(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(Size())));
    std::memcpy(buffer.data(), &len, 2);
    std::memcpy(buffer.data() + 2, bytes.data(), len);
    SetData(buffer.data());
}

// ---------------------------------------------------------------- TVariantField
TVariantField::TVariantField(TComponent* owner) : TField(owner) {
    SetDataType(TFieldType::ftVariant);
}

Variant TVariantField::GetAsVariant() const {
    Variant v;
    // The stored variant is returned whole, and a null field gives Null.
    return GetData(&v) ? v : Null();
}

String TVariantField::GetAsString() const {
    return VarToStr(GetAsVariant());
}

Integer TVariantField::GetAsInteger() const {
    Variant v = GetAsVariant();
    // The typed getters map a null variant to 0, an empty value or false. Any other value uses the
    // variant's own conversion.
    return v.IsNull() ? 0 : v.AsInteger();
}

Int64 TVariantField::GetAsLargeInt() const {
    Variant v = GetAsVariant();
    return v.IsNull() ? 0 : v.AsInt64();
}

Double TVariantField::GetAsFloat() const {
    Variant v = GetAsVariant();
    return v.IsNull() ? 0 : v.AsDouble();
}

Currency TVariantField::GetAsCurrency() const {
    Variant v = GetAsVariant();
    return v.IsNull() ? Currency() : v.AsCurrency();
}

bool TVariantField::GetAsBoolean() const {
    Variant v = GetAsVariant();
    return v.IsNull() ? false : v.AsBoolean();
}

TDateTime TVariantField::GetAsDateTime() const {
    Variant v = GetAsVariant();
    return v.IsNull() ? 0 : v.AsDateTime();
}

void TVariantField::SetVarValue(const Variant& value) {
    // The variant itself is passed to SetData. The other setters wrap their value in a Variant and
    // come here.
    SetData(&value);
}
void TVariantField::SetAsStringValue(const String& value) {
    SetVarValue(Variant(value));
}
void TVariantField::SetAsIntegerValue(Integer value) {
    SetVarValue(Variant(value));
}
void TVariantField::SetAsLargeIntValue(Int64 value) {
    SetVarValue(Variant(static_cast<long long>(value)));
}
void TVariantField::SetAsFloatValue(Double value) {
    SetVarValue(Variant(value));
}
void TVariantField::SetAsCurrencyValue(Currency value) {
    SetVarValue(Variant(value));
}
void TVariantField::SetAsBooleanValue(bool value) {
    SetVarValue(Variant(value));
}
void TVariantField::SetAsDateTimeValue(TDateTime value) {
    SetVarValue(Variant::FromDate(value));
}

// ---------------------------------------------------------------- Blobs
TBlobField::TBlobField(TComponent* owner) : TField(owner) {
    SetDataType(TFieldType::ftBlob);
}

void TBlobField::CheckTypeSize(Integer size) const {
    // Only negative sizes are rejected, since blobs have no upper bound here.
    if (size < 0) DatabaseError(SInvalidFieldSize);
}

String TBlobField::GetAsString() const {
    String s;
    return GetStringValue(s) ? s : String();
}

Variant TBlobField::GetAsVariant() const {
    String s;
    return GetStringValue(s) ? Variant(std::move(s)) : Null();
}

void TBlobField::SetAsStringValue(const String& value) {
    // SetData receives the String object itself, unlike TStringField, which passes a fixed-size
    // character buffer.
    SetData(&value);
}
void TBlobField::SetVarValue(const Variant& value) {
    SetAsStringValue(VarToStr(value));
}
void TBlobField::GetText(String& text, bool) const {
    // Only the case differs, "(Blob)" for null and "(BLOB)" when data is present.
    text = IsNull() ? "(Blob)" : "(BLOB)";
}

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) {
    SetDataType(TFieldType::ftMemo);
}

void TMemoField::GetText(String& text, bool) const {
    // Memo text is shown as it is stored, unlike the blob placeholder.
    text = GetAsString();
}

// ---------------------------------------------------------------- Field classes
TField* CreateFieldOfType(TFieldType dataType, TComponent* owner) {
    using FT = TFieldType;
    TField* field = nullptr;
    // Several types share one class. Fixed-char and GUID fields are TStringField with FixedChar on
    // or Size 38, and blob and memo variants map to TBlobField or TMemoField.
    switch (dataType) {
    case FT::ftString:
        field = new TStringField(owner);
        break;
    case FT::ftFixedChar: {
        auto* f = new TStringField(owner);
        f->SetFixedChar(true);
        field = f;
        break;
    }
    case FT::ftGuid: {
        auto* f = new TStringField(owner);
        f->SetSize(38);
        field = f;
        break;
    }
    case FT::ftWideString:
        field = new TWideStringField(owner);
        break;
    case FT::ftSmallint:
        field = new TSmallintField(owner);
        break;
    case FT::ftInteger:
        field = new TIntegerField(owner);
        break;
    case FT::ftWord:
        field = new TWordField(owner);
        break;
    case FT::ftAutoInc:
        field = new TAutoIncField(owner);
        break;
    case FT::ftLargeint:
        field = new TLargeintField(owner);
        break;
    case FT::ftBoolean:
        field = new TBooleanField(owner);
        break;
    case FT::ftFloat:
        field = new TFloatField(owner);
        break;
    case FT::ftCurrency:
        field = new TCurrencyField(owner);
        break;
    case FT::ftBCD:
        field = new TBCDField(owner);
        break;
    case FT::ftDate:
        field = new TDateField(owner);
        break;
    case FT::ftTime:
        field = new TTimeField(owner);
        break;
    case FT::ftDateTime:
        field = new TDateTimeField(owner);
        break;
    case FT::ftBytes:
        field = new TBytesField(owner);
        break;
    case FT::ftVarBytes:
        field = new TVarBytesField(owner);
        break;
    case FT::ftVariant:
        field = new TVariantField(owner);
        break;
    case FT::ftBlob:
    case FT::ftGraphic:
    case FT::ftTypedBinary:
    case FT::ftOraBlob:
        field = new TBlobField(owner);
        break;
    case FT::ftMemo:
    case FT::ftFmtMemo:
    case FT::ftOraClob:
        field = new TMemoField(owner);
        break;
    default:
        // An unsupported type gives nullptr, and no field object is created.
        return nullptr;
    }
    // The constructor's default type is overwritten with the requested one. For example, an
    // ftGraphic field reports ftGraphic rather than ftBlob, and ftFixedChar stays ftFixedChar.
    field->SetDataType(dataType);
    return field;
}

bool FieldClassExists(TFieldType dataType) {
    // The listed types give false, and every other type gives true.
    switch (dataType) {
    case TFieldType::ftUnknown:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftCursor:
    case TFieldType::ftADT:
    case TFieldType::ftArray:
    case TFieldType::ftReference:
    case TFieldType::ftDataSet:
    case TFieldType::ftInterface:
    case TFieldType::ftIDispatch:
    case TFieldType::ftTimeStamp:
    case TFieldType::ftFMTBcd:
        return false;
    default:
        return true;
    }
}

} // namespace plat
