// Integration: one TIME STEP of a run with the selected method (Euler,
// Difference, RK2 and RK4 with fixed steps, RK2 and RK4 with automatic
// sub-steps), followed by the delay outputs, the data and the TIME STEP and
// auxiliary sections at the new time; and the search for the level that
// was being integrated when a floating-point failure hit the integration.
//
// Every level slot moves through 32-bit float arithmetic; TIME (slot 0,
// rate 1.0) is then set to its start plus the number of steps taken times
// TIME STEP, rounded once, so that it does not drift over many steps. Nothing here owns a destructor: a
// floating-point fault leaves through ERRV.flt_jmp.
#include <math.h>
#include <string.h>

#include "engine/delays.h"
#include "engine/engine.h"
#include "engine/interp.h"
#include "engine/native_code.h"
#include "engine/run_results.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/pools.h"

const char *const _Simtype_str[6] = {"Euler", "RK4 Auto", "Difference", "RK2 Fixed", "RK2 Auto", "RK4 Fixed"};

namespace {

constexpr float DEFAULT_TOLERANCE = 0.001f;
constexpr int MAX_SUBSTEPS = 256;

uint32_t level_slots() { return model_header((Block_slot)GV.model)->n_level_slots; }

// Work array i of one float per level slot, made on first use in the run.
float *work(int i, uint32_t n) {
    if (!GV.integ_buffers[i]) GV.integ_buffers[i] = (float *)_handle_alloc((n ? n : 1) * (uint32_t)sizeof(float));
    return GV.integ_buffers[i];
}

// The state at an intermediate point: the step's draws replayed, then the
// TIME STEP, auxiliary and rate sections.
void evaluate() {
    GV.cur_var_offset = 1;
    _random_sim_restore();
    _comp_tstep();
    _comp_aux();
    _comp_rate();
    GV.cur_var_offset = 0;
}

void euler(uint32_t n, float h) {
    if (native_euler_step(n)) return;  // the same operations, four slots at a time
    float *v = GV.values, *r = GV.rates;
    for (uint32_t i = 0; i < n; i++) v[i] = v[i] + h * r[i];
}

void rk2_fixed(uint32_t n, float h) {
    float *v = GV.values;
    float *y0 = work(0, n);
    memcpy(y0, v, n * sizeof(float));
    const float hh = h * 0.5f;
    for (uint32_t i = 0; i < n; i++) v[i] = y0[i] + hh * GV.rates[i];
    evaluate();
    for (uint32_t i = 1; i < n; i++) v[i] = y0[i] + h * GV.rates[i];
    v[0] = y0[0] + h;
}

void rk4_fixed(uint32_t n, float h) {
    float *v = GV.values;
    float *y0 = work(0, n), *r0 = work(1, n), *k = work(2, n);
    memcpy(y0, v, n * sizeof(float));
    memcpy(r0, GV.rates, n * sizeof(float));
    const float hh = h / 2.0f;
    for (uint32_t i = 0; i < n; i++) v[i] = y0[i] + hh * r0[i];
    evaluate();
    for (uint32_t i = 0; i < n; i++) {
        k[i] = GV.rates[i];
        v[i] = y0[i] + hh * GV.rates[i];
    }
    evaluate();
    for (uint32_t i = 0; i < n; i++) {
        k[i] += GV.rates[i];
        v[i] = y0[i] + h * GV.rates[i];
    }
    evaluate();
    const float h6 = h / 6.0f;
    for (uint32_t i = 1; i < n; i++) v[i] = y0[i] + h6 * (2.0f * k[i] + r0[i] + GV.rates[i]);
    v[0] = y0[0] + h;
}

// One step of size s from ya with the rates ra (read before the first
// evaluation, so ra may be GV.rates); the result goes to out.
void rk2_step(uint32_t n, const float *ya, const float *ra, float s, float *out) {
    float *v = GV.values;
    const float s2 = s / 2.0f;
    for (uint32_t i = 0; i < n; i++) v[i] = ya[i] + s2 * ra[i];
    evaluate();
    for (uint32_t i = 0; i < n; i++) out[i] = ya[i] + s * GV.rates[i];
}

void rk4_step(uint32_t n, const float *ya, const float *ra, float s, float *out, float *acc) {
    float *v = GV.values;
    const float s2 = s / 2.0f;
    for (uint32_t i = 0; i < n; i++) {
        acc[i] = ra[i];
        v[i] = ya[i] + s2 * ra[i];
    }
    evaluate();
    for (uint32_t i = 0; i < n; i++) {
        acc[i] += 2.0f * GV.rates[i];
        v[i] = ya[i] + s2 * GV.rates[i];
    }
    evaluate();
    for (uint32_t i = 0; i < n; i++) {
        acc[i] += 2.0f * GV.rates[i];
        v[i] = ya[i] + s * GV.rates[i];
    }
    evaluate();
    const float s6 = s / 6.0f;
    for (uint32_t i = 0; i < n; i++) out[i] = ya[i] + s6 * (acc[i] + GV.rates[i]);
}

float model_value_or(const char *name, float fallback) {
    const float *v = _mdl_var(name);
    return v ? *v : fallback;
}

// RK2 Auto and RK4 Auto: each TIME STEP in SS.rk_substeps equal sub-steps,
// each checked against two half sub-steps; the count doubles where the
// difference is too large (up to 256) and halves after a clean step.
void auto_step(uint32_t n, float h, bool rk4) {
    if (SS.rk_substeps < 1) {
        for (int i = 0; i < (rk4 ? 5 : 4); i++) work(i, n);
        SS.abs_tol = model_value_or("ABSOLUTE TOLERANCE", DEFAULT_TOLERANCE);
        SS.rel_tol = model_value_or("RELATIVE TOLERANCE", DEFAULT_TOLERANCE);
        SS.rk_substeps = 1;
    }
    float *v = GV.values;
    float *y0 = GV.integ_buffers[0], *r0 = GV.integ_buffers[1], *full = GV.integ_buffers[2];
    float *yh = GV.integ_buffers[3], *acc = rk4 ? GV.integ_buffers[4] : nullptr;
    int nsub = SS.rk_substeps;
    float s = h / (float)nsub;
    memcpy(y0, v, n * sizeof(float));
    memcpy(r0, GV.rates, n * sizeof(float));
    const float time_start = v[0];
    bool refined = false, capped = false;

    for (int j = 0; j < nsub; j++) {
        const float s2 = s / 2.0f;
        if (rk4) {
            rk4_step(n, y0, r0, s, full, acc);
            rk4_step(n, y0, r0, s2, yh, acc);
            memcpy(v, yh, n * sizeof(float));
            evaluate();
            rk4_step(n, yh, GV.rates, s2, v, acc);
        } else {
            rk2_step(n, y0, r0, s, full);
            rk2_step(n, y0, r0, s2, yh);
            memcpy(v, yh, n * sizeof(float));
            evaluate();
            rk2_step(n, yh, GV.rates, s2, v);
        }
        bool redo = false;
        if (!capped) {
            for (uint32_t i = 1; i < n; i++) {
                const float e = fabsf(v[i] - full[i]) * (float)nsub;
                if (!(e > SS.abs_tol && e > fabsf(v[i]) * SS.rel_tol)) continue;
                nsub *= 2;
                SS.rk_substeps = nsub;
                s = h / (float)nsub;
                if (s / 4.0f < 0.00001f || nsub > MAX_SUBSTEPS) {
                    v_error(5, fsid2str(MSG_RK_STEP_LIMIT), (double)GV.time);
                    nsub /= 2;
                    SS.rk_substeps = nsub;
                    s = h / (float)nsub;
                    capped = true;
                } else {
                    refined = true;
                    j = 2 * j - 1;
                    redo = true;
                }
                break;
            }
        }
        if (redo) continue;
        // Accept the two-half result and take the rates there.
        memcpy(y0, v, n * sizeof(float));
        evaluate();
        memcpy(r0, GV.rates, n * sizeof(float));
    }
    if (!refined && !capped && nsub > 1) SS.rk_substeps = nsub / 2;
    v[0] = time_start + h;
}

}  // namespace

Time_clock time_clock;

float time_after_step(float from, float step) {
    Time_clock &c = time_clock;
    if (!(c.steps > 0 && c.step == step && c.last == from)) {
        // A new run, a changed TIME STEP or a TIME set from outside:
        // count again from here.
        c.origin = from;
        c.step = step;
        c.steps = 0;
    }
    c.steps++;
    c.last = (float)((double)c.origin + (double)c.steps * (double)c.step);
    return c.last;
}

void runge_kutta_4a() { auto_step(level_slots(), GV.time_step, true); }

int integrate_ahead(int kind) {
    _comp_rate();
    if (SS.time_step_var && *SS.time_step_var <= 0.0f) {
        v_error(5, "%s", fsid2str(MSG_TIME_STEP_NOT_POSITIVE));
        end_run_stated();
    }
    GV.sim_phase = 7;
    GV.cur_var_offset = 0;
    const uint32_t n = level_slots();
    const float h = GV.time_step;
    const float time_before = GV.values[0];
    if (GV.override_mode && GV.override_hold) {
        GV.values[0] += GV.time_step;
    } else {
        switch (GV.integ_method) {
        case INTEG_RK2_FIXED: rk2_fixed(n, h); break;
        case INTEG_RK4_FIXED: rk4_fixed(n, h); break;
        case INTEG_RK2_AUTO: auto_step(n, h, false); break;
        case INTEG_RK4_AUTO: runge_kutta_4a(); break;
        default: euler(n, h); break;
        }
    }
    GV.values[0] = time_after_step(time_before, h);
    GV.time = SS.time_var ? *SS.time_var : GV.values[0];
    set_half_times();
    GV.sim_phase = 6;
    GV.cur_var_offset = 1;

    delay_outputs();
    if (GV.override_mode && run_hooks.comp_fs_override) run_hooks.comp_fs_override(0);

    int r = 0;
    if (GV.integ_method == INTEG_DIFFERENCE && kind == 'R' && GV.saveper != 0.0f &&
        GV.time_plus_half > GV.next_save_time)
        r = hold_save_masked(0);

    comp_exog();
    if (GV.integ_method != INTEG_EULER && GV.integ_method != INTEG_DIFFERENCE) _random_sim_record();
    const float step_before = SS.time_step_var ? *SS.time_step_var : GV.time_step;
    _comp_tstep();
    if (SS.time_step_var && *SS.time_step_var != step_before) {
        GV.time_step = *SS.time_step_var;
        set_half_times();
    }
    _comp_aux();
    return r;
}

const char *find_integ_position() {
    Block_slot st = (Block_slot)GV.model;
    if (st && *st && GV.values && GV.rates) {
        const uint32_t n = level_slots();
        const float h = GV.time_step;
        // Slot 0 is TIME, whose rate is always 1: it is never the culprit.
        for (uint32_t i = 1; i < n; i++) {
            const float r = GV.rates[i];
            if (r == 0.0f) continue;
            const float v = GV.values[i];
            float a = fabsf(v), b = fabsf(r);
            if (h < 1.0f) b *= h;
            const bool changed = !GV.prev_values || isnan(v) || isnan(GV.prev_values[i]) || v != GV.prev_values[i];
            if (changed) {
                if (__builtin_isgreater(a, 1.7014117e38f) || __builtin_isgreater(b, 1.7014117e38f))
                    return _off2name(st, i);
            } else {
                if (h > 1.0f) a /= h;
                if (__builtin_islessequal(a * 0.0001f, b)) return _off2name(st, i);
            }
        }
    }
    return fsid2str(MSG_NO_INTEG_POSITION);
}
