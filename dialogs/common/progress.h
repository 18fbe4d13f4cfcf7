// The work-in-progress window of a simulation: a small frame that shows how
// far the run has come, a Pause button (Continue while paused) and a Stop
// button. The simulation thread only sets
// the text (under a lock); the window picks it up on its own timer, so a run
// never waits for the user interface.
#pragma once

#include <string>

#include "winapi/winapi.h"

enum { PROGRESS_STOP_BUTTON = 2, PROGRESS_PAUSE_BUTTON = 3, PROGRESS_TEXT = 100 };

// Opens (or brings back) the window over owner with the title; its Stop
// button asks the running simulation to stop and keep its results.
HWND progress_open(HWND owner, const char *title);
// Closes the window when it is open.
void progress_close();
HWND progress_window();
// The text shown next (any thread).
void progress_set_text(const char *text);
std::string progress_text();
// The Stop button's action: the run ends at its next save time and keeps
// what it has (the stop request that does not ask).
void progress_request_stop();
// Pause and Continue: a paused run waits at its next save time, holding
// what it has, until it is continued or stopped (live runs do not pause).
void progress_pause(bool pause);
bool progress_paused();
