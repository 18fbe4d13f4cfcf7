// Time basis, dates and time labels: calendar day numbers, a model's start
// date in units of its time basis, the calendar fields of a basis value and
// date labels written in the date format language of the output tools.
#pragma once

#include <stdint.h>

#include "engine/builtins.h"  // Time_fields

// Time basis codes.
enum : int {
    BASIS_YEAR = 0, BASIS_QUARTER = 1, BASIS_MONTH = 2, BASIS_WEEK = 3,
    BASIS_DAY = 4, BASIS_HOUR = 5, BASIS_MINUTE = 6, BASIS_SECOND = 7,
};

// A model's calendar: its time basis (other values: no calendar) and its
// start date.
struct Model_calendar {
    int time_basis;
    int32_t start_year;
    uint8_t start_month;    // 1..12
    uint8_t start_day;      // 1..31
};

// Day number of a date; 1 January 2000 is day 730484, a Saturday.
int32_t date2days(int year, int month, int day);
// The start date in basis units; fallback for a basis without a calendar.
double get_base_time(const Model_calendar *calendar, double fallback);
// The calendar fields of a basis value. Month stays within 1..12, quarter
// within 1..4 and the weekday within 0..6 whatever the value.
void fill_time_struct(double value, Time_fields *fields, int basis);
// The label of a basis value in the date format language (scratch text):
// D day, H hour, I minute, M month, N month name, Q quarter, S second
// (after "S." a fraction of it), W weekday, X day name, Y year (exactly YY:
// two digits); a run of k number codes is zero-padded to k digits; '\'
// copies the next character; other letters are dropped.
char *_get_date_string(double value, const char *format, int basis);

// A TIME value in the units of a TIME BASE whose value at TIME 0 is
// value_a and whose units per unit of TIME are value_b.
double time_basis_value(double value_a, double value_b, double time, int relative);
// The label text of such a value: "%g" above 999.9, else a short number.
char *time_basis_text(double value);
// The way back: a typed basis value as TIME; NA when the text does not
// begin with a number or value_b is 0.
double decode_time_text(double value_a, double value_b, const char *text, int relative);
