// The toolbar's buttons without a window: the table of all 43 rows, the
// rows each mode shows (the payoff row only while a payoff file is set), the stretch of the run-name field, hit testing, the
// press and hover states of the mouse, and the integration-method label.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Toolbar_button {
    uint32_t tooltip;   // message number (flag bit 0); 0: an empty row
    uint32_t label;     // text rows: message number (flag bit 1), 0 none
    uint16_t kind;      // 0 empty, 2 edit field, 4 text button or label, >= 16 strip image at x offset kind
    int16_t command;    // -1 for a label
    int16_t x;
    int16_t width;      // height 22, top at y 2
    uint8_t flags;
};

enum : int { TOOLBAR_ROWS = 43, TOOLBAR_HEIGHT = 28, TOOLBAR_BUTTON_TOP = 2, TOOLBAR_BUTTON_HEIGHT = 22 };
enum : int { TB_KIND_EDIT = 2, TB_KIND_TEXT = 4, TB_KIND_IMAGE = 16 };
enum : int { TB_ROW_RUN_NAME = 9, TB_ROW_METHOD = 22, TB_ROW_GAME_TIME = 30, TB_ROW_DATA_NAME = 31,
             TB_ROW_PAYOFF = 42 };
// Layouts: -1 leave gaming and set-up (as 0), 0 normal, 1 simulation
// set-up, 2 gaming, 4 live simulation.
enum : int { TB_LEAVE = -1, TB_NORMAL = 0, TB_SETUP = 1, TB_GAMING = 2, TB_LIVE = 4 };
// Toolbar commands.
enum : int {
    TBC_SETUP = 629, TBC_RUN = 630, TBC_LEAVE = 631, TBC_GAME = 633, TBC_CHOOSE_RUN = 634, TBC_CONSTANTS = 635,
    TBC_LOOKUPS = 636, TBC_EDIT_FIELD = 637, TBC_GAME_MOVE = 638, TBC_GAME_BACK = 639, TBC_PLAUSITEST = 640, TBC_SENSITIVITY = 641, TBC_OPTIMISE = 642, TBC_METHOD = 643, TBC_ADD_DATA = 644,
    TBC_LIVE = 645, TBC_ADD_CHANGES = 646, TBC_WRITE_CHANGES = 647, TBC_LIVE_RESTART = 648,
    TBC_SLIDER_RESET = 649, TBC_SLIDERS_RESET = 650, TBC_LIVE_LOAD_RUN = 651, TBC_CLEAR_PAYOFF = 652,
};
// The main-menu command a toolbar command stands for (646 and 647), else 0.
int toolbar_menu_command(int command);

// The 43 rows every toolbar starts from. Row 42, the set-up's payoff
// button, is listed by the set-up layout alone (in the place of its empty
// row 7), so the other layouts are as they were.
const Toolbar_button *toolbar_total();
// How far a picture button's image stands inside its face: two pixels, and
// none on a button too narrow to show more than a sliver of it then (the
// run chooser, 9 pixels wide).
int toolbar_picture_inset(int width);
// The rows a layout lists, in order (empty rows included).
std::vector<int> toolbar_layout_rows(int mode, int override_mode);
// The rows shown: the listed rows that are not empty; the payoff row only
// when a payoff file is set (payoff not empty).
std::vector<int> toolbar_shown(const Toolbar_button *rows, int mode, int override_mode, const std::string &payoff);

// The payoff row's tip, naming the payoff file (message 4769), and the
// question its click asks before clearing it (4771).
std::string toolbar_payoff_tip(const std::string &payoff);
std::string toolbar_payoff_question(const std::string &payoff);

// Stretches the run-name field over the spare width of a client
// client_width wide (80 to 300 pixels) and moves the rows right of it;
// the change of its width.
int toolbar_fit(Toolbar_button *rows, int client_width);

// index + 2 of the shown row under (x, y), 0 for none.
int toolbar_hit(const Toolbar_button *rows, const std::vector<int> &shown, int x, int y);

// The mouse on the buttons: pressed is 0, index + 2 while down inside, its
// negation outside, -1 disabled; hover 0, index + 2, or 1 while a clicked
// command is handed over.
struct Toolbar_mouse {
    int pressed = 0;
    int hover = 0;
};
// A press on hit; true when it starts pressing (edit rows and nothing hit
// do not).
bool toolbar_press(Toolbar_mouse *m, const Toolbar_button *rows, const std::vector<int> &shown, int hit);
// A move with the button down: the pressed button pops out when the mouse
// leaves it and back in when it returns; true when its look changed.
bool toolbar_drag(Toolbar_mouse *m, int hit);
// The release: the command to run (0 none) when it was released inside.
int toolbar_release(Toolbar_mouse *m, const Toolbar_button *rows, const std::vector<int> &shown);

// The next integration method: step 0 keeps it, otherwise down with shift
// and up without, wrapping over 0 to 5.
int toolbar_next_method(int method, int step, bool shift);
// The method's label: its name whole.
std::string toolbar_method_label(int method);
// Gives a row another width; the rows after it in order (a layout's rows)
// move along by the change, which is returned.
int toolbar_widen_row(Toolbar_button *rows, const std::vector<int> &order, int row, int width);

// What a key pressed in the run-name or data-name field does: delivered to
// the field; Return or Control+R runs the model; Control+B enters or leaves
// live simulation; Control+E enters the simulation set-up (and reaches the
// field too); Page Up and Page Down turn the diagram's views.
enum Toolbar_key_action : int { TBK_DELIVER = 0, TBK_RUN, TBK_LIVE, TBK_SETUP, TBK_TO_SKETCH };
Toolbar_key_action toolbar_field_key(int key, bool control);
