// The game window and the game command. See game_window.h.
#include "shell/game_window.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <memory>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/common/questions.h"
#include "dialogs/control_panel.h"
#include "dialogs/interactive_changes.h"
#include "dialogs/window_dialogs.h"
#include "engine/game.h"
#include "model/model.h"
#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "shell/live_sim.h"
#include "shell/run_plan.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"

namespace {

constexpr int TEMPLATE_GAME = 262;
constexpr int ID_SET = 1, ID_CLOSE = 2, ID_LIST = 419, ID_VALUE = 421, ID_COMMENT = 515;
constexpr int ID_BACK = 652, ID_ADVANCE = 653, ID_PLAY_FILE = 654, ID_TARGET = 655, ID_TIME = 656;
constexpr int ID_VALUE_LABEL = 514, ID_TARGET_LABEL = 516;
constexpr UINT MSG_REFRESH = 2024;  // a move has ended: the list and times again
constexpr int MSG_NOT_NUMBER = 623, MSG_SET = 624, MSG_STOP = 625, MSG_TAKE_TYPED = 626, MSG_BACK_TO = 627;
constexpr int MSG_PLAY_FILE = 628, MSG_TARGET_TOO_EARLY = 629, MSG_TAKE = 630, MSG_CANCEL = 631;
constexpr int MSG_CLOSE = 1019, MSG_END_GAME = 2134, MSG_NO_GAME_VARIABLE = 3935;
constexpr int GAME_STARTED = 2, GAME_FINISHED = 3, GAME_AT_START = 4;

struct Game_state {
    HWND window = nullptr;
    std::string run_file;
    Run_plan plan;         // the run each turn makes: the model's run set-up
    int row = -1;          // the list line chosen
    bool editing = false;  // a value is being typed for the chosen line
    std::atomic<bool> move_running{false};
    HWND focus_before_move = nullptr;  // the control that had the keyboard as the move started
};
Game_state G;

std::string text_of(int id) { return fsid2str(id); }
void set_text(int id, const std::string &text) { vwx_set_dlg_item_text(G.window, id, text.c_str()); }
void enable(int id, bool on) { KestroEnableWindow(KestroGetDlgItem(G.window, id), on ? 1 : 0); }
float level_time() { return GV.mod_values ? GV.mod_values[0] : GV.time; }

// The time the next turn is offered to: one turn on, but never past FINAL
// TIME, where the game ends.
float offered_turn_end() {
    const float next = level_time() + game_interval;
    return GV.final_time > level_time() && next > GV.final_time ? GV.final_time : next;
}

std::string number_text(double v) {
    char text[64];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

std::vector<Change_element> elements() { return game_elements((Block_slot)GV.model, 0); }

void edit_buttons(bool editing) {
    G.editing = editing;
    set_text(ID_SET, text_of(editing ? MSG_TAKE : MSG_SET));
    set_text(ID_CLOSE, text_of(editing ? MSG_CANCEL : MSG_CLOSE));
}

// The window's controls from the bottom up: the moves, the next turn's
// time and the play-file button, the comment, the edit row, the time at
// the top, and the list in between.
void layout_game(HWND w) {
    RECT c{};
    if (!KestroGetClientRect(w, &c)) return;
    auto place = [&](int id, int x, int y, int width, int height) {
        KestroSetWindowPos(KestroGetDlgItem(w, id), nullptr, x, y, width, height, SWP_NOZORDER);
    };
    const int W = c.right, bh = 24, th = 20, gap = 3;
    const int bw = W / 4;
    int y = c.bottom - bh - gap;
    place(ID_ADVANCE, gap, y, bw, bh);
    place(ID_BACK, (W - bw) / 2, y, bw, bh);
    place(ID_CLOSE, W - bw - gap, y, bw, bh);
    y -= bh + gap;
    const int label = W / 6;
    place(ID_TARGET_LABEL, gap, y + 2, label, th);
    place(ID_TARGET, gap + label + gap, y, W / 3, bh);
    place(ID_PLAY_FILE, gap + label + gap + W / 3 + 2, y, W - (label + W / 3 + 3 * gap + 2), bh);
    y -= 2 * th + gap;
    place(ID_COMMENT, gap, y, W - 2 * gap, 2 * th);
    y -= bh + gap;
    place(ID_SET, gap, y, bw, bh);
    place(ID_VALUE_LABEL, gap + bw + gap, y + 2, label, th);
    place(ID_VALUE, 3 * gap + bw + label, y, W - (4 * gap + bw + label), bh);
    place(ID_TIME, gap, 1, W - 2 * gap, th);
    place(ID_LIST, gap, th + 2, W - 2 * gap, y - th - 4);
}

// Whether a control takes clicks as the game stands: a move waits for the
// one running, a finished game cannot go on, one at its first time cannot
// go back.
bool control_open(int id) {
    const bool idle = !G.move_running.load();
    const bool finished = GV.game_state == GAME_FINISHED;
    switch (id) {
    case ID_ADVANCE:
    case ID_PLAY_FILE: return idle && !finished;
    case ID_SET: return idle;
    case ID_BACK: return idle && GV.game_state != GAME_AT_START;
    default: return true;
    }
}

void state_buttons() {
    if (!G.window) return;
    for (int id : {ID_ADVANCE, ID_PLAY_FILE, ID_SET, ID_BACK}) enable(id, control_open(id));
    set_text(ID_CLOSE, text_of(!G.move_running.load() ? (G.editing ? MSG_CANCEL : MSG_CLOSE) : MSG_STOP));
}

// A button closed while a move ran dropped the keyboard, which then reached
// no control of the window (its keys, Escape among them, did nothing): it
// goes back to that button, or to the list when the button stays closed,
// unless the user has put it elsewhere meanwhile.
void focus_after_move() {
    HWND before = G.focus_before_move;
    G.focus_before_move = nullptr;
    if (!before || !KestroIsWindow(before) || KestroGetParent(before) != G.window) return;
    const HWND now = KestroGetFocus();
    if (now != KestroGetContainerWindow() && now != G.window) return;
    KestroSetFocus(control_open(KestroGetDlgCtrlID(before)) ? before : KestroGetDlgItem(G.window, ID_LIST));
}

void refresh_game() {
    KestroSendDlgItemMessage(G.window, ID_LIST, LB_RESETCONTENT, 0, 0);
    for (const std::string &line : game_list_lines())
        KestroSendDlgItemMessage(G.window, ID_LIST, LB_ADDSTRING, 0, (LPARAM)line.c_str());
    if (G.row >= 0) KestroSendDlgItemMessage(G.window, ID_LIST, LB_SETCURSEL, (WPARAM)G.row, 0);
    set_text(ID_TIME, "Time=" + number_text(level_time()));
    if (GV.game_state != GAME_FINISHED) GV.game_time = offered_turn_end();
    set_text(ID_TARGET, number_text(GV.game_time));
    state_buttons();
    layout_game(G.window);
}

// The typed value into the level for line row; false (message 623) when it
// is no number.
bool take_value(int row) {
    const std::vector<Change_element> list = elements();
    if (row < 0 || row >= (int)list.size()) return false;
    const std::string typed = dlg_text(G.window, ID_VALUE);
    char *end = nullptr;
    const double v = strtod(typed.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) end++;
    if (typed.empty() || !end || *end) {
        v_error(8, fsid2str(MSG_NOT_NUMBER), typed.c_str());
        KestroSetFocus(KestroGetDlgItem(G.window, ID_VALUE));
        return false;
    }
    set_level_value(list[row].offset, (float)v);
    const std::string line = constant_entry(list[row].name, (float)v);
    KestroSendDlgItemMessage(G.window, ID_LIST, LB_DELETESTRING, (WPARAM)row, 0);
    KestroSendDlgItemMessage(G.window, ID_LIST, LB_INSERTSTRING, (WPARAM)row, (LPARAM)line.c_str());
    KestroSendDlgItemMessage(G.window, ID_VALUE, EM_SETMODIFY, 0, 0);
    edit_buttons(false);
    return true;
}

void choose_row(int row) {
    const std::vector<Change_element> list = elements();
    if (row < 0 || row >= (int)list.size()) return;
    G.row = row;
    KestroSendDlgItemMessage(G.window, ID_LIST, LB_SETCURSEL, (WPARAM)row, 0);
    float v = 0;
    set_text(ID_VALUE, level_value(list[row].offset, &v) ? number_text(v) : "");
    KestroSendDlgItemMessage(G.window, ID_VALUE, EM_SETMODIFY, 0, 0);
    set_text(ID_COMMENT, symbol_comment((Block_slot)GV.model, list[row].symbol));
}

void start_editing(bool from_field) {
    if (G.row < 0 || G.row >= (int)elements().size()) return;
    edit_buttons(true);
    if (from_field) return;
    HWND field = KestroGetDlgItem(G.window, ID_VALUE);
    KestroSetFocus(field);
    KestroSendMessage(field, EM_SETSEL, 0, 32767);
}

// A new line chosen in the list: a value typed for the old one is taken,
// dropped or kept to go on typing, as the user answers.
void selection_changed() {
    const int row = (int)KestroSendDlgItemMessage(G.window, ID_LIST, LB_GETCURSEL, 0, 0);
    if (row == G.row) return;
    if (G.editing && KestroSendDlgItemMessage(G.window, ID_VALUE, EM_GETMODIFY, 0, 0)) {
        const int answer = ask_yes_or_no_cancel("%s", fsid2str(MSG_TAKE_TYPED));
        if (answer < 0) {
            KestroSendDlgItemMessage(G.window, ID_LIST, LB_SETCURSEL, (WPARAM)G.row, 0);
            return;
        }
        if (answer > 0 && !take_value(G.row)) return;
    }
    edit_buttons(false);
    choose_row(row);
}

struct Game_move {
    bool back;
    std::string text;
};

// The runs list shows the game's run as it stands now.
void reload_game_run() {
    if (GV.game_state && !G.run_file.empty()) _load_run((Block_slot)GV.model, 1, G.run_file.c_str(), 1, 0);
}

int game_move_execute(void *arg) {
    std::unique_ptr<Game_move> move((Game_move *)arg);
    work_count_add(1);
    {
        Busy_hold busy;
        run_with_top_recovery([&] {
            if (move->back)
                _backup_game(move->text.empty() ? nullptr : move->text.c_str());
            else if (!move->text.empty())
                play_game_file(move->text.c_str(), 1e30);
            else
                _play_a_turn(1, 0);
        });
        reload_game_run();
    }
    work_count_add(-1);
    // The move counts as running until the window shows its outcome.
    if (!G.window || !KestroPostMessage(G.window, MSG_REFRESH, 0, 0)) G.move_running = false;
    return 1;
}

void start_move(bool back, const std::string &text) {
    G.focus_before_move = KestroGetFocus();
    G.move_running = true;
    state_buttons();
    if (!_execute_in_new_thread(game_move_execute, new Game_move{back, text}, 0)) {
        G.move_running = false;
        state_buttons();
    }
}

void advance() {
    if (G.editing && !take_value(G.row)) return;
    float target = 0;
    const float now = level_time();
    if (!game_target_time(dlg_text(G.window, ID_TARGET), now, &target)) {
        v_error(8, fsid2str(MSG_TARGET_TOO_EARLY), (double)now);
        return;
    }
    GV.game_time = target;
    game_interval = target - now;
    start_move(false, "");
}

void back_up() {
    const std::string offered = number_text((double)level_time() - game_interval);
    const char *time = _get_user_text(G.window, fsid2str(MSG_BACK_TO), offered.c_str(), nullptr);
    if (time && *time) start_move(true, time);
}

void play_file() {
    const char *name = get_file_name(fsid2str(MSG_PLAY_FILE), "", FILE_OPEN, 0, 0, 0, 0, nullptr, "gin");
    if (name && *name) start_move(false, name);
}

void close_pressed() {
    if (G.move_running) {
        GV.stop_request = 1;
        return;
    }
    if (G.editing) {
        edit_buttons(false);
        choose_row(G.row);
        return;
    }
    end_game_and_window();
}

LRESULT game_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        G.window = window;
        G.row = -1;
        G.editing = false;
        refresh_game();
        return 1;
    case WM_SIZE:
        layout_game(window);
        return 0;
    case MSG_REFRESH:
        G.move_running = false;
        refresh_game();
        if (G.row >= 0) choose_row(G.row);
        focus_after_move();
        return 0;
    case WM_SYSCOMMAND:
        // The frame's close box acts as the close button.
        if ((wparam & 0xFFF0) != SC_CLOSE) return KestroDefWindowProc(window, message, wparam, lparam);
        close_pressed();
        return 0;
    case WM_COMMAND:
        break;
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
    const int id = (int)(wparam & 0xFFFF), code = (int)(wparam >> 16);
    if (G.move_running && id != ID_CLOSE) return 1;
    switch (id) {
    case ID_SET:
        if (G.editing) {
            if (take_value(G.row)) choose_row(G.row);
        } else {
            start_editing(false);
        }
        return 1;
    case ID_CLOSE: close_pressed(); return 1;
    case ID_LIST:
        if (code == LBN_SELCHANGE) selection_changed();
        if (code == LBN_DBLCLK) start_editing(false);
        return 1;
    case ID_VALUE:
        if (code == EN_SETFOCUS && !G.editing) start_editing(true);
        return 1;
    case ID_ADVANCE: advance(); return 1;
    case ID_BACK: back_up(); return 1;
    case ID_PLAY_FILE: play_file(); return 1;
    default: return 1;
    }
}

}  // namespace

std::vector<std::string> game_list_lines() {
    std::vector<std::string> lines;
    for (const Change_element &e : elements()) {
        float v = 0;
        lines.push_back(constant_entry(e.name, level_value(e.offset, &v) ? v : NA));
    }
    return lines;
}

bool game_target_time(const std::string &text, float now, float *target) {
    char *end = nullptr;
    const double t = strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) end++;
    if (text.empty() || !end || *end || !(t > (double)now)) return false;
    *target = (float)t;
    return true;
}

int advance_game_turn() {
    if (!GV.game_state || GV.game_state == GAME_FINISHED || G.run_file.empty()) {
        v_error(8, "%s", fsid2str(MSG_GAME_NONE));
        return 0;
    }
    if (G.move_running) return 0;
    GV.game_time = offered_turn_end();
    start_move(false, "");
    return 1;
}

int back_game_turn() {
    if (!GV.game_state || G.run_file.empty()) {
        v_error(8, "%s", fsid2str(MSG_GAME_NONE));
        return 0;
    }
    if (G.move_running) return 0;
    start_move(true, "");  // no time given: one turn's length back
    return 1;
}

void game_moved_elsewhere() {
    reload_game_run();
    if (G.window) KestroPostMessage(G.window, MSG_REFRESH, 0, 0);
}

HWND game_window() { return G.window; }
bool game_move_running() { return G.move_running.load(); }

void end_game_and_window() {
    if (G.window) {
        HWND w = G.window;
        G.window = nullptr;
        KestroDestroyWindow(w);
    }
    if (GV.game_state) _end_game();
    // The game's files are no longer acted on from the places its plan checked.
    G.plan.held.clear();
    // The toolbar gives up the game's buttons.
    if (toolbar_mode() == TB_GAMING) show_sim_phase(TB_NORMAL, -1);
}

int end_game_for_run() {
    if (!GV.game_state) return 1;
    if (G.window && !ask_yes_or_no("%s", fsid2str(MSG_END_GAME))) {
        KestroSetFocus(G.window);
        return 0;
    }
    end_game_and_window();
    return 1;
}

bool model_has_game_variable() {
    if (!elements().empty()) return true;
    v_error(8, "%s", fsid2str(MSG_NO_GAME_VARIABLE));
    return false;
}

int start_game_command(const std::string &run_file, bool from_level) {
    if (!end_game_for_run()) return 0;
    if (!model_has_game_variable()) return 0;
    G.run_file = run_file;
    // A game is the run the model's set-up makes, as Simulate makes it (from
    // the working values when Simulate would start from them), played in
    // turns; its messages are titled with the run's command line.
    Model_run_setup &setup = current_run_setup();
    if (!plan_run(setup, sim_command_kind(SIM_GAME), run_file, from_level, &G.plan)) return 0;
    _set_errwindow_title(G.plan.command_line.c_str());
    // GAME>RELOAD asks that this game command go on with the game its run
    // file keeps.
    const bool reload = setup.reload_game;
    setup.reload_game = false;
    int ok = 0;
    work_count_add(1);
    GV.no_err_file = -1;  // the start's messages go to a list of their own
    {
        Busy_hold busy;
        run_with_top_recovery([&] { ok = reload ? continue_game(&G.plan.request) : start_game(&G.plan.request); });
    }
    GV.no_err_file = 0;
    GV.log_only = 0;
    work_count_add(-1);
    if (!ok) return 0;
    _load_run((Block_slot)GV.model, 1, G.run_file.c_str(), 0, 0);
    const bool made = !G.window;
    if (made) create_dialog(TEMPLATE_GAME, game_proc, 1);
    if (!G.window) return 1;
    KestroShowWindow(G.window, SW_SHOW);
    if (made) open_below_toolbar(G.window);
    KestroSetFocus(G.window);
    return 1;
}
