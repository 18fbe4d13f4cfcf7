// The log and error file: every message is appended to it. It lives in the
// user's state folder ($XDG_STATE_HOME/kestro, else ~/.local/state/kestro)
// and is named after the settings file with the ending "err". At start-up
// it is made afresh through a new file of a unique name renamed into
// place, so no existing file or link is ever written through.
#pragma once

#include <string>

#include "runtime/errors.h"

// The log file's full name into out (512 bytes); empty when no folder can be had.
char *_get_errfilename(char *out);

// The folder of the log file, ending in '/'; empty when none can be had.
std::string log_folder();
