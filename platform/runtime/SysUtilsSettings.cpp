// The global format settings: deterministic English defaults, and a loader that takes the
// separators, currency, date and time formats and names from the process locale through ICU.

#include <cstdlib>
#include <memory>

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include "platform/runtime/SysUtils.h"

namespace plat {

// These are the process-wide settings; ResetFormatSettings and LoadSystemFormatSettings replace
// their fields in place.
TFormatSettings FormatSettings;

void ResetFormatSettings() {
    // Default construction supplies the deterministic defaults that every load starts from.
    FormatSettings = TFormatSettings();
}

namespace {

// The ICU locale id for a POSIX locale category, from the environment the way setlocale reads
// it: LC_ALL, then the category's variable, then LANG. Empty for the C locale.
String PosixLocale(const char* category) {
    // The first set, non-empty variable wins outright, so when LC_ALL is set the category's own
    // variable is never consulted.
    const char* names[] = {"LC_ALL", category, "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v && *v) {
            String s(v);
            // The codeset and modifier are cut, so de_DE.UTF-8@euro becomes de_DE; C.UTF-8 becomes
            // C and therefore counts as the C locale.
            std::size_t cut = s.find_first_of(".@");
            if (cut != String::npos) s.erase(cut);
            if (s == "C" || s == "POSIX") return String();
            return s;
        }
    }
    return String();
}

// ICU's UChar buffers are read as UTF-16 code units; WideToUtf8 turns unpaired surrogates into
// U+FFFD.
String FromUChars(const UChar* s, int32_t len) {
    return WideToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(s), static_cast<std::size_t>(len)));
}

// These are deleters for unique_ptr, which calls them only for a non-null handle, so a failed open
// needs no close.
struct TNumberFormatCloser {
    void operator()(UNumberFormat* f) const { unum_close(f); }
};
struct TDateFormatCloser {
    void operator()(UDateFormat* f) const { udat_close(f); }
};

String NumberSymbol(UNumberFormat* f, UNumberFormatSymbol symbol) {
    UChar buf[32];
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = unum_getSymbol(f, symbol, buf, 32, &err);
    // A symbol longer than the buffer sets an ICU error and yields an empty string; min keeps the
    // returned length from reaching past buf.
    return U_SUCCESS(err) ? FromUChars(buf, std::min(len, 32)) : String();
}

// A separator must be one byte here: spaces of any width become ' ', other characters that do
// not fit keep the default.
char SeparatorChar(const String& s, char fallback) {
    // A single ASCII byte is used as it is; the listed multi-byte space encodings map to a plain
    // space.
    if (s.size() == 1 && static_cast<unsigned char>(s[0]) < 0x80) return s[0];
    if (s == "\xC2\xA0" || s == "\xE2\x80\xAF" || s == "\xE2\x80\x89") return ' ';
    return fallback;
}

String NumberPattern(UNumberFormat* f) {
    UChar buf[128];
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = unum_toPattern(f, false, buf, 128, &err);
    return U_SUCCESS(err) ? FromUChars(buf, std::min(len, 128)) : String();
}

void LoadCurrency(const char* locale) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, TNumberFormatCloser> f(
        unum_open(UNUM_CURRENCY, nullptr, 0, locale, nullptr, &err));
    // On failure the default symbol, decimals and formats all stay as they were.
    if (U_FAILURE(err)) return;
    String symbol = NumberSymbol(f.get(), UNUM_CURRENCY_SYMBOL);
    if (!symbol.empty()) FormatSettings.CurrencyString = symbol;
    int32_t decimals = unum_getAttribute(f.get(), UNUM_FRACTION_DIGITS);
    // Decimal counts outside 0..18 are ignored and the default is kept.
    if (decimals >= 0 && decimals <= 18) FormatSettings.CurrencyDecimals = static_cast<Byte>(decimals);
    // "¤#,##0.00", "#,##0.00 ¤", "¤ #,##0.00"...: where the sign goes and whether a space parts it.
    String pattern = NumberPattern(f.get());
    std::size_t semi = pattern.find(';');
    // Only the positive subpattern, before any ';', is used to locate the symbol; when there is no
    // ';', npos as the length takes the whole pattern.
    String positive = pattern.substr(0, semi);
    const String cur = "\xC2\xA4";
    std::size_t at = positive.find(cur);
    std::size_t digit = positive.find_first_of("#0");
    if (at == String::npos || digit == String::npos) return;
    bool before = at < digit;
    // Example: for "#,##0.00 ¤" the last digit is at 7 and the symbol at 9, so between is the
    // single space, and the codes become 3 and 8.
    String between =
        before ? positive.substr(at + cur.size(), digit - at - cur.size())
               : positive.substr(positive.find_last_of("#0") + 1, at - positive.find_last_of("#0") - 1);
    bool space = !between.empty();
    // The code depends on position and spacing: symbol before without a space gives 0, after
    // without a space 1, before with a space 2, after with a space 3.
    FormatSettings.CurrencyFormat = static_cast<Byte>(before ? (space ? 2 : 0) : (space ? 3 : 1));
    // Parentheses anywhere after the ';' select the first set of negative codes; otherwise the
    // second set is used, again chosen by position and spacing.
    if (semi != String::npos && pattern.find('(', semi) != String::npos)
        FormatSettings.NegCurrFormat = static_cast<Byte>(before ? (space ? 14 : 0) : (space ? 15 : 4));
    else
        FormatSettings.NegCurrFormat = static_cast<Byte>(before ? (space ? 9 : 1) : (space ? 8 : 5));
}

// An ICU date pattern in the platform's date format letters.
String ConvertDatePattern(const String& p, bool& twelveHour) {
    String out;
    // Any 'a' in the pattern, even one inside a quoted literal, marks a 12-hour clock.
    twelveHour = p.find('a') != String::npos;
    for (std::size_t i = 0; i < p.size();) {
        char c = p[i];
        if (c == '\'') {
            // 'text' literal, '' a quote
            std::size_t j = i + 1;
            String lit;
            while (j < p.size()) {
                if (p[j] == '\'') {
                    if (j + 1 < p.size() && p[j + 1] == '\'') {
                        lit += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                lit += p[j++];
            }
            // The platform quotes literals with either quote character.
            if (!lit.empty()) out += lit.find('"') == String::npos ? "\"" + lit + "\"" : "'" + lit + "'";
            // An unterminated literal leaves j at the end, so i passes the size and the loop
            // stops.
            i = j + 1;
            continue;
        }
        // Each run of one letter is converted as a unit, and the run's length chooses the output
        // width.
        std::size_t run = 1;
        while (i + run < p.size() && p[i + run] == c)
            ++run;
        i += run;
        switch (c) {
        case 'y':
            out += run == 2 ? "yy" : "yyyy";
            break;
        case 'M':
        case 'L':
            out += run >= 4 ? "mmmm" : run == 3 ? "mmm" : run == 2 ? "mm" : "m";
            break;
        case 'd':
            out += run >= 2 ? "dd" : "d";
            break;
        case 'E':
        case 'c':
            out += run >= 4 ? "dddd" : "ddd";
            break;
        case 'h':
        case 'H':
        case 'k':
        case 'K':
            out += run >= 2 ? "hh" : "h";
            break;
        case 'm':
            // Minutes become n because the output letters use m for months.
            out += run >= 2 ? "nn" : "n";
            break;
        case 's':
            out += run >= 2 ? "ss" : "s";
            break;
        case 'a':
            out += "AMPM";
            break;
        case 'G':
        case 'z':
        case 'Z':
        case 'v':
        case 'S':
            break; // eras, zones and fractions have no letter here
        default:
            // Other letters are dropped, while punctuation and spaces are copied run for run.
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) break;
            out.append(run, c);
        }
    }
    // Trimming removes blanks left around dropped fields: "h:mm a zzzz" becomes "h:nn AMPM "
    // before the trim.
    return Trim(out);
}

String DatePattern(const char* locale, UDateFormatStyle date, UDateFormatStyle time) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, TDateFormatCloser> f(
        udat_open(time, date, locale, nullptr, 0, nullptr, 0, &err));
    if (U_FAILURE(err)) return String();
    UChar buf[128];
    int32_t len = udat_toPattern(f.get(), false, buf, 128, &err);
    return U_SUCCESS(err) ? FromUChars(buf, std::min(len, 128)) : String();
}

void LoadNames(const char* locale) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, TDateFormatCloser> f(
        udat_open(UDAT_DEFAULT, UDAT_DEFAULT, locale, nullptr, 0, nullptr, 0, &err));
    if (U_FAILURE(err)) return;
    auto symbol = [&](UDateFormatSymbolType type, int index) {
        UChar buf[64];
        UErrorCode e = U_ZERO_ERROR;
        int32_t len = udat_getSymbols(f.get(), type, index, buf, 64, &e);
        return U_SUCCESS(e) && len > 0 ? FromUChars(buf, std::min(len, 64)) : String();
    };
    // Each name replaces its default only where ICU returns a non-empty string.
    for (int m = 0; m < 12; ++m) {
        String l = symbol(UDAT_MONTHS, m), s = symbol(UDAT_SHORT_MONTHS, m);
        if (!l.empty()) FormatSettings.LongMonthNames[m] = l;
        if (!s.empty()) FormatSettings.ShortMonthNames[m] = s;
    }
    // ICU numbers weekdays from 1 = Sunday, as the platform's [1..7] does.
    for (int d = 0; d < 7; ++d) {
        String l = symbol(UDAT_WEEKDAYS, d + 1), s = symbol(UDAT_SHORT_WEEKDAYS, d + 1);
        if (!l.empty()) FormatSettings.LongDayNames[d] = l;
        if (!s.empty()) FormatSettings.ShortDayNames[d] = s;
    }
    String am = symbol(UDAT_AM_PMS, 0), pm = symbol(UDAT_AM_PMS, 1);
    if (!am.empty()) FormatSettings.TimeAMString = am;
    if (!pm.empty()) FormatSettings.TimePMString = pm;
}

// Returns the first ASCII character outside double-quoted literals that is not a letter, a quote
// or a space, so "dd.mm.yyyy" gives '.'.
char FirstSeparator(const String& pattern, char fallback) {
    bool quoted = false;
    for (char c : pattern) {
        // The quote character toggles the state, and the test below skips it in either direction.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '"' || c == ' ') &&
            static_cast<unsigned char>(c) < 0x80)
            return c;
    }
    return fallback;
}

} // namespace

void LoadSystemFormatSettings() {
    // Starting from the defaults makes each load independent of earlier ones; a category whose
    // locale is empty or C keeps its defaults.
    ResetFormatSettings();
    String numeric = PosixLocale("LC_NUMERIC");
    if (!numeric.empty()) {
        UErrorCode err = U_ZERO_ERROR;
        std::unique_ptr<UNumberFormat, TNumberFormatCloser> f(
            unum_open(UNUM_DECIMAL, nullptr, 0, numeric.c_str(), nullptr, &err));
        if (U_SUCCESS(err)) {
            FormatSettings.DecimalSeparator =
                SeparatorChar(NumberSymbol(f.get(), UNUM_DECIMAL_SEPARATOR_SYMBOL), '.');
            FormatSettings.ThousandSeparator =
                SeparatorChar(NumberSymbol(f.get(), UNUM_GROUPING_SEPARATOR_SYMBOL), ',');
            // Two equal separators would make numbers ambiguous: a decimal ',' with a grouping
            // symbol that fell back to ',' turns grouping into '.'.
            if (FormatSettings.ThousandSeparator == FormatSettings.DecimalSeparator)
                FormatSettings.ThousandSeparator = FormatSettings.DecimalSeparator == ',' ? '.' : ',';
            // The list separator moves to ';' whenever ',' is the decimal separator.
            FormatSettings.ListSeparator = FormatSettings.DecimalSeparator == ',' ? ';' : ',';
        }
    }
    String monetary = PosixLocale("LC_MONETARY");
    if (!monetary.empty()) LoadCurrency(monetary.c_str());
    String time = PosixLocale("LC_TIME");
    if (!time.empty()) {
        bool twelve = false;
        String shortDate = ConvertDatePattern(DatePattern(time.c_str(), UDAT_SHORT, UDAT_NONE), twelve);
        String longDate = ConvertDatePattern(DatePattern(time.c_str(), UDAT_FULL, UDAT_NONE), twelve);
        String shortTime = ConvertDatePattern(DatePattern(time.c_str(), UDAT_NONE, UDAT_SHORT), twelve);
        // The long time uses the medium style; the date separator comes only from the short date,
        // and the time separator only from the short time.
        String longTime = ConvertDatePattern(DatePattern(time.c_str(), UDAT_NONE, UDAT_MEDIUM), twelve);
        if (!shortDate.empty()) {
            FormatSettings.ShortDateFormat = shortDate;
            FormatSettings.DateSeparator = FirstSeparator(shortDate, '/');
        }
        if (!longDate.empty()) FormatSettings.LongDateFormat = longDate;
        if (!shortTime.empty()) {
            FormatSettings.ShortTimeFormat = shortTime;
            FormatSettings.TimeSeparator = FirstSeparator(shortTime, ':');
        }
        if (!longTime.empty()) FormatSettings.LongTimeFormat = longTime;
        // Month, weekday and AM/PM names also follow LC_TIME.
        LoadNames(time.c_str());
    }
}

} // namespace plat
