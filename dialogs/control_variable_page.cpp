// The variable page of the control panel: the model's variables filtered
// by a wildcard pattern or a type; choosing one (or one of its subscript
// combinations) makes it the workbench variable the output tools analyse.
#include <string.h>

#include <vector>

#include "dialogs/control_panel.h"
#include "dialogs/variable_pick.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/workbench.h"

namespace {

enum {
    VAR_ACCEPT_TYPED = 1716, VAR_LIST = 1717, VAR_NAME = 1718, VAR_ACCEPT = 1719, VAR_FOCUS = 1720,
    VAR_SUBSCRIPTS = 1721, VAR_TYPES = 1722, VAR_DESCRIPTION = 1715,
};

HWND Variable_page = nullptr;
bool Quiet = false;

Block_slot model() { return (Block_slot)GV.model; }

void fill_names(HWND page, const std::vector<std::string> &names) {
    KestroSendDlgItemMessage(page, VAR_LIST, LB_RESETCONTENT, 0, 0);
    for (const std::string &n : names) KestroSendDlgItemMessage(page, VAR_LIST, LB_ADDSTRING, 0, (LPARAM)n.c_str());
}

std::string selected_name(HWND page) {
    LRESULT i = KestroSendDlgItemMessage(page, VAR_LIST, LB_GETCURSEL, 0, 0);
    if (i < 0) return std::string();
    int n = (int)KestroSendDlgItemMessage(page, VAR_LIST, LB_GETTEXTLEN, (WPARAM)i, 0);
    if (n <= 0) return std::string();
    std::string text((size_t)n + 1, '\0');
    KestroSendDlgItemMessage(page, VAR_LIST, LB_GETTEXT, (WPARAM)i, (LPARAM)&text[0]);
    text.resize(strnlen(text.c_str(), text.size()));
    return text;
}

void list_matches(HWND page, const std::string &pattern, bool quiet) {
    std::vector<std::string> names;
    std::string core = pick_pattern_core(pattern);
    if (!model()) return;
    int n = core.empty() ? _type_select(model(), -1, false, &names) : _var_match(model(), core.c_str(), false, quiet, &names);
    if (n > 0) fill_names(page, names);
}

void list_type(HWND page, int entry) {
    std::vector<std::string> names;
    if (model() && entry > 0 && entry < PICK_TYPE_COUNT) _type_select(model(), Pick_type_codes[entry], false, &names);
    fill_names(page, names);
}

// The subscript list offers the combinations of the variable named.
void prepare_subscripts(HWND page, const std::string &name) {
    KestroSendDlgItemMessage(page, VAR_SUBSCRIPTS, CB_RESETCONTENT, 0, 0);
    KestroSendDlgItemMessage(page, VAR_SUBSCRIPTS, CB_ADDSTRING, 0, (LPARAM)fsid2str(1965));
    KestroSendDlgItemMessage(page, VAR_SUBSCRIPTS, CB_SETCURSEL, 0, 0);
    std::vector<std::string> choices =
        subscript_choices(model(), name, EV.name_format[0] != 0, SUBSCRIPT_CHOICE_LIMIT);
    for (const std::string &c : choices)
        KestroSendDlgItemMessage(page, VAR_SUBSCRIPTS, CB_ADDSTRING, 0, (LPARAM)c.c_str());
    KestroEnableWindow(KestroGetDlgItem(page, VAR_SUBSCRIPTS), !choices.empty());
}

void accept(HWND page, bool complete) {
    std::string text = dlg_text(page, VAR_NAME);
    if (pick_text_is_pattern(text.c_str(), false)) {
        KestroSendDlgItemMessage(page, VAR_TYPES, CB_SETCURSEL, 0, 0);
        list_matches(page, text, false);
        return;
    }
    if (complete) text = complete_pick_name(model(), text, selected_name(page));
    if (text.empty()) return;
    std::vector<std::string> listed;
    _set_wb_item(text.c_str(), 0, (int)text.size(), 1, &listed);
    if (!listed.empty()) fill_names(page, listed);
}

void init_page(HWND page) {
    for (int i = 0; i < PICK_TYPE_COUNT; i++)
        KestroSendDlgItemMessage(page, VAR_TYPES, CB_ADDSTRING, 0, (LPARAM)pick_type_text(i));
    KestroSendDlgItemMessage(page, VAR_TYPES, CB_SETCURSEL, 0, 0);
    prepare_subscripts(page, std::string());
    KestroShowWindow(KestroGetDlgItem(page, VAR_DESCRIPTION), SW_HIDE);
    set_dlg_text_quiet(page, VAR_NAME, "*", &Quiet);
    list_matches(page, "*", false);
}

void page_command(HWND page, int id, int code) {
    switch (id) {
    case VAR_NAME: {
        if (code != EN_CHANGE || Quiet) return;
        std::string text = dlg_text(page, VAR_NAME);
        if (text.empty() || text.find_first_of("*?") != std::string::npos) return;
        LRESULT found = KestroSendDlgItemMessage(page, VAR_LIST, LB_FINDSTRING, (WPARAM)-1, (LPARAM)text.c_str());
        if (found >= 0) KestroSendDlgItemMessage(page, VAR_LIST, LB_SETCURSEL, (WPARAM)found, 0);
        return;
    }
    case VAR_ACCEPT:
    case VAR_ACCEPT_TYPED:
        accept(page, id == VAR_ACCEPT);
        return;
    case VAR_LIST:
        if (code != LBN_SELCHANGE && code != LBN_DBLCLK) return;
        {
            std::string name = selected_name(page);
            if (name.empty()) return;
            set_dlg_text_quiet(page, VAR_NAME, name, &Quiet);
            prepare_subscripts(page, name);
            KestroSendMessage(page, WM_COMMAND, VAR_ACCEPT, 0);
        }
        return;
    case VAR_TYPES:
        if (code != CBN_SELCHANGE) return;
        list_type(page, (int)KestroSendDlgItemMessage(page, VAR_TYPES, CB_GETCURSEL, 0, 0));
        set_dlg_text_quiet(page, VAR_NAME, "*", &Quiet);
        return;
    case VAR_SUBSCRIPTS: {
        if (code != CBN_SELCHANGE) return;
        LRESULT i = KestroSendDlgItemMessage(page, VAR_SUBSCRIPTS, CB_GETCURSEL, 0, 0);
        if (i <= 0) return;
        char entry[512] = "";
        KestroSendDlgItemMessage(page, VAR_SUBSCRIPTS, CB_GETLBTEXT, (WPARAM)i, (LPARAM)entry);
        if (entry[0] != '[') return;
        std::string base = selected_name(page);
        if (base.empty()) base = pick_base_name(dlg_text(page, VAR_NAME));
        std::string name = (base + entry).substr(0, 511);
        set_dlg_text_quiet(page, VAR_NAME, name, &Quiet);
        KestroSendMessage(page, WM_COMMAND, VAR_ACCEPT_TYPED, 0);
        return;
    }
    case VAR_FOCUS:
        KestroSetFocus(KestroGetDlgItem(page, VAR_NAME));
        KestroSendDlgItemMessage(page, VAR_NAME, EM_SETSEL, 0, 32767);
        return;
    default:
        return;
    }
}

void activated(HWND page, bool active) {
    if (!active) {
        Panel.changed = -1;
        return;
    }
    if (Panel.changed > 0) {
        KestroEnableWindow(KestroGetDlgItem(page, VAR_LIST), 1);
        int type = (int)KestroSendDlgItemMessage(page, VAR_TYPES, CB_GETCURSEL, 0, 0);
        if (type <= 0) {
            std::string text = dlg_text(page, VAR_NAME);
            if (text.find_first_of("*?") == std::string::npos) text = "*";
            list_matches(page, text, true);
        } else {
            list_type(page, type);
            set_dlg_text_quiet(page, VAR_NAME, "*", &Quiet);
        }
    }
    Panel.changed = 0;
    KestroPostMessage(page, WM_COMMAND, VAR_FOCUS, 0);
}

}  // namespace

LRESULT variable_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    static const Page_handlers handlers{init_page, activated, page_command, &Variable_page};
    return page_message(handlers, page, message, wparam, lparam);
}

void _set_var_list(const std::vector<std::string> *names, int reset_type) {
    const bool showing = Panel.dialog && Panel.subdialog == PAGE_VARIABLE && Variable_page;
    if (names) {
        if (!showing) return;
        fill_names(Variable_page, *names);
        if (reset_type) KestroSendDlgItemMessage(Variable_page, VAR_TYPES, CB_SETCURSEL, 0, 0);
        return;
    }
    if (showing) KestroEnableWindow(KestroGetDlgItem(Variable_page, VAR_LIST), 0);
    bool active = Panel.changed == 0;
    Panel.changed = 1;
    if (showing && active) KestroPostMessage(Variable_page, WM_ACTIVATE, 1, 0);
}
