// Message filter, idle work and the application focus. See
// message_filter.h.
#include "shell/message_filter.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "dialogs/common/work_in_progress.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "shell/live_sim.h"
#include "shell/main_menu.h"
#include "shell/menu_forms.h"
#include "shell/main_window.h"
#include "shell/tooltips.h"
#include "shell/window_calls.h"
#include "shell/window_order.h"
#include "shell/workbench.h"

namespace {

constexpr int KEY_PERIOD = 190, KEY_HELP = 256 + 47;
constexpr int COMMAND_HELP = 599;

struct Special_window {
    HWND window;
    Special_filter filter;
};
std::vector<Special_window> Specials;

HWND Focus_window, Active_sketch, Active_tool, Focus_group;
int Focus_kind;

bool down(int key) { return KestroGetKeyState(key) != 0; }

bool is_key_message(UINT m) { return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP; }

bool is_text_field(HWND window) {
    char name[64] = {};
    get_class_name(window, name, sizeof name);
    return !strcasecmp(name, "Edit");
}

bool is_tools_list(HWND window) {
    char name[64] = {};
    get_class_name(window, name, sizeof name);
    return !strcmp(name, "Kestro_tools");
}

// The window's ancestor that is a direct child of the container, or null.
HWND top_in_container(HWND window) {
    HWND container = container_window();
    if (!container) return nullptr;
    for (HWND w = window; w; w = KestroGetParent(w))
        if (KestroGetParent(w) == container) return w;
    return nullptr;
}

std::vector<HWND> container_children() {
    std::vector<HWND> out;
    HWND container = container_window();
    if (!container) return out;
    for (HWND w = KestroGetWindow(container, GW_CHILD); w; w = KestroGetWindow(w, GW_HWNDNEXT)) out.push_back(w);
    return out;
}

HWND first_child_where(bool (*fits)(HWND)) {
    for (HWND w : container_children())
        if (w != Focus_window && fits(w)) return w;
    return nullptr;
}

void drop_focus() {
    if (Focus_window) KestroSendMessage(Focus_window, 134 /* WM_NCACTIVATE */, 0, 0);
    Focus_window = nullptr;
    Focus_kind = KIND_NONE;
    _revert_standard_menu();
    if (main_window()) KestroSetFocus(main_window());
}

int focus_on(HWND window, int group, bool activated = false) {
    HWND top = top_in_container(window);
    if (!top) return 0;
    // The window manager brought the frame forward with its activation: it
    // goes back under the windows its group stays under.
    if (activated) place_by_kind(top, true);
    if (top == Focus_window) return 0;
    int kind = window_kind(top);
    if (kind == KIND_TOOL) {
        Active_tool = top;
    } else if (kind == KIND_SKETCH) {
        Active_sketch = top;
    } else {
        Focus_group = top;
    }
    Focus_kind = kind;
    Focus_window = top;
    // The Edit menu is the tool window's own while one has the focus.
    if (kind == KIND_TOOL)
        add_tool_menu();
    else
        _revert_standard_menu();
    // A frame that was just activated is in front with its focus already.
    // Raising it again, or focusing into it (which raises too), turns the
    // activations still queued for frames raised just before into new
    // raises, and the frames chase one another.
    if (group < 0 && activated) return 1;
    // Raised and focused (the window manager activates the frame), then put
    // where the rule of its kind has it.
    if (group == 0) KestroSetWindowPos(top, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    KestroSetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    KestroSetFocus(window);
    place_by_kind(top, group != 0);
    return 1;
}

// The next window of the focus window's kind after window, wrapping.
int step_focus(HWND window, int step, int group) {
    int kind = group ? group : Focus_kind;
    std::vector<HWND> all = container_children();
    std::vector<HWND> same;
    for (HWND w : all) {
        int k = window_kind(w);
        if (k == kind && (kind != KIND_OTHER || KestroIsWindowVisible(w))) same.push_back(w);
    }
    // Alone of its kind: the next window is that of the next group.
    if (same.size() <= 1) return set_window_focus(window, 0, 1);
    size_t at = 0;
    for (size_t i = 0; i < same.size(); i++)
        if (same[i] == window) at = i;
    size_t next = step < 0 ? (at + same.size() - 1) % same.size() : (at + 1) % same.size();
    HWND target = same[next];
    if (target == Focus_window) return 0;
    HWND old = Focus_window;
    int r = focus_on(target, 0);
    // The old window goes behind the last of its kind, so that repeated
    // steps visit each in turn.
    if (old && same.back() != old) KestroSetWindowPos(old, same.back(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return r;
}

void raise(HWND window) { KestroSetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

}  // namespace

std::vector<HWND> output_tool_windows() {
    std::vector<HWND> out;
    for (HWND w : container_children()) {
        char name[64] = {};
        get_class_name(w, name, sizeof name);
        if (!strcmp(name, "Kestro_toolwrap")) out.push_back(w);
    }
    return out;
}

int _pop_window_group(int group) {
    const int kind = group == 3 ? KIND_TOOL : group == 2 ? KIND_OTHER : KIND_SKETCH;
    std::vector<HWND> members;  // front first
    for (HWND w : container_children())
        if (window_kind(w) == kind && (kind != KIND_OTHER || KestroIsWindowVisible(w)) && !is_tools_list(w))
            members.push_back(w);
    if (members.empty()) return 0;
    // The group comes up over the other windows, its front window last so
    // that it stays in front; hidden tool and diagram windows are shown
    // again. Nothing is hidden: the tools list and the panels stay where
    // the user has them.
    HWND front = members.front();
    if (kind == KIND_SKETCH && Active_sketch && std::find(members.begin(), members.end(), Active_sketch) != members.end())
        front = Active_sketch;
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (!KestroIsWindowVisible(*it)) KestroShowWindow(*it, SW_SHOW);
        if (*it != front) raise(*it);
    }
    raise(front);
    if (front == Focus_window) Focus_window = nullptr;  // focused again, with its menu and keys
    focus_on(front, -1);
    return 1;
}

Accelerator accelerator_for(WPARAM key, bool control, bool alt, bool shift, bool app_screen) {
    Accelerator a{};
    if (app_screen || alt) return a;
    // The program's one key table: every key a menu item shows is here, so
    // that it works in every window (the menus show the keys but do not
    // take them themselves). Commands below 500 go to the focused window.
    static const struct {
        int key;
        bool control;
        int command;
    } table[] = {
        {'O', true, 524}, {'N', true, 523}, {'L', true, 536}, {'T', true, 531}, {'Q', true, 526}, {'S', true, 487},
        {'W', true, 492}, {'U', true, 532}, {'C', true, 489}, {'P', true, 488}, {VK_F1 + 4, false, 500},
        {VK_F1, false, COMMAND_HELP},
    };
    for (const auto &row : table)
        if ((int)key == row.key && control == row.control) a.command = row.command;
    if (!control) return a;
    if (key >= '1' && key <= '9') a.tool = (int)key - '0';
    if (key == '0') a.tool = 10;
    if (key == VK_TAB) {
        a.tab = true;
        a.tab_step = shift ? 0 : 1;
    }
    return a;
}

namespace {
// Runs the n-th tool of the tools window's row; the tools window sits above
// the shell, so the main window hands it over.
int (*Tool_key_runner)(int n, bool shift);
}  // namespace

void set_tool_key_runner(int (*run)(int n, bool shift)) { Tool_key_runner = run; }

bool take_accelerator(WinMessage *m) {
    if (EV.app_mode != 0 || m->message != WM_KEYDOWN) return false;
    Accelerator a = accelerator_for(m->wparam, down(VK_CONTROL), down(VK_MENU), down(VK_SHIFT), false);
    // Control+C in a text field copies its text.
    if (a.command == 489 && is_text_field(m->window)) a.command = 0;
    if (a.command) {
        // A window's own command (close, copy, print) goes to the window
        // that has the focus, the others to the main window. Taken here:
        // the menu that shows the key must not act on it too.
        HWND to = a.command < 500 && Focus_window ? Focus_window : main_window();
        KestroPostMessage(to, WM_COMMAND, (WPARAM)a.command, 0);
        return true;
    }
    if (a.tool) {
        if (Tool_key_runner) Tool_key_runner(a.tool - 1, down(VK_SHIFT));
        return true;
    }
    if (a.tab) {
        set_window_focus(Focus_window, a.tab_step, a.tab_step ? 0 : 1);
        return true;
    }
    return false;
}

LRESULT inline_process_message(WinMessage *m) {
    UINT msg = m->message;
    if (int clear = tooltip_clear_for(tooltip_state(), msg)) vtooltip_clear(clear == 2);
    if (!is_key_message(msg)) {
        if (msg == WM_ACTIVATE && m->wparam && KestroGetParent(m->window) != Focus_window && !EV.app_mode)
            focus_on(m->window, -1, true);
        // A press in a window raises its frame (the window manager's click).
        if ((msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) && !EV.app_mode &&
            window_groups_on(false))
            place_by_kind(top_in_container(m->window), true);
        return KestroDispatchMessage(m);
    }
    bool key_down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
    if (GV.sim_phase > 4 && key_down) {
        if (m->wparam == VK_ESCAPE || (down(VK_CONTROL) && (m->wparam == 'C' || m->wparam == KEY_PERIOD))) {
            GV.stop_request = 1;
            return 0;
        }
    }
    bool app_screen = EV.app_mode != 0;
    // Alt and a menu's key letter open the main menu from the diagrams and
    // tool windows as in the main window, whose menu bar takes them before
    // they come here.
    if (!app_screen && msg == WM_KEYDOWN && down(VK_MENU) && !down(VK_CONTROL) && top_in_container(m->window) &&
        KestroOpenMenuByLetter((int)m->wparam))
        return 0;
    if (!app_screen && msg == WM_KEYDOWN && take_accelerator(m)) return 0;
    // Help opens once per press: the key's release opens nothing more.
    if (!app_screen && (msg == WM_KEYDOWN || msg == WM_KEYUP) && (m->wparam == VK_F1 || m->wparam == KEY_HELP)) {
        if (msg == WM_KEYDOWN) KestroPostMessage(main_window(), WM_COMMAND, COMMAND_HELP, 0);
        return 0;
    }
    if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) {
        if (HWND capture = KestroGetCapture()) KestroSendMessage(capture, msg, m->wparam, m->lparam);
        HWND main = main_window();
        if (!main) return 0;
        WinMessage copy = *m;
        copy.window = main;
        KestroTranslateMessage(&copy);
        return KestroDefWindowProc(main, msg, m->wparam, m->lparam);
    }
    std::vector<Special_window> specials = Specials;
    for (const Special_window &s : specials) {
        LRESULT taken = s.filter ? s.filter(s.window, m) : KestroIsDialogMessage(m);
        if (taken) return taken;
    }
    return KestroDispatchMessage(m);
}

void add_special_window(HWND window, Special_filter filter, bool at_front) {
    remove_special_window(window);
    Special_window s{window, filter};
    if (at_front)
        Specials.insert(Specials.begin(), s);
    else
        Specials.push_back(s);
}

void remove_special_window(HWND window) {
    for (size_t i = 0; i < Specials.size(); i++)
        if (Specials[i].window == window) {
            Specials.erase(Specials.begin() + (long)i);
            return;
        }
}

int special_window_count() { return (int)Specials.size(); }

void maintain() {
    if (window_calls_pending()) serve_window_calls();
    if (g_main_update_flags != 0 || wip_state() != 0) mainthread_update();
    live_settle();
    if (GV.busy_count == 0) _scr_clear();
}

int mainthread_update() {
    busy_count_add(1);
    if (g_main_update_flags & (MAIN_UPDATE_WIP | MAIN_UPDATE_STARTING)) work_in_progress(WIP_POLL, nullptr);
    if (g_main_update_flags & MAIN_UPDATE_RESET_BENCH) {
        g_main_update_flags &= ~MAIN_UPDATE_RESET_BENCH;
        _reset_workbench_vars();
    }
    busy_count_add(-1);
    return 0;
}

int kestro_open_model_file(const char *name) {
    if (EV.work_count != 0) return 0;
    Open_request request;
    request.name = name ? name : "";
    set_open_request(&request);
    _do_main_menu(524);
    set_open_request(nullptr);
    return 1;
}

HWND focus_window() { return Focus_window; }
int focus_kind() { return Focus_kind; }

int set_window_focus(HWND window, int step, int group) {
    if (!on_ui_thread()) return window_call(CW_SET_WINDOW_FOCUS, {(intptr_t)window, step, group});
    if (EV.app_mode) return 0;
    if (!window) {
        if (!GV.model) return 0;
        HWND chosen = nullptr;
        if (Focus_kind == KIND_SKETCH) chosen = first_child_where([](HWND w) { return window_kind(w) == KIND_SKETCH; });
        if (!chosen && Focus_kind == KIND_OTHER) chosen = first_child_where([](HWND w) { return KestroIsWindowVisible(w) != 0; });
        if (!chosen && Focus_kind == KIND_TOOL) chosen = first_child_where([](HWND) { return true; });
        if (!chosen) chosen = first_child_where([](HWND) { return true; });
        if (chosen) return focus_on(chosen, 0);
        drop_focus();
        return 0;
    }
    if (step == 0 && group <= 0) return focus_on(window, group);
    // The next group after the focused window's kind that has a window.
    if (step == 0) {
        for (int k = 0; k < 3; k++)
            if (_pop_window_group((Focus_kind + k) % 3 + 1)) return 1;
        return 0;
    }
    return step_focus(window, step, group);
}

void forget_focus() {
    Focus_window = Active_sketch = Active_tool = Focus_group = nullptr;
    Focus_kind = KIND_NONE;
    Specials.clear();
}
