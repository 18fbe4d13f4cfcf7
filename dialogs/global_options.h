// The user's global options: fields of EV bound to keys of the settings
// file by one table, read into EV and written back whole; the built-in
// defaults of fonts and custom colours; saving on request.
//
// A key's value is up to four comma-separated values, one per bound field;
// a value in double quotes may hold commas. A missing key or value leaves
// its field alone; a value that does not convert does too.
#pragma once

#include <limits.h>

#include <stdint.h>

#include <string>

#include "shell/text_forms.h"

// How a key's values are read and written.
enum Option_kind : int {
    OPT_INT = 0,     // 32-bit int, "%d"
    OPT_BYTE = 1,    // byte, "%d", low byte stored
    OPT_COLOUR = 2,  // 32-bit colour 0x00BBGGRR, "%ld"
    OPT_FACE = 3,    // 32-byte text in EV (at most 31 bytes); no comma after it
    OPT_FLOAT = 4,   // 32-bit float, "%g", "NA" for the missing value
    OPT_TEXT = 5,    // heap text (char *), null when none; no comma
    OPT_TOOLSET = 6, // tool-set name, a heap text like OPT_TEXT
    OPT_FONT = 7,    // a font slot, in the font text form
};

struct Global_key {
    int kind;
    const char *key;   // null ends a group
    void *fields[4];   // null: the value at that place has no field
    long least = LONG_MIN;  // a whole number below this is not taken (the field keeps its value)
};

// The option rows: the written group, a row with no key, the read-only
// group, a row with no key.
extern const Global_key Global_keys[];

constexpr int OPTION_FONT_SLOTS = 17;
constexpr int CUSTOM_COLOURS = 16;
// The font slots (the dialog font is 14, its fallback 15, the second dialog
// font 16) and the custom colours of the colour chooser.
extern Font_desc Option_fonts[OPTION_FONT_SLOTS];
extern int32_t Custom_colours[CUSTOM_COLOURS];

// The options' values before any settings are read: every bound field
// cleared (texts freed), then the built-in defaults (base_settings.cpp).
void set_option_defaults();
// Reads every row from the loaded settings file into EV; a quiet level
// other than 0 becomes 1.
void _read_global_opts();
// Writes the written rows, the "Model" key and the window positions; loads
// the settings file first when settings_loaded is 0. Closes the file with
// writing. 1, or -1 when the settings file cannot be loaded.
int write_global_opts(int settings_loaded);
// Font sizes and faces and the custom colours from the loaded settings.
void _setup_globals();
// The variable face into the slots that use it (0, 1, 3, 4, 7 to 13).
void copy_varfont_face();
// The save button of the panels: the global options written with the
// "Model" key left as it is.
int _preserve_current_options();

// A font in the text form of the settings ("face|size|style|colour").
std::string option_font_text(const Font_desc &font);

// The value text a row is written as (the part after "key=").
void global_option_text(const Global_key &row, char *out, int size);
// Reads one row's value text into its fields.
void read_global_option(const Global_key &row, const char *text);

// Where write_global_opts takes the window positions from: the panels
// register a function that fills the position of their row (see
// shell/window_positions.h); false leaves the key out.
typedef bool (*Window_position_source)(int row, int *visible, int *x, int *y, int *w, int *h);
void set_window_position_source(Window_position_source source);

// At start-up, with the settings loaded: defaults, the stored options, the
// font and colour defaults, and the stored options again over them (the
// first read gives the faces the defaults use).
void read_options_at_start();
