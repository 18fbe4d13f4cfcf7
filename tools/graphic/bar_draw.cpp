// Bar graph layout and drawing: the wanted size and compression of the
// bars, then the run legend, title, plot with its grid, value-axis
// numbers, category labels (staggered on three rows under vertical bars),
// the zero line and the bars.
#include <algorithm>

#include "runtime/numtext.h"
#include "tools/graphic/bar_graph.h"
#include "tools/graphic/chart_parts.h"

namespace {

// These font numbers go to Text_measure and are kept in Bar_layout::font; bar_fits and bar_draw
// both try the main font first and then the small one.
constexpr int MAIN_FONT = 0, SMALL_FONT = 1;
constexpr double SCREEN_LONG_CM = 22.86, SCREEN_SHORT_CM = 16.51, BAR_WINDOW_MIN_CM = 10;

int cm(double centimetres) { return cm_pixels(centimetres); }

// Returns one more number than there are divisions, lowest first, so entry i belongs to the i-th
// grid step from the low end. A scale of 0 to 100 with 5 divisions gives 0, 20, 40, 60, 80 and
// 100. Raising the division count to at least 1 keeps the division valid.
std::vector<std::string> value_numbers(const Bar_part &b) {
    int div = std::max(1, b.value_div);
    std::vector<std::string> out;
    for (int i = 0; i <= div; i++) out.push_back(_pretty_num(b.scale_min + i * (b.scale_max - b.scale_min) / div, 1, nullptr));
    return out;
}

// The nominal sizes of one layout.
struct Bar_sizes {
    // L is the room for the texts left of the plot, k a margin, and F the height taken by text
    // rows, which does not shrink with the bars. H0 and W0 are the uncompressed size; a minimum of
    // 0 means that direction sets no limit.
    int L, k, F, H0, W0, min_w, min_h;
};

Bar_sizes sizes(const Bar_part &b, const Text_measure &m, int font) {
    Bar_sizes s{};
    int th = m.text_height(font), e = m.char_width2(font), R = b.n_runs, n = b.n_bars;
    s.k = 2 * e;
    if (!b.horizontal) {
        s.L = widest_text(m, font, value_numbers(b)) + 2 * e;
        s.H0 = cm(15);
        s.W0 = s.k + s.L + n * (cm(0.8) + cm(0.4));
        // Labels under vertical bars are staggered on three rows, so about a third of them must
        // fit side by side: 12 bars need room for 12 / 3 + 1 = 5 of the widest label.
        s.min_w = (n / 3 + 1) * widest_text(m, font, b.labels) + s.k + s.L;
        s.min_h = 0;
        s.F = (R + 7) * th;
    } else {
        s.L = widest_text(m, font, b.labels) + 2 * e;
        s.W0 = cm(15);
        s.F = R * th + 3 * th / 2 + 3 * th / 2;
        s.H0 = n * (cm(0.8) + cm(0.4)) + s.F;
        // Horizontal bars have one label per text row, so here the height sets the limit, with one
        // line of text per bar group.
        s.min_h = n * th + s.F;
        s.min_w = 0;
    }
    return s;
}

}  // namespace

void bar_scaling(const Bar_part &b, const Text_measure &m, int font, int width, int height, Bar_layout *out) {
    *out = Bar_layout();
    out->font = font;
    Bar_sizes s = sizes(b, m, font);
    out->wanted_h = std::max(s.H0, s.min_h);
    out->wanted_w = std::max(s.W0, s.min_w);
    // Compression applies to the plot alone, so the fixed text height F is taken off both sizes
    // first. With H0 500, F 100 and a height of 300 the factor is 200 / 400 = 0.5. No room left
    // gives 0, which makes bar_draw turn to the small font.
    out->y_scale = height - s.F > 1 && s.H0 - s.F > 0 ? (double)(height - s.F) / (s.H0 - s.F) : 0;
    int across = s.W0 - s.L - s.k;
    if (width - s.L - s.k > 1 && across > 0) out->x_scale = (double)(width - s.L - s.k) / across;
    out->fits = height >= s.min_h && width >= s.min_w;
}

// This tests the minimum size alone. bar_draw also looks at the compression factors, so it can
// pick the small font where the main font already counts as fitting here.
bool bar_fits(const Bar_part &b, const Text_measure &m, int width, int height) {
    Bar_layout l;
    bar_scaling(b, m, MAIN_FONT, width, height, &l);
    if (l.fits) return true;
    bar_scaling(b, m, SMALL_FONT, width, height, &l);
    return l.fits;
}

void bar_wanted_size(const Bar_part &b, const Text_measure &m, int *width, int *height) {
    Bar_layout l;
    // The wanted size does not depend on the drawing size, so 0 x 0 serves here; the factors and
    // the fits flag of this layout are not used.
    bar_scaling(b, m, MAIN_FONT, 0, 0, &l);
    // The long side of the screen limits the direction in which the bar groups are lined up: the
    // width for vertical bars, the height for horizontal ones.
    double max_w = b.horizontal ? SCREEN_SHORT_CM : SCREEN_LONG_CM, max_h = b.horizontal ? SCREEN_LONG_CM : SCREEN_SHORT_CM;
    *width = std::min(l.wanted_w, cm(max_w));
    *height = std::min(l.wanted_h, cm(max_h));
}

void bar_window_size(const Bar_part &b, const Text_measure &m, int avail_w, int avail_h, int *width, int *height) {
    bar_wanted_size(b, m, width, height);
    // The title and the run legend (names and their colour swatches) show
    // whole, and a few bars do not make a sliver of a window.
    const int e = m.char_width2(MAIN_FONT);
    // The 8 + 4 character widths match the legend in bar_draw, where a swatch runs from 2 widths
    // past the names to 2 widths before the right edge. At this window width a swatch is therefore
    // at least 8 widths long.
    const int texts =
        std::max(m.text_width(MAIN_FONT, b.title.c_str()), widest_text(m, MAIN_FONT, b.run_names) + 8 * e) + 4 * e;
    *width = std::max({*width, texts, cm(BAR_WINDOW_MIN_CM)});
    // The available room is applied last, so it wins over the minimum widths above.
    if (avail_w > 0) *width = std::min(*width, avail_w);
    if (avail_h > 0) *height = std::min(*height, avail_h);
}

void bar_draw(const Bar_part &b, const Text_measure &m, int W, int H, Display_list *out) {
    out->width = W;
    out->height = H;
    Bar_layout lay;
    bar_scaling(b, m, MAIN_FONT, W, H, &lay);
    // The small font's layout is kept even when it does not fit either; bar_fits is the way to
    // find that out beforehand.
    if (!lay.fits || lay.x_scale < 0.5 || lay.y_scale < 0.5) bar_scaling(b, m, SMALL_FONT, W, H, &lay);
    int f = lay.font, th = m.text_height(f), asc = m.ascent(f), desc = m.descent(f), e = m.char_width2(f);
    // R divides the slot below and so must not be 0. The bar loops run to n_runs itself, so with
    // no runs no bar is drawn.
    int R = std::max(1, b.n_runs), n = b.n_bars;
    int div = std::max(1, b.value_div);
    // Run legend.
    int y = 0, names_w = widest_text(m, f, b.run_names);
    for (size_t r = 0; r < b.run_names.size(); r++) {
        out->text(m, f, e, y + asc, 'L', '_', b.run_names[r].c_str());
        // A swatch is left out when the names leave it no width. Its colour index, r % 12, is the
        // one the run's bars use, so colours repeat from the thirteenth run on.
        if (names_w + 2 * e < W - 2 * e) out->fill_rect((int)(r % 12), names_w + 2 * e, y + desc, W - 2 * e, y + desc + asc);
        y += asc + desc;
    }
    y += th;
    out->text(m, f, W / 2, y, 'C', '_', b.title.c_str());
    int y0 = y + th / 2;
    std::vector<std::string> numbers = value_numbers(b);
    double lo = b.scale_min, hi = b.scale_max, span = hi - lo;
    // A separate zero line is needed when the axis starts below zero and reaches it; otherwise the
    // bars start from the low end of the axis.
    bool zero = lo < 0 && 0 <= hi && span > 0;
    if (!b.horizontal) {
        int yb = H - 4 * th, ph = yb - y0;
        int slot = (int)(cm(0.8) * lay.x_scale), gap = (int)((cm(0.8) + cm(0.4)) * lay.x_scale) - slot;
        // Two pixels per run, less two, are taken off before the slot is shared out, which leaves
        // a gap between neighbours. If 0.8 cm were 30 pixels, two runs at full scale would get
        // bars of (30 - 4 + 2) / 2 = 14 pixels, set 15 apart.
        int bw = std::max(1, (int)((cm(0.8) - 2 * R + 2) * lay.x_scale / R));
        int xl = widest_text(m, f, numbers) + 2 * e, xr = W - 2 * e;
        // The legend and title are already in the display list at this point, so a drawing too
        // small for a plot still shows them.
        if (ph <= 0 || xr <= xl || n <= 0) return;
        out->fill_rect(CHART_BACKGROUND, xl, y0, xr, yb);
        out->rect(CHART_FRAME, 1, xl, y0, xr, yb);
        for (int i = 1; i < div; i++) out->line(CHART_GRID, 0, xl, y0 + i * ph / div, xr, y0 + i * ph / div);
        // Pixel rows grow downward while the numbers run from low to high, so the top line takes
        // the last number.
        for (int i = 0; i <= div; i++)
            out->text(m, f, xl - e, y0 + i * ph / div + asc / 2, 'R', '_', numbers[(size_t)(div - i)].c_str());
        for (int k = 0; k < n; k++)
            out->text(m, f, xl + k * (xr - xl) / n + (slot + gap) / 2, yb + th + (k % 3) * th, 'C', '_',
                      b.labels[(size_t)k].c_str());
        int z = 0;
        if (zero) {
            // z is the height of zero above the plot's bottom: an axis of -50 to 150 over 200
            // pixels gives 50.
            z = (int)(-lo / span * ph);
            out->line(CHART_GRID, 0, xl, yb - z, xr, yb - z);
        }
        for (int k = 0; k < n; k++) {
            // Multiplying by k before dividing by n keeps the rounding from adding up across the
            // groups, so the last one still lands within the plot.
            int x = xl + gap / 2 + k * (xr - xl) / n;
            for (int r = 0; r < b.n_runs; r++) {
                int h = (int)((int64_t)ph * b.heights[(size_t)k * b.n_runs + r] / 10000);
                // Bars span the distance between the zero line and their own height. With z at 50,
                // a height of 30 draws 20 pixels downward from the line and a height of 80 draws
                // 30 upward.
                if (h != z) out->fill_rect(r % 12, x, yb - std::max(h, z), x + bw, yb - std::min(h, z));
                x += slot / R;
            }
        }
        return;
    }
    int yb = H - 3 * th / 2, ph = yb - y0;
    int slot = (int)(cm(0.8) * lay.y_scale + 0.999), gap = (int)((cm(0.8) + cm(0.4)) * lay.y_scale) - slot;
    int step = slot / R, bt = std::max(1, (int)((cm(0.8) - 2 * R + 2) * lay.y_scale / R));
    int lw = widest_text(m, f, b.labels), xl = lw + 2 * e, xr = W - 2 * e, pw = xr - xl;
    bool two_sided = b.n_second_bars > 0 && !b.second_heights.empty();
    if (two_sided) {
        // Two plots of one width, the labels between them.
        pw = (xr - 2 * e - lw - e) / 2;
        xl = xr - pw;
    }
    if (ph <= 0 || pw <= 0 || n <= 0) return;
    if (two_sided) {
        // The labels end one character width before xl and are at most lw wide, so xr2 is the left
        // edge of the label column. Changing the label offset here or in the label loop below
        // means changing both.
        int xr2 = xl - lw - e, xl2 = xr2 - pw, n2 = b.n_second_bars;
        if (!b.second_subtitle.empty()) out->text(m, f, xr2, y0 - desc, 'R', '_', b.second_subtitle.c_str());
        out->fill_rect(CHART_BACKGROUND, xl2, y0, xr2, yb);
        out->rect(CHART_FRAME, 1, xl2, y0, xr2, yb);
        // Value steps are counted leftward from xr2, so the low end of the scale lies next to the
        // labels in both plots.
        for (int i = 1; i < div; i++) out->line(CHART_GRID, 0, xr2 - i * pw / div, y0, xr2 - i * pw / div, yb);
        for (int i = 0; i <= div; i++) out->text(m, f, xr2 - i * pw / div, yb + th, 'C', '_', numbers[(size_t)i].c_str());
        for (int k = 0; k < n2; k++) {
            // The second list is spaced by its own count; its groups line up with the labels when
            // it has as many groups as the first.
            int yk = y0 + gap / 2 + k * ph / n2;
            for (int r = 0; r < b.n_runs; r++) {
                size_t at = (size_t)k * b.n_runs + r;
                int w = at < b.second_heights.size() ? (int)((int64_t)pw * b.second_heights[at] / 10000) : 0;
                if (w > 0) out->fill_rect(r % 12, xr2 - w, yk, xr2, yk + bt);
                yk += step;
            }
        }
    }
    out->fill_rect(CHART_BACKGROUND, xl, y0, xr, yb);
    out->rect(CHART_FRAME, 1, xl, y0, xr, yb);
    for (int i = 1; i < div; i++) out->line(CHART_GRID, 0, xl + i * pw / div, y0, xl + i * pw / div, yb);
    for (int i = 0; i <= div; i++) out->text(m, f, xl + i * pw / div, yb + th, 'C', '_', numbers[(size_t)i].c_str());
    for (int k = 0; k < n; k++)
        out->text(m, f, xl - e, y0 + (slot + gap) / 2 + k * ph / n + asc / 2, 'R', '_', b.labels[(size_t)k].c_str());
    int z = 0;
    if (zero) {
        z = (int)(-lo / span * pw);
        out->line(CHART_GRID, 0, xl + z, y0, xl + z, yb);
    }
    for (int k = 0; k < n; k++) {
        int yk = y0 + gap / 2 + k * ph / n;
        for (int r = 0; r < b.n_runs; r++) {
            // The 64-bit product keeps width times height, which can reach 10000, from overflowing
            // before the division.
            int w = (int)((int64_t)pw * b.heights[(size_t)k * b.n_runs + r] / 10000);
            if (w != z) out->fill_rect(r % 12, xl + std::min(w, z), yk, xl + std::max(w, z), yk + bt);
            yk += step;
        }
    }
}
