// The definition check: every element of every variable is defined by
// exactly one equation. It fills Model_header.slot_kinds with the kind of
// the equation that defines each element, marks symbols whose elements are
// not all defined (0x0002), and reports references to elements that no
// equation defines.
#include <vector>

#include "model/analysis/analysis_internal.h"

namespace {

// Gives the byte stored in slot_kinds for an element defined by an equation of this root kind.
// Kinds without a case keep their own number, cut to 8 bits by the cast.
uint8_t element_kind(uint16_t root_kind) {
    switch (root_kind) {
        case NK_REINITIAL: return SYM_INITIAL;
        case NK_VECTOR_ASSIGN:
        case NK_SAMPLED: return SYM_AUX;
        case NK_GAME: return SYM_GAME;
        default: return (uint8_t)root_kind;
    }
}

// Selects the equations whose right sides are searched for undefined elements. A data equation is
// searched only when it belongs to another symbol, so own is true just for the symbol's own
// equations.
bool uses_checked_kind(uint16_t k, bool own) {
    if (k == NK_DATA_EQ) return !own;
    return k == NK_AUX || k == NK_LEVEL || k == NK_GAME || k == NK_VECTOR_ASSIGN || k == NK_SAMPLED ||
           k == NK_INITIAL || k == NK_REINITIAL || k == NK_TIME_BASE;
}

// Carried unchanged through the walks. It points at the caller's marks, so that vector must
// outlive the walks and keep its contents.
struct Use_check {
    Block_slot st;
    uint32_t symbol;
    const std::vector<uint8_t> *marks;
};

// One subscripted reference to the symbol: its unmarked elements.
void check_reference(Use_check &c, const Eq_node *ref) {
    Block_slot st = c.st;
    uint32_t subs[8];
    int n = 0;
    // The limit of 8 guards subs. A longer list stops at 8 and is then judged by the dimension
    // test below.
    for (const Eq_node *s = skip_comments(node_next(ref)); s && n < 8; s = skip_comments(node_next(s)))
        subs[n++] = node_symbol(st, s);
    const Shape_record *sh = shape_at(st, symbol_at(st, c.symbol)->shape);
    // A wrong subscript count is left alone here, since chk_var already reports it as message 483.
    if (!sh || sh->n_dims != n) return;
    std::vector<uint32_t> offsets;
    if (!lhs_offsets(st, subs, n, symbol_at(st, c.symbol)->shape, nullptr, &offsets)) return;
    int reports = 0;
    for (uint32_t off : offsets) {
        if (off < c.marks->size() && (*c.marks)[off]) continue;
        // The limit is per reference: 12 undefined elements give 12 messages, and a 13th gives
        // message 515 instead and ends the check.
        if (reports == 12) {
            AMSG(1, 515, sym_name(st, c.symbol));
            return;
        }
        AMSG(5, 514, _fullname(st, c.symbol, off));
        symbol_at(st, c.symbol)->flags &= ~SF_ANALYSED;
        reports++;
    }
}

// Recurses into operands and loops along siblings, so only nesting uses the call stack, up to
// TREE_DEPTH_LIMIT.
void next_use(Use_check &c, const Eq_node *node, int depth) {
    for (const Eq_node *n = node; n; n = node_next(n)) {
        if (n->kind < NODE_VALUE_KINDS) {
            if (depth < (int)TREE_DEPTH_LIMIT) next_use(c, node_child(n), depth + 1);
            continue;
        }
        if (n->kind == NK_SUBSCRIPTED) {
            if (node_symbol(c.st, n) == c.symbol) check_reference(c, n);
            // The nodes after a subscripted reference are its subscripts, so the chain ends here
            // whichever symbol it names.
            return;
        }
    }
}

void walk_uses(Use_check &c, uint32_t of, bool own) {
    Block_slot st = c.st;
    for (uint32_t r = symbol_at(st, of)->first_eq; r; r = eq_record_at(st, r)->next) {
        Eq_node *root = eq_root(st, r);
        if (root && uses_checked_kind(root->kind, own)) next_use(c, root_rhs(root), 0);
    }
}

// Users of a symbol from its use list.
std::vector<uint32_t> users_of(Block_slot st, uint32_t s) {
    std::vector<uint32_t> out;
    Block_slot b = st_block(model_header(st)->user_lists);
    uint32_t idx = symbol_at(st, s)->store_index;
    // Index 0 means that the symbol has no list.
    if (!b || !*b || !idx || idx >= block_header(b)->next_free) return out;
    uint32_t count = (*b)[idx];
    // The list is a count word followed by that many users. With idx 10 and count 3 the users are
    // words 11 to 13, so next_free must be at least 14. The 64-bit sum keeps a huge count from
    // wrapping past the test.
    if ((uint64_t)idx + 1 + count > block_header(b)->next_free) return out;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t u = (*b)[idx + 1 + i];
        if (sym_ok(st, u)) out.push_back(u);
    }
    return out;
}

}  // namespace

// Handles each symbol in order: elements are marked as equations claim them, and if some stay
// unmarked, the right sides that use the symbol are searched for references to them.
void check_definitions(Block_slot st, const std::vector<uint32_t> &order) {
    uint32_t n_slots = value_slots(st);
    std::vector<uint8_t> marks;
    for (uint32_t s : order) {
        uint8_t type = symbol_at(st, s)->type;
        if (type != SYM_CONSTANT && type != SYM_CONSTANT_EQ && type != SYM_AUX && type != SYM_LEVEL &&
            type != SYM_LOOKUP && type != SYM_DATA && type != SYM_INITIAL && type != SYM_TIME_BASE)
            continue;
        // A symbol still without a shape is treated as a scalar, so the code below has a record to
        // read.
        if (!shape_at(st, symbol_at(st, s)->shape)) symbol_at(st, s)->shape = SCALAR_SHAPE;
        const Shape_record *sh = shape_at(st, symbol_at(st, s)->shape);
        uint32_t total = shape_total(sh);
        uint32_t first_slot = symbol_at(st, s)->value_off;
        uint8_t *kinds = model_slot_kinds(st);
        // Element off lives in slot first_slot + off. Lookups write no kinds, and slots beyond the
        // value area are skipped.
        auto set_kind = [&](uint32_t off, uint8_t kind) {
            if (type != SYM_LOOKUP && kinds && (uint64_t)first_slot + off < n_slots) kinds[first_slot + off] = kind;
        };
        uint32_t first = symbol_at(st, s)->first_eq;
        uint16_t root = first ? first_root_kind(st, s) : 0;
        // With no equation, or a first root of 77, every element takes the symbol's type and no
        // definition check is made.
        if (!first || root == 77) {
            for (uint32_t i = 0; i < total; i++) set_kind(i, type);
            continue;
        }
        if (sh->n_dims == 0) {
            // A scalar has one element, so a second equation is already a duplicate.
            if (eq_record_at(st, first)->next) {
                AMSG(5, 512, sym_name(st, s));
                symbol_at(st, s)->flags &= ~SF_ANALYSED;
                _dump_all_eq(st, s);
            }
            uint8_t kind = type;
            if (type == SYM_DATA) kind = (uint8_t)root;
            if (type == SYM_AUX) kind = root == 70 ? SYM_GAME : SYM_AUX;
            set_kind(0, kind);
            continue;
        }
        // One byte per element, cleared for each symbol.
        marks.assign(total, 0);
        bool dumped = false;
        std::vector<uint32_t> offsets;
        for (uint32_t r = first; r; r = eq_record_at(st, r)->next) {
            Eq_node *root = eq_root(st, r);
            if (!root) continue;
            uint8_t kind = element_kind(root->kind);
            Eq_node *lhs = root_lhs(root);
            uint32_t subs[8];
            int n = find_subs_quiet(st, lhs, subs, 0);
            // An equation whose left side can't be resolved marks nothing, so its elements count
            // as undefined unless another equation covers them.
            if (n < 0 || !lhs_offsets(st, subs, n, symbol_at(st, s)->shape, lhs_exceptions(lhs), &offsets)) continue;
            for (uint32_t off : offsets) {
                // The first equation to claim an element sets its kind; later claims are reported
                // and leave it as it was.
                if (!marks[off]) {
                    marks[off] = 1;
                    set_kind(off, kind);
                    continue;
                }
                AMSG(5, 513, _fullname(st, s, off));
                symbol_at(st, s)->flags &= ~SF_ANALYSED;
                if (!dumped) _dump_all_eq(st, s);
                dumped = true;
            }
        }
        bool undefined = false;
        // Marks of 1, 0, 1 leave the second element undefined, which is enough to go on to the
        // reference search.
        for (uint8_t m : marks) undefined = undefined || !m;
        if (!undefined) continue;
        model_header(st)->flags |= MODEL_SPARSE;
        symbol_at(st, s)->flags |= SF_ELEMENTS_DIFFER;
        AS.cur_sym = s;
        GV.err_mark = level5_count();
        Use_check c{st, s, &marks};
        for (uint32_t u : users_of(st, s)) walk_uses(c, u, false);
        // Use_recorder leaves out a symbol's uses of itself, so its own equations need this
        // separate walk to find references from one element to another.
        walk_uses(c, s, true);
    }
}
