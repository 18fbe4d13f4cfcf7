// Model questions of plug-in libraries, answered from the current model
// (GV.model): variable names by type and filter, attributes of a name, and
// program information. Answers are lists of 0-terminated texts ended by
// one more 0 byte; the result is always the size of the whole answer.
#include "model/analysis/model_query.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "model/analysis/analysis.h"
#include "model/analysis/model_query_sources.h"
#include "runtime/pools.h"
#include "model/analysis/units_expr.h"
#include "model/store/store.h"
#include "model/text/eq_line.h"
#include "model/text/eq_output.h"
#include "rundata/rundata.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"

namespace {

// Packs texts into buffer: each while it fits with one byte to spare for
// the list's end; the size of the whole answer.
int pack_texts(const std::vector<std::string> &texts, char *buffer, int size) {
    // The count starts at 1 for the byte that ends the list, and each text adds its length plus
    // its own 0. The texts "a" and "bc" need 1 + 2 + 3 = 6 bytes.
    int need = 1;
    for (const std::string &t : texts) need += (int)t.size() + 1;
    // An empty list counts as 2 bytes, matching the two 0 bytes written for it below, so it
    // differs from the bare 1 that some callers return themselves.
    if (!buffer || size <= 0) return texts.empty() ? 2 : need;
    if (texts.empty()) {
        buffer[0] = 0;
        if (size > 1) buffer[1] = 0;
        return 2;
    }
    int at = 0;
    for (const std::string &t : texts) {
        // The last byte of the buffer is held back for the end of the list. With size 5 and the
        // texts "a" and "bc", "a" takes bytes 0 and 1, then 2 + 3 > 4 stops the loop. Later texts
        // are not tried even if they are shorter, so the caller receives an unbroken beginning of
        // the list, and it sees the cut because the result is larger than size.
        if (at + (int)t.size() + 1 > size - 1) break;
        memcpy(buffer + at, t.c_str(), t.size() + 1);
        at += (int)t.size() + 1;
    }
    buffer[at] = 0;
    return need;
}

// Folds two cases into one null result, no slot and a slot without a block, so callers need a
// single test before they read the header.
Block_slot current_model() {
    Block_slot st = (Block_slot)GV.model;
    return st && *st ? st : nullptr;
}

// Works on its own copy because wordup changes the text in place; text must not be null.
std::string upper(const char *text) {
    std::string s = text;
    wordup(&s[0]);
    return s;
}

// These types answer a question without a usable selector. Untyped symbols, groups, games and
// elements are missing here, so a caller gets those only by a selector of their own, and untyped
// ones not at all.
const uint8_t all_types[] = {SYM_CONSTANT, SYM_CONSTANT_EQ, SYM_LEVEL, SYM_AUX,
                             SYM_DATA, SYM_SERIES, SYM_INITIAL, SYM_LOOKUP,
                             SYM_CONSTRAINT, SYM_TEST_INPUT, SYM_TIME_BASE, SYM_RANGE};
// The caller's selector is the index into this table, so the order is part of the interface. Entry
// 0 holds the place: wanted() sends selector 0 to all_types before it reads here.
const uint8_t selector_types[] = {SYM_UNTYPED, SYM_LEVEL, SYM_AUX, SYM_DATA, SYM_INITIAL,
                                  SYM_CONSTANT, SYM_LOOKUP, SYM_GROUP, SYM_RANGE, SYM_CONSTRAINT,
                                  SYM_TEST_INPUT, SYM_TIME_BASE, SYM_GAME, SYM_ELEMENT};

bool wanted(int type, int selector) {
    // The bound 14 is the length of selector_types and must grow with it. Selector 1 asks for
    // levels and 13 for elements; 0, negative numbers and 14 upwards fall back to the general
    // list.
    if (selector <= 0 || selector >= 14) {
        for (uint8_t t : all_types)
            if (t == type) return true;
        return false;
    }
    return type == selector_types[selector];
}

// The word number is an offset from the start of the comments block, and 0 means no comment. The
// pointer leads into the block itself, so a caller that keeps the text has to copy it.
const char *comment_text(Block_slot st, uint32_t word) {
    Block_slot c = word ? st_block(model_header(st)->comments) : nullptr;
    if (!c || word >= block_header(c)->capacity) return nullptr;
    return (const char *)(*c + word);
}

std::string number_or_empty(uint32_t bits, bool positive_only) {
    float v = __builtin_bit_cast(float, bits);
    // The missing value is recognised by its bit pattern, before the number is compared. Writing
    // the test as !(v >= 0) also turns away a NaN, while 0 passes.
    if (bits == NA_BITS || (positive_only && !(v >= 0))) return std::string();
    char text[40];
    snprintf(text, sizeof text, "%g", (double)v);
    return text;
}

// Calls visit(record) for every equation record of symbol s.
template <class F>
void each_equation(Block_slot st, uint32_t s, F visit) {
    // Limits the walk to 1048576 records, so a chain that leads back into itself still ends. The
    // next index is read after the visit, so visit must leave the record in place.
    uint32_t guard = 1u << 20;
    for (uint32_t rec = symbol_at(st, s)->first_eq; rec && guard--;) {
        Eq_record *r = eq_record_at(st, rec);
        if (!r) return;
        visit(r);
        rec = r->next;
    }
}

// The variables an equation tree names (its left side included).
void tree_names(Block_slot st, Eq_node *node, std::set<uint32_t> *out, int depth) {
    // Siblings are taken by the loop and children by recursion, so depth grows with nesting and
    // not with the length of an argument list. Below 400 levels nothing more is collected.
    for (Eq_node *n = node; n && depth < 400; n = scom_next_sibling(n)) {
        // In these two kinds child is a symbol index, whereas in the others below NODE_VALUE_KINDS
        // it is an offset from the node itself. The kind must therefore be tested before child is
        // used.
        if (n->kind == NK_NAME || n->kind == NK_SUBSCRIPTED) {
            if (st_valid_symbol(st, n->child) && symbol_is_variable(symbol_at(st, n->child)->type))
                out->insert(n->child);
        } else if (n->kind < NODE_VALUE_KINDS && n->child) {
            tree_names(st, n + n->child, out, depth + 1);
        }
    }
}

// The variables the equations of s use, s itself left out.
std::set<uint32_t> causes_of(Block_slot st, uint32_t s) {
    std::set<uint32_t> out;
    each_equation(st, s, [&](Eq_record *r) { tree_names(st, eq_nodes(r), &out, 0); });
    // tree_names also collects the left side, which would make s its own cause. As a result, a
    // variable that uses itself on the right side is not listed either.
    out.erase(s);
    return out;
}

// The set runs in order of symbol index, which says nothing to a reader, so the names are gathered
// first and then put in text order.
std::vector<std::string> sorted_names(Block_slot st, const std::set<uint32_t> &symbols) {
    std::vector<std::string> out;
    for (uint32_t s : symbols) out.push_back(symbol_name(st, s));
    std::sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) {
        return str_nc_cmp(a.c_str(), b.c_str()) < 0;
    });
    return out;
}

// The element names of a range or element symbol's list.
std::vector<std::string> range_elements(Block_slot st, uint32_t s) {
    std::vector<std::string> out;
    Range_view v;
    // For an element symbol the list is the one the element belongs to, so the answer also holds
    // its neighbours. The names stay in list order, because that order gives the positions of the
    // elements.
    if (!range_view(st, symbol_range_list(st, s), &v)) return out;
    for (uint32_t i = 0; i < v.n; i++)
        if (st_valid_symbol(st, v.elements[i])) out.push_back(symbol_name(st, v.elements[i]));
    return out;
}

}  // namespace

// A global without initialiser starts with null entries, which is why every use below tests the
// pointer before the call.
Model_query_sources model_query_sources;

extern "C" {

int kestro_intern_get_varnames(const char *filter, int type, char *buffer, int size) {
    std::vector<std::string> names;
    Block_slot st = current_model();
    if (st) {
        Model_header *h = model_header(st);
        uint32_t *sorted = st_sorted(st);
        // A null, empty or "*" filter leaves key empty, which lets every name through. Other
        // filters are searched as plain text anywhere in the name, with both sides passed through
        // upper(); a star inside a longer filter has no special meaning.
        std::string key = filter && *filter && strcmp(filter, "*") != 0 ? upper(filter) : std::string();
        for (uint32_t i = 0; sorted && i < h->n_symbols; i++) {
            uint32_t s = sorted[i];
            if (!st_valid_symbol(st, s) || !wanted(symbol_at(st, s)->type, type)) continue;
            const char *name = symbol_name(st, s);
            if (!name || !*name) continue;
            if (!key.empty() && upper(name).find(key) == std::string::npos) continue;
            names.push_back(name);
        }
    }
    return pack_texts(names, buffer, size);
}

// The result tells three cases apart: -1 when the name cannot be asked about, 1 when the attribute
// is unknown or has nothing to give, and otherwise the size of the packed answer.
int kestro_intern_get_varattrib(const char *name, int attribute, char *buffer, int size) {
    Block_slot st = current_model();
    if (!st || !name) return -1;
    std::string key = name;
    uint32_t s = _hfind(st, &key[0]);
    if (!s || !st_valid_symbol(st, s)) return -1;
    // Cleared before the checks that follow, so the early returns with -1 or 1 leave a readable
    // empty list in the buffer.
    if (buffer && size >= 2) buffer[0] = buffer[1] = 0;
    Symbol_record *r = symbol_at(st, s);
    bool variable = symbol_is_variable(r->type);
    if (!variable && r->type != SYM_RANGE && r->type != SYM_ELEMENT) return -1;
    std::vector<std::string> texts;
    switch (attribute) {
    case 1:
        if (r->units) {
            const char *u = _format_units(st, r->units);
            if (u && *u) texts.push_back(u);
        }
        break;
    case 2:
        if (const char *c = comment_text(st, r->comment)) {
            if (*c) texts.push_back(c);
        }
        break;
    case 3:
        if (!variable) return 1;
        each_equation(st, s, [&](Eq_record *r) { texts.push_back(equation_line(st, r)); });
        break;
    case 4:
    case 6:
    case 7:
        if (!variable) return 1;
        texts = sorted_names(st, causes_of(st, s));
        break;
    case 5: {
        if (!variable) return 1;
        std::set<uint32_t> users;
        uint32_t *sorted = st_sorted(st);
        // The reverse of the causes: a variable is a user of s when s is among its causes. Causes
        // are not stored, so one question walks the equations of the whole model.
        for (uint32_t i = 0; sorted && i < model_header(st)->n_symbols; i++) {
            uint32_t u = sorted[i];
            if (u != s && st_valid_symbol(st, u) && symbol_is_variable(symbol_at(st, u)->type) &&
                causes_of(st, u).count(s))
                users.insert(u);
        }
        texts = sorted_names(st, users);
        break;
    }
    case 8:
        if (variable) {
            const Shape_record *shape = shape_at(st, r->shape);
            int dims = shape ? (shape->n_dims < 8 ? shape->n_dims : 8) : 0;
            // The empty text marks a variable without dimensions. The end of the function turns it
            // into an empty list of size 2, while no text at all gives 1.
            if (!dims) texts.push_back("");
            for (int d = 0; d < dims; d++)
                if (st_valid_symbol(st, shape->ranges[d])) texts.push_back(symbol_name(st, shape->ranges[d]));
        } else {
            texts = range_elements(st, s);
        }
        break;
    case 9:
    case 10:
        if (r->type == SYM_ELEMENT) {
            texts.push_back(symbol_name(st, s));
        } else if (r->type == SYM_RANGE) {
            texts = range_elements(st, s);
        } else {
            uint32_t total = symbol_total(st, s);
            for (uint32_t e = 0; e < total && e < 100000; e++) {
                std::string full = _fullname(st, s, e);
                // For a full name such as "x[a]" attribute 9 gives "[a]" and attribute 10 the
                // whole name. A name without a bracket gives an empty text for 9.
                size_t bracket = full.find('[');
                if (attribute == 9) texts.push_back(bracket == std::string::npos ? "" : full.substr(bracket));
                else texts.push_back(full);
            }
        }
        break;
    case 11:
    case 12:
    case 13:
        if (variable) {
            uint32_t bits = attribute == 11 ? r->value_a : attribute == 12 ? r->value_b : r->range_step;
            texts.push_back(number_or_empty(bits, attribute == 13));
        }
        break;
    case 14: {
        int found = 0;
        int code = r->type == SYM_CONSTANT_EQ ? 23 : r->type;
        // When no code matches, found stays 0, so the first type name is also the fallback.
        // Elements skip the result of the search and take entry 13.
        for (int i = 0; i < 14; i++)
            if (GGV.type_codes[i] == code) found = i;
        if (r->type == SYM_ELEMENT) found = 13;
        if (GGV.type_names[found]) texts.push_back(GGV.type_names[found]);
        break;
    }
    case 15:
        if (r->group && !(r->flags & 0x2000) && st_valid_symbol(st, r->group)) texts.push_back(symbol_name(st, r->group));
        break;
    default:
        return 1;
    }
    // A comment that does not fit is cut to the buffer.
    if (attribute == 2 && !texts.empty() && buffer && size > 2 && (int)texts[0].size() + 2 > size) {
        // pack_texts would leave out a text that does not fit, so a long comment is handled here.
        // With size 10 and a comment of 20 bytes, 8 bytes are copied, bytes 8 and 9 become 0, and
        // 22 is returned.
        int need = (int)texts[0].size() + 2;
        memcpy(buffer, texts[0].c_str(), (size_t)size - 2);
        buffer[size - 2] = 0;
        buffer[size - 1] = 0;
        return need;
    }
    if (texts.size() == 1 && texts[0].empty()) return pack_texts({}, buffer, size);
    return texts.empty() ? 1 : pack_texts(texts, buffer, size);
}

int kestro_intern_get_info(int code, char *buffer, int size) {
    if (buffer && size > 0) buffer[0] = 0;
    std::vector<std::string> texts;
    // Code 3 and negative codes match no branch here and end as an empty list of size 2.
    if (code == 0 || code == 2 || code > 24) {
        texts.push_back("5.10a");
    } else if (code == 1) {
        texts.push_back("Full");
    } else if (code == 4) {
        texts.push_back(_get_cwd());
    } else if (code == 5) {
        const char *path = EV.strings && EV.model_path_ref ? (const char *)(*EV.strings + EV.model_path_ref) : nullptr;
        texts.push_back(path && *path ? path : "?");
    } else if (code == 6) {
        // The runs list the program keeps for the model (none headless).
        if (model_query_sources.loaded_runs) model_query_sources.loaded_runs(&texts);
    } else if (code == 7) {
        // The loaded runs.
        for (int h = 0; h < kdf_slot_count(); h++)
            if (const char *name = kdf_name(h)) texts.push_back(name);
    } else if (code == 8 || code == 9) {
        // The model's custom graph set: its file, or "?" (code 8); the
        // names of its graphs (code 9).
        std::string file;
        std::vector<std::string> graphs;
        const bool has = model_query_sources.custom_graphs && model_query_sources.custom_graphs(&file, &graphs);
        if (code == 8) texts.push_back(has && !file.empty() ? file : "?");
        else texts = graphs;
    } else if (code == 10) {
        // The runs open for the model, by run name (no folder, no ending).
        for (int h = 0; h < kdf_slot_count(); h++)
            if (const char *name = kdf_name(h)) {
                std::string run = name;
                size_t slash = run.find_last_of('/');
                if (slash != std::string::npos) run.erase(0, slash + 1);
                // The folder must be gone before the last dot is sought: in "/a.b/run" the dot
                // belongs to the folder. "/runs/base.v2.kdf" becomes "base.v2", and a name whose
                // only dot comes first stays whole.
                size_t dot = run.find_last_of('.');
                if (dot != std::string::npos && dot > 0) run.erase(dot);
                texts.push_back(run);
            }
    } else if (code >= 11 && code <= 20) {
        const char *text = model_query_sources.run_request_text ? model_query_sources.run_request_text(code) : nullptr;
        if (code == 17) texts.push_back(text && *text ? text : "0");
        else if (text && *text) texts.push_back(text);
        else texts.push_back("");
    } else if (code == 21) {
        const char *name = model_query_sources.workbench_variable ? model_query_sources.workbench_variable() : nullptr;
        texts.push_back(name ? name : "");
    } else if (code == 22) {
        // The names of the model's views.
        Block_slot st = (Block_slot)GV.model;
        if (st && *st) {
            const Model_header *hd = model_header(st);
            const Sketch_view_header *views = (const Sketch_view_header *)st_words(hd->views);
            // The block size is compared with the end of view k before its name is read, so a view
            // count larger than the stored block does not lead past it.
            for (int k = 0; views && k < hd->view_count && _handle_size(views) >= (uint64_t)(k + 1) * SKETCH_VIEW_BYTES; k++)
                texts.push_back(std::string(views[k].name, strnlen(views[k].name, sizeof views[k].name)));
        }
        if (texts.empty()) {
            // No view: the list's end alone.
            if (buffer && size > 0) buffer[0] = 0;
            // This differs from the other codes, where an empty answer goes through pack_texts and
            // gives 2.
            return 1;
        }
    } else if (code == 23) {
        double axis[3];
        if (model_query_sources.time_axis && model_query_sources.time_axis(axis))
            for (double v : axis) {
                char text[32];
                snprintf(text, sizeof text, "%g", v);
                texts.push_back(text);
            }
    } else if (code == 24) {
        if (model_query_sources.spreadsheet_aliases) model_query_sources.spreadsheet_aliases(&texts);
    }
    return pack_texts(texts, buffer, size);
}

}  // extern "C"
