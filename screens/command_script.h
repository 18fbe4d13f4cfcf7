// Command scripts: a file of command strings, one a line, run in order on
// the current screen (none outside an application) as if each came from a
// timer, so that an application's commands can be run and tested without
// its screens. kesrun --commands and kestro --commands run them.
#pragma once

#include <string>
#include <vector>

struct Script_result {
    int lines = 0;         // command strings run
    int stopped = 0;       // of them, those a command stopped (result 0 or below) or that reported an error
};

// The command strings of the file (blank lines left out); false when it
// cannot be read.
bool read_command_script(const char *path, std::vector<std::string> *lines);
// Runs each line with its BRANCH continuations. Call off the UI thread:
// MENU commands then run here, to their end, before the next line.
Script_result run_command_lines(const std::vector<std::string> &lines);

// kestro: a script to run once the start-up model is read (UI thread's
// idle work hands it to the command thread).
void set_pending_command_script(const std::string &path);
void start_pending_command_script();
// The script has run to its end (for tests and the program's own use).
bool command_script_done();
void command_script_finished();
