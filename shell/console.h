// The console: a window inside the container, titled with text 2237, that
// shows the message history of the log file and every low-level message
// reported while it is open. Its place is remembered ("Err History").
#pragma once

#include <string>
#include <vector>

#include "shell/window_positions.h"
#include "winapi/winapi.h"

constexpr int CONSOLE_LINE_MAX = 511;

// Brings an open console to the front; otherwise opens it where the
// remembered place says, each of x, y, width and height that is not -1
// changing that place first (relative to the container's client area).
HWND open_console(int open, int x, int y, int width, int height);
// The console goes; its place is kept for the next opening.
void close_console();
HWND console_window();
// Where the console is (or was last) relative to the container; false
// while it is not open.
bool console_position(Window_pos *out);
// The console's text so far.
std::string console_text();
// The lines of a log file as the console shows them (each cut to 511
// characters, line ends removed).
std::vector<std::string> log_lines(const std::string &path);
int register_console_class();
