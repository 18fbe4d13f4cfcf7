// Line styles, marker shapes and the printout time stamp.
#include "tools/graphic/draw_styles.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Settles pens and marker outlines as plain values and draws nothing itself. marker_shape takes
// the codes that index Shaper, while line_style answers with a PATTERN_ number and a width. Sizes
// are whole pixels, with fractions cut off.
const char *const Shaper[] = {"", "SQUARE", "SOLID-SQUARE", "CIRCLE", "SOLID-CIRCLE", "X", "DIAMOND", "TRIANGLE",
                              "UPTRIANGLE", "CROSS", nullptr};
const char *const Styler[] = {"", "DASH", "DOT", "DASHDOT", "DASHDOTDOT", nullptr};

Pen_choice line_style(int width, int index, bool line_patterns, bool printing, int printer_dpi, int screen_dpi) {
    // Width -7 gives pattern 2, dashed.
    if (width < 0) return {(-width) % 5, 1};
    // The second modulo keeps a negative index in range: -1 gives 4.
    if (line_patterns) return {((index % 5) + 5) % 5, 1};
    // Width 2 at 600 over 96 dpi gives 12.
    if (printing && printer_dpi > 0 && screen_dpi > 0) width = width * printer_dpi / screen_dpi;
    return {PATTERN_SOLID, width};
}

Marker_shape marker_shape(int code, int size, int x, int y, double scale) {
    Marker_shape m;
    // Size 4 at scale 2 gives 12 pixels; size 0 unscaled gives a box from x - 1 to x + 2.
    int s = size == 0 ? 3 : size + 2;
    if (scale > 0) s = (int)(s * scale);
    if (s < 1) s = 1;
    int h = s / 2;
    m.left = x - h;
    m.top = y - h;
    m.right = m.left + s;
    m.bottom = m.top + s;
    int l = m.left, t = m.top, r = m.right, b = m.bottom;
    switch (code) {
    // Code 0 looks like code 2, the solid square.
    case 0: case 1: case 2:
        m.kind = Marker_shape::BOX;
        m.filled = code != 1;
        break;
    case 3: case 4:
        m.kind = Marker_shape::CIRCLE;
        m.filled = code == 4;
        break;
    case 5:
        m.kind = Marker_shape::SEGMENTS;
        m.points = {{l, t}, {r, b}, {l, b}, {r, t}};
        break;
    case 6:
        m.kind = Marker_shape::POLYGON;
        m.points = {{x, t}, {r, y}, {x, b}, {l, y}};
        break;
    case 7:
        m.kind = Marker_shape::POLYGON;
        m.points = {{l, t}, {r, t}, {x, b}};
        break;
    case 8:
        m.kind = Marker_shape::POLYGON;
        m.points = {{l, b}, {r, b}, {x, t}};
        break;
    case 9:
        m.kind = Marker_shape::SEGMENTS;
        m.points = {{x, t}, {x, b}, {l, y}, {r, y}};
        break;
    // Unknown codes keep kind NONE and no points, though the box is set.
    default:
        break;
    }
    return m;
}
