// The install wizard on the window layer: its eight modal pages, the page
// loop and the whole run (payload and script read, defaults, pages, the
// final start or readme).
#pragma once

#include "installer/wizard/install_app.h"
#include "winapi/winapi.h"

// Shows page index (0..7) modally and returns the result it ended with.
int run_page(CInstallApp &app, int index);
// The page loop from the welcome page; returns the last index (-1 ended,
// 7 readme asked for, 8 start asked for). A page that ended with
// RESULT_FAILED sets app.stopped_by_failure.
int run_page_loop(CInstallApp &app);
// The whole installer run on installer_file (its own program file): 0
// when it ran to its end (installed, or cancelled by the user); 1 when the
// payload or its script is missing, or a failure stopped the install (its
// box told which, and was answered).
int InitInstance(CInstallApp &app, const char *installer_file);
// The page shown now and its index (null and -1 between pages); for tests.
HWND wizard_current_page(int *index);
// The install thread of the progress page, joined when that page ends.
void register_install_bar_class();
// Whether an install is for every user before the script says otherwise:
// by default when the wizard runs as root. Tests replace the check (a
// null check restores it); the one it replaces is returned.
typedef bool (*Machine_wide_fn)();
Machine_wide_fn set_machine_wide_check(Machine_wide_fn check);
// Called on the install thread before it installs anything (none by
// default): tests hold the install there while they look at the progress
// page. The one it replaces is returned.
typedef void (*Worker_start_fn)();
Worker_start_fn set_worker_start_hook(Worker_start_fn hook);
// Message boxes of the installer on the window layer.
void use_window_boxes();
// Folder chooser behind "Choose..." and "Directory...": the path chosen, or
// empty when the user cancels.
std::string ChooseFolder(HWND owner, const std::string &typed);
