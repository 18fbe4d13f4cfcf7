// The model text writer: a model written as text, "{UTF-8}" and then the
// groups with their banners and the variables with their equations, units,
// ranges, comments and attributes, through the document printer and the
// equation printers. Options: GV.text_from_trees (equations from their
// trees, comments wrapped) and EV.compact_text (compact separators).
#pragma once

#include <stdint.h>

#include "model/store/store.h"

// Order modes of _output_model.
enum : int {
    TEXT_ORDER_SORTED = 0,     // sorted-index order, grouped
    TEXT_ORDER_GROUPS = 1,     // group order, members by their order keys
    TEXT_ORDER_COMMENTS = 2,   // names with their comments
};

// Messages: 2160 "%s" the file cannot be opened (level 8); 2161 "%s"
// progress text naming the group being written.

// Writes the model to path in the order mode; range option 300 or 0 writes
// ranges with their increments, any other value without. Returns the number
// of entries written, 0 when the file cannot be opened or an error ends the
// writing.
int _output_model(Block_slot st, const char *path, int order_mode, int range_option);
// Writes one variable; group_filter is the group whose ":GROUP" attribute is
// not repeated (0: none is repeated); no_increment leaves out range
// increments.
void save_eqn(Block_slot st, uint32_t symbol, const Symbol_record *record, uint32_t group_filter, int no_increment);
// Sorts keys ascending (gap-halving insertion sort) and moves items with them.
void sortsht(int32_t *keys, uint32_t *items, int count);
// Appends text and its 0 byte at position of a buffer of size bytes that
// always ends in two 0 bytes; returns the position the whole text needs
// after it. A null text leaves the position; a null buffer only counts. A
// text that does not fit is not written, or with partial set cut to the
// room left.
int str2buf(char *buffer, int position, const char *text, int size, int partial);
