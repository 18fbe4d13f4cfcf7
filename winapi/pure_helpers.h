// Decisions of the window layer that need no display: key translation,
// style mapping, menu labels, sorted insertion, pattern matching, code
// pages, dialog results and tab paging. Tests call them directly.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum Key_kind { KEY_SKIP = 0, KEY_ORDINARY = 1, KEY_SPECIAL = 2 };
// wx key code (and whether Control or Command is held) to the wParam of
// WM_KEYDOWN/WM_KEYUP (kind 0, 1); KEY_SKIP leaves the key to wx.
Key_kind translate_key(int wx_key, bool control_or_command, int kind, uintptr_t *wparam);

long get_wx_toplevel_style(uint32_t style);

long list_box_wx_style(uint32_t style);

// A menu label as wx reads it: "&" marks the mnemonic ("&&" a plain "&")
// and the text after a tab is the item's keyboard accelerator, which works
// as a click on the item. A key GTK cannot take as an accelerator (Tab with
// its modifiers) is left out of the label: the program's key table takes
// it, and GTK would only complain about it.
std::string menu_label(const char *text);

// Where a text goes in a sorted list: after every item it is >= to.
int sorted_insert_position(const std::vector<std::string> &items, const std::string &text);

// Whole-pattern match of a file name ('*' any run, '?' one character),
// letters compared without case.
bool file_pattern_match(const char *pattern, const char *name);

// The iconv name of a Windows code page (ISO-8859-1 for unknown pages).
const char *code_page_charset(unsigned code_page);

// Modal result of the dialog run: wx's OK/Cancel/Yes/No ids become IDOK,
// IDCANCEL, IDYES, IDNO; everything else is passed through.
int dialog_result(int wx_result);

// Copies text of n bytes into buffer of size bytes: the whole text and a NUL
// (result n) when it fits, else size - 1 bytes and a NUL (result size).
// Without a buffer the result is n.
int copy_text_out(const char *text, int n, int size, char *buffer);

// Tab paging: the widths of the labels, the client width and the selected
// page give the first page shown as a real tab and one past the last
// (end 0 = to the end). fits(first, end) is the fit test.
struct Tab_window {
    int first;
    int end;
};
int tabs_width(const std::vector<int> &label_widths, int lt_width, int gt_width, int first, int end);
Tab_window tab_window_for(const std::vector<int> &label_widths, int lt_width, int gt_width, int client_width,
                          int selection);

// A window's outer rectangle on the screen (frame included).
struct Screen_box {
    int x, y, width, height;
};
// The frame moved, not resized, so that it lies inside the area: not past
// its right or bottom edge, and not left of or above it (a frame larger than
// the area keeps its top-left corner at the area's).
Screen_box kept_inside(Screen_box frame, Screen_box area);
// The frame made no larger than the area, then kept inside it: a window
// larger than the area it belongs to is shrunk rather than left sticking
// out.
Screen_box fitted_inside(Screen_box frame, Screen_box area);
// Where a window of the container stands while the container's client area
// is width by height: at home (its box from the container's corner) when
// that fits. A window reaching past the right or bottom edge is cut there,
// keeping its corner, while 160 by 100 pixels of it (or all of a smaller
// one) still show; past that it is moved in. It never moves left of left
// (where the container's own windows along its left edge end), unless it
// is at home there, nor above the top.
Screen_box kept_in_container(Screen_box home, int width, int height, int left);
// Where to ask the window manager to put a frame's corner next, when it
// should stand at wanted and the request asked put it at actual. A manager
// may read a request as the place of the client area instead of the frame's,
// missing by the decoration (frame size less client size): the request then
// moves by the miss. A larger miss (the manager placed the frame by a rule
// of its own) asks for the wanted place again.
struct Screen_point {
    int x, y;
};
Screen_point place_request_after_miss(Screen_point wanted, Screen_point asked, Screen_point actual,
                                      int decoration_width, int decoration_height);
// A frame of the given size centred over the owner's rectangle, then kept
// inside the area.
Screen_box centred_over(int width, int height, Screen_box owner, Screen_box area);
// Where a file dialog opens over its owner: no larger than 860 by 640 nor
// than three quarters of the area each way, so that it can stand over a
// small owner (the toolkit's own size fills the screen and was kept in its
// top-left corner), centred over the owner and kept inside the area.
Screen_box file_dialog_place(Screen_box owner, Screen_box area);
// A frame put behind the frames listed in front of it, on a screen whose
// window manager raises a frame only to the top: the frames to raise, in
// order (indices into ahead, and ahead.size() for the frame itself), given
// each one's place in the stacking order (larger higher, -1 not on the
// screen). The frame first, then those in front in the order they stand, so
// that their order among themselves is kept; nothing when the frame or all
// of them are off the screen. The frame is raised even when it stands below
// them already: a raise the window manager has still to carry out (its
// activation's) would otherwise lift it over them afterwards.
std::vector<size_t> raises_to_stand_behind(const std::vector<int> &ahead, int own);
