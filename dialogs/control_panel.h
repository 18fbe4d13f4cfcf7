// The control panel: the modeless window in which the user chooses what the
// output tools show (the variable, the time axis, the scaling, the runs and
// the user's tool pages). One tab per page; each page is a child dialog
// with its own procedure. The panel is made once, hidden when closed, and
// reopens on the page last shown.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "winapi/winapi.h"

// One row per page, in tab order.
struct Control_def {
    int title_id;     // text of the tab
    int template_id;  // the page's dialog template
    WNDPROC page_proc;
};
constexpr int CONTROL_PAGES = 5;
extern const Control_def Control_pages[CONTROL_PAGES];

enum {
    CONTROL_TEMPLATE = 155, PAGE_VARIABLE = 243, PAGE_TIME_AXIS = 234, PAGE_SCALING = 197, PAGE_RUNS = 158,
    PAGE_USER = 172,
};
enum { PANEL_DOCK = 466, PANEL_GRIP = 467, PANEL_TABS = 468, PANEL_SAVE = 487, PANEL_CLOSE = 492 };

// The panel's window state.
struct Panel_state {
    HWND dialog = nullptr;   // the panel, null while it does not exist
    HWND page = nullptr;     // the page shown
    int subdialog = 0;       // template of the page shown
    bool shown = false;      // the panel is shown (not hidden)
    // -1 the page shown is not active, 0 active and current, 1 what it
    // shows changed: it rebuilds at its next activation.
    signed char changed = -1;
    // The window size that shows every page whole (0 before it is known):
    // a place read back from an older, smaller panel is widened to it.
    int whole_w = 0, whole_h = 0;
};
extern Panel_state Panel;

// -1 destroys the panel; 0 makes it hidden; any other state makes it when
// needed and shows it. x of -1 leaves the position alone, else the panel
// goes to x, y with size w, h.
void control_startup(int state, int x, int y, int w, int h);
LRESULT control_proc(HWND panel, UINT message, WPARAM wparam, LPARAM lparam);
// Shows page (0..4); post also moves the tab strip's selection.
void change_control_selection(HWND panel, int page, int post);
void control_resize_handler(HWND panel);
// Scrolls the children of window by 20-pixel units (bar 0 across, 1 down);
// the new position.
int dialog_scroll_handler(HWND window, int bar, int code, int position);

// The pages' procedures.
LRESULT variable_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT globals_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT scaling_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT runs_sel_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT user_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
// The user tools the user-tools page lists and runs: the current model's
// custom graphs, given by the output tools (null: none).
struct User_tool_hooks {
    std::vector<std::string> (*names)() = nullptr;
    int (*run)(const char *name) = nullptr;  // the number shown
    int (*reorder)() = nullptr;               // 1 when the order changed
};
extern User_tool_hooks g_user_tools;
// The user-tools page lists the tools again: count -1 only marks the page
// changed (refilled when it is next activated) and greys the list.
void _fill_user_tool_list(int count);
// Where the user-tools page's controls go in a page of width by height:
// the run button at the bottom left with the menu box above it, copy
// centred and order at the right on the bottom row; new, edit and delete
// on the row above in the same manner; the list fills the rest with a
// margin of 4. sizes gives each control's width and height.
struct Child_place {
    int id, x, y, width, height;
};
std::vector<Child_place> user_page_layout(int width, int height, const std::map<int, std::pair<int, int>> &sizes);

// The modal variable pick: title (null: none), a pattern offered at the
// start (null: the last one applied), a type code (0 none; negative: that
// type exactly; a group's members are picked from), all (0 leaves out
// what the listing option hides), flags (1 a subscript part allowed, 2
// patterns list subscript ranges too) and a starting name (null: none).
// false when cancelled; else the name chosen, quoted as a variable name.
bool _get_one_var(const char *title, const char *pattern, int type, int all, int flags, const char *initial,
                  std::string *chosen);

// Refreshes from outside. A page that does not show is marked stale and
// rebuilds when it is next activated.
// The variable list of the variable page; null names mark it stale.
void _set_var_list(const std::vector<std::string> *names, int reset_type);
// The loaded runs of the runs page in order, the first shown of them
// selected; count -1 marks the lists stale.
void _set_run_list(const std::vector<std::string> &names, int count, int shown);
// Refills the available runs when the runs page shows; 1 when it did.
int _reset_avail_runlist();
// The time axis page shown again from the model's axis (snap: first
// snap the times to the markers).
void _show_globals(int snap);

// Registers the scaler's window class (once).
void register_scaler_class();

// What a page does with the messages every page gets.
struct Page_handlers {
    void (*init)(HWND page);
    void (*activate)(HWND page, bool active);  // null: activation is ignored
    void (*command)(HWND page, int id, int code);
    HWND *tracked;                             // the page, forgotten when it goes
    void (*resize)(HWND page) = nullptr;       // lays the page out on WM_SIZE
};
// The common page procedure: the handlers run under a recovery point;
// scroll bars scroll the page's children; the rest goes to the default
// procedure.
LRESULT page_message(const Page_handlers &h, HWND page, UINT message, WPARAM wparam, LPARAM lparam);
// The refresh of a page activated while stale.
inline bool page_is_stale(bool active) { return active && Panel.changed > 0; }

// What the control panel and the subscript panel share: the layout of a
// panel with a tab strip over its page and a row of controls along the
// bottom (the docking box first, then row), the strip with its tab titles,
// a tab's new text, the size grip and the docking box's toggle.
void tabbed_panel_layout(HWND panel, HWND page, const int *row, int row_count);
HWND make_tab_strip(HWND panel, const std::vector<std::string> &titles);
void set_tab_text(HWND panel, int index, const std::string &text);
void make_size_grip(HWND panel);
void toggle_docking(HWND panel, unsigned char bit);

// What a tabbed panel does with its messages; the common procedure below
// routes them (a tab click arrives as tab_chosen, activation is passed on
// to the page shown, the close box hides through the close button).
struct Panel_handlers {
    void (*init)(HWND panel);
    void (*layout)(HWND panel);
    void (*tab_chosen)(HWND panel, int index);
    void (*command)(HWND panel, int id);
    HWND (*page)();
};
LRESULT tabbed_panel_message(const Panel_handlers &h, HWND panel, UINT message, WPARAM wparam, LPARAM lparam);

// Opening, showing and destroying a tabbed panel (the state as for
// control_startup); the panel is made once and hidden, not destroyed, when
// the user closes it.
struct Panel_window {
    HWND *dialog, *page;
    bool *shown;
    int template_id;
    WNDPROC proc;
    void (*layout)(HWND panel);
    int row;   // 0 the control panel, 1 the subscript panel: where it first opens
};
void panel_startup(const Panel_window &p, int state, int x, int y, int w, int h);
// The buttons every tabbed panel has: save the options, close (hide) and
// the docking box (its bit of the first docking byte). true when id was one.
bool panel_common_command(HWND panel, int id, bool *shown, unsigned char dock_bit);

// A child's rectangle in its dialog's client coordinates (all 0 and a null
// *child when the dialog has no such control), and a move of it.
RECT child_rect(HWND dialog, int id, HWND *child);
void place_child(HWND dialog, int id, int x, int y, int w, int h);
int child_width(HWND dialog, int id);
int child_height(HWND dialog, int id);

// Small helpers shared by the pages.
std::string dlg_text(HWND dialog, int id);
void set_dlg_text_quiet(HWND dialog, int id, const std::string &text, bool *quiet);

// After the main window exists, with the settings loaded: the control and
// subscript panels made again where they were when the program last ended
// (shown if they showed); their positions are written with the options.
void restore_control_panel();
// Where a remembered panel is: row 0 the control panel, 1 the subscript panel.
bool panel_window_position(int row, int *visible, int *x, int *y, int *w, int *h);
// The panels shown come in front of the windows of the container (after a
// diagram opened by itself, as the model's own at start-up).
void raise_shown_panels();
