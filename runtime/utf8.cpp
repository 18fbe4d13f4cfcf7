// UTF-8 characters: decoding (also from a byte inside a character),
// encoding, class and sort order, and case conversion of characters and of
// whole words in place.
#include "runtime/utf8.h"

#include "runtime/char_tables.h"

namespace {

// Sequence length announced by a lead byte: 1 for ASCII, 2 to 4 for the
// lead forms, 0 for a continuation byte and for the 5- and 6-byte forms.
int lead_length(unsigned c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 0;
}

// Decodes the sequence whose lead byte is s[0]. Returns its length, or 0
// when it is not valid UTF-8. Stops at the first byte that is not a
// continuation byte, so it never reads past a terminator.
int decode_lead(const unsigned char *s, int *cp) {
    int n = lead_length(s[0]);
    if (n == 1) {
        *cp = s[0];
        return 1;
    }
    if (n == 0) return 0;
    int v = s[0] & (0x7F >> n);
    for (int k = 1; k < n; k++) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (s[k] & 0x3F);
    }
    static const int least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

// Lead position of the valid character holding the continuation byte at
// pos, or -1. Looks back at most three bytes.
int find_lead(const unsigned char *s, int pos, int *cp, int *n) {
    for (int d = 1; d <= 3 && pos - d >= 0; d++) {
        unsigned b = s[pos - d];
        if ((b & 0xC0) == 0x80) continue;
        if ((b & 0xC0) != 0xC0) return -1;
        int len = decode_lead(s + pos - d, cp);
        if (len > d) {
            *n = len;
            return pos - d;
        }
        return -1;
    }
    return -1;
}

int convert_char(const char *src, char *dst, int upper) {
    if (!src || !dst) return 0;
    int len;
    int cp = utf8_to_unicode(src, 0, &len);
    if (len == 0) {
        dst[0] = src[0];
        return 1;
    }
    return unicode_to_utf8(upper ? char_upper(cp) : char_lower(cp), dst);
}

// Converts a word in place; a character whose converted form would have a
// different length stays as it is.
char *convert_word(char *text, int upper) {
    if (!text) return text;
    unsigned char *s = reinterpret_cast<unsigned char *>(text);
    int i = 0;
    while (s[i]) {
        if (s[i] < 0x80) {
            int m = upper ? char_upper(s[i]) : char_lower(s[i]);
            if (m < 0x80) s[i] = static_cast<unsigned char>(m);
            i++;
            continue;
        }
        int cp;
        int len = decode_lead(s + i, &cp);
        if (len == 0) {
            i++;
            continue;
        }
        char buf[4];
        int m = upper ? char_upper(cp) : char_lower(cp);
        if (m != cp && unicode_to_utf8(m, buf) == len)
            for (int k = 0; k < len; k++) text[i + k] = buf[k];
        i += len;
    }
    return text;
}

}  // namespace

int utf8_to_unicode(const char *text, int pos, int *len) {
    int dummy;
    if (!len) len = &dummy;
    if (!text || pos < 0) {
        *len = 0;
        return 0;
    }
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    unsigned c = s[pos];
    int cp, n;
    if ((c & 0xC0) == 0x80) {
        int lead = find_lead(s, pos, &cp, &n);
        if (lead < 0) {
            *len = 0;
            return static_cast<int>(c);
        }
        *len = n - (pos - lead);
        return cp;
    }
    n = decode_lead(s + pos, &cp);
    if (n == 0) {
        *len = 0;
        return static_cast<int>(c);
    }
    *len = n;
    return cp;
}

int unicode_to_utf8(int cp, char *out) {
    if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

int get_utfchar_start(const char *text, int pos) {
    if (!text || pos <= 0) return pos;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    if ((s[pos] & 0xC0) != 0x80) return pos;
    int cp, n;
    int lead = find_lead(s, pos, &cp, &n);
    return lead < 0 ? pos : lead;
}

int unicode_attrib(int cp) { return char_class(cp); }

int charorder(int cp, int *upper, int *lower, int *cls) {
    if (upper) *upper = char_upper(cp);
    if (lower) *lower = char_lower(cp);
    if (cls) *cls = char_class(cp);
    return char_order(cp);
}

int utf8_toupper(const char *src, char *dst) { return convert_char(src, dst, 1); }

int utf8_tolower(const char *src, char *dst) { return convert_char(src, dst, 0); }

char *wordup(char *text) { return convert_word(text, 1); }

char *wordlow(char *text) { return convert_word(text, 0); }

