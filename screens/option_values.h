// What option texts of command strings stand for: numbers or the current
// value of a model variable, and file names (asked for, the next run's
// name, literal, or with backslashes made slashes).
#pragma once

#include <stdint.h>

// The value of an option: a number, or the current value of a (possibly
// subscripted) variable of the current model while values exist; NA when
// neither.
float str2value(const char *text);
// The value slot count of the current model (0 without one).
uint32_t model_value_slots();

// The file an option names, or null (a cancelled dialog, an empty name).
// "?name" asks (the masks, preselected types and dialog mode go to the file
// dialog), "!" is the next run's name with the ending of ending_type,
// "@name" is taken as written, anything else has backslashes made slashes.
// Enclosing double quotes are dropped first.
char *_option_file_name(const char *text, uint32_t mask, uint32_t mask2, uint32_t preselected,
                        uint32_t preselected2, int ending_type, int dialog_mode);

// Where a command may write: the full path of name (relative names lie in
// the model's folder, else the working folder), or "" when the name leads
// out of that folder. Screen files and model call-backs must not change
// the user's other files.
#include <string>
std::string confined_path(const char *name);
