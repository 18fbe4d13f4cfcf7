// Which subscript elements the output tools show: a "selected" flag on each
// element symbol, the per-model table of primary ranges with their
// selection counts, the page kind that edits a range, sub-range spans from
// the graph tools and the script command that selects elements.
//
// Messages: 1748 (8) a name that names nothing; 1749 (8) no such range;
// 1750 (8) the model has no subscript ranges; "%s" is not a subscript
// range / not a subscript (8).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "tools/text/var_names.h"

// Ranges of this many elements or more get the add/remove editor.
constexpr uint32_t SUBSCRIPT_LARGE = 13;

struct Subscript_entry {
    uint32_t range = 0;     // the primary range
    uint32_t count = 0;     // its elements
    uint32_t selected = 0;  // its elements selected
    uint8_t view = 0;       // 0 by size, 1 the large editor, other the small list
};

// Primary ranges (the first range over their element list) in sorted-index
// order; with default_first a range with nothing selected gets its first
// element selected.
std::vector<Subscript_entry> build_subscript_table(Block_slot model, bool default_first);
// Counts again from the flags (with default_first a range with none
// selected gets its first).
void recount_subscript_table(Block_slot model, std::vector<Subscript_entry> *table, bool default_first);
bool subscript_page_is_large(const Subscript_entry &entry);
// "name  selected/count".
std::string subscript_tab_text(Block_slot model, const Subscript_entry &entry);

// Selects exactly the elements at positions first..last of a range; false
// (nothing changed) when the span is empty or starts beyond the range.
bool _set_sub_range(Block_slot model, uint32_t range, int first, int last);
// What the script command leaves to the user once it has done its part:
// nothing; a pick of one of the primary ranges, titled with the prompt;
// or the editor of the primary range at index of the table.
struct Subscript_question {
    enum Kind { NONE, PICK_RANGE, EDIT_RANGE } kind = NONE;
    std::string prompt;
    int index = -1;
};
// The script command's words: "+range" adds, "-range" removes, a plain
// range replaces that range's selection; the further words name ranges or
// elements. A first word "?prompt" asks for the range (1750 when the model
// has none), a further word "?" asks for the elements of the range named.
Subscript_question subscript_command(Block_slot model, const std::vector<std::string> &words);
