// The resource source form: a line-free token stream of statements.
//
//   # a comment, to the end of the line
//   language "English"
//   counts N M                        (optional: text and record counts)
//   text 1924 "Question"
//   menu 79                           a menu record
//     popup 3001 "&File"              a submenu; children until its end
//       item 3002 "&Open...\tCtrl+O" 501 [grayed|disabled|checked|leave_out|off|0xFLAGS]
//       separator
//     end
//   end
//   dialog 240 caption 2360 at X Y W H [style 0xS]
//     control ID CLASS TEXT at X Y W H [style 0xS]
//   end
//   bitmap|icon N xpm "picture.xpm"  a picture beside this file
//   cursor N xpm "picture.xpm" hotspot X Y
//   bitmap|icon|cursor N  hex words...  end
//   case_tables  hex words...  end
//
// Wherever a text number is expected it may be followed by a string, which
// defines that text there. Strings take \" \\ \n \t and \xHH escapes.
#include <string.h>

#include <fstream>
#include <set>
#include <sstream>

#include "devtools/krf/krf_image.h"
#include "devtools/krf/krf_xpm.h"
#include "shell/resource_format.h"

namespace {

// Turns resource source text into texts, menus, dialogs, pictures and case tables held in a
// Krf_image. krf_parse_source checks the bytes as UTF-8, splits the whole source into tokens, then
// lets statement consume them one statement at a time. Record builders append little-endian bytes
// to a buffer and put the result into image->records under its number. Problems go to a shared
// error list and set a flag that stops this source, so an image may be half filled whenever the
// list is not empty. The image outlives one parser, which is how a number repeated in a second
// source is noticed.
struct Token {
    enum Kind { WORD, STRING, END } kind;
    std::string text;
    int line;
};

// The token list is complete before the first statement runs and does not grow afterwards, so the
// Token references handed out by next and peek stay valid while a record is built. The parser owns
// only the tokens: name is a reference, and image and errors are the caller's, so all three must
// outlive it.
struct Parser {
    const std::string &name;
    std::vector<Token> tokens;
    size_t pos = 0;
    Krf_image *image;
    std::vector<std::string> *errors;
    // Set by error and not cleared again. The loops in menu_level and dialog test it, so a helper
    // such as style or define_text can report a problem and return normally, and parsing still
    // stops before the next entry.
    bool failed = false;

    Parser(const std::string &n, Krf_image *img, std::vector<std::string> *err) : name(n), image(img), errors(err) {}

    void error(int line, const std::string &message) {
        errors->push_back(name + ":" + std::to_string(line) + ": " + message);
        failed = true;
    }

    // The source must already have passed krf_utf8_valid, which refuses zero bytes. strchr also
    // matches its terminator, so a zero byte would end every word at once without moving i, and
    // the loop would not finish.
    bool tokenize(const std::string &s) {
        int line = 1;
        size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (c == '\n') {
                line++;
                i++;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                i++;
            } else if (c == '#') {
                while (i < s.size() && s[i] != '\n') i++;
            } else if (c == '"') {
                // The token keeps the line of its opening quote. A string may not run over a line
                // end, so line needs no counting inside this loop.
                Token t{Token::STRING, "", line};
                i++;
                while (true) {
                    if (i >= s.size() || s[i] == '\n') {
                        error(t.line, "string not closed");
                        return false;
                    }
                    char d = s[i++];
                    if (d == '"') break;
                    if (d != '\\') {
                        t.text += d;
                        continue;
                    }
                    // A backslash as the very last byte gives 0 here, which matches no escape and
                    // is reported as unknown.
                    char e = i < s.size() ? s[i++] : 0;
                    if (e == 'n') t.text += '\n';
                    else if (e == 't') t.text += '\t';
                    else if (e == '"' || e == '\\') t.text += e;
                    else if (e == 'x' && i + 1 < s.size() && isxdigit((unsigned char)s[i]) &&
                             isxdigit((unsigned char)s[i + 1])) {
                        // Exactly two digits are taken, so \x41B is the letter A followed by a
                        // plain B.
                        t.text += (char)strtol(s.substr(i, 2).c_str(), nullptr, 16);
                        i += 2;
                    } else {
                        error(line, "unknown escape in string");
                        return false;
                    }
                }
                // The whole source was checked before, but \x escapes can build new byte
                // sequences, so the decoded string is checked again. \xC3\xA9 together pass as one
                // character; \xC3 alone or \x00 does not. Tokenizing goes on to find more such
                // strings, though failed then keeps any statement from running.
                if (!krf_utf8_valid(t.text)) error(t.line, "string is not valid UTF-8");
                tokens.push_back(t);
            } else {
                Token t{Token::WORD, "", line};
                while (i < s.size() && !strchr(" \t\r\n\"#", s[i])) t.text += s[i++];
                tokens.push_back(t);
            }
        }
        // The closing END token keeps the list from being empty, which peek and next rely on.
        tokens.push_back(Token{Token::END, "", line});
        return true;
    }

    const Token &peek() const { return tokens[pos]; }
    // Stays on the END token once it is reached, so reading past the end gives END again and
    // again. Callers that loop must therefore treat END as a way out.
    const Token &next() { return tokens[pos < tokens.size() - 1 ? pos++ : pos]; }
    bool at_word(const char *w) const { return peek().kind == Token::WORD && peek().text == w; }

    bool expect_word(const char *w) {
        if (at_word(w)) {
            // Stepping without a bounds check is fine here, since a matched WORD is never the last
            // token.
            pos++;
            return true;
        }
        error(peek().line, std::string("expected \"") + w + "\"");
        return false;
    }

    // Takes one token whether or not it fits, and sets *out only on success. Base 0 lets strtoll
    // read 0x1F as 31 and a leading zero as octal, so 010 is 8. A number too large for long long
    // is clamped by strtoll to the largest value, which the range test refuses for the limits used
    // here.
    bool number(long long lo, long long hi, long long *out, const char *what) {
        const Token &t = next();
        char *end = nullptr;
        long long v = t.kind == Token::WORD && !t.text.empty() ? strtoll(t.text.c_str(), &end, 0) : 0;
        // end stays null for a string or END token, and points at the first character not
        // understood otherwise, so 12ab is refused as a whole rather than read as 12.
        if (!end || *end) {
            error(t.line, std::string("expected ") + what);
            return false;
        }
        if (v < lo || v > hi) {
            error(t.line, std::string(what) + " " + t.text + " out of range");
            return false;
        }
        *out = v;
        return true;
    }

    void define_text(uint32_t n, const std::string &text, int line) {
        std::string sig;
        // The signature itself is dropped here; the call only tests the text, and krf_write works
        // it out again when it stores the signatures. Checking now ties the message to a source
        // line.
        if (!printf_signature(text.c_str(), &sig)) error(line, "text " + std::to_string(n) + " has a conversion no text may hold");
        // emplace leaves an existing entry alone, so the first definition stays in the image and
        // the second is only reported.
        if (!image->texts.emplace(n, text).second) error(line, "text " + std::to_string(n) + " is defined twice");
    }

    // A text number, optionally followed by the string that defines it.
    bool text_ref(uint32_t *out) {
        long long n;
        int line = peek().line;
        if (!number(0, KRF_MAX_TEXT, &n, "text number")) return false;
        // A string after the number is always taken as its definition, so no caller may expect a
        // string of its own right after a text reference. Number 0 is accepted as a reference but
        // cannot carry a text.
        if (peek().kind == Token::STRING) {
            if (n == 0) error(line, "text 0 cannot be defined");
            else define_text((uint32_t)n, next().text, line);
        }
        *out = (uint32_t)n;
        return true;
    }

    bool record_number(uint32_t *out, int *line) {
        long long n;
        *line = peek().line;
        if (!number(1, KRF_MAX_RECORD, &n, "record number")) return false;
        // Only tests for the number; the caller stores the record when its body has been read. The
        // line goes back through *line so that later errors, and the record itself, can point at
        // the start of the statement.
        if (image->records.count((uint32_t)n)) {
            error(*line, "record " + std::to_string(n) + " is defined twice");
            return false;
        }
        *out = (uint32_t)n;
        return true;
    }

    // Lowest byte first, whatever the host's order: 0x12345678 is appended as 78 56 34 12.
    static void put32(std::vector<uint8_t> &d, uint32_t v) {
        for (int i = 0; i < 4; i++) d.push_back((uint8_t)(v >> (8 * i)));
    }
    static void put16(std::vector<uint8_t> &d, uint16_t v) {
        d.push_back((uint8_t)v);
        d.push_back((uint8_t)(v >> 8));
    }

    uint32_t menu_flags() {
        static const struct {
            const char *word;
            uint32_t bit;
        } words[] = {{"grayed", MENU_GRAYED}, {"disabled", MENU_DISABLED}, {"checked", MENU_CHECKED},
                     {"leave_out", MENU_LEAVE_OUT}, {"off", MENU_SHOW_OFF}};
        uint32_t flags = 0;
        // Reads flag words in any order and stops, without consuming it, at the first word it does
        // not know. That word is normally the next entry or end, so a misspelt flag shows up as an
        // unknown menu entry in menu_level. Named flags and 0x values are combined with OR.
        while (peek().kind == Token::WORD) {
            const std::string &w = peek().text;
            bool known = false;
            for (auto &f : words)
                if (w == f.word) {
                    flags |= f.bit;
                    known = true;
                }
            if (!known && w.size() > 2 && w[0] == '0' && w[1] == 'x') {
                flags |= (uint32_t)strtoul(w.c_str(), nullptr, 16);
                known = true;
            }
            if (!known) break;
            pos++;
        }
        return flags;
    }

    // Entries of one level until its "end"; returns the number of entries.
    int menu_level(std::vector<uint8_t> &d, int depth, int open_line) {
        int count = 0;
        while (!failed) {
            // The loop takes the closing end itself, so after a nested call the outer level
            // continues with the entry behind the popup's end.
            const Token &t = next();
            if (t.kind == Token::END) {
                error(open_line, "menu not closed with end");
                return count;
            }
            if (t.text == "end") return count;
            // Counts the direct entries of this level only. A popup holding two items and another
            // popup counts 3, however many entries the inner popup has.
            count++;
            uint32_t text = 0, second = 0, flags = 0;
            if (t.text == "separator") {
                flags = MENU_SEPARATOR | menu_flags();
            } else if (t.text == "item") {
                long long cmd;
                if (!text_ref(&text) || !number(1, 0xFFFF, &cmd, "command id")) return count;
                second = (uint32_t)cmd;
                flags = menu_flags();
            } else if (t.text == "popup") {
                // Children live at depth + 1, so the limit is tested before descending, which also
                // bounds the recursion.
                if (depth + 1 >= MENU_DEPTH_LIMIT) {
                    error(t.line, "menu nests too deep");
                    return count;
                }
                if (!text_ref(&text)) return count;
                flags = menu_flags() | MENU_POPUP;
                // An entry is three 32-bit words: text, second word, flags. For an item the second
                // word is the command id, for a popup the number of children. That number is known
                // only after the children have been appended, so a zero holds its place and is
                // overwritten at offset 4 of the entry. The place is kept as an index because
                // appending may move the vector's memory.
                size_t at = d.size();
                put32(d, text);
                put32(d, 0);
                put32(d, flags);
                int children = menu_level(d, depth + 1, t.line);
                if (children == 0) error(t.line, "popup without items");
                for (int i = 0; i < 4; i++) d[at + 4 + i] = (uint8_t)((uint32_t)children >> (8 * i));
                // The popup's words are already in the buffer, so the common append below must be
                // skipped.
                continue;
            } else {
                error(t.line, "unknown menu entry \"" + t.text + "\"");
                return count;
            }
            put32(d, text);
            put32(d, second);
            put32(d, flags);
        }
        return count;
    }

    void menu() {
        uint32_t n;
        int line;
        if (!record_number(&n, &line)) return;
        Krf_record r{RES_MENU, std::vector<uint8_t>(MENU_PREFIX_BYTES, 0), line};
        // After the zeroed prefix comes a root entry shaped like a popup, with no text and no
        // flags. Its second word is filled in below with the number of top-level entries.
        put32(r.data, 0);
        put32(r.data, 0);
        put32(r.data, 0);
        int count = menu_level(r.data, 0, line);
        if (count == 0) error(line, "menu without items");
        for (int i = 0; i < 4; i++) r.data[MENU_PREFIX_BYTES + 4 + i] = (uint8_t)((uint32_t)count >> (8 * i));
        image->records[n] = r;
    }

    bool rect(long long v[4]) {
        if (!expect_word("at")) return false;
        // The first two values are a position and may be negative, the last two are a size and may
        // not. All four fit a signed 16-bit field, which is how dialog stores them.
        for (int i = 0; i < 4; i++)
            if (!number(i < 2 ? -32768 : 0, 32767, &v[i], i < 2 ? "position" : "size")) return false;
        return true;
    }

    // The style part is optional and gives 0 when left out. A bad value also returns 0, but number
    // has then set failed, so the result goes no further than the current entry.
    uint32_t style() {
        if (!at_word("style")) return 0;
        pos++;
        long long s = 0;
        number(0, 0xFFFFFFFFll, &s, "style");
        return (uint32_t)s;
    }

    int control_class(const Token &t) {
        // Compares against names made from Dct_strings: lower case, with a leading "kestro_" of 7
        // characters cut off. Entry 0 is written as none whatever its string holds. The index
        // found is the class byte stored in the record.
        for (int i = 0; i < DCT_COUNT; i++) {
            std::string c = Dct_strings[i];
            for (auto &ch : c) ch = (char)tolower((unsigned char)ch);
            if (c.rfind("kestro_", 0) == 0) c = c.substr(7);
            if (i == 0) c = "none";
            if (t.text == c) return i;
        }
        error(t.line, "unknown control class \"" + t.text + "\"");
        return -1;
    }

    void dialog() {
        uint32_t n, caption;
        int line;
        long long box[4];
        if (!record_number(&n, &line) || !expect_word("caption") || !text_ref(&caption) || !rect(box)) return;
        uint32_t dialog_style = style();
        // Controls are gathered apart from the record because their number is stored in front of
        // them and is known only at end.
        std::vector<uint8_t> items;
        std::set<long long> ids;
        int count = 0;
        while (!failed) {
            const Token &t = next();
            if (t.kind == Token::END) {
                error(line, "dialog not closed with end");
                return;
            }
            if (t.text == "end") break;
            if (t.text != "control") {
                error(t.line, "expected control or end");
                return;
            }
            long long id, r[4];
            uint32_t text;
            if (!number(0, 0xFFFF, &id, "control id")) return;
            int cls = control_class(next());
            if (cls < 0 || !text_ref(&text) || !rect(r)) return;
            // Ids 0 and 0xFFFF may be repeated; any other id must be unique within its dialog.
            if (id != 0 && id != 0xFFFF && !ids.insert(id).second)
                error(t.line, "control id " + std::to_string(id) + " is used twice");
            // Control positions count from the dialog's own corner, so they are held against its
            // size, not its position. In a dialog 200 wide, a control at 150 with width 60 ends at
            // 210 and is refused.
            if (r[0] < 0 || r[1] < 0 || r[0] + r[2] > box[2] || r[1] + r[3] > box[3])
                error(t.line, "control " + std::to_string(id) + " lies outside the dialog");
            // One control takes 20 bytes: style and id of 4 each, four 16-bit coordinates, a
            // 16-bit text number, the class byte and a zero byte.
            put32(items, style());
            put32(items, (uint32_t)id);
            for (long long v : r) put16(items, (uint16_t)(int16_t)v);
            put16(items, (uint16_t)text);
            items.push_back((uint8_t)cls);
            items.push_back(0);
            if (++count > 32767) {
                error(t.line, "too many controls");
                return;
            }
        }
        Krf_record rec{RES_DIALOG, {}, line};
        put32(rec.data, dialog_style);
        // Negative positions are kept in two's complement: -5 becomes FB FF.
        for (long long v : box) put16(rec.data, (uint16_t)(int16_t)v);
        put16(rec.data, (uint16_t)caption);
        put16(rec.data, (uint16_t)count);
        rec.data.insert(rec.data.end(), items.begin(), items.end());
        image->records[n] = rec;
    }

    // Hex words until "end".
    bool hex_block(std::vector<uint8_t> *out) {
        while (true) {
            const Token &t = next();
            if (t.kind != Token::WORD) {
                error(t.line, "hex data not closed with end");
                return false;
            }
            // Tested before the length, because end has three letters and would otherwise be
            // refused as an odd word.
            if (t.text == "end") return true;
            // Each word must hold whole bytes, so a byte cannot be split over two words. 0aff
            // gives 0A and FF.
            if (t.text.size() % 2) {
                error(t.line, "hex word of odd length");
                return false;
            }
            for (size_t i = 0; i < t.text.size(); i += 2) {
                if (!isxdigit((unsigned char)t.text[i]) || !isxdigit((unsigned char)t.text[i + 1])) {
                    error(t.line, "bad hex digit");
                    return false;
                }
                out->push_back((uint8_t)strtol(t.text.substr(i, 2).c_str(), nullptr, 16));
            }
        }
    }

    // An XPM picture named relative to this source file.
    bool picture(Xpm_picture *p) {
        const Token &t = next();
        if (t.kind != Token::STRING) {
            error(t.line, "expected the picture's file name in quotes");
            return false;
        }
        // Everything up to the last slash of the source's name is kept: for res/main.txt the
        // picture "open.xpm" is read from res/open.xpm. Without a slash the path is used as
        // written.
        size_t slash = name.rfind('/');
        std::string path = (slash == std::string::npos ? "" : name.substr(0, slash + 1)) + t.text;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error(t.line, "cannot read " + path);
            return false;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string why;
        if (!xpm_read(text.str(), p, &why)) {
            error(t.line, path + ": " + why);
            return false;
        }
        return true;
    }

    void image_record(uint32_t type) {
        uint32_t n;
        int line;
        if (!record_number(&n, &line)) return;
        Krf_record r{type, {}, line};
        // Without the word xpm the bytes are stored just as given, with no check of their layout
        // against the type.
        if (!at_word("xpm")) {
            if (hex_block(&r.data)) image->records[n] = r;
            return;
        }
        pos++;
        Xpm_picture p;
        if (!picture(&p)) return;
        if (type == RES_BITMAP) {
            r.data = xpm_bitmap(p);
        } else if (type == RES_ICON) {
            r.data = xpm_icon(p);
        } else {
            long long x, y;
            std::string why;
            // The hot spot is read only after the picture itself. The range 0 to 15 fits the 16 x
            // 16 size that xpm_cursor insists on.
            if (!expect_word("hotspot") || !number(0, 15, &x, "hot spot") || !number(0, 15, &y, "hot spot")) return;
            if (!xpm_cursor(p, (int)x, (int)y, &r.data, &why)) {
                error(line, why);
                return;
            }
        }
        image->records[n] = r;
    }

    void statement() {
        const Token &t = next();
        if (t.kind != Token::WORD) {
            error(t.line, "expected a statement");
            return;
        }
        if (t.text == "language") {
            const Token &s = next();
            // The limit is in bytes, not characters, so a name with accented letters reaches it
            // sooner. A later language statement replaces an earlier one.
            if (s.kind != Token::STRING || s.text.size() > 27) error(s.line, "language needs a name of at most 27 bytes");
            else image->language = s.text;
        } else if (t.text == "counts") {
            long long n, m;
            // Counts include number 0, hence the limit of one more than the highest number. Both
            // are set together or not at all, and krf_write treats a count of 0 as not given.
            if (number(1, KRF_MAX_TEXT + 1, &n, "text count") && number(1, KRF_MAX_RECORD + 1, &m, "record count")) {
                image->text_count = (uint32_t)n;
                image->record_count = (uint32_t)m;
            }
        } else if (t.text == "text") {
            long long n;
            if (!number(1, KRF_MAX_TEXT, &n, "text number")) return;
            const Token &s = next();
            if (s.kind != Token::STRING) error(s.line, "expected the text in quotes");
            else define_text((uint32_t)n, s.text, t.line);
        } else if (t.text == "menu") {
            menu();
        } else if (t.text == "dialog") {
            dialog();
        } else if (t.text == "bitmap") {
            image_record(10);
        } else if (t.text == "icon") {
            image_record(1);
        } else if (t.text == "cursor") {
            image_record(8);
        } else if (t.text == "case_tables") {
            std::vector<uint8_t> tables;
            if (hex_block(&tables)) {
                // The size must match exactly, since krf_write copies that many bytes out of the
                // vector without looking at its length.
                if (tables.size() != RES_CASE_TABLES_SIZE) error(t.line, "case tables must hold 9912 bytes");
                else image->case_tables = tables;
            }
        } else {
            error(t.line, "unknown statement \"" + t.text + "\"");
        }
    }
};

}  // namespace

// Strict check: it refuses stray or missing continuation bytes, overlong forms, surrogates, values
// above 0x10FFFF and zero bytes. An empty string is valid.
bool krf_utf8_valid(const std::string &text) {
    const unsigned char *p = (const unsigned char *)text.data(), *end = p + text.size();
    while (p < end) {
        unsigned c = *p;
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // extra is -1 for a byte that cannot start a character. The second test makes sure the
        // continuation bytes exist before they are read.
        if (extra < 0 || end - p <= extra) return false;
        uint32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        for (int i = 1; i <= extra; i++) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29
            // = 0xE9.
            cp = cp << 6 | (p[i] & 0x3F);
        }
        // The smallest value that needs each length. C0 AF decodes to 0x2F, which is below 0x80,
        // so the two-byte form is refused.
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || c == 0) return false;
        p += extra + 1;
    }
    return true;
}

// Adds to whatever the image already holds and reports through errors; there is no return value to
// test. Parsing ends at the first statement with an error, so later mistakes in the same source
// appear only on the next run.
void krf_parse_source(const std::string &name, const std::string &source, Krf_image *image,
                      std::vector<std::string> *errors) {
    Parser p(name, image, errors);
    if (!krf_utf8_valid(source)) {
        p.error(1, "the file is not valid UTF-8");
        return;
    }
    if (!p.tokenize(source)) return;
    while (p.peek().kind != Token::END && !p.failed) p.statement();
}
