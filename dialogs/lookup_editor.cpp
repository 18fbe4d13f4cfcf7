// The lookup editor's dialog: opening an edit from the model and the
// level, the table, the scale boxes and the buttons; the graph control and
// the point arithmetic live in lookup_graph and lookup_points.
#include "dialogs/common/item_texts.h"
#include "dialogs/lookup_editor.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "dialogs/interactive_changes.h"
#include "dialogs/lookup_graph.h"
#include "dialogs/window_dialogs.h"
#include "model/model.h"
#include "model/text/eq_line.h"
#include "runtime/errors.h"
#include "engine/builtins.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"
#include "shell/live_sim.h"

namespace {

// Table cells are addressed as ID_X0 + row and ID_Y0 + row. With eleven rows the x cells take ids
// 829 to 839 and the y cells 845 to 855, which ends right before ID_ADD_X (840) and ID_ADD_Y
// (856). More rows would run into those ids, and command would then take an add box for a table
// cell.
enum : int {
    TEMPLATE_LOOKUP = 176,
    ID_LOOKUP_CANCEL = 809, ID_DELETE_MODE = 811, ID_CLEAR = 812, ID_DROP_REFERENCE = 813, ID_COMMENT1 = 814,
    ID_COPY = 816, ID_PASTE = 817, ID_GRAPH = 818, ID_ACCEPT = 819, ID_PRINT = 820, ID_RESCALE = 822,
    ID_SET_REFERENCE = 823, ID_COMMENT3 = 824, ID_USE_REFERENCE = 826, ID_COMMENT2 = 827, ID_X0 = 829,
    ID_ADD_X = 840, ID_XMAX = 841, ID_XMIN = 842, ID_AT_X = 843, ID_SCROLL = 844, ID_Y0 = 845, ID_ADD_Y = 856,
    ID_YMAX = 857, ID_YMIN = 858, ID_AT_Y = 859, ID_CLOSE = 860,
    MSG_TITLE = 784, MSG_KEEP = 785, MSG_RESET = 786, MSG_DELETE_OFF = 788, MSG_DELETE_ON = 789,
    MSG_NO_POINT = 790, MSG_TOO_FEW = 791,
};
// The type var_type_off has to report for a name before _get_1tab_change opens the editor on it.
constexpr int LOOKUP_TYPE = 26;
constexpr int LIVE_RUNNING = 2;
constexpr int LIVE_IDLE_MS = 5000;

// Points at the local state of the running _get_1tab_change call and owns nothing. It is valid
// only while that call is inside dialog_box; afterwards the previous value is put back.
Lookup_edit_state *State = nullptr;
HWND Dialog = nullptr;

// Only this one value of GV.running counts as live. Other nonzero values still get a re-run when
// the editor is accepted, but not after every change.
bool live() { return GV.running == LIVE_RUNNING; }
HWND graph() { return Dialog ? KestroGetDlgItem(Dialog, ID_GRAPH) : nullptr; }

std::string editor_item(HWND dialog, int id, int limit = 18) {
    char text[64] = "";
    get_dlg_item_text(dialog, id, text, std::min<int>(limit + 1, (int)sizeof text));
    return text;
}

void put(HWND dialog, int id, const std::string &text) { vwx_set_dlg_item_text(dialog, id, text.c_str()); }

// %g keeps six significant digits, so 0.1234567 is shown as 0.123457. A shown text can be coarser
// than the stored float and should not be read back unless the user typed it.
std::string g_text(float v) {
    char text[40];
    snprintf(text, sizeof text, "%g", (double)v);
    return text;
}

// Reads a leading number and ignores what follows it, so "12abc" gives 12. Empty text, text
// without a number and the NA value itself are refused; *v may be used only when this returns
// true.
bool read_g(const std::string &text, float *v) { return sscanf(text.c_str(), "%g", v) == 1 && *v != NA; }

void repaint_graph() {
    if (HWND g = graph()) KestroInvalidateRect(g, nullptr, 0);
}

void show_scale(HWND dialog) {
    put(dialog, ID_XMIN, g_text(State->xmin));
    put(dialog, ID_XMAX, g_text(State->xmax));
    put(dialog, ID_YMIN, g_text(State->ymin));
    put(dialog, ID_YMAX, g_text(State->ymax));
}

// Row r shows point first_row + r: with first_row 5, row 2 shows point 7. Rows past the last point
// are blanked. The modify flags are cleared after the texts are set, so that x_left and y_left
// react only to what the user types and never write a rounded display text back into a point.
void fill_rows(HWND dialog, int from = 0) {
    for (int row = from; row < LOOKUP_TABLE_ROWS; row++) {
        const int i = State->first_row + row;
        const bool have = i < State->count();
        put(dialog, ID_X0 + row, have ? lookup_cell_text(State->x[(size_t)i]) : "");
        put(dialog, ID_Y0 + row, have ? lookup_cell_text(State->y[(size_t)i]) : "");
        KestroSendDlgItemMessage(dialog, ID_X0 + row, EM_SETMODIFY, 0, 0);
        KestroSendDlgItemMessage(dialog, ID_Y0 + row, EM_SETMODIFY, 0, 0);
    }
}

void set_scroll(HWND dialog) {
    HWND bar = KestroGetDlgItem(dialog, ID_SCROLL);
    if (!bar) return;
    vwx_set_scrollbar(bar, SB_CTL, State->first_row, LOOKUP_TABLE_ROWS, 0, State->count(), 1);
    // The bar is usable only when there are more points than rows, so eleven points leave it
    // disabled and twelve enable it.
    KestroEnableWindow(bar, State->count() > LOOKUP_TABLE_ROWS);
}

// The scale boxes are rewritten as well, because the rescale may have changed the bounds they
// show. Edits that leave out_of_range set pass false for all; the Rescale button passes true.
void rescale_marked(HWND dialog, bool all) {
    lookup_rescale(State, all);
    show_scale(dialog);
    repaint_graph();
}

// After any change of the points: the rows, the bar, the graph, and in
// live simulation the level and a re-run.
void points_changed(HWND dialog) {
    fill_rows(dialog);
    set_scroll(dialog);
    repaint_graph();
    // No test for live simulation is needed here, since do_lookup_livetune returns at once when it
    // is off or when there are fewer than two points.
    do_lookup_livetune();
}


// Takes a typed x when the focus leaves its cell. The modify flag is cleared before anything else,
// so a further loss of focus does not take the same text twice.
void x_left(HWND dialog, int row) {
    if (!KestroSendDlgItemMessage(dialog, ID_X0 + row, EM_GETMODIFY, 0, 0)) return;
    KestroSendDlgItemMessage(dialog, ID_X0 + row, EM_SETMODIFY, 0, 0);
    const int i = State->first_row + row;
    float v;
    if (!read_g(editor_item(dialog, ID_X0 + row), &v)) {
        // Text that is not a number is replaced by the stored x, or by a blank in a row past the
        // last point.
        put(dialog, ID_X0 + row, i < State->count() ? g_text(State->x[(size_t)i]) : "");
        return;
    }
    int at;
    // A number typed in a row past the last point becomes a new point with y 0. The index that
    // comes back need not belong to the row that was typed in, which is why the focus below
    // follows at and not row.
    if (i >= State->count()) {
        put(dialog, ID_X0 + row, "");
        at = lookup_point_edit(State, -1, v, 0, POINT_INSERT);
    } else {
        at = lookup_x_typed(State, i, v);
    }
    points_changed(dialog);
    if (State->out_of_range) rescale_marked(dialog, false);
    // The point may lie outside the visible rows. With first_row 2 and at 14 the row would be 12,
    // which is clamped to 10, the last of the eleven.
    const int y_row = std::clamp(at - State->first_row, 0, LOOKUP_TABLE_ROWS - 1);
    KestroSetFocus(KestroGetDlgItem(dialog, ID_Y0 + y_row));
    // Selects the whole text, so that typing replaces the y, which is 0 for a point just added.
    KestroSendDlgItemMessage(dialog, ID_Y0 + y_row, EM_SETSEL, 0, 32767);
}

// Takes a typed y when the focus leaves its cell. Unlike an x, a y cannot start a new point: in a
// row past the last point it is blanked and an error is shown. The modify flag is already clear by
// then, so focus changes around the error do not raise it again.
void y_left(HWND dialog, int row) {
    if (!KestroSendDlgItemMessage(dialog, ID_Y0 + row, EM_GETMODIFY, 0, 0)) return;
    KestroSendDlgItemMessage(dialog, ID_Y0 + row, EM_SETMODIFY, 0, 0);
    const int i = State->first_row + row;
    if (i >= State->count()) {
        put(dialog, ID_Y0 + row, "");
        v_error(8, "%s", fsid2str(MSG_NO_POINT));
        return;
    }
    float v;
    if (!read_g(editor_item(dialog, ID_Y0 + row), &v)) {
        put(dialog, ID_Y0 + row, g_text(State->y[(size_t)i]));
        return;
    }
    // The x comes from the stored point and not from its cell, whose text may be rounded.
    lookup_point_edit(State, i, State->x[(size_t)i], v, POINT_REPLACE);
    points_changed(dialog);
    if (State->out_of_range) rescale_marked(dialog, false);
}

// Runs when either add box is left, and does nothing until both hold a number, so the first one
// typed simply stays. Both boxes are emptied after the insertion; otherwise the next loss of focus
// would add the same point again.
void add_left(HWND dialog) {
    float x, y;
    if (!read_g(editor_item(dialog, ID_ADD_X), &x) || !read_g(editor_item(dialog, ID_ADD_Y), &y)) return;
    lookup_point_edit(State, -1, x, y, POINT_INSERT);
    put(dialog, ID_ADD_X, "");
    put(dialog, ID_ADD_Y, "");
    points_changed(dialog);
    if (State->out_of_range) rescale_marked(dialog, false);
}

// A scale box's notification: 1 selection, 4 leaving it, 5 typing.
void scale_box(HWND dialog, int id, int code) {
    if (code != CBN_SELCHANGE && code != CBN_KILLFOCUS && code != CBN_EDITCHANGE) return;
    const bool is_x = id == ID_XMIN || id == ID_XMAX, is_max = id == ID_XMAX || id == ID_YMAX;
    const int partner = id == ID_XMIN ? ID_XMAX : id == ID_XMAX ? ID_XMIN : id == ID_YMIN ? ID_YMAX : ID_YMIN;
    std::string text;
    // When the selection changes, the edit part of a combo box does not hold the new choice yet,
    // so the text is taken from the list.
    if (code == CBN_SELCHANGE) {
        text = combo_item_text(dialog, id, (int)KestroSendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0));
    } else {
        text = editor_item(dialog, id);
    }
    // These are references into State, so the assignments below change the scale directly.
    float &lo = is_x ? State->xmin : State->ymin, &hi = is_x ? State->xmax : State->ymax;
    Scale_entry e = check_scale_entry(text.c_str(), is_max, lo, hi, editor_item(dialog, partner).c_str());
    if (e.accepted) {
        (is_max ? hi : lo) = e.value;
        // The check can settle the opposite bound too; that bound is then stored and its box
        // rewritten to match.
        if (e.partner_taken) {
            (is_max ? lo : hi) = e.partner_value;
            put(dialog, partner, g_text(e.partner_value));
        }
        // While an entry is still being typed a refusal is ignored, because a beginning such as
        // "-" is not a number yet. Only on leaving the box is its text replaced.
        repaint_graph();
    } else if (code == CBN_KILLFOCUS) {
        put(dialog, id, e.refused_text);
    }
}

void scroll_table(HWND dialog, WPARAM wparam) {
    // The thumb position is the high word read as a signed 16-bit number, so 0xFFFF becomes -1 and
    // not 65535.
    const int code = (int)(wparam & 0xFFFF), thumb = (int)(short)((wparam >> 16) & 0xFFFF);
    const int row = lookup_table_scroll(State->first_row, State->count(), code, thumb);
    if (row == State->first_row) return;
    State->first_row = row;
    KestroSetScrollPos(KestroGetDlgItem(dialog, ID_SCROLL), SB_CTL, row, 1);
    fill_rows(dialog);
}

// Return moves the focus along the table rather than closing the dialog.
void return_key(HWND dialog) {
    // From an x cell the focus goes to the y of the same row, and from there to the x of the next:
    // id 832 leads to 848, and 848 to 833. The last y cell, 855, leads to the add boxes, which
    // then alternate.
    HWND focus = KestroGetFocus();
    const int id = focus ? KestroGetDlgCtrlID(focus) : 0;
    int next = 0;
    if (id >= ID_X0 && id < ID_X0 + LOOKUP_TABLE_ROWS)
        next = ID_Y0 + (id - ID_X0);
    else if (id >= ID_Y0 && id < ID_Y0 + LOOKUP_TABLE_ROWS - 1)
        next = ID_X0 + 1 + (id - ID_Y0);
    else if (id == ID_Y0 + LOOKUP_TABLE_ROWS - 1 || id == ID_ADD_Y)
        next = ID_ADD_X;
    else if (id == ID_ADD_X)
        next = ID_ADD_Y;
    // Moving the focus makes the cell being left send its kill-focus notification, and that is
    // what takes the typed number. From other controls next stays 0 and Return does nothing.
    if (next) KestroSetFocus(KestroGetDlgItem(dialog, next));
}

void back_to_live_start(HWND dialog) {
    // Live simulation starts from the model's own points: they come back.
    const Lookup_record *r = SS.model_lookups && State->lookup_index >= 0
                                 ? (const Lookup_record *)SS.model_lookups + State->lookup_index
                                 : nullptr;
    Block_slot data = (Block_slot)SS.model_lookup_data;
    if (r && data && r->n_points > 0 && r->x_index >= 0 && r->y_index >= 0 &&
        (uint64_t)(State->lookup_index + 1) * sizeof(Lookup_record) <= _handle_size(SS.model_lookups)) {
        const uint64_t words = block_header(data)->capacity, n = (uint64_t)r->n_points;
        // Both runs of n values must end within the data block. With x_index 20 and 5 points the
        // capacity must be at least 25. The sums are made in 64 bits so they cannot wrap. If
        // either run does not fit, the edited points stay as they are.
        if ((uint64_t)r->x_index + n <= words && (uint64_t)r->y_index + n <= words) {
            const float *points = (const float *)*data;
            State->x.assign(points + r->x_index, points + r->x_index + n);
            State->y.assign(points + r->y_index, points + r->y_index + n);
        }
    }
    // Reached whether or not points were copied, so the table returns to its top and the running
    // model gets the current points in both cases.
    redo_ed_numbers(dialog);
}

// Listener of the graph control. The mouse code has already changed State by the time this is
// called, so only the texts, the table and the level have to follow.
void graph_told(HWND, const Lookup_mouse &m) {
    if (!Dialog) return;
    if (m.show_position) {
        char text[40];
        snprintf(text, sizeof text, "x=%4.4g", (double)m.at_x);
        put(Dialog, ID_AT_X, text);
        snprintf(text, sizeof text, "y=%4.4g", (double)m.at_y);
        put(Dialog, ID_AT_Y, text);
    }
    if (m.scale_changed) rescale_marked(Dialog, false);
    if (m.points_changed) points_changed(Dialog);
}

void init_dialog(HWND dialog) {
    Dialog = dialog;
    State->delete_mode = 0;
    // A press_x of -1 means no press is recorded. The pair must not be -1 and 0, which the graph's
    // mouse code reads as a sweep in progress.
    State->press_x = State->press_y = State->selected = -1;
    State->scale_drag = 0;
    for (int id : {ID_XMIN, ID_YMIN})
        for (const char *choice : {"-1", "0"}) KestroSendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, (LPARAM)choice);
    for (int id : {ID_XMAX, ID_YMAX})
        for (const char *choice : {"0.1", "1.0", "10", "100"})
            KestroSendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, (LPARAM)choice);
    show_scale(dialog);
    // Command has no case for these five controls of the template, so they are kept out of sight.
    for (int id : {810, 815, 821, 825, 828}) KestroShowWindow(KestroGetDlgItem(dialog, id), SW_HIDE);
    char title[600];
    snprintf(title, sizeof title, fsid2str(MSG_TITLE), State->name.c_str());
    vwx_set_window_text(dialog, title);
    put(dialog, ID_COMMENT1, State->comment[0]);
    put(dialog, ID_COMMENT2, State->comment[1]);
    // The third comment line shows the units when the comment has no third part.
    put(dialog, ID_COMMENT3, State->comment[2].empty() ? State->units : State->comment[2]);
    // Fills the table for the first time. Dialog must already be set, since repainting the graph
    // finds the control through it. In live simulation this also writes the points and asks for a
    // re-run.
    redo_ed_numbers(dialog);
    if (live()) {
        // Keep and Reset act on the running model; Close leaves the editor.
        put(dialog, ID_ACCEPT, fsid2str(MSG_KEEP));
        put(dialog, ID_LOOKUP_CANCEL, fsid2str(MSG_RESET));
        KestroShowWindow(KestroGetDlgItem(dialog, ID_CLOSE), SW_SHOW);
    }
}

LRESULT command(HWND dialog, WPARAM wparam) {
    const int id = (int)(wparam & 0xFFFF), code = (int)((wparam >> 16) & 0xFFFF);
    if (id >= ID_X0 && id < ID_X0 + LOOKUP_TABLE_ROWS) {
        if (code == EN_KILLFOCUS) x_left(dialog, id - ID_X0);
        return 1;
    }
    if (id >= ID_Y0 && id < ID_Y0 + LOOKUP_TABLE_ROWS) {
        if (code == EN_KILLFOCUS) y_left(dialog, id - ID_Y0);
        return 1;
    }
    if (id == ID_ADD_X || id == ID_ADD_Y) {
        if (code == EN_KILLFOCUS) add_left(dialog);
        return 1;
    }
    if (id == ID_XMIN || id == ID_XMAX || id == ID_YMIN || id == ID_YMAX) {
        scale_box(dialog, id, code);
        return 1;
    }
    // From here on only clicks count; other notifications are reported as handled and dropped.
    if (code != BN_CLICKED) return 1;
    switch (id) {
    case IDOK: return_key(dialog); break;
    case IDCANCEL:
        // Cancel by itself only leaves delete mode and never closes the dialog; closing goes
        // through WM_SYSCOMMAND or the buttons.
        if (State->delete_mode) {
            State->delete_mode = 0;
            put(dialog, ID_DELETE_MODE, fsid2str(MSG_DELETE_OFF));
        }
        break;
    case ID_ACCEPT:
        // A lookup needs at least two points to be accepted; with fewer the dialog stays open.
        if (State->count() < 2)
            v_error(8, "%s", fsid2str(MSG_TOO_FEW));
        else
            KestroEndDialog(dialog, 1);
        break;
    case ID_LOOKUP_CANCEL:
        if (live())
            back_to_live_start(dialog);
        else
            KestroEndDialog(dialog, 0);
        break;
    case ID_CLOSE: KestroEndDialog(dialog, 0); break;
    case ID_DELETE_MODE:
        State->delete_mode = !State->delete_mode;
        put(dialog, ID_DELETE_MODE, fsid2str(State->delete_mode ? MSG_DELETE_ON : MSG_DELETE_OFF));
        break;
    case ID_CLEAR:
        // With no points left nothing is sent to a live simulation, so the running model keeps its
        // last points until there are two again.
        State->x.clear(), State->y.clear();
        redo_ed_numbers(dialog);
        break;
    case ID_DROP_REFERENCE:
        State->ref_x.clear(), State->ref_y.clear();
        repaint_graph();
        break;
    case ID_SET_REFERENCE:
        // Without points the old reference is kept; ID_DROP_REFERENCE is the way to remove it.
        if (State->count()) State->ref_x = State->x, State->ref_y = State->y, repaint_graph();
        break;
    case ID_USE_REFERENCE:
        if (!State->ref_x.empty()) State->x = State->ref_x, State->y = State->ref_y, redo_ed_numbers(dialog);
        break;
    case ID_RESCALE: rescale_marked(dialog, true); break;
    case ID_COPY: lookup_copy(dialog); break;
    case ID_PASTE: lookup_paste(dialog); break;
    case ID_PRINT: lookup_print(dialog, nullptr); break;
    default: break;
    }
    return 1;
}

LRESULT lookup_ed_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        if (!validate_dialogsize(dialog, 0)) return 0;
        init_dialog(dialog);
        place_dialog_over_owner(dialog);
        return 1;
    case WM_COMMAND: return command(dialog, wparam);
    case WM_VSCROLL:
        scroll_table(dialog, wparam);
        return 1;
    // Windows uses the low four bits of the command for itself, so they are masked off before the
    // comparison.
    case WM_SYSCOMMAND:
        // The close box (and Escape, which reaches it): out of delete mode
        // first, then closed without taking the points.
        if ((wparam & 0xFFF0) != SC_CLOSE) return 0;
        if (State->delete_mode)
            command(dialog, IDCANCEL);
        else
            KestroEndDialog(dialog, 0);
        return 1;
    default: return 0;
    }
}

// The text after the opening parenthesis of the lookup's first equation.
std::string definition_text(Block_slot st, uint32_t symbol) {
    // Returns an empty text when the symbol has no equation or the line has no parenthesis. The
    // closing parenthesis is kept: "tab(0,1)" gives "0,1)".
    const uint32_t e = symbol_at(st, symbol)->first_eq;
    if (!e) return "";
    std::string line = equation_line(st, eq_record_at(st, e));
    size_t open = line.find('(');
    return open == std::string::npos ? std::string() : line.substr(open + 1);
}

}  // namespace

void redo_ed_numbers(HWND dialog) {
    if (!State) return;
    // The points may have been replaced by fewer, so an old first_row could lie past the end.
    State->first_row = 0;
    points_changed(dialog);
}

Lookup_edit_state *lookup_editor_state() { return State; }
HWND lookup_editor_window() { return Dialog; }

void _breakup_tdesc(const char *text, std::string parts[3], int compress) {
    for (int i = 0; i < 3; i++) parts[i].clear();
    if (!text) return;
    std::string rest = text;
    for (int i = 0; i < 3; i++) {
        // Only the first two parts look for a separator, and the third takes all that remains:
        // "a\!b\!c\!d" gives "a", "b" and "c\!d".
        size_t cut = i < 2 ? rest.find("\\!") : std::string::npos;
        parts[i] = rest.substr(0, cut);
        if (compress && !parts[i].empty()) {
            compress_whitespace(&parts[i][0]);
            // The squeeze works in place on the characters; assigning from c_str cuts the string's
            // length down to the first null.
            parts[i] = parts[i].c_str();
        }
        if (cut == std::string::npos) break;
        rest = rest.substr(cut + 2);
    }
}

void do_lookup_livetune() {
    if (!State || !live() || State->count() < 2) return;
    // New columns may move the level's point block: not while a re-run copies it.
    if (!level_lookup_fits(State->lookup_index, State->count(), State->live_capacity)) live_wait_idle(LIVE_IDLE_MS);
    // Asks for ten more places than there are points, so 12 points ask for 22. live_capacity is
    // handed in to be updated and is what the fit test above goes by next time.
    write_level_lookup(State->lookup_index, State->x, State->y, State->count() + 10, &State->live_capacity);
    _do_inplace_sim(LIVE_DRAG, nullptr, -1, -1);
}

// Runs the whole edit and returns only when the dialog has closed. A refused name, a model without
// an interactive level and a dialog closed without acceptance all give 0.
int _get_1tab_change(const char *name) {
    Block_slot st = (Block_slot)GV.model;
    if (GV.game_state || !st || !*st || !name) return 0;
    uint32_t record = 0;
    if (var_type_off(st, name, nullptr, &record, 0, 2) != LOOKUP_TYPE) {
        v_error(8, "Lost Lookup %s", name);
        return 0;
    }
    // A model that cannot be simulated has no level to change.
    if (!have_interactive_level()) return 0;
    Lookup_edit_state state;
    state.name = name;
    state.lookup_index = (int)record;
    const Dialog_units units = current_dialog_units();
    state.margin_x = units.bx;
    state.margin_y = units.by / 2;
    // The numbers of the axes: up to six characters at the left, a line below.
    state.label_x = 6 * units.bx;
    state.label_y = units.by;
    // Comment, units and definition belong to the symbol without subscripts, so "tab [a]" is
    // looked up as "tab". The points still come from the record of the full name.
    std::string base = name;
    base = base.substr(0, base.find('['));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    const uint32_t symbol = _hfind(st, &base[0]);
    if (symbol) {
        std::string comment = symbol_comment(st, symbol);
        _breakup_tdesc(comment.c_str(), state.comment, 1);
        state.units = units_line(st, symbol_at(st, symbol)->units);
    }
    std::vector<float> x, y;
    // The points are read from the level and not from the model, so earlier changes made there are
    // what the editor opens with.
    level_lookup_points((int)record, &x, &y);
    lookup_load(&state, symbol ? definition_text(st, symbol).c_str() : nullptr, x.data(), y.data(), (int)x.size());

    register_lookup_graph_class();
    // The dialog procedure and the graph control reach the state only through these pointers, so
    // they are set before the dialog opens. They are put back before either return, because state
    // ends with this function.
    Lookup_edit_state *saved = State;
    State = &state;
    set_lookup_graph_state(&state);
    set_lookup_graph_listener(graph_told);
    const int accepted = dialog_box(TEMPLATE_LOOKUP, nullptr, lookup_ed_proc, 0);
    State = saved;
    Dialog = nullptr;
    set_lookup_graph_state(saved);
    // Nothing is undone here: points that a live simulation has already been given stay in the
    // level.
    if (!accepted) return 0;
    // The final write asks for exactly the number of points, without the spare places of the live
    // writes. The re-run after it is for any running simulation, not just a live one.
    write_level_lookup(state.lookup_index, state.x, state.y, state.count(), &state.live_capacity);
    if (GV.running) _do_inplace_sim(LIVE_CHANGED, nullptr, -1, -1);
    return 1;
}
