// Float and currency to text: the decimal digit record, FloatToStr/FloatToStrF, CurrToStr and
// the pattern formatter FormatFloat/FormatCurr.
//
// Rounding. A binary value is first turned into 18 significant decimal digits, correctly
// rounded (the extended type holds a little more than 18 digits), and every later rounding
// works on that digit string with halves away from zero. So 2.5 shows as "3" with pattern "0",
// while the double nearest 2.675 is 2.67499999999999982 to 18 digits and shows as "2.67" with
// "0.00": the value that was stored really is below the half, and we do not invent digits it
// does not have. Values that are exact halves in binary (0.125, 2.5) round away from zero.
// Currency values are converted exactly.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/runtime/SysUtils.h"
#include "platform/runtime/SysUtilsDecimal.h"

namespace plat {
namespace detail {

// Scientific output with 17 digits after the point gives 18 significant digits, e.g.
// "1.23450000000000000e+02" for 123.45. Only the digits before 'e' are kept, which skips the
// point. Trailing zeros are stripped. Because the record reads 0.d1d2..., the exponent is raised
// by one: digits "12345", exp10 2, Exponent 3.
TFloatRec FloatToDecimal(Extended v) {
    TFloatRec rec;
    if (std::isnan(v)) {
        rec.kind = TFloatRec::Kind::Nan;
        return rec;
    }
    if (std::isinf(v)) {
        rec.kind = v < 0 ? TFloatRec::Kind::NegInf : TFloatRec::Kind::PosInf;
        // Negative is set for -infinity as well as the kind. FormatDecimal goes by the kind.
        rec.Negative = v < 0;
        return rec;
    }
    // Both +0 and -0 give the default record, so a zero never keeps its sign.
    if (v == 0) return rec;
    char buf[64];
    // Most values held in an extended are doubles; the double conversion gives the same digits
    // (both are exact binary values) and is many times faster.
    const double asDouble = static_cast<double>(v);
    // The round trip through double is exact only when the extended value fits a double. Otherwise
    // the extended overload formats it.
    auto res = static_cast<Extended>(asDouble) == v
                   ? std::to_chars(buf, buf + sizeof buf, asDouble, std::chars_format::scientific, 17)
                   : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 17);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t i = 0;
    if (!text.empty() && text[0] == '-') {
        rec.Negative = true;
        i = 1;
    }
    String digits;
    for (; i < text.size() && text[i] != 'e'; ++i)
        if (text[i] >= '0' && text[i] <= '9') digits += text[i];
    int exp10 = 0;
    if (i < text.size()) {
        std::string_view e = text.substr(i + 1);
        if (!e.empty() && e[0] == '+') e.remove_prefix(1);
        std::from_chars(e.data(), e.data() + e.size(), exp10);
    }
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    std::size_t lead = digits.find_first_not_of('0');
    // All digits were zeros and the trailing strip emptied the string, so the result is the zero
    // record.
    if (lead == String::npos) return TFloatRec();
    rec.Digits = digits.substr(lead);
    // Leading zeros that are skipped lower the exponent by one each.
    rec.Exponent = exp10 + 1 - static_cast<int>(lead);
    return rec;
}

// The raw value is taken as ten-thousandths, so the exponent is the digit count minus 4. Raw 12345
// gives "12345" with Exponent 1, i.e. 1.2345. Raw 5 gives Exponent -3, i.e. 0.0005. Trailing zeros
// are stripped only after the exponent is fixed, so they still count toward it.
TFloatRec CurrToDecimal(Currency c) {
    TFloatRec rec;
    if (c.Raw == 0) return rec;
    rec.Negative = c.Raw < 0;
    // The magnitude is negated in unsigned arithmetic, so no signed overflow can occur.
    UInt64 mag = rec.Negative ? UInt64(0) - static_cast<UInt64>(c.Raw) : static_cast<UInt64>(c.Raw);
    String digits = std::to_string(mag);
    rec.Exponent = static_cast<int>(digits.size()) - 4;
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    rec.Digits = digits;
    return rec;
}

// With count 0 every digit is dropped, but a first digit of 5 or more still carries. "6" at
// Exponent 0 (0.6) becomes "1" at Exponent 1 (1). A first digit below 5 gives zero.
void RoundDigits(TFloatRec& rec, int count) {
    if (rec.kind != TFloatRec::Kind::Finite || rec.Digits.empty()) return;
    if (count >= static_cast<int>(rec.Digits.size())) return;
    if (count < 0) {
        rec = TFloatRec();
        return;
    }
    // Only the first dropped digit decides, so a 5 followed by anything rounds away from zero in
    // magnitude.
    bool up = rec.Digits[static_cast<std::size_t>(count)] >= '5';
    rec.Digits.resize(static_cast<std::size_t>(count));
    if (up) {
        int k = count - 1;
        // Carry through trailing nines. "9996" kept to 3 gives "999" and then "000". The carry
        // runs off the front, so a '1' is inserted and the exponent rises: 0.9996 becomes 1.
        while (k >= 0 && rec.Digits[static_cast<std::size_t>(k)] == '9')
            rec.Digits[static_cast<std::size_t>(k--)] = '0';
        if (k >= 0)
            ++rec.Digits[static_cast<std::size_t>(k)];
        else {
            rec.Digits.insert(rec.Digits.begin(), '1');
            ++rec.Exponent;
        }
    }
    while (!rec.Digits.empty() && rec.Digits.back() == '0')
        rec.Digits.pop_back();
    // A record rounded to nothing is reset to zero, which drops Negative.
    if (rec.Digits.empty()) rec = TFloatRec();
}

// A '\0' separator means no grouping. The separator goes after each digit with a nonzero multiple
// of three digits still to its right: "1234567" becomes "1,234,567".
String GroupThousands(const String& intDigits, char separator) {
    if (separator == '\0' || intDigits.size() <= 3) return intDigits;
    String out;
    out.reserve(intDigits.size() + intDigits.size() / 3);
    std::size_t n = intDigits.size();
    for (std::size_t i = 0; i < n; ++i) {
        out += intDigits[i];
        std::size_t left = n - i - 1;
        if (left > 0 && left % 3 == 0) out += separator;
    }
    return out;
}

namespace {

// The digit at position i (0-based) of the record, '0' beyond its digits.
char DigitAt(const TFloatRec& rec, int i) {
    return (i >= 0 && i < static_cast<int>(rec.Digits.size())) ? rec.Digits[static_cast<std::size_t>(i)]
                                                               : '0';
}

// Places past the stored digits are filled with '0'. Digits "12" at Exponent 4 give "1200". A
// value below 1 gives "0".
String IntegerPart(const TFloatRec& rec) {
    if (rec.Exponent <= 0) return "0";
    String s;
    for (int i = 0; i < rec.Exponent; ++i)
        s += DigitAt(rec, i);
    return s;
}

String FractionPart(const TFloatRec& rec, int decimals) {
    String s;
    for (int i = 0; i < decimals; ++i)
        s += DigitAt(rec, rec.Exponent + i);
    return s;
}

// The exponent is negated as Int64 so the most negative int cannot overflow. minDigits pads zeros
// between the sign and the digits.
String ExponentText(int exp10, bool forcePlus, int minDigits) {
    String s;
    if (exp10 < 0)
        s += '-';
    else if (forcePlus)
        s += '+';
    String d = std::to_string(exp10 < 0 ? -static_cast<Int64>(exp10) : exp10);
    if (static_cast<int>(d.size()) < minDigits) s.append(static_cast<std::size_t>(minDigits) - d.size(), '0');
    return s + d;
}

// Rounds to `precision` significant digits first. Scientific form is used when the value is at or
// above 10^precision (Exponent > precision) or below 0.0001 (Exponent < -3). Example: 12345.678 at
// precision 3 rounds to "123" with Exponent 5 and shows "1.23E4".
String GeneralText(TFloatRec rec, int precision, int expDigits) {
    RoundDigits(rec, precision);
    if (rec.IsZero()) return "0";
    String s = rec.Negative ? "-" : "";
    const char dec = FormatSettings.DecimalSeparator;
    const int n = static_cast<int>(rec.Digits.size());
    if (rec.Exponent > precision || rec.Exponent < -3) {
        s += rec.Digits[0];
        if (n > 1) {
            s += dec;
            s.append(rec.Digits, 1);
        }
        s += 'E';
        s += ExponentText(rec.Exponent - 1, false, expDigits);
        return s;
    }
    // Values below 1 get one '0' per negative exponent step after the point. Digits "5" at
    // Exponent -2 show "0.005".
    if (rec.Exponent <= 0) {
        s += '0';
        s += dec;
        s.append(static_cast<std::size_t>(-rec.Exponent), '0');
        s += rec.Digits;
        return s;
    }
    s += IntegerPart(rec);
    // RoundDigits and the converters strip trailing zeros, so the fraction never ends in '0'. A
    // whole number shows no separator.
    if (n > rec.Exponent) {
        s += dec;
        s.append(rec.Digits, static_cast<std::size_t>(rec.Exponent));
    }
    return s;
}

// Always shows exactly `precision` digits, padding with '0' past the stored ones. The exponent
// always carries a sign. 1234.5 at precision 3 with 2 exponent digits gives "1.23E+03". Zero shows
// an exponent of 0.
String ExponentFormatText(TFloatRec rec, int precision, int expDigits) {
    RoundDigits(rec, precision);
    String s = rec.Negative ? "-" : "";
    s += DigitAt(rec, 0);
    if (precision > 1) {
        s += FormatSettings.DecimalSeparator;
        for (int i = 1; i < precision; ++i)
            s += DigitAt(rec, i);
    }
    s += 'E';
    s += ExponentText(rec.IsZero() ? 0 : rec.Exponent - 1, true, expDigits);
    return s;
}

// The unsigned fixed text with `digits` decimals; grouped when asked.
String FixedMagnitude(const TFloatRec& rec, int digits, bool thousands) {
    String s = IntegerPart(rec);
    if (thousands) s = GroupThousands(s, FormatSettings.ThousandSeparator);
    if (digits > 0) {
        s += FormatSettings.DecimalSeparator;
        s += FractionPart(rec, digits);
    }
    return s;
}

// CurrencyFormat values 1 to 3 choose where the symbol goes for positive amounts. Any other value
// puts the symbol directly before the number. For negative amounts NegCurrFormat 1 to 15 pick a
// layout, and any other value uses the parenthesised symbol-then-number form.
String CurrencyText(const String& number, bool negative) {
    const String& cs = FormatSettings.CurrencyString;
    if (!negative) {
        switch (FormatSettings.CurrencyFormat) {
        case 1:
            return number + cs;
        case 2:
            return cs + " " + number;
        case 3:
            return number + " " + cs;
        default:
            return cs + number;
        }
    }
    switch (FormatSettings.NegCurrFormat) {
    case 1:
        return "-" + cs + number;
    case 2:
        return cs + "-" + number;
    case 3:
        return cs + number + "-";
    case 4:
        return "(" + number + cs + ")";
    case 5:
        return "-" + number + cs;
    case 6:
        return number + "-" + cs;
    case 7:
        return number + cs + "-";
    case 8:
        return "-" + number + " " + cs;
    case 9:
        return "-" + cs + " " + number;
    case 10:
        return number + " " + cs + "-";
    case 11:
        return cs + " " + number + "-";
    case 12:
        return cs + " -" + number;
    case 13:
        return number + "- " + cs;
    case 14:
        return "(" + cs + " " + number + ")";
    case 15:
        return "(" + number + " " + cs + ")";
    default:
        return "(" + cs + number + ")";
    }
}

} // namespace

// For General and Exponent, `digits` is the minimum exponent width, clamped to 0..4. For the other
// kinds it is the count of decimals, clamped to 0..18. Precision is clamped to 1..19.
String FormatDecimal(TFloatRec rec, TFloatFormatKind format, int precision, int digits) {
    switch (rec.kind) {
    case TFloatRec::Kind::Nan:
        return "NAN";
    case TFloatRec::Kind::PosInf:
        return "INF";
    case TFloatRec::Kind::NegInf:
        return "-INF";
    default:
        break;
    }
    precision = std::clamp(precision, 1, 19);
    switch (format) {
    case TFloatFormatKind::General:
        return GeneralText(rec, precision, std::clamp(digits, 0, 4));
    case TFloatFormatKind::Exponent:
        return ExponentFormatText(rec, precision, std::clamp(digits, 0, 4));
    default:
        break;
    }
    digits = std::clamp(digits, 0, 18);
    // Too many integer digits for the precision: the platform falls back to the general form.
    if (format != TFloatFormatKind::Currency && !rec.IsZero() && rec.Exponent > precision)
        return GeneralText(rec, precision, 0);
    // Rounds at the `digits`-th decimal place but never keeps more than `precision` significant
    // digits. 123.456 with precision 4 and 2 decimals rounds to "1235" and shows "123.50". A count
    // of zero or below rounds as RoundDigits does: 0.006 with 2 decimals gives 0.01, and 0.0001
    // gives zero.
    RoundDigits(rec, std::min(precision, rec.Exponent + digits));
    String number = FixedMagnitude(rec, digits, format != TFloatFormatKind::Fixed);
    if (format == TFloatFormatKind::Currency) return CurrencyText(number, rec.Negative);
    // A value rounded to zero has lost its sign, so no "-0.00" is produced.
    return rec.Negative ? "-" + number : number;
}

// ---------------------------------------------------------------- FormatFloat
namespace {

// Splits on ';' outside single or double quotes into at most three sections. A trailing ';' leaves
// an empty section, which SectionUsable rejects. The quote state restarts for the third section,
// which is valid because the split always stops outside quotes.
std::vector<std::string_view> SplitSections(std::string_view fmt) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.push_back(fmt.substr(start, i - start));
            start = i + 1;
            if (sections.size() == 2) break;
        }
    }
    if (sections.size() < 3) {
        if (start <= fmt.size()) sections.push_back(fmt.substr(start));
    }
    // A third section ends at the next unquoted ';' too.
    if (sections.size() == 3) {
        std::string_view last = sections[2];
        quote = 0;
        for (std::size_t i = 0; i < last.size(); ++i) {
            char c = last[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == ';') {
                sections[2] = last.substr(0, i);
                break;
            }
        }
    }
    return sections;
}

// What one section asks for; the scan matches the walk in ApplySection character by character.
struct TSectionLayout {
    int intCount = 0;
    int fracCount = 0;
    // The first '0' forces integer digits from there to the right. In "#,##0.00", intCount is 4
    // and firstIntZero is 3, so one digit is always shown.
    int firstIntZero = -1; // index among the integer placeholders
    // Fraction digits up to and including the last '0' are kept even when they are zero. Those
    // after it are trimmed when zero.
    int lastFracZero = -1; // index among the fraction placeholders
    bool thousands = false;
    bool scientific = false;
    int expDigits = 0;
    bool HasDigits() const { return intCount + fracCount > 0; }
};

// 'E' or 'e' only counts as an exponent when a sign follows. Otherwise it is a literal letter.
bool IsExponentAt(std::string_view s, std::size_t i) {
    return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

// Quoted text is skipped up to its closing quote, or to the end of the section if it is
// unterminated. Everything after the exponent marker is ignored. The count of '0's right after
// "E+" or "E-" becomes the minimum exponent width, capped at 4.
TSectionLayout ScanSection(std::string_view s) {
    TSectionLayout L;
    bool decimal = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"' || c == '\'') {
            std::size_t close = s.find(c, i + 1);
            i = close == std::string_view::npos ? s.size() : close;
            continue;
        }
        if (L.scientific) continue;
        if (c == '0' || c == '#') {
            if (decimal) {
                if (c == '0') L.lastFracZero = L.fracCount;
                ++L.fracCount;
            } else {
                if (c == '0' && L.firstIntZero < 0) L.firstIntZero = L.intCount;
                ++L.intCount;
            }
        } else if (c == '.') {
            decimal = true;
        } else if (c == ',') {
            L.thousands = true;
        } else if (IsExponentAt(s, i)) {
            L.scientific = true;
            i += 2;
            int zeros = 0;
            while (i < s.size() && s[i] == '0')
                ++zeros, ++i;
            --i;
            L.expDigits = std::min(zeros, 4);
        }
    }
    return L;
}

// The section applied to a rounded magnitude: integer and fraction digits to show, exponent.
struct TSectionDigits {
    String intDigits;
    String fracDigits;
    int exp10 = 0;
};

// In scientific form, the integer placeholders take the leading digits and the exponent makes up
// the difference. 1234.5 with "0.00E+00", rounded to "123" at Exponent 4, gives int "1", fraction
// "23" and exp10 3. Fixed form shows no integer digits for a value below 1 unless a '0' forces
// them.
TSectionDigits PlaceDigits(const TFloatRec& rec, const TSectionLayout& L) {
    TSectionDigits d;
    if (L.scientific) {
        int sig = std::max(1, L.intCount + L.fracCount);
        d.exp10 = rec.IsZero() ? 0 : rec.Exponent - L.intCount;
        for (int i = 0; i < L.intCount; ++i)
            d.intDigits += DigitAt(rec, i);
        for (int i = L.intCount; i < sig && i - L.intCount < L.fracCount; ++i)
            d.fracDigits += DigitAt(rec, i);
    } else {
        if (rec.Exponent > 0) d.intDigits = IntegerPart(rec);
        int forced = L.firstIntZero >= 0 ? L.intCount - L.firstIntZero : 0;
        if (static_cast<int>(d.intDigits.size()) < forced)
            d.intDigits.insert(0, static_cast<std::size_t>(forced) - d.intDigits.size(), '0');
        d.fracDigits = FractionPart(rec, L.fracCount);
    }
    // Trailing zero fraction digits are trimmed back to the last '0' placeholder. 1.5 with "0.0#"
    // gives fraction "50", which is trimmed to "5".
    while (static_cast<int>(d.fracDigits.size()) > L.lastFracZero + 1 && d.fracDigits.back() == '0')
        d.fracDigits.pop_back();
    return d;
}

// Fixed sections round at the last fraction placeholder, so the count can be zero or negative for
// small values. Scientific sections round to the total placeholder count, at least one.
void RoundForSection(TFloatRec& rec, const TSectionLayout& L) {
    if (L.scientific)
        RoundDigits(rec, std::max(1, L.intCount + L.fracCount));
    else
        RoundDigits(rec, rec.Exponent + L.fracCount);
}

String ApplySection(std::string_view s, const TSectionLayout& L, const TSectionDigits& d, bool minus) {
    String out;
    // A section with no digit placeholders shows no sign.
    if (minus && L.HasDigits()) out += '-';
    const char thouSep = FormatSettings.ThousandSeparator;
    const int totalInt = static_cast<int>(d.intDigits.size());
    // A negative offset means there are more integer digits than placeholders, and the first
    // placeholder prints the surplus. "#0" with 1234 gives offset -2: the first placeholder prints
    // "123" and the second prints "4". A positive offset leaves the leading placeholders empty.
    const int offset = L.intCount - totalInt;
    int intIndex = 0, fracIndex = 0;
    bool decimal = false, exponentDone = false;
    auto emitIntDigit = [&](int di) {
        out += d.intDigits[static_cast<std::size_t>(di)];
        int left = totalInt - di - 1;
        // Separators are placed by each digit's position from the right of all integer digits, not
        // by where the ',' stands in the pattern.
        if (L.thousands && !L.scientific && thouSep && left > 0 && left % 3 == 0) out += thouSep;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"' || c == '\'') {
            std::size_t close = s.find(c, i + 1);
            std::size_t end = close == std::string_view::npos ? s.size() : close;
            out.append(s.substr(i + 1, end - i - 1));
            i = end;
            continue;
        }
        if (exponentDone) {
            out += c;
            continue;
        }
        if (c == '0' || c == '#') {
            if (!decimal) {
                int k = intIndex++;
                if (k == 0 && offset < 0) {
                    for (int di = 0; di <= -offset; ++di)
                        emitIntDigit(di);
                } else if (k - offset >= 0) {
                    emitIntDigit(k - offset);
                }
            } else {
                int k = fracIndex++;
                if (k < static_cast<int>(d.fracDigits.size()))
                    out += d.fracDigits[static_cast<std::size_t>(k)];
            }
        } else if (c == '.' && !decimal) {
            decimal = true;
            // The decimal separator appears only when fraction digits survive the trim. "0.##"
            // with 3 gives "3". A second '.' in the pattern is copied literally.
            if (!d.fracDigits.empty()) out += FormatSettings.DecimalSeparator;
        } else if (c == ',') {
            // grouping is decided for the whole section
        } else if (L.scientific && IsExponentAt(s, i)) {
            out += c;
            // A '+' after the marker forces a sign. With '-' only negative exponents show one.
            out += ExponentText(d.exp10, s[i + 1] == '+', L.expDigits);
            i += 2;
            while (i < s.size() && s[i] == '0')
                ++i;
            --i;
            exponentDone = true;
        } else {
            out += c;
        }
    }
    return out;
}

bool SectionUsable(const std::vector<std::string_view>& sections, std::size_t i) {
    return i < sections.size() && !sections[i].empty();
}

// A negative value uses the second section and a zero uses the third, each only when it is
// non-empty. Otherwise the first section is used. A non-scientific section with a value of 10^18
// or more falls back to the general form with 15 digits.
String FormatRecord(std::string_view format, const TFloatRec& value) {
    if (value.kind != TFloatRec::Kind::Finite) return FormatDecimal(value, TFloatFormatKind::General, 15, 0);
    auto sections = SplitSections(format);
    std::size_t index = 0;
    if (value.Negative && SectionUsable(sections, 1))
        index = 1;
    else if (value.IsZero() && SectionUsable(sections, 2))
        index = 2;
    if (!SectionUsable(sections, index)) return FormatDecimal(value, TFloatFormatKind::General, 15, 0);
    TSectionLayout L = ScanSection(sections[index]);
    TFloatRec rounded = value;
    if (!L.scientific && rounded.Exponent > 18) return FormatDecimal(value, TFloatFormatKind::General, 15, 0);
    RoundForSection(rounded, L);
    // A value that rounds to zero switches to the zero section if there is one, else to the first.
    // Its layout is scanned again, and the zero digits place the same way under any layout.
    if (rounded.IsZero() && !value.IsZero()) {
        // Shown as zero: the zero section when there is one, else the first without a sign.
        index = SectionUsable(sections, 2) ? 2 : 0;
        L = ScanSection(sections[index]);
    }
    // Only the first section adds a minus, because the negative section writes its own sign. A
    // rounded zero was reset and so is never negative.
    bool minus = index == 0 && rounded.Negative;
    return ApplySection(sections[index], L, PlaceDigits(rounded, L), minus);
}

} // namespace
} // namespace detail

using namespace detail;

String FloatToStr(Extended v) {
    return FormatDecimal(FloatToDecimal(v), TFloatFormatKind::General, 15, 0);
}

// Gives the shortest text that reads back as the same double. It ignores FormatSettings and uses
// '.', and writes NaN as "NaN", unlike the "NAN" of FormatDecimal.
String FloatToStrInvariant(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return String(buf, r.ptr);
}

// The precision is clamped to 18 here, so the 19 that FormatDecimal allows is reachable only from
// the currency routines. The format value is passed through by its number.
String FloatToStrF(Extended v, TFloatFormat format, int precision, int digits) {
    return FormatDecimal(FloatToDecimal(v), static_cast<TFloatFormatKind>(format),
                         std::clamp(precision, 1, 18), digits);
}

String CurrToStr(Currency v) {
    return FormatDecimal(CurrToDecimal(v), TFloatFormatKind::General, 19, 0);
}

String CurrToStrF(Currency v, TFloatFormat format, int digits) {
    return FormatDecimal(CurrToDecimal(v), static_cast<TFloatFormatKind>(format), 19, digits);
}

String FormatFloat(std::string_view format, Extended v) {
    return FormatRecord(format, FloatToDecimal(v));
}

String FormatCurr(std::string_view format, Currency v) {
    // An empty pattern gives CurrToStr's text. FormatFloat with an empty pattern reaches the
    // 15-digit general form, because the only section is empty.
    if (format.empty()) return CurrToStr(v);
    return FormatRecord(format, CurrToDecimal(v));
}

} // namespace plat
