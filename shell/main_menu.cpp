// The main menu's dispatch table. See main_menu.h.
#include "shell/main_menu.h"

#include <stdio.h>
#include <unistd.h>

#include "dialogs/control_panel.h"
#include "dialogs/global_options.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/common/progress.h"
#include "dialogs/common/questions.h"
#include "dialogs/option_dialogs.h"
#include "dialogs/subscript_panel.h"
#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/filenames.h"
#include "runtime/settings.h"
#include "runtime/threads.h"
#include "shell/console.h"
#include "shell/data_commands.h"
#include "shell/desktop_opener.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/window_menu.h"
#include "shell/window_order.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/recent_models.h"
#include "shell/resource_file.h"
#include "shell/selection_window.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/toolset_file.h"
#include "sketch/sketch_window.h"
#include "tools/graphic/custom_show.h"
#include "tools/graphic/tool_instance.h"
#include "winapi/winapi.h"

std::function<int(const std::string &)> g_open_document = open_with_desktop;

int (*screen_file_opener)(const char *path) = nullptr;
void *(*app_screen_window)() = nullptr;
void (*app_screen_takedown)(int release, int mode) = nullptr;

namespace {

constexpr int MSG_RUN_PAUSED = 3934, TEMPLATE_RUNS_POPUP = 159;
constexpr int MSG_NO_WINDOW_FOR_COMMAND = 2285;
constexpr int MSG_OPEN_MODEL_TITLE = 2142, MSG_NO_SCREEN_FILE = 2143, MSG_NO_HELP_DOCUMENT = 2286;
// File types of custom screen files: text and binary.
constexpr int TYPE_SCREEN_TEXT = 11, TYPE_SCREEN_BINARY = 19;
constexpr int ABOUT_DIALOG = 246;
// The maker's web server; only the paths and the query are fixed.
constexpr const char *MAKER_WEB_SERVER = "https://kestro.org";
constexpr const char *VERSION_TEXT = "5.10a";
// Model files and all files; packaged models and applications.
constexpr uint32_t OPEN_MASK_A = FILTER_MODELS | FILTER_ALL,
                   OPEN_MASK_B = FILTER_B_PACKAGED_MODELS | FILTER_B_PACKAGED_APPS;

const Open_request *Pending_open;

int open_named_model(const std::string &name, const char *password) {
    if (name.empty()) return 1;
    // A file that does not read as a model leaves the open model, its
    // diagram and its runs as they were.
    if (!model_file_reads(name.c_str())) return 1;
    if (!_close_model(1)) return 1;
    _read_model(1, 0, name.c_str(), password);
    return 1;
}

// The custom screen of the current model is read and shown: the screen
// file a read left pending, else the one named as the model with the
// screen file's ending. The current options are saved first: a screen may
// read other settings.
int custom_screen(int) {
    // The screens work on the model's own values: values typed in the
    // set-up and live slider changes go, once the user agrees.
    if (GV.sim_phase != 0 && !stop_simprep(1)) return 1;
    _preserve_current_options();
    // A model a command made current is named by its file alone: the
    // screen file lies in the model's folder, wherever the program stands.
    std::string model = current_model_path();
    if (!model.empty() && model[0] != '/' && !current_model_dir().empty()) model = current_model_dir() + "/" + model;
    const std::string path = custom_screen_path(g_screen_file_pending ? g_screen_file_path : std::string(), model,
                                                g_screen_file_type);
    if (path.empty() || access(path.c_str(), R_OK) != 0 || !screen_file_opener) {
        v_error(8, fsid2str(MSG_NO_SCREEN_FILE), path.c_str());
        return 1;
    }
    screen_file_opener(path.c_str());
    return 1;
}

// The tool windows that are not kept close.
int clear_custom_screen(int) {
    _clear_screen(0);
    return 1;
}

int open_model(int) {
    // Values typed in the set-up and live slider changes would go with the
    // model: the user agrees first.
    if (GV.sim_phase != 0 && !stop_simprep(1)) return 1;
    if (Pending_open) {
        const Open_request *r = Pending_open;
        return open_named_model(r->name, r->has_password ? r->password.c_str() : nullptr);
    }
    const char *chosen = get_file_name(fsid2str(MSG_OPEN_MODEL_TITLE), "", FILE_OPEN, OPEN_MASK_A, OPEN_MASK_B,
                                       FILTER_MODELS, 0, nullptr, "kpm");
    if (!chosen) return 1;
    return open_named_model(chosen, nullptr);
}

int open_recent_model(int command) {
    int slot = command - RECENT_MODEL_FIRST_ID;
    if (slot < 0 || slot >= RECENT_MODEL_SLOTS) return 1;
    if (GV.sim_phase != 0 && !stop_simprep(1)) return 1;
    std::string name = recent_models()->slots[slot];
    return open_named_model(name, nullptr);
}

int new_model(int) {
    if (GV.sim_phase != 0 && !stop_simprep(1)) return 1;
    if (_close_model(1)) _read_model(0, 1, "", nullptr);
    return 1;
}

// With an application screen up, exit ends the screen: 526 asks its
// window to close (which may ask the user) and gives 0, 593 takes it down
// at once and gives -1. Otherwise the program ends.
int quit(int command) {
    void *screen = EV.app_mode && app_screen_window ? app_screen_window() : nullptr;
    if (screen) {
        if (command == 526) {
            KestroPostMessage((HWND)screen, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        }
        if (app_screen_takedown) app_screen_takedown(1, 0);
        return -1;
    }
    shell_quit();
    return 1;
}

int about(int) {
    _kestro_message(ABOUT_DIALOG);
    return 1;
}

int next_window(int) {
    set_window_focus(focus_window(), 1, focus_kind());
    return 1;
}

// The window-group option: the diagrams stay behind the other windows
// (window_order.h); while it is on, Show model windows has nothing to do.
void show_window_groups_option(bool greyed) {
    const bool on = window_groups_on(true);
    HMENU bar = main_window() ? KestroGetMenu(main_window()) : nullptr;
    if (!bar) return;
    KestroCheckMenuItem(bar, 502, MF_BYCOMMAND | (on ? MF_CHECKED : 0));
    if (greyed) KestroEnableMenuItem(bar, 502, MF_BYCOMMAND | MF_GRAYED);
    KestroEnableMenuItem(bar, 504, MF_BYCOMMAND | (on ? MF_GRAYED : 0));
}

int window_groups(int) {
    constexpr int MSG_TAKES_EFFECT = 680;
    EV.screen_opt2[0] ^= GROUP_WINDOWS;
    show_window_groups_option(false);
    v_error(6, "%s", fsid2str(MSG_TAKES_EFFECT));
    _pop_window_group(3);
    _pop_window_group(2);
    _pop_window_group(1);
    return 1;
}

int model_windows(int) {
    _pop_window_group(1);
    return 1;
}

int output_windows(int) {
    _pop_window_group(3);
    return 1;
}

int console(int) {
    open_console(1, -1, -1, -1, -1);
    return 1;
}

// The simulation commands, with the run name typed in the toolbar.
int simulate(int command) {
    if (GV.running) return 1;
    if (!ask_run_files(command)) return 1;
    // The optimisation's set-up may have named a payoff file: the set-up
    // toolbar shows it should the run not start.
    if (command == SIM_OPTIMISE) toolbar_set_up_changed();
    get_set_tbrunname(0);
    // The user's menu commands ask the run-options question first, except
    // Simulate (F5), which runs at once; command strings and application
    // screens never ask.
    const int ask = command == SIM_NEW_FIRST || EV.app_mode || EV.menu_command_depth ? 0 : 1;
    _do_sim_menu(command, ask, 0, 1);
    return 1;
}

int control_panel(int) {
    control_startup(1, -1, -1, -1, -1);
    return 1;
}

int subscript_panel(int) {
    subscript_startup(1, -1, -1, -1, -1);
    return 1;
}

int print_options(int) {
    _print_options(nullptr);
    return 1;
}

int appearance(int) {
    _global_options_options();
    return 1;
}

// The focused sketch, else the current model's, else the one opened last.
int close_sketch(int) {
    Sketch_frame *chosen = focus_kind() == 1 ? sketch_of(focus_window()) : nullptr;
    for (int i = 0; !chosen && i < sketch_frame_count(); i++) {
        Sketch_frame *s = sketch_of(sketch_frame_at(i));
        if (s && s->w.model == (Block_slot)GV.model) chosen = s;
    }
    if (!chosen && sketch_frame_count() > 0) chosen = sketch_of(sketch_frame_at(sketch_frame_count() - 1));
    if (chosen) close_sketch_asking(chosen);
    return 1;
}

int import_data(int command) {
    switch (command) {
    case 533: return import_data_command(0);
    case 540: return import_data_command(1);
    case 548: return import_data_command(-1);
    case 549: return import_data_command(2);
    default: return import_data_command(3);
    }
}

int export_runs(int command) {
    switch (command) {
    case 543: return export_runs_command(0);
    case 544: return export_runs_command(1);
    case 545: return export_runs_command(2);
    case 546: return export_runs_command(3);
    case 547: return export_runs_command(-1);
    default: return export_runs_command(4);
    }
}

int export_sensitivity(int) { return export_sensitivity_command(); }
int game_decisions(int) { return game_decisions_command(); }
int menu_add_changes_file(int) { return add_changes_file_command(); }
int write_changes_file(int) { return write_changes_file_command(); }
int write_model_text(int) { return write_model_text_command(); }

// The toolbar's leave command: the simulation set-up or live simulation ends.
int leave_setup(int) {
    do_toolbar_menu(TBC_LEAVE);
    return 1;
}

int build_window(int command) {
    buildwin_from_menu(command);
    return 1;
}

// Run control: a run under way pauses and the user says whether it goes
// on or stops (keeping what it has); with no run, the runs to show are
// chosen in the runs window.
int run_control(int) {
    if (sim_dispatch_busy()) {
        progress_pause(true);
        const int go_on = ask_yes_or_no("%s", fsid2str(MSG_RUN_PAUSED));
        if (!go_on) progress_request_stop();
        progress_pause(false);
        return 1;
    }
    dialog_box(TEMPLATE_RUNS_POPUP, nullptr, runs_sel_proc, 0);
    return 1;
}

int selection(int) {
    select_window(1, -1, -1, -1, -1);
    return 1;
}

int choose_language(int) {
    vr_select_language_file(0);
    return 1;
}

int help(int command) {
    kestro_launch_help(command == 580 ? 1 : 0);
    return 1;
}

int forum(int) {
    g_open_document(forum_page_url());
    return 1;
}

int arrange_graphs(int) {
    _manage_custom_graph_pos((Block_slot)GV.model);
    return 1;
}

int version_check(int) {
    g_open_document(version_check_url());
    return 1;
}

}  // namespace

void window_groups_at_start() {
    EV.screen_opt2[0] |= GROUP_WINDOWS;
    _pop_window_group(3);
    show_window_groups_option(true);
    _pop_window_group(2);
}

// Item texts are those of menu 79; 0 where the command has no item there.
const Main_command MAIN_COMMANDS[] = {
    {500, 500, 3011, simulate},
    {501, 501, 3012, simulate},
    {502, 502, 3045, window_groups},
    {503, 503, 3003, close_sketch},
    {504, 504, 3046, model_windows},
    {509, 509, 3048, next_window},
    {510, 510, 3049, arrange_graphs},
    {518, 518, 3064, about},
    {523, 523, 3001, new_model},
    {524, 524, 3002, open_model},
    {525, 525, 3006, print_options},
    {526, 526, 3007, quit},
    {527, 527, 3018, custom_screen},
    {529, 529, 3051, appearance},
    {530, 530, 3047, output_windows},
    {533, 533, 3021, import_data},
    {534, 534, 3014, simulate},
    {537, 537, 3052, run_control},
    {538, 538, 3013, simulate},
    {539, 539, 3015, simulate},
    {540, 540, 3022, import_data},
    {542, 542, 3016, simulate},
    {543, 543, 3027, export_runs},
    {544, 544, 3028, export_runs},
    {545, 545, 3029, export_runs},
    {546, 546, 3030, export_runs},
    {547, 547, 3031, export_runs},
    {548, 548, 3023, import_data},
    {549, 549, 3024, import_data},
    {550, 550, 3025, import_data},
    {551, 551, 3034, game_decisions},
    {552, 562, 0, build_window},
    {563, 563, 3019, clear_custom_screen},
    {564, 564, 3041, control_panel},
    {565, 565, 3042, console},
    {566, 566, 3043, selection},
    {567, 567, 3044, subscript_panel},
    {568, 577, 0, open_recent_model},
    {578, 578, 0, build_window},
    {579, 579, 3017, simulate},
    {580, 580, 0, help},
    {581, 581, 3004, menu_add_changes_file},
    {582, 582, 3005, write_changes_file},
    {583, 583, 3010, write_model_text},
    {584, 584, 3033, export_sensitivity},
    {585, 585, 0, leave_setup},
    {586, 586, 3032, export_runs},
    {589, 589, 3062, forum},
    {590, 590, 3063, version_check},
    {591, 591, 3053, choose_language},
    {593, 593, 3065, quit},
    {599, 599, 3061, help},
    {0, 0, 0, nullptr},
};

const Main_command *main_command_row(int command) {
    for (const Main_command *row = MAIN_COMMANDS; row->first; row++)
        if (command >= row->first && command <= row->last) return row;
    return nullptr;
}

int _do_main_menu(int command) {
    // The sketch's own commands go to the sketch last used, marked as
    // taken already: a job (a toolbar button's) may still count as work
    // when they arrive.
    if (command == 535 || command == 587 || command == 588) {
        if (HWND sketch = active_sketch_frame())
            KestroPostMessage(sketch, WM_COMMAND, (WPARAM)command, JOB_COMMAND_MARK);
        return 1;
    }
    const Main_command *row = main_command_row(command);
    if (row && row->run) return row->run(command);
    // Any other number is the tool set's menu's, which has none.
    _workbench_menu();
    return 1;
}

int focused_command_item_text(int command) {
    static const struct {
        int command, item_text;
    } items[] = {{487, 3008}, {488, 3009}, {489, 3070}, {492, 3073}, {493, 2178}, {494, 2179}};
    for (const auto &i : items)
        if (i.command == command) return i.item_text;
    return 0;
}

int report_unfocused_command(int command) {
    int text = focused_command_item_text(command);
    if (!text) return 0;
    v_error(6, fsid2str(MSG_NO_WINDOW_FOR_COMMAND), menu_item_name(fsid2str(text)).c_str());
    return 1;
}

std::string custom_screen_path(const std::string &pending, const std::string &model, int type) {
    if (!pending.empty()) return pending;
    if (model.empty()) return std::string();
    return _set_name_ending(model.c_str(), type == TYPE_SCREEN_BINARY ? TYPE_SCREEN_BINARY : TYPE_SCREEN_TEXT, 1);
}

std::string help_document_path() { return program_dir() + "help/kesread.htm"; }
std::string forum_page_url() { return std::string(MAKER_WEB_SERVER) + "/forum.html"; }

// The version check opens the project's download page for this system
// with the running version; it names no installer of another system.
std::string version_check_url() {
    char query[64];
    snprintf(query, sizeof query, "?VCHECK+%s", VERSION_TEXT);
    return std::string(MAKER_WEB_SERVER) + "/download/linux" + query;
}

int kestro_launch_help(int code) {
    if (code == -1) return 1;  // the system's viewer is not ours to close
    std::string path = help_document_path();
    if (access(path.c_str(), R_OK) != 0) {
        v_error(6, fsid2str(MSG_NO_HELP_DOCUMENT), path.c_str());
        return -1;
    }
    return g_open_document(path);
}

void set_open_request(const Open_request *request) { Pending_open = request; }
