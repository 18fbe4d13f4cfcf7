#include "shell/sim_dispatch.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <map>

#include "analysis/side_files.h"
#include "dialogs/run_options.h"
#include "dialogs/run_setup_dialogs.h"
#include "engine/engine.h"
#include "engine/plugin.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "shell/game_window.h"
#include "shell/live_sim.h"
#include "shell/plausitest_window.h"
#include "shell/model_activation.h"
#include "shell/model_settings.h"
#include "shell/run_plan.h"
#include "shell/runs_list.h"
#include "shell/toolbar_layout.h"
#include "rundata/rundata.h"
#include "tools/graphic/graph_wip.h"

namespace {

constexpr int MSG_DEFAULT_RUN_NAME = 1026;
constexpr int MSG_NOT_SIMULATABLE = 2127;
constexpr int MSG_RUN_FAILED = 2136;
constexpr int MSG_SENSITIVITY_NEEDS_SETUP = 2133, MSG_OPTIMISE_NEEDS_SETUP = 2135;
constexpr int MSG_STOPPED_AT = 1100;
constexpr int RUN_WORK = 1000;  // carried by EV.work_count while a run goes on
constexpr int SIM_PHASE_SETUP = 2;
constexpr int RUN_KIND_SIMULATE = 1, RUN_KIND_GAME = 3, RUN_KIND_PLAUSITEST = 4, DISPATCH_KIND_LIVE = 5;

Sim_dispatch_hooks Dispatch_hooks;
std::map<Block_slot, Model_run_setup> Setups;  // by model, forgotten with it
std::atomic<int> Dispatch_busy{0};

struct Sim_request {
    int command, ask, keep;
};

// The run options of a run or game the menu starts: its name and
// integration method, to go on or not, with the switches of the run, which
// the model's run set-up keeps. Sensitivity runs and optimisations have had
// their set-up dialog instead.
bool run_options_agreed(const Sim_command_kind &kind, const std::string &name) {
    if ((kind.run_kind != RUN_KIND_SIMULATE && kind.run_kind != RUN_KIND_GAME) || kind.optimise || kind.sensitivity)
        return true;
    Model_run_setup &setup = current_run_setup();
    const std::string method = toolbar_method_label(setup.method);
    Run_options options;
    options.kalman = setup.kalman;
    options.stream = setup.minmem;
    options.report_steps = setup.report_steps;
    if (!run_options_dialog(name.c_str(), method.c_str(), &options)) return false;
    setup.kalman = options.kalman;
    setup.minmem = options.stream;
    setup.report_steps = options.report_steps;
    return true;
}

int execute_do_sim_menu(void *arg) {
    Sim_request request = *(Sim_request *)arg;
    free(arg);
    struct Done {
        ~Done() { Dispatch_busy--; }
    } done;
    return _do_sim_menu_raw(request.command, request.ask, request.keep);
}

// The counts a run carries, lowered whichever way the run ends (a level-8
// message leaves through the recovery point). A live run that goes on gives
// the work back through the engine itself.
class Run_counts {
public:
    Run_counts() {
        work_count_add(RUN_WORK);
        busy_count_add(1);
    }
    ~Run_counts() {
        busy_count_add(-1);
        if (!live_) work_count_add(-RUN_WORK);
    }
    void continues_live() { live_ = true; }

private:
    bool live_ = false;
};

std::string without_ending(const std::string &name) {
    std::string base = name;
    size_t slash = base.rfind('/');
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
    return base;
}

// The plan of the run dispatched last; its names' places are kept while
// the run (or live mode) acts on them.
Run_plan Dispatched_plan;

}  // namespace

void let_go_of_run_places() { Dispatched_plan.held.clear(); }

bool is_simulation_command(int command) {
    switch (command) {
    case SIM_NEW_FIRST: case SIM_RUN: case SIM_OPTIMISE: case SIM_SENSITIVITY: case SIM_GAME: case SIM_LIVE:
    case SIM_PLAUSITEST:
        return true;
    default:
        return false;
    }
}

Sim_command_kind sim_command_kind(int command) {
    switch (command) {
    case SIM_NEW_FIRST: return {RUN_KIND_SIMULATE, 1, false, false};
    case SIM_OPTIMISE: return {RUN_KIND_SIMULATE, 0, true, false};
    case SIM_SENSITIVITY: return {RUN_KIND_SIMULATE, 1, false, true};
    case SIM_GAME: return {RUN_KIND_GAME, 1, false, false};
    case SIM_LIVE: return {DISPATCH_KIND_LIVE, 0, false, false};
    case SIM_PLAUSITEST: return {RUN_KIND_PLAUSITEST, 0, false, false};
    default: return {RUN_KIND_SIMULATE, 0, false, false};
    }
}

Model_run_setup &current_run_setup() {
    const auto model = (Block_slot)GV.model;
    auto it = Setups.find(model);
    if (it != Setups.end()) return it->second;
    // First asked for this model: the set-up its settings section kept.
    Model_run_setup &fresh = Setups[model];
    if (model) run_setup_from_settings(*model_settings(model), &fresh);
    return fresh;
}

void forget_run_setup(Block_slot model) { Setups.erase(model); }

namespace {

// The settings writer names the run set-up of the simulation window.
const bool run_setup_in_settings =
    (settings_parts.current_run_setup = []() -> const Model_run_setup & { return current_run_setup(); }, true);

}  // namespace

std::string effective_run_name() {
    const std::string &name = current_run_setup().run_name;
    return name.empty() ? std::string(fsid2str(MSG_DEFAULT_RUN_NAME)) : name;
}

std::string model_folder_file(const std::string &name) {
    const std::string &dir = current_model_dir();
    if (name.empty() || name[0] == '/' || dir.empty()) return name;
    return dir + (dir.back() == '/' ? "" : "/") + name;
}

std::string model_folder_files(const std::string &list) {
    std::string out;
    for (size_t at = 0; at < list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        const size_t first = list.find_first_not_of(" \t", at);
        const size_t last = list.find_last_not_of(" \t", comma - 1);
        if (first != std::string::npos && first < comma && last != std::string::npos && last >= first)
            out += (out.empty() ? "" : ",") + model_folder_file(list.substr(first, last + 1 - first));
        at = comma + 1;
    }
    return out;
}

std::string run_file_of(const std::string &run_name) {
    return _set_name_ending(model_folder_file(run_name).c_str(), 0, 1);
}

void set_sim_dispatch_hooks(const Sim_dispatch_hooks &hooks) { Dispatch_hooks = hooks; }

bool sim_dispatch_busy() { return Dispatch_busy.load() != 0; }

int ask_run_files(int command) {
    if (command != SIM_SENSITIVITY && command != SIM_OPTIMISE) return 1;
    Model_run_setup &setup = current_run_setup();
    const bool sensitivity = command == SIM_SENSITIVITY;
    Run_files files = sensitivity ? Run_files{setup.sensitivity, setup.sens_save_list}
                                  : Run_files{setup.opt_control, setup.payoff};
    if (!run_files_dialog(sensitivity ? RUN_SETUP_SENSITIVITY : RUN_SETUP_OPTIMISATION, &files)) return 0;
    (sensitivity ? setup.sensitivity : setup.opt_control) = files.control;
    (sensitivity ? setup.sens_save_list : setup.payoff) = files.second;
    return 1;
}

int _check_model_simulatable(int quiet_ok) {
    Block_slot st = (Block_slot)GV.model;
    // Only a model whose last analysis raised no error has all its
    // variables to run: one whose data could not be read has not.
    if (st && *st && model_origin(st) != ORIGIN_EMPTY && model_header(st)->ordered) return 1;
    v_error(8, "%s", fsid2str(MSG_NOT_SIMULATABLE));
    return quiet_ok != 0;
}

int _do_sim_menu(int command, int ask, int keep, int in_thread) {
    // A game under way ends first, as the user agrees.
    if (on_ui_thread() && GV.running != 2 && !end_game_for_run()) return 0;
    // Games and reality checks open their windows: they are started here.
    if (command == SIM_GAME || command == SIM_PLAUSITEST) in_thread = 0;
    if (!in_thread) return _do_sim_menu_raw(command, ask, keep);
    // One dispatched run at a time: a second command while one is handed
    // over or running is refused.
    int idle = 0;
    if (!Dispatch_busy.compare_exchange_strong(idle, 1)) return 0;
    Sim_request *request = (Sim_request *)malloc(sizeof(Sim_request));
    if (!request) {
        Dispatch_busy--;
        return 0;
    }
    *request = Sim_request{command, ask, keep};
    return _execute_in_new_thread(execute_do_sim_menu, request, 0);
}

int _do_sim_menu_raw(int command, int ask, int keep) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || model_origin(st) == ORIGIN_EMPTY) return 0;
    // While live results stand every command re-simulates live.
    if (GV.running == 2) return Dispatch_hooks.live_rerun ? Dispatch_hooks.live_rerun(keep) : _asim(keep);
    if (!_check_model_simulatable(0)) return 0;

    const Sim_command_kind kind = sim_command_kind(command);
    // Reality checks go through their window, where the user picks the
    // tests and the constraints.
    if (kind.run_kind == RUN_KIND_PLAUSITEST) return open_plausitest_window();
    const Model_run_setup &files = current_run_setup();
    const bool sens_ready = !files.sensitivity.empty() && !files.sens_save_list.empty();
    const bool opt_ready = !files.opt_control.empty() && !files.payoff.empty();
    if ((kind.sensitivity && !sens_ready) || (kind.optimise && !opt_ready)) {
        // Sensitivity and optimisation runs need their files (what to vary,
        // what to save or pay off), which their set-up dialogs give: say so
        // rather than start a run that is bound to fail.
        v_error(6, "%s", fsid2str(kind.sensitivity ? MSG_SENSITIVITY_NEEDS_SETUP : MSG_OPTIMISE_NEEDS_SETUP));
        return 0;
    }
    if (kind.run_kind == DISPATCH_KIND_LIVE && !GV.running) return Dispatch_hooks.enter_live ? Dispatch_hooks.enter_live() : 0;
    if (kind.run_kind != DISPATCH_KIND_LIVE) GV.override_mode = 0;
    GV.run_kind = kind.run_kind;

    // The run name: a run file of that name is replaced only when the user
    // agrees (a name chosen instead takes its place).
    std::string path = run_file_of(effective_run_name());
    // A game taken up (GAME>RELOAD) goes on in its run file: no question of
    // replacing it.
    const bool game_taken_up = kind.run_kind == RUN_KIND_GAME && current_run_setup().reload_game;
    // A model with nothing to play says so before its run name is asked about.
    if (kind.run_kind == RUN_KIND_GAME && !game_taken_up && !model_has_game_variable()) return 0;
    if (kind.run_kind != DISPATCH_KIND_LIVE) {
        if (!game_taken_up) {
            const char *checked = path.c_str();
            if (_validate_run_name(&checked, 0) < 0) return 0;
            path = _set_name_ending(checked, 0, 1);
        }
        std::string name = without_ending(_file_from_full(path.c_str()));
        if (name != effective_run_name()) current_run_setup().run_name = name;
        if (ask && !run_options_agreed(kind, name)) return 0;
    }

    _model_match(kind.run_kind == DISPATCH_KIND_LIVE);
    // A run from the simulation set-up starts from the values changed there,
    // as does one after command strings or dialogs changed them.
    const bool from_setup = GV.sim_phase == SIM_PHASE_SETUP && GV.mod_values;
    Model_run_setup &setup = current_run_setup();
    const bool from_level = from_setup || (setup.from_level && GV.mod_values && mod_level_is_current());
    // A game writes its first state and then goes on turn by turn from its
    // window.
    if (kind.run_kind == RUN_KIND_GAME) return start_game_command(path, from_level);
    // What the run does and the line that says so come from one place; the
    // line titles the run's messages.
    Run_plan &plan = Dispatched_plan;
    if (!plan_run(setup, kind, path, kind.run_kind == DISPATCH_KIND_LIVE || from_level, &plan)) return 0;
    _set_errwindow_title(plan.command_line.c_str());
    RunRequest &request = plan.request;
    if (kind.optimise) set_opt_run_name(path.c_str());
    // The live thread's runs show their results, not a progress window. A
    // Stop clicked from the moment the window shows stops this run, even
    // while it is still setting up.
    if (Dispatch_hooks.run_starting && kind.run_kind != DISPATCH_KIND_LIVE) {
        GV.stop_request = 0;
        request.stop_since_shown = 1;
        Dispatch_hooks.run_starting(_file_from_full(path.c_str()));
    }
    GV.no_err_file = -1;
    int r;
    {
        // The windows hear of the end after the counts are lowered.
        struct End_notice {
            int loaded = 0;
            bool live = false;
            ~End_notice() {
                if (!live && Dispatch_hooks.run_ended) Dispatch_hooks.run_ended(loaded);
            }
        } notice;
        Run_counts counts;
        r = _run_model(&request, 0);
        if (GV.running && r <= 1) {
            // The live run is listed from its first run on, so the output
            // tools show it while live mode lasts.
            Model_runs *runs = model_runs(st);
            if (runs->run_dir.empty()) runs->run_dir = current_model_dir();
            _load_run(st, 0, path.c_str(), 1, 1);
            counts.continues_live();
            notice.live = true;
            return 1;
        }
        GV.no_err_file = 0;
        GV.log_only = 0;
        // A failed run's followers keep what they showed.
        if (r != RUN_DONE && r != 0) sim_wip_update(1, -1);
        if (r == RUN_DONE || r == 0) {
            // Runs made here are named in the list relative to the model's folder.
            Model_runs *runs = model_runs(st);
            if (runs->run_dir.empty()) runs->run_dir = current_model_dir();
            // On an application screen the run goes first, as Simulate puts
            // it: the screen's values that name no run show the first
            // loaded run, so the screen shows the run it just made.
            notice.loaded = _load_run(st, EV.app_mode ? 1 : kind.placement, path.c_str(), 0, 0);
            // The windows that followed the run show it from its file now.
            sim_wip_update(1, notice.loaded ? kdf_fid(path.c_str()) : -1);
            GV.wip_run = 0;
            // A run stopped with Stop holds its values up to then: the
            // message and its entry in the runs list say so.
            const float stopped_at = run_stopped_at();
            if (stopped_at != NA) {
                v_error(1, fsid2str(MSG_STOPPED_AT), (double)stopped_at);
                if (notice.loaded) mark_run_stopped(st, path.c_str(), stopped_at);
            }
        }
    }
    // The run is over: its files are no longer acted on from the places
    // the plan held (a live run keeps them while it goes on).
    let_go_of_run_places();
    // The set-up ends with its run (the run has dropped the changed values).
    if (from_setup && !keep && !GV.game_state) stop_simprep(0);
    if (r == RUN_SIM_FAILED) return 0;  // abandoned quietly
    if (r > 1) {
        v_error(8, "%s", fsid2str(MSG_RUN_FAILED));
        return 0;
    }
    return 1;
}
