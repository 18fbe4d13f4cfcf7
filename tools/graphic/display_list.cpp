// The recorded drawing primitives and the graphics transfer text writer.
#include "tools/graphic/display_list.h"

#include <stdio.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/file_replace.h"
#include "tools/text/axis_scale.h"

// Turns drawing calls into Draw_items in final pixels: alignment is worked out from the
// Text_measure while recording, so an item holds a baseline and a box, not alignment letters.
// Shapes of many points append to one shared points vector and keep a first/count range into it.
// Plot data goes through series, which cuts it into pieces for polyline. write_gtx walks the items
// in recorded order and converts pixels to 72 per inch. The base Text_measure gives a fixed 7
// pixels per byte, 10 above the baseline and 3 below.
int Text_measure::text_width(int, const char *text) const { return 7 * (int)strlen(text); }
int Text_measure::ascent(int) const { return 10; }
int Text_measure::descent(int) const { return 3; }

void Display_list::text(const Text_measure &m, int font, int x, int y, char h, char v, const char *t) {
    if (!t) return;
    int w = m.text_width(font, t);
    if (h == 'R' || h == 'r') x -= w;
    else if (h == 'C' || h == 'c') x -= w / 2;
    int asc = m.ascent(font), desc = m.descent(font);
    // Each case moves y from the asked edge to the baseline. With ascent 10 and descent 3, 'C'
    // adds 13 / 2 - 3 = 3, so the box runs from y - 7 to y + 6.
    if (v == 'B' || v == 'b') y -= desc;
    else if (v == 'C' || v == 'c') y += (asc + desc) / 2 - desc;
    else if (v == 'T' || v == 't') y += asc;
    Draw_item it;
    it.op = DRAW_TEXT;
    it.font = (uint8_t)font;
    it.x1 = x;
    it.y1 = y;
    it.x2 = x + w;
    it.y2 = y - asc;
    it.bottom = y + desc;
    it.text = t;
    items.push_back(std::move(it));
}

void Display_list::hot_text(const Text_measure &m, int font, int x, int y, char h, char v, const char *t, int data) {
    size_t before = items.size();
    text(m, font, x, y, h, v, t);
    // A null text records nothing; without the size check the data would land on an earlier item,
    // or back() would be called on an empty vector.
    if (items.size() > before) items.back().hot = data;
}

int Display_list::find_hot_text(int x, int y, int margin) const {
    // Runs backwards so that the latest drawn wins; testing k before the decrement keeps the
    // unsigned index from wrapping at 0.
    for (size_t k = items.size(); k-- > 0;) {
        const Draw_item &it = items[k];
        if (it.op != DRAW_TEXT || it.hot < 0 || it.turned) continue;
        if (x >= it.x1 - margin && x <= it.x2 + margin && y >= it.y2 - margin && y <= it.bottom + margin)
            return (int)k;
    }
    return -1;
}

void Display_list::upright_text(const Text_measure &m, int font, int x, int y, const char *t) {
    if (!t) return;
    int w = m.text_width(font, t), h = m.text_height(font);
    // Turned a quarter left: the baseline runs upward, the tops of the
    // letters face left.
    Draw_item it;
    it.op = DRAW_TEXT;
    it.font = (uint8_t)font;
    it.turned = 1;
    // The text's height now lies across x. With ascent 10 and descent 3 the tops are at x - 6 and
    // the baseline at x + 4; y1 is the lower end, where the text starts. bottom stays unset, and
    // find_hot_text skips turned items.
    it.x1 = x - h / 2 + m.ascent(font);
    it.y1 = y + w / 2;
    it.x2 = x - h / 2;
    it.y2 = y - w / 2;
    it.text = t;
    items.push_back(std::move(it));
}

namespace {

void add_box(Display_list *list, Draw_op op, int colour, int width, int x1, int y1, int x2, int y2) {
    Draw_item it;
    it.op = op;
    it.colour = (int16_t)colour;
    it.width = (int16_t)width;
    it.x1 = x1, it.y1 = y1, it.x2 = x2, it.y2 = y2;
    list->items.push_back(it);
}

}  // namespace

// A linear search keeps each colour once. Codes are 100 plus the index, so the first colour gets
// 100, and recorded codes hold only while own_colours is just appended to.
int Display_list::own_colour(uint32_t rgb) {
    for (size_t k = 0; k < own_colours.size(); k++)
        if (own_colours[k] == rgb) return DRAW_OWN_COLOUR + (int)k;
    own_colours.push_back(rgb);
    return DRAW_OWN_COLOUR + (int)own_colours.size() - 1;
}

void Display_list::line(int colour, int width, int x1, int y1, int x2, int y2) {
    add_box(this, DRAW_LINE, colour, width, x1, y1, x2, y2);
}

void Display_list::fill_rect(int colour, int x1, int y1, int x2, int y2) {
    add_box(this, DRAW_FILL_RECT, colour, 1, x1, y1, x2, y2);
}

void Display_list::rect(int colour, int width, int x1, int y1, int x2, int y2) {
    add_box(this, DRAW_RECT, colour, width, x1, y1, x2, y2);
}

namespace {

// Empty input records nothing, which lets series flush a piece without testing it. pts must not be
// list->points itself, since the insert may reallocate that vector.
void add_points(Display_list *list, Draw_op op, int colour, int width, int style, const std::vector<Draw_point> &pts) {
    if (pts.empty()) return;
    Draw_item it;
    it.op = op;
    it.colour = (int16_t)colour;
    it.width = (int16_t)width;
    it.style = (int16_t)style;
    // Taken before the insert, so it is the index of the first new point. An index stays right
    // when the vector grows, where a pointer would not.
    it.first = (uint32_t)list->points.size();
    it.count = (uint32_t)pts.size();
    list->points.insert(list->points.end(), pts.begin(), pts.end());
    list->items.push_back(it);
}

}  // namespace

void Display_list::polyline(int colour, int width, const std::vector<Draw_point> &pts) {
    add_points(this, DRAW_POLYLINE, colour, width, 0, pts);
}

void Display_list::markers(int colour, int style, const std::vector<Draw_point> &pts) {
    add_points(this, DRAW_MARKERS, colour, 1, style, pts);
}

namespace {

// The pixel of a plot position in the box (x0, y0)-(x1, y1).
Draw_point plot_pixel(int x0, int y0, int x1, int y1, int16_t x, int16_t y) {
    // The product is taken in 64 bits because a wide box could overflow int. Position 2500 between
    // 100 and 500 gives 200. The second edge may be the smaller one: from 300 to 100 the same
    // position gives 250, so an axis can run upward.
    return {x0 + (int)((int64_t)x * (x1 - x0) / 10000), y0 + (int)((int64_t)y * (y1 - y0) / 10000)};
}

}  // namespace

void Display_list::fill_area(int colour, const std::vector<Draw_point> &pts) {
    // Fewer than three points enclose no area.
    if (pts.size() >= 3) add_points(this, DRAW_FILL_AREA, colour, 1, 0, pts);
}

std::vector<Draw_point> Display_list::series_points(int x0, int y0, int x1, int y1, const int16_t *xs,
                                                    const int16_t *ys, int n) {
    std::vector<Draw_point> pts;
    for (int i = 0; i < n; i++) {
        if (xs[i] == PLOT_MISSING || ys[i] == PLOT_MISSING) continue;
        Draw_point p = plot_pixel(x0, y0, x1, y1, xs[i], ys[i]);
        // Compares only with the last point kept, so a pixel the curve comes back to later is
        // kept. Unlike in series, a missing point does not split the result.
        if (!pts.empty() && pts.back().x == p.x && pts.back().y == p.y) continue;
        pts.push_back(p);
    }
    return pts;
}

void Display_list::series(int colour, int width, int x0, int y0, int x1, int y1, const int16_t *xs,
                          const int16_t *ys, int n, int gap) {
    std::vector<Draw_point> piece;
    int last_x = 0;
    for (int i = 0; i < n; i++) {
        if (xs[i] == PLOT_MISSING || ys[i] == PLOT_MISSING) {
            polyline(colour, width, piece);
            piece.clear();
            continue;
        }
        // Measured in plot positions, not pixels. With gap 100, the xs 0, 50, 300 give one piece
        // of two points and a new one from 300. A step back in x never splits here.
        if (gap > 0 && !piece.empty() && xs[i] - last_x > gap) {
            polyline(colour, width, piece);
            piece.clear();
        }
        // Set before the repeat test below, so points skipped for sharing a pixel still count;
        // otherwise a dense run could look like a gap.
        last_x = xs[i];
        Draw_point p = plot_pixel(x0, y0, x1, y1, xs[i], ys[i]);
        if (!piece.empty() && piece.back().x == p.x && piece.back().y == p.y) continue;
        piece.push_back(p);
    }
    // The last piece has no break after it to flush it.
    polyline(colour, width, piece);
}

namespace {

struct Gtx_out {
    // ok stays false after the first failed write, so the caller may test it after several puts.
    // dx and dy must not be 0; at 96 dpi, pixel 200 becomes 150.
    FILE *f;
    int dx, dy;
    bool ok = true;
    int cx(int x) const { return (int)((int64_t)x * 72 / dx); }
    int cy(int y) const { return (int)((int64_t)y * 72 / dy); }
    void put(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        if (vfprintf(f, format, args) < 0) ok = false;
        va_end(args);
    }
};

}  // namespace

bool write_gtx(const Display_list &list, int dpi_x, int dpi_y, FILE *file) {
    if (!file) return false;
    // A resolution of zero or less counts as 72, which leaves pixels unchanged and avoids dividing
    // by zero.
    Gtx_out o{file, dpi_x > 0 ? dpi_x : 72, dpi_y > 0 ? dpi_y : 72};
    o.put("V161| - Halcorn graphics transfer format\n");
    o.put("(0,0)-(%d,%d)\n", o.cx(list.width), o.cy(list.height));
    for (const Draw_item &it : list.items) {
        switch (it.op) {
        case DRAW_TEXT:
            // The length counts bytes, not characters.
            o.put("%d|(%d,%d)%d\n%s\n", 1, o.cx(it.x1), o.cy(it.y1), (int)it.text.size(), it.text.c_str());
            break;
        case DRAW_FILL_RECT:
            o.put("%d|(%d,%d)-(%d,%d)\n", 2, o.cx(it.x1), o.cy(it.y1), o.cx(it.x2), o.cy(it.y2));
            break;
        case DRAW_LINE:
            // The pen width goes out ahead of its line, in pixels as recorded; only positions are
            // converted.
            o.put("%d|%d\n", 5, it.width);
            o.put("%d|(%d,%d)-(%d,%d)\n", 4, o.cx(it.x1), o.cy(it.y1), o.cx(it.x2), o.cy(it.y2));
            break;
        case DRAW_POLYLINE: {
            o.put("%d|%d\n", 5, it.width);
            // With no points the bounds below would keep their INT32 start values.
            if (!it.count) break;
            int minx = INT32_MAX, miny = INT32_MAX, maxx = INT32_MIN, maxy = INT32_MIN;
            for (uint32_t k = 0; k < it.count; k++) {
                const Draw_point &p = list.points[it.first + k];
                minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
                miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
            }
            o.put("%d|(%d,%d)-(%d,%d)|%d\n", 3, o.cx(minx), o.cy(miny), o.cx(maxx), o.cy(maxy), (int)it.count);
            for (uint32_t k = 0; k < it.count; k++) {
                const Draw_point &p = list.points[it.first + k];
                o.put("(%d,%d)\n", o.cx(p.x), o.cy(p.y));
            }
            break;
        }
        default:  // outlines and markers are not part of the format
            break;
        }
        if (!o.ok) return false;
    }
    o.put("%d|The End\n", 8);
    // Output may still sit in the stdio buffer after every put succeeded, so a full disk can show
    // up only at the flush.
    return o.ok && fflush(file) == 0 && !ferror(file);
}

bool write_gtx_file(const Display_list &list, int dpi_x, int dpi_y, const char *path) {
    if (!path || !*path) return false;
    Replacing_write out(path);
    // The order matters: commit is reached only after the whole list was written and flushed.
    return out.file() && write_gtx(list, dpi_x, dpi_y, out.file()) && out.commit();
}
