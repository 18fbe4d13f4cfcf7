// Save lists: a text file naming the variables a run stores over time, one
// a line ("!" comments, "*LEVEL" for TIME and every level, a name for every
// element of a variable, a subscripted name for the elements it names,
// ranges allowed). read_save_list marks the named value slots in a byte
// array of the caller.
#include <string.h>

#include "engine/engine.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "runtime/char_tables.h"
#include "runtime/errors.h"
#include "runtime/pools.h"
#include "runtime/text_stream.h"

namespace {

constexpr size_t REPORT_LONG = 120;
constexpr size_t REPORT_CUT = 100;

uint32_t saved_slot_count(Block_slot st) {
    const Model_header *hd = model_header(st);
    return hd->n_level_slots + hd->n_other_slots;
}

const uint8_t *slot_kinds(Block_slot st) {
    const uint8_t *kinds = (const uint8_t *)st_words(model_header(st)->slot_kinds);
    if (kinds && _handle_size(kinds) < saved_slot_count(st)) return nullptr;
    return kinds;
}

// The line as it is reported: cut at byte 100 with "..." when longer than
// 120 bytes.
void report_line(int number, const char *line) {
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
    char text[REPORT_LONG + 8];
    if (n > REPORT_LONG) {
        memcpy(text, line, REPORT_CUT);
        strcpy(text + REPORT_CUT, "...");
    } else {
        memcpy(text, line, n);
        text[n] = 0;
    }
    source_error(5, -1, fsid2str(number), text);
}

// Positions (within its family) of the elements a subscript names: one for
// an element, every member for a range of the family, in scratch memory.
// 0 when it names nothing of that family.
int saved_subscript_positions(Block_slot st, const char *name, uint32_t family, uint32_t **out) {
    char buf[512];
    size_t n = strlen(name);
    if (n >= sizeof buf) return 0;
    memcpy(buf, name, n + 1);
    uint32_t s = _hfind(st, buf);
    if (!s) return 0;
    const Symbol_record *r = symbol_at(st, s);
    if (r->type == SYM_ELEMENT) {
        if (symbol_family_range(st, s) != family) return 0;
        *out = (uint32_t *)_scr_alloc(sizeof(uint32_t));
        (*out)[0] = r->value_off;
        return 1;
    }
    if (r->type != SYM_RANGE || symbol_family_range(st, s) != family) return 0;
    Range_view v;
    if (!range_view(st, symbol_range_list(st, s), &v) || v.n == 0) return 0;
    uint32_t *positions = (uint32_t *)_scr_alloc(v.n * (uint32_t)sizeof(uint32_t));
    int count = 0;
    for (uint32_t i = 0; i < v.n; i++)
        if (st_valid_symbol(st, v.elements[i])) positions[count++] = symbol_at(st, v.elements[i])->value_off;
    *out = positions;
    return count;
}

// A name with subscripts: marks each element it names with the variable's
// type; false when nothing could be marked.
bool mark_elements(Block_slot st, char *text, uint8_t *flags) {
    Vname_parts parts;
    if (!_splitup_vname(text, &parts, 0, 0) || !parts.base || parts.syntax_error) return false;
    uint32_t s = _hfind(st, parts.base);
    if (!s) return false;
    uint8_t type = symbol_at(st, s)->type;
    if (type == SYM_UNTYPED || type >= SYM_LOOKUP) return false;
    const Shape_record *shape = shape_at(st, symbol_at(st, s)->shape);
    if (!shape || shape->n_dims != parts.n_subs || shape->n_dims > 8) return false;
    const int n_dims = shape->n_dims;
    const uint32_t base = symbol_at(st, s)->value_off;
    uint32_t strides[8], families[8];
    for (int d = 0; d < n_dims; d++) {
        strides[d] = shape->strides[d];
        families[d] = shape->ranges[d];
    }
    uint32_t *pos[8];
    int counts[8];
    for (int d = 0; d < n_dims; d++) {
        counts[d] = saved_subscript_positions(st, parts.subs[d], families[d], &pos[d]);
        if (counts[d] == 0) return false;
    }
    const uint32_t n = saved_slot_count(st);
    bool marked = false;
    int at[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (;;) {
        uint64_t offset = base;
        for (int d = 0; d < n_dims; d++) offset += (uint64_t)strides[d] * pos[d][at[d]];
        if (offset < n) {
            flags[offset] = type;
            marked = true;
        }
        int d = n_dims - 1;
        while (d >= 0 && ++at[d] == counts[d]) at[d--] = 0;
        if (d < 0) break;
    }
    return marked;
}

// A plain name: 0 marked, 1243 not savable, 1244 unknown.
int mark_variable(Block_slot st, char *text, uint8_t *flags) {
    uint32_t s = _hfind(st, text);
    if (!s) return MSG_SAVE_LIST_UNKNOWN;
    const Symbol_record *r = symbol_at(st, s);
    if (r->type == SYM_UNTYPED || r->type >= SYM_LOOKUP || r->shape == 0) return MSG_SAVE_LIST_NOT_SAVABLE;
    const uint8_t *kinds = slot_kinds(st);
    const uint32_t n = saved_slot_count(st);
    const uint32_t first = r->value_off, count = symbol_total(st, s);
    for (uint32_t i = 0; i < count && (uint64_t)first + i < n; i++)
        flags[first + i] = kinds ? kinds[first + i] : r->type;
    return 0;
}

bool is_all_levels(const char *p) {
    char word[6];
    int i = 0;
    for (; i < 5 && p[i]; i++) word[i] = (char)char_upper((unsigned char)p[i]);
    word[i] = 0;
    return strcmp(word, "LEVEL") == 0;
}

}  // namespace

int read_save_list(const char *path, uint8_t *flags) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !flags) return 0;
    Input_stream_scope scope;
    if (!_vopen(path, 0, 0, 0)) {
        v_error(5, fsid2str(MSG_SAVE_LIST_OPEN), path);
        return 0;
    }
    const uint32_t n = saved_slot_count(st);
    while (_wide_vgets(1, 0)) {
        const char *line = GV.parse_pos ? GV.parse_pos : "";
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (!*p || *p == '\n' || *p == '\r' || *p == '!') continue;
        int error = 0;
        if (*p == '*') {
            if (is_all_levels(p + 1)) {
                const uint8_t *kinds = slot_kinds(st);
                uint32_t levels = model_header(st)->n_level_slots;
                for (uint32_t i = 0; i < levels && i < n; i++) flags[i] = kinds ? kinds[i] : (uint8_t)SYM_LEVEL;
            } else {
                error = MSG_SAVE_LIST_UNKNOWN;
            }
        } else {
            GV.parse_pos = p;
            if (!_get_sym(0) || !GV.token_text[0] || GV.token_text[0] == '(') {
                error = MSG_SAVE_LIST_UNKNOWN;
            } else {
                char name[512];
                strcpy(name, GV.token_text);
                if (strchr(name, '['))
                    error = mark_elements(st, name, flags) ? 0 : MSG_SAVE_LIST_UNKNOWN;
                else
                    error = mark_variable(st, name, flags);
            }
        }
        if (error) report_line(error, line);
    }
    return _vclose();
}
