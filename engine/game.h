// Gaming: a model played in turns. The players set the game variables in
// the modification level; each turn runs the model on from the current time
// to the next game time and adds the turn to the game's run data file. A
// game can be backed up by a turn, and game files (changes files with time
// lines) play several turns.
#pragma once

#include "engine/engine.h"

// Numbered messages (level 8):
//   618  no game under way; 620 a turn failed; 621 a game with delays
//        cannot be backed up; 622 the back-up failed
//   2003-2007 the game decisions file (run not opened, not a run, counts
//        differ, output not created, no game variable)
enum : int {
    MSG_GAME_NONE = 618,
    MSG_GAME_TURN_FAILED = 620,
    MSG_GAME_DELAYS = 621,
    MSG_GAME_BACKUP_FAILED = 622,
    MSG_DECISIONS_OPEN = 2003,
    MSG_DECISIONS_LOCK = 2004,
    MSG_DECISIONS_COUNTS = 2005,
    MSG_DECISIONS_CREATE = 2006,
    MSG_DECISIONS_NONE = 2007,
};

// Length of a turn (the game interval).
extern float game_interval;
// The run request the turns use (its run name is the game's run file).
extern RunRequest *game_request;

// Chooses a game on the current model: the modification level it plays in
// (the standing one when request starts from the working values and they
// are the current model's, else a fresh copy of the model's values) and the
// turn length; nothing is written. 1, or 0 when the model cannot be played.
int choose_game(RunRequest *request);
// The chosen game's first run: its file holds the initial state. 1, or 0
// after message 620 (the game has ended).
int first_game_run();
// Both: a game chosen and its file started.
int start_game(RunRequest *request);
// Takes up the game kept in request's run file; 1, or 0 when the file
// holds no game of this model.
int continue_game(RunRequest *request);
int _play_a_turn(int quiet, int advance);
void _end_game();
void _setup_gaming_dialog();
// Backs up to the time in time_text ("%g"), or one turn when null.
int _backup_game(const char *time_text);
int _restart_game(const char *name, int from_run_set_up);
// The delay records of the game's run file put into the run's records
// before a turn; 1, or 0 when they cannot be read.
int read_game_delays(const char *file);
// Reads game files (changes files with time lines) into the game: each
// future time line plays a turn to that time, up to time_limit.
int play_game_file(const char *list, double time_limit);
// Writes the game variables' values in the level (with a template: the
// template's lines, each name given its value). 1, or 0 after an error.
int _hold_game_vars(const char *path, const char *template_path);
// Writes the decisions of a game run as a game file.
int _write_game_decisions(const char *run_name, const char *output_name);
