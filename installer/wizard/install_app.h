// The install wizard's one record: what the install script decided, what
// the pages chose and what the install thread created. Plain data; the
// parser, the worker and the pages read and write its fields.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "installer/wizard/payload.h"

constexpr int MAX_COMPONENTS = 11;
constexpr int MAX_COMPONENT_FILES = 511;
constexpr int MAX_SCRIPT_STRINGS = 30;
constexpr int PAGE_COUNT = 8;
// The uninstaller, a payload member installed into the program folder.
constexpr const char *UNINSTALLER_FILE = "kestro-uninstall";

// Product kinds that change the flow (the position of the :APP code).
enum Product_kind {
    KIND_FULL = 1, KIND_READER = 5, KIND_MODEL_READER = 7, KIND_DOCS = 9, KIND_APP = 10, KIND_ADDIN = 12,
    KIND_SAMPLES = 13, KIND_COUNT = 15,
};

struct Install_component {
    int64_t size = 0;                // bytes
    std::vector<std::string> files;  // "N|member" lines as written
    std::string path_add;            // :PATHADD
    std::string folder;              // resolved target folder, ends with '/'
    int check_id = 0, path_id = 0;   // controls of the components page
    int folder_base = 0;             // 0 program, 2 settings, else support
    signed char selection = 1;       // -1 not offered, 0 unticked, 1 ticked, >1 ticked and fixed
};

struct Script_string {
    char key[5] = {0};
    std::string text;
};

// Progress the install thread reports: 64-bit counts, read by the page.
struct Install_progress {
    std::atomic<int64_t> total_files{0};
    std::atomic<int64_t> file_number{0};
    std::atomic<int> file_percent{0};
};

struct CInstallApp {
    // folders and names
    std::string base_name;       // last part of the program folder
    std::string program_folder;  // :DIRECTORY
    std::string support_folder;  // :SUPDIRECTORY
    std::string settings_folder; // :PREFDIRECTORY
    std::string special_extern;  // :SPECIALEXTERN
    std::string producer = "Halcorn";
    std::string group;
    std::string display_name;  // :APPDESC
    std::string existing_groups;  // newline-separated
    std::string exe;           // :EXE
    std::string run_argument;  // :KESAPP
    std::string support_text;  // :SUPPORT
    int highest_disk = 0;
    std::vector<Script_string> strings;
    int component_count = 1;
    Install_component components[MAX_COMPONENTS];
    int kind = 0;
    bool created_program = false, created_support = false, created_settings = false;
    // Folders the folder pages made to check a typed folder, in the order
    // made; the install logs them as its own, Cancel removes them when empty.
    std::vector<std::string> made_folders;
    size_t made_folders_logged = 0;
    bool double_precision = false;
    bool desktop_shortcut = true;
    bool machine_wide = false;
    Install_progress progress;
    // the payload: the installer's own file and the archive open now
    std::string installer_file;
    Payload payload;
    bool system_folder_warned = false;
    std::vector<std::string> registered_types;  // MIME types the install made the program open
    // A failure stopped the wizard (not the user's Cancel): the program ends
    // with status 1.
    bool stopped_by_failure = false;
};
