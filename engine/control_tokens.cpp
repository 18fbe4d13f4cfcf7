// The token reader shared by the run control files (changes files, payoff
// definitions, optimisation, sensitivity and Kalman settings): names with
// subscripts and numbers (_get_sym), operators (_get_op), the "= value"
// readers on top of them, and the lookup of a model variable's value by
// name (_mdl_var).
//
// The reader works on the current line from GV.parse_pos on; continuing
// readers take further lines from the current input stream, a "\" at a
// line's end joining the next line. Comments in braces nest.
#include <stdio.h>
#include <string.h>

#include "engine/engine.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "runtime/char_tables.h"
#include "runtime/errors.h"
#include "runtime/pools.h"
#include "runtime/text_stream.h"
#include "runtime/utf8.h"

namespace {

constexpr int TOKEN_MAX = 511;

inline bool is_blank_or_feed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// End of a plain or quoted name at p (trailing blanks not included), or
// null when none starts there.
const char *name_end(const char *p) { return *p == '"' ? quoted_name_end(p) : plain_name_end(p); }

// End of a name with its optional subscript list.
const char *name_with_list_end(const char *p) {
    const char *e = name_end(p);
    if (!e) return nullptr;
    const char *q = e;
    while (*q == ' ' || *q == '\t') q++;
    if (*q != '[') return e;
    const char *close = strchr(q, ']');
    return close ? close + 1 : e;
}

void set_token(const char *from, size_t n) {
    if (n > TOKEN_MAX) n = TOKEN_MAX;
    memcpy(GV.token_text, from, n);
    GV.token_text[n] = 0;
}

// Skips white space (tabs too unless tabs_significant) and, when cont is
// set, goes on to further non-blank lines. False at the end of the input
// or, without cont, at the end of the line.
bool skip_space(int cont, int tabs_significant) {
    for (;;) {
        const char *p = GV.parse_pos ? GV.parse_pos : "";
        while (*p == ' ' || *p == '\n' || *p == '\r' || (*p == '\t' && !tabs_significant)) p++;
        GV.parse_pos = p;
        if (*p) return true;
        if (!cont) return false;
        if (_wide_vgets(1, '\\') == 0) {
            GV.parse_pos = "";
            return false;
        }
    }
}

// Skips a comment starting at GV.parse_pos ("{"); false when it is still
// open at the end of the line.
bool skip_comment() {
    const char *p = GV.parse_pos + 1;
    int depth = 1;
    for (; *p; p++) {
        if (*p == '{') depth++;
        if (*p == '}' && --depth == 0) {
            GV.parse_pos = p + 1;
            return true;
        }
    }
    GV.parse_pos = p;
    return false;
}

int column() {
    const char *start = GV.line_start ? GV.line_start : GV.line_buf;
    long c = GV.parse_pos && GV.parse_pos >= start ? (long)(GV.parse_pos - start) : 0;
    return c > 100000 ? 0 : (int)c;
}

bool same_word(const char *a, const char *b) {
    for (; *a && *b; a++, b++)
        if ((*a | 0x20) != (*b | 0x20)) return false;
    return *a == 0 && *b == 0;
}

}  // namespace

int _get_sym(int cont) {
    GV.token_text[0] = 0;
    for (;;) {
        if (!skip_space(cont, 0)) return 0;
        const char *p = GV.parse_pos;
        if (const char *e = name_with_list_end(p)) {
            set_token(p, (size_t)(e - p));
            GV.parse_pos = e;
            return (unsigned char)GV.token_text[0];
        }
        bool number = is_digit(*p) || *p == '.' ||
                      ((*p == '+' || *p == '-') && (is_digit(p[1]) || p[1] == '.'));
        if (number) {
            const char *q = p;
            if (*q == '+' || *q == '-') q++;
            while (is_digit(*q) || *q == '.') q++;
            if (*q == 'E' || *q == 'e') {
                q++;
                if (*q == '+' || *q == '-') q++;
                while (is_digit(*q)) q++;
            }
            set_token(p, (size_t)(q - p));
            GV.parse_pos = q;
            return (unsigned char)GV.token_text[0];
        }
        if (*p == '~') return 0;
        if (*p == '{') {
            if (!skip_comment()) return 0;
            cont = 0;  // after a comment the reading stays on this line
            continue;
        }
        if (*p == '(') {
            set_token(p, 1);
            GV.parse_pos = p + 1;
            return '(';
        }
        return 0;
    }
}

int _get_op(int cont, int tabs_significant) {
    for (;;) {
        GV.token_text[0] = 0;
        if (!skip_space(cont, tabs_significant)) return 0;
        const char *p = GV.parse_pos;
        // Names, numbers, "(" and "~" are left for _get_sym.
        if (name_start_len(p) || *p == '"' || is_digit(*p) || *p == '(' || *p == '~') return 0;
        if (*p == '.' && is_digit(p[1])) return 0;
        if (*p == '{') {
            if (!skip_comment()) return 0;
            continue;
        }
        size_t n = ((*p == '<' || *p == '>') && p[1] == '=') ? 2 : 1;
        set_token(p, n);
        GV.parse_pos = p + n;
        return (unsigned char)*p;
    }
}

int _get_a_float(float *address) {
    _get_op(0, 0);
    float v;
    if (!_get_sym(0) || sscanf(GV.token_text, "%f", &v) != 1) {
        source_error(5, column(), "%s", fsid2str(MSG_NUMBER_EXPECTED));
        return 0;
    }
    *address = v;
    return 1;
}

int _get_an_int(int *address, int mode, int false_value, int true_value) {
    _get_op(0, 0);
    _get_sym(0);
    const char *t = GV.token_text;
    int v;
    if (mode != 0 && t[0] && sscanf(t, "%d", &v) == 1) {
        *address = v;
        return 1;
    }
    if (true_value != -1 && (strcmp(t, "1") == 0 || same_word(t, "ON") || same_word(t, "YES"))) {
        *address = true_value;
        return 1;
    }
    if (same_word(t, "TRUE")) {
        *address = true_value;
        return 1;
    }
    if (false_value != -1 && (strcmp(t, "0") == 0 || same_word(t, "OFF") || same_word(t, "NO"))) {
        *address = false_value;
        return 1;
    }
    if (same_word(t, "FALSE")) {
        *address = false_value;
        return 1;
    }
    if (mode == 2) {
        *address = 1;
        return 1;
    }
    source_error(5, column(), "%s", fsid2str(mode != 0 ? MSG_NUMBER_EXPECTED : MSG_TRUTH_EXPECTED));
    return 0;
}

float *_mdl_var(const char *name) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !name || !GV.values) return nullptr;
    size_t n = strlen(name);
    if (n > TOKEN_MAX) return nullptr;
    char copy[TOKEN_MAX + 1];
    memcpy(copy, name, n + 1);
    Vname_parts parts;
    if (!_splitup_vname(copy, &parts, 0, 0) || !parts.base || parts.syntax_error || parts.trailing_text)
        return nullptr;
    uint32_t s = _hfind(st, parts.base);
    if (!s) return nullptr;
    uint8_t type = symbol_at(st, s)->type;
    if (type == SYM_UNTYPED || type >= SYM_LOOKUP) return nullptr;
    uint32_t offset = symbol_at(st, s)->value_off;
    if (parts.n_subs > 0 && !var_type_off(st, nullptr, &parts, &offset, 0, 0)) return nullptr;
    const Model_header *hd = model_header(st);
    uint32_t slots = hd->n_level_slots + hd->n_other_slots;
    if (offset >= slots) return nullptr;
    return GV.values + offset;
}
