// Questions about a menu's items: how many there are, the command of the
// item at a position, and its text.
#pragma once

#include <string>

#include "winapi/winapi.h"

// The number of items of a menu, -1 for no menu.
int KestroGetMenuItemCount(HMENU menu);
// The command of the item at a position: 0 a separator, -1 a submenu or no item.
int KestroGetMenuItemID(HMENU menu, int position);
// The text of the item at a position as the menu shows it (its key letter's
// "&" and any shown key included); empty for a separator, a submenu or no item.
std::string KestroGetMenuItemText(HMENU menu, int position);
