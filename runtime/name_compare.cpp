// Comparison of names without regard to case (nccompstr and its fixed-flag
// entry points, single-character matches) and the small in-place text
// operations on names: separator swaps and white-space compression.
#include <string.h>

#include "runtime/char_tables.h"
#include "runtime/utf8.h"

namespace {

constexpr int NC_BLANK_UNDERSCORE = 1;  // blank and '_' alike
constexpr int NC_NO_QUOTES = 2;         // enclosing quotation marks ignored

// Skips an opening quotation mark, returning it (0 when none).
int skip_quote(const char *&text) {
    // The pointer is taken by reference, so the caller's text itself moves past the quote.
    if (*text == '"' || *text == '\'') return static_cast<unsigned char>(*text++);
    return 0;
}

// True when the rest of the text is just its remembered opening quote.
bool only_quote_left(const char *rest, int quote) {
    return quote && static_cast<unsigned char>(rest[0]) == quote && rest[1] == 0;
}

// Works in place and byte by byte; the callers pass only ASCII characters in from, which never
// occur inside a multi-byte UTF-8 character.
char *replace_bytes(char *text, const char *from, char to) {
    if (!text) return text;
    for (char *p = text; *p; p++)
        if (strchr(from, *p)) *p = to;
    return text;
}

}  // namespace

// Returns 0 for a match, otherwise a negative or positive order; null counts as an empty text. A
// limit of 0 or less means no limit.
int nccompstr(const char *a, const char *b, int flags, int limit) {
    if (!a) a = "";
    if (!b) b = "";
    int qa = 0, qb = 0;
    if (flags & NC_NO_QUOTES) {
        qa = skip_quote(a);
        qb = skip_quote(b);
    }
    // Each text advances by its own character lengths, so a text never steps
    // past its terminator even when characters of different lengths sort
    // equal.
    int ia = 0, ib = 0;
    for (;;) {
        // The limit counts bytes of a, after any skipped opening quote: with limit 3, "abcX" and
        // "abcY" match.
        if (limit > 0 && ia >= limit) return 0;
        unsigned ca = static_cast<unsigned char>(a[ia]);
        unsigned cb = static_cast<unsigned char>(b[ib]);
        if (ca == 0) {
            if (cb == 0) return 0;
            // A closing quote left over on the side that had the opening one.
            if ((flags & NC_NO_QUOTES) && !qa && only_quote_left(b + ib, qb)) return 0;
            return -1;
        }
        // These tests must come before the byte comparison: in 'abc' against "abc" the closing
        // quotes differ and would otherwise decide the result.
        if (flags & NC_NO_QUOTES) {
            if (cb == 0 && !qb && only_quote_left(a + ia, qa)) return 0;
            // Both quoted, each with just its own closing quote left.
            if (only_quote_left(a + ia, qa) && only_quote_left(b + ib, qb)) return 0;
        }
        if (ca == cb) {
            ia++;
            ib++;
            continue;
        }
        if (ca < 0x80 && cb < 0x80) {
            if (char_upper(ca) == char_upper(cb)) {
                ia++;
                ib++;
                continue;
            }
            // The replaced values also feed the ordering below, so under this flag '_' sorts as a
            // blank against other characters.
            if (flags & NC_BLANK_UNDERSCORE) {
                if (ca == '_') ca = ' ';
                if (cb == '_') cb = ' ';
                if (ca == cb) {
                    ia++;
                    ib++;
                    continue;
                }
            }
            return char_order(ca) - char_order(cb);
        }
        int la, lb;
        int xa = utf8_to_unicode(a, ia, &la);
        int xb = utf8_to_unicode(b, ib, &lb);
        // A zero length means no character was decoded and the loop could not advance. The bytes
        // are known to differ here, so their difference is a nonzero result.
        if (la == 0 || lb == 0) return static_cast<int>(ca) - static_cast<int>(cb);
        int diff = char_order(xa) - char_order(xb);
        if (diff) return diff;
        ia += la;
        ib += lb;
    }
}

int str_nc_cmp(const char *a, const char *b) { return nccompstr(a, b, 0, -1); }
int str_nc_cmpn(const char *a, const char *b, int limit) { return nccompstr(a, b, 0, limit); }
// The literal flags are the constants above: 1 is NC_BLANK_UNDERSCORE, 2 is NC_NO_QUOTES and 3 is
// both.
int str_nc_nu_cmp(const char *a, const char *b) { return nccompstr(a, b, 1, -1); }
int str_nc_nu_cmpn(const char *a, const char *b, int limit) { return nccompstr(a, b, 1, limit); }
int str_nc_nq_cmp(const char *a, const char *b) { return nccompstr(a, b, 2, -1); }
int str_nc_nq_cmpn(const char *a, const char *b, int limit) { return nccompstr(a, b, 2, limit); }
int str_ics_cmp(const char *a, const char *b) { return nccompstr(a, b, 3, -1); }

// Returns the byte length of the matched character in b, so a caller can step over it, or 0 for no
// match. Only b's character is upper-cased, so a must already hold upper case: 'A' in a matches
// 'a' in b, but not the reverse.
int utf8_nccharmatch(const char *a, int ia, const char *b, int ib) {
    if (!a || !b || ia < 0 || ib < 0 || b[ib] == 0) return 0;
    int la, lb;
    int xa = utf8_to_unicode(a, ia, &la);
    int xb = utf8_to_unicode(b, ib, &lb);
    // Two undecodable positions match only as equal single bytes.
    if (la == 0 || lb == 0) return (la == 0 && lb == 0 && a[ia] == b[ib]) ? 1 : 0;
    return char_upper(xb) == xa ? lb : 0;
}

// Both texts are read at the same byte offset i. len may be null; it receives the length of a's
// character, or stays 1 when an argument is unusable or either side can't be decoded.
int nccharcomp(const char *a, const char *b, int i, int *len) {
    int dummy;
    if (!len) len = &dummy;
    *len = 1;
    if (!a || !b || i < 0) return 0;
    int la, lb;
    int xa = utf8_to_unicode(a, i, &la);
    int xb = utf8_to_unicode(b, i, &lb);
    if (la == 0 || lb == 0)
        return static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<int>(static_cast<unsigned char>(b[i]));
    *len = la;
    return char_order(xa) - char_order(xb);
}

// One pass with an either-or test keeps a changed character from being changed back: "1,234.5"
// becomes "1.234,5".
char *comma_dot_switch(char *text) {
    if (!text) return text;
    for (char *p = text; *p; p++) {
        if (*p == ',')
            *p = '.';
        else if (*p == '.')
            *p = ',';
    }
    return text;
}

char *uts(char *text) { return replace_bytes(text, "_", ' '); }
char *stu(char *text) { return replace_bytes(text, " ", '_'); }
char *sctu(char *text) { return replace_bytes(text, " ,", '_'); }

// The result serves both as a test and as a step: the byte length of the white-space character at
// pos, or 0 for other characters, the terminator and undecodable bytes.
int utf8_white_len(const char *text, int pos) {
    if (!text || pos < 0) return 0;
    unsigned c = static_cast<unsigned char>(text[pos]);
    if (c == 0) return 0;
    if (c < 0x80) return (char_class(c) & CHAR_CLASS_WHITE) ? 1 : 0;
    int len;
    int cp = utf8_to_unicode(text + pos, 0, &len);
    return (len && (char_class(cp) & CHAR_CLASS_WHITE)) ? len : 0;
}

// Drops leading and trailing white space and turns each inner run into one blank, so "  a   b "
// becomes "a b". The write index never passes the read index, which makes working in place
// possible.
char *compress_whitespace(char *text) {
    if (!text) return text;
    int r = 0, w = 0, n;
    while ((n = utf8_white_len(text, r)) > 0) r += n;
    bool pending = false;
    while (text[r]) {
        // A run is only remembered here; its blank is written when a visible character follows, so
        // a trailing run leaves nothing behind.
        if ((n = utf8_white_len(text, r)) > 0) {
            pending = true;
            r += n;
            continue;
        }
        if (pending) {
            text[w++] = ' ';
            pending = false;
        }
        int len;
        utf8_to_unicode(text + r, 0, &len);
        // An undecodable byte is copied as it stands; a length of 0 would keep the loop from
        // advancing.
        if (len == 0) len = 1;
        while (len-- > 0) text[w++] = text[r++];
    }
    text[w] = 0;
    return text;
}

// Length in bytes of the first line, without its newline: "ab\ncd" gives 2, and null gives 0.
int strnllen(const char *text) {
    if (!text) return 0;
    int n = 0;
    while (text[n] && text[n] != '\n') n++;
    return n;
}
