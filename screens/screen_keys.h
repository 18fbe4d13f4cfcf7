// Which screen object a key runs: the characters of text-menu entries and
// buttons (their value texts, where "\013" is Return and "\027" Escape),
// and the keys an edit box of the screen passes on to the screen. Plain
// functions, no window.
#pragma once

#include <stdint.h>

#include "screens/custom_screen.h"

// The first object not hidden that character c runs: an ANYKEY object
// (when any_key is set), or a TEXTMENU or BUTTON whose value text holds c.
// 0 when none.
uint32_t object_for_char(CustomScreen *screen, int c, bool any_key);

// The character a key pressed in one of the screen's edit boxes stands for
// when it is meant for the screen: Return, Escape, and a letter or digit
// with Alt held (in lower case without Shift). 0 for a key the box keeps.
// key is the window layer's key code.
int edit_box_key_char(uintptr_t key, bool alt, bool shift);
