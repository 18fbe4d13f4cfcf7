// Three small services of a run: range warnings for variables that leave
// (and come back into) the range declared for them, the convergence test
// of the iteration that solves SIMULTANEOUS sets, and the mark that shows
// where a floating-point failure of a live re-run happened.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "engine/engine.h"
#include "engine/interp.h"
#include "model/analysis/analysis.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/pools.h"

// A value slot with a declared range, in the order of the messages: the
// sorted symbols, each one's elements in turn. after_steps marks those the
// checks after steps look at (kinds up to 21; the initial check takes up to
// 25).
struct Limit_slot {
    uint32_t slot;
    float min, max;  // NA: no bound
    uint8_t after_steps;
};

namespace {

constexpr uint8_t EXC_ABOVE = 0x08;
constexpr uint8_t EXC_BELOW = 0x10;
constexpr int HIGHEST_KIND_AT_START = 25, HIGHEST_KIND_AFTER_STEPS = 21;

bool limit_kind(uint8_t kind, int highest) { return kind >= 1 && kind <= highest; }

// The slots of the model that have a range, gathered once for the run so
// that each step checks only those (a model with no ranges checks nothing).
void gather_limit_slots(Block_slot st, uint32_t n, const uint8_t *kinds) {
    std::vector<Limit_slot> found;
    const uint32_t *sorted = st_sorted(st);
    const uint32_t n_symbols = model_header(st)->n_symbols;
    for (uint32_t k = 0; sorted && k < n_symbols; k++) {
        const uint32_t s = sorted[k];
        if (!st_valid_symbol(st, s)) continue;
        const Symbol_record *r = symbol_at(st, s);
        if (!limit_kind(r->type, HIGHEST_KIND_AT_START) || r->type == SYM_TIME_BASE) continue;
        const float min = __builtin_bit_cast(float, r->value_a);
        const float max = __builtin_bit_cast(float, r->value_b);
        if (value_is_na(min) && value_is_na(max)) continue;
        const bool symbol_after_steps = limit_kind(r->type, HIGHEST_KIND_AFTER_STEPS);
        const uint32_t first = r->value_off, count = symbol_total(st, s);
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t slot = first + i;
            if (slot >= n) break;
            if (!limit_kind(kinds[slot], HIGHEST_KIND_AT_START)) continue;
            const uint8_t after = symbol_after_steps && limit_kind(kinds[slot], HIGHEST_KIND_AFTER_STEPS);
            found.push_back(Limit_slot{slot, min, max, after});
        }
    }
    SS.n_limit_slots = (uint32_t)found.size();
    SS.limit_slots = found.empty() ? nullptr
                                   : (Limit_slot *)_blk_alloc(GV.run_pool, SS.n_limit_slots * (uint32_t)sizeof(Limit_slot), 0);
    if (SS.limit_slots) memcpy(SS.limit_slots, found.data(), found.size() * sizeof(Limit_slot));
    else SS.n_limit_slots = 0;
}

// One slot's value against its range; state is its reported state.
void check_limit_slot(const Limit_slot &l, uint8_t *state, const uint8_t *exc, Block_slot st) {
    const uint32_t slot = l.slot;
    const float v = GV.values[slot], min = l.min, max = l.max;
    if (isnan(v)) return;
    const bool above_min = value_is_na(min) || min <= v;
    if (above_min && (value_is_na(max) || v <= max)) {
        if (state[slot] == 0) return;
        if (exc && ((state[slot] == 1 && (exc[slot] & EXC_ABOVE)) || (state[slot] == 2 && (exc[slot] & EXC_BELOW))))
            return;
        v_error(3, fsid2str(MSG_BACK_IN_RANGE), (double)GV.time, _off2name(st, slot));
        state[slot] = 0;
    } else if (above_min) {
        if (!value_is_na(min) && !(min < max)) return;
        if (state[slot] != 1 && !(exc && (exc[slot] & EXC_ABOVE)))
            v_error(3, fsid2str(MSG_ABOVE_MAX), (double)GV.time, _off2name(st, slot));
        state[slot] = 1;
    } else {
        if (!value_is_na(max) && !(min < max)) return;
        if (state[slot] != 2 && !(exc && (exc[slot] & EXC_BELOW)))
            v_error(3, fsid2str(MSG_BELOW_MIN), (double)GV.time, _off2name(st, slot));
        state[slot] = 2;
    }
}

}  // namespace

void check_var_lims(int flag) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !GV.values) return;
    if (flag == 0) {
        const Model_header *hd = model_header(st);
        const uint32_t n = hd->n_level_slots + hd->n_other_slots;
        if (!GV.run_pool) GV.run_pool = _blk_start(0);
        SS.limit_state = (uint8_t *)_blk_alloc(GV.run_pool, n ? n : 1, 0);
        SS.limit_slots = nullptr;
        SS.n_limit_slots = 0;
        const uint8_t *kinds = (const uint8_t *)st_words(hd->slot_kinds);
        if (!SS.limit_state || !kinds || _handle_size(kinds) < n) return;
        gather_limit_slots(st, n, kinds);
    }
    uint8_t *state = SS.limit_state;
    if (!state) return;
    const uint8_t *exc = GV.message_exceptions;
    const Limit_slot *slots = SS.limit_slots;
    for (uint32_t k = 0, count = SS.n_limit_slots; k < count; k++)
        if (flag == 0 || slots[k].after_steps) check_limit_slot(slots[k], state, exc, st);
}

int _compare_simult_values(int what) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !GV.values) return 1;
    const Model_header *hd = model_header(st);
    const uint32_t n = hd->n_level_slots + hd->n_other_slots;
    const uint32_t levels = hd->n_level_slots;
    if (what == -1) {
        v_error(5, fsid2str(MSG_SIMULT_NO_CONVERGE), (double)GV.time);
        return 1;
    }
    if (!GV.integ_buffers[5]) GV.integ_buffers[5] = (float *)_handle_alloc((n ? n : 1) * (uint32_t)sizeof(float));
    float *copy = GV.integ_buffers[5];
    if (what == 1) {
        if (n > levels) memcpy(copy + levels, GV.values + levels, (n - levels) * sizeof(float));
        return 1;
    }
    for (uint32_t i = levels; i < n; i++) {
        const float v = GV.values[i], c = copy[i];
        if (v == c) continue;
        const double d = fabs((double)v - (double)c);
        const double m = fabs((double)c * 0.001);
        // A not-a-number difference (quiet comparison) counts as not converged.
        if (!__builtin_islessequal(d, 0.001) && !__builtin_islessequal(d, m)) return 0;
    }
    return 1;
}

void mark_statusbar_flterr(int what) {
    if (what == 0) {
        SS.flt_err_shown = 0;
        if (run_hooks.set_status_text) run_hooks.set_status_text("");
        return;
    }
    Block_slot st = (Block_slot)GV.model;
    const char *name;
    char *text;
    if (GV.cur_var_offset == 0) {
        name = find_integ_position();
        size_t size = strlen(name) + 119;
        text = (char *)_scr_alloc((uint32_t)size);
        snprintf(text, size, fsid2str(1083), name, (double)GV.time);
    } else {
        _in_equation();
        int offset = GV.cur_var_offset;
        if (GV.cur_exog) offset = (int)(*(float **)GV.cur_exog - GV.values);
        name = st && offset >= 0 ? _off2name(st, (uint32_t)offset) : "?";
        size_t size = strlen(name) + 119;
        text = (char *)_scr_alloc((uint32_t)size);
        snprintf(text, size, fsid2str(1084), name, (double)GV.time);
        if (what == 2 && run_hooks.set_workbench_variable) run_hooks.set_workbench_variable(offset);
    }
    SS.flt_err_shown = 1;
    if (run_hooks.set_status_text) run_hooks.set_status_text(text);
}
