// How the drawing primitives tell lines and markers apart: the line style
// rule (dash patterns when lines must be told apart without colour, pen
// widths scaled to a printer), marker shapes, the marker and line-style
// names of custom graph definitions, and the time stamp of printouts.
#pragma once

#include <time.h>

#include <string>
#include <vector>

#include "dialogs/print_job.h"  // the time stamp of printouts
#include "tools/graphic/display_list.h"

// Dash patterns by pattern number: 0 solid, 1 dotted, 2 dashed, 3 dash-dot,
// 4 dash-dot-dot.
enum : int { PATTERN_SOLID = 0, PATTERN_DOT = 1, PATTERN_DASH = 2, PATTERN_DASH_DOT = 3, PATTERN_DASH_DOT_DOT = 4 };

struct Pen_choice {
    int pattern;
    int width;
};
// The pen of line `index` asked for with width w: a negative width is a
// pattern; with patterns on, the line's own pattern; else solid, the width
// scaled by printer dpi over screen dpi on a printer.
Pen_choice line_style(int width, int index, bool line_patterns, bool printing, int printer_dpi, int screen_dpi);

// Marker names by marker code (1 "SQUARE" .. 9 "CROSS") and line style
// names by style code (1 "DASH" .. 4 "DASHDOTDOT"); entry 0 empty, the
// tables end with a null entry.
extern const char *const Shaper[];
extern const char *const Styler[];

// The outline of marker `code` at (x, y): size 0 is 3 pixels, else size + 2,
// times scale (printer dpi over screen dpi on a printer).
struct Marker_shape {
    enum Kind { NONE, BOX, CIRCLE, POLYGON, SEGMENTS } kind = NONE;
    bool filled = false;
    int left = 0, top = 0, right = 0, bottom = 0;  // the marker's box
    std::vector<Draw_point> points;  // polygon corners, or segment end pairs
};
Marker_shape marker_shape(int code, int size, int x, int y, double scale);

