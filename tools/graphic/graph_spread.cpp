// The spreads of sensitivity runs behind the lines of a graph: the scales
// widened to hold the simulations' values, and the bands or simulation
// lines mapped into plot positions by the sensitivity graph's mapping.
#include <math.h>

#include <algorithm>

#include "runtime/globals.h"
#include "tools/graphic/chart_parts.h"
#include "tools/graphic/graph.h"
#include "tools/text/axis_scale.h"

namespace {


// The values of the spread's simulations at the line's times within the x range.
void spread_range(const Graph_line &l, const Graph_part &g, double *lo, double *hi) {
    // The line must have a spread, as it is dereferenced unchecked. The bounds are only ever
    // widened, so the caller starts them inverted (+infinity, -infinity) and can call this for
    // several lines in turn.
    const Graph_spread &s = *l.spread;
    for (const std::vector<float> &sim : s.sims)
        for (size_t k = 0; k < sim.size() && k < l.times.size(); k++) {
            // Both ends of the x range count as inside, and values outside it do not stretch the y
            // scale.
            if (l.times[k] < g.x_min || l.times[k] > g.x_max || !usable_value(sim[k])) continue;
            *lo = std::min(*lo, (double)sim[k]);
            *hi = std::max(*hi, (double)sim[k]);
        }
}

}  // namespace

// Turns the simulations' values into plot positions for the given scale, replacing what an earlier
// mapping left. It has to run again whenever the x range or the y scale changes.
void map_graph_spread(Graph_line *l, const Graph_part &g, const Graph_scale &sc) {
    if (!l->spread) return;
    Graph_spread &s = *l->spread;
    // Cleared before the checks below, so that a spread that cannot be mapped has no rows rather
    // than those of an earlier scale.
    s.n_rows = 0;
    s.rows = Plot_points();
    // The mapping gets one count for all its columns, so the shortest decides: 100 times with
    // simulations of 100 and 80 values give 80.
    size_t n = std::min(l->times.size(), l->values.size());
    for (const std::vector<float> &sim : s.sims) n = std::min(n, sim.size());
    // Written as negated comparisons so that a NaN bound is refused as well as an empty range.
    if (n == 0 || s.sims.empty() || !(g.x_max > g.x_min) || !(sc.y_max > sc.y_min)) return;
    std::vector<const float *> columns;
    for (const std::vector<float> &sim : s.sims) columns.push_back(sim.data());
    const int n_sims = (int)columns.size();
    // Two rows come on top of the spread's own: 3 bands need 2 + 6 = 8 rows, 5 simulations without
    // bands need 2 + 5 = 7.
    const int rows = 2 + (s.n_bands > 0 ? 2 * s.n_bands : n_sims);
    int pct[STRIP_MAX_BANDS];
    std::copy(s.band_pct, s.band_pct + STRIP_MAX_BANDS, pct);
    s.rows.xs.resize(n);
    s.rows.rows.resize((size_t)rows * n);
    int k = _get_sens_lines_percentiles(l->times.data(), l->values.data(), (int)n, columns.data(), n_sims, g.x_min,
                                        g.x_max, sc.y_min, sc.y_max, s.rows.xs.data(), s.rows.rows.data(), pct,
                                        s.n_bands, s.mean ? 1 : 0);
    // The rows lie k apart.
    s.rows.count = k;
    // The buffers were sized for n positions a row. As the rows are packed k apart, cutting the
    // tail loses none of them.
    s.rows.xs.resize((size_t)k);
    s.rows.rows.resize((size_t)rows * (size_t)k);
    // Counts bands or simulations, not the rows stored: 3 bands give 3 here though 8 rows are
    // kept.
    if (k > 0) s.n_rows = s.n_bands > 0 ? s.n_bands : n_sims;
}

// The lines belong to the scales in order, n_lines to each, so one running index splits them. A
// scale is first widened to its spreads, then its lines and spreads are mapped to the result.
void fit_graph_spreads(Graph_part *g, const std::vector<bool> &fixed_low, const std::vector<bool> &fixed_high) {
    size_t at = 0;
    for (size_t si = 0; si < g->scales.size(); si++) {
        Graph_scale &sc = g->scales[si];
        // A negative count is taken as 0 and a count too large as the lines that are left, so the
        // index cannot pass the end.
        const size_t n = std::min((size_t)std::max(sc.n_lines, 0), g->lines.size() - at);
        Graph_line *lines = g->lines.data() + at;
        at += n;
        double lo = INFINITY, hi = -INFINITY;
        for (size_t k = 0; k < n; k++)
            if (lines[k].spread) spread_range(lines[k], *g, &lo, &hi);
        // Still inverted means that no spread of this scale had a usable value. The index has
        // already moved on, so the next scale starts at its own lines.
        if (lo > hi) continue;
        const bool low_fixed = si < fixed_low.size() && fixed_low[si];
        const bool high_fixed = si < fixed_high.size() && fixed_high[si];
        const bool lower = !low_fixed && lo < sc.y_min, higher = !high_fixed && hi > sc.y_max;
        // With a scale of 0 to 100 and a spread of 20 to 130, only the top is widened: the new
        // scale is worked out over 0 to 130, but y_min stays 0.
        if (lower || higher) {
            double rlo = 0, rhi = 0;
            _determine_scale(std::min(lo, sc.y_min), std::max(hi, sc.y_max), &rlo, &rhi);
            if (lower) sc.y_min = rlo;
            if (higher) sc.y_max = rhi;
            // The lines' positions were made for the old scale and would no longer match the
            // spread behind them.
            for (size_t k = 0; k < n; k++) map_graph_line(&lines[k], *g, sc);
        }
        for (size_t k = 0; k < n; k++) map_graph_spread(&lines[k], *g, sc);
    }
}
