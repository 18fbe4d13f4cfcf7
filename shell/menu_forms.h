// The main menu's two forms: while a tool window has the focus its Edit
// menu is the tool window's own (menu 94: copy, print, export as a
// picture, keep, export, close), whose commands go to that window; with
// any other window focused, or none, the standard Edit menu of the bar
// stands, its window commands greyed.
#pragma once

#include "winapi/winapi.h"

// The bar as loaded: its Edit menu is remembered as the standard one.
void remember_standard_menu(HMENU bar);
// The tool window form (menu 94 in the Edit menu's place).
void add_tool_menu();
// The standard form.
void _revert_standard_menu();
// True while the tool window form stands.
bool tool_menu_shown();
