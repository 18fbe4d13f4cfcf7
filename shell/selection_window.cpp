// The selection window. See selection_window.h.
#include "shell/selection_window.h"

#include "shell/workbench.h"

#include <mutex>

#include "runtime/errors.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "shell/workbench.h"
#include "tools/graphic/text_window.h"
#include "tools/graphic/tool_instance.h"
#include "winapi/winapi.h"

namespace {

constexpr int MSG_SELECTION_TITLE = 2106;

std::mutex Selection_lock;                  // guards Window against a close on the UI thread
Tool_instance *Selection_window = nullptr;
HWND Selection_frame = nullptr;             // its wrapper
Tool_fn Text_close = nullptr;     // the text window's own close routine
int Selection_place[4] = {-1, -1, 0, 0};    // x, y, width, height of the last opening
std::string Last_noted;                     // the window's last line

int on_close(Tool_instance *t) {
    {
        std::lock_guard<std::mutex> hold(Selection_lock);
        if (Selection_window == t) {
            // Kept as the window is made: its frame's corner in the work
            // area and the text pane's size. The pane is being destroyed
            // and no longer knows its frame.
            wrapped_tool_place(Selection_frame, t->window, &Selection_place[0], &Selection_place[1], &Selection_place[2],
                               &Selection_place[3]);
            Selection_window = nullptr;
            Selection_frame = nullptr;
        }
    }
    return Text_close ? Text_close(t) : 0;
}

}  // namespace

int select_window(int open, int x, int y, int width, int height) {
    HWND shown = nullptr;
    {
        std::lock_guard<std::mutex> hold(Selection_lock);
        if (Selection_window) shown = Selection_window->window;
    }
    if (shown) {
        // The frame around the text pane is the window the user sees.
        HWND frame = KestroGetParent(shown);
        set_window_focus(frame && frame != KestroGetContainerWindow() ? frame : shown, 0, 0);
        return 1;
    }
    const int given[4] = {x, y, width, height};
    for (int i = 0; i < 4; i++)
        if (given[i] != -1) Selection_place[i] = given[i];
    if (!open) return 1;
    Tool_instance *t = _text_window(fsid2str(MSG_SELECTION_TITLE), Selection_place[0], Selection_place[1], Selection_place[2], Selection_place[3]);
    if (!t) return 0;
    t->model = nullptr;  // it records the variables of every model
    t->escape_closes = true;
    {
        std::lock_guard<std::mutex> hold(Selection_lock);
        Text_close = t->close_fn;
        t->close_fn = on_close;
        Selection_window = t;
        Last_noted.clear();
        Selection_frame = KestroGetParent(t->window);
    }
    // The window opens on the variable picked now (none while no model is
    // open: the empty model's time controls are no variable of the user's);
    // each later pick adds a line.
    selection_window_note(title_variable());
    return 1;
}

void close_selection_window() {
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> hold(Selection_lock);
        if (Selection_window) window = Selection_window->window;
    }
    if (window) destroy_tool_window(window);
}

bool selection_window_open() {
    std::lock_guard<std::mutex> hold(Selection_lock);
    return Selection_window != nullptr;
}

bool selection_window_position(Window_pos *out) {
    HWND pane = selection_text_window();
    Window_pos p;
    if (!pane || !tool_window_place(pane, &p.left, &p.top, &p.width, &p.height)) return false;
    p.visible = 1;
    *out = p;
    return true;
}

HWND selection_text_window() {
    std::lock_guard<std::mutex> hold(Selection_lock);
    return Selection_window ? Selection_window->window : nullptr;
}

// A line for each change of the workbench variable: the same variable set
// again (the model made current once more as its diagram opens, a word
// clicked twice) adds none.
void selection_window_note(const std::string &text) {
    std::lock_guard<std::mutex> hold(Selection_lock);
    if (!Selection_window || text.empty() || text == Last_noted) return;
    disp_text(Selection_window, 1, text);
    Last_noted = text;
}
