// Reading a drawing with the pointer: the axes a plot recorded, values
// under its pixels and ranges dragged along an axis.
#include <algorithm>

#include "tools/graphic/display_list.h"

void Display_list::set_graph_scale(int axis, int pixel_from, int pixel_to, double value_from, double value_to,
                                   const std::string &word) {
    Axis_scale &s = scales[axis == 0 ? 0 : 1];
    s = Axis_scale{true, pixel_from, pixel_to, value_from, value_to};
    if (axis == 0) x_word = word;
}

double Display_list::value_at(int axis, int p) const {
    const Axis_scale &s = scales[axis == 0 ? 0 : 1];
    if (s.pixel_to <= s.pixel_from) return axis == 0 ? s.value_from : s.value_to;
    const double along = (double)(p - s.pixel_from) * (s.value_to - s.value_from) / (s.pixel_to - s.pixel_from);
    // The top of a y axis stands for its upper value.
    return axis == 0 ? s.value_from + along : s.value_to - along;
}

bool Display_list::dragged_range(int axis, int p1, int p2, double *low, double *high) const {
    const Axis_scale &s = scales[axis == 0 ? 0 : 1];
    if (!s.set || s.pixel_to <= s.pixel_from) return false;
    p1 = std::min(std::max(p1, s.pixel_from), s.pixel_to);
    p2 = std::min(std::max(p2, s.pixel_from), s.pixel_to);
    const double a = value_at(axis, p1), b = value_at(axis, p2);
    *low = std::min(a, b);
    *high = std::max(a, b);
    return true;
}
