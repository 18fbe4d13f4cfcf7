// The error list window: one text window per job for its messages below
// level 6, kept across the turns of a game.
#include "tools/graphic/error_list.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "dialogs/common/dialog_hooks.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "tools/graphic/text_window.h"

namespace {

// The list (current while GV.log_only is 1), the list kept during a game,
// the bytes written into the current one, and the text window's own
// clean-up, which the list's closing hands on to.
std::atomic<Tool_instance *> List{nullptr};
std::atomic<Tool_instance *> Kept{nullptr};
size_t List_bytes = 0;
Tool_fn Text_close = nullptr;

int close_list(Tool_instance *t) {
    Tool_instance *expected = t;
    // Closing the current list lets the job's next message open a new one.
    if (List.compare_exchange_strong(expected, nullptr) && GV.log_only == 1) GV.log_only = 0;
    expected = t;
    Kept.compare_exchange_strong(expected, nullptr);
    return Text_close ? Text_close(t) : 1;
}

// Lines the list has room for when it opens; more scroll.
constexpr int LIST_LINES = 6;
constexpr int LIST_MIN_WIDTH = 360;
// The widest the list grows (two thirds of the work area when it opened),
// and the longest line it has taken (a shorter one is never measured).
int Most_width = 900;
size_t Longest_line = 0;

// A line wider than the list widens it (up to its widest), so that the
// job's messages are read whole as they come, not only its first.
void append(Tool_instance *t, const std::string &line) {
    disp_text(t, 1, line);
    List_bytes += line.size() + 1;
    if (line.size() <= Longest_line) return;
    Longest_line = line.size();
    int width = 0, height = 0;
    text_window_size_for(line, 1, &width, &height);
    widen_tool_window(t->window, std::min(Most_width, width));
}

// The list opens as wide as its first message and its title need (within
// the usual text window's width) and a few lines high: a job that says one
// thing gets no half-screen window for it.
Tool_instance *open_list(const std::string &first) {
    const char *title = GV.errwindow_title ? GV.errwindow_title : "";
    int width = 0, height = 0, most_h = 600;
    text_window_size_for(first, LIST_LINES, &width, &height);
    RECT client{0, 0, 1200, 800};
    if (HWND container = KestroGetContainerWindow()) KestroGetClientRect(container, &client);
    Most_width = std::max(LIST_MIN_WIDTH, (int)client.right * 2 / 3);
    most_h = std::max(120, (int)client.bottom / 2);
    width = std::max({LIST_MIN_WIDTH, width, toolwrap_width_for_title(title)});
    Tool_instance *t = _text_window(title, -1, -1, std::min(Most_width, width), std::min(most_h, height));
    if (!t) return nullptr;
    Longest_line = first.size();
    t->model = nullptr;  // a job's messages stay when another model opens
    t->escape_closes = true;
    Text_close = t->close_fn;
    t->close_fn = close_list;
    return t;
}

}  // namespace

Tool_instance *current_error_list() { return GV.log_only == 1 ? List.load() : nullptr; }

void _add_error_line(int level, const char *prefix, const char *text) {
    std::string line = std::string(prefix ? prefix : "") + (text ? text : "");
    if (GV.log_only == -1) return;
    if (Tool_instance *t = current_error_list()) {
        append(t, line);
        if (List_bytes > ERROR_LIST_LIMIT && GV.opt_log_file) {
            append(t, std::string("TRUNCATED ") + fsid2str(MSG_ERROR_LIST_TRUNCATED));
            GV.log_only = -1;
        }
        return;
    }
    // Low-level notes of a simulation's set-up are dropped when asked.
    if (EV.advanced_opt[0] && GV.sim_phase != 0 && level <= 4) return;
    if (GV.no_err_file == 0) {
        v_error(10, "%s", fsid2str(MSG_ERROR_LIST_MISPLACED));
        return;
    }
    // An application screen shows no list.
    if (EV.app_mode && ((level >= 1 && level <= 7) || (level == 0 && text && *text))) return;
    Tool_instance *t = GV.game_state ? Kept.load() : nullptr;
    if (t) {
        List = t;
        GV.log_only = 1;
        append(t, line);
        if (t->window) KestroSetForegroundWindow(KestroGetParent(t->window));
        return;
    }
    t = open_list(line);
    if (!t) {
        v_error(8, "%s", fsid2str(MSG_ERROR_LIST_NO_WINDOW));
        return;
    }
    List = t;
    List_bytes = 0;
    GV.log_only = 1;
    if (GV.game_state) Kept = t;
    append(t, line);
}

void install_error_list() {
    Dialog_hooks hooks = dialog_hooks();
    hooks.error_line = _add_error_line;
    set_dialog_hooks(hooks);
}
