// Sketch geometry: where an arrow leaves its source word and meets its
// target (straight, arc through a control point, polyline, right-angled),
// its arrowhead, the diagram bounds, the word under a point, and the
// arithmetic of zoom, fit, scroll bars, navigation links and view stepping. All coordinates are diagram
// units (pixels at 100 %). Plain functions over decoded objects, so that
// they run with no window.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/store/sketch_records.h"
#include "sketch/sketch_layout.h"

// The arrowhead option ("ArrowheadSize"): length along the line, width.
struct Arrowhead_size {
    float length = 10;
    float width = 6;
};

// The head of an arrow of the given thickness code: thicknesses 11 to 20
// widen it by thickness - 10, 21 and up by 2 x thickness - 40; the length
// grows with the width so that the head keeps its shape.
Arrowhead_size arrow_head_for(const Arrowhead_size &base, int8_t thickness);

// Centre and radius of the circle through three points (centre rounded
// half away from zero, radius to nearest); false when the points are
// (nearly) collinear or the radius would be 2500 or more.
bool find_center(double x1, double y1, double x2, double y2, double x3, double y3, int *cx, int *cy, int *r);

// The arrow's geometry from its end words: fills arrow.geo and, for a
// straight arrow, moves its first point to the middle of the line.
void comp_straight_arrow(const Sketch_item &from, const Sketch_item &to, Sketch_item &arrow, float head_length);
void comp_arc_arrow(const Sketch_item &from, const Sketch_item &to, Sketch_item &arrow, float head_length, int cx,
                    int cy, int r);
void comp_poly_arrow(const Sketch_item &from, const Sketch_item &to, Sketch_item &arrow, float head_length);
void comp_perp_arrow(const Sketch_item &from, const Sketch_item &to, Sketch_item &arrow, float head_length);
// Chooses by form (bits 5 and 6 dropped): 0 straight, 3 polyline, 4
// right-angled, else an arc through the first point when there is a
// circle, else straight. False when an end slot is not a word.
bool update_arrow(const std::vector<Sketch_item> &items, Sketch_item &arrow, const Arrowhead_size &head);

// Diagram bounds: minimum and maximum x and y.
struct Sketch_bounds {
    int min_x = 30000, min_y = 30000, max_x = -30000, max_y = -30000;
    void reset() { *this = Sketch_bounds(); }
    void take(int x, int y, int half_width, int half_height);
    bool empty() const { return max_x < min_x || max_y < min_y; }
};
// The bounds of every visible word's box and every arrow's points.
Sketch_bounds view_bounds(const std::vector<Sketch_item> &items);

// The box around the selected objects: words with their box widened by
// text_height on the side their text stands (below, left, above, right;
// not for window controls or untraced words), arrows with their line end
// +- 3. Empty when nothing is selected.
Sketch_bounds selection_box(const std::vector<Sketch_item> &items, int text_height);

// Whether the segment from (x1, y1) to (x2, y2) runs through the inside of
// the box (touching its edge or a corner is not running through it).
bool segment_crosses_box(double x1, double y1, double x2, double y2, const Sketch_bounds &box);

// The room a word takes: its box, and with a slider the strip under it
// that a constant's slider covers in live simulation.
Sketch_bounds word_room(const Sketch_item &word, bool slider);

// A word added for a missing cause of a target, and what is already on
// the diagram around it.
struct Sketch_line {
    int x1, y1, x2, y2;
};
struct Sketch_site_word {
    Sketch_bounds room, box;  // with its slider's strip, and without
};
struct Added_word_site {
    Sketch_pt target;                     // the target's centre
    Sketch_pt first;                      // where the word goes when nothing is in the way
    int row_step = 1;                     // from one row of places to the next
    Sketch_site_word word;                // the word's, around its centre (0, 0)
    std::vector<Sketch_site_word> words;  // the other words'
    std::vector<Sketch_line> lines;       // the arrows already there, end word to end word
    bool lines_count = true;              // false: the target has no place left clear of lines
};
// The centre for the word: the place nearest the first one, on the rows
// of places around it, where the word's room keeps clear of the other
// rooms, no line runs through the word, and the straight line from it to
// the target runs through no other word; when no place is clear of the
// lines (or they do not count), the nearest clear of the other rooms;
// else the first place.
struct Added_word_place {
    Sketch_pt at;
    bool clear_of_lines;
};
Added_word_place place_added_word(const Added_word_site &site);

// Whether an object with this level byte shows at the shown detail level
// (17 = all): not hidden, its level at most the shown one, or exactly it
// when it carries the "only this level" bit.
bool sketch_visible(uint8_t level, int shown_level);

// The slot of the topmost visible word at (x, y) (3 units of slack right
// and below), 0 for none; words of the common view only with
// include_common.
int find_word(const std::vector<Sketch_item> &items, int x, int y, int shown_level, bool include_common);

// ------------------------------------------------------------ zoom and fit

struct Sketch_scale {
    int zoom = 100;           // percent
    int origin_x = 0, origin_y = 0;  // scroll origin, pixels at the zoom
};
// Fits the bounds into a client area of cw x ch pixels: the zoom becomes
// 100 when it fits, else the fraction in percent (at least 10); the origin
// centres the diagram unless a common view is merged.
Sketch_scale fit_sketch(const Sketch_bounds &b, int cw, int ch, bool common_merged);
// A new zoom percent: without an anchor the diagram point at the top-left
// corner stays in place; with one, diagram point (ax, ay) stays at window
// offset (dx, dy).
Sketch_scale zoom_sketch(const Sketch_scale &now, int percent);
Sketch_scale zoom_sketch_at(const Sketch_scale &now, int percent, int ax, int ay, int dx, int dy);
// The diagram point under window point (x, y).
void window_to_diagram(const Sketch_scale &s, int x, int y, int *dx, int *dy);
// One scroll bar of a sketch window (step: the scroll unit in pixels;
// bounds lo..hi in diagram units): its limits, position and page, and the
// origin, put on the unit when clamped.
struct Scroll_axis {
    int minimum = 0, maximum = 0;   // limits kept with the window
    int range_max = 0, page = 0, pos = 0;
    int origin = 0;
};
Scroll_axis scroll_axis(int step, int zoom, int origin, int client, int lo, int hi, bool clamp);

// The view a navigation link leads to from view slot current of count
// views: a slot, -1 for a new view, -2 when the link leads nowhere (no
// link, a text link, a view number past the table).
int link_target_view(uint16_t link, int current, int count);

// Stepping through views: from slot current by step over slots with
// names; slot 0 when the walk reaches it, -1 when it runs past the last
// slot (nothing changes then).
int step_view(const std::vector<std::string> &names, int current, int step);
