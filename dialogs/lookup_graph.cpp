// The lookup graph's geometry and mouse handling, without a window.
#include "dialogs/lookup_graph.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "runtime/globals.h"

namespace {

constexpr int HIT_PIXELS = 3;    // a point is hit, and a press stays a click, within this
constexpr int SWEEP_PIXELS = 8;  // a sweep sets the first point this far right of the mouse

bool recorded_press(const Lookup_edit_state *s) { return s->press_x >= 0; }
bool sweeping(const Lookup_edit_state *s) { return s->press_x == -1 && s->press_y == 0; }

}  // namespace

Plot_rect lookup_plot_rect(const Lookup_edit_state &s, int client_width, int client_height) {
    return Plot_rect{s.margin_x + s.label_x, s.margin_y, client_width - s.margin_x,
                     client_height - s.margin_y - s.label_y};
}

std::vector<std::string> lookup_axis_numbers(float minimum, float maximum, int divisions) {
    std::vector<std::string> numbers;
    if (!(maximum > minimum) || divisions <= 0) return numbers;
    for (int i = 0; i <= divisions; i++) {
        // The ends are the scale's own values; between them a value close
        // enough to zero for the range is written as 0.
        double v = i == divisions ? maximum : minimum + ((double)maximum - minimum) * i / divisions;
        if (fabs(v) < ((double)maximum - minimum) * 1e-6) v = 0;
        char text[32];
        snprintf(text, sizeof text, "%g", v);
        numbers.push_back(text);
    }
    return numbers;
}

namespace {
// Far-off points stay far off without leaving the range of int.
int pixel(double v) { return v > 1e6 ? 1000000 : v < -1e6 ? -1000000 : v == v ? (int)v : 0; }
}  // namespace

int lookup_px(const Lookup_edit_state &s, const Plot_rect &r, float x) {
    return r.left + pixel((x - s.xmin) / (s.xmax - s.xmin) * (float)(r.right - r.left));
}

int lookup_py(const Lookup_edit_state &s, const Plot_rect &r, float y) {
    return r.top + pixel((1.0 - (y - s.ymin) / (s.ymax - s.ymin)) * (double)(r.bottom - r.top));
}

float lookup_data_x(const Lookup_edit_state &s, const Plot_rect &r, int mx) {
    if (r.right == r.left) return s.xmin;
    return s.xmin + (float)(mx - r.left) * (s.xmax - s.xmin) / (float)(r.right - r.left);
}

float lookup_data_y(const Lookup_edit_state &s, const Plot_rect &r, int my) {
    if (r.bottom == r.top) return s.ymax;
    return s.ymax - (float)(my - r.top) * (s.ymax - s.ymin) / (float)(r.bottom - r.top);
}

bool lookup_point_inside(const Lookup_edit_state &s, float x, float y) {
    return x >= s.xmin && x <= s.xmax && y >= s.ymin && y <= s.ymax;
}

bool find_in_range(const float xs[2], const float ys[2], const Lookup_edit_state &s, const Plot_rect &r, int *x1,
                   int *y1, int *x2, int *y2) {
    // The segment P(t) = P0 + t (P1 - P0), t from 0 to 1, cut to the scale.
    double t0 = 0, t1 = 1;
    const double dx = (double)xs[1] - xs[0], dy = (double)ys[1] - ys[0];
    // Which edge each end was moved to: 0 none, 1 x low, 2 x high, 3 y low, 4 y high.
    int edge0 = 0, edge1 = 0;
    auto cut = [&](double p, double q, int edge) {
        // p t <= q must hold.
        if (p == 0) return q >= 0;
        double t = q / p;
        if (p < 0) {
            if (t > t1) return false;
            if (t > t0) t0 = t, edge0 = edge;
        } else {
            if (t < t0) return false;
            if (t < t1) t1 = t, edge1 = edge;
        }
        return true;
    };
    if (!cut(-dx, xs[0] - (double)s.xmin, 1) || !cut(dx, (double)s.xmax - xs[0], 2) ||
        !cut(-dy, ys[0] - (double)s.ymin, 3) || !cut(dy, (double)s.ymax - ys[0], 4))
        return false;
    if (t0 > t1) return false;
    auto place = [&](double t, int edge, int *px, int *py) {
        float x = (float)(xs[0] + t * dx), y = (float)(ys[0] + t * dy);
        *px = edge == 1 ? r.left : edge == 2 ? r.right : lookup_px(s, r, x);
        *py = edge == 3 ? r.bottom : edge == 4 ? r.top : lookup_py(s, r, y);
    };
    place(t0, edge0, x1, y1);
    place(t1, edge1, x2, y2);
    return true;
}

bool lookup_press(Lookup_edit_state *s, const Plot_rect &r, int mx, int my, bool shift, bool control) {
    if (shift) {
        s->scale_drag = 1;
        s->press_x = s->press_y = mx;
        return true;
    }
    if (control) {
        s->scale_drag = 2;
        s->press_x = s->press_y = my;
        return true;
    }
    s->selected = -1;
    int column_match = -1;
    for (int i = 0; i < s->count(); i++) {
        const bool in_x = abs(lookup_px(*s, r, s->x[(size_t)i]) - mx) < HIT_PIXELS;
        if (!in_x) continue;
        if (abs(lookup_py(*s, r, s->y[(size_t)i]) - my) < HIT_PIXELS) {
            s->selected = i;
            break;
        }
        // Two points in this pixel column and the press between them: nothing.
        if (column_match >= 0) {
            s->press_x = s->press_y = -1;
            return false;
        }
        column_match = i;
    }
    if (s->delete_mode || s->selected < 0) {
        s->press_x = mx;
        s->press_y = my;
    }
    return true;
}

Lookup_mouse lookup_move(Lookup_edit_state *s, const Plot_rect &r, int mx, int my) {
    Lookup_mouse m;
    if (s->scale_drag) {
        m.clear_marks = true;
        s->press_y = s->scale_drag == 1 ? mx : my;
        m.marks = true;
        m.mark_a = s->press_y;
        m.mark_b = s->press_x;
        return m;
    }
    if (recorded_press(s)) {
        if (abs(mx - s->press_x) <= HIT_PIXELS && abs(my - s->press_y) <= HIT_PIXELS) return m;
        if (s->delete_mode) {
            s->press_x = s->press_y = -1;
            s->selected = -1;
        } else {
            // A press beside the curve that moves on sweeps across it,
            // starting where it was pressed.
            mx = s->press_x;
            my = s->press_y;
            s->press_x = -1;
            s->press_y = 0;
            s->selected = -1;
        }
    }
    m.show_position = true;
    m.at_x = lookup_data_x(*s, r, mx);
    m.at_y = lookup_data_y(*s, r, my);
    if (s->selected >= 0 && !s->delete_mode) {
        lookup_point_edit(s, s->selected, m.at_x, m.at_y, POINT_REPLACE);
        m.points_changed = true;
    } else if (sweeping(s)) {
        for (int i = 0; i < s->count(); i++) {
            const int px = lookup_px(*s, r, s->x[(size_t)i]);
            if (px >= mx && px <= mx + SWEEP_PIXELS) {
                lookup_point_edit(s, i, s->x[(size_t)i], m.at_y, POINT_REPLACE);
                m.points_changed = true;
                break;
            }
        }
    }
    return m;
}

Lookup_mouse lookup_release(Lookup_edit_state *s, const Plot_rect &r, int mx, int my) {
    Lookup_mouse m;
    m.release_capture = true;
    if (s->scale_drag) {
        const int lo = std::min(s->press_x, s->press_y), hi = std::max(s->press_x, s->press_y);
        const int kind = s->scale_drag;
        s->press_x = s->press_y = -1;
        s->scale_drag = 0;
        if (lo == hi) return m;
        m.clear_marks = true;
        // Both bounds from the scale in force before the zoom.
        const Lookup_edit_state before = *s;
        if (kind == 1) {
            s->xmin = lookup_data_x(before, r, lo);
            s->xmax = lookup_data_x(before, r, hi);
        } else {
            s->ymin = lookup_data_y(before, r, hi);
            s->ymax = lookup_data_y(before, r, lo);
        }
        s->out_of_range = 0;
        m.scale_changed = true;
        return m;
    }
    if (s->delete_mode) {
        if (s->selected >= 0) {
            // NA marks the lower bounds, so the next rescale recomputes them.
            lookup_point_edit(s, s->selected, NA, NA, POINT_DELETE);
            m.points_changed = true;
        }
    } else if (s->selected < 0 && recorded_press(s)) {
        lookup_point_edit(s, -1, lookup_data_x(*s, r, mx), lookup_data_y(*s, r, my), POINT_INSERT);
        m.points_changed = true;
    }
    s->selected = s->press_x = s->press_y = -1;
    return m;
}
