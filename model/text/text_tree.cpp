// Stores parsed equations: the in-memory tree laid out as Eq_nodes (node,
// then its child chain, then its next chain; distances in nodes), quoted
// texts behind the nodes, and the lexical form built from the tokens.
#include <string.h>

#include "model/store/store.h"
#include "model/text/text_reader_internal.h"

namespace {

constexpr uint16_t QUOTED_TEXT = 170;

struct Layout {
    const std::vector<Ast_node> &in;
    std::vector<Eq_node> out;
    std::vector<int> text_nodes;  // output positions of quoted texts
    std::vector<const std::string *> texts;  // their texts, in the same order

    // Lays out the chain from i; recursion follows children only.
    void chain(int i, size_t at) {
        while (i >= 0) {
            const Ast_node &a = in[(size_t)i];
            size_t pos = out.size();
            out.push_back(Eq_node{a.kind, 0, a.kind >= NODE_VALUE_KINDS ? a.value : 0});
            if (a.kind == QUOTED_TEXT) {
                text_nodes.push_back((int)pos);
                texts.push_back(&a.text);
            }
            if (a.kind < NODE_VALUE_KINDS && a.child >= 0) {
                out[pos].child = 1;
                chain(a.child, at);
            }
            if (a.next < 0) break;
            size_t distance = out.size() - pos;
            if (distance > 32767) text_fail(at, "the equation is too long");
            out[pos].next = (int16_t)distance;
            i = a.next;
        }
    }
};

void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }

}  // namespace

int ast_node(std::vector<Ast_node> &nodes, uint16_t kind, uint32_t value) {
    nodes.push_back(Ast_node{kind, value, -1, -1, {}});
    return (int)nodes.size() - 1;
}

int ast_binary(std::vector<Ast_node> &nodes, uint16_t kind, int left, int right) {
    const int n = ast_node(nodes, kind, 0);
    nodes[(size_t)n].child = left;
    nodes[(size_t)n].next = right;
    return n;
}

int ast_copy(std::vector<Ast_node> &nodes, int n) {
    if (n < 0) return -1;
    Ast_node a = nodes[(size_t)n];
    nodes.push_back(Ast_node{a.kind, a.value, -1, -1, a.text});
    const int c = (int)nodes.size() - 1;
    const int child = ast_copy(nodes, a.child);
    const int next = ast_copy(nodes, a.next);
    nodes[(size_t)c].child = child;
    nodes[(size_t)c].next = next;
    return c;
}

int ast_ref_like(std::vector<Ast_node> &nodes, int lhs, uint32_t sym) {
    if (nodes[(size_t)lhs].kind != NK_SUBSCRIPTED) return ast_node(nodes, NK_NAME, sym);
    const int subs = nodes[(size_t)lhs].next;
    const int n = ast_node(nodes, NK_SUBSCRIPTED, sym);
    const int c = ast_copy(nodes, subs);
    nodes[(size_t)n].next = c;
    return n;
}

uint32_t store_lex(Block_slot st, const std::vector<uint8_t> &bytes, size_t pos) {
    if (bytes.empty()) return 0;
    if (bytes.size() > 65000) text_fail(pos, "the text is too long to keep");
    Block_slot lb = st_block(model_header(st)->lex_forms);
    uint32_t piece = _cblk_alloc_raw(lb, (uint32_t)bytes.size(), 1, 0);
    memcpy(*lb + piece, bytes.data(), bytes.size());
    return piece;
}

uint32_t store_equation(Block_slot st, const Parsed_equation &eq, uint32_t order_key) {
    Layout l{eq.nodes, {}, {}, {}};
    if (eq.root >= 0) l.chain(eq.root, eq.pos);
    // Quoted texts follow the nodes; a text node's value is the distance in
    // bytes from the node to its text.
    size_t texts = 0;
    for (const std::string *t : l.texts) texts += t->size() + 1;
    size_t bytes = sizeof(Eq_record) + l.out.size() * sizeof(Eq_node) + texts;
    if (bytes > 65000) text_fail(eq.pos, "the equation is too long");

    uint32_t lex = store_lex(st, eq.lex, eq.pos);
    Block_slot eqs = st_block(model_header(st)->equations);
    uint32_t piece = _cblk_alloc_raw(eqs, (uint32_t)bytes, 1, 0);
    Eq_record *e = (Eq_record *)(*eqs + piece);
    e->lex = lex;
    e->spare = order_key;
    Eq_node *n = eq_nodes(e);
    if (!l.out.empty()) memcpy(n, l.out.data(), l.out.size() * sizeof(Eq_node));
    uint8_t *text_at = (uint8_t *)(n + l.out.size());
    for (size_t k = 0; k < l.text_nodes.size(); k++) {
        int p = l.text_nodes[k];
        n[p].child = (uint32_t)(text_at - (uint8_t *)(n + p));
        memcpy(text_at, l.texts[k]->c_str(), l.texts[k]->size() + 1);
        text_at += l.texts[k]->size() + 1;
    }
    return piece;
}

namespace {

void white_space(const char *s, size_t from, size_t to, std::vector<uint8_t> &out) {
    size_t i = from;
    while (i < to) {
        char c = s[i];
        if (c == ' ') {
            size_t n = 0;
            while (i < to && s[i] == ' ' && n < 255) n++, i++;
            if (n == 1) {
                out.push_back(184);
            } else {
                out.push_back(185);
                out.push_back((uint8_t)n);
            }
            continue;
        }
        if (c == '\t') out.push_back(186);
        if (c == '\n') out.push_back(174);
        i++;
    }
}

// The trivia from..to: white space and comments. A comment followed by
// blanks and a line break keeps only the line break, as the comment
// printer writes it.
void trivia(const char *s, size_t from, size_t to, std::vector<uint8_t> &out) {
    size_t i = from;
    while (i < to) {
        if (s[i] != '{') {
            size_t j = i;
            while (j < to && s[j] != '{') j++;
            white_space(s, i, j, out);
            i = j;
            continue;
        }
        int depth = 0;
        size_t j = i;
        for (; j < to; j++) {
            if (s[j] == '{') depth++;
            if (s[j] == '}' && --depth == 0) break;
        }
        out.push_back(169);
        out.insert(out.end(), s + i, s + j + 1);
        out.push_back(0);  // a comment's text ends with a 0 byte
        i = j + 1;
        size_t k = i;
        while (k < to && (s[k] == ' ' || s[k] == '\t' || s[k] == '\r')) k++;
        if (k < to && s[k] == '\n') i = k;
    }
}

}  // namespace

void tokens_to_lex(const Text_source &src, const std::vector<Token> &tokens, std::vector<uint8_t> &out) {
    const char *s = src.text;
    for (size_t k = 0; k < tokens.size(); k++) {
        const Token &t = tokens[k];
        size_t from = t.trivia_pos, to = t.pos;
        if (k == 0) {
            // Leading white space is not part of the equation; comments are.
            while (from < to && s[from] != '{') from++;
        }
        if (t.kind == TK_END) {
            // Trailing white space is dropped; comments before it stay.
            size_t last = to;
            while (last > from && s[last - 1] != '}') last--;
            if (k > 0) trivia(s, from, last, out);
            break;
        }
        trivia(s, from, to, out);
        if (!t.lex_code) text_fail(t.pos, "internal: token without a lexical code");
        out.push_back(t.lex_code);
        if (lex_has_operand(t.lex_code)) {
            uint8_t b[4];
            uint32_t v = t.lex_sym;
            if (t.lex_code == 166) {
                float f = (float)t.number;
                v = __builtin_bit_cast(uint32_t, f);
            }
            put32(b, v);
            out.insert(out.end(), b, b + 4);
        } else if (t.lex_code == 170 || t.lex_code == 187) {
            out.insert(out.end(), t.text.begin(), t.text.end());
            out.push_back(0);
        }
    }
    out.push_back(0);
}
