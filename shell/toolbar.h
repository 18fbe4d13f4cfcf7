// The toolbar: a child window along the top of the main window with the
// buttons that set up, run and tune simulations, the run-name field, and
// the button drawing every push button of the program shares. Its commands
// run on the worker thread; a command that arrives while background work
// runs is dropped.
//
// Messages: the tooltips 2238 to 2280, the label 2274, 2283 (8) a run name
// is needed, 2291 the title of the run file's dialog, 2292 the tip that a
// run file of the typed name exists.
#pragma once

#include <string>

#include "shell/toolbar_layout.h"
#include "winapi/winapi.h"
#include "winapi/winapi_gdi.h"

// Registers the class "Kestro_toolbar" and makes the toolbar over the top
// of parent; it becomes the active toolbar. Null when it cannot be made.
HWND create_toolbar(HWND parent);
HWND active_toolbar();
LRESULT vtoolbar_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Switches the active toolbar to a layout (TB_LEAVE, TB_NORMAL, TB_SETUP,
// TB_GAMING, TB_LIVE).
void vtb_setmenu(int mode);
int toolbar_mode();
// The rows the active toolbar shows now (for tests and tooltips).
std::vector<int> toolbar_shown_rows();
const Toolbar_button *toolbar_rows();
// The run-name and data-name fields of the active toolbar.
HWND toolbar_run_name_field();
HWND toolbar_data_name_field();
// Writes a field without the toolbar hearing of it as a change.
void set_toolbar_field(HWND field, const std::string &text);

// direction >= 1 shows the model's run name in the field; 0 stores the
// field as the model's run name; -1 the same, requiring a name (message
// 2283). 1 done, 0 refused.
int get_set_tbrunname(int direction);
// The rows shown again after the run set-up changed (a payoff file set
// while the set-up shows brings its button). Callable from any thread.
void toolbar_set_up_changed();
// Runs a toolbar command on the worker thread; dropped while background
// work runs. 1 handed over.
int do_toolbar_menu(int command);
// The command itself (the worker's body; callable directly off the UI
// thread).
int toolbar_command(int command);

// The edit fields (toolbar_fields.cpp). The key filter the fields are
// registered with: 1 when it took the key.
int tbed_first(HWND window, const WinMessage *message);
// Posts what a key asks for: 0 the set-up (unless in set-up or a game), 1
// a run (a game move while gaming), 3 live simulation entered or left.
int initiate_toolbar_sim(int kind);
// A notification of the run-name field (EN_CHANGE, EN_KILLFOCUS).
void run_name_notice(int code);
// The run file chosen with the file dialog goes into the run-name field; 1
// when one was chosen.
int choose_run_file();
// In live simulation: the run file chosen becomes the one the live runs
// write, and the model is re-run into it. 1 when one was chosen.
int choose_live_run();
// Toolbar commands 649 (put back the active slider's value) and 650 (put
// back every constant) on the current model's sketch window.
int toolbar_slider_command(int command);
// The run name of a run file: relative to the model's folder, without its
// ending.
std::string run_name_of_file(const std::string &path);

// Fills a rectangle with a solid colour.
void fill_solid(HDC dc, int x, int y, int width, int height, COLORREF colour);

// A button face for vbutton_draw.
struct ButtonFace {
    const char *text = nullptr;   // text kinds
    HBITMAP strip = nullptr;      // image kinds
    int strip_x = 0, strip_y = 0;
    HDC memory = nullptr;         // a memory context holding the strip
    HFONT font = nullptr;
    int inset_x = 2, inset_y = 2;
    int preparation = 0;          // 0 none, 1 colours, 2 also fill, 3 also its own memory context
    int content = 1;              // 1 centred text, 2 left, 3 right, 4 strip image, 5 whole bitmap, 6 colour
    COLORREF colour = 0;
};
// state > 0 pressed, 0 raised, < 0 flat.
void vbutton_draw(HDC dc, int x, int y, int width, int height, int state, const ButtonFace &face);
