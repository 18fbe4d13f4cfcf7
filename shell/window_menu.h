// The program's list of open sketch windows (build windows) kept in the
// Windows menu: each window's entry carries its title and gives it the
// focus; the windows beyond ten are reached through a chooser, and the
// output-tool windows through a chooser of their own.
//
// Messages: 2300 the output-window chooser's title; 2301 (8) no output
// window is open; 2302 the build-window chooser's title.
#pragma once

#include "shell/build_windows.h"
#include "winapi/winapi.h"

constexpr int OUTPUT_WINDOWS_COMMAND = 578;

// The program's list (titles read from the windows).
Build_windows *program_build_windows();
// Adds a sketch frame to the Windows menu, or refreshes its entry after a
// title change; its command id.
int add_build_window(HWND frame);
// Takes a closing sketch frame out; 1 when it was listed.
int remove_build_window(HWND frame);
// Commands 552 to 562 and 578: 1 when a window received the focus.
int buildwin_from_menu(int command);
