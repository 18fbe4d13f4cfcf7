// The selection window: a text window that records the workbench variable
// each time it changes, one line per change, so the user sees the
// variables picked in the sketch, the control panel and the tools. It
// opens on the variable picked at the time.
//
// Messages: 2106 the window's title.
#pragma once

#include <string>

#include "shell/window_positions.h"
#include "winapi/winapi.h"

// An open window comes to the front; otherwise with open set it is made,
// at the place given (-1: the place it had last, or the text windows'
// default).
int select_window(int open, int x, int y, int width, int height);
// The window's close routine: the place is kept for the next opening.
void close_selection_window();
bool selection_window_open();
// The open window's place for the settings (visible 1, its frame's corner
// in the work area, the text pane's size); false when it is not open.
bool selection_window_position(Window_pos *out);
// The text pane of the open window, or null.
HWND selection_text_window();
// Called when the workbench variable changed: its text is appended.
void selection_window_note(const std::string &text);
