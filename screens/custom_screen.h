// The screens of a custom screen file in memory: each screen a
// CustomScreen record, its objects ScreenObject records inside the
// screen's object block (a word block that also holds every object text),
// reached by word index from the block's start. The binary screen file
// stores both records as they lie, so their layouts are fixed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "runtime/blocks.h"

// Object type codes (the keyword table of screen files).
enum Screen_object_type : uint8_t {
    SO_COMMENT = 0, SO_COMMAND = 1, SO_TEXTONLY = 2, SO_TEXTMENU = 3, SO_BUTTON = 4, SO_LINE = 5,
    SO_RECTANGLE = 6, SO_ANYKEY = 7, SO_RUNNAME = 8, SO_SHOWVAR = 9, SO_MODVAR = 10, SO_MODRUNNAME = 11,
    SO_PROMPT = 12, SO_TOOL = 13, SO_WBVAR = 14, SO_SETWB = 15, SO_WIPTOOL = 16, SO_CLOSESCREEN = 17,
    SO_SKETCH = 18, SO_SWITCHVAR = 19, SO_SLIDEVAR = 20, SO_DATEVAR = 21, SO_EDATEVAR = 22, SO_RADIOVAR = 23,
    SO_RADIO1VAR = 24, SO_LISTVAR = 25, SO_MODTABLE = 26, SO_GRAPHVAR = 28, SO_MODTABLE_GRAPH = 29,
    SO_SHOWCOMPANY = 30, SO_SHOWUSER = 31, SO_COLORCIRCLE = 32, SO_BRANCH = 33, SO_COLORRECT = 34,
    SO_SHOWDATEVAR = 35, SO_SHOWEDATEVAR = 36, SO_CALLBACK = 37, SO_SLIDEVARTIE = 38, SO_TIMER = 39,
    SO_BITMAP = 40, SO_CONDITIONAL = 41, SO_GAUGE = 42,
};

// One object: 14 words. Text fields hold the word index of a
// NUL-terminated text in the same block (0 = none, read as empty).
struct ScreenObject {
    uint32_t value;      // variable reference, options, ranges, accelerator characters
    uint32_t command;    // command string (caption of check and radio boxes; view of SKETCH)
    uint32_t target;     // screen shown after the command
    uint32_t next;       // next object; 0 = last
    uint32_t extra;      // help text
    int32_t display;     // made when shown: record index, picture or check state; -2 unusable
    uint32_t text;       // the object's text
    uint32_t font;       // own Font_desc; 0 = the screen font
    int32_t x, y, width, height;
    uint32_t window;     // handle id of the object's window; 0 = none
    uint8_t type;        // Screen_object_type
    uint8_t selected;    // the highlighted text-menu entry
    uint8_t key;         // alignment, style or key character
    uint8_t hidden;      // switched off by a CONDITIONAL
};
static_assert(sizeof(ScreenObject) == 56, "a screen object is 14 words");
static_assert(offsetof(ScreenObject, window) == 48, "");
static_assert(offsetof(ScreenObject, type) == 52, "");

// One screen: 92 bytes.
struct CustomScreen {
    uint32_t objects;          // handle id of the object block (its Block_slot)
    uint32_t first_object;     // word index of the first object; 0 = none
    int32_t menu_highlight;    // highlighted TEXTMENU entry; -1 while controls are made
    uint32_t highlighted;      // object holding (or getting back) the focus
    uint32_t prompt_object;
    uint32_t pending_object;   // object whose window is being created
    uint32_t wb_action;        // the SETWB object
    uint32_t font_handle;
    uint32_t font[10];         // Font_desc; first word the text colour
    int32_t bg_color;          // 0x00BBGGRR; -1 window colour, -2 button face
    char name[14];             // NUL-padded, not terminated when 14 long
    uint8_t reserved;
    uint8_t pixel_pos;         // 1 pixels, 0 percent of the client area
};
static_assert(sizeof(CustomScreen) == 92, "a screen record is 92 bytes");
static_assert(offsetof(CustomScreen, bg_color) == 72, "");
static_assert(offsetof(CustomScreen, name) == 76, "");
static_assert(offsetof(CustomScreen, pixel_pos) == 91, "");

// The loaded screen set.
struct Screen_set {
    CustomScreen *screens;     // null = no screens loaded
    int32_t screen_count;
    int32_t current_screen;
    std::atomic<int32_t> dispatch_count;  // requests handed to the command thread, not finished
};
extern Screen_set CV;

// The current screen and its object block, or null.
CustomScreen *current_screen();
Block_slot screen_objects(const CustomScreen *screen);

// An object by word index, checked against the block; null when outside.
ScreenObject *screen_object(Block_slot objects, uint32_t index);
// The text at a word index of the block ("" for 0 or outside the block).
const char *screen_text(Block_slot objects, uint32_t index);
// Word index of the first object of the screen of that type whose text
// equals text without case (and, with need_window, that has a window); 0
// when none.
uint32_t find_screen_object(const CustomScreen *screen, int type, const char *text, bool need_window);
