// Selecting sketch objects: by kind (the sketch menu's selection
// commands), by a rectangle, and by a click on one word; plus the keys of
// a sketch window as the commands they stand for. Plain functions over the
// working copy.
#pragma once

#include <vector>

#include "model/store/sketch_records.h"

// Sketch commands (menu items, keys and buttons).
enum Sketch_command {
    SKC_SELECT_ALL = 315,
    SKC_CHOOSE_VIEW = 326,
    SKC_PREVIOUS_VIEW = 327,
    SKC_NEXT_VIEW = 328,
    SKC_SELECT_VISIBLE = 346,
    SKC_SELECT_PRIMARY = 354,
    SKC_FIND_VARIABLE = 360,
    SKC_FIND_WORKBENCH = 361,
    SKC_FIND_NEXT = 362,
    SKC_REDRAW = 365,
    SKC_ZOOM_200 = 367,
    SKC_ZOOM_100 = 368,
    SKC_ZOOM_75 = 369,
    SKC_ZOOM_50 = 370,
    SKC_ZOOM_FIT = 371,
    SKC_ZOOM_TYPED = 372,
    SKC_PAGE_OUTLINES = 373,
    SKC_LEVEL_0 = 403,
    SKC_LEVEL_17 = 420,
    SKC_LEVEL_LIST = 421,
    SKC_SHOW_MORE = 422,
    SKC_SHOW_LESS = 423,
    SKC_SELECT_AUXILIARIES = 426,
    SKC_SELECT_LINKS = 427,
    SKC_SELECT_LEVELS = 428,
    SKC_SELECT_FLOWS = 429,
    SKC_SELECT_SHADOWS = 431,
    SKC_EXPORT_PICTURE = 487,
    SKC_PRINT = 488,
    SKC_COPY = 489,
    SKC_CLOSE = 492,
    SKC_EXPORT = 494,
    SKC_VISIBLE_SIM = 588,
};

// Selection states of a sketch window.
enum { SEL_NONE = 0, SEL_RECTANGLE = 1, SEL_CLICK = 2, SEL_BY_KIND = 3 };

struct Sketch_rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    void order();
};

// Clears every selected flag, then selects by the command's rule; true
// when the command is a selection command.
bool select_by_kind(std::vector<Sketch_item> &items, int command);
// Selects the words whose box overlaps the rectangle (strictly), with the
// partner of an attached word, and the arrows with a bend point within 3
// units of it; true when anything was selected. Earlier selections stay.
bool select_in_rect(std::vector<Sketch_item> &items, Sketch_rect r);
// Selects the word in slot alone (and its attached partner: a valve's
// rate word in the next slot, a rate word's valve in the slot before).
void select_word(std::vector<Sketch_item> &items, int slot);
// Flips the selection of the word in slot and its partner (shift click).
void toggle_word(std::vector<Sketch_item> &items, int slot);
void clear_selection(std::vector<Sketch_item> &items);
// The slot of the first variable word of symbol after slot after, or 0.
int find_variable_word(const std::vector<Sketch_item> &items, uint32_t symbol, int after);
int selected_count(const std::vector<Sketch_item> &items);

// The detail level shown after "show more" (up) or "show less" from the
// current one: the nearest level used by a word or arrow above (below) it,
// 17 (0) when there is none.
int next_detail_level(const std::vector<Sketch_item> &items, int shown, bool up);

// The command a key stands for in a sketch window (0 for none). key is the
// window layer's key code (a character, or 256 + a virtual key).
int sketch_key_command(int key, bool control);
