// The runs page's logic: the run data files of the current folder that are
// not loaded, loading and unloading by list position, deleting files with
// the loaded ones left out, the description of a run, and the toolbar's
// data-file field.
//
// Messages: 1039 (8) every run chosen for deletion is loaded; 1040 and 1041
// (questions) confirm a deletion; 1042 (8) no run chosen for information;
// 1043 (8) a run file cannot be read; 1044 to 1048 the lines of a run's
// description (name, stamp, payoff).
#pragma once

#include <string>
#include <vector>

#include "model/model.h"
#include "winapi/winapi.h"

// Names of the available runs: the special run files and the "*.kdf" files
// of folder (without their ending), sorted ignoring case, without those
// named (ignoring case) in loaded.
std::vector<std::string> available_runs(const std::vector<std::string> &special, const std::string &folder,
                                        const std::vector<std::string> &loaded);
// The folder run names are relative to: the working folder (the model's),
// else the current one.
std::string runs_folder();
// The run files there that are members of the open package or memory
// files, without their ending.
std::vector<std::string> special_runs();
// What the runs page offers: the special runs and the run files of that
// folder not loaded for the model.
std::vector<std::string> available_runs_of(Block_slot model);
// The names of the model's loaded runs, in order.
std::vector<std::string> loaded_run_names(Block_slot model);
// The same as the list shows them (a run stopped by the user says so).
std::vector<std::string> loaded_run_labels(Block_slot model);

// Loads the chosen available runs, the last chosen first; the names that
// loaded.
std::vector<std::string> load_available_runs(Block_slot model, const std::vector<std::string> &chosen);
// Loaded runs by their positions in the loaded list: mode 1 makes them the
// shown runs in that order, -2 unloads them.
void do_set_runs(Block_slot model, const std::vector<int> &positions, int mode);

// Deleting the files of chosen available runs: loaded ones are kept. The
// question asked first (0 none: message 1039 is reported and nothing is
// deleted), and the names whose files go. The questions: 4760 (one file,
// its name), 1041 (several: the last one's name and how many more), 4761
// (one file while loaded runs were chosen too: the loaded, the chosen, the
// file's name), 1040 (several so: the loaded, the chosen, the files).
enum : int {
    MSG_DELETE_KEEP_LOADED = 1040, MSG_DELETE_SEVERAL = 1041, MSG_DELETE_ONE = 4760, MSG_DELETE_ONE_KEEP_LOADED = 4761
};
struct Run_deletion {
    int question = 0;
    int loaded = 0;         // chosen runs that are loaded
    std::vector<std::string> doomed;
};
Run_deletion plan_run_deletion(const std::vector<std::string> &chosen, bool (*is_loaded)(const std::string &));
// Asks and deletes; the number of files deleted.
int delete_run_files(const std::vector<std::string> &chosen);

// The description of a run (loaded or a file): empty after reporting
// message 1043 when the file cannot be read.
std::string run_description(const std::string &name);

// Lets the user add run data files to the toolbar's data-file field
// (message 1029 titles the dialog); the field is then made tidy. 1 when
// files were added.
int get_datafile_adds(HWND edit, int);

// The toolbar's data-file field made tidy: blanks and commas before the
// first name dropped, runs of commas made one, a final comma dropped.
std::string tidy_data_field(const std::string &text);
