// The Gantt chart's periods, bars, row order, layout and drawing.
#include "tools/graphic/gantt.h"

#include <stdio.h>

#include <algorithm>
#include <climits>

#include "tools/graphic/chart_parts.h"

namespace {

// Lies above the largest bar position, 10000, so it cannot tie with a real start.
constexpr int NO_START_KEY = 10005;


// An empty or reversed range gives 0. In a range of 0 to 30, time 10 is 100000 / 30 = 3333.3,
// truncated to 3333.
int16_t position(double t, double t_min, double t_max) {
    if (!(t_max > t_min) || t < t_min) return 0;
    if (t > t_max) return 10000;
    return (int16_t)std::min(10000.0, (t - t_min) * 10000 / (t_max - t_min));
}

// Fixed measures of the chart in one font.
struct Gantt_measures {
    int th, cw, label_column, text_rows, bar_area, wanted_w, wanted_h, minimum_h;
};

Gantt_measures measures(const Gantt_chart &c, const Text_measure &m) {
    Gantt_measures g{};
    g.th = m.text_height(0);
    g.cw = m.char_width2(0);
    int widest = 6 * g.cw;
    for (const Gantt_row &r : c.rows) widest = std::max(widest, m.text_width(0, r.label.c_str()));
    g.label_column = widest + g.cw;
    int n_rows = (int)c.rows.size(), n_runs = (int)c.run_names.size();
    g.text_rows = (n_runs + 6) * g.th;
    // Each row wants 0.8 cm of bars and 0.4 cm of gap, while minimum_h counts one text line per
    // row: 3 rows, 2 runs and 16-pixel text give text_rows 128 and minimum_h 176.
    g.bar_area = n_rows * (cm_pixels(0.8) + cm_pixels(0.4));
    g.wanted_w = cm_pixels(10);
    g.minimum_h = (n_rows + n_runs + 6) * g.th;
    g.wanted_h = std::max(g.text_rows + g.bar_area, g.minimum_h);
    return g;
}

}  // namespace

std::vector<Gantt_period> gantt_periods(const float *times, const float *values, int n, double t_min, double t_max,
                                        float threshold) {
    std::vector<Gantt_period> out;
    if (n <= 0) return out;
    int i = 0;
    // Starting at the last point not after t_min catches a period already open when the range
    // begins; its start may lie before t_min, and position later clamps it to 0.
    for (int k = 0; k < n; k++)
        if (times[k] <= t_min) i = k;
    // With values 0 3 4 1 5 5 at times 0 to 5, threshold 2 and range 0 to 5, the periods are 1 to
    // 3 and 4 to 5. Both ends are saved times, not interpolated; a NaN counts as not above.
    while (i < n) {
        while (i < n && !(values[i] > threshold)) i++;
        if (i >= n) break;
        double start = times[i];
        while (i < n && values[i] > threshold) i++;
        if (i >= n || times[i] > t_max) {  // still open: up to the last saved time
            out.push_back({start, times[n - 1]});
            break;
        }
        out.push_back({start, times[i]});
        i++;
    }
    return out;
}

std::vector<Gantt_bar> gantt_bars(const std::vector<Gantt_period> &periods, double t_min, double t_max,
                                  bool separate) {
    std::vector<Gantt_bar> bars;
    if (periods.empty()) return bars;
    if (!separate) {
        // Relies on the periods being in time order: 10 to 20 and 40 to 50 in a range of 0 to 100
        // become one bar, 1000 to 5000, which covers the gap.
        bars.push_back({position(periods.front().start, t_min, t_max), position(periods.back().end, t_min, t_max)});
        return bars;
    }
    for (const Gantt_period &p : periods)
        bars.push_back({position(p.start, t_min, t_max), position(p.end, t_min, t_max)});
    return bars;
}

void gantt_sort_rows(std::vector<Gantt_row> *rows, int sort_order) {
    if (sort_order != GANTT_BY_EARLIEST_START && sort_order != GANTT_BY_LATEST_END) return;
    // Looks across all runs of the row; the first and last bars suffice because each run's bars
    // are in time order.
    auto key = [&](const Gantt_row &r) {
        int k = sort_order == GANTT_BY_EARLIEST_START ? NO_START_KEY : 0;
        for (const std::vector<Gantt_bar> &bars : r.runs) {
            if (bars.empty()) continue;
            if (sort_order == GANTT_BY_EARLIEST_START) k = std::min(k, (int)bars.front().start);
            else k = std::max(k, (int)bars.back().end);
        }
        return k;
    };
    std::stable_sort(rows->begin(), rows->end(),
                     [&](const Gantt_row &a, const Gantt_row &b) { return key(a) < key(b); });
}

void gantt_layout(const Gantt_chart &c, const Text_measure &m, int width, int height, Gantt_layout *out) {
    *out = Gantt_layout();
    Gantt_measures g = measures(c, m);
    // At least 1, since lane and thickness divide by it even when the chart has no runs.
    int n_runs = std::max(1, (int)c.run_names.size());
    double top = (double)height - g.text_rows;
    // Bars stretch or shrink to fill the height the text rows leave: 300 pixels for a bar_area of
    // 150 give 2. Without rows or room it is 0, which also avoids a division by zero.
    out->stretch = top > 1 && g.bar_area > 0 ? top / g.bar_area : 0;
    out->fits = g.minimum_h <= height;
    int run_rows = (int)c.run_names.size() * (m.ascent(0) + m.descent(0));
    out->top = run_rows + g.th + g.th + m.descent(0);
    out->bottom = height - 3 * g.th;
    int widest = 0;
    for (const Gantt_row &r : c.rows) widest = std::max(widest, m.text_width(0, r.label.c_str()));
    out->left = widest + 2 * g.cw;
    out->right = width - 2 * g.cw;
    out->row = (int)(cm_pixels(0.8) * out->stretch);
    // Taken as the remainder, so that row and gap together are exactly the truncated 1.2 cm pitch.
    out->gap = (int)(cm_pixels(1.2) * out->stretch) - out->row;
    out->lane = out->row / n_runs;
    // Lanes are 0.2 cm apart before stretching: two runs share 0.6 cm, 0.3 cm each. With many runs
    // nothing is left and the minimum of 1 pixel applies.
    out->thickness = std::max(1, (int)((cm_pixels(0.8) - (n_runs - 1) * cm_pixels(0.2)) * out->stretch / n_runs));
    out->thickness = std::min(out->thickness, std::max(1, out->lane));
}

void gantt_wanted_size(const Gantt_chart &c, const Text_measure &m, int max_w, int max_h, int *width, int *height) {
    Gantt_measures g = measures(c, m);
    *width = std::min(max_w, g.wanted_w + g.label_column);
    *height = std::min(max_h, g.wanted_h);
}

void gantt_window_size(const Gantt_chart &c, const Text_measure &m, int room_w, int room_h, int *width, int *height) {
    int wanted_w = 0, wanted_h = 0;
    // Asks for the size without limits, because chart_window_size applies the room itself.
    gantt_wanted_size(c, m, INT_MAX, INT_MAX, &wanted_w, &wanted_h);
    chart_window_size(wanted_w, wanted_h, room_w, room_h, width, height);
}

void gantt_draw(const Gantt_chart &c, const Text_measure &m, int width, int height, Display_list *out) {
    out->width = width;
    out->height = height;
    Gantt_layout L;
    gantt_layout(c, m, width, height, &L);
    int th = m.text_height(0), cw = m.char_width2(0), asc = m.ascent(0), desc = m.descent(0);
    int widest_run = 0;
    for (const std::string &n : c.run_names) widest_run = std::max(widest_run, m.text_width(0, n.c_str()));
    int y = 0;
    for (size_t r = 0; r < c.run_names.size(); r++) {
        out->text(m, 0, cw, y, 'L', 'T', c.run_names[r].c_str());
        // The colour sample is left out when the names leave no width for it. The bars below use
        // the same r % 12, which ties them to these samples; colours repeat from the thirteenth
        // run.
        if (widest_run + 2 * cw < width - 2 * cw)
            out->fill_rect((int)(r % 12), widest_run + 2 * cw, y + desc, width - 2 * cw, y + desc + asc);
        y += asc + desc;
    }
    out->text(m, 0, cw, y, 'L', 'T', c.var_label.c_str());
    // A drawing too small for a plot ends here, with the run names and variable label but no graph
    // scale.
    if (L.right <= L.left || L.bottom <= L.top) return;
    out->fill_rect(CHART_BACKGROUND, L.left, L.top, L.right, L.bottom);
    out->rect(CHART_FRAME, 1, L.left, L.top, L.right, L.bottom);
    int x_div = std::max(1, c.x_div), pw = L.right - L.left;
    for (int k = 1; k < x_div; k++) out->line(CHART_GRID, 0, L.left + k * pw / x_div, L.top, L.left + k * pw / x_div, L.bottom);
    double step = (c.t_max - c.t_min) / x_div;
    for (int k = 0; k <= x_div; k++) {
        std::string text = axis_number(c.t_min + k * step);
        out->text(m, 0, L.left + k * pw / x_div, L.bottom + th, 'C', '_', text.c_str());
    }
    out->text(m, 0, (L.left + L.right) / 2, L.bottom + 2 * th, 'C', '_', c.x_label.c_str());
    int row_top = L.top;
    for (const Gantt_row &row : c.rows) {
        out->text(m, 0, L.left - cw, row_top + (L.row + L.gap) / 2, 'R', 'C', row.label.c_str());
        int lane_top = row_top + L.gap / 2;
        // lane_top advances for runs without bars too, so a run keeps its lane in each row. A bar
        // starting at 2500 in a plot 600 pixels wide begins 150 pixels from its left edge.
        for (size_t r = 0; r < row.runs.size(); r++, lane_top += L.lane)
            for (const Gantt_bar &b : row.runs[r])
                out->fill_rect((int)(r % 12), L.left + b.start * pw / 10000, lane_top, L.left + b.end * pw / 10000,
                               lane_top + L.thickness);
        row_top += L.row + L.gap;
    }
    out->set_graph_scale(0, L.left, L.right, c.t_min, c.t_max, c.x_var);
}
