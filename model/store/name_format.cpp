// Display names: a symbol's name cased by its type, with quotes, escapes,
// angle brackets and underscores as the display options ask, its subscript
// list, and the label of a time axis. Results are scratch copies.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "model/store/store.h"
#include "model/store/symtab_internal.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"

namespace {

// The text is copied out because a caller's std::string ends with the call; the extra byte holds
// the terminating zero.
char *scratch_copy(const std::string &s) {
    char *out = (char *)_scr_alloc((uint32_t)s.size() + 1);
    memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Upper-cases the character at p in place when its upper-case form has the
// same length; returns the character's length.
int upper_char(char *p) {
    int len = 0;
    utf8_to_unicode(p, 0, &len);
    // An undecodable byte counts as one character, so loops that step by the result still move on.
    if (len <= 0) return 1;
    char up[4];
    if (utf8_toupper(p, up) == len) memcpy(p, up, (size_t)len);
    return len;
}

// The result is at least 1 for the same reason as in upper_char: apply_case steps through the name
// by it.
int char_len(const char *p) {
    int len = 0;
    utf8_to_unicode(p, 0, &len);
    return len > 0 ? len : 1;
}

// Works in place, so the name must be writable and zero-terminated. Type -1 leaves the case as
// typed; types without a case of their own go through wordup.
void apply_case(char *name, int type) {
    switch (type) {
    case -1:
        return;
    case SYM_AUX:
    case SYM_GAME:
    case SYM_RANGE:
        wordlow(name);
        return;
    case SYM_LEVEL:
    case SYM_TIME_BASE:
        wordlow(name);
        for (char *p = name; *p;) {
            // Looking one byte back is enough: p moves by whole characters, and in UTF-8 a blank
            // byte cannot be part of a longer character.
            bool word_start = p == name || p[-1] == ' ';
            p += word_start ? upper_char(p) : char_len(p);
        }
        return;
    case SYM_DATA: {
        wordlow(name);
        // With a blank, the whole first word is raised, otherwise only the first three characters:
        // "gdp series" becomes "GDP series" and "population" becomes "POPulation".
        char *blank = strchr(name, ' ');
        if (blank) {
            for (char *p = name; p < blank;) p += upper_char(p);
        } else {
            char *p = name;
            for (int i = 0; i < 3 && *p; i++) p += upper_char(p);
        }
        return;
    }
    case SYM_UNITS_NAME:
        wordlow(name);
        if (*name) upper_char(name);
        return;
    case SYM_GROUP:
        wordlow(name);
        // Only a character right behind a dot is raised, so ".sales.north" becomes ".Sales.North"
        // while a name without dots stays low.
        for (char *p = name; *p;) p += (p > name && p[-1] == '.') ? upper_char(p) : char_len(p);
        return;
    default:
        wordup(name);
        return;
    }
}

// Quote mode 1 and 2: enclosing double quotes go, a backslash before '"',
// '\\' or '_' goes; mode 2 also drops every '#'.
void unquote(char *name, int quote_mode) {
    size_t n = strlen(name);
    // The length test keeps a lone '"' from counting as both its opening and closing quote.
    if (n >= 2 && name[0] == '"' && name[n - 1] == '"') {
        memmove(name, name + 1, n - 2);
        name[n - 2] = 0;
    }
    // The write position cannot pass the read position, since each step writes at most one byte
    // and reads at least one; that allows editing in place. A backslash before other characters
    // stays.
    char *w = name;
    for (const char *r = name; *r;) {
        if (r[0] == '\\' && (r[1] == '"' || r[1] == '\\' || r[1] == '_')) {
            *w++ = r[1];
            r += 2;
            continue;
        }
        if (quote_mode == 2 && *r == '#') {
            r++;
            continue;
        }
        *w++ = *r++;
    }
    *w = 0;
}

// The name of a macro-local entry while GV.var_formats points at a macro
// record (entry count at byte 12, 32-byte entries from byte 24 whose first
// word is the name).
const char *macro_local_name(Block_slot st, uint32_t index) {
    // Here index is a zero-based entry number, not a symbol index. Entry 2 has its name word at
    // byte 24 + 32 * 2 = 88. An index at or past the count gives null, which callers turn into the
    // error text.
    const uint8_t *rec = GV.var_formats;
    if (!rec) return nullptr;
    uint32_t count;
    memcpy(&count, rec + 12, 4);
    if (index >= count) return nullptr;
    uint32_t word;
    memcpy(&word, rec + 24 + 32 * (size_t)index, 4);
    return st_name_text(st, word);
}

char *error_text() { return _scr_alloc_strcpy("error"); }

// The index must already be valid, as it is not checked here. A null result means that the symbol
// is shown without subscripts.
const Shape_record *shape_of(Block_slot st, uint32_t index) {
    uint32_t shape = symbol_at(st, index)->shape;
    Block_slot shapes = st_block(model_header(st)->shapes);
    if (!shapes || !*shapes || shape < 5) return nullptr;
    // The shape is an offset in 4-byte words, so both sides are compared in bytes, and the whole
    // record must fit. The 64-bit sums cannot wrap for a large offset.
    if ((uint64_t)shape * 4 + sizeof(Shape_record) > (uint64_t)block_header(shapes)->capacity * 4) return nullptr;
    return (const Shape_record *)(*shapes + shape);
}

}  // namespace

// The family range of an element or range symbol (word 0 of its range list),
// or 0.
uint32_t symbol_family(Block_slot st, uint32_t index) {
    if (!st_valid_symbol(st, index)) return 0;
    const Symbol_record *r = symbol_at(st, index);
    Block_slot ranges = st_block(model_header(st)->ranges);
    // value_a is a word offset into the ranges block; values below 5 or past the capacity are
    // treated as no list.
    if (!ranges || !*ranges || r->value_a < 5 || r->value_a >= block_header(ranges)->capacity) return 0;
    return (*ranges)[r->value_a];
}

char *_vnameformat(const char *name, int type, int angle, int quote_mode) {
    if (!name) name = "";
    if (type == SYM_UNITS_NAME && *name == '-') name++;
    size_t n = strlen(name);
    // Three spare bytes cover '<', '>' and the terminating zero; the later steps only shorten the
    // name or keep its length.
    char *out = (char *)_scr_alloc((uint32_t)n + 3);
    char *text = out;
    // text then points behind the bracket, so casing and unquoting see the name's own first
    // character.
    if (angle) *text++ = '<';
    memcpy(text, name, n + 1);
    if (EV.name_case) apply_case(text, type);
    if (quote_mode == 1 || quote_mode == 2) unquote(text, quote_mode);
    // The closing bracket has to wait until after unquote, which looks for the ending quote in the
    // last byte.
    if (angle) strcat(out, ">");
    // Underscores come last because apply_case finds words by their blanks.
    if (EV.name_underscores == 1)
        for (char *p = out; *p; p++)
            if (*p == ' ') *p = '_';
    return out;
}

bool symbol_name_internal(const char *name) {
    return name && (name[0] == '#' || (name[0] == '"' && name[1] == '#'));
}

// In macro mode index counts macro entries, and the name is returned without casing or quote
// handling.
char *_varformat(Block_slot st, uint32_t index, int quote_mode) {
    if (GV.use_var_formats) {
        const char *name = macro_local_name(st, index);
        return name ? _scr_alloc_strcpy(name) : error_text();
    }
    if (index && st && *st && index < block_header(st)->capacity && st_valid_symbol(st, index)) {
        const Symbol_record *r = symbol_at(st, index);
        return _vnameformat(st_name_text(st, r->name), r->type, 0, quote_mode);
    }
    if (!SS.varformat_quiet) {
        char question[96];
        snprintf(question, sizeof question, "Varformat error %ld - show again?", (long)index);
        // Without the hook the answer counts as yes, so the quiet flag stays clear. A zero answer
        // sets it and stops further questions, but the error text is still returned.
        int again = model_hooks.ask_yes_or_no ? model_hooks.ask_yes_or_no(question) : 1;
        if (!again) SS.varformat_quiet = 1;
    }
    return error_text();
}

char *_subname_format(Block_slot st, uint32_t index, const char *suffix, int to_document,
                      const uint32_t *selection) {
    if (GV.use_var_formats) {
        v_error(10, "In subname with macro");
        return _scr_alloc_strcpy("***");
    }
    if (!suffix) suffix = "";
    std::string name = _varformat(st, index, 0);
    const Shape_record *shape = st_valid_symbol(st, index) ? shape_of(st, index) : nullptr;
    int n_dims = shape ? (shape->n_dims < 8 ? shape->n_dims : 8) : 0;

    std::vector<std::string> dims;
    for (int d = 0; d < n_dims; d++) {
        uint32_t range = shape->ranges[d];
        uint32_t shown = range;
        // The selection is a zero-terminated list of symbols. The first valid element or range
        // whose family is this dimension's range replaces the range name: with north selected,
        // sales[region,age] shows as sales[north,age] if north belongs to region. Document output
        // keeps the range names.
        if (selection && !to_document)
            for (const uint32_t *s = selection; *s; s++) {
                if (!st_valid_symbol(st, *s)) continue;
                uint8_t type = symbol_at(st, *s)->type;
                if ((type == SYM_ELEMENT || type == SYM_RANGE) && symbol_family(st, *s) == range) {
                    shown = *s;
                    break;
                }
            }
        dims.push_back(_varformat(st, shown, 0));
    }

    // The document gets the text piece by piece through the hook, and the caller gets an empty
    // string; without a hook the pieces are dropped.
    if (to_document) {
        auto doc = [](const std::string &text) {
            if (model_hooks.doc_text) model_hooks.doc_text(text.c_str());
        };
        doc(name);
        if (n_dims) {
            doc("[");
            for (int d = 0; d < n_dims; d++) {
                if (d) doc(",");
                doc(dims[d]);
            }
            doc("]");
        }
        doc(suffix);
        return _scr_alloc_strcpy("");
    }
    std::string out = name;
    if (n_dims) {
        out += "[";
        for (int d = 0; d < n_dims; d++) {
            if (d) out += ",";
            out += dims[d];
        }
        out += "]";
    }
    out += suffix;
    return scratch_copy(out);
}

char *_time_base_label(Block_slot st, const char *prefix, uint32_t index, int mode) {
    if (GV.use_var_formats) {
        const char *name = macro_local_name(st, index);
        return name ? _scr_alloc_strcpy(name) : error_text();
    }
    if (!index || !st_valid_symbol(st, index)) return error_text();
    const Model_extension *ext = st_extension(st);
    // A label set in the model extension wins for the time base, whatever the prefix, mode or
    // units.
    if (symbol_at(st, index)->type == SYM_TIME_BASE && ext && ext->time_label_set) {
        // The extra byte guarantees a terminating zero even when the label fills its whole field.
        char label[sizeof ext->time_label + 1];
        memcpy(label, ext->time_label, sizeof ext->time_label);
        label[sizeof ext->time_label] = 0;
        return _scr_alloc_strcpy(label);
    }
    std::string name = _varformat(st, index, 1);
    const char *units = model_hooks.units_text ? model_hooks.units_text(st, index) : nullptr;
    // Without units the plain name is the label, and the prefix is not used.
    if (!units || !*units) return scratch_copy(name);
    // Bit 0 lets prefix and units replace the name even in mode 0; bit 1 leaves the units out.
    bool units_for_name = EV.units_label_mode & 1;
    bool no_units = EV.units_label_mode & 2;
    // With both bits clear, mode 0 gives for example "Time (Month)"; with only bit 1 set it gives
    // "Time".
    if (!units_for_name && mode == 0) return scratch_copy(no_units ? name : name + " (" + units + ")");
    std::string out = prefix ? prefix : "";
    // The name no longer appears here. Prefix "Axis" with units "Month" gives "Axis (Month)" in
    // mode 2 but "AxisMonth" otherwise, so the prefix must bring its own separator.
    if (!no_units) out += mode == 2 ? std::string(" (") + units + ")" : std::string(units);
    return scratch_copy(out);
}
