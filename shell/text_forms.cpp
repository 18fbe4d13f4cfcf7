// Colour and font texts, and document lines joined.
#include "shell/text_forms.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <string>

#include "runtime/globals.h"
#include "runtime/pools.h"
#include "model/text/doc_output.h"

namespace {

// A letter's place in this string is the number of its style bit: 'B' is bit 0 (0x01), 'D' is bit
// 5 (0x20).
constexpr char STYLE_LETTERS[] = "BIUSVD";

std::string colour_text(int32_t colour) {
    char buf[48];
    // The negative values need their own branch: masked into bytes, -1 would come out as
    // "255-255-255" and read back as a real colour. COLOUR_SPECIAL becomes "-2--2--2".
    if (colour == COLOUR_NONE || colour == COLOUR_SPECIAL)
        snprintf(buf, sizeof buf, "%d-%d-%d", colour, colour, colour);
    else
        snprintf(buf, sizeof buf, "%d-%d-%d", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return buf;
}

void skip_blanks(const char *&p) {
    while (*p == ' ' || *p == '\t') p++;
}

// A number at p with an optional sign; false when no digit follows.
bool read_number(const char *&p, long *out) {
    // Works on a copy, so p stays where it was when there is no number.
    const char *q = p;
    if (*q == '-' || *q == '+') q++;
    // strtol would skip blanks and line ends by itself; this test demands a digit straight after
    // the optional sign.
    if (!isdigit((unsigned char)*q)) return false;
    char *end;
    *out = strtol(p, &end, 10);
    p = end;
    return true;
}

// Red and green: an optional '-' and a number, reading on to the '-' that
// ends the part (or the end of the text, where the next part is missing).
bool read_part(const char *&p, long *out) {
    const char *q = p;
    if (!read_number(q, out)) return false;
    while (*q && *q != '-') q++;
    // Steps over one '-' only, so in "-2--2--2" the next part starts with its own sign.
    p = *q ? q + 1 : q;
    return true;
}

}  // namespace

void _color2str(int32_t colour, FILE *stream, char *buffer) {
    std::string text = colour_text(colour);
    // The text goes through "%s" to the document lines, so a percent sign in it is never taken as
    // a format.
    if (stream) fputs(text.c_str(), stream);
    else if (buffer) memcpy(buffer, text.c_str(), text.size() + 1);
    else docprintf("%s", text.c_str());
}

void _font2str(const Font_desc *font, FILE *stream, char **text_out, int with_face) {
    std::string style;
    for (int bit = 0; bit < 6; bit++)
        if (font->style & (1 << bit)) style += STYLE_LETTERS[bit];
    char face[33];
    snprintf(face, sizeof face, "%s", with_face ? font->face : "");
    std::string text = std::string(face) + "|" + std::to_string(font->point_size) + "|" + style + "|" +
                       colour_text(font->colour);
    if (stream) fputs(text.c_str(), stream);
    else if (text_out) *text_out = _scr_alloc_strcpy(text.c_str());
    else docprintf("%s", text.c_str());
}

// Packs the parts with red in the lowest byte: "255-128-0" gives 255 + 256 * 128 + 0 = 33023. A
// part above 255 counts as 255 and so cannot spill into the next byte. When red or green cannot be
// read, the end position is the start of that part.
int32_t _str2color(const char *text, const char **end_out) {
    const char *p = text;
    skip_blanks(p);
    long red, green, blue;
    int32_t result = COLOUR_NONE;
    if (*p && read_part(p, &red) && read_part(p, &green)) {
        const char *blue_start = p;
        // Blue has its own reading because blanks may stand before and after its sign; without a
        // digit the position goes back to the start of the part.
        skip_blanks(p);
        bool negative = *p == '-';
        if (negative) p++;
        skip_blanks(p);
        if (isdigit((unsigned char)*p)) {
            blue = strtol(p, (char **)&p, 10);
            if (negative) blue = -blue;
            // A '|' straight after the colour is consumed, so the caller goes on at the next
            // field.
            if (*p == '|') p++;
            if (red < 0) result = red == -2 && green == -2 && blue == -2 ? COLOUR_SPECIAL : COLOUR_NONE;
            else if (green < 0 || blue < 0) result = COLOUR_NONE;
            else result = (int32_t)(std::min(red, 255L) + 256 * std::min(green, 255L) + 65536 * std::min(blue, 255L));
        } else {
            p = blue_start;
        }
    }
    if (end_out) *end_out = p;
    return result;
}

// Each field runs to the next '|', and bar stays null once no further one exists, which skips the
// remaining fields. "Arial|10|BI|255-0-0" gives size 10, style 3, colour 255 and all four flags.
// Without defaults, the parts not found keep what font held before.
int _str2font(Font_desc *font, const char *text, const Font_desc *defaults, const char **end_out) {
    int flags = 0;
    const char *p = text;
    if (*p) {
        const char *bar = strchr(p, '|');
        size_t n = bar ? (size_t)(bar - p) : strlen(p);
        // A face must begin with a letter, '@' or a byte outside ASCII; an empty or numeric first
        // field is passed over without setting the flag.
        if (isalpha((unsigned char)*p) || *p == '@' || (unsigned char)*p >= 0x80) {
            if (n > 31) n = 31;
            memcpy(font->face, p, n);
            font->face[n] = 0;
            flags |= FONT_HAS_FACE;
        }
        p = bar ? bar + 1 : p + strlen(p);
        if (bar) {  // the size field
            long size;
            const char *q = p;
            if (read_number(q, &size) && size > 0) {
                font->point_size = (uint8_t)(size > 255 ? 255 : size);
                flags |= FONT_HAS_SIZE;
            }
            bar = strchr(p, '|');
            p = bar ? bar + 1 : p + strlen(p);
        }
        // An empty style field still counts as found and sets style 0, so the default style is not
        // used then.
        if (bar) {  // the style field
            int style = 0;
            if (isdigit((unsigned char)*p)) {
                style = atoi(p);
            } else {
                for (const char *q = p; *q && *q != '|'; q++) {
                    const char *at = strchr(STYLE_LETTERS, toupper((unsigned char)*q));
                    // 'D' sets two bits, 0x10 and 0x20; the other letters set the one bit of their
                    // place. Unknown characters are ignored.
                    if (at && *q) style |= *at == 'D' ? 0x30 : 1 << (at - STYLE_LETTERS);
                }
            }
            font->style = (uint8_t)style;
            flags |= FONT_HAS_STYLE;
            bar = strchr(p, '|');
            p = bar ? bar + 1 : p + strlen(p);
            if (bar && *p) {  // the colour
                const char *end;
                int32_t colour = _str2color(p, &end);
                if (colour != COLOUR_NONE) {
                    font->colour = colour;
                    flags |= FONT_HAS_COLOUR;
                }
                p = end;
            }
        }
    }
    if (defaults) {
        if (!(flags & FONT_HAS_FACE)) memcpy(font->face, defaults->face, sizeof font->face);
        if (!(flags & FONT_HAS_SIZE)) font->point_size = defaults->point_size;
        if (!(flags & FONT_HAS_STYLE)) font->style = defaults->style;
        if (!(flags & FONT_HAS_COLOUR)) font->colour = defaults->colour;
    }
    if (end_out) *end_out = p;
    return flags;
}

char *docprintf2str(int with_newlines) {
    std::string out;
    for (Var_node *line = EV.doc_lines; line; line = line->next) {
        std::string text = line->text ? line->text : "";
        // With with_newlines, the lines "a\", "b", "c" give "ab", a line feed and "c".
        if (!text.empty() && text.back() == '\\') {
            text.pop_back();
            out += text;
        } else {
            out += text;
            if (with_newlines) out += '\n';
        }
    }
    // Takes off one line feed only, so an empty last line still leaves the line feed before it.
    if (with_newlines && !out.empty() && out.back() == '\n') out.pop_back();
    return _scr_alloc_strcpy(out.c_str());
}
