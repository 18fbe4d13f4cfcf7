// Step tests of plausitest: forms that force a variable after a start time
// (the value held just before, times a decay, a growth, a ramp or a
// multiplier, or a stored reference run scaled) and their checking forms,
// which give the value a variable is expected to have after a further
// delay and no value (NA) outside the time checked. The state of each
// element is kept in its own record.
#include <math.h>

#include <memory>

#include "analysis/checked_text.h"
#include "analysis/plausitest.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

std::vector<std::unique_ptr<PtestStepState>> owned_states;

float now() { return GV.values ? GV.values[0] : GV.time; }

PtestStepState *state_of(PtestStepState *head, uint32_t element) {
    PtestStepState *s = head, *last = head;
    for (; s && s->element != element; s = s->next) last = s;
    if (s) return s;
    owned_states.push_back(std::make_unique<PtestStepState>());
    s = owned_states.back().get();
    s->element = element;
    last->next = s;
    return s;
}

// The value of the table of step tests while active; t the time since the
// start (for the checking forms since start + delay).
double active_value(int op, const PtestStepState *s, const Ptest_step_args &a, double t) {
    const double held = s->held;
    switch (op) {
    case 107:
    case 108: return ptest_reference_value(s->reference.get(), a.reference) * a.scale;
    case 109:
    case 110: return held * exp(-t / a.rate);
    case 111:
    case 112: return held * exp(t * a.rate);
    case 113:
    case 114: return t >= a.ramp ? held * a.multiplier : held * (1 - (t / a.ramp) * (1 - a.multiplier));
    default: return held * a.multiplier;
    }
}

bool reference_kind(int op) { return op == 107 || op == 108; }

}  // namespace

double ptest_reference_value(PtestReferenceSeries *series, const Ptest_reference &ref) {
    if (!series) return NA;
    if (!series->read) {
        series->read = true;
        // A run opened by someone else stays open; one opened here is
        // closed again, and nothing else.
        const bool open_before = kdf_fid(ref.run.c_str()) >= 0;
        int h = kdf_open(ref.run.c_str());
        int n = h >= 0 ? time_cnt(h) : 0;
        if (n > 0) {
            series->times.assign((size_t)n, 0);
            series->values.assign((size_t)n, 0);
            int got = var_vals(ref.variable.c_str(), nullptr, h, series->values.data(), series->times.data(), nullptr,
                               nullptr, nullptr);
            series->times.resize(got > 0 ? (size_t)got : 0);
            series->values.resize(series->times.size());
        }
        if (h >= 0 && !open_before) kdf_close(h);
        if (series->values.empty()) {
            const signed char quiet = EV.quiet_level;
            EV.quiet_level = 0;
            checked_message(3, MSG_PTEST_NO_REFERENCE, "%s has no values in the run %s", ref.variable.c_str(),
                            ref.run.c_str());
            EV.quiet_level = quiet;
        }
    }
    const int count = (int)series->values.size();
    if (count == 0) return NA;
    const float time = now();
    int c = series->cursor < count ? series->cursor : count - 1;
    while (c + 1 < count && series->times[(size_t)c] <= time) c++;
    while (c > 0 && !(series->times[(size_t)c] < time)) c--;
    if (series->times[(size_t)c] < time && c + 1 < count &&
        fabsf(series->times[(size_t)c + 1] - time) < fabsf(time - series->times[(size_t)c]))
        c++;
    series->cursor = c;
    return series->values[(size_t)c];
}

double do_ptest_step(int op, PtestStepState *head, const Ptest_step_args &a, float unforced, uint32_t element) {
    PtestStepState *s = state_of(head, element);
    if (reference_kind(op) && !s->reference) s->reference = std::make_unique<PtestReferenceSeries>();
    const double start = value_is_na(a.start) ? GV.ptest_time : a.start;
    const double clock = GV.time_plus_half;
    if (s->phase == 0 && !(clock > start)) {
        if (!reference_kind(op)) s->held = a.base;
        return unforced;
    }
    if (s->phase == 2) {
        if (!reference_kind(op)) s->held = a.base;
        return unforced;
    }
    // The step in which a test starts is always active.
    if (!value_is_na(a.duration) && s->phase != 0 && clock > start + a.duration) {
        s->phase = 2;
        return unforced;
    }
    s->phase = 1;
    return active_value(op, s, a, now() - start);
}

double do_ptest_step_check(int op, PtestStepState *head, const Ptest_step_args &a, uint32_t element) {
    PtestStepState *s = state_of(head, element);
    if (reference_kind(op) && !s->reference) s->reference = std::make_unique<PtestReferenceSeries>();
    const double start = value_is_na(a.start) ? GV.ptest_time : a.start;
    const double clock = GV.time_plus_half;
    const double checked_from = start + a.delay;
    if (s->phase == 0) {
        if (!(clock > start)) {
            if (!reference_kind(op)) s->held = a.base;
            return NA;
        }
        s->phase = 1;
    }
    if (s->phase == 1) {
        if (!(clock > checked_from)) return NA;
        s->phase = 2;
        return active_value(op, s, a, now() - checked_from);
    }
    if (s->phase == 2) {
        if (!value_is_na(a.duration) && clock > checked_from + a.duration) {
            // Ended: no value, as after it. (The compared value itself
            // would fail a strict comparison at this one step.)
            s->phase = 3;
            return NA;
        }
        return active_value(op, s, a, now() - checked_from);
    }
    return NA;
}

void clear_ptest_steps() { owned_states.clear(); }
