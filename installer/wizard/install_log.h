// The install log: a text file in the program folder naming, after a
// header of "!" lines, every folder ("*" + path) and file the install
// created. A file line is the path, its size and a checksum, separated by
// tabs, so that the uninstaller takes away only files that are still as
// the install left them; "~" + file + "|" + id names the desktop's
// association list the install added the desktop id to.
//
// Header lines: display name, group, product kind, maker key, program
// file; then "per-user" or "machine-wide", the program, support and
// settings folders; then "*" + each top folder the install created.
#pragma once

#include <string>

#include "installer/wizard/install_app.h"

// The log's file name: the program name with its ending made "ilg"
// ("install.ilg" for an add-in).
std::string install_log_name(const CInstallApp &app);
// Opens the log (writing its header) on the first entry; text null closes
// it. folder non-zero writes a folder line. Entries that cannot be written
// are dropped (the next one tries again).
void WriteInstallLog(const CInstallApp &app, const char *text, int folder);
// A file (or link) the install created, logged with its size and checksum
// as it is now.
void log_installed_file(const CInstallApp &app, const std::string &path);
// The association list the install added id to: the uninstaller takes id
// out of it again.
void log_edited_file(const CInstallApp &app, const std::string &file, const std::string &id);

// "size<TAB>crc32:xxxxxxxx" for a regular file, "size<TAB>link:xxxxxxxx"
// for a link (of the text it holds); empty when path is neither or cannot
// be read. Never follows a link.
std::string file_identity(const std::string &path);
