// The analyses a run calls: the sensitivity control file, the saves and
// the simulations of a sensitivity run, and the optimiser, whose every
// evaluation is one unsaved payoff run of the model.
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "analysis/optimize.h"
#include "analysis/plausitest.h"
#include "analysis/sensitivity.h"
#include "engine/engine.h"
#include "runtime/errors.h"

namespace {

// The last search's best payoff and point, kept past the run's end.
struct Optimum {
    double payoff = NA_DOUBLE;
    std::vector<std::pair<std::string, double>> point;
};
Optimum last_optimum;

// One payoff run with the values now in the model: the payoff the run
// accumulated, or a failure after a floating-point fault.
double model_payoff(void *, int *failed) {
    const signed char quiet = EV.quiet_level;
    EV.quiet_level = 1;
    simulate_guarded('O', failed);
    _ran_clean(1);
    EV.quiet_level = quiet;
    return *failed ? NA_DOUBLE : GV.last_payoff;
}

// The control file's bad lines are reported and passed over: only a file
// that yields no sensitivity header fails the run's set-up.
int read_sens_list_hook(const char *path, uint8_t *save_types) {
    const int errors_before = GV.msg_count[5];
    int varied = read_sens_list(path, save_types);
    if (GV.sens_list) GV.msg_count[5] = errors_before;
    return varied;
}

int setup_opt_hook(const char *control, int) { return setup_opt(control && *control ? control : nullptr); }

int run_opt_hook(const char *control) {
    set_payoff_function(model_payoff, nullptr, true);
    // The payoff of the starting point, which the genetic search begins from.
    int failed = 0;
    if (OV.method == METHOD_GENETIC) GV.last_payoff = model_payoff(nullptr, &failed);
    int result = run_opt(control);
    set_payoff_function(nullptr, nullptr);
    last_optimum = Optimum{};
    last_optimum.payoff = OV.best_payoff;
    for (SearchParam *p = OV.search_list; p; p = p->next) last_optimum.point.push_back({p->name, (double)p->value});
    return result;
}

}  // namespace

void analysis_install() {
    Run_hooks &h = run_hooks;
    if (!h.read_sens_list) h.read_sens_list = read_sens_list_hook;
    if (!h.hold_sens_save) h.hold_sens_save = hold_sens_save;
    if (!h.do_sensitivity_tests) h.do_sensitivity_tests = do_sensitivity_tests;
    if (!h.setup_opt) h.setup_opt = setup_opt_hook;
    if (!h.run_opt) h.run_opt = run_opt_hook;
    ptest_install();
}

void print_optimum(FILE *out) {
    if (last_optimum.payoff == NA_DOUBLE)
        fprintf(out, "best payoff NA\n");
    else
        fprintf(out, "best payoff %.9g\n", last_optimum.payoff);
    for (auto &p : last_optimum.point) fprintf(out, "%s = %.9g\n", p.first.c_str(), p.second);
}
