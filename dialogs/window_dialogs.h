// Dialogs, menus and message boxes on real windows: templates and menu
// records of the language file built through the window layer, the modal
// dialog run, and the window side of the message boxes, questions and
// entry dialogs (installed as the dialog hooks).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "shell/dialog_template.h"
#include "winapi/winapi.h"

// The dialog base units templates are converted with: measured from the
// dialog font on first use (and again after units of zero are set), 7 by
// 16 when it cannot be measured.
void set_dialog_units(Dialog_units units);
Dialog_units current_dialog_units();

// A dialog from template number (or from record, which is freed) in the
// window layer's mode: -1 a page, 0 or 1 modeless, 2 modal (run it with
// vwin_dialog_box). Null when the template is missing or unsound.
HWND vr_create_dialog(HINSTANCE instance, int template_number, HWND parent, WNDPROC procedure, int mode,
                      void *record);

// A modeless dialog inside the container window; the procedure gets
// WM_INITDIALOG.
HWND create_dialog(int template_number, WNDPROC procedure, int modeless);

// A menu (a menu bar when menu_bar is non-zero) from a menu record; null
// when there is no such record or nothing of it is shown.
HMENU v_load_menu(int template_number, int menu_bar);

// The owner of a modal dialog: the given one, else the innermost modal
// dialog of the program shown, else the custom-screen window while screens
// are up, else the main window (its container window).
HWND get_under_window(HWND owner);

// Runs template number as a modal dialog; the value it ended with, 0 when
// the template cannot be built. A non-zero subdialog_count gives it a table
// of that many sub-dialog slots (see current_subdialogs).
int dialog_box(int template_number, HWND owner, WNDPROC procedure, int subdialog_count);
HWND *current_subdialogs();

// A page dialog inside parent into *slot (the one there before is
// destroyed); the procedure gets WM_INITDIALOG.
void create_subdialog(HINSTANCE instance, int template_number, WNDPROC procedure, HWND parent, HWND *slot);
void delete_subdialog(HWND *slot);
// The same inside page page_index of a tab strip, at the page's top left.
void create_tab_page(int template_number, WNDPROC procedure, HWND tabs, int page_index, HWND *slot);

// The client size in pixels a template gives its dialog; false when the
// template is missing or unsound.
bool template_client_size(int template_number, int *width, int *height);

// The message box of a style over owner: the id of the button pressed.
int build_and_show_message_box(HWND owner, const char *text, const char *caption, unsigned style);

// Places a dialog's frame (with the window manager's title bar and borders)
// centred over a point of the screen, inside the main window's frame when it
// fits there, else inside the screen.
void place_dialog_over_point(HWND dialog, POINT at);
// The same centred over the window that owns the dialog.
void place_dialog_over_owner(HWND dialog);
// Modal dialogs run from now on open with their frame's top left corner at
// a point of the screen (a 0 coordinate counts as 1), kept on the screen,
// instead of centred over their owner (a dialog may still place itself as
// it starts); null goes back to centring.
void set_target_dialog_pos(const POINT *at);
// Places a modeless window of the program (the game window, the reality
// check) in the top-right corner of the main window's area below its
// toolbar, on the screen (frame_below_toolbar); a window shortened to fit
// lays itself out again when its size changes.
void place_below_toolbar(HWND dialog);
// The same for a window just made and shown, and again once the window
// manager has put its frame round it.
void open_below_toolbar(HWND dialog);

// Fits a dialog to the screen and, with new units, rescales its children.
// The font handle is not yet available here: returns 1 when the dialog may
// be shown, 0 when it was ended.
int validate_dialogsize(HWND dialog, int mode);
// Moves the shown controls below hidden ones up over the band these leave
// empty, and shortens the dialog's client area by as much (kept when the
// window manager frames it later). Called before the dialog shows, it
// opens at its closed-up size.
void close_up_hidden_controls(HWND dialog);
// Rescales every child (recursively) from the old to the new units.
void _set_dialog_font(HWND window, HFONT font, int old_wu, int old_hu, int new_wu, int new_hu);

// The shared procedures of the entry dialogs and message boxes; what they
// leave is handled as by any window (texts, keys).
LRESULT user_text_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT user_list_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void manage_user_list_geometry(HWND dialog);

// A plain information dialog (the about box is template 246) shown until
// OK; empty_proc fills the about box's version and credit lines.
int _kestro_message(int template_number);
LRESULT empty_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The filters as the system file dialog takes them: description and
// patterns ("*" when it has none), each ended by a NUL, the list ended by
// one more.
struct File_filter;
std::string file_filter_list(const std::vector<File_filter> &filters);

// The file-name dialog on the system's open or save dialog (by the
// request's mode), starting in its folder on its name and filter: false
// when cancelled. Only one file is chosen, also where several are allowed.
struct File_dialog_request;
struct File_dialog_answer;
bool choose_file_on_window(const File_dialog_request &request, File_dialog_answer *answer);

// Installs the window side of the dialog hooks (message boxes, list, text
// and password entry, file names).
void install_window_dialogs();
