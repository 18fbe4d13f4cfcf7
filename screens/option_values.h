// What option texts of command strings stand for: numbers or the current
// value of a model variable, and file names (asked for, the next run's
// name, literal, or with backslashes made slashes).
#pragma once

#include <stdint.h>

#include <string>

#include "runtime/filenames.h"

// The value of an option: a number, or the current value of a (possibly
// subscripted) variable of the current model while values exist; NA when
// neither.
float str2value(const char *text);
// The value slot count of the current model (0 without one).
uint32_t model_value_slots();

// The file an option names, or null (a cancelled dialog, an empty name).
// "?name" asks (the masks, the filters of dialogs/common/file_dialog.h, the
// preselected ones and the dialog mode go to the file dialog), "!" is the
// next run's name with the ending of ending_type, "@name" is taken as
// written, anything else has backslashes made slashes.
// Enclosing double quotes are dropped first.
char *_option_file_name(const char *text, uint32_t mask, uint32_t mask2, uint32_t preselected,
                        uint32_t preselected2, int ending_type, int dialog_mode);

// The one rule for the files a command may use (read, write, load): the
// file the command is to open, resolved (links followed, the use's ending
// added) and inside the model's folder (relative names lie there, else in
// the working folder), or none when it leads out of that folder (by "..",
// a full path elsewhere, or a link). The command opens exactly this name,
// never the text it was given, and keeps the place while it acts on it
// (the file layer then acts from the folder checked, runtime/
// checked_place.h). Screen files, scripts and model call-backs come from
// others and must not reach the user's other files (the model's settings
// section is held to the same rule, runtime/filenames.h).
Checked_place confined_path(const char *name, Use_ending ending = {});
// A confined path as the model's run set-up keeps it: below the model's
// folder when it lies there (the run takes such names from that folder
// again), else in full.
std::string kept_name(const std::string &path);
// Message 243 for a name a command may not use; 0 (the string stops).
int refuse_outside(const char *name);

// True when the option asks the user for the file ("?", quoted or not).
bool option_asks_user(const char *text);

// The file an option names for a command (see _option_file_name), held to
// that rule. A name the user picks in the file dialog is the user's own
// choice and stands as chosen; any other ("@", "!", or as written) must lie
// in the folder.
struct Command_file {
    std::string name;      // what a setting keeps: the dialog's answer, or kept_name(path)
    std::string path;      // the file to open: the dialog's answer, or the confined path
    bool refused = false;  // the name leads out of the folder (message 243 reported)
    Checked_place held;    // the confined path's place, kept while the command acts
};
Command_file command_file(const char *text, uint32_t mask, uint32_t mask2, uint32_t preselected,
                          uint32_t preselected2, int ending_type, int dialog_mode, Use_ending use = {});
// A comma-separated list of names as written (changes files, data), each
// held to the rule: true with *paths the list of their confined paths and
// *kept that of their kept names (empty for an empty list), their places
// added to *held; false after message 243 when one leads out.
bool confined_list(const char *list, std::string *paths = nullptr, Use_ending ending = {},
                   std::string *kept = nullptr, std::vector<Checked_place> *held = nullptr);
