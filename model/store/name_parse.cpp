// Typed names turned back into symbols: making a typed text usable as a
// name (quoting it when needed), splitting a reference name[sub1,sub2] into
// its parts, and resolving a reference to its element kind and value slot.
//
// Name characters: a plain name starts with a letter, '_' or any character
// from 0x80 on that is not white space, and goes on with those, digits,
// '$' and '\''; blanks may stand inside it.
#include <string.h>

#include "model/store/store.h"
#include "model/store/symtab_internal.h"
#include "runtime/char_tables.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"

namespace {

constexpr uint16_t SF_WITH_LOOKUP = 0x0001;  // defined through WITH LOOKUP

bool is_blank(char c) { return c == ' ' || c == '\t'; }


const char *skip_blanks(const char *p) {
    while (is_blank(*p)) p++;
    return p;
}

// True when [p, end) is exactly one plain name.
bool is_plain_name(const char *p, const char *end) {
    const char *e = plain_name_end(p);
    return e == end;
}

// End of a name (plain or quoted) with, when allowed, one subscript list.
const char *name_with_subscripts_end(const char *p, int allow_subscripts) {
    const char *e = *p == '"' ? quoted_name_end(p) : plain_name_end(p);
    if (!e || !allow_subscripts) return e;
    const char *q = skip_blanks(e);
    if (*q != '[') return e;
    q++;
    for (;;) {
        q = skip_blanks(q);
        const char *m = *q == '"' ? quoted_name_end(q) : plain_name_end(q);
        if (!m) return nullptr;
        q = skip_blanks(m);
        if (*q == ',') {
            q++;
            continue;
        }
        if (*q == ']') return q + 1;
        return nullptr;
    }
}

// A copy of len bytes of text with spare bytes free behind it (spare > 0)
// or in front of it (spare < 0; the result points behind them).
char *spare_copy(const char *text, size_t len, int spare) {
    size_t front = spare < 0 ? (size_t)-(long)spare : 0;
    size_t back = spare > 0 ? (size_t)spare : 0;
    char *block = (char *)_scr_alloc((uint32_t)(front + len + back + 1));
    char *out = block + front;
    memcpy(out, text, len);
    out[len] = 0;
    return out;
}

}  // namespace

// Length of the character at p when it may start a name, else 0.
int name_start_len(const char *p) {
    unsigned char c = (unsigned char)*p;
    if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' ? 1 : 0;
    int len = 0;
    int cp = utf8_to_unicode(p, 0, &len);
    if (len <= 0) return 0;
    return (char_class(cp) & CHAR_CLASS_WHITE) ? 0 : len;
}

int name_char_len(const char *p) {
    unsigned char c = (unsigned char)*p;
    if ((c >= '0' && c <= '9') || c == '$' || c == '\'') return 1;
    return name_start_len(p);
}

// End of a plain name at p (blanks inside, trailing blanks not included),
// or null when p does not start one.
const char *plain_name_end(const char *p) {
    int len = name_start_len(p);
    if (!len) return nullptr;
    const char *end = p + len;
    const char *q = end;
    for (;;) {
        if (*q == ' ' || *q == '\t') {
            q++;
            continue;
        }
        int n = name_char_len(q);
        if (!n) break;
        q += n;
        end = q;
    }
    return end;
}

// End of a quoted name at p (behind its closing quote), or null.
const char *quoted_name_end(const char *p) {
    if (*p != '"') return nullptr;
    for (const char *q = p + 1; *q; q++) {
        if (*q == '\\' && q[1]) {
            q++;
            continue;
        }
        if (*q == '"') return q + 1;
    }
    return nullptr;
}


char *_get_quoted_varname(char *text, int spare, int allow_subscripts) {
    if (!text) return nullptr;
    bool underscores = EV.name_underscores == 1;
    char *t = text;
    while (is_blank(*t) || (underscores && *t == '_')) t++;
    if (!*t) return nullptr;
    size_t n = strlen(t);
    const char *tail;

    // #name#
    if (*t == '#') {
        const char *second = strchr(t + 1, '#');
        if (second && !*skip_blanks(second + 1)) return t;
    }
    // One quoted name around a plain name: the name without its quotes.
    const char *q = quoted_name_end(t);
    if (q && !*skip_blanks(q) && is_plain_name(t + 1, q - 1)) return spare_copy(t + 1, (size_t)(q - 1 - (t + 1)), spare);
    // Already a well-formed name.
    tail = name_with_subscripts_end(t, allow_subscripts);
    if (tail && !*skip_blanks(tail)) return t;

    // Anything else goes into double quotes.
    if (*t == '"') t++, n--;
    while (n > 0 && is_blank(t[n - 1])) n--;
    size_t front = spare < 0 ? (size_t)-(long)spare : 0;
    size_t back = spare > 0 ? (size_t)spare : 0;
    char *block = (char *)_scr_alloc((uint32_t)(front + 2 * n + 3 + back));
    char *out = block + front;
    char *w = out;
    *w++ = '"';
    for (size_t i = 0; i < n; i++) {
        char c = t[i];
        bool escape = c == '"' || (c == '_' && !underscores) ||
                      (c == '\\' && (i + 1 == n || t[i + 1] == '\\'));
        if (escape) *w++ = '\\';
        *w++ = c;
    }
    *w++ = '"';
    *w = 0;
    return out;
}

namespace {

struct Part {
    char *start;
    char *end;     // where the part's text ends
    char *resume;  // where scanning goes on
};

bool scan_part(char *p, int keep_text, Part *part) {
    if (*p == '"') {
        char *close = (char *)quoted_name_end(p);
        if (!close) return false;
        close--;  // the closing quote
        if (is_plain_name(p + 1, close)) {
            part->start = p + 1;
            part->end = close;
            if (!keep_text) *close = ' ';
            part->resume = close + 1;
        } else {
            part->start = p;
            part->end = part->resume = close + 1;
        }
        return true;
    }
    if (*p == '#') {
        char *close = strchr(p + 1, '#');
        if (!close) return false;
        part->start = p;
        part->end = part->resume = close + 1;
        return true;
    }
    char *end = (char *)plain_name_end(p);
    if (!end) return false;
    part->start = p;
    part->end = part->resume = end;
    return true;
}

}  // namespace

Vname_parts *_splitup_vname(char *text, Vname_parts *parts, int keep_text, int leading_list) {
    if (!text || !parts) return nullptr;
    memset(parts, 0, sizeof *parts);
    char *p = (char *)skip_blanks(text);
    bool in_list = false, had_list = false, want_sub = false;
    if (*p == '[') {
        if (!leading_list) return nullptr;
        parts->delimiter = '[';
        if (!keep_text) *p = 0;
        p++;
        in_list = had_list = want_sub = true;
    } else {
        Part part;
        if (!scan_part(p, keep_text, &part)) return nullptr;
        parts->base = part.start;
        p = part.resume;
        char *q = (char *)skip_blanks(p);
        if (!keep_text)
            for (char *b = part.end; b < q; b++) *b = 0;
        p = q;
    }

    for (;;) {
        if (want_sub) {
            p = (char *)skip_blanks(p);
            Part part;
            if (!scan_part(p, keep_text, &part)) {
                parts->syntax_error = 1;
                if (*p) parts->trailing_text = 1;
                break;
            }
            if (parts->n_subs >= 8)
                parts->syntax_error = 1;
            else
                parts->subs[parts->n_subs++] = part.start;
            char *q = (char *)skip_blanks(part.resume);
            if (!keep_text)
                for (char *b = part.end; b < q; b++) *b = 0;
            p = q;
            want_sub = false;
        }
        char d = *p;
        parts->delimiter = (unsigned char)d;
        if (!keep_text && d) *p = 0;
        if (d == '[') {
            if (had_list) {
                parts->syntax_error = 1;
                parts->trailing_text = 1;
                break;
            }
            p++;
            in_list = had_list = want_sub = true;
            continue;
        }
        if (d == ',' && (in_list || (leading_list && !had_list && parts->base))) {
            if (!in_list) {
                parts->subs[0] = parts->base;
                parts->base = nullptr;
                parts->n_subs = 1;
                in_list = had_list = true;
            }
            p++;
            want_sub = true;
            continue;
        }
        if (d == ']') {
            if (!in_list) {
                parts->syntax_error = 1;
                parts->trailing_text = 1;
                break;
            }
            p = (char *)skip_blanks(p + 1);
            in_list = false;
            if (*p) parts->syntax_error = parts->trailing_text = 1;
            break;
        }
        // Anything else ends the scan.
        if (in_list) parts->syntax_error = 1;
        if (d) parts->trailing_text = 1;
        break;
    }
    parts->scan = p;
    return parts;
}

namespace {

// The lookup symbol named behind the WITH LOOKUP node of the first
// equation whose root is an auxiliary and whose right side is WITH LOOKUP.
uint32_t with_lookup_symbol(Block_slot st, uint32_t index) {
    uint32_t guard = 1 << 20;
    for (uint32_t e = symbol_at(st, index)->first_eq; e && guard--;) {
        Eq_record *rec = eq_record_at(st, e);
        if (!rec) return 0;
        Eq_node *root = scom(eq_nodes(rec));
        if (root && root->kind == SYM_AUX) {
            Eq_node *rhs = scom2(root);
            if (rhs && rhs->kind == NK_WITH_LOOKUP) {
                Eq_node *name = scom2(rhs);
                return name && name->kind == NK_NAME ? name->child : 0;
            }
        }
        e = rec->next;
    }
    return 0;
}

// The first member of a range whose flags have 0x0002.
uint32_t first_marked_member(Block_slot st, uint32_t range) {
    Block_slot ranges = st_block(model_header(st)->ranges);
    uint32_t list = symbol_at(st, range)->value_a;
    if (!ranges || !*ranges || list < 5) return 0;
    uint32_t capacity = block_header(ranges)->capacity;
    if ((uint64_t)list + 3 > capacity) return 0;
    uint32_t n = (*ranges)[list + 1];
    for (uint32_t i = 0; i < n && (uint64_t)list + 3 + i < capacity; i++) {
        uint32_t m = (*ranges)[list + 3 + i];
        if (st_valid_symbol(st, m) && (symbol_at(st, m)->flags & SF_ELEMENTS_DIFFER)) return m;
    }
    return 0;
}

// A data variable (type 5) among the users of symbol, or 0.
uint32_t data_user(Block_slot st, uint32_t index) {
    Block_slot lists = st_block(model_header(st)->user_lists);
    uint32_t w = symbol_at(st, index)->store_index;
    if (!lists || !*lists || w < 5) return 0;
    uint32_t capacity = block_header(lists)->capacity;
    if (w >= capacity) return 0;
    uint32_t n = (*lists)[w];
    for (uint32_t i = 0; i < n && (uint64_t)w + 1 + i < capacity; i++) {
        uint32_t u = (*lists)[w + 1 + i];
        if (st_valid_symbol(st, u) && symbol_at(st, u)->type == SYM_DATA) return u;
    }
    return 0;
}

}  // namespace

int var_type_off(Block_slot st, const char *name, Vname_parts *parts, uint32_t *offset_out, int allow_ranges,
                 int mode) {
    if (!st || !*st) return 0;
    Vname_parts local;
    if (!parts) {
        if (!name) return 0;
        char buffer[513];
        size_t n = strlen(name);
        char *copy = n < sizeof buffer ? buffer : (char *)_scr_alloc((uint32_t)n + 1);
        memcpy(copy, name, n + 1);
        parts = _splitup_vname(copy, &local, 0, 0);
        if (!parts || parts->syntax_error || parts->trailing_text) return 0;
        return var_type_off(st, name, parts, offset_out, allow_ranges, mode);
    }
    if (!parts->base) return 0;
    uint32_t s = _hfind(st, parts->base);
    if (!s) return 0;
    uint8_t type = symbol_at(st, s)->type;
    if (type == SYM_TEST_INPUT || type == SYM_CONSTRAINT) {
        if (offset_out) *offset_out = 0;
        return type;
    }
    if (mode == 2 && (symbol_at(st, s)->flags & SF_WITH_LOOKUP)) {
        uint32_t lookup = with_lookup_symbol(st, s);
        if (st_valid_symbol(st, lookup)) s = lookup;
    }

    const Symbol_record *r = symbol_at(st, s);
    uint32_t offset = r->value_off;
    Block_slot shapes = st_block(model_header(st)->shapes);
    const Shape_record *shape = nullptr;
    if (shapes && *shapes && r->shape >= 5 &&
        (uint64_t)r->shape + sizeof(Shape_record) / 4 <= block_header(shapes)->capacity)
        shape = (const Shape_record *)(*shapes + r->shape);
    int n_dims = shape ? shape->n_dims : 0;
    if (n_dims > 8 || parts->n_subs != n_dims) return 0;
    for (int d = 0; d < n_dims; d++) {
        uint32_t e = _hfind(st, parts->subs[d]);
        if (!e) return 0;
        if (symbol_at(st, e)->type == SYM_RANGE && allow_ranges) e = first_marked_member(st, e);
        if (!e || symbol_at(st, e)->type != SYM_ELEMENT) return 0;
        if (symbol_family(st, e) != shape->ranges[d]) return 0;
        offset += shape->strides[d] * symbol_at(st, e)->value_off;
    }
    r = symbol_at(st, s);
    if (offset_out) *offset_out = offset;
    if (r->type == SYM_LOOKUP || r->type == SYM_STRING) return r->type;
    const Model_header *hd = model_header(st);
    if (!hd->ordered) return r->type;

    const uint8_t *kinds = (const uint8_t *)st_words(hd->slot_kinds);
    uint32_t slots = hd->n_level_slots + hd->n_other_slots;
    if (!kinds || offset >= slots || offset >= _handle_size(kinds)) return 0;
    int kind = kinds[offset];
    if (mode && kind == SYM_CONSTANT) {
        uint32_t user = data_user(st, s);
        if (user) {
            v_error(5, fsid2str(1961), name ? name : parts->base, _varformat(st, user, 0));
            return 0;
        }
    }
    return kind;
}
