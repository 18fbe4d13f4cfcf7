// The code-generation driver _create_instr: compiles every equation, then
// orders the equations phase by phase (data, auxiliaries, initial values,
// re-initial values) into the section lists the engine runs. The ordering
// is the analysis's (first_chk_comp): it works on whole symbols and, where
// a loop between subscripted symbols needs it, on single elements, and it
// hands each finished symbol or element to output_interp_eq below through
// the analysis's emission hooks (post-order, hence in dependency order); a
// section whose roots and marks are those of a walk the analysis made takes
// that walk's outcome (order_roots). A SIMULTANEOUS set becomes one
// Simultaneous_block.
#include <string.h>

#include <algorithm>
#include <vector>

#include "model/analysis/analysis.h"
#include "model/codegen/codegen.h"
#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

const char *const section_names[8] = {"rate", "delay", "tstep", "aux", "init", "reinit", "init_time", "init_tstep"};

namespace {


enum : uint16_t { MARK_DONE0 = 0x0004, MARK_DONE = 0x0008, MARK_VISIT = 0x0010 };
enum { MSG_NO_INITIAL_TIME = 548, MSG_NO_TIME_STEP = 549 };

std::vector<Code_word *> items;  // the list under construction
// Plausitest runs: the code of each selected test with the variable it
// drives, and the compiled constraints.
std::vector<std::pair<uint32_t, Code_word *>> test_codes;
std::vector<uint32_t> constraints;

struct Driver_state {
    Block_slot st;
    std::vector<uint8_t> elem_marks;  // one byte per value slot while the lists are built
    bool run_form = true;             // the per-step lists take their run form
};
Driver_state O;

Chunk_pool pool() {
    if (!GV.run_pool) GV.run_pool = _blk_start(64000);
    return GV.run_pool;
}

// The list under construction, in the pool. run_form puts it into its run
// form, which repays its making only in the sections run every step of a
// run long enough: the initial sections run once a run and keep their
// blocks as they are.
Code_word **take_list(bool run_form = true) {
    Code_word **list = (Code_word **)_blk_alloc(pool(), (uint32_t)((items.size() + 2) * sizeof(Code_word *)), 0);
    for (size_t i = 0; i < items.size(); i++) list[i] = items[i];
    list[items.size()] = nullptr;
    if (run_form && O.run_form) code_pack_list(list, items.size(), pool());
    items.clear();
    return list;
}

Symbol_record *driver_sym(uint32_t s) { return symbol_at(O.st, s); }
bool valid(uint32_t s) { return s && st_valid_symbol(O.st, s); }

const Eq_node *root_of(Eq_record *r) {
    const Eq_node *root = scom(eq_nodes(r));
    if (root && root->kind == NK_TEST_INPUT) root = scom2((Eq_node *)root);
    return root;
}
const Eq_node *rhs_of(const Eq_node *root) { return root ? scom2((Eq_node *)root) : nullptr; }
// The block of an equation for the current phase, or null.
Code_word *phase_code(Eq_record *r) {
    const Eq_node *root = root_of(r);
    Eq_code_pair *c = eq_code_of(r);
    if (!root || !c) return nullptr;
    int kind = root->kind, phase = GV.exog_flag;
    switch (kind) {
    case NK_DATA_EQ: return phase == -1 ? c->code : nullptr;
    case NK_AUX:
    case NK_GAME:
    case NK_SAMPLED:
    case NK_VECTOR_ASSIGN:
    case NK_TIME_BASE:
        if (phase < 0) return nullptr;
        if (c->pair) return phase == 1 ? c->initial : c->code;
        return c->code;
    case NK_LEVEL: return phase == 1 ? c->initial : nullptr;
    case NK_INITIAL: return phase == 1 ? c->code : nullptr;
    case NK_REINITIAL: return phase >= 1 ? c->code : nullptr;
    default: return nullptr;
    }
}

void clear_marks() {
    uint32_t *sorted = st_sorted(O.st);
    for (uint32_t i = 0; i < model_header(O.st)->n_symbols; i++)
        if (valid(sorted[i])) driver_sym(sorted[i])->flags &= (uint16_t)~(MARK_DONE0 | MARK_DONE | MARK_VISIT | 0x0080);
}

bool has_equation(uint32_t s) { return valid(s) && driver_sym(s)->first_eq != 0; }
bool is_constant(uint32_t s) { return driver_sym(s)->type == SYM_CONSTANT || driver_sym(s)->type == SYM_CONSTANT_EQ; }

// Equations of kind 8 whose right side is INTEG or SINTEG (rate) or not
// (delay), first code of each.
void append_level_code(uint32_t s, bool integ) {
    for (uint32_t rec = driver_sym(s)->first_eq; rec;) {
        Eq_record *r = eq_record_at(O.st, rec);
        if (!r) break;
        const Eq_node *root = root_of(r);
        const Eq_node *R = rhs_of(root);
        Eq_code_pair *c = eq_code_of(r);
        if (root && root->kind == NK_LEVEL && R && c && c->code &&
            ((R->kind == NK_INTEG || R->kind == NK_SINTEG) == integ))
            addinstr(c->code);
        rec = r->next;
    }
}

}  // namespace

// ------------------------------------------------------------ list building
void addinstr(Code_word *code) {
    if (code) items.push_back(code);
}

void addinstr_element(const int32_t positions[CODE_MAX_LOOPS], Code_word *code) {
    if (!code) return;
    Code_word *e = (Code_word *)_blk_alloc(pool(), ELEMENT_CODE_WORDS * sizeof(Code_word), 0);
    e[0] = 0;
    e[1] = OP_RESUME_ELEMENT;
    for (int k = 0; k < CODE_MAX_LOOPS; k++) e[2 + k] = (Code_word)positions[k];
    e[10] = code_addr_word(code + code[0]);
    items.push_back(e);
}

Code_word *section_take_last() {
    if (items.empty()) return nullptr;
    Code_word *c = items.back();
    items.pop_back();
    return c;
}

void add_simultaneous_block(Code_word **members, int solver) {
    Code_word *b = (Code_word *)_blk_alloc(pool(), SIMULTANEOUS_BLOCK_WORDS * sizeof(Code_word), 0);
    b[0] = 0;
    b[1] = solver ? OP_SOLVE_LOOP : OP_SIMULTANEOUS;
    b[2] = code_addr_word(members);
    b[3] = OP_END;
    items.push_back(b);
}

void output_interp_eq(Block_slot st, uint32_t s) { output_interp_eq(st, s, 0, nullptr, nullptr); }

void output_interp_eq(Block_slot st, uint32_t s, int single, const Loop_context *ctx, const Eq_node *root) {
    O.st = st;
    if (!valid(s)) return;
    // With single, the record whose nodes hold root: records are separate
    // pieces, so it is the one starting last at or before root.
    uint32_t only = 0;
    if (single) {
        const Eq_node *best = nullptr;
        for (uint32_t rec = driver_sym(s)->first_eq; rec;) {
            Eq_record *r = eq_record_at(st, rec);
            if (!r) break;
            const Eq_node *start = eq_nodes(r);
            if (root && start <= root && (!best || start > best)) {
                best = start;
                only = rec;
            }
            rec = r->next;
        }
        if (!only) return;
    }
    for (uint32_t rec = driver_sym(s)->first_eq; rec;) {
        Eq_record *r = eq_record_at(st, rec);
        if (!r) break;
        if (!single || rec == only) {
            Code_word *c = phase_code(r);
            if (c && ctx)
                addinstr_element(ctx->eq_pos, c);
            else if (c)
                addinstr(c);
        }
        rec = r->next;
    }
    // A variable a selected test drives is forced right after it is
    // computed (after each element when it is computed element by element).
    if (GV.exog_flag == 0)
        for (auto &t : test_codes)
            if (t.first == s) addinstr(t.second);
}

namespace {

// The emission hooks of the ordering.
void hook_output(Block_slot st, uint32_t s, int single, const Loop_context *ctx, const Eq_node *root) {
    output_interp_eq(st, s, single, ctx, root);
}
uint32_t hook_section_count() { return (uint32_t)items.size(); }
// The items appended since first_item become the members of one block.
void hook_close_simultaneous(uint32_t first_item, int solver) {
    if (first_item > items.size()) first_item = (uint32_t)items.size();
    size_t n = items.size() - first_item;
    Code_word **members = (Code_word **)_blk_alloc(pool(), (uint32_t)((n + 1) * sizeof(Code_word *)), 0);
    for (size_t i = 0; i < n; i++) members[i] = items[first_item + i];
    members[n] = nullptr;
    items.resize(first_item);
    add_simultaneous_block(members, solver);
}

// The ordering of a section's roots, in their order; the roots that are no
// symbols are left out.
void order_section(std::vector<uint32_t> roots) {
    roots.erase(std::remove_if(roots.begin(), roots.end(), [](uint32_t s) { return !valid(s); }), roots.end());
    order_roots(O.st, std::move(roots));
}

// Clears the ordering marks of every symbol and of every element.
void clear_all_marks() {
    clear_marks();
    std::fill(O.elem_marks.begin(), O.elem_marks.end(), 0);
}

// GV.elem_marks points into the driver's array only while the lists are
// built, whatever way the driver is left.
struct Elem_marks_scope {
    ~Elem_marks_scope() {
        GV.elem_marks = nullptr;
        O.elem_marks.clear();
        O.elem_marks.shrink_to_fit();
        items.clear();
        items.shrink_to_fit();
    }
};

}  // namespace

// ------------------------------------------------------------ the driver
long code_min_pack_runs = 100;

void _create_instr(Block_slot st, int mode, long section_runs) {
    O.st = st;
    O.run_form = section_runs <= 0 || section_runs >= code_min_pack_runs;
    SS.constraint_mode = mode;
    GV.exog_flag = 0;
    GV.delay_count = 0;
    GV.data_eq_state = 0;
    _ready_sym(st);
    eq_code_reset();
    _crt_subvec(st);

    uint32_t *sorted = st_sorted(st);
    uint32_t n = model_header(st)->n_symbols;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = sorted[i];
        if (!valid(s)) continue;
        uint8_t t = driver_sym(s)->type;
        if (t == SYM_AUX || t == SYM_LEVEL || t == SYM_INITIAL || t == SYM_TIME_BASE || t == SYM_DATA)
            _crt_instr(st, s);
        sorted = st_sorted(st);
    }
    test_codes.clear();
    constraints.clear();
    if (mode) {
        // Every constraint (mode 1) or the one under test, and the tests
        // selected for this run.
        for (uint32_t i = 0; i < n; i++) {
            uint32_t s = sorted[i];
            if (!valid(s) || driver_sym(s)->type != SYM_CONSTRAINT || (mode != 1 && s != GV.cur_var)) continue;
            _crt_instr(st, s);
            constraints.push_back(s);
            sorted = st_sorted(st);
        }
        if (ptest_codegen_hooks.active_tests)
            for (const Eq_node *relation : ptest_codegen_hooks.active_tests(st)) {
                uint32_t target = 0;
                Code_word *code = crt_test_instr(st, relation, &target);
                if (code) test_codes.push_back({target, code});
            }
    }
    if (GV.msg_count[5] != 0) return;

    GV.emit_code = 1;
    analysis_hooks.output_interp_eq = hook_output;
    analysis_hooks.section_count = hook_section_count;
    analysis_hooks.close_simultaneous = hook_close_simultaneous;
    const uint8_t *kinds = (const uint8_t *)st_words(model_header(st)->slot_kinds);
    uint32_t n_slots = model_header(st)->n_level_slots + model_header(st)->n_other_slots;
    Elem_marks_scope marks_scope;
    O.elem_marks.assign(n_slots ? n_slots : 1, 0);
    GV.elem_marks = O.elem_marks.data();
    items.clear();
    clear_all_marks();
    auto has_kind = [&](uint32_t s, uint8_t kind) {
        if (!kinds) return false;
        const Shape_record *sh = nullptr;
        Block_slot shapes = st_block(model_header(st)->shapes);
        if (shapes && driver_sym(s)->shape) sh = (const Shape_record *)(*shapes + driver_sym(s)->shape);
        uint32_t count = sh ? sh->count : 1;
        for (uint32_t k = 0; k < count; k++)
            if (driver_sym(s)->value_off + k < n_slots && kinds[driver_sym(s)->value_off + k] == kind) return true;
        return false;
    };

    // Data equations.
    GV.exog_flag = -1;
    std::vector<uint32_t> roots;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = sorted[i];
        if (!valid(s)) continue;
        uint8_t t = driver_sym(s)->type;
        bool data_eq = false;
        for (uint32_t rec = driver_sym(s)->first_eq; rec;) {
            Eq_record *r = eq_record_at(st, rec);
            if (!r) break;
            const Eq_node *root = root_of(r);
            if (root && root->kind == NK_DATA_EQ) data_eq = true;
            rec = r->next;
        }
        if ((t == SYM_DATA || ((t == SYM_LEVEL || t == SYM_AUX) && (driver_sym(s)->flags & SF_ELEMENTS_DIFFER))) &&
            (data_eq || has_kind(s, NK_DATA_EQ)))
            roots.push_back(s);
    }
    order_section(std::move(roots));
    GV.exog_var_list = take_list();

    // Rates: Time and the levels, no ordering needed.
    clear_all_marks();
    GV.exog_flag = 0;
    for (uint32_t i = 0; i < n; i++)
        if (valid(sorted[i]) && (driver_sym(sorted[i])->type == SYM_LEVEL || sorted[i] == GV.time_base))
            append_level_code(sorted[i], true);
    GV.section_code[0] = take_list();

    // Delays.
    if (model_header(st)->n_delay_records) {
        clear_all_marks();
        for (uint32_t i = 0; i < n; i++)
            if (valid(sorted[i]) && driver_sym(sorted[i])->type == SYM_LEVEL) append_level_code(sorted[i], false);
        GV.section_code[1] = take_list();
    } else {
        GV.section_code[1] = nullptr;
    }

    // TIME STEP, then the auxiliaries.
    clear_all_marks();
    if (valid(GV.time_step_sym) &&
        (driver_sym(GV.time_step_sym)->type == SYM_AUX || driver_sym(GV.time_step_sym)->type == SYM_TIME_BASE))
        order_section({GV.time_step_sym});
    GV.section_code[2] = take_list();
    roots.clear();
    roots.reserve(n);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = sorted[i];
        if (!valid(s)) continue;
        uint8_t t = driver_sym(s)->type;
        bool root = t == SYM_AUX || (t == SYM_TIME_BASE && s != GV.time_base);
        if (mode && (t == SYM_LEVEL || t == SYM_DATA || t == SYM_CONSTANT || t == SYM_CONSTANT_EQ || t == SYM_INITIAL))
            root = true;
        if (root) roots.push_back(s);
    }
    order_section(std::move(roots));
    // The constraints after everything they can use.
    for (uint32_t s : constraints)
        for (uint32_t rec = driver_sym(s)->first_eq; rec;) {
            Eq_record *r = eq_record_at(st, rec);
            if (!r) break;
            Eq_code_pair *c = eq_code_of(r);
            if (c) addinstr(c->code);
            rec = r->next;
        }
    GV.section_code[3] = take_list();

    // Initial values.
    GV.exog_flag = 1;
    if (has_equation(GV.initial_time_sym)) {
        if (!is_constant(GV.initial_time_sym)) order_section({GV.initial_time_sym});
        if (valid(GV.time_base)) {
            Eq_record *r = eq_record_at(st, driver_sym(GV.time_base)->first_eq);
            Eq_code_pair *c = r ? eq_code_of(r) : nullptr;
            if (c && c->initial) addinstr(c->initial);
        }
        GV.section_code[6] = take_list(false);
    } else {
        v_error(5, fsid2str(MSG_NO_INITIAL_TIME));
    }
    if (has_equation(GV.time_step_sym)) {
        if (!is_constant(GV.time_step_sym)) order_section({GV.time_step_sym});
        GV.section_code[7] = take_list(false);
    } else {
        v_error(5, fsid2str(MSG_NO_TIME_STEP));
    }
    std::vector<uint32_t> init_roots, reinit_roots;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = sorted[i];
        if (!valid(s) || s == GV.time_base) continue;
        uint8_t t = driver_sym(s)->type;
        if (t == SYM_LEVEL || t == SYM_INITIAL) {
            init_roots.push_back(s);
            reinit_roots.push_back(s);
        } else if (t == SYM_AUX) {
            // Delay calls need their initial code; a SIMULTANEOUS set
            // starts its first iteration from its members' initial values,
            // which nothing else computes when no level's initial value
            // uses the set.
            bool needs_initial = false;
            for (uint32_t rec = driver_sym(s)->first_eq; rec;) {
                Eq_record *r = eq_record_at(st, rec);
                if (!r) break;
                const Eq_node *root = root_of(r);
                const Eq_node *R = rhs_of(root);
                if (R && (R->kind == NK_DCALL_AUX || (root->kind == NK_AUX && R->kind == NK_SIMULTANEOUS)))
                    needs_initial = true;
                rec = r->next;
            }
            bool initial_elements = (driver_sym(s)->flags & SF_ELEMENTS_DIFFER) && has_kind(s, NK_INITIAL);
            if (model_header(st)->init_all_aux || initial_elements) {
                init_roots.push_back(s);
                reinit_roots.push_back(s);
            } else if (needs_initial) {
                init_roots.push_back(s);
            }
        }
    }
    order_section(std::move(init_roots));
    GV.section_code[4] = take_list(false);
    GV.exog_flag = 2;
    order_section(std::move(reinit_roots));
    GV.section_code[5] = take_list(false);
}
