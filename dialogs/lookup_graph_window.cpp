// The lookup graph control's window: painting (also used for copies and
// printing) and the mouse messages routed to the plain handling.
#include <math.h>

#include "dialogs/lookup_graph.h"
#include "runtime/globals.h"

namespace {

constexpr COLORREF GREY = 0x808080, LIGHT_GREY = 0xC0C0C0, POINT_COLOUR = 0xFF0000;

// The window reads and writes this state but does not own it. The one pointer and the one listener
// serve every window of the class. While it is null, painting stops at the face colour and mouse
// messages return early, so it has to be null again before the state it points to is destroyed.
Lookup_edit_state *Graph_state = nullptr;
void (*Listener)(HWND, const Lookup_mouse &) = nullptr;

// Worked out afresh for each message, so painting and mouse handling use the same rectangle even
// after the window size or the state's margins change.
Plot_rect client_plot(HWND window, const Lookup_edit_state &s) {
    RECT c{};
    KestroGetClientRect(window, &c);
    return lookup_plot_rect(s, c.right - c.left, c.bottom - c.top);
}

// With kind 1, a and b are x positions and give two vertical lines; with another kind they are y
// positions and give horizontal ones. The lines go to the overlay DC, so the graph beneath needs
// no repaint while a range is dragged.
void draw_marks(HWND window, const Plot_rect &r, int kind, int a, int b) {
    HDC dc = KestroGetOverlayDC(window, 1);
    if (!dc) return;
    HPEN pen = KestroCreatePen(PS_DOT, 1, 0);
    HGDIOBJ old = KestroSelectObject(dc, pen);
    for (int v : {a, b}) {
        if (kind == 1) {
            KestroMoveToEx(dc, v, r.top, nullptr);
            KestroLineTo(dc, v, r.bottom);
        } else {
            KestroMoveToEx(dc, r.left, v, nullptr);
            KestroLineTo(dc, r.right, v);
        }
    }
    // The pen must be out of the DC before it is deleted, and the DC is released last.
    KestroSelectObject(dc, old);
    KestroDeleteObject(pen);
    KestroReleaseDC(window, dc);
}

// The scale's values at the grid lines: the y values right-aligned left of
// the graph, the x values centred below it.
void draw_axis_numbers(HDC dc, const Lookup_edit_state &s, const Plot_rect &r) {
    // With no room reserved for labels on either axis, no numbers are drawn.
    if (!s.label_x && !s.label_y) return;
    // A division count of zero or less becomes 1, which also keeps the divisions below from
    // dividing by zero.
    const int rows = EV.graph_div[0] > 0 ? EV.graph_div[0] : 1, columns = EV.graph_div[1] > 0 ? EV.graph_div[1] : 1;
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, 0);
    // Here y is the text's vertical centre, and align 2 ends the text at x, 1 centres it there and
    // 0 starts it there. A text 30 wide at x 100 starts at 70, 85 or 100.
    auto text_at = [&](const std::string &text, int x, int y, int align) {
        SIZE size{0, 0};
        text_extent(dc, text.c_str(), (int)text.size(), &size);
        x -= align == 2 ? size.cx : align == 1 ? size.cx / 2 : 0;
        text_out(dc, x, y - size.cy / 2, text.c_str(), (int)text.size());
        return size.cy;
    };
    // The numbers run from the bottom up. With 4 rows and a plot from 20 to 220, value 0 sits at
    // 220, value 1 at 170 and value 4 at 20. Multiplying before dividing keeps rounding errors
    // from adding up.
    const std::vector<std::string> ys = lookup_axis_numbers(s.ymin, s.ymax, rows);
    for (size_t i = 0; i < ys.size(); i++)
        text_at(ys[i], r.left - 4, r.bottom - (r.bottom - r.top) * (int)i / rows, 2);
    const std::vector<std::string> xs = lookup_axis_numbers(s.xmin, s.xmax, columns);
    for (size_t i = 0; i < xs.size(); i++)
        text_at(xs[i], r.left + (r.right - r.left) * (int)i / columns, r.bottom + s.label_y / 2 + s.margin_y / 2, 1);
}

void paint_lookup_graph(HWND window) {
    PAINTSTRUCT ps{};
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    RECT c{};
    KestroGetClientRect(window, &c);
    // The whole client area is filled first because WM_ERASEBKGND erases nothing.
    HBRUSH face = KestroCreateSolidBrush(KestroGetSysColor(COLOR_BTNFACE));
    KestroFillRect(dc, &c, face);
    KestroDeleteObject(face);
    if (Graph_state) {
        Plot_rect r = client_plot(window, *Graph_state);
        RECT plot{r.left, r.top, r.right, r.bottom};
        KestroFillRect(dc, &plot, (HBRUSH)KestroGetStockObject(WHITE_BRUSH));
        paint_lookup_table(dc, *Graph_state, r, true, 2, EV.graph_div[0], EV.graph_div[1]);
        draw_axis_numbers(dc, *Graph_state, r);
    }
    KestroEndPaint(window, &ps);
}

// Passes on the result of a move or release: stale marks go first, then the whole client area is
// invalidated without an erase, and the listener hears last.
void tell(HWND window, const Lookup_mouse &m) {
    if (m.clear_marks) KestroClearOverlay(window);
    if (m.points_changed || m.scale_changed || m.clear_marks) KestroInvalidateRect(window, nullptr, 0);
    if (Listener) Listener(window, m);
}

LRESULT lookup_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The casts through short keep the sign. With the mouse captured, a position left of or above
    // the window is negative: a low word of 0xFFFB must become -5, not 65531.
    const int mx = (int)(short)(lparam & 0xFFFF), my = (int)(short)((lparam >> 16) & 0xFFFF);
    switch (message) {
    case WM_CREATE:
        // Clears what an earlier window left of a press or selection. This works only if the state
        // is set before the window is created.
        if (Graph_state) Graph_state->press_x = Graph_state->press_y = Graph_state->selected = -1;
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint_lookup_graph(window);
        return 0;
    case WM_LBUTTONDOWN:
        if (!Graph_state) return 0;
        // Capture is taken before the press is judged, so a drag that starts here still gets its
        // moves and its button-up outside the window. If lookup_press returns false, it is given
        // back at once; otherwise the button-up handling releases it.
        KestroSetCapture(window);
        if (!lookup_press(Graph_state, client_plot(window, *Graph_state), mx, my, (wparam & MK_SHIFT) != 0,
                          (wparam & MK_CONTROL) != 0))
            KestroReleaseCapture();
        return 0;
    case WM_MOUSEMOVE: {
        if (!Graph_state) return 0;
        KestroSetCursor(window, KestroLoadCursor(nullptr, IDC_ARROW));
        Plot_rect r = client_plot(window, *Graph_state);
        Lookup_mouse m = lookup_move(Graph_state, r, mx, my);
        if (m.marks) {
            draw_marks(window, r, Graph_state->scale_drag, m.mark_a, m.mark_b);
            // Without this, tell could clear the overlay and wipe the marks just drawn.
            m.clear_marks = false;
        }
        tell(window, m);
        return 0;
    }
    case WM_LBUTTONUP: {
        if (!Graph_state) return 0;
        Lookup_mouse m = lookup_release(Graph_state, client_plot(window, *Graph_state), mx, my);
        if (m.release_capture) KestroReleaseCapture();
        tell(window, m);
        return 0;
    }
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

}  // namespace

// Draws into the DC it is given, whether of the window, a metafile or a printer. The frame, grid
// and reference curve appear only with full, the points in both cases; marker is the half-width of
// a point's square in device units.
void paint_lookup_table(HDC dc, const Lookup_edit_state &s, const Plot_rect &r, bool full, int marker,
                        int h_divisions, int v_divisions) {
    // Written as negated comparisons so that NaN bounds are refused along with empty or reversed
    // ones.
    if (!(s.xmax > s.xmin) || !(s.ymax > s.ymin)) return;
    HGDIOBJ old_pen = nullptr, old_brush = nullptr;
    if (full) {
        HPEN frame = KestroCreatePen(PS_SOLID, 1, GREY);
        old_pen = KestroSelectObject(dc, frame);
        old_brush = KestroSelectObject(dc, KestroGetStockObject(NULL_BRUSH));
        // Rectangle leaves out its right and bottom edges, so one is added to make the frame
        // include r.right and r.bottom.
        KestroRectangle(dc, r.left, r.top, r.right + 1, r.bottom + 1);
        HPEN grid = KestroCreatePen(PS_DOT, 1, GREY);
        // Each new pen is selected before the previous one is deleted, since a pen still selected
        // in a DC must not be deleted. old_pen keeps the caller's pen throughout.
        KestroSelectObject(dc, grid);
        KestroDeleteObject(frame);
        const int n = h_divisions > 0 ? h_divisions : 1, m = v_divisions > 0 ? v_divisions : 1;
        for (int i = 1; i < n; i++) {
            // Only the inner lines are drawn, as the frame covers the ends: a height of 200 with n
            // = 4 gives lines at 50, 100 and 150 below the top.
            int y = r.top + (r.bottom - r.top) * i / n;
            KestroMoveToEx(dc, r.left, y, nullptr);
            KestroLineTo(dc, r.right, y);
        }
        for (int i = 1; i < m; i++) {
            int x = r.left + (r.right - r.left) * i / m;
            KestroMoveToEx(dc, x, r.top, nullptr);
            KestroLineTo(dc, x, r.bottom);
        }
        HPEN reference = KestroCreatePen(PS_SOLID, 1, LIGHT_GREY);
        KestroSelectObject(dc, reference);
        KestroDeleteObject(grid);
        for (size_t i = 0; i < s.ref_x.size() && i < s.ref_y.size(); i++) {
            int x = lookup_px(s, r, s.ref_x[i]), y = lookup_py(s, r, s.ref_y[i]);
            if (i == 0)
                KestroMoveToEx(dc, x, y, nullptr);
            else
                KestroLineTo(dc, x, y);
        }
        KestroSelectObject(dc, old_pen);
        KestroSelectObject(dc, old_brush);
        KestroDeleteObject(reference);
    }
    const int n = s.count();
    // Leaving here leaks nothing: the first block has already restored its objects, and the point
    // pen and brush do not exist yet.
    if (!n) return;
    HPEN pen = KestroCreatePen(PS_SOLID, 0, POINT_COLOUR);
    HBRUSH brush = KestroCreateSolidBrush(POINT_COLOUR);
    old_pen = KestroSelectObject(dc, pen);
    old_brush = KestroSelectObject(dc, brush);
    // The extra one makes the square symmetric: marker 2 at px 50 covers 48 to 52, five pixels.
    auto square = [&](int px, int py) { KestroRectangle(dc, px - marker, py - marker, px + marker + 1, py + marker + 1); };
    int x1, y1, x2, y2;
    if (lookup_point_inside(s, s.x[0], s.y[0])) {
        int px = lookup_px(s, r, s.x[0]), py = lookup_py(s, r, s.y[0]);
        square(px, py);
        KestroMoveToEx(dc, px, py, nullptr);
    } else if (n >= 2 && find_in_range(&s.x[0], &s.y[0], s, r, &x1, &y1, &x2, &y2)) {
        KestroMoveToEx(dc, x1, y1, nullptr);
    }
    // Each step deals with the segment from point i - 1 to point i. An inside point gets a square
    // and a line to it; for an outside point only the part find_in_range yields is drawn, so a
    // segment between two outside points can still show where it crosses the plot.
    for (int i = 1; i < n; i++) {
        const float *xs = &s.x[(size_t)i - 1], *ys = &s.y[(size_t)i - 1];
        if (lookup_point_inside(s, s.x[(size_t)i], s.y[(size_t)i])) {
            int px = lookup_px(s, r, s.x[(size_t)i]), py = lookup_py(s, r, s.y[(size_t)i]);
            // From a point outside, the line starts at the scale's edge.
            if (!lookup_point_inside(s, xs[0], ys[0]) && find_in_range(xs, ys, s, r, &x1, &y1, &x2, &y2))
                KestroMoveToEx(dc, x1, y1, nullptr);
            // Rectangle does not move the current position, so the line below still starts at the
            // previous point or at the edge point just set.
            square(px, py);
            KestroLineTo(dc, px, py);
        } else {
            if (find_in_range(xs, ys, s, r, &x1, &y1, &x2, &y2)) {
                KestroMoveToEx(dc, x1, y1, nullptr);
                KestroLineTo(dc, x2, y2);
            }
        }
    }
    KestroSelectObject(dc, old_pen);
    KestroSelectObject(dc, old_brush);
    KestroDeleteObject(pen);
    KestroDeleteObject(brush);
}

void register_lookup_graph_class() {
    // A second call finds the class and returns, so callers may register before each window they
    // create.
    if (mw_find_class("kestro_lookup", nullptr)) return;
    tagKestroWNDCLASS record{};
    record.lpszClassName = "kestro_lookup";
    record.lpfnWndProc = lookup_proc;
    record.hbrBackground = COLOR_BTNFACE + 1;
    KestroRegisterClass(&record);
}

Lookup_edit_state *lookup_graph_state() { return Graph_state; }
// Stores the pointer only: nothing is copied or repainted here.
void set_lookup_graph_state(Lookup_edit_state *s) { Graph_state = s; }
void set_lookup_graph_listener(void (*listener)(HWND, const Lookup_mouse &)) { Listener = listener; }
