// Scroll bars of windows and scroll-bar controls. The C code sees positions
// in its own coordinates: wx counts from 0 and the record keeps each bar's
// minimum, added on the way out and taken off on the way in.
#include <dlfcn.h>

#include "winapi/wx_internal.h"

namespace {

// Keeps the minimum of a bar in the window record and shifts every position by it, since wx counts
// from 0. The setters subtract the minimum before calling wx, and the getters and the two event
// handlers add it back. It returns a reference, so vwx_set_scrollbar stores through the same
// choice of field the others read. SB_CTL names no direction, so there the control's own SBS_VERT
// style picks the field.
int16_t &minimum_of(tag_window *w, int bar) {
    if (bar == SB_CTL) return (w->style & SBS_VERT) ? w->scroll_min_vert : w->scroll_min_horz;
    return bar == SB_VERT ? w->scroll_min_vert : w->scroll_min_horz;
}

int orientation(int bar) { return bar == SB_VERT ? wxVERTICAL : wxHORIZONTAL; }

}  // namespace

// The only setter that changes the stored minimum, so it has to run before the other calls can
// translate positions for a bar whose minimum is not 0. With minimum 1 and position 5, wx is given
// 4.
int vwx_set_scrollbar(HWND window, int bar, int position, int thumb, int minimum, int range, int redraw) {
    ON_UI_THREAD(vwx_set_scrollbar, window, bar, position, thumb, minimum, range, redraw);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window) return 0;
    minimum_of(w, bar) = (int16_t)minimum;
    if (bar == SB_CTL) {
        auto *s = dynamic_cast<wxScrollBar *>(w->wx_window);
        if (!s) return 0;
        // The page size must be at least 1, so a thumb of 0 still lets a click beside the thumb
        // move it.
        s->SetScrollbar(position - minimum, thumb, range, std::max(thumb, 1), true);
        s->Refresh();
    } else {
        // A window made without that bar has none to set.
        if (!(w->style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) return 0;
        w->wx_window->SetScrollbar(orientation(bar), position - minimum, thumb, range, redraw != 0);
    }
    return 1;
}

int vwx_fixed_scroll_bars(HWND window) {
    ON_UI_THREAD(vwx_fixed_scroll_bars, window);
    wxWindow *wx = wx_of(window);
    // A window with scroll bars is a GTK scrolled window under wx, which has
    // no call for this; GTK is already loaded under wx.
    using Get_type = unsigned long (*)();
    using Is_a = int (*)(void *, unsigned long);
    using Set_overlay = void (*)(void *, int);
    // The lookups are static and run once; a missing symbol stays null and makes each call return
    // 0.
    static const auto scrolled_type = (Get_type)dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_type");
    static const auto is_a = (Is_a)dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a");
    static const auto set_overlay = (Set_overlay)dlsym(RTLD_DEFAULT, "gtk_scrolled_window_set_overlay_scrolling");
    void *widget = wx ? (void *)wx->GetHandle() : nullptr;
    // The type check comes before the setter, because GTK accepts this setting only on a scrolled
    // window, and a plain widget must be left alone.
    if (!widget || !scrolled_type || !is_a || !set_overlay || !is_a(widget, scrolled_type())) return 0;
    // Without overlay scrolling the bars take their own space beside the content instead of fading
    // in over it.
    set_overlay(widget, 0);
    return 1;
}

int KestroSetScrollPos(HWND window, int bar, int position, int redraw) {
    ON_UI_THREAD(KestroSetScrollPos, window, bar, position, redraw);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window) return 0;
    int at = position - minimum_of(w, bar);
    if (bar == SB_CTL) {
        auto *s = dynamic_cast<wxScrollBar *>(w->wx_window);
        if (!s) return 0;
        s->SetThumbPosition(at);
        if (redraw) s->Refresh();
    } else {
        if (!(w->style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) return 0;
        w->wx_window->SetScrollPos(orientation(bar), at, redraw != 0);
    }
    return 1;
}

// A result of 0 is ambiguous: it is a valid position and also the answer for a missing window or
// control.
int KestroGetScrollPos(HWND window, int bar) {
    ON_UI_THREAD(KestroGetScrollPos, window, bar);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window) return 0;
    if (bar == SB_CTL) {
        auto *s = dynamic_cast<wxScrollBar *>(w->wx_window);
        return s ? minimum_of(w, bar) + s->GetThumbPosition() : 0;
    }
    return minimum_of(w, bar) + w->wx_window->GetScrollPos(orientation(bar));
}

// For a window's own bar the maximum is the furthest position the thumb can reach. With minimum 1,
// wx range 110 and thumb 10 it is 1 + 110 - 10 = 101.
int KestroGetScrollRange(HWND window, int bar, int *minimum, int *maximum) {
    ON_UI_THREAD(KestroGetScrollRange, window, bar, minimum, maximum);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window || !minimum || !maximum) return 0;
    *minimum = minimum_of(w, bar);
    if (bar == SB_CTL) {
        auto *s = dynamic_cast<wxScrollBar *>(w->wx_window);
        *maximum = *minimum + (s ? s->GetRange() : 0);
    } else {
        *maximum = *minimum + w->wx_window->GetScrollRange(orientation(bar)) - w->wx_window->GetScrollThumb(orientation(bar));
    }
    return 1;
}

int KestroScrollWindow(HWND window, int dx, int dy, const RECT *rect) {
    ON_UI_THREAD(KestroScrollWindow, window, dx, dy, rect);
    wxWindow *wx = wx_of(window);
    if (!wx) return 0;
    if (rect) {
        // RECT holds edges while wxRect takes a width and height, hence the subtractions.
        wxRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        wx->ScrollWindow(dx, dy, &r);
    } else {
        wx->ScrollWindow(dx, dy);
    }
    return 1;
}

// A control reports to its parent, with the code in the low word and the position in the high
// word. With minimum 1, wx position 2 and code 5, the position is 3 and the parameter 3 * 65536 +
// 5 = 196613.
void wxKestroScrollEvent(HWND control, wxScrollEvent &event, int code) {
    tag_window *w = window_record(control);
    if (!w) return;
    bool vertical = event.GetOrientation() == wxVERTICAL;
    int position = minimum_of(w, SB_CTL) + event.GetPosition();
    KestroSendMessage(w->parent, vertical ? WM_VSCROLL : WM_HSCROLL, (WPARAM)(code | ((position & 0xFFFF) << 16)), 0);
}

// A window's own bar reports to the window itself, not to its parent, packed in the same way.
void wxKestroScrollWinEvent(HWND window, wxScrollWinEvent &event, int code) {
    tag_window *w = window_record(window);
    if (!w) return;
    bool vertical = event.GetOrientation() != wxHORIZONTAL;
    int position = minimum_of(w, vertical ? SB_VERT : SB_HORZ) + event.GetPosition();
    KestroSendMessage(window, vertical ? WM_VSCROLL : WM_HSCROLL, (WPARAM)(code | ((position & 0xFFFF) << 16)), 0);
}
