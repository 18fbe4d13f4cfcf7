// Cause tracing: which of a variable's equations defines a given element
// and which variables that equation uses, one name per line into the
// current document. The left side's subscripts bind the element asked for
// (GV.loop_vars); references on the right side take their elements from
// those bindings, and vector functions list their argument once per
// element of their summed ranges.
#include <string.h>

#include <string>

#include "analysis/checked_text.h"
#include "analysis/model_structure.h"
#include "analysis/tree_walk.h"
#include "model/analysis/analysis.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/pools.h"
#include "model/text/doc_output.h"

namespace {



// A symbol without a shape record counts as a scalar here, so c_varout_full writes no brackets for
// it.
bool has_dimensions(Block_slot model, uint32_t s) {
    Shape_record *sh = shape_at(model, symbol_at(model, s)->shape);
    return sh && sh->n_dims > 0;
}

// Position of element in the list of range, or -1.
int position_in(Block_slot model, uint32_t range, uint32_t element) {
    // A range whose list cannot be read gives the same -1 as an element that is not in it;
    // test_compute takes both as no match.
    Range_view v;
    if (!range_view(model, symbol_range_list(model, range), &v)) return -1;
    for (uint32_t i = 0; i < v.n; i++)
        if (v.elements[i] == element) return (int)i;
    return -1;
}

// The inverse of position_in, with 0 as "no element". A negative position is expected input:
// test_compute stores -1 for a left-side subscript that is a fixed element rather than a range.
uint32_t element_at(Block_slot model, uint32_t range, int pos) {
    Range_view v;
    if (pos < 0 || !range_view(model, symbol_range_list(model, range), &v) || (uint32_t)pos >= v.n) return 0;
    return v.elements[pos];
}

// The element a range is bound to by the vector loops, then the left
// side's loops, or 0.
uint32_t bound_element(Block_slot model, uint32_t range) {
    const Loop_context *L = GV.loop_vars;
    if (!L) return 0;
    // Searching the summed ranges first lets them shadow the left side: in an equation for x[r]
    // that also sums over r, the reference inside the vector function takes the summed position,
    // not that of the element asked for.
    for (int i = 0; i < L->n_vec_loops && i < 8; i++)
        if ((uint32_t)L->vec_ranges[i] == range) return element_at(model, range, L->vec_pos[i]);
    for (int i = 0; i < L->n_eq_loops && i < 8; i++)
        if ((uint32_t)L->eq_ranges[i] == range) return element_at(model, range, L->eq_pos[i]);
    return 0;
}

// Sink of one name: the document, or the next entry of names.
void put_name(Cause_names *names, const char *text, bool separator) {
    if (names) {
        // Nine entries are the variable's name and up to eight subscripts, in that order. Further
        // names are dropped without a message.
        if (names->count < 9) {
            // strncpy leaves no terminator when the text fills the entry, so the last byte is set
            // by hand.
            strncpy(names->names[names->count], text, sizeof names->names[0] - 1);
            names->names[names->count][sizeof names->names[0] - 1] = 0;
            names->count++;
        }
        return;
    }
    // Commas go to the document only. Collected names stay separate entries, and the caller joins
    // them itself.
    if (separator) docprintf(",");
    docprintf("%s", text);
}

// The subscript nodes that follow a reference of kind 150 or 155: for 155
// those of the referenced variable's first equation's left side.
const Eq_node *subscript_chain(Block_slot model, const Eq_node *ref) {
    if (ref->kind != NK_MACRO_CALL) return next_node(ref);
    uint32_t s = referenced_symbol(model, ref);
    const Eq_node *root = s ? equation_root(model, symbol_at(model, s)->first_eq) : nullptr;
    const Eq_node *lhs = first_child(root);
    // An exception clause wraps the left side as its first child, so one more step down reaches
    // the subscripted name.
    if (lhs && lhs->kind == NK_EXCEPT) lhs = first_child(lhs);
    return lhs && lhs->kind == NK_SUBSCRIPTED ? next_node(lhs) : nullptr;
}

// Walks the argument of a vector function once per combination of its
// summed ranges.
void collect_summed(Block_slot model, const Eq_node *n, uint32_t *ranges, int *count, int depth) {
    // Gathers the distinct summed ranges in order of first appearance, through siblings and
    // children. That order becomes the loop order in vector_causes, which walks the combinations.
    for (; n; n = next_node(n)) {
        if (n->kind == NK_VSUB) {
            uint32_t r = referenced_symbol(model, n);
            bool seen = false;
            // A range used twice in the argument must give one loop: listed twice, a range of 3
            // elements would make 9 passes instead of 3.
            for (int i = 0; i < *count; i++) seen = seen || ranges[i] == r;
            if (r && !seen && *count < 8) ranges[(*count)++] = r;
        }
        if (n->kind < NODE_VALUE_KINDS && depth < (int)TREE_DEPTH_LIMIT)
            collect_summed(model, first_child(n), ranges, count, depth + 1);
    }
}

// For kind 162: some open run of the model holds a nonzero value of the
// argument's variable at the current combination. No loaded run: false.
bool nonzero_in_loaded_runs(Block_slot model, const Eq_node *arg) {
    Model_extension *ext = st_extension(model);
    if (!ext || !ext->n_loaded_runs) return false;
    while (arg && arg->kind == NK_COMMA) arg = first_child(arg);
    // Only a plain reference can be looked up in a run. Any other argument counts as nonzero, so
    // its causes are listed rather than lost.
    if (!arg || (arg->kind != NK_NAME && arg->kind != NK_SUBSCRIPTED)) return true;
    Cause_names names{};
    c_varout_full(model, arg, &names);
    std::string text = names.names[0];
    // The entries are put together again as a full name: "x", "a", "b" become "x[a,b]".
    if (names.count > 1) {
        text += "[";
        for (int i = 1; i < names.count; i++) text += std::string(i > 1 ? "," : "") + names.names[i];
        text += "]";
    }
    for (int h = 0; h < kdf_slot_count(); h++) {
        if (!kdf_type(h)) continue;
        // _splitup_vname takes a writable string, so each run gets a fresh copy and text stays
        // whole for the next one.
        std::string copy = text;
        Vname_parts parts;
        if (_splitup_vname(&copy[0], &parts, 0, 0) && var_in_kdf_is_nonzero(h, &parts)) return true;
    }
    return false;
}

// Sets the vector loops in GV.loop_vars to each combination in turn and lets c_expout write the
// argument; bound_element reads the positions from there. GV.loop_vars must be set, as
// deter_causes_in does. Ranges of 2 and 3 elements give six passes, or fewer for NK_SELECT, which
// leaves out combinations without a nonzero value.
void vector_causes(Block_slot model, const Eq_node *vec) {
    const Eq_node *arg = next_node(vec);
    uint32_t ranges[8];
    int n = 0;
    collect_summed(model, arg, ranges, &n, 0);
    if (!n) {
        uint32_t s = referenced_symbol(model, vec);
        checked_message(5, MSG_CAUSE_NO_SUMMED_RANGE, "%s: a vector function without a summed range", s ? _varformat(model, s, 0) : "?");
        return;
    }
    uint32_t sizes[8];
    for (int i = 0; i < n; i++) {
        Range_view v;
        // One empty or unreadable range means there are no combinations at all. Leaving here,
        // before the loop context is changed, needs no restoring.
        sizes[i] = range_view(model, symbol_range_list(model, ranges[i]), &v) ? v.n : 0;
        if (!sizes[i]) return;
    }
    Loop_context *L = GV.loop_vars;
    // The whole context is copied, so the caller's own loops and positions come back after the
    // walk.
    Loop_context saved = *L;
    L->n_vec_loops = n;
    for (int i = 0; i < n; i++) {
        L->vec_ranges[i] = (int32_t)ranges[i];
        L->vec_pos[i] = 0;
    }
    // Odometer, last range fastest, until the first range is exhausted.
    while ((uint32_t)L->vec_pos[0] < sizes[0]) {
        if (vec->kind != NK_SELECT || nonzero_in_loaded_runs(model, arg)) c_expout(model, arg);
        // With sizes 2 and 3 the positions run (0,0), (0,1), (0,2), (1,0) and so on: at (0,2) the
        // last one returns to 0 and the first is raised. The first range is never reset, so
        // reaching sizes[0] ends the loop.
        int k = n - 1;
        while (k > 0 && (uint32_t)(L->vec_pos[k] + 1) >= sizes[k]) L->vec_pos[k--] = 0;
        L->vec_pos[k]++;
    }
    *L = saved;
}

// Finds the equation of symbol that applies to the tuple; its position.
int applying_equation(Block_slot model, uint32_t symbol, const uint32_t *tuple, int n, const Eq_node **root_out) {
    int position = 0;
    // The chain can hold no more equations than the block has room for, so this count ends the
    // walk even if the links form a circle.
    uint32_t guard = block_header(st_block(model_header(model)->equations))->capacity;
    // The position counts every equation in the chain, including those passed over for want of a
    // tree, so it is an index into the chain itself.
    for (uint32_t e = symbol_at(model, symbol)->first_eq; e && guard--; e = eq_record_at(model, e)->next, position++) {
        const Eq_node *root = equation_root(model, e);
        if (!root) continue;
        // This kind is accepted for any tuple without testing a left side, so no subscripts are
        // bound for it.
        if (root->kind == NK_A_FUNCTION_OF) {
            *root_out = root;
            return position;
        }
        const Eq_node *lhs = first_child(root);
        if (lhs && lhs->kind == NK_EXCEPT) {
            // Exceptions are tested before the left side because both tests write their bindings
            // into GV.loop_vars. The left side has to come last, so that its bindings are the ones
            // left for write_equation_causes.
            if (test_except_compute(model, next_node(lhs), tuple, n)) continue;
            lhs = first_child(lhs);
        }
        if (lhs && test_compute(model, lhs, tuple, n)) {
            *root_out = root;
            return position;
        }
    }
    return -1;
}

// Chooses the operands to list by the kind of the equation's head. For each one c_expout writes
// the direct references first, then c_next_vfunct adds those inside vector functions, at which
// c_expout stops.
void write_equation_causes(Block_slot model, const Eq_node *head, int second_part, int first_part) {
    const Eq_node *after = next_node(head);
    uint16_t k = head->kind;
    bool two_part =
        k == NK_LEVEL || k == NK_SAMPLED ||
        (k == NK_AUX && after &&
         (after->kind == NK_ACTIVE_INITIAL || after->kind == NK_DCALL_AUX || after->kind == NK_SIMULTANEOUS));
    if (two_part) {
        // In a two-part equation the function node's child is the first part and its next sibling
        // the second. A DCALL node in front is stepped over to reach that function.
        const Eq_node *fn = after;
        if (fn && (fn->kind == NK_DCALL_LEVEL || fn->kind == NK_DCALL_AUX)) fn = next_node(fn);
        if (!fn) return;
        const Eq_node *arg1 = first_child(fn);
        if (first_part && arg1) {
            c_expout(model, arg1);
            c_next_vfunct(model, arg1);
        }
        if (!second_part) return;
        const Eq_node *arg2 = next_node(fn);
        if (arg2) {
            c_expout(model, arg2);
            c_next_vfunct(model, arg2);
        }
        return;
    }
    switch (k) {
    case NK_INITIAL:
    case NK_REINITIAL:
        // These kinds have a second part only, so a request for just the first part writes
        // nothing.
        if (second_part && after) {
            c_expout(model, after);
            c_next_vfunct(model, after);
        }
        return;
    case NK_A_FUNCTION_OF:
        for (const Eq_node *a = after; a; a = next_node(a)) {
            if (a->kind == NK_NUMBER) continue;
            Cause_names names{};
            c_varout_full(model, a, &names);
            // Only entry 0, the variable's name, is written; the subscripts collected after it are
            // left out. Passing names also keeps c_varout_full from writing to the document
            // itself.
            for (int i = 0; i < names.count && i < 1; i++) docprintf("%s\n", names.names[i]);
        }
        return;
    case NK_DATA:
        return;
    default:
        // Equations of one part ignore both part flags and list everything they use.
        if (after) c_expout(model, after);
        c_next_vfunct(model, head);
    }
}

}  // namespace

// Matches the left side's subscripts against the elements asked for and binds them as the equation
// loops. A failed match may leave some bindings behind; they hold only after a return of 1, and a
// later test overwrites them.
int test_compute(Block_slot model, const Eq_node *lhs, const uint32_t *elements, int n) {
    uint32_t subs[8];
    int count = _find_subs(model, lhs, subs, 0);
    if (count < 0) return 0;
    Loop_context *L = GV.loop_vars;
    if (L) L->n_eq_loops = count;
    for (int i = 0; i < count; i++) {
        // Elements beyond n are 0 and match anything: with no elements given, x[r] is bound to the
        // first element of r.
        uint32_t want = i < n ? elements[i] : 0;
        int pos = -1;
        // A range matches when it contains the element: asked for b, a range of a, b, c is bound
        // at position 1. A fixed element must be the very one asked for, and keeps position -1.
        if (symbol_at(model, subs[i])->type == SYM_RANGE) {
            pos = want ? position_in(model, subs[i], want) : 0;
            if (pos < 0) return 0;
        } else if (want && subs[i] != want) {
            return 0;
        }
        if (L) {
            L->eq_ranges[i] = (int32_t)subs[i];
            L->eq_pos[i] = pos;
        }
    }
    return 1;
}

// Each NK_COMMA node holds one exception as its child, and one match is enough. A node of another
// kind is the last exception, so its result decides. Each test rewrites the equation loops in
// GV.loop_vars.
int test_except_compute(Block_slot model, const Eq_node *list, const uint32_t *elements, int n) {
    for (const Eq_node *e = skip_comment_nodes(list); e; e = next_node(e)) {
        if (e->kind != NK_COMMA) return test_compute(model, e, elements, n);
        if (test_except_compute(model, first_child(e), elements, n)) return 1;
    }
    return 0;
}

void c_subout_full(Block_slot model, const Eq_node *node, Cause_names *names) {
    if (node->kind == NK_OWN_LOOPS) {
        const Loop_context *L = GV.loop_vars;
        for (int i = 0; L && i < L->n_eq_loops && i < 8; i++) {
            uint32_t s = (uint32_t)L->eq_ranges[i];
            // A fixed element on the left side was bound with position -1, so it stands for itself
            // instead of being looked up.
            uint32_t e = symbol_at(model, s)->type == SYM_RANGE ? element_at(model, s, L->eq_pos[i]) : s;
            // An element that cannot be found still writes an empty entry, which keeps the later
            // subscripts in their places.
            put_name(names, e ? symbol_name(model, e) : "", i > 0);
        }
        return;
    }
    int i = 0;
    for (const Eq_node *sn = subscript_chain(model, node); sn && i < 8; sn = next_node(sn), i++) {
        uint32_t s = referenced_symbol(model, sn);
        uint32_t e = s;
        if (s && (sn->kind == NK_VSUB || symbol_at(model, s)->type == SYM_RANGE)) {
            e = bound_element(model, s);
            // A range that no loop binds falls back to its first element.
            if (!e) e = element_at(model, s, 0);
        }
        put_name(names, e ? symbol_name(model, e) : "", i > 0);
    }
}

// Writes one reference, either as a line "name[a,b]" in the document or as separate entries in
// names. GV.cur_var is left at the symbol as a side effect.
void c_varout_full(Block_slot model, const Eq_node *node, Cause_names *names) {
    uint32_t s = referenced_symbol(model, node);
    if (!s) return;
    GV.cur_var = s;
    uint8_t type = symbol_at(model, s)->type;
    // Elements and ranges are not variables, so they go to v_error and not into the list. An
    // element is reported by its place counted from 1: the third of its family gives 2 + 1 = 3.
    if (type == SYM_ELEMENT) {
        uint32_t family = symbol_family_range(model, s);
        v_error(0, "%s = %d ", symbol_name(model, s), position_in(model, family ? family : s, s) + 1);
        return;
    }
    if (type == SYM_RANGE) {
        v_error(0, "%s = ? need to report this somehow", symbol_name(model, s));
        return;
    }
    put_name(names, _varformat(model, s, 0), false);
    bool subscripted = node->kind == NK_SUBSCRIPTED || node->kind == NK_MACRO_CALL || node->kind == NK_OWN_LOOPS;
    if (subscripted && has_dimensions(model, s)) {
        if (!names) docprintf("[");
        c_subout_full(model, node, names);
        if (!names) docprintf("]");
    }
    if (!names) docprintf("\n");
}

// Walks the siblings in order and goes down into children, writing each reference it reaches.
// Vector functions are left to c_next_vfunct, so callers run both to get all the causes.
void c_expout(Block_slot model, const Eq_node *node) {
    const Eq_node *n = skip_comment_nodes(node);
    if (!n) {
        v_error(10, "Got a 0 node in c_expout RLE");
        return;
    }
    while (n) {
        uint16_t k = n->kind;
        if (k > NODE_LAST_OPERAND_KIND) {
            // Numbers and texts use no variable; another kind in this range is reported, and the
            // walk of this chain ends.
            if (k != NK_NUMBER && k != NK_TEXT) v_error(10, " - c_expout unknown number node %d", (int)k);
            return;
        }
        if (k >= NODE_VALUE_KINDS) {
            // A reference ends the chain. The nodes after a subscripted name are its subscripts,
            // which would otherwise be taken for further operands.
            if (k == NK_NAME || k == NK_SUBSCRIPTED || k == NK_OWN_LOOPS) {
                c_varout_full(model, n, nullptr);
                return;
            }
            if (k == NK_MACRO_CALL) {
                // The macro call is listed under its own symbol only under this condition;
                // otherwise the walk resumes two nodes further on.
                if (include_unlisted() && model_header(model)->format_mark > 2) {
                    c_varout_full(model, n, nullptr);
                    return;
                }
                n = next_node(next_node(n));
                continue;
            }
            if (k == NK_VCALL || k == NK_SELECT) return;
            n = next_node(n);
            continue;
        }
        if (k == NK_LOOKUP_CALL) {
            // The lookup's own reference is written directly, and its arguments are then reached
            // as the following siblings.
            if (const Eq_node *ref = first_child(n)) c_varout_full(model, ref, nullptr);
        } else if (const Eq_node *c = first_child(n)) {
            c_expout(model, c);
        }
        n = next_node(n);
    }
}

// The second pass over an expression: it writes nothing for plain references and hands each vector
// function to vector_causes.
void c_next_vfunct(Block_slot model, const Eq_node *node) {
    for (const Eq_node *n = skip_comment_nodes(node); n; n = next_node(n)) {
        if (n->kind == NK_MACRO_CALL || n->kind == NK_OWN_LOOPS) return;
        if (n->kind == NK_VCALL || n->kind == NK_SELECT) {
            vector_causes(model, n);
            // The next node is the function's argument, so going on also finds vector functions
            // nested in it, which c_expout passed over.
            continue;
        }
        if (n->kind < NODE_VALUE_KINDS) c_next_vfunct(model, first_child(n));
    }
}

// With second_part -1 nothing is listed and the result is the position of the applying equation,
// from 0, or -1 when there is none. Otherwise the result is 1 when an equation was found and its
// causes written, and 0 on failure.
int deter_causes_in(Block_slot model, const char *name, int second_part, int first_part) {
    if (!model || !name) return second_part == -1 ? -1 : 0;
    std::string text(name);
    Vname_parts parts;
    if (!_splitup_vname(&text[0], &parts, 0, 0) || !parts.base || !*parts.base) return second_part == -1 ? -1 : 0;
    std::string base(parts.base);
    uint32_t symbol = _hfind(model, &base[0]);
    if (!symbol) return second_part == -1 ? -1 : 0;
    uint32_t tuple[8];
    int n = 0;
    for (int i = 0; i < parts.n_subs && i < 8; i++) {
        std::string sub(parts.subs[i]);
        uint32_t e = _hfind(model, &sub[0]);
        // A range given as a subscript stands for its first element.
        if (e && symbol_at(model, e)->type == SYM_RANGE) e = element_at(model, e, 0);
        if (!e) return second_part == -1 ? -1 : 0;
        tuple[n++] = e;
    }

    Loop_context context{};
    Loop_context *saved = GV.loop_vars;
    // The bindings live in this local context, so it must be in place before applying_equation
    // fills it, and the old pointer must be put back before returning, or GV.loop_vars would point
    // at a dead stack frame.
    GV.loop_vars = &context;
    const Eq_node *root = nullptr;
    int position = applying_equation(model, symbol, tuple, n, &root);
    int result;
    if (second_part == -1) {
        result = position;
    } else if (position < 0) {
        checked_message(5, MSG_CAUSE_NO_EQUATION, "no equation of %s applies to the element", _varformat(model, symbol, 0));
        result = 0;
    } else {
        write_equation_causes(model, root, second_part, first_part);
        result = 1;
    }
    GV.loop_vars = saved;
    return result;
}

int deter_causes(const char *name, int second_part, int first_part) {
    return deter_causes_in((Block_slot)GV.model, name, second_part, first_part);
}
