// Stacked graphs drawn: the scaling that picks a font and compresses the
// graphs into the drawing, and the drawing of the run legend, the band
// legend, each graph (bands or simulation lines, grid, labels, mean, runs),
// the shared x axis and the constants list.
#include <stdio.h>

#include <algorithm>
#include <climits>

#include "runtime/numtext.h"
#include "tools/graphic/chart_parts.h"
#include "tools/graphic/graph.h"
#include "tools/graphic/strip_graph.h"
#include "tools/text/axis_scale.h"

namespace {

constexpr int SMALLEST_FONT = 2;

int mm_pixels(int millimetres) { return cm_pixels(millimetres / 10.0); }

// Heights of a window's parts in one font, as strip_draw lays them out:
// everything but the plots (the top margin, the run and band legends, each
// graph's name line, the x axis's labels and title, the constants, a
// bottom margin), and with the plots at graph_pixels each.
struct Strip_heights {
    int fixed = 0, needed = 0;
};

Strip_heights heights_of(const Strip_window &w, const Text_measure &m, int font, int graph_pixels) {
    Strip_heights s;
    const int h = m.text_height(font), e = m.char_width2(font);
    const int ng = (int)w.graphs.size(), nc = (int)w.consts.size(), nr = (int)w.run_names.size();
    if (w.sensitivity && ng == 0) {
        s.fixed = s.needed = h;
        return s;
    }
    s.fixed = e + m.descent(font);
    if (ng > 0) s.fixed += h * (nr + (w.sensitivity && w.n_bands > 0 ? 1 : 0)) + 2 * h * ng + 2 * h;
    if (nc > 0 && !w.sensitivity) s.fixed += h + nc * (1 + (nr + 1) / 2) * (h + 4);
    s.needed = s.fixed + ng * graph_pixels;
    return s;
}

// The first divisor s of div whose s steps of size / div hold at least need.
int label_step(int div, int size, int need) {
    for (int s = 1; s < div; s++)
        if (div % s == 0 && (int64_t)s * size / div >= need) return s;
    return div;
}

std::string x_text(const Strip_window &w, int k, int x_div) {
    if ((int)w.date_labels.size() == x_div + 1) return w.date_labels[(size_t)k];
    double step = ((double)w.x_end - w.x_start) / x_div;
    double v = w.x_start + k * (float)step;
    if (w.sensitivity) return axis_number(v);
    return _gr_time_num(v, step);
}

}  // namespace

// A band between its lower and upper rows, one filled polygon per piece
// of times where both are present, held inside the plot.
void draw_band(Display_list *out, int colour, int L, int T, int R, int B, const Plot_points &p, int lower_row) {
    const int16_t *lo = p.row(lower_row), *hi = p.row(lower_row + 1);
    auto px = [&](int k) { return L + (int)((int64_t)p.xs[(size_t)k] * (R - L) / 10000); };
    auto py = [&](int16_t v) {
        int y = T + (int)((int64_t)v * (B - T) / 10000);
        return std::min(B, std::max(T, y));
    };
    int k = 0;
    while (k < p.count) {
        while (k < p.count && (lo[k] == PLOT_MISSING || hi[k] == PLOT_MISSING)) k++;
        int first = k;
        while (k < p.count && lo[k] != PLOT_MISSING && hi[k] != PLOT_MISSING) k++;
        if (k == first) continue;
        std::vector<Draw_point> pts;
        pts.reserve((size_t)(k - first) * 2 + 2);
        for (int i = first; i < k; i++) pts.push_back({px(i), py(lo[i])});
        for (int i = k - 1; i >= first; i--) pts.push_back({px(i), py(hi[i])});
        if (k - first == 1) {  // a single time: a hairline band
            pts.insert(pts.begin() + 1, {pts[0].x + 1, pts[0].y});
            pts.push_back({pts.back().x, pts.back().y});
        }
        out->fill_area(colour, pts);
    }
}

// A row of a record drawn as a line held inside the plot (values beyond
// the scale run along its edge).
void draw_row(Display_list *out, int colour, int width, int L, int T, int R, int B, const Plot_points &p, int row,
              int gap, std::vector<int16_t> *scratch) {
    const int16_t *ys = p.row(row);
    scratch->assign(ys, ys + p.count);
    for (int16_t &y : *scratch)
        if (y != PLOT_MISSING) y = std::min<int16_t>(10000, std::max<int16_t>(0, y));
    out->series(colour, width, L, T, R, B, p.xs.data(), scratch->data(), p.count, gap);
}

void draw_sens_spread(Display_list *out, const Plot_points &p, int n_rows, int n_bands, const uint32_t *band_colour,
                      uint32_t lines_colour, int L, int T, int R, int B) {
    if (p.count <= 0 || n_rows <= 0) return;
    if (n_bands > 0) {
        for (int j = std::min(n_bands, n_rows) - 1; j >= 0; j--)
            draw_band(out, out->own_colour(band_colour[j]), L, T, R, B, p, 2 * j + 2);
        return;
    }
    std::vector<int16_t> scratch;
    int colour = out->own_colour(lines_colour);
    for (int k = 0; k < n_rows; k++) draw_row(out, colour, 0, L, T, R, B, p, 2 + k, 0, &scratch);
}


void strip_scaling(const Strip_window &w, const Text_measure &m, int width, int height, int remembered_height,
                   Strip_scaling *out) {
    *out = Strip_scaling();
    int graph_pixels = remembered_height > 0 ? remembered_height : mm_pixels(w.graph_height);
    out->width_pixels = mm_pixels(w.graph_width);
    const int ng = (int)w.graphs.size();
    for (int font = 0;; font++) {
        Strip_heights s = heights_of(w, m, font, graph_pixels);
        out->font = font;
        out->needed_width = out->width_pixels;
        out->needed_height = s.needed;
        out->x_scale = out->width_pixels > 0 ? (double)(float)((double)width / out->width_pixels) : 0;
        // The plots take what the texts leave; a window without graphs has
        // nothing to compress.
        const double room = (double)height - s.fixed, plots = (double)ng * graph_pixels;
        if (ng == 0) out->y_scale = 1;
        else out->y_scale = room > 1.0 && plots > 0 ? room / plots : 0;
        if (out->y_scale >= 0.6 || font >= SMALLEST_FONT) break;
    }
    out->graph_pixels = (int)(graph_pixels * out->y_scale);
    out->width_pixels = (int)(out->width_pixels * out->x_scale);
}

void strip_wanted_size(const Strip_window &w, const Text_measure &m, int max_w, int max_h, int *width, int *height) {
    Strip_heights s = heights_of(w, m, 0, mm_pixels(w.graph_height));
    *width = std::min(max_w, mm_pixels(w.graph_width));
    *height = std::min(max_h, s.needed);
}

void strip_window_size(const Strip_window &w, const Text_measure &m, int room_w, int room_h, int *width, int *height) {
    int wanted_w = 0, wanted_h = 0;
    strip_wanted_size(w, m, INT_MAX, INT_MAX, &wanted_w, &wanted_h);
    chart_window_size(wanted_w, wanted_h, room_w, room_h, width, height);
}

void strip_draw(const Strip_window &w, const Text_measure &m, int width, int height, Display_list *out) {
    out->width = width;
    out->height = height;
    Strip_scaling sc;
    strip_scaling(w, m, width, height, 0, &sc);
    int f = sc.font, h = m.text_height(f), a = m.ascent(f), d = m.descent(f), e = m.char_width2(f);
    int G = sc.graph_pixels, W = sc.width_pixels;
    int nr = (int)w.run_names.size();
    // A margin of e keeps the first legend off the window's top edge, where
    // the tool window's button strip ends.
    int y = e;
    if (w.sensitivity && w.graphs.empty()) return;  // a window without graphs stays empty
    if (!w.graphs.empty()) {
        int y_div = std::max(1, w.y_div), x_div = std::max(1, w.x_div);
        int s = label_step(y_div, G, h);
        std::vector<std::vector<std::string>> y_texts;
        int y_width = 5 * m.text_width(f, "0");
        for (const Strip_graph &g : w.graphs) {
            std::vector<std::string> texts;
            double step = (float)(((double)g.y_max - g.y_min) / y_div);
            for (int k = 0; k <= y_div; k++) texts.push_back(_pretty_num(g.y_max - k * step, 1, nullptr));
            y_width = std::max(y_width, widest_text(m, f, texts));
            y_texts.push_back(std::move(texts));
        }
        // A margin of e keeps the texts off the window's left edge.
        int L = e + y_width + e;
        std::vector<std::string> x_texts;
        for (int k = 0; k <= x_div; k++) x_texts.push_back(x_text(w, k, x_div));
        int X = std::max(5 * m.text_width(f, "0"), widest_text(m, f, x_texts)) + e;
        int R = W - X / 2, P = R - L;
        int t = label_step(x_div, P, X);

        // Run legend, over the plot: from its left edge to its right.
        for (int r = 0; r < nr; r++) {
            y += a;
            const char *name = w.run_names[(size_t)r].c_str();
            out->text(m, f, L, y, 'L', '_', name);
            int line_x = L + m.text_width(f, name) + e;
            if (line_x < R) {
                if (w.dots) out->markers(r % 12, 0, {{line_x, y - a / 2}, {(line_x + R) / 2, y - a / 2}, {R, y - a / 2}});
                else out->line(r % 12, 1, line_x, y - a / 2, R, y - a / 2);
            }
            y += d;
        }
        // Band legend.
        if (w.sensitivity && w.n_bands > 0) {
            y += a;
            int x = L, gap = m.text_width(f, "i"), swatch = 2 * m.text_width(f, "W");
            for (int j = 0; j < w.n_bands; j++) {
                char text[32];
                snprintf(text, sizeof text, "%d%%", (w.band_pct[j] + 5) / 10);
                out->text(m, f, x, y, 'L', '_', text);
                x += m.text_width(f, text) + gap;
                out->fill_rect(out->own_colour(w.band_colour[j]), x, y - a, x + swatch, y + d);
                x += swatch + gap;
            }
            y += d;
        }
        // Room for every line's points at once: a sensitivity graph draws
        // a line per simulation.
        size_t points = 0;
        for (const Strip_graph &g : w.graphs)
            for (size_t r = 0; r < g.runs.size(); r++)
                points += (size_t)g.runs[r].count * (r == 0 && g.sens_rows > 0 && w.n_bands == 0 ? g.sens_rows + 2 : 2);
        out->points.reserve(out->points.size() + points);
        std::vector<int16_t> scratch;
        for (size_t gi = 0; gi < w.graphs.size(); gi++) {
            const Strip_graph &g = w.graphs[gi];
            y += a;
            out->text(m, f, e, y, 'L', 'C', g.name.c_str());
            if (w.show_comments && !g.comment.empty())
                out->text(m, f, e + m.text_width(f, g.name.c_str()) + 2, y, 'L', 'C', g.comment.c_str());
            int T = y + h, B = T + G;
            if (gi == 0) out->set_graph_scale(1, T, B, g.y_min, g.y_max);
            out->fill_rect(CHART_BACKGROUND, L, T, R, B);
            bool sens = w.sensitivity && g.sens_rows > 0 && !g.runs.empty() && g.runs[0].count > 0;
            if (sens) draw_sens_spread(out, g.runs[0], g.sens_rows, w.n_bands, w.band_colour, w.lines_colour, L, T, R, B);
            out->rect(CHART_FRAME, 1, L, T, R, B);
            for (int k = 1; k < y_div; k++) out->line(CHART_GRID, 0, L, T + k * G / y_div, R, T + k * G / y_div);
            if (g.zero_line) out->line(CHART_GRID, 0, L, T + G * g.zero_line / 10000, R, T + G * g.zero_line / 10000);
            if (g.one_line) out->line(CHART_GRID, 0, L, T + G * g.one_line / 10000, R, T + G * g.one_line / 10000);
            if (w.mark_pos) out->line(CHART_GRID, 0, L + P * w.mark_pos / 10000, T, L + P * w.mark_pos / 10000, B);
            for (int k = 0; k <= y_div; k += s)
                out->text(m, f, L - e, T + k * G / y_div + a / 2, 'R', '_', y_texts[gi][(size_t)k].c_str());
            for (int k = 1; k < x_div; k++) out->line(CHART_GRID, 0, L + k * P / x_div, T, L + k * P / x_div, B);
            if (sens && w.show_mean) draw_row(out, out->own_colour(w.mean_colour), 1, L, T, R, B, g.runs[0], 1, 0, &scratch);
            for (int r = (int)g.runs.size() - 1; r >= 0; r--) {
                const Plot_points &p = g.runs[(size_t)r];
                if (p.count <= 0 || (r == 0 && w.hide_base && g.sens_rows > 0)) continue;
                if (w.dots) {
                    std::vector<Draw_point> pts = Display_list::series_points(L, T, R, B, p.xs.data(), p.row(0), p.count);
                    out->markers(r % 12, 0, pts);
                } else if (r == 0 && sens) {
                    draw_row(out, 0, 1, L, T, R, B, p, 0, w.max_gap, &scratch);
                } else {
                    out->series(r % 12, 1, L, T, R, B, p.xs.data(), p.row(0), p.count, w.max_gap);
                }
            }
            y = B + d;
        }
        for (int k = 0; k <= x_div; k += t) out->text(m, f, L + P * k / x_div, y + a, 'C', '_', x_texts[(size_t)k].c_str());
        out->text(m, f, (L + R) / 2, y + a + h, 'C', '_', w.x_label.c_str());
        y += a + h + d;
        out->set_graph_scale(0, L, R, w.x_start, w.x_end, w.x_name);
    }
    if (w.consts.empty()) return;
    // The constants below, a line apart, each run's value under its name.
    int c = y + h + a;
    for (const Strip_constant &k : w.consts) {
        out->text(m, f, e, c, 'L', '_', k.name.c_str());
        if (w.show_comments && !k.comment.empty())
            out->text(m, f, e + m.text_width(f, k.name.c_str()) + 2, c, 'L', '_', k.comment.c_str());
        c += h + 4;
        for (int r = 0; r < nr; r++) {
            std::string name = w.run_names[(size_t)r];
            if (name.size() >= 51) name = name.substr(0, 1) + name.substr(2, 1) + "..." + name.substr(name.size() - 45);
            float v = r < (int)k.values.size() ? k.values[(size_t)r] : 0;
            std::string text = name + ": " + (value_is_na(v) ? std::string("NA")
                                                                                            : std::string(_pretty_num(v, 1, nullptr)));
            out->text(m, f, r % 2 ? width / 2 + e : e, c, 'L', '_', text.c_str());
            if (r % 2) c += h + 4;
        }
        if (nr % 2) c += h + 4;
    }
}
