// What a run of the current model does, decided in one place from the
// model's run set-up: the request the engine runs and the command line that
// sums it up ("sim  name -c changes -p payoff ... -k"), which titles the
// run's message list. Both are made from the same values, so the title
// always says what the run did.
#pragma once

#include <string>
#include <vector>

#include "runtime/checked_place.h"

#include "engine/engine.h"
#include "shell/sim_command_line.h"
#include "shell/sim_dispatch.h"

// The Kalman settings a filtered run of the program reads: this file in the
// model's folder.
constexpr const char KALMAN_SETTINGS_FILE[] = "kalman.prm";
// Most prediction-error files a run writes (the request's count is a byte).
constexpr int MAX_REPORT_STEPS = 100;

struct Run_plan {
    RunRequest request{};       // its names point into the texts below
    std::string command_line;   // the summary, also kept as the error list's title
    std::string run_file, changes, data, save_list, payoff, opt_control, sens_control, sens_save_list, kalman_file;
    std::string model_file;
    // The places of the names that lie in the model's folder, kept while
    // the run acts on them (runtime/checked_place.h).
    std::vector<Checked_place> held;
};

// The summary's inputs taken from the set-up (names point into setup).
// use_mod_level: the run starts from a standing modification level.
Run_setup run_setup_line(const Model_run_setup &setup, bool optimise, bool use_mod_level);

// The command line of a run of the set-up into run_file (its full name).
std::string run_command_line(const Model_run_setup &setup, const std::string &run_file, bool optimise,
                             bool use_mod_level);

// Fills *plan for a run of the command kind into run_file (its full name
// with the ending): the request's names, switches and integration method,
// and the command line. Live runs keep their results in memory (the live
// re-runs rewrite them from there), whatever MINMEM says. The names that
// lie in the model's folder (relative ones are taken from there) are held
// to the folder rule as the commands and the model's settings that named
// them were, now that the run opens them: false after message 243 when one
// leads out (a folder on its way became a link out since it was named).
bool plan_run(const Model_run_setup &setup, const Sim_command_kind &kind, const std::string &run_file,
              bool use_mod_level, Run_plan *plan);
