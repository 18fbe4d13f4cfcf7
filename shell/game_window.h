// The game window and the game command: a game is started on the current
// model as the model's run set-up runs it (integration method, data and
// changes files, save list, streaming, payoff: the run Simulate makes), its
// first state written to the run named in the toolbar, or, after
// GAME>RELOAD, the game that run file keeps goes on; it is then played in
// turns from the window: the game variables are listed with their
// values, a chosen one is edited and set, the next turn runs to the time
// typed, a game can be backed up and game files played. Moves run on the
// worker; the window's buttons wait while one runs.
//
// Messages: 623 (8, "%s") a typed value is no number; 626 (question) take a
// typed value before choosing another; 627 the back-up time asked; 628 the
// game file asked; 629 (8, "%g") the next turn must end after the time
// shown; 2134 (question) end the game under way before another run; 3935
// (8) the model has no game variable.
#pragma once

#include <string>
#include <vector>

#include "winapi/winapi.h"

// The game command: ends a game under way when the user agrees, starts a
// game written to run_file (or takes up the one it keeps) and opens the
// window. from_level: the game starts from the working values the user set
// (Simulate would start from them). 1 started, 0 not (a failure is
// reported).
int start_game_command(const std::string &run_file, bool from_level);
// Whether the current model has a game variable to play; false after
// 3935 when it has none (asked before the game's run name is).
bool model_has_game_variable();
// Before any other run while a game is under way: asks (2134) and ends the
// game on yes; the window comes to the front on no. 1 to go on.
int end_game_for_run();
// One turn of the game under way, as long as the turn length (the
// toolbar's game move); 0 with message 618 when no game is under way.
int advance_game_turn();
// The game under way goes back one turn's length (the toolbar's back
// move); 0 with message 618 when no game is under way.
int back_game_turn();
// Ends the game and closes its window.
void end_game_and_window();
// After a move made outside the window (a command string's turn, back-up
// or game file): the runs list shows the game's run as it stands and the
// window, when open, the game's time, values and buttons.
void game_moved_elsewhere();

// The window while it is open (tests drive it), else null.
HWND game_window();
// True while a move started from the window runs.
bool game_move_running();

// The list lines: "%s=%g" for every element of every game variable.
std::vector<std::string> game_list_lines();
// A time typed for the next turn: true when it reads as a number later
// than now (into *target).
bool game_target_time(const std::string &text, float now, float *target);
