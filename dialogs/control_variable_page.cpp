// Choosing a variable: the model's variables filtered by a wildcard pattern
// or a type. On the control panel's page, choosing one (or one of its
// subscript combinations) makes it the workbench variable the output tools
// analyse; the modal pick returns the name chosen to its caller. The two
// are told apart by the modal dialog's OK button.
#include <string.h>

#include <algorithm>

#include <vector>

#include "dialogs/common/item_texts.h"
#include "dialogs/control_panel.h"
#include "dialogs/variable_pick.h"
#include "dialogs/window_dialogs.h"
#include "model/store/model_records.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/long_list_window.h"
#include "shell/workbench.h"

namespace {

// Page and modal dialog share these ids and one procedure. They differ in the accepting button,
// which is VAR_ACCEPT on the page and IDOK in the modal dialog, so code that needs that button
// asks is_modal first.
enum {
    VAR_ACCEPT_TYPED = 1716, VAR_LIST = 1717, VAR_NAME = 1718, VAR_ACCEPT = 1719, VAR_FOCUS = 1720,
    VAR_SUBSCRIPTS = 1721, VAR_TYPES = 1722, VAR_DESCRIPTION = 1715,
};

// The page inside the control panel. The modal pick is never stored here, so _set_var_list can
// tell the two targets apart.
HWND Variable_page = nullptr;
// Set while the code itself writes the name field. The EN_CHANGE this causes is then ignored by
// page_command and not taken for typing.
bool Quiet = false;

// The modal pick. The pattern and the type last applied are offered again
// by the next pick that presets none.
struct Pick_state {
    bool running = false;
    HWND dialog = nullptr;
    std::string title, initial, result;
    std::string pattern;       // offered at the start ("" none)
    int type_index = 0;        // type list entry; below -1 a fixed type (its negation)
    int flags = 0;             // 1 a subscript part allowed, 2 patterns list ranges too
    bool exact_type = false;   // constants without the "==" kind
};
// There is one state for all picks: _get_one_var fills it before the dialog opens, init_modal
// reads it, and accept_modal leaves the result in it.
Pick_state Pick;

bool is_modal(HWND dialog) { return KestroGetDlgItem(dialog, IDOK) != nullptr; }
// Fixed starts below -1 because CB_GETCURSEL gives -1 when nothing is selected, and keep_pick_info
// may store that value. So -1 still means an open choice of type.
bool type_fixed(HWND dialog) { return is_modal(dialog) && Pick.type_index < -1; }

Block_slot variable_page_model() { return (Block_slot)GV.model; }

void fill_variable_names(HWND page, const std::vector<std::string> &names) { fill_longlist(KestroGetDlgItem(page, VAR_LIST), names); }

std::string selected_name(HWND page) {
    HWND list = KestroGetDlgItem(page, VAR_LIST);
    return longlist_item(list, (int)KestroSendMessage(list, LL_GET_SELECTION, 0, 0));
}

// Fills the list from a pattern. An empty pattern or one made only of stars, such as "**", takes
// the list-everything path. When nothing matches, or there is no model, the list keeps its former
// names.
void list_matches(HWND page, const std::string &pattern, bool quiet) {
    std::vector<std::string> names;
    if (!variable_page_model()) return;
    const bool ranges = is_modal(page) && (Pick.flags & 2);
    // "*" alone lists every variable; any other pattern is matched whole.
    int n = pattern.find_first_not_of('*') == std::string::npos ? _type_select(variable_page_model(), -1, false, &names)
                                                               : _var_match(variable_page_model(), pattern.c_str(), ranges, quiet, &names);
    if (n > 0) fill_variable_names(page, names);
}

// Fills the list from an entry of the type list. Unlike list_matches it refills even with no
// names, so entry 0, an entry out of range or a missing model empties the list.
void list_type(HWND page, int entry) {
    std::vector<std::string> names;
    const bool exact = is_modal(page) && Pick.exact_type;
    if (variable_page_model() && entry > 0 && entry < PICK_TYPE_COUNT) _type_select(variable_page_model(), Pick_type_codes[entry], exact, &names);
    fill_variable_names(page, names);
}

// The members of a group, or none when the name is no group.
bool group_members(const std::string &name, std::vector<std::string> *out) {
    uint32_t group = pick_symbol(variable_page_model(), name);
    if (!group || symbol_at(variable_page_model(), group)->type != SYM_GROUP) return false;
    uint32_t end = block_header(variable_page_model())->next_free;
    // Walks the symbol records in storage order and stops when a whole record no longer fits
    // before next_free. The group's own record is left out, and a group without members still
    // gives true with nothing added.
    for (uint32_t p = symbol_walk_first(); p + SYMBOL_WORDS <= end; p = symbol_walk_next(p))
        if (sym_ok(variable_page_model(), p) && symbol_at(variable_page_model(), p)->group == group && p != group)
            out->push_back(symbol_name(variable_page_model(), p));
    return true;
}

// What a modal pick keeps when it closes: the type in force and its place.
void keep_pick_info(HWND dialog) {
    // A fixed type was set by the caller and must not be replaced by the list's selection.
    // Otherwise the entry chosen becomes the one the next pick without a preset type opens with.
    if (!type_fixed(dialog)) Pick.type_index = (int)KestroSendDlgItemMessage(dialog, VAR_TYPES, CB_GETCURSEL, 0, 0);
    RECT r;
    if (!KestroGetWindowRect(dialog, &r)) return;
    // Kept as left, top, width and height, the order in which init_modal hands them to
    // KestroSetWindowPos.
    EV.var_dim[0] = r.left, EV.var_dim[1] = r.top, EV.var_dim[2] = r.right - r.left, EV.var_dim[3] = r.bottom - r.top;
}

// Ends the modal pick with text. A fixed type returns the text as it stands; other types return it
// quoted, or unchanged when quoting gives null. The dialog closes with 1, the value _get_one_var
// takes for success.
void accept_modal(HWND dialog, std::string text) {
    keep_pick_info(dialog);
    int entry = (int)KestroSendDlgItemMessage(dialog, VAR_TYPES, CB_GETCURSEL, 0, 0);
    if (type_fixed(dialog)) {
        Pick.result = text;
    } else if (entry >= 0 && entry < PICK_TYPE_COUNT && Pick_type_codes[entry] == SYM_GROUP) {
        std::vector<std::string> members;
        if (!group_members(text, &members)) {
            v_error(8, fsid2str(1966), text.c_str());
            return;
        }
        fill_variable_names(dialog, members);
        KestroSendDlgItemMessage(dialog, VAR_LIST, LL_SET_SELECTION, 0, 0);
        return;
    } else {
        // At most 500 characters go into a buffer of 512, so at least 12 zero bytes follow the
        // text. The quoted name is copied into Pick.result before this buffer goes out of scope.
        std::string copy = text.substr(0, 500);
        copy.resize(512, '\0');
        const char *quoted = _get_quoted_varname(&copy[0], 0, Pick.flags & 1);
        Pick.result = quoted ? quoted : text;
    }
    KestroEndDialog(dialog, 1);
}

// The subscript list offers the combinations of the variable named.
void prepare_subscripts(HWND page, const std::string &name) {
    KestroSendDlgItemMessage(page, VAR_SUBSCRIPTS, CB_RESETCONTENT, 0, 0);
    // Entry 0 is a fixed text and not a combination, which is why page_command ignores a choice of
    // index 0. With no combinations it stays as the only entry and the list is disabled.
    KestroSendDlgItemMessage(page, VAR_SUBSCRIPTS, CB_ADDSTRING, 0, (LPARAM)fsid2str(1965));
    KestroSendDlgItemMessage(page, VAR_SUBSCRIPTS, CB_SETCURSEL, 0, 0);
    std::vector<std::string> choices =
        subscript_choices(variable_page_model(), name, EV.name_format[0] != 0, SUBSCRIPT_CHOICE_LIMIT);
    for (const std::string &c : choices)
        KestroSendDlgItemMessage(page, VAR_SUBSCRIPTS, CB_ADDSTRING, 0, (LPARAM)c.c_str());
    KestroEnableWindow(KestroGetDlgItem(page, VAR_SUBSCRIPTS), !choices.empty());
}

// Acts on the name field. A pattern only refills the list, and a name is accepted. With complete
// set, the name may first be completed with the help of the list's selection; VAR_ACCEPT_TYPED
// leaves that out and takes the text exactly as written.
void accept(HWND page, bool complete) {
    std::string text = dlg_text(page, VAR_NAME);
    if (pick_text_is_pattern(text.c_str(), type_fixed(page))) {
        if (is_modal(page)) Pick.pattern = text;
        // Back to entry 0, because the list now follows the pattern. When the page is next
        // refreshed, activated looks at this entry to decide between pattern and type.
        KestroSendDlgItemMessage(page, VAR_TYPES, CB_SETCURSEL, 0, 0);
        list_matches(page, text, false);
        return;
    }
    if (complete) text = complete_pick_name(variable_page_model(), text, selected_name(page));
    if (is_modal(page)) {
        accept_modal(page, text);
        return;
    }
    if (text.empty()) return;
    std::vector<std::string> listed;
    // Setting the workbench variable may hand back names to show; only then is the list replaced.
    _set_wb_item(text.c_str(), 0, (int)text.size(), 1, &listed);
    if (!listed.empty()) fill_variable_names(page, listed);
}

// Rows from the bottom: the buttons, the description (with a starting
// name), the type row, the name row; the list fills what is left.
void resize_var_window(HWND dialog) {
    RECT client{};
    if (!KestroGetClientRect(dialog, &client)) return;
    const int accept_id = KestroGetDlgItem(dialog, VAR_ACCEPT) ? (int)VAR_ACCEPT : (int)IDOK;
    // A resize can arrive while the dialog has no accepting button; there is nothing to lay out
    // then.
    if (!KestroGetDlgItem(dialog, accept_id)) return;
    const bool described = is_modal(dialog) && !Pick.initial.empty();
    // The values are matched to the fields of Var_page_sizes by position, so their order must
    // follow that struct. A control the dialog lacks counts as 0 by 0, and a description height of
    // 0 stands for no description row.
    Var_page_sizes s{child_width(dialog, PANEL_GRIP),   child_height(dialog, PANEL_GRIP),
                     child_width(dialog, accept_id),    child_height(dialog, accept_id),
                     child_width(dialog, IDCANCEL),     child_height(dialog, IDCANCEL),
                     child_width(dialog, VAR_ACCEPT_TYPED), child_height(dialog, VAR_ACCEPT_TYPED),
                     described ? child_height(dialog, VAR_DESCRIPTION) : 0,
                     child_width(dialog, VAR_TYPES),    child_height(dialog, VAR_TYPES),
                     child_width(dialog, 515),          child_height(dialog, 515),
                     child_height(dialog, VAR_NAME),    child_width(dialog, 514),
                     child_height(dialog, 514)};
    // The client rectangle starts at 0, 0, so its right and bottom are the width and height. If
    // the layout does not fit, the controls stay where they are.
    const Var_page_layout l = var_page_layout(client.right, client.bottom, s);
    if (!l.fits) return;
    const struct {
        int id;
        const Box &box;
    } places[] = {{PANEL_GRIP, l.grip},   {accept_id, l.accept},        {IDCANCEL, l.cancel},
                  {VAR_ACCEPT_TYPED, l.typed}, {VAR_DESCRIPTION, l.description}, {VAR_TYPES, l.types},
                  {515, l.type_label},    {VAR_SUBSCRIPTS, l.subscripts}, {514, l.name_label},
                  {VAR_NAME, l.name},     {VAR_LIST, l.list}};
    // Boxes without a size are skipped, so controls that have no place in this layout are not
    // moved.
    for (const auto &p : places)
        if (p.box.width > 0 && p.box.height > 0) place_child(dialog, p.id, p.box.x, p.box.y, p.box.width, p.box.height);
    KestroInvalidateRect(dialog, nullptr, 1);
}

void describe(HWND dialog, const std::string &name) {
    vwx_set_dlg_item_text(dialog, VAR_DESCRIPTION, variable_description(variable_page_model(), name).c_str());
}

void init_modal(HWND dialog) {
    make_size_grip(dialog);
    Pick.dialog = dialog;
    if (!Pick.title.empty()) vwx_set_window_text(dialog, Pick.title.c_str());
    std::string start;
    // A type_index of -4, for example, selects entry 4, lists that type and disables the type list
    // so the user cannot leave it.
    if (Pick.type_index < -1) {
        KestroSendDlgItemMessage(dialog, VAR_TYPES, CB_SETCURSEL, (WPARAM)-Pick.type_index, 0);
        list_type(dialog, -Pick.type_index);
        KestroEnableWindow(KestroGetDlgItem(dialog, VAR_TYPES), 0);
    } else if (Pick.type_index <= 0) {
        KestroSendDlgItemMessage(dialog, VAR_TYPES, CB_SETCURSEL, 0, 0);
        start = Pick.pattern.empty() ? "*" : Pick.pattern;
        list_matches(dialog, start, false);
    } else {
        KestroSendDlgItemMessage(dialog, VAR_TYPES, CB_SETCURSEL, (WPARAM)Pick.type_index, 0);
        list_type(dialog, Pick.type_index);
    }
    // The stored size, and the stored place when it is on the screen.
    if (EV.var_dim[2] > 0) {
        // The corner must lie right of and below 0 and more than 10 pixels inside the far edges:
        // on a screen 1920 wide, a left of 1909 is used and 1910 is not. When the place is
        // refused, the stored size still applies.
        bool place = EV.var_dim[0] > 0 && EV.var_dim[1] > 0 &&
                     EV.var_dim[0] < KestroGetSystemMetrics(SM_CXSCREEN) - 10 &&
                     EV.var_dim[1] < KestroGetSystemMetrics(SM_CYSCREEN) - 10;
        KestroSetWindowPos(dialog, nullptr, EV.var_dim[0], EV.var_dim[1], EV.var_dim[2], EV.var_dim[3],
                           SWP_NOZORDER | (place ? 0 : SWP_NOMOVE));
    }
    // A starting name brings its description and subscript combinations. Without one the field
    // shows the pattern listed, or nothing when a type was listed, and the description is hidden.
    if (!Pick.initial.empty()) {
        set_dlg_text_quiet(dialog, VAR_NAME, Pick.initial, &Quiet);
        describe(dialog, Pick.initial);
        prepare_subscripts(dialog, Pick.initial);
    } else {
        set_dlg_text_quiet(dialog, VAR_NAME, start, &Quiet);
        KestroShowWindow(KestroGetDlgItem(dialog, VAR_DESCRIPTION), SW_HIDE);
        prepare_subscripts(dialog, std::string());
        if (!(Pick.flags & 1)) KestroShowWindow(KestroGetDlgItem(dialog, VAR_SUBSCRIPTS), SW_HIDE);
    }
    // Comes after the window size is set, so that the controls are laid out for the final client
    // area.
    resize_var_window(dialog);
    KestroSetFocus(KestroGetDlgItem(dialog, VAR_NAME));
    // Selects the whole text, so that the first key typed replaces it.
    KestroSendDlgItemMessage(dialog, VAR_NAME, EM_SETSEL, 0, 32767);
}

void init_page(HWND page) {
    // The type entries go in before init_modal runs, since it selects one by index. The same index
    // is used into Pick_type_codes by list_type.
    for (int i = 0; i < PICK_TYPE_COUNT; i++)
        KestroSendDlgItemMessage(page, VAR_TYPES, CB_ADDSTRING, 0, (LPARAM)pick_type_text(i));
    if (is_modal(page)) {
        init_modal(page);
        return;
    }
    Variable_page = page;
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
        // A pattern is not looked up while it is being typed; it takes effect when accepted.
        if (text.empty() || text.find_first_of("*?") != std::string::npos) return;
        LRESULT found = KestroSendDlgItemMessage(page, VAR_LIST, LL_FIND, (WPARAM)-1, (LPARAM)text.c_str());
        if (found >= 0) {
            // The typed text stays in the field and only the selection moves. Accepting can then
            // complete the name from that selection.
            KestroSendDlgItemMessage(page, VAR_LIST, LL_SET_SELECTION, (WPARAM)found, 0);
            prepare_subscripts(page, selected_name(page));
        }
        return;
    }
    case IDOK:
    case VAR_ACCEPT:
    case VAR_ACCEPT_TYPED:
        accept(page, id != VAR_ACCEPT_TYPED);
        return;
    case IDCANCEL:
        if (!is_modal(page)) return;
        keep_pick_info(page);
        KestroEndDialog(page, 0);
        return;
    case VAR_LIST:
        // Double click or Return accepts; a new selection is shown in the
        // name field, and on the page becomes the workbench variable.
        if (code == LLN_CHOSEN) {
            const int accept_id = is_modal(page) ? int(IDOK) : int(VAR_ACCEPT);
            KestroSendMessage(page, WM_COMMAND, accept_id, 0);
            return;
        }
        if (code != LLN_SELECTION) return;
        {
            std::string name = selected_name(page);
            if (name.empty()) return;
            // The name must be in the field before the command below is sent, because accept reads
            // it from there and not from the list.
            set_dlg_text_quiet(page, VAR_NAME, name, &Quiet);
            if (is_modal(page) && !Pick.initial.empty()) describe(page, name);
            prepare_subscripts(page, name);
            if (!is_modal(page)) KestroSendMessage(page, WM_COMMAND, VAR_ACCEPT, 0);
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
        const std::string entry = combo_item_text(page, VAR_SUBSCRIPTS, (int)i);
        if (entry.empty() || entry[0] != '[') return;
        // The combination is added to the selected name, or to the base of the typed one when
        // nothing is selected: "Stock" and "[west]" give "Stock[west]". It is accepted as typed,
        // so completion from the list's selection is skipped.
        std::string base = selected_name(page);
        if (base.empty()) base = pick_base_name(dlg_text(page, VAR_NAME));
        std::string name = (base + entry).substr(0, 511);
        set_dlg_text_quiet(page, VAR_NAME, name, &Quiet);
        if (!is_modal(page)) KestroSendMessage(page, WM_COMMAND, VAR_ACCEPT_TYPED, 0);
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

// Keeps Panel.changed in step with the page: -1 when it is left, 0 once it is active and current.
// The modal dialog takes no part, since that state belongs to the panel.
void activated(HWND page, bool active) {
    if (is_modal(page)) return;
    if (!active) {
        Panel.changed = -1;
        return;
    }
    if (Panel.changed > 0) {
        // Undoes the greying by _set_var_list, which disables the list when it marks the page
        // stale.
        KestroEnableWindow(KestroGetDlgItem(page, VAR_LIST), 1);
        int type = (int)KestroSendDlgItemMessage(page, VAR_TYPES, CB_GETCURSEL, 0, 0);
        if (type <= 0) {
            std::string text = dlg_text(page, VAR_NAME);
            // A plain name in the field says nothing about what was listed, so every variable is
            // listed again.
            if (text.find_first_of("*?") == std::string::npos) text = "*";
            list_matches(page, text, true);
        } else {
            list_type(page, type);
            set_dlg_text_quiet(page, VAR_NAME, "*", &Quiet);
        }
    }
    Panel.changed = 0;
    // Posted, not sent, so the focus moves after the current activation message has been handled.
    KestroPostMessage(page, WM_COMMAND, VAR_FOCUS, 0);
}

}  // namespace

LRESULT variable_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    // No tracked window is given because the modal dialog uses the same table. Variable_page is
    // cleared below instead, and only when the page itself goes, so closing a pick does not forget
    // the page.
    static const Page_handlers handlers{init_page, activated, page_command, nullptr, resize_var_window};
    if (message == WM_DESTROY && page == Variable_page) Variable_page = nullptr;
    // The low four bits of a system command are used by Windows itself and are masked off. Closing
    // goes through IDCANCEL so that the type and place are kept as with the Cancel button.
    if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE && is_modal(page)) {
        KestroSendMessage(page, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    return page_message(handlers, page, message, wparam, lparam);
}

bool _get_one_var(const char *title, const char *pattern, int type, int all, int flags, const char *initial,
                  std::string *chosen) {
    // The listing option is lent to the dialog when all is 0 and must be put back after it closes,
    // whether or not a name was chosen.
    const unsigned char listing = EV.macro_warning_new_over[0];
    if (!all) EV.macro_warning_new_over[0] = 2;
    Pick.title = title ? title : "";
    Pick.flags = flags;
    Pick.initial = initial ? initial : "";
    Pick.result.clear();
    Pick.exact_type = type < 0;
    if (type < 0) type = -type;
    // Presets hold for this pick only: the former type and pattern are put back afterwards. Where
    // the caller presets none, what the user applied stays for the next pick.
    const int saved_type = Pick.type_index;
    if (type > 0) {
        Pick.type_index = 0;
        // Turns the type code into its entry in the type list; a code that is not found leaves
        // entry 0. Groups get the negated entry, which makes the type fixed.
        for (int i = 0; i < PICK_TYPE_COUNT; i++)
            if (Pick_type_codes[i] == type) Pick.type_index = type == SYM_GROUP ? -i : i;
    }
    const std::string saved_pattern = Pick.pattern;
    if (pattern) Pick.pattern = pattern;
    Pick.running = true;
    register_longlist_class();
    int ended = dialog_box(244, nullptr, variable_proc, 0);
    Pick.running = false;
    Pick.dialog = nullptr;
    Pick.exact_type = false;
    EV.macro_warning_new_over[0] = listing;
    if (pattern) Pick.pattern = saved_pattern;
    if (type > 0) Pick.type_index = saved_type;
    // On any other ending, *chosen is left untouched.
    if (ended != 1) return false;
    *chosen = Pick.result;
    return true;
}

void _set_var_list(const std::vector<std::string> *names, int reset_type) {
    const bool showing = Panel.dialog && Panel.subdialog == PAGE_VARIABLE && Variable_page;
    if (names) {
        // A running pick takes the names before the page does. With neither on show they are
        // dropped.
        HWND target = Pick.running ? Pick.dialog : showing ? Variable_page : nullptr;
        if (!target) return;
        fill_variable_names(target, *names);
        if (reset_type) KestroSendDlgItemMessage(target, VAR_TYPES, CB_SETCURSEL, 0, 0);
        return;
    }
    if (showing) KestroEnableWindow(KestroGetDlgItem(Variable_page, VAR_LIST), 0);
    // Read before the flag is overwritten. A current page (0) gets an activation posted and
    // rebuilds soon; one not active (-1) waits for its next activation. A second call before the
    // rebuild finds 1 and posts nothing more.
    bool active = Panel.changed == 0;
    Panel.changed = 1;
    if (showing && active) KestroPostMessage(Variable_page, WM_ACTIVATE, 1, 0);
}
