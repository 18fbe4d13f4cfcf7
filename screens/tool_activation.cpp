// The custom graph a CUSTOM command names or lets the user choose, and the
// error list of ERROR commands.
#include "screens/tool_activation.h"

#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "shell/window_calls.h"
#include "tools/graphic/custom_show.h"

namespace {

// Carries the title to choose_on_ui and the picked name back, since ui_call passes a single
// intptr_t.
struct Choice {
    const char *title;
    std::string chosen;
};

intptr_t choose_on_ui(intptr_t choice) {
    auto *c = (Choice *)choice;
    c->chosen = _choose_one_user_graph((Block_slot)GV.model, c->title);
    return 1;
}

// GV.no_err_file is -1 only during this v_error call, then gets its former value back.
intptr_t error_list_on_ui(intptr_t) {
    const int saved = GV.no_err_file;
    GV.no_err_file = -1;
    v_error(0, "%s", "");
    GV.no_err_file = saved;
    return 1;
}

}  // namespace

// "Sales" is returned as is, "?" asks under the default title and "?Pick one" asks under "Pick
// one".
std::string custom_graph_to_show(const char *keyword, std::string (*choose)(const char *title)) {
    if (!keyword || !*keyword) return std::string();
    if (keyword[0] != '?') return keyword;
    const char *title = keyword[1] ? keyword + 1 : fsid2str(MSG_CUSTOM_CHOOSE_TITLE);
    return choose(title);
}

std::string choose_custom_graph(const char *title) {
    Choice choice{title, std::string()};
    // choice lives on this stack, so the call must not return before choose_on_ui has finished.
    ui_call(choose_on_ui, (intptr_t)&choice);
    return choice.chosen;
}

void show_error_list() { ui_call(error_list_on_ui, 0); }
