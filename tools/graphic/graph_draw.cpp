// Graph drawing: the layout of a filled graph (title, plot, tick labels,
// units, legend) and its drawing into a display list.
#include <algorithm>

#include "runtime/numtext.h"
#include "tools/graphic/graph.h"
#include "tools/text/axis_scale.h"

namespace {

constexpr int COLOUR_BACKGROUND = 12;
constexpr int COLOUR_FRAME = 13;

// The colour code of line i: its own colour, else the plot colour of its
// index.
int line_colour(Display_list *out, const Graph_line &l, int i) {
    // The index colours are codes 0 to 11, so they don't run into the background, frame and grid
    // codes from 12 up.
    return l.colour >= 0 ? out->own_colour((uint32_t)l.colour) : i % 12;
}
// The marker style of a line: its code with its size above.
int line_marker(const Graph_line &l) {
    // Style 3 at size 5 becomes 5 * 256 + 3 = 1283; the masks keep an oversized value from
    // spilling into the other field.
    return (l.marker & 255) | (l.marker_size & 127) << 8;
}
constexpr int COLOUR_GRID = 14;

int widest(const Text_measure &m, int font, const std::vector<std::string> &texts) {
    int w = 0;
    for (const std::string &t : texts) w = std::max(w, m.text_width(font, t.c_str()));
    return w;
}

// The layout reserves legend rows by this count, while graph_draw skips lines by line_hidden, so
// n_empty has to agree with what line_hidden hides.
int shown_lines(const Graph_part &g) { return std::max(0, (int)g.lines.size() - g.n_empty); }

bool line_hidden(const Graph_part &g, const Graph_line &l) { return g.hide_empty && l.xs.empty(); }

// What only a printout shows: the footer at the lower left, and the stamp
// across the graph, centred at two thirds of its width and height when it
// takes at most half the width, else ending at the right edge.
void draw_printed_texts(const Graph_part &g, const Text_measure &m, int W, int H, Display_list *out) {
    if (!m.printing) return;
    if (!g.footer.empty()) out->text(m, GRAPH_FONT_STAMP, 0, H, 'L', 'B', g.footer.c_str());
    if (g.stamp.empty()) return;
    // A stamp of at most W / 2 centred at 2W / 3 reaches no further than 2/3 + 1/4 = 11/12 of the
    // width, so it stays on the drawing.
    bool narrow = m.text_width(GRAPH_FONT_STAMP, g.stamp.c_str()) <= W / 2;
    out->text(m, GRAPH_FONT_STAMP, narrow ? 2 * W / 3 : W, 2 * H / 3, narrow ? 'C' : 'R', 'C', g.stamp.c_str());
}

}  // namespace

// Each step needs the ones before it: the legend font and rows fix the bottom, the plot height
// then thins the y labels, their width fixes the left edge, and the plot width at last thins the x
// labels. graph_draw tests the same layout_flags bits, so the room kept here and the texts drawn
// there must change together.
void graph_layout(const Graph_part &g, const Text_measure &m, int W, int H, Graph_layout *L) {
    *L = Graph_layout();
    int th_title = m.text_height(GRAPH_FONT_TITLE);
    // Bit 2 drops the title. Otherwise two title heights are kept, as graph_draw centres the title
    // one height down.
    L->top = (g.layout_flags & 2) ? th_title / 2 : 2 * th_title;
    int th = m.text_height(GRAPH_FONT_AXIS), cw = m.char_width2(GRAPH_FONT_AXIS);
    // One line is kept for the x tick labels and one more for the x label, which bit 4 drops.
    int text_bottom = H - th - ((g.layout_flags & 4) ? 0 : th);
    int n_scales = std::max<int>(1, (int)g.scales.size());
    int shown = shown_lines(g);
    // Bit 1 drops the legend. legend_font then keeps its initial value, and graph_draw takes a
    // negative one to mean that there is no legend.
    if (g.layout_flags & 1) {
        L->bottom = text_bottom - th / 2;
    } else {
        std::vector<std::string> titles;
        for (const Graph_line &l : g.lines) titles.push_back(l.title);
        int font = shown > 6 ? GRAPH_FONT_LEGEND_MEDIUM : GRAPH_FONT_LEGEND_LARGE;
        // Takes the first font whose legend, with one spare row, fills at most a third of the
        // height and whose titles fit half the width. With 300 pixels and 4 lines, 3 * 5 * height
        // <= 300 allows a text height of up to 20. The smallest font is taken without a test, so
        // the loop always ends with a usable font.
        for (; font < GRAPH_FONT_LEGEND_SMALL; font++) {
            int fth = m.text_height(font);
            if (text_bottom - L->top >= 3 * (shown + 1) * fth && widest(m, font, titles) <= W / 2) break;
        }
        L->legend_font = font;
        // Two columns need short titles and a single scale, as the units of several scales take
        // the right edge of the legend. Rows round up: 5 lines give 3 rows.
        if (g.scales.size() <= 1 && shown >= 2 && widest(m, font, titles) < W / 4) {
            L->legend_columns = 2;
            L->legend_rows = (shown + 1) / 2;
        } else {
            L->legend_columns = 1;
            L->legend_rows = shown;
        }
        // The extra row is the gap between the axis texts and the legend, which graph_draw sets
        // flush with the bottom.
        L->bottom = text_bottom - (L->legend_rows + 1) * m.text_height(font);
    }
    int units_column = 0;
    if (g.scales.size() > 1) {
        std::vector<std::string> units;
        for (const Graph_scale &s : g.scales) units.push_back(s.units);
        units_column = widest(m, GRAPH_FONT_AXIS, units) + cw;
    }
    L->units_column = units_column;
    // At least one division, since both counts are divisors below.
    int x_div = std::max(1, g.x_div), y_div = std::max(1, g.y_div);
    bool custom_x = !g.x_custom_pos.empty() && g.x_custom_pos.size() == g.x_custom_texts.size();
    bool custom_y = !g.y_custom_pos.empty() && g.y_custom_pos.size() == g.y_custom_texts.size();
    // Texts without matching positions still serve when there is one for each regular division
    // mark, both ends included.
    if (custom_x || (int)g.x_custom_texts.size() == x_div + 1) {
        L->x_texts = g.x_custom_texts;
    } else {
        double step = (g.x_max - g.x_min) / x_div;
        for (int k = 0; k <= x_div; k++) L->x_texts.push_back(_gr_time_num(g.x_min + k * step, step));
    }
    int label_width = widest(m, GRAPH_FONT_AXIS, L->x_texts) + cw;
    int plot_height = L->bottom - L->top;
    L->label_step_y = 1;
    L->row_pitch = 0;
    // Finds the smallest label step that divides y_div and leaves room for one row per scale plus
    // a spare. With y_div 10, height 220, text height 15 and one scale, step 1 gives 20 pixels of
    // the 30 needed and step 2 gives 40. Only a divisor makes the labels end exactly on the bottom
    // mark.
    if (y_div > 1 && plot_height > 0 && !custom_y) {
        int s = 1;
        for (; s < y_div; s++)
            if (y_div % s == 0 && (int64_t)s * plot_height / (y_div + 1) >= th * (n_scales + 1)) break;
        L->label_step_y = s;
        // No smaller step fitted, so only the top and bottom marks are labelled. The row pitch
        // becomes half the plot height shared among n_scales + 1 rows, but at least about half a
        // text height: height 90, text height 15 and 3 scales give 75 percent, or 11 pixels.
        if (s == y_div)
            L->row_pitch = std::max(50, plot_height * 50 / (th * (n_scales + 1))) * th / 100;
    }
    int y_width = custom_y ? widest(m, GRAPH_FONT_AXIS, g.y_custom_texts) : 0;
    for (const Graph_scale &s : g.scales) {
        // Custom y labels replace the values of the scales; y_texts stays empty, so graph_draw has
        // no scale values to draw.
        if (custom_y) break;
        // There is a slot for every mark, and those skipped by the label step stay empty;
        // graph_draw passes over empty ones.
        std::vector<std::string> texts((size_t)y_div + 1);
        for (int k = 0; k <= y_div; k += L->label_step_y) {
            // k counts down from the top: for a scale from 0 to 50 with 5 divisions, k = 1 gives 4
            // * 50 / 5 = 40.
            texts[(size_t)k] = _pretty_num(s.y_min + (double)(y_div - k) * (s.y_max - s.y_min) / y_div, 1, nullptr);
        }
        y_width = std::max(y_width, widest(m, GRAPH_FONT_AXIS, texts));
        L->y_texts.push_back(std::move(texts));
    }
    // A single scale has its units written upright beside the values, which takes one more text
    // height.
    int y_column = y_width + cw + (g.scales.size() == 1 ? th : 0);
    L->left = cw + units_column + y_column;
    // A label on the right edge overhangs it by half its width; labels between the marks do not
    // need that room.
    L->right = g.labels_between ? W - cw : W - label_width / 2 - cw;
    L->label_step_x = 1;
    int plot_width = L->right - L->left;
    // Widens the step until a label fits in the space it spans: 10 divisions over 400 pixels with
    // labels of 70 need step 2, as 800 >= 700. Unlike the y step it need not divide x_div, so the
    // last mark may go unlabelled. The cap at x_div also ends the loop when the plot width is not
    // positive.
    while (L->label_step_x < x_div && (int64_t)L->label_step_x * plot_width < (int64_t)x_div * label_width)
        L->label_step_x++;
}

// Computes the layout, then adds the parts from back to front, so the order of the blocks decides
// what covers what. Line and mark positions are in ten-thousandths of the plot, with y counted
// down from its top.
void graph_draw(const Graph_part &g, const Text_measure &m, int W, int H, Display_list *out) {
    // The list keeps the full size; H may shrink below for the footer, and page_h remembers the
    // original.
    out->width = W;
    out->height = H;
    // A printed footer takes the bottom line; the graph and its legend stand above it.
    const int page_h = H;
    if (m.printing && !g.footer.empty()) H -= m.text_height(GRAPH_FONT_STAMP);
    Graph_layout L;
    graph_layout(g, m, W, H, &L);
    int th_title = m.text_height(GRAPH_FONT_TITLE);
    if (!(g.layout_flags & 2))
        out->hot_text(m, GRAPH_FONT_TITLE, W / 2, th_title, 'C', 'C', g.title.c_str(), GRAPH_HOT_TITLE);
    int th = m.text_height(GRAPH_FONT_AXIS), cw = m.char_width2(GRAPH_FONT_AXIS);
    int x_div = std::max(1, g.x_div), y_div = std::max(1, g.y_div);
    int n_scales = std::max<int>(1, (int)g.scales.size());
    int ph = L.bottom - L.top, pw = L.right - L.left;
    // When the texts leave no room the plot is skipped, but the title and legend are still drawn.
    bool plot = ph > 0 && pw > 0;
    if (plot) {
        out->fill_rect(COLOUR_BACKGROUND, L.left, L.top, L.right, L.bottom);
        out->rect(COLOUR_FRAME, 2, L.left, L.top, L.right, L.bottom);
        bool custom_x = !g.x_custom_pos.empty() && g.x_custom_pos.size() == g.x_custom_texts.size();
        bool custom_y = !g.y_custom_pos.empty() && g.y_custom_pos.size() == g.y_custom_texts.size();
        int label_right = L.left - cw / 2;
        // Only the inner marks get a grid line, as the frame already stands at both ends.
        for (int k = 1; k < y_div && !custom_y; k++) {
            int y = L.top + ph * k / y_div;
            out->line(COLOUR_GRID, 0, L.left, y, L.right, y);
        }
        for (size_t k = 0; custom_y && k < g.y_custom_pos.size(); k++) {
            // Position 2500 in a plot 400 high lies 100 pixels below its top.
            int y = L.top + g.y_custom_pos[k] * ph / 10000;
            out->line(COLOUR_GRID, 0, L.left, y, L.right, y);
            out->text(m, GRAPH_FONT_AXIS, label_right, y, 'R', 'C', g.y_custom_texts[k].c_str());
        }
        int pitch = L.row_pitch > 0 ? L.row_pitch : th;
        for (size_t s = 0; s < L.y_texts.size(); s++)
            for (int k = 0; k <= y_div; k++) {
                const std::string &t = L.y_texts[s][(size_t)k];
                if (t.empty()) continue;
                // With several scales the whole block of rows slides within the plot, so neither
                // end block hangs far out. With height 300, pitch 20 and 3 scales it travels 240:
                // the top block starts at 0, the bottom one at 240 with its last row at 280. A
                // single scale is centred on its grid line.
                int rows_top = L.top + (ph - (n_scales > 1 ? pitch * n_scales : 0)) * k / y_div;
                int y = rows_top + (int)s * pitch;
                // With several scales each value is followed by its scale's
                // units, both left of the plot, in the column kept for them.
                const int value_right = label_right - (n_scales > 1 ? L.units_column : 0);
                out->text(m, GRAPH_FONT_AXIS, value_right, y, 'R', 'C', t.c_str());
                if (n_scales > 1)
                    out->text(m, GRAPH_FONT_AXIS, value_right + cw / 2, y, 'L', 'C', g.scales[s].units.c_str());
            }
        // Zero means no line for this mark and the two after it, so none of them can stand exactly
        // at position 0.
        if (g.zero_line) out->line(COLOUR_GRID, 0, L.left, L.top + g.zero_line * ph / 10000, L.right,
                                   L.top + g.zero_line * ph / 10000);
        if (g.one_line) out->line(COLOUR_GRID, 0, L.left, L.top + g.one_line * ph / 10000, L.right,
                                  L.top + g.one_line * ph / 10000);
        if (g.time_mark) out->line(COLOUR_GRID, 0, L.left + g.time_mark * pw / 10000, L.top,
                                   L.left + g.time_mark * pw / 10000, L.bottom);
        int asc_gap = m.descent(GRAPH_FONT_AXIS);
        for (int k = 1; k < x_div && !custom_x; k++) {
            int x = L.left + pw * k / x_div;
            out->line(COLOUR_GRID, 0, x, L.top, x, L.bottom);
        }
        // Custom marks bring their labels along, so the regular label loop further down leaves
        // them out.
        for (size_t k = 0; custom_x && k < g.x_custom_pos.size(); k++) {
            int x = L.left + g.x_custom_pos[k] * pw / 10000;
            out->line(COLOUR_GRID, 0, x, L.top, x, L.bottom);
            out->text(m, GRAPH_FONT_AXIS, x, L.bottom + asc_gap, 'C', 'T', g.x_custom_texts[k].c_str());
        }
        // Sensitivity spreads behind every line, their means over them.
        for (const Graph_line &l : g.lines)
            if (l.spread && l.spread->n_rows > 0)
                draw_sens_spread(out, l.spread->rows, l.spread->n_rows, l.spread->n_bands, l.spread->band_colour,
                                 l.spread->lines_colour, L.left, L.top, L.right, L.bottom);
        std::vector<int16_t> mean_scratch;
        for (const Graph_line &l : g.lines)
            if (l.spread && l.spread->n_rows > 0 && l.spread->mean)
                draw_row(out, out->own_colour(l.spread->mean_colour), l.spread->mean_width, L.left, L.top, L.right,
                         L.bottom, l.spread->rows, 1, 0, &mean_scratch);
        std::vector<bool> first_of_scale(g.lines.size(), false);
        for (size_t s = 0, at = 0; s < g.scales.size(); at += (size_t)std::max(0, g.scales[s].n_lines), s++)
            if (at < first_of_scale.size()) first_of_scale[at] = true;
        // Runs backwards so that earlier lines are drawn over later ones.
        for (int i = (int)g.lines.size() - 1; i >= 0; i--) {
            const Graph_line &l = g.lines[(size_t)i];
            // A positive stack_limit stacks only that many leading lines; the others are drawn as
            // plain series.
            if (g.point_style < 0 && g.line_mode == 2 && (g.stack_limit <= 0 || i < g.stack_limit)) {
                // A stacked area: down to the plot bottom for the first line
                // of its scale, down to the line before for the others.
                std::vector<Draw_point> pts =
                    Display_list::series_points(L.left, L.top, L.right, L.bottom, l.xs.data(), l.ys.data(), (int)l.xs.size());
                // Closing the area reads the first and last point, so a line without points has to
                // leave here.
                if (pts.empty()) continue;
                if (first_of_scale[(size_t)i]) {
                    pts.push_back({pts.back().x, L.bottom});
                    pts.push_back({pts.front().x, L.bottom});
                } else {
                    const Graph_line &below = g.lines[(size_t)i - 1];
                    std::vector<Draw_point> back = Display_list::series_points(
                        L.left, L.top, L.right, L.bottom, below.xs.data(), below.ys.data(), (int)below.xs.size());
                    // The lower line is added in reverse, so the outline goes out along one line
                    // and back along the other instead of crossing itself.
                    pts.insert(pts.end(), back.rbegin(), back.rend());
                }
                out->fill_area(line_colour(out, l, i), pts);
            } else if (g.point_style > 0) {
                std::vector<Draw_point> pts;
                // Points outside the plot are dropped, not moved to its edge; both limits count as
                // inside.
                for (size_t k = 0; k < l.xs.size(); k++)
                    if (l.xs[k] >= 0 && l.xs[k] <= 10000 && l.ys[k] >= 0 && l.ys[k] <= 10000)
                        pts.push_back({L.left + l.xs[k] * pw / 10000, L.top + l.ys[k] * ph / 10000});
                out->markers(line_colour(out, l, i), line_marker(l), pts);
            } else {
                out->series(line_colour(out, l, i), l.width, L.left, L.top, L.right, L.bottom, l.xs.data(), l.ys.data(),
                            (int)l.xs.size(), g.max_gap);
            }
        }
        int b = g.labels_between ? 1 : 0;
        for (int k = 0; k < x_div + 1 - b && !custom_x; k += L.label_step_x) {
            // Works in half divisions: with 4 divisions over 400 pixels labels stand at 0, 100 to
            // 400, or with labels_between at 50, 150, 250 and 350, one fewer.
            int x = L.left + ((b + 2 * k) * pw / x_div) / 2;
            out->text(m, GRAPH_FONT_AXIS, x, L.bottom + asc_gap, 'C', 'T', L.x_texts[(size_t)k].c_str());
        }
        if (!(g.layout_flags & 4))
            out->hot_text(m, GRAPH_FONT_AXIS, (L.left + L.right) / 2, L.bottom + asc_gap + th, 'C', 'T',
                          g.x_label.c_str(), GRAPH_HOT_X_LABEL);
        // The axes for the pointer: the first scale, and the x range unless
        // the x axis counts bars.
        if (!g.scales.empty()) out->set_graph_scale(1, L.top, L.bottom, g.scales[0].y_min, g.scales[0].y_max);
        if (g.line_mode != GRAPH_BARS_BY_INDEX) out->set_graph_scale(0, L.left, L.right, g.x_min, g.x_max, g.x_var);
    }
    if (g.scales.size() == 1 && plot) {
        int font = L.legend_font >= 0 ? L.legend_font : GRAPH_FONT_AXIS;
        out->upright_text(m, font, 2 * m.text_height(font) / 3, L.top + ph / 2, g.scales[0].units.c_str());
    }
    // Gets the full page height, so the footer lands in the strip taken off H, and comes before
    // the legend's early return so that graphs without a legend have it too.
    draw_printed_texts(g, m, W, page_h, out);
    if (L.legend_font < 0) return;
    int f = L.legend_font, lth = m.text_height(f), lcw = m.char_width2(f);
    int row = 0, column_left = 0, y0 = H - L.legend_rows * lth;
    size_t at = 0;
    for (const Graph_scale &s : g.scales) {
        int units_w = g.scales.size() > 1 ? m.text_width(GRAPH_FONT_AXIS, s.units.c_str()) : 0;
        // Hidden lines still advance k and at; otherwise the later lines would slip into the wrong
        // scale.
        for (int k = 0; k < s.n_lines && at < g.lines.size(); k++, at++) {
            const Graph_line &l = g.lines[at];
            if (line_hidden(g, l)) continue;
            // The second column starts once the first is full: 5 shown lines go 3 left and 2
            // right.
            if (row == L.legend_rows) {
                row = 0;
                column_left = W / 2;
            }
            int y = y0 + row * lth;
            out->hot_text(m, f, column_left + lcw, y, 'L', 'T', l.title.c_str(), f);
            if (units_w) out->text(m, GRAPH_FONT_AXIS, W - lcw, y, 'R', 'T', s.units.c_str());
            int title_end = column_left + lcw + m.text_width(f, l.title.c_str());
            int sample_end = column_left + W / std::max(1, L.legend_columns) - units_w - 3 * lcw;
            // The sample is drawn only when some length is left between the title and the units;
            // with a tight legend the title stands alone.
            if (title_end + 3 * lcw < sample_end) {
                // The colour goes by the line's index among all lines, hidden ones included, so
                // the sample matches the plot.
                int i = (int)at, mid = y + lth / 2;
                if (g.point_style != 0)
                    out->markers(line_colour(out, l, i), line_marker(l), {{title_end + 3 * lcw, mid}, {sample_end, mid}});
                else out->line(line_colour(out, l, i), l.width, title_end + 3 * lcw, mid, sample_end, mid);
            }
            row++;
        }
    }
}
