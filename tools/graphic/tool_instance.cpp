// Tool instances, their lock, and the wrapper window with its button strip.
#include "tools/graphic/tool_instance.h"

#include <string.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <functional>
#include <vector>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "shell/tooltips.h"
#include "tools/graphic/dc_replay.h"
#include "tools/graphic/graph_wip.h"
#include "tools/graphic/text_window.h"
#include "tools/graphic/tools_window.h"

namespace {

// The cascade position of the last new tool window (the first one comes at
// the top).
int Cascade_x = 0, Cascade_y = -20;
// The strip button pressed (item code), and its wrapper.
HWND Pressed_wrapper = nullptr;
int Pressed_item = 0;

// Glyphs of the strip buttons: close, keep (a pin), print, copy, export.
const char *const Button_glyphs[5] = {"x", "K", "P", "C", "E"};

// The tool window the wrapper holds: its child window. A box or dialog that
// stands over the wrapper is owned by it (listed among its children too),
// and is never sized into its place.
HWND child_of(HWND wrapper) {
    for (HWND c = KestroGetWindow(wrapper, GW_CHILD); c; c = KestroGetWindow(c, GW_HWNDNEXT))
        if (KestroGetWindowLong(c, GWL_STYLE) & WS_CHILD) return c;
    return nullptr;
}

// The strip's font: small and bold, for the button letters and the title.
HFONT strip_font() {
    tagKestroLOGFONT small{};
    small.lfHeight = 11;
    small.lfWeight = 700;
    strcpy(small.lfFaceName, "Sans");
    return KestroCreateFontIndirect(&small);
}

// The wrapper's title cut to the strip's room, measured in the dc's font.
std::string shown_title(HWND wrapper, HDC dc) {
    RECT client{};
    KestroGetClientRect(wrapper, &client);
    char title[256] = {};
    get_window_text(wrapper, title, sizeof title);
    const Toolwrap_layout lay = toolwrap_layout(client.right);
    return toolwrap_title_fit(title, lay.title_right - lay.title_left, [&](const std::string &text) {
        SIZE size{};
        std::wstring wide = wide_text(text.c_str());
        KestroGetTextExtentPoint32(dc, wide.c_str(), (int)wide.size(), &size);
        return (int)size.cx;
    });
}

void draw_strip(HWND wrapper, HDC dc) {
    RECT client{};
    KestroGetClientRect(wrapper, &client);
    Tool_instance *t = tool_of_window(child_of(wrapper));
    bool kept = t && t->keep;
    HBRUSH face = KestroCreateSolidBrush(KestroGetSysColor(COLOR_BTNFACE));
    HBRUSH caption = KestroCreateSolidBrush(KestroGetSysColor(COLOR_INACTIVECAPTION));
    KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
    KestroSelectObject(dc, caption);
    KestroRectangle(dc, 0, 0, client.right + 1, TOOL_STRIP + 1);
    KestroSelectObject(dc, face);
    KestroRectangle(dc, 0, 0, 5 * TOOL_STRIP + 1, TOOL_STRIP + 1);
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
    HPEN shadow = KestroCreatePen(PS_SOLID, 1, KestroGetSysColor(COLOR_BTNSHADOW));
    HFONT glyph_font = strip_font();
    if (glyph_font) KestroSelectObject(dc, glyph_font);
    for (int i = 0; i < 5; i++) {
        if (!toolwrap_command(i, kept)) continue;
        int x = TOOL_STRIP * i;
        bool pressed = Pressed_wrapper == wrapper && Pressed_item == 2 + i;
        KestroSelectObject(dc, shadow);
        KestroSelectObject(dc, KestroGetStockObject(NULL_BRUSH));
        KestroRectangle(dc, x, 0, x + TOOL_STRIP, TOOL_STRIP);
        const char *glyph = i == 1 && kept ? "R" : Button_glyphs[i];
        SIZE size{};
        text_extent(dc, glyph, 1, &size);
        const int shift = pressed ? 1 : 0;
        text_out(dc, x + (TOOL_STRIP - size.cx) / 2 + shift, (TOOL_STRIP - size.cy) / 2 + shift, glyph, 1);
    }
    // The title after the buttons, cut to its room so that it never runs
    // under the boxes at the right end.
    const std::string shown = shown_title(wrapper, dc);
    SIZE line{};
    KestroGetTextExtentPoint32(dc, L"Ag", 2, &line);
    text_out(dc, toolwrap_layout(client.right).title_left, std::max(0, (TOOL_STRIP - (int)line.cy) / 2), shown.c_str(),
             (int)shown.size());
    KestroSelectObject(dc, KestroGetStockObject(SYSTEM_FONT));
    if (glyph_font) KestroDeleteObject(glyph_font);
    KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    KestroDeleteObject(shadow);
    KestroDeleteObject(face);
    KestroDeleteObject(caption);
}

}  // namespace

Tool_instance *_add_tool_inst(int type) {
    auto *t = new Tool_instance;
    t->self = t;
    t->type = (uint8_t)type;
    t->model = (Block_slot)GV.model;
    return t;
}

void _free_tool_inst(Tool_instance *t) {
    if (!t) return;
    if (t->close_fn) t->close_fn(t);
    t->self = nullptr;
    delete t;
}

void give_look(Tool_instance *t, const Graph_look &look) {
    if (!t) return;
    t->own_look = std::make_shared<const Graph_look>(look);
    t->look = t->own_look.get();
}

int _lock_tool_mutex_raw(Tool_instance *t, int timeout_ms, int force) {
    if (!t || (!t->lock_on && !force)) return 0;
    return lock_within(t->mutex, timeout_ms) ? 1 : 0;
}

void _unlock_tool_mutex(Tool_instance *t) { t->mutex.unlock(); }

Tool_instance *tool_of_window(HWND window) {
    if (!window || !KestroIsWindow(window)) return nullptr;
    auto *t = (Tool_instance *)KestroGetWindowLong(window, 0);
    return t && t->self == t ? t : nullptr;
}

void cascade_position(int *x, int *y, int width, int height, int cw, int ch, int left) {
    left = std::max(left, 0);
    const int room = cw - left;
    // Each new window stands 20 pixels right of and below the last one; a
    // window that would pass the room's right edge starts again at its
    // left, one that would pass its bottom at its top.
    Cascade_x = std::max(Cascade_x + 20, 20);
    Cascade_y = std::max(Cascade_y + 20, 0);
    if (Cascade_x + width > room) Cascade_x = std::min(std::max(room - width, 0), 20);
    if (Cascade_y + height > ch) Cascade_y = 0;
    *x = left + Cascade_x;
    *y = Cascade_y;
}

int get_toolwrap_i(int width, int x, int y) {
    if (y < 0 || y > TOOL_STRIP || x < 0 || x > width) return 0;
    if (x > width - TOOL_STRIP) return 8;
    if (x > width - 2 * TOOL_STRIP - 2) return 7;
    if (x < 5 * TOOL_STRIP) return 2 + x / TOOL_STRIP;
    return 0;
}

Toolwrap_layout toolwrap_layout(int width) {
    Toolwrap_layout lay;
    lay.buttons_right = 5 * TOOL_STRIP;
    lay.title_left = lay.buttons_right + 6;
    // The hit boxes of get_toolwrap_i: maximise and close.
    lay.title_right = std::max(lay.title_left, width - 2 * TOOL_STRIP - 2);
    return lay;
}

std::string toolwrap_shown_title(HWND wrapper) {
    HDC dc = KestroGetDC(wrapper);
    if (!dc) return "";
    HFONT font = strip_font();
    if (font) KestroSelectObject(dc, font);
    std::string shown = shown_title(wrapper, dc);
    KestroSelectObject(dc, KestroGetStockObject(SYSTEM_FONT));
    if (font) KestroDeleteObject(font);
    KestroReleaseDC(wrapper, dc);
    return shown;
}

int toolwrap_width_for_title(const std::string &title) {
    SIZE size{};
    if (HDC dc = KestroCreateCompatibleDC(nullptr)) {
        HFONT font = strip_font();
        if (font) KestroSelectObject(dc, font);
        std::wstring wide = wide_text(title.c_str());
        KestroGetTextExtentPoint32(dc, wide.c_str(), (int)wide.size(), &size);
        KestroSelectObject(dc, KestroGetStockObject(SYSTEM_FONT));
        if (font) KestroDeleteObject(font);
        KestroDeleteDC(dc);
    }
    const Toolwrap_layout lay = toolwrap_layout(0);
    // Past the title, the room toolwrap_layout keeps for the boxes at the right.
    return lay.title_left + (int)size.cx + 2 * TOOL_STRIP + 2 + 4;
}

std::string toolwrap_title_fit(const std::string &title, int room,
                               const std::function<int(const std::string &)> &width_of) {
    if (room <= 0) return "";
    if (width_of(title) <= room) return title;
    // The longest start (ending on a whole UTF-8 character) that fits with the dots.
    size_t keep = title.size();
    while (keep > 0) {
        do keep--;
        while (keep > 0 && ((unsigned char)title[keep] & 0xC0) == 0x80);
        std::string cut = title.substr(0, keep) + "...";
        if (width_of(cut) <= room) return cut;
    }
    return width_of("...") <= room ? "..." : "";
}

int toolwrap_tip(int button, bool kept) {
    static const int normal[5] = {MSG_STRIP_CLOSE, MSG_STRIP_KEEP, MSG_STRIP_PRINT, MSG_STRIP_COPY, MSG_STRIP_EXPORT};
    if (!toolwrap_command(button, kept)) return 0;
    return kept && button == 1 ? MSG_STRIP_RELEASE : normal[button];
}

int toolwrap_command(int button, bool kept) {
    static const int normal[5] = {TOOL_CMD_CLOSE, TOOL_CMD_KEEP, TOOL_CMD_PRINT, TOOL_CMD_COPY, TOOL_CMD_EXPORT};
    if (button < 0 || button > 4) return 0;
    if (kept && button == 0) return 0;
    if (kept && button == 1) return TOOL_CMD_RELEASE;
    return normal[button];
}

LRESULT toolwrapper_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE: return 0;
    case WM_SIZE: {
        RECT client{};
        KestroGetClientRect(window, &client);
        if (HWND child = child_of(window))
            KestroSetWindowPos(child, nullptr, 0, TOOL_STRIP, client.right, std::max(0, (int)client.bottom - TOOL_STRIP),
                               SWP_NOZORDER);
        KestroInvalidateRect(window, nullptr, 0);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        if (HDC dc = KestroBeginPaint(window, &paint)) {
            draw_strip(window, dc);
            KestroEndPaint(window, &paint);
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        RECT client{};
        KestroGetClientRect(window, &client);
        int item = get_toolwrap_i(client.right, (int16_t)(lparam & 0xFFFF), (int16_t)((lparam >> 16) & 0xFFFF));
        vtooltip_arm(window, (uint32_t)(item >= 2 && item <= 6 ? item : 0), 0);
        break;
    }
    case TOOLTIP_REQUEST: {
        // A strip button's tip: what it does, below the button.
        auto *request = (Tooltip_request *)lparam;
        int button = request ? (int)request->item - 2 : -1;
        Tool_instance *t = tool_of_window(child_of(window));
        int tip = toolwrap_tip(button, t && t->keep);
        if (!tip) return 0;
        request->text = fsid2str(tip);
        request->x = TOOL_STRIP * button;
        request->y = TOOL_STRIP + 2;
        return 1;
    }
    case WM_LBUTTONDOWN: {
        RECT client{};
        KestroGetClientRect(window, &client);
        int item = get_toolwrap_i(client.right, (int16_t)(lparam & 0xFFFF), (int16_t)((lparam >> 16) & 0xFFFF));
        // A button, or the close or maximise box at the strip's right end.
        if (item >= 2 && item <= 8) {
            Pressed_wrapper = window;
            Pressed_item = item;
            KestroSetCapture(window);
            KestroInvalidateRect(window, nullptr, 0);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        if (Pressed_wrapper != window) return 0;
        KestroReleaseCapture();
        RECT client{};
        KestroGetClientRect(window, &client);
        int item = get_toolwrap_i(client.right, (int16_t)(lparam & 0xFFFF), (int16_t)((lparam >> 16) & 0xFFFF));
        int pressed = Pressed_item;
        Pressed_wrapper = nullptr;
        Pressed_item = 0;
        KestroInvalidateRect(window, nullptr, 0);
        HWND child = child_of(window);
        Tool_instance *t = tool_of_window(child);
        // Released on the button pressed: its command goes to the tool.
        if (item == pressed && child) {
            int command = item == 8 ? TOOL_CMD_CLOSE : toolwrap_command(item - 2, t && t->keep);
            if (command) KestroPostMessage(child, WM_COMMAND, (WPARAM)command, 0);
        }
        return 0;
    }
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE) {
            if (HWND child = child_of(window)) KestroSendMessage(child, WM_COMMAND, TOOL_CMD_CLOSE, 0);
            else KestroDestroyWindow(window);
            return 0;
        }
        break;
    case WM_COMMAND:
        KestroInvalidateRect(window, nullptr, 0);
        if (HWND child = child_of(window)) return KestroSendMessage(child, message, wparam, lparam);
        return 0;
    case WM_KEYDOWN: {
        bool ctrl = KestroGetKeyState(VK_CONTROL) < 0;
        int command = 0;
        if (wparam == VK_DELETE || wparam == VK_F1 + 3) command = TOOL_CMD_CLOSE;
        else if (ctrl && (wparam == 'P' || wparam == 'p')) command = TOOL_CMD_PRINT;
        else if (ctrl && (wparam == 'C' || wparam == 'c')) command = TOOL_CMD_COPY;
        else if (ctrl && (wparam == 'S' || wparam == 's')) command = TOOL_CMD_EXPORT;
        else if (ctrl && (wparam == 'W' || wparam == 'w')) command = TOOL_CMD_CLOSE;
        else if (wparam == VK_ESCAPE && !ctrl && KestroGetKeyState(VK_SHIFT) >= 0 && KestroGetKeyState(VK_MENU) >= 0) {
            Tool_instance *t = tool_of_window(child_of(window));
            if (t && t->escape_closes) command = TOOL_CMD_CLOSE;
        }
        if (command) {
            if (HWND child = child_of(window)) KestroSendMessage(child, WM_COMMAND, (WPARAM)command, 0);
        } else if (int bar = 0, code = 0; !ctrl && scroll_key(wparam, &bar, &code)) {
            // The strip has the focus: the keys that scroll go to the tool.
            if (HWND child = child_of(window)) return KestroSendMessage(child, message, wparam, lparam);
        }
        break;
    }
    case 2023: return (LRESULT)(intptr_t)&toolwrapper_proc;
    default: break;
    }
    return KestroDefWindowProc(window, message, wparam, lparam);
}

namespace {

struct Tool_host {
    HWND parent = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    HWND made = nullptr;
};
Tool_host Host;
HWND Replace = nullptr, Wrapper_parent = nullptr, Last_wrapped = nullptr;
// Where the next wrapped tool window opens (x < 0: no place given).
struct Next_place {
    int x = -1, y = -1, width = 0, height = 0;
} Next;

// The place of a wrapper as it is made: in the container's client
// coordinates, on another parent (an application's screen) in the
// screen's.
RECT wrapper_place(HWND wrapper) {
    RECT outer{};
    KestroGetWindowRect(wrapper, &outer);
    POINT corner{outer.left, outer.top};
    if (KestroGetParent(wrapper) == KestroGetContainerWindow()) KestroScreenToClient(KestroGetParent(wrapper), &corner);
    return RECT{corner.x, corner.y, corner.x + (outer.right - outer.left), corner.y + (outer.bottom - outer.top)};
}

}  // namespace

void (*tools_runs_changed)() = nullptr;

void widen_tool_window(HWND window, int width) {
    if (!window || !KestroIsWindow(window) || !tool_window_wrapped(window)) return;
    RECT own{};
    KestroGetClientRect(window, &own);
    if (width <= own.right) return;
    HWND wrapper = KestroGetParent(window);
    // Inside the program's container; elsewhere (a screen's) it only widens.
    HWND container = KestroGetParent(wrapper);
    const bool contained = container && container == KestroGetContainerWindow();
    const RECT at = wrapper_place(wrapper);
    RECT room{0, 0, 0, 0};
    if (!container || !KestroGetClientRect(container, &room)) return;
    const int outer_w = std::min((int)room.right, (int)(at.right - at.left) + width - (int)own.right);
    const int x = std::max(0, std::min((int)at.left, (int)room.right - outer_w));
    KestroSetWindowPos(wrapper, nullptr, x, at.top, outer_w, at.bottom - at.top,
                       SWP_NOZORDER | (contained ? 0 : SWP_NOMOVE));
}

bool tool_window_place(HWND window, int *x, int *y, int *width, int *height) {
    if (!window || !KestroIsWindow(window) || !tool_window_wrapped(window)) return false;
    return wrapped_tool_place(KestroGetParent(window), window, x, y, width, height);
}

bool wrapped_tool_place(HWND wrapper, HWND window, int *x, int *y, int *width, int *height) {
    if (!wrapper || !KestroIsWindow(wrapper) || !window || !KestroIsWindow(window)) return false;
    const RECT at = wrapper_place(wrapper);
    RECT own{};
    KestroGetWindowRect(window, &own);
    *x = at.left;
    *y = at.top;
    *width = own.right - own.left;
    *height = own.bottom - own.top;
    return true;
}

void set_tool_host(HWND parent, int x, int y, int width, int height) { Host = Tool_host{parent, x, y, width, height}; }

HWND end_tool_host() {
    HWND made = Host.made;
    Host = Tool_host();
    return made;
}

bool tool_host_pending() { return Host.parent != nullptr; }

void set_next_tool_place(int x, int y, int width, int height) { Next = Next_place{x, y, width, height}; }
bool next_tool_place_sized() { return Next.x >= 0 && Next.y >= 0 && Next.width >= 1 && Next.height >= 1; }

void (*tool_window_closing)(HWND window, int x, int y, int width, int height) = nullptr;

void set_tool_replacement(HWND old) { Replace = old; }
HWND tool_replacement() { return Replace; }
void set_tool_wrapper_parent(HWND parent) { Wrapper_parent = parent; }
HWND last_wrapped_tool_window() { return Last_wrapped && KestroIsWindow(Last_wrapped) ? Last_wrapped : nullptr; }

void tool_room(int *width, int *height) {
    *width = *height = 0;
    HWND container = KestroGetContainerWindow();
    RECT client{};
    if (!container || !KestroGetClientRect(container, &client)) return;
    int frame_w = KestroGetSystemMetrics(SM_CXFRAME), frame_h = KestroGetSystemMetrics(SM_CYFRAME);
    // A margin besides: the window manager may frame a window more widely
    // than the system's frame size says.
    constexpr int MARGIN = 8;
    *width = std::max(0, (int)client.right - 2 * frame_w - MARGIN);
    *height = std::max(0, (int)client.bottom - 2 * frame_h - TOOL_STRIP - MARGIN);
}

HWND create_tool_window(Tool_instance *t, const char *class_name, const char *title, int x, int y, int width,
                        int height, uint32_t style) {
    if (!register_tool_classes()) return nullptr;
    if (Host.parent) {
        // Over a windowed word: the tool alone, bordered, at the word's box.
        HWND tool = KestroCreateWindowEx(0, class_name, title, style | WS_CHILD | WS_VISIBLE | WS_BORDER, Host.x,
                                         Host.y, std::max(1, Host.width), std::max(1, Host.height), Host.parent, 0,
                                         nullptr, t);
        Host.parent = nullptr;
        Host.made = tool;
        if (tool) KestroInvalidateRect(tool, nullptr, 1);
        return tool;
    }
    // A place the tool's entry kept: its corner, and its size unless that is
    // below 1 (the tool then chooses).
    const Next_place place = Next;
    Next = Next_place();
    if (place.x >= 0 && place.y >= 0) {
        x = place.x;
        y = place.y;
        if (place.width >= 1 && place.height >= 1) {
            width = place.width;
            height = place.height;
        }
    }
    HWND container = Wrapper_parent ? Wrapper_parent : KestroGetContainerWindow();
    RECT client{0, 0, 800, 600};
    if (container) KestroGetClientRect(container, &client);
    int frame_w = KestroGetSystemMetrics(SM_CXFRAME), frame_h = KestroGetSystemMetrics(SM_CYFRAME);
    int outer_w = width + 2 * frame_w, outer_h = height + TOOL_STRIP + 2 * frame_h;
    // Taking the place of another tool window: its wrapper's place, size
    // and parent, and its keep mark.
    HWND old = Replace;
    Replace = nullptr;
    bool replacing = old && KestroIsWindow(old) && tool_window_wrapped(old);
    if (replacing) {
        const RECT at = wrapper_place(KestroGetParent(old));
        container = KestroGetParent(KestroGetParent(old));
        x = at.left;
        y = at.top;
        outer_w = at.right - at.left;
        outer_h = at.bottom - at.top;
        if (Tool_instance *was = tool_of_window(old)) t->keep = was->keep;
        destroy_tool_window(old);
    } else if (x < 0 || y < 0) {
        cascade_position(&x, &y, outer_w, outer_h, client.right, client.bottom, tools_window_right());
        // A window as high as the work area starts at its top.
        if (y + outer_h > client.bottom) y = std::max(0, (int)client.bottom - outer_h);
    }
    HWND wrapper = KestroCreateWindowEx(0, "Kestro_toolwrap", title, 0x46842000u, x, y, outer_w, outer_h,
                                        container, 0, nullptr, nullptr);
    if (!wrapper) return nullptr;
    RECT inner{};
    KestroGetClientRect(wrapper, &inner);
    // The frame's title and borders may take more than reckoned: the
    // wrapper grows until the tool gets the client size asked for.
    int short_w = width - (int)inner.right, short_h = height + TOOL_STRIP - (int)inner.bottom;
    if (!replacing && (short_w > 0 || short_h > 0)) {
        // Never larger than the tools' room in the work area, and moved up within it.
        int room_w = 0, room_h = 0;
        tool_room(&room_w, &room_h);
        int most_w = room_w > 0 ? room_w + 2 * frame_w : INT_MAX, most_h = room_h > 0 ? room_h + TOOL_STRIP + 2 * frame_h : INT_MAX;
        outer_w = std::min(outer_w + std::max(0, short_w), std::max(outer_w, most_w));
        outer_h = std::min(outer_h + std::max(0, short_h), std::max(outer_h, most_h));
        // A container with no room yet (the main window is being mapped
        // and has no height for a moment) moves nothing: the window layer
        // keeps the frame inside the container once it has its size.
        if (y + outer_h > client.bottom && client.bottom >= outer_h) y = (int)client.bottom - outer_h;
        KestroSetWindowPos(wrapper, nullptr, x, y, outer_w, outer_h, SWP_NOZORDER);
        KestroGetClientRect(wrapper, &inner);
    }
    // Made before the window manager had framed a window of its kind, the
    // wrapper counts no frame yet; once it has one, it keeps the client
    // area the tool and the strip ask for, and is that much larger.
    RECT outer_now{};
    KestroGetWindowRect(wrapper, &outer_now);
    if (!replacing && outer_now.right - outer_now.left == inner.right && outer_now.bottom - outer_now.top == inner.bottom) {
        vwin_set_client_size(wrapper, std::min(width, (int)inner.right - 2 * frame_w),
                             std::min(height + TOOL_STRIP, (int)inner.bottom - 2 * frame_h));
        KestroGetClientRect(wrapper, &inner);
    }
    HWND tool = KestroCreateWindowEx(0, class_name, "", style | WS_CHILD | WS_VISIBLE, 0, TOOL_STRIP, inner.right,
                                     std::max(1, (int)inner.bottom - TOOL_STRIP), wrapper, 0, nullptr, t);
    if (!tool) {
        KestroDestroyWindow(wrapper);
        return nullptr;
    }
    KestroShowWindow(wrapper, SW_SHOW);
    KestroSetFocus(wrapper);
    KestroInvalidateRect(tool, nullptr, 1);
    Last_wrapped = tool;
    return tool;
}

bool tool_window_wrapped(HWND window) {
    HWND parent = window ? KestroGetParent(window) : nullptr;
    return parent && KestroSendMessage(parent, 2023, 0, 0) == (LRESULT)(intptr_t)&toolwrapper_proc;
}

void destroy_tool_window(HWND window) {
    if (!window || !KestroIsWindow(window)) return;
    int x, y, width, height;
    if (tool_window_closing && tool_window_place(window, &x, &y, &width, &height))
        tool_window_closing(window, x, y, width, height);
    KestroDestroyWindow(tool_window_wrapped(window) ? KestroGetParent(window) : window);
}

namespace {

// Closes the tools in wrappers of their own in the main window that closing
// picks (a kept one stays unless force); the number closed.
int close_wrapped_tools(int force, const std::function<bool(const Tool_instance &)> &closing) {
    HWND container = KestroGetContainerWindow();
    int closed = 0;
    std::vector<HWND> refused;
    while (container) {
        // The first tool of those that closes; the scan starts again, as
        // closing changes the children.
        HWND next = nullptr;
        for (HWND w = KestroGetWindow(container, GW_CHILD); w && !next; w = KestroGetWindow(w, GW_HWNDNEXT)) {
            HWND tool = child_of(w);
            Tool_instance *t = tool && tool_window_wrapped(tool) ? tool_of_window(tool) : nullptr;
            if (!t || !closing(*t) || std::find(refused.begin(), refused.end(), tool) != refused.end()) continue;
            if (force) t->keep = 0;
            if (!t->keep) next = tool;
        }
        if (!next) break;
        KestroSendMessage(next, WM_COMMAND, TOOL_CMD_CLOSE, 0);
        if (KestroIsWindow(next)) refused.push_back(next);  // passed over from now on
        else closed++;
    }
    return closed;
}

}  // namespace

int _clear_screen(int force) {
    return close_wrapped_tools(force, [](const Tool_instance &) { return true; });
}

int close_tools_of_model(Block_slot model) {
    if (!model) return 0;
    return close_wrapped_tools(1, [model](const Tool_instance &t) { return t.model == model; });
}

bool tool_window_common(HWND window, Tool_instance *t, UINT message, WPARAM wparam, LRESULT *result) {
    *result = 0;
    int command = 0;
    if (message == WM_COMMAND) command = (int)(wparam & 0xFFFF);
    else if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE) command = TOOL_CMD_CLOSE;
    else if (message == TOOL_LIVE_REFRESH) {
        if (t->refresh && _lock_tool_mutex_raw(t, 50, 0)) {
            const int changed = t->refresh(t);
            _unlock_tool_mutex(t);
            if (changed) KestroInvalidateRect(window, nullptr, 1);
        }
        return true;
    } else if (message == WM_DESTROY) {
        wip_graph_remove(t);
        forget_live_follower(t);
        KestroSetWindowLong(window, 0, 0);
        _free_tool_inst(t);
        return true;
    }
    switch (command) {
    case TOOL_CMD_KEEP: t->keep = 1; break;
    case TOOL_CMD_RELEASE: t->keep = 0; break;
    case TOOL_CMD_TOGGLE_KEEP: t->keep = !t->keep; break;
    case TOOL_CMD_CLOSE:
        if (t->keep) return true;
        destroy_tool_window(window);
        *result = 1;
        return true;
    default: return false;
    }
    // The keep mark is drawn in the window.
    KestroInvalidateRect(window, nullptr, 0);
    return true;
}

std::string output_window_title(const std::string &variable, const std::string &tool) {
    return variable.empty() ? tool : variable + ": " + tool;
}
