// The install thread's work: the folders, each chosen component's files
// disk by disk into place (with the end markers of member names), then
// the desktop entries, document types, uninstaller and program link.
#pragma once

#include <functional>
#include <string>

#include "installer/wizard/install_app.h"

// How the install ended: done; back to the program-folder page (a folder
// could not be made); cancelled by the user (who gave up looking for a disk
// file); stopped by a failure (a file could not be installed, a disk file
// could not be opened), which the program's exit status tells.
enum { WORKER_DONE = 1, WORKER_BACK = 1014, WORKER_CANCEL = 1015, WORKER_FAILED = 1016 };

// What the worker asks of its caller; unset entries do nothing, and a
// missing disk file then cancels.
struct Worker_hooks {
    std::function<void()> progress_changed;             // after each file and piece of a file
    std::function<bool(const std::string &question)> ask;  // Yes/No, true for Yes
    std::function<std::string(int disk, const std::string &expected)> find_disk;  // a path, or empty
};

// Creates path one level at a time. mode > 0 checks only; 0 creates and logs
// each created level (and sets *created when the last level was made);
// < 0 creates without logging, keeping the levels made in app.made_folders
// for the install to log. path is rewritten to end with one '/'.
// 1 when the whole path is a folder, 0 otherwise.
int CreateFolderPath(CInstallApp &app, std::string &path, int mode, bool *created = nullptr);
// Fills in the program, support and settings folders the script left open.
void ComputeDefaultFolders(CInstallApp &app);
// The existing groups (subfolders of the applications folder), newline-ended.
void ListStartMenuGroups(CInstallApp &app);
// Opens disk n (check_only: only tells whether it exists): 1; -1 when it
// is not there (nor found by the user); -2 when it is there but cannot be
// opened as a disk file.
int OpenDiskFile(CInstallApp &app, int n, bool check_only, const Worker_hooks &hooks);
// Installs one member into folder (ends with '/'); 1 in place, 0 failed.
// The file gets the mode the payload records for it (at most rwxr-xr-x;
// rw-r--r-- when none), the program file and the uninstaller rwxr-xr-x.
int InstallFile(CInstallApp &app, const std::string &member, const std::string &folder, int selection,
                const Worker_hooks &hooks);
// The whole install: WORKER_DONE, WORKER_BACK, WORKER_CANCEL or WORKER_FAILED.
int InstallWorker(CInstallApp &app, const Worker_hooks &hooks);
