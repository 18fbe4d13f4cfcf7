// The sensitivity of the optimum, written to the side file
// "sensitive.tab": how far each search parameter can move before the
// payoff drops by an amount (or a percentage), the payoff change when each
// parameter (or every constant of the model) moves by a percentage, the
// latter also sorted by the size of the change into "sortsens.tab".
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/checked_text.h"
#include "analysis/optimize.h"
#include "analysis/side_files.h"
#include "model/analysis/analysis.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/utf8.h"

namespace {

// Probes the payoff around the recorded optimum by writing trial values straight into the model's
// value slots and calling osim. sensitivity() opens the side file and picks one branch by
// OV.sens_kind; each branch puts a slot's old value back before it turns to the next parameter or
// constant. osim returns the negated payoff, so the code compares f with a negated threshold or
// forms -f - best for a change. OV.best_payoff is the base of every table and has to be recorded
// beforehand. sens_all also keeps its changes in memory for the second, sorted file.
constexpr int THRESHOLD_STEPS = 200;   // doublings, halvings and regula falsi steps of one side
constexpr double NA_MAGNITUDE = 1.298074e33;

// Shared by both sides of a parameter, so that the distance found below the optimum can start the
// search above it. A point is inside while its f is less than target.
struct Threshold {
    double best;
    double target;      // the threshold in negated-payoff units
    double last = 1.0;  // the distance found last (its sign: the side)
};

// The negated payoff with the parameter at value.
double evaluate_at(float *slot, double value) {
    *slot = (float)value;
    // A failed simulation gives about +1.3e33, far above an ordinary target, so the threshold
    // search treats that point as outside.
    return osim(nullptr);
}

// One side of one parameter: writes where the payoff crosses the threshold.
void threshold_side(FILE *out, Threshold &T, SearchParam *p, double dx, double limit) {
    // dx, limit, lo and hi are signed distances from v, not values. Negative ones serve the lower
    // side and positive ones the upper side with the same code.
    const double v = p->value;
    auto inside = [&](double f) { return f < T.target; };
    // The optimum needs no simulation: at distance 0 its f is -best.
    double lo = 0, f_lo = -T.best, hi = 0, f_hi = 0, m = 0;
    bool outside_found = false;
    for (int step = 0; step < THRESHOLD_STEPS; step++) {
        // The last step is cut to the limit. With dx = 1 and limit = 1000 the trials are 1, 2, 4
        // up to 512, then 1000 instead of 1024.
        m = fabs(limit) < fabs(dx) ? limit : dx;
        double f = evaluate_at(p->value_ptr, v + m);
        if (inside(f)) {
            if (m == limit) {
                // The payoff is still within the threshold at the limit; the star marks a value
                // that is no crossing.
                fprintf(out, "%12.6g *", v + m);
                return;
            }
            lo = m, f_lo = f, dx = 2 * m;
            continue;
        }
        hi = m, f_hi = f;
        outside_found = true;
        break;
    }
    if (!outside_found) {
        fprintf(out, "%12.6g *", v + m);
        return;
    }
    // lo is still 0 when the very first step fell outside. Halving that step looks for a point
    // close to the optimum that is inside and has a simulated f, which then becomes the inner end
    // of the bracket.
    if (lo == 0) {
        bool found = false;
        for (int h = 0; h < THRESHOLD_STEPS && !found; h++) {
            m /= 2;
            double f = evaluate_at(p->value_ptr, v + m);
            if (inside(f)) lo = m, f_lo = f, found = true;
        }
        // The optimum itself is not inside the threshold: nothing to find.
        if (!found) {
            fprintf(out, "%12.6g *", v);
            return;
        }
    }
    double result = hi;
    for (int step = 0; step < THRESHOLD_STEPS; step++) {
        // Linear interpolation of the crossing: with target 55, f_lo 50 and f_hi 70, t is 0.25.
        // Equal ends would divide by zero, hence the midpoint.
        double t = f_hi == f_lo ? 0.5 : (T.target - f_lo) / (f_hi - f_lo);
        // Keeps each trial away from the ends, so the bracket shrinks by at least a tenth per
        // step. After a failed run f_hi is so large that the raw t would be almost 0 and the
        // search would hardly move.
        t = std::min(0.9, std::max(0.1, t));
        double x = lo + t * (hi - lo);
        double f = evaluate_at(p->value_ptr, v + x);
        if (inside(f))
            lo = x, f_lo = f;
        else
            hi = x, f_hi = f;
        T.last = x;
        // This tolerance is in payoff units, while the one on lo and hi below is in units of the
        // parameter.
        if (fabs(f - T.target) <= 0.001) {
            result = x;
            break;
        }
        if (fabs(lo - hi) <= 1e-6) {
            result = hi;
            T.last = hi;
            break;
        }
    }
    fprintf(out, "%12.6g ", v + result);
}

// Kind 1 takes sens_amount as a payoff difference, otherwise as a percentage of the payoff's size.
// The fabs keeps the threshold below a negative best: with best -50 and 10 percent it is -55, so
// target is 55 and the optimum's f of 50 lies inside.
void threshold_sensitivity(FILE *out, int kind) {
    Threshold T;
    T.best = OV.best_payoff;
    fprintf(out, checked_text(862, "%g", "Best payoff %g\n").c_str(), (double)(float)T.best);
    double threshold = kind == 1 ? T.best - OV.sens_amount : T.best - fabs(T.best) * OV.sens_amount / 100;
    T.target = -threshold;
    fprintf(out, kind == 1 ? ":SENSITIVITY = PAYOFF_VALUE = %g\n" : ":SENSITIVITY = PAYOFF_PERCENT = %g\n",
            (double)OV.sens_amount);
    OV.target_mode = 1;
    for (SearchParam *p : search_params()) {
        float v = p->value;
        if (!(p->min_given && p->min >= v)) {
            // The first step equals the size of the value, so a positive parameter is first tried
            // at 0; a value of 0 has no size to use and steps by 1.
            double dx = v != 0 ? -fabsf(v) : -1.0;
            // Without a lower bound the search ends at 1000 times the first step, which keeps the
            // doubling finite.
            threshold_side(out, T, p, dx, p->min_given ? (double)p->min - v : 1000 * dx);
        } else {
            fprintf(out, "%12.6g *", (double)v);
        }
        fprintf(out, "<= %s = %12.6g <= ", p->name, (double)v);
        if (!(p->max_given && v >= p->max)) {
            // A negative T.last comes from a refined lower side, and its mirror image is the first
            // step upwards. Otherwise the step is the size of the value, or 1 for a value of 0.
            double dx = T.last < 0 ? -T.last : v != 0 ? fabsf(v) : 1.0;
            threshold_side(out, T, p, dx, p->max_given ? (double)p->max - v : 1000 * dx);
        } else {
            fprintf(out, "%12.6g *", (double)v);
        }
        fprintf(out, "\n");
        *p->value_ptr = v;
    }
    OV.target_mode = 0;
}

// The moves of a value by frac: down below up.
void percent_moves(float v, float frac, float *down, float *up) {
    // A value near 0 would hardly move by a percentage, so it moves by frac itself. For -10 and
    // frac 0.1, a is -9 and b is -11; the sign test makes -11 the down value.
    if (fabsf(v) >= 1e-5f) {
        float a = v * (1 - frac), b = v * (1 + frac);
        *down = v >= 0 ? a : b;
        *up = v >= 0 ? b : a;
    } else {
        *down = v - frac;
        *up = v + frac;
    }
}

void parameter_percent(FILE *out) {
    // Copied once, so that both columns of each row are measured from the same payoff.
    double best = OV.best_payoff;
    fprintf(out, ":SENSITIVITY = PARAMETER_PERCENT = %g\n", (double)OV.sens_amount);
    float frac = (float)(OV.sens_amount / 100);
    fprintf(out, checked_text(863, "%g %g", "Change of %g %% (%g)\n").c_str(), (double)OV.sens_amount, (double)frac);
    fprintf(out, "%30s %20s\t%-20g\t%-19g\n\n", "PARAMETER", "", -(double)frac, (double)frac);
    OV.target_mode = 1;
    for (SearchParam *p : search_params()) {
        float v = *p->value_ptr, down, up;
        percent_moves(v, frac, &down, &up);
        // f is the negated payoff, so -f - best is positive where the move improves the payoff and
        // negative where it costs.
        double change_down = -evaluate_at(p->value_ptr, down) - best;
        fprintf(out, "%30s=%-20g\t%-20g\t", p->name, (double)v, change_down);
        double change_up = -evaluate_at(p->value_ptr, up) - best;
        fprintf(out, "%-20g\n", change_up);
        *p->value_ptr = v;
    }
    OV.target_mode = 0;
}

// ------------------------------------------------------------ all constants
struct Change {
    // Index into GV.values; name and current value are looked up from it when a line is printed.
    uint32_t offset;
    float down, up, largest;
    // Set when the simulation failed: the change was then computed from NA and is printed as NA
    // instead of a number.
    bool down_na, up_na;
};

std::string number_text(double v, bool na) {
    char text[64];
    if (na)
        snprintf(text, sizeof text, "%-20s", "NA");
    else
        snprintf(text, sizeof text, "%-20g", v);
    if (EV.xls_options[2]) comma_dot_switch(text);
    return text;
}

std::string plain_number(double v) {
    char text[64];
    snprintf(text, sizeof text, "%g", v);
    if (EV.xls_options[2]) comma_dot_switch(text);
    return text;
}

// Prints the value from the live slot, so the caller must have put the original back before
// calling.
void change_line(FILE *out, Block_slot st, const Change &c) {
    fprintf(out, "%30s=%s\t%s\t%s\n", _off2name(st, c.offset), number_text(GV.values[c.offset], false).c_str(),
            number_text(c.down, c.down_na).c_str(), number_text(c.up, c.up_na).c_str());
}

// Matches the names of the four run time settings, so that perturbed_slots leaves those constants
// alone; a name that is null is skipped.
bool is_control_name(const char *name) {
    for (const char *control : {GGV.time_step_name, GGV.saveper_name, GGV.initial_time_name, GGV.final_time_name})
        if (control && str_nc_nu_cmp(name, control) == 0) return true;
    return false;
}

// The value slots of a symbol that the sweep perturbs.
std::vector<uint32_t> perturbed_slots(Block_slot st, uint32_t s) {
    std::vector<uint32_t> out;
    const Symbol_record *r = symbol_at(st, s);
    bool constant = r->type == SYM_CONSTANT && !is_control_name(symbol_name(st, s));
    // An array symbol of another type may hold constants in some elements only. Those elements are
    // picked one by one by their slot kind, and without a kind table none of them is taken.
    bool mixed = (r->type == SYM_AUX || r->type == SYM_LEVEL || r->type == SYM_INITIAL) && (r->flags & SF_ELEMENTS_DIFFER);
    if (!constant && !mixed) return out;
    const Model_header *hd = model_header(st);
    const uint8_t *kinds = (const uint8_t *)st_words(hd->slot_kinds);
    uint32_t slots = hd->n_level_slots + hd->n_other_slots;
    uint32_t n = symbol_total(st, s);
    for (uint32_t e = 0; e < n; e++) {
        uint32_t o = r->value_off + e;
        if (o >= slots) break;
        if (constant || (kinds && kinds[o] == SYM_CONSTANT)) out.push_back(o);
    }
    return out;
}

}  // namespace

void sens_all(FILE *out) {
    Block_slot st = (Block_slot)GV.model;
    double best = OV.best_payoff;
    float frac = (float)(OV.sens_amount / 100);
    std::string A = plain_number(OV.sens_amount), F = plain_number(frac);
    fprintf(out, checked_text(895, "%s %s", "Change of %s %% (%s)\n").c_str(), A.c_str(), F.c_str());
    fprintf(out, "%30s %20s\t-%-19s\t%-19s\n\n", "PARAMETER", "", F.c_str(), F.c_str());
    // Clears a stop left over from the search, which would otherwise end the loop before its first
    // constant.
    OV.stop = 0;
    Interrupt_scope interrupts;
    std::vector<Change> sorted;
    const uint32_t *index = st ? st_sorted(st) : nullptr;
    uint32_t n_symbols = st ? model_header(st)->n_symbols : 0;
    for (uint32_t k = 0; index && k < n_symbols && !OV.stop; k++) {
        if (!sym_ok(st, index[k])) continue;
        for (uint32_t o : perturbed_slots(st, index[k])) {
            float v = GV.values[o], down, up;
            percent_moves(v, frac, &down, &up);
            Change c{o, 0, 0, 0, false, false};
            GV.values[o] = down;
            double f = osim(nullptr);
            // A stopped osim returns 0.0 without simulating. The flag is read right after the call
            // so that this 0.0 never enters the tables as a change.
            bool stopped = OV.stop;
            c.down_na = OV.sim_failed;
            c.down = (float)(-f - best);
            if (!stopped) {
                GV.values[o] = up;
                f = osim(nullptr);
                stopped = OV.stop;
                c.up_na = OV.sim_failed;
                c.up = (float)(-f - best);
            }
            // Restored before the stop test, so an interrupted sweep leaves no perturbed constant
            // behind, and before change_line, which prints the slot.
            GV.values[o] = v;
            if (stopped) break;
            // A failed run ranks as the largest possible effect, so such constants come first in
            // the sorted file.
            c.largest = std::max(c.down_na ? (float)NA_MAGNITUDE : fabsf(c.down), c.up_na ? (float)NA_MAGNITUDE : fabsf(c.up));
            change_line(out, st, c);
            fflush(out);
            // Keeps the list in descending order; a new entry goes in front of equal ones.
            // Inserting 3 into 5, 3, 1 puts it at the second place.
            auto at = std::find_if(sorted.begin(), sorted.end(), [&](const Change &x) { return !(x.largest > c.largest); });
            sorted.insert(at, c);
        }
    }
    // An interrupted sweep still gets here and writes the constants finished so far.
    Side_file sorted_file("sortsens.tab");
    if (!have_opt_run_name()) return;
    if (!sorted_file.file()) {
        checked_message(5, 898, "the file of sorted sensitivities cannot be written");
        return;
    }
    fprintf(sorted_file.file(), "%s", checked_text(896, "", "Constants sorted by their effect\n").c_str());
    fprintf(sorted_file.file(), checked_text(897, "%s %s", "Change of %s %% (%s)\n").c_str(), A.c_str(), F.c_str());
    fprintf(sorted_file.file(), "%30s %20s\t-%-19s\t%-19s\n\n", "PARAMETER", "", F.c_str(), F.c_str());
    for (const Change &c : sorted) change_line(sorted_file.file(), st, c);
    if (!sorted_file.close()) checked_message(5, 898, "the file of sorted sensitivities cannot be written");
}

void sensitivity() {
    uint8_t trace = OV.trace_level;
    int output = OV.output_level;
    // Silences trace and progress output for the probing simulations; both levels are put back at
    // the end.
    OV.trace_level = 0;
    OV.output_level = 0;
    {
        Side_file file("sensitive.tab");
        if (!have_opt_run_name()) {
            // No run named: nothing to write.
        } else if (!file.file()) {
            checked_message(5, 874, "%s cannot be written", file.path().c_str());
        } else {
            FILE *out = file.file();
            fprintf(out, checked_text(861, "%g", "Payoff at the optimum %g\n").c_str(), (double)(float)OV.best_payoff);
            if (OV.sens_kind == 1 || OV.sens_kind == 2) threshold_sensitivity(out, OV.sens_kind);
            if (OV.sens_kind == 3) parameter_percent(out);
            if (OV.sens_kind == 4) {
                fprintf(out, ":SENSITIVITY = ALL_CONSTANTS = %g\n", (double)OV.sens_amount);
                sens_all(out);
            }
            if (!file.close()) checked_message(5, 874, "%s cannot be written", file.path().c_str());
        }
    }
    OV.trace_level = trace;
    OV.output_level = output;
    // The slots may hold something other than the recorded optimum when the branches finish, so
    // the recorded values are written back last.
    for (SearchParam *p : search_params()) *p->value_ptr = p->value;
}
