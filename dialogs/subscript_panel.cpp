// The subscript panel and its two page kinds. See subscript_panel.h.
#include "dialogs/subscript_panel.h"

#include <stdio.h>
#include <string.h>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/control_panel.h"
#include "dialogs/global_options.h"
#include "dialogs/panel_place.h"
#include "dialogs/window_dialogs.h"
#include "model/analysis/analysis.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/model_activation.h"

// Lets the user choose the elements of a model's subscript ranges, in a panel with a tab per range
// or in a popup for one range. Both use the same two page kinds: a small one with a single list,
// and a large one that moves elements between two lists. EV.subscript_choice is the index of the
// range shown, in P.table or, while a popup runs, in the table Popup points to. A page's command
// changes the elements' selection in the model, then subscript_selection_changed recounts the
// range and renames its tab. The table must be built before the tabs are made from it.
Subscript_panel_state Subscript_panel;

namespace {

constexpr int MSG_NO_RANGES = 1750;  // "The model has no subscript ranges"
// SUB_SPARSE: the tools leave out the elements an :EXCEPT: left without a value.
enum { SUB_PREVIOUS = 1530, SUB_NEXT = 1531, SUB_SPARSE = 1532 };
enum { SMALL_ALL = 1474, SMALL_CLOSE = 1475, SMALL_LIST = 1476, SMALL_NONE = 1477, SMALL_TO_LARGE = 1478 };
enum {
    LARGE_ELEMENTS = 799, LARGE_CLEAR = 800, LARGE_CLOSE = 801, LARGE_SHORTCUTS = 802, LARGE_ADD = 803,
    LARGE_DROP = 805, LARGE_SELECTED = 806, LARGE_RANGE = 807, LARGE_TO_SMALL = 808,
};
// layout passes the number of these buttons as 3, which must follow any change here.
const int Bottom_row[] = {SUB_PREVIOUS, SUB_NEXT, SUB_SPARSE};

Subscript_panel_state &P = Subscript_panel;

// While a popup runs, the table and model its page edits: the panel's
// own table when the panel is for the same model, else one of its own.
struct Popup_table {
    Block_slot model = nullptr;
    // Null outside a popup, which is how in_popup tells. It is borrowed from _subscripts_popup,
    // whose own table dies when that function returns, so it must be cleared before then.
    std::vector<Subscript_entry> *table = nullptr;
};
Popup_table Popup;
// A popup's switch button ends it with this: the other page kind opens.
constexpr int POPUP_SWITCH = 2;

bool in_popup() { return Popup.table != nullptr; }
// Page code must ask page_model and page_table rather than read P, or a popup for another model
// would edit the panel's model.
Block_slot page_model() { return in_popup() ? Popup.model : P.model; }
std::vector<Subscript_entry> &page_table() { return in_popup() ? *Popup.table : P.table; }

Block_slot subscript_model() { return (Block_slot)GV.model; }

// Null when the choice is outside the table, as with a model without ranges. The pointer holds
// only until the table is built again.
Subscript_entry *shown_entry() {
    int i = EV.subscript_choice;
    std::vector<Subscript_entry> &table = page_table();
    return i >= 0 && i < (int)table.size() ? &table[(size_t)i] : nullptr;
}

// The lists on the pages are filled in this order, so item i of a full list is element i here. The
// command handlers turn list positions into elements on that basis.
std::vector<uint32_t> shown_elements() {
    Subscript_entry *e = shown_entry();
    return e ? range_elements(page_model(), e->range) : std::vector<uint32_t>();
}

void layout() { tabbed_panel_layout(P.dialog, P.page, Bottom_row, 3); }

// After the selection changed on a page: the count and the tab text.
void subscript_selection_changed() {
    Subscript_entry *e = shown_entry();
    if (!e) return;
    // The count is made afresh from the model rather than adjusted, so it stays right however many
    // elements a command changed.
    e->selected = 0;
    for (uint32_t el : range_elements(page_model(), e->range)) e->selected += element_selected(page_model(), el);
    // In a popup the choice is an index for the popup, so no tab is renamed; the panel is brought
    // up to date when the popup ends.
    if (P.dialog && !in_popup()) set_tab_text(P.dialog, EV.subscript_choice, subscript_tab_text(P.model, *e));
}

// Items must stay in the order of symbols, because callers use an item's position as an index into
// the same list.
void fill_names(HWND page, int id, const std::vector<uint32_t> &symbols) {
    KestroSendDlgItemMessage(page, id, LB_RESETCONTENT, 0, 0);
    for (uint32_t s : symbols)
        KestroSendDlgItemMessage(page, id, LB_ADDSTRING, 0, (LPARAM)_varformat(page_model(), s, 0));
}

std::vector<int> list_selection(HWND page, int id) {
    int n = (int)KestroSendDlgItemMessage(page, id, LB_GETSELCOUNT, 0, 0);
    // The count can be negative, as LB_GETSELCOUNT answers an error for a list without multiple
    // selection; that gives an empty result.
    std::vector<int> items(n > 0 ? (size_t)n : 0);
    if (n > 0) KestroSendDlgItemMessage(page, id, LB_GETSELITEMS, (WPARAM)n, (LPARAM)items.data());
    return items;
}

void set_title(HWND page) {
    Subscript_entry *e = shown_entry();
    if (!e) return;
    char title[600];
    snprintf(title, sizeof title, fsid2str(1751), _varformat(page_model(), e->range, 0));
    vwx_set_window_text(page, title);
}

// ------------------------------------------------------------ small page
void small_init(HWND page) {
    set_title(page);
    std::vector<uint32_t> elements = shown_elements();
    fill_names(page, SMALL_LIST, elements);
    // The marks come from the model, so a page made again shows the selection as it stands.
    for (size_t i = 0; i < elements.size(); i++)
        if (element_selected(page_model(), elements[i]))
            KestroSendDlgItemMessage(page, SMALL_LIST, LB_SETSEL, 1, (LPARAM)i);
}

// A popup's switch to the other page kind, its close button or close box:
// the popup ends (the selection is changed as the user goes). False
// outside a popup.
bool popup_command(HWND page, int id, bool is_switch) {
    if (!in_popup()) return false;
    if (is_switch) KestroEndDialog(page, POPUP_SWITCH);
    else if (id == SMALL_CLOSE || id == LARGE_CLOSE || id == IDCANCEL) KestroEndDialog(page, 1);
    // Inside a popup the answer is true whatever the button, so that nothing is posted to the
    // panel on the popup's behalf.
    return true;
}

// Cases that change the selection break and reach the recount at the end; all others return before
// it.
void small_command(HWND page, int id, int code) {
    std::vector<uint32_t> elements = shown_elements();
    Block_slot model = page_model();
    switch (id) {
    case SMALL_ALL:
    case SMALL_NONE:
        for (uint32_t el : elements) set_element_selected(model, el, id == SMALL_ALL);
        // The range has its first item in the low word and its last in the high word: 5 elements
        // give 4 << 16, items 0 to 4. The third argument marks them for 1 and clears them for 0.
        KestroSendDlgItemMessage(page, SMALL_LIST, LB_SELITEMRANGE, id == SMALL_ALL,
                                 (LPARAM)((elements.empty() ? 0 : elements.size() - 1) << 16));
        break;
    case SMALL_LIST: {
        if (code != LBN_SELCHANGE) return;
        // The list holds the whole selection of the range, so all elements are cleared and then
        // the marked ones set; this also catches those just unmarked.
        for (uint32_t el : elements) set_element_selected(model, el, false);
        for (int i : list_selection(page, SMALL_LIST))
            if (i >= 0 && i < (int)elements.size()) set_element_selected(model, elements[(size_t)i], true);
        break;
    }
    case SMALL_TO_LARGE:
        // Posted rather than sent, so that this handler has returned before the panel puts another
        // page in the place of this one.
        if (!popup_command(page, id, true)) KestroPostMessage(P.dialog, WM_COMMAND, SMALL_TO_LARGE, 0);
        return;
    case SMALL_CLOSE:
    case IDCANCEL:
        popup_command(page, id, false);
        return;
    default:
        return;
    }
    subscript_selection_changed();
}

void client_size(HWND page, int *w, int *h) {
    RECT r{};
    KestroGetClientRect(page, &r);
    *w = r.right - r.left, *h = r.bottom - r.top;
}

// The buttons along the bottom (with a close button in the popup), the
// list above them and the switch in the bottom-right corner.
void small_resize(HWND page) {
    int W, H;
    client_size(page, &W, &H);
    // With a client height of 200 and buttons of 20, the row starts at 178 and the list above it
    // is 176 high, leaving gaps of 2.
    const int bh = child_height(page, SMALL_NONE), row = H - bh - 2;
    const int all_w = child_width(page, SMALL_ALL), none_w = child_width(page, SMALL_NONE);
    const int sw = child_width(page, SMALL_TO_LARGE), sh = child_height(page, SMALL_TO_LARGE);
    if (KestroGetDlgItem(page, SMALL_CLOSE)) {
        // The close button stands left of the switch in the corner.
        const int close_w = child_width(page, SMALL_CLOSE);
        place_child(page, SMALL_ALL, 2, row, all_w, bh);
        place_child(page, SMALL_NONE, (W - none_w) / 2, row, none_w, bh);
        place_child(page, SMALL_CLOSE, W - sw - close_w - 4, row, close_w, bh);
    } else {
        // Each button is centred on a quarter point: with a width of 200 and buttons of 40, they
        // start at 30 and 130.
        place_child(page, SMALL_ALL, W / 4 - all_w / 2, row, all_w, bh);
        place_child(page, SMALL_NONE, 3 * W / 4 - none_w / 2, row, none_w, bh);
    }
    // The list takes whatever height the button row leaves.
    place_child(page, SMALL_LIST, 0, 0, W, row - 2);
    place_child(page, SMALL_TO_LARGE, W - sw, H - sh, sw, sh);
}

// ------------------------------------------------------------ large page
// The add and drop buttons in the middle, the element list to their left,
// the chosen elements to their right above the clear button.
void large_resize(HWND page) {
    int W, H;
    client_size(page, &W, &H);
    HWND c;
    const int mid_w = child_width(page, LARGE_ADD);
    // With a width of 300 and a middle column of 40, mid_x is 130, the left column ends at 128,
    // and the right one starts at 172 and is 128 wide.
    const int mid_x = (W - mid_w) / 2;
    // These keep their own top and height; only their left edge and width follow the window.
    for (int id : {(int)LARGE_ADD, (int)LARGE_DROP, (int)LARGE_RANGE}) {
        RECT r = child_rect(page, id, &c);
        place_child(page, id, mid_x, r.top, mid_w, r.bottom - r.top);
    }
    const int left_w = mid_x - 2, right_x = mid_x + mid_w + 2, right_w = W - right_x;
    RECT r = child_rect(page, LARGE_SHORTCUTS, &c);
    place_child(page, LARGE_SHORTCUTS, r.left, r.top, left_w - r.left, r.bottom - r.top);
    r = child_rect(page, LARGE_ELEMENTS, &c);
    place_child(page, LARGE_ELEMENTS, r.left, r.top, left_w - r.left, H - 2 - r.top);
    r = child_rect(page, 516, &c);
    place_child(page, 516, right_x, r.top, right_w, r.bottom - r.top);
    const int sw = child_width(page, LARGE_TO_SMALL), sh = child_height(page, LARGE_TO_SMALL);
    place_child(page, LARGE_TO_SMALL, W - sw, H - sh, sw, sh);
    // The line that the clear button must stay above: the top of the switch, or that of the close
    // button when the page has one.
    int bottom_row = H - sh;
    if (KestroGetDlgItem(page, LARGE_CLOSE)) {
        const int cw = child_width(page, LARGE_CLOSE), ch = child_height(page, LARGE_CLOSE);
        bottom_row = H - ch - 2;
        place_child(page, LARGE_CLOSE, right_x + (right_w - cw) / 2, bottom_row, cw, ch);
    }
    const int clear_w = child_width(page, LARGE_CLEAR), clear_h = child_height(page, LARGE_CLEAR);
    const int clear_y = bottom_row - clear_h - 2;
    place_child(page, LARGE_CLEAR, right_x + (right_w - clear_w) / 2, clear_y, clear_w, clear_h);
    // Placed last, as its height is what remains between its top and the clear button.
    r = child_rect(page, LARGE_SELECTED, &c);
    place_child(page, LARGE_SELECTED, right_x, r.top, right_w, clear_y - 2 - r.top);
}

// The other ranges over this range's elements (its sub-ranges), in sorted order.
std::vector<uint32_t> sub_ranges(uint32_t range) {
    std::vector<uint32_t> out;
    Block_slot model = page_model();
    // A model without a sorted list gives no sub-ranges, as the loop's test stops at once.
    const uint32_t *sorted = st_sorted(model);
    uint32_t n = model_header(model)->n_symbols;
    for (uint32_t i = 0; sorted && i < n; i++) {
        uint32_t p = sorted[i];
        // sym_ok comes before symbol_at, so an invalid symbol number is never looked up.
        if (p != range && sym_ok(model, p) && symbol_at(model, p)->type == SYM_RANGE &&
            symbol_family_range(model, p) == range)
            out.push_back(p);
    }
    return out;
}

// The chosen elements are listed in the range's order, not in the order they were added.
// LARGE_DROP builds the same list again to find what a position means.
void refill_selected(HWND page) {
    std::vector<uint32_t> chosen;
    for (uint32_t el : shown_elements())
        if (element_selected(page_model(), el)) chosen.push_back(el);
    fill_names(page, LARGE_SELECTED, chosen);
}

void large_init(HWND page) {
    set_title(page);
    KestroEnableWindow(KestroGetDlgItem(page, LARGE_RANGE), 0);
    fill_names(page, LARGE_ELEMENTS, shown_elements());
    refill_selected(page);
    // The two fixed entries must come first: mark_shortcut takes 0 as all and 1 as none, and
    // counts the sub-ranges from 2.
    KestroSendDlgItemMessage(page, LARGE_SHORTCUTS, CB_ADDSTRING, 0, (LPARAM) "All");
    KestroSendDlgItemMessage(page, LARGE_SHORTCUTS, CB_ADDSTRING, 0, (LPARAM)fsid2str(1752));
    if (Subscript_entry *e = shown_entry())
        for (uint32_t r : sub_ranges(e->range))
            KestroSendDlgItemMessage(page, LARGE_SHORTCUTS, CB_ADDSTRING, 0, (LPARAM)_varformat(page_model(), r, 0));
}

// Marks in the element list the elements of shortcut entry (0 all, 1 none,
// else a sub-range); adding them is left to the add button.
void mark_shortcut(HWND page, int entry) {
    std::vector<uint32_t> elements = shown_elements();
    const LPARAM all = (LPARAM)((elements.empty() ? 0 : elements.size() - 1) << 16);
    // Any entry but 0 clears the list first, so a sub-range's marks replace the earlier ones
    // instead of joining them.
    KestroSendDlgItemMessage(page, LARGE_ELEMENTS, LB_SELITEMRANGE, entry == 0, all);
    if (entry < 2) return;
    Subscript_entry *e = shown_entry();
    // Entry 3 stands for subs[1]; the test below drops an entry past the end.
    std::vector<uint32_t> subs = e ? sub_ranges(e->range) : std::vector<uint32_t>();
    if (entry - 2 >= (int)subs.size()) return;
    for (uint32_t el : range_elements(page_model(), subs[(size_t)(entry - 2)]))
        for (size_t i = 0; i < elements.size(); i++)
            if (elements[i] == el) KestroSendDlgItemMessage(page, LARGE_ELEMENTS, LB_SETSEL, 1, (LPARAM)i);
}

void large_command(HWND page, int id, int code) {
    std::vector<uint32_t> elements = shown_elements();
    Block_slot model = page_model();
    switch (id) {
    case LARGE_ELEMENTS:
        // A double click goes through the button's own command, so both ways of adding share one
        // path.
        if (code == LBN_DBLCLK) KestroSendMessage(page, WM_COMMAND, LARGE_ADD, 0);
        return;
    case LARGE_SELECTED:
        if (code == LBN_DBLCLK) KestroSendMessage(page, WM_COMMAND, LARGE_DROP, 0);
        return;
    case LARGE_ADD:
        // Adding leaves elements that are already chosen alone; unlike the small page's list, the
        // marks here are not the selection itself.
        for (int i : list_selection(page, LARGE_ELEMENTS))
            if (i >= 0 && i < (int)elements.size()) set_element_selected(model, elements[(size_t)i], true);
        break;
    case LARGE_DROP: {
        // The list of chosen elements is complete before the first is dropped, since the positions
        // refer to the list as it was filled and would shift otherwise.
        std::vector<uint32_t> chosen;
        for (uint32_t el : elements)
            if (element_selected(model, el)) chosen.push_back(el);
        for (int i : list_selection(page, LARGE_SELECTED))
            if (i >= 0 && i < (int)chosen.size()) set_element_selected(model, chosen[(size_t)i], false);
        break;
    }
    case LARGE_CLEAR:
        for (uint32_t el : elements) set_element_selected(model, el, false);
        break;
    case LARGE_SHORTCUTS:
        if (code == CBN_SELCHANGE)
            mark_shortcut(page, (int)KestroSendDlgItemMessage(page, LARGE_SHORTCUTS, CB_GETCURSEL, 0, 0));
        return;
    case LARGE_TO_SMALL:
        if (!popup_command(page, id, true)) KestroPostMessage(P.dialog, WM_COMMAND, LARGE_TO_SMALL, 0);
        return;
    case LARGE_CLOSE:
    case IDCANCEL:
        popup_command(page, id, false);
        return;
    default:
        return;
    }
    // The chosen list is filled again from the model after each change, which also renews the
    // positions that the next drop relies on.
    refill_selected(page);
    subscript_selection_changed();
}

// ------------------------------------------------------------ the panel
void make_tabs(HWND panel) {
    std::vector<std::string> titles;
    for (const Subscript_entry &e : P.table) titles.push_back(subscript_tab_text(P.model, e));
    // A model without ranges: the one tab says so rather than leaving the panel blank.
    if (titles.empty()) titles.push_back(fsid2str(MSG_NO_RANGES));
    make_tab_strip(panel, titles);
}

// The tab strip with a tab per range of the table, and the page of the
// range chosen.
void set_up_tabs(HWND panel) {
    make_tabs(panel);
    layout();
    change_subscript_selection(panel, EV.subscript_choice, 0);
    KestroSendDlgItemMessage(panel, PANEL_TABS, TCM_SETCURSEL, EV.subscript_choice, 0);
}

void init_subscript_panel(HWND panel) {
    if (!validate_dialogsize(panel, 0)) return;
    // Set before the tabs are made, because layout works on P.dialog.
    P.dialog = panel;
    for (int id : {(int)SUB_PREVIOUS, (int)SUB_NEXT, (int)PANEL_DOCK}) KestroEnableWindow(KestroGetDlgItem(panel, id), 0);
    KestroCheckDlgButton(panel, SUB_SPARSE, EV.advanced_opt[2] != 0);
    set_up_tabs(panel);
}

void subscript_panel_command(HWND panel, int id) {
    // The commands common to panels are tried first; only those left over reach the switch.
    if (panel_common_command(panel, id, &P.shown, 2)) return;
    switch (id) {
    case SUB_SPARSE:
        EV.advanced_opt[2] = KestroIsDlgButtonChecked(panel, SUB_SPARSE) != 0;
        break;
    case SMALL_TO_LARGE:
        // The last argument is stored as the view of this range: 1 from the button to the large
        // page, 2 from the one to the small page. It is kept per range, so other tabs keep theirs.
        change_subscript_selection(panel, EV.subscript_choice, 1);
        break;
    case LARGE_TO_SMALL:
        change_subscript_selection(panel, EV.subscript_choice, 2);
        break;
    default:
        break;
    }
}

void subscript_tab_chosen(HWND panel, int index) {
    // A click on the tab already shown does not make its page again.
    if (index != EV.subscript_choice) change_subscript_selection(panel, index, 0);
}

}  // namespace

// Brings the open panel in line with a selection changed elsewhere. It does nothing when the panel
// is closed or shows another model.
void panel_shows_selection(Block_slot model) {
    if (!P.dialog || P.model != model || P.table.empty()) return;
    recount_subscript_table(model, &P.table, false);
    for (size_t i = 0; i < P.table.size(); i++) set_tab_text(P.dialog, (int)i, subscript_tab_text(model, P.table[i]));
    // Pages read the selection only when they are created, so the page is made again to show the
    // new marks.
    change_subscript_selection(P.dialog, EV.subscript_choice, 0);
}

int _subscripts_popup(Block_slot model, int index) {
    // A second popup is refused while one runs, since there is only one Popup to hold its model
    // and table.
    if (!model || in_popup()) return 0;
    std::vector<Subscript_entry> own;
    std::vector<Subscript_entry> *table = &P.table;
    // The panel's table is used when it fits, so that the popup's recounts land in the panel's
    // entries too.
    if (P.model != model || P.table.empty()) {
        own = build_subscript_table(model, false);
        table = &own;
    }
    if (index < 0 || index >= (int)table->size()) {
        v_error(8, "%s", fsid2str(1749));
        return 0;
    }
    // The pages find their range through EV.subscript_choice, so the popup borrows it and the
    // panel's choice is put back afterwards.
    const unsigned char kept = EV.subscript_choice;
    EV.subscript_choice = (unsigned char)index;
    Popup = Popup_table{model, table};
    // A range of 13 elements or more gets the large editor; the switch
    // buttons open the other kind.
    bool large = (*table)[(size_t)index].count >= SUBSCRIPT_LARGE;
    // Each turn shows one page kind. The selection lives in the model, so nothing is lost when the
    // other kind opens.
    for (;;) {
        const int r = dialog_box(large ? SUB_LARGE_POPUP : SUB_SMALL_POPUP, nullptr, large ? large_sub_proc : small_sub_proc, 0);
        if (r != POPUP_SWITCH) break;
        large = !large;
    }
    // Popup is cleared and the choice restored before the panel is refreshed; otherwise the
    // panel's new page would take its model and range from the popup.
    Popup = Popup_table{};
    EV.subscript_choice = kept;
    panel_shows_selection(model);
    return 1;
}

void _custom_select_subscripts(Block_slot model, const std::vector<std::string> &words) {
    Subscript_question ask = subscript_command(model, words);
    if (ask.kind == Subscript_question::PICK_RANGE) {
        // The position picked in this list is passed on as the index of the range in
        // _subscripts_popup.
        std::vector<Subscript_entry> table = build_subscript_table(model, false);
        std::vector<std::string> names;
        for (const Subscript_entry &e : table) names.push_back(_varformat(model, e.range, 0));
        std::vector<const char *> texts;
        for (const std::string &n : names) texts.push_back(n.c_str());
        ask.index = _get_one_from_list(ask.prompt.c_str(), texts.data(), (int)texts.size(), -1);
        // A negative index means no range was picked, so no popup opens.
        if (ask.index < 0) return;
    } else if (ask.kind != Subscript_question::EDIT_RANGE) {
        // No range is to be edited here, so the panel is only made to show the model's selection.
        panel_shows_selection(model);
        return;
    }
    _subscripts_popup(model, ask.index);
}

// Replaces the data only. An open panel keeps its old tabs until the caller makes them again, and
// pointers to earlier entries no longer hold.
void _set_subscript_list(Block_slot m, int default_first) {
    P.model = m;
    P.table = build_subscript_table(m, default_first != 0);
}

void _subscript_restart() {
    if (EV.app_mode) return;
    // A model read later may take the freed model's slot: the table is
    // made again whatever the slot.
    P.model = nullptr;
    P.table.clear();
    // With the panel closed the table is left empty, which makes subscript_startup build it at the
    // next opening.
    if (!P.dialog) return;
    _set_subscript_list(subscript_model(), 1);
    // The page goes before the tab strip it was created on, and the old strip before set_up_tabs
    // makes a new one.
    delete_subdialog(&P.page);
    if (HWND tabs = KestroGetDlgItem(P.dialog, PANEL_TABS)) KestroDestroyWindow(tabs);
    set_up_tabs(P.dialog);
}

// A view of 0 keeps the range's present one. An index past the end shows the last range, and a
// negative index or an empty table changes nothing.
void change_subscript_selection(HWND panel, int index, int view) {
    if (index < 0 || P.table.empty() || !panel) return;
    if (index >= (int)P.table.size()) index = (int)P.table.size() - 1;
    EV.subscript_choice = (unsigned char)index;
    Subscript_entry &e = P.table[(size_t)index];
    if (view) e.view = (uint8_t)view;
    bool large = subscript_page_is_large(e);
    create_tab_page(large ? SUB_LARGE_PAGE : SUB_SMALL_PAGE, large ? large_sub_proc : small_sub_proc,
                    KestroGetDlgItem(panel, PANEL_TABS), index, &P.page);
    // The page is put in its place before it is shown, so it does not appear elsewhere first.
    layout();
    if (P.page) KestroShowWindow(P.page, SW_SHOW);
}

void subscript_startup(int state, int x, int y, int w, int h) {
    static const Panel_window window{&P.dialog, &P.page, &P.shown, SUBSCRIPT_TEMPLATE, subscript_proc,
                                     [](HWND) { layout(); }, 1};
    // Registered even when the panel is not being opened, so later model changes reach
    // _subscript_restart.
    subscripts_follow_model = _subscript_restart;
    if (state != -1) {
        // Another model: the panel is made again with its tabs, where it stood.
        Panel_rect kept{0, 0, 0, 0};
        if (P.dialog && P.model != subscript_model()) {
            // The old panel's place is taken only when the caller gave none (x is -1), and must be
            // read before the panel is closed below.
            if (x == -1 && panel_place(P.dialog, &kept)) x = kept.x, y = kept.y, w = kept.w, h = kept.h;
            panel_startup(window, -1, 0, 0, 0, 0);
        }
        // Built before panel_startup, because init_subscript_panel makes its tabs from P.table.
        if (!P.dialog && (P.model != subscript_model() || P.table.empty())) _set_subscript_list(subscript_model(), 1);
    }
    panel_startup(window, state, x, y, w, h);
}

LRESULT subscript_proc(HWND panel, UINT message, WPARAM wparam, LPARAM lparam) {
    // The page is given as a function, not a value, since P.page changes with each tab while the
    // handlers are static.
    static const Panel_handlers handlers{init_subscript_panel, [](HWND) { layout(); }, subscript_tab_chosen, subscript_panel_command,
                                         [] { return P.page; }};
    return tabbed_panel_message(handlers, panel, message, wparam, lparam);
}

// Serves both the panel's page and the small popup; the handlers tell the two apart with in_popup.
LRESULT small_sub_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    static const Page_handlers handlers{small_init, nullptr, small_command, nullptr, small_resize};
    return page_message(handlers, page, message, wparam, lparam);
}

LRESULT large_sub_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    static const Page_handlers handlers{large_init, nullptr, large_command, nullptr, large_resize};
    return page_message(handlers, page, message, wparam, lparam);
}
