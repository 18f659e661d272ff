// Text to number and number to text: integers, floats with the settings' decimal separator,
// currency, booleans.

#include <charconv>
#include <climits>
#include <cmath>

#include "platform/runtime/SysUtils.h"

namespace plat {

String IntToStr(Int64 v) {
    return std::to_string(v);
}

String UIntToStr(UInt64 v) {
    return std::to_string(v);
}

// Keeps only the low `width` bits, then emits hex digits from the lowest upward, inserting each at
// the front; the do-while makes zero give "0". Example: all bits set with width 16 gives "FFFF",
// and then digits 6 gives "00FFFF".
String IntToHex(UInt64 bits, int width, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    // A shift by 64 would be undefined, so widths of 64 or more keep every bit; width 0 masks
    // everything and yields "0".
    if (width < 64) bits &= (UInt64(1) << width) - 1;
    String s;
    do {
        s.insert(s.begin(), hex[bits & 0xF]);
        bits >>= 4;
    } while (bits);
    if (digits > static_cast<int>(s.size()) && digits <= 64)
        s.insert(0, static_cast<std::size_t>(digits) - s.size(), '0');
    return s;
}

// A negative value is printed as its 64-bit two's-complement pattern, so -1 gives sixteen F
// digits.
String IntToHex(Int64 v, int digits) {
    return IntToHex(static_cast<UInt64>(v), 64, digits);
}

namespace {

// The platform's integer syntax: leading blanks, a sign, then decimal digits or a hex number
// after '$', 'x' or '0x'. Hex may fill the whole unsigned width and wraps into the signed type.
bool ParseInteger(std::string_view s, int bits, Int64& out) {
    std::size_t i = 0;
    // Only spaces are skipped, and only before the number; any other character, including a
    // trailing blank, fails the digit loop.
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // An empty text, a lone sign or a lone prefix has no digits and is rejected.
    if (i >= s.size()) return false;
    // Decimal limits allow one more unit on the negative side: for 32 bits that is 2147483647, or
    // 2147483648 after '-'. Hex allows every bit of the width, for example 0xFFFFFFFF.
    const UInt64 limit =
        hex ? (bits == 64 ? ~UInt64(0) : (UInt64(1) << bits) - 1) : (UInt64(1) << (bits - 1)) - (neg ? 0 : 1);
    UInt64 v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        const unsigned base = hex ? 16 : 10;
        // Tests v*base+d <= limit without overflowing. Example with limit 2147483647: v=214748364
        // accepts d=7, since (2147483647-7)/10 = 214748364, but rejects d=8, since the quotient is
        // 214748363.
        if (v > (limit - d) / base) return false;
        v = v * base + d;
    }
    if (hex) {
        // $FFFFFFFF is -1 as an Integer
        if (bits == 32)
            v = static_cast<UInt64>(static_cast<Int64>(static_cast<int32_t>(static_cast<uint32_t>(v))));
        out = static_cast<Int64>(v);
        // A sign before a hex number negates the wrapped value, so "-$FFFFFFFF" reads as 1.
        if (neg) out = static_cast<Int64>(UInt64(0) - static_cast<UInt64>(out));
        return true;
    }
    // Negating in unsigned arithmetic lets the most negative value, whose magnitude equals the
    // limit, come out without signed overflow.
    out = neg ? static_cast<Int64>(UInt64(0) - v) : static_cast<Int64>(v);
    return true;
}

// Never returns, so the callers below need no return value after calling it.
[[noreturn]] void NotInteger(std::string_view s) {
    throw EConvertError("'" + String(s) + "' is not a valid integer value");
}

} // namespace

bool TryStrToInt(std::string_view s, Integer& v) {
    Int64 r;
    if (!ParseInteger(s, 32, r)) return false;
    v = static_cast<Integer>(r);
    return true;
}

Integer StrToInt(std::string_view s) {
    Integer v;
    if (!TryStrToInt(s, v)) NotInteger(s);
    return v;
}

// Falls back to def on any text that TryStrToInt rejects, including an out-of-range one.
Integer StrToIntDef(std::string_view s, Integer def) {
    Integer v;
    return TryStrToInt(s, v) ? v : def;
}

bool TryStrToInt64(std::string_view s, Int64& v) {
    return ParseInteger(s, 64, v);
}

Int64 StrToInt64(std::string_view s) {
    Int64 v;
    if (!TryStrToInt64(s, v)) NotInteger(s);
    return v;
}

Int64 StrToInt64Def(std::string_view s, Int64 def) {
    Int64 v;
    return TryStrToInt64(s, v) ? v : def;
}

// ---------------------------------------------------------------- floats
namespace {

// The platform's float syntax: blanks around, a sign, digits with one decimal separator (the
// settings' one), an optional exponent; no thousand separators. Returns the text in C syntax,
// or empty when it is not a number. INF and NAN are accepted, as FloatToStr writes them.
String NormalizeFloatText(std::string_view s, bool& special, Extended& specialValue) {
    special = false;
    std::size_t b = 0, e = s.size();
    // Blanks are trimmed at both ends here, unlike in the integer syntax.
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    s = s.substr(b, e - b);
    String out;
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        out += s[i++];
    }
    std::string_view rest = s.substr(i);
    // The special words are matched case-insensitively and only as the whole rest of the text, so
    // "Infinity" is not accepted.
    if (rest.size() == 3 && SameText(rest, "INF")) {
        special = true;
        specialValue = neg ? -HUGE_VALL : HUGE_VALL;
        // The returned text is not parsed; the special flag tells the caller to use specialValue.
        return "inf";
    }
    if (rest.size() == 3 && SameText(rest, "NAN")) {
        special = true;
        // The sign is ignored for NAN.
        specialValue = NAN;
        return "nan";
    }
    int mantissaDigits = 0;
    bool point = false;
    // The separator is read from the settings on every call and translated to '.', so with ',' as
    // separator "1,5" becomes "1.5".
    const char dec = FormatSettings.DecimalSeparator;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            out += c;
            ++mantissaDigits;
        } else if (c == dec && !point) {
            point = true;
            out += '.';
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) return String();
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        out += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
        int expDigits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++expDigits)
            out += s[i];
        // An exponent mark needs digits, so "1e" and "1e+" are rejected.
        if (expDigits == 0) return String();
    }
    // Any leftover character rejects the whole text, for example "12abc".
    if (i != s.size()) return String();
    return out;
}

} // namespace

bool TryStrToFloat(std::string_view s, Extended& v) {
    bool special;
    Extended sv = 0;
    String text = NormalizeFloatText(s, special, sv);
    if (special) {
        v = sv;
        return true;
    }
    if (text.empty()) return false;
    const char* first = text.data();
    // from_chars takes a leading '-' but not a '+', so a '+' is skipped here.
    if (*first == '+') ++first;
    Extended r = 0;
    auto res = std::from_chars(first, text.data() + text.size(), r);
    if (res.ptr != text.data() + text.size()) return false;
    // An out-of-range result with a negative exponent, such as "1e-5000", is an underflow and
    // reads as 0; "1e5000" fails.
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is not a value.
        bool tiny = text.find('e') != String::npos && text.find("e-") != String::npos;
        if (!tiny) return false;
        r = 0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    v = r;
    return true;
}

bool TryStrToFloat(std::string_view s, double& v) {
    Extended e;
    if (!TryStrToFloat(s, e)) return false;
    // A finite value too large for a double fails rather than becoming infinity; INF and NAN pass
    // through.
    if (std::isfinite(e) && std::fabs(e) > static_cast<Extended>(__DBL_MAX__)) return false;
    v = static_cast<double>(e);
    return true;
}

Extended StrToFloat(std::string_view s) {
    Extended v;
    if (!TryStrToFloat(s, v)) throw EConvertError("'" + String(s) + "' is not a valid floating point value");
    return v;
}

Extended StrToFloatDef(std::string_view s, Extended def) {
    Extended v;
    return TryStrToFloat(s, v) ? v : def;
}

// Exact decimal reading: the digits never pass through a binary float, so "0.1" is exactly
// 1000 ten-thousandths. A fifth decimal rounds halves to even, as the platform's conversion does.
bool TryStrToCurr(std::string_view s, Currency& v) {
    bool special;
    Extended sv;
    String text = NormalizeFloatText(s, special, sv);
    // INF and NAN are not currency values.
    if (special || text.empty()) return false;
    std::size_t i = 0;
    bool neg = false;
    if (text[i] == '+' || text[i] == '-') neg = text[i++] == '-';
    String digits;
    int pointPos = -1;
    // pointPos counts the digits before the separator; the exponent letter ends the mantissa.
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] == '.')
            pointPos = static_cast<int>(digits.size());
        else
            digits += text[i];
    }
    if (pointPos < 0) pointPos = static_cast<int>(digits.size());
    long long exp10 = 0;
    if (i < text.size()) {
        // The '+' after 'e' is skipped because from_chars rejects it.
        auto res =
            std::from_chars(text.data() + i + 1 + (text[i + 1] == '+'), text.data() + text.size(), exp10);
        // An exponent too long to read counts as a huge negative one, which rounds to zero, unless
        // it is positive, which fails.
        if (res.ec != std::errc()) {
            if (text[i + 1] != '-') return false;
            exp10 = -100000; // far below the smallest currency unit
        }
        if (exp10 > 100000) return false;
    }
    // value = 0.digits x 10^(pointPos + exp10); scale to ten-thousandths.
    std::size_t lead = digits.find_first_not_of('0');
    // Zero digits give zero whatever the sign or exponent, so "-0" is zero.
    if (lead == String::npos) {
        v = Currency();
        return true;
    }
    // Counts the digits of the result in ten-thousandths. Example "12.345": digits 12345, pointPos
    // 2, lead 0, so intLen 6 and mag 123450.
    long long intLen = pointPos + exp10 + 4 - static_cast<long long>(lead); // digits before the unit point
    digits.erase(0, lead);
    // More than 19 integral digits cannot fit an Int64; 19-digit values are checked against the
    // limit below.
    if (intLen > 19) return false;
    // 128 bits hold any 19 digits, so the scaling loop cannot overflow; positions past the last
    // digit add zeros.
    unsigned __int128 mag = 0;
    for (long long k = 0; k < intLen; ++k)
        mag = mag * 10 + (k < static_cast<long long>(digits.size())
                              ? static_cast<unsigned>(digits[static_cast<std::size_t>(k)] - '0')
                              : 0u);
    // Rounding by the digits below the unit: above, below or exactly half.
    int cmp = -1;
    // When intLen is negative, every digit lies below half a unit and cmp stays -1. Example
    // "0.00015": intLen 1, mag 1, the next digit is '5' with nothing after it, and the odd mag
    // rounds up to 2.
    if (intLen >= 0 && intLen < static_cast<long long>(digits.size())) {
        const std::size_t at = static_cast<std::size_t>(intLen);
        const char first = digits[at];
        const bool restNonZero = digits.find_first_not_of('0', at + 1) != String::npos;
        cmp = first > '5' || (first == '5' && restNonZero) ? 1 : first == '5' ? 0 : -1;
    }
    if (cmp > 0 || (cmp == 0 && (mag & 1))) ++mag;
    // The negative side reaches magnitude 2^63, the most negative Int64; the positive side stops
    // one short.
    const unsigned __int128 limit = neg ? (unsigned __int128)1 << 63 : ((unsigned __int128)1 << 63) - 1;
    if (mag > limit) return false;
    v = Currency::FromRaw(neg ? static_cast<Int64>(UInt64(0) - static_cast<UInt64>(mag))
                              : static_cast<Int64>(mag));
    return true;
}

Currency StrToCurr(std::string_view s) {
    Currency v;
    if (!TryStrToCurr(s, v)) throw EConvertError("'" + String(s) + "' is not a valid floating point value");
    return v;
}

String BoolToStr(bool b, bool useBoolStrs) {
    if (useBoolStrs) return b ? "True" : "False";
    // Without the word strings, true is written as "-1".
    return b ? "-1" : "0";
}

bool StrToBool(std::string_view s) {
    String t = Trim(s);
    if (SameText(t, "True")) return true;
    if (SameText(t, "False")) return false;
    Extended v;
    // Any other number counts, nonzero being true, so "-1" and "2.5" give true; the separator
    // comes from the settings.
    if (TryStrToFloat(t, v)) return v != 0;
    throw EConvertError("'" + String(s) + "' is not a valid boolean value");
}

} // namespace plat
