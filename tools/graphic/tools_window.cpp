// The tools window's hit test, painting and mouse.
#include "tools/graphic/tools_window.h"

#include <string.h>

#include <ctype.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "dialogs/tool_options_dialog.h"
#include "shell/model_activation.h"
#include "shell/startup.h"
#include "shell/tooltips.h"
#include "tools/graphic/dc_replay.h"
#include "runtime/utf8.h"
#include "tools/graphic/text_tool_entries.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/custom_show.h"
#include "tools/graphic/tool_instance.h"

namespace {

// The tool set shown: the program's workbench set.
Tool_set &the_set() { return *workbench_toolset(); }
// The row of the set that painting, hit tests and run_tool_of_row work on. There is one value for
// all open tools windows, so a step in one changes what the others draw at their next paint.
int Row = 0;
// The window where a button is pressed or hovered, the pressed button
// (hit code, negative while the mouse is outside it) and the hovered one.
HWND High_wnd = nullptr;
// The two count differently. High_i is a hit code as tools_hit gives it: 1 or 2 for the end area,
// cell + 3 for a tool, 0 for none. Frame_i is a bare cell, -1 for none, so it needs + 3 before it
// goes to mark_rect_invalid.
int High_i = 0, Frame_i = -1;
// Opens the options dialog of the entry numbered wparam.
constexpr UINT MSG_TOOL_OPTIONS = WM_USER + 61;
// 2332, 2333 (texts) the tips of the end area's halves: the previous and
// the next row of tools
constexpr int MSG_PREVIOUS_ROW = 2332, MSG_NEXT_ROW = 2333;

// The index into set.entries held by a cell, negative when the cell is empty. The cells lie row
// after row: with 10 columns, row 2 and cell 3 read cells[23]. A position outside the set also
// gives -1, so callers may ask for the cell before or after without checking the range themselves.
int cell_of(const Tool_set &set, int row, int cell) {
    if (row < 0 || row >= set.rows || cell < 0 || cell >= set.columns) return -1;
    return set.cells[(size_t)(row * set.columns + cell)];
}

// The rectangle of a hit code in client pixels, inside a margin of 2. The cells of a row run down
// the window, and a tool covers two of them. With cells 12 pixels high, hit 5 is cell 2: top 26,
// bottom 51, one pixel more than the two cells. The sizes here must agree with tools_hit and with
// the height set in open_tools_window.
RECT hit_rect(int hit) {
    int ch = tools_cell_height(TOOL_BUTTON_HEIGHT), cell = hit - 3;
    if (hit == 1 || hit == 2) {
        // The end area's halves below the last cell.
        int top = the_set().columns * ch + 2, half = TOOL_BUTTON_WIDTH / 2;
        return hit == 1 ? RECT{2, top, 2 + half, top + 15} : RECT{2 + half, top, TOOL_BUTTON_WIDTH + 2, top + 15};
    }
    return RECT{2, cell * ch + 2, TOOL_BUTTON_WIDTH + 2, cell * ch + 2 + 2 * ch + 1};
}

// Codes below 1 are ignored, so a caller that holds a negative High_i has to turn its sign before
// the button is repainted.
void mark_rect_invalid(HWND window, int hit) {
    if (hit < 1) return;
    RECT r = hit_rect(hit);
    KestroInvalidateRect(window, &r, 1);
}

// The tools windows open: a tool set read anew shows in them whole.
std::vector<HWND> Tools_windows;

// Installed as workbench_toolset_read by open_tools_window. The list holds living windows only
// because tools_proc takes a window out on WM_DESTROY.
void show_new_toolset() {
    for (HWND w : Tools_windows) KestroInvalidateRect(w, nullptr, 1);
}

void paint_tools(HWND window) {
    // A set read since may have fewer rows than the one shown.
    if (Row >= the_set().rows) Row = 0;
    PAINTSTRUCT p{};
    HDC dc = KestroBeginPaint(window, &p);
    if (!dc) return;
    RECT client{};
    KestroGetClientRect(window, &client);
    HBRUSH face = KestroCreateSolidBrush(KestroGetSysColor(COLOR_BTNFACE));
    HPEN shadow = KestroCreatePen(PS_SOLID, 1, KestroGetSysColor(COLOR_BTNSHADOW));
    HPEN light = KestroCreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
    KestroSelectObject(dc, face);
    // With the null pen a rectangle comes out one pixel short at the right and bottom, hence the +
    // 1 to fill the whole client area.
    KestroRectangle(dc, 0, 0, client.right + 1, client.bottom + 1);
    // The column's edge against the container.
    KestroSelectObject(dc, shadow);
    KestroMoveToEx(dc, client.right - 1, 0, nullptr);
    KestroLineTo(dc, client.right - 1, client.bottom);
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
    int ch = tools_cell_height(TOOL_BUTTON_HEIGHT);
    bool drawn_one = false;
    // The loop steps by itself: one cell past an empty one, two past a tool, since a tool's second
    // cell belongs to its button and must not be taken for a gap.
    for (int cell = 0; cell < the_set().columns;) {
        int at = cell_of(the_set(), Row, cell);
        if (at < 0) {
            // A separator before the next group of tools.
            if (drawn_one && cell_of(the_set(), Row, cell + 1) >= 0) {
                // Only the last empty cell before a tool gets here, and only below a tool already
                // drawn. A gap of three cells thus shows one line, and a row that begins with
                // empty cells shows none at its top. The shadow line with a light one under it
                // looks like a groove.
                int y = cell * ch + 2 + ch / 2;
                KestroSelectObject(dc, shadow);
                KestroMoveToEx(dc, 2, y, nullptr);
                KestroLineTo(dc, TOOL_BUTTON_WIDTH + 2, y);
                KestroSelectObject(dc, light);
                KestroMoveToEx(dc, 2, y + 1, nullptr);
                KestroLineTo(dc, TOOL_BUTTON_WIDTH + 2, y + 1);
            }
            cell++;
            continue;
        }
        RECT r = hit_rect(cell + 3);
        // hit_rect is one pixel taller than the two cells. Without that pixel the frame's bottom
        // line stays off the first pixel row of the next tool.
        r.bottom -= 1;
        bool pressed = High_wnd == window && High_i == cell + 3;
        // A button looks raised under the mouse, and also while it is held with the mouse moved
        // off it, which High_i marks by its negative sign.
        bool raised = (High_wnd == window && -High_i == cell + 3) || Frame_i == cell;
        KestroSelectObject(dc, KestroGetStockObject(NULL_BRUSH));
        if (pressed || raised) {
            // The left and top edges take one pen, the right and bottom edges the other, drawn on
            // from where the first stopped. Swapping the pens makes the same frame look sunken.
            KestroSelectObject(dc, pressed ? shadow : light);
            KestroMoveToEx(dc, r.left, r.bottom - 1, nullptr);
            KestroLineTo(dc, r.left, r.top);
            KestroLineTo(dc, r.right - 1, r.top);
            KestroSelectObject(dc, pressed ? light : shadow);
            KestroLineTo(dc, r.right - 1, r.bottom - 1);
            KestroLineTo(dc, r.left, r.bottom - 1);
        }
        const std::string &title = the_set().entries[(size_t)at].title;
        std::wstring w = wide_text(title.c_str());
        SIZE size{};
        KestroGetTextExtentPoint32(dc, w.c_str(), (int)w.size(), &size);
        int shift = pressed ? 1 : 0;
        KestroTextOut(dc, r.left + 4 + shift, (r.top + r.bottom - size.cy) / 2 + shift, w.c_str(), (int)w.size());
        drawn_one = true;
        cell += 2;
    }
    // The end area: a triangle pointing up (the previous row) and one
    // pointing down (the next row), when there is another row to show.
    if (tools_step_row(the_set(), Row, 1) != Row) {
        KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
        HBRUSH text = KestroCreateSolidBrush(KestroGetSysColor(COLOR_BTNTEXT));
        KestroSelectObject(dc, text);
        // The sunken edge shows only while High_i is positive, so it goes when the mouse is
        // dragged off the half.
        for (int hit : {1, 2}) {
            RECT r = hit_rect(hit);
            if (High_wnd == window && High_i == hit) {
                KestroSelectObject(dc, shadow);
                KestroMoveToEx(dc, r.left, r.bottom - 1, nullptr);
                KestroLineTo(dc, r.left, r.top);
                KestroLineTo(dc, r.right - 1, r.top);
                KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
            }
            int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
            POINT up[3] = {{cx - 5, cy + 3}, {cx + 5, cy + 3}, {cx, cy - 3}};
            POINT down[3] = {{cx - 5, cy - 3}, {cx + 5, cy - 3}, {cx, cy + 3}};
            KestroPolygon(dc, hit == 1 ? up : down, 3);
        }
        // Another brush has to be selected before this one is deleted, as an object still selected
        // into a drawing context cannot be deleted properly. The stock pen and brush below serve
        // the same end for the remaining three objects.
        KestroSelectObject(dc, face);
        KestroDeleteObject(text);
    }
    KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    KestroDeleteObject(face);
    KestroDeleteObject(shadow);
    KestroDeleteObject(light);
    KestroEndPaint(window, &p);
}

}  // namespace

// Turns a client point into a hit code: 0 nothing, 1 or 2 the end area's halves, cell + 3 a tool.
// With cells 12 pixels high, y = 30 lies in cell 2 (28 / 12). If that cell is empty and cell 1
// holds a tool, the result is 4, the code of cell 1, so both cells of a button give the same code.
int tools_hit(const Tool_set &set, int row, int client_width, int client_height, int x, int y) {
    x -= 2;
    y -= 2;
    // The window is TOOL_BUTTON_WIDTH + 4 wide, so what passes here is the button's width without
    // its margins.
    if (x < 0 || y < 0 || x >= client_width - 4 || y >= client_height - 2) return 0;
    int ch = tools_cell_height(TOOL_BUTTON_HEIGHT), cell = y / ch;
    if (cell >= set.columns) {
        if (y < set.columns * ch || y >= set.columns * ch + 15) return 0;
        return x < TOOL_BUTTON_WIDTH / 2 ? 1 : 2;
    }
    if (cell_of(set, row, cell) >= 0) return cell + 3;
    // A tool's second cell is the empty one after it.
    if (cell > 0 && cell_of(set, row, cell - 1) >= 0) return cell - 1 + 3;
    return 0;
}

// The nearest other row that holds a tool, going round at both ends, or row itself when there is
// none. Callers compare the result with row to learn whether the end area has anything to do. A
// negative step goes back, anything else forward, one row at a time.
int tools_step_row(const Tool_set &set, int row, int step) {
    if (set.rows <= 0) return row;
    step = step < 0 ? -1 : 1;
    for (int n = 1; n < set.rows; n++) {
        // The remainder of a negative number is negative in C++, so rows is added before the
        // second one. From row 0 of 4 going back: -1 % 4 is -1, plus 4 gives row 3.
        int r = ((row + n * step) % set.rows + set.rows) % set.rows;
        for (int cell = 0; cell < set.columns; cell++)
            if (cell_of(set, r, cell) >= 0) return r;
    }
    return row;
}

int tools_window_row() { return Row; }

// Null for the end area's codes, for an empty cell and for a cell whose number lies past the
// entries. The pointer goes into the set's own vector and holds only until the entries are read
// anew or changed.
const Tool_entry *tools_entry(const Tool_set &set, int row, int hit) {
    int at = hit >= 3 ? cell_of(set, row, hit - 3) : -1;
    return at >= 0 && at < (int)set.entries.size() ? &set.entries[(size_t)at] : nullptr;
}

namespace {

// The window each entry's tool last opened in a wrapper, by title.
std::map<std::string, HWND> Entry_windows;

// Entries whose titles differ only in case share a key, and with it the remembered window and
// place. The cast matters because tolower is undefined for negative char values, which bytes of
// UTF-8 text can be.
std::string title_key(const char *title) {
    std::string key = title ? title : "";
    for (char &c : key) c = (char)tolower((unsigned char)c);
    return key;
}

int run_entry(const Tool_entry &entry, bool control, bool shift);

// Entry rectangles hold 16-bit numbers. A value out of range stops at the limit: 40000 becomes
// 32767, where a plain cast would give -25536.
int16_t place_value(int v) { return (int16_t)std::max(-32768, std::min(32767, v)); }

// A window an entry's tool opened closes: the entry keeps where it was, so
// that the tool opens there again.
void keep_entry_place(HWND window, int x, int y, int width, int height) {
    // The map is keyed by title, so the window has to be searched for. A window that is not in it
    // leaves the entries as they are.
    for (auto it = Entry_windows.begin(); it != Entry_windows.end(); ++it) {
        if (it->second != window) continue;
        for (Tool_entry &e : the_set().entries) {
            if (title_key(e.title.c_str()) != it->first) continue;
            e.rect[0] = place_value(x);
            e.rect[1] = place_value(y);
            e.rect[2] = place_value(width);
            e.rect[3] = place_value(height);
            e.has_rect = true;
        }
        // The iterator is void after the erase, so the function must return here and not go on
        // with the loop.
        Entry_windows.erase(it);
        return;
    }
}

}  // namespace

// A remembered handle counts only while its window exists and still belongs to a tool instance;
// otherwise the answer is null.
HWND tool_entry_window(const char *title) {
    auto it = Entry_windows.find(title_key(title));
    return it != Entry_windows.end() && KestroIsWindow(it->second) && tool_of_window(it->second) ? it->second : nullptr;
}

// Runs an entry and finds out which window it opened by comparing the last wrapped tool window
// before and after. The close hook is set first, so that the window's place can be noted whenever
// it closes.
int atool_action(const Tool_entry &entry, bool control, bool shift) {
    HWND before = last_wrapped_tool_window();
    tool_window_closing = keep_entry_place;
    // The tool opens where its window was left (or where the tool set puts it).
    if (entry.has_rect) set_next_tool_place(entry.rect[0], entry.rect[1], entry.rect[2], entry.rect[3]);
    const int ran = run_entry(entry, control, shift);
    // Takes back a place that was not used, as when run_entry refused or the tool made no wrapper.
    // Left standing, it would go to the next, unrelated tool window.
    set_next_tool_place(-1, -1, 0, 0);
    HWND made = last_wrapped_tool_window();
    // A second window of the same entry replaces the first in the map, so only the latest one's
    // place is kept when it closes.
    if (ran && made && made != before) Entry_windows[title_key(entry.title.c_str())] = made;
    return ran;
}

namespace {

// Control and shift are refused with a message before the model is looked at. Any type without a
// case of its own is tried as a custom graph, by the entry's title. A return of 0 means that
// nothing was shown.
int run_entry(const Tool_entry &entry, bool control, bool shift) {
    if (control) {
        v_error(8, "%s", fsid2str(MSG_TOOL_CONTROL_CLICK));
        return 0;
    }
    if (shift) {
        v_error(8, "%s", fsid2str(MSG_TOOL_SHIFT_CLICK));
        return 0;
    }
    auto model = (Block_slot)GV.model;
    if (!model || model_origin(model) == ORIGIN_EMPTY) {
        v_error(8, "%s", fsid2str(MSG_TOOL_EMPTY_MODEL));
        return 0;
    }
    switch (entry.type) {
    case TOOL_GRAPH: return graph_tool(model, &entry.options, &entry.texts, entry.title.c_str()) ? 1 : 0;
    case TOOL_RUNS_COMPARE: return comprun_tool(model, &entry.options) ? 1 : 0;
    case TOOL_BAR: return bar_tool(model, &entry.options) ? 1 : 0;
    case TOOL_GANTT: return gantt_tool(model, &entry.options) ? 1 : 0;
    case TOOL_STRIP_GRAPH: return strip_tool(model, &entry.options) ? 1 : 0;
    case TOOL_SENSITIVITY: return sens_tool(model, &entry.options) ? 1 : 0;
    case TOOL_TABLE: return open_text_tool(model, TOOL_TABLE, entry.title.c_str(), &entry.options) ? 1 : 0;
    case TOOL_STATS: return open_text_tool(model, TOOL_STATS, entry.title.c_str(), &entry.options) ? 1 : 0;
    case TOOL_TREE_DIAGRAM: return tree_tool(model, entry.title.c_str(), &entry.options) ? 1 : 0;
    case TOOL_OUTLINE: return open_text_tool(model, TOOL_OUTLINE, entry.title.c_str(), &entry.options) ? 1 : 0;
    case TOOL_DOCUMENT: return open_text_tool(model, TOOL_DOCUMENT, entry.title.c_str(), &entry.options) ? 1 : 0;
    case TOOL_LOOPS: return open_text_tool(model, TOOL_LOOPS, entry.title.c_str()) ? 1 : 0;
    case TOOL_UNITS_CHECK: return open_text_tool(model, TOOL_UNITS_CHECK, entry.title.c_str()) ? 1 : 0;
    default:
        // An entry that names a custom graph of the model shows it.
        if (find_custom_def(model_custom_set(model), entry.title.c_str()))
            return _do_user_tool(model, entry.title.c_str(), 0);
        // Neither a tool nor a custom graph of the model.
        v_error(6, fsid2str(MSG_TOOL_NOT_AVAILABLE), entry.title.c_str());
        return 0;
    }
}

}  // namespace

// Runs the first entry whose title matches, reading the tool set if it has no entries yet. The
// result is 0 for a null name, for no match and for a tool that did not run alike.
int run_tool_named(const char *name) {
    if (the_set().entries.empty() && !_read_toolset(&the_set(), nullptr, 0)) return 0;
    for (const Tool_entry &entry : the_set().entries)
        if (name && str_nc_cmp(entry.title.c_str(), name) == 0) return atool_action(entry, false, false);
    return 0;
}

// n counts tools from 0, not cells. With tools in cells 0 and 3, n = 1 passes cells 0 and 1
// together, skips the empty cell 2 and returns the entry in cell 3. A negative n, or one past the
// last tool, gives null.
const Tool_entry *tools_nth_in_row(const Tool_set &set, int row, int n) {
    // Walked as the window draws the row: a tool takes its cell and the next.
    for (int cell = 0; cell < set.columns;) {
        const int at = cell_of(set, row, cell);
        if (at < 0) {
            cell++;
            continue;
        }
        if (n-- == 0) return at < (int)set.entries.size() ? &set.entries[(size_t)at] : nullptr;
        cell += 2;
    }
    return nullptr;
}

int run_tool_of_row(int n, bool shift) {
    if (the_set().entries.empty() && !_read_toolset(&the_set(), nullptr, 0)) return 0;
    const Tool_entry *entry = tools_nth_in_row(the_set(), Row, n);
    return entry ? atool_action(*entry, false, shift) : 0;
}

LRESULT tools_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The casts keep the sign: under capture the mouse may be left of or above the window, and
    // 0xFFFB must read as -5, not 65531.
    int x = (int16_t)(lparam & 0xFFFF), y = (int16_t)((lparam >> 16) & 0xFFFF);
    RECT client{};
    switch (message) {
    case WM_PAINT: paint_tools(window); return 0;
    case WM_SIZE: KestroInvalidateRect(window, nullptr, 1); return 0;
    case WM_DESTROY:
        Tools_windows.erase(std::remove(Tools_windows.begin(), Tools_windows.end(), window), Tools_windows.end());
        break;
    case WM_MOUSEMOVE: {
        KestroGetClientRect(window, &client);
        int hit = tools_hit(the_set(), Row, client.right, client.bottom, x, y);
        if (wparam & (MK_LBUTTON | MK_RBUTTON)) {
            // Leaving or coming back onto the pressed button.
            if (High_wnd == window && High_i && (hit == abs(High_i)) != (High_i > 0)) {
                // The sign is turned only when it disagrees with the mouse. With High_i = 5,
                // moving off gives -5 and coming back gives 5 again; further moves on the same
                // side repaint nothing.
                High_i = -High_i;
                mark_rect_invalid(window, abs(High_i));
            }
            return 0;
        }
        int cell = hit >= 3 ? hit - 3 : -1;
        // Both the button left and the one entered are repainted, and nothing is while the mouse
        // stays on one tool.
        if (cell != Frame_i) {
            if (Frame_i >= 0) mark_rect_invalid(window, Frame_i + 3);
            Frame_i = cell;
            if (cell >= 0) mark_rect_invalid(window, hit);
        }
        vtooltip_arm(window, (uint32_t)hit, 0);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        KestroGetClientRect(window, &client);
        int hit = tools_hit(the_set(), Row, client.right, client.bottom, x, y);
        // The end area takes the left button only, and only when there is another row to step to.
        // Tools take either button.
        if (hit < 3 && (message != WM_LBUTTONDOWN || hit < 1 || tools_step_row(the_set(), Row, 1) == Row)) return 0;
        // With the capture the release arrives here even when the mouse is let go outside the
        // window, so the pressed state gets cleared.
        KestroSetCapture(window);
        High_wnd = window;
        High_i = hit;
        Frame_i = -1;
        mark_rect_invalid(window, hit);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        KestroReleaseCapture();
        // The pressed code is copied and the shared state cleared before anything runs, because a
        // tool may open windows and handle messages before it returns.
        int pressed = High_wnd == window ? High_i : 0;
        High_wnd = nullptr;
        High_i = 0;
        if (pressed >= 3) {
            mark_rect_invalid(window, pressed);
            KestroGetClientRect(window, &client);
            if (tools_hit(the_set(), Row, client.right, client.bottom, x, y) == pressed)
                if (const Tool_entry *e = tools_entry(the_set(), Row, pressed)) {
                    // A right-click counts as a click with control held.
                    const bool control = (wparam & MK_CONTROL) || message == WM_RBUTTONUP;
                    const bool shift = (wparam & MK_SHIFT) != 0;
                    // A tool with options of its own shows them on a right-click,
                    // once the click's own handling is over.
                    if (control && !shift && has_tool_options_dialog(e->type))
                        KestroPostMessage(window, MSG_TOOL_OPTIONS, (WPARAM)(e - the_set().entries.data()), 0);
                    else
                        atool_action(*e, control, shift);
                }
        } else if (pressed == 1 || pressed == 2) {
            // The end area steps to the previous or the next row of tools.
            KestroGetClientRect(window, &client);
            if (tools_hit(the_set(), Row, client.right, client.bottom, x, y) == pressed) {
                Row = tools_step_row(the_set(), Row, pressed == 1 ? -1 : 1);
                Frame_i = -1;
                KestroInvalidateRect(window, nullptr, 1);
            } else {
                mark_rect_invalid(window, pressed);
            }
        } else if (pressed) {
            // Here the code is negative: the mouse was off the button at release, so nothing runs
            // and only its frame is taken away.
            mark_rect_invalid(window, -pressed);
        }
        return 0;
    }
    case MSG_TOOL_OPTIONS:
        // The message carries an index, not a pointer, and the set may have been read anew since
        // it was posted, so the index is checked again. The dialog edits the entry's options in
        // place, and the tool's next run uses them.
        if ((size_t)wparam < the_set().entries.size()) {
            Tool_entry &e = the_set().entries[(size_t)wparam];
            // Options changed may size the window anew (a graph's size):
            // the size its last window kept gives way, its place stays.
            if (tool_options_dialog(e.type, &e.options) && e.has_rect) e.rect[2] = e.rect[3] = 0;
        }
        return 0;
    case TOOLTIP_REQUEST: {
        // A tool's title beside its button; the end area's halves say
        // which way they step.
        auto *request = (Tooltip_request *)lparam;
        // A null request becomes hit 0, which matches no entry and returns below before request is
        // used.
        int hit = request ? (int)request->item : 0;
        // Static because the request takes only a pointer to the text, which must outlast this
        // call. The next tip overwrites it.
        static std::string tip;
        if (hit == 1 || hit == 2) {
            if (tools_step_row(the_set(), Row, 1) == Row) return 0;
            tip = fsid2str(hit == 1 ? MSG_PREVIOUS_ROW : MSG_NEXT_ROW);
        } else if (const Tool_entry *e = tools_entry(the_set(), Row, hit)) {
            tip = e->title;
        } else {
            return 0;
        }
        RECT r = hit_rect(hit);
        request->text = tip.c_str();
        request->x = TOOL_BUTTON_WIDTH + 2;
        request->y = r.top;
        request->beside = 1;
        return 1;
    }
    default: break;
    }
    return KestroDefWindowProc(window, message, wparam, lparam);
}

HWND open_tools_window(HWND parent, int x, int y) {
    if (the_set().entries.empty() && !_read_toolset(&the_set(), nullptr, 0)) return nullptr;
    if (!mw_find_class("Kestro_tools", nullptr)) {
        tagKestroWNDCLASS record{};
        record.lpszClassName = "Kestro_tools";
        record.lpfnWndProc = tools_proc;
        record.hbrBackground = COLOR_BTNFACE + 1;
        if (!KestroRegisterClass(&record)) return nullptr;
    }
    // The cells, the end area of 15 pixels and margins of 2 above and below: 20 columns of 12
    // pixels make 259.
    int height = the_set().columns * tools_cell_height(TOOL_BUTTON_HEIGHT) + 15 + 4;
    HWND window = KestroCreateWindowEx(0, "Kestro_tools", "", WS_CHILD | WS_VISIBLE, x, y, TOOL_BUTTON_WIDTH + 4,
                                       height, parent, 0, nullptr, nullptr);
    if (window) Tools_windows.push_back(window);
    workbench_toolset_read = show_new_toolset;
    return window;
}
