/*
 * Makes the toolbar window and turns clicks on its buttons into program commands. The window
 * procedure finds its Toolbar_state through the window's extra bytes, while functions called from
 * elsewhere use Active. The mode and the run set-up decide which rows are shown, and painting, hit
 * testing and tips work on that one list. A released button goes through do_toolbar_menu to a
 * worker thread, where toolbar_command carries it out; reading the fields and showing the rows
 * again are passed back to the window's thread.
 */
#include "shell/toolbar.h"

#include <stdlib.h>
#include <string.h>

#include <functional>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "dialogs/change_dialogs.h"
#include "dialogs/common/questions.h"
#include "dialogs/runs_selection.h"
#include "shell/message_filter.h"
#include "shell/game_window.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/resource_bitmap.h"
#include "shell/sim_dispatch.h"
#include "shell/tooltips.h"
#include "shell/window_calls.h"

namespace {

// These ids arrive in WM_COMMAND beside the toolbar commands, so the handler there sorts out both
// before it takes an id for a command.
constexpr int RUN_NAME_ID = 101, DATA_NAME_ID = 100;
constexpr uint32_t EDIT_STYLE = WS_CHILD | WS_BORDER;
constexpr int STRIP_BITMAP = 23;
constexpr int MSG_RUN_NAME_NEEDED = 2283;
constexpr int FIELD_BYTES = 512;

// Made in WM_CREATE and deleted in WM_DESTROY. The state owns the strip bitmap.
struct Toolbar_state {
    // A copy of the shared table, because fitting and widening change the rows for this window's
    // width.
    Toolbar_button rows[TOOLBAR_ROWS];
    // Indexes into rows, in the order they are painted.
    std::vector<int> shown;
    int mode = TB_NORMAL;
    // Buttons are numbered here by their place in shown plus 2, so the first shown row is 2. A
    // pressed number turns negative while the pointer is dragged off its button.
    Toolbar_mouse mouse;
    HWND window = nullptr;
    HWND run_name = nullptr, data_name = nullptr;
    std::string method_text;
    std::string tip;  // a tip made for its row (the payoff row names the file)
    // Up only while set_field writes, so that the program's own text is not handled as typing.
    bool no_notify = false;
    HBITMAP strip = nullptr;
};

// Null when there is no toolbar, which the functions outside the window procedure have to allow
// for.
Toolbar_state *Active;

// WM_DESTROY sets this slot to zero, so a later message finds null and the handlers leave it
// alone.
Toolbar_state *state_of(HWND window) { return (Toolbar_state *)KestroGetWindowLong(window, 0); }

std::string label_of(const Toolbar_state &s, int row) {
    const Toolbar_button &b = s.rows[row];
    if (row == TB_ROW_METHOD) return s.method_text;
    if (!b.label) return std::string();
    // Flag 2 marks a label that is a message number; without the flag the row has no text.
    return (b.flags & 2) ? fsid2str((int)b.label) : std::string();
}

void set_field(Toolbar_state *s, HWND field, const std::string &text) {
    if (!field) return;
    // An edit control reports a change to its parent while the text is still being set, so the
    // flag has to surround the call.
    s->no_notify = true;
    vwx_set_window_text(field, text.c_str());
    s->no_notify = false;
}

std::string field_text(HWND field) {
    char buffer[FIELD_BYTES] = {};
    if (field) get_window_text(field, buffer, sizeof buffer);
    return buffer;
}

// A field that is to be hidden is moved too, so its place always matches its row.
void place_field(Toolbar_state *s, HWND field, int row, bool shown) {
    if (!field) return;
    const Toolbar_button &b = s->rows[row];
    KestroSetWindowPos(field, nullptr, b.x, TOOLBAR_BUTTON_TOP, b.width, TOOLBAR_BUTTON_HEIGHT, SWP_NOZORDER);
    KestroShowWindow(field, shown ? SW_SHOW : SW_HIDE);
}

// The rows of the toolbar's mode as the run set-up stands now.
void show_rows(Toolbar_state *s) {
    // The pressed and hover numbers refer to places in the old list and would point at other
    // buttons in the new one.
    s->mouse = Toolbar_mouse{};
    s->shown = toolbar_shown(s->rows, s->mode, GV.override_mode, current_run_setup().payoff);
}

// The method button of the set-up layout fits the longest method name in
// the toolbar's font; the other layouts have it at its own width.
void fit_method_button(Toolbar_state *s, int mode) {
    // Starts from the shared table and not from this window's rows, so leaving the set-up layout
    // gives the button its own width back.
    int width = toolbar_total()[TB_ROW_METHOD].width;
    if (mode == TB_SETUP) {
        HDC dc = KestroGetDC(s->window);
        for (int method = 0; method <= 5; method++) {
            const std::string label = toolbar_method_label(method);
            SIZE size{0, 0};
            text_extent(dc, label.c_str(), (int)label.size(), &size);
            // Leaves 8 pixels beside the text: a name 70 pixels wide asks for 78, which counts
            // only if it exceeds the width so far.
            if (size.cx + 8 > width) width = size.cx + 8;
        }
        KestroReleaseDC(s->window, dc);
    }
    if (!toolbar_widen_row(s->rows, toolbar_layout_rows(TB_SETUP, 0), TB_ROW_METHOD, width)) return;
    RECT client{};
    KestroGetClientRect(s->window, &client);
    // A changed width moves the rows, so they are fitted to the window again.
    toolbar_fit(s->rows, client.right);
}

// The buttons and fields of the mode; with refill the fields show the
// set-up's names again (a new mode), else they keep what they hold (the
// toolbar laid out anew at another width keeps a name being typed).
void set_layout(Toolbar_state *s, int mode, bool refill = true) {
    if (mode < 0) mode = TB_NORMAL;
    s->mode = mode;
    // Has to come before the fields are placed, since place_field takes position and width from
    // the rows.
    fit_method_button(s, mode);
    show_rows(s);
    s->method_text = toolbar_method_label(current_run_setup().method);
    const Model_run_setup &setup = current_run_setup();
    switch (mode) {
    case TB_SETUP:
        place_field(s, s->run_name, TB_ROW_RUN_NAME, true);
        place_field(s, s->data_name, TB_ROW_DATA_NAME, true);
        // Only the data name is written here; the run-name field keeps its text when the set-up
        // opens.
        if (refill) set_field(s, s->data_name, setup.data_name);
        break;
    case TB_GAMING:
    case TB_LIVE:
        place_field(s, s->run_name, TB_ROW_RUN_NAME, true);
        place_field(s, s->data_name, TB_ROW_DATA_NAME, false);
        break;
    // The data name is filled in although its field is hidden, because run_name_fields stores that
    // field's text in the set-up whether it shows or not.
    default:
        place_field(s, s->run_name, TB_ROW_RUN_NAME, true);
        if (refill) {
            set_field(s, s->run_name, effective_run_name());
            set_field(s, s->data_name, setup.data_name);
        }
        place_field(s, s->data_name, TB_ROW_DATA_NAME, false);
        break;
    }
    KestroInvalidateRect(s->window, nullptr, 1);
}

void paint_toolbar(Toolbar_state *s) {
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(s->window, &ps);
    if (!dc) return;
    RECT client{};
    KestroGetClientRect(s->window, &client);
    const COLORREF face = KestroGetSysColor(COLOR_BTNFACE), shadow = KestroGetSysColor(COLOR_BTNSHADOW);
    fill_solid(dc, 0, 0, client.right, TOOLBAR_HEIGHT, face);
    fill_solid(dc, 0, 26, client.right, 1, shadow);
    fill_solid(dc, 0, 27, client.right, 1, RGB(255, 255, 255));
    // Loaded at the first paint and kept until the window goes; after a failure the next paint
    // tries again.
    if (!s->strip) s->strip = create_resource_bitmap(STRIP_BITMAP);
    HDC memory = s->strip ? KestroCreateCompatibleDC(dc) : nullptr;
    HGDIOBJ old_bitmap = memory ? KestroSelectObject(memory, s->strip) : nullptr;
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
    int previous_right = -1;
    for (size_t i = 0; i < s->shown.size(); i++) {
        const int row = s->shown[i];
        const Toolbar_button &b = s->rows[row];
        // A gap between two shown rows gets a two-pixel separator. If one ends at 34 and the next
        // begins at 46, the dark line is at 40 and the white one at 41. Touching rows get none.
        if (previous_right >= 0 && b.x > previous_right) {
            fill_solid(dc, b.x - 6, 4, 1, 20, shadow);
            fill_solid(dc, b.x - 5, 4, 1, 20, RGB(255, 255, 255));
        }
        previous_right = b.x + b.width;
        // A text row with command -1 is a plain label and gets no button face.
        if (b.command == -1 && b.kind == TB_KIND_TEXT) {
            std::string text = label_of(*s, row);
            text_out(dc, b.x + 2, 3 + 4, text.c_str(), (int)text.size());
            continue;
        }
        // Edit fields paint themselves. They have already moved previous_right, so they count for
        // the separators.
        if (b.kind == TB_KIND_EDIT || b.kind == 0) continue;
        const int index = (int)i + 2;
        int state = -1;
        // A held button is drawn pressed, a button dragged off or under the pointer raised, and
        // the rest flat.
        if (s->mouse.pressed == index) state = 1;
        else if (s->mouse.pressed == -index || s->mouse.hover == index) state = 0;
        ButtonFace f;
        std::string text;
        if (b.kind == TB_KIND_TEXT) {
            text = label_of(*s, row);
            f.text = text.c_str();
            f.content = 1;
        } else {
            f.content = 4;
            f.memory = memory;
            // For a picture button the low 15 bits of kind are the picture's x position in the
            // strip.
            f.strip_x = b.kind & 0x7FFF;
            f.inset_x = toolbar_picture_inset(b.width);
        }
        vbutton_draw(dc, b.x, TOOLBAR_BUTTON_TOP, b.width, TOOLBAR_BUTTON_HEIGHT, state, f);
    }
    if (memory) {
        // The strip has to leave the memory context before that is deleted, because a bitmap still
        // selected cannot be deleted later.
        KestroSelectObject(memory, old_bitmap);
        KestroDeleteDC(memory);
    }
    KestroEndPaint(s->window, &ps);
}

// No erasing is asked for, since painting fills the whole bar itself.
void redraw(Toolbar_state *s) { KestroInvalidateRect(s->window, nullptr, 0); }

// The command number travels inside the pointer, so there is no memory to keep alive or free.
int execute_toolbar_job(void *arg) {
    int command = (int)(intptr_t)arg;
    return toolbar_command(command);
}

// The run path of the run buttons: outside set-up the fields are stored
// and the model checked; in set-up a run name is required.
int run_path(int command) {
    if (GV.sim_phase == 0) {
        // The answer is not needed: with 0 an empty field is accepted and the earlier run name
        // stays.
        get_set_tbrunname(0);
        if (!_check_model_simulatable(0)) return 0;
    } else if (!get_set_tbrunname(-1)) {
        return 0;
    }
    return _do_sim_menu(command, 0, 0, 1);
}

// The game button: a game run, then the toolbar shows the game's buttons;
// a game that does not start leaves the set-up.
int toolbar_start_game() {
    if (!run_path(SIM_GAME) || !GV.game_state) {
        stop_simprep(0);
        return 0;
    }
    show_sim_phase(TB_GAMING, -1);
    return 1;
}

LRESULT mouse(Toolbar_state *s, UINT message, LPARAM lparam, WPARAM wparam) {
    // The coordinates are signed 16-bit values. While the mouse is captured it can be left of or
    // above the window: 0xFFFB means -5.
    const int x = (int16_t)(lparam & 0xFFFF), y = (int16_t)((lparam >> 16) & 0xFFFF);
    const int hit = toolbar_hit(s->rows, s->shown, x, y);
    switch (message) {
    case WM_LBUTTONDOWN:
        if (toolbar_press(&s->mouse, s->rows, s->shown, hit)) {
            // With the capture the release arrives here even when the button is let go outside the
            // toolbar.
            KestroSetCapture(s->window);
            redraw(s);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (EV.work_count) {
            // The buttons wait for the work's end, and so does a tip.
            vtooltip_arm(s->window, (uint32_t)hit, 0);
            return 0;
        }
        // While the button is held, only the pressed button follows the pointer; hover and tips
        // stay as they are.
        if (wparam & MK_LBUTTON) {
            if (toolbar_drag(&s->mouse, hit)) redraw(s);
            return 0;
        }
        if (hit != s->mouse.hover && s->mouse.hover != 1) {
            s->mouse.hover = hit;
            redraw(s);
        }
        vtooltip_arm(s->window, (uint32_t)hit, 0);
        return 0;
    case WM_LBUTTONUP: {
        // A release without a press on the toolbar is ignored.
        if (s->mouse.pressed == 0) return 0;
        KestroReleaseCapture();
        int command = toolbar_release(&s->mouse, s->rows, s->shown);
        redraw(s);
        // When the command is handed over, do_toolbar_menu has cleared the hover already; this
        // clears it for a command that was dropped.
        if (command > 0 && !do_toolbar_menu(command)) s->mouse.hover = 0;
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT answer_tooltip(Toolbar_state *s, Tooltip_request *request) {
    const int hit = (int)request->item;
    // The item is a hit number, 2 for the first shown row. The list may have become shorter since
    // the tip was armed, so the upper end is checked too.
    if (hit < 2 || hit - 2 >= (int)s->shown.size()) return 0;
    const Toolbar_button &b = s->rows[s->shown[hit - 2]];
    request->x = b.x;
    request->y = 24;
    if (s->shown[hit - 2] == TB_ROW_PAYOFF) {
        // The request takes only a pointer, so the text made here is kept in the state and
        // outlives this call.
        s->tip = toolbar_payoff_tip(current_run_setup().payoff);
        request->text = s->tip.c_str();
    } else {
        request->text = (b.flags & 1) ? fsid2str((int)b.tooltip) : "";
    }
    return 1;
}

bool register_class() {
    // A class already registered is used again, so a second toolbar can be made.
    if (mw_find_class("Kestro_toolbar", nullptr)) return true;
    tagKestroWNDCLASS record{};
    record.lpszClassName = "Kestro_toolbar";
    record.lpfnWndProc = vtoolbar_proc;
    // Room for one pointer, the Toolbar_state that state_of reads at offset 0.
    record.cbWndExtra = sizeof(void *);
    record.hbrBackground = COLOR_BTNFACE + 1;
    return KestroRegisterClass(&record) != 0;
}

}  // namespace

HWND active_toolbar() { return Active ? Active->window : nullptr; }
int toolbar_mode() { return Active ? Active->mode : TB_NORMAL; }
std::vector<int> toolbar_shown_rows() { return Active ? Active->shown : std::vector<int>(); }
const Toolbar_button *toolbar_rows() { return Active ? Active->rows : nullptr; }
HWND toolbar_run_name_field() { return Active ? Active->run_name : nullptr; }
HWND toolbar_data_name_field() { return Active ? Active->data_name : nullptr; }

void set_toolbar_field(HWND field, const std::string &text) {
    if (Active) set_field(Active, field, text);
}

HWND create_toolbar(HWND parent) {
    if (!register_class()) return nullptr;
    RECT client{};
    KestroGetClientRect(parent, &client);
    return KestroCreateWindowEx(0, "Kestro_toolbar", "", WS_CHILD | WS_VISIBLE, 0, 0, client.right, TOOLBAR_HEIGHT,
                                parent, 0, nullptr, nullptr);
}

void vtb_setmenu(int mode) {
    // A negative mode ends the simulation phase even when no toolbar exists; set_layout then
    // treats it as TB_NORMAL.
    if (mode < 0) GV.sim_phase = 0;
    if (Active) set_layout(Active, mode);
}

namespace {

// The rows shown again after the run set-up changed under the toolbar's
// mode (the payoff button comes or goes; the fields keep what is typed in
// them). change runs first, on the UI thread that reads the set-up.
void set_up_changed(const std::function<void()> &change) {
    run_on_window_thread([&change] {
        // The change is made even without a toolbar; only the redrawing depends on one.
        change();
        if (!Active) return;
        show_rows(Active);
        KestroInvalidateRect(Active->window, nullptr, 1);
    });
}

// The payoff button: asks before the payoff file leaves the run set-up.
int clear_payoff() {
    std::string payoff;
    // The name is copied on the window's thread, but the question is asked outside that call. The
    // copy is read on the next line, so the call has to be finished when it returns.
    run_on_window_thread([&payoff] { payoff = current_run_setup().payoff; });
    if (payoff.empty()) return 0;
    if (!ask_yes_or_no("%s", toolbar_payoff_question(payoff).c_str())) return 0;
    set_up_changed([] { current_run_setup().payoff.clear(); });
    return 1;
}

int run_name_fields(int direction) {
    if (!Active) return 0;
    Model_run_setup &setup = current_run_setup();
    // Showing overwrites whatever was typed. The storing directions below go the other way, from
    // the fields to the set-up.
    if (direction >= 1) {
        set_field(Active, Active->run_name, effective_run_name());
        set_field(Active, Active->data_name, setup.data_name);
        return 1;
    }
    std::string name = field_text(Active->run_name);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Trailing blanks are off by now, so a field of blanks counts as empty. Nothing has been
    // stored at this point, and a refusal leaves the set-up unchanged.
    if (name.empty() && direction < 0) {
        v_error(8, "%s", fsid2str(MSG_RUN_NAME_NEEDED));
        KestroSetFocus(Active->run_name);
        return 0;
    }
    // With direction 0 an empty field keeps the earlier run name, whereas the data name below is
    // stored even when empty.
    if (!name.empty()) setup.run_name = name;
    setup.data_name = field_text(Active->data_name);
    return 1;
}

}  // namespace

void toolbar_set_up_changed() { set_up_changed([] {}); }

int get_set_tbrunname(int direction) {
    // The fields belong to the UI thread: a job on the worker reads and
    // fills them there.
    int result = 0;
    run_on_window_thread([&] { result = run_name_fields(direction); });
    return result;
}

int do_toolbar_menu(int command) {
    // A dropped command is not queued; the caller gets 0 and the user has to click again.
    if (EV.work_count || !Active) return 0;
    // The fields are read here, on the thread that owns them.
    if (command == TBC_RUN || command == TBC_PLAUSITEST) get_set_tbrunname(0);
    // The toolbar's own state changes here too: the job runs on a worker
    // while this thread paints.
    Active->mouse.hover = 0;
    return _execute_in_new_thread(execute_toolbar_job, (void *)(intptr_t)command, 1);
}

int toolbar_command(int command) {
    switch (command) {
    case TBC_SETUP: return start_simprep(0);
    case TBC_RUN: return run_path(SIM_RUN);
    case TBC_LEAVE: return stop_simprep(0);
    case TBC_PLAUSITEST: return run_path(SIM_PLAUSITEST);
    case TBC_GAME: return toolbar_start_game();
    case TBC_GAME_MOVE: return advance_game_turn();
    case TBC_GAME_BACK: return back_game_turn();
    // The files are asked for first, and giving up there returns 0 before any run begins.
    case TBC_SENSITIVITY: return ask_run_files(SIM_SENSITIVITY) ? run_path(SIM_SENSITIVITY) : 0;
    case TBC_OPTIMISE:
        if (!ask_run_files(SIM_OPTIMISE)) return 0;
        // The run set-up may hold another payoff after the question, and the payoff button depends
        // on it.
        toolbar_set_up_changed();
        return run_path(SIM_OPTIMISE);
    case TBC_METHOD:
        if (!Active) return 0;
        current_run_setup().method =
            (uint8_t)toolbar_next_method(current_run_setup().method, 1, KestroGetKeyState(VK_SHIFT) < 0);
        // The label is painted from this stored text and not from the set-up, so both have to
        // change together.
        Active->method_text = toolbar_method_label(current_run_setup().method);
        redraw(Active);
        return 1;
    case TBC_LIVE: return enter_livetune(0);
    case TBC_LIVE_RESTART: return live_restart();
    // Answered here so that this command does not fall through to the main window.
    case TBC_EDIT_FIELD: return 0;
    case TBC_CHOOSE_RUN: return choose_run_file();
    case TBC_LIVE_LOAD_RUN: return choose_live_run();
    case TBC_SLIDER_RESET:
    case TBC_SLIDERS_RESET: return toolbar_slider_command(command);
    case TBC_ADD_DATA: return get_datafile_adds(toolbar_data_name_field(), 0);
    case TBC_CLEAR_PAYOFF: return clear_payoff();
    case TBC_CONSTANTS: return _get_cnst_changes(0);
    case TBC_LOOKUPS: return _get_tab_changes(0);
    default:
        break;
    }
    // A command with a menu counterpart is exchanged for it; an answer of 0 keeps the number as it
    // is.
    if (int menu = toolbar_menu_command(command)) command = menu;
    // Any other command goes to the main window: from 500 on to the main
    // menu (which answers for a number it has no routine for), below to
    // the focused window (print, copy, export picture).
    if (command <= 0 || !main_window()) return 0;
    post_job_command(command);
    // Says only that the command was posted, not that it has been carried out.
    return 1;
}

LRESULT vtoolbar_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Toolbar_state *s = state_of(window);
    switch (message) {
    case WM_CREATE: {
        s = new Toolbar_state;
        memcpy(s->rows, toolbar_total(), sizeof s->rows);
        s->window = window;
        // Stored before the fields are created, so that a message they cause to the toolbar
        // already finds the state.
        KestroSetWindowLong(window, 0, (LRESULT)s);
        s->run_name = KestroCreateWindowEx(0, "Edit", "", EDIT_STYLE, 0, 0, 80, TOOLBAR_BUTTON_HEIGHT, window,
                                           RUN_NAME_ID, nullptr, nullptr);
        s->data_name = KestroCreateWindowEx(0, "Edit", "", EDIT_STYLE, 0, 0, 80, TOOLBAR_BUTTON_HEIGHT, window,
                                            DATA_NAME_ID, nullptr, nullptr);
        Active = s;
        for (HWND field : {s->run_name, s->data_name})
            if (field) add_special_window(field, tbed_first, true);
        RECT client{};
        KestroGetClientRect(window, &client);
        // The rows need their positions for this width before set_layout puts the fields on them.
        toolbar_fit(s->rows, client.right);
        set_layout(s, TB_NORMAL);
        return 0;
    }
    case WM_SIZE:
        if (s) {
            RECT client{};
            KestroGetClientRect(window, &client);
            // A new layout is needed only when the fit reports a change; false keeps a name that
            // is being typed.
            if (toolbar_fit(s->rows, client.right)) set_layout(s, s->mode, false);
        }
        return 0;
    case WM_PAINT:
        if (s) paint_toolbar(s);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased, which avoids flicker, as painting covers it anyway.
        return 1;
    case WM_LBUTTONDBLCLK:  // a quick second click is a click like the first
        return s ? mouse(s, WM_LBUTTONDOWN, lparam, wparam) : 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        return s ? mouse(s, message, lparam, wparam) : 0;
    case TOOLTIP_REQUEST:
        return s ? answer_tooltip(s, (Tooltip_request *)lparam) : 0;
    case WM_COMMAND: {
        const int id = (int)(wparam & 0xFFFF);
        // The high word is the notification code. Notices caused by set_field are dropped here.
        if (id == RUN_NAME_ID && s && !s->no_notify) run_name_notice((int)(wparam >> 16));
        if (id == RUN_NAME_ID || id == DATA_NAME_ID) return 0;
        do_toolbar_menu(id);
        return 0;
    }
    case WM_DESTROY:
        if (s) {
            // The state is taken out of Active, the key filters and the window slot before it is
            // deleted, so that none of them still leads to it.
            if (Active == s) Active = nullptr;
            remove_special_window(s->run_name);
            remove_special_window(s->data_name);
            if (s->strip) KestroDeleteObject(s->strip);
            KestroSetWindowLong(window, 0, 0);
            delete s;
        }
        return 0;
    default:
        break;
    }
    return KestroDefWindowProc(window, message, wparam, lparam);
}
