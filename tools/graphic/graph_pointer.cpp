// Reading a graph with the pointer: values under plot pixels and ranges
// dragged along an axis.
#include <algorithm>

#include "tools/graphic/graph.h"

double graph_value_at(const Graph_part &g, const Graph_layout &L, int p, int axis) {
    if (axis == 0) {
        if (L.right <= L.left) return g.x_min;
        return g.x_min + (double)(p - L.left) * (g.x_max - g.x_min) / (L.right - L.left);
    }
    if (g.scales.empty() || L.bottom <= L.top) return 0;
    const Graph_scale &s = g.scales[0];
    return s.y_max - (double)(p - L.top) * (s.y_max - s.y_min) / (L.bottom - L.top);
}

bool graph_dragged_range(const Graph_part &g, const Graph_layout &L, int p1, int p2, int axis, double *low,
                         double *high) {
    int from = axis == 0 ? L.left : L.top, to = axis == 0 ? L.right : L.bottom;
    if (to <= from || (axis != 0 && g.scales.empty())) return false;
    p1 = std::min(std::max(p1, from), to);
    p2 = std::min(std::max(p2, from), to);
    if (p1 > p2) std::swap(p1, p2);
    double a = graph_value_at(g, L, p1, axis), b = graph_value_at(g, L, p2, axis);
    *low = std::min(a, b);
    *high = std::max(a, b);
    return true;
}
