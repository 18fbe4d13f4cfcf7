// The long list window. See long_list_window.h.
#include "shell/long_list_window.h"

#include <string.h>

#include <algorithm>

#include "runtime/utf8.h"
#include "winapi/winapi_gdi.h"

namespace {

// Runs a scrolling list control: the window procedure keeps one heap record per window and hands
// input, painting and the list's own messages to helpers that work on it. The longlist_ functions
// hold the items and selection; the code here turns their results into pixels, scroll bar
// positions and notifications to the parent. A helper that alters items, selection or top row
// usually ends in changed(), which resets the scroll bar and has the window repainted. A press
// captures the mouse, and later moves select, drag or start the scroll timers until the button is
// released.
constexpr uintptr_t TIMER_DOWN = 1, TIMER_UP = 2;
constexpr UINT TIMER_MS = 25, WM_GETDLGCODE = 135;
constexpr int IDC_CROSS = 32515;
// The rows stand inside the list's one-pixel frame.
constexpr int FRAME = 1;

struct Long_list_window {
    Long_list list;
    // Handed in by WM_SETFONT and not deleted here; null stands for the system font.
    HFONT font = nullptr;
    int row_height = 16;
    bool changed = false;  // the selection moved under the mouse, told on release
    bool focused = false;
};

// Only one list holds the mouse at a time.
HWND Tracking = nullptr;

// Window long 0 is zero until WM_CREATE stores the record and again once WM_DESTROY clears it, so
// callers must expect null.
Long_list_window *record_of(HWND window) { return window ? (Long_list_window *)KestroGetWindowLong(window, 0) : nullptr; }

// Measures a "W" in the font; the height stays 16 when there is no device context or the measuring
// fails.
int row_height_of(HWND window, HFONT font) {
    int height = 16;
    if (HDC dc = KestroGetDC(window)) {
        HGDIOBJ old = KestroSelectObject(dc, font ? (HGDIOBJ)font : KestroGetStockObject(SYSTEM_FONT));
        SIZE size{};
        if (KestroGetTextExtentPoint32(dc, L"W", 1, &size) && size.cy > 0) height = size.cy;
        KestroSelectObject(dc, old);
        KestroReleaseDC(window, dc);
    }
    return height;
}

// Must follow every change of client height or row height. A client height of 162 leaves 160
// pixels for rows once the frame's top and bottom lines are taken off.
void set_rows(HWND window, Long_list_window *r) {
    RECT client{};
    KestroGetClientRect(window, &client);
    longlist_set_rows(&r->list, client.bottom - 2 * FRAME, r->row_height);
}

// The scroll bar of a list of max items, page of them in view: positions
// past 32000 are divided down; a page that holds every item hides it.
void set_scroll_range(HWND window, int max, int page, int position) {
    // With 100 items and a page of 20, position 95 is pulled back to 80, the last one that still
    // fills the page.
    if (page > 0 && position > max - page) position = std::max(0, max - page);
    if (page >= max) {
        vwx_set_scrollbar(window, SB_VERT, 0, 0, 0, 0, 1);
        return;
    }
    // All three values shrink by the same factor, so the thumb keeps its place. With a factor of
    // 4, position 50000 of 100000 becomes 12500 of 25000. A small page could divide down to 0,
    // hence the minimum of 1.
    const int f = scroll_factor(max);
    vwx_set_scrollbar(window, SB_VERT, position / f, std::max(1, page / f), 0, max / f, 1);
}

// The stale mark is cleared before the bar is set, so a mark made during that call is not lost.
void update_scroll(HWND window, Long_list_window *r) {
    r->list.scroll_stale = false;
    set_scroll_range(window, longlist_count(&r->list), r->list.full_rows, r->list.top);
}

// Keys, typed characters and drops pass notify as true. Messages to the list pass false, and mouse
// selection does too because release() tells the parent later.
void changed(HWND window, Long_list_window *r, bool notify) {
    update_scroll(window, r);
    KestroInvalidateRect(window, nullptr, 1);
    if (notify) post_button_message(window, LLN_SELECTION);
}

void paint_long_list(HWND window, Long_list_window *r) {
    PAINTSTRUCT ps{};
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    // Catches changes that marked the scroll bar stale without going through changed().
    if (r->list.scroll_stale) update_scroll(window, r);
    RECT client{};
    KestroGetClientRect(window, &client);
    // WM_ERASEBKGND erases nothing, so the whole background has to be filled here.
    HBRUSH back = KestroCreateSolidBrush(KestroGetSysColor(COLOR_WINDOW));
    KestroFillRect(dc, &client, back);
    KestroDeleteObject(back);
    KestroSelectObject(dc, r->font ? (HGDIOBJ)r->font : KestroGetStockObject(SYSTEM_FONT));
    KestroSetBkMode(dc, TRANSPARENT);
    // During a drag -1 matches no row, so neither the highlight band nor the focus outline is
    // drawn.
    const int current = r->list.dragging ? -1 : longlist_current(&r->list);
    std::string text;
    for (int row = 0; row < r->list.visible_rows; row++) {
        const int item = r->list.top + row;
        // A list shorter than the window ends the loop here, at the first row without an item.
        if (!longlist_text(&r->list, item, &text)) break;
        const int y = row * r->row_height + FRAME;
        const bool selected = item == r->list.selection;
        // The band needs the item to be both current and selected; a current item that is not
        // selected gets only the dotted outline, and that only with the focus.
        if (item == current && selected) {
            RECT band{FRAME, y, client.right - FRAME, y + r->row_height};
            HBRUSH high = KestroCreateSolidBrush(KestroGetSysColor(COLOR_HIGHLIGHT));
            KestroFillRect(dc, &band, high);
            KestroDeleteObject(high);
        }
        KestroSetTextColor(dc, KestroGetSysColor(item == current && selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        std::wstring w = wide_text(text.c_str());
        KestroTextOut(dc, FRAME + 1, y, w.c_str(), (int)w.size());
        if (item == current && r->focused) {
            HPEN dots = KestroCreatePen(PS_DOT, 1, KestroGetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            HGDIOBJ old_pen = KestroSelectObject(dc, dots);
            // Without the null brush the rectangle would be filled and cover the text just drawn.
            HGDIOBJ old_brush = KestroSelectObject(dc, KestroGetStockObject(NULL_BRUSH));
            KestroRectangle(dc, FRAME, y, client.right - FRAME, y + r->row_height);
            KestroSelectObject(dc, old_pen);
            KestroSelectObject(dc, old_brush);
            KestroDeleteObject(dots);
        }
    }
    // The list's own frame (the window has none of the window layer's).
    HPEN frame = KestroCreatePen(PS_SOLID, 1, KestroGetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old_pen = KestroSelectObject(dc, frame);
    HGDIOBJ old_brush = KestroSelectObject(dc, KestroGetStockObject(NULL_BRUSH));
    // Drawn after the rows, so a bottom row that is cut off cannot cover the frame line.
    KestroRectangle(dc, 0, 0, client.right, client.bottom);
    KestroSelectObject(dc, old_pen);
    KestroSelectObject(dc, old_brush);
    KestroDeleteObject(frame);
    KestroEndPaint(window, &ps);
}

// With 100 items and 20 full rows, top stops at 80; with 5 items the limit of -15 is raised to 0.
// An unchanged top returns early, and timer() sees from it that the end is reached.
void scroll_to(HWND window, Long_list_window *r, int top) {
    const int n = longlist_count(&r->list);
    top = std::max(0, std::min(top, n - r->list.full_rows));
    if (top == r->list.top) return;
    r->list.top = top;
    changed(window, r, false);
}

void vscroll(HWND window, Long_list_window *r, WPARAM wparam) {
    const int n = longlist_count(&r->list), full = r->list.full_rows;
    switch (wparam & 0xFFFF) {
    case SB_LINEDOWN: scroll_to(window, r, r->list.top + 1); break;
    case SB_LINEUP: scroll_to(window, r, r->list.top - 1); break;
    // A page step keeps one row in view: with 20 full rows, top goes from 0 to 19, and the former
    // last row becomes the first.
    case SB_PAGEDOWN: scroll_to(window, r, std::min(r->list.top + full - 1, n - full)); break;
    case SB_PAGEUP: scroll_to(window, r, std::max(r->list.top - full + 1, 0)); break;
    case SB_THUMBPOSITION:
    // The bar works in divided-down positions, so the item count goes along to turn the thumb's
    // position into an item.
    case SB_THUMBTRACK: scroll_to(window, r, scrposfromwl(wparam, n)); break;
    default: break;
    }
}

// The item under a point of the client area (-1 none).
int item_at(const Long_list_window *r, int y) {
    const int n = longlist_count(&r->list);
    if (n == 0) return -1;
    // With top 10 and rows of 16 pixels, y 40 gives 39 / 16 = 2, thus item 12. Points above the
    // rows give the top item, points below the last item give the last.
    return std::min(r->list.top + std::max(0, y - FRAME) / std::max(1, r->row_height), n - 1);
}

void stop_tracking(HWND window) {
    KestroKillTimer(window, TIMER_DOWN);
    KestroKillTimer(window, TIMER_UP);
    // WM_DESTROY comes here too, perhaps while another list holds the mouse; only the tracking
    // list lets the capture go.
    if (Tracking == window) {
        Tracking = nullptr;
        KestroReleaseCapture();
    }
}

// A press selects the item under it; a move while the button is held
// selects the item it reaches, or in a list that may be reordered drags
// the selected item.
void mouse_move(HWND window, Long_list_window *r, int y, bool press) {
    RECT client{};
    KestroGetClientRect(window, &client);
    const int n = longlist_count(&r->list);
    // Above or below the list the list scrolls on a timer.
    if (y < 0 && r->list.top > 0) KestroSetTimer(window, TIMER_UP, TIMER_MS, nullptr);
    else KestroKillTimer(window, TIMER_UP);
    // With ten full rows of 16 pixels the downward timer starts at y 161, and only while items
    // remain below the view.
    if (y >= r->list.full_rows * r->row_height + FRAME && r->list.top + r->list.full_rows < n)
        KestroSetTimer(window, TIMER_DOWN, TIMER_MS, nullptr);
    else KestroKillTimer(window, TIMER_DOWN);
    // A drag needs only the timers from the moves; release() works out where the item lands.
    if (r->list.dragging) return;
    // A press is left out so that it selects the item under it first; the drag begins once the
    // pointer reaches another item.
    if (!press && r->list.reorderable && r->list.selection >= 0 && item_at(r, y) != r->list.selection) {
        if (longlist_drag_start(&r->list)) {
            KestroSetCursor(window, KestroLoadCursor(nullptr, IDC_CROSS));
            KestroInvalidateRect(window, nullptr, 1);
        }
        // Returns even when no drag could start, so the selection does not follow the mouse in
        // this case.
        return;
    }
    // A pointer outside the window is pulled to its edge: in a client area 162 high, y 300 counts
    // as 161.
    const int item = item_at(r, std::max(0, std::min(y, (int)client.bottom - 1)));
    if (item >= 0 && item != r->list.selection && change_ll_selection(&r->list, item)) {
        // Remembered so that release() posts one notification, however many items the pointer
        // crossed.
        r->changed = true;
        changed(window, r, false);
    }
}

void release(HWND window, Long_list_window *r, int x, int y) {
    stop_tracking(window);
    if (r->list.dragging) {
        RECT client{};
        KestroGetClientRect(window, &client);
        const bool inside = x >= 0 && y >= 0 && x < client.right && y < client.bottom;
        int place = -1;
        if (inside) {
            // Half a row is added to find the nearest gap between rows. With rows of 16, y 20
            // gives (19 + 8) / 16 = 1 and y 30 gives 37 / 16 = 2; with top 5 these are places 6
            // and 7. A place equal to the item count is the end of the list.
            int row = std::min((y - FRAME + r->row_height / 2) / std::max(1, r->row_height), r->list.full_rows);
            place = std::min(row + r->list.top, longlist_count(&r->list));
        }
        longlist_drag_drop(&r->list, place);
        // The parent is told after each drop, including one outside the window, where place is -1.
        changed(window, r, true);
        return;
    }
    if (r->changed) {
        r->changed = false;
        post_button_message(window, LLN_SELECTION);
    }
}

void timer(HWND window, Long_list_window *r, uintptr_t id) {
    const int before = r->list.top;
    scroll_to(window, r, r->list.top + (id == TIMER_DOWN ? 1 : -1));
    // An unmoved top means the list is at its end, so the timer stops itself.
    if (r->list.top == before) {
        KestroKillTimer(window, id);
        return;
    }
    // The selection follows the edge row, except while an item is dragged.
    if (!r->list.dragging) {
        // After scrolling down to top 31 with ten full rows the edge is item 40; after scrolling
        // up it is the top item itself.
        const int edge = id == TIMER_DOWN ? r->list.top + r->list.full_rows - 1 : r->list.top;
        if (change_ll_selection(&r->list, edge)) {
            r->changed = true;
            changed(window, r, false);
        }
    }
}

// Answers the list's own messages and gives -2 for others, which longlist_proc then passes to the
// default handling. No message handled here may therefore use -2 as its answer.
LRESULT list_message(HWND window, Long_list_window *r, UINT message, WPARAM wparam, LPARAM lparam) {
    Long_list &l = r->list;
    auto text_of = [](LPARAM p) { return p ? (const char *)p : ""; };
    switch (message) {
    case LL_APPEND:
        if (!longlist_append(&l, text_of(lparam))) return -1;
        // The window starts disabled and LL_RESET disables it again, so adding an item has to
        // enable it.
        KestroEnableWindow(window, 1);
        changed(window, r, false);
        return longlist_count(&l) - 1;
    case LL_DELETE:
        if (!longlist_delete(&l, (int)wparam)) return -1;
        changed(window, r, false);
        return longlist_count(&l);
    case LL_FIND:
    case LL_FIND_NEXT: return longlist_find_prefix(&l, (int)wparam, text_of(lparam));
    case LL_COUNT: return longlist_count(&l);
    case LL_GET_SELECTION: return l.selection;
    case LL_GET_TEXT:
    case LL_GET_TEXT_LENGTH: {
        std::string text;
        if (!longlist_text(&l, (int)wparam, &text)) return -1;
        // The caller's buffer must hold the text and its ending zero, one byte more than
        // LL_GET_TEXT_LENGTH answers.
        if (message == LL_GET_TEXT && lparam) memcpy((char *)lparam, text.c_str(), text.size() + 1);
        return (LRESULT)text.size();
    }
    case LL_INSERT:
        if (!longlist_insert(&l, (int)wparam, text_of(lparam))) return -1;
        KestroEnableWindow(window, 1);
        changed(window, r, false);
        return (LRESULT)wparam;
    case LL_RESET:
        fill_longlist(&l, nullptr, 0);
        KestroEnableWindow(window, 0);
        changed(window, r, false);
        return 0;
    case LL_SET_SELECTION: {
        const int index = (int)(intptr_t)wparam;
        if (index < 0) {
            // The anchor keeps the last real selection; a second -1 in a row leaves it alone.
            if (l.selection >= 0) l.anchor = l.selection;
            l.selection = -1;
        } else {
            change_ll_selection(&l, index);
        }
        changed(window, r, false);
        return l.selection;
    }
    case LL_FILL: {
        const bool done = fill_longlist(&l, (const char *const *)lparam, (int)wparam);
        KestroEnableWindow(window, 1);
        changed(window, r, false);
        return done ? longlist_count(&l) : 0;
    }
    case LL_GET_ORDER:
        // Without an order nothing is written and the answer is 0; otherwise the buffer needs one
        // 32-bit word per entry of the order.
        if (l.order.empty() || !lparam) return 0;
        memcpy((uint32_t *)lparam, l.order.data(), l.order.size() * sizeof(uint32_t));
        return (LRESULT)l.order.size();
    case LL_ROW_Y: {
        // With top 10 and rows of 16, item 12 is at 2 * 16 + 1 = 33. Items above the view answer
        // as the first row, items below it as the row after the visible ones.
        const int row = std::max(0, std::min((int)wparam - l.top, l.visible_rows));
        return row * r->row_height + FRAME;
    }
    default: return -2;
    }
}

}  // namespace

void post_button_message(HWND control, int code) {
    HWND parent = KestroGetParent(control);
    if (!parent) return;
    const WPARAM id = (WPARAM)(KestroGetWindowLong(control, GWL_ID) & 0xFFFF);
    // Posted, not sent, so the parent acts after the list has finished with the current message.
    // Control 5 with LLN_CHOSEN gives wParam 0x043E0005.
    KestroPostMessage(parent, WM_COMMAND, id | ((WPARAM)(uint16_t)code << 16), (LPARAM)control);
}

LRESULT longlist_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Long_list_window *r = record_of(window);
    if (message == WM_CREATE) {
        r = new Long_list_window;
        r->list.reorderable = (KestroGetWindowLong(window, GWL_STYLE) & LLS_REORDER) != 0;
        r->row_height = row_height_of(window, nullptr);
        // Stored before the window is disabled below, so a message arriving during that call finds
        // the record.
        KestroSetWindowLong(window, 0, (LRESULT)r);
        set_rows(window, r);
        // Disabled until it is filled.
        KestroEnableWindow(window, 0);
        return 0;
    }
    if (!r) return KestroDefWindowProc(window, message, wparam, lparam);
    // The halves are signed: while the mouse is captured, a pointer above or left of the window
    // gives negative values, 0xFFFB being -5.
    const int x = (int16_t)(lparam & 0xFFFF), y = (int16_t)((lparam >> 16) & 0xFFFF);
    switch (message) {
    case WM_DESTROY:
        stop_tracking(window);
        // Cleared before the delete, so a later message finds null and goes to the default
        // handling.
        KestroSetWindowLong(window, 0, 0);
        delete r;
        return 0;
    case WM_SETFONT:
        r->font = (HFONT)wparam;
        r->row_height = row_height_of(window, r->font);
        set_rows(window, r);
        KestroInvalidateRect(window, nullptr, 1);
        return 0;
    case WM_GETDLGCODE: return 0x81;  // arrow keys and characters
    case WM_SIZE: set_rows(window, r); KestroInvalidateRect(window, nullptr, 1); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint_long_list(window, r); return 0;
    case WM_VSCROLL: vscroll(window, r, wparam); return 0;
    case WM_MOUSEWHEEL:
        // One wheel notch of 120 moves three rows; a positive turn lowers top and so scrolls up.
        scroll_to(window, r, r->list.top - (int16_t)((wparam >> 16) & 0xFFFF) / 40);
        return 0;
    case WM_KEYDOWN:
        switch ((int)wparam) {
        case VK_RETURN: post_button_message(window, LLN_CHOSEN); return 0;
        case KEY_HOME: case KEY_END: case KEY_PAGE_DOWN: case KEY_PAGE_UP: case VK_DOWN: case VK_LEFT: case VK_UP:
        case VK_RIGHT:
            if (longlist_key(&r->list, (int)wparam)) changed(window, r, true);
            return 0;
        default:
            // Other keys become characters: a name typed selects the entry it begins.
            return KestroDefWindowProc(window, message, wparam, lparam);
        }
    case WM_CHAR: {
        // Control characters and the space are dropped and never reach the search.
        if (wparam < 33) return 0;
        char typed[8] = {};
        unicode_to_utf8((int)wparam, typed);
        const int found = longlist_find_typed(&r->list, typed);
        if (found >= 0 && change_ll_selection(&r->list, found)) changed(window, r, true);
        return 0;
    }
    case WM_LBUTTONDOWN:
        KestroSetFocus(window);
        Tracking = window;
        KestroSetCapture(window);
        mouse_move(window, r, y, true);
        return 0;
    case WM_MOUSEMOVE:
        if (Tracking == window) mouse_move(window, r, y, false);
        return 0;
    case WM_LBUTTONUP:
        if (Tracking == window || r->list.dragging) release(window, r, x, y);
        return 0;
    case WM_LBUTTONDBLCLK: post_button_message(window, LLN_CHOSEN); return 0;
    case WM_TIMER: timer(window, r, (uintptr_t)wparam); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        r->focused = message == WM_SETFOCUS;
        post_button_message(window, r->focused ? LLN_SET_FOCUS : LLN_KILL_FOCUS);
        KestroInvalidateRect(window, nullptr, 1);
        return 0;
    default: {
        LRESULT answer = list_message(window, r, message, wparam, lparam);
        return answer != -2 ? answer : KestroDefWindowProc(window, message, wparam, lparam);
    }
    }
}

bool register_longlist_class() {
    // Looking the class up first lets callers repeat the call without registering it twice.
    if (mw_find_class("Kestro_longlist", nullptr)) return true;
    tagKestroWNDCLASS record{};
    record.lpszClassName = "Kestro_longlist";
    record.lpfnWndProc = longlist_proc;
    record.hbrBackground = COLOR_WINDOW + 1;
    return KestroRegisterClass(&record) != 0;
}

// The pointers lead into texts and last only for this call, which is enough because
// KestroSendMessage returns after the list has handled the message.
void fill_longlist(HWND list, const std::vector<std::string> &texts) {
    std::vector<const char *> pointers;
    pointers.reserve(texts.size());
    for (const std::string &t : texts) pointers.push_back(t.c_str());
    KestroSendMessage(list, LL_FILL, (WPARAM)pointers.size(), (LPARAM)pointers.data());
}

// Asks for the length first, then reads into a buffer with one extra byte for the ending zero,
// which the resize drops. A bad index gives an empty string, just as an empty item does.
std::string longlist_item(HWND list, int index) {
    const LRESULT n = KestroSendMessage(list, LL_GET_TEXT_LENGTH, (WPARAM)index, 0);
    if (n < 0) return std::string();
    std::string text((size_t)n + 1, '\0');
    KestroSendMessage(list, LL_GET_TEXT, (WPARAM)index, (LPARAM)&text[0]);
    text.resize((size_t)n);
    return text;
}

// The pointer leads into the window's own record and is valid only until the window is destroyed.
const Long_list *longlist_of(HWND list) {
    Long_list_window *r = record_of(list);
    return r ? &r->list : nullptr;
}
