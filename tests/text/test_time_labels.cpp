// Time basis, dates and time labels.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "runtime/globals.h"
#include "tools/text/time_labels.h"

namespace {

// Checks how a model time is turned into a date, a text or a start value, with literal expected
// results and no fixture. The tests build on each other's ground: day numbers from date2days come
// first, then the calendar fields filled from a value and its basis, then the date strings
// formatted from such values. The last test goes the other way, from a start date to a value, and
// from a step count to a time text and back.
TEST(Time_labels, DayNumbersFollowTheCalendar) {
    EXPECT_EQ(date2days(2000, 1, 1), 730484);
    EXPECT_EQ(730484 % 7, 6);
    EXPECT_EQ(date2days(2000, 3, 1) - date2days(2000, 2, 28), 2);
    EXPECT_EQ(date2days(1900, 3, 1) - date2days(1900, 2, 28), 1);
    EXPECT_EQ(date2days(2001, 1, 1) - date2days(2000, 1, 1), 366);
}

// A month value is year * 12 plus a month counted from 0, so 24001 is February 2000; a quarter
// value is year * 4 plus a quarter from 0, so 8002 is July. A -1 in day or weekday means the exact
// value is not compared.
TEST(Time_labels, CalendarFieldsOfEachBasis) {
    struct Case {
        double value;
        int basis;
        int year, month, day, hour, minute, quarter, weekday;
    } cases[] = {
        {730484.5, BASIS_DAY, 2000, 1, 1, 12, 0, 1, 6},
        {730484.0 / 7 + 0.5, BASIS_WEEK, 2000, 1, 4, 12, 0, 1, 2},
        {2000.99995, BASIS_YEAR, 2001, 1, 1, 0, 0, 1, -1},
        {2000.5, BASIS_YEAR, 2000, 7, 1, 0, 0, 3, -1},
        {24001, BASIS_MONTH, 2000, 2, 1, 0, 0, 1, -1},
        {24001.97, BASIS_MONTH, 2000, 2, 28, 0, 0, 1, -1},
        {8002, BASIS_QUARTER, 2000, 7, 1, 0, 0, 3, -1},
        // Just below a whole year: still December and the fourth quarter.
        {2000.9995, BASIS_YEAR, 2000, 12, -1, 0, 0, 4, -1},
        {26.75, BASIS_HOUR, 0, 0, 0, 26, 45, 0, 0},
        {90.5, BASIS_MINUTE, 0, 0, 0, 1, 30, 0, 0},
        {3725, BASIS_SECOND, 0, 0, 0, 1, 2, 0, 0},
    };
    for (const Case &c : cases) {
        Time_fields f;
        fill_time_struct(c.value, &f, c.basis);
        SCOPED_TRACE(testing::Message() << c.value << " basis " << c.basis);
        EXPECT_EQ(f.year, c.year);
        EXPECT_EQ(f.month, c.month);
        if (c.day >= 0) {
            EXPECT_EQ(f.day, c.day);
        }
        EXPECT_EQ(f.hour, c.hour);
        EXPECT_EQ(f.minute, c.minute);
        EXPECT_EQ(f.quarter, c.quarter);
        if (c.weekday >= 0) {
            EXPECT_EQ(f.weekday, c.weekday);
        }
        EXPECT_GE(f.weekday, 0);
        EXPECT_LE(f.weekday, 6);
    }
    Time_fields f;
    fill_time_struct(3725.25, &f, BASIS_SECOND);
    EXPECT_EQ(f.second, 5);
    fill_time_struct(-3.5, &f, BASIS_DAY);  // before day 0: a weekday all the same
    EXPECT_GE(f.weekday, 0);
}

TEST(Time_labels, DateFormatLanguage) {
    double march5 = date2days(2004, 3, 5);
    // A backslash takes the next letter literally, and letters that name no field vanish, so "jkl"
    // gives an empty text.
    struct Case { double value; int basis; const char *format, *want; } cases[] = {
        {march5, BASIS_DAY, "DD NNN YYYY", "05 Mar 2004"},
        {march5, BASIS_DAY, "M/D/YY", "3/5/04"},
        {march5, BASIS_DAY, "\\D", "D"},
        {march5, BASIS_DAY, "xxx, d.m.", "Fri, 5.3."},
        {march5, BASIS_DAY, "Qq w", "01 5"},
        {march5 + 0.75, BASIS_DAY, "HH:II", "18:00"},
        {2000.5, BASIS_YEAR, "YYYY-MM", "2000-07"},
        {24001, BASIS_MONTH, "nnn yyyy", "Feb 2000"},
        {8002, BASIS_QUARTER, "YYYY Q", "2000 3"},
        {3725.25, BASIS_SECOND, "H:II:SS.SS", "1:02:05.25"},
        {100, BASIS_HOUR, "jkl", ""},
    };
    for (const Case &c : cases) EXPECT_STREQ(_get_date_string(c.value, c.format, c.basis), c.want) << c.format;
    // The result is cut: 200 dashes come back as 72 characters at most.
    std::string long_format(200, '-');
    EXPECT_LE(strlen(_get_date_string(march5, long_format.c_str(), BASIS_DAY)), 72u);
}

TEST(Time_labels, StartDatesAndTimeBaseValues) {
    Model_calendar cal{BASIS_DAY, 2000, 1, 1};
    EXPECT_EQ(get_base_time(&cal, -1), 730484);
    cal = {BASIS_MONTH, 2000, 3, 16};
    EXPECT_DOUBLE_EQ(get_base_time(&cal, -1), 24002.5);
    cal = {BASIS_YEAR, 2001, 7, 2};
    // 2 July has 182 days of 2001 before it: 181 up to the end of June, and one more.
    EXPECT_DOUBLE_EQ(get_base_time(&cal, -1), 2001 + 182 / 365.0);
    cal = {BASIS_WEEK, 2000, 1, 1};
    EXPECT_DOUBLE_EQ(get_base_time(&cal, -1), 730484 / 7.0);
    cal = {BASIS_HOUR, 2000, 1, 1};
    EXPECT_EQ(get_base_time(&cal, -1), 0);
    // A basis that is not known answers -1.
    cal = {9, 2000, 1, 1};
    EXPECT_EQ(get_base_time(&cal, -1), -1);

    // Step 10 of 0.25 from 1990 is 1990 + 2.5; with the last argument 1 the start is left out.
    // Decoding inverts this, so a step of 0 has no answer and gives NA.
    EXPECT_DOUBLE_EQ(time_basis_value(1990, 0.25, 10, 0), 1992.5);
    EXPECT_STREQ(time_basis_text(time_basis_value(1990, 0.25, 10, 0)), "1992.5");
    EXPECT_DOUBLE_EQ(time_basis_value(1990, 0.25, 10, 1), 2.5);
    EXPECT_DOUBLE_EQ(decode_time_text(1990, 0.25, "1992.5", 0), 10);
    EXPECT_DOUBLE_EQ(decode_time_text(1990, 0.25, "2.5", 1), 10);
    EXPECT_EQ(decode_time_text(1990, 0.25, "soon", 0), NA);
    EXPECT_EQ(decode_time_text(1990, 0, "3", 0), NA);
}

}  // namespace
