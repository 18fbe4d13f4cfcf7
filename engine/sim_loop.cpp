// One simulation: simulate_single_run arms the floating-point recovery
// point, runs the time loop _sim (the starting pass, then one TIME STEP
// after another until FINAL TIME), names a floating-point failure with the
// variable and TIME at which it happened, keeps the values up to it and
// writes the run data file.
//
// Floating-point faults: the invalid-operation, division-by-zero and
// overflow exceptions trap on the simulation thread only, for the time of
// the loop. The SIGFPE handler jumps back to ERRV.flt_jmp (armed with
// sigsetjmp, signal mask saved) in guarded_sim; no frame between that point
// and a fault owns a destructor. The thread's MXCSR, the previous SIGFPE
// handler and the previous recovery point are put back on every way out,
// a C++ exception from a level-8 or level-9 message included.
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <ucontext.h>
#include <xmmintrin.h>

#include "engine/engine.h"
#include "engine/failure_row.h"
#include "engine/interp.h"
#include "engine/live_overrides.h"
#include "engine/native_code.h"
#include "engine/plugin.h"
#include "engine/run_results.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/fpmask.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/vfile.h"

namespace {


// Value kinds reset to NA by a fresh start: 1 to 21 other than 5, 6, 12.
inline bool reset_kind(uint8_t k) { return k >= 1 && k <= 21 && k != SYM_DATA && k != SYM_DATA_CALL && k != SYM_DATA_EQ; }

const uint8_t *loop_slot_kinds() {
    Block_slot st = (Block_slot)GV.model;
    const uint8_t *kinds = (const uint8_t *)st_words(model_header(st)->slot_kinds);
    if (kinds && _handle_size(kinds) < SS.n_values) return nullptr;
    return kinds;
}

void progress(int number, double value) {
    if (!run_hooks.work_in_progress) return;
    char text[256];
    snprintf(text, sizeof text, fsid2str(number), value);
    run_hooks.work_in_progress(-1, text);
}

// ------------------------------------------------------------ the trap
// The SIGFPE handler in force before the run.
struct sigaction previous_handler;

// A SIGFPE on a thread with no run armed (another thread of the process):
// a floating-point instruction is let finish with the exceptions masked. An
// integer division cannot be masked: the handler from before the run takes
// it (the default ends the process, as it would have without the run).
void flt_signal(int sig, siginfo_t *info, void *context) {
    ucontext_t *uc = (ucontext_t *)context;
#if defined(__x86_64__)
    // Native code keeps the destination in its own table; a trap in its
    // four-element code goes on one element at a time, to trap again at
    // the exact element.
    if (uc) {
        greg_t *g = uc->uc_mcontext.gregs;
        if (const uintptr_t resume = native_vector_resume((uintptr_t)g[REG_RIP])) {
            g[REG_RIP] = (greg_t)resume;
            return;
        }
        const uint64_t counters[4] = {(uint64_t)g[REG_R13], (uint64_t)g[REG_R14], (uint64_t)g[REG_R15],
                                      (uint64_t)g[REG_RBP]};
        native_fault_site((uintptr_t)g[REG_RIP], counters);
    }
#endif
    if (ERRV.flt_armed) flt_err(sig);
    if (info && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF)) {
        struct sigaction back = previous_handler;
        if (!(back.sa_flags & SA_SIGINFO) && back.sa_handler == SIG_IGN) back.sa_handler = SIG_DFL;
        sigaction(SIGFPE, &back, nullptr);
        return;
    }
    if (uc && uc->uc_mcontext.fpregs) {
        uc->uc_mcontext.fpregs->mxcsr |= FP_MASK_ALL;
        uc->uc_mcontext.fpregs->mxcsr &= ~FP_FLAGS_ALL;
    }
}

void install_trap(struct sigaction *previous) {
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_sigaction = flt_signal;
    act.sa_flags = SA_SIGINFO;
    sigemptyset(&act.sa_mask);
    sigaction(SIGFPE, &act, previous);
    previous_handler = *previous;
}

// After a fault that kestro_execute_curloop caught, the run goes on: the
// traps come back.
void reinstall_after_curloop() {
    v_fpclear();
    v_fpunmask();
}

// What a run changes of its thread and process, put back by restore().
struct Trap_state {
    unsigned mxcsr;
    struct sigaction previous;
    int armed;
    sigjmp_buf jump;
    void (*reinstall)();
    bool installed = false;

    void arm() {
        mxcsr = _mm_getcsr();
        armed = ERRV.flt_armed;
        memcpy(&jump, &ERRV.flt_jmp, sizeof(sigjmp_buf));
        reinstall = flt_fault_reinstall_hook;
        v_fpclear();
        v_fpunmask();
        install_trap(&previous);
        flt_fault_reinstall_hook = reinstall_after_curloop;
        installed = true;
    }
    void restore() {
        if (!installed) return;
        installed = false;
        ERRV.flt_armed = armed;
        memcpy(&ERRV.flt_jmp, &jump, sizeof(sigjmp_buf));
        flt_fault_reinstall_hook = reinstall;
        sigaction(SIGFPE, &previous, nullptr);
        _mm_setcsr(mxcsr & ~FP_FLAGS_ALL);
    }
    ~Trap_state() { restore(); }
};

// Set when the run is ended on purpose through the failure path (FINAL TIME
// keeps ahead of TIME, TIME STEP not positive, too many steps): no value
// failed, and the stop's own message has said why.
bool stop_stated = false;

// The loop under the recovery point. Nothing in this frame or below it
// owns a destructor. *failed is 1 after a floating-point failure, *where
// then tells where it came.
int guarded_sim(int mode, int *failed, Failure_point *where) {
    stop_stated = false;
    volatile int result = 0;
    *failed = 0;
    ERRV.flt_armed = 1;
    if (sigsetjmp(ERRV.flt_jmp, 1) == 0) {
        if (mode == 3) {
            _sim('O');
            result = 0;
        } else {
            result = _sim('R');
        }
    } else {
        *failed = 1;
        *where = Failure_point{GV.sim_phase, SS.computing_rates != 0};
    }
    ERRV.flt_armed = 0;
    return result;
}

// One unsaved simulation of kind 'O' or 'S' under the recovery point.
int guarded_kind(int kind, int *failed) {
    volatile int result = 0;
    *failed = 0;
    ERRV.flt_armed = 1;
    if (sigsetjmp(ERRV.flt_jmp, 1) == 0)
        result = _sim(kind);
    else
        *failed = 1;
    ERRV.flt_armed = 0;
    return result;
}

// The variable named by a failure: the series being advanced, else the
// element being computed.
int failing_offset() {
    if (GV.cur_exog && GV.values) {
        float *value = *(float **)GV.cur_exog;
        if (value >= GV.values && value < GV.values + SS.n_values) return (int)(value - GV.values);
    }
    return GV.cur_var_offset;
}

// The values up to a failure stay. save_row_first makes GV.values the row
// of the failure's TIME when the run has not saved that time yet (NA for
// what was not computed for it; a stop that its own message explained,
// where no value failed, leaves them whole), turns what is not finite into
// NA, and tells whether the row is still to be saved: save_failure_row
// saves it.
bool save_row_first(const Failure_point &where, bool stated) {
    const bool row = !failure_row_saved(GV.time);
    if (row && !stated) failure_row_values(where);
    for (uint32_t i = 0; i < SS.n_values; i++)
        if (!isfinite(GV.values[i])) GV.values[i] = NA;
    return row;
}

void save_failure_row(bool row) {
    if (row) hold_save(1);
    // A payoff the run was computing has no value; a run without one has
    // none to give (0, as any run without a payoff).
    GV.last_payoff = GV.payoff_def ? (double)NA : 0.0;
}

void report_failure(const Failure_point &where) {
    Block_slot st = (Block_slot)GV.model;
    const bool stated = stop_stated;
    GV.sim_phase = 4;
    if (GV.run_kind == 5 || GV.run_kind == 6) {
        GV.livetune_end = NA;
        GV.run_kind = 1;
        GV.running = 0;
        v_error(5, "%s", fsid2str(MSG_LIVE_FAILED));
    }
    if (SS.kal_init) {
        v_error(5, "%s", fsid2str(MSG_KALMAN_INIT_FAILED));
        SS.kal_init = 0;
    }
    if (stop_stated) {
        stop_stated = false;
    } else if (GV.cur_var_offset == 0) {
        v_error(5, fsid2str(MSG_FLT_INTEGRATION), find_integ_position(), (double)GV.time);
    } else {
        // The failing variable by name; one that cannot be named is not
        // guessed at.
        _in_equation();
        int offset = failing_offset();
        const char *name = st && offset >= 0 ? _off2name(st, (uint32_t)offset) : nullptr;
        if (name && *name && strcmp(name, "?") != 0)
            v_error(5, fsid2str(MSG_FLT_VARIABLE), name, (double)GV.time);
    }
    v_error(0, "%s", fsid2str(MSG_FLT_KEPT));
    GV.livetune_end = NA;
    const bool row = save_row_first(where, stated);
    v_error(8, fsid2str(MSG_FLT_STOPPED), (double)GV.time);
    save_failure_row(row);
}

}  // namespace

int simulate_guarded(int kind, int *failed) {
    Trap_state trap;
    trap.arm();
    GV.sim_phase = 5;
    GV.cur_exog = nullptr;
    int result = guarded_kind(kind, failed);
    GV.sim_phase = 4;
    trap.restore();
    return result;
}

int hold_save_masked(int forced) {
    const unsigned mxcsr = _mm_getcsr();
    _mm_setcsr(mxcsr | FP_MASK_ALL);
    int r = hold_save(forced);
    _mm_setcsr(mxcsr);
    return r;
}

void flt_err(int) {
    v_fpclear();
    v_fpmask();
    if (ERRV.flt_armed) siglongjmp(ERRV.flt_jmp, 255);
}

void end_run_stated() {
    stop_stated = ERRV.flt_armed != 0;
    flt_err(0);
}

namespace {
thread_local float Failed_at = NA;
}  // namespace

float run_failed_at() { return Failed_at; }

int simulate_single_run(int mode, const char *run_name, const char *sens_file) {
    Failed_at = NA;
    const char *file_name = run_name ? _set_name_ending(run_name, 0, 0) : nullptr;
    if (EV.stream_results) {
        GV.stream_run = write_save_start(file_name, sens_file, 0);
        if (GV.stream_run < 0) return -1;
    }
    // Step reports need a payoff; the payoff's owner writes them.
    if (SS.step_reports && !GV.payoff_def) SS.step_reports = 0;
    if (!GV.run_pool) GV.run_pool = _blk_start(0);
    run_stop_forget();
    GV.livetune_run = run_name ? _blk_alloc_strcpy(GV.run_pool, run_name) : nullptr;

    int failed = 0;
    Failure_point where{};
    int result;
    {
        Trap_state trap;
        trap.arm();
        ext_simulation_setup(0);
        GV.sim_phase = 5;
        GV.cur_exog = nullptr;
        result = guarded_sim(mode, &failed, &where);
        GV.sim_phase = 4;
        trap.restore();
        ext_simulation_shutdown(0);
        // A live re-run marks where it failed in the sketch's status bar (an
        // in-memory re-run only there; one written as a run also makes the
        // variable the workbench variable) and clears the mark once it runs.
        // Its failure is no error: the results up to it stand (and are
        // written) and live tuning goes on with the next change.
        if (GV.running == 2) {
            if (failed) mark_statusbar_flterr(mode == 3 ? 1 : 2);
            else if (SS.flt_err_shown) mark_statusbar_flterr(0);
        }
        if (failed && GV.running == 2) {
            GV.sim_phase = 4;
            const bool stated = stop_stated;
            stop_stated = false;
            const bool row = save_row_first(where, stated);
            save_failure_row(mode != 3 && row);
            result = 1;
        } else if (failed) {
            report_failure(where);
            result = 0;
        }
    }
    const float failed_at = failed && GV.running != 2 ? GV.time : NA;
    _ran_clean(1);

    if (mode <= 2) {
        if (GV.game_state == 0 && GV.last_payoff != 0.0 && GV.last_payoff != (double)NA) {
            progress(MSG_PAYOFF_PROGRESS, GV.last_payoff);
            v_error(0, fsid2str(MSG_PAYOFF_VALUE), GV.last_payoff);
        }
        if (result >= 0) {
            int fid = write_save(file_name, EV.stream_results ? nullptr : SS.save_head, sens_file);
            if (fid < 0) result = -1;  // the run file was not written (the writer said why)
            else if (!sens_file) Failed_at = failed_at;
            if (SS.step_reports && run_hooks.pay_report) run_hooks.pay_report(run_name);
            if (sens_file && fid >= 0) {
                free_save_handles();
                int complete = 1;
                if (run_hooks.do_sensitivity_tests) complete = run_hooks.do_sensitivity_tests(fid, sens_file);
                else _v_close(fid);
                // The file takes the run's name only with its simulations.
                if (!write_save_commit(complete)) result = -1;
            }
        }
    }
    // A streamed run that was not completed leaves the old file in place.
    if (EV.stream_results && GV.stream_run >= 0) write_save_abandon();
    if (GV.game_state == 2 && GV.time_plus_half > GV.final_time) GV.game_state = 3;
    return result;
}

// ------------------------------------------------------------ the time loop
namespace {

// The initial consistency check (TimeSlop): the state after the TIME STEP
// section, against the TIME STEP and auxiliary sections run once more. The
// draws are put back first, so the check changes no result.
void initial_consistency_check(const Random_snapshot *draws) {
    const uint32_t n = SS.n_values;
    SS.init_check_copy = (float *)_handle_alloc((n ? n : 1) * (uint32_t)sizeof(float));
    memcpy(SS.init_check_copy, GV.values, n * sizeof(float));
    random_snapshot_restore(draws);
    _comp_tstep();
    _comp_aux();
    const float abs_tol = EV.time_slop[1], rel_tol = EV.time_slop[2];
    bool any = false;
    Block_slot st = (Block_slot)GV.model;
    for (uint32_t i = 0; i < n; i++) {
        const float before = SS.init_check_copy[i], after = GV.values[i];
        if (value_is_na(before)) continue;
        const double d = fabs((double)before - (double)after);
        bool pass = (!value_is_na(abs_tol) && __builtin_islessequal(d, (double)abs_tol)) ||
                    (!value_is_na(rel_tol) && __builtin_islessequal(d, fabs((double)before) * rel_tol));
        if (pass || EV.quiet_level != 0) continue;
        if (!any) v_error(3, "%s", fsid2str(MSG_TIMESLOP_FAILED));
        any = true;
        v_error(3, fsid2str(MSG_TIMESLOP_VALUE), _off2name(st, i), (double)before, (double)after);
    }
    _handle_free(SS.init_check_copy);
    SS.init_check_copy = nullptr;
}

void read_controls() {
    if (SS.time_step_var) GV.time_step = *SS.time_step_var;
    if (SS.final_time_var) GV.final_time = *SS.final_time_var;
    if (SS.saveper_var) GV.saveper = *SS.saveper_var;
    set_half_times();
}

// A run must be able to end: TIME STEP positive and finite, the times
// finite, the steps to FINAL TIME countable in the save-time counter, and
// TIME STEP large enough to move TIME anywhere between the two ends (in
// float arithmetic). False, with the message saying why, when it cannot.
bool run_can_end() {
    const float step = GV.time_step, from = GV.time, to = GV.final_time;
    const float *initial = SS.initial_time_var;
    // NA is the missing value: an INITIAL TIME made from Time (which it
    // starts) has none.
    auto usable = [](float x) { return isfinite(x) && !value_is_na(x); };
    if (!usable(step) || !isfinite(from) || !usable(to) || (initial && !usable(*initial))) {
        v_error(5, "%s", fsid2str(MSG_TIME_NOT_FINITE));
        return false;
    }
    if (step <= 0.0f) {
        v_error(5, "%s", fsid2str(MSG_TIME_STEP_NOT_POSITIVE));
        return false;
    }
    const double steps = ((double)to - (double)from) / (double)step;
    const float far = fabsf(from) > fabsf(to) ? fabsf(from) : fabsf(to);
    if (steps >= SIM_STEP_COUNT_LIMIT || (to > from && far + step == far)) {
        v_error(5, fsid2str(MSG_TOO_MANY_STEPS), steps);
        return false;
    }
    return true;
}

// The check runs when the absolute or the relative tolerance of the
// TimeSlop option is set (neither NA nor 0).
bool check_consistency() {
    auto set = [](float x) { return !value_is_na(x) && x != 0.0f; };
    return set(EV.time_slop[1]) || set(EV.time_slop[2]);
}

}  // namespace

long sim_step_limit = 0;

namespace {

// FINAL TIME given by an equation that keeps it ahead of TIME (Time + 10)
// is never reached: a run that comes no nearer to it in a million steps
// is ended.
constexpr long FINAL_TIME_STALL_STEPS = 1000000;
constexpr int MSG_FINAL_TIME_RECEDES = 1137;

}  // namespace

int _sim(int kind) {
    const signed char quiet = EV.quiet_level;
    GV.livetune_runs[0] = 0;
    GV.cur_var_offset = 1;
    SS.computing_rates = 0;
    const uint32_t n = SS.n_values;
    const uint8_t *kinds = loop_slot_kinds();
    const bool in_game = GV.game_state == 2;

    // The starting state.
    if (GV.resuming && GV.mod_values && kinds)
        for (uint32_t i = 0; i < n; i++)
            if (reset_kind(kinds[i])) GV.values[i] = GV.mod_values[i];
    const int first_run = (kind == 'R' && (GV.running == 0 || GV.livetune_run)) ? 2 : 0;
    if (first_run && kinds) {
        if (EV.stream_results) {
            if (!in_game)
                for (uint32_t i = 0; i < n; i++)
                    if (reset_kind(kinds[i])) GV.values[i] = NA;
        } else if (GV.prev_values) {
            if (in_game || GV.resuming) {
                for (uint32_t i = 0; i < n; i++) GV.prev_values[i] = reset_kind(kinds[i]) ? NA : GV.values[i];
            } else {
                for (uint32_t i = 0; i < n; i++)
                    if (reset_kind(kinds[i])) GV.values[i] = NA;
                memcpy(GV.prev_values, GV.values, n * sizeof(float));
            }
        }
        if (!in_game) override_reset_rows(GV.values, EV.stream_results ? nullptr : GV.prev_values);
    }
    if (!in_game) {
        if (!GV.resuming) _init_time();
        if (GV.game_state != 2) _ran_reset(0);
    }
    GV.initial_time = GV.time = SS.time_var ? *SS.time_var : GV.values[0];

    if (kind == 'R') {
        if (!in_game && !GV.running) GV.wip_run = 1;
        progress(MSG_SIM_STARTS, (double)GV.time);
        if (GV.stop_request) {
            GV.stop_request = 0;
            EV.quiet_level = quiet;
            return -1;
        }
    }

    // The data series start again.
    GV.exog_step = 0;
    for (ExogSeries *e = (ExogSeries *)GV.exog_list; e; e = e->next) {
        e->index = -1;
        e->gap_state = 0;
        e->point_time = GV.time;
        e->slope = 0;
        int slot = e->value && GV.values ? (int)(e->value - GV.values) : -1;
        bool held = GV.override_mode && GV.override_flags && slot >= 0 && GV.override_flags[slot];
        if (!held && e->value) *e->value = (e->mode & 3) == 3 || !e->data ? NA : e->data[0];
    }

    if (!in_game && !GV.resuming) {
        GV.time_minus_half = GV.time_plus_half = GV.time;
        comp_exog();
        _init_tstep();
    }
    GV.time_step = SS.time_step_var ? *SS.time_step_var : GV.time_step;
    set_half_times();
    comp_exog();

    if (GV.resuming) {
        if (run_hooks.restore_held_delays) run_hooks.restore_held_delays();
        _comp_reinit();
    } else if (!in_game) {
        _comp_init();
        // Initial equations do not hold overridden elements: put them back.
        if (GV.override_mode && run_hooks.comp_fs_override) run_hooks.comp_fs_override(2);
    }

    // A live run of a million steps or more is refused.
    if (GV.running && (double)GV.time_step * 1000000.0 <= (double)GV.final_time - (double)GV.initial_time) {
        if (GV.running == 1) {
            GV.running = 0;
            v_error(5, "%s", fsid2str(MSG_LIVE_TOO_LONG));
            v_error(1, "%s", fsid2str(MSG_LIVE_TOO_LONG_NOTE));
            GV.running = 1;
            end_run_stated();
        }
        flt_err(0);
    }
    GV.last_payoff = 0.0;

    const int method = GV.integ_method;
    if (method == INTEG_DIFFERENCE && kind == 'R' && GV.saveper != 0.0f) {
        int r = hold_save_masked(0);
        if (r) {
            EV.quiet_level = quiet;
            return r;
        }
    }
    if (method != INTEG_EULER && method != INTEG_DIFFERENCE) _random_sim_record();
    const bool consistency = kind == 'R' && !EV.stream_results && GV.game_state == 0 && !GV.running &&
                             check_consistency();
    Random_snapshot *draws = consistency ? random_snapshot_take() : nullptr;
    _comp_tstep();
    if (consistency)
        initial_consistency_check(draws);
    else
        _comp_aux();
    read_controls();
    if (!in_game && !run_can_end()) {
        EV.quiet_level = quiet;
        return -1;
    }
    const float *ptest = _mdl_var("PTEST START TIME");
    GV.ptest_time = ptest ? *ptest : GV.time + GV.time_step;

    if (run_hooks.hold_payoff) run_hooks.hold_payoff(first_run);
    if (EV.quiet_level == 0) check_var_lims(0);
    if (GV.saveper != 0.0f) {
        if (kind == 'S') {
            if (run_hooks.hold_sens_save) run_hooks.hold_sens_save();
            GV.next_save_time = GV.time + GV.saveper;
        } else if (kind == 'R') {
            if (method != INTEG_DIFFERENCE) {
                int r = hold_save_masked(0);
                if (r) {
                    EV.quiet_level = quiet;
                    return r;
                }
            }
            GV.next_save_time = GV.time + GV.saveper;
        }
    }
    if (GV.running == 1) GV.livetune_start = GV.time;
    GV.sim_phase = 6;

    int r = 0;
    long steps = 0, since_nearer = 0;
    double nearest = (double)GV.final_time - (double)GV.time;
    for (;;) {
        if (GV.game_state != 0 && !(GV.game_state == 2 && GV.game_time > GV.time_plus_half)) break;
        if (!(GV.final_time > GV.time_plus_half)) break;
        if (SS.kalman_run && run_hooks.kalman_predict) run_hooks.kalman_predict();
        if (sim_step_limit > 0 && steps >= sim_step_limit) break;
        // FINAL TIME and TIME STEP may change during the run: one that
        // would need more steps than can be counted, or stops TIME, ends it.
        if (++steps > (long)SIM_STEP_COUNT_LIMIT) {
            v_error(5, fsid2str(MSG_TOO_MANY_STEPS), (double)steps);
            end_run_stated();
        }
        const float before = GV.time;
        _comp_delay();
        r = integrate_ahead(kind);
        if (!(GV.time != before) && GV.game_state == 0) {
            v_error(5, fsid2str(MSG_TOO_MANY_STEPS), SIM_STEP_COUNT_LIMIT);
            end_run_stated();
        }
        if (SS.final_time_var) GV.final_time = *SS.final_time_var;
        if (SS.saveper_var) GV.saveper = *SS.saveper_var;
        const double left = (double)GV.final_time - (double)GV.time;
        if (left < nearest) {
            nearest = left;
            since_nearer = 0;
        } else if (GV.game_state == 0 && ++since_nearer >= FINAL_TIME_STALL_STEPS) {
            v_error(5, fsid2str(MSG_FINAL_TIME_RECEDES), (double)GV.time);
            end_run_stated();
        }
        if (run_hooks.hold_payoff) run_hooks.hold_payoff(first_run);
        if (EV.quiet_level == 0 && !GV.running) check_var_lims(1);
        if (method == INTEG_DIFFERENCE && kind == 'R' && r) break;
        if (GV.saveper != 0.0f && GV.time_plus_half > GV.next_save_time) {
            if (kind == 'S') {
                if (run_hooks.hold_sens_save) run_hooks.hold_sens_save();
                GV.next_save_time = GV.time + GV.saveper;
            } else if (kind == 'R') {
                if (method != INTEG_DIFFERENCE) {
                    r = hold_save_masked(0);
                    if (r) break;
                }
                GV.next_save_time = GV.time + GV.saveper;
            }
        }
    }
    GV.sim_phase = 4;
    EV.quiet_level = quiet;
    return r;
}
