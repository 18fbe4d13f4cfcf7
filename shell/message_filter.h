// Key, activation and mouse messages pass through here before they reach a
// window: the keyboard accelerators, the stop key of a running simulation,
// the special windows that see keys first, and the application focus that
// follows window activation. At idle time maintain() does on the UI thread
// what other threads asked for.
#pragma once

#include <vector>

#include "winapi/winapi.h"

// What a key does as an accelerator.
struct Accelerator {
    int command;     // a main-menu command to post (0 none)
    int tool;        // 1..10: run that tool of the tool set (0 none)
    int tab_step;    // Tab: 1 next window of the kind, 0 with group 1 the next group
    bool tab;
};
// Control held (Alt not) and no application screen up: the accelerator of
// key (the window layer's key code), else all zero.
Accelerator accelerator_for(WPARAM key, bool control, bool alt, bool shift, bool app_screen);

// Brings a group of the container's windows to the front and focuses its
// front window: 3 the tool windows (hidden ones shown again), 2 the
// panels and other windows, any other value the sketch windows. 1 when a
// window came up, 0 when the group has none.
int _pop_window_group(int group);

// The application's message handling (the window layer's process_message).
LRESULT inline_process_message(WinMessage *message);
// Step of that handling for a key down: runs the key's accelerator (a
// command posted, a tool run, Tab to the next window); true when it had one.
bool take_accelerator(WinMessage *message);
// What Control and a digit run: the n-th tool (from 0) of the row the tools
// window shows, Shift passed on.
void set_tool_key_runner(int (*run)(int n, bool shift));

// A filter a special window gets keyboard messages through; non-zero
// takes the message. Null: the window layer's dialog-message test.
typedef int (*Special_filter)(HWND window, const WinMessage *message);
void add_special_window(HWND window, Special_filter filter, bool at_front);
void remove_special_window(HWND window);
int special_window_count();

// The idle work (UI thread), and the update pass that maintain and the
// main window's wake-up messages run.
void maintain();
int mainthread_update();

// A model the system asks the program to open: 0 while work is under way
// (asked again later), else 1.
int kestro_open_model_file(const char *name);

// The application focus: the top-level window inside the container that
// has it, and its kind (0 none, 1 sketch, 2 other, 3 tool window).
HWND focus_window();
int focus_kind();
// The output-tool windows (tool wrappers) in the container, front first.
std::vector<HWND> output_tool_windows();
// Makes window (or, for none, a chosen one) the focus window; a nonzero
// step moves to the next window of the kind.
int set_window_focus(HWND window, int step, int group);
// The main window is going: nothing is focused any more.
void forget_focus();
