// Accelerator texts and typed entries of screen objects.
#include "screens/screen_values.h"

#include <ctype.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "tools/text/time_labels.h"

// Turns the compact option texts of screen objects into numbers and checks typed entries against
// them. The bracketed range read by accel2minmax also serves the number entry, the date entry and
// the small graph options. Dates go by way of a day number: date2day makes one from text,
// date_form supplies the unit and base day, and typed_date and time2date convert in opposite
// directions. The entry functions report trouble as a message number in their result. No state is
// kept between calls.
int accel2minmax(const char *text, float *low, float *high, float *third, float *fourth, float *fifth) {
    if (!text) return 0;
    const char *p = text;
    while (*p == '%' || *p == 'L' || *p == 'l') {
        if ((*p == 'L' || *p == 'l') && p[1] == '|') {
            p = strchr(p, '[');
            if (!p) return 0;
            break;
        }
        p++;
    }
    const char *open = strchr(p, '[');
    if (!open) return 0;
    const char *close = strchr(open, ']');
    if (!close) return 0;
    // Fields that are absent or empty stay NA: "[0|100|5]" gives 0, 100, 5, NA, NA and a count of
    // 3. "[]" still counts as one field.
    float v[5] = {NA, NA, NA, NA, NA};
    int count = 0;
    std::string inside(open + 1, close);
    size_t start = 0;
    while (count < 5) {
        size_t bar = inside.find('|', start);
        std::string field = inside.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        std::string copy = field;
        float x = NA;
        if (!copy.empty()) _pstring2num(&copy[0], &x, 1);
        v[count++] = x;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // A missing bound becomes the widest float, so callers can compare without testing for NA. The
    // third to fifth values keep NA, which tells a caller they were not given.
    if (v[0] == NA || v[0] != v[0]) v[0] = -FLT_MAX;
    if (v[1] == NA || v[1] != v[1]) v[1] = FLT_MAX;
    if (low) *low = v[0];
    if (high) *high = v[1];
    if (third) *third = v[2];
    if (fourth) *fourth = v[3];
    if (fifth) *fifth = v[4];
    return count;
}

// Reads the text letter by letter, with x or y choosing the axis that later options apply to, x at
// first. In "[0|10]yL[|5]" the x axis gets both bounds, the y axis gets labels and a maximum of 5.
// Flags are set here but not cleared, so g must hold its defaults beforehand.
int accel2lilgraph(const char *text, LilGraph *g) {
    if (!text || !*text) return 0;
    // A bound is set when it lies within 0.99 of the largest float.
    const float SET_BOUND = 3.3687952e38f;
    bool y_axis = false;
    for (const char *p = text; *p; p++) {
        switch (*p) {
        case 'x': case 'X': y_axis = false; break;
        case 'y': case 'Y': y_axis = true; break;
        case 'L': case 'l': (y_axis ? g->y_labels : g->x_labels) = 1; break;
        case '%': (y_axis ? g->y_plain_format : g->x_plain_format) = 1; break;
        case 'R': case 'r': g->in_place = 1; break;
        case '[': {
            float low = 0, high = 0;
            if (accel2minmax(p, &low, &high, nullptr, nullptr, nullptr) > 0) {
                // An absent low bound arrives as -FLT_MAX, fails this test and leaves the axis
                // minimum as it was.
                if (low > -SET_BOUND) {
                    (y_axis ? g->y_min : g->x_min) = low;
                    (y_axis ? g->fixed_y_min : g->fixed_x_min) = 1;
                }
                if (high < SET_BOUND) {
                    (y_axis ? g->y_max : g->x_max) = high;
                    (y_axis ? g->fixed_y_max : g->fixed_x_max) = 1;
                }
            }
            const char *close = strchr(p, ']');
            if (!close) return 1;
            // Jumps past the bracket so that its contents are not read as option letters.
            p = close;
            break;
        }
        default: break;
        }
    }
    return 1;
}

// True within one percent of n. The negative branch swaps the factors because scaling a negative
// number up lowers it: for n = -100, v may run from -101 to -99. For n = 0 just 0 matches.
bool near_value(float v, float n) {
    if (v < 0) return 0.99f * n >= v && v >= 1.01f * n;
    return 1.01f * n >= v && v >= 0.99f * n;
}

// With "[0|100|5]", "42" gives 42, "150" gives message 292 and an empty entry gives 5. Text that
// is no number gives 293.
Typed_value typed_number(const char *typed, const char *accel) {
    Typed_value r;
    std::string text = typed ? typed : "";
    // The cut comes before trimming, so leading blanks count towards the 29 characters.
    if (text.size() > 29) text.resize(29);
    for (char &c : text) c = (char)toupper((unsigned char)c);
    size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
    text = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
    float low = -FLT_MAX, high = FLT_MAX, third = NA;
    const int fields = accel2minmax(accel, &low, &high, &third, nullptr, nullptr);
    // Set before the first return, so the caller has the limits whatever the outcome.
    r.low = low;
    r.high = high;
    if (text.empty() || text == "NA" || text == ":NA") {
        // An empty entry stands for the value given for it, taken as it is.
        if (fields >= 3 && third != NA) {
            r.value = third;
            return r;
        }
        // With no substitute value, NA is treated like an empty entry and ends in message 293
        // below.
        text.clear();
    }
    std::string copy = text;
    float v = NA;
    if (copy.empty() || !_pstring2num(&copy[0], &v, 1)) {
        r.message = 293;
        return r;
    }
    // The bounds themselves are accepted. Without a bracketed range nothing is compared.
    if (fields > 0 && (v < low || v > high)) {
        r.message = 292;
        return r;
    }
    r.value = v;
    return r;
}

// Two forms carry a font text: "L|Slow|Fast|F" gives both labels and font F, while "L[0|10]|F"
// gives font F without labels. Parsing ends at the labels or at the first bar outside brackets.
Slider_options slider_options(const char *accel) {
    Slider_options o;
    if (!accel) return o;
    const char *p = accel;
    bool font_allowed = false;
    while (*p) {
        if (*p == '%') {
            o.plain_number = true;
            p++;
        } else if ((*p == 'L' || *p == 'l') && p[1] == '|') {
            // Low label, high label, then a font text.
            const char *low = p + 2, *bar = strchr(low, '|');
            if (!bar) {
                o.low = low;
                o.labels = true;
                return o;
            }
            o.low.assign(low, bar);
            const char *high = bar + 1, *end = strchr(high, '|');
            o.high = end ? std::string(high, end) : std::string(high);
            o.labels = true;
            // The font takes the whole remainder, further bars included.
            if (end) o.font = end + 1;
            return o;
        } else if (*p == 'L' || *p == 'l') {
            font_allowed = true;
            p++;
        } else if (*p == '[') {
            // The range is skipped as a unit; otherwise its inner bar would be taken for the start
            // of the font.
            const char *close = strchr(p, ']');
            if (!close) return o;
            p = close + 1;
        } else if (*p == '|') {
            if (font_allowed) o.font = p + 1;
            return o;
        } else {
            p++;
        }
    }
    return o;
}

// Reads a count, a total and one group per slider: "3=100,1|2>3,2,3" gives three sliders sharing
// the total 100. Slider 1 gets the order {1, -2, 2}, the others empty ones. Message -1 means the
// text is no tie at all, 0 that it is good, and a positive one names an error, with the slider
// number concerned in number.
Slider_tie parse_slider_tie(const char *text) {
    Slider_tie t;
    t.message = -1;
    int n = 0;
    float total = NA;
    if (!text || sscanf(text, "%d=%g", &n, &total) != 2 || n <= 0 || n > 1000 || total == NA) return t;
    const char *comma = strchr(text, ',');
    if (!comma) return t;
    t.count = n;
    t.total = total;
    t.orders.assign((size_t)n, std::vector<int>());
    std::vector<bool> given((size_t)n, false);
    t.message = 0;
    for (const char *group = comma + 1; group;) {
        const char *next = strchr(group, ',');
        const std::string part = next ? std::string(group, next) : std::string(group);
        group = next ? next + 1 : nullptr;
        const char *p = part.c_str();
        char *end = nullptr;
        const long i = strtol(p, &end, 10);
        // A trailing comma leaves an empty last group, which ends here with number 0.
        if (end == p || i < 1 || i > n) {
            t.message = 276;
            t.number = (int)i;
            return t;
        }
        if (given[(size_t)i - 1]) {
            t.message = 277;
            t.number = (int)i;
            return t;
        }
        given[(size_t)i - 1] = true;
        std::vector<int> &order = t.orders[(size_t)i - 1];
        for (p = end; *p == '|' || *p == '>';) {
            const char *start = p + 1;
            const long j = strtol(start, &end, 10);
            if (end == start || j < 1 || j > n) {
                t.message = 278;
                t.number = (int)j;
                return t;
            }
            // Sliders are numbered from 1 in the text and from 0 in the order.
            order.push_back((int)j - 1);
            // The -2 marks a ">" following the slider just stored; it cannot be mistaken for an
            // index, as those start at 0.
            if (*end == '>') order.push_back(-2);
            p = end;
        }
    }
    // Each slider needs its own group, even an empty one; the first without one is reported.
    for (int i = 0; i < n; i++)
        if (!given[(size_t)i]) {
            t.message = 279;
            t.number = i + 1;
            return t;
        }
    return t;
}

namespace {

constexpr int DAYS_IN[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// While given is false, callers ignore the other fields and count 365-day years from the start of
// 1900.
struct Date_form {
    bool given = false;
    double days_per_unit = 365;
    int32_t base = 0;
};

// The date form after an optional bracketed part: a unit letter and a base date
// (month first, as the form's own base date is written).
Date_form date_form(const char *form) {
    Date_form d;
    if (!form) return d;
    const char *p = form;
    if (*p == '[') {
        p = strchr(p, ']');
        if (!p) return d;
        p++;
    }
    if (!*p) return d;
    switch (toupper((unsigned char)*p)) {
    case 'D': d.days_per_unit = 1; break;
    case 'W': d.days_per_unit = 7; break;
    // A twelfth of 365 days.
    case 'M': d.days_per_unit = 30.416666; break;
    default: d.days_per_unit = 365; break;
    }
    d.given = true;
    // A missing or unreadable base date counts as day 0. "W1/1/96" means weeks since 1 January
    // 1996.
    d.base = date2day(p + 1, false);
    if (d.base < 0) d.base = 0;
    return d;
}

int32_t days_1900() { return date2days(1900, 1, 1); }

}  // namespace

// Returns -1 for text that is no valid date, so callers test for a negative day. Text after the
// third number is ignored.
int32_t date2day(const char *text, bool day_first) {
    if (!text) return -1;
    long n[3] = {0, 0, 0};
    int got = 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t') p++;
    while (got < 3) {
        char *end = nullptr;
        n[got] = strtol(p, &end, 10);
        if (end == p) break;
        got++;
        p = end;
        if (got < 3) {
            if (*p != ',' && *p != '/' && *p != '.' && *p != '#') break;
            p++;
        }
    }
    if (got < 3) return -1;
    const long month = day_first ? n[1] : n[0], day = day_first ? n[0] : n[1];
    long year = n[2];
    // This must precede the leap test: "2/29/96" is accepted because the year is already 1996.
    if (year >= 0 && year <= 99) year += 1900;  // as the 1900s are written
    if (year < 0 || year > 100000 || month < 1 || month > 12 || day < 1) return -1;
    const int in_month = DAYS_IN[month - 1] + (month == 2 && leap((int)year) ? 1 : 0);
    if (day > in_month) return -1;
    return date2days((int)year, (int)month, (int)day);
}

std::string time2date(const char *form, bool day_first, double value) {
    const Date_form d = date_form(form);
    const double days = d.given ? value * d.days_per_unit + d.base : value * 365 + days_1900();
    // Catches NaN and values too far out, before the day reaches the calendar conversion.
    if (!(days == days) || fabs(days) > 4e7) return "NA";
    Time_fields f;
    fill_time_struct(floor(days), &f, BASIS_DAY);
    // Years of the 1900s print without the century, 1996 as 96, which date2day reads back as 1996.
    const int year = f.year >= 1900 && f.year <= 1999 ? f.year - 1900 : f.year;
    char text[48];
    snprintf(text, sizeof text, "%2.2d/%2.2d/%d", day_first ? f.day : f.month, day_first ? f.month : f.day, year);
    return text;
}

// The value comes out in the form's unit: with "W1/1/96", "1/15/96" is 14 days on, so 2.
Typed_date typed_date(const char *typed, const char *form, bool day_first) {
    Typed_date r;
    std::string text = typed ? typed : "";
    if (text.size() > 29) text.resize(29);
    const int32_t day = date2day(text.c_str(), day_first);
    if (day < 0) {
        r.message = 291;
        return r;
    }
    const Date_form d = date_form(form);
    r.value = d.given ? (day - d.base) / d.days_per_unit : (day - days_1900()) / 365.0;
    float low = -FLT_MAX, high = FLT_MAX;
    // The range is in the same unit as the value, not in days.
    if (accel2minmax(form, &low, &high, nullptr, nullptr, nullptr) > 0 && (r.value < low || r.value > high)) {
        r.message = 290;
        // Both limits are written as dates for the message; an open one is beyond what time2date
        // converts and reads "NA".
        r.low_text = time2date(form, day_first, low);
        r.high_text = time2date(form, day_first, high);
    }
    return r;
}

// Stops at the shorter list. Numbers keep six significant digits, so 1234567 is written as
// 1.23457e+06.
std::string table_points_text(const std::vector<float> &x, const std::vector<float> &y) {
    std::string text;
    char line[64];
    for (size_t i = 0; i < x.size() && i < y.size(); i++) {
        snprintf(line, sizeof line, "%g\t%g\r\n", (double)x[i], (double)y[i]);
        text += line;
    }
    return text;
}

// Expects two numbers per line and skips blank lines. On false, bad_line holds the offending line,
// or is empty when there were no points; x and y may already hold earlier lines.
bool read_table_points(const std::string &text, std::vector<float> *x, std::vector<float> *y,
                       std::string *bad_line) {
    x->clear(), y->clear();
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // One past the end is what stops the loop, since a position equal to the size still reads
        // an empty last line.
        at = end == std::string::npos ? text.size() + 1 : end + 1;
        // Separators become blanks, so "1,5" is the point x = 1, y = 5 and not a decimal.
        for (char &c : line)
            if (c == ',' || c == ';' || c == '\t' || c == '\r') c = ' ';
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        char *p = &line[0], *after = nullptr;
        const double a = strtod(p, &after);
        bool good = after != p;
        p = after;
        const double b = good ? strtod(p, &after) : 0;
        good = good && after != p;
        while (good && *after == ' ') after++;
        // A third number or stray text rejects the line, as does NaN, which strtod accepts.
        if (!good || *after || a != a || b != b) {
            *bad_line = line;
            return false;
        }
        x->push_back((float)a);
        y->push_back((float)b);
    }
    if (x->empty()) {
        bad_line->clear();
        return false;
    }
    return true;
}
