// The quick graph's arithmetic. See quick_graph.h.
#include "shell/quick_graph.h"

#include <stdio.h>

#include <algorithm>

#include "runtime/numtext.h"

namespace {

// Turns a graph's rectangle, options and value arrays into a plan of plain numbers, without
// drawing. quickgraph_plan first settles the value ranges with fit, then places the bound labels,
// and scales the points last, because the label widths decide where the y axis stands. Each early
// return hands back the plan as far as it got, with the draw and axes flags telling what may be
// used.
std::string label(float value, bool plain) {
    if (plain) {
        char buf[64];
        snprintf(buf, sizeof buf, "%g", (double)value);
        return buf;
    }
    return _pretty_num(value, 1, 0);
}

// Each free bound starts at v[0], so count must be at least 1; a fixed bound keeps the caller's
// value. With both bounds free, a value above the running maximum cannot also be a new minimum,
// hence the else.
void fit(const float *v, int count, bool fixed_min, bool fixed_max, float *lo, float *hi) {
    if (!fixed_min) *lo = v[0];
    if (!fixed_max) *hi = v[0];
    for (int i = 1; i < count; i++) {
        if (!fixed_max && v[i] > *hi)
            *hi = v[i];
        else if (!fixed_min)
            *lo = std::min(v[i], *lo);
    }
}

}  // namespace

Quick_graph_plan quickgraph_plan(const LilGraph &g, const float *x, const float *y, int count,
                                 const Text_width &width_of, int text_height) {
    Quick_graph_plan plan;
    if (g.right <= g.left || g.bottom <= g.top || count < 2 || !x || !y) return plan;
    plan.x_min = g.x_min;
    plan.x_max = g.x_max;
    plan.y_min = g.y_min;
    plan.y_max = g.y_max;
    fit(x, count, g.fixed_x_min, g.fixed_x_max, &plan.x_min, &plan.x_max);
    fit(y, count, g.fixed_y_min, g.fixed_y_max, &plan.y_min, &plan.y_max);
    // Equal y values would make y_scale zero and the points divide by it, so the range is widened:
    // 5 to 5 becomes 4.5 to 5.5, and 0 to 0 becomes -0.1 to 0.1.
    if (plan.y_min >= plan.y_max) {
        plan.y_max = plan.y_max > 0 ? plan.y_max * 1.1f : plan.y_max + 0.1f;
        plan.y_min = plan.y_min > 0 ? plan.y_min * 0.9f : plan.y_min - 0.1f;
    }
    if (plan.x_min >= plan.x_max) return plan;
    plan.draw = true;
    plan.axis_x = g.left;
    plan.axis_y = g.x_labels ? g.bottom - text_height : g.bottom;
    if (g.y_labels) {
        std::string lo = label(plan.y_min, g.y_plain_format), hi = label(plan.y_max, g.y_plain_format);
        int wl = width_of(lo), wh = width_of(hi);
        // Both labels end one pixel left of the axis: with left 0 and widths 30 and 10 the axis is
        // at 31 and the labels start at 0 and 20.
        plan.axis_x = g.left + std::max(wl, wh) + 1;
        plan.labels.push_back({hi, plan.axis_x - wh - 1, g.top});
        plan.labels.push_back({lo, plan.axis_x - wl - 1, plan.axis_y - text_height});
    }
    if (g.x_labels) {
        std::string lo = label(plan.x_min, g.x_plain_format), hi = label(plan.x_max, g.x_plain_format);
        plan.labels.push_back({lo, plan.axis_x, plan.axis_y});
        plan.labels.push_back({hi, g.right - width_of(hi), plan.axis_y});
    }
    if (plan.axis_x >= g.right || plan.axis_y <= g.top) return plan;
    plan.axes = true;
    float x_scale = (plan.x_max - plan.x_min) / (float)(g.right - plan.axis_x);
    float y_scale = (plan.y_max - plan.y_min) / (float)(plan.axis_y - g.top);
    for (int i = 0; i < count; i++)
        plan.points.push_back({plan.axis_x + (int)((x[i] - plan.x_min) / x_scale),
                               g.top + (int)((plan.y_max - y[i]) / y_scale)});
    return plan;
}
