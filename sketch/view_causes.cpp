// The causes of a variable, read from its equation trees: every variable
// its equations refer to, with whether it enters with a negative sign and
// whether it is used only for an initial value. The diagram keeps only the
// arrows that stand for such causes and adds arrows for causes it leaves
// out.
//
// Variables the reader made for SMOOTH, DELAY, TREND, FORECAST and WITH
// LOOKUP calls (internal names "#...#") are never causes of their own:
// their causes stand in for them, so the diagram keeps the arrows the
// modeller drew and adds no words for them.
//
// An equation tree is binary: a node's child is its first operand and its
// next the operand after it (for an equation's root: the left side, then
// the right side). References (kinds 149 and 150) are leaves.
#include <algorithm>
#include <set>

#include "model/model.h"
#include "runtime/utf8.h"
#include "sketch/sketch.h"

namespace {

struct Collector {
    Block_slot st;
    const Eq_node *nodes = nullptr;
    uint32_t count = 0;
    int depth = 0;
    std::vector<Sketch_cause> *out;
    uint32_t self;
    std::set<uint32_t> *expanded;   // internal variables already read through
    bool initial_only = false;      // read through an initial value

    const Eq_node *at(uint32_t i) const { return i < count ? &nodes[i] : nullptr; }
    uint32_t child(uint32_t i) const {
        return nodes[i].kind < NODE_VALUE_KINDS && nodes[i].child ? i + nodes[i].child : count;
    }
    uint32_t next(uint32_t i) const { return nodes[i].next > 0 ? i + (uint32_t)nodes[i].next : count; }

    void add(uint32_t s, bool negative, bool initial) {
        if (!sym_ok(st, s) || s == self) return;
        const Symbol_record *r = symbol_at(st, s);
        if (!symbol_is_variable(r->type) || !r->name || (r->flags & (SF_DROP_EQUATIONS | SF_DELETE))) return;
        initial = initial || initial_only;
        if (symbol_name_internal(symbol_name(st, s))) {
            if (!expanded->insert(s).second || depth > 200) return;
            Collector inner{st, nullptr, 0, depth + 1, out, self, expanded, initial};
            inner.equations_of(s);
            return;
        }
        uint8_t flags = (uint8_t)((negative ? 1 : 0) | (initial ? 2 : 0));
        for (Sketch_cause &c : *out)
            if (c.symbol == s) {
                // Used elsewhere than in an initial value: no longer initial-only.
                if (!initial) c.flags &= (uint8_t)~2u;
                return;
            }
        out->push_back({s, flags, false});
    }

    // Walks the chain that starts at node i.
    void walk(uint32_t i, bool negative, bool initial) {
        if (++depth > 2000) {
            depth--;
            return;
        }
        for (; at(i); i = next(i)) {
            uint16_t k = nodes[i].kind;
            if (k == NK_NAME || k == NK_SUBSCRIPTED) {
                add(nodes[i].child, negative, initial);
                break;
            }
            if (k >= NODE_VALUE_KINDS) continue;  // numbers, texts, subscripts, function names
            if (k == NK_EXCEPT) break;
            if (k == NK_INITIAL) initial = true;
            if (k == NK_NEG) {
                walk(child(i), !negative, initial);
                continue;
            }
            if (k == NK_SUB) {
                walk(child(i), negative, initial);
                walk(next(i), !negative, initial);
                break;
            }
            walk(child(i), negative, initial);
        }
        depth--;
    }

    // Every equation of symbol.
    void equations_of(uint32_t symbol) {
        Block_slot eqs = st_block(model_header(st)->equations);
        uint32_t guard = 0;
        for (uint32_t e = symbol_at(st, symbol)->first_eq; e && eqs && guard < 100000; guard++) {
            if (e >= block_header(eqs)->capacity) break;
            uint32_t size = _cblk_piece_size(eqs, e);
            if (size < sizeof(Eq_record)) break;
            const Eq_record *r = (const Eq_record *)(*eqs + e);
            equation(r, (size - (uint32_t)sizeof(Eq_record)) / (uint32_t)sizeof(Eq_node));
            e = r->next;
        }
    }

    void equation(const Eq_record *r, uint32_t n_nodes) {
        nodes = eq_nodes(const_cast<Eq_record *>(r));
        count = n_nodes;
        if (!count || nodes[0].kind == 0) return;
        uint16_t k = nodes[0].kind;
        uint32_t rhs = next(0);
        bool with_initial = k == NK_LEVEL || k == NK_SAMPLED ||
                            (k == NK_AUX && at(rhs) &&
                             (nodes[rhs].kind == NK_ACTIVE_INITIAL || nodes[rhs].kind == NK_SIMULTANEOUS ||
                              nodes[rhs].kind == NK_DCALL_AUX));
        if (!with_initial) {
            walk(0, false, k == NK_INITIAL);
            return;
        }
        // The first operand of the right side is the working expression;
        // the operands after it give initial values.
        if (!at(rhs)) return;
        if (nodes[rhs].kind < NODE_VALUE_KINDS) {
            walk(child(rhs), false, false);
            walk(next(rhs), false, true);
        } else {
            walk(rhs, false, false);
        }
    }
};

}  // namespace

std::vector<Sketch_cause> sketch_causes(Block_slot st, uint32_t symbol, bool drop_initial) {
    std::vector<Sketch_cause> causes;
    if (!sym_ok(st, symbol)) return causes;
    const Symbol_record *sr = symbol_at(st, symbol);
    if (sr->type == SYM_RANGE) return causes;
    std::set<uint32_t> expanded;
    Collector c{st, nullptr, 0, 0, &causes, symbol, &expanded};
    c.equations_of(symbol);
    if (drop_initial)
        causes.erase(std::remove_if(causes.begin(), causes.end(), [](const Sketch_cause &x) { return x.flags & 2; }),
                     causes.end());
    std::stable_sort(causes.begin(), causes.end(), [&](const Sketch_cause &a, const Sketch_cause &b) {
        return str_nc_cmp(symbol_name(st, a.symbol), symbol_name(st, b.symbol)) < 0;
    });
    return causes;
}
