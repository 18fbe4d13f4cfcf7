// The log and error file: every message is appended to it. It lives in the
// user's state folder ($XDG_STATE_HOME/kestro, else ~/.local/state/kestro)
// and is named after the settings file with the ending "err". Each program
// running at once keeps a log of its own: the first kesread.err, the next
// kesread-2.err and so on, each locked for as long as its program runs. At
// start-up the first log no running program holds is made afresh through a
// new file of a unique name put into place, so no existing file or link is
// ever written through and no other program's log is touched.
#pragma once

#include <string>

#include "runtime/errors.h"

// The first log file's full name into out (512 bytes); empty when no
// folder can be had.
char *_get_errfilename(char *out);
// The log takes the name of the settings file the command line starts
// with (mine.ini: mine.err), else of the user's (kesread.err); called at
// start-up before the log is made.
void name_log_after_settings(const char *command_line);
// The log this program writes (chosen at start-up); empty before then.
std::string log_file_in_use();

// The folder of the log file, ending in '/'; empty when none can be had.
std::string log_folder();
