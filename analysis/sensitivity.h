// Monte-Carlo sensitivity: the control file (ending ksc) that names the
// constants a sensitivity run varies and how each is drawn, the varied
// constants (SensParam), the distribution table, the draw of one value,
// the sensitivity header that tells the run writer what each simulation
// keeps, and the rows of a parameter file (sampling type F).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "analysis/opt_options.h"

// Numbered messages of the control file (level 5):
//   1290 "%s" cannot be opened           1291 unknown sampling type
//   1292 "%s" seed unreadable (at its column, the rest of the line)
//   1293 type F without a parameter file 1294 "%s" parameter file cannot be opened
//   1295 "%s" parameter file is empty    1296 "%s" "%s" column is no constant (name, file)
//   1297 "%s" parameter file names no constant
//   1298 "%s" unknown distribution (the text from "(")
//   1299 empty argument                  1300 wrong number of arguments
//   1302 "%d" argument's element count differs (its number)
//   1303 "%d" "%s" "%s" argument does not resolve (number, text, element)
//   1304 "%s" element is not a constant  1305 parameter line without "="
//   1306 no varied constant at all
//   1310 (0) "%g" a simulation failed at that TIME; 1311 a simulation saved
//   another number of times than the base run
// And of our own: 1301 "%u" more saved values than the header's 16-bit
// counts can hold: no header (the sensitivity run is refused); 1313
// "%lld" more simulations (or strata) than can be made; 1314 (3) no
// header: only the base run was made. 1307, 1308 "%d" progress of a
// simulation; 1309 the question whether to stop; 1312 (8) the values could
// not be written.
enum : int {
    MSG_SENS_OPEN = 1290, MSG_SENS_TYPE = 1291, MSG_SENS_SEED = 1292, MSG_SENS_NO_FILE = 1293,
    MSG_SENS_FILE_OPEN = 1294, MSG_SENS_FILE_EMPTY = 1295, MSG_SENS_FILE_COLUMN = 1296,
    MSG_SENS_FILE_NONE = 1297, MSG_SENS_DISTRIBUTION = 1298, MSG_SENS_EMPTY_ARG = 1299,
    MSG_SENS_ARG_COUNT = 1300, MSG_SENS_TOO_MANY_SAVED = 1301, MSG_SENS_ARG_ELEMENTS = 1302,
    MSG_SENS_ARG_UNRESOLVED = 1303, MSG_SENS_NOT_CONSTANT = 1304, MSG_SENS_NO_EQUALS = 1305,
    MSG_SENS_NOTHING = 1306, MSG_SENS_FAILED_AT = 1310, MSG_SENS_SAVE_COUNT = 1311, MSG_SENS_TOO_MANY_RUNS = 1313,
    MSG_SENS_BASE_ONLY = 1314,
};
// Most simulations of one sensitivity run, and most strata per constant.
constexpr long long SENS_RUNS_LIMIT = 100000000;
constexpr int SENS_STRATA_LIMIT = 10000000;

// One row of the distribution table: every distribution's first two
// arguments are MIN and MAX.
struct Dist_desc {
    const char *name;
    const char *labels[4];   // the further arguments' labels: message numbers ("#1277") or texts
    int id;
    int n_args;
    int spare;
};
enum : int {
    DIST_BINOMIAL = 0, DIST_EXPONENTIAL = 1, DIST_GAMMA = 2, DIST_LOOKUP = 3, DIST_NEGATIVE_BINOMIAL = 4,
    DIST_NORMAL = 5, DIST_POISSON = 6, DIST_BETA = 7, DIST_TRIANGULAR = 8, DIST_UNIFORM = 9, DIST_WEIBULL = 10,
    DIST_VECTOR = 11,
};
// Ended by a row without name.
extern const Dist_desc dist_table[];
// The row of a distribution name (case, blanks and underscores ignored), or null.
const Dist_desc *find_distribution(const char *name);

// One varied constant element.
struct SensParam {
    const void *args[6];     // the arguments' values (floats); RANDOM_LOOKUP's third: the lookup record
    SensParam *next;
    uint32_t value_index;    // the constant's slot in GV.values
    float *strata;           // prepared values of latin hypercube and grid sampling
    int position;            // VECTOR step counter or grid position; -1 at the end of a sweep
    int dist_id;             // of dist_table (type F: 0)
    int column;              // type F: the parameter file's column it takes its values from
};

// Reads the control file into OV (sens_runs, sens_kind, sens_seed,
// sens_show_messages) and the SensParam list, marks every varied constant
// '#' in save_types (one byte per value slot) and builds the sensitivity
// header GV.sens_list. Needs the current model GV.model and its values
// GV.values. Returns the number of varied constants (problems are
// messages).
int read_sens_list(const char *path, uint8_t *save_types);
// The head of the varied constants of the last read (null: none).
SensParam *sens_params();
// Type F: the parameter file named by the control file ("" otherwise).
const std::string &sens_parameter_file();
// The number of simulations: the control file's number, or the value of
// its count variable at this moment.
int sens_run_count();

// Builds GV.sens_list from the save types of n values ('#' varied, 1..21 a
// series, 22..24 a single value as the run writer stores them, others not
// saved): false with message
// 1301 when a count does not fit the header's 16 bits (no header then).
bool build_sens_header(const uint8_t *save_types, uint32_t n);

// The next value of a varied constant: a draw from the sensitivity stream
// (list 1, seeded with OV.sens_seed), or the next step of a VECTOR sweep
// (wrap: start over after MAX; else position -1 marks the end).
double get_sens_rval(SensParam *param, int wrap);
// Seeds the sensitivity stream with OV.sens_seed and the generator of
// OV.random_kind.
void reset_sens_stream();

// ------------------------------------------------------------ sampling
// Prepares the values of the simulations (the sensitivity stream seeded
// with OV.sens_seed, the count variable read): the number of simulations
// planned, 0 when none can be made (reported). Type F grows the number
// with every line of the parameter file.
long long sens_start_sampling();
// Gives the varied constants their values for the next simulation; false
// when the simulations are finished.
bool sens_next_values();
long long sens_simulations_planned();
// Type F: the place reached in the parameter file (-1 for other types),
// and, in a forked worker, the file reopened at that place through a
// handle of its own (the one it shares with its caller stays untouched).
long sens_file_position();
void sens_file_reopen(long position);
// Closes the parameter file and drops the strata.
void sens_end_sampling();
// The n stratified values of a varied constant: the midpoints of n equal
// intervals (uniform and VECTOR), else the midpoints of n equal-probability
// strata of a sorted sample of its distribution.
std::vector<float> setup_lhvals(SensParam *param, int n);

// ------------------------------------------------------------ collecting
// Before a simulation: its first save takes the single values.
void sens_begin_simulation();
// At every save time of a sensitivity simulation (mode 'S').
void hold_sens_save();
// After a simulation: its record (single values, then each series' row of
// n_times values); after a failure the rest of each row is NA (message
// 1310); another number of save times than the base run gives 1311.
const std::vector<float> &sens_simulation_record(bool failed);

// Type F: puts the values of one row of the parameter file (tab-separated)
// into the varied constants, each from its own column. The number of
// values set; a field that does not read as a number leaves its constant.
int apply_sens_file_row(const char *line);

// ------------------------------------------------------------ simulations
// After the base run written to the open run file fid (kind 'S'): the
// header, every sensitivity simulation's record, the header again with the
// number made; closes fid. Without a header only the base run stands
// (message 1314).
int do_sensitivity_tests(int fid, const char *sens_file);
// Puts the sensitivity and optimisation services into the run's hooks (a
// hook already set is left as it is).
void analysis_install();
