// The scaling, runs and user-tools pages of the control panel. The scaling
// page binds each control to an option; the runs page shows the available
// and the loaded runs and loads, unloads, orders, deletes and describes
// them.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "dialogs/common/item_texts.h"
#include "dialogs/control_panel.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/runs_selection.h"
#include "dialogs/scaling_options.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "shell/runs_list.h"

namespace {

// Runs the dialogs behind three tabs of the control panel. Scaling and runs messages go through
// page_message with a static handler table, while user_proc switches on its own. Commands pass the
// model in GV.model, or the user's text, to functions elsewhere and then refill the list boxes
// from what those report, so the boxes are copies and not the data. Three functions at the end let
// other code push changes into an open page. They find it through Runs_page or User_page, and a
// count of -1 sets Panel.changed, which the activate handlers clear once they have refilled.
Block_slot pages_model() { return (Block_slot)GV.model; }

// ------------------------------------------------------------ scaling
bool Scaling_quiet = false;

// init_scaling sets these boxes from scaling_checked. An option box left out here would open in
// its template's state, whatever the option holds.
const int Scaling_boxes[] = {SCALE_RAW,       SCALE_ROUNDED,   SCALE_ALL_RUNS,  SCALE_ZERO,
                             SCALE_KEEP,      SCALE_LIVE_RUN,  SCALE_LIVE_BASE, SCALE_LIVE_DIFF,
                             SCALE_LIVE_PAUSE};

// Texts are set through set_dlg_text_quiet, which raises Scaling_quiet for the call, so a change
// notification sent meanwhile is dropped by scaling_command and not taken for typing.
void init_scaling(HWND page) {
    char text[32];
    for (int id : {SCALE_DIV_X, SCALE_DIV_Y}) {
        // Element 0 of graph_div is the Y division and element 1 the X division, the reverse of
        // the order the loop visits the two controls.
        snprintf(text, sizeof text, "%d", EV.graph_div[id == SCALE_DIV_Y ? 0 : 1]);
        set_dlg_text_quiet(page, id, text, &Scaling_quiet);
        for (int n = 1; n <= 10; n++) {
            snprintf(text, sizeof text, "%d", n);
            KestroSendDlgItemMessage(page, id, CB_ADDSTRING, 0, (LPARAM)text);
        }
    }
    for (int id : Scaling_boxes) KestroCheckDlgButton(page, id, scaling_checked(id));
    // %g drops trailing zeros, so 2.0 shows as "2" and 0.5 as "0.5".
    snprintf(text, sizeof text, "%g", (double)EV.fs_settings2);
    set_dlg_text_quiet(page, SCALE_LIVE_SPEED, text, &Scaling_quiet);
}

// On CBN_SELCHANGE the edit field may still hold the previous text, so the choice is read from the
// list by its index. On CBN_EDITCHANGE the field itself is read, cut to 14 characters. Other
// notifications change nothing.
void division_changed(HWND page, int id, int code) {
    std::string text;
    if (code == CBN_SELCHANGE) {
        text = combo_item_text(page, id, (int)KestroSendDlgItemMessage(page, id, CB_GETCURSEL, 0, 0));
    } else if (code == CBN_EDITCHANGE) {
        text = dlg_text(page, id).substr(0, 14);
    } else {
        return;
    }
    // The field is marked for retyping before the message is reported.
    if (!text.empty() && !scaling_division_ok(text.c_str())) {
        // The low word is the start (0) and the high word the end (32767), which selects the whole
        // text, so the next key typed replaces the refused value.
        KestroSendDlgItemMessage(page, id, CB_SETEDITSEL, 0, 32767 << 16);
        KestroSetFocus(KestroGetDlgItem(page, id));
    }
    // Reached for refused and for empty text too, so scaling_division_text has to cope with both.
    scaling_division_text(id, text.c_str());
}

void scaling_command(HWND page, int id, int code) {
    if (Scaling_quiet) return;
    switch (id) {
    case SCALE_DIV_X:
    case SCALE_DIV_Y:
        division_changed(page, id, code);
        return;
    case SCALE_LIVE_SPEED:
        if (code == EN_CHANGE) scaling_speed_text(dlg_text(page, id).substr(0, 14).c_str());
        return;
    default:
        // A nonzero result is the id of another box that must be cleared because of this change.
        // Ids that are not boxes arrive here as well: the 0 that dialog_scroll_handler posts after
        // a scroll, and the IDCANCEL that page_message sends on SC_CLOSE.
        if (int other = scaling_set_checked(id, KestroIsDlgButtonChecked(page, id) != 0))
            KestroCheckDlgButton(page, other, 0);
        return;
    }
}

// ------------------------------------------------------------ runs
enum {
    RUNS_AVAILABLE = 1067, RUNS_INFO_AVAILABLE = 1068, RUNS_UNLOAD = 1069, RUNS_CLOSE = 1070, RUNS_DELETE = 1074,
    RUNS_LOADED = 1076, RUNS_LOAD = 1077, RUNS_INFO_LOADED = 1078, RUNS_BROWSE = 1079,
};
// The file last picked with the browse button, offered as the starting name next time. A refill on
// activation forgets it.
std::string Browse_name;
// Set by page_message at WM_INITDIALOG through the handler table, and set to null at WM_DESTROY if
// it still names the window going away.
HWND Runs_page = nullptr;

// Gives zero-based rows. LB_GETSELCOUNT returns a negative value on error, so n is tested before
// it becomes a vector size; an error and an empty selection both give an empty result.
std::vector<int> selected_items(HWND page, int id) {
    int n = (int)KestroSendDlgItemMessage(page, id, LB_GETSELCOUNT, 0, 0);
    std::vector<int> items(n > 0 ? (size_t)n : 0);
    if (n > 0) KestroSendDlgItemMessage(page, id, LB_GETSELITEMS, (WPARAM)n, (LPARAM)items.data());
    return items;
}

// Copies the texts out, so the caller can refill the list afterwards without row numbers going
// stale.
std::vector<std::string> selected_texts(HWND page, int id) {
    std::vector<std::string> out;
    for (int i : selected_items(page, id)) out.push_back(list_item_text(page, id, i));
    return out;
}

// Emptying the box drops its selection too; a caller that needs one has to set it again, as
// refresh_loaded does.
void fill_list(HWND page, int id, const std::vector<std::string> &names) {
    KestroSendDlgItemMessage(page, id, LB_RESETCONTENT, 0, 0);
    for (const std::string &n : names) KestroSendDlgItemMessage(page, id, LB_ADDSTRING, 0, (LPARAM)n.c_str());
}

void refill_avail_runlist(HWND page) { fill_list(page, RUNS_AVAILABLE, available_runs_of(pages_model())); }

void refresh_loaded(HWND page) {
    const Block_slot m = pages_model();
    fill_list(page, RUNS_LOADED, loaded_run_labels(m));
    int shown = m ? model_runs(m)->selected : 0;
    // Here "selected" is a count, and the selected runs are taken to stand first in the list. The
    // low word is the first row and the high word the last: with 3 selected the value is 2 << 16,
    // which marks rows 0 to 2. A count of 0 is skipped, since it would give a last row of -1.
    if (shown > 0) KestroSendDlgItemMessage(page, RUNS_LOADED, LB_SELITEMRANGE, 1, (LPARAM)((shown - 1) << 16));
}

void refresh_runs_page(HWND page) {
    refresh_loaded(page);
    refill_avail_runlist(page);
}

// Describes just the first of several selected runs. With no selection it reports text 1042, and
// an empty description shows nothing.
void show_run_info(HWND page, int list) {
    std::vector<std::string> chosen = selected_texts(page, list);
    if (chosen.empty()) {
        v_error(8, "%s", fsid2str(1042));
        return;
    }
    std::string text = run_description(chosen.front());
    if (!text.empty()) v_error(6, "%s", text.c_str());
}

// The load and unload buttons in the middle; the available runs to the
// left above the delete button, the loaded runs to the right above the
// browse (and, in the popup, close) button.
void resize_runs_window(HWND page) {
    RECT client{};
    if (!KestroGetClientRect(page, &client)) return;
    const int W = client.right, H = client.bottom;
    HWND c;
    // child_width gives 0 for a control that is not there, so the arithmetic below still works
    // without it.
    const int mid_w = child_width(page, RUNS_LOAD), mid_x = (W - mid_w) / 2;
    for (int id : {(int)RUNS_LOAD, (int)RUNS_UNLOAD}) {
        RECT r = child_rect(page, id, &c);
        place_child(page, id, mid_x, r.top, mid_w, r.bottom - r.top);
    }
    // The columns keep 2 pixels from the middle buttons. With W 400 and buttons 60 wide, mid_x is
    // 170, the left column ends at 168, and the right one starts at 232 and is 168 wide.
    const int left_end = mid_x - 2, right_x = mid_x + mid_w + 2, right_w = W - right_x;
    const int dw = child_width(page, RUNS_DELETE), dh = child_height(page, RUNS_DELETE);
    const int delete_y = H - dh - 2;
    place_child(page, RUNS_DELETE, (left_end - dw) / 2, delete_y, dw, dh);
    RECT r = child_rect(page, RUNS_AVAILABLE, &c);
    place_child(page, RUNS_AVAILABLE, r.left, r.top, left_end - r.left, delete_y - 2 - r.top);
    // The lower edge for the browse button: the page's bottom, or the top of the Close button
    // where there is one. With H 300 and both buttons 24 high, Close goes to 274 and browse to
    // 248; without Close, browse goes to 274.
    int bottom = H;
    if (KestroGetDlgItem(page, RUNS_CLOSE)) {
        const int cw = child_width(page, RUNS_CLOSE), ch = child_height(page, RUNS_CLOSE);
        bottom = H - ch - 2;
        place_child(page, RUNS_CLOSE, right_x + (right_w - cw) / 2, bottom, cw, ch);
    }
    const int bw = child_width(page, RUNS_BROWSE), bh = child_height(page, RUNS_BROWSE);
    const int browse_y = bottom - bh - 2;
    place_child(page, RUNS_BROWSE, right_x + (right_w - bw) / 2, browse_y, bw, bh);
    r = child_rect(page, RUNS_LOADED, &c);
    place_child(page, RUNS_LOADED, right_x, r.top, right_w - 2, browse_y - 2 - r.top);
    // This button follows the right column sideways but keeps its height and size. Its counterpart
    // on the left needs no move, as that column's left edge stays put.
    r = child_rect(page, RUNS_INFO_LOADED, &c);
    place_child(page, RUNS_INFO_LOADED, right_x, r.top, r.right - r.left, r.bottom - r.top);
    KestroInvalidateRect(page, nullptr, 1);
}

// Also enables both lists, which _set_run_list disables when it is called with -1.
void activate_runs_page(HWND page, bool active) {
    if (!page_is_stale(active)) return;
    KestroEnableWindow(KestroGetDlgItem(page, RUNS_AVAILABLE), 1);
    KestroEnableWindow(KestroGetDlgItem(page, RUNS_LOADED), 1);
    refresh_runs_page(page);
    Browse_name.clear();
    Panel.changed = 0;
}

void runs_command(HWND page, int id, int code) {
    switch (id) {
    case RUNS_AVAILABLE:
        // Sends the button's own command with code 0, so a double-click and the button share one
        // path.
        if (code == LBN_DBLCLK) KestroSendMessage(page, WM_COMMAND, RUNS_LOAD, 0);
        return;
    case RUNS_LOAD:
        // An empty result leaves both lists, and the user's selection in them, as they were.
        if (!load_available_runs(pages_model(), selected_texts(page, RUNS_AVAILABLE)).empty()) refresh_runs_page(page);
        return;
    case RUNS_BROWSE: {
        const char *chosen = get_file_name(fsid2str(1049), Browse_name.c_str(), FILE_OPEN, FILTER_RUNS, 0,
                                           FILTER_RUNS, 0, nullptr, "kdf");
        if (!chosen) return;
        // Kept before the load is tried, so that after a failed load the dialog still starts from
        // this file.
        Browse_name = chosen;
        if (_load_run(pages_model(), -1, chosen, 0, 0)) refresh_runs_page(page);
        return;
    }
    case RUNS_LOADED:
        if (code == LBN_SELCHANGE) {
            // The rebuild afterwards brings the rows and the marked range back in line with the
            // model, since refresh_loaded marks from the top.
            do_set_runs(pages_model(), selected_items(page, RUNS_LOADED), 1);
            refresh_loaded(page);
        } else if (code == LBN_DBLCLK) {
            std::vector<int> items = selected_items(page, RUNS_LOADED);
            // The click before the double-click has already sent LBN_SELCHANGE and rebuilt the
            // list, so a single selected run now stands in row 0. Any other selection is left
            // alone.
            if (items.size() == 1 && items[0] == 0) KestroSendMessage(page, WM_COMMAND, RUNS_UNLOAD, 0);
        }
        return;
    case RUNS_UNLOAD:
        do_set_runs(pages_model(), selected_items(page, RUNS_LOADED), -2);
        refresh_runs_page(page);
        return;
    case RUNS_DELETE:
        // Refilled when at least one file went; the loaded list is not touched.
        if (delete_run_files(selected_texts(page, RUNS_AVAILABLE)) > 0) refill_avail_runlist(page);
        return;
    case RUNS_INFO_AVAILABLE:
        show_run_info(page, RUNS_AVAILABLE);
        return;
    case RUNS_INFO_LOADED:
        show_run_info(page, RUNS_LOADED);
        return;
    case RUNS_CLOSE:
    case IDCANCEL:  // Escape: only the dialog form, which has a Close button, ends
        if (KestroGetDlgItem(page, RUNS_CLOSE)) KestroEndDialog(page, 1);
        return;
    default:
        return;
    }
}

// ------------------------------------------------------------ user tools
enum { USER_LIST = 1650, USER_NEW = 1651, USER_DELETE = 1652, USER_RUN = 1653, USER_IN_MENU = 1654,
       USER_EDIT = 1641, USER_COPY = 1642, USER_ORDER = 1657 };
constexpr unsigned char USER_TOOLS_IN_MENU = 8;  // bit of the first ScreenOpt2 value
// The counterpart of Runs_page, but set and cleared by user_proc itself.
HWND User_page = nullptr;

// Without a names hook the list is simply emptied. Enabling it here undoes the disabling in
// _fill_user_tool_list.
void fill_user_list(HWND page) {
    fill_list(page, USER_LIST, g_user_tools.names ? g_user_tools.names() : std::vector<std::string>{});
    KestroEnableWindow(KestroGetDlgItem(page, USER_LIST), 1);
}

void init_user_page(HWND page) {
    // The tools are defined in their files: the page runs and orders them.
    for (int id : {USER_NEW, USER_DELETE, USER_EDIT, USER_COPY})
        KestroEnableWindow(KestroGetDlgItem(page, id), 0);
    KestroCheckDlgButton(page, USER_IN_MENU, (EV.screen_opt2[0] & USER_TOOLS_IN_MENU) != 0);
    fill_user_list(page);
}

void activate_user_page(HWND page, bool active) {
    if (!page_is_stale(active)) return;
    fill_user_list(page);
    Panel.changed = 0;
}

// Measures the buttons and the check box and leaves the arithmetic to user_page_layout. The list
// is not measured, because it gets whatever room remains.
void resize_user_window(HWND page) {
    RECT client{};
    if (!KestroGetClientRect(page, &client)) return;
    std::map<int, std::pair<int, int>> sizes;
    for (int id : {(int)USER_NEW, (int)USER_EDIT, (int)USER_DELETE, (int)USER_IN_MENU, (int)USER_RUN,
                   (int)USER_COPY, (int)USER_ORDER})
        sizes[id] = {child_width(page, id), child_height(page, id)};
    for (const Child_place &c : user_page_layout(client.right, client.bottom, sizes))
        place_child(page, c.id, c.x, c.y, c.width, c.height);
}

// Every selected tool, in list order.
void run_user_tools(HWND page) {
    // The names are copied before the first tool runs, so a tool that changes the list does not
    // disturb the loop.
    for (const std::string &name : selected_texts(page, USER_LIST))
        if (g_user_tools.run) g_user_tools.run(name.c_str());
}

void user_command(HWND page, int id, int code) {
    if (id == USER_IN_MENU) {
        // The byte also holds the docking bits that toggle_docking changes, so just this bit may
        // be touched: 4 becomes 12 when ticked, and 12 becomes 4 when cleared.
        if (KestroIsDlgButtonChecked(page, USER_IN_MENU))
            EV.screen_opt2[0] |= USER_TOOLS_IN_MENU;
        else
            EV.screen_opt2[0] &= (unsigned char)~USER_TOOLS_IN_MENU;
    } else if (id == USER_RUN || (id == USER_LIST && code == LBN_DBLCLK)) {
        run_user_tools(page);
    } else if (id == USER_ORDER && g_user_tools.reorder && g_user_tools.reorder()) {
        fill_user_list(page);
    }
}

}  // namespace

// With no activate handler and no tracked handle, page_message ignores WM_ACTIVATE for this page
// and keeps no pointer to its window.
LRESULT scaling_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    static const Page_handlers handlers{init_scaling, nullptr, scaling_command, nullptr};
    return page_message(handlers, page, message, wparam, lparam);
}

LRESULT runs_sel_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    static const Page_handlers handlers{refresh_runs_page, activate_runs_page, runs_command, &Runs_page,
                                        resize_runs_window};
    return page_message(handlers, page, message, wparam, lparam);
}

// Each hook may be unset, so it is tested before it is called.
User_tool_hooks g_user_tools;

// Makes no window calls: it works upward from the bottom edge and gives the list what is left. For
// 300 by 200 with buttons 60 by 20 and a box 80 by 16, the lowest row is at y 176 (x 4, 120 and
// 236), the box at 158, the next row at 136, and the list is 292 by 128 at 4, 4.
std::vector<Child_place> user_page_layout(int width, int height, const std::map<int, std::pair<int, int>> &sizes) {
    constexpr int MARGIN = 4, GAP = 2;
    auto size = [&](int id) {
        auto it = sizes.find(id);
        // An id without a size counts as 0 by 0 and still gets a place in the result.
        return it == sizes.end() ? std::pair<int, int>{0, 0} : it->second;
    };
    std::vector<Child_place> out;
    // A row: left, centred, right; returns the row's top.
    auto row = [&](int bottom, int left, int centre, int right) {
        // The three controls share a lower edge, so the tallest one decides the top that is
        // returned.
        int top = bottom;
        const int ids[] = {left, centre, right};
        for (int i = 0; i < 3; i++) {
            const auto [w, h] = size(ids[i]);
            const int x = i == 0 ? MARGIN : i == 1 ? (width - w) / 2 : width - MARGIN - w;
            out.push_back(Child_place{ids[i], x, bottom - h, w, h});
            top = std::min(top, bottom - h);
        }
        return top;
    };
    int top = row(height - MARGIN, USER_RUN, USER_COPY, USER_ORDER);
    const auto [mw, mh] = size(USER_IN_MENU);
    // The box stands right above the Run button, which may be lower than its row's tallest
    // control; the minimum taken below keeps the next row clear of both.
    const int run_top = height - MARGIN - size(USER_RUN).second;
    out.push_back(Child_place{USER_IN_MENU, MARGIN, run_top - GAP - mh, mw, mh});
    top = std::min(top, run_top - GAP - mh);
    top = row(top - GAP, USER_NEW, USER_EDIT, USER_DELETE);
    // Clamped so that a window too small for the rows gives an empty list and not a negative size.
    out.push_back(Child_place{USER_LIST, MARGIN, MARGIN, std::max(0, width - 2 * MARGIN),
                              std::max(0, top - MARGIN - MARGIN)});
    return out;
}

LRESULT user_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        Panel.page = User_page = page;
        init_user_page(page);
        return 1;
    case WM_ACTIVATE:
        // Activation reaches the page because tabbed_panel_message passes it on from the panel;
        // deactivation (wparam 0) is ignored.
        if (wparam) activate_user_page(page, true);
        return 0;
    case WM_SIZE:
        resize_user_window(page);
        return 0;
    case WM_COMMAND:
        user_command(page, (int)(wparam & 0xFFFF), (int)(wparam >> 16));
        return 1;
    case WM_DESTROY:
        // Compared first, so that the late end of an old page does not wipe the handle of a newer
        // one.
        if (User_page == page) User_page = nullptr;
        return 0;
    default:
        return KestroDefWindowProc(page, message, wparam, lparam);
    }
}

// Of count, just -1 matters: it marks the panel as changed and, if the page is open, disables the
// list until it is filled again. Any other value refills an open page from the names hook and does
// nothing otherwise.
void _fill_user_tool_list(int count) {
    if (!Panel.dialog || Panel.subdialog != PAGE_USER || !User_page) {
        if (count == -1) Panel.changed = 1;
        return;
    }
    if (count == -1) {
        Panel.changed = 1;
        KestroEnableWindow(KestroGetDlgItem(User_page, USER_LIST), 0);
        return;
    }
    fill_user_list(User_page);
}

// Unlike refresh_loaded, this shows the names the caller gives and does not ask the model. With -1
// it marks the panel as changed and disables both lists if the page is open; a later fill does not
// enable them, activate_runs_page does.
void _set_run_list(const std::vector<std::string> &names, int count, int shown) {
    if (!Panel.dialog || Panel.subdialog != PAGE_RUNS || !Runs_page) {
        if (count == -1) Panel.changed = 1;
        return;
    }
    if (count == -1) {
        Panel.changed = 1;
        KestroEnableWindow(KestroGetDlgItem(Runs_page, RUNS_AVAILABLE), 0);
        KestroEnableWindow(KestroGetDlgItem(Runs_page, RUNS_LOADED), 0);
        return;
    }
    fill_list(Runs_page, RUNS_LOADED, names);
    if (shown > 0) KestroSendDlgItemMessage(Runs_page, RUNS_LOADED, LB_SELITEMRANGE, 1, (LPARAM)((shown - 1) << 16));
}

// Returns 1 when the runs page was open and its available list was refilled, else 0. The loaded
// list and its selection stay.
int _reset_avail_runlist() {
    if (!Panel.dialog || Panel.subdialog != PAGE_RUNS || !Runs_page) return 0;
    refill_avail_runlist(Runs_page);
    return 1;
}
