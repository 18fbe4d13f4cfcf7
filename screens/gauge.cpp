// The gauge and the colour circle of custom screens.
#include "screens/gauge.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>

#include "runtime/globals.h"
#include "screens/screen_values.h"
#include "shell/text_forms.h"

namespace {

// Draws the dial and the colour circle and keeps what they show in maps keyed by control id or
// window. A fed value travels from feed_gauge into Feeds under Feed_lock, a GAUGE_FED message
// wakes the window, and take_fed_value moves the value on the UI thread into the record that
// WM_PAINT draws. The other maps have no lock, so they must stay on the UI thread. A gauge can be
// fed once its window exists, but it draws nothing until set_gauge_record has given it a record.
// The circle is simpler: set_colour_cells stores the cells and the next paint draws them.
constexpr double TWO_PI = 6.28318;
// Posted to a gauge window when a value was fed to it.
constexpr UINT GAUGE_FED = WM_USER + 40;

// UI thread only, like every window message.
std::map<int32_t, Gauge_record> Gauges;
// Keyed by window, not by control id as the records are; a window without an entry is painted with
// -1, the window colour.
std::map<HWND, int32_t> Gauge_backgrounds;
std::map<HWND, Colour_cells> Circles;

// The values fed from other threads, by control id: the gauge's window,
// the newest value and whether its window has been told.
struct Gauge_feed {
    HWND window = nullptr;
    float value = 0;
    bool posted = false;
};
std::mutex Feed_lock;
std::map<int32_t, Gauge_feed> Feeds;

// UI thread: the newest value fed to the gauge of id, into its record.
void take_fed_value(HWND window, int32_t id) {
    float value;
    {
        // The lock covers just the copy out of Feeds, so a feeding thread is not held up by the
        // record's update or the repaint.
        std::lock_guard<std::mutex> hold(Feed_lock);
        auto it = Feeds.find(id);
        if (it == Feeds.end()) return;
        // Cleared under the same lock that reads the value: a feed arriving after this posts a new
        // message, so the newest value is not left waiting unseen.
        it->second.posted = false;
        value = it->second.value;
    }
    auto g = Gauges.find(id);
    // An unchanged value asks for no repaint. A value for a gauge without a record is dropped
    // here.
    if (g == Gauges.end() || g->second.value == value) return;
    g->second.value = value;
    KestroInvalidateRect(window, nullptr, 1);
}

// The points of a pie of the ellipse in box from angle a to angle b
// (radians, measured as the wheel measures them: x by sine, y by cosine),
// closed at the centre.
std::vector<POINT> pie_points(const RECT &box, double a, double b) {
    // Angle 0 points down, because y grows downwards and takes the cosine; growing angles turn
    // through the right side to the top.
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
    std::vector<POINT> p;
    p.push_back({(int)lround(cx), (int)lround(cy)});
    // One step for about 0.05 radian, and at least two, so a thin sector still has an area. A
    // quarter circle (1.5708) gives 31 steps: 32 arc points and the centre.
    const int steps = std::max(2, (int)(fabs(b - a) / 0.05));
    for (int k = 0; k <= steps; k++) {
        double t = a + (b - a) * k / steps;
        p.push_back({(int)lround(cx + rx * sin(t)), (int)lround(cy + ry * cos(t))});
    }
    return p;
}

// Maps the special values before GDI sees them: -2 is the button face, any other negative value
// the window colour, and the rest pass as they are.
COLORREF real_colour(int32_t c) {
    if (c == -2) return KestroGetSysColor(COLOR_BTNFACE);
    if (c < 0) return KestroGetSysColor(COLOR_WINDOW);
    return (COLORREF)c;
}

// Paints in layers: background, face, hub, then needle, each over the one before. The whole client
// area is filled first because the window skips its own erasing.
void paint_gauge(HWND window, HDC dc, const Gauge_record &g) {
    RECT r{};
    KestroGetClientRect(window, &r);
    if (r.right <= 0 || r.bottom <= 0) return;
    // A gauge without a value shows its dial alone.
    Gauge_needle n;
    const bool needle = gauge_needle(r.right, r.bottom, g.id > 0, g.minimum, g.maximum, g.value, &n);
    auto bg = Gauge_backgrounds.find(window);
    HBRUSH back = KestroCreateSolidBrush(real_colour(bg == Gauge_backgrounds.end() ? -1 : bg->second));
    KestroFillRect(dc, &r, back);
    KestroDeleteObject(back);
    HGDIOBJ old_pen = KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    HBRUSH face = KestroCreateSolidBrush(KestroGetSysColor(COLOR_BTNFACE));
    HGDIOBJ old_brush = KestroSelectObject(dc, face);
    if (g.id > 0) {
        KestroEllipse(dc, 0, 0, r.right, r.bottom);
    } else {
        // The face: the upper half of an ellipse twice the window's height,
        // between the radial points at a third of the height on both sides.
        const double cx = r.right / 2.0, cy = (double)r.bottom, rx = r.right / 2.0, ry = (double)r.bottom;
        // The angles are negative because y grows downwards: they run from about -0.588 on the
        // right through the top to about -2.554 on the left. The polygon starts at the bottom
        // centre and closes back to it.
        const double from = atan2(-2.0 / 3.0, 1.0), to = atan2(-2.0 / 3.0, -1.0);
        std::vector<POINT> q;
        q.push_back({(int)lround(cx), (int)lround(cy)});
        const int steps = 40;
        for (int k = 0; k <= steps; k++) {
            const double t = from + (to - from) * k / steps;
            q.push_back({(int)lround(cx + rx * cos(t)), (int)lround(cy + ry * sin(t))});
        }
        KestroPolygon(dc, q.data(), (int)q.size());
    }
    HPEN needle_pen = KestroCreatePen(0, 2, RGB(200, 0, 0));
    if (needle) {
        KestroSelectObject(dc, KestroGetStockObject(BLACK_BRUSH));
        KestroEllipse(dc, n.hub_x - 3, n.hub_y - 3, n.hub_x + 3, n.hub_y + 3);
        KestroSelectObject(dc, needle_pen);
        KestroMoveToEx(dc, n.hub_x, n.hub_y, nullptr);
        KestroLineTo(dc, n.end_x, n.end_y);
    }
    // The old pen and brush go back before the deletes, since GDI objects must not be deleted
    // while a device context has them selected.
    KestroSelectObject(dc, old_pen);
    KestroSelectObject(dc, old_brush);
    KestroDeleteObject(needle_pen);
    KestroDeleteObject(face);
}

void paint_circle(HWND window, HDC dc, const Colour_cells &c) {
    RECT r{};
    KestroGetClientRect(window, &r);
    HBRUSH back = KestroCreateSolidBrush(real_colour(c.background));
    KestroFillRect(dc, &r, back);
    KestroDeleteObject(back);
    const int W = r.right, H = r.bottom;
    if (W <= 0 || H <= 0 || c.first_count <= 0 || c.second_count <= 0) return;
    HGDIOBJ old_pen = KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    HGDIOBJ old_brush = KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    // Fills one cell, either a polygon or a rectangle. The pen has the cell's own colour, so no
    // dark outline shows, and stock objects are selected again before the pen and brush are
    // deleted.
    auto fill = [&](int32_t colour, const std::vector<POINT> *shape, const RECT *cell) {
        HBRUSH b = KestroCreateSolidBrush((COLORREF)colour);
        HPEN p = KestroCreatePen(0, 1, (COLORREF)colour);
        KestroSelectObject(dc, b);
        KestroSelectObject(dc, p);
        if (shape) KestroPolygon(dc, shape->data(), (int)shape->size());
        else KestroRectangle(dc, cell->left, cell->top, cell->right, cell->bottom);
        KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
        KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
        KestroDeleteObject(b);
        KestroDeleteObject(p);
    };
    if (c.mode) {
        for (int i = 0; i < c.first_count; i++)
            for (int j = 0; j < c.second_count; j++) {
                RECT cell = colour_grid_cell(c, W, H, i, j);
                // The colours lie first index fastest, and the list must cover both counts, as no
                // index is tested here. With 3 rows, row 2 of column 1 is entry 2 + 1 * 3 = 5.
                fill(c.colours[(size_t)i + (size_t)j * c.first_count], nullptr, &cell);
            }
    } else {
        // Rings go from the outside in, each drawn as full pies over the last, so only a band of
        // the outer one stays visible. A width of 200 with 4 rings insets the boxes by 1, 26, 51
        // and 76.
        for (int ring = 0; ring < c.second_count; ring++) {
            const int dx = ring * W / c.second_count / 2 + 1, dy = ring * H / c.second_count / 2 + 1;
            RECT box{dx, dy, W - dx, H - dy};
            for (int k = 0; k < c.first_count; k++) {
                std::vector<POINT> p = pie_points(box, TWO_PI * k / c.first_count, TWO_PI * (k + 1) / c.first_count);
                fill(c.colours[(size_t)k + (size_t)ring * c.first_count], &p, nullptr);
            }
        }
    }
    KestroSelectObject(dc, old_pen);
    KestroSelectObject(dc, old_brush);
}

}  // namespace

// Turns the value into an angle and the angle into the needle's two ends. Values outside the range
// rest at the ends of the scale. On a full dial of 100 by 100 with range 0 to 100, value 0 ends at
// (14, 85) lower left, 50 points straight up, and 100 ends at (85, 85).
bool gauge_needle(int width, int height, bool full, float minimum, float maximum, float value, Gauge_needle *out) {
    // A window without height would divide by zero below; a value that is
    // none (NA, or not a number) has no place on the dial.
    if (width <= 0 || height <= 0 || value_is_na(value) || value != value) return false;
    const double a0 = atan((double)(width / height));
    // An empty or reversed range gives 0, and the branches below test for that before they divide
    // by it.
    const double span = maximum > minimum ? (double)maximum - minimum : 0;
    if (full) {
        double angle;
        if (value < minimum) angle = a0;
        else if (value >= maximum || span == 0) angle = TWO_PI - a0;
        else angle = a0 + 2 * (M_PI - a0) * (value - minimum) / span;
        out->hub_x = width / 2;
        out->hub_y = height / 2;
        out->end_x = (int)(width * (1 - sin(angle)) / 2);
        out->end_y = (int)(height * (cos(angle) + 1) / 2);
    } else {
        double angle;
        if (value < minimum) angle = -a0;
        else if (value >= maximum || span == 0) angle = a0;
        else angle = 2 * a0 * (value - minimum) / span - a0;
        // The needle is height - 4 long unless half the width is shorter, so it stays inside the
        // window. At 200 by 100 it is 96 long, and an upright tip lies at y = 97 - 96 = 1; at 100
        // by 100 it is 50 long.
        const double r = width < 2 * height - 4 ? width / 2.0 : height - 4.0;
        out->hub_x = width / 2;
        out->hub_y = height - 3;
        out->end_x = (int)(width / 2.0 + r * sin(angle));
        out->end_y = (int)(height - 3 - r * cos(angle));
    }
    return true;
}

void set_gauge_record(int32_t id, const Gauge_record *record) {
    if (record) Gauges[id] = *record;
    else Gauges.erase(id);
}

void set_gauge_background(HWND window, int32_t colour) {
    Gauge_backgrounds[window] = colour;
    KestroInvalidateRect(window, nullptr, 1);
}

// The pointer goes into the map itself: it stays good while other gauges come and go, but not
// after this id's record is forgotten or its window destroyed.
const Gauge_record *gauge_record(int32_t id) {
    auto it = Gauges.find(id);
    return it == Gauges.end() ? nullptr : &it->second;
}

Gauge_record gauge_for_object(uint32_t index, uint8_t key, const char *value_text) {
    float low = 0, high = 100;
    const int fields = accel2minmax(value_text, &low, &high, nullptr, nullptr, nullptr);
    // A bound that is absent, NA or close to the limit of a float counts as not given.
    if (fields < 1 || low == NA || low < -3.3e38f) low = 0;
    if (fields < 2 || high == NA || high > 3.3e38f) high = 100;
    // Only the low 16 bits make the id: index 0x10005 with key H gives -5, with another key 5.
    const int32_t id = (int32_t)(index & 0xFFFF);
    return Gauge_record{0, low, high, NA, key == 'H' || key == 'h' ? -id : id};
}

void feed_gauge(int32_t id, float value) {
    std::lock_guard<std::mutex> hold(Feed_lock);
    auto it = Feeds.find(id);
    if (it == Feeds.end()) return;
    it->second.value = value;
    // At most one message waits for each window, however fast values come; later ones just replace
    // the value. If the post fails the flag stays false and the next feed tries again.
    if (!it->second.posted) it->second.posted = KestroPostMessage(it->second.window, GAUGE_FED, 0, 0) != 0;
}

LRESULT guage_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE: {
        std::lock_guard<std::mutex> hold(Feed_lock);
        // Replaces the entry an earlier window with the same control id may have left, so feeds go
        // to the newest window.
        Feeds[(int32_t)KestroGetDlgCtrlID(window)] = Gauge_feed{window, 0, false};
        return 0;
    }
    case WM_DESTROY: {
        const int32_t id = (int32_t)KestroGetDlgCtrlID(window);
        {
            std::lock_guard<std::mutex> hold(Feed_lock);
            auto it = Feeds.find(id);
            // An old window destroyed after its successor was created must not take away the
            // successor's entry.
            if (it != Feeds.end() && it->second.window == window) Feeds.erase(it);
        }
        Gauges.erase(id);
        Gauge_backgrounds.erase(window);
        return 0;
    }
    case GAUGE_FED: take_fed_value(window, (int32_t)KestroGetDlgCtrlID(window)); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = KestroBeginPaint(window, &ps);
        // EndPaint below runs even without a record: BeginPaint and EndPaint are what mark the
        // area as painted.
        if (!dc) return 0;
        auto it = Gauges.find((int32_t)KestroGetDlgCtrlID(window));
        if (it != Gauges.end()) paint_gauge(window, dc, it->second);
        KestroEndPaint(window, &ps);
        return 0;
    }
    default: return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

// Splits at each question mark, then at the first equals sign. With "1=A?2=B" and value 2, the
// first item fails and the text B goes to _str2color. Items without an equals sign or a leading
// number are passed over.
int32_t colour_by_rules(const char *rules, float value) {
    std::string all = rules ? rules : "";
    size_t start = 0;
    while (start <= all.size()) {
        size_t q = all.find('?', start);
        std::string item = all.substr(start, q == std::string::npos ? std::string::npos : q - start);
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
            char *end = nullptr;
            const std::string number = item.substr(0, eq);
            double v = strtod(number.c_str(), &end);
            if (end != number.c_str()) {
                // The bounds swap for negative rules: 100 takes values between 99.5 and 100.5,
                // -100 those between -100.5 and -99.5. A rule for 0 matches 0 alone.
                const bool match = value == v || (v > 0 && value > 0.995 * v && value < 1.005 * v) ||
                                   (v < 0 && value > 1.005 * v && value < 0.995 * v);
                if (match) return _str2color(item.c_str() + eq + 1, nullptr);
            }
        }
        if (q == std::string::npos) break;
        start = q + 1;
    }
    return -1;
}

RECT colour_grid_cell(const Colour_cells &cells, int width, int height, int i, int j) {
    // The counts are raised to at least 1 to keep the divisions defined.
    const int cw = width / std::max(1, cells.second_count), ch = height / std::max(1, cells.first_count);
    const int left = j * width / std::max(1, cells.second_count), top = i * height / std::max(1, cells.first_count);
    // The extra pixel closes gaps left by whole-number division. Width 101 in 3 columns gives
    // lefts 0, 33 and 67 with cells 33 wide; column 1 would end at 66, and the extra pixel brings
    // it to 67.
    return RECT{left, top, left + cw + 1, top + ch + 1};
}

void set_colour_cells(HWND window, const Colour_cells &cells) {
    Circles[window] = cells;
    KestroInvalidateRect(window, nullptr, 1);
}

LRESULT colorcircle_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY: Circles.erase(window); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = KestroBeginPaint(window, &ps);
        if (!dc) return 0;
        auto it = Circles.find(window);
        if (it != Circles.end()) paint_circle(window, dc, it->second);
        KestroEndPaint(window, &ps);
        return 0;
    }
    default: return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

bool register_gauge_classes() {
    const struct {
        const char *name;
        WNDPROC proc;
    } classes[] = {{"Kestro_guage", guage_proc}, {"Kestro_colorcircle", colorcircle_proc}};
    for (const auto &c : classes) {
        // A class already known is skipped, so a second call does no harm, also after a first call
        // that registered only one.
        if (mw_find_class(c.name, nullptr)) continue;
        tagKestroWNDCLASS record{};
        record.lpszClassName = c.name;
        record.lpfnWndProc = c.proc;
        record.hbrBackground = COLOR_WINDOW + 1;
        if (!KestroRegisterClass(&record)) return false;
    }
    return true;
}
