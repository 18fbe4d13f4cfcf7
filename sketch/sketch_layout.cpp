// Device-free layout of sketch drawing: figures, colours, arrowheads, sign
// positions and text lines.
#include "sketch/sketch_layout.h"

#include <math.h>

#include <algorithm>

std::vector<Sketch_pt> hexagon_points(int left, int top, int right, int bottom) {
    // Integer division truncates the bend heights: a box from top 0 to bottom 50 bends at y 11 and
    // y 39. The corners run in order from the upper left by way of the top, so they can be joined
    // as one closed outline.
    int h = bottom - top, mid = left + (right - left) / 2;
    int upper = top + 22 * h / 100, lower = top + 78 * h / 100;
    return {{left, upper}, {mid, top}, {right, upper}, {right, lower}, {mid, bottom}, {left, lower}};
}

std::vector<Sketch_path> valve_strokes(int shape, int l, int t, int r, int b) {
    int cx = l + (r - l) / 2, cy = t + (b - t) / 2;
    switch (shape & SK_SHAPE_MASK) {
    case 1:
        // One closed stroke: both diagonals joined by the right and left sides, which makes two
        // triangles meeting in the middle. Shape 2 joins the same diagonals by the bottom and top
        // sides instead.
        return {{{l, t}, {r, b}, {r, t}, {l, b}, {l, t}}};
    case 2:
        return {{{l, t}, {r, b}, {l, b}, {r, t}, {l, t}}};
    case 3:
        return {{{l, t}, {l, b}}, {{l, cy}, {r, cy}}, {{r, t}, {r, b}}};
    case 4:
        return {{{l, t}, {r, t}}, {{cx, t}, {cx, b}}, {{l, b}, {r, b}}};
    case 5: {
        // Seven tenths of each half extent is just under the 0.707 at which a diagonal meets an
        // inscribed ellipse, so the cross ends inside it. A box 40 wide gives k = 14.
        int k = 7 * ((r - l) / 2) / 10, m = 7 * ((b - t) / 2) / 10;
        return {{{cx - k, cy - m}, {cx + k, cy + m}}, {{cx + k, cy - m}, {cx - k, cy + m}}};
    }
    default:
        return {};
    }
}

std::vector<Sketch_pt> word_polygon(int shape, int l, int t, int r, int b) {
    int cx = l + (r - l) / 2, cy = t + (b - t) / 2;
    switch (shape & SK_SHAPE_MASK) {
    case 6:
        return hexagon_points(l, t, r, b);
    case 9:
        return {{cx, t}, {r, b}, {l, b}};
    case 10:
        return {{cx, b}, {r, t}, {l, t}};
    case 11:
        return {{cx, t}, {r, cy}, {cx, b}, {l, cy}};
    default:
        return {};
    }
}

Word_figure word_figure(int shape, bool erase_or_highlight, bool has_fill) {
    switch (shape & SK_SHAPE_MASK) {
    case 0:
        return erase_or_highlight ? FIG_BOX_FILL : FIG_NONE;
    case 2:
        return FIG_ELLIPSE;
    case 3:
        return FIG_RECTANGLE;
    case 4:
        return FIG_LOOP_CW;
    case 5:
        return FIG_LOOP_CCW;
    case 6:
    case 9:
    case 10:
    case 11:
        // These are the same four shapes for which word_polygon returns corners; a shape added
        // here needs its case there too.
        return FIG_POLYGON;
    case 8:
        return has_fill ? FIG_BOX_FILL : FIG_NONE;
    default:
        return FIG_NONE;
    }
}

uint32_t highlight_mask(int highlight) {
    switch (highlight) {
    case 1: return 0xFFFFFF;
    case 2: return 0x002060;
    case 4: return 0x004000;
    case 5: return 0x000060;
    default: return 0;
    }
}

Sketch_colours word_colours(const Sketch_item &word, uint32_t background, uint32_t line, uint32_t fill,
                            uint32_t text, int mode, int highlight, bool monochrome) {
    if (mode == 0) return {background, background, background, background};
    if (mode == 2) highlight = 1;
    if (monochrome) {
        // Tests the highlight number and not its mask, so a state without a mask, such as 3, still
        // inverts here.
        if (highlight) return {0, 0xFFFFFF, 0, 0xFFFFFF};
        return {0xFFFFFF, 0, 0xFFFFFF, 0};
    }
    Sketch_colours c{background, line, fill, text};
    // An own outline of SK_NO_COLOUR falls back to the caller's line colour, whereas an own fill
    // of that value is kept and means no fill.
    if ((word.format & 0x01) && word.outline_colour != SK_NO_COLOUR) c.line = word.outline_colour;
    if (word.format & 0x04) c.fill = word.fill_colour;
    if (word.format & 0x02) c.text = word.text_colour;
    uint32_t mask = highlight_mask(highlight);
    if (mask) {
        c.text ^= mask;
        c.line ^= mask;
        // The no-fill marker is not a colour, so it must be tested before any XOR. This also has
        // to come before the background itself is XORed below, or the mask would cancel out and
        // the fill would be the plain background.
        c.fill = c.fill == SK_NO_COLOUR ? (background ^ mask) : (c.fill ^ mask);
        c.background ^= mask;
    }
    return c;
}

std::vector<Sketch_pt> arrowhead_triangle(double tx, double ty, double bx, double by, double q) {
    // The normal is already as long as the head, so multiplying by q gives half the width. Tip
    // (10, 0), base (0, 0) and q = 0.5 give the corners (0, -5) and (0, 5).
    double nx = q * (ty - by), ny = q * (bx - tx);
    return {{(int)tx, (int)ty}, {(int)(bx + nx), (int)(by + ny)}, {(int)(bx - nx), (int)(by - ny)}};
}

namespace {

// The offset p along the normal (-dy, dx) of a direction; false for none.
bool normal_offset(double dx, double dy, double p, double *ox, double *oy) {
    double len = sqrt(dx * dx + dy * dy);
    if (len == 0) return false;
    *ox = p * -dy / len;
    *oy = p * dx / len;
    return true;
}

// The offset into the corner of a bend with neighbours a and b (relative).
bool corner_offset(double ax, double ay, double bx, double by, double p, double *ox, double *oy) {
    double la = sqrt(ax * ax + ay * ay), lb = sqrt(bx * bx + by * by);
    if (la == 0 || lb == 0) return false;
    // The longer arm is cut to the length of the shorter, so that the midpoint of the two ends
    // lies on the bisector of the corner. Arms (-10, 0) and (0, 20) become (-10, 0) and (0, 10),
    // with midpoint (-5, 5).
    if (la > lb) {
        ax *= lb / la;
        ay *= lb / la;
    } else if (lb > la) {
        bx *= la / lb;
        by *= la / lb;
    }
    double sx = (ax + bx) * 0.5, sy = (ay + by) * 0.5;
    // When the arms run in nearly opposite directions the midpoint falls close to the bend and
    // gives no dependable direction, so the normal is used below.
    if (sx > 1.0 || sx < -1.0 || sy > 1.0 || sy < -1.0) {
        double ls = sqrt(sx * sx + sy * sy);
        *ox = p * sx / ls;
        *oy = p * sy / ls;
        return true;
    }
    // Arm a points back to the previous point, against the direction of travel. Negating its
    // normal puts the sign on the side that a straight arrow's sign takes.
    return normal_offset(ax, ay, p, ox, oy) && (*ox = -*ox, *oy = -*oy, true);
}

}  // namespace

std::vector<Sketch_box> cloud_lobes(int l, int t, int r, int b) {
    // Lobes in hundredths of the box: two low ones, two high ones and one
    // across the middle below.
    static const int lobes[5][4] = {
        {0, 35, 45, 100}, {50, 35, 100, 100}, {10, 5, 58, 70}, {40, 0, 95, 65}, {22, 45, 78, 100}};
    int w = r - l, h = b - t;
    std::vector<Sketch_box> out;
    for (const auto &q : lobes)
        out.push_back({l + w * q[0] / 100, t + h * q[1] / 100, l + w * q[2] / 100, t + h * q[3] / 100});
    return out;
}

std::vector<Sign_spot> sign_positions(const Sketch_item &arrow, double p, bool last_bend_only) {
    std::vector<Sign_spot> out;
    const Arrow_geometry &g = arrow.geo;
    double flip = (arrow.mark & 0x80) ? -1 : 1;
    // Takes the unflipped offset and applies the side from mark bit 7 to both the position and the
    // stored offset, so callers must not flip it themselves.
    auto add = [&](double x, double y, double ox, double oy) {
        out.push_back({x + flip * ox, y + flip * oy, flip * ox, flip * oy});
    };
    double ox, oy;
    int form = arrow.form & SK_FORM_BITS;
    if (arrow.mark & SK_MARK_ADDED) {
        // Leaving here when tip and base coincide also protects the divisions by l further down.
        if (!normal_offset(g.tip_x - g.end_x, g.tip_y - g.end_y, p, &ox, &oy)) return out;
        if (g.arc) {
            double d0 = hypot(g.end_x - g.cx, g.end_y - g.cy), d1 = hypot(g.end_x + ox - g.cx, g.end_y + oy - g.cy);
            // If the step leads away from the circle's centre it is reversed, so the sign falls on
            // the inner side of the arc before any flip.
            if (d1 > d0) ox = -ox, oy = -oy;
        }
        // A step back along the line from the head's base, so that the sign
        // stands beside the line and clear of the target's name whatever
        // side the arrow comes from.
        double l = hypot(g.tip_x - g.end_x, g.tip_y - g.end_y);
        // With tip (100, 0), base (90, 0) and p = 8, the point on the line is (82, 0) and the
        // unflipped sign stands at (82, 8).
        add(g.end_x - p * (g.tip_x - g.end_x) / l, g.end_y - p * (g.tip_y - g.end_y) / l, ox, oy);
        return out;
    }
    if (arrow.points.empty()) return out;
    if (form == SK_FORM_POLYLINE || form == SK_FORM_RIGHT_ANGLE) {
        size_t n = arrow.points.size();
        for (size_t i = last_bend_only ? n - 1 : 0; i < n; i++) {
            const Sketch_point &bend = arrow.points[i];
            // A point repeating the one before it is no new bend, and would give an arm of no
            // length.
            if (i > 0 && arrow.points[i - 1].x == bend.x && arrow.points[i - 1].y == bend.y) continue;
            double px = i ? arrow.points[i - 1].x : g.start_x, py = i ? arrow.points[i - 1].y : g.start_y;
            double nx = g.end_x, ny = g.end_y;
            // Looks past repeats of this bend for the next distinct point; if there is none, the
            // arrow's end serves as the neighbour.
            for (size_t j = i + 1; j < n; j++)
                if (arrow.points[j].x != bend.x || arrow.points[j].y != bend.y) {
                    nx = arrow.points[j].x;
                    ny = arrow.points[j].y;
                    break;
                }
            if (corner_offset(px - bend.x, py - bend.y, nx - bend.x, ny - bend.y, p, &ox, &oy))
                add(bend.x, bend.y, ox, oy);
        }
        return out;
    }
    const Sketch_point &c = arrow.points[0];
    if (g.arc) {
        if (g.radius <= 0) return out;
        // The control point lies on the circle, so dividing by the radius makes the offset p long.
        // Centre (0, 0), radius 50, point (50, 0) and p = 10 give (-10, 0).
        add(c.x, c.y, p * (g.cx - c.x) / g.radius, p * (g.cy - c.y) / g.radius);
    } else if (normal_offset(g.end_x - g.start_x, g.end_y - g.start_y, p, &ox, &oy)) {
        add(c.x, c.y, ox, oy);
    }
    return out;
}

int arrow_pen_width(int thickness, const Sketch_mapping &m) {
    if (thickness < 10) return thickness == 0 && m.printing ? std::max(1, m.length(1)) : 1;
    // Codes 10 to 20 stand for widths 0 to 10 in diagram units, scaled but at least 1: code 15 at
    // zoom 200 gives 10.
    if (thickness <= 20) return std::max(1, m.length(thickness - 10));
    return m.printing ? std::max(1, m.length(1)) : 1;
}

int arrow_pen_style(int thickness) { return thickness >= 0 && thickness < 5 ? thickness : 0; }

std::vector<std::string> wrap_text(const std::string &text, int max_width,
                                   const std::function<int(const std::string &)> &measure) {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        // The next run of text: up to and including a blank or underscore.
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '_' && text[j] != '\n') j++;
        bool newline = j < text.size() && text[j] == '\n';
        // A blank or underscore stays at the end of its chunk, while a newline is left out and
        // handled after the chunk is placed.
        std::string chunk = text.substr(i, j - i + (j < text.size() && !newline ? 1 : 0));
        i = j + 1;
        std::string joined = line + chunk;
        // Trailing blanks do not count toward the width.
        std::string measured = joined;
        while (!measured.empty() && measured.back() == ' ') measured.pop_back();
        // A line is broken only if it already holds something, so an overlong word does not leave
        // an empty line before it. With one unit per character and a width of 4, "ab cd" measures
        // 5 and becomes "ab" and "cd".
        if (!line.empty() && measure(measured) > max_width) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
            line = chunk;
        } else {
            line = joined;
        }
        if (newline) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Empty text still yields one empty line, so callers get at least one; a final newline adds no
    // extra line.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

int text_side(const Sketch_item &w, int *x, int *y) {
    // Positions outside 1 to 4 count as inside the box, as does shape 0 whatever its position. The
    // anchor is then the word's centre, otherwise the middle of the chosen edge.
    int side = (w.shape & SK_SHAPE_MASK) == 0 || w.text_position <= 0 || w.text_position > 4 ? 0 : w.text_position;
    *x = w.x;
    *y = w.y;
    if (side == 1) *y = w.y + w.half_height;
    if (side == 2) *x = w.x - w.half_width;
    if (side == 3) *y = w.y - w.half_height;
    if (side == 4) *x = w.x + w.half_width;
    return side;
}


std::vector<Sketch_pt> curve_picture(int l, int t, int r, int b) {
    Sketch_pt p1{l + (r - l) / 5, b + (t - b) / 2};
    // Each point is placed from the one before, so the order matters. In a box 100 wide and 60
    // high the inner points are (20, 30), (46, 30) and (73, 20), measured from the top left.
    Sketch_pt p2{p1.x + (r - p1.x) / 3, p1.y};
    Sketch_pt p3{p2.x + (r - p2.x) / 2, p1.y + (t - p1.y) / 3};
    return {{l, b}, p1, p2, p3, {r, t}};
}

Slider_picture slider_picture(int l, int r) {
    int width = r - l;
    Slider_picture s;
    // The value box takes a third of the width, up to 60. A width of 240 from 0 gives value_left
    // 180, track_right 178 and thumb_right 22; in very narrow boxes the clamps keep the thumb
    // within the track.
    s.value_left = r - std::min(60, width / 3);
    s.track_left = l;
    s.track_right = std::max(l, s.value_left - 2);
    s.thumb_right = std::min(s.track_right, l + std::max(4, (s.track_right - l) / 8));
    return s;
}

std::string windowed_word_name(const std::string &text) {
    int depth = 0;
    size_t end = text.size();
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '[' || c == '(') depth++;
        // A closing bracket without an opening one is ignored, so the depth cannot go negative and
        // hide later separators. "Sales[a,b], x" ends at the second comma and gives "Sales[a,b]".
        if ((c == ']' || c == ')') && depth > 0) depth--;
        if (depth == 0 && (c == ',' || c == '|')) {
            end = i;
            break;
        }
    }
    size_t first = text.find_first_not_of(' ');
    // Covers blank text and a separator with only blanks before it. Past this point end is at
    // least 1, so end - 1 cannot wrap around.
    if (first == std::string::npos || first >= end) return std::string();
    size_t last = text.find_last_not_of(' ', end - 1);
    return text.substr(first, last - first + 1);
}
