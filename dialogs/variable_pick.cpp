// Choosing a variable. See variable_pick.h.
#include "dialogs/variable_pick.h"

#include <stdio.h>

#include <algorithm>
#include <string.h>

#include "model/analysis/analysis.h"
#include "model/store/model_records.h"
#include "model/analysis/units_expr.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"

// Turns what a user types or picks in a variable list into a model symbol, and works out what to
// show about it. A name is first stripped to its base by pick_base_name and then looked up by
// pick_symbol; completion, the subscript list and the description all go through that lookup, and
// 0 from it means no such symbol. The type codes here and the texts in pick_type_text are parallel
// arrays, so an entry's place must agree in both. The page layout is plain arithmetic on sizes and
// touches neither model nor windows.
const int Pick_type_codes[PICK_TYPE_COUNT] = {-1, 8, 17, 5, 22, 23, 26, 138, 132, 29, 28, 15, 19, -2};

const char *pick_type_text(int entry) {
    // The first slot is null because entry 0 is answered from the message file before the table is
    // read.
    static const char *const names[PICK_TYPE_COUNT] = {
        nullptr, "Level", "Auxiliary", "Data", "Initial", "Constant", "Lookup", "Group", "Subscript Range",
        "Constraint", "Test Input", "Time Base", "Game", "Orphan"};
    if (entry < 0 || entry >= PICK_TYPE_COUNT) return "";
    return entry == 0 ? fsid2str(2371) : names[entry];
}

bool pick_text_is_pattern(const char *text, bool type_fixed) {
    return !type_fixed && text && strchr(text, '*') && text[0] != '#' && text[0] != '"';
}

std::string pick_base_name(const std::string &name) {
    // Without a bracket find gives npos and the whole name is kept. Blanks go before the quotes
    // are tested, so "my var" [a] with its quotes becomes my var.
    std::string base = name.substr(0, name.find('['));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base.size() >= 2 && base.front() == '"' && base.back() == '"') base = base.substr(1, base.size() - 2);
    return base;
}

uint32_t pick_symbol(Block_slot model, const std::string &name) {
    std::string base = pick_base_name(name);
    if (!model || base.empty()) return 0;
    return _hfind(model, &base[0]);
}

std::string complete_pick_name(Block_slot model, const std::string &text, const std::string &selected) {
    // A text that already names a symbol stays as typed, even when the selected entry is a longer
    // name beginning with it.
    if (text.empty() || selected.empty() || text.find('[') != std::string::npos || pick_symbol(model, text)) return text;
    const char *entry = selected.c_str();
    if (*entry == '"') entry++;
    if (strlen(entry) < text.size()) return text;
    return str_nc_nu_cmpn(entry, text.c_str(), (int)text.size()) == 0 ? selected : text;
}

namespace {

std::string display_name(Block_slot st, uint32_t symbol, bool lower, bool upper) {
    std::string s = _varformat(st, symbol, 0);
    if (lower) wordlow(&s[0]);
    if (upper) wordup(&s[0]);
    return s;
}

}  // namespace

std::vector<std::string> subscript_choices(Block_slot model, const std::string &name, bool case_names, size_t limit) {
    std::vector<std::string> out;
    uint32_t symbol = pick_symbol(model, name);
    if (!symbol) return out;
    const Shape_record *shape = shape_at(model, symbol_at(model, symbol)->shape);
    // Capped at 8, the size of the ranges array below.
    int dims = shape ? std::min<int>(shape->n_dims, 8) : 0;
    if (dims <= 0) return out;
    uint32_t ranges[8];
    std::vector<std::vector<std::string>> elements((size_t)dims);
    // Copied out before any name is formatted, so the shape pointer is not needed after that.
    for (int d = 0; d < dims; d++) ranges[d] = shape->ranges[d];
    std::string head = "[";
    for (int d = 0; d < dims; d++) {
        head += (d ? "," : "") + display_name(model, ranges[d], case_names, false);
        Range_view v;
        if (!range_view(model, symbol_range_list(model, ranges[d]), &v)) return {};
        // A range without elements has no combinations, and the loop below would index an empty
        // vector.
        if (v.n == 0) return {};
        // Names are formatted one by one: the ranges block may move meanwhile.
        const uint32_t list = v.index, n = v.n;
        for (uint32_t i = 0; i < n; i++) {
            if (!range_view(model, list, &v) || i >= v.n) return {};
            elements[(size_t)d].push_back(display_name(model, v.elements[i], false, case_names));
        }
    }
    out.push_back(head + "]");
    // Counts like an odometer, one index per subscript. With 2 and 3 elements it runs 0,0 0,1 0,2
    // 1,0 1,1 1,2; the next step carries past the first subscript, d becomes -1 and the loop ends.
    std::vector<size_t> at((size_t)dims, 0);
    // The heading is not counted against the limit.
    while (out.size() - 1 < limit) {
        std::string entry = "[";
        for (int d = 0; d < dims; d++) entry += (d ? "," : "") + elements[(size_t)d][at[(size_t)d]];
        out.push_back(entry + "]");
        int d = dims - 1;
        for (; d >= 0; d--) {
            if (++at[(size_t)d] < elements[(size_t)d].size()) break;
            at[(size_t)d] = 0;
        }
        if (d < 0) break;
    }
    return out;
}

std::string variable_description(Block_slot model, const std::string &name) {
    uint32_t symbol = pick_symbol(model, name);
    if (!symbol) return std::string();
    const Symbol_record *s = symbol_at(model, symbol);
    std::string units = s->units ? _format_units(model, s->units) : "";
    uint32_t type = s->type, offset = s->value_off;
    std::string text;
    if (!units.empty()) text = std::string(fsid2str(1963)) + units;
    const Model_header *hd = model_header(model);
    if (type == SYM_CONSTANT && offset < hd->n_level_slots + hd->n_other_slots) {
        // Values in GV.mod_values, when present, take precedence over those stored in the model.
        const float *values = GV.mod_values ? GV.mod_values : (const float *)st_words(hd->values);
        if (values) {
            char number[64];
            snprintf(number, sizeof number, fsid2str(1964), (double)values[offset]);
            text += "  ";
            text += number;
        }
    }
    return text;
}

Var_page_layout var_page_layout(int W, int H, const Var_page_sizes &s) {
    Var_page_layout l{};
    int rows = s.accept_h + 1 + (s.description_h ? s.description_h + 1 : 0) + s.types_h + 1 + s.name_h + 1;
    int row_width = s.name_label_w + 3 + 40;
    if (W < std::max(row_width, s.accept_w + s.typed_w + s.cancel_w + s.grip_w + 12) ||
        H < rows + 2 + VAR_LIST_MIN_HEIGHT)
        return l;
    l.fits = true;
    if (s.grip_w) l.grip = Box{W - s.grip_w, H - s.grip_h, s.grip_w, s.grip_h};
    int y = H - s.accept_h - 1;
    l.accept = Box{4, y, s.accept_w, s.accept_h};
    const int cancel_x = s.cancel_w ? W - s.grip_w - s.cancel_w - 4 : W - 4;
    if (s.cancel_w) l.cancel = Box{cancel_x, y, s.cancel_w, s.cancel_h};
    // Centred in the gap between the two buttons: with cancel_x 300, accept_w 60 and typed_w 80, x
    // is 142, leaving 78 on either side.
    l.typed = Box{(cancel_x + s.accept_w + 4 - s.typed_w) / 2, y, s.typed_w, s.typed_h};
    if (s.description_h) {
        y -= s.description_h + 1;
        l.description = Box{0, y, W, s.description_h};
    }
    y -= s.types_h + 1;
    l.types = Box{W - s.types_w - 1, y, s.types_w, s.types_h};
    l.type_label = Box{W - s.types_w - 1 - s.type_label_w, y, s.type_label_w, s.type_label_h};
    l.subscripts = Box{1, y, std::max(W - s.types_w - 1 - s.type_label_w - 5 - 1, 10), s.types_h};
    y -= s.name_h + 1;
    l.name_label = Box{1, y, s.name_label_w, s.name_label_h};
    l.name = Box{s.name_label_w + 3, y, std::max(W - s.name_label_w - 3, 10), s.name_h};
    // Here y equals H - rows, so the size test above guarantees at least VAR_LIST_MIN_HEIGHT; a
    // row added here must be added to rows too.
    l.list = Box{0, 0, W, y - 2};
    return l;
}
