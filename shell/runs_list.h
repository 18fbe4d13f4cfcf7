// Each model's list of loaded runs: at most 16 run data files in the order
// graphs and tables show them, the first `selected` of them selected, with
// the model's time range over them and the time axis graphs show.
//
// Messages: 2060 (level 8) a simulation run made by another model; 2061
// (8) the list is full; 2062 (8) the run cannot be opened; 2063 (8) no
// time points; 2064 (8) a kind not accepted; 2065 (0) and 2066 (0) the run
// listed; 2067 (3) a dataset's time base missing in the model; 2068 (7) no
// runs. "quiet" suppresses all but 2067 and 2068.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "runtime/globals.h"
#include "tools/text/text_tools.h"

constexpr int MAX_LOADED_RUNS = 16;

struct Run_entry {
    float first_saved;  // the smaller of the start time and the first saved time
    float start;
    float last_saved;   // the larger of the end time and the last saved time
    float end;
    float step;         // SAVEPER when above 0, else the mean spacing, else 1
    std::string name;   // relative to run_dir (or the current folder), no ending;
                        // a file elsewhere: its own name, no ending
    std::string path;   // the file it was loaded from
    int16_t handle;     // slot in the table of open runs
    uint16_t serial;    // that slot's serial number when it was opened
    float stopped_at = NA;  // a run stopped by the user: the time it reached
};

struct Model_runs {
    std::vector<Run_entry> entries;
    int selected = 0;                 // the first this-many entries are selected
    float range_start = 0, range_first_saved = 0, range_end = 100, range_last_saved = 100, range_step = 1;
    uint8_t range_defaulted = 1;
    double axis_start = 0, axis_end = -1, axis_special = 0;  // an end before the start: not set yet
    uint32_t time_base = 0;           // the time base times are shown in (symbol index; 0 none chosen: Time)
    std::string run_dir;              // names are made relative to it (empty: the current folder)
};

// The runs list of a model, made empty on first use.
Model_runs *model_runs(Block_slot model);
// The runs list of a model, or null when it has none yet (nothing is made).
const Model_runs *find_model_runs(Block_slot model);
// Closes the model's runs and forgets its list (the model is being freed).
void forget_model_runs(Block_slot model);

// Loads a run data file into the model's list. placement: 1 or more puts it
// first; 0 a new run at the option's position, a reloaded run at its old
// one; -1 the same, but a run already listed is left alone and nothing is
// loaded; -2 appends a new run whatever the option. A reload that fails
// keeps the entry that was there. 1 loaded, 0 not.
int _load_run(Block_slot model, int placement, const char *file_name, int quiet, int live);
// Marks the listed run of that file as stopped by the user at time.
void mark_run_stopped(Block_slot model, const char *file_name, float time);
// The place in the model's list of the run of that file, or -1.
int find_listed_run(Block_slot model, const char *file_name);
// The name a run has in the lists the user sees: a stopped run's says so.
std::string run_list_label(const Run_entry &e);

// mode < 0 removes the named runs; 1 moves them to the front in the given
// order and selects exactly them; 2 moves each across the boundary of the
// selected runs; 0 only recomputes. Then the time range is recomputed and
// the time axis clamped to it. 1, or 0 for a name not found (mode > 2).
int _set_runs(Block_slot model, int mode, const char *const *names, int count);

// The control panel's run lists follow the loaded runs of the current
// model (files_changed: the available run files too), through
// run_list_views.show.
void refresh_run_lists(Block_slot model, bool files_changed);

// What the parts that show the runs list do when it changes, set by them
// as they start; the headless programs have none, and the list is only
// kept.
struct Run_list_views {
    // The control panel's lists shown again (off the window thread the
    // refresh is handed to it).
    void (*show)(Block_slot model, bool files_changed);
    // The runs the live simulation compares against changed; run_index:
    // the live run's own new place, or -1.
    void (*compared_runs_changed)(int run_index);
    // The place of the run the live simulation compares against, or -1.
    int (*live_run_index)();
};
extern Run_list_views run_list_views;

// Reopens the listed run at place when its slot was closed or reused (its
// file was written again); the entry stays as it was when the file cannot
// be opened now. The run's handle, or -1.
int reopen_listed_run(Block_slot model, int place);
// After the model became current again: reopens runs whose slot was reused
// or closed, and drops those that cannot be reopened. The number kept.
int revalidate_model_runs(Block_slot model);

// Gives the model back the runs list it had (before: a copy taken then):
// runs loaded since are closed, runs closed since are opened again (or
// dropped when they cannot be), in their order and with their selection.
void restore_model_runs(Block_slot model, const Model_runs &before);

// The run names and kind letters for an output tool (at most 16 each); the
// number of runs. None: message 2068 unless quiet.
int _bld_run_str(Block_slot model, std::vector<std::string> *names, std::string *kinds, int quiet);
// The handles and names of the listed runs for an output tool (a run
// whose file was written again since it was listed is opened again); the
// number of runs. None: message 2068 unless quiet.
int listed_run_handles(Block_slot model, std::vector<int> *handles, std::vector<std::string> *names, bool quiet);
// A tool's runs and time axis from the model's list.
void runs_list_tool_input(Block_slot model, bool quiet, Tool_input *in);
