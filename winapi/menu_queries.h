// Questions about a menu's items: how many there are, and the command of
// the item at a position.
#pragma once

#include "winapi/winapi.h"

// The number of items of a menu, -1 for no menu.
int KestroGetMenuItemCount(HMENU menu);
// The command of the item at a position: 0 a separator, -1 a submenu or no item.
int KestroGetMenuItemID(HMENU menu, int position);
