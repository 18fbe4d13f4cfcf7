// Arrow geometry, bounds, hit tests and the zoom and fit arithmetic of
// sketch views (declarations and conventions in sketch_geometry.h).
#include "sketch/sketch_geometry.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>

namespace {

constexpr double PI = 3.14159265358979323846;

// Shape classes: straight arrows and arcs treat shapes 2 and 6 as circles;
// polylines also 4, 5 and 11.
bool circle_for_line(const Sketch_item &w) {
    int s = w.shape & SK_SHAPE_MASK;
    return s == 2 || s == 6;
}
bool circle_for_poly(const Sketch_item &w) {
    int s = w.shape & SK_SHAPE_MASK;
    return s == 2 || s == 4 || s == 5 || s == 6 || s == 11;
}

// The fraction of d = (dx, dy) at which a line from the word's centre
// leaves its outline.
float outline_fraction(const Sketch_item &w, bool circle, float dx, float dy, float D) {
    // Two cases need this guard: coinciding centres give no direction, and the circle case divides
    // by D. A box takes the nearer of its two edges: half sizes 40 by 10 and d = (100, 50) give
    // min(0.4, 0.2) = 0.2, the point (20, 10) on the horizontal edge. The result may exceed 1 when
    // the target lies inside the outline, so callers must not take it as a clamped fraction.
    if (D == 0) return 0;
    if (circle) return (float)w.half_width / D;
    float fx = dx == 0 ? 1.0f : (float)w.half_width / fabsf(dx);
    if (dy == 0) return std::min(fx, 1.0f);
    return std::min(fx, (float)w.half_height / fabsf(dy));
}

// Sets the head of a line that ends at (ex, ey) coming from (sx, sy).
void place_head(Arrow_geometry &g, float sx, float sy, float ex, float ey, float head_length) {
    // The tip is where the head's point touches the word; the end is where the line stops, at the
    // base of the head, so that the line does not run through it. Without a head, or with a line
    // of no length, the two stay equal. A line from (0, 0) to (100, 0) with a head of 12 has its
    // tip at x = 100 and its end at x = 88.
    g.tip_x = ex;
    g.tip_y = ey;
    g.end_x = ex;
    g.end_y = ey;
    if (!g.head) return;
    float dx = ex - sx, dy = ey - sy, l = sqrtf(dx * dx + dy * dy);
    if (l == 0) return;
    g.end_x = ex - head_length / l * dx;
    g.end_y = ey - head_length / l * dy;
}

bool inside(const Sketch_item &w, bool circle, double x, double y) {
    double dx = x - w.x, dy = y - w.y;
    if (circle) return dx * dx + dy * dy <= (double)w.half_width * w.half_width;
    return fabs(dx) <= w.half_width && fabs(dy) <= w.half_height;
}

// Angle with y pointing up.
double angle_of(double cx, double cy, double x, double y) { return atan2(-(y - cy), x - cx); }

// Brings an angle into the range from 0 up to but not including 2 PI, so that the difference of
// two atan2 results can serve as a sweep in one direction.
double turn(double a) {
    while (a < 0) a += 2 * PI;
    while (a >= 2 * PI) a -= 2 * PI;
    return a;
}

// A stored point's coordinate: objects of a damaged view can place an end
// beyond what a point holds, so it is held to the range (NaN gives 0).
int16_t point_coord(float v) {
    if (!(v == v)) return 0;
    // The clamp has to come before the cast, since converting a float outside the range of int16_t
    // is undefined in C++.
    return (int16_t)std::max(-32768.0f, std::min(32767.0f, truncf(v)));
}

}  // namespace

Arrowhead_size arrow_head_for(const Arrowhead_size &base, int8_t thickness) {
    Arrowhead_size h = base;
    // Thicknesses up to 10 keep the base head; 15 adds 5 to the width and 25 adds 10.
    float grow = thickness > 20 ? 2.0f * thickness - 40 : thickness > 10 ? thickness - 10.0f : 0;
    if (grow <= 0 || base.width <= 0) return h;
    // The length grows with the width so that the head keeps its shape. A base 6 wide and 12 long
    // with thickness 14 becomes 10 wide: the proportion is 0.25 and the length 10 / 0.25 * 0.5 =
    // 20.
    float proportion = base.width / base.length * 0.5f;
    h.width = base.width + grow;
    h.length = truncf(h.width / proportion * 0.5f);
    return h;
}

bool find_center(double x1, double y1, double x2, double y2, double x3, double y3, int *cx, int *cy, int *r) {
    // The centre is the circumcentre of the three points. d is zero when they lie on one line or
    // two of them coincide, and no circle exists then. (0, 0), (50, 50) and (100, 0) give d =
    // -10000, centre (50, 0) and radius 50.
    double d = 2 * (x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2));
    if (fabs(d) <= 0.0001) return false;
    double s1 = x1 * x1 + y1 * y1, s2 = x2 * x2 + y2 * y2, s3 = x3 * x3 + y3 * y3;
    double ux = (s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) / d;
    double uy = (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) / d;
    double radius = hypot(x1 - ux, y1 - uy);
    // So flat an arc is refused like points on a line, and update_arrow then draws it straight.
    // The outputs are written only on success.
    if (radius >= 2500) return false;
    *cx = (int)lround(ux);
    *cy = (int)lround(uy);
    *r = (int)lround(radius);
    return true;
}

void comp_straight_arrow(const Sketch_item &a, const Sketch_item &b, Sketch_item &arrow, float head_length) {
    Arrow_geometry &g = arrow.geo;
    g = Arrow_geometry();
    g.head = !(arrow.form & SK_FORM_NO_HEAD);
    float dx = (float)(b.x - a.x), dy = (float)(b.y - a.y);
    float L = sqrtf(dx * dx + dy * dy);
    // Words closer together than the head is long are measured against the head length, which also
    // keeps the divisor above zero when circles share a centre and the head has a length.
    float D = std::max(L, head_length);
    float t1 = outline_fraction(a, circle_for_line(a), dx, dy, D);
    float t2 = D == 0 ? 0 : 1 - outline_fraction(b, circle_for_line(b), dx, dy, D);
    g.start_x = truncf(a.x + t1 * dx);
    g.start_y = truncf(a.y + t1 * dy);
    float ex = truncf(a.x + t2 * dx), ey = truncf(a.y + t2 * dy);
    // t2 below t1 means that the outlines overlap and the visible line would run backwards.
    // Passing the same point twice gives place_head a zero length, so the end is not pulled back
    // from the tip.
    if (t2 >= t1)
        place_head(g, g.start_x, g.start_y, ex, ey, head_length);
    else
        place_head(g, ex, ey, ex, ey, head_length);
    // The arrow is left with exactly one point, halfway along the visible line; a curved arrow
    // that falls back to this function loses its own point too. Centres 80 apart with half widths
    // of 20 and a head of 10 give start 20, tip 60, end 50 and the point at 35.
    arrow.points.resize(1);
    arrow.points[0] = {point_coord((g.start_x + g.end_x) / 2), point_coord((g.start_y + g.end_y) / 2)};
}

void comp_arc_arrow(const Sketch_item &a, const Sketch_item &b, Sketch_item &arrow, float head_length, int cx, int cy,
                    int r) {
    Arrow_geometry &g = arrow.geo;
    g = Arrow_geometry();
    g.head = !(arrow.form & SK_FORM_NO_HEAD);
    g.arc = true;
    g.cx = (float)cx;
    g.cy = (float)cy;
    g.radius = (float)r;
    // The caller must supply at least one point, and the circle must pass through both centres and
    // this point; update_arrow checks the first and gets the circle from find_center.
    const Sketch_point p = arrow.points[0];
    double ta = angle_of(cx, cy, a.x, a.y), tp = angle_of(cx, cy, p.x, p.y), tb = angle_of(cx, cy, b.x, b.y);
    // Travel is 1 for growing angles and 0 for falling ones, whichever way from A to B passes the
    // stored point. With A at 170 degrees, the point at -170 and B at -150, the second branch
    // gives 1, and turn makes the sweep 40 degrees across the wrap at 180.
    if (tb > ta)
        g.travel = (tp > ta && tp < tb) ? 1 : 0;
    else
        g.travel = (tp > tb && tp < ta) ? 0 : 1;
    // The sweep from A to B in the direction of travel, and the point at a
    // fraction u of it.
    double sweep = g.travel ? turn(tb - ta) : turn(ta - tb);
    auto at = [&](double u, double *x, double *y) {
        double t = g.travel ? ta + u * sweep : ta - u * sweep;
        *x = cx + r * cos(t);
        *y = cy - r * sin(t);
    };
    // Where the circle leaves A and where it meets B, by bisection.
    bool ca = circle_for_line(a), cb = circle_for_line(b);
    // lo stays on the part inside A and hi on the part outside; forty halvings narrow the gap far
    // below a diagram unit. Taking hi afterwards puts the start just outside the outline. The
    // search for B mirrors this and takes lo.
    double lo = 0, hi = 1, x, y;
    for (int i = 0; i < 40; i++) {
        double mid = (lo + hi) / 2;
        at(mid, &x, &y);
        (inside(a, ca, x, y) ? lo : hi) = mid;
    }
    double us = hi;
    lo = 0, hi = 1;
    for (int i = 0; i < 40; i++) {
        double mid = (lo + hi) / 2;
        at(mid, &x, &y);
        (inside(b, cb, x, y) ? hi : lo) = mid;
    }
    double ue = lo;
    // The arc enters B before it has left A, so nothing of it shows between the words; -1 marks
    // this for users of the geometry.
    if (ue <= us) g.travel = -1;
    at(us, &x, &y);
    g.start_x = (float)x;
    g.start_y = (float)y;
    at(ue, &x, &y);
    g.tip_x = g.end_x = (float)x;
    g.tip_y = g.end_y = (float)y;
    if (g.head && sweep > 0 && r > 0) {
        // The head length is turned into a fraction of the sweep through the arc length r * sweep,
        // which the condition above keeps from being zero. With r = 100 and a quarter circle the
        // arc is about 157 long, so a head of 12 takes about 0.076. The base is not moved back
        // past the start.
        double base = std::max(us, ue - head_length / (r * sweep));
        at(base, &x, &y);
        g.end_x = (float)x;
        g.end_y = (float)y;
    }
}

void comp_poly_arrow(const Sketch_item &a, const Sketch_item &b, Sketch_item &arrow, float head_length) {
    Arrow_geometry &g = arrow.geo;
    g = Arrow_geometry();
    g.head = !(arrow.form & SK_FORM_NO_HEAD);
    // With no points the centre of A stands in. Its distance from A is then zero, so the line
    // starts at the centre itself and runs straight to B.
    if (arrow.points.empty()) arrow.points.push_back({a.x, a.y});
    const Sketch_point first = arrow.points.front(), last = arrow.points.back();
    float dx = (float)(first.x - a.x), dy = (float)(first.y - a.y);
    // Only the first and last segments are cut at the outlines; the points between them are not
    // touched.
    float t1 = outline_fraction(a, circle_for_poly(a), dx, dy, sqrtf(dx * dx + dy * dy));
    g.start_x = truncf(a.x + t1 * dx);
    g.start_y = truncf(a.y + t1 * dy);
    dx = (float)(b.x - last.x), dy = (float)(b.y - last.y);
    float t2 = 1 - outline_fraction(b, circle_for_poly(b), dx, dy, sqrtf(dx * dx + dy * dy));
    place_head(g, last.x, last.y, truncf(last.x + t2 * dx), truncf(last.y + t2 * dy), head_length);
}

void comp_perp_arrow(const Sketch_item &a, const Sketch_item &b, Sketch_item &arrow, float head_length) {
    Arrow_geometry &g = arrow.geo;
    g = Arrow_geometry();
    g.head = !(arrow.form & SK_FORM_NO_HEAD);
    // The default corner gives a horizontal run out of A followed by a vertical one into B.
    if (arrow.points.empty()) arrow.points.push_back({b.x, a.y});
    const Sketch_point first = arrow.points.front(), last = arrow.points.back();
    // The start leaves A on the side facing the first point.
    if (first.x != a.x) {
        // The start takes the point's own y rather than the word's, which keeps the first segment
        // exactly horizontal; the other branch keeps x for a vertical one.
        g.start_x = (float)(a.x + (first.x > a.x ? a.half_width : -a.half_width));
        g.start_y = first.y;
    } else {
        g.start_x = first.x;
        g.start_y = (float)(a.y + (first.y > a.y ? a.half_height : -a.half_height));
    }
    // The end meets B on the side facing the last point; a box entered
    // from above or below takes the last point's x.
    int bs = b.shape & SK_SHAPE_MASK;
    bool box = b.type != SKO_VALVE && (bs == 0 || bs == 3 || bs == 8);
    float ex, ey;
    // For a box at x = 100 with half width 30, a last point at x = 120 goes straight up or down
    // into its edge at x = 120. Any other shape is met at its side, x = 130, at the height of the
    // last point.
    if (last.x != b.x && !(box && abs(last.x - b.x) <= b.half_width)) {
        ex = (float)(b.x + (last.x > b.x ? b.half_width : -b.half_width));
        ey = last.y;
    } else {
        ex = last.x;
        ey = (float)(b.y + (last.y > b.y ? b.half_height : -b.half_height));
    }
    place_head(g, last.x, last.y, ex, ey, head_length);
}

// The outline an arrow meets: a word drawn as a bare name is met at its
// name, not at its stored box (which may be far larger).
static Sketch_item arrow_outline(const Sketch_item &w) {
    // Only the fields that the comp_ functions read from an end word are copied. If one of them
    // starts to use another field, it must be added here, or named words will show its default.
    Sketch_item o;
    o.type = w.type;
    o.x = w.x;
    o.y = w.y;
    o.shape = w.shape;
    o.half_width = w.name_half_width;
    o.half_height = w.name_half_height;
    return o;
}

bool update_arrow(const std::vector<Sketch_item> &items, Sketch_item &arrow, const Arrowhead_size &head) {
    // An arrow with a missing end, or one that is not a word, is refused before anything in it
    // changes, so its earlier geometry stays.
    if (arrow.from >= items.size() || arrow.to >= items.size()) return false;
    if (!items[arrow.from].is_word() || !items[arrow.to].is_word()) return false;
    // These copies are declared outside the conditions because pa and pb may point to them until
    // the geometry is computed.
    Sketch_item named_a, named_b;
    const Sketch_item *pa = &items[arrow.from], *pb = &items[arrow.to];
    if (pa->name_half_width > 0) pa = &(named_a = arrow_outline(*pa));
    if (pb->name_half_width > 0) pb = &(named_b = arrow_outline(*pb));
    const Sketch_item &a = *pa, &b = *pb;
    float head_length = arrow_head_for(head, arrow.thickness).length;
    int form = arrow.form & SK_FORM_BITS;
    int cx, cy, r;
    if (form == SK_FORM_POLYLINE)
        comp_poly_arrow(a, b, arrow, head_length);
    else if (form == SK_FORM_RIGHT_ANGLE)
        comp_perp_arrow(a, b, arrow, head_length);
    else if (form != SK_FORM_STRAIGHT && !arrow.points.empty() &&
             find_center(a.x, a.y, arrow.points[0].x, arrow.points[0].y, b.x, b.y, &cx, &cy, &r))
        comp_arc_arrow(a, b, arrow, head_length, cx, cy, r);
    else
        comp_straight_arrow(a, b, arrow, head_length);
    return true;
}

void Sketch_bounds::take(int x, int y, int hw, int hh) {
    min_x = std::min(min_x, x - hw);
    max_x = std::max(max_x, x + hw);
    min_y = std::min(min_y, y - hh);
    max_y = std::max(max_y, y + hh);
}

Sketch_bounds view_bounds(const std::vector<Sketch_item> &items) {
    Sketch_bounds b;
    // Slot 0 is passed over here and in the other scans; find_word uses 0 to say that nothing was
    // found.
    for (size_t i = 1; i < items.size(); i++) {
        const Sketch_item &o = items[i];
        if (o.hidden()) continue;
        if (o.is_word()) b.take(o.x, o.y, o.half_width, o.half_height);
        if (!o.is_arrow()) continue;
        for (const Sketch_point &p : o.points) b.take(p.x, p.y, 0, 0);
        b.take((int)o.geo.start_x, (int)o.geo.start_y, 0, 0);
        b.take((int)o.geo.tip_x, (int)o.geo.tip_y, 0, 0);
    }
    return b;
}

Sketch_bounds selection_box(const std::vector<Sketch_item> &items, int text_height) {
    Sketch_bounds b;
    for (size_t i = 1; i < items.size(); i++) {
        const Sketch_item &o = items[i];
        if (!(o.flags & SKF_SELECTED)) continue;
        if (o.is_arrow()) {
            // A selected arrow counts as a small square of 3 units each way around the end of its
            // line, not with its whole course.
            b.take((int)o.geo.end_x, (int)o.geo.end_y, 3, 3);
            continue;
        }
        if (!o.is_word()) continue;
        int left = o.x - o.half_width, right = o.x + o.half_width;
        int top = o.y - o.half_height, bottom = o.y + o.half_height;
        // Text placed beside the word widens the box on that side: 1 below, 2 left, 3 above, 4
        // right. The text height serves as the allowance at the sides too, as the text's width is
        // not known here.
        if (!(o.word_flags & (SKW_WINDOW | SKW_UNTRACED))) {
            switch (o.text_position) {
                case 1: bottom += text_height; break;
                case 2: left -= text_height; break;
                case 3: top -= text_height; break;
                case 4: right += text_height; break;
                default: break;
            }
        }
        b.take(left, top, 0, 0);
        b.take(right, bottom, 0, 0);
    }
    return b;
}

bool sketch_visible(uint8_t level, int shown_level) {
    if (level & SK_LEVEL_HIDDEN) return false;
    int l = level & SK_LEVEL_MASK;
    // A level of 2 shows at levels 2, 3 and up; with the exact bit it shows at level 2 alone.
    return (level & SK_LEVEL_EXACT) ? l == shown_level : l <= shown_level;
}

int find_word(const std::vector<Sketch_item> &items, int x, int y, int shown_level, bool include_common) {
    // Slots are searched from the last to the first because later ones are painted on top, so the
    // click goes to the word the user sees. The loop ends after slot 1.
    for (size_t i = items.size(); i-- > 1;) {
        const Sketch_item &w = items[i];
        if (!w.is_word() || !sketch_visible(w.level, shown_level)) continue;
        if (!include_common && (w.flags & SKF_COMMON)) continue;
        // The right and lower edges reach 3 units further than the word itself.
        if (x >= w.x - w.half_width && x <= w.x + w.half_width + 3 && y >= w.y - w.half_height &&
            y <= w.y + w.half_height + 3)
            return (int)i;
    }
    return 0;
}

Sketch_scale fit_sketch(const Sketch_bounds &b, int cw, int ch, bool common_merged) {
    Sketch_scale s;
    // In 64 bits: the bounds of a damaged view may lie far out.
    const int64_t W = (int64_t)b.max_x - b.min_x, H = (int64_t)b.max_y - b.min_y;
    double f = 1;
    // Twenty pixels are kept free, ten on each side. The zoom only shrinks: it stays from 10 to
    // 100, and the floor of 10 also covers a window smaller than the margin.
    if (W > cw - 20 && W > 0) f = (double)(cw - 20) / (double)W;
    if (H > ch - 20 && H > 0) f = std::min(f, (double)(ch - 20) / (double)H);
    s.zoom = f < 1 ? std::max((int)(100 * f), 10) : 100;
    auto origin = [&](int64_t low, int64_t extent, int client) {
        // Centres the scaled extent in the window. With low 100, extent 1000, client 520 and zoom
        // 50, the origin is 50 - (520 - 500) / 2 = 40, so the diagram starts 10 pixels in. The
        // result is held to the range of an int.
        const int64_t o = low * s.zoom / 100 - (client - extent * s.zoom / 100) / 2;
        return (int)std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, o));
    };
    if (!common_merged && W > 0 && H > 0) {
        s.origin_x = origin(b.min_x, W, cw);
        s.origin_y = origin(b.min_y, H, ch);
    }
    return s;
}

Sketch_scale zoom_sketch(const Sketch_scale &now, int percent) {
    Sketch_scale s;
    s.zoom = percent;
    // The diagram point in the window's corner stays there, to within integer rounding: an origin
    // of 150 at zoom 50 is diagram point 300, and so 300 at zoom 100. The current zoom must not be
    // zero.
    s.origin_x = now.origin_x * 100 / now.zoom * percent / 100;
    s.origin_y = now.origin_y * 100 / now.zoom * percent / 100;
    return s;
}

Sketch_scale zoom_sketch_at(const Sketch_scale &, int percent, int ax, int ay, int dx, int dy) {
    Sketch_scale s;
    s.zoom = percent;
    // Here ax, ay is a diagram point and dx, dy the window point where it must land. Point 400 at
    // zoom 50 with dx = 100 gives origin 100, and 200 - 100 puts it back at 100.
    s.origin_x = ax * percent / 100 - dx;
    s.origin_y = ay * percent / 100 - dy;
    return s;
}

void window_to_diagram(const Sketch_scale &s, int x, int y, int *dx, int *dy) {
    *dx = (x + s.origin_x) * 100 / s.zoom;
    *dy = (y + s.origin_y) * 100 / s.zoom;
}

int step_view(const std::vector<std::string> &names, int current, int step) {
    int n = (int)names.size();
    if (step == 0) return current;
    // Views with empty names are stepped over. Running off the front gives 0 without looking at
    // that name, and running off the back gives -1.
    for (int s = current + step;; s += step) {
        if (s <= 0) return 0;
        if (s >= n) return -1;
        if (!names[(size_t)s].empty()) return s;
    }
}

Scroll_axis scroll_axis(int s, int z, int o, int c, int lo, int hi, bool clamp) {
    Scroll_axis a;
    if (s <= 0 || z <= 0) return a;
    int top = z * lo / 100;
    // An origin lying before the diagram's first edge moves the minimum out with it, so that the
    // current place remains within the scroll range.
    if (o < top) top = (o * 100 / z * z) / 100;
    // Positions count in steps of s pixels. With s = 10, z = 100, o = 0, c = 400 and a diagram
    // from 0 to 1000, the minimum is -3, the maximum 100 - 39 + 2 = 63, the page 40 and range_max
    // 39 + 66 + 1 = 106.
    a.minimum = std::min(top / s - 3, -2);
    a.maximum = std::max(z * hi / 100 / s - (c - 1) / s + 2, 2);
    a.pos = o / s;
    // A position outside the limits is either pulled back to them or, without clamp, stretches
    // them to include it.
    if (a.pos > a.maximum) {
        if (clamp)
            a.pos = a.maximum;
        else
            a.maximum = a.pos;
    }
    if (a.pos < a.minimum) {
        if (clamp)
            a.pos = a.minimum;
        else
            a.minimum = a.pos;
    }
    // Clamping also snaps the origin to a whole step; otherwise the exact pixel origin is kept,
    // even between steps.
    a.origin = clamp ? s * a.pos : o;
    a.range_max = (c - 1) / s + (a.maximum - a.minimum) + 1;
    a.page = (c - 1) / s + 1;
    return a;
}

int link_target_view(uint16_t link, int current, int count) {
    // Both values mean no target, reported as -2, as is a view number above count.
    if (link == 0 || link == 0xFDFD) return -2;
    int number = link;
    if ((link >> 8) == 0xFB) {
        // Next view (1-based current + 1), or the last; previous, or the first.
        number = (link & 0xFF) ? std::min(current + 2, count) : std::max(current, 1);
    }
    // Link numbers start at 1 and the result at 0. With current 2 of 5 views, next makes number 4
    // and returns 3, while previous makes 2 and returns 1.
    return number <= count ? number - 1 : -2;
}
