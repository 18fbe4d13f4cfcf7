// Files and web addresses handed to the desktop's opener (xdg-open, started
// directly with the target as its one argument, never through a shell).
// The opener ends at once when it cannot do its job (no browser set up, a
// missing file): it is watched until it ends, and a failure is told to the
// user with its reason instead of passing in silence.
#pragma once

#include <string>

// Starts the opener on the target: 0 when it started, else -1 after telling
// the user why.
int open_with_desktop(const std::string &target);

// Looks at the openers still watched: each one that has ended with a
// failure is reported. Returns how many still run. A timer on the UI thread
// calls it while any is watched.
int check_desktop_openers();

// The reason told for an opener's exit status (a status of -1: it could
// not be started); empty for success.
std::string opener_failure_reason(int exit_status);
