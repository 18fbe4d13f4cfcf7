// The data side of the long list, the application's list control for tens
// of thousands of names: texts kept in a few large text blocks (not one
// window item each), the selection and its moves, finding by typed
// beginnings, the order table of a reorderable list and dragging one item
// to a new place, and the scroll arithmetic past the 32000 steps of a scroll
// bar. The window procedure sits on top of these and only paints and routes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

constexpr int LONGLIST_MAX_BLOCKS = 20;

struct Long_list_entry {
    uint32_t pos;    // byte position in its block
    uint16_t length;
    uint8_t block;
};

struct Long_list {
    std::vector<std::vector<char>> blocks;  // at most LONGLIST_MAX_BLOCKS
    std::vector<Long_list_entry> entries;
    std::vector<uint32_t> order;            // reorderable lists: the former index of each item
    bool reorderable = false;
    int top = 0;                            // first visible item
    int selection = -1;
    int anchor = -1;                        // the selection before it was cleared
    int full_rows = 1;
    int visible_rows = 1;
    bool scroll_stale = true;               // the scroll bar needs setting again
    bool dragging = false;
    Long_list_entry dragged{};
    uint32_t dragged_order = 0;
    int drag_from = -1;
};

// Fills the list with the texts (each cut to 65535 bytes); a reorderable
// list gets the order table 0, 1, ... count - 1. false when the texts do
// not fit in the blocks (the list is then empty).
bool fill_longlist(Long_list *list, const char *const *texts, int count);
bool longlist_append(Long_list *list, const char *text);
bool longlist_insert(Long_list *list, int index, const char *text);
// false for a bad index; clears the selection when it was that item.
bool longlist_delete(Long_list *list, int index);
int longlist_count(const Long_list *list);
// The item's text; false for a bad index.
bool longlist_text(const Long_list *list, int index, std::string *out);
// The first item from start + 1 on whose text begins with text (without
// case), wrapping round to the start of the list; -1 none.
int longlist_find_prefix(const Long_list *list, int start, const char *text);
// Typing: the first item of a sorted list that begins with the typed
// character (without case, quotes ignored), by binary search; -1 none.
int longlist_find_typed(const Long_list *list, const char *typed);

// The item the keys move from: the selection, else the anchor.
int longlist_current(const Long_list *list);
// Selects index (clamped to the list) and brings it into view; true when
// the selection changed.
bool change_ll_selection(Long_list *list, int index);
// Keys of the window layer (VK codes) moved into the new selection; true
// when the selection changed.
bool longlist_key(Long_list *list, int key);
// New rows for a client height and row height.
void longlist_set_rows(Long_list *list, int client_height, int row_height);

// Dragging in a reorderable list: the selected item is taken out, and put
// back before the item at place (clamped; -1 puts it back where it was).
bool longlist_drag_start(Long_list *list);
void longlist_drag_drop(Long_list *list, int place);

// Scroll-bar arithmetic: the factor positions are divided by when max
// exceeds 32000, and the position carried by a thumb message.
int scroll_factor(int max);
int scrposfromwl(uintptr_t wparam, int max);
