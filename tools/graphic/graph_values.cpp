// Graph values and scales: every line of a graph read from its run, the
// cumulative and stacked line modes, the y range of every scale and the x
// range fitted and rounded, the x divisions and date labels chosen, and the
// lines mapped into plot positions.
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "engine/run_results.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "tools/graphic/chart_parts.h"
#include "tools/graphic/graph.h"
#include "tools/text/axis_scale.h"

namespace {

// The two marks sit at opposite ends: an unset low end is a very large value and an unset high end
// a very small one, so the two tests compare in opposite directions.
bool unset_low(double v) { return v >= GRAPH_UNSET_LOW; }
bool unset_high(double v) { return v <= GRAPH_UNSET_HIGH; }

// Reads one line from its run; false when it has no values.
bool read_line(Graph_line *line, const Graph_part &graph) {
    // A given line brings its own values, so no run is touched; the longer of the two arrays is
    // cut so that every value keeps a time.
    if (line->given) {
        size_t n = std::min(line->values.size(), line->times.size());
        line->values.resize(n);
        line->times.resize(n);
        return n > 0;
    }
    if (line->run == GRAPH_LIVE_RUN) return read_live_line(line, 0, &graph);
    line->values.clear();
    line->times.clear();
    if (line->run < 0) return false;
    int n = time_cnt(line->run);
    if (n <= 0) return false;
    // The buffers take the run's full count of saved times; var_vals may fill fewer, and k trims
    // both to what it returned.
    line->values.assign((size_t)n, NA);
    line->times.assign((size_t)n, 0);
    double first = 0, last = 0;
    int is_data = 0;
    // A graph over a time base reads its times in the time base's units.
    const char *base = graph.x_var.empty() || graph.x_var == "Time" ? nullptr : graph.x_var.c_str();
    int k = var_vals(line->var.c_str(), base, line->run, line->values.data(), line->times.data(), &first, &last,
                     &is_data);
    if (k <= 0) {
        line->values.clear();
        line->times.clear();
        return false;
    }
    line->values.resize((size_t)k);
    line->times.resize((size_t)k);
    // One value alone would draw no line, so it is doubled: 5 in a run saved from 0 to 100 becomes
    // {5, 5} at {0, 100}. Data variables and graphs with point markers keep the single point.
    if (k == 1 && !is_data && graph.point_style == 0) {
        // A constant: a flat line from the first to the last saved time.
        std::vector<float> xv((size_t)n), xt((size_t)n);
        const char *x_name = graph.x_var.empty() ? "Time" : graph.x_var.c_str();
        int nx = var_vals(x_name, nullptr, line->run, xv.data(), xt.data(), nullptr, nullptr, nullptr);
        if (nx >= 2) {
            float v = line->values[0];
            line->values = {v, v};
            line->times = {xt[0], xt[(size_t)nx - 1]};
        }
    }
    return true;
}

// Running integral by the left rectangle rule.
void cumulate(Graph_line *line) {
    // Values 2, 3, 4 at times 0, 1, 3 become 0, 2, 8: each value counts until the next time, so
    // the last one adds nothing. An unusable value adds nothing either and the total runs on flat.
    // The sum is kept in double to limit rounding over long runs.
    double sum = 0;
    size_t n = line->values.size();
    std::vector<float> out(n, 0);
    for (size_t k = 1; k < n; k++) {
        float v = line->values[k - 1];
        if (usable_value(v)) sum += (double)v * ((double)line->times[k] - line->times[k - 1]);
        out[k] = (float)sum;
    }
    line->values = std::move(out);
}

// Stacks the lines of each scale; false after a mismatch (reported).
bool stack_lines(Graph_part *g) {
    size_t at = 0;
    for (const Graph_scale &s : g->scales) {
        Graph_line *base = nullptr, *prev = nullptr;
        for (int k = 0; k < s.n_lines && at < g->lines.size(); k++, at++) {
            Graph_line &line = g->lines[at];
            // Lines from stack_limit on stay as read, but the loop still counts them, so that the
            // next scale starts at its own first line. A limit of 0 stacks them all.
            if (g->stack_limit > 0 && (int)at >= g->stack_limit) continue;
            if (line.values.empty()) continue;
            if (!base) {
                base = prev = &line;
                continue;
            }
            // Lines are added index by index, so their times must equal those of the scale's first
            // filled line exactly. Lines stacked before the mismatch keep their sums.
            if (line.times != base->times) {
                v_error(8, fsid2str(MSG_GRAPH_STACK_MISMATCH), s.units.c_str());
                return false;
            }
            for (size_t i = 0; i < line.values.size(); i++) {
                float a = line.values[i], b = prev->values[i];
                // The line below already holds the sum of those under it, so 1, 2, 3 become 1, 3,
                // 6. An NA spreads to the lines above at that time.
                line.values[i] = value_is_na(a) || value_is_na(b) ? NA : a + b;
            }
            prev = &line;
        }
    }
    return true;
}

// Fits one scale from its lines' values within the x range.
void fit_scale(Graph_scale *s, const Graph_line *lines, int n, const Graph_part &g, const Graph_settings &set) {
    // An end that was set is kept and the other is fitted to the values; with both set there is
    // nothing to do.
    bool fit_low = unset_low(s->y_min), fit_high = unset_high(s->y_max);
    if (!fit_low && !fit_high) return;
    double lo = INFINITY, hi = -INFINITY;
    // Values outside the x range are left out of the fit once both ends are known, which is why
    // the caller settles the x range before it fits the scales.
    bool bounded = !unset_low(g.x_min) && !unset_high(g.x_max);
    for (int k = 0; k < n; k++) {
        const Graph_line &l = lines[k];
        for (size_t i = 0; i < l.values.size(); i++) {
            float v = l.values[i];
            if (!usable_value(v)) continue;
            if (bounded && (l.times[i] < g.x_min || l.times[i] > g.x_max)) continue;
            lo = std::min(lo, (double)v);
            hi = std::max(hi, (double)v);
        }
    }
    double new_lo = fit_low ? lo : s->y_min, new_hi = fit_high ? hi : s->y_max;
    // Without a usable value lo and hi are still infinite, and 0 to 100 stands in for them.
    if (lo > hi) {
        new_lo = 0;
        new_hi = 100;
    } else if (g.y_custom_pos.empty() && (new_lo == new_hi || (set.raw_scaling == 0 && g.y_div > 0))) {
        double rlo, rhi;
        // A flat line is rounded even under raw scaling, because a scale without height could not
        // be divided by when lines are mapped. Otherwise a set end keeps its exact value and just
        // the fitted end takes the rounded one.
        _determine_scale(new_lo, new_hi, &rlo, &rhi);
        if (fit_low || new_lo == new_hi) new_lo = rlo;
        if (fit_high || new_lo >= new_hi) new_hi = rhi;
    }
    if (!(new_hi > new_lo)) new_hi = new_lo + 1;  // a set range given upside down or empty
    s->y_min = new_lo;
    s->y_max = new_hi;
}

}  // namespace

Graph_settings Graph_settings::in_base(const std::string &name, double value_a, double value_b) const {
    Graph_settings s = *this;
    s.time_base = name;
    s.base_a = value_a;
    s.base_b = value_b;
    // A base value is base_a + base_b * TIME, so going back divides by base_b; with 0 the axis
    // times stay as they are. From base 0, 1 to base 10, 2 the time 5 becomes 20.
    if (!(base_b != 0)) return s;
    // Back into TIME, then into the other base.
    for (double *t : {&s.axis_start, &s.axis_end, &s.axis_current})
        *t = value_a + value_b * ((*t - base_a) / base_b);
    return s;
}

std::string Graph_settings::date_of(double time) const {
    // An empty text means that no date applies: dates are off, or the calendar's time basis is
    // outside year to second.
    if (!dates || calendar.time_basis < BASIS_YEAR || calendar.time_basis > BASIS_SECOND) return "";
    const char *format = date_format.empty() ? "DD NNN YYYY" : date_format.c_str();
    return _get_date_string(get_base_time(&calendar, 0) + time, format, calendar.time_basis);
}

// The values the run under way has saved so far of a live line, with the
// times (value slot 0); false when there are none.
bool read_graph_line(Graph_line *line, const Graph_part &graph) { return read_line(line, graph); }

bool read_live_line(Graph_line *line, int from_file, const Graph_part *graph) {
    // live_slot holds the value slot plus one, so that 0 can mean not looked up yet; the lookup by
    // name is done once and kept in the line.
    if (!line->live_slot) {
        uint32_t slot = 0;
        std::vector<char> name(line->var.begin(), line->var.end());
        name.push_back(0);
        if (!GV.model || !find_var((Block_slot)GV.model, name.data(), &slot)) return false;
        line->live_slot = (int)slot + 1;
    }
    // The first call passes no buffer and gets the count; the next two fetch times (slot 0) and
    // values. Their counts can differ, and the shorter one is used so that the pairs match. With
    // nothing new the line keeps its earlier values, and the result tells whether it has any.
    int n = _get_sim_vals_so_far(0, nullptr, 0, from_file);
    if (n <= 0) return !line->values.empty();
    std::vector<float> times((size_t)n, 0), values((size_t)n, NA);
    int nt = _get_sim_vals_so_far(0, times.data(), n, from_file);
    int nv = _get_sim_vals_so_far(line->live_slot - 1, values.data(), n, from_file);
    size_t k = (size_t)std::max(0, std::min(nt, nv));
    // Never fewer values than already shown (a run's file read too early).
    if (k == 0 || k < line->values.size()) return !line->values.empty();
    times.resize(k);
    values.resize(k);
    // Saved times are in TIME; with a graph they are converted to its time base, without one they
    // stay.
    if (graph)
        for (float &t : times) t = (float)graph->in_base(t);
    line->times = std::move(times);
    line->values = std::move(values);
    return true;
}

void map_graph_line(Graph_line *l, const Graph_part &g, const Graph_scale &s) {
    // The clipping call is told no buffer size, so the room is set beforehand: two positions a
    // value and two more, 12 for 5 values. Its result then trims both arrays.
    size_t room = 2 * l->values.size() + 2;
    l->xs.assign(room, 0);
    l->ys.assign(room, 0);
    int n = l->values.empty() ? 0
                              : _get_inside_lines(l->times.data(), l->values.data(), (int)l->values.size(), g.x_min,
                                                  g.x_max, s.y_min, s.y_max, l->xs.data(), l->ys.data(),
                                                  g.point_style > 0 ? 1 : 0, 0);
    l->xs.resize((size_t)n);
    l->ys.resize((size_t)n);
}

// Reads fields parted by '?', each a number with an optional "=label". "0=Low?50=Mid?100=High"
// gives values 0, 50, 100 with x positions 0, 5000, 10000. On the y axis positions count from the
// top, so the same text gives 10000, 5000, 0.
void read_cust_xy_labels(Graph_part *g, const char *text, int is_x) {
    if (!text) return;
    while (*text == '?') text++;
    std::vector<double> values;
    std::vector<std::string> labels;
    std::string all(text);
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find('?', at);
        if (end == std::string::npos) end = all.size();
        std::string field = all.substr(at, end - at);
        double v = 0;
        // A field without a readable finite number counts as 0 and still takes its place, so
        // values and labels keep the same index.
        if (sscanf(field.c_str(), "%lg", &v) != 1 || !std::isfinite(v)) v = 0;
        size_t eq = field.find('=');
        values.push_back(v);
        labels.push_back(eq == std::string::npos ? std::string() : field.substr(eq + 1));
        at = end + 1;
    }
    // Fewer than two values, or values all equal, span no range; the graph is then left as it was.
    if (values.size() < 2) return;
    double lo = *std::min_element(values.begin(), values.end());
    double hi = *std::max_element(values.begin(), values.end());
    if (!(lo < hi)) return;
    std::vector<int> pos;
    for (double v : values) pos.push_back((int)((is_x ? v - lo : hi - v) / (hi - lo) * 10000));
    if (is_x) {
        g->x_div = (int)values.size();
        g->x_min = lo;
        g->x_max = hi;
        g->x_custom_texts = labels;
        g->x_custom_pos = pos;
    } else {
        g->y_div = (int)values.size();
        // Custom y labels fit one range, so all lines move to a single scale with the first
        // scale's units. Its ends are set here, and fit_scale leaves them alone.
        Graph_scale one;
        one.y_min = lo;
        one.y_max = hi;
        one.units = g->scales.empty() ? std::string() : g->scales[0].units;
        one.n_lines = (int)g->lines.size();
        g->scales = {one};
        g->y_custom_texts = labels;
        g->y_custom_pos = pos;
    }
}

int graph_x_divisions(double x_min, double x_max, int fallback) {
    double span = x_max - x_min;
    // An empty, tiny or very wide span cannot be counted in whole steps, so the fallback is used,
    // at least 1.
    if (!(x_min < x_max) || !(span < 10000) || span < 1e-12) return std::max(fallback, 1);
    double m = 1;
    while (m * span < 4.5) m *= 10;
    // The span is scaled by tens to at least 4.5 and rounded to a whole count: 0.3 becomes 30, and
    // 100 stays 100. Above 20 the smallest divisor that brings it to 20 or less is used, so 30
    // gives 15 and 100 gives 20.
    int n = (int)(m * span - 0.5) + 1;
    if (n > 20) {
        int d = 2;
        while (n / d > 20) d++;
        while (n % d) d++;
        // A prime count has no such divisor: 23 stays 23, while 41 falls to 1 and is doubled below
        // to 4.
        if (d == n) d = n > 39 ? n : 1;
        n /= d;
    }
    while (n <= 3) n *= 2;
    return n;
}

int fill_graph_vals(Graph_part *g, const Graph_settings &set, int check_limit) {
    bool x_from_data = false;
    // Remembered before the range is filled in, since the rounding further down must move just the
    // ends that were not set.
    bool x_min_unset = unset_low(g->x_min), x_max_unset = unset_high(g->x_max);
    // A time graph spans the time axis set; an x-y graph its data.
    const bool axis = set.has_axis && !g->xy;
    if (x_min_unset) {
        if (axis) g->x_min = set.axis_start;
        else x_from_data = true;
    }
    if (x_max_unset) {
        if (axis) g->x_max = set.axis_end;
        else x_from_data = true;
    }
    int found = 0;
    for (Graph_line &line : g->lines)
        if (read_line(&line, *g)) found++;
    // Line modes change the values, so they run after reading and before any scale is fitted.
    if (g->line_mode == 1)
        for (Graph_line &line : g->lines) cumulate(&line);
    if (g->line_mode == 2 && !stack_lines(g)) return -1;

    double data_lo = INFINITY, data_hi = -INFINITY;
    for (const Graph_line &l : g->lines)
        if (!l.times.empty()) {
            data_lo = std::min(data_lo, (double)l.times.front());
            data_hi = std::max(data_hi, (double)l.times.back());
        }
    if (x_from_data && data_lo <= data_hi) {
        if (x_min_unset) g->x_min = data_lo;
        if (x_max_unset) g->x_max = data_hi;
    }

    bool zoom = set.zoom_pending;
    size_t at = 0;
    for (Graph_scale &s : g->scales) {
        // A pending zoom sets both ends of the first scale, so fit_scale keeps them unrounded;
        // further scales are fitted as usual.
        if (zoom) {
            s.y_min = set.zoom_y_min;
            s.y_max = set.zoom_y_max;
            zoom = false;
        }
        int n = std::min<int>(s.n_lines, (int)(g->lines.size() - at));
        fit_scale(&s, g->lines.data() + at, n, *g, set);
        at += (size_t)n;
    }
    g->zero_line = g->one_line = g->time_mark = 0;
    if (g->scales.size() == 1) {
        double lo = g->scales[0].y_min, hi = g->scales[0].y_max;
        // Positions run from 0 at the top to 10000 at the bottom: on a scale from -50 to 150 the
        // zero line is at 7500 and the one line at 7450. 0 means no line. With several scales a
        // value has no single height, so neither is drawn.
        if ((set.reference_bits & 1) && hi > 0 && 0 > lo) g->zero_line = (int)(hi / (hi - lo) * 10000);
        if ((set.reference_bits & 2) && hi > 1 && 1 > lo) g->one_line = (int)((hi - 1) / (hi - lo) * 10000);
    }
    // Without any values the axes still get a range, so that an empty
    // graph draws its frame and labels.
    if (x_min_unset || x_max_unset) {
        double lo = g->x_min, hi = g->x_max;
        // Ends still unset here mean no line had times; 0, 0 then goes through _determine_scale
        // like any empty range.
        if (unset_low(lo) || unset_high(hi)) lo = hi = 0;
        if (fabs(lo) >= 1000000 || fabs(hi) >= 1000000 || hi <= lo) _determine_scale(lo, hi, &lo, &hi);
        else _determine_x_scale(lo, hi, &lo, &hi);
        if (!x_min_unset) lo = g->x_min;
        if (!x_max_unset) hi = g->x_max;
        g->x_min = lo;
        g->x_max = hi;
    }
    if (!(g->x_max > g->x_min)) g->x_max = g->x_min + 1;  // a set range given upside down or empty
    double span = g->x_max - g->x_min;
    if ((set.reference_bits & 4) && axis && set.axis_current > g->x_min && set.axis_current < g->x_max)
        g->time_mark = (int)((set.axis_current - g->x_min) / span * 10000);
    // The gap is turned into ten-thousandths of the width, so 5 over a span of 100 is 500; 0 sets
    // no limit.
    g->max_gap = set.max_x_gap > 0.0001f ? (int)std::min(set.max_x_gap * 10000 / span, 32767.0) : 0;
    if (g->x_div == -1) g->x_div = graph_x_divisions(g->x_min, g->x_max, set.graph_div[1]);
    if (g->x_div < 1) g->x_div = 1;

    // A time graph of a model that shows dates labels its ticks with them.
    if (g->x_custom_pos.empty() && g->line_mode < GRAPH_BARS_BY_VALUE) g->x_custom_texts.clear();
    if (g->x_custom_pos.empty() && g->line_mode < GRAPH_BARS_BY_VALUE && !g->xy && set.dates)
        for (int k = 0; k <= g->x_div; k++) g->x_custom_texts.push_back(set.date_of(g->x_min + k * span / g->x_div));

    at = 0;
    int shown = 0;
    g->n_empty = 0;
    size_t keep = g->lines.size();
    for (Graph_scale &s : g->scales) {
        for (int k = 0; k < s.n_lines && at < g->lines.size(); k++, at++) {
            Graph_line &l = g->lines[at];
            map_graph_line(&l, *g, s);
            int n = (int)l.xs.size();
            // Hidden empty lines do not use up the limit. Once the limit is reached empties count
            // as shown, so n_empty covers those ahead of the cut and n_empty + GRAPH_MAX_LINES is
            // the number of lines to keep.
            if (g->hide_empty && n == 0 && !(check_limit && shown >= GRAPH_MAX_LINES)) g->n_empty++;
            else shown++;
        }
    }
    if (check_limit && shown > GRAPH_MAX_LINES) {
        v_error(7, fsid2str(MSG_GRAPH_TOO_MANY), shown);
        keep = (size_t)(g->n_empty + GRAPH_MAX_LINES);
        g->lines.resize(std::min(keep, g->lines.size()));
        size_t left = g->lines.size();
        for (Graph_scale &s : g->scales) {
            // The scales share out the lines left in order: 10 and 10 with 16 left become 10 and
            // 6.
            s.n_lines = (int)std::min<size_t>((size_t)s.n_lines, left);
            left -= (size_t)s.n_lines;
        }
    }
    return found;
}
