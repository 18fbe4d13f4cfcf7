// Calendar arithmetic and date labels of time axes and time columns.
#include "tools/text/time_labels.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "runtime/pools.h"

namespace {

// Converts between a model's TIME, calendar units and printed dates. date2days and get_base_time
// turn a start date into a basis value, and fill_time_struct goes the other way along one of three
// routes: by years, by days or by hours. _get_date_string fills the fields that way and then
// writes them through a bounded Label. Both directions must agree on the day count and on the
// 30-day months of the month basis, or a start date would not come back as itself.
const int DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char *const DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Day number of 1 January of year y.
int64_t year_start(int64_t y) { return 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400; }

// Whole part toward zero, kept inside the int range.
int whole(double v) {
    // NaN and out-of-range values are caught first, because converting them to int is undefined in
    // C++.
    if (!(v == v)) return 0;
    if (v > 2e9) return 2000000000;
    if (v < -2e9) return -2000000000;
    return (int)v;
}

// Year, quarter and month bases: the value in years.
void fill_from_years(double years, Time_fields *f) {
    double y = trunc(years);
    double frac = years - y;
    // A fraction this close to 1 is rounding noise of the next year, which the 0.0001 added below
    // already names, so the date becomes its 1 January.
    if (frac > 0.9999) frac = 0;
    f->year = whole(years + 0.0001);
    // The 0.01 here and below keeps a product such as 2.9999999 from falling into the previous
    // quarter, month or day. For 2000.25 the quarter is whole(1.01) + 1 = 2 and the month
    // whole(3.01) + 1 = 4.
    f->quarter = whole(4 * frac + 0.01) + 1;
    double m = 12 * frac;
    int mw = whole(m + 0.01);
    f->month = mw + 1;
    f->day = whole((m - mw) * 30 + 0.01) + 1;
    // A fraction just below a whole year would name month 13 and quarter 5.
    if (f->month > 12) f->month = 12;
    if (f->quarter > 4) f->quarter = 4;
    if (f->month < 1) f->month = 1;
    if (f->quarter < 1) f->quarter = 1;
    if (f->day < 1) f->day = 1;
    // Months count as 30 days here, so February could otherwise reach day 30.
    if (f->month == 2 && f->day >= 29) f->day = 28;
    // A count in years of 360 days, not the one date2days gives; the weekday of these bases is
    // derived from it.
    f->day_number = 30 * f->month + 360 * f->year + f->day - 31;
}

void fill_from_days(double value, Time_fields *f) {
    double d0 = trunc(value);
    double frac = value - d0;
    if (frac < 0) frac = -frac;
    // Within a ten-thousandth of a day of the next one, the value moves on to that day at
    // midnight, away from zero when negative.
    if (frac > 0.9999) {
        d0 += value < 0 ? -1 : 1;
        frac = 0;
    }
    int days = whole(d0);
    f->day_number = days;
    // A first guess that the two loops correct until d lies inside year y. Day 730484 gives 1999
    // with d = 365; 1999 has no such day, so y becomes 2000 and d 0.
    int64_t y = (int64_t)(days / 365.25);
    int64_t d = days - year_start(y);
    while (d < 0) d = days - year_start(--y);
    while (d > 365 || (d == 365 && !leap_year((int)y))) d = days - year_start(++y);
    f->year = (int)y;
    int month = 0;
    // Stops at December at the latest, so month stays a valid index; d ends as the day within the
    // month, from 0.
    for (; month < 11; month++) {
        int len = DAYS_IN_MONTH[month] + (month == 1 && leap_year((int)y));
        if (d < len) break;
        d -= len;
    }
    f->month = month + 1;
    f->day = (int)d + 1;
    f->quarter = month / 3 + 1;
    double h = 24 * frac;
    f->hour = whole(h);
    double rest = (h - f->hour) * 60;
    f->minute = whole(rest);
    f->seconds = (rest - f->minute) * 60;
    f->second = whole(f->seconds + 0.5);
}

// Sets only the time of day. Hours are not wrapped at 24, and the date fields keep the zeros
// fill_time_struct put there.
void fill_from_hours(double hours, Time_fields *f) {
    f->hour = whole(hours);
    double rest = (hours - trunc(hours)) * 60;
    f->minute = whole(rest);
    f->seconds = (rest - f->minute) * 60;
    f->second = whole(f->seconds);
}

struct Label {
    char buf[96];
    size_t len = 0;
    bool full() const { return len > 70; }
    // Stops at 71 characters, which leaves room in buf for the closing zero; longer text is cut.
    void put(const char *s) {
        while (*s && len <= 70) buf[len++] = *s++;
        buf[len] = 0;
    }
    void put_char(char c) {
        char s[2] = {c, 0};
        put(s);
    }
    void put_number(long v, int digits) {
        char s[40];
        // Padding is capped at 8 digits, while a longer number is still written whole.
        if (digits > 1) snprintf(s, sizeof s, "%0*ld", digits > 8 ? 8 : digits, v);
        else snprintf(s, sizeof s, "%ld", v);
        put(s);
    }
};

char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

}  // namespace

int32_t date2days(int year, int month, int day) {
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    int64_t n = year_start(year) + day;
    for (int m = 1; m < month; m++) n += DAYS_IN_MONTH[m - 1];
    // Day 1 counts as offset 0, hence the minus one. From March of a leap year the missing 29
    // February cancels it: 1 March 2000 is 730484 + 1 + 31 + 28 = 730544.
    if (!(leap_year(year) && month >= 3)) n -= 1;
    return (int32_t)n;
}

double get_base_time(const Model_calendar *c, double fallback) {
    if (!c) return fallback;
    int32_t n = date2days(c->start_year, c->start_month, c->start_day);
    int32_t since_new_year = n - date2days(c->start_year, 1, 1);
    switch (c->time_basis) {
    case BASIS_YEAR: return c->start_year + since_new_year / 365.0;
    case BASIS_QUARTER: return 4.0 * c->start_year + since_new_year * 4 / 365.0;
    // Matches how fill_from_years splits a month value: 15 April 2000 is 24003 + 14/30, which
    // reads back as month 4, day 15.
    case BASIS_MONTH: return 12.0 * c->start_year + c->start_month - 1 + (c->start_day - 1) / 30.0;
    case BASIS_WEEK: return n / 7.0;
    case BASIS_DAY: return n;
    case BASIS_HOUR: case BASIS_MINUTE: case BASIS_SECOND: return 0;
    default: return fallback;
    }
}

void fill_time_struct(double value, Time_fields *f, int basis) {
    memset(f, 0, sizeof *f);
    // NaN and huge values are shown as value 0 rather than passed to the arithmetic.
    if (!(value == value) || fabs(value) > 1e12) value = 0;
    switch (basis) {
    case BASIS_YEAR: fill_from_years(value, f); break;
    case BASIS_QUARTER: fill_from_years(value * 3 / 12, f); break;
    case BASIS_MONTH: fill_from_years(value / 12, f); break;
    case BASIS_WEEK: fill_from_days(value * 7, f); break;
    case BASIS_DAY: fill_from_days(value, f); break;
    case BASIS_HOUR: fill_from_hours(value, f); break;
    case BASIS_MINUTE: fill_from_hours(value / 60, f); break;
    case BASIS_SECOND: fill_from_hours(value / 3600, f); break;
    default: break;
    }
    // C++ remainders keep the sign, so 7 is added to bring negative day numbers into 0..6.
    f->weekday = ((f->day_number % 7) + 7) % 7;
}

char *_get_date_string(double value, const char *format, int basis) {
    Time_fields f;
    fill_time_struct(value, &f, basis);
    Label out;
    out.buf[0] = 0;
    const char *p = format ? format : "";
    while (*p && !out.full()) {
        char c = upper(*p);
        if (*p == '\\') {
            // A backslash that ends the format has nothing to copy and is skipped alone.
            if (p[1]) out.put_char(p[1]);
            p += p[1] ? 2 : 1;
            continue;
        }
        int run = 1;
        while (p[run] && upper(p[run]) == c) run++;
        // Looks back at the format itself: in "S.SS" the second run follows "S." and so means
        // hundredths.
        bool fraction = c == 'S' && p - format >= 2 && p[-1] == '.' && upper(p[-2]) == 'S';
        switch (c) {
        case 'D': out.put_number(f.day, run); break;
        case 'H': out.put_number(f.hour, run); break;
        case 'I': out.put_number(f.minute, run); break;
        case 'M': out.put_number(f.month, run); break;
        case 'Q': out.put_number(f.quarter, run); break;
        case 'W': out.put_number(f.weekday, run); break;
        // Month 1 gives index 0; the month 0 of the hour, minute and second bases still lands
        // inside the table.
        case 'N': out.put(MONTH_NAMES[(f.month + 11) % 12]); break;
        case 'X': out.put(DAY_NAMES[f.weekday]); break;
        case 'Y':
            if (run == 2) out.put_number(((f.year % 100) + 100) % 100, 2);
            else out.put_number(f.year, run);
            break;
        case 'S':
            if (fraction) {
                int digits = run > 8 ? 8 : run;
                double scale = pow(10, digits);
                double part = (f.seconds - trunc(f.seconds)) * scale + 0.5;
                // Rounding up may not carry into the seconds: 0.999 at two digits gives 100.4 and
                // is held at 99.
                if (part >= scale) part = scale - 1;
                out.put_number((long)part, digits);
            } else {
                out.put_number(f.second, run);
            }
            break;
        default:
            if (c >= 'A' && c <= 'Z') break;  // other letters are dropped
            for (int k = 0; k < run; k++) out.put_char(p[k]);
        }
        p += run;
    }
    // The label lives on the stack, so a copy with its closing zero is returned.
    char *text = (char *)_scr_alloc((uint32_t)out.len + 1);
    memcpy(text, out.buf, out.len + 1);
    return text;
}

double time_basis_value(double value_a, double value_b, double time, int relative) {
    return relative ? value_b * time : value_a + value_b * time;
}

char *time_basis_text(double value) {
    if (value > 999.9) {
        char buf[48];
        // Going through float drops digits beyond single precision before printing.
        snprintf(buf, sizeof buf, "%g", (double)(float)value);
        char *text = (char *)_scr_alloc((uint32_t)strlen(buf) + 1);
        strcpy(text, buf);
        return text;
    }
    return _pretty_num(value, 1, nullptr);
}

double decode_time_text(double value_a, double value_b, const char *text, int relative) {
    double x;
    // Only the leading number counts, so "12 weeks" reads as 12.
    if (!text || value_b == 0 || sscanf(text, "%lg", &x) != 1) return NA;
    // Undoes time_basis_value: with value_a 2000 and value_b 0.25, "2001.5" gives TIME 6. A
    // relative value is a span, so the offset stays out.
    return relative ? x / value_b : (x - value_a) / value_b;
}
