// The tree check that runs before the analysis walks any equation, and the
// small helpers over trees and symbols that every analysis file uses.
//
// The check visits each equation record of each symbol the analysis reads:
// the record must be a piece of the equations block, the chain of records
// must not come back to a record, every child and sibling distance must stay
// inside the record, no node may be reached twice, child links may nest at
// most TREE_DEPTH_LIMIT deep, names must be symbols and quoted texts must
// end inside the record. After it the walkers follow links without further
// tests, and their recursion (on child links only) is bounded.
#include <string.h>

#include <algorithm>
#include <vector>

#include "model/analysis/analysis_internal.h"
#include "model/text/eq_output_internal.h"
#include "runtime/pools.h"

Analysis_state AS;
Analysis_hooks analysis_hooks;

// ------------------------------------------------------------ symbols

std::vector<uint32_t> sorted_symbols(Block_slot st) {
    std::vector<uint32_t> out;
    const Model_header *hd = model_header(st);
    const uint32_t *sorted = st_sorted(st);
    if (!sorted) return out;
    uint32_t room = _handle_size(sorted) / 4;
    uint32_t n = hd->n_symbols < room ? hd->n_symbols : room;
    out.reserve(n);
    const Symbol_bounds bounds(st);
    const uint32_t *words = *st;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = sorted[i];
        if (!bounds.ok(s)) continue;
        const Symbol_record *r = (const Symbol_record *)(words + s);
        if (r->name != 0 && r->type != SYM_FREE) out.push_back(s);
    }
    return out;
}

bool is_control_symbol(Block_slot, uint32_t s) {
    return s && (s == GV.time_base || s == GV.initial_time_sym || s == GV.final_time_sym || s == GV.time_step_sym ||
                 s == GV.saveper_sym);
}

// ------------------------------------------------------------ trees

uint16_t first_root_kind(Block_slot st, uint32_t symbol) {
    Eq_node *root = eq_root(st, symbol_at(st, symbol)->first_eq);
    return root ? root->kind : 0;
}

Eq_node *lhs_reference(const Eq_node *lhs) {
    if (lhs && lhs->kind == NK_EXCEPT) return skip_comments(node_child(lhs));
    return const_cast<Eq_node *>(lhs);
}

Eq_node *lhs_exceptions(const Eq_node *lhs) {
    if (lhs && lhs->kind == NK_EXCEPT) return skip_comments(node_next(lhs));
    return nullptr;
}

bool tree_number(const Eq_node *n, float *out) {
    if (!n) return false;
    if (n->kind == NK_NUMBER) {
        *out = __builtin_bit_cast(float, n->child);
        return true;
    }
    if (n->kind == NK_NEG) {
        const Eq_node *c = skip_comments(node_child(n));
        if (c && c->kind == NK_NUMBER && !skip_comments(node_next(c))) {
            *out = -__builtin_bit_cast(float, c->child);
            return true;
        }
    }
    return false;
}

int call_operands(const Eq_node *first, Eq_node **out, int max) {
    // Commas nest either way ((a, b), c) or (a, (b, c)); their operands
    // are taken in order. Without commas the chain holds the operands, an
    // operator taking the rest of it.
    int count = 0;
    std::vector<const Eq_node *> stack;
    const Eq_node *chain = skip_comments(first);
    while (chain && count < max) {
        const Eq_node *rest = nullptr;
        stack.assign(1, chain);
        while (!stack.empty() && count < max) {
            const Eq_node *n = skip_comments(stack.back());
            stack.pop_back();
            if (!n) continue;
            if (n->kind == NK_COMMA || n->kind == NK_COMMA2 || n->kind == NK_COMMA3 || n->kind == NK_COMMA4) {
                stack.push_back(node_next(n));
                stack.push_back(node_child(n));
                continue;
            }
            out[count++] = const_cast<Eq_node *>(n);
            if (n == chain && n->kind >= NODE_VALUE_KINDS) rest = node_next(n);
        }
        chain = skip_comments(rest);
    }
    return count;
}

namespace {

enum Tree_state { TREE_OK, TREE_DAMAGED, TREE_DEEP };

bool names_symbol(uint16_t kind) {
    return kind == NK_ELEMENT || kind == NK_RANGE || kind == NK_EQUIV || (kind >= NK_CALL && kind <= NK_NAME) ||
           kind == NK_VSUB || (kind >= NK_ELMCOUNT && kind <= NK_SUBDEF_CALL);
}

struct Tree_checker {
    Block_slot st;
    // By node: the number of the tree that reached it (trees are numbered
    // from 1, so nothing is cleared between trees).
    std::vector<uint32_t> seen;
    uint32_t tree_number = 0;
    // Nodes still to visit with their depth: each reached node adds at
    // most one, so a tree of n nodes needs at most n + 1 places.
    std::vector<std::pair<uint32_t, uint32_t>> stack;
    // Nodes that name a symbol, over all trees checked.
    size_t operands = 0;

    Tree_state tree(const Node_span &span) {
        uint32_t n = span.count;
        if (n == 0) return TREE_DAMAGED;
        const Eq_node *nodes = span.lo;
        const Symbol_bounds bounds(st);
        if (seen.size() < n) seen.resize(n, 0);
        if (++tree_number == 0) {
            std::fill(seen.begin(), seen.end(), 0);
            tree_number = 1;
        }
        const uint32_t number = tree_number;
        if (stack.size() < (size_t)n + 1) stack.resize((size_t)n + 1);
        uint32_t *mark = seen.data();
        std::pair<uint32_t, uint32_t> *todo = stack.data();
        size_t top = 0;
        todo[top++] = {0, 0};
        while (top) {
            uint32_t i = todo[top - 1].first, depth = todo[top - 1].second;
            top--;
            for (;;) {
                // i < n: node 0, and every child and sibling is tested before it is taken.
                if (mark[i] == number) return TREE_DAMAGED;
                mark[i] = number;
                const Eq_node &node = nodes[i];
                if (node.kind < NODE_VALUE_KINDS) {
                    if (node.child) {
                        uint64_t c = (uint64_t)i + node.child;
                        if (c >= n) return TREE_DAMAGED;
                        if (depth + 1 > TREE_DEPTH_LIMIT) return TREE_DEEP;
                        todo[top++] = {(uint32_t)c, depth + 1};
                    }
                } else if (node.kind == NK_NAME) {
                    if (!bounds.ok(node.child)) return TREE_DAMAGED;
                    operands++;
                } else if (names_symbol(node.kind)) {
                    if (node.child && !bounds.ok(node.child)) return TREE_DAMAGED;
                    operands++;
                } else if (node.kind == NK_TEXT) {
                    // A quoted text lies value bytes after its node.
                    const char *text = (const char *)&node + node.child;
                    if (node.child < sizeof(Eq_node) || text >= span.end ||
                        !memchr(text, 0, (size_t)(span.end - text)))
                        return TREE_DAMAGED;
                }
                if (node.next == 0) break;
                int64_t j = (int64_t)i + node.next;
                if (j < 0 || j >= (int64_t)n) return TREE_DAMAGED;
                i = (uint32_t)j;
            }
        }
        return TREE_OK;
    }
};

}  // namespace

bool check_all_trees(Block_slot st, const std::vector<uint32_t> &order) {
    Tree_checker checker{st, {}, 0, {}, 0};
    Block_slot eqs = st_block(model_header(st)->equations);
    uint32_t capacity = eqs && *eqs ? block_header(eqs)->capacity : 0;
    std::vector<bool> record_seen(capacity, false);
    bool sound = true;
    for (uint32_t s : order) {
        if (symbol_trees_unread(symbol_at(st, s)->type)) continue;
        Tree_state state = TREE_OK;
        for (uint32_t r = symbol_at(st, s)->first_eq; r && state == TREE_OK;) {
            Node_span span;
            if (r >= capacity || record_seen[r] || !eq_record_span(st, r, &span)) {
                state = TREE_DAMAGED;
                break;
            }
            record_seen[r] = true;
            state = checker.tree(span);
            r = eq_record_at(st, r)->next;
        }
        if (state == TREE_DAMAGED) AMSG(5, MSG_ANALYSIS_TREE_DAMAGED, sym_name(st, s));
        if (state == TREE_DEEP) AMSG(5, MSG_ANALYSIS_TREE_TOO_DEEP, sym_name(st, s));
        if (state != TREE_OK) sound = false;
    }
    AS.named_nodes = checker.operands;
    return sound;
}
