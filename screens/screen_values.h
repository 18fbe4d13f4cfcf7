// The value texts of screen objects: the bracketed bounds and choices of
// an object's accelerator text, and what a typed entry stands for.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "shell/quick_graph.h"

// Reads "[low|high|third|fourth|fifth]" from text (after leading percent
// signs and L or l characters; an L or l followed by a bar skips to the next
// opening bracket). Missing numbers are NA, a missing low bound the lowest
// float and a missing high bound the highest. The number of fields read,
// 0 when there is no bracketed list. Any output may be null.
int accel2minmax(const char *text, float *low, float *high, float *third, float *fourth, float *fifth);

// The small graph of a lookup table or a variable from its object's value
// text: x or y picks the axis the letters after it speak of (the x axis
// before either); a bracketed "[low|high]" fixes that axis' bounds (a
// missing one stays free); L or l labels the axis with its bounds; "%"
// writes those labels with "%g"; R or r draws the table in place. 0 for
// no text (the graph left as it was), else 1.
int accel2lilgraph(const char *text, LilGraph *graph);

// True when v lies within 1 per cent of n (the factors swapped for a
// negative v), as radio buttons and switches compare their values.
bool near_value(float v, float n);

// An entry typed into an edit box for a number, checked against the
// object's accelerator text: message is 0 and value the number when it is
// good; 293 when the text is no number, 292 when it lies outside the
// bounds (low and high give them then).
struct Typed_value {
    int message = 0;
    float value = 0, low = 0, high = 0;
};
Typed_value typed_number(const char *typed, const char *accel);

// The options of a slider's accelerator text, read from its start: "%"
// asks for the plain "%g" number format; "L|low|high|" gives the labels of
// the ends, and a font text may follow; "L" alone allows a font text after
// the next bar; a bracketed part is passed over; a bar outside these ends
// the options.
struct Slider_options {
    bool plain_number = false, labels = false;
    std::string low, high, font;
};
Slider_options slider_options(const char *accel);

// A slider tie, "N=total,i|j|k...,i|j...": N sliders keeping the total;
// each further group gives slider i (1..N) its search order, the slider
// numbers after it counted from 0, -2 after a number followed by ">".
// message is 0 when it reads, else the message that says why not (276 a
// slider number i outside 1..N, 277 a second group for i, 278 a number
// outside 1..N in an order, 279 a slider without a group; -1 the first part
// does not read or no group follows); number is the slider number the
// message names.
struct Slider_tie {
    int count = 0;
    float total = 0;
    std::vector<std::vector<int>> orders;
    int message = 0, number = 0;
};
Slider_tie parse_slider_tie(const char *text);

// Dates of date boxes: DATEVAR writes month/day/year, EDATEVAR (day_first)
// day/month/year. Day numbers follow the calendar with its leap years; a
// year from 0 to 99 is one of the 1900s (as dates are written for them).
// -1 for no date (fewer than three numbers, a negative year, no such
// month or day).
int32_t date2day(const char *text, bool day_first);
// A value's date under the object's date form (after an optional
// bracketed part, a unit letter D, W, M or another for years, and a base
// date): the value counts units since the base date; without a form it
// counts years since 1900. Written "%2.2d/%2.2d/%d", years of the 1900s
// without their 1900.
std::string time2date(const char *form, bool day_first, double value);
// A typed date read back as the value time2date would write it: message 0
// and value when good, 291 when it is no date, 290 when it lies outside
// the bounds (written as dates in low_text and high_text).
struct Typed_date {
    int message = 0;
    double value = 0;
    std::string low_text, high_text;
};
Typed_date typed_date(const char *typed, const char *form, bool day_first);

// The points of a lookup as a modifiable table shows them, a line "x\ty"
// each, and read back from what the user left there: two numbers a line
// (blanks, tabs, a comma or a semicolon between them), empty lines passed
// over. False, with the line, when a line is no such pair or no line is.
std::string table_points_text(const std::vector<float> &x, const std::vector<float> &y);
bool read_table_points(const std::string &text, std::vector<float> *x, std::vector<float> *y,
                       std::string *bad_line);
