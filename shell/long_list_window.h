// The long list window (class Kestro_longlist, class byte 10 of dialog
// templates): the list of the long list's data, drawing only the rows in
// view, found by typing, scrolled past the 32000 steps of a scroll bar,
// and, with style bit 0x2, put in a new order by dragging its items. Its
// parent hears of it through WM_COMMAND notifications.
#pragma once

#include <string>
#include <vector>

#include "shell/long_list_data.h"
#include "winapi/winapi.h"

// The list's own messages.
enum : UINT {
    LL_APPEND = 1075,       // lParam text
    LL_DELETE = 1076,       // wParam index
    LL_FIND = 1077,         // wParam start (-1 the top), lParam text: the first item beginning with it, or -1
    LL_FIND_NEXT = 1078,
    LL_COUNT = 1079,
    LL_GET_SELECTION = 1080,
    LL_GET_TEXT = 1081,     // wParam index, lParam buffer: the length, -1 for a bad index
    LL_GET_TEXT_LENGTH = 1082,
    LL_INSERT = 1083,       // wParam index, lParam text
    LL_RESET = 1084,        // every item removed, the window disabled
    LL_SET_SELECTION = 1085,  // wParam index (-1 none)
    LL_FILL = 1091,         // wParam count, lParam array of texts
    LL_GET_ORDER = 1092,    // lParam buffer of one 32-bit word per item: the number of items
    LL_ROW_Y = 1093,        // wParam index: the top of its row in pixels
};
// Notifications to the parent (high word of WM_COMMAND's wParam).
enum : int {
    LLN_CHOSEN = 1086,      // double click or Return
    LLN_KILL_FOCUS = 1087,
    LLN_SELECTION = 1088,
    LLN_SET_FOCUS = 1089,
};
// The style bit of a list whose items the user may drag into a new order.
constexpr uint32_t LLS_REORDER = 0x2;

// Registers the class (once); false when it cannot be.
bool register_longlist_class();
LRESULT longlist_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Posts WM_COMMAND with the control's id and the code to its parent.
void post_button_message(HWND control, int code);

// Filling and reading a long list from its parent's code.
void fill_longlist(HWND list, const std::vector<std::string> &texts);
std::string longlist_item(HWND list, int index);
// The long list's data (null for other windows); for tests and layout.
const Long_list *longlist_of(HWND list);
