// The printer of lexical forms: the token-byte copy of an equation's text
// as it was written, printed back code by code, with its comments, quoted
// texts, literal texts, blanks and line breaks. Operands are unaligned and
// little-endian. A form inside the table's lexical-form block is read no
// further than its piece.
//
// A comment is stored as its text with a 0 terminator; it prints up to the
// brace that closes its first "{" and the form goes on after the
// terminator.
#include <string.h>

#include <string>

#include "model/text/eq_output.h"
#include "model/text/eq_output_internal.h"
#include "runtime/globals.h"

namespace {

// Longest piece of a comment line or quoted text printed at once.
constexpr size_t PIECE = 510;

bool has(const char *p, const char *end, size_t n) { return !end || (end > p && (size_t)(end - p) >= n); }

uint32_t read_u32(const char *p) {
    const unsigned char *b = (const unsigned char *)p;
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// The end of a 0-terminated text at p (its terminator), or null when it
// does not end before end.
const char *text_end(const char *p, const char *end) {
    if (!end) return p + strlen(p);
    if (p >= end) return nullptr;
    const char *z = (const char *)memchr(p, 0, (size_t)(end - p));
    return z;
}

bool symbol_operand(unsigned code) {
    return code == NK_LEX_SYMBOL || (code >= NK_CALL && code <= NK_NAME) ||
           (code >= NK_DCALL_LEVEL && code <= NK_SUBDEF_CALL);
}

// Saves and restores a global on the way out.
template <typename T>
struct Lex_keep {
    T &field;
    T saved;
    explicit Lex_keep(T &f) : field(f), saved(f) {}
    ~Lex_keep() { field = saved; }
};

}  // namespace

void units_out_lines(const char *text, const char *end) {
    if (!text) return;
    std::string all = end ? std::string(text, (size_t)(end - text)) : std::string(text);
    size_t start = 0;
    for (;;) {
        size_t nl = all.find('\n', start);
        if (nl == std::string::npos) {
            if (start < all.size()) UNITS_OUT("%s", all.c_str() + start);
            return;
        }
        std::string line = all.substr(start, nl - start);
        UNITS_OUT("%s\n", line.c_str());
        start = nl + 1;
    }
}

const char *comment_out(const char *text, const char *end) {
    if (!text) return text;
    Lex_keep<unsigned char> keep_flag(GV.doc_flag);
    Lex_keep<int> keep_indent(GV.wrap_indent);
    GV.doc_flag = 0;
    GV.wrap_indent = 0;

    char line[PIECE + 2];
    size_t n = 0;
    int depth = 0;
    const char *p = text;
    while ((!end || p < end) && *p) {
        char c = *p++;
        if (c == '\n') {
            line[n] = 0;
            UNITS_OUT("%s\n", line);
            n = 0;
            continue;
        }
        line[n++] = c;
        if (n >= PIECE) {
            line[n] = 0;
            UNITS_OUT("%s\n", line);
            n = 0;
        }
        if (c == '{') {
            depth++;
        } else if (c == '}' && --depth == 0) {
            break;
        }
    }
    line[n] = 0;
    if (n) UNITS_OUT("%s", line);

    // Past the comment's own terminator.
    const char *z = text_end(p, end);
    p = z ? z + 1 : end;

    // White-space codes and then a line break: the break goes with the
    // comment.
    const char *q = p;
    while (q && (!end || q < end)) {
        unsigned char code = (unsigned char)*q;
        if (code == NK_BLANK || code == NK_TAB) {
            q++;
        } else if (code == NK_LEX_BLANKS && has(q, end, 2)) {
            q += 2;
        } else {
            break;
        }
    }
    if (q && (!end || q < end) && (unsigned char)*q == 174) {
        UNITS_OUT("\n");
        p = q + 1;
    }
    return p;
}

const char *_output_comment(const char *text) { return comment_out(text, nullptr); }

void _output_lexeq(Block_slot st, const uint8_t *bytes) {
    if (!bytes) return;
    const char *p = (const char *)bytes;
    const char *end = lex_end_of(st, bytes);
    while (p && (!end || p < end)) {
        unsigned code = (unsigned char)*p;
        if (code == 0 || code == NK_BAR) return;
        p++;
        if (symbol_operand(code) || code == NK_MACRO_LOCAL || code == NK_MACRO_LOCAL2 || code == NK_NUMBER) {
            if (!has(p, end, 4)) return;
            uint32_t v = read_u32(p);
            p += 4;
            if (code == NK_NUMBER) {
                UNITS_OUT("%g", (double)__builtin_bit_cast(float, v));
            } else if (code == NK_MACRO_LOCAL || code == NK_MACRO_LOCAL2) {
                Lex_keep<int> keep(GV.use_var_formats);
                GV.use_var_formats = 1;
                UNITS_OUT("%s", _varformat(st, v, 0));
            } else {
                UNITS_OUT("%s", _varformat(st, v, 0));
            }
            continue;
        }
        switch (code) {
        case NK_COMMENT:
            p = comment_out(p, end);
            continue;
        case NK_TEXT: {
            const char *z = text_end(p, end);
            if (!z) return;
            std::string quoted = _expand_quoted_string(std::string(p, (size_t)(z - p)).c_str(), 0);
            UNITS_OUT("'");
            for (size_t at = 0; at < quoted.size(); at += PIECE) {
                std::string piece = quoted.substr(at, PIECE);
                if (piece.size() == PIECE)
                    UNITS_OUT("%s\n", piece.c_str());
                else
                    UNITS_OUT("%s", piece.c_str());
            }
            UNITS_OUT("'");
            p = z + 1;
            continue;
        }
        case NK_LEX_CHAR:
            if (!has(p, end, 1)) return;
            UNITS_OUT("%c", *p);
            p++;
            continue;
        case NK_LEX_BLANKS:
            if (!has(p, end, 1)) return;
            UNITS_OUT("%*s", (int)(unsigned char)*p, "");
            p++;
            continue;
        case NK_LEX_TEXT: {
            const char *z = text_end(p, end);
            if (!z) return;
            units_out_lines(p, z);
            p = z + 1;
            continue;
        }
        case NK_LINE_BREAK:
            UNITS_OUT("\n");
            continue;
        default:
            units_out_lines(token_text(code));
            continue;
        }
    }
}
