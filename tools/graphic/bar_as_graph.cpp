// Bars shown as a graph: when the bar groups cannot be laid out legibly,
// each run's bars become a line of markers over the categories.
#include <algorithm>

#include "tools/graphic/bar_graph.h"
#include "tools/graphic/graph.h"
#include "tools/text/axis_scale.h"

namespace {

// The number of x divisions of a category axis from x_min to x_max: one
// per category up to 20, else a whole divisor of them of at most 20,
// doubled while below 4.
int category_divisions(double x_min, double x_max) {
    int n = (int)(x_max - 0.5 - x_min) + 1;
    if (n <= 20) return std::max(n, 1);
    int d = 2;
    while (n / d >= 21) d++;
    while (n % d) d++;
    n /= d;
    while (n < 4) n *= 2;
    return n;
}

}  // namespace

void bar_as_graph(const Bar_part &b, const std::string &title, const std::string &x_name,
                  const std::vector<double> *x_values, const std::string &units, int y_div, Graph_part *g) {
    *g = Graph_part();
    const int n = b.n_bars, runs = std::max(0, b.n_runs);
    const bool by_value = x_values && (int)x_values->size() == n && n > 0;
    g->title = title;
    g->x_label = g->x_var = x_name.empty() ? title : x_name;
    g->line_mode = by_value ? GRAPH_BARS_BY_VALUE : GRAPH_BARS_BY_INDEX;
    if (by_value) {
        g->x_min = *std::min_element(x_values->begin(), x_values->end());
        g->x_max = *std::max_element(x_values->begin(), x_values->end());
    } else {
        g->x_min = 1;
        g->x_max = std::max(n, 1);
    }
    g->x_div = category_divisions(g->x_min, g->x_max);
    if (!(g->x_max > g->x_min)) g->x_max = g->x_min + 1;
    // The category at each tick: with values the first whose value reaches
    // past the tick, else the one counted there.
    const int span = (int)(g->x_max - g->x_min);
    for (int k = 0; k <= g->x_div; k++) {
        int index = span * k / g->x_div;
        std::string label;
        if (by_value) {
            for (int i = 0; i < n && label.empty(); i++)
                if ((*x_values)[(size_t)i] + 1 > g->x_min + index && i < (int)b.labels.size()) label = b.labels[(size_t)i];
        } else if (n > 0) {
            index = std::min(index, n - 1);
            if (index < (int)b.labels.size()) label = b.labels[(size_t)index];
        }
        g->x_custom_texts.push_back(label);
    }
    g->point_style = 1;
    g->y_div = y_div;
    Graph_scale s;
    s.y_min = b.scale_min;
    s.y_max = b.scale_max > b.scale_min ? b.scale_max : b.scale_min + 1;
    s.units = units;
    s.n_lines = runs;
    g->scales = {s};
    for (int r = 0; r < runs; r++) {
        Graph_line line;
        line.title = title + " : " + (r < (int)b.run_names.size() ? b.run_names[(size_t)r] : std::string());
        for (int k = 0; k < n; k++) {
            const size_t at = (size_t)k * (size_t)runs + (size_t)r;
            const int16_t height = at < b.heights.size() ? b.heights[at] : 0;
            const double x = by_value ? ((*x_values)[(size_t)k] - g->x_min) * 10000 / (g->x_max - g->x_min)
                                      : n > 1 ? (double)k * 10000 / (n - 1) : 0;
            line.xs.push_back((int16_t)x);
            // A bar of no height shows no marker.
            line.ys.push_back(height == 0 ? PLOT_MISSING : (int16_t)(10000 - height));
        }
        g->lines.push_back(std::move(line));
    }
}
