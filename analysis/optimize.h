// Optimisation: the control file (setup_opt), the evaluation of one point
// (osim, through a payoff call-back that the driver sets: a model run, or
// a plain function in tests), the bookkeeping of the best payoff and the
// searches: Powell's direction set with its multiple starts, the genetic
// search, the trust and the coordinate searches. Every search minimises
// the negated payoff f = -payoff; the best payoff and the parameter values
// where it was found are recorded in OV.best_payoff and SearchParam.value.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "analysis/opt_options.h"

// Numbered messages (level 5 unless said): 912 a parameter line names no
// constant, 913 "%s" the control file cannot be opened, 914 unknown
// optimizer, 915 the seed is no number, 916 unknown option, 917 (3)
// tracing is off with multiple starts, 920 (0) no search parameter,
// 923 (0) the first failed payoff simulation, 926 (0) the simulation
// limit of a start is reached, 927 the question whether a stopped search
// keeps its best point, 866 (0) a Powell pass reached its
// iteration limit; and of our own 929 a population below 2, 932 a
// parameter of the trust search with a step of 0 ("%s").
enum : int {
    MSG_OPT_NO_CONSTANT = 912, MSG_OPT_OPEN = 913, MSG_OPT_BAD_METHOD = 914, MSG_OPT_BAD_SEED = 915,
    MSG_OPT_BAD_KEY = 916, MSG_OPT_TRACE_MULTIPLE = 917, MSG_OPT_NOTHING = 920, MSG_OPT_FIRST_FAILURE = 923,
    MSG_OPT_BUDGET = 926, MSG_OPT_STOP_QUESTION = 927, MSG_OPT_ITERATIONS = 866, MSG_OPT_POPULATION = 929, MSG_OPT_ZERO_STEP = 932,
};

// ------------------------------------------------------------ control file
// Resets OV (set_powell_defaults), GA_OV and TR_OV, reads the control file
// (null: none) and returns the number of search parameters, or -1 when the
// file cannot be opened or names none (unless the sensitivity kind is ALL
// CONSTANTS). Parameters point into GV.values of the current model GV.model.
int setup_opt(const char *path);
void set_powell_defaults();
// set_powell_defaults and the defaults of GA_OV and TR_OV.
void set_search_defaults();

// ------------------------------------------------------------ driver
// Seeds the optimiser's random stream (list 1) with OV.sens_seed and the
// generator of OV.random_kind; run_opt does it before the search.
void seed_optimizer_stream();
// Runs the search of OV.method (or the starts, or only the sensitivity)
// and the sensitivity of the optimum; writes the result file. 0 when the
// search was abandoned (OV.stop 2), else 1. The run name of the side files
// is set first (set_opt_run_name).
int run_opt(const char *control);
// Prints the best payoff and point of the last search run through the
// engine ("best payoff P", then one "NAME = VALUE" line per parameter).
void print_optimum(FILE *out);
// Writes the result file "<run>.out" from the control file's option lines
// and the recorded values: mode 1 at the start of a search (the old one
// becomes "<run>.2out", the log "<run>.log" opens), -1 at its end (the log
// closes), 0 for the periodic rewrite. 0 when it cannot be written.
int opt_out(const char *control, int mode);

// ------------------------------------------------------------ evaluation
// The payoff of the point now in the search parameters' value slots;
// *failed set when the evaluation failed (a floating-point fault of the
// run): its payoff is then NA, the worst of all.
typedef double (*Payoff_function)(void *context, int *failed);
// side_by_side: the evaluation is a simulation of the model, which forked
// workers can make as well (the starts of a multiple-start search).
void set_payoff_function(Payoff_function function, void *context, bool side_by_side = false);
Payoff_function get_payoff_function(void **context, bool *side_by_side);
// One payoff evaluation of the current values: minus the payoff (minus NA,
// +1.298074e33, after a failure), or 0.0 without evaluating when the
// start's simulation limit is reached or a stop is asked for.
double osim(const double *direction);
// A progress line of the search (code -1 first line, -2 second) through
// the engine's progress hook; nothing without one.
void opt_progress(int code, const std::string &text);
// Books one evaluation: counts, the best payoff and its point.
void record_payoff_info(double payoff, const double *direction);
// A progress block at level 0 (when OV.output_level is nonzero).
void write_opt_inf(const char *title, const double *point, const double *direction, double payoff, int recorded);

// An interrupt (SIGINT) during a search asks it to stop (GV.stop_request,
// looked at before the next evaluation); the scope puts the previous
// handler back.
void cnt_err(int signal_number);
class Interrupt_scope {
public:
    Interrupt_scope();
    ~Interrupt_scope();
    Interrupt_scope(const Interrupt_scope &) = delete;
    Interrupt_scope &operator=(const Interrupt_scope &) = delete;

private:
    void (*previous_)(int);
};

// The search list as a vector, in list order.
std::vector<SearchParam *> search_params();
// Puts a point into the model values (as floats).
void set_point(const std::vector<SearchParam *> &params, const double *x);
// The value clamped into the parameter's given bounds.
double clamp_to_bounds(const SearchParam *p, double v);

// ------------------------------------------------------------ searches
// The Powell driver with its starts (multiple-start modes of OV.multiple);
// returns OV.best_payoff.
double powcall();
// Step scales from the start values p0.
void powell_scales(const std::vector<SearchParam *> &params, const double *p0);
// One Powell search from p (negated payoff f, already evaluated); p ends
// at the last point reached; returns its negated payoff.
double powell_search(double *p, double f);
// The line search along d from p: true when it moved (p, d, *f updated).
bool linmin(double *p, double *d, double *f, double ts);
// Step limits along d from the bounds.
void minmax(const double *p, const double *d, bool *has_back, double *back, bool *has_fwd, double *fwd);
// The line tolerance in units of the step along d.
double line_tolerance(const double *d, double ts);

// The genetic search; start_payoff is the payoff of the current values.
// Returns OV.best_payoff, or NA when it cannot run.
double run_ga_optimizer(double start_payoff);
// The trust search: gradient descent with repellers; the best payoff.
double trustopt();
// The coordinate search with absolute steps 1, 0.1, 0.01; minus the f of
// the last accepted point.
double otheropt();

// The sensitivity of the optimum of kind OV.sens_kind into the side file
// "sensitive.tab" (and, for all constants, "sortsens.tab"); the search
// parameters end at their recorded values.
void sensitivity();
// The all-constants part: its lines into out, then "sortsens.tab".
void sens_all(FILE *out);

// Multiple starts: a random point (not for the first start), the next
// grid point (0 when the grid is exhausted).
void setup_rand(double *p);
int setup_grid(double *p);
// A random value over a parameter's bounds from the deviate u in [0, 1):
// uniform between two bounds, spread beyond one bound, or over all reals.
double random_parameter_value(const SearchParam *s, double u);

// Caps that keep every loop finite.
constexpr int LINE_BRACKET_STEPS = 100;   // bracketing steps of one line search
constexpr int BRENT_ITERATIONS = 100;
constexpr int TRUST_DESCENT_STEPS = 3000;
constexpr int TRUST_REPELLERS = 5000;
constexpr int COORDINATE_STEPS = 100000;  // steps of the coordinate search in one direction
constexpr int RANDOM_STARTS_LIMIT = 1000;  // RANDOM and RRANDOM starts when the control file sets none
