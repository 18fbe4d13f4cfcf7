// Tokens of model text: the equation text of an entry cut into names,
// numbers, quoted texts, punctuation and colon keywords, each token keeping
// the white space and comments before it so that the lexical form can
// reproduce the text as written. Also positions as lines and columns.
#include <stdlib.h>
#include <string.h>

#include "model/store/store.h"
#include "model/text/text_reader_internal.h"

// Throws and does not come back, so callers write no recovery after it: skip_comment ends with it
// and has no return of its own, and the lexer's branches go on only with text that passed the
// test.
void text_fail(size_t pos, const std::string &message) { throw Text_error{pos, message}; }

// Copies text into joined without its continuation breaks (a backslash before a line end). "a",
// backslash, line feed, two tabs, "b" gives "ab" and the cut {1, 4}. src keeps pointers into both
// joined and text, so both must outlive it and joined must not change afterwards.
void text_source_init(Text_source &src, std::string &joined, const char *text, size_t size) {
    joined.clear();
    joined.reserve(size);
    src.cuts.clear();
    size_t removed = 0;
    for (size_t i = 0; i < size;) {
        size_t n = 0;
        if (text[i] == '\\' && i + 1 < size && text[i + 1] == '\n') n = 2;
        if (text[i] == '\\' && i + 2 < size && text[i + 1] == '\r' && text[i + 2] == '\n') n = 3;
        if (!n) {
            joined += text[i++];
            continue;
        }
        // Up to two tabs after the break belong to the continuation and go with it; a third stays
        // in the text as ordinary white space.
        for (int tabs = 0; tabs < 2 && i + n < size && text[i + n] == '\t'; tabs++) n++;
        i += n;
        removed += n;
        // The second number is the running total removed up to here, not the size of this cut, so
        // a reader needs just the last cut at or before a position.
        src.cuts.push_back({joined.size(), removed});
    }
    src.text = joined.c_str();
    src.size = joined.size();
    src.orig = text;
    src.orig_size = size;
}

void text_line_column(const Text_source &src, size_t pos, int *line, int *column) {
    if (pos > src.size) pos = src.size;
    const char *text = src.orig ? src.orig : src.text;
    if (src.orig) {
        size_t removed = 0;
        for (const auto &c : src.cuts) {
            if (c.first > pos) break;
            removed = c.second;
        }
        pos += removed;
        if (pos > src.orig_size) pos = src.orig_size;
    }
    int l = 1, c = 1;
    for (size_t i = 0; i < pos; i++) {
        unsigned char ch = (unsigned char)text[i];
        if (ch == '\n') {
            l++;
            c = 1;
        } else if ((ch & 0xC0) != 0x80) {
            c++;  // continuation bytes of a UTF-8 character do not count
        }
    }
    *line = l;
    *column = c;
}

// Gives what text_line_column gives, in one pass over the text. The positions must be ascending,
// because i, cut and removed only move forward; a smaller position after a larger one would get
// the larger one's line and column.
std::vector<std::pair<int, int>> text_line_columns(const Text_source &src, const std::vector<size_t> &positions) {
    std::vector<std::pair<int, int>> out;
    const char *text = src.orig ? src.orig : src.text;
    const size_t end = src.orig ? src.orig_size : src.size;
    size_t i = 0, cut = 0, removed = 0;
    int l = 1, c = 1;
    for (size_t pos : positions) {
        if (pos > src.size) pos = src.size;
        while (src.orig && cut < src.cuts.size() && src.cuts[cut].first <= pos) removed = src.cuts[cut++].second;
        size_t at = pos + removed;
        if (at > end) at = end;
        for (; i < at; i++) {
            const unsigned char ch = (unsigned char)text[i];
            if (ch == '\n') {
                l++;
                c = 1;
            } else if ((ch & 0xC0) != 0x80) {
                c++;
            }
        }
        out.push_back({l, c});
    }
    return out;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool name_char(const char *p) {
    unsigned char c = (unsigned char)*p;
    if (c >= 0x80) return true;
    return is_letter(*p) || is_digit(*p) || strchr("_$#%&@.'", *p) != nullptr;
}

// A comment from '{' at pos to its matching '}'; returns the position after it.
size_t skip_comment(const Text_source &src, size_t pos) {
    // Comments nest: in "{a{b}c}" the depth runs 1, 2, 1, 0 and the last brace closes. A comment
    // left open is reported at its opening brace, not at the end of the text.
    int depth = 0;
    for (size_t i = pos; i < src.size; i++) {
        if (src.text[i] == '{') depth++;
        if (src.text[i] == '}' && --depth == 0) return i + 1;
    }
    text_fail(pos, "expected '}' to close the comment");
}

// The first match wins in lex_equation, so a longer token must stand before its own beginnings:
// with "<" ahead of "<=", the text "a<=b" would fall into "<" and "=".
const char *const punctuation[] = {"<->", "->", "<=", ">=", "<>", "==", ":=", "(", ")", "[", "]", ",",
                                   ";",   "=",  "<",  ">",  "+",  "-",  "*",  "/", "^", "!", ":"};

}  // namespace

bool text_name_start(const char *p) {
    unsigned char c = (unsigned char)*p;
    if (c >= 0x80) return true;
    // A dot before a digit starts a number, so ".5" is no name while ".a" is one. The byte after
    // the dot is read, so the text needs a terminating byte.
    if (*p == '.') return !is_digit(p[1]);
    return is_letter(*p) || strchr("_$#%&@", *p) != nullptr;
}

// Cuts the text from pos up to the entry's "~" or "|" or the end of the source. The result ends in
// one TK_END token even when there is nothing to read, and Parser::at relies on that. Its text is
// empty at the end of the source, otherwise the mark found.
std::vector<Token> lex_equation(const Text_source &src, size_t pos) {
    std::vector<Token> out;
    const char *s = src.text;
    for (;;) {
        Token t;
        t.trivia_pos = pos;
        while (pos < src.size) {
            if (is_space(s[pos]))
                pos++;
            else if (s[pos] == '{')
                pos = skip_comment(src, pos);
            else
                break;
        }
        t.pos = pos;
        if (pos >= src.size) {
            t.kind = TK_END;
            t.end = pos;
            out.push_back(t);
            return out;
        }
        char c = s[pos];
        if (c == '~' || c == '|') {
            t.kind = TK_END;
            bool joined = c == '~' && pos + 2 < src.size && s[pos + 1] == '~' && s[pos + 2] == '|';
            t.text = joined ? "~~|" : std::string(1, c);
            t.end = pos + t.text.size();
            out.push_back(t);
            return out;
        }
        if (c == '"') {
            // A backslash takes the next character with it, so an escaped quote does not close the
            // name. The token keeps its quotes and backslashes, unlike a text in single quotes,
            // which loses its quotes and the backslash before an inner quote.
            size_t i = pos + 1;
            while (i < src.size && s[i] != '"' && s[i] != '\n') i += (s[i] == '\\' && i + 1 < src.size) ? 2 : 1;
            if (i >= src.size || s[i] != '"') text_fail(pos, "expected '\"' to close the quoted name");
            t.kind = TK_NAME;
            t.text.assign(s + pos, i + 1 - pos);
            t.end = i + 1;
        } else if (c == '\'') {
            size_t i = pos + 1;
            while (i < src.size && s[i] != '\'' && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < src.size && s[i + 1] == '\'') {
                    t.text += '\'';
                    i += 2;
                } else {
                    t.text += s[i++];
                }
            }
            if (i >= src.size || s[i] != '\'') text_fail(pos, "expected a quote to close the text");
            t.kind = TK_STRING;
            t.end = i + 1;
        } else if (is_digit(c) || (c == '.' && pos + 1 < src.size && is_digit(s[pos + 1]))) {
            size_t i = pos;
            while (i < src.size && is_digit(s[i])) i++;
            if (i < src.size && s[i] == '.') i++;
            while (i < src.size && is_digit(s[i])) i++;
            if (i < src.size && (s[i] == 'e' || s[i] == 'E')) {
                // The exponent counts only when a digit follows it: "1e+5" is one number, while in
                // "2e" the scan stops before the "e", which is then refused as a character after
                // the number.
                size_t j = i + 1;
                if (j < src.size && (s[j] == '+' || s[j] == '-')) j++;
                if (j < src.size && is_digit(s[j])) {
                    while (j < src.size && is_digit(s[j])) j++;
                    i = j;
                }
            }
            if (i < src.size && name_char(s + i) && s[i] != '\'')
                text_fail(i, "unexpected character after the number");
            std::string digits(s + pos, i - pos);
            t.kind = TK_NUMBER;
            t.number = strtod(digits.c_str(), nullptr);
            t.text = digits;
            t.end = i;
        } else if (text_name_start(s + pos)) {
            // Words joined by white space (line breaks included) form one name.
            size_t i = pos;
            // Each round adds one word and, with white space and a name character after it, goes
            // on: "Stock", a line break and "2" become "Stock 2". A comment between two words is
            // not white space here and splits them into two tokens. The end stays at the last
            // word, so the blanks after it count as the next token's trivia.
            for (;;) {
                size_t w = i;
                while (i < src.size && name_char(s + i)) i++;
                if (!t.text.empty()) t.text += ' ';
                t.text.append(s + w, i - w);
                size_t j = i;
                while (j < src.size && is_space(s[j])) j++;
                if (j == i || j >= src.size || !name_char(s + j) || s[j] == '\'') break;
                i = j;
            }
            // Keywords and function names are recognised in the name's
            // normal form, the form the symbol table keeps.
            t.text.push_back(0);
            // The name is rewritten in place, hence the 0 byte added before the call and the cut
            // at the first 0 byte after it.
            _hash(&t.text[0], 1);
            t.text = t.text.c_str();
            t.kind = TK_NAME;
            t.end = i;
        } else if (c == ':' && pos + 1 < src.size && is_letter(s[pos + 1])) {
            size_t i = pos + 1;
            while (i < src.size && (is_letter(s[i]) || s[i] == ' ')) i++;
            if (i < src.size && s[i] == ':') {
                t.kind = TK_COLON_WORD;
                std::string word;
                // Brings the keyword to one spelling, upper case with single blanks and none
                // before the closing colon, so ":look  forward :" compares equal to ":LOOK
                // FORWARD:". Without a closing colon the token is a plain ":" and the letters are
                // read again as a name.
                for (size_t k = pos; k <= i; k++) {
                    char ch = s[k];
                    if (ch == ' ' && (word.empty() || word.back() == ' ')) continue;
                    if (ch == ':' && !word.empty() && word.back() == ' ') word.pop_back();
                    word += (ch >= 'a' && ch <= 'z') ? (char)(ch - 32) : ch;
                }
                t.text = word;
                t.end = i + 1;
            } else {
                t.kind = TK_PUNCT;
                t.text = ":";
                t.end = pos + 1;
            }
        } else {
            bool found = false;
            for (const char *p : punctuation) {
                size_t n = strlen(p);
                if (pos + n <= src.size && memcmp(s + pos, p, n) == 0) {
                    t.kind = TK_PUNCT;
                    t.text = p;
                    t.end = pos + n;
                    found = true;
                    break;
                }
            }
            if (!found) {
                if ((unsigned char)c < 0x20)
                    text_fail(pos, "unexpected control character");
                text_fail(pos, std::string("unexpected character '") + c + "'");
            }
        }
        pos = t.end;
        out.push_back(t);
    }
}
