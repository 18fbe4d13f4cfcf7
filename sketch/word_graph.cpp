/*
 * Chooses the value range for small line graphs, turns series into pixel points and draws them
 * with axes, tint and labels. word_graph_scale settles the range from the curves, the options and
 * the remembered range, which the caller owns and which is updated in place. draw_word_graph
 * passes that range to word_graph_points for each curve and strokes the points.
 * draw_labelled_word_graph first works out the range on a copy so that it can place the labels,
 * then lets draw_word_graph do the real update.
 */
#include "sketch/word_graph.h"

#include <float.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "tools/graphic/dc_replay.h"

namespace {

constexpr uint32_t TINT_GREW = 0x00C0C0FF, TINT_SHRANK = 0x00FFC0C0;  // (255,192,192) and (192,192,255)

SIZE extent(HDC dc, const std::string &text) {
    SIZE size{0, 0};
    text_extent(dc, text.c_str(), (int)text.size(), &size);
    return size;
}

void write(HDC dc, int x, int y, const std::string &text) { text_out(dc, x, y, text.c_str(), (int)text.size()); }

void fill(HDC dc, int left, int top, int right, int bottom, uint32_t colour) {
    HBRUSH brush = KestroCreateSolidBrush(colour);
    RECT r{left, top, right, bottom};
    KestroFillRect(dc, &r, brush);
    KestroDeleteObject(brush);
}

}  // namespace

// Wraps after eleven colours and leaves out plot[0]: runs 0 and 11 both take plot[1], run 10 takes
// plot[11], and a negative r counts as 0.
uint32_t word_graph_run_colour(int r) { return default_graph_look().plot[1 + (r < 0 ? 0 : r) % 11]; }

Word_graph_scale word_graph_scale(const Word_curves &curves, float start, float end, Word_graph_range &memory,
                                  const Word_graph_options &o, bool with_symbol, float slider_min,
                                  float slider_max) {
    Word_graph_scale out;
    float lo = FLT_MAX, hi = -FLT_MAX;
    bool data = false;
    for (const Word_curve &c : curves) {
        const size_t n = std::min(c.times.size(), c.values.size());
        if (n > 1) data = true;
        // Finds the first usable value at or after start. From there only end is tested, so the
        // times must be in ascending order.
        size_t i = 0;
        while (i < n && (c.times[i] < start || c.values[i] == NA)) i++;
        for (; i < n && c.times[i] <= end; i++)
            if (c.values[i] != NA) {
                lo = std::min(lo, c.values[i]);
                hi = std::max(hi, c.values[i]);
            }
    }
    // lo is still above hi when no value fell inside the time span. This return leaves the
    // remembered range untouched.
    if (!data || end <= start || lo > hi) return out;
    out.drawn = true;
    // Emptying the memory to 0..0 makes valid false below, so the new range is taken over without
    // a tint.
    if (o.range_mode == -1) memory = Word_graph_range{};
    // A flat series needs some height or the pixel scale would divide by zero: 50 becomes 45..55,
    // and 0 becomes -0.1..0.1.
    if (hi <= lo) {
        hi = hi <= 0 ? hi + 0.1f : hi * 1.1f;
        lo = lo <= 0 ? lo - 0.1f : lo * 0.9f;
    }
    // Stretches the range to reach zero from either side: 20..80 becomes 0..80, and -30..-10
    // becomes -30..0.
    if (o.include_zero) {
        if (lo <= 0)
            hi = std::max(hi, 0.0f);
        else
            lo = 0;
    }
    // Compared before slider limits and margin are added, so only the values themselves, with any
    // zero or flat widening, count as leaving the remembered range.
    const bool grew = lo < memory.minimum || hi > memory.maximum;
    bool fixed_top = false, fixed_bottom = false;
    // A slider limit is used only if it covers the values, and an edge set this way gets no
    // margin.
    if (with_symbol && slider_max != NA && slider_max >= hi) {
        hi = slider_max;
        fixed_top = true;
    }
    if (with_symbol && slider_min != NA && slider_min <= lo) {
        lo = slider_min;
        fixed_bottom = true;
    }
    const float m = o.margin;
    if (m > 1.0f) {
        // With margin 1.2, a range of 0..100 becomes -10..110 here. With zero included the edges
        // are multiplied instead, giving 0..120, so an edge at zero stays there.
        if (!o.include_zero) {
            float extra = (m - 1) * (hi - lo) * 0.5f;
            if (!fixed_top) hi += extra;
            if (!fixed_bottom) lo -= extra;
        } else {
            if (!fixed_top) hi *= m;
            if (!fixed_bottom) lo *= m;
        }
    }
    const bool valid = memory.minimum < memory.maximum;
    // The old range is kept while the values fit and, with a variable, while it spans at most m
    // times the new one. With m 1.5 and a new range of 0..75, a remembered 0..100 stays (limit
    // 112.5); at 0..30 it is replaced (limit 45).
    if (!grew && (!with_symbol || memory.maximum - memory.minimum <= m * (hi - lo))) {
        if (fixed_top) memory.maximum = hi;
        if (fixed_bottom) memory.minimum = lo;
    } else if (o.range_mode != 0 && valid) {
        // the remembered range stays
    } else {
        // Needs a valid earlier range, so the first range a graph takes is not tinted.
        if (o.range_mode == 0 && valid && o.tint) out.tint = grew ? GRAPH_RANGE_GREW : GRAPH_RANGE_SHRANK;
        memory.minimum = lo;
        memory.maximum = hi;
    }
    out.low = memory.minimum;
    out.high = memory.maximum;
    return out;
}

std::vector<POINT> word_graph_points(const std::vector<float> &times, const std::vector<float> &values, float start,
                                     float end, float low, float high, int left, int top, int right, int bottom,
                                     bool *ended_outside) {
    std::vector<POINT> out;
    if (ended_outside) *ended_outside = false;
    // Empty spans and rectangles return here, which also keeps the two divisions below from
    // dividing by zero.
    if (right <= left || bottom <= top || high <= low || end <= start) return out;
    const float sx = (float)(right - left) / (end - start);
    const float sy = (float)(bottom - top) / (high - low);
    // The column being collected: its first, lowest, highest and last points.
    POINT first{}, lowest{}, highest{}, last{};
    // Sample indexes of the two extremes, which tell flush which of them came first.
    size_t at_lowest = 0, at_highest = 0;
    bool open = false;
    // Emits up to four points for the finished column, skipping any equal to the one before it, so
    // a column with a single sample adds one point.
    auto flush = [&] {
        if (!open) return;
        auto add = [&](POINT p) {
            if (out.empty() || out.back().x != p.x || out.back().y != p.y) out.push_back(p);
        };
        add(first);
        // y grows downwards: the lowest value is the largest y.
        if (at_lowest <= at_highest) {
            add(lowest);
            add(highest);
        } else {
            add(highest);
            add(lowest);
        }
        add(last);
        open = false;
    };
    const size_t n = std::min(times.size(), values.size());
    for (size_t i = 0; i < n; i++) {
        if (times[i] < start || values[i] == NA) continue;
        if (times[i] > end) break;
        // With left 10, right 110 and times 0..50, sx is 2 and time 20 lands on x 50.
        POINT p{left + (int)((times[i] - start) * sx), top + (int)((high - values[i]) * sy)};
        if (p.x < left || p.x > right || p.y < top || p.y > bottom) {  // outside the range: the drawing ends
            if (ended_outside) *ended_outside = true;
            break;
        }
        if (open && p.x != first.x) flush();
        if (!open) {
            first = lowest = highest = p;
            at_lowest = at_highest = i;
            open = true;
        }
        // Strict comparisons keep the earliest sample among equals. Samples at y 5, 9, 2, 6 in one
        // column come out in just that order.
        if (p.y > lowest.y) lowest = p, at_lowest = i;
        if (p.y < highest.y) highest = p, at_highest = i;
        last = p;
    }
    // The loop flushes only when the column changes, so the last column is still open here, also
    // after either break.
    flush();
    return out;
}

std::vector<POINT> word_graph_points(const std::vector<float> &series, float low, float high, int left, int top,
                                     int right, int bottom) {
    // Two samples are the least that give an end after the start, as the sample indexes serve as
    // times.
    if (series.size() < 2) return {};
    std::vector<float> times(series.size());
    for (size_t i = 0; i < times.size(); i++) times[i] = (float)i;
    return word_graph_points(times, series, 0, (float)(series.size() - 1), low, high, left, top, right, bottom);
}

void draw_word_graph(HDC dc, const Word_curves &curves, float start, float end, Word_graph_range &memory,
                     const Word_graph_options &options, bool with_symbol, float slider_min, float slider_max,
                     int left, int top, int right, int bottom) {
    // Runs before the rectangle is checked, so the remembered range is updated even when there is
    // no room to draw.
    Word_graph_scale s =
        word_graph_scale(curves, start, end, memory, options, with_symbol, slider_min, slider_max);
    if (!s.drawn || right <= left || bottom <= top || s.high <= s.low) return;
    if (s.tint) fill(dc, left, top, right, bottom, s.tint == GRAPH_RANGE_GREW ? TINT_GREW : TINT_SHRANK);
    const float sy = (float)(bottom - top) / (s.high - s.low);
    HPEN axis = KestroCreatePen(PS_SOLID, 1, KestroGetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = KestroSelectObject(dc, axis);
    KestroMoveToEx(dc, left, top, nullptr);
    KestroLineTo(dc, left, bottom);
    KestroLineTo(dc, right, bottom);
    // The zero line is drawn only strictly inside the range: for -50..150 over 100 pixels it lies
    // 75 below top.
    if (s.low < 0 && s.high > 0) {
        int zero = top + (int)(s.high * sy);
        KestroMoveToEx(dc, left, zero, nullptr);
        KestroLineTo(dc, right, zero);
    }
    HPEN pen = nullptr;
    for (const Word_curve &c : curves) {
        bool outside = false;
        const std::vector<POINT> points =
            word_graph_points(c.times, c.values, start, end, s.low, s.high, left, top, right, bottom, &outside);
        if (points.size() >= 2) {
            HPEN next = KestroCreatePen(PS_SOLID, 1, c.colour);
            // The next pen is selected before the previous one is deleted, because a pen must not
            // be deleted while it is selected in the device context.
            KestroSelectObject(dc, next);
            if (pen) KestroDeleteObject(pen);
            pen = next;
            KestroPolyline(dc, points.data(), (int)points.size());
        }
        // Ends the later curves too, not just this one, whose points up to the exit are already
        // drawn.
        if (outside) break;
    }
    // Deselects the last pen, or the axis pen if no curve was drawn, so that both can be deleted.
    KestroSelectObject(dc, old);
    KestroDeleteObject(axis);
    if (pen) KestroDeleteObject(pen);
}

void draw_labelled_word_graph(HDC dc, const char *name, const Word_curves &curves, float start, float end,
                              Word_graph_range &memory, const Word_graph_options &options, bool with_symbol,
                              float slider_min, float slider_max, int left, int top, int right, int bottom) {
    // The range the graph will take, without touching the remembered one.
    Word_graph_range probe = memory;
    // draw_word_graph repeats this calculation from the same starting memory, so the labels match
    // the range it draws over.
    Word_graph_scale s = word_graph_scale(curves, start, end, probe, options, with_symbol, slider_min, slider_max);
    if (!s.drawn) return;
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_WINDOWTEXT));
    const std::string title = name ? name : "";
    const SIZE title_size = extent(dc, title);
    const int line = std::max<int>(title_size.cy, 1);
    write(dc, left + (right - left - title_size.cx) / 2, top + 1, title);
    const std::string high = _pretty_num(s.high, 0, nullptr), low = _pretty_num(s.low, 0, nullptr);
    // The wider of the two range labels sets the left margin, so both fit beside the plot.
    const int margin = std::max(extent(dc, high).cx, extent(dc, low).cx) + 2;
    const int plot_left = left + margin, plot_top = top + line + 1, plot_bottom = bottom - line - 1;
    // The title is already written at this point, but the remembered range has not been updated.
    if (plot_bottom <= plot_top || right <= plot_left) return;
    write(dc, plot_left - 1 - extent(dc, high).cx, plot_top, high);
    write(dc, plot_left - 1 - extent(dc, low).cx, plot_bottom - line, low);
    char text[32];
    snprintf(text, sizeof text, "%g", (double)start);
    write(dc, plot_left, plot_bottom + 1, text);
    snprintf(text, sizeof text, "%g", (double)end);
    write(dc, right - 5 - extent(dc, text).cx, plot_bottom + 1, text);
    draw_word_graph(dc, curves, start, end, memory, options, with_symbol, slider_min, slider_max, plot_left,
                    plot_top, right, plot_bottom);
}

