// Subscript selection. See subscript_selection.h.
#include "dialogs/subscript_selection.h"

#include <stdio.h>

#include "model/analysis/analysis.h"
#include "model/store/model_records.h"
#include "runtime/errors.h"

namespace {

// Symbol type codes as the model stores them; the command uses them to tell a range from an
// element before it touches any selection flag.
constexpr uint8_t TYPE_ELEMENT = 131, TYPE_RANGE = 132;

// Returns 0 for an empty name without a lookup, the value callers take as not found. The lookup
// gets a writable copy, so the caller's string stays as it was.
uint32_t find_symbol(Block_slot model, const std::string &name) {
    std::string copy = name;
    return copy.empty() ? 0 : _hfind(model, &copy[0]);
}

// Counts come from the element flags, not from earlier counts. With default_first this also writes
// to the model, so even a recount can change the selection; a range with no elements stays at 0 of
// 0.
void count_entry(Block_slot model, Subscript_entry *e, bool default_first) {
    std::vector<uint32_t> elements = range_elements(model, e->range);
    e->count = (uint32_t)elements.size();
    e->selected = 0;
    for (uint32_t el : elements) e->selected += element_selected(model, el);
    if (!e->selected && default_first && !elements.empty()) {
        set_element_selected(model, elements[0], true);
        e->selected = 1;
    }
}

void select_range(Block_slot model, uint32_t range, bool selected) {
    for (uint32_t el : range_elements(model, range)) set_element_selected(model, el, selected);
}

}  // namespace

std::vector<Subscript_entry> build_subscript_table(Block_slot model, bool default_first) {
    std::vector<Subscript_entry> table;
    for (uint32_t p : primary_ranges(model)) {
        Subscript_entry e;
        e.range = p;
        table.push_back(e);
    }
    for (Subscript_entry &e : table) count_entry(model, &e, default_first);
    return table;
}

// Updates the counts in place, so each entry keeps its view, whereas a table built anew starts
// with view 0 everywhere.
void recount_subscript_table(Block_slot model, std::vector<Subscript_entry> *table, bool default_first) {
    for (Subscript_entry &e : *table) count_entry(model, &e, default_first);
}

// With view 0, 12 elements give the small list and 13 the large editor; view 2 keeps the small
// list even for 40.
bool subscript_page_is_large(const Subscript_entry &e) {
    return e.view == 1 || (e.view == 0 && e.count >= SUBSCRIPT_LARGE);
}

std::string subscript_tab_text(Block_slot model, const Subscript_entry &e) {
    char text[600];
    snprintf(text, sizeof text, "%s  %u/%u", _varformat(model, e.range, 0), e.selected, e.count);
    return text;
}

// Positions outside the span are cleared, and a last beyond the range is harmless: with 5
// elements, 3 to 9 selects positions 3 and 4 and clears 0 to 2.
bool _set_sub_range(Block_slot model, uint32_t range, int first, int last) {
    std::vector<uint32_t> elements = range_elements(model, range);
    // A span of one element (first == last) is a span too.
    if (first > last || first < 0 || first >= (int)elements.size()) return false;
    for (size_t i = 0; i < elements.size(); i++)
        set_element_selected(model, elements[i], (int)i >= first && (int)i <= last);
    return true;
}

Subscript_question subscript_command(Block_slot model, const std::vector<std::string> &words) {
    Subscript_question ask;
    if (!model || words.empty()) return ask;
    // Built without default_first, so looking up a range here selects nothing by itself.
    std::vector<Subscript_entry> table = build_subscript_table(model, false);
    // Matches by family range, so naming a sub-range can lead to the entry of its primary range;
    // -1 when the table has none.
    auto primary_index = [&](uint32_t range) {
        uint32_t family = symbol_family_range(model, range);
        for (size_t i = 0; i < table.size(); i++)
            if (table[i].range == family) return (int)i;
        return -1;
    };
    std::string first = words[0];
    if (!first.empty() && first[0] == '?') {
        if (table.empty()) {
            v_error(8, "%s", fsid2str(1750));
            return ask;
        }
        ask.kind = Subscript_question::PICK_RANGE;
        ask.prompt = first.substr(1);
        return ask;
    }
    int mode = 0;  // 0 replace, 1 add, -1 remove
    if (!first.empty() && (first[0] == '+' || first[0] == '-')) {
        mode = first[0] == '+' ? 1 : -1;
        first = first.substr(1);
    }
    // A lone "+" or "-" ends here with the selection unchanged.
    if (first.empty()) return ask;
    uint32_t range = find_symbol(model, first);
    if (!range || symbol_at(model, range)->type != TYPE_RANGE) {
        v_error(8, "\"%s\" is not a subscript range", first.c_str());
        return ask;
    }
    // Tested before the clearing below, so asking for the elements leaves the current selection in
    // place for the user to edit.
    if (words.size() > 1 && words[1] == "?") {
        ask.index = primary_index(range);
        if (ask.index >= 0) ask.kind = Subscript_question::EDIT_RANGE;
        return ask;
    }
    // Replacing clears only the named range, and does so before the words are read: a range named
    // alone ends with nothing selected. A bad word is reported and skipped; the clearing and the
    // other words still stand.
    if (mode == 0) select_range(model, range, false);
    for (size_t w = 1; w < words.size(); w++) {
        uint32_t s = find_symbol(model, words[w]);
        if (!s) {
            v_error(8, fsid2str(1748), words[w].c_str());
            continue;
        }
        uint8_t type = symbol_at(model, s)->type;
        if (type == TYPE_RANGE)
            select_range(model, s, mode >= 0);
        else if (type == TYPE_ELEMENT)
            set_element_selected(model, s, mode >= 0);
        else
            v_error(8, "\"%s\" is not a subscript", words[w].c_str());
    }
    return ask;
}
