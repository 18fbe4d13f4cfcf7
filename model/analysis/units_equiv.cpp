// Units equivalence: groups of unit names that count as one unit, from the
// model's own list and from the settings keys "Units1" to "Units32", their
// text form, and the set-up of a units check (representatives, the
// dimensionless unit, the time units, strict mode).
//
// A list is a sequence of groups; a group is a sequence of 0-terminated
// names, each with its leading "-", ended by an empty name; the list ends
// with one more empty name.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "model/analysis/units_expr.h"
#include "model/analysis/units_internal.h"
#include "runtime/char_tables.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/settings.h"
#include "runtime/utf8.h"

// Static storage starts both callbacks null, and read_units_equiv tests both before calling
// either.
Units_list_reader units_list_reader;

namespace {

constexpr int UNITS_KEYS = 32;
constexpr uint8_t STRICT_UNITS_OPTION = 0x08;
constexpr int LINE_ROOM = (int)sizeof GV.line_buf;

// White space by the class table; bytes of multi-byte characters never are.
bool is_white(char c) {
    unsigned char b = (unsigned char)c;
    return b < 0x80 && (char_class(b) & CHAR_CLASS_WHITE);
}

// The groups of a stored list lying between start and end: each group as
// its names (with "-"). A list cut short ends where its text ends.
std::vector<std::vector<std::string>> list_groups(const char *start, const char *end) {
    std::vector<std::vector<std::string>> groups;
    const char *p = start;
    while (p < end && *p) {
        std::vector<std::string> names;
        while (p < end && *p) {
            const char *z = (const char *)memchr(p, 0, (size_t)(end - p));
            if (!z) return groups;
            names.emplace_back(p, (size_t)(z - p));
            p = z + 1;
        }
        p++;  // the empty name that ends the group
        groups.push_back(names);
    }
    return groups;
}

uint32_t equate_names(Block_slot st, const std::vector<std::string> &names) {
    std::string list;
    for (const std::string &n : names) list.append(n).push_back(0);
    list.push_back(0);
    return _units_equate(st, list.data());
}

bool names_dimensionless(const std::vector<std::string> &names) {
    for (const std::string &n : names) {
        const char *bare = n.c_str() + (n[0] == '-' ? 1 : 0);
        if (str_nc_cmp(bare, "Dimensionless") == 0) return true;
    }
    return false;
}

// Every units symbol is its own representative.
void reset_representatives(Block_slot st) {
    const uint32_t *sorted = st_sorted(st);
    if (!sorted) return;
    uint32_t n = model_header(st)->n_symbols;
    // The handle size in bytes over 4 gives the ids that fit, and the smaller count wins so that
    // the loop stays inside the sorted table.
    uint32_t room = _handle_size(sorted) / 4;
    if (n > room) n = room;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = sorted[i];
        // Only units symbols may be touched: in a variable the same field names its units record,
        // which this pass would otherwise overwrite.
        if (st_valid_symbol(st, s) && symbol_at(st, s)->type == SYM_UNITS_NAME) symbol_at(st, s)->units = s;
    }
}

void set_time_units(Block_slot st) {
    // Cleared first, so each early return below leaves time units without ids instead of those of
    // an earlier check.
    SS.time_units->n_num = SS.time_units->n_den = 0;
    const char *step_name = GGV.time_step_name ? GGV.time_step_name : "TIME STEP";
    uint32_t step = _hfind(st, _scr_alloc_strcpy(step_name));
    if (!step) return;
    const uint32_t *ids;
    int nn, nd;
    if (!units_record_ids(st, symbol_at(st, step)->units, &ids, &nn, &nd) || nn < 1) return;
    // Only the first numerator id is taken. It goes through unit_representative, so the
    // equivalence groups must be in place before this function runs.
    SS.time_units->num[0] = unit_representative(st, ids[0]);
    SS.time_units->n_num = 1;
}

}  // namespace

uint32_t _units_equate(Block_slot st, const char *names) {
    uint32_t rep = 0;
    if (!names) return 0;
    // Names that are not units symbols of the model are skipped, and the first one found
    // represents the group. A name listed again in a later group moves there alone: after {a, b}
    // and {c, b}, b belongs to c while a keeps itself.
    for (const char *p = names; *p; p += strlen(p) + 1) {
        uint32_t s = _hfind(st, _scr_alloc_strcpy(p));
        if (!s || symbol_at(st, s)->type != SYM_UNITS_NAME) continue;
        if (!rep) rep = s;
        symbol_at(st, s)->units = rep;
    }
    return rep;
}

void _units_init(Block_slot st, int strict_request) {
    if (!st || !*st) return;
    SS.strict_units = strict_request && (model_header(st)->check_options & STRICT_UNITS_OPTION) ? 1 : 0;
    // Order matters: the reset wipes old groups before new ones are written, and the units table
    // must exist before set_time_units writes through SS.time_units.
    reset_representatives(st);
    units_table_ready();
    SS.dmnl_unit = 0;

    const Model_extension *ext = st_extension(st);
    if (ext && ext->units_equivs && ext->strings && *ext->strings) {
        Block_slot b = ext->strings;
        uint32_t w = ext->units_equivs;
        uint64_t cap = block_header(b)->capacity;
        if (w >= 7 && w < cap) {
            uint64_t size = _cblk_piece_size(b, w);
            // w and cap count 4-byte words while size counts bytes; the cut keeps the list's end
            // inside the block.
            if ((uint64_t)w * 4 + size > cap * 4) size = cap * 4 - (uint64_t)w * 4;
            const char *start = (const char *)(*b + w);
            for (const std::vector<std::string> &group : list_groups(start, start + size)) {
                uint32_t rep = equate_names(st, group);
                // With several dimensionless groups, the last one that has a units symbol wins.
                if (names_dimensionless(group) && rep) SS.dmnl_unit = rep;
            }
        }
    }
    if (!SS.dmnl_unit) {
        static const char builtin[] = "-DIMENSIONLESS\0-DIM\0-DMNL\0";
        // The literal's own final 0 serves as the empty name that ends the group. If the model has
        // none of these names the result is 0, and _reduce_units then drops nothing.
        SS.dmnl_unit = _units_equate(st, builtin);
    }
    set_time_units(st);
    EV.tree_options[0] = EV.tree_options[1] = 1;
}

int _str2uequiv(const char *text, char *out) {
    if (!text) text = "";
    if (!out) {
        int commas = 0;
        for (const char *p = text; *p; p++)
            if (*p == ',') commas++;
        // Each item gains a "-" and a 0, and the 3 covers the first item plus the closing empty
        // name. "a, b" gives 4 + 2 + 3 = 9, while 7 bytes are written because the comma and the
        // space go.
        return (int)strlen(text) + 2 * commas + 3;
    }
    char *o = out;
    int count = 0;
    const char *p = text;
    for (;;) {
        while (*p && *p != ',' && is_white(*p)) p++;
        const char *s = p;
        while (*p && *p != ',') p++;
        const char *e = p;
        while (e > s && is_white(e[-1])) e--;
        *o++ = '-';
        memcpy(o, s, (size_t)(e - s));
        o += e - s;
        *o++ = 0;
        count++;
        // The comma is tested after an item is written, so empty text still gives a lone "-", and
        // "a," gives "-a" and "-".
        if (*p != ',') break;
        p++;
    }
    *o++ = 0;
    if (count > SS.max_equiv_group) SS.max_equiv_group = count;
    return (int)(o - out);
}

char *_uequiv2str(const char *list, const char **next) {
    std::string text;
    const char *p = list ? list : "";
    for (bool first = true; *p; first = false) {
        if (!first) text += ",";
        text += p + (*p == '-' ? 1 : 0);
        p += strlen(p) + 1;
    }
    // p stands on the empty name here. For a group of "-a" and "-b" the text is "a,b" and *next is
    // list + 7.
    if (next) *next = p + 1;
    return _scr_alloc_strcpy(text.c_str());
}

void set_units_equivs(Model_extension *ext, const std::string &list) {
    set_extension_text(ext, &Model_extension::units_equivs, list);
}

const char *units_equivs_of(const Model_extension *ext) { return extension_text(ext, &Model_extension::units_equivs); }

char *read_units_equiv(Model_extension *ext, void *dialog, int item, uint32_t *size_out) {
    char *handle = nullptr;
    uint32_t used = 0, capacity = 0;
    auto add = [&](const char *text) {
        if (!text || !*text) return;
        uint32_t need = (uint32_t)_str2uequiv(text, nullptr);
        // The >= keeps one byte spare for the closing 0 of the list. From empty, "a,b" needs 8, so
        // capacity becomes 58; 7 bytes are used and the 0 goes to index 7, where the next group
        // will overwrite it.
        if (used + need >= capacity) {
            capacity += need + 50;
            handle = (char *)_handle_realloc(handle, capacity);
        }
        used += (uint32_t)_str2uequiv(text, handle + used);
        handle[used] = 0;
    };

    if (!dialog) {
        bool opened = false;
        if (!SS.ini_file) opened = _read_ini_file(nullptr, nullptr, 1) == 1;
        if (SS.ini_file) {
            for (int i = 1; i <= UNITS_KEYS; i++) {
                char key[16];
                snprintf(key, sizeof key, "Units%d", i);
                if (_get_profile_string(key, "")) add(GV.line_buf);
            }
        }
        // Closed only when opened here, so a settings file that was already open stays open.
        if (opened) _close_ini_file(0);
    } else if (units_list_reader.count && units_list_reader.text) {
        int n = units_list_reader.count(dialog, item);
        for (int i = 0; i < n; i++) {
            GV.line_buf[0] = 0;
            units_list_reader.text(dialog, item, i, GV.line_buf, LINE_ROOM);
            GV.line_buf[LINE_ROOM - 1] = 0;
            add(GV.line_buf);
        }
    }

    if (ext) {
        // The explicit length keeps the 0 bytes between names; the closing 0 of the list is not
        // counted in used.
        set_units_equivs(ext, std::string(handle ? handle : "", used));
        if (handle) _handle_free(handle);
        return nullptr;
    }
    if (size_out) *size_out = used + 1;
    return handle;
}
