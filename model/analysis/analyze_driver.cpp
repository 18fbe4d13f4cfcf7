// The model analysis driver (_analyze_eq): the passes in their order, each
// over the symbols in sorted-index order. Errors are reported and the
// passes go on, so one analysis lists as many problems as it can; the
// level-5 count gates the value array, the constants, the lookups, the
// definition check and the ordering check.
#include <string.h>

#include <vector>

#include "model/analysis/analysis_internal.h"
#include "runtime/pools.h"

namespace {

bool non_variable_type(uint8_t t) { return (t >= SYM_UNITS_NAME && t <= SYM_COMMENT_BLOCK) || symbol_is_function(t); }

bool walked_type(uint8_t t) {
    return t == SYM_AUX || t == SYM_LEVEL || t == SYM_CONSTANT || t == SYM_CONSTANT_EQ || t == SYM_DATA ||
           t == SYM_INITIAL || t == SYM_LOOKUP || t == SYM_CONSTRAINT || t == SYM_TEST_INPUT || t == SYM_TIME_BASE ||
           t == SYM_STRING;
}

// Step 1: the arrays of the last analysis go; shapes are freed for reuse.
void start(Block_slot st) {
    st_forget_arrays(st);
    Model_header *hd = model_header(st);
    st_free_handle(&model_header(st)->values);
    st_free_handle(&model_header(st)->slot_kinds);
    st_free_handle(&model_header(st)->lookups);
    st_free_block(&model_header(st)->lookup_data);
    st_free_block(&model_header(st)->string_values);
    if (GV.subscripts_changed == 0) GV.subscripts_changed = 1;
    for (auto &c : GV.msg_count) c = 0;
    set_message_caps(128, 128);
    hd = model_header(st);
    hd->ordered = 0;
    if (hd->analysis_state) hd->analysis_state = 2;
    free_all_shapes(st);
    clear_exception_maps(st);
    forget_part_references();
    AS.last_user.clear();
    AS.user_count.clear();
    AS.uses.clear();
    AS.lhs_count = 0;
    AS.const_only = 0;
}

// Step 2.
void reset_types(Block_slot st, uint32_t time, const std::vector<uint32_t> &order) {
    for (uint32_t s : order) {
        Symbol_record *r = symbol_at(st, s);
        if (s == time || non_variable_type(r->type)) continue;
        r->type = 0;
        r->shape = 0;
        r->flags = (uint16_t)((r->flags & ~SF_ANALYSED) | SF_CHANGED);
    }
}

// Merges an equation kind into the type found so far; false on a conflict.
bool merge_kind(Block_slot st, uint32_t s, bool *have, uint16_t *type, uint16_t kind) {
    if (!*have) {
        *type = kind;
        *have = true;
        return true;
    }
    uint16_t t = *type;
    if (kind == t) return true;
    auto exclusive = [](uint16_t k) { return k == NK_LOOKUP || k == NK_CONSTANT_EVAL || k == NK_IS; };
    auto level_vs_aux = [](uint16_t a, uint16_t b) { return a == 8 && (b == 17 || b == 22); };
    if (exclusive(t) || exclusive(kind) || level_vs_aux(t, kind) || level_vs_aux(kind, t)) {
        AMSG(5, 492, sym_name(st, s));
        _dump_all_eq(st, s);
        return false;
    }
    symbol_at(st, s)->flags |= SF_ELEMENTS_DIFFER;
    if (t == SYM_LEVEL || kind == NK_LEVEL)
        *type = SYM_LEVEL;
    else if (kind == NK_AUX || kind == NK_INITIAL)
        *type = SYM_AUX;
    else if ((kind == NK_DATA || kind == NK_DATA_EQ || kind == NK_DATA_CALL) && t == SYM_CONSTANT)
        *type = SYM_DATA;
    else if (kind == SYM_SERIES)
        *type = SYM_SERIES;
    return true;
}

// Step 4: each symbol's type from the kinds of its equations.
void types_from_equations(Block_slot st, const std::vector<uint32_t> &order) {
    model_header(st)->flags &= ~(MODEL_SPARSE | 0x08 | 0x10);
    for (uint32_t s : order) {
        Symbol_record *r = symbol_at(st, s);
        if ((r->flags & SF_ANALYSED) || r->type == SYM_ALL_VARIABLES || r->type == SYM_GROUP ||
            r->type == SYM_COMMENT_BLOCK)
            continue;
        r->flags |= SF_ANALYSED | SF_CHANGED;
        bool have = false, sampled = false;
        uint16_t type = 0;
        uint32_t rec = r->first_eq, prev = 0;
        while (rec) {
            Eq_node *root = eq_root(st, rec);
            uint32_t next = eq_record_at(st, rec)->next;
            uint16_t k = root ? root->kind : 0, kind = k;
            bool last_read = false;
            if (sampled && k != NK_SAMPLED) {
                AMSG(5, 489, GGV.tokens[83] ? GGV.tokens[83] : "");
                _dump_all_eq(st, s);
                break;
            }
            if (k == NK_A_FUNCTION_OF || k == NK_IGNORE) {
                AMSG(5, 490, sym_name(st, s));
                _dump_all_eq(st, s);
                kind = 17;
                last_read = k == NK_A_FUNCTION_OF;
            } else if (k == NK_REINITIAL) {
                kind = 22;
            } else if (k == NK_GAME || k == NK_VECTOR_ASSIGN) {
                kind = 17;
            } else if (k == NK_SAMPLED) {
                kind = 8;
                sampled = true;
            } else if (k == NK_DATA_CALL) {
                model_header(st)->flags |= 0x08;
            } else if (k == NK_DATA) {
                if (rec == symbol_at(st, s)->first_eq) symbol_at(st, s)->flags &= ~SF_ELEMENTS_DIFFER;
            } else if (k == NK_RANGE || k == NK_EQUIV) {
                kind = 132;
                if (!next) {
                    if (GV.subscripts_changed == 0) GV.subscripts_changed = 1;
                } else if (symbol_at(st, s)->flags & SF_REPLACEABLE_RANGE) {
                    // The definition supplied again replaces this one.
                    symbol_at(st, s)->flags &= ~SF_REPLACEABLE_RANGE;
                    if (prev)
                        eq_record_at(st, prev)->next = next;
                    else
                        symbol_at(st, s)->first_eq = next;
                    _cblk_free(st_block(model_header(st)->equations), rec);
                    rec = next;
                    continue;
                } else {
                    AMSG(5, 491, sym_name(st, s));
                    _dump_all_eq(st, s);
                    last_read = true;
                }
            }
            if (!merge_kind(st, s, &have, &type, kind)) break;
            if (last_read) break;
            prev = rec;
            rec = next;
        }
        r = symbol_at(st, s);
        if (have) r->type = (uint8_t)type;
        if (r->type == SYM_UNTYPED && r->saved_type == SYM_LOOKUP) {
            AMSG(5, 490, sym_name(st, s));
            r->type = SYM_LOOKUP;
        }
    }
}

// Steps 7, 8 and 9. The right sides are checked after every left side, and
// each equation's uses are recorded right after its right side. The second
// loop takes the records and roots the first one found (the checks change
// no type, no equation and no link, and allocate nothing in the equations
// block, but roots are kept as offsets all the same).
void check_sides(Block_slot st, const std::vector<uint32_t> &order) {
    struct Walked {
        uint32_t position;  // of its symbol in the order
        uint32_t record;
        uint32_t root;      // byte offset of the root in the equations block; 0 none
    };
    auto equations = [st] { return (const char *)*st_block(model_header(st)->equations); };
    std::vector<Walked> walked;
    walked.reserve(order.size());
    for (uint32_t i = 0; i < (uint32_t)order.size(); i++) {
        uint32_t s = order[i];
        if (!walked_type(symbol_at(st, s)->type)) continue;
        for (uint32_t e = symbol_at(st, s)->first_eq; e; e = eq_record_at(st, e)->next) {
            Eq_node *root = eq_root(st, e);
            walked.push_back({i, e, root ? (uint32_t)((const char *)root - equations()) : 0});
            if (root && root->kind != NK_A_FUNCTION_OF) chk_family(st, e, root, 1);
        }
    }
    // Every symbol whose equations record uses is a walked one.
    bool met_77 = false;
    start_uses(st, order.size());
    size_t next = 0;
    for (uint32_t i = 0; i < (uint32_t)order.size(); i++) {
        bool user = begin_user(st, i, order[i]);
        // After an "A FUNCTION OF" record the symbol's other records are
        // not checked (their uses still count).
        bool checking = true;
        for (; next < walked.size() && walked[next].position == i; next++) {
            const Walked &w = walked[next];
            Eq_node *root = w.root ? (Eq_node *)(equations() + w.root) : nullptr;
            if (checking) {
                chk_family(st, w.record, root, 0);
                if (root && root->kind == NK_A_FUNCTION_OF) {
                    met_77 = true;
                    checking = false;
                }
            }
            if (user && root) record_uses(st, root, w.record);
        }
        if (user) end_user();
    }
    if (!met_77) return;
    for (uint32_t s : order) {
        if (!walked_type(symbol_at(st, s)->type) || shape_at(st, symbol_at(st, s)->shape)) continue;
        Eq_node *root = eq_root(st, symbol_at(st, s)->first_eq);
        if (root && root->kind == NK_A_FUNCTION_OF) chk_var(st, root_lhs(root), 1);
    }
}

// Step 13.6: the ordering check, phase by phase, marks kept between phases.
bool has_element_kind(Block_slot st, uint32_t s, uint8_t kind) {
    const uint8_t *kinds = model_slot_kinds(st);
    uint32_t first = symbol_at(st, s)->value_off, total = symbol_total(st, s), n = value_slots(st);
    for (uint32_t i = 0; kinds && i < total && (uint64_t)first + i < n; i++)
        if (kinds[first + i] == kind) return true;
    return false;
}

// An auxiliary equation whose right side is SIMULTANEOUS: the code
// generation computes its initial value in the initial section, where the
// set's first iteration starts from it, so it is checked there too.
bool has_simultaneous_equation(Block_slot st, uint32_t s) {
    for (uint32_t e = symbol_at(st, s)->first_eq; e; e = eq_record_at(st, e)->next) {
        Eq_node *root = eq_root(st, e);
        if (root && root->kind == NK_TEST_INPUT) root = root_rhs(root);
        Eq_node *rhs = root ? root_rhs(root) : nullptr;
        if (root && root->kind == NK_AUX && rhs && rhs->kind == NK_SIMULTANEOUS /* SIMULTANEOUS */) return true;
    }
    return false;
}

// Each phase's roots in the sorted order; the code generation walks the
// same phases again and reuses these walks where it can.
void ordering_check(Block_slot st, const std::vector<uint32_t> &order) {
    std::vector<uint32_t> roots;
    roots.reserve(order.size());
    GV.exog_flag = -1;
    for (uint32_t s : order) {
        const Symbol_record *r = symbol_at(st, s);
        bool root = (r->type == SYM_DATA || ((r->type == SYM_AUX || r->type == SYM_LEVEL) &&
                                              (r->flags & SF_ELEMENTS_DIFFER))) &&
                    has_element_kind(st, s, 12);
        if (root) roots.push_back(s);
    }
    order_roots(st, std::move(roots));
    GV.exog_flag = 0;
    roots.clear();
    roots.reserve(order.size());
    for (uint32_t s : order)
        if (symbol_at(st, s)->type == SYM_AUX) roots.push_back(s);
    order_roots(st, std::move(roots));
    GV.exog_flag = 1;
    roots.clear();
    roots.reserve(order.size());
    bool all_aux = model_header(st)->init_all_aux != 0;
    for (uint32_t s : order) {
        const Symbol_record *r = symbol_at(st, s);
        bool root = false;
        if ((r->type == SYM_LEVEL || r->type == SYM_INITIAL) && s != GV.time_base) root = true;
        if (r->type == SYM_AUX)
            root = all_aux || ((r->flags & SF_ELEMENTS_DIFFER) && has_element_kind(st, s, SYM_INITIAL)) ||
                   has_simultaneous_equation(st, s);
        if (root) roots.push_back(s);
    }
    order_roots(st, std::move(roots));
}

// Steps 13.1 to 13.7; order is the symbols as numbered.
void values_and_checks(Block_slot st, int quiet, const std::vector<uint32_t> &order) {
    Model_header *hd = model_header(st);
    hd->analysis_state = 1;
    for (uint32_t s : order)
        if (symbol_at(st, s)->type == SYM_DATA && !symbol_at(st, s)->first_eq) AMSG(4, 465, sym_name(st, s));

    uint32_t n = value_slots(st);
    uint8_t *kinds = (uint8_t *)_handle_alloc(n ? n : 1);
    float *values = (float *)_handle_alloc(4 * (n ? n : 1));
    for (uint32_t i = 0; i < n; i++) values[i] = NA;
    model_header(st)->slot_kinds = handle_id_put(kinds);
    model_header(st)->values = handle_id_put(values);
    GV.values = values;
    uint32_t n_lookups = model_header(st)->n_lookups;
    void *lookups = _handle_alloc(LOOKUP_RECORD_BYTES * (n_lookups ? n_lookups : 1));
    model_header(st)->lookups = handle_id_put(lookups);
    GV.lookups = lookups;

    // The numbering's order serves every pass that follows: the string
    // values, constants, lookups, data, time bases and the definition check
    // add, remove and free no symbol, and change no name.
    string_values(st, order);
    analysis_constants(st, quiet, order);
    get_tab(st, quiet, order);
    if (model_header(st)->flags & 0x08) _get_datalink_values(st, nullptr, nullptr, 0, 0);
    update_time_bases(st, order);
    if (level5_count() != 0) return;

    check_definitions(st, order);
    for (uint32_t s : order) symbol_at(st, s)->flags &= ~(0x0004 | 0x0008 | 0x0010 | 0x0040 | 0x0080 | 0x0100);
    GV.emit_code = 0;
    AS.elem_marks.assign(n ? n : 1, 0);
    GV.elem_marks = AS.elem_marks.data();
    ordering_check(st, order);
    GV.elem_marks = nullptr;
    AS.elem_marks.clear();
    AS.elem_marks.shrink_to_fit();
    if (level5_count() == 0) model_header(st)->ordered = 1;
}

}  // namespace

void _analyze_eq(Block_slot st, int numbering, int quiet) {
    (void)numbering;
    if (!st || !*st) return;
    GV.error_source = st;
    AS.st = st;
    AS.quiet = quiet;
    _ready_sym(st);
    start(st);
    uint32_t time = GV.time_base;
    // One sorted order up to the ranges: the tree check changes nothing,
    // resetting the types sets none to free, and the typing only could from
    // a root of a kind no equation has; the ranges pass acts on ranges and
    // elements only, so such a symbol is passed over all the same.
    std::vector<uint32_t> untyped = sorted_symbols(st);
    reset_types(st, time, untyped);
    setup_time_units(st);
    if (check_all_trees(st, untyped)) {
        types_from_equations(st, untyped);
        _for_vars(st, untyped);
        std::vector<uint32_t>().swap(untyped);
        if (GV.subscripts_changed == 2 && st == (Block_slot)GV.model) {
            if (analysis_hooks.set_subscript_list) analysis_hooks.set_subscript_list(st, 1);
            GV.subscripts_changed = 1;
        }
        // The symbols in sorted order, taken once for the passes up to the
        // numbering: until the use lists remove symbols, these passes change
        // types only to other types than free, and name no new symbols.
        std::vector<uint32_t> order = sorted_symbols(st);
        for (uint32_t s : order) {
            Symbol_record *r = symbol_at(st, s);
            if (r->type == SYM_DATA_EQ || r->type == SYM_DATA_CALL) r->type = SYM_DATA;
            else if (r->type == SYM_UNTYPED && !r->first_eq && r->name) r->type = SYM_DATA;
        }
        check_sides(st, order);
        if (uses_pass(st, order)) order = sorted_symbols(st);
        bool sampled = false;
        bool numbered = number_slots(st, order, &sampled);
        uint8_t kind = model_header(st)->model_kind;
        if (numbered && (kind == 0 || kind == 3) && level5_count() == 0) values_and_checks(st, quiet, order);
    }
    clear_order_state();
    if (analysis_hooks.vdde_terminate_all) analysis_hooks.vdde_terminate_all();
    set_message_caps(0, 0);
}

int analyze_eq_hook(Block_slot model, int numbering, int quiet) {
    _analyze_eq(model, numbering, quiet);
    return 0;
}
