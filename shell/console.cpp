// The console window. See console.h.
#include "shell/console.h"

#include <stdio.h>
#include <string.h>

#include "dialogs/common/dialog_hooks.h"
#include "runtime/errors.h"
#include "shell/log_file.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"

namespace {

constexpr int MSG_CONSOLE_TITLE = 2237;
constexpr int EDIT_ID = 100;
constexpr const char *CONSOLE_CLASS = "Kestro_console";

HWND Console, Edit;
// Until it has a place of its own (kept or given), it opens beside the
// tools column, leaving the tools to the user.
Window_pos Place{1, -1, 20, 480, 240};
// Outlives the window: closing leaves it as it is, and the next opening rebuilds it from the log
// file.
std::string Text;
// The hook that was in place before add_line; add_line passes each line on to it.
void (*Previous_line_hook)(const char *);

// Does nothing until both handles are set, so a WM_SIZE that comes during creation is harmless.
void layout() {
    if (!Console || !Edit) return;
    RECT r{};
    KestroGetClientRect(Console, &r);
    KestroSetWindowPos(Edit, nullptr, 0, 0, r.right, r.bottom, SWP_NOZORDER);
}

void show_end() {
    if (!Edit) return;
    int end = (int)Text.size();
    // An empty selection at the end puts the caret there, and EM_SCROLLCARET then brings it into
    // view.
    KestroSendMessage(Edit, EM_SETSEL, (WPARAM)end, end);
    KestroSendMessage(Edit, EM_SCROLLCARET, 0, 0);
}

void add_line(const char *line) {
    // The earlier hook gets the line first and uncut, even when there is no text field. Only the
    // console's own copy is cut to 511 characters, and null becomes an empty line.
    if (Previous_line_hook) Previous_line_hook(line);
    if (!Edit) return;
    std::string l(line ? line : "");
    if (l.size() > CONSOLE_LINE_MAX) l.resize(CONSOLE_LINE_MAX);
    Text += l + "\n";
    vwx_set_window_text(Edit, Text.c_str());
    show_end();
}

void set_line_hook(bool on) {
    Dialog_hooks hooks = dialog_hooks();
    if (on) {
        // Hooking twice would store add_line as its own predecessor, and the next line would then
        // call itself without end.
        if (hooks.console_line == add_line) return;
        Previous_line_hook = hooks.console_line;
        hooks.console_line = add_line;
    } else {
        // Another hook set since then stays in place; only add_line itself is replaced by its
        // predecessor.
        if (hooks.console_line != add_line) return;
        hooks.console_line = Previous_line_hook;
        Previous_line_hook = nullptr;
    }
    set_dialog_hooks(hooks);
}

POINT container_origin() {
    POINT p{0, 0};
    KestroGetContainerOrigin(&p);
    return p;
}

// Escape in the console (its text has the keyboard) closes it, as it closes
// the other panels; the close goes by the queue, after the key is done with.
int console_keys(HWND console, const WinMessage *m) {
    // The key may be addressed to the console or to a direct child such as the text field. With
    // Ctrl, Shift or Alt down it is left to others.
    if (m->message != WM_KEYDOWN || m->wparam != VK_ESCAPE || (m->window != console && KestroGetParent(m->window) != console))
        return 0;
    if (KestroGetKeyState(VK_CONTROL) < 0 || KestroGetKeyState(VK_SHIFT) < 0 || KestroGetKeyState(VK_MENU) < 0) return 0;
    KestroPostMessage(console, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 1;
}

LRESULT console_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        layout();
        return 0;
    case 16:  // WM_CLOSE
        close_console();
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a WM_SYSCOMMAND wparam belong to the system and are masked off
        // before comparing.
        if ((wparam & 0xFFF0) == SC_CLOSE) {
            close_console();
            return 0;
        }
        break;
    case WM_DESTROY:
        remove_special_window(window);
        // After close_console the handle is already null and this is skipped. When the window is
        // destroyed another way, the handles and the hook are cleared here, and Place keeps its
        // earlier value.
        if (window == Console) {
            Console = Edit = nullptr;
            set_line_hook(false);
        }
        return 0;
    default:
        break;
    }
    return KestroDefWindowProc(window, message, wparam, lparam);
}

}  // namespace

// A file that can't be opened gives no lines. One read takes at most 511 characters, so a line of
// 1200 comes in three reads: the first is kept and the other two are dropped. Empty lines are
// kept.
std::vector<std::string> log_lines(const std::string &path) {
    std::vector<std::string> lines;
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return lines;
    char buf[CONSOLE_LINE_MAX + 1];
    bool continuing = false;
    while (fgets(buf, sizeof buf, f)) {
        size_t n = strlen(buf);
        bool ended = n > 0 && buf[n - 1] == '\n';
        if (ended) buf[--n] = 0;
        if (n > 0 && buf[n - 1] == '\r') buf[--n] = 0;
        // The rest of a line longer than the console takes is dropped.
        if (!continuing) lines.emplace_back(buf);
        continuing = !ended;
    }
    fclose(f);
    return lines;
}

int register_console_class() {
    // A second registration is avoided, so each opening may call this.
    if (mw_find_class(CONSOLE_CLASS, nullptr)) return 1;
    tagKestroWNDCLASS record{};
    record.lpszClassName = CONSOLE_CLASS;
    record.lpfnWndProc = console_proc;
    record.hbrBackground = 6;
    return KestroRegisterClass(&record) ? 1 : 0;
}

HWND open_console(int open, int x, int y, int width, int height) {
    if (Console) {
        // An open console is only raised; the place arguments are ignored.
        KestroSetWindowPos(Console, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return Console;
    }
    if (x != -1) Place.left = x;
    if (y != -1) Place.top = y;
    if (width != -1) Place.width = width;
    if (height != -1) Place.height = height;
    // With open 0 the given place is still stored for a later opening, and null is returned.
    if (!open || !KestroGetContainerWindow() || !register_console_class()) return nullptr;
    if (Place.left < 0) Place.left = tools_window_right() + 20;
    Console = KestroCreateWindowEx(0, CONSOLE_CLASS, fsid2str(MSG_CONSOLE_TITLE),
                                   KS_TOP_FRAME | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, 0, 0, Place.width,
                                   Place.height, KestroGetContainerWindow(), 0, nullptr, nullptr);
    if (!Console) return nullptr;
    add_special_window(Console, console_keys, false);
    Edit = KestroCreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0, 0, Place.width,
                                Place.height, Console, EDIT_ID, nullptr, nullptr);
    // The text starts from the log file; the hook goes on last, so that add_line appends to a
    // finished history.
    Text.clear();
    for (const std::string &line : log_lines(log_file_in_use())) Text += line + "\n";
    if (Edit) vwx_set_window_text(Edit, Text.c_str());
    // A window of the container is placed relative to the container's
    // client area, as its place is kept; placed before it shows, so that a
    // window manager opens it there instead of choosing a place of its own.
    KestroSetWindowPos(Console, nullptr, Place.left, Place.top, Place.width, Place.height, SWP_NOZORDER);
    KestroShowWindow(Console, SW_SHOW);
    // The text field was created at the size of the whole frame; this fits it to the client area.
    layout();
    show_end();
    set_line_hook(true);
    return Console;
}

bool console_position(Window_pos *out) {
    if (!Console) return false;
    RECT r{};
    KestroGetWindowRect(Console, &r);
    POINT origin = container_origin();
    *out = Window_pos{1, r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top};
    return true;
}

void close_console() {
    if (!Console) return;
    Window_pos p;
    // The place must be read while the window still exists and Console is set.
    if (console_position(&p)) Place = p;
    set_line_hook(false);
    HWND w = Console;
    // Cleared before the destroy call, so that WM_DESTROY finds nothing left to undo and a nested
    // close returns at once.
    Console = Edit = nullptr;
    KestroDestroyWindow(w);
}

HWND console_window() { return Console; }
std::string console_text() { return Text; }
