// The language resource file: loads the default file and a translated one,
// reads single records, lists the language files of the program's folder.
// Numbered texts are read through fsid2str.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

// The loaded block (header, tables, case tables, texts); null when none.
extern const uint8_t *Res_header;

// mode 0 without name: load the default file (1 at once when one is
// loaded); mode 0 with a full path, or mode < 0 (name from the "LangFile"
// setting when null): load a translated file over it; mode > 0: close.
// 1 on success, 0 on failure (the loaded file then stays in force).
int vr_get_resource_file(int mode, const char *file_name);

// A new buffer (free() it) with the record's 12-byte head and its data;
// null when there is no such record of that type or no file is loaded.
void *vr_read_resource(int index, uint32_t type);

// count_only: the number of acceptable language files in the program's
// folder. Otherwise the user chooses one, which is stored in the settings
// and loaded: 1 when chosen and loaded, else 0.
int vr_select_language_file(int count_only);

// Loads the file at path as the default file (start-up uses the program's
// folder); 1 loaded, 0 refused with the reason in the log.
int res_load_default_file(const std::string &path);

// Loads a translated file over the default one (which must be loaded);
// 1 loaded, 0 refused with the reason in the log.
int res_load_translated(const std::string &path);

// The language files of a folder whose headers pass: (language name, file
// name) sorted by name without regard to case.
std::vector<std::pair<std::string, std::string>> res_language_files(const std::string &folder);

// Why the last load failed (English; empty after a success).
const std::string &res_last_problem();
