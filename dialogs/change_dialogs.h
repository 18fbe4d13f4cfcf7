// The constant-change dialog (template 152: every constant with its value,
// one edited at a time over its row, the value going into the
// modification level at once) and the lookup-change chooser (template 230:
// the lookup elements, each opened in the lookup editor).
#pragma once

#include <stdint.h>

#include "winapi/winapi.h"

// Lists the constants (symbol 0: all; else that symbol's elements); the
// dialog's result, 0 when the symbol has none that can be changed.
int _get_cnst_changes(uint32_t symbol);
// Lists the lookups (symbol 0: all); 0 during a game.
int _get_tab_changes(uint32_t symbol);

// The open dialogs (null when not open), for the window tests.
HWND constant_dialog_window();
HWND lookup_chooser_window();

