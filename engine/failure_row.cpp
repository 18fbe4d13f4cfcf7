// The row of the failure's TIME. Each step computes the values of its new
// time in one order: the levels move, then the delay outputs, the data, the
// TIME STEP section and the auxiliaries are computed at the new TIME. The
// element being computed when the failure came (SS.dest, which the
// interpreter and the native code keep alike, or the data series being
// advanced) marks the place in that order: what was stored before it holds
// the new time's values, what is stored from it on still holds an earlier
// time's. Nothing here runs while a run goes on.
#include "engine/failure_row.h"

#include <stddef.h>

#include <vector>

#include "engine/delays.h"
#include "engine/engine.h"
#include "engine/interp.h"
#include "engine/run_results.h"
#include "engine/section_stores.h"
#include "model/model.h"
#include "runtime/globals.h"

namespace {

enum Stage_kind : uint8_t { STAGE_LIST, STAGE_DATA, STAGE_DELAY_OUTPUTS };
struct Row_stage {
    Stage_kind kind;
    int list;  // the section of a list stage
};

constexpr size_t PLACE_NOT_KNOWN = (size_t)-1;

// The stores of stages in order, and the first store the failure kept from
// being made.
struct Stage_stores {
    std::vector<uint32_t> slots;
    std::vector<uint8_t> first;     // 1 where a unit computed as a whole starts
    std::vector<size_t> starts;     // each stage's first store
    size_t failed_at = PLACE_NOT_KNOWN;   // PLACE_NOT_KNOWN: the failure lies in none of them

    void add(uint32_t slot, bool unit) {
        slots.push_back(slot);
        first.push_back(unit ? 1 : 0);
    }
};

// The slot being computed when the failure came, -1 when none is known (a
// compiled-model library computes in an order of its own).
long failing_slot() {
    if (EV.sim_lib_entries[0]) return -1;
    if (!SS.dest || !GV.values || SS.dest < GV.values || SS.dest >= GV.values + SS.n_values) return -1;
    return (long)(SS.dest - GV.values);
}

Stage_stores walk_stages(const std::vector<Row_stage> &stages, bool find) {
    Stage_stores s;
    const bool data_failed = find && GV.cur_exog;
    const long failing = find ? failing_slot() : -1;
    for (const Row_stage &g : stages) {
        const size_t start = s.slots.size();
        s.starts.push_back(start);
        if (g.kind == STAGE_DATA) {
            for (ExogSeries *e = (ExogSeries *)GV.exog_list; e; e = e->next)
                if (e->value >= GV.values && e->value < GV.values + SS.n_values)
                    s.add((uint32_t)(e->value - GV.values), s.slots.size() == start);
            if (data_failed && s.failed_at == PLACE_NOT_KNOWN) s.failed_at = start;
            continue;
        }
        if (g.kind == STAGE_DELAY_OUTPUTS) {
            for (int i = 0; i < delay_record_count(); i++) {
                const int slot = delay_output_slot(i);
                if (slot >= 0 && (uint32_t)slot < SS.n_values) s.add((uint32_t)slot, true);
            }
            continue;
        }
        const bool readable = list_value_stores(GV.section_code[g.list], [&s](uint32_t slot, bool unit) { s.add(slot, unit); });
        if (!find || data_failed || s.failed_at != PLACE_NOT_KNOWN) continue;
        for (size_t i = start; i < s.slots.size(); i++) {
            if ((long)s.slots[i] != failing) continue;
            size_t unit = i;
            while (unit > start && !s.first[unit]) unit--;
            s.failed_at = unit;
            break;
        }
        // A block whose stores cannot be read may hold the failing element.
        if (s.failed_at == PLACE_NOT_KNOWN && !readable) s.failed_at = start;
    }
    return s;
}

// Every slot stored in [from, to) becomes NA, except one stored before from
// (computed already, stored again later).
void na_stored(const Stage_stores &s, size_t from, size_t to) {
    std::vector<uint8_t> kept(SS.n_values, 0);
    for (size_t i = 0; i < from && i < s.slots.size(); i++) kept[s.slots[i]] = 1;
    for (size_t i = from; i < to && i < s.slots.size(); i++)
        if (!kept[s.slots[i]]) GV.values[s.slots[i]] = NA;
}

// What was not computed becomes NA: every store from the failure on, all
// of them when the failure's place is not known.
void na_not_computed(const Stage_stores &s) {
    na_stored(s, s.failed_at == PLACE_NOT_KNOWN ? 0 : s.failed_at, s.slots.size());
}

bool runge_kutta_method(int method) {
    return method == INTEG_RK2_FIXED || method == INTEG_RK4_FIXED || method == INTEG_RK2_AUTO ||
           method == INTEG_RK4_AUTO;
}

uint32_t level_slot_count() {
    const uint32_t n = model_header((Block_slot)GV.model)->n_level_slots;
    return n < SS.n_values ? n : SS.n_values;
}

// The stages of a step after TIME moved; a Difference run saves after the
// first of them.
const std::vector<Row_stage> STEP_STAGES = {
    {STAGE_DELAY_OUTPUTS, 0}, {STAGE_DATA, 0}, {STAGE_LIST, SEC_TSTEP}, {STAGE_LIST, SEC_AUX}};
const std::vector<Row_stage> AFTER_DIFFERENCE_SAVE(STEP_STAGES.begin() + 1, STEP_STAGES.end());
const std::vector<Row_stage> EVALUATED_IN_STEP = {{STAGE_LIST, SEC_TSTEP}, {STAGE_LIST, SEC_AUX}};

}  // namespace

bool failure_row_saved(float time) {
    if (EV.stream_results) return GV.stream_rows > 0 && last_streamed_time() == time;
    return GV.prev_values && GV.prev_values[0] == time;
}

void failure_row_values(const Failure_point &at) {
    if (!GV.values || !GV.model || !SS.n_values) return;
    const bool difference = GV.integ_method == INTEG_DIFFERENCE;
    if (at.phase == 5) {
        // The starting pass: what it has not computed yet holds NA (a fresh
        // start resets it) or the value of this same time (a resumed run,
        // a game's turn).
        return;
    }
    if (at.phase == 7) {
        // Inside the step: TIME and the levels were being moved, the
        // auxiliaries evaluated at points inside the step.
        GV.values[0] = GV.time;
        for (uint32_t i = 1; i < level_slot_count(); i++) GV.values[i] = NA;
        if (difference) na_not_computed(walk_stages(AFTER_DIFFERENCE_SAVE, false));
        else if (runge_kutta_method(GV.integ_method)) na_not_computed(walk_stages(EVALUATED_IN_STEP, false));
    } else if (at.rates) {
        // The step had only begun: the values of TIME are whole, but a
        // Difference row takes the auxiliaries of the step before.
        if (difference) na_not_computed(walk_stages(AFTER_DIFFERENCE_SAVE, false));
    } else {
        Stage_stores s = walk_stages(STEP_STAGES, true);
        if (!difference || s.failed_at == PLACE_NOT_KNOWN) na_not_computed(s);
        else if (s.failed_at > s.starts[1]) na_stored(s, s.starts[1], s.failed_at);
    }
}
