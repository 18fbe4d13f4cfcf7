// Instruction generation: one equation record's tree into interpreter code
// (a block, or a pair of blocks for levels and the forms with an initial
// value). Loops come from the left side's subscripts; references address
// their element through position tables; vector functions become op 102
// blocks ahead of the expression. Every finished block is checked against
// the opcode table (code_check_block) before it is kept, so no block can
// need more than the interpreter's 99 value-stack slots.
#include <string.h>

#include <map>
#include <utility>
#include <vector>

#include "engine/interp.h"
#include "model/analysis/analysis.h"
#include "model/codegen/codegen.h"
#include "model/store/function_table.h"
#include "model/text/eq_output.h"
#include "model/text/eq_output_internal.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

constexpr int MSG_FALLBACK_NOT_CONSTANT = 743;
constexpr int MSG_NO_VECTOR_SUBSCRIPT = 744;
constexpr int MSG_TOO_MANY_VECTOR_FUNCTIONS = 745;
constexpr int MSG_BAD_MAPPING_ITEM = 746;
constexpr int MSG_CODE_REFUSED = 773;  // level 5: element name, reason; the code could not be kept

namespace {




struct Range_tables {
    int32_t *own = nullptr;                          // position of each element
    std::vector<std::pair<uint32_t, int32_t *>> maps;  // target range, table by target position
};

struct Gen_state {
    Block_slot st = nullptr;
    Block_slot shapes = nullptr;  // st's shapes block while a symbol compiles
    std::vector<Code_word> buf;
    int eq_loops = 0;
    uint32_t eq_loop_syms[CODE_MAX_LOOPS] = {};
    int vec_loops = 0;
    uint32_t vec_loop_syms[CODE_MAX_LOOPS] = {};
    int arg_mode = 0;            // 0 value, 1 vector argument, 3 lookup address
    int vfunc_slot = 0;
    const Eq_node *func_nodes[32] = {};
    bool vector_calls = true;    // the record being compiled may hold a vector-function call
    const char *refused = nullptr;  // why the block being compiled cannot be kept
    int all_vars_test = 0;
    int test_expr = 0;
    uint32_t test_target = 0;  // the variable a test relation drives
    std::map<uint32_t, Range_tables> tables;
    std::map<uint32_t, uint8_t *> except_flags;  // keyed by the exception entry node's address
    int errors_before = 0;
    // The arguments of the calls being compiled, the innermost call's last
    // (see Arg_list): one array serves every call, nested ones included.
    std::vector<const Eq_node *> args;
};
Gen_state G;

// ------------------------------------------------------------ helpers
Chunk_pool run_pool() {
    if (!GV.run_pool) GV.run_pool = _blk_start(64000);
    return GV.run_pool;
}
void *pool_alloc(size_t n) { return _blk_alloc(run_pool(), (uint32_t)(n ? n : 4), 0); }

Symbol_record *gen_sym(uint32_t index) { return symbol_at(G.st, index); }
bool valid_sym(uint32_t index) { return index && st_valid_symbol(G.st, index); }
uint8_t sym_type(uint32_t index) { return valid_sym(index) ? gen_sym(index)->type : 0; }

void emit_word(Code_word w) { G.buf.push_back(w); }
void emit_op(int op) { emit_word((Code_word)op); }
void emit_float(float f) {
    emit_op(OP_PUSH_CONST);
    emit_word(code_float_word(f));
}
// A jump opcode with its operand to be patched; returns the operand index.
size_t emit_jump(int op) {
    emit_op(op);
    emit_word(0);
    return G.buf.size() - 1;
}
void patch_jump(size_t operand) { G.buf[operand] = (Code_word)(intptr_t)(G.buf.size() - operand - 1); }

const Shape_record *gen_shape_of(uint32_t s) {
    Block_slot shapes = G.shapes;
    if (!shapes) return nullptr;
    uint32_t idx = gen_sym(s)->shape;
    if (!idx || !block_holds(shapes, *shapes + idx)) return nullptr;
    return (const Shape_record *)(*shapes + idx);
}
// The range list of a range symbol: family, n, m, n elements, m targets.
const uint32_t *range_list(uint32_t range) {
    Block_slot rb = st_block(model_header(G.st)->ranges);
    if (!rb || !valid_sym(range)) return nullptr;
    uint32_t idx = gen_sym(range)->value_a;
    if (!idx || !block_holds(rb, *rb + idx + 2)) return nullptr;
    const uint32_t *l = *rb + idx;
    if (!block_holds(rb, *rb + idx + 3 + l[1] + l[2] - 1)) return nullptr;
    return l;
}
int range_count(uint32_t range) {
    const uint32_t *l = range_list(range);
    return l ? (int)l[1] : 0;
}
// The first value (rate) of variable s. Its values must lie inside the
// run's arrays: a symbol the numbering left alone (a damaged model's) may
// hold any offset, and the code that names it is refused.
// The bound reads the shapes block generation holds (G.shapes): a code
// generation creates no table, so it is the table's own shapes block.
uint32_t checked_offset(uint32_t s) {
    const Model_header *hd = model_header(G.st);
    const uint64_t slots = (uint64_t)hd->n_level_slots + hd->n_other_slots;
    const Symbol_record *sym = gen_sym(s);
    const uint32_t off = sym->value_off;
    if ((uint64_t)off + symbol_total_in(G.shapes, sym) <= slots) return off;
    G.refused = "a variable whose values lie outside the run's";
    return 0;
}
// The first lookup record of lookup s: its records must lie inside the
// run's, for the same reason.
uint32_t checked_lookup(uint32_t s) {
    const Symbol_record *sym = gen_sym(s);
    const uint32_t off = sym->value_off;
    if ((uint64_t)off + symbol_total_in(G.shapes, sym) <= model_header(G.st)->n_lookups) return off;
    G.refused = "a lookup whose records lie outside the run's";
    return 0;
}
float *value_base(uint32_t s) { return GV.values + checked_offset(s); }
float *rate_base(uint32_t s) { return GV.rates + checked_offset(s); }

void internal(const char *fmt, int v = 0) { v_error(10, fmt, v); }

// ------------------------------------------------------------ position tables
Range_tables &tables_of(uint32_t range) {
    auto it = G.tables.find(range);
    if (it != G.tables.end()) return it->second;
    Range_tables &t = G.tables[range];
    const uint32_t *l = range_list(range);
    if (!l) return t;
    uint32_t n = l[1], m = l[2];
    t.own = (int32_t *)pool_alloc(4 * n);
    for (uint32_t i = 0; i < n; i++) t.own[i] = valid_sym(l[3 + i]) ? (int32_t)gen_sym(l[3 + i])->value_off : 0;
    for (uint32_t j = 0; j < m; j++) {
        uint32_t target = l[3 + n + j];
        int tn = range_count(target);
        int32_t *map = (int32_t *)pool_alloc(4 * (size_t)(tn > 0 ? tn : 1));
        // Mapped by position: the element of this range at the target
        // element's position.
        for (int i = 0; i < tn; i++) map[i] = t.own[(uint32_t)i < n ? i : n - 1];
        t.maps.push_back({target, map});
    }
    return t;
}

// The loop that binds range and the table that turns its counter into a
// position of range; loop -1 when none.
struct Loop_ref {
    int loop;
    const int32_t *table;
    int count;  // entries of the table
};
Loop_ref find_for(uint32_t range, bool vector_set) {
    int n = vector_set ? G.vec_loops : G.eq_loops;
    const uint32_t *syms = vector_set ? G.vec_loop_syms : G.eq_loop_syms;
    for (int k = 0; k < n; k++)
        if (syms[k] == range) return {k, tables_of(range).own, range_count(range)};
    Range_tables &t = tables_of(range);
    for (auto &mp : t.maps)
        for (int k = 0; k < n; k++)
            if (syms[k] == mp.first) return {k, mp.second, range_count(mp.first)};
    for (int k = 0; k < n; k++) v_error(0, "Loop variable is -%s-", _varformat(G.st, syms[k], 0));
    v_error(5, "find_for looking for loop for -%s- not found", _varformat(G.st, range, 0));
    return {-1, nullptr, 0};
}

// The largest position a loop's table gives (0 for none).
uint64_t largest_position(const Loop_ref &r) {
    uint64_t most = 0;
    for (int i = 0; r.table && i < r.count; i++)
        if (r.table[i] > 0 && (uint64_t)r.table[i] > most) most = (uint64_t)r.table[i];
    return most;
}

// ------------------------------------------------------------ loops and addressing
// Loop header from the left side's subscripts.
void deter_loops(const Eq_node *lhs, int kind, int trailing_self_loops) {
    if (lhs && lhs->kind == NK_EXCEPT) lhs = scom1((Eq_node *)lhs);
    G.eq_loops = 0;
    for (const Eq_node *s = lhs ? scom2((Eq_node *)lhs) : nullptr; s; s = scom2((Eq_node *)s)) {
        if (G.eq_loops == CODE_MAX_LOOPS) break;
        G.eq_loop_syms[G.eq_loops++] = s->child;
    }
    emit_word((Code_word)G.eq_loops);
    for (int k = 0; k < G.eq_loops; k++) {
        bool self = kind == NK_VECTOR_ASSIGN && k >= G.eq_loops - trailing_self_loops;
        uint32_t s = G.eq_loop_syms[k];
        emit_word((Code_word)(!self && sym_type(s) == SYM_RANGE ? range_count(s) : 1));
    }
}

// Emits one subscript's part of an element index; the largest part it can
// add (its largest position times the stride).
uint64_t emit_dimension(const Eq_node *sub, uint32_t stride) {
    uint32_t s = sub->child;
    if (sub->kind == NK_NAME && sym_type(s) == SYM_ELEMENT) {
        emit_op(OP_INDEX_ADD);
        emit_word((Code_word)((intptr_t)gen_sym(s)->value_off * stride));
        return (uint64_t)gen_sym(s)->value_off * stride;
    } else if (sub->kind == NK_NAME && sym_type(s) == SYM_RANGE) {
        Loop_ref r = find_for(s, false);
        if (r.loop < 0) return 0;
        emit_op(OP_INDEX_LOOP);
        emit_word((Code_word)r.loop);
        emit_word(code_addr_word(r.table));
        emit_word((Code_word)stride);
        return largest_position(r) * stride;
    } else if (sub->kind == NK_VSUB) {
        Loop_ref r = find_for(s, true);
        if (r.loop < 0) return 0;
        emit_op(OP_INDEX_VLOOP);
        emit_word((Code_word)r.loop);
        emit_word(code_addr_word(r.table));
        emit_word((Code_word)stride);
        return largest_position(r) * stride;
    } else {
        internal(" bad node type %d in i_subout", sub->kind);
    }
    return 0;
}

// Element addressing of variable node node, whose shape sh has dimensions.
void subout_dims(const Eq_node *node, const Shape_record *sh) {
    const uint32_t s = node->child;
    const int dims = sh->n_dims;
    // The element index stays inside the variable's elements: positions a
    // damaged range or element gives may lie beyond them.
    uint64_t largest = 0;
    auto check_index = [&] {
        if (sh->n_included == 0 && largest >= sh->count) G.refused = "a subscript beyond its variable's elements";
    };
    if (node->kind == NK_OWN_LOOPS) {
        for (int d = 0; d < dims && d < G.eq_loops; d++) {
            Eq_node sub = {NK_NAME, 0, G.eq_loop_syms[d]};
            largest += emit_dimension(&sub, sh->strides[d]);
        }
        check_index();
        return;
    }
    const Eq_node *subs = scom2((Eq_node *)node);
    if (node->kind == NK_MACRO_CALL) {
        Eq_record *r = eq_record_at(G.st, gen_sym(s)->first_eq);
        const Eq_node *lhs = r ? scom1(eq_nodes(r)) : nullptr;
        if (lhs && lhs->kind == NK_EXCEPT) lhs = scom1((Eq_node *)lhs);
        subs = lhs ? scom2((Eq_node *)lhs) : nullptr;
    }
    for (int d = 0; d < dims && subs; d++, subs = scom2((Eq_node *)subs)) largest += emit_dimension(subs, sh->strides[d]);
    check_index();
}

// Element addressing of a variable node (an :EXCEPT: node is skipped). A
// scalar needs none: that common case stays small enough to inline.
inline void subout(const Eq_node *node) {
    if (node && node->kind == NK_EXCEPT) node = scom1((Eq_node *)node);
    if (!node) {  // a damaged tree: :EXCEPT: without its variable
        G.refused = "an exception without its variable";
        return;
    }
    const uint32_t s = node->child;
    const Shape_record *sh = valid_sym(s) ? gen_shape_of(s) : nullptr;
    if (sh && sh->n_dims != 0) subout_dims(node, sh);
}

// Marks the elements an exception entry covers in a byte map over the
// base shape of s (elements fix their dimension, ranges run over theirs).
void mark_exception(const Shape_record *sh, const Eq_node *sub, int d, uint32_t offset, uint8_t *map) {
    if (d == sh->n_dims || !sub) {
        if (offset < sh->count) map[offset] = 1;
        return;
    }
    uint32_t s = sub->child;
    if (sym_type(s) == SYM_ELEMENT) {
        mark_exception(sh, scom2((Eq_node *)sub), d + 1, offset + gen_sym(s)->value_off * sh->strides[d], map);
    } else if (sym_type(s) == SYM_RANGE) {
        const uint32_t *l = range_list(s);
        for (uint32_t i = 0; l && i < l[1]; i++)
            if (valid_sym(l[3 + i]))
                mark_exception(sh, scom2((Eq_node *)sub), d + 1, offset + gen_sym(l[3 + i])->value_off * sh->strides[d],
                               map);
    }
}

void except_entries(const Shape_record *sh, const Eq_node *e) {
    if (!e) return;
    if (e->kind == NK_COMMA || e->kind == NK_COMMA2) {
        except_entries(sh, scom1((Eq_node *)e));
        except_entries(sh, scom2((Eq_node *)e));
        return;
    }
    uint8_t *&map = G.except_flags[(uintptr_t)e];
    if (!map) {
        map = (uint8_t *)pool_alloc(sh->count);
        mark_exception(sh, scom2((Eq_node *)e), 0, 0, map);
    }
    emit_op(OP_SKIP_ELEMENT);
    emit_word(code_addr_word(map));
}

void except_out(const Eq_node *lhs) {
    if (!lhs || lhs->kind != NK_EXCEPT) return;
    const Eq_node *var = scom1((Eq_node *)lhs);
    const Shape_record *sh = var && valid_sym(var->child) ? gen_shape_of(var->child) : nullptr;
    if (!sh) return;
    except_entries(sh, scom2((Eq_node *)lhs));
}

// ------------------------------------------------------------ expressions
void expout(const Eq_node *n);
void vfunct_pass(const Eq_node *n, bool initial);

void varout(const Eq_node *n) {
    uint32_t s = n->child;
    if (!valid_sym(s)) {
        internal("i_expout unknown name expression %d", n->kind);
        return;
    }
    switch (gen_sym(s)->type) {
    case SYM_ELEMENT: emit_float((float)(gen_sym(s)->value_off + 1)); return;
    case SYM_RANGE: {
        Loop_ref r = find_for(s, false);
        if (r.loop < 0) return;
        emit_op(OP_INDEX_ADD);
        emit_word(1);
        emit_op(OP_INDEX_LOOP);
        emit_word((Code_word)r.loop);
        emit_word(code_addr_word(r.table));
        emit_word(1);
        emit_op(OP_PUSH_INDEX);
        return;
    }
    case SYM_TEST_INPUT:
        emit_float(ptest_codegen_hooks.has_active_test && ptest_codegen_hooks.has_active_test(G.st, s) ? 1.0f : 0.0f);
        return;
    case SYM_ALL_VARIABLES: G.all_vars_test = 1; return;
    case SYM_STRING:
        subout(n);
        emit_op(OP_PUSH_TEXT);
        emit_word((Code_word)gen_sym(s)->value_off);
        return;
    case SYM_LOOKUP:
        subout(n);
        emit_op(OP_PUSH_LOOKUP);
        emit_word((Code_word)checked_lookup(s));
        return;
    default: break;
    }
    subout(n);
    if (G.arg_mode == 1) {
        int slot = add_vecarg_info(&s, 1);
        emit_op(OP_PUSH_VECARG);
        emit_word((Code_word)slot);
        emit_word(code_addr_word(value_base(s)));
        return;
    }
    uint8_t t = gen_sym(s)->type;
    int op = OP_PUSH_VAR;
    if (GV.data_eq_state == 1 && t != SYM_CONSTANT && t != SYM_CONSTANT_EQ) op = OP_PUSH_DATA_VAR;
    if (GV.data_eq_state == 2 && t != SYM_CONSTANT && t != SYM_CONSTANT_EQ) op = OP_PUSH_DATA_VAR_V;
    emit_op(op);
    emit_word(code_addr_word(value_base(s)));
}

// Flattens a left-nested comma chain into its arguments.
void flatten_args(const Eq_node *list, std::vector<const Eq_node *> &out) {
    if (!list) return;
    if (list->kind == NK_COMMA || list->kind == NK_COMMA2) {
        flatten_args(scom1((Eq_node *)list), out);
        if (const Eq_node *last = scom2((Eq_node *)list)) out.push_back(last);
        return;
    }
    out.push_back(list);
}

// The flattened arguments of one call, kept at the end of G.args while the
// call compiles: the calls inside its arguments put theirs after them and
// take them off again, so no call allocates a list of its own.
class Arg_list {
public:
    Arg_list() : base_(G.args.size()) {}
    explicit Arg_list(const Eq_node *list) : Arg_list() { flatten(list); }
    Arg_list(const Arg_list &) = delete;
    Arg_list &operator=(const Arg_list &) = delete;
    ~Arg_list() { G.args.resize(base_); }
    void flatten(const Eq_node *list) {
        flatten_args(list, G.args);
        size_ = G.args.size() - base_;
    }
    size_t size() const { return size_; }
    const Eq_node *operator[](size_t i) const { return G.args[base_ + i]; }

private:
    size_t base_;
    size_t size_ = 0;
};

void arg_out(const Eq_node *a, int mode) {
    int saved = G.arg_mode;
    G.arg_mode = mode;
    if (mode != 0 && (a->kind == NK_NAME || a->kind == NK_SUBSCRIPTED || a->kind == NK_MACRO_CALL))
        varout(a);
    else
        expout(a);
    G.arg_mode = saved;
}

// True when an argument in a lookup (mode 3) or vector (mode 1) place
// compiles to an address: a name whose symbol varout pushes as one (a
// lookup or a text anywhere, any other variable as a vector).
bool passes_address(const Eq_node *a, int mode) {
    if (a->kind != NK_NAME && a->kind != NK_SUBSCRIPTED && a->kind != NK_MACRO_CALL) return false;
    if (!valid_sym(a->child)) return false;
    switch (gen_sym(a->child)->type) {
    case SYM_LOOKUP:
    case SYM_STRING: return true;
    case SYM_ELEMENT:
    case SYM_RANGE:
    case SYM_TEST_INPUT:
    case SYM_ALL_VARIABLES: return false;
    default: return mode == 1;
    }
}

// True when a vector argument names a variable (varout pushes a lookup or
// a text otherwise).
bool names_variable(const Eq_node *a) {
    if (!passes_address(a, 1)) return false;
    const uint8_t t = gen_sym(a->child)->type;
    return t != SYM_LOOKUP && t != SYM_STRING;
}

void addr_func_out(uint32_t fs, const Eq_node *call) {
    Symbol_record *f = gen_sym(fs);
    uint8_t type = f->type;
    const Eq_node *list = scom2((Eq_node *)call);
    int n = (int)f->value_a, lookups = (int)(f->comment + f->group);
    uint16_t vec16;
    memcpy(&vec16, f->bytes_52 + 2, 2);
    int vectors = vec16;
    if (type == NK_DCALL_LEVEL || type == NK_DCALL_AUX) {
        bool initial = GV.exog_flag != 0;
        list = list ? (initial ? scom2((Eq_node *)list) : scom1((Eq_node *)list)) : nullptr;
        n = initial ? (int)f->attr_list : (int)f->value_a;
        lookups = initial ? (int)f->comment : (int)f->group;
        vectors = initial ? (vec16 >> 4) : (vec16 & 7);
    }
    const Arg_list args(list);
    int extra = (type == NK_CALL || type == NK_DCALL_LEVEL || type == NK_DCALL_AUX) ? 0 : 2;
    int limit = n + extra;
    for (int i = 0; i < (int)args.size() && i < limit; i++) {
        const int mode = i < lookups ? 3 : i < lookups + vectors ? 1 : 0;
        // A step test names its stored run by a quoted text, which
        // compiles to the text's address, and the variable read from it
        // by a vector argument: the test reads them as a text and as a
        // vector-argument record, so nothing else may stand there.
        const bool step = type == NK_TSTEP || type == NK_TCHECK;
        const bool run_name = step && mode == 3 && args[i]->kind == NK_TEXT;
        if (step && ((mode == 3 && !run_name) || (mode == 1 && !names_variable(args[i])))) {
            G.refused = mode == 3 ? "a run name that is no quoted text" : "no variable where the test reads a stored run";
            return;
        }
        if (mode != 0 && !run_name && !passes_address(args[i], mode)) {
            // The function reads this argument as an address: a number or
            // an ordinary value there would be taken for one.
            G.refused = mode == 3 ? "a value where the function takes a lookup" : "a value where the function takes a vector";
            return;
        }
        arg_out(args[i], mode);
    }
    for (int i = (int)args.size(); i < limit && i >= n; i++) emit_float(NA);
}

// True when the function symbol carries the descriptor words of a
// built-in of its number.
bool known_builtin(uint32_t fs) {
    // The built-ins of each function number, in table order, found once.
    static const std::vector<std::vector<int>> by_number = [] {
        std::vector<std::vector<int>> t;
        for (int i = 0, n = builtin_function_count(); i < n; i++) {
            const uint16_t number = builtin_function_at(i)->number;
            if ((size_t)number >= t.size()) t.resize((size_t)number + 1);
            t[(size_t)number].push_back(i);
        }
        return t;
    }();
    const uint32_t number = gen_sym(fs)->value_off;
    if (number >= by_number.size()) return false;
    for (int i : by_number[number])
        if (builtin_descriptors_match(G.st, fs, builtin_function_at(i))) return true;
    return false;
}

void call_out(const Eq_node *call) {
    uint32_t fs = call->child;
    if (!valid_sym(fs)) {
        internal("i_expout unknown name expression %d", call->kind);
        return;
    }
    Symbol_record *f = gen_sym(fs);
    uint16_t call_kind;
    memcpy(&call_kind, f->bytes_52, 2);
    int number = (int)f->value_off;
    const Eq_node *list = scom2((Eq_node *)call);
    if (call_kind == 9 || call_kind == 11 || call_kind == 13) {
        addr_func_out(fs, call);
        emit_op(OP_EXTERNAL);
        emit_word((Code_word)(f->value_a + (f->attr_list ? 1 : 0)));
        emit_word((Code_word)number);
        emit_word((Code_word)fs);
        return;
    }
    Arg_list args;
    switch (number) {
    case OP_JUMP_IF_ZERO: {  // IF THEN ELSE
        const Eq_node *first = list ? scom1((Eq_node *)list) : nullptr;
        const Eq_node *cond = first ? scom1((Eq_node *)first) : nullptr;
        const Eq_node *then_v = first ? scom2((Eq_node *)first) : nullptr;
        const Eq_node *else_v = list ? scom2((Eq_node *)list) : nullptr;
        if (!cond || !then_v || !else_v) {
            internal("Got a 0 node in i_expout RLE");
            return;
        }
        expout(cond);
        size_t to_else = emit_jump(OP_JUMP_IF_ZERO);
        expout(then_v);
        size_t to_end = emit_jump(OP_JUMP);
        patch_jump(to_else);
        expout(else_v);
        patch_jump(to_end);
        return;
    }
    case OP_SKIP_IF_TINY: {  // XIDZ(a, b, x): a / b, or x when |b| <= 1e-6
        args.flatten(list);
        if (args.size() < 3) break;
        expout(args[1]);
        size_t to_fallback = emit_jump(OP_SKIP_IF_TINY);
        expout(args[0]);
        emit_op(OP_DIV_REV);
        size_t to_end = emit_jump(OP_JUMP);
        patch_jump(to_fallback);
        expout(args[2]);
        patch_jump(to_end);
        return;
    }
    case OP_ZERO_IF_TINY: {  // ZIDZ(a, b)
        args.flatten(list);
        if (args.size() < 2) break;
        expout(args[1]);
        size_t to_end = emit_jump(OP_ZERO_IF_TINY);
        expout(args[0]);
        emit_op(OP_DIV_REV);
        patch_jump(to_end);
        return;
    }
    case OP_SET_FALLBACK: {
        args.flatten(list);
        if (args.size() < 2) break;
        const Eq_node *fb = args[1];
        uint8_t t = fb->kind == NK_NAME ? sym_type(fb->child) : 0;
        if (fb->kind == NK_NUMBER || t == SYM_CONSTANT || t == SYM_CONSTANT_EQ) {
            expout(fb);
        } else {
            v_error(5, fsid2str(MSG_FALLBACK_NOT_CONSTANT));
        }
        emit_op(OP_SET_FALLBACK);
        expout(args[0]);
        return;
    }
    default: break;
    }
    if ((uint32_t)number >= (uint32_t)INTERNAL_WORD_FIRST) {
        // A function's number is its instruction. A damaged model may give
        // any number, and one of the forms the passes after the checker
        // write would pass the checker as its first plain instruction.
        G.refused = "function number that is no instruction";
        return;
    }
    if (!known_builtin(fs)) {
        // Argument counts and kinds come from the symbol's descriptor
        // words: they must be those of the built-in its number names.
        G.refused = "function described otherwise than its built-in";
        return;
    }
    addr_func_out(fs, call);
    emit_op(number);
    if (f->type == NK_TSTEP || f->type == NK_TCHECK) {
        // The step test's state block: zero until its first call.
        void *state = pool_alloc(16);
        memset(state, 0, 16);
        emit_word(code_addr_word(state));
    }
    if (f->type == NK_DCALL_LEVEL || f->type == NK_DCALL_AUX) {
        emit_word((Code_word)GV.delay_count);
        emit_word((Code_word)(GV.exog_flag != 0));
    }
}

int comparison_op(uint16_t kind) {
    switch (kind) {
    case NK_EQ: return OP_EQ;
    case NK_NE: return OP_NE;
    case NK_LT:
    case NK_CON_LT: return OP_LT;
    case NK_LE:
    case NK_CON_LE: return OP_LE;
    case NK_GT:
    case NK_CON_GT: return OP_GT;
    default: return OP_GE;
    }
}

void expout_node(const Eq_node *n);

// The record a recorded comparison keeps its history in.
void *compare_record(const Eq_node *test, const Eq_node *comparison) {
    if (ptest_codegen_hooks.new_compare) return ptest_codegen_hooks.new_compare(test, comparison);
    return pool_alloc(16);
}

void expout(const Eq_node *n) {
    if (!n) {
        internal("Got a 0 node in i_expout RLE");
        return;
    }
    // The kinds most equations are made of, here; the others in expout_node.
    switch (n->kind) {
    case NK_NUMBER: emit_float(__builtin_bit_cast(float, n->child)); return;
    case NK_ADD:
    case NK_SUB:
    case NK_MUL:
    case NK_DIV:
    case NK_POW: {
        static const int ops[] = {OP_ADD, OP_SUB, OP_MUL, 0, OP_DIV, OP_POW};
        expout(scom1((Eq_node *)n));
        expout(scom2((Eq_node *)n));
        emit_op(ops[n->kind - NK_ADD]);
        return;
    }
    case NK_PAREN: expout(scom1((Eq_node *)n)); return;
    case NK_NAME:
    case NK_SUBSCRIPTED:
    case NK_MACRO_CALL:
    case NK_OWN_LOOPS: varout(n); return;
    default: expout_node(n); return;
    }
}

// Every other kind of node (never null).
void expout_node(const Eq_node *n) {
    // Operands of kinds below 130; the other kinds use only the node.
    const Eq_node *l = n->kind < NODE_VALUE_KINDS ? scom1((Eq_node *)n) : nullptr;
    const Eq_node *r = n->kind < NODE_VALUE_KINDS ? scom2((Eq_node *)n) : nullptr;
    switch (n->kind) {
    case NK_TEXT: {
        const char *text = (const char *)n + n->child;
        emit_op(OP_PUSH_WORD);
        emit_word(code_addr_word(_blk_alloc_strcpy(run_pool(), text)));
        return;
    }
    case NK_NOT:
    case NK_NEG:
        expout(l);
        emit_op(n->kind == NK_NOT ? OP_NOT : OP_NEG);
        return;
    case NK_COMMA:
    case NK_COMMA2:
        expout(l);
        expout(r);
        return;
    case NK_AND:
    case NK_OR:
        expout(l);
        if (G.test_expr) {
            expout(r);
            emit_op(n->kind == NK_AND ? OP_AND : OP_OR);
        } else {
            size_t to_end = emit_jump(n->kind == NK_AND ? OP_AND_SKIP : OP_OR_SKIP);
            expout(r);
            patch_jump(to_end);
        }
        return;
    case NK_EQ:
    case NK_NE:
    case NK_LT:
    case NK_LE:
    case NK_GT:
    case NK_GE:
    case NK_CON_LT:
    case NK_CON_LE:
    case NK_CON_GT:
    case NK_CON_GE:
        expout(l);
        expout(r);
        if (G.all_vars_test) {
            G.all_vars_test = 0;
            emit_op(OP_TEST_ALL);
            emit_word((Code_word)comparison_op(n->kind));
        } else if (G.test_expr) {
            emit_op(OP_TEST_COMPARE);
            emit_word(n->kind);
            emit_word(code_addr_word(compare_record(nullptr, n)));
        } else {
            emit_op(comparison_op(n->kind));
        }
        return;
    case NK_TEST_INPUT: emit_float(0.0f); return;
    case NK_CON_EQ:
        // An inline test of a condition holds while it is selected.
        emit_float(ptest_codegen_hooks.test_selected && ptest_codegen_hooks.test_selected(G.st, n) ? 1.0f : 0.0f);
        return;
    case NK_CROSSING:
    case NK_AT_LEAST_ONCE: {
        // Judged after the run: the comparison that follows is recorded.
        const Eq_node *cmp = scom2((Eq_node *)n);
        if (!cmp || !(cmp->kind == NK_EQ || cmp->kind == NK_NE || (cmp->kind >= NK_LT && cmp->kind <= NK_GE))) {
            internal("i_expout crossing test without its comparison %d", n->kind);
            return;
        }
        expout(scom1((Eq_node *)cmp));
        expout(scom2((Eq_node *)cmp));
        emit_op(OP_TEST_COMPARE);
        emit_word(n->kind);
        emit_word(code_addr_word(compare_record(n, cmp)));
        return;
    }
    case NK_TIME_TRANSITION: {
        void *rec = ptest_codegen_hooks.init_transition ? ptest_codegen_hooks.init_transition(G.st, n, G.test_target)
                                                        : nullptr;
        if (!rec) {
            G.refused = "TIME TRANSITION outside a test input";
            return;
        }
        if (r)
            expout(r);
        else
            emit_float(1.0f);
        emit_op(G.test_expr ? OP_CHECK_TRANSITION : OP_DO_TRANSITION);
        emit_word(code_addr_word(rec));
        return;
    }
    case NK_LOOKUP_CALL:
    case NK_WITH_LOOKUP: {
        const Eq_node *lk = n->kind == NK_LOOKUP_CALL ? l : r;
        const Eq_node *arg = n->kind == NK_LOOKUP_CALL ? r : l;
        if (!lk || sym_type(lk->child) != SYM_LOOKUP) {
            internal("TAB_USE");
            return;
        }
        expout(arg);
        subout(lk);
        emit_op(OP_TABLE);
        emit_word((Code_word)checked_lookup(lk->child));
        return;
    }
    case NK_ELMCOUNT: {
        uint32_t s = n->child;
        if (sym_type(s) != SYM_RANGE) {
            internal("Bad elmcount");
            emit_float(1.0f);
        } else {
            emit_float((float)range_count(s));
        }
        return;
    }
    case NK_VCALL:
    case NK_SELECT:
        for (int i = 0; i < 32; i++)
            if (G.func_nodes[i] == n) {
                emit_op(GV.data_eq_state == 1 ? OP_PUSH_DATA_VAR : OP_PUSH_VAR);
                emit_word(code_addr_word(SS.func_results + i));
                return;
            }
        if (GV.msg_count[5] == G.errors_before) internal("TMPC1022");
        return;
    case NK_CALL:
    case NK_TSTEP:
    case NK_TCHECK:
    case NK_DCALL_LEVEL:
    case NK_DCALL_AUX: call_out(n); return;
    case NK_COMMA3:
        expout(l);
        if (r)
            expout(r);
        else
            emit_float(1.0f);
        emit_op(OP_DELAY_STORE);
        emit_word((Code_word)GV.delay_count);
        return;
    case NK_IMPLIES:
        if (l)
            expout(l);
        else
            emit_float(1.0f);
        emit_op(OP_TEST_ACTIVE);
        emit_word(0);
        G.test_expr = 1;
        expout(r);
        emit_op(OP_TEST_HOLDS);
        return;
    default: break;
    }
    if (n->kind < NODE_VALUE_KINDS)
        internal("Unknown 1-2 expression node %d RLE", n->kind);
    else if (n->kind <= NODE_LAST_OPERAND_KIND)
        internal("i_expout unknown name expression %d", n->kind);
    else
        internal("i_expout unknown number node %d", n->kind);
}

// ------------------------------------------------------------ vector functions
void collect_vector_loops(const Eq_node *n) {
    for (; n; n = scom2((Eq_node *)n)) {
        if (n->kind == NK_VSUB) {
            bool have = false;
            for (int k = 0; k < G.vec_loops; k++) have |= G.vec_loop_syms[k] == n->child;
            if (!have && G.vec_loops < CODE_MAX_LOOPS) G.vec_loop_syms[G.vec_loops++] = n->child;
        }
        if (n->kind < NODE_VALUE_KINDS) collect_vector_loops(scom1((Eq_node *)n));
    }
}

void vector_block(const Eq_node *v, bool initial) {
    int kind = 4;
    if (v->kind == NK_VCALL) {
        kind = -1;
        for (int i = 0; i < 4; i++)
            if (GV.reduction_syms[i] == v->child) kind = i;
        if (kind < 0) {
            internal("In i_chk_vfunct unknown vector function index");
            return;
        }
    }
    int slot = G.vfunc_slot;
    G.func_nodes[slot] = v;
    emit_op(OP_VECTOR);
    emit_word((Code_word)kind);
    emit_word((Code_word)slot);
    const Eq_node *arg = scom2((Eq_node *)v);
    const Arg_list args(kind == 4 ? arg : nullptr);
    int saved_loops = G.vec_loops;
    uint32_t saved_syms[CODE_MAX_LOOPS];
    memcpy(saved_syms, G.vec_loop_syms, sizeof saved_syms);
    G.vec_loops = 0;
    if (kind == 4) {
        if (args.size() >= 2) {
            collect_vector_loops(args[0]);
            collect_vector_loops(args[1]);
        }
    } else {
        collect_vector_loops(arg);
    }
    if (G.vec_loops == 0) v_error(3, fsid2str(MSG_NO_VECTOR_SUBSCRIPT), _varformat(G.st, v->child, 0));
    emit_word((Code_word)G.vec_loops);
    for (int k = 0; k < G.vec_loops; k++) emit_word((Code_word)range_count(G.vec_loop_syms[k]));
    G.vfunc_slot = slot + 1 < 32 ? slot + 1 : 31;
    if (kind == 4) {
        if (args.size() < 5) {
            internal("Got a 0 node in i_expout RLE");
        } else {
            expout(args[2]);
            expout(args[3]);
            expout(args[4]);
            size_t to_end = emit_jump(OP_VRESTART);
            vfunct_pass(args[0], initial);
            expout(args[0]);
            emit_op(OP_VFILTER);
            vfunct_pass(args[1], initial);
            expout(args[1]);
            patch_jump(to_end);
        }
    } else {
        vfunct_pass(arg, initial);
        expout(arg);
    }
    emit_op(OP_END);
    G.vec_loops = saved_loops;
    memcpy(G.vec_loop_syms, saved_syms, sizeof saved_syms);
}

// Emits an op 102 block for every vector-function call reached from n
// (through first children and next siblings); a call's own argument is
// handled inside its block.
void vfunct_pass(const Eq_node *n, bool initial) {
    for (; n; n = scom2((Eq_node *)n)) {
        if (n->kind == NK_VCALL || n->kind == NK_SELECT) {
            if (G.vfunc_slot >= 31 && G.func_nodes[31]) {
                v_error(5, fsid2str(MSG_TOO_MANY_VECTOR_FUNCTIONS));
                G.func_nodes[31] = nullptr;
            }
            vector_block(n, initial);
            return;  // the call's next sibling is its argument, done inside
        }
        if (n->kind == NK_MACRO_CALL || n->kind == NK_OWN_LOOPS) return;
        if (n->kind == NK_DCALL_LEVEL || n->kind == NK_DCALL_AUX) {
            const Eq_node *list = scom2((Eq_node *)n);
            if (list) vfunct_pass(initial ? scom2((Eq_node *)list) : scom1((Eq_node *)list), initial);
            return;
        }
        if (n->kind < NODE_VALUE_KINDS) vfunct_pass(scom1((Eq_node *)n), initial);
    }
}

void run_vfunct_pass(const Eq_node *rhs, bool initial) {
    if (!G.vector_calls) return;
    G.vfunc_slot = 0;
    memset(G.func_nodes, 0, sizeof G.func_nodes);
    int saved = GV.data_eq_state;
    if (saved == 1) GV.data_eq_state = 2;
    vfunct_pass(rhs, initial);
    GV.data_eq_state = saved;
}

// ------------------------------------------------------------ one equation
// Copies the assembled words into the run pool after checking them, and
// fuses the copy; null when the check refuses them (reported).
Code_word *finish_block(uint32_t s) {
    if (G.refused) {
        v_error(5, fsid2str(MSG_CODE_REFUSED), _varformat(G.st, s, 0), G.refused);
        G.refused = nullptr;
        return nullptr;
    }
    Code_word *block = nullptr;
    const Code_check c = code_check_and_fuse(G.buf.data(), (int)G.buf.size(), [](size_t words) {
        return (Code_word *)pool_alloc(words * sizeof(Code_word));
    }, &block);
    if (!c.ok) {
        bool depth = strstr(c.reason, "99") != nullptr;
        if (depth)
            v_error(5, fsid2str(INTERP_MSG_STACK_DEPTH), _varformat(G.st, s, 0));
        else
            v_error(5, fsid2str(MSG_CODE_REFUSED), _varformat(G.st, s, 0), c.reason);
        return nullptr;
    }
#ifdef KES_CHECK_INTERNAL_FORMS
    // Checking builds prove the peephole pass's output too.
    if (!code_check_block(block, (int)G.buf.size(), true).ok) code_internal_fault("fused block", block);
#endif
    return block;
}

// False when no node of the record is a vector-function call, so the
// vector-function pass has nothing to find; the text bytes that may follow
// the nodes can only give a needless true. On the way it asks for the
// records of the symbols the names and calls name, which the compilation
// reads next: their cache misses then overlap instead of coming one by one.
bool record_has_vector_call(Block_slot st, uint32_t rec) {
    Node_span span;
    if (!eq_record_span(st, rec, &span)) return true;
    const uintptr_t symbols = (uintptr_t)*st;
    for (uint32_t i = 0; i < span.count; i++) {
        const uint16_t kind = span.lo[i].kind;
        if (kind == NK_VCALL || kind == NK_SELECT) return true;
        // A prefetch never faults, whatever the word holds.
        if (kind >= NK_CALL && kind <= NK_SUBSCRIPTED)
            __builtin_prefetch((const void *)(symbols + (uintptr_t)span.lo[i].child * sizeof(uint32_t)));
    }
    return false;
}

bool right_side_has_initial(const Eq_node *rhs) {
    return rhs && (rhs->kind == NK_ACTIVE_INITIAL || rhs->kind == NK_SIMULTANEOUS || rhs->kind == NK_DCALL_AUX ||
                   rhs->kind == NK_SAMPLE_IF_TRUE);
}

void equation_head(const Eq_node *lhs, int kind, const Eq_node *rhs) {
    int trailing = 0;
    if (kind == NK_VECTOR_ASSIGN && rhs && valid_sym(rhs->child)) trailing = (int)gen_sym(rhs->child)->attr_list;
    deter_loops(lhs, kind, trailing);
}

Code_word *compile_initial(uint32_t s, const Eq_node *lhs, int kind, const Eq_node *rhs) {
    GV.exog_flag = 1;
    G.buf.clear();
    G.refused = nullptr;
    G.test_expr = 0;
    equation_head(lhs, kind, rhs);
    subout(lhs);
    except_out(lhs);
    emit_op(OP_DEST);
    emit_word(code_addr_word(value_base(s)));
    const Eq_node *operand = nullptr;
    if (rhs->kind == NK_DCALL_LEVEL || rhs->kind == NK_DCALL_AUX) {
        run_vfunct_pass(rhs, true);
        call_out(rhs);
        emit_word(code_addr_word(value_base(s)));
    } else if (kind != NK_LEVEL || rhs->kind == NK_INTEG) {
        operand = scom2((Eq_node *)rhs);
        run_vfunct_pass(operand, true);
        expout(operand);
    } else if (rhs->kind == NK_SINTEG) {
        std::vector<const Eq_node *> ops;
        const Eq_node *o = scom2((Eq_node *)rhs);
        for (int i = 0; i < 6 && o; i++, o = scom2((Eq_node *)o)) ops.push_back(o);
        for (const Eq_node *x : ops) run_vfunct_pass(x, true);
        for (const Eq_node *x : ops) expout(x);
        emit_op(OP_SINTEG_INIT);
        emit_word(4);
        emit_word((Code_word)GV.delay_count);
        emit_word(code_addr_word(value_base(s)));
    } else {
        const Eq_node *pairs = scom2((Eq_node *)rhs);
        const Eq_node *a = pairs ? scom1((Eq_node *)pairs) : nullptr;
        const Eq_node *b = pairs ? scom2((Eq_node *)pairs) : nullptr;
        run_vfunct_pass(pairs, true);
        int delay_kind = 0;
        if (rhs->kind == NK_DELAY_MATERIAL) {
            emit_float(1.0f);
            expout(a);
            expout(b);
            delay_kind = 2;
        } else if (rhs->kind == NK_DELAY_INFORMATION) {
            emit_float(1.0f);
            expout(a);
            emit_float(0.0f);
            delay_kind = 1;
        } else {
            expout(a);
            expout(b);
            emit_float(0.0f);
        }
        emit_op(OP_DELAY_INIT);
        emit_word((Code_word)delay_kind);
        emit_word((Code_word)GV.delay_count);
        emit_word(code_addr_word(value_base(s)));
    }
    if (GV.running) emit_op(OP_KEEP_OVERRIDE);
    emit_op(OP_END);
    GV.exog_flag = 0;
    return finish_block(s);
}

}  // namespace

// ------------------------------------------------------------ interfaces
// The table lives in the run pool, which may have been replaced since the
// last generation: forget it whole, so the first entry makes a new one.
void eq_code_reset() {
    GV.eq_codes = nullptr;
    GV.eq_code_count = GV.eq_code_cap = 0;
}

Eq_code_pair *eq_code_of(const Eq_record *r) {
    if (!r || !r->code || r->code > GV.eq_code_count || !GV.eq_codes) return nullptr;
    return GV.eq_codes + (r->code - 1);
}

static uint32_t eq_code_add(Code_word *code, Code_word *initial, int pair) {
    if (GV.eq_code_count == GV.eq_code_cap) {
        // Most symbols have one equation record: a first table with an
        // entry per symbol seldom needs to grow.
        uint32_t first = G.st && *G.st ? model_header(G.st)->n_symbols : 0;
        uint32_t cap = GV.eq_code_cap ? GV.eq_code_cap * 2 : first > 256 ? first : 256;
        Eq_code_pair *t = (Eq_code_pair *)pool_alloc(cap * sizeof(Eq_code_pair));
        if (GV.eq_code_count) memcpy(t, GV.eq_codes, GV.eq_code_count * sizeof(Eq_code_pair));
        GV.eq_codes = t;
        GV.eq_code_cap = cap;
    }
    GV.eq_codes[GV.eq_code_count] = Eq_code_pair{code, initial, pair};
    return ++GV.eq_code_count;
}

const int32_t *sub_table_of(uint32_t range_sym) {
    auto it = G.tables.find(range_sym);
    return it == G.tables.end() ? nullptr : it->second.own;
}

uint32_t sub_table_range(const void *table, uint32_t *target) {
    for (auto &t : G.tables) {
        if (t.second.own == table) {
            if (target) *target = 0;
            return t.first;
        }
        for (auto &m : t.second.maps)
            if (m.second == table) {
                if (target) *target = m.first;
                return t.first;
            }
    }
    return 0;
}

int sub_table_count(const void *table) {
    for (auto &t : G.tables)
        if (t.second.own == table) return range_count(t.first);
    return 0;
}

void code_tables_reset() {
    G.tables.clear();
    G.except_flags.clear();
}

int _crt_subvec(Block_slot st) {
    G.st = st;
    code_tables_reset();
    uint32_t *sorted = st_sorted(st);
    uint32_t n = model_header(st)->n_symbols;
    for (uint32_t i = 0; sorted && i < n; i++)
        if (valid_sym(sorted[i]) && gen_sym(sorted[i])->type == SYM_RANGE) tables_of(sorted[i]);
    return 1;
}

void _crt_instr(Block_slot st, uint32_t s) {
    G.st = st;
    if (!valid_sym(s)) return;
    G.shapes = st_block(model_header(st)->shapes);
    int delay_elements = 0;
    for (uint32_t rec = gen_sym(s)->first_eq; rec;) {
        Eq_record *r = eq_record_at(st, rec);
        if (!r) break;
        uint32_t next = r->next;
        r->code = 0;
        G.errors_before = GV.msg_count[5];
        const Eq_node *root = scom(eq_nodes(r));
        G.test_expr = 0;
        if (root && root->kind == NK_TEST_INPUT) root = scom2((Eq_node *)root);
        int kind = root ? root->kind : 0;
        bool compiled = kind == NK_AUX || kind == NK_INITIAL || kind == NK_REINITIAL || kind == NK_GAME ||
                        kind == NK_VECTOR_ASSIGN || kind == NK_SAMPLED || kind == NK_LEVEL || kind == NK_CONDITION ||
                        kind == NK_TIME_BASE || kind == NK_DATA_EQ;
        if (!compiled) {
            rec = next;
            continue;
        }
        if (kind == NK_DATA_EQ) GV.data_eq_state = 1;
        G.vector_calls = record_has_vector_call(st, rec);
        const Eq_node *lhs = scom1((Eq_node *)root);
        const Eq_node *rhs_node = scom2((Eq_node *)root);
        if (!lhs) {  // a damaged tree: an equation without its left side
            v_error(5, fsid2str(MSG_CODE_REFUSED), _varformat(G.st, s, 0), "an equation without its left side");
            rec = next;
            continue;
        }
        G.buf.clear();
        G.refused = nullptr;
        equation_head(lhs, kind, rhs_node);
        subout(lhs);
        except_out(lhs);
        if (kind == NK_CONDITION) {
            emit_op(OP_DEST_TEST);
            emit_word(s);
        } else {
            emit_op(kind == NK_DATA_EQ ? OP_DEST_DATA : OP_DEST);
            emit_word(code_addr_word(kind == NK_LEVEL ? rate_base(s) : value_base(s)));
        }
        const Eq_node *rhs = rhs_node;
        if (rhs) {
            if (kind == NK_LEVEL && rhs->kind != NK_DCALL_LEVEL)
                rhs = scom1((Eq_node *)rhs);
            else if (rhs->kind == NK_SIMULTANEOUS || rhs->kind == NK_ACTIVE_INITIAL || rhs->kind == NK_SAMPLE_IF_TRUE)
                rhs = scom1((Eq_node *)rhs);
        }
        run_vfunct_pass(rhs, false);
        if (kind == NK_VECTOR_ASSIGN && lhs) {
            int saved = G.arg_mode;
            G.arg_mode = 1;
            varout(lhs->kind == NK_EXCEPT ? scom1((Eq_node *)lhs) : lhs);
            G.arg_mode = saved;
        }
        expout(rhs);
        if (kind == NK_DATA_EQ) emit_op(OP_DATA_RESULT);
        if (kind == NK_GAME && GV.game_state) emit_op(OP_KEEP_GAME);
        if (kind == NK_SAMPLED) emit_op(OP_SAMPLE);
        if (kind == NK_LEVEL && rhs_node && rhs_node->kind != NK_INTEG && rhs_node->kind != NK_SINTEG)
            emit_word(code_addr_word(rate_base(s)));
        if (kind == NK_AUX && rhs_node && rhs_node->kind == NK_DCALL_AUX) emit_word(code_addr_word(value_base(s)));
        if (GV.running && kind != NK_LEVEL) emit_op(OP_KEEP_OVERRIDE);
        emit_op(OP_END);
        Code_word *code = finish_block(s);
        bool pair = kind == NK_LEVEL || right_side_has_initial(rhs_node);
        Code_word *initial = nullptr;
        if (pair && rhs_node) {
            initial = compile_initial(s, lhs, kind, rhs_node);
            int k = rhs_node->kind;
            if (kind == NK_LEVEL ? k != NK_INTEG : k == NK_DCALL_AUX) {
                const Shape_record *sh = gen_shape_of(s);
                delay_elements = sh ? (int)sh->count : 1;
            }
        }
        GV.data_eq_state = 0;
        r = eq_record_at(st, rec);
        r->code = eq_code_add(code, initial, pair ? 1 : 0);
        if (GV.msg_count[5] > G.errors_before) _dump_eq(st, rec);
        rec = next;
    }
    GV.delay_count += delay_elements;
}

// ------------------------------------------------------------ plausitest
Ptest_codegen_hooks ptest_codegen_hooks;

Code_word *crt_test_instr(Block_slot st, const Eq_node *relation, uint32_t *target) {
    G.st = st;
    G.shapes = st_block(model_header(st)->shapes);
    *target = 0;
    const Eq_node *lhs = relation ? scom1((Eq_node *)relation) : nullptr;
    const Eq_node *value = relation ? scom2((Eq_node *)relation) : nullptr;
    uint32_t s = lhs && lhs->kind >= NODE_VALUE_KINDS ? lhs->child : 0;
    if (!value || !valid_sym(s) || gen_sym(s)->type > SYM_LAST_VALUE_TYPE) {
        internal("Invalid Plausitest equation");
        return nullptr;
    }
    static const struct {
        uint16_t kind;
        int op;
    } relations[] = {{NK_CON_LT, OP_BELOW_CURRENT}, {NK_CON_LE, OP_AT_MOST_CURRENT}, {NK_CON_GT, OP_ABOVE_CURRENT},
                     {NK_CON_GE, OP_AT_LEAST_CURRENT}, {NK_CON_EQ, 0}};
    int op = -1;
    for (auto &r : relations)
        if (r.kind == relation->kind) op = r.op;
    if (op < 0) {
        internal("Unknown node type in crt_test_instr");
        return nullptr;
    }
    G.buf.clear();
    G.refused = nullptr;
    G.test_expr = 0;
    G.vector_calls = false;
    G.test_target = s;
    GV.exog_flag = 0;
    equation_head(lhs, NK_AUX, value);
    subout(lhs);
    emit_op(OP_DEST);
    emit_word(code_addr_word(value_base(s)));
    expout(value);
    if (op) emit_op(op);
    emit_op(OP_END);
    G.test_target = 0;
    Code_word *code = finish_block(s);
    if (code) *target = s;
    return code;
}
