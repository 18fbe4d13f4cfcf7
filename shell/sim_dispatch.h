// The one road of every simulation the user starts (main menu, toolbar,
// live simulation): checks that the model can be simulated, settles the run
// name (asking before a run file of that name is replaced), asks for the
// run options when the menu asks, decides what the run does from the
// model's run set-up (shell/run_plan.h) and titles its messages with the
// command line, runs the model on the worker thread with the
// work-in-progress window, and loads the new run into the model's runs
// list.
//
// Messages: 1026 the run name used when the model has none; 2127 (8) the
// model cannot be simulated; 2133 and 2135 (6) sensitivity and optimisation
// runs need the files their set-up dialog gives; 2136 (8) the run failed; 2139 the Stop button; 2140 the progress window's
// title ("%s", the run name); 1100 (1) a run stopped with Stop keeps its
// values up to the time given (its runs-list entry says so, message 907).
#pragma once

#include <stdint.h>

#include <string>

#include "model/model.h"

// Simulation commands (menu and toolbar command numbers).
enum : int {
    SIM_NEW_FIRST = 500,    // simulate, the new run first in the runs list
    SIM_RUN = 501,
    SIM_OPTIMISE = 534,
    SIM_SENSITIVITY = 538,
    SIM_GAME = 539,
    SIM_LIVE = 542,
    SIM_PLAUSITEST = 579,
};

// The main menu's simulation commands.
bool is_simulation_command(int command);

// What a command asks of the run: GV.run_kind and where the run goes in
// the runs list (1 first, 0 at the position option).
struct Sim_command_kind {
    uint8_t run_kind;       // 1 simulate, 3 game, 4 plausitest, 5 live
    int placement;
    bool optimise, sensitivity;
};
Sim_command_kind sim_command_kind(int command);

// The current model's run set-up as the toolbar edits it.
struct Model_run_setup {
    std::string run_name;   // without folder and ending; empty: message 1026
    std::string data_name;
    uint8_t method = 0;     // integration method (GV.integ_method numbering)
    std::string last_live_run;
    // Run inputs a fresh modification level starts from (the pending
    // changes set-up loads them): changes files separated by commas, and a
    // run to resume from, at resume_time when resume_at_time is set.
    std::string changes_files;
    std::string resume_run;
    float resume_time = 0;
    bool resume_at_time = false;
    // Set by command strings: the save list, payoff, optimisation and
    // sensitivity control and Kalman filtering of the next run, and whether
    // it starts from the working values those commands changed.
    std::string save_list, payoff, opt_control, sensitivity, sens_save_list, run_comment, preprocess, postprocess;
    // KALMAN filters the run against its payoff's data; MINMEM streams its
    // results to the run file as it goes.
    bool kalman = false, minmem = false;
    // The payoff report and this many prediction-error files (0: none),
    // asked for in the run options.
    int report_steps = 0;
    bool from_level = false;
    // GAME>RELOAD: the next game command goes on with the game kept in the
    // run file instead of starting a new one.
    bool reload_game = false;
};
// Each model has its own, made from its settings section when first asked
// for and forgotten when the model is freed: nothing typed for one model
// is run with another.
Model_run_setup &current_run_setup();
void forget_run_setup(Block_slot model);
// The run name a run of the current model takes now.
std::string effective_run_name();
// The run data file of a run name: in the model's folder, with its ending.
std::string run_file_of(const std::string &run_name);
// The dispatched run's files are no longer acted on from the places its
// plan checked (runtime/checked_place.h): its run, or live mode, ended.
void let_go_of_run_places();
// A file the run set-up names: a relative name lies in the model's folder
// (where the command that named it checked it), as run names do. For a
// comma-separated list, each name so.
std::string model_folder_file(const std::string &name);
std::string model_folder_files(const std::string &list);

// The set-up dialog of a sensitivity run (538) or an optimisation (534),
// starting from the files chosen last for the model; 1 when confirmed (the
// files are kept for its runs), 0 cancelled. Other commands need none: 1.
int ask_run_files(int command);

// 1 when the current model can be simulated; otherwise message 2127 (level
// 8) and the answer quiet_ok != 0.
int _check_model_simulatable(int quiet_ok);

// in_thread: the run goes to the worker (the answer is the hand-over's);
// otherwise it runs here. Games and reality checks open their windows and
// always start here, and a game under way ends first (as the user agrees).
// With ask, a simulation shows the run options before it runs
// (dialogs/run_options.h; sensitivity runs and optimisations have their
// set-up dialog instead);
// keep non-zero keeps the live set-up (the live thread's code).
int _do_sim_menu(int command, int ask, int keep, int in_thread);
// 1 done (or handed to a live simulation), 0 nothing run or failed.
int _do_sim_menu_raw(int command, int ask, int keep);

// True from the hand-over of a run until it has ended and been loaded.
bool sim_dispatch_busy();

// What the dispatch needs of the windows; null entries are skipped.
struct Sim_dispatch_hooks {
    void (*run_starting)(const char *run_name);  // the progress window comes up
    void (*run_ended)(int loaded);               // it goes; the runs changed
    int (*enter_live)();                         // live simulation (command 542)
    int (*live_rerun)(int keep);                 // a command while live results stand
};
void set_sim_dispatch_hooks(const Sim_dispatch_hooks &hooks);

// The windowed program's side: the progress window around runs, the
// engine's progress texts in it, and the overwrite question on the display.
void install_simulation_windows();
// Called at each saved time of a run under way, on the run's own thread,
// after the graphs that follow it (an application's gauges show its
// values); null: nothing more.
extern void (*run_progress_follower)();
// Before the program ends: a run under way is stopped (it keeps what it
// has) and live simulation is left; 1 when nothing runs any more within
// wait_ms.
int end_simulations(int wait_ms);
