// The CUSTOM, WORKBENCH and ERROR commands of screens and command
// strings: a custom graph of the model (chosen from a list with "?"), a
// tool of the tools window by its title, or the error list.
#include "screens/tool_activation.h"

#include <string>

#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/threads.h"
#include "runtime/utf8.h"
#include "screens/command_parse.h"
#include "screens/dispatcher.h"
#include "screens/screen_window.h"
#include "shell/window_calls.h"
#include "tools/graphic/custom_show.h"
#include "tools/graphic/tools_window.h"
#include "winapi/winapi.h"

namespace {

bool is(const char *a, const char *b) { return a && str_nc_cmp(a, b) == 0; }

// The object named by a command's first option takes the tool in its box:
// its window closes first.
uint32_t object_named(CustomScreen *screen, Block_slot objects, const char *name) {
    const int kinds[] = {SO_TOOL, SO_WIPTOOL, SO_SKETCH};
    for (int kind : kinds) {
        const uint32_t at = find_screen_object(screen, kind, name, true);
        ScreenObject *o = at ? screen_object(objects, at) : nullptr;
        if (!o) continue;
        if (HWND window = (HWND)handle_id_get(o->window)) KestroSendMessage(window, WM_COMMAND, 492, 0);
        o->window = 0;
        return at;
    }
    return 0;
}

struct Choice {
    const char *title;
    std::string chosen;
};

intptr_t choose_on_ui(intptr_t choice) {
    auto *c = (Choice *)choice;
    c->chosen = _choose_one_user_graph((Block_slot)GV.model, c->title);
    return 1;
}

intptr_t show_on_ui(intptr_t name) { return _do_user_tool((Block_slot)GV.model, (const char *)name, 0); }
intptr_t tool_on_ui(intptr_t name) { return run_tool_named((const char *)name); }

intptr_t error_list_on_ui(intptr_t) {
    const int saved = GV.no_err_file;
    GV.no_err_file = -1;
    v_error(0, "%s", "");
    GV.no_err_file = saved;
    return 1;
}

intptr_t focus_screen_on_ui(intptr_t) {
    if (HWND window = custom_screen_window()) KestroSetFocus(window);
    return 1;
}

// Raised while a tool is built, so that scratch memory stays; the pending
// object is cleared however the build ends.
struct Activation_hold {
    explicit Activation_hold(CustomScreen *s, uint32_t object) : screen(s) {
        if (screen) screen->pending_object = object;
    }
    ~Activation_hold() {
        if (screen) screen->pending_object = 0;
    }
    CustomScreen *screen;
    Busy_hold busy;
};

}  // namespace

std::string custom_graph_to_show(const char *keyword, std::string (*choose)(const char *title)) {
    if (!keyword || !*keyword) return std::string();
    if (keyword[0] != '?') return keyword;
    const char *title = keyword[1] ? keyword + 1 : fsid2str(MSG_CUSTOM_CHOOSE_TITLE);
    return choose(title);
}

int do_tool_activation(CustomScreen *screen, Block_slot objects, CommandItem *item, uint32_t object, int activate) {
    if (!item) {
        const ScreenObject *o = screen_object(objects, object);
        if (!o || (!o->text && !o->command)) return 0;
        item = get_commands(screen_text(objects, o->command));
        if (!item) return 0;
    }
    if (!item->command || !*item->command) return 0;
    const char *first = option_text(item->options, 1);
    if (first && *first && activate && first[0] != '!') {
        if (const uint32_t named = object_named(screen, objects, first)) {
            object = named;
            activate = 0;
        }
    }
    const uint32_t pending = activate ? 0 : object;
    if (is(item->family, "WORKBENCH")) {
        Activation_hold hold(screen, pending);
        ui_call(tool_on_ui, (intptr_t)item->command);
    } else if (is(item->family, "CUSTOM")) {
        const std::string name = custom_graph_to_show(item->command, [](const char *title) {
            Choice choice{title, std::string()};
            ui_call(choose_on_ui, (intptr_t)&choice);
            return choice.chosen;
        });
        if (name.empty()) return 0;
        Activation_hold hold(screen, pending);
        ui_call(show_on_ui, (intptr_t)name.c_str());
    } else if (is(item->family, "ERROR")) {
        Activation_hold hold(screen, pending);
        ui_call(error_list_on_ui, 0);
    } else {
        return 0;
    }
    ui_call(focus_screen_on_ui, 0);
    return 1;
}

void install_tool_activation() { screen_runtime_hooks.do_tool_activation = do_tool_activation; }
