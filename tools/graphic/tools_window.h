// The tools window: a column of buttons, one per tool of the current row of
// the tool set, through which the user opens output tools for the
// workbench variable. A button takes two cells of the column; the
// button under the mouse is raised, the pressed one sunk, and a release on
// the pressed button runs its tool.
#pragma once

#include "shell/main_window.h"  // tools_window_right

#include "shell/toolset_file.h"
#include "winapi/winapi.h"

// 2331 (8) a Control-click or right-click on a tool; 2334 (8) a Shift-click;
// 2335 (8) the empty model is active; 2336 (6, "%s") an entry that is neither
// a tool nor a custom graph of the model
constexpr int MSG_TOOL_CONTROL_CLICK = 2331;
constexpr int MSG_TOOL_SHIFT_CLICK = 2334;
constexpr int MSG_TOOL_EMPTY_MODEL = 2335;
constexpr int MSG_TOOL_NOT_AVAILABLE = 2336;

// Buttons are this wide and high; a cell is the button's width and half its
// height, rounded up.
constexpr int TOOL_BUTTON_WIDTH = 124, TOOL_BUTTON_HEIGHT = 22;
inline int tools_cell_height(int button_height) { return (button_height - 1) / 2 + 1; }

// The hit code of (x, y) in a column client_width x client_height showing
// the row of the set: 0 nothing, 3 + cell for the tool whose first cell
// that is (its second cell hits it too), 1 and 2 the two halves of the
// bottom end area.
int tools_hit(const Tool_set &set, int row, int client_width, int client_height, int x, int y);
// The row shown after row when stepping forward (step 1) or back (-1)
// through the rows that hold a tool, wrapping round; row itself when no
// other row holds one.
int tools_step_row(const Tool_set &set, int row, int step);
// The entry of the set at a hit code of the row, or null.
const Tool_entry *tools_entry(const Tool_set &set, int row, int hit);
// Runs the tool: control or shift only report; the empty model reports; a
// graph or runs compare opens its window. 1 when the tool ran.
int atool_action(const Tool_entry &entry, bool control, bool shift);
// Runs the tool of the tools window's set with that name (compared without
// regard to case); 0 when there is none or it did not run.
int run_tool_named(const char *name);
// The n-th tool (from 0) of a row of the set, counting tools as the window
// draws them; null when the row holds fewer.
const Tool_entry *tools_nth_in_row(const Tool_set &set, int row, int n);
// Runs the n-th tool of the row the tools window shows (the keyboard's
// Control+1 to Control+0), Shift passed on; 0 when there is none or it did not run.
int run_tool_of_row(int n, bool shift);
// The window the tool of the entry of that title last opened in a wrapper
// of its own, while it is open; null otherwise.
HWND tool_entry_window(const char *title);

// The tools window in the parent (the container), showing the built-in
// tool set's first row; the two halves of its end area step back and
// forward through the rows. Null when it cannot be made.
HWND open_tools_window(HWND parent, int x, int y);
// The row of the tool set the tools window shows.
int tools_window_row();
LRESULT tools_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
