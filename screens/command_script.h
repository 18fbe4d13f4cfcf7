// Command scripts: a file of command strings, one a line, run in order on
// the current screen (none outside an application) as if each came from a
// timer, so that an application's commands can be run and tested without
// its screens. kesrun --commands and kestro --commands run them.
#pragma once

#include <string>
#include <vector>

// A command string of a script and the line of the file it stands on.
struct Script_line {
    int number = 0;
    std::string text;
};

// A line a command stopped: the command that stopped it and why (the
// reason its command gave, or that a message above tells it).
struct Script_stop {
    int line = 0;
    std::string text, command, reason;
};

struct Script_result {
    int lines = 0;                   // command strings run
    std::vector<Script_stop> stops;  // those a command stopped (result 0 or below) or that reported an error
};

// The command strings of the file (blank lines left out); false when it
// cannot be read.
bool read_command_script(const char *path, std::vector<Script_line> *lines);
// Runs each line with its BRANCH continuations. Call off the UI thread:
// MENU commands then run here, to their end, before the next line. The
// script's file (path) is one of the work's inputs while its lines run:
// no command writes over it.
Script_result run_command_lines(const std::vector<Script_line> &lines, const std::string &path);
// A stop as one line: "line N: TEXT: COMMAND stopped: REASON".
std::string script_stop_text(const Script_stop &stop);

// kestro: a script to run once the start-up model is read (UI thread's
// idle work hands it to the command thread).
void set_pending_command_script(const std::string &path);
void start_pending_command_script();
// The script has run to its end (for tests and the program's own use).
bool command_script_done();
void command_script_finished();
