// Forked simulations: the workers' number and their quiet set-up.
#include "analysis/forked_runs.h"

#include <time.h>

#include "engine/engine.h"
#include "engine/run_results.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/forked_jobs.h"
#include "runtime/globals.h"

namespace {

void no_display(int, const char *, const char *) {}

// Below these a forked run took longer than one core on the bundled model.
constexpr double MIN_MS_EACH = 0.2, MIN_MS_LEFT = 100;
// A result is handed back through a pipe and copied on the way, and the
// worker's pages for it are fresh ones: about a millisecond a megabyte.
// With 12 MB records, simulations of 30 ms ran slower forked on eight
// cores than on one, those of 60 ms a little faster.
constexpr double MIN_MS_PER_RESULT_MB = 4;
double limit_scale = 1;

}  // namespace

int simulation_workers(long long jobs) {
    if (jobs < 2 || EV.ext_lib || EV.sim_lib) return 1;
    const int cores = usable_cores();
    return jobs < cores ? (int)jobs : cores;
}

void quiet_forked_worker() {
    set_message_sink(no_display);
    GV.no_err_file = 1;
    GV.opt_log_file = nullptr;  // the caller's stream: left open, never written here
    GV.stop_request = 0;
    run_hooks.work_in_progress = nullptr;
    run_hooks.set_status_text = nullptr;
    run_hooks.set_workbench_variable = nullptr;
    run_results_hooks.work_in_progress = nullptr;
    run_results_hooks.ask_yes_no_cancel = nullptr;
    model_hooks.ask_yes_or_no = nullptr;
}

long long messages_counted() {
    long long n = 0;
    for (const auto &c : GV.msg_count) n += c.load();
    return n;
}

bool side_by_side_pays(double ms_each, long long left, uint64_t result_bytes) {
    const double result_ms = MIN_MS_PER_RESULT_MB * (double)result_bytes / (1 << 20);
    return left >= 2 && ms_each >= MIN_MS_EACH * limit_scale && ms_each >= result_ms * limit_scale &&
           ms_each * (double)left >= MIN_MS_LEFT * limit_scale;
}

void set_side_by_side_limits(double scale) { limit_scale = scale; }

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000 + (double)t.tv_nsec / 1e6;
}
