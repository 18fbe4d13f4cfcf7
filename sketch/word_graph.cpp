#include "sketch/word_graph.h"

#include <float.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "runtime/globals.h"
#include "runtime/numtext.h"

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

Word_graph_scale word_graph_scale(const std::vector<float> &series, Word_graph_range &memory,
                                  const Word_graph_options &o, bool with_symbol, float slider_min,
                                  float slider_max) {
    Word_graph_scale out;
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (float v : series)
        if (v != NA) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    if (series.size() < 2 || lo > hi) return out;
    out.drawn = true;
    if (o.range_mode == -1) memory = Word_graph_range{};
    if (hi <= lo) {
        hi = hi <= 0 ? hi + 0.1f : hi * 1.1f;
        lo = lo <= 0 ? lo - 0.1f : lo * 0.9f;
    }
    if (o.include_zero) {
        if (lo <= 0)
            hi = std::max(hi, 0.0f);
        else
            lo = 0;
    }
    const bool grew = lo < memory.minimum || hi > memory.maximum;
    bool fixed_top = false, fixed_bottom = false;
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
    if (!grew && (!with_symbol || memory.maximum - memory.minimum <= m * (hi - lo))) {
        if (fixed_top) memory.maximum = hi;
        if (fixed_bottom) memory.minimum = lo;
    } else if (o.range_mode != 0 && valid) {
        // the remembered range stays
    } else {
        if (o.range_mode == 0 && valid && o.tint) out.tint = grew ? GRAPH_RANGE_GREW : GRAPH_RANGE_SHRANK;
        memory.minimum = lo;
        memory.maximum = hi;
    }
    out.low = memory.minimum;
    out.high = memory.maximum;
    return out;
}

std::vector<POINT> word_graph_points(const std::vector<float> &series, float low, float high, int left, int top,
                                     int right, int bottom) {
    std::vector<POINT> out;
    if (series.size() < 2 || right <= left || bottom <= top || high <= low) return out;
    const float sx = (float)(right - left) / (float)(series.size() - 1);
    const float sy = (float)(bottom - top) / (high - low);
    // The column being collected: its first, lowest, highest and last points.
    POINT first{}, lowest{}, highest{}, last{};
    size_t at_lowest = 0, at_highest = 0;
    bool open = false;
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
    for (size_t i = 0; i < series.size(); i++) {
        if (series[i] == NA) continue;
        POINT p{left + (int)(i * sx), top + (int)((high - series[i]) * sy)};
        if (p.x < left || p.x > right || p.y < top || p.y > bottom) break;  // outside the range: the drawing ends
        if (open && p.x != first.x) flush();
        if (!open) {
            first = lowest = highest = p;
            at_lowest = at_highest = i;
            open = true;
        }
        if (p.y > lowest.y) lowest = p, at_lowest = i;
        if (p.y < highest.y) highest = p, at_highest = i;
        last = p;
    }
    flush();
    return out;
}

void draw_word_graph(HDC dc, const std::vector<float> &series, Word_graph_range &memory,
                     const Word_graph_options &options, bool with_symbol, float slider_min, float slider_max,
                     int left, int top, int right, int bottom, uint32_t colour) {
    Word_graph_scale s = word_graph_scale(series, memory, options, with_symbol, slider_min, slider_max);
    if (!s.drawn || right <= left || bottom <= top || s.high <= s.low) return;
    if (s.tint) fill(dc, left, top, right, bottom, s.tint == GRAPH_RANGE_GREW ? TINT_GREW : TINT_SHRANK);
    const float sy = (float)(bottom - top) / (s.high - s.low);
    HPEN axis = KestroCreatePen(PS_SOLID, 1, KestroGetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = KestroSelectObject(dc, axis);
    KestroMoveToEx(dc, left, top, nullptr);
    KestroLineTo(dc, left, bottom);
    KestroLineTo(dc, right, bottom);
    if (s.low < 0 && s.high > 0) {
        int zero = top + (int)(s.high * sy);
        KestroMoveToEx(dc, left, zero, nullptr);
        KestroLineTo(dc, right, zero);
    }
    HPEN curve = KestroCreatePen(PS_SOLID, 1, colour);
    KestroSelectObject(dc, curve);
    KestroDeleteObject(axis);
    const std::vector<POINT> points = word_graph_points(series, s.low, s.high, left, top, right, bottom);
    if (points.size() >= 2) KestroPolyline(dc, points.data(), (int)points.size());
    KestroSelectObject(dc, old);
    KestroDeleteObject(curve);
}

void draw_labelled_word_graph(HDC dc, const char *name, const std::vector<float> &series, Word_graph_range &memory,
                              const Word_graph_options &options, bool with_symbol, float slider_min,
                              float slider_max, int left, int top, int right, int bottom, uint32_t colour,
                              float start, float end) {
    // The range the graph will take, without touching the remembered one.
    Word_graph_range probe = memory;
    Word_graph_scale s = word_graph_scale(series, probe, options, with_symbol, slider_min, slider_max);
    if (!s.drawn) return;
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_WINDOWTEXT));
    const std::string title = name ? name : "";
    const SIZE title_size = extent(dc, title);
    const int line = std::max<int>(title_size.cy, 1);
    write(dc, left + (right - left - title_size.cx) / 2, top + 1, title);
    const std::string high = _pretty_num(s.high, 0, nullptr), low = _pretty_num(s.low, 0, nullptr);
    const int margin = std::max(extent(dc, high).cx, extent(dc, low).cx) + 2;
    const int plot_left = left + margin, plot_top = top + line + 1, plot_bottom = bottom - line - 1;
    if (plot_bottom <= plot_top || right <= plot_left) return;
    write(dc, plot_left - 1 - extent(dc, high).cx, plot_top, high);
    write(dc, plot_left - 1 - extent(dc, low).cx, plot_bottom - line, low);
    if (end > start) {
        char text[32];
        snprintf(text, sizeof text, "%g", (double)start);
        write(dc, plot_left, plot_bottom + 1, text);
        snprintf(text, sizeof text, "%g", (double)end);
        write(dc, right - 5 - extent(dc, text).cx, plot_bottom + 1, text);
    }
    draw_word_graph(dc, series, memory, options, with_symbol, slider_min, slider_max, plot_left, plot_top, right,
                    plot_bottom, colour);
}
