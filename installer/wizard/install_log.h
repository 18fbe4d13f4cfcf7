// The install log: a text file in the program folder naming every folder
// ("*" + path) and file (the path alone) the install created, after a header
// of "!" lines; "~" + file + "|" + id names a settings file the install
// added the desktop id to. The uninstaller reads it and removes exactly
// those entries, newest first.
#pragma once

#include <string>
#include <vector>

#include "installer/wizard/install_app.h"

// The log's file name: the program name with its ending made "ilg"
// ("install.ilg" for an add-in).
std::string install_log_name(const CInstallApp &app);
// Opens the log (writing its header) on the first entry; text null closes
// it. folder non-zero writes a folder line. Entries that cannot be written
// are dropped (the next one tries again).
void WriteInstallLog(const CInstallApp &app, const char *text, int folder);
// An edited settings file: the uninstaller takes id out of it again.
void log_edited_file(const CInstallApp &app, const std::string &file, const std::string &id);

struct Uninstall_report {
    int files_removed = 0, folders_removed = 0, kept = 0;
    std::vector<std::string> problems;
};
// Removes what log names: files and links first, newest first, then the
// folders that are empty; edited settings files lose the lines of the ids.
// Never follows a link and never removes a folder that still holds files.
Uninstall_report uninstall_from_log(const std::string &log_path);
