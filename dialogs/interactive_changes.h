// Pending interactive changes: the modification level made ready for the
// change dialogs (fresh, with the stored resume run and changes files
// applied), and the reads and writes the dialogs make in it: constants by
// value slot, lookups by record.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/blocks.h"

enum : int {
    MSG_PENDING_RESUME_FAILED = 1024,// "%s" the run to resume from cannot be used
    MSG_PENDING_CHANGES_FAILED = 1025,// "%s" go on without the changes file that failed?
};

// Builds a fresh modification level and loads into it the current model's
// stored resume run and (with read_changes) changes files. 1 ready; 0 no
// level (the model cannot take changes), the resume failed, or the user
// declined to go on without a failing changes file. Answering yes drops
// the changes files from the stored set-up and builds the level again.
int ready_interactive_changes(int owner, int read_changes);
// The level exists, made ready when it did not (the dialogs go on only
// with a level: a model that cannot be simulated has none).
bool have_interactive_level();

// The changeable elements of the model: full name and value slot (a
// constant) or lookup record (a lookup), in sorted symbol order. symbol 0
// lists all; otherwise only that symbol's elements.
struct Change_element {
    std::string name;
    uint32_t offset;
    uint32_t symbol;
};
std::vector<Change_element> constant_elements(Block_slot st, uint32_t symbol);
// The game variables' elements (changed between the turns of a game).
std::vector<Change_element> game_elements(Block_slot st, uint32_t symbol);
std::vector<Change_element> lookup_elements(Block_slot st, uint32_t symbol);
// A list entry "%s=%g" of a constant element.
std::string constant_entry(const std::string &name, float value);
// The symbol's comment with its white space compressed ("" when none).
std::string symbol_comment(Block_slot st, uint32_t symbol);
// The name of a list entry: the text before its first "[" or, without
// one, before its first "=" (blanks at the end removed).
std::string entry_symbol_name(const std::string &entry);

// A constant's value in the level; false when there is none.
bool level_value(uint32_t offset, float *value);
bool set_level_value(uint32_t offset, float value);
// A lookup record's points in the level.
bool level_lookup_points(int record, std::vector<float> *x, std::vector<float> *y);
// Writes points into the level's lookup record, sorted by x so that the
// engine interpolates over ascending x (the editor keeps its own order).
// The record gets new columns of room entries when its own (or *columns,
// the entries its columns are known to hold) are too short; *columns
// then becomes room.
// The record's columns hold n points (columns: the entries known to be there).
bool level_lookup_fits(int record, int n, int columns);
bool write_level_lookup(int record, const std::vector<float> &x, const std::vector<float> &y, int room,
                        int *columns);
