/*
 * Runs one shared pop-up window as a small state machine driven by timers. vtooltip_arm starts a
 * delay on that window; when it ends, vtooltip_proc calls _vtooltip_show, which asks the owner for
 * the content, then sizes, places and shows the tip. While a tip stands, a repeating check takes
 * it down once its owner no longer qualifies, and vtooltip_clear ends it on request. The state,
 * the owner and the item are shared by these functions, and the timers hang on the tip window, so
 * make_window must succeed before one is set.
 */
#include "shell/tooltips.h"

#include <math.h>
#include <string.h>

#include <string>

#include "runtime/globals.h"
#include "shell/toolbar.h"
#include "winapi/winapi_gdi.h"

namespace {

// Setting a timer again under the same number restarts it. vtooltip_proc treats a number other
// than the delay and leave ones as the hide timer.
enum : uintptr_t { DELAY_TIMER = 1, HIDE_TIMER = 2, LEAVE_TIMER = 3 };
constexpr int LEAVE_CHECK_MS = 150;
constexpr int WORK_CHECK_MS = 200;  // an armed tip looks this often whether the work has ended
constexpr int POINTER_GAP_BELOW = 22, POINTER_GAP_BESIDE = 16;

HWND Tip_window;
Tooltip_state Tip_state = TIP_IDLE;
HWND Owner;
uint32_t Item, Tag;
int Auto_hide_seconds = 0;  // a hover tip stays until cleared (no setting chooses otherwise yet)
// A copy, because the owner's text need only last until the tip is shown, while WM_PAINT can come
// at a later time.
std::string Tip_text;
uintptr_t Graph_source = 0;           // the shown tip's graph (0: a text tip)
Tooltip_graph_painter Graph_painter = nullptr;

bool register_tip_class() {
    if (mw_find_class("Kestro_tooltip", nullptr)) return true;
    tagKestroWNDCLASS record{};
    record.lpszClassName = "Kestro_tooltip";
    record.lpfnWndProc = vtooltip_proc;
    // Windows takes a system colour as a class brush when it is given as the colour's index plus
    // one.
    record.hbrBackground = COLOR_INFOBK + 1;
    return KestroRegisterClass(&record) != 0;
}

HWND make_window() {
    // KestroIsWindow catches a handle whose window has been destroyed, in which case a new one is
    // made.
    if (Tip_window && KestroIsWindow(Tip_window)) return Tip_window;
    if (!register_tip_class()) return nullptr;
    // A window of its own (no parent): its place is in screen coordinates.
    Tip_window = KestroCreateWindowEx(0, "Kestro_tooltip", "", WS_POPUP | WS_BORDER, 0, 0, 10, 10, nullptr, 0, nullptr,
                                  nullptr);
    return Tip_window;
}

// Without a device context the size is 0 by 0, and tooltip_size still adds its margins to it.
SIZE measure(const std::string &text) {
    SIZE size{0, 0};
    HDC dc = KestroGetDC(Tip_window);
    if (!dc) return size;
    text_extent(dc, text.c_str(), (int)text.size(), &size);
    KestroReleaseDC(Tip_window, dc);
    return size;
}

int screen_dpi(int axis) {
    HDC dc = KestroGetDC(Tip_window);
    if (!dc) return 96;
    int dpi = KestroGetDeviceCaps(dc, axis);
    KestroReleaseDC(Tip_window, dc);
    return dpi > 0 ? dpi : 96;
}

// The owner and every window it stands in are shown: a hidden window (the
// main window under an application screen) has no tip, wherever the
// pointer rests.
bool owner_shown(HWND owner) {
    for (HWND w = owner; w; w = KestroGetParent(w))
        if (!KestroIsWindowVisible(w)) return false;
    return owner != nullptr;
}

bool pointer_inside(HWND owner) {
    RECT r{};
    POINT p{};
    if (!owner_shown(owner) || !KestroGetWindowRect(owner, &r)) return false;
    KestroGetCursorPos(&p);
    // Both positions are in screen coordinates, and the right and bottom edges count as inside.
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// A hover tip stands while the pointer rests on its owner and no box stands
// in front: the owner's window is the active one, or another of the
// program's frames is (a diagram in front of the tools column). A dialog
// opened over it, or another program activated, takes the tip away.
bool hover_may_stand(HWND owner) {
    return pointer_inside(owner) && (kestro_window_activated(owner) || kestro_frame_active_without_dialog());
}

// Leaves Tip_state alone; the caller sets the state that follows.
void hide() {
    if (!Tip_window) return;
    KestroKillTimer(Tip_window, LEAVE_TIMER);
    KestroShowWindow(Tip_window, SW_HIDE);
}

void paint_tip(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    RECT client{};
    KestroGetClientRect(window, &client);
    tooltip_draw(dc, client.right, client.bottom);
    KestroEndPaint(window, &ps);
}

}  // namespace

void tooltip_draw(HDC dc, int width, int height) {
    fill_solid(dc, 0, 0, width, height, KestroGetSysColor(COLOR_INFOBK));
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, RGB(0, 0, 0));
    // The painter is tested again here because it can be replaced by null after a graph tip was
    // shown; the text is drawn then.
    if (Graph_source && Graph_painter)
        Graph_painter(dc, Graph_source, width, height);
    else
        text_out(dc, 2, 1, Tip_text.c_str(), (int)Tip_text.size());
}

void set_tooltip_graph_painter(Tooltip_graph_painter painter) { Graph_painter = painter; }

// At 96 dots per inch this gives 240 by 144 pixels.
Tooltip_size tooltip_graph_size(int dpi_x, int dpi_y) { return Tooltip_size{dpi_x * 250 / 100, dpi_y * 150 / 100}; }

HWND tooltip_window() { return Tip_window; }
Tooltip_state tooltip_state() { return Tip_state; }

Tooltip_size tooltip_size(int text_width, int text_height, bool wrap) {
    Tooltip_size s{text_width + 4, text_height + 2};
    // A text of 600 by 16 gives 604 by 18, which is over ten times as wide as high. 604 / 18 is
    // 33, 33 / 10 is 3, and the root of 3 cut to 1, plus 1, makes 2 lines. The height becomes 34
    // and the width 300 * 125 / 100 = 375, the extra leaving room for uneven line breaks.
    if (wrap && s.height > 0 && s.width > 10 * s.height) {
        int lines = (int)sqrt((double)((s.width / s.height) / 10)) + 1;
        s.height = lines * text_height + 2;
        s.width = lines <= 2 && text_width <= 200 ? (text_width / lines) * 140 / 100 : (text_width / lines) * 125 / 100;
    }
    return s;
}

POINT tooltip_place(POINT p, Tooltip_size size, POINT pointer, bool above, bool beside, int screen_w, int screen_h) {
    if (!beside) {
        // A tip that would end left of the pointer is moved right until its edge meets it: with
        // the pointer at 100, a 40 wide tip at 50 goes to 60.
        if (p.x + size.width < pointer.x) p.x = pointer.x - size.width;
        if (!above) {
            if (p.y < pointer.y + POINTER_GAP_BELOW) p.y = pointer.y + POINTER_GAP_BELOW;
        } else {
            // For a tip above, the answered y is its bottom edge.
            p.y -= size.height;
        }
    } else if (p.x < pointer.x + POINTER_GAP_BESIDE) {
        p.x = pointer.x + POINTER_GAP_BESIDE;
    }
    // The screen limits come last, so they win over the distances kept from the pointer.
    if (p.x + size.width > screen_w) p.x = screen_w - size.width;
    if (p.y + size.height > screen_h) p.y = screen_h - size.height;
    return p;
}

void vtooltip_arm(HWND window, uint32_t item, uint32_t tag) {
    // Repeated reports of the same item change nothing, so moving the mouse within an item neither
    // restarts the delay nor shows the tip again.
    if (window == Owner && item == Item && item) return;
    // A new tag with a new item puts the state back to idle, so the tip waits out the full delay
    // even if the last one had left the state quick.
    if (item && tag != Tag && (window != Owner || item != Item)) vtooltip_clear(0);
    // Idle or armed: each new item starts the delay afresh, and item 0 cancels it.
    if (Tip_state < TIP_QUICK) {
        if (Tip_window) KestroKillTimer(Tip_window, DELAY_TIMER);
        // Armed while work is under way too: the tip waits for the work's
        // end, where a pointer resting on its item meanwhile would get none.
        if (item && make_window()) {
            KestroSetTimer(Tip_window, DELAY_TIMER, TOOLTIP_DELAY_MS, nullptr);
            Tip_state = TIP_ARMED;
        } else {
            Tip_state = TIP_IDLE;
        }
    } else if (Tip_state != TIP_EXPLICIT || item) {
        Owner = window;
        Item = item;
        _vtooltip_show(window, item, nullptr);
    }
    // Recorded even when nothing is shown, since the delay timer reads them later and the next
    // call compares against them.
    Owner = window;
    Item = item;
    if (item) Tag = tag;
}

void _vtooltip_show(HWND owner, uint32_t item, const char *text) {
    if (!make_window() || !owner) return;
    RECT owner_rect{};
    KestroGetWindowRect(owner, &owner_rect);
    POINT pointer{};
    KestroGetCursorPos(&pointer);
    Tooltip_request request{};
    request.item = item;
    if (!text) {
        if (!hover_may_stand(owner) || !item) {
            // vtooltip_clear sets the state to idle, so the old one is kept to choose what
            // follows: an armed tip that lost its pointer ends idle, while the others end quick.
            Tooltip_state was = Tip_state;
            vtooltip_clear(0);
            Tip_state = was == TIP_ARMED ? TIP_IDLE : TIP_QUICK;
            return;
        }
        // The call is synchronous, so the owner can fill in this local request before it returns.
        if (KestroSendMessage(owner, TOOLTIP_REQUEST, 0, (LPARAM)&request) == 0) request.text = nullptr;
    } else {
        request.text = text;
        request.x = 0;
        request.y = owner_rect.bottom - owner_rect.top;
    }
    if (Tip_state == TIP_HOVER) KestroKillTimer(Tip_window, HIDE_TIMER);
    const bool graph = request.graph && request.graph_source && Graph_painter;
    // With nothing to show, the old hover tip goes, and the state stays quick so that the next
    // item needs no delay.
    if (!graph && (!request.text || !*request.text)) {
        if (Tip_state == TIP_HOVER) hide();
        Tip_state = TIP_QUICK;
        return;
    }
    Tip_text = request.text ? request.text : "";
    Graph_source = graph ? request.graph_source : 0;
    Tooltip_size size{};
    if (graph) {
        size = tooltip_graph_size(screen_dpi(LOGPIXELSX), screen_dpi(LOGPIXELSY));
    } else {
        SIZE measured = measure(Tip_text);
        size = tooltip_size(measured.cx, measured.cy, request.wrap != 0);
    }
    POINT at{request.x, request.y};
    // The answer is in client coordinates, while the pointer and the window's place are in screen
    // coordinates.
    KestroClientToScreen(owner, &at);
    at = tooltip_place(at, size, pointer, request.above != 0, request.beside != 0,
                       KestroGetSystemMetrics(SM_CXFULLSCREEN), KestroGetSystemMetrics(SM_CYFULLSCREEN));
    KestroSetWindowPos(Tip_window, nullptr, at.x, at.y, size.width, size.height, SWP_NOZORDER);
    vwx_set_window_text(Tip_window, Tip_text.c_str());
    // Shown without activation: the owner's window must stay the active one, or the leave check
    // would take the tip down.
    KestroShowWindow(Tip_window, SW_SHOWNA);
    KestroInvalidateRect(Tip_window, nullptr, 1);
    Owner = owner;
    Item = item;
    if (!text) {
        if (Auto_hide_seconds) KestroSetTimer(Tip_window, HIDE_TIMER, (UINT)Auto_hide_seconds * 1000, nullptr);
        // The owner is not given the mouse: the tip watches the pointer and
        // goes when it leaves the owner or the owner's window is no longer
        // the active one.
        KestroSetTimer(Tip_window, LEAVE_TIMER, LEAVE_CHECK_MS, nullptr);
        Tip_state = TIP_HOVER;
    } else {
        // It goes when its window is no longer the active one.
        KestroSetTimer(Tip_window, LEAVE_TIMER, LEAVE_CHECK_MS, nullptr);
        Tip_state = TIP_EXPLICIT;
    }
}

int tooltip_clear_for(Tooltip_state state, UINT message) {
    if (state == TIP_IDLE) return 0;
    // The range starts just above WM_MOUSEMOVE, so moving the mouse does not clear a tip.
    const bool button = (message >= WM_LBUTTONDOWN && message <= WM_MOUSEWHEEL) || message == WM_MOUSEHWHEEL ||
                        (message >= 161 && message <= 169);
    if (button) return 1;
    const bool key = message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
    return key && state != TIP_EXPLICIT ? 2 : 0;
}

// Without forget, Owner and Item stay, and vtooltip_arm ignores further reports of that item: a
// dismissed tip does not come back while the mouse rests there. With forget, the same item can be
// armed again.
void vtooltip_clear(int forget) {
    switch (Tip_state) {
    case TIP_EXPLICIT: hide(); break;
    case TIP_HOVER:
        if (Tip_window) KestroKillTimer(Tip_window, HIDE_TIMER);
        hide();
        break;
    case TIP_ARMED:
        if (Tip_window) KestroKillTimer(Tip_window, DELAY_TIMER);
        break;
    default: break;
    }
    if (forget) {
        Owner = nullptr;
        Item = 0;
    }
    Tip_state = TIP_IDLE;
}

LRESULT vtooltip_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT:
        paint_tip(window);
        return 0;
    case WM_ERASEBKGND:
        // Claims the erase as done, since tooltip_draw fills the whole client area; erasing first
        // would make it flicker.
        return 1;
    case WM_TIMER:
        if (wparam == DELAY_TIMER) {
            // Windows timers repeat until killed, and the delay must fire once.
            KestroKillTimer(window, DELAY_TIMER);
            // While work goes on, the tip stays armed and looks again at the shorter interval.
            if (Tip_state == TIP_ARMED && EV.work_count) {
                KestroSetTimer(window, DELAY_TIMER, WORK_CHECK_MS, nullptr);
                return 0;
            }
            if (Tip_state != TIP_IDLE && Owner) _vtooltip_show(Owner, Item, nullptr);
        } else if (wparam == LEAVE_TIMER) {
            if (Tip_state == TIP_HOVER && !hover_may_stand(Owner)) {
                vtooltip_clear(0);
                // Set after the clear, which ends in idle: a hover tip that the pointer left makes
                // the next one quick, but an explicit tip ends idle.
                Tip_state = TIP_QUICK;
            } else if (Tip_state == TIP_EXPLICIT && !kestro_window_activated(Owner)) {
                vtooltip_clear(0);
            }
        } else {
            vtooltip_clear(0);
        }
        return 0;
    case WM_DESTROY:
        // Dropping the handle lets make_window create a new window next time.
        if (window == Tip_window) Tip_window = nullptr;
        return 0;
    default:
        break;
    }
    return KestroDefWindowProc(window, message, wparam, lparam);
}
