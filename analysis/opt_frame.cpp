// The frame around every search: one payoff evaluation (osim) through the
// call-back the driver sets, the simulation limit of a start and the stop
// request, the booking of each evaluation (record_payoff_info: counts, the
// best payoff and the point where it was found) and the progress blocks.
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "analysis/checked_text.h"
#include "analysis/opt_files.h"
#include "analysis/optimize.h"
#include "engine/engine.h"
#include "model/model.h"
#include "runtime/errors.h"

namespace {

// Stands between a search method and the payoff it wants to raise. The trial point is put into the
// model through the value_ptr links, as set_point does, and osim returns the payoff negated, so
// that a method can minimise. osim looks at the budget and the stop request, calls the function
// installed by set_payoff_function and hands the result to record_payoff_info, which keeps the
// best point in the parameters' value fields. A stop is signalled through OV.stop, not through the
// returned number.
Payoff_function payoff_function;
void *payoff_context;
bool payoff_side_by_side;

bool is_na_double(double v) { return v == NA_DOUBLE; }

void parameter_lines(const char *format) {
    for (SearchParam *p = OV.search_list; p; p = p->next) v_error(0, format, p->name, (double)*p->value_ptr);
}

}  // namespace

// Just leaves a flag for the next osim call, so a running evaluation is not cut off. Further
// interrupts are ignored until a handler is set again, as the destructor of Interrupt_scope does.
void cnt_err(int) {
    signal(SIGINT, SIG_IGN);
    GV.stop_request = 1;
}

Interrupt_scope::Interrupt_scope() { previous_ = signal(SIGINT, cnt_err); }
Interrupt_scope::~Interrupt_scope() { signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }

// The context is kept as a bare pointer and must outlive its use. osim does not look at
// side_by_side; it is held for callers of get_payoff_function.
void set_payoff_function(Payoff_function function, void *context, bool side_by_side) {
    payoff_function = function;
    payoff_context = context;
    payoff_side_by_side = side_by_side;
}

Payoff_function get_payoff_function(void **context, bool *side_by_side) {
    *context = payoff_context;
    *side_by_side = payoff_side_by_side;
    return payoff_function;
}

std::vector<SearchParam *> search_params() {
    std::vector<SearchParam *> out;
    for (SearchParam *p = OV.search_list; p; p = p->next) out.push_back(p);
    return out;
}

// The model holds floats, so the values evaluated can differ slightly from the doubles in x, which
// must follow the order of search_params.
void set_point(const std::vector<SearchParam *> &params, const double *x) {
    for (size_t i = 0; i < params.size(); i++) *params[i]->value_ptr = (float)x[i];
}

double clamp_to_bounds(const SearchParam *p, double v) {
    if (p->max_given && v > p->max) return p->max;
    if (p->min_given && v < p->min) return p->min;
    return v;
}

void opt_progress(int code, const std::string &text) {
    if (run_hooks.work_in_progress) run_hooks.work_in_progress(code, text.c_str());
}

double osim(const double *direction) {
    OV.sim_failed = 0;
    if (OV.method != METHOD_GENETIC && run_hooks.work_in_progress) {
        char text[256];
        snprintf(text, sizeof text, checked_text(924, "%d", "Simulation %d").c_str(), OV.sim_count + 1);
        opt_progress(-1, text);
        snprintf(text, sizeof text, checked_text(925, "%g", "Best payoff %g").c_str(), OV.best_payoff);
        opt_progress(-2, text);
    }
    // The count drops before the evaluation: a budget of 3 allows two runs and stops on the third
    // call. Zero or less means no limit.
    if (OV.sim_budget > 0 && --OV.sim_budget == 0) {
        OV.stop = 1;
        checked_message(0, MSG_OPT_BUDGET, "the simulation limit of this start is reached");
        return 0.0;
    }
    if (GV.stop_request) {
        // Yes keeps the best point found, No abandons the search; with no
        // one to ask the answer is yes.
        GV.stop_request = 0;
        std::string question = checked_text(MSG_OPT_STOP_QUESTION, "", "Stop the search and keep the best point found?");
        bool keep = !model_hooks.ask_yes_or_no || model_hooks.ask_yes_or_no(question.c_str());
        OV.stop = keep ? 1 : 2;
        // Like the budget stop, this returns before anything is booked, so the 0.0 is no payoff
        // and callers have to look at OV.stop.
        return 0.0;
    }
    int failed = 0;
    double payoff = payoff_function ? payoff_function(payoff_context, &failed) : NA_DOUBLE;
    if (failed || !payoff_function || isnan(payoff)) {
        OV.sim_failed = 1;
        GV.last_payoff = NA_DOUBLE;
        // Only the first failure is spelled out with its point; later ones are just counted.
        if (!OV.failed_sims) {
            checked_message(0, MSG_OPT_FIRST_FAILURE, "a payoff simulation failed at");
            v_error(0, "------------------");
            parameter_lines(" *%s = %.6g");
            v_error(0, "------------------");
        }
        OV.failed_sims++;
    } else {
        GV.last_payoff = payoff;
    }
    record_payoff_info(GV.last_payoff, direction);
    GV.multi_run = 1;
    return -GV.last_payoff;
}

void record_payoff_info(double p, const double *direction) {
    OV.sim_count++;
    double b = OV.best_payoff;
    // Payoffs are maximised, so a smaller p is worse, unless the best is still NA. A failed run
    // lands here whatever p holds.
    if (OV.sim_failed || (p < b && !is_na_double(b))) {
        if (OV.output_level >= 5) write_opt_inf(checked_text(889, "", "a worse point").c_str(), nullptr, direction, p, 0);
    } else {
        if (OV.target_mode) {
            // The sensitivity of the optimum only reports a better point.
            if (OV.method && p - b > 0.0001 && p - b > 0.0001 * fabs(b)) {
                checked_message(0, 882, "a better payoff %g than %g at", p, b);
                for (SearchParam *s = OV.search_list; s; s = s->next)
                    if (*s->value_ptr != s->value)
                        checked_message(0, 883, "%s = %g (was %g)", s->name, (double)*s->value_ptr, (double)s->value);
                checked_message(0, 884, "an optimisation started from there may find a better optimum");
            }
        } else if (p == b) {
            bool first = true;
            for (SearchParam *s = OV.search_list; s; s = s->next) {
                if (*s->value_ptr == s->value) continue;
                if (first) checked_message(0, 885, "the same payoff %g at other values", p);
                first = false;
                checked_message(0, 886, "%s from %g to %g", s->name, (double)s->value, (double)*s->value_ptr);
                // On a tie the recorded point moves to the newest one, though the best payoff
                // stays the same.
                s->value = *s->value_ptr;
            }
        } else {
            if (OV.output_level > 1 && !is_na_double(b)) checked_message(0, 887, "improved by %g", (double)(float)(p - b));
            OV.best_payoff = p;
            // Arms the countdown to the next rewrite of the result file; improvements while it
            // runs do not restart it.
            if (!OV.rewrite_count) OV.rewrite_count = 1;
            for (SearchParam *s = OV.search_list; s; s = s->next) s->value = *s->value_ptr;
        }
        if (OV.output_level > 1) write_opt_inf(checked_text(888, "", "a better point").c_str(), nullptr, direction, p, 1);
        if (OV.trace_level) write_trace(0, p);
    }
    // Levels 1 to 5 trace points at least as good as the best, level 6 and above trace worse and
    // failed ones as well.
    if (OV.trace_level > 5) write_trace(1, p);
    // The improving call itself takes the count from 1 to 2, so the file is rewritten on the 100th
    // evaluation from there. opt_out resets the count and, when it writes the parameters, also
    // puts the recorded values back into the model, replacing the trial point.
    if (OV.rewrite_count && ++OV.rewrite_count > 100) opt_out(nullptr, 0);
}

void write_opt_inf(const char *title, const double *x, const double *d, double payoff, int recorded) {
    if (!OV.output_level) return;
    if (title && *title) v_error(0, "%s", title);
    int i = 0;
    for (SearchParam *p = OV.search_list; p; p = p->next, i++) {
        // An explicit x wins; otherwise recorded chooses between the best point and the one now in
        // the model, which differ after a worse evaluation.
        double v = x ? x[i] : recorded ? (double)p->value : (double)*p->value_ptr;
        bool starred = OV.method == METHOD_POWELL && d && d[i] != 0;
        v_error(0, starred ? " *%s = %.6g" : "  %s = %.6g", p->name, v);
    }
    checked_message(0, 890, "simulations %d", OV.sim_count);
    if (OV.failed_sims) checked_message(0, 891, "failed simulations %d", OV.failed_sims);
    if (OV.multiple) checked_message(0, 892, "start %d", OV.start_no + 1);
    if (OV.pass_limit > 1) checked_message(0, 893, "pass %d", OV.pass_no);
    checked_message(0, 894, "payoff %g", payoff);
    v_error(0, "---------------------------------");
}
