// The constant-change dialog and the lookup-change chooser on their
// templates; the entries come from interactive_changes, the lookups are
// edited by the lookup editor.
#include "dialogs/change_dialogs.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "dialogs/common/item_texts.h"
#include "dialogs/interactive_changes.h"
#include "dialogs/lookup_editor.h"
#include "dialogs/common/questions.h"
#include "dialogs/window_dialogs.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/live_sim.h"
#include "tools/text/var_names.h"

namespace {

// Runs two modal dialogs over the model's modification level: one edits constants or game values
// in place, the other picks a lookup for the lookup editor. An entry function checks that changes
// are possible, sets the file-level state that WM_INITDIALOG reads, and waits in dialog_box. In
// the first dialog refill_chg_list builds the rows, start_edit lays the value box over one and
// take_value writes the number back, while selection_changed settles an open edit before another
// row becomes current. The state exists once, so neither dialog may be nested in itself.
enum : int {
    TEMPLATE_CONSTANTS = 152, TEMPLATE_LOOKUPS = 230,
    ID_FILTER = 417, ID_FIND = 418, ID_LIST = 419, ID_SHOW_ALL = 420, ID_VALUE = 421, ID_NOTE = 515,
    ID_LOOKUP_LIST = 1533,
    MSG_EDIT = 624, MSG_TAKE = 630, MSG_TAKE_TYPED = 1020, MSG_NOT_VALUE = 1021, MSG_NEW_VALUE = 1022,
    MSG_GAME_VALUES = 1023,
};
constexpr int LEAVE_GRACE_MS = 500;  // a click on the first button that took the value by leaving the box

// ------------------------------------------------------------ constant changes
struct Change_dialog_state {
    // Outlives the dialog so that the next opening returns there; right stays 0 until a first
    // close has stored a rectangle.
    RECT saved_rect{0, 0, 0, 0};
    int mode = 0;               // 1 constants, 2 game values; 0 closed
    uint32_t focus_symbol = 0;
    // The row whose value is shown or edited, -1 for none. During an edit it stays on the edited
    // row even when the list selection has moved, so selection_changed can go back to it.
    int row = -1;
    bool editing = false;
    uint32_t edit_offset = 0;
    std::vector<Change_element> entries;  // one per list row
    std::chrono::steady_clock::time_point taken_by_leaving{};
};
Change_dialog_state C;
HWND Constants = nullptr;
HWND Chooser = nullptr;

Block_slot model() { return (Block_slot)GV.model; }

std::string item(HWND dialog, int id, int room = 512) {
    std::string text((size_t)room, '\0');
    int n = get_dlg_item_text(dialog, id, &text[0], room);
    text.resize(n > 0 ? (size_t)n : 0);
    return text;
}

int selected_row(HWND dialog, int id) { return (int)KestroSendDlgItemMessage(dialog, id, LB_GETCURSEL, 0, 0); }

// Cuts the name out of the row's text and looks it up in the model. An empty or unknown name gives
// symbol 0, which clears the note so that no earlier comment stays.
void show_comment_of(HWND dialog, int list, int row) {
    std::string name = entry_symbol_name(list_item_text(dialog, list, row));
    const uint32_t symbol = name.empty() ? 0 : _hfind(model(), &name[0]);
    vwx_set_dlg_item_text(dialog, ID_NOTE, symbol ? symbol_comment(model(), symbol).c_str() : "");
}

// Rebuilds the list from the model with the names that match pattern, or all of them when it is
// null. A row and its entry in C.entries are added together, so a row number is also an index into
// the vector; a list that sorted its rows would break that.
void refill_chg_list(HWND dialog, const char *pattern) {
    KestroSendDlgItemMessage(dialog, ID_LIST, LB_RESETCONTENT, 0, 0);
    C.entries.clear();
    C.editing = false;
    C.row = -1;
    if (C.focus_symbol) KestroEnableWindow(KestroGetDlgItem(dialog, ID_FIND), 0);
    const std::vector<Change_element> elements =
        C.mode == 2 ? game_elements(model(), C.focus_symbol) : constant_elements(model(), C.focus_symbol);
    for (const Change_element &e : elements) {
        if (pattern && !substrmatch(entry_symbol_name(e.name).c_str(), pattern)) continue;
        float v = 0;
        if (!level_value(e.offset, &v)) continue;
        C.entries.push_back(e);
        KestroSendDlgItemMessage(dialog, ID_LIST, LB_ADDSTRING, 0, (LPARAM)constant_entry(e.name, v).c_str());
    }
}

// Stacks the controls from the bottom up, one pixel apart, and gives the list what remains. With H
// 300, buttons 20, find box 18 and note 30 high, buttons_top is 279, find_top 260, note_top 229
// and the list 228 high.
void resize_cnst_change_window(HWND dialog) {
    RECT c{};
    KestroGetClientRect(dialog, &c);
    const int W = c.right, H = c.bottom;
    auto size_of = [&](int id, int *w, int *h) {
        RECT r{};
        KestroGetWindowRect(KestroGetDlgItem(dialog, id), &r);
        *w = r.right - r.left, *h = r.bottom - r.top;
    };
    auto place = [&](int id, int x, int y, int w, int h) {
        KestroSetWindowPos(KestroGetDlgItem(dialog, id), nullptr, x, y, w, h, SWP_NOZORDER);
    };
    int bw, bh, aw, ah, fw, fh, ew, eh, nw, nh, vw, vh;
    size_of(IDOK, &bw, &bh);
    size_of(ID_SHOW_ALL, &aw, &ah);
    size_of(ID_FILTER, &fw, &fh);
    size_of(ID_FIND, &ew, &eh);
    size_of(ID_NOTE, &nw, &nh);
    size_of(ID_VALUE, &vw, &vh);
    const int buttons_top = H - bh - 1;
    place(ID_SHOW_ALL, (W - aw) / 2, H - ah - 1, aw, ah);
    place(IDCANCEL, W - bw - 1, buttons_top, bw, bh);
    place(IDOK, 1, buttons_top, bw, bh);
    const int find_top = buttons_top - eh - 1;
    place(ID_FILTER, W - fw - 1, find_top, fw, fh);
    place(ID_FIND, 1, find_top, W - fw - 4, eh);
    const int note_top = find_top - nh - 1;
    place(ID_NOTE, 0, note_top, W, nh);
    place(ID_LIST, 0, 0, W, note_top - 1);
    // The box keeps its y and only follows the right edge, so it stays level with the edited row.
    // Its rectangle is in screen coordinates and has to be converted before placing.
    RECT v{};
    KestroGetWindowRect(KestroGetDlgItem(dialog, ID_VALUE), &v);
    POINT at{v.left, v.top};
    KestroScreenToClient(dialog, &at);
    place(ID_VALUE, W - vw, at.y, vw, vh);
    KestroInvalidateRect(dialog, nullptr, 1);
}

// Clears C.editing before hiding the box: if hiding it sends EN_KILLFOCUS, the handler then sees
// no open edit and does not take the value. The level is not touched, so this serves both a taken
// and a dropped edit.
void end_edit(HWND dialog) {
    C.editing = false;
    C.edit_offset = 0;
    KestroShowWindow(KestroGetDlgItem(dialog, ID_VALUE), SW_HIDE);
    vwx_set_dlg_item_text(dialog, IDOK, fsid2str(MSG_EDIT));
}

void selection_changed(HWND dialog);

void start_edit(HWND dialog) {
    C.row = selected_row(dialog, ID_LIST);
    if (C.row < 0 || C.row >= (int)C.entries.size()) return;
    const Change_element &e = C.entries[(size_t)C.row];
    // Only constants are changed here (the list holds nothing else).
    C.editing = true;
    C.edit_offset = e.offset;
    vwx_set_dlg_item_text(dialog, IDOK, fsid2str(MSG_TAKE));
    // The box over the row: rows are as high as the box.
    HWND list = KestroGetDlgItem(dialog, ID_LIST), box = KestroGetDlgItem(dialog, ID_VALUE);
    RECT lr{}, br{}, dc{};
    KestroGetWindowRect(list, &lr);
    KestroGetWindowRect(box, &br);
    KestroGetClientRect(dialog, &dc);
    const int row_height = br.bottom - br.top;
    const int top_row = (int)KestroSendMessage(list, LB_GETTOPINDEX, 0, 0);
    // Counts from the first visible row: with top_row 3, row 7 and a box 16 high, the box goes 64
    // pixels below the list's top.
    POINT at{lr.left, lr.top + (C.row - (top_row > 0 ? top_row : 0)) * row_height};
    if (at.y > lr.bottom - row_height) at.y = lr.bottom - row_height;
    KestroScreenToClient(dialog, &at);
    const int width = br.right - br.left;
    KestroSetWindowPos(box, nullptr, dc.right - width, at.y, width, row_height, SWP_NOZORDER);
    char prompt[600];
    snprintf(prompt, sizeof prompt, fsid2str(MSG_NEW_VALUE), e.name.c_str());
    vwx_set_dlg_item_text(dialog, ID_NOTE, prompt);
    const std::string entry = list_item_text(dialog, ID_LIST, C.row);
    // The value is what follows the last '=', so a '=' inside the name does no harm: A=B=0.5 gives
    // 0.5.
    const size_t eq = entry.rfind('=');
    vwx_set_dlg_item_text(dialog, ID_VALUE, eq == std::string::npos ? "" : entry.substr(eq + 1).c_str());
    // Clears the modified mark after filling the box, so that selection_changed asks about the
    // value only when the user has typed.
    KestroSendDlgItemMessage(dialog, ID_VALUE, EM_SETMODIFY, 0, 0);
    KestroShowWindow(box, SW_SHOW);
    KestroSetFocus(box);
    KestroSendDlgItemMessage(dialog, ID_VALUE, EM_SETSEL, 0, 32767);
}

// 1 taken, 0 refused (the box keeps the focus).
int take_value(HWND dialog) {
    const std::string text = item(dialog, ID_VALUE);
    float v;
    // Empty text, text that does not begin with a number and a number equal to NA are refused;
    // C.editing stays true, so the edit goes on.
    if (text.empty() || sscanf(text.c_str(), "%g", &v) != 1 || v == NA) {
        v_error(8, fsid2str(MSG_NOT_VALUE), text.c_str());
        KestroSetFocus(KestroGetDlgItem(dialog, ID_VALUE));
        return 0;
    }
    const int row = C.row;
    set_level_value(C.edit_offset, v);
    const std::string entry = constant_entry(C.entries[(size_t)row].name, v);
    // A list box has no message to change a row's text, so the row is deleted and inserted at the
    // same index, which keeps it matched with C.entries.
    KestroSendDlgItemMessage(dialog, ID_LIST, LB_DELETESTRING, (WPARAM)row, 0);
    KestroSendDlgItemMessage(dialog, ID_LIST, LB_INSERTSTRING, (WPARAM)row, (LPARAM)entry.c_str());
    // Must come before selection_changed, which would otherwise find a modified box and ask about
    // the value just taken.
    end_edit(dialog);
    if (KestroSendDlgItemMessage(dialog, ID_LIST, LB_SETCURSEL, (WPARAM)row, 0) >= 0) {
        selection_changed(dialog);
        KestroSetFocus(KestroGetDlgItem(dialog, ID_LIST));
    }
    if (GV.running) _do_inplace_sim(LIVE_CHANGED, nullptr, -1, -1);
    return 1;
}

// Also called after the code's own LB_SETCURSEL, which on Windows sends no LBN_SELCHANGE. A typed
// value is settled first: a negative answer goes back to the edit, 1 takes the value, and anything
// else drops it.
void selection_changed(HWND dialog) {
    if (C.editing && KestroSendDlgItemMessage(dialog, ID_VALUE, EM_GETMODIFY, 0, 0)) {
        const int now = selected_row(dialog, ID_LIST);
        const int answer = ask_yes_or_no_cancel("%s", fsid2str(MSG_TAKE_TYPED));
        if (answer < 0) {
            KestroSendDlgItemMessage(dialog, ID_LIST, LB_SETCURSEL, (WPARAM)C.row, 0);
            KestroSetFocus(KestroGetDlgItem(dialog, ID_VALUE));
            return;
        }
        if (answer == 1) {
            KestroSendDlgItemMessage(dialog, ID_LIST, LB_SETCURSEL, (WPARAM)C.row, 0);
            // take_value calls this method again, but with the edit already ended, so the inner
            // call asks nothing. After a refusal the edited row stays selected.
            if (!take_value(dialog)) return;
            KestroSendDlgItemMessage(dialog, ID_LIST, LB_SETCURSEL, (WPARAM)now, 0);
        }
    }
    if (C.editing) end_edit(dialog);
    C.row = selected_row(dialog, ID_LIST);
    if (C.row < 0) return;
    const std::string entry = list_item_text(dialog, ID_LIST, C.row);
    const size_t eq = entry.rfind('=');
    vwx_set_dlg_item_text(dialog, ID_VALUE, eq == std::string::npos ? "" : entry.substr(eq + 1).c_str());
    show_comment_of(dialog, ID_LIST, C.row);
}

// Jumps to the first row beginning with the typed text. A wildcard cannot be searched that way, so
// it only enables the filter button; plain text disables it again.
void find_typed(HWND dialog) {
    const std::string text = item(dialog, ID_FIND, 510);
    if (text.empty()) return;
    if (text.find_first_of("*?") != std::string::npos) {
        KestroEnableWindow(KestroGetDlgItem(dialog, ID_FILTER), 1);
        return;
    }
    LRESULT found = KestroSendDlgItemMessage(dialog, ID_LIST, LB_FINDSTRING, (WPARAM)-1, (LPARAM)text.c_str());
    if (found >= 0) {
        KestroSendDlgItemMessage(dialog, ID_LIST, LB_SETCURSEL, (WPARAM)found, 0);
        selection_changed(dialog);
    }
    KestroEnableWindow(KestroGetDlgItem(dialog, ID_FILTER), 0);
}

// Also serves the show-all button: the null pattern removes a filter, though a focus symbol still
// limits the list.
void start_constants(HWND dialog) {
    KestroSendDlgItemMessage(dialog, ID_LIST, LB_RESETCONTENT, 0, 0);
    if (C.mode == 2) vwx_set_window_text(dialog, fsid2str(MSG_GAME_VALUES));
    refill_chg_list(dialog, nullptr);
    vwx_set_dlg_item_text(dialog, IDOK, fsid2str(MSG_EDIT));
    vwx_set_dlg_item_text(dialog, ID_VALUE, "");
    KestroEnableWindow(KestroGetDlgItem(dialog, ID_FILTER), 0);
    resize_cnst_change_window(dialog);
}

LRESULT cnst_change_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    const int id = (int)(wparam & 0xFFFF), code = (int)((wparam >> 16) & 0xFFFF);
    switch (message) {
    case WM_INITDIALOG:
        if (!validate_dialogsize(dialog, -2)) return 0;
        Constants = dialog;
        if (C.saved_rect.right)
            KestroSetWindowPos(dialog, nullptr, C.saved_rect.left, C.saved_rect.top,
                               C.saved_rect.right - C.saved_rect.left, C.saved_rect.bottom - C.saved_rect.top,
                               SWP_NOZORDER);
        else
            place_dialog_over_owner(dialog);
        start_constants(dialog);
        return 1;
    case WM_SIZE:
        resize_cnst_change_window(dialog);
        return 0;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) != SC_CLOSE) return 0;
        KestroGetWindowRect(dialog, &C.saved_rect);
        KestroEndDialog(dialog, 1);
        return 1;
    case WM_COMMAND:
        if (id == ID_FIND && code == EN_CHANGE) find_typed(dialog);
        if (id == ID_LIST && code == LBN_SELCHANGE) selection_changed(dialog);
        if (id == ID_LIST && code == LBN_DBLCLK && !C.editing) start_edit(dialog);
        // Leaving the box takes its value; the tests for an open edit and a visible box keep out
        // focus losses while the box is hidden. A refusal leaves the time stamp alone.
        if (id == ID_VALUE && code == EN_KILLFOCUS && C.editing && KestroIsWindowVisible(KestroGetDlgItem(dialog, ID_VALUE))) {
            if (take_value(dialog)) C.taken_by_leaving = std::chrono::steady_clock::now();
        }
        if (code != BN_CLICKED) return 1;
        // A click on this button first moves the focus out of the box, so the value is taken and
        // C.editing is already false when the click arrives. Without the grace time that click
        // would open a new edit.
        if (id == IDOK) {
            if (C.editing) {
                take_value(dialog);
            } else if (std::chrono::steady_clock::now() - C.taken_by_leaving > std::chrono::milliseconds(LEAVE_GRACE_MS)) {
                start_edit(dialog);
            }
        } else if (id == IDCANCEL) {
            if (C.editing) {
                // Ending the edit first makes selection_changed skip its question and put the
                // row's listed value back in the box.
                end_edit(dialog);
                selection_changed(dialog);
                KestroSetFocus(KestroGetDlgItem(dialog, ID_LIST));
            } else {
                KestroGetWindowRect(dialog, &C.saved_rect);
                KestroEndDialog(dialog, 1);
            }
        } else if (id == ID_FILTER) {
            const std::string text = item(dialog, ID_FIND, 510);
            if (text.find('*') != std::string::npos && text[0] != '#') refill_chg_list(dialog, text.c_str());
        } else if (id == ID_SHOW_ALL) {
            start_constants(dialog);
        }
        return 1;
    default:
        return 0;
    }
}

// ------------------------------------------------------------ lookup chooser
uint32_t Chooser_symbol = 0;

// Stacked bottom-up like the constant dialog, with the buttons centred on the quarter points: at W
// 400 and button width 80 they start at 60 and 260.
void resize_tab_change_window(HWND dialog) {
    RECT c{};
    KestroGetClientRect(dialog, &c);
    const int W = c.right, H = c.bottom;
    RECT b{}, n{};
    KestroGetWindowRect(KestroGetDlgItem(dialog, IDOK), &b);
    KestroGetWindowRect(KestroGetDlgItem(dialog, ID_NOTE), &n);
    const int bw = b.right - b.left, bh = b.bottom - b.top, nh = n.bottom - n.top;
    const int top = H - bh - 1;
    KestroSetWindowPos(KestroGetDlgItem(dialog, IDCANCEL), nullptr, W * 3 / 4 - bw / 2, top, bw, bh, SWP_NOZORDER);
    KestroSetWindowPos(KestroGetDlgItem(dialog, IDOK), nullptr, W / 4 - bw / 2, top, bw, bh, SWP_NOZORDER);
    KestroSetWindowPos(KestroGetDlgItem(dialog, ID_NOTE), nullptr, 0, top - nh - 1, W, nh, SWP_NOZORDER);
    KestroSetWindowPos(KestroGetDlgItem(dialog, ID_LOOKUP_LIST), nullptr, 0, 0, W, top - nh - 2, SWP_NOZORDER);
    KestroInvalidateRect(dialog, nullptr, 1);
}

LRESULT tab_change_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    const int id = (int)(wparam & 0xFFFF), code = (int)((wparam >> 16) & 0xFFFF);
    switch (message) {
    case WM_INITDIALOG:
        if (!validate_dialogsize(dialog, -2)) return 0;
        Chooser = dialog;
        KestroSendDlgItemMessage(dialog, ID_LOOKUP_LIST, LB_RESETCONTENT, 0, 0);
        for (const Change_element &e : lookup_elements(model(), Chooser_symbol))
            KestroSendDlgItemMessage(dialog, ID_LOOKUP_LIST, LB_ADDSTRING, 0, (LPARAM)e.name.c_str());
        resize_tab_change_window(dialog);
        place_dialog_over_owner(dialog);
        return 1;
    case WM_SIZE:
        resize_tab_change_window(dialog);
        return 0;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) != SC_CLOSE) return 0;
        KestroEndDialog(dialog, 0);
        return 1;
    case WM_COMMAND:
        // Posted rather than handled here, so the double click is finished before the editor
        // opens; the zero high word makes it look like a click on IDOK.
        if (id == ID_LOOKUP_LIST && code == LBN_DBLCLK)
            KestroPostMessage(dialog, WM_COMMAND, IDOK, 0);
        else if (id == ID_LOOKUP_LIST && code == LBN_SELCHANGE) {
            const int row = selected_row(dialog, ID_LOOKUP_LIST);
            if (row >= 0) show_comment_of(dialog, ID_LOOKUP_LIST, row);
        } else if (code == BN_CLICKED && id == IDOK) {
            const int row = selected_row(dialog, ID_LOOKUP_LIST);
            if (row >= 0) _get_1tab_change(list_item_text(dialog, ID_LOOKUP_LIST, row).c_str());
        } else if (code == BN_CLICKED && id == IDCANCEL) {
            KestroEndDialog(dialog, 0);
        }
        return 1;
    default:
        return 0;
    }
}

}  // namespace

int _get_cnst_changes(uint32_t symbol) {
    // A symbol with nothing to change, or a model that cannot take changes
    // (it has no modification level), shows no dialog.
    const int mode = GV.game_state >= 2 && GV.game_state <= 4 ? 2 : 1;
    if (!GV.model || !have_interactive_level()) return 0;
    if (symbol && (mode == 2 ? game_elements(model(), symbol) : constant_elements(model(), symbol)).empty()) return 0;
    // Mode and symbol are set before dialog_box because WM_INITDIALOG fills the list from them. A
    // symbol of 0 skips the emptiness test, so that dialog opens even with an empty list.
    C.mode = mode;
    C.focus_symbol = symbol;
    const int result = dialog_box(TEMPLATE_CONSTANTS, nullptr, cnst_change_proc, 0);
    C.mode = 0;
    C.editing = false;
    Constants = nullptr;
    return result;
}

// Any nonzero game state refuses, unlike the constant dialog, which turns to game values in states
// 2 to 4.
int _get_tab_changes(uint32_t symbol) {
    if (GV.game_state || !GV.model || !have_interactive_level()) return 0;
    Chooser_symbol = symbol;
    const int result = dialog_box(TEMPLATE_LOOKUPS, nullptr, tab_change_proc, 0);
    Chooser = nullptr;
    return result;
}

HWND constant_dialog_window() { return Constants; }
HWND lookup_chooser_window() { return Chooser; }
