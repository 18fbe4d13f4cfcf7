// The subscript panel: one tab per primary subscript range of the current
// model, each showing which of the range's elements the output tools show.
// Small ranges get a plain list; large ones an editor that adds and drops
// elements, with the range's sub-ranges as shortcuts. Made once, hidden
// when closed.
#pragma once

#include <string>
#include <vector>

#include "dialogs/subscript_selection.h"
#include "winapi/winapi.h"

enum {
    SUBSCRIPT_TEMPLATE = 249, SUB_SMALL_PAGE = 224, SUB_SMALL_POPUP = 225, SUB_LARGE_PAGE = 173,
    SUB_LARGE_POPUP = 174,
};

struct Subscript_panel_state {
    HWND dialog = nullptr;
    HWND page = nullptr;
    bool shown = false;
    Block_slot model = nullptr;            // whose table the panel shows
    std::vector<Subscript_entry> table;    // one entry per tab
};
extern Subscript_panel_state Subscript_panel;

// -1 destroys; 0 makes the panel hidden; other states make it when needed
// and show it (x of -1: the position is left alone).
void subscript_startup(int state, int x, int y, int w, int h);
// The model's table made again (default_first: a range with nothing
// selected gets its first element); the panel's tabs follow.
void _set_subscript_list(Block_slot model, int default_first);
// After another model became current: the table is made again from it
// and, when the panel exists, its page and tabs are made anew. Nothing
// while an application screen is up.
void _subscript_restart();
// Shows the page of range index; a non-zero view is kept with the range
// first (1 the large editor, 2 the small list).
void change_subscript_selection(HWND panel, int index, int view);
// After the selection changed elsewhere (a command, a popup, a range
// dragged on a graph): the panel, when it shows the model, shows it as it
// now stands: every tab's count and the page of the range shown.
void panel_shows_selection(Block_slot model);
// The popup of the primary range at index of the model's table: the small
// list below 13 elements, else the large editor, modal over the window in
// front; each shows the other kind by its switch button. 0 (message 1749)
// when index names no range. The panel then shows the new selection.
int _subscripts_popup(Block_slot model, int index);
// The command SPECIAL>SUBSCRIPT: the selection the words give, or the
// questions they ask (a pick of the range titled with the prompt, then its
// popup; the popup of the range named).
void _custom_select_subscripts(Block_slot model, const std::vector<std::string> &words);
LRESULT subscript_proc(HWND panel, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT small_sub_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT large_sub_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
