// The wizard's side picture, drawn to its window's size.
#include "installer/wizard/side_picture.h"

#include <math.h>
#include <string.h>

#include <string>

#include "winapi/winapi_gdi.h"

namespace {

// Draws the side picture afresh at each WM_PAINT, from the window's current client size and its
// text, and keeps no state in between. register_side_picture_class ties picture_proc to the class
// name, so it must run before such a window is created. paint lays things down from back to front:
// colour bands, grid, curve, flow and stock, then the window's text. A COLORREF has red in its
// lowest byte.
constexpr COLORREF BAND_TOP = 0x00B6631E, BAND_BOTTOM = 0x00383226;  // the icon's blue, then its ink
constexpr COLORREF GRID = 0x00A0704A, CURVE = 0x004AC38B, STOCK = 0x0050AF4C, WHITE = 0x00FFFFFF;

// Blends each channel by itself, from a at part 0 to b at part == whole. The channels are signed
// ints because y - x may be negative. For red from 30 to 38 at 16 of 31, 8 * 16 / 31 gives 4, so
// 34.
COLORREF mix(COLORREF a, COLORREF b, int part, int whole) {
    auto channel = [&](int shift) {
        const int x = (int)((a >> shift) & 0xFF), y = (int)((b >> shift) & 0xFF);
        return (COLORREF)((x + (y - x) * part / whole) & 0xFF) << shift;
    };
    return channel(0) | channel(8) | channel(16);
}

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
    RECT r{left, top, right, bottom};
    HBRUSH brush = KestroCreateSolidBrush(colour);
    KestroFillRect(dc, &r, brush);
    KestroDeleteObject(brush);
}

void lines(HDC dc, const POINT *points, int count, int width, COLORREF colour) {
    HPEN pen = KestroCreatePen(PS_SOLID, width, colour);
    HGDIOBJ old = KestroSelectObject(dc, pen);
    KestroPolyline(dc, points, count);
    // The old pen goes back before ours is deleted, as GDI objects must not be deleted while
    // selected.
    KestroSelectObject(dc, old);
    KestroDeleteObject(pen);
}

void polygon(HDC dc, const POINT *points, int count, COLORREF colour) {
    HBRUSH brush = KestroCreateSolidBrush(colour);
    // The outline gets a pen of the fill's colour; otherwise the pen already in dc would draw the
    // edge.
    HPEN pen = KestroCreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old_brush = KestroSelectObject(dc, brush), old_pen = KestroSelectObject(dc, pen);
    KestroPolygon(dc, points, count);
    KestroSelectObject(dc, old_brush);
    KestroSelectObject(dc, old_pen);
    KestroDeleteObject(brush);
    KestroDeleteObject(pen);
}

// The text in bold, at the largest size up to points that fits width.
void centred_text(HDC dc, const std::string &text, int centre, int top, int points, int width) {
    for (int size_pt = points; size_pt >= 6; size_pt--) {
        tagKestroLOGFONT lf{};
        lf.lfHeight = size_pt;
        lf.lfWeight = 700;
        strcpy(lf.lfFaceName, "Sans");
        HFONT font = KestroCreateFontIndirect(&lf);
        HGDIOBJ old = font ? KestroSelectObject(dc, font) : nullptr;
        SIZE size{0, 0};
        text_extent(dc, text.c_str(), (int)text.size(), &size);
        // Size 6 is the floor: text still too wide there is drawn anyway, running over evenly on
        // both sides.
        const bool fits = size.cx <= width || size_pt == 6;
        if (fits) {
            KestroSetBkMode(dc, TRANSPARENT);
            KestroSetTextColor(dc, WHITE);
            text_out(dc, centre - size.cx / 2, top, text.c_str(), (int)text.size());
        }
        // The font is released on each pass, before the return, so sizes that did not fit leave
        // nothing behind.
        if (font) {
            KestroSelectObject(dc, old);
            KestroDeleteObject(font);
        }
        if (fits) return;
    }
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(window, &ps);
    RECT r;
    KestroGetClientRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Multiplying before dividing spreads the rounding, and the extra row makes neighbours
    // overlap: with h 320, band 0 fills rows 0 to 10 and band 1 starts at 10. Dividing by 31 lets
    // the last band reach BAND_BOTTOM exactly.
    for (int band = 0; band < 32; band++)
        fill(dc, 0, h * band / 32, w, h * (band + 1) / 32 + 1, mix(BAND_TOP, BAND_BOTTOM, band, 31));
    // the growth curve over its grid, in the upper half
    const int left = w / 10, right = w - w / 10, top = h / 8, bottom = h / 2;
    for (int i = 0; i <= 4; i++) {
        const POINT across[2] = {{left, top + (bottom - top) * i / 4}, {right, top + (bottom - top) * i / 4}};
        const POINT down[2] = {{left + (right - left) * i / 4, top}, {left + (right - left) * i / 4, bottom}};
        lines(dc, across, 2, 1, GRID);
        lines(dc, down, 2, 1, GRID);
    }
    POINT curve[41];
    for (int i = 0; i <= 40; i++) {
        // An S-shaped curve, halfway up at x = 0.45. The factors 0.05 and 0.9 keep it off the
        // grid's top and bottom edges, and it is subtracted from bottom because y grows downwards.
        const double x = i / 40.0, grown = 1.0 / (1.0 + exp(-(x - 0.45) * 10.0));
        curve[i] = {left + (int)((right - left) * x), bottom - (int)((bottom - top) * (0.05 + 0.9 * grown))};
    }
    lines(dc, curve, 41, 3, CURVE);
    // a flow through its valve into a stock
    const int flow_y = h * 5 / 8, box_left = w * 11 / 20, box_right = w - w / 10, box_half = h / 18;
    // The pipe stops inside the arrow head, which covers its end: with w 200 the box starts at
    // 110, the pipe ends at 102 and the head spans 99 to 109.
    const POINT pipe[2] = {{w / 10, flow_y}, {box_left - 8, flow_y}};
    lines(dc, pipe, 2, 3, WHITE);
    const POINT head[3] = {{box_left - 1, flow_y}, {box_left - 11, flow_y - 6}, {box_left - 11, flow_y + 6}};
    polygon(dc, head, 3, WHITE);
    const int valve = (w / 10 + box_left) / 2;
    // The corners are listed crosswise, so the outline crosses itself in the middle and fills as
    // two triangles, the valve's bow tie.
    const POINT bow[4] = {{valve - 7, flow_y - 8}, {valve + 7, flow_y + 8}, {valve + 7, flow_y - 8}, {valve - 7, flow_y + 8}};
    polygon(dc, bow, 4, WHITE);
    // The second, smaller fill leaves a white border two pixels wide.
    fill(dc, box_left, flow_y - box_half, box_right, flow_y + box_half, WHITE);
    fill(dc, box_left + 2, flow_y - box_half + 2, box_right - 2, flow_y + box_half - 2, STOCK);
    char name[256] = {0};
    get_window_text(window, name, sizeof name);
    centred_text(dc, name, w / 2, h * 3 / 4, 16, w - 12);
    KestroEndPaint(window, &ps);
}

LRESULT picture_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        // paint must call KestroBeginPaint and KestroEndPaint even if nothing shows, since that
        // marks the window as drawn; without it WM_PAINT would keep coming.
        paint(window);
        return 0;
    }
    return KestroDefWindowProc(window, message, wparam, lparam);
}

}  // namespace

void register_side_picture_class() {
    // A class already registered is left alone, so this may be called more than once.
    if (mw_find_class(SIDE_PICTURE_CLASS, nullptr)) return;
    tagKestroWNDCLASS record{};
    record.lpszClassName = SIDE_PICTURE_CLASS;
    record.lpfnWndProc = picture_proc;
    KestroRegisterClass(&record);
}
