// The model text writer: the entry list in one of three orders, group
// banners, each variable's equations (from their lexical forms or trees),
// units, range, comment, supplementary mark and attributes, written through
// the document printer into the file; and the small sorting and packing
// helpers sortsht and str2buf.
#include "model/text/model_text_writer.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "model/text/eq_output.h"
#include "model/text/text_sketch.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/utf8.h"
#include "runtime/vfile.h"
#include "model/text/doc_output.h"

namespace {

// Writes a symbol table out as model text. _output_model sets the document printer on a temporary
// file beside the target and lets an Entry_writer walk the sorted symbols. In the two grouping
// orders the walk calls write_banner for groups and save_eqn for other entries, and the sketch
// follows once the text is complete. Small accessors turn indexes into the table's blocks into
// pointers. Printer settings are shared through GV and EV, so the printer must be set up before
// save_eqn is called. The grouping walks can also change the group words in the table.
constexpr uint16_t SF_MACRO_HIDDEN = 0x4000;
const char STARS[] = "********************************************************";  // 56
// The 57 counts the closing null of the string as well as the stars.
static_assert(sizeof STARS == 57, "a banner line is 56 stars");

// Types save_eqn writes.
bool written_type(uint8_t t) {
    // Groups and free text blocks are absent on purpose: write_banner prints the former, and
    // save_eqn handles the latter before it asks here.
    switch (t) {
    case SYM_AUX:
    case SYM_RANGE:
    case SYM_STRING:
    case SYM_DATA:
    case SYM_INITIAL:
    case SYM_LEVEL:
    case SYM_CONSTANT:
    case SYM_CONSTANT_EQ:
    case SYM_LOOKUP:
    case SYM_CONSTRAINT:
    case SYM_TEST_INPUT:
    case SYM_TIME_BASE:
    case SYM_MACRO:
        return true;
    default:
        return false;
    }
}

// The validity test has to come first, since symbol_at is only asked about a number that passed
// it. A slot with name 0 counts as not live.
bool live_symbol(Block_slot st, uint32_t s) { return st_valid_symbol(st, s) && symbol_at(st, s)->name != 0; }

Eq_record *eq_at(Block_slot st, uint32_t index) {
    Block_slot eqs = st_block(model_header(st)->equations);
    // Index 0 means "no record". An index past the block gives null too, so a broken link ends a
    // chain instead of being followed.
    if (!eqs || !index || index >= block_header(eqs)->capacity) return nullptr;
    return (Eq_record *)(*eqs + index);
}

uint32_t piece_bytes(uint32_t block_id, uint32_t index) {
    Block_slot b = st_block(block_id);
    // 0 stands for "no such piece", so callers can compare the size with the least they need and
    // need no separate test of the index.
    if (!b || !index || index >= block_header(b)->capacity) return 0;
    return _cblk_piece_size(b, index);
}

const char *comment_of(Block_slot st, uint32_t word) {
    // Null covers a missing comment, a missing block and an offset beyond the block alike; callers
    // must test the result before they print it.
    if (!word) return nullptr;
    Block_slot c = st_block(model_header(st)->comments);
    if (!c || word >= block_header(c)->capacity) return nullptr;
    return (const char *)(*c + word);
}

const uint8_t *lex_of(Block_slot st, uint32_t word) {
    if (!word) return nullptr;
    Block_slot l = st_block(model_header(st)->lex_forms);
    if (!l || word >= block_header(l)->capacity) return nullptr;
    return (const uint8_t *)(*l + word);
}

// The order key of a symbol: the spare word of its first equation record.
int32_t order_key(Block_slot st, uint32_t s) {
    Eq_record *e = eq_at(st, symbol_at(st, s)->first_eq);
    // A symbol without an equation record, such as a string variable may be, gets key 0 and so
    // sorts ahead of those with positive keys.
    return e ? (int32_t)e->spare : 0;
}

// A comment of a group or variable: wrapped, or written line by line.
void write_comment(const char *comment) {
    // The wrapped form works on a copy because the squeezing changes the text in place, and the
    // comment itself lies in the table's block.
    if (GV.text_from_trees) {
        std::string squeezed = comment;
        compress_whitespace(&squeezed[0]);
        _wrap_printf(10, squeezed.c_str(), 2, 1);
    } else {
        // Only one leading newline is dropped; further empty lines at the start belong to the
        // comment and are kept.
        if (*comment == '\n') comment++;
        mline_docprintf(comment, 2, 1);
    }
}

void write_banner(Block_slot st, uint32_t g) {
    docprintf("%s\n", STARS);
    docprintf("\t%s\n", _varformat(st, g, 0));
    docprintf("%s~\n", STARS);
    const char *comment = comment_of(st, symbol_at(st, g)->comment);
    if (comment && *comment) {
        GV.wrap_indent = 0;
        docprintf("\t\t");
        write_comment(comment);
        docprintf("\n");
    }
    Block_slot shapes = st_block(model_header(st)->shapes);
    // An attribute takes three words: its name symbol, the offset of its text and the index of the
    // next one. A chain without a loop therefore has at most capacity / 3 links, and the guard
    // ends one that runs in a circle.
    uint32_t guard = shapes ? block_header(shapes)->capacity / 3 + 1 : 0;
    for (uint32_t a = symbol_at(st, g)->attr_list; a && shapes && guard--; a = (*shapes)[a + 2]) {
        if (a + 3 > block_header(shapes)->capacity) break;
        const char *text = comment_of(st, (*shapes)[a + 1]);
        docprintf("\t~\t%s %s\n", _varformat(st, (*shapes)[a], 0), text ? text : "");
    }
    docprintf("\t|\n");
    docprintf("\n");
}

void write_range(const Symbol_record *r, bool increments) {
    float lo = __builtin_bit_cast(float, r->value_a), hi = __builtin_bit_cast(float, r->value_b);
    float step = __builtin_bit_cast(float, r->range_step);
    // Absence is tested on the stored bits, not on the float value, so that a real bound of 0
    // still counts as present.
    bool has_lo = r->value_a != NA_BITS, has_hi = r->value_b != NA_BITS;
    bool has_step = increments && step > 0;
    // Bounds 0 and 100 with step 1 give " [0,100,1]", an upper bound of 10 alone gives " [?,10]",
    // and a step of 5 alone gives " [?,?,5]". With none of the three nothing is printed, not even
    // the brackets.
    if (!has_lo && !has_hi && !has_step) return;
    docprintf(" [");
    if (has_lo)
        docprintf("%g,", (double)lo);
    else
        docprintf("?,");
    if (has_hi)
        docprintf("%g", (double)hi);
    else
        docprintf("?");
    if (has_step)
        docprintf(",%g]", (double)step);
    else
        docprintf("]");
}

// A macro's entries (the macro record of its units word): equation, units
// tree with bounds, comment.
void write_macro_entries(Block_slot st, uint32_t sym) {
    const char *ST = EV.compact_text ? "\t~ " : "\t~\t";
    Model_header *hd = model_header(st);
    uint32_t rec = symbol_at(st, sym)->units;
    uint32_t bytes = piece_bytes(hd->equations, rec);
    // The record begins with 24 bytes of header, and its 32-byte entries follow. A units word of 0
    // gives a size of 0 and also ends here.
    if (bytes < 24) return;
    const uint8_t *m = (const uint8_t *)(*st_block(hd->equations) + rec);
    uint32_t count;
    memcpy(&count, m + 12, 4);
    // The stored count is cut to what the piece can hold, so the loop stays inside it: a piece of
    // 88 bytes has room for (88 - 24) / 32 = 2 entries, whatever the count says.
    if (count > (bytes - 24) / 32) count = (bytes - 24) / 32;
    GV.var_formats = m;
    for (uint32_t k = 0; k < count; k++) {
        // Entry 1, for example, starts at byte 24 + 32 = 56. The fields are copied out with
        // memcpy, so no alignment of the entry is assumed.
        const uint8_t *entry = m + 24 + 32 * k;
        uint32_t eq, units, comment, lo, hi;
        memcpy(&comment, entry + 4, 4);
        memcpy(&eq, entry + 8, 4);
        memcpy(&units, entry + 12, 4);
        memcpy(&lo, entry + 20, 4);
        memcpy(&hi, entry + 24, 4);
        Eq_record *e = eq_at(st, eq);
        // An entry without an equation record is left out whole, with its units and comment.
        if (!e) continue;
        const uint8_t *lex = lex_of(st, e->lex);
        // The lexical form keeps the text as it was entered and is preferred; the tree serves when
        // there is none or when trees are asked for.
        if (lex && !GV.text_from_trees)
            _output_lexeq(st, lex);
        else
            output_eq_record(st, eq);
        GV.wrap_indent = 0;
        docprintf("\n");
        docprintf("%s", ST);
        if (units) _output_macro_units(st, (const Eq_node *)(*st_block(hd->equations) + units));
        // The same notation as write_range, but an entry has no step: a lower bound of 0 alone
        // gives " [0,?]".
        if (lo != NA_BITS || hi != NA_BITS) {
            docprintf(" [");
            if (lo != NA_BITS)
                docprintf("%g,", (double)__builtin_bit_cast(float, lo));
            else
                docprintf("?,");
            if (hi != NA_BITS)
                docprintf("%g]", (double)__builtin_bit_cast(float, hi));
            else
                docprintf("?]");
        }
        GV.wrap_indent = 0;
        docprintf("\n");
        docprintf("%s", ST);
        const char *text = comment_of(st, comment);
        if (text) write_comment(text);
        docprintf("\n");
        docprintf("\t|\n");
        if (!EV.compact_text) docprintf("\n");
    }
}

}  // namespace

// A shell sort in ascending order that moves items along with their keys, so both arrays must hold
// count elements. It does not keep the order of equal keys: with keys 2a, 2b, 1, 3 the first gap
// is 2, 2a changes places with 1, and the result is 1, 2b, 2a, 3.
void sortsht(int32_t *keys, uint32_t *items, int count) {
    for (int gap = count / 2; gap > 0; gap /= 2)
        for (int i = gap; i < count; i++)
            for (int j = i - gap; j >= 0 && keys[j] > keys[j + gap]; j -= gap) {
                int32_t k = keys[j];
                keys[j] = keys[j + gap];
                keys[j + gap] = k;
                uint32_t it = items[j];
                items[j] = items[j + gap];
                items[j + gap] = it;
            }
}

// Appends text at position and returns the position after its closing null. That value is returned
// also when the text did not fit or buffer is null, so a first pass without a buffer measures the
// size. The text fitted whole exactly when the result is less than size.
int str2buf(char *buffer, int position, const char *text, int size, int partial) {
    if (!text) return position;
    int len = (int)strlen(text);
    int need = position + len + 1;
    if (!buffer) return need;
    // Two bytes are held back, one for the null of this string and one for the empty string that
    // ends the list. With size 10 and position 0 the room is 8: a text of 5 goes in whole and
    // returns 6, while one of 12 is cut to 8 if partial is set and returns 13.
    int room = size - position - 2;
    if (len <= room) {
        memcpy(buffer + position, text, (size_t)len + 1);
        if (position + len + 1 < size) buffer[position + len + 1] = 0;
    } else if (partial && room >= 1) {
        memcpy(buffer + position, text, (size_t)room);
        buffer[size - 2] = 0;
        buffer[size - 1] = 0;
    }
    return need;
}

void save_eqn(Block_slot st, uint32_t symbol, const Symbol_record *record, uint32_t group_filter, int no_increment) {
    (void)record;  // the record is read again from the table
    if (!live_symbol(st, symbol)) return;
    const bool compact = EV.compact_text != 0;
    const char *ST = compact ? "\t~ " : "\t~\t";
    // A copy of the record, so that the values used further down stay the same through all the
    // printing calls in between.
    Symbol_record r = *symbol_at(st, symbol);

    // 1. Free text between variables.
    if (r.type == SYM_COMMENT_BLOCK) {
        GV.cur_var = symbol;
        // The guard bounds the walk, so a chain of records that leads back into itself cannot keep
        // the writer here for ever.
        uint32_t guard = 100000;
        for (uint32_t e = r.first_eq; e && guard--;) {
            Eq_record *rec = eq_at(st, e);
            if (!rec) break;
            const uint8_t *lex = lex_of(st, rec->lex);
            // Only lexical forms that start with byte 169 are printed, without that byte. Free
            // text has no units, comment or closing bar, hence the early return.
            if (lex && lex[0] == 169) {
                _output_comment((const char *)lex + 1);
                docprintf("\n");
            }
            e = rec->next;
        }
        return;
    }
    // 2. Which symbols are written.
    if (!written_type(r.type) || (r.flags & SF_DROP_EQUATIONS)) return;
    if (r.type == SYM_MACRO && (r.flags & SF_MACRO_HIDDEN)) return;
    if (r.type == SYM_RANGE && (r.flags & SF_REPLACEABLE_RANGE)) return;
    // A variable with an internal name ("#...#"), other than the lookup of
    // a WITH LOOKUP, is one the reader wrote out for a call of SMOOTH and
    // its kin, of a macro or of a lookup read from cells inside an
    // expression: writing the call writes it. Those names are quoted; a
    // WITH LOOKUP's is not.
    std::string name = symbol_name(st, symbol);
    const bool quoted = name.size() > 2 && name.front() == '"' && name.back() == '"';
    if (quoted) name = name.substr(1, name.size() - 2);
    const bool internal = name.size() > 1 && name.front() == '#' && name.back() == '#';
    // A lookup named #x# is written, but the same name in quotes is skipped, as is any other
    // variable with such a name. When trees are asked for, none of them is skipped.
    if (!GV.text_from_trees && internal && (r.type != SYM_LOOKUP || quoted)) return;
    GV.cur_var = symbol;

    // 3. The equations.
    uint32_t guard = 100000;
    for (uint32_t e = r.first_eq; e && guard--;) {
        Eq_record *rec = eq_at(st, e);
        if (!rec) break;
        uint32_t bytes = piece_bytes(model_header(st)->equations, e);
        // A tree exists only if the piece has room for at least one node behind the record itself.
        bool has_tree = bytes >= sizeof(Eq_record) + sizeof(Eq_node);
        const uint8_t *lex = lex_of(st, rec->lex);
        // The link is read before anything is printed, so the walk does not depend on rec
        // afterwards.
        uint32_t next = rec->next;
        // A macro read from text keeps its equations in its definition's
        // text alone: that text is written also when trees are asked for.
        if (lex && (!(GV.text_from_trees && has_tree) || r.type == SYM_MACRO)) {
            _output_lexeq(st, lex);
        } else if (has_tree) {
            // The flag holds for this one equation: 2 when text_from_trees is 2, otherwise 0, and
            // it is cleared again right after.
            GV.doc_flag = GV.text_from_trees == 2 ? 2 : 0;
            output_eq_record(st, e);
            GV.doc_flag = 0;
        } else {
            // With neither form at hand the name is still written, with a mark in braces, so the
            // variable does not vanish from the text.
            docprintf("%s{ERROR}\n", _varformat(st, symbol, 0));
        }
        GV.wrap_indent = 0;
        // The joint goes between equations only. After the last one the entry continues with its
        // units, so nothing may close it here.
        if (next) docprintf(" ~~|\n");
        e = next;
    }
    if (!compact) docprintf("\n");

    // 4. A macro: its entries.
    if (r.type == SYM_MACRO) {
        // The return must come before the units step: the units word of a macro is the index of
        // its macro record, not of a units tree.
        if (!GV.text_from_trees) write_macro_entries(st, symbol);
        return;
    }
    // 5. Units. In compact form they start on a new line as well: written
    // straight after the equation they would run into its last word.
    if (compact) docprintf("\n");
    docprintf("%s", ST);
    const uint8_t *units_lex = lex_of(st, r.lex);
    if (units_lex)
        _output_lexeq(st, units_lex);
    else
        _output_units(st, r.units);
    // 6. Range of values.
    if (r.type != SYM_RANGE) write_range(&r, !no_increment);
    // 7. Comment.
    if (!compact) docprintf("\n");
    GV.wrap_indent = 0;
    // The comment field is marked even when the comment is empty, since the fields after the
    // equation are told apart by their order. The compact form sets its mark below: on a new line
    // before a comment, or as a bare " ~" behind the units when there is none.
    if (!compact) docprintf("%s", ST);
    const char *comment = comment_of(st, r.comment);
    if (comment && *comment) {
        if (compact) {
            docprintf("\n");
            docprintf("\t~ ");
        }
        write_comment(comment);
        if (!compact) docprintf("\n");
    } else if (compact) {
        docprintf(" ~");
    } else {
        docprintf("\n");
    }
    // 8. Supplementary.
    if (r.flags & SF_NO_UNUSED_WARNING) {
        docprintf("%s", ST);
        docprintf(":SUPPLEMENTARY \n");
    }
    // 9. Attributes.
    Block_slot shapes = st_block(model_header(st)->shapes);
    guard = shapes ? block_header(shapes)->capacity / 3 + 1 : 0;
    for (uint32_t a = r.attr_list; a && shapes && guard--; a = (*shapes)[a + 2]) {
        if (a + 3 > block_header(shapes)->capacity) break;
        const char *name = symbol_name(st, (*shapes)[a]);
        const char *text = comment_of(st, (*shapes)[a + 1]);
        if (!text) text = "";
        // A :GROUP attribute that names the entry's own group would only repeat what the banner
        // says, so it is dropped and one naming another group is kept. With group_filter 0 all
        // :GROUP attributes are left out.
        if (str_nc_cmp(name, ":GROUP") == 0) {
            if (!group_filter) continue;
            std::string own = symbol_name(st, group_filter);
            if (str_nc_cmp(text, own.c_str()) == 0) continue;
        }
        docprintf("%s", ST);
        docprintf("%s %s\n", _varformat(st, (*shapes)[a], 0), text);
        if (!compact) docprintf("\n");
    }
    // 10. The end of the entry.
    if (compact)
        docprintf(" |\n");
    else
        docprintf("\t|\n");
    docprintf("\n");
}

namespace {

struct Entry_writer {
    Block_slot st;
    int mode;
    bool no_increment;
    // Counts entries handled, not entries printed: a default group without a banner counts, and so
    // does a symbol that save_eqn turns away.
    int written = 0;

    std::vector<uint32_t> sorted() {
        Model_header *hd = model_header(st);
        // The index may be null, which gives an empty list. Copying the live symbols out lets the
        // walks below go over the same list several times.
        uint32_t *idx = st_sorted(st);
        std::vector<uint32_t> out;
        for (uint32_t k = 0; idx && k < hd->n_symbols; k++)
            if (live_symbol(st, idx[k])) out.push_back(idx[k]);
        return out;
    }
    bool is_group(uint32_t s) { return live_symbol(st, s) && symbol_at(st, s)->type == SYM_GROUP; }
    // The default group gets a banner when it has a comment, or attributes
    // (which would otherwise be lost).
    bool has_banner(uint32_t g) {
        const char *c = comment_of(st, symbol_at(st, g)->comment);
        return (c && *c) || symbol_at(st, g)->attr_list;
    }
    // A symbol written as an entry: a string variable, or one with equations
    // that are not to be dropped. (Function symbols have none; their group
    // word is a descriptor.)
    static bool member(const Symbol_record *r) {
        return r->type == SYM_STRING || (r->first_eq && !(r->flags & SF_DROP_EQUATIONS));
    }

    void sort_by_key(std::vector<uint32_t> &items, bool groups) {
        std::vector<int32_t> keys;
        // The same word means different things by type: value_a is the place in the order for a
        // group, but the lower bound for a variable. Variables therefore take their key from the
        // first equation record.
        for (uint32_t s : items) keys.push_back(groups ? (int32_t)symbol_at(st, s)->value_a : order_key(st, s));
        sortsht(keys.data(), items.data(), (int)items.size());
    }

    void macros(const std::vector<uint32_t> &list, uint32_t filter) {
        for (uint32_t s : list)
            if (symbol_at(st, s)->type == SYM_MACRO) {
                save_eqn(st, s, symbol_at(st, s), filter, no_increment);
                written++;
            }
    }

    // Mode 1: the default group and its members, then the other groups.
    void by_groups() {
        uint32_t def = model_header(st)->default_group;
        std::vector<uint32_t> all = sorted(), groups;
        for (uint32_t s : all) {
            Symbol_record *r = symbol_at(st, s);
            if (r->type == SYM_GROUP) {
                if (s != def) groups.push_back(s);
            } else if (member(r) && s != GV.time_base && !is_group(r->group)) {
                // This changes the table. A member whose group is not a live group would match
                // none of the groups in the loop below and would be left out of the text.
                r->group = def;
            }
        }
        sort_by_key(groups, true);
        // The default group was kept out of the sort, so it comes first whatever its own key is.
        if (is_group(def)) groups.insert(groups.begin(), def);
        std::vector<uint32_t> entries;
        for (uint32_t g : groups) {
            entries.push_back(g);
            std::vector<uint32_t> members;
            for (uint32_t s : all) {
                Symbol_record *r = symbol_at(st, s);
                if (r->type == SYM_GROUP || s == GV.time_base) continue;
                if (r->group != g || !member(r)) continue;
                members.push_back(s);
            }
            sort_by_key(members, false);
            entries.insert(entries.end(), members.begin(), members.end());
        }
        bool macros_done = false;
        for (uint32_t s : entries) {
            Symbol_record *r = symbol_at(st, s);
            if (r->type == SYM_GROUP) {
                if (s != def || has_banner(s)) write_banner(st, s);
                written++;
                continue;
            }
            if (r->type == SYM_COMMENT_BLOCK) {
                // The group argument has no effect here, as save_eqn returns from its free text
                // branch before using it. Free text does not set off the macros either, so a block
                // sorted ahead of the first variable also stands ahead of them.
                save_eqn(st, s, r, s, no_increment);
                written++;
                continue;
            }
            if (r->type == SYM_MACRO) continue;
            if (!macros_done) {
                // The macros of all groups are written together, just before the first ordinary
                // variable; the loop then passes over them at their own places.
                macros(entries, r->group);
                macros_done = true;
            }
            save_eqn(st, s, symbol_at(st, s), symbol_at(st, s)->group, no_increment);
            written++;
        }
        // A model of macros alone still has them written.
        if (!macros_done) macros(entries, def);
    }

    // Mode 0: every group in sorted order (the default group first), each
    // followed by its members in sorted order.
    void sorted_order() {
        uint32_t def = model_header(st)->default_group;
        std::vector<uint32_t> all = sorted();
        std::vector<uint32_t> groups;
        if (is_group(def)) groups.push_back(def);
        for (uint32_t s : all)
            if (symbol_at(st, s)->type == SYM_GROUP && s != def) groups.push_back(s);
        // Without any group the first symbol stands in for one. It fails is_group, so no banner is
        // written and the group test below lets every member through.
        if (groups.empty() && !all.empty()) groups.push_back(all[0]);
        bool first = true;
        for (uint32_t g : groups) {
            if (is_group(g) && (g != def || has_banner(g))) write_banner(st, g);
            written++;
            if (first) {
                // All macros go out under the first group, before its variables, and the member
                // loop skips them.
                macros(all, g);
                first = false;
            }
            for (uint32_t s : all) {
                Symbol_record *r = symbol_at(st, s);
                if (r->type == SYM_GROUP || r->type == SYM_MACRO || s == GV.time_base || !member(r)) continue;
                // A variable without a group joins the first group that reaches it, and the table
                // keeps the change. Later groups then pass it over, so it is written once.
                if (!r->group) r->group = g;
                if (r->group != g && is_group(g)) continue;
                save_eqn(st, s, r, g, no_increment);
                written++;
            }
        }
    }

    // Mode 2: names and comments of the variables.
    void comments() {
        for (uint32_t s : sorted()) {
            uint8_t t = symbol_at(st, s)->type;
            if (!(t == SYM_AUX || t == SYM_LEVEL || t == SYM_DATA || t == SYM_INITIAL || t == SYM_LOOKUP ||
                  t == SYM_CONSTANT || t == SYM_CONSTANT_EQ || t == SYM_RANGE || t == SYM_STRING))
                continue;
            // The name is kept in a string because its length is needed once more, as the first
            // argument for wrapping the comment.
            std::string name = _varformat(st, s, 0);
            docprintf("%s - ", name.c_str());
            const char *comment = comment_of(st, symbol_at(st, s)->comment);
            _wrap_printf((int)name.size(), comment ? comment : "", 2, 0);
            docprintf("\n");
            docprintf("\n");
            written++;
        }
    }
};

}  // namespace

int _output_model(Block_slot st, const char *path, int order_mode, int range_option) {
    if (!st || !*st || !path) return 0;
    // The setting is changed for the time of the writing only, so each way out of the function has
    // to put it back.
    unsigned char saved_case = EV.name_case;
    EV.name_case = 0;
    // Written beside and put in the file's place once complete: a failed
    // writing leaves an old file of that name as it was.
    std::string temp;
    FILE *file = _v_stream(_v_create_beside(path, &temp, 0), "w+");
    if (!file) {
        // A name in temp without a stream means that the file may already exist, so it is removed
        // before the error is reported.
        if (!temp.empty()) _v_delete_file(temp.c_str(), -1);
        v_error(8, fsid2str(2160), path);
        EV.name_case = saved_case;
        return 0;
    }
    fputs("{UTF-8}\n", file);
    _ready_sym(st);
    // The options 0 and 300 write steps in ranges. Option 299 shares printer style 4 with them but
    // leaves the steps out, and any other value gives style 1 without steps.
    bool increments = range_option == 300 || range_option == 0;
    int style = (range_option == 0 || range_option == 299 || range_option == 300) ? 4 : 1;
    Entry_writer w{st, order_mode, !increments};
    // An error raised during the walk comes back here as a result other than 0, so the temporary
    // file and the saved setting are still dealt with below.
    int result = run_with_recover_point([&] {
        init_docprintf(512, 85, style, DOC_TO_FILE, nullptr, file);
        if (order_mode == TEXT_ORDER_GROUPS)
            w.by_groups();
        else if (order_mode == TEXT_ORDER_COMMENTS)
            w.comments();
        else
            w.sorted_order();
    });
    // An interrupted walk can leave these two set from the entry it stopped in, so they are
    // cleared whatever the result.
    GV.cur_var = 0;
    GV.wrap_indent = 0;
    // The sketch is written straight to the stream after the last entry. It is left out after an
    // error and for the list of comments, which is not a model text.
    if (result == 0 && order_mode != TEXT_ORDER_COMMENTS) write_text_sketch(st, file);
    const bool written = !ferror(file) && _v_fclose(file) == 0 && result == 0;
    // The old file is replaced only after the stream has closed without error, because closing is
    // what brings the last buffered bytes to the file.
    const bool placed = written && _v_put_in_place(temp.c_str(), path) == 1;
    if (!placed) _v_delete_file(temp.c_str(), -1);
    if (written && !placed) v_error(8, fsid2str(2160), path);
    EV.name_case = saved_case;
    // The count is returned only if the new file is in its place; otherwise the result is 0, as
    // for missing arguments.
    return placed ? w.written : 0;
}
