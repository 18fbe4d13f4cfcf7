// Number text: short readable numbers for graphs, tables, sliders and
// dialogs, and the parser of numbers typed by the user. Results live in
// scratch memory. All of them follow the decimal-comma option
// (EV.xls_options[2]) and show NA in a fixed way.
#pragma once

// Reads a number typed by the user. The text is changed in place (blanks
// trimmed, suffix and thousands separators removed). Suffixes: M (10^6),
// B (10^9), TR (10^12 as a float). allow_comma lets the decimal-comma option
// swap ',' and '.' first. Returns 1 when a number was read; otherwise 0 with
// NA stored.
int _pstring2num(char *text, float *out, int allow_comma);

// prefix (when not null) followed by the number: "--" for NA (a blank while
// an application screen runs), M and B scales, decimals by size, thousands
// separators when asked for.
char *_pretty_num(double x, int separators, const char *prefix);

// A number by a format from model settings: a format with exactly one
// floating conversion (%f %F %g %G, width and precision of at most two
// digits) is printed with it; in mode 2 a conversion written without its '%'
// (8.2f) is accepted too; any other format is a prefix for _pretty_num.
// A null or empty format gives _pretty_num (modes 0 and 2) or "%g" (mode 1).
char *_formatted_num(const char *format, int mode, double x);

// A label of a time axis with step between ticks: enough decimals to tell
// ticks apart.
char *_gr_time_num(double x, double step);

// Swaps ',' and '.' throughout text (the decimal-comma option).
inline void swap_decimal_marks(char *text) {
    for (; *text; text++) {
        if (*text == ',') *text = '.';
        else if (*text == '.') *text = ',';
    }
}
