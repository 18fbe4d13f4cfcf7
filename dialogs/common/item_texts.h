// The text of one item of a dialog's list box or combo box's list, read
// with room for all of it (the length asked first), so that no item is cut
// short or overruns a fixed buffer.
#pragma once

#include <string>

#include "winapi/winapi.h"

// Empty when the control has no item at that index.
std::string list_item_text(HWND dialog, int id, int index);
std::string combo_item_text(HWND dialog, int id, int index);
