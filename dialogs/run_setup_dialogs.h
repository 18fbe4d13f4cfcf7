// The set-up dialogs of sensitivity runs (template 252: the control file
// saying what to vary, and the save list saying what each simulation
// keeps) and of optimisations (template 256: the control file of the
// constants to vary, and the payoff definition). The names are typed or
// chosen with Browse; OK takes them only when both files can be read.
//
// Messages: 3607 (8, "%s") a named file cannot be read; 3608 (note) both
// files are needed.
#pragma once

#include <string>

#include "winapi/winapi.h"

enum Run_setup_kind : int { RUN_SETUP_SENSITIVITY = 0, RUN_SETUP_OPTIMISATION = 1 };

struct Run_files {
    std::string control, second;  // second: the save list or the payoff definition
};

// What stops OK: 3608 a name is missing, 3607 a file cannot be read (its
// name in *bad); 0 both are fine.
int check_run_files(const Run_files &files, std::string *bad);

// Shows the dialog with *files as its starting names; 1 confirmed (the
// names are in *files), 0 cancelled.
int run_files_dialog(int kind, Run_files *files);
// The dialog while it is open (tests drive it), else null.
HWND run_files_dialog_window();
