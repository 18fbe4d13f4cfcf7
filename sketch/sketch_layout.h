// What a sketch draws, worked out with no device: the mapping from diagram
// units to device units, the figures of words and valves, the colours of
// an object in a drawing mode, the arrowhead triangle and where a polarity
// sign stands, and how a word's text is laid out. The painter (sketch_draw)
// only hands these results to a device context.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "model/store/sketch_records.h"

// Diagram units to device units. On the screen x' = x * zoom / 100 -
// origin; when printing or exporting, x' = (x - origin) * device dpi /
// screen dpi (the zoom does not apply). Integer arithmetic, divisions
// truncating toward zero.
struct Sketch_mapping {
    int zoom = 100;
    int origin_x = 0, origin_y = 0;
    bool printing = false;
    int device_dpi = 96, screen_dpi = 96;
    int x(int v) const { return printing ? (v - origin_x) * device_dpi / screen_dpi : v * zoom / 100 - origin_x; }
    int y(int v) const { return printing ? (v - origin_y) * device_dpi / screen_dpi : v * zoom / 100 - origin_y; }
    // A length (line widths, distances), not moved by the origin.
    int length(int v) const { return printing ? v * device_dpi / screen_dpi : v * zoom / 100; }
    double fx(double v) const {
        return printing ? (v - origin_x) * device_dpi / screen_dpi : v * zoom / 100.0 - origin_x;
    }
    double fy(double v) const {
        return printing ? (v - origin_y) * device_dpi / screen_dpi : v * zoom / 100.0 - origin_y;
    }
};

struct Sketch_pt {
    int x, y;
    bool operator==(const Sketch_pt &o) const { return x == o.x && y == o.y; }
};
using Sketch_path = std::vector<Sketch_pt>;

// The six corners of the hexagon in a device box: the sides bend at 22 %
// and 78 % of the height.
std::vector<Sketch_pt> hexagon_points(int left, int top, int right, int bottom);

// The lines of a valve's figure over its box (device units): one path per
// stroke, in drawing order. Shape 5 also has an ellipse (drawn by the
// caller) before its cross; shape 0 and unknown shapes have no lines.
std::vector<Sketch_path> valve_strokes(int shape, int left, int top, int right, int bottom);

// The polygon of a word's outline for the shapes drawn as polygons: 6
// hexagon, 9 triangle up, 10 triangle down, 11 diamond; empty otherwise.
std::vector<Sketch_pt> word_polygon(int shape, int left, int top, int right, int bottom);

// A cloud, the open end of a pipe (a comment showing picture 48): the
// boxes of the overlapping lobes that make it, inside the device box.
// Drawn outlined first, then filled without outline, so that only the
// outline of their union shows.
struct Sketch_box {
    int left, top, right, bottom;
};
std::vector<Sketch_box> cloud_lobes(int left, int top, int right, int bottom);

// How a word's outline is drawn.
enum Word_figure { FIG_NONE, FIG_BOX_FILL, FIG_ELLIPSE, FIG_RECTANGLE, FIG_LOOP_CW, FIG_LOOP_CCW, FIG_POLYGON };
// The figure of a variable or comment of this shape code; shape 0 is
// filled (without outline) only while erasing or highlighted, shape 8 only
// with a fill colour.
Word_figure word_figure(int shape, bool erase_or_highlight, bool has_fill);

// The colours of one word or arrow in one drawing mode.
struct Sketch_colours {
    uint32_t background, line, fill, text;  // fill SK_NO_COLOUR: none
};
// Resolves a word's colours: the word's own colours where its format bits
// say so, else the header's (line, fill, text); mode 0 (erase) gives every
// colour the background; highlight h (1 selected, 2 constant in set-up, 4
// override or game, 5 lookup) XORs them with its mask, an unfilled word
// getting background ^ mask as fill. monochrome: black on white, inverted
// when highlighted.
Sketch_colours word_colours(const Sketch_item &word, uint32_t background, uint32_t line, uint32_t fill,
                            uint32_t text, int mode, int highlight, bool monochrome);
// The XOR mask of a highlight state (0 when none).
uint32_t highlight_mask(int highlight);

// The arrowhead: tip T, base B and proportion q (half width / length) give
// the triangle T, B + q (T.y - B.y, B.x - T.x), B - q (...), truncated.
std::vector<Sketch_pt> arrowhead_triangle(double tip_x, double tip_y, double base_x, double base_y, double q);

// Where the signs of an arrow are centred (diagram units), distance p
// from the line: a straight arrow's at its control point along (-dy, dx)
// of the line; an arc's toward the circle's centre; with mark bit 6 one
// beside the line p back from the head base, along the head's normal (so
// it stays clear of the target's name); polylines and right-angled
// arrows at each distinct bend (only the last with last_bend_only), into
// the corner. Mark bit 7 puts them on the other side. Places where the
// direction has no length get no sign.
struct Sign_spot {
    double x, y;    // the sign's centre
    double ox, oy;  // its offset from the line (for the delay mark's strokes)
};
std::vector<Sign_spot> sign_positions(const Sketch_item &arrow, double p, bool last_bend_only);

// The pen width of an arrow in plain mode (device units) and its style
// (a line style below thickness 10, else solid).
int arrow_pen_width(int thickness, const Sketch_mapping &m);
int arrow_pen_style(int thickness);

// Text layout: the lines of text placed in a box of width max_width, broken
// at blanks and underscores (a word longer than the width keeps its own
// line), with measure giving a string's width.
std::vector<std::string> wrap_text(const std::string &text, int max_width,
                                   const std::function<int(const std::string &)> &measure);

// Where a word's text stands: inside its box (position 0 or below, or
// shape 0) or beside it: 1 below, 2 left, 3 above, 4 right. Returns the
// anchor point (diagram units) and the side code.
int text_side(const Sketch_item &word, int *anchor_x, int *anchor_y);


// Windowed words without their controls show pictures of them. The rising
// curve of a graph or tool control over the device box: from the bottom
// left, flat through the middle, up to the top right.
std::vector<Sketch_pt> curve_picture(int left, int top, int right, int bottom);
// A slider control's picture: the track with its thumb at the left end
// and, at the right, the box that shows the value.
struct Slider_picture {
    int track_left, track_right, thumb_right, value_left;
};
Slider_picture slider_picture(int left, int right);
// The variable (or graph) a windowed word's own text names: the text up to
// a "," or "|" outside subscript brackets, blanks trimmed.
std::string windowed_word_name(const std::string &text);
