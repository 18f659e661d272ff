#pragma once
// Exceptions, format settings, string and number routines of the platform layer.
// Text is UTF-8 (String) unless a routine says otherwise; positions are 1-based where the
// platform's routines are (Pos, Copy, Delete, Insert) and count bytes, while the Utf8* routines
// count characters.

#include <concepts>
#include <exception>
#include <type_traits>
#include <initializer_list>
#include <string_view>

#include "platform/runtime/Currency.h"
#include "platform/runtime/System.h"

namespace plat {

// ---------------------------------------------------------------- Format arguments
// One argument of Format and of the formatted exception constructors (the platform's
// "array of const"). A specifier that does not match its argument's kind raises EConvertError.
struct FormatArg {
    enum class Kind { Integer, Int64, UInt64, Float, String, WideString, Pointer, Boolean, Char, Currency };
    Kind kind;
    Int64 i = 0;
    UInt64 u = 0;
    Extended f = 0;
    String s;
    WideString w;
    const void* p = nullptr;
    bool b = false;
    Currency c;

    FormatArg(int v) : kind(Kind::Integer), i(v) {}
    FormatArg(unsigned v) : kind(Kind::Int64), i(v) {}
    FormatArg(long v) : kind(Kind::Int64), i(v) {}
    FormatArg(long long v) : kind(Kind::Int64), i(v) {}
    FormatArg(unsigned long v) : kind(Kind::UInt64), u(v) {}
    FormatArg(unsigned long long v) : kind(Kind::UInt64), u(v) {}
    FormatArg(short v) : kind(Kind::Integer), i(v) {}
    FormatArg(unsigned short v) : kind(Kind::Integer), i(v) {}
    FormatArg(signed char v) : kind(Kind::Integer), i(v) {}
    FormatArg(unsigned char v) : kind(Kind::Integer), i(v) {}
    FormatArg(float v) : kind(Kind::Float), f(v) {}
    FormatArg(double v) : kind(Kind::Float), f(v) {}
    FormatArg(long double v) : kind(Kind::Float), f(v) {}
    FormatArg(const char* v) : kind(Kind::String), s(v ? v : "") {}
    FormatArg(const String& v) : kind(Kind::String), s(v) {}
    FormatArg(std::string_view v) : kind(Kind::String), s(v) {}
    FormatArg(const WideString& v) : kind(Kind::WideString), w(v) {}
    FormatArg(const void* v) : kind(Kind::Pointer), p(v) {}
    FormatArg(bool v) : kind(Kind::Boolean), b(v) {}
    FormatArg(char v) : kind(Kind::Char), s(1, v) {}
    FormatArg(Currency v) : kind(Kind::Currency), c(v) {}
};
using FormatArgs = std::initializer_list<FormatArg>;

// Format with the platform's specifiers: %d %u %x %s %f %g %e %n %m %p, index ("%1:s"),
// "-" (left-justify), width, ".precision" and "*". Patterns are parsed here, never handed to printf.
String Format(std::string_view fmt, FormatArgs args);

// ---------------------------------------------------------------- Exceptions
class Exception : public TObject, public std::exception {
public:
    explicit Exception(String msg = String()) : FMessage(std::move(msg)) { UpdateWhat(); }
    Exception(std::string_view fmt, FormatArgs args) : FMessage(Format(fmt, args)) { UpdateWhat(); }
    // The library's own words for what failed; dialogs show it with the detail below it.
    const String& Message() const { return FMessage; }
    void SetMessage(const String& msg) {
        FMessage = msg;
        UpdateWhat();
    }
    // The message followed by the detail ("There's no connection to database: no such table:
    // facts"): a program that prints what() must not tell its user less than the dialog does.
    const char* what() const noexcept override { return FWhat.c_str(); }
    // The cause in its own words ("no such table: facts"), when the message says what failed in
    // the terms of the layer that raised it; empty when there is none. Error boxes show it under
    // the message.
    const String& Detail() const { return FDetail; }
    void SetDetail(const String& detail) {
        FDetail = detail;
        UpdateWhat();
    }

private:
    void UpdateWhat();

    String FMessage;
    String FDetail;
    String FWhat;
};

// The text of a failure as the cause of another: its message, and its own detail on the lines
// below.
String CauseText(const std::exception& cause);

#define PLAT_DECLARE_EXCEPTION(Name, Base)                                                                   \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
    }

PLAT_DECLARE_EXCEPTION(EAbort, Exception);
PLAT_DECLARE_EXCEPTION(EConvertError, Exception);
PLAT_DECLARE_EXCEPTION(EVariantError, Exception);
PLAT_DECLARE_EXCEPTION(EInvalidCast, Exception);
PLAT_DECLARE_EXCEPTION(EInvalidOperation, Exception);
PLAT_DECLARE_EXCEPTION(EInvalidPointer, Exception);
PLAT_DECLARE_EXCEPTION(EOutOfMemory, Exception);
PLAT_DECLARE_EXCEPTION(EInOutError, Exception);
PLAT_DECLARE_EXCEPTION(EExternal, Exception);
PLAT_DECLARE_EXCEPTION(EIntError, EExternal);
PLAT_DECLARE_EXCEPTION(EDivByZero, EIntError);
PLAT_DECLARE_EXCEPTION(ERangeError, EIntError);
PLAT_DECLARE_EXCEPTION(EIntOverflow, EIntError);
PLAT_DECLARE_EXCEPTION(EMathError, EExternal);
PLAT_DECLARE_EXCEPTION(EInvalidOp, EMathError);
PLAT_DECLARE_EXCEPTION(EZeroDivide, EMathError);
PLAT_DECLARE_EXCEPTION(EOverflow, EMathError);
PLAT_DECLARE_EXCEPTION(EUnderflow, EMathError);
PLAT_DECLARE_EXCEPTION(EListError, Exception);
PLAT_DECLARE_EXCEPTION(EStringListError, Exception);
PLAT_DECLARE_EXCEPTION(EBitsError, Exception);
PLAT_DECLARE_EXCEPTION(EComponentError, Exception);
PLAT_DECLARE_EXCEPTION(EStreamError, Exception);
PLAT_DECLARE_EXCEPTION(EFCreateError, EStreamError);
PLAT_DECLARE_EXCEPTION(EFOpenError, EStreamError);
PLAT_DECLARE_EXCEPTION(EFilerError, EStreamError);
PLAT_DECLARE_EXCEPTION(EReadError, EFilerError);
PLAT_DECLARE_EXCEPTION(EWriteError, EFilerError);
PLAT_DECLARE_EXCEPTION(EClassNotFound, EFilerError);
PLAT_DECLARE_EXCEPTION(EPropertyError, Exception);
PLAT_DECLARE_EXCEPTION(EDatabaseError, Exception);

// Raises EAbort, the silent exception.
[[noreturn]] void Abort();

// ---------------------------------------------------------------- Format settings
// One global record with deterministic English defaults ('.' decimal, ',' thousands). An
// application may call LoadSystemFormatSettings at start; tests set the fields they rely on.
struct TFormatSettings {
    Byte CurrencyFormat = 0; // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    Byte NegCurrFormat = 0;  // 0 "($1)" ... 15, as the platform numbers them
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    Byte CurrencyDecimals = 2;
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char ListSeparator = ',';
    String CurrencyString = "$";
    String ShortDateFormat = "M/d/yyyy";
    String LongDateFormat = "dddd, mmmm d, yyyy";
    String TimeAMString = "AM";
    String TimePMString = "PM";
    String ShortTimeFormat = "h:nn AMPM";
    String LongTimeFormat = "h:nn:ss AMPM";
    String ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    String LongMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
    String ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    String LongDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    Word TwoDigitYearCenturyWindow = 50;
};

extern TFormatSettings FormatSettings;
void ResetFormatSettings();      // back to the defaults above
void LoadSystemFormatSettings(); // from the process locale (ICU)

// ---------------------------------------------------------------- Strings
String Trim(std::string_view s); // drops characters <= ' ' at both ends
String TrimLeft(std::string_view s);
String TrimRight(std::string_view s);
String UpperCase(std::string_view s); // ASCII only
String LowerCase(std::string_view s);
String AnsiUpperCase(std::string_view s); // full Unicode case mapping
String AnsiLowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b); // ignores ASCII case
int CompareText(std::string_view a, std::string_view b);
int CompareStr(std::string_view a, std::string_view b);
// One collation for the whole system (ICU root locale): AnsiCompareText ignores case,
// AnsiCompareStr is the same order with case as a tie-break, so a list sorted with one is
// searchable with the other.
int AnsiCompareText(std::string_view a, std::string_view b);
int AnsiCompareStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
// The collation key of AnsiCompareText: two texts have equal keys exactly when AnsiCompareText
// finds them equal, and keys compared bytewise are in AnsiCompareText's order. For hashing and
// sorting many texts without a collator call per comparison.
String AnsiSortKeyText(std::string_view s);

enum class TReplaceFlag { rfReplaceAll, rfIgnoreCase };
using TReplaceFlags = Set<TReplaceFlag>;
String StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                     TReplaceFlags flags);

int Pos(std::string_view sub, std::string_view s); // 1-based, 0 when absent
int PosEx(std::string_view sub, std::string_view s, int offset = 1);
String Copy(std::string_view s, int index, int count); // 1-based, clamped
void Delete(String& s, int index, int count);
void Insert(std::string_view source, String& s, int index);
String StringOfChar(char c, int count);
String QuotedStr(std::string_view s); // 'it''s'
String AnsiQuotedStr(std::string_view s, char quote);
String AnsiDequotedStr(std::string_view s, char quote);

// Character-aware helpers: counts and cuts never split a UTF-8 sequence.
int Utf8Length(std::string_view s);
String Utf8Copy(std::string_view s, int index, int count); // 1-based character positions
// Appends the UTF-8 bytes of one code point (the caller keeps it within 0..0x10FFFF).
void AppendUtf8(String& out, char32_t cp);

WideString Utf8ToWide(std::string_view s);
String WideToUtf8(std::u16string_view s);
String Utf8ToCp1252(std::string_view s); // '?' for what Windows-1252 cannot hold
String Cp1252ToUtf8(std::string_view s);

// ---------------------------------------------------------------- Conversions
String IntToStr(Int64 v);
String UIntToStr(UInt64 v);
// Hex digits of the value's own width, as the platform's overloads give: an Integer -1 is
// "FFFFFFFF", an Int64 -1 sixteen F's. At least `digits` digits.
String IntToHex(Int64 v, int digits);
String IntToHex(UInt64 bits, int width, int digits);
template <std::integral T> String IntToStr(T v) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8)
        return UIntToStr(v);
    else
        return IntToStr(static_cast<Int64>(v));
}
template <std::integral T> String IntToHex(T v, int digits) {
    if constexpr (sizeof(T) <= 4)
        return IntToHex(static_cast<UInt64>(static_cast<uint32_t>(v)), 32, digits);
    else
        return IntToHex(static_cast<UInt64>(v), 64, digits);
}
Integer StrToInt(std::string_view s); // EConvertError "'x' is not a valid integer value"
Integer StrToIntDef(std::string_view s, Integer def);
bool TryStrToInt(std::string_view s, Integer& v);
Int64 StrToInt64(std::string_view s);
Int64 StrToInt64Def(std::string_view s, Int64 def);
bool TryStrToInt64(std::string_view s, Int64& v);
Extended StrToFloat(std::string_view s); // uses FormatSettings.DecimalSeparator
Extended StrToFloatDef(std::string_view s, Extended def);
bool TryStrToFloat(std::string_view s, Extended& v);
bool TryStrToFloat(std::string_view s, double& v);
Currency StrToCurr(std::string_view s);
bool TryStrToCurr(std::string_view s, Currency& v);
String BoolToStr(bool b, bool useBoolStrs = false); // "-1"/"0", or "True"/"False"
bool StrToBool(std::string_view s);

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
String FloatToStr(Extended v); // general, 15 significant digits
String FloatToStrF(Extended v, TFloatFormat format, int precision, int digits);
// The shortest text that reads back as the same double, with "." and no thousands separator,
// whatever the format settings: the form numbers take in XML (xsd:double). Infinities are "INF"
// and "-INF", a NaN is "NaN".
String FloatToStrInvariant(double v);
String CurrToStr(Currency v);
String CurrToStrF(Currency v, TFloatFormat format, int digits);
// Patterns with up to three ';' sections, '0' '#' '.' ',' 'E+' 'E-' and quoted literals;
// halves of the last shown digit round away from zero. The value is first taken to 18
// significant digits, so a double stored just below a half (2.675 is 2.67499999999999982)
// rounds down, while exact halves (2.5, 0.125) round away from zero.
String FormatFloat(std::string_view format, Extended v);
String FormatCurr(std::string_view format, Currency v);

// ---------------------------------------------------------------- Numbers
Int64 Round(Extended v); // halves to even; EInvalidOp when out of the Int64 range
Int64 Trunc(Extended v); // toward zero; EInvalidOp when out of range
Extended Frac(Extended v);
Extended Int(Extended v);
Integer MulDiv(Integer number, Integer numerator,
               Integer denominator); // 64-bit product, rounded; -1 on a zero divisor
Extended Power(Extended base, Extended exponent);
Extended IntPower(Extended base, Integer exponent);
Extended Ln(Extended v);
Extended LogN(Extended base, Extended v);
Extended Log10(Extended v);
bool IsNan(double v);
bool IsInfinite(double v);
// Multiplies without wrapping; false when the product does not fit.
bool CheckedMulU64(UInt64 a, UInt64 b, UInt64& product);

// Exact load and store of the 10-byte extended format (64-bit mantissa, 15-bit exponent, sign).
// Encodings no FPU produces (unnormals, pseudo-infinities) come only from damaged data and load as NaN.
void ExtendedToBytes(Extended v, Byte out[10]);
Extended BytesToExtended(const Byte in[10]);
// The 10 bytes as a value type, for records that hold an extended in its stored form.
struct Extended10 {
    Byte Bytes[10] = {};
    static Extended10 From(Extended v) {
        Extended10 e;
        ExtendedToBytes(v, e.Bytes);
        return e;
    }
    Extended Value() const { return BytesToExtended(Bytes); }
};

// ---------------------------------------------------------------- Files and paths
bool FileExists(const String& path);
bool DirectoryExists(const String& path);
bool DeleteFile(const String& path);
bool RenameFile(const String& oldName, const String& newName); // never replaces an existing file
String ExtractFileName(const String& path);
String ExtractFilePath(const String& path); // with the trailing '/'
String ExtractFileExt(const String& path);  // with the '.'
String ChangeFileExt(const String& path, const String& ext);
String IncludeTrailingPathDelimiter(const String& path);
String ExcludeTrailingPathDelimiter(const String& path);
String GetTempDir();

} // namespace plat
