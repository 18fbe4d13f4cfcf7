// Axis scales and plot mapping for graphs, bar graphs, sliders and the
// lookup editor.
#include "tools/text/axis_scale.h"

#include <float.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "runtime/globals.h"

namespace {

// Picks rounded axis limits for a range of values and turns data points into integer plot
// positions. _determine_scale builds its limits with goodvl, while _determine_x_scale works in
// decimal steps and falls back on _determine_scale for spans it cannot handle. The mapping
// functions take limits already fixed, put them in a Plot_box and write into the caller's arrays.
// _get_inside_lines cuts lines at the rectangle through find_inside; _get_sens_lines_percentiles
// drops times outside the range but lets y run past the plot.
constexpr double BIG = 3.4028234663852886e38;

// NA is recognised by its exact bits, and v != v catches the NaNs.
bool is_na_or_nan(float v) { return __builtin_bit_cast(uint32_t, v) == NA_BITS || v != v; }

// The plot rectangle and mapping of one _get_inside_lines call.
struct Plot_box {
    double xmin, xmax, ymin, ymax;
    int16_t map_x(double x) const { return position((x - xmin) / (xmax - xmin)); }
    int16_t map_y(double y) const { return position((ymax - y) / (ymax - ymin)); }
    static int16_t position(double f) {
        // NaN has to be caught before the cast to int, which is undefined for it. Other values are
        // held to -1..10001, so a mapped point can never look like PLOT_MISSING.
        if (!(f == f)) return 0;
        double p = f * 10000;
        if (p < -1) p = -1;
        if (p > 10001) p = 10001;
        return (int16_t)(int)p;
    }
    bool inside(float x, float y) const {
        if (is_na_or_nan(x) || is_na_or_nan(y)) return false;
        return x >= xmin && x <= xmax && y >= ymin && y <= ymax;
    }
};

struct Clip_point {
    int16_t x, y;
};

// Entry and exit points of the segment p0-p1 through the rectangle; false
// when no part of it is visible. A segment with a missing end is never
// visible: the line breaks there.
bool find_inside(const Plot_box &b, float x0, float y0, float x1, float y1, Clip_point *entry, Clip_point *exit) {
    if (is_na_or_nan(x0) || is_na_or_nan(y0) || is_na_or_nan(x1) || is_na_or_nan(y1)) return false;
    double dx = (double)x1 - x0, dy = (double)y1 - y0;
    double t_in = 0, t_out = 1;
    int in_edge = 0, out_edge = 0;  // 1 left, 2 right, 3 bottom (ymin), 4 top (ymax)
    // Each call narrows the visible part t_in..t_out of the segment by one edge. For x from -5 to
    // 5 with xmin 0, p is -10 and q is -5, so the segment enters at t = 0.5 through edge 1. When p
    // is 0 the segment runs parallel to the edge and is either wholly on the inner side or
    // rejected.
    auto clip = [&](double p, double q, int edge_in, int edge_out) {
        // p t <= q for the inside half-plane.
        if (p == 0) return q >= 0;
        double t = q / p;
        if (p < 0) {
            if (t > t_in) { t_in = t; in_edge = edge_in; }
        } else {
            if (t < t_out) { t_out = t; out_edge = edge_out; }
        }
        return true;
    };
    if (!clip(-dx, x0 - b.xmin, 1, 1) || !clip(dx, b.xmax - x0, 2, 2) || !clip(-dy, y0 - b.ymin, 3, 3) ||
        !clip(dy, b.ymax - y0, 4, 4))
        return false;
    if (t_in > t_out) return false;
    auto at = [&](double t, int edge) {
        Clip_point c;
        c.x = b.map_x(x0 + t * dx);
        c.y = b.map_y(y0 + t * dy);
        // A cut end is moved just past the rectangle instead of resting on its border; edge 0
        // marks an end that was not cut. The bottom edge gets the high position because y points
        // down.
        if (edge == 1) c.x = PLOT_EDGE_LOW;
        if (edge == 2) c.x = PLOT_EDGE_HIGH;
        if (edge == 3) c.y = PLOT_EDGE_HIGH;
        if (edge == 4) c.y = PLOT_EDGE_LOW;
        return c;
    };
    *entry = at(t_in, in_edge);
    *exit = at(t_out, out_edge);
    return true;
}

}  // namespace

double goodvl(int down, double value, double span) {
    // A value far larger than the span is rounded in steps suited to the span, or the axis would
    // be much wider than the data. For 1234 with span 50 both are divided by 100, and 12.34
    // becomes 12 or 13, giving 1200 down or 1300 up.
    if (value > 0 && span > 0 && value > 10 * span) {
        double scale = 1;
        while (span > 0.9999) {
            value /= 10;
            span /= 10;
            scale *= 10;
        }
        if (value < 1000000) value = down ? floor(value) : floor(value + 1);
        return value * scale;
    }
    double x = value, p = 1;
    if (value > 0 && value < BIG * 10) {
        p = pow(10, ceil(log10(value)));
        x = value / p;
        // These loops correct a power of ten that log10 rounded wrongly, leaving x above 0.1 and
        // at most 1. For 37, p is 100 and x is 0.37, giving 20 down and 40 up.
        while (x > 1) { p *= 10; x = value / p; }
        while (x <= 0.1) { p /= 10; x = value / p; }
    }
    if (down) {
        if (x > 0.8) return 0.8 * p;
        if (x > 0.6) return 0.6 * p;
        if (x > 0.4) return 0.4 * p;
        if (x > 0.2) return 0.2 * p;
        return 0.1 * p;
    }
    // The comparisons are strict, so a value that is already good stays when rounding up: 40 gives
    // 40, though down it gives 20. A value of 0 gives 0.2 here, so an axis for all-zero data still
    // has a height.
    if (x > 0.8) return p;
    if (x > 0.6) return 0.8 * p;
    if (x > 0.4) return 0.6 * p;
    if (x > 0.2) return 0.4 * p;
    return 0.2 * p;
}

void _determine_scale(double min, double max, double *lo, double *hi) {
    if (min != min || max != max) {
        *lo = 0;
        *hi = 100;
        return;
    }
    // BIG is the largest finite float; a range reaching past it gets the widest limits.
    if (min < -BIG || max > BIG) {
        *lo = -BIG;
        *hi = BIG;
        return;
    }
    // The axis starts at 0 unless min is at least half of max: 10 to 100 gives 0 to 100, but 60 to
    // 100 gives 40 to 100.
    if (min >= 0) {
        *lo = max > 0 && 2 * min >= max ? goodvl(1, min, max - min) : 0;
        *hi = goodvl(0, max, max - min);
    } else if (max > 0) {
        // When the smaller side is at least 0.3 of the larger, both sides get the same limit: -100
        // to 50 becomes -100 to 100, while -100 to 20 stays as it is.
        double m = -min, upper = max, lower = m;
        if (m > max) {
            if (max >= 0.3 * m) upper = m;
        } else if (m >= 0.3 * max) {
            lower = max;
        }
        *hi = goodvl(0, upper, 0);
        *lo = -goodvl(0, lower, 0);
    } else {
        double a = -min, b = -max;
        *hi = 2 * b >= a ? -goodvl(1, b, 0) : 0;
        *lo = -goodvl(0, a, 0);
    }
    // Rounding outward can pass the float range, so the limits are clamped, then halved if their
    // distance alone would exceed it.
    if (*lo < -BIG) *lo = -BIG;
    if (*hi > BIG) *hi = BIG;
    if (*hi - *lo > BIG) {
        *lo /= 2;
        *hi /= 2;
    }
}

void _determine_x_scale(double min, double max, double *lo, double *hi) {
    double span = max - min;
    // Written as a negated test so that a NaN span also takes the fallback.
    if (!(span >= 1e-9) || span > BIG) {
        _determine_scale(min, max, lo, hi);
        return;
    }
    // f grows by tens until the span covers at least 4.1 steps of 1 / f. For 0.32 to 2.71 it
    // becomes 10, and the limits are 0.3 and 2.8. The 0.05 tolerance keeps a limit lying a hair
    // past a step from being pushed out by a whole one.
    double f = 1;
    while (f * span < 4.1) f *= 10;
    *lo = (min >= 0 ? trunc(min * f + 0.05) : trunc(min * f - 0.95)) / f;
    *hi = (max >= 0 ? trunc(max * f + 0.95) : trunc(max * f - 0.05)) / f;
}

int _get_inside_lines(const float *xs, const float *ys, int n, double xmin, double xmax, double ymin, double ymax,
                      int16_t *out_x, int16_t *out_y, int mode, int cap) {
    if (n <= 0 || !(xmax > xmin) || !(ymax > ymin)) return 0;
    Plot_box b{xmin, xmax, ymin, ymax};
    int count = 0;
    // A cap of 0 or less means no limit; the arrays then need room for 2 * n points, as one input
    // point writes at most two.
    auto room = [&](int k) { return cap <= 0 || count + k <= cap; };
    auto put = [&](int16_t x, int16_t y) {
        out_x[count] = x;
        out_y[count] = y;
        count++;
    };
    if (mode >= 1) {
        for (int i = 0; i < n && room(1); i++)
            if (b.inside(xs[i], ys[i])) put(b.map_x(xs[i]), b.map_y(ys[i]));
        return count;
    }
    // Starting as true is harmless for the first point, since the branches that look back also
    // require i > 0 or come after the i == 0 case.
    bool was_inside = true;
    for (int i = 0; i < n; i++) {
        bool in = b.inside(xs[i], ys[i]);
        Clip_point entry, exit;
        bool missing = is_na_or_nan(xs[i]) || is_na_or_nan(ys[i]);
        if (missing) {
            // The line breaks here: one marker between two drawn pieces.
            if (count > 0 && out_x[count - 1] != PLOT_MISSING) {
                if (!room(1)) break;
                put(PLOT_MISSING, PLOT_MISSING);
            }
        } else if (in && (i == 0 || was_inside)) {
            if (!room(1)) break;
            put(b.map_x(xs[i]), b.map_y(ys[i]));
        } else if (in) {
            // After a missing value find_inside fails, so the new piece starts at the point
            // itself. Otherwise room for two is required, so that an entry is not stored without
            // its point.
            if (find_inside(b, xs[i - 1], ys[i - 1], xs[i], ys[i], &entry, &exit)) {
                if (!room(2)) break;
                put(entry.x, entry.y);
            }
            if (!room(1)) break;
            put(b.map_x(xs[i]), b.map_y(ys[i]));
        } else if (i > 0 && was_inside) {
            if (find_inside(b, xs[i - 1], ys[i - 1], xs[i], ys[i], &entry, &exit)) {
                if (!room(1)) break;
                put(exit.x, exit.y);
            }
        } else if (i > 0 && find_inside(b, xs[i - 1], ys[i - 1], xs[i], ys[i], &entry, &exit)) {
            if (!room(2)) break;
            put(entry.x, entry.y);
            put(exit.x, exit.y);
        }
        was_inside = in;
    }
    // A marker only separates two pieces, so one left at the end is dropped.
    if (count > 0 && out_x[count - 1] == PLOT_MISSING) count--;
    return count;
}

namespace {

int16_t sens_y(double v, double ymin, double ymax) {
    // The limits below stop short of -32768, so a real value cannot be taken for PLOT_MISSING.
    if (is_na_or_nan((float)v)) return PLOT_MISSING;
    double p = (ymax - v) * 10000 / (ymax - ymin);
    if (!(p == p)) return PLOT_MISSING;
    if (p < -32760) p = -32760;
    if (p > 32760) p = 32760;
    return (int16_t)(int)p;
}

}  // namespace

int _get_sens_lines_percentiles(const float *times, const float *base, int n, const float *const *runs,
                                int run_count, double xmin, double xmax, double ymin, double ymax, int16_t *out_x,
                                int16_t *out_y, int *percentiles, int percentile_count, int with_mean) {
    if (n <= 0 || !times || !(xmax > xmin) || !(ymax > ymin)) return 0;
    Plot_box b{xmin, xmax, ymin, ymax};
    std::vector<int> at;
    for (int i = 0; i < n; i++)
        if (times[i] >= xmin && times[i] <= xmax) at.push_back(i);
    // K is also the distance between lines in out_y, so the times must be counted before anything
    // is written.
    int K = (int)at.size();
    for (int p = 0; p < percentile_count; p++) percentiles[p] = std::min(1000, std::max(0, percentiles[p]));
    std::vector<float> column;
    for (int k = 0; k < K; k++) {
        int i = at[(size_t)k];
        out_x[k] = b.map_x(times[i]);
        out_y[k] = base ? sens_y(base[i], ymin, ymax) : PLOT_MISSING;
        column.clear();
        // NA runs are left out of the mean and the bands, so the number of values may differ from
        // time to time.
        for (int r = 0; r < run_count; r++)
            if (!is_na_or_nan(runs[r][i])) column.push_back(runs[r][i]);
        if (with_mean) {
            double sum = 0;
            for (float v : column) sum += v;
            out_y[K + k] = column.empty() ? PLOT_MISSING : sens_y(sum / (double)column.size(), ymin, ymax);
        }
        if (percentile_count > 0) {
            std::sort(column.begin(), column.end());
            int valid = (int)column.size();
            for (int q = 0; q < percentile_count; q++) {
                // The band leaves out half of the remainder at each end. For 950, h is 25, and
                // with 201 valid runs the sorted entries 5 and 195 are taken, without
                // interpolation. 1000 gives the smallest and largest run, 0 the middle one twice.
                int h = (1000 - percentiles[q]) / 2;
                int16_t lo = PLOT_MISSING, hi = PLOT_MISSING;
                if (valid > 0) {  // a time where every run is NA has no band
                    lo = sens_y(column[(size_t)((valid - 1) * h / 1000)], ymin, ymax);
                    hi = sens_y(column[(size_t)((valid - 1) * (1000 - h) / 1000)], ymin, ymax);
                }
                out_y[(2 * q + 2) * K + k] = lo;
                out_y[(2 * q + 3) * K + k] = hi;
            }
        } else {
            for (int r = 0; r < run_count; r++) out_y[(2 + r) * K + k] = sens_y(runs[r][i], ymin, ymax);
        }
    }
    return K;
}
