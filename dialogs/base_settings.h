// The base settings: the options' built-in defaults with the user's
// settings file over them, read again before each model so that every
// model starts from the same options; a file package may bring its own
// tool sets and settings.
#pragma once

#include <stdint.h>

#include <vector>

#include "runtime/package.h"

// The options from the loaded settings file over the defaults (as at
// start-up), but for the panels' page choices (the last two values of
// history_comment), which stay; the external-function library is unloaded.
void apply_loaded_settings();
// Loads the settings file, sets the options from it over the defaults,
// unloads the external-function library, drops the settings without
// writing them and reads the workbench's default tool set again. The
// number of tools read (0 on failure).
int reload_base_settings();
// What an opened file package does to the settings: the base settings read
// again; a model package with flag bit 0 or 1 then takes each tool-set
// member as the workbench's tool set and each settings member as the
// settings. Runs on the window thread.
void package_opened(char kind, uint8_t flags, const std::vector<Package_member_path> &members);
// Has the base settings read again before every model the program reads
// and by the package reader (package_opened).
void install_base_settings_reload();
