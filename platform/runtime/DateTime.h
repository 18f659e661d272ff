#pragma once
// Dates and times: TDateTime is a count of days since 1899-12-30 whose fraction is the time of
// day. Before that day the value is negative, and then the integer part is still the day while
// the fraction, read as a positive amount, is the time of day: -1.25 is 1899-12-29 06:00.
//
// Formatting and parsing use the global FormatSettings (SysUtils.h) unless a settings record
// is passed.

#include <string_view>

#include "platform/runtime/SysUtils.h"
#include "platform/runtime/System.h"

namespace plat {

constexpr Integer HoursPerDay = 24;
constexpr Integer MinsPerHour = 60;
constexpr Integer SecsPerMin = 60;
constexpr Integer MSecsPerSec = 1000;
constexpr Integer MinsPerDay = HoursPerDay * MinsPerHour;
constexpr Integer SecsPerDay = MinsPerDay * SecsPerMin;
constexpr Integer MSecsPerDay = SecsPerDay * MSecsPerSec;
// Days from 0001-01-01 to 1899-12-30, and from 1899-12-30 to 1970-01-01.
constexpr Integer DateDelta = 693594;
constexpr Integer UnixDateDelta = 25569;
// The representable range: 0001-01-01 00:00 to 9999-12-31 23:59:59.999.
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTime = 2958465.99999;

// Days per month; the first index is 1 in a leap year.
extern const Word MonthDays[2][12];

bool IsLeapYear(Word year);
Word DaysInAMonth(Word year, Word month); // 0 for a month outside 1..12

// Encoding raises EConvertError "Invalid argument to date encode" (year 1..9999, month 1..12,
// day within the month) or "Invalid argument to time encode" (hour < 24, minute and second
// < 60, millisecond < 1000); the Try forms return false instead.
TDateTime EncodeDate(Word year, Word month, Word day);
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time);
// A date plus a time of day, also before 1899-12-30 (where the time is subtracted).
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Decoding rounds to the millisecond first, so 23:59:59.9999 is midnight of the next day.
// Values outside the representable range (and NaN) decode as all zeros.
void DecodeDate(TDateTime date, Word& year, Word& month, Word& day);
// Also the day of the week (1 = Sunday); returns whether the year is a leap year.
bool DecodeDateFully(TDateTime date, Word& year, Word& month, Word& day, Word& dow);
void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec);

// Local clock.
TDateTime Now();
TDateTime Date();
TDateTime Time();
Word CurrentYear();

// Moves by whole months keeping the time; the day is clamped to the target month's length.
TDateTime IncMonth(TDateTime date, Integer numberOfMonths = 1);
// 1 = Sunday ... 7 = Saturday.
Word DayOfWeek(TDateTime date);

// Specifiers (letters in any case):
//   c          ShortDateFormat, then LongTimeFormat unless the time is exactly midnight
//   d dd       day; ddd dddd short and long day name; ddddd ShortDateFormat; dddddd LongDateFormat
//   e ee       year of the era (the Gregorian era: the year); g gg era name
//   m mm       month (minutes when it follows an h or hh); mmm mmmm short and long month name
//   yy yyyy    two- and four-digit year
//   h hh n nn s ss z zzz   hour, minute, second, millisecond
//   t tt       ShortTimeFormat, LongTimeFormat
//   am/pm a/p  12-hour clock, shown in the case written; ampm TimeAMString/TimePMString
//   /  :       DateSeparator, TimeSeparator
//   'xx' "xx"  literal text; any other character stands for itself
// An empty format means "c". A value outside the representable range raises EConvertError.
String FormatDateTime(std::string_view format, TDateTime dateTime);
String FormatDateTime(std::string_view format, TDateTime dateTime, const TFormatSettings& settings);
void DateTimeToString(String& result, std::string_view format, TDateTime dateTime);

String DateToStr(TDateTime date);         // ShortDateFormat
String TimeToStr(TDateTime time);         // LongTimeFormat
String DateTimeToStr(TDateTime dateTime); // "c"
String DateToStr(TDateTime date, const TFormatSettings& settings);
String TimeToStr(TDateTime time, const TFormatSettings& settings);
String DateTimeToStr(TDateTime dateTime, const TFormatSettings& settings);

// Dates are two or three numbers separated by DateSeparator in the order of ShortDateFormat
// (the first of d, m, y in it); with two numbers the year is the current one; a year written
// with one or two digits falls into the TwoDigitYearCenturyWindow (0: the current century).
// Times are hour[:min[:sec[.fraction]]] separated by TimeSeparator and DecimalSeparator, with
// an optional AM/PM marker (TimeAMString/TimePMString or "AM"/"PM", any case) before or after.
// A date and time is a date followed by an optional time, or a time alone. Blanks around the
// parts are allowed; anything else left over is an error. StrTo* raise EConvertError
// "'x' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(std::string_view s);
TDateTime StrToTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s);
bool TryStrToDate(std::string_view s, TDateTime& value);
bool TryStrToTime(std::string_view s, TDateTime& value);
bool TryStrToDateTime(std::string_view s, TDateTime& value);
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);

} // namespace plat
