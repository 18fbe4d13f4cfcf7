// The option records of the optimiser and of the Monte-Carlo sensitivity:
// OV (control-file options, search list, counters and best payoff), GA_OV
// (genetic search), TR_OV (trust search), and the search parameters. One
// global instance of each; the control-file readers fill them and the
// searches read nothing else.
#pragma once

#include <stdint.h>

#include "runtime/globals.h"

struct SearchParam;

struct Optimisation_options {
    double frac_step;       // FRA: default fractional step
    double abs_step;        // ABS: default absolute step
    double abs_scale;       // SCA: multiplier of absolute steps
    double tolerance;       // TOL: tolerance multiplier of the Powell search, at least 1
    int output_level;       // OUT: 0 none .. 5
    int sens_runs;          // Monte-Carlo sensitivity: number of simulations
    int max_iterations;     // MAX: iterations of one Powell pass
    int max_simulations;    // SIM: simulations of one start (only above 10)
    int sim_budget;         // simulations left in the current start (0: no limit)
    int restart_max;        // RES: starts of a multiple-start search (0: no limit)
    int pass_limit;         // PAS: Powell passes per start
    int vector_points;      // VEC: points per sweep
    int multiple;           // MUL: 0 off, 1 RANDOM, 2 RRANDOM, 3 GRID, 4 VECTOR, 5 SVE
    int random_kind;        // RAN: 1 subtractive, 0 linear
    int sens_seed;          // SEE: seed of the optimiser's (or sensitivity's) stream
    int sens_kind;          // SEN: payoff sensitivity kind; sensitivity: sampling type
    float sens_amount;      // amount of the payoff sensitivity
    double best_payoff;     // best payoff so far (NA: none)
    int start_no;           // current start, 0 first
    int failed_sims;        // payoff simulations that ended in a fault
    int search_count;       // records in the search list
    SearchParam *search_list;
    int *direction_order;   // order of the Powell directions (null: list order)
    int sim_count;          // payoff simulations so far
    int pass_no;            // current Powell pass, 1 first
    int method;             // OPT: 0 off, 1 Powell, 2 genetic, 3 other, 4 trust
    uint8_t stop;           // 0 searching, 1 stop and keep, 2 stop and abandon
    uint8_t sim_failed;     // the last payoff simulation failed
    uint8_t too_many_iters; // the last Powell pass ended at its iteration limit
    uint8_t trace_level;    // TRA
    uint8_t target_mode;    // set while the sensitivity of the optimum searches
    uint8_t rewrite_count;  // simulations since the last improvement (0: none pending)
    uint8_t sens_show_messages;  // sensitivity: the simulations' messages are shown
};

enum : int { SAMPLE_MULTIVARIATE = 0, SAMPLE_UNIVARIATE = 1, SAMPLE_LATIN = 2, SAMPLE_GRID = 3, SAMPLE_FILE = 4 };
enum : int { METHOD_OFF = 0, METHOD_POWELL = 1, METHOD_GENETIC = 2, METHOD_OTHER = 3, METHOD_TRUST = 4 };
enum : int { MULTIPLE_OFF = 0, MULTIPLE_RANDOM = 1, MULTIPLE_RRANDOM = 2, MULTIPLE_GRID = 3, MULTIPLE_VECTOR = 4,
             MULTIPLE_SVE = 5 };

struct Genetic_options {
    double mutation_prob;       // POM
    double mutation_blend;      // BOM
    double weight_memory;       // WTP
    double copy_split;          // worked out by the search
    double fitness_floor;       // working field of the search
    double blend_prob;          // POA
    double worst_drop_prob;     // XPD
    double best_drop_prob;      // NPD
    double survivor_fraction;   // MSF
    int min_survivors;          // worked out by the search
    int population;             // POP
    int generation;             // working field of the search
    int generations;            // MXG
};

struct Trust_options {
    float step_scale;           // SST
};

struct SearchParam {
    float value;            // start value, later the value at the best payoff
    float min;              // lower bound when min_given
    float max;              // upper bound when max_given
    double step;            // as written: a fraction ('F', 'G') or an amount ('A', 'B')
    double scale;           // working step of the Powell search
    float *value_ptr;       // the parameter's slot in the model's values
    char *name;             // full element name
    SearchParam *next;
    uint8_t step_kind;      // 'F', 'G', 'A', 'B'
    uint8_t step_negative;
    uint8_t min_given;
    uint8_t max_given;
};

extern Optimisation_options OV;
extern Genetic_options GA_OV;
extern Trust_options TR_OV;

// NA held as a double: the missing value -2^110.
constexpr double NA_DOUBLE = (double)NA;
