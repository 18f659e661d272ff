/*
 * Tests the date/time runtime, where a value counts days from 1899-12-30 and holds the time of day
 * as its fraction. The tests cover formatting by specifiers, encoding and decoding with their
 * limits, negative values, month steps, parsing of dates and times, and the clock. SetUp and
 * TearDown both reset the shared FormatSettings, so changes a test makes never reach the next one.
 * Sample() gives the one fixed moment that most formatting cases are checked against.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/runtime/DateTime.h"

using namespace plat;

namespace {

class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFormatSettings(); }
    void TearDown() override { ResetFormatSettings(); }
};

// Tuesday 2024-03-05 14:07:09.045
TDateTime Sample() {
    // The date gives the whole number 45356 and EncodeTime adds the time of day as a fraction.
    return EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
}

} // namespace

TEST_F(DateTimeTest, FormatDateTimeSpecifiers) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // Repeated letters set the width, and uppercase letters act as lowercase. Unknown letters and
    // quoted text pass through as they stand, and an unterminated quote runs to the end. "c" and
    // an empty format give the same text. A following am/pm marker switches h and hh to the
    // 12-hour clock. "mm" straight after hh is minutes, but after nn it is the month.
    const Case cases[] = {
        {"c", "3/5/2024 2:07:09 PM"},
        {"", "3/5/2024 2:07:09 PM"},
        {"d", "5"},
        {"dd", "05"},
        {"ddd", "Tue"},
        {"dddd", "Tuesday"},
        {"ddddd", "3/5/2024"},
        {"dddddd", "Tuesday, March 5, 2024"},
        {"e", "2024"},
        {"ee", "2024"},
        {"g", "A.D."},
        {"gg", "A.D."},
        {"m", "3"},
        {"mm", "03"},
        {"mmm", "Mar"},
        {"mmmm", "March"},
        {"y", "24"},
        {"yy", "24"},
        {"yyyy", "2024"},
        {"h", "14"},
        {"hh", "14"},
        {"n", "7"},
        {"nn", "07"},
        {"s", "9"},
        {"ss", "09"},
        {"z", "45"},
        {"zzz", "045"},
        {"t", "2:07 PM"},
        {"tt", "2:07:09 PM"},
        {"h am/pm", "2 pm"},
        {"h AM/PM", "2 PM"},
        {"h a/p", "2 p"},
        {"h A/P", "2 P"},
        {"hh ampm", "02 PM"},
        {"hh 'a' ampm", "02 a PM"},
        {"aaa aaaa", "Tue Tuesday"},
        {"yyyy/mm/dd", "2024/03/05"},
        {"hh:mm:ss", "14:07:09"},
        {"h:m", "14:7"},
        {"hh nn mm", "14 07 03"},
        {"'yyyy' yyyy", "yyyy 2024"},
        {"\"mm\"mm", "mm03"},
        {"'unterminated", "unterminated"},
        {"YYYY-MM-DD HH:NN", "2024-03-05 14:07"},
        {"x q", "x q"},
        {"\xC3\xA9 d", "\xC3\xA9 5"},
    };
    // The streamed format names the failing case in the report.
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, Sample()), c.expected) << "format " << c.format;
}

TEST_F(DateTimeTest, FormatDateTimeUsesSettingsAndClocks) {
    // '/' and ':' in a format print as these separators rather than as themselves.
    FormatSettings.DateSeparator = '-';
    FormatSettings.TimeSeparator = '.';
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", Sample()), "2024-03-05 14.07");
    // The later expectations assume the default settings.
    ResetFormatSettings();

    // Midnight drops the time from "c"; 12-hour clock edge hours.
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5)), "3/5/2024");
    // One millisecond past midnight is enough for "c" to show the time.
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5) + EncodeTime(0, 0, 0, 1)), "3/5/2024 12:00:00 AM");
    // On the 12-hour clock hour 0 prints as 12 am and hour 12 as 12 pm.
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0)), "12:30 am");
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(12, 0, 0, 0)), "12:00 pm");
    EXPECT_EQ(TimeToStr(0.5), "12:00:00 PM");
    EXPECT_EQ(DateToStr(Sample()), "3/5/2024");
    EXPECT_EQ(DateTimeToStr(Sample()), "3/5/2024 2:07:09 PM");

    // A settings format that refers to itself expands only one level deep.
    FormatSettings.ShortDateFormat = "ddddd|d";
    // The inner ddddd is not expanded again and yields nothing, leaving only "|5".
    EXPECT_EQ(FormatDateTime("ddddd", Sample()), "|5");

    // A value just short of midnight rounds to the next day, never to 24:00.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", EncodeDate(2024, 3, 5) + 0.99999999999),
              "2024-03-06 00:00:00.000");
    // 1e12 lies past the last encodable day, 2958465, and NaN names no day, so both raise
    // EConvertError instead of formatting.
    EXPECT_THROW(FormatDateTime("c", 1e12), EConvertError);
    EXPECT_THROW(FormatDateTime("c", std::nan("")), EConvertError);
}

TEST_F(DateTimeTest, EncodeDecodeRoundTripsAndLimits) {
    // Day zero is 1899-12-30, so dates before it, such as MinDateTime, are negative.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
    EXPECT_EQ(EncodeDate(1, 1, 1), MinDateTime);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
    EXPECT_EQ(EncodeDate(2024, 3, 5), 45356);
    // Steps of 97 days across years 1 to 9999 check that DecodeDate and EncodeDate undo each
    // other.
    for (TDateTime d = MinDateTime; d <= 2958465; d += 97) {
        Word y, m, day;
        DecodeDate(d, y, m, day);
        EXPECT_EQ(EncodeDate(y, m, day), d);
    }
    // A step of 86399999 / 977 = 88433 ms gives 977 samples across one day.
    for (Integer ms = 0; ms < MSecsPerDay; ms += 86399999 / 977) {
        Word h, n, s, z;
        DecodeTime(static_cast<double>(ms) / MSecsPerDay, h, n, s, z);
        EXPECT_EQ(((h * 60 + n) * 60 + s) * 1000 + z, ms);
    }
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    // The first index is 1 for a leap year and the month counts from 0, so [1][1] is a leap
    // February.
    EXPECT_EQ(MonthDays[1][1], 29);
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    // DayOfWeek counts Sunday as 1, so Tuesday is 3 and Saturday is 7.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3); // Tuesday
    EXPECT_EQ(DayOfWeek(0), 7);                      // 1899-12-30 was a Saturday
}

TEST_F(DateTimeTest, InvalidEncodeArgumentsRaise) {
    const Word badDates[][3] = {{2001, 2, 29}, {0, 1, 1},    {10000, 1, 1}, {2024, 13, 1},
                                {2024, 0, 1},  {2024, 1, 0}, {2024, 4, 31}};
    for (const auto& d : badDates) {
        // out is preset to 7 to show that a failed Try leaves it untouched.
        TDateTime out = 7;
        EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], out));
        EXPECT_EQ(out, 7);
        // try/catch is used instead of EXPECT_THROW so that the message text can be checked too.
        try {
            EncodeDate(d[0], d[1], d[2]);
            ADD_FAILURE() << d[0] << "-" << d[1] << "-" << d[2];
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to date encode");
        }
    }
    const Word badTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
    for (const auto& t : badTimes) {
        TDateTime out;
        EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], out));
        try {
            EncodeTime(t[0], t[1], t[2], t[3]);
            ADD_FAILURE();
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to time encode");
        }
    }
    Word y, m, d;
    // An out-of-range value does not throw here; every part comes back as zero.
    DecodeDate(1e9, y, m, d);
    EXPECT_EQ(y + m + d, 0);
}

TEST_F(DateTimeTest, NegativeValuesKeepTheDayAndAPositiveTime) {
    // -1.25 is 1899-12-29 06:00: the integer part is the day, the fraction the time.
    Word y, m, d, h, n, s, z;
    // Day -1 is 1899-12-29, and the 0.25 counts forward from that day's midnight, so the time is
    // 06:00 rather than 18:00.
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, z);
    EXPECT_EQ(y, 1899);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -0.5), "1899-12-30 12:00");
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
    // For a negative day the time is subtracted, so -1 and 0.25 give -1.25, not -0.75.
    EXPECT_EQ(ComposeDateTime(-1, 0.25), -1.25);
    EXPECT_EQ(ComposeDateTime(2, 0.25), 2.25);
    EXPECT_EQ(DayOfWeek(-1.25), 6); // Friday
    // 1899-12-29 plus one month is 1900-01-29, day 30, and the now-positive value adds the 0.25.
    EXPECT_EQ(IncMonth(-1.25, 1), 30.25);
    EXPECT_EQ(StrToDateTime("12/29/1899 6:00"), -1.25);
}

TEST_F(DateTimeTest, IncMonthClampsTheDay) {
    // Day 31 clamps to the last day of February: 29 in 2024 and 28 in 2023.
    EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31)), EncodeDate(2024, 2, 29));
    EXPECT_EQ(IncMonth(EncodeDate(2023, 1, 31)), EncodeDate(2023, 2, 28));
    // Thirteen months back from 2024-03 is 2023-02, so 31 clamps to 28.
    EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31), -13), EncodeDate(2023, 2, 28));
    // Fourteen months from 2024-11 crosses into 2026-01, and the time of day is kept.
    EXPECT_EQ(IncMonth(EncodeDate(2024, 11, 15) + 0.75, 14), EncodeDate(2026, 1, 15) + 0.75);
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
}

TEST_F(DateTimeTest, StrToDateFollowsTheSettings) {
    EXPECT_EQ(StrToDate("3/5/2024"), EncodeDate(2024, 3, 5));
    // Spaces around numbers and separators are skipped.
    EXPECT_EQ(StrToDate(" 3 / 5 / 2024 "), EncodeDate(2024, 3, 5));
    // A missing year is taken as the current year.
    EXPECT_EQ(StrToDate("3/5"), EncodeDate(CurrentYear(), 3, 5));

    FormatSettings.ShortDateFormat = "dd.mm.yyyy";
    FormatSettings.DateSeparator = '.';
    // The order of the fields follows ShortDateFormat, here day first.
    EXPECT_EQ(StrToDate("05.03.2024"), EncodeDate(2024, 3, 5));
    // Single digits and a trailing separator are accepted.
    EXPECT_EQ(StrToDate("5.3.2024."), EncodeDate(2024, 3, 5));

    FormatSettings.ShortDateFormat = "yyyy-mm-dd";
    FormatSettings.DateSeparator = '-';
    EXPECT_EQ(StrToDate("2024-03-05"), EncodeDate(2024, 3, 5));
    ResetFormatSettings();

    // Two-digit years: the window counts back from the current year; 0 means this century.
    FormatSettings.TwoDigitYearCenturyWindow = 0;
    // With window 0 a two-digit year falls in the current century.
    EXPECT_EQ(StrToDate("1/2/05"), EncodeDate(CurrentYear() / 100 * 100 + 5, 1, 2));
    // With window 50 the year is placed within 50 years either side of the current one.
    FormatSettings.TwoDigitYearCenturyWindow = 50;
    Word y, m, d;
    DecodeDate(StrToDate("1/2/99"), y, m, d);
    EXPECT_TRUE(y == 1999 || y == 2099);
    EXPECT_GE(y, CurrentYear() - 50);
    EXPECT_LT(y, CurrentYear() + 50);

    for (const char* bad :
         {"13/1/2024", "2/30/2024", "abc", "3/5/2024x", "", "3//2024", "12345/1/1", "3/5/"}) {
        TDateTime v = 7;
        EXPECT_FALSE(TryStrToDate(bad, v)) << bad;
        EXPECT_EQ(v, 7);
    }
    try {
        StrToDate("abc");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid date");
    }
}

TEST_F(DateTimeTest, StrToTimeAndDateTime) {
    struct Case {
        const char* text;
        Word h, n, s, z;
    };
    // AM/PM may come before or after the time, 12 am is hour 0, a digit after the seconds is a
    // fraction so .5 means 500 ms, and a lone number is the hour.
    const Case good[] = {
        {"14:07", 14, 7, 0, 0},        {"2:07 PM", 14, 7, 0, 0},   {"PM 2:07", 14, 7, 0, 0},
        {"12:00 am", 0, 0, 0, 0},      {"12:30 PM", 12, 30, 0, 0}, {"14:07:09.045", 14, 7, 9, 45},
        {"14:07:09.5", 14, 7, 9, 500}, {" 7 ", 7, 0, 0, 0},
    };
    for (const Case& c : good) {
        TDateTime v;
        ASSERT_TRUE(TryStrToTime(c.text, v)) << c.text;
        // The check compares formatted text to the millisecond instead of raw doubles.
        EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", v),
                  FormatDateTime("hh:nn:ss.zzz", EncodeTime(c.h, c.n, c.s, c.z)))
            << c.text;
    }
    // With AM/PM the hour must be 1 to 12, so "0:30 AM" and "13:00 PM" fail.
    for (const char* bad : {"13:00 PM", "0:30 AM", "25:00", "14:60", "14:", "x", "14:07 junk"}) {
        TDateTime v;
        EXPECT_FALSE(TryStrToTime(bad, v)) << bad;
    }
    EXPECT_THROW(StrToTime("x"), EConvertError);

    EXPECT_EQ(StrToDateTime("3/5/2024 14:07:09"), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0));
    EXPECT_EQ(StrToDateTime("3/5/2024"), EncodeDate(2024, 3, 5));
    EXPECT_EQ(StrToDateTime("14:07"), EncodeTime(14, 7, 0, 0));
    // DateTimeToStr drops milliseconds, so the round trip loses the 45 ms.
    EXPECT_EQ(StrToDateTime(DateTimeToStr(Sample())), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0));
    EXPECT_THROW(StrToDateTime("3/5/2024 14:07 junk"), EConvertError);

    // The platform-independent form through explicit settings.
    TFormatSettings iso;
    // Settings passed explicitly are used in place of the global FormatSettings.
    iso.ShortDateFormat = "yyyy-mm-dd";
    iso.DateSeparator = '-';
    TDateTime v;
    ASSERT_TRUE(TryStrToDateTime("2024-03-05 14:07", v, iso));
    // The '/' in the format prints as this object's '-'.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", v, iso), "2024-03-05 14:07");
}

TEST_F(DateTimeTest, ClockIsPlausible) {
    const TDateTime now = Now();
    EXPECT_GT(now, EncodeDate(2020, 1, 1));
    // Date() carries no time fraction.
    EXPECT_EQ(Date(), std::trunc(Date()));
    // Time() is only the fraction, so it lies in [0, 1).
    EXPECT_GE(Time(), 0);
    EXPECT_LT(Time(), 1);
}
