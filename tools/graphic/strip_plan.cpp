// Stacked graphs planned and mapped: how many windows the graphs,
// constants and lookups of a list need, each graph's y range and reference
// lines, runs mapped into plot positions, and the sensitivity graph's
// bands or lines from the values of its simulations.
#include <math.h>

#include <algorithm>

#include "runtime/globals.h"
#include "runtime/numeric.h"
#include "tools/graphic/chart_parts.h"
#include "tools/graphic/strip_graph.h"
#include "tools/text/axis_scale.h"

namespace {

// Division rounded up, so 7 items at 3 a window need 3 windows. A divisor of 0 or less gives 0.
int ceil_div(int a, int b) { return b > 0 ? (a + b - 1) / b : 0; }

// Widens lo..hi by the values of a series whose x lies in the range (all
// of them when the whole series lies in it).
void widen(const Sens_series &s, double x0, double x1, double *lo, double *hi, bool *any) {
    if (!s.values || s.n <= 0) return;
    // Looking at the two end times alone settles this for the whole series, which holds only if
    // the times ascend. A series without times counts as inside, so the loop below never reads its
    // null times.
    bool inside = !s.times || (s.times[0] >= x0 && s.times[s.n - 1] <= x1);
    for (int i = 0; i < s.n; i++) {
        if (!usable_value(s.values[i])) continue;
        if (!inside && (s.times[i] < x0 || s.times[i] > x1)) continue;
        *lo = std::min(*lo, (double)s.values[i]);
        *hi = std::max(*hi, (double)s.values[i]);
        *any = true;
    }
}

}  // namespace

// Settles the number of windows of each kind first (wg, wc, wl), then deals the items out. Windows
// come in the order graphs, constants, lookups; graphs and constants share one only when
// everything fits.
std::vector<Strip_plan_window> plan_strip_windows(int ng, int nc, int nl, int max_graphs, int max_windows, bool fits,
                                                  int consts_per_window, const std::function<Plan_answer(int)> &ask) {
    max_graphs = std::max(1, max_graphs);
    max_windows = std::max(1, max_windows);
    consts_per_window = std::max(1, consts_per_window);
    // Lookups never join the graphs: their windows are counted even when the rest fits in one, and
    // then without asking about max_windows.
    int wg, wc, wl = ceil_div(nl, max_graphs);
    if (fits && ng <= max_graphs) {
        wg = 1;
        wc = 0;  // the one strip window lists every constant
    } else {
        wg = ceil_div(ng, max_graphs);
        wc = nc == 0 ? 0 : (nc - 1) / consts_per_window + 1;
        if (wg + wc + wl > max_windows) {
            // With no callback the full plan goes ahead, however many windows it takes.
            Plan_answer answer = ask ? ask(wg + wc + wl) : PLAN_YES;
            if (answer == PLAN_CANCEL) return {};
            if (answer == PLAN_NO) {
                // The item counts are cut together with the window counts; otherwise the single
                // window left of each kind would be dealt all the items.
                ng = std::min(ng, max_graphs);
                nc = std::min(nc, consts_per_window);
                nl = std::min(nl, max_graphs);
                wg = std::min(wg, 1);
                wc = std::min(wc, 1);
                wl = std::min(wl, 1);
            }
        }
    }
    std::vector<Strip_plan_window> plan;
    while (wg > 0 || wc > 0 || wl > 0) {
        Strip_plan_window w;
        if (wg == 0 && wc == 0) {
            w.lookups = std::min(nl, ceil_div(nl, wl));
            nl -= w.lookups;
            wl--;
        } else {
            if (nc > 0 && (wc == 0 || wg == 0)) {
                // Fewer than two constant windows left means this one takes all the remaining
                // constants. That covers the window shared with the graphs, where wc is 0.
                w.consts = wc < 2 ? nc : std::min(nc, ceil_div(nc, wc));
                nc -= w.consts;
                if (wc > 0) wc--;
            } else if (wc > 0 && wg == 0) {
                wc--;
            }
            if (wg > 0) {
                // Dividing what is left by the windows left keeps the sizes within one of each
                // other: 7 graphs over 3 windows go 3, then 4 over 2 gives 2, then 2. With no
                // graphs the window still stands, for its constants.
                w.graphs = ng == 0 ? 0 : std::min(ng, ceil_div(ng, wg));
                ng -= w.graphs;
                wg--;
            }
        }
        plan.push_back(w);
    }
    return plan;
}

void strip_y_range(double lo, double hi, bool any, bool raw_scaling, int y_div, float *y_min, float *y_max) {
    // Must come before any arithmetic, since a caller that found no value may still hold its
    // infinite starting bounds in lo and hi.
    if (!any) {
        *y_min = 0;
        *y_max = 100;
        return;
    }
    if (lo == hi || (!raw_scaling && y_div > 1)) _determine_scale(lo, hi, &lo, &hi);
    // An end a rounding step away from zero is zero (the axis reads 0, not -1.5e-08).
    const double tiny = (hi - lo) * 1e-6;
    // The tolerance follows the width of the range, so a range of -1.5e-08 to 1 starts at 0 while
    // one of -1.5e-08 to 1e-08 keeps its ends.
    if (fabs(lo) < tiny) lo = 0;
    if (fabs(hi) < tiny) hi = 0;
    *y_min = (float)lo;
    *y_max = (float)hi;
}

void strip_reference_lines(Strip_graph *g, int bits) {
    double lo = g->y_min, hi = g->y_max;
    // The share of the height above the line: a range of -50 to 150 puts zero at 150 / 200, or
    // 7500 from the top. Zero exactly on an edge of the plot gets no line.
    g->zero_line = (bits & 1) && hi > 0 && lo < 0 ? (int)(hi / (hi - lo) * 10000) : 0;
    g->one_line = (bits & 2) && hi > 1 && lo < 1 ? (int)((hi - 1) / (hi - lo) * 10000) : 0;
}

void strip_map_run(const float *xs, const float *ys, int n, double x_start, double x_end, const Strip_graph &g,
                   bool dots, Plot_points *out) {
    *out = Plot_points();
    // Declared outside the block because xs and ys may point here until the mapping call below.
    float flat_x[2], flat_y[2];
    if (n == 1 && !dots) {  // a single value: a flat line across the graph
        flat_x[0] = (float)x_start;
        flat_x[1] = (float)x_end;
        flat_y[0] = flat_y[1] = ys[0];
        xs = flat_x;
        ys = flat_y;
        n = 2;
    }
    if (n <= 0) return;
    // Clipped lines can add a point per crossing of the edges.
    size_t room = (size_t)n * 3 + 4;
    out->xs.resize(room);
    out->rows.resize(room);
    int k = _get_inside_lines(xs, ys, n, x_start, x_end, g.y_min, g.y_max, out->xs.data(), out->rows.data(),
                              dots ? 1 : 0, (int)room);
    out->count = std::max(0, k);
    out->xs.resize((size_t)out->count);
    out->rows.resize((size_t)out->count);
}

void strip_transform(int x_kind, const float *times, const float *values, int n, double axis_start, double axis_end,
                     float dt, float dt0, float max_lag, bool remove_mean, float *x_end, std::vector<float> *xs,
                     std::vector<float> *ys) {
    // Cleared first, so that a series with no usable value in the range leaves both empty and
    // *x_end untouched.
    xs->clear();
    ys->clear();
    std::vector<float> used;
    for (int i = 0; i < n; i++) {
        if (times[i] < axis_start) continue;
        // Stopping at the first later time relies on ascending times. Values left out as NA close
        // up, so the transforms treat the remaining ones as evenly spaced.
        if (times[i] > axis_end) break;
        if (usable_value(values[i])) used.push_back(values[i]);
    }
    if (used.empty()) return;
    // Written as a negation so that a NaN step is replaced as well.
    if (!(dt > 0)) dt = 1;
    if (!(dt0 > 0)) dt0 = dt;
    int m = (int)used.size();
    if (x_kind == STRIP_X_AUTOCORR) {
        // m goes in as the number of values and is read back as the number of lags to take from c.
        const float *c = _autocorr(used.data(), &m, max_lag, dt);
        for (int i = 0; i < m; i++)
            if (std::isfinite(c[i])) {
                // The position comes from the index, not from the points kept, so a lag left out
                // does not shift those after it.
                xs->push_back((float)(i * (double)dt));
                ys->push_back(c[i]);
            }
        if (*x_end == 0) *x_end = (float)((m - 1) * (double)dt);
        return;
    }
    if (*x_end == 0) {
        // Must be worked out before _four1, which can change m: here m is still the number of
        // values used. 100 values over a span of 50 give 1.
        const double span = axis_end - axis_start;
        *x_end = (float)(span > 0 ? m / (2 * span) : 1 / (2.0 * dt));
    }
    const float *a = _four1(used.data(), &m, remove_mean ? 1 : 0);
    const int half = m / 2;
    for (int i = 0; i < half; i++)
        if (std::isfinite(a[i])) {
            // Runs with another save step are placed on the first run's axis: with *x_end 1, half
            // 64, dt0 1 and dt 0.5, point 32 lies at 1 instead of 0.5.
            xs->push_back((float)(i * (double)*x_end / half * dt0 / dt));
            ys->push_back(a[i]);
        }
}

int sens_sort_bands(const int *pct, const uint32_t *colour, int n, int *out_pct, uint32_t *out_colour) {
    int used = 0;
    for (int k = 0; k < n; k++)
        if (pct[k] != 0) {
            out_pct[used] = pct[k];
            out_colour[used] = colour[k];
            used++;
        }
    // A shell sort whose elements move only past strictly larger ones, so
    // that equal widths keep their order and colours.
    for (int gap = used / 2; gap > 0; gap /= 2)
        for (int i = gap; i < used; i++)
            for (int j = i - gap; j >= 0 && out_pct[j] > out_pct[j + gap]; j -= gap) {
                std::swap(out_pct[j], out_pct[j + gap]);
                std::swap(out_colour[j], out_colour[j + gap]);
            }
    return used;
}

void strip_graph_range(const float *fixed_range, double lo, double hi, bool any, bool raw_scaling, int y_div,
                       float *y_min, float *y_max) {
    // Equal, reversed or NaN ends fail this test too and fall back to the values.
    if (!fixed_range || !(fixed_range[1] > fixed_range[0])) {
        strip_y_range(lo, hi, any, raw_scaling, y_div, y_min, y_max);
        return;
    }
    *y_min = fixed_range[0];
    *y_max = fixed_range[1];
}

void sens_map_graph(const Strip_window &w, const Sens_series &base, const float *const *sims, int n_sims, int per_sim,
                    const std::vector<Sens_series> &others, bool raw_scaling, int reference_bits, Strip_graph *g,
                    const float *fixed_range) {
    double x0 = w.x_start, x1 = w.x_end;
    double lo = INFINITY, hi = -INFINITY;
    bool any = false;
    widen(base, x0, x1, &lo, &hi, &any);
    for (const Sens_series &s : others) widen(s, x0, x1, &lo, &hi, &any);
    bool have_sens = base.n > 0 && n_sims > 0 && per_sim > 0;
    // A constant holds one value per simulation: drawn across the whole
    // axis at the base run's two ends.
    int n = have_sens && per_sim == 1 ? 2 : base.n;
    // Unlike widen, these copies need base.times to be set whenever base.n is above 0.
    std::vector<float> times(base.times, base.times + base.n), values(base.values, base.values + base.n);
    std::vector<std::vector<float>> flat;
    std::vector<const float *> columns((size_t)std::max(0, n_sims));
    if (have_sens && per_sim == 1) {
        times = {(float)x0, (float)x1};
        float v = base.n > 0 ? base.values[0] : NA;
        values = {v, v};
        flat.resize((size_t)n_sims);
        for (int r = 0; r < n_sims; r++) {
            // Each single value is doubled to match the two times. columns points into flat, which
            // therefore has to outlive the percentile call.
            flat[(size_t)r] = {sims[r][0], sims[r][0]};
            columns[(size_t)r] = flat[(size_t)r].data();
        }
    } else if (have_sens) {
        // Keeps the loops from reading past the end of a simulation. Base values beyond this point
        // are not drawn but have already counted towards the range.
        if (per_sim < n) n = per_sim;  // the simulations hold fewer times than the base run
        for (int r = 0; r < n_sims; r++) columns[(size_t)r] = sims[r];
    }
    if (have_sens)
        for (int i = 0; i < n; i++) {
            if (times[(size_t)i] < x0 || times[(size_t)i] > x1) continue;
            for (int r = 0; r < n_sims; r++) {
                float v = columns[(size_t)r][i];
                if (!usable_value(v)) continue;
                lo = std::min(lo, (double)v);
                hi = std::max(hi, (double)v);
                any = true;
            }
        }
    // The range has to be settled before the reference lines and the mapping of the runs, which
    // all read it from g.
    strip_graph_range(fixed_range, lo, hi, any, raw_scaling, w.y_div, &g->y_min, &g->y_max);
    strip_reference_lines(g, reference_bits);
    // Run 0 is the base and others[r] goes to r + 1. A run without points keeps an empty record,
    // so the indexes still match.
    g->runs.assign(others.size() + 1, Plot_points());
    g->sens_rows = 0;
    if (have_sens && n > 0) {
        int pct[STRIP_MAX_BANDS];
        std::copy(w.band_pct, w.band_pct + STRIP_MAX_BANDS, pct);
        // The base run and the mean take two rows: 3 bands make 8 rows, 50 simulations as lines
        // make 52.
        int rows = 2 + (w.n_bands > 0 ? 2 * w.n_bands : n_sims);
        Plot_points &p = g->runs[0];
        p.xs.resize((size_t)n);
        p.rows.resize((size_t)rows * (size_t)n);
        int k = _get_sens_lines_percentiles(times.data(), values.data(), n, columns.data(), n_sims, x0, x1, g->y_min,
                                            g->y_max, p.xs.data(), p.rows.data(), pct, w.n_bands, w.show_mean ? 1 : 0);
        // The rows were laid out k apart: keep them so, with count k.
        p.count = k;
        p.xs.resize((size_t)k);
        p.rows.resize((size_t)rows * (size_t)k);
        // Stays 0 when no point fell inside the plot, so the graph then counts as having no
        // sensitivity data.
        if (k > 0) g->sens_rows = w.n_bands > 0 ? w.n_bands : n_sims;
    } else if (base.n > 0) {
        strip_map_run(base.times, base.values, base.n, x0, x1, *g, false, &g->runs[0]);
    }
    for (size_t r = 0; r < others.size(); r++)
        if (others[r].n > 0)
            strip_map_run(others[r].times, others[r].values, others[r].n, x0, x1, *g, false, &g->runs[r + 1]);
}
