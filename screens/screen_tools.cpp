// Diagram views and output tools in the boxes of SKETCH, TOOL and WIPTOOL
// objects: each window is a child of the screen window at its object's
// box (the main window and its work area are hidden while an application
// shows its screens), taken down with the screen's controls.
#include "screens/screen_tools.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"
#include "runtime/threads.h"
#include "screens/command_parse.h"
#include "screens/screen_internal.h"
#include "screens/screen_layout.h"
#include "screens/screen_lock.h"
#include "screens/screen_window.h"
#include "screens/tool_activation.h"
#include "shell/window_calls.h"
#include "sketch/sketch_window.h"
#include "tools/graphic/custom_show.h"
#include "tools/graphic/graph_wip.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/tools_window.h"

namespace {

bool is_named(const std::string &a, const char *b) { return str_nc_cmp(a.c_str(), b) == 0; }

bool tool_object(int type) { return type == SO_TOOL || type == SO_WIPTOOL; }

// The command families that show a tool: a custom graph, a tools-window
// entry by its title, the error list.
bool is_tool_family(const std::string &family) {
    return is_named(family, "CUSTOM") || is_named(family, "WORKBENCH") || is_named(family, "ERROR");
}

// The tool windows the screens opened outside their objects' boxes, in
// the order they opened; closed when the screens are taken down.
std::vector<HWND> Extra_windows;

HWND first_extra_window() {
    for (HWND w : Extra_windows)
        if (KestroIsWindow(w) && tool_of_window(w)) return w;
    return nullptr;
}

// The window a command's "!" option has the new tool take the place of:
// "!!" the first window the screens opened outside their boxes that is
// still open (custom graphs only), "!" the one the graph or tools-window
// entry itself shows. Null: none.
HWND window_to_replace(const Screen_tool_command &c) {
    if (c.target.empty() || c.target[0] != '!') return nullptr;
    const bool custom = is_named(c.family, "CUSTOM");
    if (custom && c.target.size() > 1 && c.target[1] == '!') return first_extra_window();
    if (custom) {
        const Custom_def *def = find_custom_def(model_custom_set((Block_slot)GV.model), c.keyword.c_str());
        auto shown = def ? (HWND)def->instance : nullptr;
        return shown && KestroIsWindow(shown) && tool_of_window(shown) ? shown : nullptr;
    }
    return is_named(c.family, "WORKBENCH") ? tool_entry_window(c.keyword.c_str()) : nullptr;
}

// UI thread: the tool the command names, shown in the object's box (none:
// where tools open by themselves, on an application's screen when the
// work area is hidden, or in place of the window a "!" option names). The
// window made in the box, or null.
HWND show_tool(const Screen_tool_command &c, CustomScreen *screen, ScreenObject *o) {
    HWND window = custom_screen_window();
    if (o && window) {
        RECT r{};
        KestroGetClientRect(window, &r);
        const Screen_box b = window_object_box(*screen, *o, r.right, r.bottom);
        set_tool_host(window, b.x, b.y, b.width, b.height);
    }
    const bool on_screen = !o && screen && window && EV.app_mode && KestroIsWindowVisible(window);
    if (!o) {
        set_tool_replacement(window_to_replace(c));
        if (on_screen) set_tool_wrapper_parent(window);
    }
    HWND before = last_wrapped_tool_window();
    {
        Busy_hold busy;  // scratch memory stays while the tool is built
        if (is_named(c.family, "WORKBENCH")) run_tool_named(c.keyword.c_str());
        else if (is_named(c.family, "CUSTOM") && !c.keyword.empty() && c.keyword[0] != '?')
            _do_user_tool((Block_slot)GV.model, c.keyword.c_str(), 0);
        else if (is_named(c.family, "ERROR")) show_error_list();
    }
    set_tool_replacement(nullptr);
    set_tool_wrapper_parent(nullptr);
    if (o) return end_tool_host();
    HWND made = last_wrapped_tool_window();
    if (screen && made && made != before) Extra_windows.push_back(made);
    return nullptr;
}

// UI thread: the object's tool shown anew in its box.
void reopen_tool(CustomScreen *screen, uint32_t index, ScreenObject &o, Block_slot objects,
                 const Screen_tool_command *command) {
    drop_object_window(o);
    const Screen_tool_command own = screen_tool_command(screen_text(objects, o.command));
    if (HWND made = show_tool(command ? *command : own, screen, &o)) adopt_object_window(index, o, made);
}

// UI thread: the diagram view of a SKETCH object in its box.
void open_sketch(CustomScreen *screen, uint32_t index, ScreenObject &o, Block_slot objects) {
    Block_slot model = (Block_slot)GV.model;
    HWND window = custom_screen_window();
    if (!model || !*model || !window) return;
    const int view = sketch_object_view(screen_text(objects, o.command), (int)model_header(model)->view_count);
    if (view < 0) {
        v_error(8, "Bad sketch number %d", atoi(screen_text(objects, o.command)) - 1);
        return;
    }
    int zoom = -1;
    sscanf(screen_text(objects, o.value), "%d", &zoom);
    RECT r{};
    KestroGetClientRect(window, &r);
    const Screen_box b = window_object_box(*screen, o, r.right, r.bottom);
    // B: painted as the screen's background (its window hidden); B and S
    // have scroll bars.
    const int key = toupper(o.key);
    HWND frame = sketch_in_box(window, view, b.x, b.y, b.width, b.height, zoom, key == 'B' || key == 'S', key == 'B');
    if (frame) adopt_object_window(index, o, frame);
}

struct Activation {
    CustomScreen *screen;
    uint32_t object;
    const Screen_tool_command *command;
};

intptr_t activate_on_ui(intptr_t arg) {
    const Activation &a = *(const Activation *)arg;
    ScreenObject *o = a.object ? screen_object(screen_objects(a.screen), a.object) : nullptr;
    if (o) reopen_tool(a.screen, a.object, *o, screen_objects(a.screen), a.command);
    else show_tool(*a.command, a.screen, nullptr);
    return 1;
}

// UI thread: the tools of the current screen shown again (kinds: TOOL and
// WIPTOOL, or WIPTOOL alone).
intptr_t reopen_tools_on_ui(intptr_t wip_only) {
    CustomScreen *screen = current_screen();
    if (!screen || !custom_screen_window() || !KestroIsWindowVisible(custom_screen_window())) return 0;
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot objects) {
        if (o.hidden || !tool_object(o.type) || (wip_only && o.type != SO_WIPTOOL)) return;
        reopen_tool(screen, i, o, objects, nullptr);
    });
    return 1;
}

void (*Earlier_run_followers)() = nullptr;

// After a run the diagrams' windowed words and the screen's tools show the
// runs now loaded.
// A run's thread waits a little for the screen lock: a screen being shown
// opens its tools on the runs as they are then.
constexpr int RUN_FOLLOWER_LOCK_MS = 1000;

void runs_changed() {
    redo_graphs_onscreen();
    screen_ui_call(reopen_tools_on_ui, 0, RUN_FOLLOWER_LOCK_MS);
}

void run_followers() {
    if (Earlier_run_followers) Earlier_run_followers();
    screen_ui_call(reopen_tools_on_ui, 1, RUN_FOLLOWER_LOCK_MS);
}

}  // namespace

Screen_tool_command screen_tool_command(const char *text) {
    Screen_tool_command c;
    CommandItem *item = get_commands(text);
    if (!item || !item->family) return c;
    c.family = item->family;
    if (!is_tool_family(c.family)) {
        c.family.clear();
        return c;
    }
    c.keyword = item->command ? item->command : "";
    const char *target = option_text(item->options, 1);
    c.target = target ? target : "";
    return c;
}

int sketch_object_view(const char *command, int view_count) {
    int view = 1;
    if (command && *command && sscanf(command, "%d", &view) != 1) view = 1;
    return view >= 1 && view <= view_count ? view - 1 : -1;
}

void open_object_windows(CustomScreen *screen) {
    if (!screen) return;
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot objects) {
        if (o.hidden) return;
        if (o.type == SO_SKETCH) open_sketch(screen, i, o, objects);
        else if (tool_object(o.type)) reopen_tool(screen, i, o, objects, nullptr);
    });
}

int do_tool_activation(CustomScreen *screen, Block_slot objects, CommandItem *item, uint32_t object, int activate) {
    Screen_tool_command c;
    if (item) {
        c.family = item->family ? item->family : "";
        c.keyword = item->command ? item->command : "";
        const char *target = option_text(item->options, 1);
        c.target = target ? target : "";
    } else if (ScreenObject *o = screen_object(objects, object)) {
        c = screen_tool_command(screen_text(objects, o->command));
    }
    // (A command script runs without a screen: its tools open as usual.)
    if (c.family.empty() || !is_tool_family(c.family)) return 0;
    if (c.keyword.empty() && !is_named(c.family, "ERROR")) return 0;
    // CUSTOM>? (or ?title): the user picks the custom graph from the list.
    if (is_named(c.family, "CUSTOM")) {
        c.keyword = custom_graph_to_show(c.keyword.c_str(), choose_custom_graph);
        if (c.keyword.empty()) return 0;
    }
    // A first option naming a TOOL, WIPTOOL or SKETCH object of the screen
    // puts the tool into that object's box in place of what it showed.
    uint32_t box = activate ? 0 : object;
    if (screen && activate && !c.target.empty() && c.target[0] != '!') {
        each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot objs) {
            if (!box && !o.hidden && (tool_object(o.type) || o.type == SO_SKETCH) &&
                str_nc_cmp(screen_text(objs, o.text), c.target.c_str()) == 0)
                box = i;
        });
    }
    Activation a{screen, box, &c};
    screen_ui_call(activate_on_ui, (intptr_t)&a);
    return 1;
}

void close_extra_windows() {
    for (HWND w : Extra_windows)
        if (KestroIsWindow(w) && tool_of_window(w)) KestroSendMessage(w, WM_COMMAND, TOOL_CMD_CLOSE, 0);
    Extra_windows.clear();
}

void follow_runs_on_screen() {
    // Written once: the run's thread reads these hooks.
    if (tools_runs_changed != runs_changed) tools_runs_changed = runs_changed;
    if (show_run_followers != run_followers) {
        Earlier_run_followers = show_run_followers;
        show_run_followers = run_followers;
    }
}

void invalidate_screen_sketch(CustomScreen *screen) {
    screen_ui_call(
        [](intptr_t s) -> intptr_t {
            each_object((CustomScreen *)s, [](uint32_t, ScreenObject &o, Block_slot) {
                if (o.type == SO_SKETCH && !o.hidden) drop_object_window(o);
            });
            return 1;
        },
        (intptr_t)screen);
}
