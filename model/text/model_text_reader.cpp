// The model text reader: the layout of model text (the UTF-8 mark, group
// banners, entries with their equations, units, ranges, comments and
// attributes, free text in braces) read into a new symbol table through the
// table's own calls. The equations themselves are parsed in
// text_parser.cpp and stored by text_tree.cpp.
#include "model/text/model_text_reader.h"

#include <ctype.h>
#include <fcntl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/store/store.h"
#include "model/text/text_reader_internal.h"
#include "model/text/text_sketch.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"
#include "runtime/vfile.h"

namespace {

// The limit is in bytes and applies to the name as written, before _hash normalises it;
// reader_symbol accepts exactly 1000 and refuses 1001.
constexpr size_t MAX_NAME = 1000;
// 64 << 20 is 67108864 bytes. Only read_model_text_file applies this limit; a text handed straight
// to read_model_text is not measured against it.
constexpr size_t MAX_TEXT_FILE = 64u << 20;
constexpr uint16_t TEXT_SF_WITH_LOOKUP = 0x0001;

// Exactly these four characters count as white space throughout the reader, whatever the locale.
// Unlike isspace, it leaves form feeds and vertical tabs in the text.
bool is_reader_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A WITH LOOKUP met in an equation: the lookup it names is given its
// points once the whole text is read.
struct With_lookup_use {
    // The variable whose equation holds the WITH LOOKUP; lookup below is the symbol with the
    // "#...#" name that entry() makes for it.
    uint32_t variable;
    uint32_t lookup;
    // A copy of the equation's nodes, because the Parsed_equation is gone when entry() moves on.
    // The indexes lhs and body point into this copy, so they are meaningless for another node
    // vector.
    std::vector<Ast_node> nodes;
    int lhs, body;
    size_t pos;
    // The order key of the variable's own entry. The lookup's equation is stored under the same
    // key, so it sorts with that entry and not at the end of the text.
    uint32_t order_key;
    uint32_t group;
};

// The reading methods take a position in cx.src and return the position just after what they
// consumed, so run() can chain them. An error leaves through text_fail as a Text_error, which
// read_model_text catches; no method has to undo what it has already put in the table.
struct Text_model_reader {
    Reader_context cx;
    // Starts as the table's default group and changes at each group banner. A symbol takes it with
    // its first equation, so later entries of the same variable under another banner do not move
    // it.
    uint32_t current_group = 0;
    uint32_t time_sym = 0;                      // this table's Time
    // The last order key given out. Entries, comment blocks, macros and generated levels draw from
    // this one counter, and the key goes into the spare field of their equation records, which
    // keeps their order in the text.
    uint32_t order = 0;
    uint32_t group_order = 0;
    int comment_blocks = 0;
    size_t sketch_at = (size_t)-1;              // where the sketch section starts
    std::vector<With_lookup_use> with_lookups;
    std::map<uint32_t, int> with_lookup_count;  // per variable
    std::map<uint32_t, size_t> internal_defs;   // lookups "#...#" defined in the text, and where
    std::vector<uint32_t> range_members;        // names listed in range definitions
    // Where each variable's first entry starts, and whether its left side
    // had no subscripts.
    std::map<uint32_t, std::pair<size_t, bool>> entries_of;

    const char *s() const { return cx.src.text; }
    size_t size() const { return cx.src.size; }
    Block_slot st() const { return cx.st; }

    // Compares bytes with case respected. The length test comes first, so a position close to or
    // at the end of the text is allowed.
    bool starts(size_t p, const char *text) const {
        size_t n = strlen(text);
        return p + n <= size() && memcmp(s() + p, text, n) == 0;
    }
    // Returns size() when nothing but white space is left, so a caller must compare the result
    // with size() before reading a character there.
    size_t skip_space(size_t p) const {
        while (p < size() && is_reader_space(s()[p])) p++;
        return p;
    }
    // Gives the position of the line feed itself, or size() on a last line without one. A carriage
    // return before it still belongs to the line; callers drop it with trimmed().
    size_t line_end(size_t p) const {
        while (p < size() && s()[p] != '\n') p++;
        return p;
    }

    void run();
    size_t entry(size_t p);
    void defined_once(uint32_t sym, const Parsed_equation &eq, const std::vector<Token> &tokens);
    size_t group_banner(size_t p);
    size_t macro_definition(size_t p, bool early = false);
    void find_macros();
    std::set<size_t> early_macros;              // where the macros found first start
    void store_macro(const Text_macro &m, uint32_t sym, size_t from, size_t to);
    size_t comment_block(size_t p);
    size_t comment_end(size_t p) const;
    size_t trailing_sections(size_t p, uint32_t sym, bool with_units, char ending);
    void units(size_t b, size_t e, uint32_t sym);
    void value_range(size_t b, size_t e, uint32_t sym);
    void attribute(size_t b, size_t e, uint32_t sym);
    void finish();
    void type_symbols();
    void attach_with_lookups();
    void append_equation(uint32_t sym, uint32_t piece);
    void store_generated(const Parsed_equation &eq);
};

// ------------------------------------------------------------ helpers

std::string trimmed(const char *b, const char *e) {
    while (b < e && is_reader_space(*b)) b++;
    while (e > b && is_reader_space(e[-1])) e--;
    return std::string(b, e);
}

// The text of a comment section: surrounding white space dropped, the
// indentation of continuation lines dropped, lines ended by '\' joined.
std::string comment_between(const char *b, const char *e) {
    // Trimming first means a break at either end never reaches the loop. As an example, "a "
    // followed by a backslash, a line feed and "   b" comes out as "a b": the backslash, the break
    // and the indentation go, the blank before the backslash stays.
    std::string raw = trimmed(b, e), out;
    for (size_t i = 0; i < raw.size(); i++) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size() && (raw[i + 1] == '\n' || (raw[i + 1] == '\r' && i + 2 < raw.size() && raw[i + 2] == '\n'))) {
            // Moves onto the line feed, one step for "\n" and two for "\r\n"; the loop's own i++
            // then steps past it or past the last blank skipped below.
            i += raw[i + 1] == '\r' ? 2 : 1;
            while (i + 1 < raw.size() && (raw[i + 1] == ' ' || raw[i + 1] == '\t')) i++;
            continue;
        }
        if (c == '\r') continue;
        // Blanks go on both sides of the break, so "one  \n\t two" becomes "one\ntwo". The break
        // is always written, so an empty line between two paragraphs survives.
        if (c == '\n') {
            while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
            out += '\n';
            while (i + 1 < raw.size() && (raw[i + 1] == ' ' || raw[i + 1] == '\t')) i++;
            continue;
        }
        out += c;
    }
    // A backslash at the very end would read as a line continuation when
    // the text is written again.
    while (!out.empty() && (out.back() == '\\' || is_reader_space(out.back()))) out.pop_back();
    return out;
}

// A decimal number: an optional sign, digits with an optional point, an
// optional exponent.
bool decimal_number(const std::string &text, double *out) {
    // The whole text must fit the form before strtod sees it, so hexadecimal numbers, "nan" and
    // "inf" are refused here. "-1.5e3" passes the sign, counts two digits around the point and one
    // in the exponent, ends at n and gives -1500. On failure *out is left as it was.
    size_t i = 0, n = text.size();
    if (i < n && (text[i] == '-' || text[i] == '+')) i++;
    size_t digits = 0;
    while (i < n && isdigit((unsigned char)text[i])) i++, digits++;
    if (i < n && text[i] == '.') i++;
    while (i < n && isdigit((unsigned char)text[i])) i++, digits++;
    // Digits on either side of the point are enough, so "5." and ".5" pass, while a lone sign or
    // "." stops here.
    if (!digits) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        if (i < n && (text[i] == '-' || text[i] == '+')) i++;
        size_t exp = 0;
        while (i < n && isdigit((unsigned char)text[i])) i++, exp++;
        if (!exp) return false;
    }
    if (i != n) return false;
    *out = strtod(text.c_str(), nullptr);
    return true;
}

// "inf", "+inf" or "-inf" (any case).
bool infinite_bound(const std::string &text) {
    // The sign is skipped and not reported: value_range treats either infinity as "no limit", for
    // the minimum and the maximum alike.
    size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    return str_nc_cmp(text.c_str() + i, "inf") == 0;
}

uint32_t add_comment(Block_slot st, const std::string &text, size_t pos) {
    // Measured in bytes after comment_between has cleaned the text. An empty comment section never
    // gets here, but attribute() also passes the empty value of an attribute that is only a name.
    if (text.size() > 60000) text_fail(pos, "the text is too long to keep");
    return _cblk_alloc_strcpy(st_block(model_header(st)->comments), text.c_str(), 0);
}

Units_record *text_units_at(Block_slot st, uint32_t index) {
    return (Units_record *)st_piece(model_header(st)->units_recs, index);
}

}  // namespace

// Turns a name as written into its symbol. The symbol may exist already, with a type and equations
// from earlier in the text, so callers look at type and first_eq before they claim it for a new
// purpose.
uint32_t reader_symbol(Reader_context &cx, const std::string &name, size_t pos) {
    if (name.size() > MAX_NAME) text_fail(pos, "the name is too long");
    std::string buf(name);
    for (char &c : buf)
        if (c == '\n' || c == '\r') c = ' ';
    // The terminator is made part of the string because the table's calls get a pointer to a
    // writable buffer, not a std::string.
    buf.push_back(0);
    // _hash rewrites its buffer, so the trial runs on a second copy. It finds names of which
    // nothing is left once normalised, before they could be inserted as an empty name.
    std::string check(buf);
    _hash(&check[0], 1);
    if (!check[0]) text_fail(pos, "expected a name");
    return _hinsert(cx.st, &buf[0]);
}

namespace {

// ------------------------------------------------------------ the text

void Text_model_reader::run() {
    find_macros();
    size_t p = skip_space(0);
    // The mark has to be taken off before the loop; there its '{' would make it an ordinary
    // comment block. "{UTF-8}" is seven bytes long.
    if (starts(p, "{UTF-8}")) p += 7;
    // One turn reads one top-level item, told apart by its first characters. Whatever is not a
    // sketch mark, comment, banner or macro is taken as an entry, so stray text is reported by the
    // equation parser.
    for (;;) {
        p = skip_space(p);
        if (p >= size()) break;
        if (starts(p, "\\\\\\---///")) {  // sketch information follows
            sketch_at = p;
            break;
        }
        if (s()[p] == '{') {
            p = comment_block(p);
            continue;
        }
        if (s()[p] == '*') {
            p = group_banner(p);
            continue;
        }
        if (starts(p, ":MACRO:")) {
            p = macro_definition(p);
            continue;
        }
        p = entry(p);
    }
    finish();
    // The sketch comes after finish(), when the symbols have their types and the lookups their
    // equations.
    if (sketch_at != (size_t)-1) read_text_sketch(cx, sketch_at);
}

// The '}' that closes the comment opened at p.
size_t Text_model_reader::comment_end(size_t p) const {
    // Counts nested braces: for "{a{b}c}" the depth runs 1, 2, 1, 0 and the last brace is
    // returned. The text at p must be '{', otherwise the count never comes back to zero properly.
    // A missing brace is reported at the opening one, which is easier to find than the end of the
    // text.
    int depth = 0;
    size_t e = p;
    for (; e < size(); e++) {
        if (s()[e] == '{') depth++;
        if (s()[e] == '}' && --depth == 0) break;
    }
    if (e >= size()) text_fail(p, "expected '}' to close the comment");
    return e;
}

size_t Text_model_reader::comment_block(size_t p) {
    const size_t e = comment_end(p);
    // A number in the name gives each block a symbol of its own: "#comment 1#", "#comment 2#" and
    // so on.
    std::string name = "#comment " + std::to_string(++comment_blocks) + "#";
    uint32_t sym = reader_symbol(cx, name, p);
    std::vector<uint8_t> lex;
    lex.push_back(169);
    // Both outer braces are copied too; comment_out counts braces and needs them to find where the
    // comment ends.
    lex.insert(lex.end(), s() + p, s() + e + 1);
    lex.push_back(0);  // the comment's terminator
    // The first zero ends the comment's text, this one ends the whole lexical form. With one zero
    // only, a printer that steps over the comment's terminator would read on past the form.
    lex.push_back(0);
    uint32_t lex_piece = store_lex(st(), lex, p);
    Block_slot eqs = st_block(model_header(st())->equations);
    // The record has no nodes behind it, just the lexical form. Code that walks equations must
    // therefore look at the symbol's type first, as type_symbols does.
    uint32_t piece = _cblk_alloc_raw(eqs, sizeof(Eq_record), 1, 0);
    Eq_record *r = (Eq_record *)(*eqs + piece);
    r->lex = lex_piece;
    r->spare = ++order;
    Symbol_record *sr = symbol_at(st(), sym);
    sr->type = SYM_COMMENT_BLOCK;
    sr->saved_type = SYM_COMMENT_BLOCK;
    sr->group = current_group;
    append_equation(sym, piece);
    return e + 1;
}

// ":MACRO: name(inputs)", the macro's equations (each with its units and
// comment), ":END OF MACRO:". The equations are parsed for every call.
size_t Text_model_reader::macro_definition(size_t p, bool early) {
    // A macro that starts a line is read twice. The early call collects its name, inputs, locals
    // and equation positions and touches no symbol; the second, made from run(), reads the same
    // text again and stores the symbol.
    const size_t start = p;
    // True on the second reading of a macro found early. Without it the check for duplicates below
    // would find the macro's own entry in cx.macros.
    const bool known = early_macros.count(start) != 0;
    std::vector<Token> head = lex_equation(cx.src, p);
    size_t k = 1;
    if (head.size() < 4 || head[k].kind != TK_NAME) text_fail(head[k].pos, "expected the macro's name after :MACRO:");
    Text_macro m;
    m.name = head[k].text;
    const Token &name = head[k++];
    if (head[k].kind != TK_PUNCT || head[k].text != "(") text_fail(head[k].pos, "expected '(' after the macro's name");
    // For "(a,b)" the ',' leads to continue, whose k++ moves on to b; the ')' leaves k on itself,
    // so that head[k].end is where the equations start. At least one input is required.
    for (k++;; k++) {
        if (head[k].kind != TK_NAME) text_fail(head[k].pos, "expected the name of an input of the macro");
        m.inputs.push_back(head[k++].text);
        if (head[k].kind == TK_PUNCT && head[k].text == ",") continue;
        if (head[k].kind == TK_PUNCT && head[k].text == ":")
            text_fail(head[k].pos, "output parameters of macros are not read from model text");
        if (head[k].kind != TK_PUNCT || head[k].text != ")") text_fail(head[k].pos, "expected ',' or ')' after an input");
        break;
    }
    // Reading resumes right after the ')', however far lex_equation went, so that the first
    // equation is lexed again on its own.
    size_t q = head[k].end;
    if (!known)
        for (const Text_macro &other : cx.macros)
            if (str_nc_cmp(other.name.c_str(), m.name.c_str()) == 0) text_fail(name.pos, "the macro is defined twice");
    for (;;) {
        q = skip_space(q);
        if (q >= size()) text_fail(start, "expected :END OF MACRO: to end the macro");
        if (starts(q, ":END OF MACRO:")) {
            q += strlen(":END OF MACRO:");
            break;
        }
        if (s()[q] == '{') {  // a comment between the macro's equations
            q = comment_end(q) + 1;
            continue;
        }
        std::vector<Token> eq = lex_equation(cx.src, q);
        if (eq[0].kind != TK_NAME) text_fail(eq[0].pos, "expected an equation of the macro");
        m.locals.push_back(eq[0].text);
        // Only the position is kept, since the equation is parsed anew for each call of the macro.
        m.equations.push_back(eq[0].pos);
        const Token &end = eq.back();
        if (end.text != "~" && end.text != "|") text_fail(end.pos, "expected '~' after the macro's equation");
        // Units and comment are passed over up to the next '|': in "x = a ~ m ~ note |" reading
        // goes on after the '|'. An equation that ends in '|' has no such sections, so nothing is
        // skipped.
        q = end.end;
        while (end.text == "~" && q < size() && s()[q] != '|') q++;
        if (end.text == "~") {
            if (q >= size()) text_fail(end.pos, "expected '|' to end the macro's equation");
            q++;
        }
    }
    bool own = false;
    // A macro's result is the variable named like the macro, so one of its equations must define
    // it. Names are compared without regard to case, as elsewhere.
    for (const std::string &l : m.locals) own |= str_nc_cmp(l.c_str(), m.name.c_str()) == 0;
    if (!own) text_fail(name.pos, "the macro has no equation for its own name");
    if (early) {
        // Known before the equations are read, so that a call may come
        // before the definition; stored when the reading reaches it.
        early_macros.insert(start);
        cx.macros.push_back(m);
        return q;
    }
    uint32_t sym = reader_symbol(cx, name.text, name.pos);
    Symbol_record *r = symbol_at(st(), sym);
    // Checked in the second reading only, since the early one makes no symbols. A name that
    // already has a type or an equation cannot become a macro.
    if (r->type != SYM_UNTYPED || r->first_eq) text_fail(name.pos, "'" + name.text + "' is already a variable");
    store_macro(m, sym, start, q);
    // Reached by a macro that does not start a line: find_macros passes over it, so it becomes
    // known only from here on.
    if (!known) cx.macros.push_back(m);
    return q;
}

// The macros of the whole text, known before its equations are read: each
// ":MACRO:" that starts a line.
void Text_model_reader::find_macros() {
    for (size_t p = 0; p < size();) {
        size_t q = p;
        while (q < size() && (s()[q] == ' ' || s()[q] == '\t')) q++;
        if (starts(q, ":MACRO:")) {
            p = macro_definition(q, true);
            continue;
        }
        // After the last line this lies beyond size(), which ends the loop.
        p = line_end(q) + 1;
    }
}

// The macro as a symbol of type 137: its definition's text is the lexical
// form of a ":MACRO:" equation naming it, and its units word holds its
// macro record in the equations block: six words (inputs, outputs and own
// names other than the macro's, then the number of entries), then one
// 8-word entry per name, the macro's own first, with the name's word index.
void Text_model_reader::store_macro(const Text_macro &m, uint32_t sym, size_t from, size_t to) {
    Parsed_equation def;
    def.pos = from;
    def.symbol = sym;
    // The ":MACRO:" node, then the inputs as names.
    def.nodes.push_back(Ast_node{NK_MACRO, sym, -1, -1, {}});
    def.root = 0;
    for (const std::string &n : m.inputs) {
        // Links the previous node to the index the next push_back will fill. With two inputs, node
        // 0 points to 1, node 1 to 2, and node 2 keeps -1 as the end of the chain.
        def.nodes.back().next = (int)def.nodes.size();
        def.nodes.push_back(Ast_node{NK_NAME, reader_symbol(cx, n, from), -1, -1, {}});
    }
    def.lex.push_back(187);
    def.lex.insert(def.lex.end(), s() + from, s() + to);
    def.lex.push_back(0);
    def.lex.push_back(0);
    append_equation(sym, store_equation(st(), def, ++order));
    // The order is fixed by the record: the macro first, then its inputs, then its other names.
    // The counts written below rely on it.
    std::vector<uint32_t> names = {sym};
    for (const std::string &n : m.inputs) names.push_back(reader_symbol(cx, n, from));
    for (const std::string &n : m.locals)
        if (str_nc_cmp(n.c_str(), m.name.c_str()) != 0) names.push_back(reader_symbol(cx, n, from));
    // With two inputs and one further local there are four names: 6 + 8 * 4 = 38 words, w[0] = 2,
    // w[2] = 4 - 1 - 2 = 1 and w[3] = 4. The output count w[1] stays 0 because macros with output
    // parameters are refused.
    const uint32_t words = 6 + 8 * (uint32_t)names.size();
    Block_slot eqs = st_block(model_header(st())->equations);
    // The size is given in bytes, hence words * 4, while the offset returned counts 32-bit words
    // from the start of the block.
    uint32_t rec = _cblk_alloc_raw(eqs, words * 4, 1, 0);
    uint32_t *w = *eqs + rec;
    memset(w, 0, words * 4);
    w[0] = (uint32_t)m.inputs.size();
    w[2] = (uint32_t)(names.size() - 1 - m.inputs.size());
    w[3] = (uint32_t)names.size();
    for (size_t k = 0; k < names.size(); k++) {
        // Entry k starts at word 6 + 8 * k, so the first is at 6 and the second at 14; its bounds
        // are its words 5 and 6.
        w[6 + 8 * k] = symbol_at(st(), names[k])->name;
        w[6 + 8 * k + 5] = NA_BITS;  // no minimum
        w[6 + 8 * k + 6] = NA_BITS;  // no maximum
    }
    Symbol_record *r = symbol_at(st(), sym);
    r->units = rec;
    r->group = current_group;
}

// A line of stars, the group's name, a line of stars ended by '~', then the
// group's comment and attributes up to '|'.
size_t Text_model_reader::group_banner(size_t p) {
    size_t e = line_end(p);
    std::string stars = trimmed(s() + p, s() + e);
    if (stars.find_first_not_of('*') != std::string::npos)
        text_fail(p, "expected a line of '*' to start a group");
    size_t name_pos = skip_space(e);
    size_t name_end = line_end(name_pos);
    std::string name = trimmed(s() + name_pos, s() + name_end);
    // A line that begins with '*' here means the name was left out and the closing line follows at
    // once.
    if (name.empty() || name[0] == '*') text_fail(name_pos, "expected the group's name after the line of '*'");
    size_t q = skip_space(name_end);
    size_t close_end = line_end(q);
    std::string close = trimmed(s() + q, s() + close_end);
    // The first character that is not a star must be the last one and a '~': "***~" gives 3 on
    // both sides. The size test asks for at least one star before it.
    if (close.size() < 2 || close.back() != '~' || close.find_first_not_of('*') != close.size() - 1)
        text_fail(q, "expected a line of '*' ended by '~' after the group's name");
    // q stands on the first star, so trimming took nothing off the front and an index in close is
    // also a distance from q.
    size_t after = q + close.find('~') + 1;

    uint32_t g = reader_symbol(cx, name, name_pos);
    Symbol_record *r = symbol_at(st(), g);
    // A banner may name a group that exists: it becomes current again and keeps its first number.
    // New groups are numbered from 1 in the order they appear.
    if (r->type == SYM_UNTYPED && !r->first_eq) {
        r->type = SYM_GROUP;
        r->saved_type = SYM_GROUP;
        r->value_a = ++group_order;
    } else if (r->type != SYM_GROUP) {
        text_fail(name_pos, "'" + name + "' is not a group");
    }
    current_group = g;
    return trailing_sections(after, g, false, '~');
}

// Sections after the equations, from p just after the ending character:
// units (when with_units), comment, then supplementary marks and
// attributes, each ended by '~' or '|'. Returns the position after '|'.
size_t Text_model_reader::trailing_sections(size_t p, uint32_t sym, bool with_units, char ending) {
    // Section 0 is units, 1 the comment, 2 and up attributes. After an equation, "~ m ~ height ~
    // :SUPPLEMENTARY |" runs through all three and stops at '|'. Groups start at 1 as they have no
    // units, and an ending of '|' returns p without reading anything.
    int section = with_units ? 0 : 1;
    while (ending == '~') {
        size_t e = p;
        while (e < size() && s()[e] != '~' && s()[e] != '|') e++;
        if (e >= size()) text_fail(e, "expected '|' to end the entry");
        if (section == 0) {
            units(p, e, sym);
        } else if (section == 1) {
            std::string text = comment_between(s() + p, s() + e);
            // An empty section leaves the comment an earlier entry of the same variable gave; one
            // with text replaces it.
            if (!text.empty()) symbol_at(st(), sym)->comment = add_comment(st(), text, skip_space(p));
        } else {
            attribute(p, e, sym);
        }
        section++;
        ending = s()[e];
        p = e + 1;
    }
    return p;
}

// "units [min,max,step]": a units expression and an optional range.
void Text_model_reader::units(size_t b, size_t e, uint32_t sym) {
    while (e > b && is_reader_space(s()[e - 1])) e--;
    // The range is taken off the end first, so that the units parser never meets a bracket: "m
    // [0,100]" is split into the range and "m". The range is stored even when the units turn out
    // to be empty.
    if (e > b && s()[e - 1] == ']') {
        size_t open = e - 1;
        while (open > b && s()[open] != '[') open--;
        if (s()[open] != '[') text_fail(e - 1, "expected '[' to start the range of values");
        value_range(open, e, sym);
        e = open;
    }
    while (b < e && is_reader_space(s()[b])) b++;
    while (e > b && is_reader_space(s()[e - 1])) e--;
    // Without a units text nothing is recorded, so a later entry of the same variable may still
    // give the units.
    if (b == e) return;

    // The units as written: names, '*', '/', '^' with a whole power,
    // parentheses and the numerator 1.
    struct Units_parser {
        // A recursive descent parser with two results from one pass: lex, the units as written
        // with their spacing, and num and den, the symbols above and below the line. The position
        // p only moves forward, and e bounds it.
        Text_model_reader &rd;
        size_t p, e;
        std::vector<uint8_t> lex;
        std::vector<uint32_t> num, den;

        const char *s() { return rd.s(); }
        // White space passed over is recorded in the lexical form. A carriage return gets no code,
        // so "\r\n" counts as one break.
        void space() {
            while (p < e && is_reader_space(s()[p])) {
                char c = s()[p++];
                if (c == ' ') lex.push_back(184);
                if (c == '\t') lex.push_back(186);
                if (c == '\n') lex.push_back(174);
            }
        }
        // Looks at the next character, but also moves past the white space before it and records
        // it. Asking again records nothing twice, since p has moved.
        bool at(char c) {
            space();
            return p < e && s()[p] == c;
        }
        void code(uint8_t c) {
            lex.push_back(c);
            p++;
        }
        // The four bytes follow the code directly, without alignment, which is why they are copied
        // by bytes.
        void operand(uint8_t c, uint32_t v) {
            lex.push_back(c);
            uint8_t b[4];
            memcpy(b, &v, 4);
            lex.insert(lex.end(), b, b + 4);
        }
        // A power is stored as repetition: "m^2" puts m into num twice, and "1/s^2" puts s into
        // den twice.
        void add(uint32_t id, bool below, int times) {
            for (int k = 0; k < times; k++) (below ? den : num).push_back(id);
        }
        int power() {
            if (!at('^')) return 1;
            code(40);
            space();
            size_t d = p;
            while (p < e && s()[p] >= '0' && s()[p] <= '9') p++;
            // At most two digits are taken and zero is refused below, so powers run from 1 to 99.
            if (d == p || p - d > 2) text_fail(d, "expected a whole power after '^'");
            int n = atoi(std::string(s() + d, p - d).c_str());
            if (n < 1) text_fail(d, "expected a whole power after '^'");
            operand(166, __builtin_bit_cast(uint32_t, (float)n));
            return n;
        }
        void factor(bool below) {
            space();
            if (p >= e) text_fail(p, "expected a unit name");
            if (s()[p] == '(') {
                code(2);
                size_t first_num = num.size(), first_den = den.size();
                expression(below);
                if (!at(')')) text_fail(p, "expected ')' in the units");
                code(3);
                int n = power();
                for (int k = 1; k < n; k++) {
                    std::vector<uint32_t> a(num.begin() + first_num, num.end()), d(den.begin() + first_den, den.end());
                    num.insert(num.end(), a.begin(), a.end());
                    den.insert(den.end(), d.begin(), d.end());
                }
                return;
            }
            // A name runs up to the next operator, so it may have blanks inside. Blanks at its end
            // are given back by setting p to ne, and the next at() records them as spacing.
            size_t b = p;
            while (p < e && !strchr("*/()^[]~|{}\\\n", s()[p])) p++;
            size_t ne = p;
            while (ne > b && is_reader_space(s()[ne - 1])) ne--;
            p = ne;
            std::string name(s() + b, ne - b);
            if (name.empty()) text_fail(b, "expected a unit name");
            // The 1 is kept in the lexical form but adds no symbol: "1/s" ends with num empty and
            // den holding s. The result of power() is dropped, as 1 to any power is 1.
            if (name == "1") {
                operand(166, __builtin_bit_cast(uint32_t, 1.0f));
                power();
                return;
            }
            if (name.find_first_not_of("0123456789.") == std::string::npos)
                text_fail(b, "expected a unit name or 1");
            // The unit's own name normalised, then the '-' of units names.
            std::string plain = name;
            _hash(&plain[0], 1);
            // _hash works in place and can shorten the text; assigning from c_str() cuts the
            // string at the new terminator.
            plain = plain.c_str();
            if (plain.empty() || (!text_name_start(plain.c_str()) && plain[0] != '$'))
                text_fail(b, "expected a unit name");
            // The leading '-' keeps units apart from variables in the one symbol table: the unit m
            // is stored as "-m", so a variable m can exist beside it.
            uint32_t id = reader_symbol(rd.cx, "-" + plain, b);
            Symbol_record *r = symbol_at(rd.st(), id);
            if (r->type == SYM_UNTYPED && !r->first_eq) {
                r->type = SYM_UNITS_NAME;
                r->saved_type = SYM_UNITS_NAME;
            } else if (r->type != SYM_UNITS_NAME) {
                text_fail(b, "'" + name + "' is not a unit");
            }
            operand(135, id);
            // The name's operand is already in lex when power() adds the '^' and its number, so
            // the form keeps the written order.
            add(id, below, power());
        }
        void expression(bool below) {
            factor(below);
            for (;;) {
                if (at('*')) {
                    code(37);
                    factor(below);
                } else if (at('/')) {
                    code(39);
                    // Only the factor after the '/' changes sides, so "a/b*c" gives num a, c and
                    // den b. Inside parentheses the flip adds up: "a/(b/c)" puts b below and c
                    // above again.
                    factor(!below);
                } else {
                    return;
                }
            }
        }
    } up{*this, b, e, {}, {}, {}};
    up.expression(false);
    up.space();
    if (up.p < e) text_fail(up.p, "expected '*', '/' or '~' in the units");
    up.lex.push_back(0);

    Block_slot st_units = st_block(model_header(st())->units_recs);
    // Units without any name, such as "1", use this fixed record, which is also the head of the
    // chain searched below.
    uint32_t record = EMPTY_UNITS;
    if (!up.num.empty() || !up.den.empty()) {
        if (up.num.size() + up.den.size() > 1000) text_fail(b, "the units are too long");
        // An equal record is shared; otherwise a new one ends the chain.
        uint32_t last = EMPTY_UNITS;
        // 0 stands for "not found" here; it is also what ends the chain.
        record = 0;
        for (uint32_t r = EMPTY_UNITS; r; r = text_units_at(st(), r)->next) {
            last = r;
            Units_record *u = text_units_at(st(), r);
            if (u->n_num != up.num.size() || u->n_den != up.den.size()) continue;
            const uint32_t *ids = (const uint32_t *)(u + 1);
            // The ids lie right behind the record, numerators first. They are compared in written
            // order, so "a*b" and "b*a" get separate records.
            if (std::equal(up.num.begin(), up.num.end(), ids) &&
                std::equal(up.den.begin(), up.den.end(), ids + up.num.size())) {
                record = r;
                break;
            }
        }
        if (!record) {
            uint32_t n = (uint32_t)(up.num.size() + up.den.size());
            record = _hblk_alloc_raw(st_units, sizeof(Units_record) + 4 * n, 0);
            Units_record *u = text_units_at(st(), record);
            u->n_num = (uint16_t)up.num.size();
            u->n_den = (uint16_t)up.den.size();
            uint32_t *ids = (uint32_t *)(u + 1);
            std::copy(up.num.begin(), up.num.end(), ids);
            std::copy(up.den.begin(), up.den.end(), ids + up.num.size());
            // The previous record is looked up again by its index, since the allocation came in
            // between; the new one joins the chain only once it is filled.
            text_units_at(st(), last)->next = record;
        }
    }
    Symbol_record *r = symbol_at(st(), sym);
    if (r->units || r->lex) {
        // A variable written in several entries keeps the units given first;
        // other units there are an error.
        if (r->units != record) text_fail(b, "the units differ from those given for it before");
        return;
    }
    uint32_t lex = store_lex(st(), up.lex, b);
    // Fetched again because store_lex has allocated in the table since the pointer was taken.
    r = symbol_at(st(), sym);
    r->units = record;
    r->lex = lex;
}

// "[min,max]" or "[min,max,step]"; '?' leaves a bound unset.
void Text_model_reader::value_range(size_t b, size_t e, uint32_t sym) {
    Symbol_record *def = symbol_at(st(), sym);
    if (def->first_eq) {
        Eq_record *first = (Eq_record *)(*st_block(model_header(st())->equations) + def->first_eq);
        uint16_t kind = eq_nodes(first)[0].kind;
        if (kind == NK_RANGE || kind == NK_EQUIV) text_fail(b, "a subscript range takes no range of values");
    }
    // b is on the '[' and e just past the ']': for "[0,100]" that is 0 and 7, so five characters
    // from 1 are taken, "0,100".
    std::string text(s() + b + 1, e - 1 - (b + 1));
    std::vector<std::string> parts;
    size_t start = 0;
    // Runs one step beyond the last character so that the part after the last comma is added as
    // well. An empty part is kept and then refused as not being a number.
    for (size_t k = 0; k <= text.size(); k++)
        if (k == text.size() || text[k] == ',') {
            parts.push_back(trimmed(text.data() + start, text.data() + k));
            start = k + 1;
        }
    if (parts.size() < 2 || parts.size() > 3) text_fail(b, "expected [minimum,maximum] or [minimum,maximum,increment]");
    // What a bound or the increment is when left out or given as '?': no minimum, no maximum,
    // increment 0.
    uint32_t bits[3] = {NA_BITS, NA_BITS, 0};
    for (size_t k = 0; k < parts.size(); k++) {
        // '?' and an infinite bound leave the bound unset: no limit.
        if (parts[k] == "?") continue;
        if (k < 2 && infinite_bound(parts[k])) continue;
        double v = 0;
        // The value is tested as the float that will be stored: 1e39 is a finite double but
        // overflows a float, so it is refused.
        if (!decimal_number(parts[k], &v) || !isfinite((float)v))
            text_fail(b, "expected a number, '?' or inf in the range of values");
        if (k == 2 && !(v >= 0)) text_fail(b, "the increment of the range of values must not be negative");
        bits[k] = __builtin_bit_cast(uint32_t, (float)v);
    }
    Symbol_record *r = symbol_at(st(), sym);
    r->value_a = bits[0];
    r->value_b = bits[1];
    r->range_step = bits[2];
}

// ":SUPPLEMENTARY", or an attribute "name text".
void Text_model_reader::attribute(size_t b, size_t e, uint32_t sym) {
    std::string text = trimmed(s() + b, s() + e);
    if (text.empty()) return;
    size_t cut = 0;
    while (cut < text.size() && !is_reader_space(text[cut])) cut++;
    std::string name = text.substr(0, cut);
    _hash(&name[0], 1);  // the form the symbol table keeps
    name = name.c_str();
    std::string value = comment_between(text.data() + cut, text.data() + text.size());
    // The mark must stand alone. If text follows it, it is handled as an ordinary attribute of
    // that name.
    if (str_nc_cmp(name.c_str(), ":SUPPLEMENTARY") == 0 && value.empty()) {
        if (symbol_at(st(), sym)->type == SYM_GROUP) text_fail(b, "a group cannot be supplementary");
        symbol_at(st(), sym)->flags |= SF_NO_UNUSED_WARNING;
        return;
    }
    size_t at = b;
    while (at < e && is_reader_space(s()[at])) at++;
    uint32_t a = reader_symbol(cx, name, at);
    // The name was cut at the first white space, so a blank found here comes from the form the
    // table keeps.
    if (strchr(symbol_name(st(), a), ' ')) text_fail(at, "an attribute's name is one word");
    Symbol_record *ar = symbol_at(st(), a);
    if (ar->type == SYM_UNTYPED && !ar->first_eq) {
        ar->type = SYM_ATTRIBUTE;
        ar->saved_type = SYM_ATTRIBUTE;
    } else if (ar->type != SYM_ATTRIBUTE) {
        text_fail(at, "'" + name + "' cannot name an attribute");
    }
    uint32_t comment = add_comment(st(), value, at);
    Block_slot shapes = st_block(model_header(st())->shapes);
    // Twelve bytes are three words: the attribute's symbol, its text, and the offset of the next
    // record, with 0 as the end.
    uint32_t rec = _hblk_alloc_raw(shapes, 12, 0);
    uint32_t *w = *shapes + rec;
    w[0] = a;
    w[1] = comment;
    w[2] = 0;
    // Walks to the end of the list, so that attributes stay in the order they were written.
    uint32_t *link = &symbol_at(st(), sym)->attr_list;
    while (*link) link = *shapes + *link + 2;
    *link = rec;
}

// The levels the equation's stock-and-flow calls were written out as.
void Text_model_reader::store_generated(const Parsed_equation &eq) {
    // Each pair holds a level's symbol and the node its equation starts from. All nodes of the
    // source equation are copied, and root selects the part that belongs to the level.
    for (const auto &g : eq.generated) {
        Parsed_equation level;
        level.nodes = eq.nodes;
        level.root = g.second;
        level.symbol = g.first;
        level.pos = eq.pos;
        // Types are set only after the whole text is read, so a level that already got an equation
        // here is still untyped and may take another one.
        Symbol_record *r = symbol_at(st(), g.first);
        if (r->type != SYM_UNTYPED)
            text_fail(eq.pos, "'" + std::string(symbol_name(st(), g.first)) + "' cannot be defined here");
        // Each level sorts as an entry of its own after the equation.
        uint32_t level_key = r->first_eq ? ((Eq_record *)(*st_block(model_header(st())->equations) + r->first_eq))->spare
                                         : ++order;
        if (!r->first_eq) r->group = current_group;
        append_equation(g.first, store_equation(st(), level, level_key));
    }
}

// Equations of a symbol form a chain by offsets, 0 being the end. Adding at the end keeps text
// order, and nothing is allocated during the walk, so link stays valid.
void Text_model_reader::append_equation(uint32_t sym, uint32_t piece) {
    Block_slot eqs = st_block(model_header(st())->equations);
    uint32_t *link = &symbol_at(st(), sym)->first_eq;
    while (*link) link = &((Eq_record *)(*eqs + *link))->next;
    *link = piece;
}

// Matches the names the reader makes itself, such as "#price#" or "#comment 1#". Two characters
// are required so that a single '#' is not taken as both ends.
bool internal_name(const std::string &name) { return name.size() >= 2 && name.front() == '#' && name.back() == '#'; }

// A variable without subscripts has one entry: a second one, which may
// spell the name in another case (names are the same whatever their
// case), is refused with both lines named. Entries of single elements of
// a subscripted variable may follow one another.
void Text_model_reader::defined_once(uint32_t sym, const Parsed_equation &eq, const std::vector<Token> &tokens) {
    // Called for the first equation of an entry only, so equations joined by "~~|" are not
    // compared with each other.
    if (internal_name(symbol_name(st(), sym)) || eq.root < 0) return;
    int lhs = eq.nodes[(size_t)eq.root].child;
    bool scalar = lhs >= 0 && eq.nodes[(size_t)lhs].kind == NK_NAME;
    auto found = entries_of.find(sym);
    if (found == entries_of.end()) {
        entries_of[sym] = {eq.pos, scalar};
        return;
    }
    // Refused as soon as one of the two has a plain left side: "x[a]=1" and then "x[b]=2" pass,
    // "x=1" and then "x[a]=2" do not.
    if (!scalar && !found->second.second) return;
    int line = 0, column = 0;
    text_line_column(cx.src, found->second.first, &line, &column);
    std::string written = !tokens.empty() && tokens[0].kind == TK_NAME ? tokens[0].text : symbol_name(st(), sym);
    text_fail(eq.pos, "'" + written + "' is defined twice: here and on line " + std::to_string(line) +
                          " (names are the same whatever their case)");
}

// One entry: its equations (joined by "~~|"), then its sections.
size_t Text_model_reader::entry(size_t p) {
    uint32_t sym = 0, key = 0;
    Token ending;
    for (;;) {
        std::vector<Token> tokens = lex_equation(cx.src, p);
        Parsed_equation eq;
        parse_equation(cx, tokens, eq);
        ending = tokens.back();
        // Taken from the parsed root once per turn, because equations joined by "~~|" can be of
        // different kinds.
        uint16_t kind0 = eq.nodes[(size_t)eq.root].kind;
        if (!sym) {
            sym = eq.symbol;
            if (sym == time_sym) text_fail(eq.pos, "Time is defined by the model itself");
            std::string name = symbol_name(st(), sym);
            Symbol_record *first = symbol_at(st(), sym);
            // Further entries of a variable take the key of its first equation, so they all sort
            // at one place. A lookup written on its own takes the current key without raising the
            // counter and so stays with the entry before it.
            if (first->first_eq)
                key = ((Eq_record *)(*st_block(model_header(st())->equations) + first->first_eq))->spare;
            else if (internal_name(name) && kind0 == SYM_LOOKUP)
                key = order;  // a lookup of a WITH LOOKUP, written on its own
            else
                key = ++order;
            defined_once(sym, eq, tokens);
        } else if (eq.symbol != sym) {
            text_fail(eq.pos, "the equations joined by '~~|' must define one variable");
        }
        Symbol_record *r = symbol_at(st(), sym);
        if (r->type == SYM_COMMENT_BLOCK || r->type == SYM_GROUP || r->type == SYM_UNITS_NAME ||
            r->type == SYM_ATTRIBUTE || (r->type >= FN_PLAIN && r->type <= DD_SUBSCRIPT))
            text_fail(eq.pos, "'" + std::string(symbol_name(st(), sym)) + "' cannot have an equation");
        if (!r->first_eq) r->group = current_group;
        r->flags |= (uint16_t)(eq.data_flags & 0x7FFF);
        // Remembers that the text itself defines this lookup, so that attach_with_lookups compares
        // the two definitions instead of reporting a duplicate.
        if (internal_name(symbol_name(st(), sym)) && kind0 == SYM_LOOKUP && !internal_defs.count(sym))
            internal_defs[sym] = eq.pos;
        if (eq.root >= 0 && (kind0 == 132 || kind0 == 153)) {
            // Names listed in a range definition are its elements (or ranges).
            for (size_t k = 0; k < eq.nodes.size(); k++)
                if (eq.nodes[k].kind == NK_NAME && eq.nodes[k].value != sym) range_members.push_back(eq.nodes[k].value);
        }
        if (eq.with_lookup >= 0) {
            // The first WITH LOOKUP of a variable price is named "#price#", the second
            // "#price#2#".
            int n = ++with_lookup_count[sym];
            std::string base = symbol_name(st(), sym);
            std::string name = "#" + base + "#" + (n > 1 ? std::to_string(n) + "#" : "");
            uint32_t lookup = reader_symbol(cx, name, eq.pos);
            Symbol_record *lr = symbol_at(st(), lookup);
            if (lr->type != SYM_UNTYPED && lr->type != SYM_LOOKUP) text_fail(eq.pos, "'" + name + "' is not a lookup");
            int table = eq.nodes[(size_t)eq.with_lookup].next;
            // Must come before the nodes are copied into the use below and before store_equation,
            // so that the stored equation refers to the lookup's symbol.
            eq.nodes[(size_t)table].value = lookup;
            symbol_at(st(), sym)->flags |= TEXT_SF_WITH_LOOKUP;
            With_lookup_use u{sym, lookup, eq.nodes, eq.nodes[(size_t)eq.root].child,
                              eq.nodes[(size_t)table].next, eq.pos, key, symbol_at(st(), sym)->group};
            with_lookups.push_back(std::move(u));
        }
        append_equation(sym, store_equation(st(), eq, key));
        // Runs after the equation has its key, so the levels made from it get later ones.
        store_generated(eq);
        p = ending.end;
        if (ending.text != "~~|") break;
    }
    // An empty ending means the text ran out before the expression was closed. Units, comment and
    // attributes are read once, after the last of the joined equations.
    if (ending.text.empty()) text_fail(ending.pos, "expected '~' after the expression");
    return trailing_sections(p, sym, true, ending.text[0]);
}

// ------------------------------------------------------------ after the text

// The kind of an equation record: its first node that is not a comment.
uint16_t root_kind(Eq_record *e, uint32_t piece_bytes) {
    // The number of nodes follows from the size of the piece. In a stored equation next is a
    // distance to the following sibling, not an index as in Ast_node, and 0 means there is none.
    // The result is 0 when only comments are found.
    uint32_t n = (piece_bytes - sizeof(Eq_record)) / sizeof(Eq_node);
    Eq_node *nodes = eq_nodes(e);
    for (uint32_t i = 0; i < n;) {
        if (nodes[i].kind != NK_COMMENT && nodes[i].kind != NK_IGNORE) return nodes[i].kind;
        if (!nodes[i].next) break;
        i += (uint32_t)nodes[i].next;
    }
    return 0;
}

// Copies the chain from n (children recursively, siblings in a loop).
int copy_chain(const std::vector<Ast_node> &from, int n, std::vector<Ast_node> &to) {
    int head = -1, prev = -1;
    for (; n >= 0; n = from[(size_t)n].next) {
        // Works with indexes, not references, because the recursive call adds to the same vector
        // and can move it. Children land between two siblings, so the next links are set by hand.
        Ast_node a = from[(size_t)n];
        to.push_back(a);
        int c = (int)to.size() - 1;
        // Kinds from NODE_VALUE_KINDS up have no child chain to follow.
        int child = a.kind < NODE_VALUE_KINDS ? copy_chain(from, a.child, to) : -1;
        to[(size_t)c].child = child;
        to[(size_t)c].next = -1;
        if (prev >= 0) to[(size_t)prev].next = c;
        if (head < 0) head = c;
        prev = c;
    }
    return head;
}

// Each WITH LOOKUP's lookup gets the points as its own equation. A lookup
// written on its own with the same points (as the writer writes it) is the
// same equation; other points are an error.
void Text_model_reader::attach_with_lookups() {
    Block_slot eqs = st_block(model_header(st())->equations);
    for (With_lookup_use &u : with_lookups) {
        Parsed_equation g;
        g.pos = u.pos;
        int lhs = copy_chain(u.nodes, u.lhs, g.nodes);
        // The copied left side still names the variable; the lookup takes its place, one level
        // down when an exception clause wraps the name. The reference is used up before the next
        // copy_chain, which may move the vector.
        Ast_node &head = g.nodes[(size_t)lhs];
        if (head.kind == NK_EXCEPT)
            g.nodes[(size_t)head.child].value = u.lookup;
        else
            head.value = u.lookup;
        int body = copy_chain(u.nodes, u.body, g.nodes);
        g.nodes.push_back(Ast_node{NK_LOOKUP, 0, lhs, body, {}});
        g.root = (int)g.nodes.size() - 1;
        uint32_t piece = store_equation(st(), g, u.order_key);
        Symbol_record *r = symbol_at(st(), u.lookup);
        if (r->first_eq && internal_defs.count(u.lookup)) {
            eqs = st_block(model_header(st())->equations);
            uint32_t old = r->first_eq;
            Eq_record *a = (Eq_record *)(*eqs + old), *b = (Eq_record *)(*eqs + piece);
            uint32_t na = _cblk_piece_size(eqs, old), nb = _cblk_piece_size(eqs, piece);
            // The text's own definition must be a single equation with the same nodes. Comparison
            // starts behind the Eq_record header, so a different order key or lexical form does
            // not count as a difference.
            bool same = a->next == 0 && na == nb &&
                        memcmp(eq_nodes(a), eq_nodes(b), na - sizeof(Eq_record)) == 0;
            if (!same) text_fail(internal_defs[u.lookup], "the lookup differs from the WITH LOOKUP that defines it");
            if (a->lex) _cblk_free(st_block(model_header(st())->lex_forms), a->lex);
            _cblk_free(eqs, old);
            r = symbol_at(st(), u.lookup);
            r->first_eq = 0;
            // Forgetting the definition means that another WITH LOOKUP for the same symbol is then
            // reported as defined twice.
            internal_defs.erase(u.lookup);
        } else if (r->first_eq) {
            text_fail(u.pos, "the lookup of WITH LOOKUP is defined twice");
        }
        append_equation(u.lookup, piece);
        r = symbol_at(st(), u.lookup);
        r->group = u.group;
    }
}

// Types from the equation kinds (as the analysis will set them), elements
// of ranges, and the scalar shape of unsubscripted variables.
void Text_model_reader::type_symbols() {
    Model_header *hd = model_header(st());
    uint32_t *sorted = st_sorted(st());
    Block_slot eqs = st_block(hd->equations);
    for (uint32_t k = 0; k < hd->n_symbols; k++) {
        uint32_t sym = sorted[k];
        Symbol_record *r = symbol_at(st(), sym);
        // Comment blocks already have their type and no nodes to judge by; Time belongs to the
        // table itself.
        if (!r->first_eq || sym == time_sym || r->type == SYM_COMMENT_BLOCK) continue;
        int type = 0;
        bool scalar = true;
        uint16_t flags = 0;
        for (uint32_t e = r->first_eq; e; e = ((Eq_record *)(*eqs + e))->next) {
            Eq_record *rec = (Eq_record *)(*eqs + e);
            int kind = root_kind(rec, _cblk_piece_size(eqs, e));
            Eq_node *nodes = eq_nodes(rec);
            if (kind == NK_RANGE || kind == NK_EQUIV) {
                scalar = false;
                kind = SYM_RANGE;
            } else if (_cblk_piece_size(eqs, e) < sizeof(Eq_record) + 2 * sizeof(Eq_node) || nodes[1].kind != NK_NAME) {
                scalar = false;
            }
            switch (kind) {
            case NK_REINITIAL: kind = SYM_INITIAL; break;
            case NK_GAME:
            case NK_VECTOR_ASSIGN: kind = SYM_AUX; break;
            case NK_SAMPLED: kind = SYM_LEVEL; break;
            case NK_DATA_EQ:
            case NK_DATA_CALL: kind = SYM_DATA; break;
            default: break;
            }
            // The first equation sets the type, and one of another kind merges into it. A level
            // wins over everything, a constant followed by an auxiliary gives an auxiliary, a
            // constant followed by data gives data. The flag records that the elements differ.
            if (!type) {
                type = kind;
            } else if (type != kind) {
                flags |= SF_ELEMENTS_DIFFER;
                if (type == SYM_LEVEL || kind == SYM_LEVEL)
                    type = SYM_LEVEL;
                else if (kind == SYM_AUX || kind == SYM_INITIAL)
                    type = SYM_AUX;
                else if (kind == SYM_DATA && type == SYM_CONSTANT)
                    type = SYM_DATA;
            }
        }
        r->type = (uint8_t)type;
        r->saved_type = (uint8_t)type;
        r->flags |= flags;
        if (scalar && type != SYM_RANGE) r->shape = SCALAR_SHAPE;
    }
    // Has to follow the loop above: a listed name that is itself a range has its type by now, so
    // only names without an equation become elements.
    for (uint32_t m : range_members) {
        Symbol_record *r = symbol_at(st(), m);
        if (r->type == SYM_UNTYPED && !r->first_eq) {
            r->type = SYM_ELEMENT;
            r->saved_type = SYM_ELEMENT;
        }
    }
}

void Text_model_reader::finish() {
    // Comes first, so that the lookups have their equations when type_symbols derives types from
    // them.
    attach_with_lookups();
    type_symbols();
    model_header(st())->analysis_state = 2;
    // Model text carries no option for it: every auxiliary also gets its
    // value in the initial section, so that what a level or a SAMPLE IF
    // TRUE starts from is known at the first saved time.
    model_header(st())->init_all_aux = 1;
}

// Finds the first NUL byte; the model text must have none.
void check_text(const Text_source &src) {
    // Names, comments and lexical forms are stored with a 0 terminator, so a NUL inside the text
    // would cut them short.
    const void *nul = memchr(src.text, 0, src.size);
    if (nul) text_fail((size_t)((const char *)nul - src.text), "the text holds a NUL byte");
}

// The error argument may be null. A message longer than the field is cut, and the position is
// turned into a line and column of the text read.
void fill_error(Model_text_error *error, const Text_source &src, const Text_error &e) {
    if (!error) return;
    text_line_column(src, e.pos, &error->line, &error->column);
    snprintf(error->message, sizeof error->message, "%s", e.message.c_str());
}

}  // namespace

Block_slot read_model_text(const char *text, size_t size, const char *file_name, Model_text_error *error,
                           std::vector<Model_text_error> *warnings, std::vector<Model_text_entry> *entries) {
    // Cleared at the start, so after a successful call the line is 0 and the message empty.
    if (error) *error = Model_text_error{0, 0, {0}};
    Text_model_reader rd;
    rd.cx.warnings = warnings;
    // "/models/a.mdl" gives the folder "/models" and "/a.mdl" gives "/". Without a slash or a file
    // name the folder stays empty.
    if (const char *slash = file_name ? strrchr(file_name, '/') : nullptr)
        rd.cx.folder.assign(file_name, slash == file_name ? 1 : (size_t)(slash - file_name));
    std::string joined;
    // A null text is read as an empty one, whatever size says.
    text_source_init(rd.cx.src, joined, text ? text : "", text ? size : 0);
    rd.cx.st = _new_st(file_name, 1);
    rd.current_group = model_header(rd.cx.st)->default_group;
    rd.time_sym = GV.time_base;  // _new_st has just set it to the new table's Time
    // The caller gets a table read to its end or null: on a Text_error the partly filled table is
    // freed here.
    try {
        check_text(rd.cx.src);
        rd.run();
    } catch (const Text_error &e) {
        fill_error(error, rd.cx.src, e);
        _free_st(rd.cx.st);
        return nullptr;
    }
    if (entries) {
        // entries_of is ordered by symbol number, so its content is sorted by position to report
        // variables in text order. A variable appears once, at its first entry.
        std::vector<std::pair<size_t, uint32_t>> order;
        for (const auto &e : rd.entries_of) order.push_back({e.second.first, e.first});
        std::sort(order.begin(), order.end());
        std::vector<size_t> positions;
        for (const auto &o : order) positions.push_back(o.first);
        const std::vector<std::pair<int, int>> places = text_line_columns(rd.cx.src, positions);
        for (size_t k = 0; k < order.size(); k++) {
            const auto &o = order[k];
            Model_text_entry entry{symbol_name(rd.st(), o.second), places[k].first, places[k].second, std::string()};
            // The equation's text runs to the first '~', or to the end of the text when there is
            // none.
            const char *from = rd.s() + o.first, *tilde = (const char *)memchr(from, '~', rd.size() - o.first);
            entry.equation.assign(from, tilde ? (size_t)(tilde - from) : rd.size() - o.first);
            entries->push_back(entry);
        }
    }
    return rd.cx.st;
}

Block_slot read_model_text_file(const char *path, Model_text_error *error, std::vector<Model_text_error> *warnings,
                                std::vector<Model_text_entry> *entries) {
    if (error) *error = Model_text_error{0, 0, {0}};
    // A null path is handled like a file that cannot be opened.
    int fd = path ? _v_open(path, O_RDONLY) : -1;
    if (fd < 0) {
        if (error) snprintf(error->message, sizeof error->message, "cannot open the file");
        return nullptr;
    }
    long size = _v_lseek(fd, 0, SEEK_END);
    std::string text;
    // The sign is tested first, since a failed seek returns a negative number that would turn into
    // a huge size_t.
    bool ok = size >= 0 && (size_t)size <= MAX_TEXT_FILE && _v_lseek(fd, 0, SEEK_SET) == 0;
    if (ok) {
        text.resize((size_t)size);
        size_t got = 0;
        // A short read is continued from where it stopped. A result of 0 before the full size
        // counts as a failure, while an empty file needs no read and goes on as an empty text.
        while (ok && got < text.size()) {
            int n = _v_read(fd, &text[got], (int)(text.size() - got));
            if (n <= 0) ok = false;
            got += n > 0 ? (size_t)n : 0;
        }
    }
    _v_close(fd);
    if (!ok) {
        if (error)
            snprintf(error->message, sizeof error->message,
                     size > (long)MAX_TEXT_FILE ? "the file is too large" : "cannot read the file");
        return nullptr;
    }
    // A UTF-8 byte-order mark is not part of the text.
    size_t skip = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // Lines, columns and positions are counted from after the mark. The path is passed on because
    // the folder is taken from it.
    return read_model_text(text.data() + skip, text.size() - skip, path, error, warnings, entries);
}
