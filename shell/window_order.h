// The order in which the container's windows stand over one another. The
// first ScreenOpt2 byte of the options holds the window-group bits: 1 keeps
// the control panel over the tool windows, 2 the subscript dialog, and 4
// (window groups, on from the start) keeps every diagram behind the other
// windows, so that graphs, tables, the console, the Selection window and the
// panels stay over the diagrams whatever brings a diagram forward. An open
// game window stays over them all.
#pragma once

#include <vector>

#include "winapi/winapi.h"

enum : unsigned char { GROUP_CONTROL_PANEL = 1, GROUP_SUBSCRIPT_DIALOG = 2, GROUP_WINDOWS = 4 };
// The kinds of the container's windows (the focus kinds).
enum { KIND_NONE = 0, KIND_SKETCH = 1, KIND_OTHER = 2, KIND_TOOL = 3 };
// The kind of a window of the container: a diagram, a tool window (an
// output tool's wrapper), or another window (a panel, the console, the
// Selection window, the game window).
int window_kind(HWND window);

// What the rules see of the container's windows.
struct Stacked_child {
    HWND window = nullptr;
    bool sketch = false;   // a diagram (sketch) window
    bool visible = false;
};
struct Stacking {
    std::vector<Stacked_child> children;  // the container's windows, front first
    unsigned char groups = 0;             // the window-group bits
    HWND control = nullptr, subscript = nullptr, game = nullptr;  // null: not made
};

// Where a window of each kind goes: the window it goes just behind, or null
// for the top. A tool window goes behind the hindmost of the shown control
// panel (bit 1), the shown subscript dialog (bit 2) and the game window; a
// diagram behind the last window that is not a diagram, shown or hidden
// (bit 4), or else as a tool window does, the game window counted only when
// shown; a panel or other window behind the game window, or else the
// control panel behind a shown subscript dialog unless bit 1 is set and any
// other window behind the shown control panel unless bit 2 is set, the top
// where the window to go behind is gone, or hidden while this one shows.
HWND tool_window_behind(const Stacking &s);
HWND build_window_behind(const Stacking &s, HWND window);
HWND control_window_behind(const Stacking &s, HWND window);

// What the rules see now.
Stacking stacking_now();
// The window-group bits are set, on the diagrams' bit alone (4) when
// diagrams_only.
bool window_groups_on(bool diagrams_only);

// A window of the container placed by the rule of its kind, its place and
// size kept, where the rule names a window for it to go behind (the top is
// where the raise that came first put it). brought_forward: the window
// manager or a raise brought it forward, a click on it or in it: then only
// while a window-group bit is set, and only a diagram or a panel, which the
// user's click does not lift over the windows it stays under.
void place_by_kind(HWND top, bool brought_forward);
