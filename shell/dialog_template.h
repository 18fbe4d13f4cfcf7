// Dialog templates and menus of the language resource file as plain
// structures: the dialog's window and each control placed in pixels from
// the dialog base units, and the menu tree with its texts and flags. The
// window layer builds real windows and menus from these.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// The dialog base units of the dialog font: horizontal and vertical.
struct Dialog_units {
    int bx, by;
};

struct Placed_control {
    uint32_t style;
    uint32_t id;
    int control_class;   // index into Dct_strings (a bitmap static becomes 16)
    bool shows_icon;     // the message box's icon goes here (the id is replaced by it)
    uint16_t text;
    int x, y, width, height;  // pixels in the client area
};

struct Placed_dialog {
    uint32_t style;
    uint16_t caption;
    int x, y, width, height;          // the window, before its frame is fitted
    int client_width, client_height;  // the client area the window is sized to
    std::vector<Placed_control> controls;
};

// Places a dialog template record (its 12-byte head and data). False when
// the record is not a sound dialog template.
bool place_dialog(const uint8_t *record, Dialog_units units, Placed_dialog *out);

// One menu entry; a popup has children.
struct Menu_node {
    std::string text;   // from the loaded language file; empty for text 0
    uint32_t id = 0;    // command id (items)
    uint32_t flags = 0; // Win32 menu flags, the file's own bits taken out
    bool popup = false;
    std::vector<Menu_node> children;
};

// The menu of a menu record (head and data). False (no menu) when the
// record is not a sound menu or no entry of it is shown.
bool menu_tree(const uint8_t *record, Menu_node *root);

// The message box of a style: its dialog template (285 to 288) and its
// icon bitmap (281 to 284, 0 for none).
int message_box_template(unsigned style, int *icon_bitmap);

// The buttons a message box of a style shows, in order: the command id of
// each and the text number of its label. The two- and three-button
// templates are relabelled with these, so that abort-retry-ignore and
// retry-cancel show their own buttons.
struct Box_button {
    int id;
    int text;
};
std::vector<Box_button> message_box_buttons(unsigned style);
