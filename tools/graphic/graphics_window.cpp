// The graphics window procedure and its commands.
#include "tools/graphic/graphics_window.h"

#include <string.h>

#include <algorithm>

#include "dialogs/common/file_dialog.h"
#include "dialogs/option_dialogs.h"
#include "dialogs/print_choices.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/trust.h"
#include "shell/model_activation.h"
#include "shell/workbench.h"
#include "tools/graphic/axis_drag.h"
#include "tools/graphic/dc_replay.h"
#include "tools/graphic/sheet_window.h"
#include "tools/graphic/text_window.h"

namespace {

// Draws a tool instance's drawing in its window and turns mouse input and strip commands into
// actions. Painting runs the instance's drawing function into a display list, replays it on the
// screen and keeps it in the instance; presses and drags are then looked up in that kept list, so
// they match what was last painted. Export, copy and print run the drawing function afresh at the
// client size. Painting and these three hold the instance's lock while they draw. The press and
// drag state is shared by the graphics windows of the process, so each handler compares the window
// before using it.
constexpr int SCREEN_DPI = 96;

// The clickable text pressed, in the window pressed.
HWND Pressed_window = nullptr;
// An index into the window's drawn.items, -1 when the press hit no clickable text.
int Pressed_text = -1;
// A range being dragged across an axis: its window, axis and fixed end.
HWND Drag_window = nullptr;
// Axis 0 is x and 1 is y; Drag_from is a client pixel along that axis, already limited by
// drag_start.
int Drag_axis = 0, Drag_from = 0;

// The pixel a range drag along the axis starts from: a press before the
// axis' start fixes that start, elsewhere the press itself, limited to the
// axis' end. -1 when the drawing has no such axis.
int drag_start(const Display_list &drawn, int axis, int p) {
    // With an axis over pixels 50 to 450, a press at 20 starts at 50, one at 200 at 200 and one at
    // 500 at 450. An unset or zero-length axis gives -1, and the caller then treats the press as
    // an ordinary one.
    const Axis_scale &s = drawn.scales[axis];
    if (!s.set || s.pixel_to <= s.pixel_from) return -1;
    return std::min(std::max(p, s.pixel_from), s.pixel_to);
}

// The moving end of a drag, held inside the axis.
int drag_end(const Display_list &drawn, int axis, int p) {
    // Only limits the pixel: whether the axis exists was settled by drag_start when the button
    // went down.
    const Axis_scale &s = drawn.scales[axis];
    return std::min(std::max(p, s.pixel_from), s.pixel_to);
}

// Without the lock nothing is drawn and the previous list stays in t->drawn, so clicks keep
// working on the older picture. The paint context is released on both paths.
void paint(HWND window, Tool_instance *t) {
    Draw_context *c = v_begin_paint(window);
    if (!c) return;
    if (_lock_tool_mutex_raw(t, 5, 1)) {
        RECT client{};
        KestroGetClientRect(window, &client);
        const Graph_look &look = t->look ? *t->look : default_graph_look();
        Dc_fonts fonts(c->target_dc, look);
        Display_list list;
        if (t->draw && client.right > 0 && client.bottom > 0) t->draw(fonts, client.right, client.bottom, &list);
        list.width = client.right;
        list.height = client.bottom;
        replay_display_list(c->dc, list, fonts, look, Replay_options());
        // Moved only after the replay, which still reads the list. From here on find_hot_text and
        // dragged_range answer for this picture.
        t->drawn = std::move(list);
        t->tool_byte = 1;
        _unlock_tool_mutex(t);
    }
    v_release_dcc(c);
}

// The variable a clickable text names: a legend title "element : run"
// names its element, a repeated name in a tree "(name)" the name; other
// texts name themselves.
std::string named_variable(const std::string &text) {
    // "(stock)" gives "stock", while "()" is too short and stays as it is. "stock : run1" is cut
    // at the first " : " and gives "stock" too.
    if (text.size() > 2 && text.front() == '(' && text.back() == ')') return text.substr(1, text.size() - 2);
    size_t at = text.find(" : ");
    return at == std::string::npos ? text : text.substr(0, at);
}

// A click counts only when press and release find the same text. The press state is cleared before
// any check, so an abandoned click cannot be completed by a later release. The index is checked
// against the list again because a repaint between the two may have replaced it with a shorter
// one.
void release_press(HWND window, Tool_instance *t, int x, int y) {
    int pressed = Pressed_window == window ? Pressed_text : -1;
    Pressed_window = nullptr;
    Pressed_text = -1;
    if (pressed < 0 || pressed >= (int)t->drawn.items.size()) return;
    if (t->drawn.find_hot_text(x, y, 10) != pressed) return;
    std::string name = named_variable(t->drawn.items[(size_t)pressed].text);
    if (!name.empty()) _set_wb_item(name.c_str(), 0, (int)name.size(), 0, nullptr);
}

// Returns the width and writes the height through the pointer, which must not be null.
int client_width(HWND window, int *height) {
    RECT client{};
    KestroGetClientRect(window, &client);
    *height = client.bottom;
    return client.right;
}

// Guide lines on the window's overlay at the two ends of a range being
// dragged: across the window for the x axis, along it for the y axis.
void draw_scaler(HWND window, int axis, int from, int to) {
    HDC overlay = KestroGetOverlayDC(window, 1);
    if (!overlay) return;
    RECT client{};
    KestroGetClientRect(window, &client);
    HPEN pen = KestroCreatePen(PS_DOT, 1, RGB(96, 96, 96));
    KestroSelectObject(overlay, pen);
    // At the start of a drag both ends are equal and the two lines fall on one another.
    for (int p : {from, to}) {
        KestroMoveToEx(overlay, axis == 0 ? p : 0, axis == 0 ? 0 : p, nullptr);
        KestroLineTo(overlay, axis == 0 ? p : client.right, axis == 0 ? client.bottom : p);
    }
    // A pen may not be deleted while a device context has it selected, so a stock pen takes its
    // place first.
    KestroSelectObject(overlay, KestroGetStockObject(BLACK_PEN));
    KestroDeleteObject(pen);
    KestroReleaseDC(window, overlay);
}

}  // namespace

// On failure the instance stays the caller's to free, as open_part_window does. The recorded
// client size is read back from the window made, because the size asked for may not be the one it
// got.
int _graphics_window(Tool_instance *t, int x, int y, int width, int height) {
    width = std::max(width, KestroGetSystemMetrics(SM_CXMIN));
    HWND window = create_tool_window(t, "Kestro_graphics", t->title.c_str(), x, y, width, height, 0);
    if (!window) return 0;
    t->window = window;
    RECT client{0, 0, width, height};
    KestroGetClientRect(window, &client);  // a windowed word's box may differ
    t->client_size[0] = client.right;
    t->client_size[1] = client.bottom;
    return 1;
}

bool export_tool_window(HWND window, const char *path) {
    Tool_instance *t = tool_of_window(window);
    if (!t || !t->draw) return false;
    int h = 0, w = client_width(window, &h);
    // Export, copy and print ask for the lock with 5000 where paint uses 5: a skipped repaint
    // leaves the old picture standing, but a skipped command would lose what the user asked for.
    if (!_lock_tool_mutex_raw(t, 5000, 1)) {
        v_error(8, fsid2str(picture_format_of(path) == PICTURE_GTX ? MSG_EXPORT_GTX_FAILED : MSG_EXPORT_PICTURE_FAILED),
                path);
        return false;
    }
    bool ok = export_drawing(t->draw, w, h, SCREEN_DPI, path, t->look ? *t->look : default_graph_look());
    _unlock_tool_mutex(t);
    return ok;
}

// The picture is recorded under the lock, which is given back before the clipboard is opened.
bool copy_tool_window(HWND window) {
    Tool_instance *t = tool_of_window(window);
    if (!t || !t->draw || !_lock_tool_mutex_raw(t, 5000, 1)) return false;
    int h = 0, w = client_width(window, &h);
    HDC picture = record_picture(t->draw, w, h, SCREEN_DPI, t->look ? *t->look : default_graph_look());
    _unlock_tool_mutex(t);
    if (!picture) return false;
    if (!KestroOpenClipboard(window)) {
        KestroDeleteEnhMetaFile(picture);
        return false;
    }
    KestroEmptyClipboard();
    bool ok = KestroSetClipboardData(CF_ENHMETAFILE, picture) != 0;
    KestroCloseClipboard();
    // Once the clipboard has accepted the picture it owns it, so the handle is deleted here only
    // when it was refused.
    if (!ok) KestroDeleteEnhMetaFile(picture);
    return ok;
}

// Every window is locked before the first page is drawn, and the locks are held until the job has
// ended. One window that has no drawing or cannot be locked stops the whole printout; those locked
// before it are still released at the end.
bool print_tool_windows(const std::vector<HWND> &windows, const char *pdf_path, bool options_asked) {
    std::vector<Tool_instance *> locked;
    std::vector<Printed_drawing> pages;
    bool ok = !windows.empty();
    for (HWND window : windows) {
        Tool_instance *t = tool_of_window(window);
        if (!t || !t->draw || !_lock_tool_mutex_raw(t, 5000, 1)) {
            ok = false;
            break;
        }
        locked.push_back(t);
        // While this is set, WM_PAINT only validates the window and does not run the drawing.
        t->closing = 1;
        int h = 0, w = client_width(window, &h);
        pages.push_back(Printed_drawing{t->draw, w, h, t->look ? *t->look : default_graph_look()});
    }
    // A drawing wider than high goes on a landscape page unless the
    // options turn every page.
    const char turn = !pages.empty() && pages[0].width > pages[0].height ? 'L' : 'P';
    Print_job job;
    // The first window gives the job its title and its page turn: 800 x 600 gives 'L', 600 x 600
    // gives 'P'. An empty list never reaches windows[0], because ok is already false and the
    // message branch is taken.
    Tool_instance *first = windows.empty() ? nullptr : tool_of_window(windows[0]);
    if (!ok) v_error(8, "%s", fsid2str(MSG_PRINT_FAILED));
    else if (!start_print_job(&job, first ? first->title.c_str() : "", windows[0], turn, pdf_path, options_asked)) ok = false;
    else {
        const bool drawn = print_drawings(&job, pages);
        // end_print_job stands before drawn in the condition so that it also runs, and closes the
        // job, after a page has failed.
        ok = end_print_job(&job, drawn) && drawn;
    }
    for (Tool_instance *t : locked) {
        t->closing = 0;
        _unlock_tool_mutex(t);
    }
    return ok;
}

bool print_tool_window(HWND window, const char *pdf_path) {
    // The options come first: they say whether every graph window prints.
    if (EV.print_opts[1] && _print_options(window) != 1) return false;
    std::vector<HWND> windows = {window};
    if (g_print_mode == PRINT_MODE_ALL_VIEWS) windows = graphics_windows();
    return print_tool_windows(windows, pdf_path, true);
}

// Walks two levels, the container's wrappers and then the windows in each. The order found becomes
// the page order when all are printed. Without a container the list is empty.
std::vector<HWND> graphics_windows() {
    std::vector<HWND> found;
    HWND container = KestroGetContainerWindow();
    for (HWND wrapper = container ? KestroGetWindow(container, GW_CHILD) : nullptr; wrapper;
         wrapper = KestroGetWindow(wrapper, GW_HWNDNEXT))
        for (HWND w = KestroGetWindow(wrapper, GW_CHILD); w; w = KestroGetWindow(w, GW_HWNDNEXT)) {
            Tool_instance *t = tool_of_window(w);
            char name[64] = {};
            get_class_name(w, name, sizeof name);
            if (t && t->draw && strcmp(name, "Kestro_graphics") == 0) found.push_back(w);
        }
    return found;
}

LRESULT graphics_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Tool_instance *t = tool_of_window(window);
    if (message == WM_CREATE) {
        auto *create = (const CREATESTRUCT *)lparam;
        // t was looked up before this value was stored, so this branch works from lparam alone.
        if (create && create->lpCreateParams) KestroSetWindowLong(window, 0, (LRESULT)create->lpCreateParams);
        return 0;
    }
    if (!t) return message == WM_PAINT ? 0 : KestroDefWindowProc(window, message, wparam, lparam);
    // The casts to int16_t keep the sign: during a captured drag the pointer may be left of or
    // above the window, and 0xFFFE must read as -2, not 65534.
    int x = (int16_t)(lparam & 0xFFFF), y = (int16_t)((lparam >> 16) & 0xFFFF);
    switch (message) {
    case WM_DESTROY:
        // Drops state that names the dying window, then breaks rather than returns so that the
        // common handling below also sees the message.
        if (Pressed_window == window) Pressed_window = nullptr;
        if (Drag_window == window) Drag_window = nullptr;
        break;
    case WM_SIZE:
        t->client_size[0] = (int)(lparam & 0xFFFF);
        t->client_size[1] = (int)((lparam >> 16) & 0xFFFF);
        // Stays 0 until paint has drawn the window at its new size and sets it to 1.
        t->tool_byte = 0;
        KestroInvalidateRect(window, nullptr, 0);
        return 0;
    // Reports the background as erased, which avoids a flash of empty window before each replay.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
        if (t->no_paint || t->closing) {
            // An empty begin and end still validates the window; without them WM_PAINT would be
            // sent again and again.
            PAINTSTRUCT p{};
            KestroBeginPaint(window, &p);
            KestroEndPaint(window, &p);
        } else {
            paint(window, t);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // Shift drags along the x axis, Ctrl (or the right button) along
        // the y axis; Shift wins when both are held. Only an axis the
        // drawing recorded can be dragged along.
        if ((wparam & (MK_SHIFT | MK_CONTROL)) || message == WM_RBUTTONDOWN) {
            const int axis = (wparam & MK_SHIFT) ? 0 : 1;
            const int from = drag_start(t->drawn, axis, axis == 0 ? x : y);
            if (from >= 0) {
                Drag_window = window;
                Drag_axis = axis;
                Drag_from = from;
                // With the capture, moves and the release reach this window even when the pointer
                // has left it, so the drag gets its end.
                KestroSetCapture(window);
                draw_scaler(window, Drag_axis, Drag_from, Drag_from);
                return 0;
            }
        }
        Pressed_window = window;
        // Nothing is chosen yet: release_press acts when the button comes up. With t->selected
        // set, no text counts as pressed.
        Pressed_text = t->selected ? -1 : t->drawn.find_hot_text(x, y, 0);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (Drag_window == window) {
            Drag_window = nullptr;
            KestroReleaseCapture();
            KestroClearOverlay(window);
            double low = 0, high = 0;
            const int to = Drag_axis == 0 ? x : y;
            // A release on the starting pixel spans no range and leaves the axis as it was.
            if (to != Drag_from && t->drawn.dragged_range(Drag_axis, Drag_from, to, &low, &high))
                axis_range_dragged((Block_slot)GV.model, Drag_axis, low, high, t->drawn.x_word);
            return 0;
        }
        release_press(window, t, x, y);
        return 0;
    case WM_MOUSEMOVE:
        if (Drag_window == window) draw_scaler(window, Drag_axis, Drag_from, drag_end(t->drawn, Drag_axis, Drag_axis == 0 ? x : y));
        return 0;
    case WM_COMMAND:
        switch (wparam & 0xFFFF) {
        case TOOL_CMD_PRINT: return print_tool_window(window, nullptr) ? 1 : 0;
        case TOOL_CMD_COPY: return copy_tool_window(window) ? 1 : 0;
        case TOOL_CMD_EXPORT:
        case TOOL_CMD_EXPORT_AS: {
            // Pictures or graphics transfer text, pictures first.
            char *path = get_file_name(fsid2str(MSG_EXPORT_TITLE), "", FILE_SAVE, FILTER_PICTURES | FILTER_GTX, 0,
                                       FILTER_PICTURES, 0, nullptr, "png");
            // The tests run in order: a cancelled dialog gives no path, then a file the current
            // work reads is refused, and only then is the picture written.
            return path && *path && !refuse_output_over_input(path, current_work_files()) &&
                           export_tool_window(window, path)
                       ? 1
                       : 0;
        }
        default: break;
        }
        break;
    default: break;
    }
    LRESULT common = 0;
    // Reached by the messages and commands that broke out of the switch; the default procedure
    // gets only what the common handling declines.
    if (tool_window_common(window, t, message, wparam, &common)) return common;
    return KestroDefWindowProc(window, message, wparam, lparam);
}

namespace {

// What the print options prepare the printing of: a graph, a text window
// (with its selection), or another window.
Print_target_info tool_print_target(void *target) {
    Print_target_info info;
    HWND window = (HWND)target;
    info.kind = PRINT_TARGET_OTHER;
    if (!KestroIsWindow(window)) return info;
    // The window procedure tells the kinds apart, so the instance is not needed here.
    const WNDPROC proc = (WNDPROC)KestroGetWindowLong(window, GWL_WNDPROC);
    if (proc == graphics_proc) {
        info.kind = PRINT_TARGET_GRAPHICS;
        // Every graph window may print at once, unless an application's screen is up.
        if (!EV.app_mode) info.graph_windows = (int)graphics_windows().size();
    } else if (proc == text_proc) {
        info.kind = PRINT_TARGET_TEXT;
        info.selection = text_window_has_selection(window);
    }
    return info;
}

}  // namespace

// Safe to call repeatedly: after a success it returns at once. After a failure registered is still
// 0, so the next call tries again.
int register_tool_classes() {
    static int registered = 0;
    if (registered) return registered;
    static const struct {
        const char *name;
        WNDPROC proc;
    } classes[] = {{"Kestro_toolwrap", toolwrapper_proc}, {"Kestro_graphics", graphics_proc},
                   {"Kestro_text", text_proc},           {"Kestro_sheet", sheet_proc}};
    for (const auto &c : classes) {
        tagKestroWNDCLASS record{};
        record.lpszClassName = c.name;
        record.lpfnWndProc = c.proc;
        record.hbrBackground = COLOR_WINDOW + 1;
        // A class already present is passed over, which lets a retry continue after the classes an
        // earlier call managed to register.
        if (!mw_find_class(c.name, nullptr) && !KestroRegisterClass(&record)) return 0;
    }
    register_text_sinks();
    print_target_info = tool_print_target;
    registered = 1;
    return 1;
}
