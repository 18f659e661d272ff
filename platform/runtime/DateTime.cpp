/*
 * Converts between TDateTime values and calendar fields, formats values with pattern strings, and
 * parses text back into values. A TDateTime is a day count from 1899-12-30 with the time of day as
 * the fraction. Every decode goes through SplitDateTime and DecodeAll: they round the value to the
 * millisecond, map the day to a civil date through days since 1970 and UnixDateDelta, and split
 * out the time fields. Encoding goes the other way through DaysFromCivil. FormatDateTime decodes
 * once and hands the parts to TDateFormatter, which walks the pattern. The TryStrTo functions run
 * a TDateScanner and succeed only when it consumes the whole text. Overloads without settings use
 * the global FormatSettings, and the StrTo variants raise EConvertError instead of returning
 * false.
 */
#include "platform/runtime/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace plat {

// Row 1 is used in leap years, as chosen by IsLeapYear, and the column is month-1.
const Word MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

namespace {

// Day numbers here count from 1970-01-01 (proleptic Gregorian), converted to and from the
// TDateTime day by UnixDateDelta.
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d) {
    // The year is shifted to start in March so that the leap day falls last, and 400-year eras of
    // 146097 days keep negative years exact. As a check, 1970-01-01 gives y=1969, era=4, yoe=369,
    // doy=306 and doe=135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const Int64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<Int64>(doe) - 719468;
}

void CivilFromDays(Int64 z, Int64& y, unsigned& m, unsigned& d) {
    // This is the inverse of DaysFromCivil. The offset moves the count to a March-based calendar,
    // doe is the day within the era (0..146096), and yoe corrects for leap days. January and
    // February come out as months 11 and 12 of the March year, hence the +1 on the year.
    z += 719468;
    const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<Int64>(yoe) + era * 400 + (m <= 2);
}

// The day and the millisecond of the day of a value, rounded to the millisecond as a whole so
// that a time just short of midnight moves to the next day instead of showing 24:00. The
// integer part is the day also for negative values; the time is the absolute fraction.
bool SplitDateTime(TDateTime value, Int64& day, Integer& msOfDay) {
    // The slack of one day on each side keeps the millisecond product inside Int64, and the return
    // value then checks the real range. For example, 0.9999999999 rounds to 86400000 ms, which is
    // day 1 at 00:00. For -1.25, total is -108000000, day is -1 (truncating), and rest is
    // -21600000, which is 06:00.
    if (!std::isfinite(value) || value < MinDateTime - 1 || value > MaxDateTime + 1) return false;
    const long double ms = std::roundl(static_cast<long double>(value) * MSecsPerDay);
    const Int64 total = static_cast<Int64>(ms);
    day = total / MSecsPerDay;
    Int64 rest = total % MSecsPerDay;
    msOfDay = static_cast<Integer>(rest < 0 ? -rest : rest);
    return day >= static_cast<Int64>(MinDateTime) && day <= static_cast<Int64>(MaxDateTime);
}

struct TDateParts {
    Word Year = 0, Month = 0, Day = 0, DayOfWeek = 0;
    Word Hour = 0, Min = 0, Sec = 0, MSec = 0;
};

bool DecodeAll(TDateTime value, TDateParts& p) {
    Int64 day;
    Integer ms;
    if (!SplitDateTime(value, day, ms)) return false;
    Int64 y;
    unsigned m, d;
    CivilFromDays(day - UnixDateDelta, y, m, d);
    p.Year = static_cast<Word>(y);
    p.Month = static_cast<Word>(m);
    p.Day = static_cast<Word>(d);
    // Day 0 (1899-12-30) was a Saturday.
    p.DayOfWeek = static_cast<Word>(((day + 6) % 7 + 7) % 7 + 1);
    p.Hour = static_cast<Word>(ms / 3600000);
    p.Min = static_cast<Word>(ms / 60000 % 60);
    p.Sec = static_cast<Word>(ms / 1000 % 60);
    p.MSec = static_cast<Word>(ms % 1000);
    return true;
}

} // namespace

// Gregorian rule: 1900 is not a leap year, but 2000 and 2024 are.
bool IsLeapYear(Word year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Returns 0 for a month outside 1..12 rather than indexing out of the table.
Word DaysInAMonth(Word year, Word month) {
    if (month < 1 || month > 12) return 0;
    return MonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date) {
    // The range check runs before the conversion, so every stored date lies in years 1..9999. The
    // result is the count of days since 1970 moved to the TDateTime origin.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    date = static_cast<TDateTime>(DaysFromCivil(year, month, day) + UnixDateDelta);
    return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
    TDateTime result;
    if (!TryEncodeDate(year, month, day, result)) throw EConvertError("Invalid argument to date encode");
    return result;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time) {
    // Each field must stay below its unit, so 24:00:00 and 12:60 are rejected. For example, 12:00
    // gives 43200000/86400000 = 0.5.
    if (hour >= HoursPerDay || min >= MinsPerHour || sec >= SecsPerMin || msec >= MSecsPerSec) return false;
    const Integer ms = hour * 3600000 + min * 60000 + sec * 1000 + msec;
    time = static_cast<TDateTime>(ms) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
    TDateTime result;
    if (!TryEncodeTime(hour, min, sec, msec, result)) throw EConvertError("Invalid argument to time encode");
    return result;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // Keeps the sign convention of SplitDateTime: for a negative date the time is subtracted. For
    // example, date -1 and time 0.25 give -1.25, which decodes again as day -1 at 06:00.
    const double day = std::trunc(date);
    const double t = std::fabs(time - std::trunc(time));
    return day < 0 ? day - t : day + t;
}

void DecodeDate(TDateTime date, Word& year, Word& month, Word& day) {
    Word dow;
    DecodeDateFully(date, year, month, day, dow);
}

// Returns whether the decoded year is a leap year. For a value out of range, all four outputs are
// set to 0 and it returns false.
bool DecodeDateFully(TDateTime date, Word& year, Word& month, Word& day, Word& dow) {
    TDateParts p;
    if (!DecodeAll(date, p)) {
        year = month = day = dow = 0;
        return false;
    }
    year = p.Year;
    month = p.Month;
    day = p.Day;
    dow = p.DayOfWeek;
    return IsLeapYear(year);
}

// A value out of range yields 00:00:00.000 rather than an error.
void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec) {
    TDateParts p;
    if (!DecodeAll(time, p)) {
        hour = min = sec = msec = 0;
        return;
    }
    hour = p.Hour;
    min = p.Min;
    sec = p.Sec;
    msec = p.MSec;
}

TDateTime Now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    // Only the millisecond remainder comes from the epoch count, because localtime_r supplies
    // whole seconds. A pre-epoch clock could make the remainder negative, which is why it is
    // clamped at 0 below.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&secs, &local);
    TDateTime d = EncodeDate(static_cast<Word>(local.tm_year + 1900), static_cast<Word>(local.tm_mon + 1),
                             static_cast<Word>(local.tm_mday));
    // A leap second shows as the last second of its minute.
    const Word sec = static_cast<Word>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // Both encodes here get in-range fields: localtime_r gives valid calendar parts, and the leap
    // second is already clamped.
    return d + EncodeTime(static_cast<Word>(local.tm_hour), static_cast<Word>(local.tm_min), sec,
                          static_cast<Word>(ms < 0 ? 0 : ms));
}

TDateTime Date() {
    // trunc drops the fraction, leaving the day of the current moment.
    return std::trunc(Now());
}

TDateTime Time() {
    const TDateTime n = Now();
    return n - std::trunc(n);
}

Word CurrentYear() {
    Word y, m, d;
    DecodeDate(Now(), y, m, d);
    return y;
}

TDateTime IncMonth(TDateTime date, Integer numberOfMonths) {
    // DecodeDate leaves y at 0 for a value out of range, which is what the check below catches.
    Word y, m, d;
    DecodeDate(date, y, m, d);
    if (y == 0) throw EConvertError("Invalid argument to date encode");
    // Counts months as year*12 + (month-1) and floor-divides so that negative counts borrow
    // correctly. The day is clamped to the target month, and the time is carried over from the
    // input. For example, 2024-01-31 plus one month gives 2024-02-29.
    Int64 month = static_cast<Int64>(y) * 12 + (m - 1) + numberOfMonths;
    Int64 year = month >= 0 ? month / 12 : (month - 11) / 12;
    month -= year * 12;
    if (year < 1 || year > 9999) throw EConvertError("Invalid argument to date encode");
    const Word nm = static_cast<Word>(month + 1);
    const Word days = DaysInAMonth(static_cast<Word>(year), nm);
    TDateTime result = EncodeDate(static_cast<Word>(year), nm, d > days ? days : d);
    return ComposeDateTime(result, date);
}

// Returns 1 for Sunday through 7 for Saturday, and 0 for a value out of range.
Word DayOfWeek(TDateTime date) {
    TDateParts p;
    if (!DecodeAll(date, p)) return 0;
    return p.DayOfWeek;
}

// ---------------------------------------------------------------- FormatDateTime

namespace {

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view what) {
    // pos must not exceed s.size(). A text shorter than what remains after pos never matches.
    if (s.size() - pos < what.size()) return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (UpperAscii(s[pos + i]) != UpperAscii(what[i])) return false;
    return true;
}

// Appends the expansion of a pattern to FOut using references to the settings and the decoded
// parts, so it must not outlive either. FLevel tracks the nesting of named formats, and
// FUse12HourClock stays set for the rest of the formatting once a marker is seen.
class TDateFormatter {
public:
    TDateFormatter(const TFormatSettings& fs, const TDateParts& p) : FS(fs), P(p) {}

    void Append(std::string_view fmt) {
        // Nested formats (c, ddddd, t...) expand one level deep, so a settings format that names
        // itself cannot recurse without end.
        if (FLevel >= 2) return;
        ++FLevel;
        char lastToken = ' ';
        size_t i = 0;
        while (i < fmt.size()) {
            const char startChar = fmt[i++];
            char token = UpperAscii(startChar);
            if (token >= 'A' && token <= 'Z') {
                // An 'm' run right after an 'h' letter means minutes. Only letters update
                // lastToken, so in "hh:mm" the ':' does not break the link and mm prints the
                // minute.
                if (token == 'M' && lastToken == 'H') token = 'N';
                lastToken = token;
            }
            // Counts the run of identical characters, case included, starting with the one already
            // consumed. For example, "yyyy" gives 4.
            auto count = [&]() {
                size_t start = i - 1;
                while (i < fmt.size() && fmt[i] == startChar)
                    ++i;
                return static_cast<int>(i - start);
            };
            switch (token) {
            case 'Y': {
                int n = count();
                // One or two letters give the last two digits (2024 prints "24"); three or more
                // give four digits.
                if (n <= 2)
                    Number(P.Year % 100, 2);
                else
                    Number(P.Year, 4);
                break;
            }
            case 'G':
                count();
                FOut += "A.D.";
                break;
            case 'E': {
                int n = count();
                // A single 'e' prints the year without padding; longer runs pad it to two digits.
                Number(P.Year, n == 1 ? 1 : 2);
                break;
            }
            case 'M': {
                int n = count();
                // "m" prints the month unpadded, "mm" pads it to two digits, "mmm" gives the short
                // name, and four or more give the long name.
                if (n <= 2)
                    Number(P.Month, n);
                else if (n == 3)
                    FOut += FS.ShortMonthNames[P.Month - 1];
                else
                    FOut += FS.LongMonthNames[P.Month - 1];
                break;
            }
            case 'D': {
                int n = count();
                // Runs up to four work as they do for months, with names from the day of the week.
                // "ddddd" expands the short date format, and six or more expand the long one.
                if (n <= 2)
                    Number(P.Day, n);
                else if (n == 3)
                    FOut += FS.ShortDayNames[P.DayOfWeek - 1];
                else if (n == 4)
                    FOut += FS.LongDayNames[P.DayOfWeek - 1];
                else if (n == 5)
                    Append(FS.ShortDateFormat);
                else
                    Append(FS.LongDateFormat);
                break;
            }
            case 'H': {
                int n = count();
                // The hour is on the 12-hour clock when an am/pm marker follows before the next
                // hour specifier (quoted text does not count).
                bool quoted = false;
                // Scans ahead until the next unquoted 'a' or 'h'. So "h:nn am/pm" uses the 12-hour
                // clock and "h:nn" the 24-hour one. The first unquoted 'a' ends the scan even when
                // it starts no marker.
                for (size_t j = i; j < fmt.size(); ++j) {
                    const char c = fmt[j];
                    if ((c == 'A' || c == 'a') && !quoted) {
                        if (StartsWithNoCase(fmt, j, "AM/PM") || StartsWithNoCase(fmt, j, "A/P") ||
                            StartsWithNoCase(fmt, j, "AMPM"))
                            FUse12HourClock = true;
                        break;
                    }
                    if (c == 'H' || c == 'h') break;
                    if (c == '\'' || c == '"') quoted = !quoted;
                }
                Word h = P.Hour;
                // Maps 0 to 12 and 13..23 to 1..11, while 12 stays 12.
                if (FUse12HourClock) {
                    if (h == 0)
                        h = 12;
                    else if (h > 12)
                        h -= 12;
                }
                Number(h, n > 2 ? 2 : n);
                break;
            }
            case 'N': {
                int n = count();
                Number(P.Min, n > 2 ? 2 : n);
                break;
            }
            case 'S': {
                int n = count();
                Number(P.Sec, n > 2 ? 2 : n);
                break;
            }
            case 'T': {
                int n = count();
                // "t" expands the short time format, and longer runs expand the long one.
                Append(n == 1 ? FS.ShortTimeFormat : FS.LongTimeFormat);
                break;
            }
            case 'Z': {
                int n = count();
                // "z" prints the milliseconds unpadded, and "zzz" pads them to three digits.
                Number(P.MSec, n > 3 ? 3 : n);
                break;
            }
            case 'A': {
                const size_t at = i - 1;
                // The "am/pm" and "a/p" markers copy their text from the pattern, so the case
                // written is kept. At 15:00, "am/pm" gives "pm" and "AM/PM" gives "PM". "ampm"
                // uses the settings strings instead.
                if (StartsWithNoCase(fmt, at, "AM/PM")) {
                    FOut.append(fmt.substr(P.Hour >= 12 ? at + 3 : at, 2));
                    i = at + 5;
                    FUse12HourClock = true;
                } else if (StartsWithNoCase(fmt, at, "A/P")) {
                    FOut.append(fmt.substr(P.Hour >= 12 ? at + 2 : at, 1));
                    i = at + 3;
                    FUse12HourClock = true;
                } else if (StartsWithNoCase(fmt, at, "AMPM")) {
                    FOut += P.Hour < 12 ? FS.TimeAMString : FS.TimePMString;
                    i = at + 4;
                    FUse12HourClock = true;
                } else if (StartsWithNoCase(fmt, at, "AAAA")) {
                    FOut += FS.LongDayNames[P.DayOfWeek - 1];
                    i = at + 4;
                } else if (StartsWithNoCase(fmt, at, "AAA")) {
                    FOut += FS.ShortDayNames[P.DayOfWeek - 1];
                    i = at + 3;
                } else {
                    FOut += startChar;
                }
                break;
            }
            case 'C': {
                count();
                Append(FS.ShortDateFormat);
                // At exactly midnight the time part is left out, so a pure date prints as a date
                // only.
                if (P.Hour != 0 || P.Min != 0 || P.Sec != 0 || P.MSec != 0) {
                    FOut += ' ';
                    Append(FS.LongTimeFormat);
                }
                break;
            }
            case '/':
                // The separators come from the settings, and a '\0' separator writes nothing.
                if (FS.DateSeparator != '\0') FOut += FS.DateSeparator;
                break;
            case ':':
                if (FS.TimeSeparator != '\0') FOut += FS.TimeSeparator;
                break;
            case '\'':
            case '"': {
                // Quoted text is copied without interpretation. An unclosed quote runs to the end
                // of the pattern.
                size_t start = i;
                while (i < fmt.size() && fmt[i] != startChar)
                    ++i;
                FOut.append(fmt.substr(start, i - start));
                if (i < fmt.size()) ++i;
                break;
            }
            default:
                FOut += startChar;
                break;
            }
        }
        --FLevel;
    }

    String& Result() { return FOut; }

private:
    void Number(unsigned value, int digits) {
        String s = std::to_string(value);
        // Pads with zeros up to the requested digit count but never cuts digits, so 7 with 2
        // digits gives "07".
        if (static_cast<int>(s.size()) < digits) FOut.append(digits - s.size(), '0');
        FOut += s;
    }

    const TFormatSettings& FS;
    const TDateParts& P;
    String FOut;
    int FLevel = 0;
    bool FUse12HourClock = false;
};

[[noreturn]] void RaiseInvalidDateTimeValue(TDateTime v) {
    throw EConvertError("'%s' is not a valid date and time", {FloatToStr(v)});
}

} // namespace

String FormatDateTime(std::string_view format, TDateTime dateTime, const TFormatSettings& settings) {
    TDateParts p;
    // A value out of range raises EConvertError before any output is built.
    if (!DecodeAll(dateTime, p)) RaiseInvalidDateTimeValue(dateTime);
    TDateFormatter f(settings, p);
    // An empty pattern behaves like "C": the short date, plus the long time when the time is not
    // midnight.
    f.Append(format.empty() ? std::string_view("C") : format);
    return std::move(f.Result());
}

String FormatDateTime(std::string_view format, TDateTime dateTime) {
    return FormatDateTime(format, dateTime, FormatSettings);
}

void DateTimeToString(String& result, std::string_view format, TDateTime dateTime) {
    result = FormatDateTime(format, dateTime, FormatSettings);
}

String DateToStr(TDateTime date, const TFormatSettings& settings) {
    return FormatDateTime(settings.ShortDateFormat, date, settings);
}
String TimeToStr(TDateTime time, const TFormatSettings& settings) {
    return FormatDateTime(settings.LongTimeFormat, time, settings);
}
String DateTimeToStr(TDateTime dateTime, const TFormatSettings& settings) {
    return FormatDateTime("c", dateTime, settings);
}
String DateToStr(TDateTime date) {
    return DateToStr(date, FormatSettings);
}
String TimeToStr(TDateTime time) {
    return TimeToStr(time, FormatSettings);
}
String DateTimeToStr(TDateTime dateTime) {
    return DateTimeToStr(dateTime, FormatSettings);
}

// ---------------------------------------------------------------- Parsing

namespace {

// Pos only moves forward over S. Each step skips blanks first, so a step that fails may still have
// moved Pos past blanks.
class TDateScanner {
public:
    TDateScanner(std::string_view s, const TFormatSettings& fs) : S(s), FS(fs) {}

    size_t Pos = 0;

    bool AtEnd() const { return Pos >= S.size(); }

    void Blanks() {
        while (Pos < S.size() && S[Pos] == ' ')
            ++Pos;
    }

    // Up to four digits (the value stops growing once it reaches 1000, so a fifth digit is left
    // for the next step, which then fails).
    bool Number(Word& value, int& digits) {
        Blanks();
        size_t i = Pos;
        unsigned n = 0;
        // Stops once the value reaches 1000, so "12345" reads 1234 and leaves the '5' behind. The
        // digit count is kept so that the year logic can tell "24" from "2024".
        while (i < S.size() && S[i] >= '0' && S[i] <= '9' && n < 1000) {
            n = n * 10 + static_cast<unsigned>(S[i] - '0');
            ++i;
        }
        if (i == Pos) return false;
        digits = static_cast<int>(i - Pos);
        Pos = i;
        value = static_cast<Word>(n);
        return true;
    }

    bool Char(char c) {
        const size_t before = Pos;
        Blanks();
        // A blank separator is the run of blanks itself.
        if (c == ' ') return Pos > before;
        if (Pos < S.size() && S[Pos] == c) {
            ++Pos;
            return true;
        }
        return false;
    }

    bool Text(std::string_view what) {
        Blanks();
        // An empty string never matches, so an empty TimeAMString falls through to the literal
        // "AM" check.
        if (what.empty() || !StartsWithNoCase(S, Pos, what)) return false;
        Pos += what.size();
        return true;
    }

    enum class TDateOrder { doMDY, doDMY, doYMD };

    TDateOrder DateOrder() const {
        // The first of E, Y, M or D in the short date format decides the order: "dd/mm/yyyy" gives
        // DMY and "yyyy-mm-dd" gives YMD. A format with none of these letters reads as MDY.
        for (char c : FS.ShortDateFormat) {
            switch (UpperAscii(c)) {
            case 'E':
            case 'Y':
                return TDateOrder::doYMD;
            case 'M':
                return TDateOrder::doMDY;
            case 'D':
                return TDateOrder::doDMY;
            default:
                break;
            }
        }
        return TDateOrder::doMDY;
    }

    bool ScanDate(TDateTime& date) {
        Word n1, n2, n3, y, m, d;
        int l1, l2, l3;
        const TDateOrder order = DateOrder();
        if (!(Number(n1, l1) && Char(FS.DateSeparator) && Number(n2, l2))) return false;
        if (Char(FS.DateSeparator)) {
            if (!Number(n3, l3)) return false;
            int yearDigits;
            switch (order) {
            case TDateOrder::doMDY:
                y = n3, yearDigits = l3, m = n1, d = n2;
                break;
            case TDateOrder::doDMY:
                y = n3, yearDigits = l3, m = n2, d = n1;
                break;
            default:
                y = n1, yearDigits = l1, m = n2, d = n3;
                break;
            }
            if (yearDigits <= 2) {
                // With the current year 2024 and a window of 50, centuryBase is 1974. Then "30"
                // becomes 2030 and "80" becomes 1980. With a window of 0, years fall in the
                // current century, so "30" becomes 2030.
                const Integer centuryBase =
                    static_cast<Integer>(CurrentYear()) - FS.TwoDigitYearCenturyWindow;
                Integer full = y + centuryBase / 100 * 100;
                if (FS.TwoDigitYearCenturyWindow > 0 && full < centuryBase) full += 100;
                if (full < 0 || full > 65535) return false;
                y = static_cast<Word>(full);
            }
        } else {
            // Two numbers: day and month of the current year.
            y = CurrentYear();
            if (order == TDateOrder::doDMY)
                d = n1, m = n2;
            else
                m = n1, d = n2;
        }
        // Some formats end with the separator ("2024.01.05.").
        Char(FS.DateSeparator);
        Blanks();
        return TryEncodeDate(y, m, d, date);
    }

    bool ScanTime(TDateTime& time) {
        int baseHour = -1;
        // The AM or PM marker may come before the time as well as after it, using either the
        // settings string or the literal text, compared case-insensitively.
        if (Text(FS.TimeAMString) || Text("AM"))
            baseHour = 0;
        else if (Text(FS.TimePMString) || Text("PM"))
            baseHour = 12;
        if (baseHour >= 0) Blanks();
        Word hour, min = 0, sec = 0, msec = 0;
        int digits;
        if (!Number(hour, digits)) return false;
        // Minutes and seconds are optional, so "9" alone reads as 09:00.
        if (Char(FS.TimeSeparator)) {
            if (!Number(min, digits)) return false;
            if (Char(FS.TimeSeparator)) {
                if (!Number(sec, digits)) return false;
                if (Char(FS.DecimalSeparator)) {
                    // A fraction of a second: ".5" is half a second, as written.
                    Blanks();
                    size_t i = Pos;
                    unsigned frac = 0, scale = 1;
                    while (i < S.size() && S[i] >= '0' && S[i] <= '9') {
                        if (scale < 10000) {
                            frac = frac * 10 + static_cast<unsigned>(S[i] - '0');
                            scale *= 10;
                        }
                        ++i;
                    }
                    if (i == Pos) return false;
                    Pos = i;
                    // Only four fraction digits count, and they are rounded to milliseconds.
                    // ".12345" gives 1234/10000 = 123 ms. ".9999" rounds to 1000, which is held at
                    // 999 so that it stays inside the second.
                    unsigned ms = (frac * 1000 + scale / 2) / scale;
                    if (ms >= 1000) ms = 999;
                    msec = static_cast<Word>(ms);
                }
            }
        }
        if (baseHour < 0) {
            if (Text(FS.TimeAMString) || Text("AM"))
                baseHour = 0;
            else if (Text(FS.TimePMString) || Text("PM"))
                baseHour = 12;
        }
        if (baseHour >= 0) {
            // A marked hour must be 1..12. 12 AM becomes 0, 12 PM stays 12, and 3 PM becomes 15.
            if (hour == 0 || hour > 12) return false;
            if (hour == 12) hour = 0;
            hour = static_cast<Word>(hour + baseHour);
        }
        Blanks();
        return TryEncodeTime(hour, min, sec, msec, time);
    }

private:
    std::string_view S;
    const TFormatSettings& FS;
};

} // namespace

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
    TDateScanner sc(s, settings);
    TDateTime d;
    // The whole text must be consumed, and value is left unchanged when parsing fails.
    if (!sc.ScanDate(d) || !sc.AtEnd()) return false;
    value = d;
    return true;
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
    TDateScanner sc(s, settings);
    TDateTime t;
    if (!sc.ScanTime(t) || !sc.AtEnd()) return false;
    value = t;
    return true;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
    TDateScanner sc(s, settings);
    TDateTime d, t = 0;
    // Reads a date followed by an optional time. If that fails, the whole text is tried again as a
    // time alone, which gives a value on day 0.
    if (sc.ScanDate(d) && (sc.AtEnd() || (sc.ScanTime(t) && sc.AtEnd()))) {
        value = ComposeDateTime(d, t);
        return true;
    }
    return TryStrToTime(s, value, settings);
}

bool TryStrToDate(std::string_view s, TDateTime& value) {
    return TryStrToDate(s, value, FormatSettings);
}
bool TryStrToTime(std::string_view s, TDateTime& value) {
    return TryStrToTime(s, value, FormatSettings);
}
bool TryStrToDateTime(std::string_view s, TDateTime& value) {
    return TryStrToDateTime(s, value, FormatSettings);
}

TDateTime StrToDate(std::string_view s) {
    TDateTime v;
    // Uses the global FormatSettings and puts the rejected text into the error message.
    if (!TryStrToDate(s, v)) throw EConvertError("'%s' is not a valid date", {s});
    return v;
}

TDateTime StrToTime(std::string_view s) {
    TDateTime v;
    if (!TryStrToTime(s, v)) throw EConvertError("'%s' is not a valid time", {s});
    return v;
}

TDateTime StrToDateTime(std::string_view s) {
    TDateTime v;
    if (!TryStrToDateTime(s, v)) throw EConvertError("'%s' is not a valid date and time", {s});
    return v;
}

} // namespace plat
