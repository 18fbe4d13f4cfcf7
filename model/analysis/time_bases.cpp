// Time bases and time units: Time takes the units of TIME STEP, and every
// time base records its start and step (Symbol_record.value_a and value_b,
// 32-bit floats). A time base other than Time is defined by one equation
// whose right side is the TIME BASE form with two arguments, start and
// step, each a number or the name of a constant. The run set-up records
// them again before each run, since the constants may have changed.
#include "model/analysis/analysis_internal.h"

namespace {

const Units_record *units_record(Block_slot st, uint32_t index) {
    Block_slot b = st_block(model_header(st)->units_recs);
    if (!b || !*b || index < BLOCK_HEADER_WORDS) return nullptr;
    uint32_t end = block_header(b)->next_free;
    if ((uint64_t)index + 2 > end) return nullptr;
    const Units_record *u = (const Units_record *)(*b + index);
    if ((uint64_t)index + 2 + u->n_num + u->n_den > end) return nullptr;
    return u;
}

// The value of a TIME BASE argument: a number, or a constant's current
// value.
bool argument_value(Block_slot st, const Eq_node *arg, float *out) {
    if (!arg) return false;
    if (tree_number(arg, out)) return true;
    if (arg->kind != NK_NAME) return false;
    uint32_t s = node_symbol(st, arg);
    if (!s) return false;
    uint8_t type = symbol_at(st, s)->type;
    if (type != SYM_CONSTANT && type != SYM_CONSTANT_EQ) return false;
    float *values = GV.values;
    uint32_t slot = symbol_at(st, s)->value_off;
    if (!values || slot >= value_slots(st)) return false;
    *out = values[slot];
    return true;
}

}  // namespace

void setup_time_units(Block_slot st) {
    uint32_t step = GV.time_step_sym, time = GV.time_base;
    if (!sym_ok(st, step) || !sym_ok(st, time)) return;
    uint32_t units = symbol_at(st, step)->units;
    if (!units) return;
    const Units_record *u = units_record(st, units);
    if (!u) return;
    if (u->n_num < 2 && u->n_den == 0)
        symbol_at(st, time)->units = units;
    else
        AMSG(5, 464);
}

void _update_time_bases(Block_slot st) { update_time_bases(st, sorted_symbols(st)); }

void update_time_bases(Block_slot st, const std::vector<uint32_t> &order) {
    for (uint32_t s : order) {
        if (symbol_at(st, s)->type != SYM_TIME_BASE) continue;
        float start = 0.0f, step = 1.0f;
        if (s != GV.time_base) {
            uint32_t record = symbol_at(st, s)->first_eq;
            Eq_node *root = eq_root(st, record);
            const Eq_node *rhs = root ? root_rhs(root) : nullptr;
            // The arguments follow the TIME BASE call, or form the right
            // side themselves.
            const Eq_node *args = rhs && rhs->kind >= NODE_VALUE_KINDS && rhs->kind != NK_NAME && rhs->kind != NK_NUMBER
                                      ? node_next(rhs)
                                      : rhs;
            Eq_node *ops[2] = {nullptr, nullptr};
            int n = call_operands(args, ops, 2);
            if (n != 2 || !argument_value(st, ops[0], &start) || !argument_value(st, ops[1], &step)) {
                AMSG(5, 461, sym_name(st, s));
                if (record) _dump_eq(st, record);
                return;
            }
        }
        symbol_at(st, s)->value_a = __builtin_bit_cast(uint32_t, start);
        symbol_at(st, s)->value_b = __builtin_bit_cast(uint32_t, step);
    }
}
