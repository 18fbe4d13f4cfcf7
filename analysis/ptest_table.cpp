// The plausitest test table: every equation of every test input (symbols in
// sorted order, a symbol's equations on consecutive entries), then every
// test relation written inline in the condition of a constraint. A test is
// known by its node; the selection flags say which tests drive the next
// run, and a condition's tests combine into the selections it asks for.
#include <stddef.h>

#include "analysis/plausitest.h"
#include "analysis/tree_walk.h"
#include "model/store/model_records.h"
#include "runtime/errors.h"

// Builds one flat table of tests and turns conditions into selections over it. init_cons fills the
// table from the model, and the lookups then find a node's entry by comparing addresses.
// con_test_add expands a condition into selections as wide as the table, which the run code copies
// into con_tests.selected before a run; _has_active_test reads those flags back for a variable.
// The table must therefore be built before any lookup, and rebuilt once set_con_list has marked it
// stale.
Con_tests con_tests;

namespace {



// Starts true, so a caller that checks con_list_stale builds the table before its first use.
bool stale = true;

// Entries keep an offset within the equation record, not a pointer; con_test_node adds it to the
// record address it looks up afresh.
uint32_t node_offset(Block_slot model, uint32_t rec, const Eq_node *n) {
    return (uint32_t)((const char *)n - (const char *)eq_record_at(model, rec));
}

// The test walk over a chain: the test relations of a condition, passing
// over the consequence of an ":IMPLIES:". found(node) for each test, and
// named(symbol) for each name met.
template <class Found, class Named>
void test_walk(const Eq_node *n, Found found, Named named) {
    // An operator's second operand follows it in the chain, so descending into the first child and
    // then stepping on visits both operands.
    for (; n; n = next_node(n)) {
        uint16_t k = n->kind;
        if (k >= NK_CON_LT && k <= NK_CON_EQ) {
            found(n);
            // Stopping here keeps names further along the relation's chain from being reported as
            // separate tests.
            return;
        }
        if (k == NK_IMPLIES) {
            test_walk(first_child(n), found, named);
            // The condition is the child of this node; returning leaves the consequence after it
            // unvisited.
            return;
        }
        if (k == NK_NAME || k == NK_SUBSCRIPTED) {
            named(n);
            return;
        }
        if (k < NODE_VALUE_KINDS) test_walk(first_child(n), found, named);
    }
}

template <class Each>
void each_symbol_of_type(Block_slot model, uint8_t type, Each each) {
    uint32_t *sorted = st_sorted(model);
    uint32_t n = model_header(model)->n_symbols;
    for (uint32_t i = 0; sorted && i < n; i++) {
        Symbol_record *r = symbol_at(model, sorted[i]);
        if (r && r->type == type) each(sorted[i], r);
    }
}

// The entry of a test input's first equation, or -1.
int first_entry_of(Block_slot model, uint32_t var) {
    Symbol_record *r = var ? symbol_at(model, var) : nullptr;
    if (!r || r->type != SYM_TEST_INPUT || !r->first_eq) return -1;
    // Gives -1 as well while the table is empty or stale, since the search is bounded by
    // con_tests.count.
    return con_test_entry(model, equation_root(model, r->first_eq));
}

// Expects a valid symbol: callers first get an entry from first_entry_of, which rejects 0 and
// other symbol types.
int equations_of(Block_slot model, uint32_t var) {
    int n = 0;
    for (uint32_t e = symbol_at(model, var)->first_eq; e; e = eq_record_at(model, e)->next) n++;
    return n;
}

}  // namespace

int init_cons(Block_slot model) {
    con_tests = Con_tests{};
    stale = false;
    if (!model) return 0;
    each_symbol_of_type(model, SYM_TEST_INPUT, [&](uint32_t, Symbol_record *r) {
        for (uint32_t e = r->first_eq; e; e = eq_record_at(model, e)->next) {
            con_tests.eq_index.push_back(e);
            con_tests.node_offset.push_back(node_offset(model, e, equation_root(model, e)));
        }
    });
    // Entries below n_inputs are heads of test input equations, those from it on are inline
    // relations; readers of an entry rely on this split.
    con_tests.n_inputs = (int)con_tests.eq_index.size();
    each_symbol_of_type(model, SYM_CONSTRAINT, [&](uint32_t, Symbol_record *r) {
        for (uint32_t e = r->first_eq; e; e = eq_record_at(model, e)->next)
            test_walk(
                equation_root(model, e),
                [&](const Eq_node *n) {
                    con_tests.eq_index.push_back(e);
                    con_tests.node_offset.push_back(node_offset(model, e, n));
                },
                [](const Eq_node *) {});
    });
    con_tests.count = (int)con_tests.eq_index.size();
    con_tests.selected.assign((size_t)con_tests.count, 0);
    if (con_tests.count == 0) {
        v_error(8, "%s", fsid2str(MSG_PTEST_NONE));
        return 0;
    }
    return 1;
}

void set_con_list() {
    if (stale) return;
    // A count of zero makes every lookup miss until init_cons runs again, though the vectors keep
    // their contents.
    con_tests.count = 0;
    stale = true;
}

bool con_list_stale() { return stale; }

const Eq_node *con_test_node(Block_slot model, int i) {
    if (i < 0 || i >= con_tests.count) return nullptr;
    Eq_record *r = eq_record_at(model, con_tests.eq_index[(size_t)i]);
    return r ? (const Eq_node *)((const char *)r + con_tests.node_offset[(size_t)i]) : nullptr;
}

int con_test_entry(Block_slot model, const Eq_node *n) {
    for (int i = 0; n && i < con_tests.count; i++)
        if (con_test_node(model, i) == n) return i;
    return -1;
}

int _has_active_test(Block_slot model, uint32_t var) {
    int i = first_entry_of(model, var);
    if (i < 0) return 0;
    int n = equations_of(model, var);
    for (int k = 0; k < n && i + k < con_tests.count; k++)
        if (con_tests.selected[(size_t)(i + k)]) return 1;
    return 0;
}

// Returns the number of selections, 0 when there is no condition, or -1 on an unexpected node,
// with out left empty. Each selection is one run. For (A or B) and C, the "or" gives {A}, {B} and
// the "and" joins each with {C}, so the result is 2: {A,C} and {B,C}. Equal selections are not
// merged.
int con_test_add(Block_slot model, const Eq_node *node, std::vector<Test_selection> *out) {
    out->clear();
    node = skip_comment_nodes(node);
    while (node && node->kind >= NODE_VALUE_KINDS && node->kind != NK_NAME && node->kind != NK_SUBSCRIPTED)
        node = next_node(node);
    if (!node) return 0;
    const size_t width = (size_t)con_tests.count;
    switch (node->kind) {
    case NK_OR:
    case NK_AND: {
        // An operator's first operand is its first child, its second the
        // node that follows it.
        std::vector<Test_selection> a, b;
        if (con_test_add(model, first_child(node), &a) < 0 || con_test_add(model, next_node(node), &b) < 0) return -1;
        if (node->kind == NK_OR) {
            *out = a;
            // Either side alone is enough, so their selections stay separate runs.
            out->insert(out->end(), b.begin(), b.end());
        } else {
            for (const Test_selection &x : a)
                for (const Test_selection &y : b) {
                    Test_selection u(width, 0);
                    // Both sides must drive the same run, so the flags are united.
                    for (size_t i = 0; i < width; i++) u[i] = x[i] | y[i];
                    out->push_back(u);
                }
        }
        return (int)out->size();
    }
    case NK_PAREN: return con_test_add(model, first_child(node), out);
    case NK_NAME:
    case NK_SUBSCRIPTED: {
        Test_selection s(width, 0);
        uint32_t var = referenced_symbol(model, node);
        int i = first_entry_of(model, var);
        if (i >= 0)
            for (int k = 0, n = equations_of(model, var); k < n && i + k < con_tests.count; k++) s[(size_t)(i + k)] = 1;
        // A name that is no test input still adds an all-zero selection; with none, an "and" would
        // multiply by zero and lose the other side's tests.
        out->push_back(s);
        return 1;
    }
    default:
        if (node->kind >= NK_CON_LT && node->kind <= NK_CON_EQ) {
            Test_selection s(width, 0);
            int i = con_test_entry(model, node);
            if (i >= 0) s[(size_t)i] = 1;
            out->push_back(s);
            return 1;
        }
        v_error(10, "%s", "Got somewhere in con_test_add i was afraid of");
        return -1;
    }
}

// Marks every test the equation mentions, without telling "and" from "or". The result counts
// markings, not distinct entries: an input with 2 equations named twice gives 4 but sets 2 marks.
int next_test(Block_slot model, uint32_t rec, std::vector<uint8_t> *marks) {
    marks->assign((size_t)con_tests.count, 0);
    int count = 0;
    test_walk(
        equation_root(model, rec),
        [&](const Eq_node *n) {
            int i = con_test_entry(model, n);
            if (i >= 0) {
                (*marks)[(size_t)i] = 1;
                count++;
            }
        },
        [&](const Eq_node *n) {
            uint32_t var = referenced_symbol(model, n);
            int i = first_entry_of(model, var);
            if (i < 0) return;
            for (int k = 0, e = equations_of(model, var); k < e && i + k < con_tests.count; k++) {
                (*marks)[(size_t)(i + k)] = 1;
                count++;
            }
        });
    return count;
}

const Eq_node *constraint_condition(Block_slot model, uint32_t rec) {
    const Eq_node *root = equation_root(model, rec);
    const Eq_node *implies = root ? next_node(root) : nullptr;
    // Null when no implication directly follows the root.
    return implies && implies->kind == NK_IMPLIES ? first_child(implies) : nullptr;
}
