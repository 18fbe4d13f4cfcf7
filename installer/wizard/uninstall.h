// The uninstaller's reading of an install log. It takes away only what the
// install made inside the install's own folders, as it knows them without
// the log (the program folder the log lies in, the support and settings
// folders the installer names after it, the desktop places it writes
// into, and the product settings file that names the program there), and
// only while each file is as the install left it; a line naming any other
// place is reported and skipped, whatever the log's header says, and
// folders go only when empty. A log another user (but root) owns, or that
// others may change, is not used.
#pragma once

#include <string>
#include <vector>

// What an uninstall may do, worked out from the log alone.
struct Uninstall_plan {
    bool machine_wide = false;  // the install was for every user
    std::string display_name;   // the product, from the log's header
    std::string program;              // the program folder: where the log lies ("" when unclean)
    std::vector<std::string> places;  // folders whose files it may take away (each ends with '/')
    std::string association_list;     // the one list it may take its desktop id out of
    std::vector<std::pair<std::string, std::string>> files;  // path and recorded identity, newest first
    std::vector<std::pair<std::string, std::string>> edits;  // association list and desktop id
    std::vector<std::pair<std::string, std::string>> products;  // product settings files it may take away
                                                                 // when they name the program folder
    std::vector<std::string> folders;  // folders to remove when empty, deepest first
    std::vector<std::string> product_folders;  // the same, for a product settings file's folder
    std::vector<std::string> outside;  // lines naming other places (or no clean path)
};
// The plan for the log text read from log_path; reads no file.
Uninstall_plan plan_uninstall(const std::string &log_path, const std::string &text);

struct Uninstall_report {
    bool log_not_used = false;               // the log was not read: nothing else was done
    bool machine_wide = false;               // the install was for every user
    std::string display_name;                // the product, from the log's header
    std::vector<std::string> removed;        // files and links taken away
    std::vector<std::string> removed_folders;
    std::vector<std::string> changed;        // left: changed since the install
    std::vector<std::string> outside;        // left: outside the install's folders
    std::vector<std::string> kept_folders;   // left: they still hold files
    std::vector<std::string> problems;       // what failed
};

// Removes what the log at log_path (an absolute path) names, as above,
// newest first, then the log itself and the folders that are empty; takes
// the desktop id back out of the association list it was added to.
Uninstall_report uninstall_from_log(const std::string &log_path);
// Brings the desktop's MIME and menu databases up to date again.
void refresh_after_uninstall(const Uninstall_report &report);
// What the uninstall did, in a few lines for its window or its output; with
// a log it did not use, only that and why.
std::string uninstall_summary(const Uninstall_report &report);
