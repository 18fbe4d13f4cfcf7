// The simulation engine's public interface: the run request, the run set-up
// and its counterpart close_vecs, the simulation of one run and its time
// loop, the integration methods, variable limits and the convergence test
// of simultaneous sets, the random streams and distributions, and the
// control-file token reader with the save-list reader.
//
// A run: _run_model(request, 0) builds the run's arrays, reads its inputs,
// generates the code and calls simulate_single_run, which runs _sim under
// the floating-point recovery point and writes the run data file; then
// close_vecs gives the model its own arrays back. Everything runs on the
// calling thread; only one simulation runs at a time.
//
// Floating-point failures: during a run the invalid-operation,
// division-by-zero and overflow exceptions trap (on the simulation thread
// only). The SIGFPE handler flt_err jumps back to ERRV.flt_jmp; nothing in
// the frames between owns a destructor. The previous handler and the
// thread's MXCSR are put back when the run ends, whichever way it ends.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/globals.h"

// ------------------------------------------------------------ messages
// Numbered messages of the engine (level 5 unless said):
//   1059 "%g"        a simultaneous set did not converge (TIME)
//   1060 (0) "%s"    the save list used
//   1061 "%s"        a time-control variable is missing
//   1074 (3) "%g %s" below its minimum (TIME, name); 1075 above its maximum; 1076 back in range
//   1077 "%g"        auto integration refused to cut the step further (TIME)
//   1078             TIME STEP is 0 or negative
//   1096             TIME STEP, INITIAL TIME or FINAL TIME is not a finite number
//   1079 (3)         the initial consistency check found differences
//   1080 (3) "%s %g %g"  one difference: name, value before, value after
//   1081             text: no level found by find_integ_position
//   1086             progress: the simulation starts at TIME "%g"
//   1087, 1088 (1)   a live run of 1,000,000 steps or more is refused
//   1094             a live re-run failed
//   1095             the Kalman filter failed while initialising
//   1097 "%s %g"     floating-point failure in the integration (level, TIME)
//   1098 "%s %g"     floating-point failure computing a variable (name, TIME)
//   1099 (0)         the results up to the failure are kept
//   1100 (8) "%g"    the simulation stopped at TIME
//   1101, 1102 (0) "%g"  the payoff
//   1103 "%g"        the run's steps (their number) cannot be counted, or
//                    TIME STEP is too small for TIME to advance
//   1104, 1105       a sensitivity run without its lists, or during a game
//   1106             progress: setting the run up
//   1107 "%s"        the game's run file or delay section cannot be read
//   1108 "%s"        the run to resume from cannot be used
//   1109             the changes files failed
//   1110             the data could not be set up
//   1111, 1112 (3) "%s"  a payoff file failed (ordinary runs go on)
//   1113 "%s", 1114  an optimisation or Kalman run without a usable payoff
//   1115             the Kalman settings failed
//   1116             errors in the run's inputs
//   1117 (0)         the optimiser set-up failed
//   1242 "%s"        a save list cannot be opened
//   1243 "%s"        a save-list line names something that cannot be saved
//   1244 "%s"        a save-list line names something unknown
//   1253, 1254       number / truth value expected (control files)
enum : int {
    MSG_SIMULT_NO_CONVERGE = 1059,
    MSG_SAVE_LIST_USED = 1060,
    MSG_NO_TIME_CONTROL = 1061,
    MSG_BELOW_MIN = 1074,
    MSG_ABOVE_MAX = 1075,
    MSG_BACK_IN_RANGE = 1076,
    MSG_RK_STEP_LIMIT = 1077,
    MSG_TIME_STEP_NOT_POSITIVE = 1078,
    MSG_TIMESLOP_FAILED = 1079,
    MSG_TIMESLOP_VALUE = 1080,
    MSG_NO_INTEG_POSITION = 1081,
    MSG_SIM_STARTS = 1086,
    MSG_LIVE_TOO_LONG = 1087,
    MSG_LIVE_TOO_LONG_NOTE = 1088,
    MSG_LIVE_FAILED = 1094,
    MSG_KALMAN_INIT_FAILED = 1095,
    MSG_TIME_NOT_FINITE = 1096,
    MSG_FLT_INTEGRATION = 1097,
    MSG_FLT_VARIABLE = 1098,
    MSG_FLT_KEPT = 1099,
    MSG_FLT_STOPPED = 1100,
    MSG_PAYOFF_PROGRESS = 1101,
    MSG_PAYOFF_VALUE = 1102,
    MSG_TOO_MANY_STEPS = 1103,
    MSG_SENS_NO_LISTS = 1104,
    MSG_SENS_IN_GAME = 1105,
    MSG_SETTING_UP = 1106,
    MSG_GAME_FILE = 1107,
    MSG_RESUME_FAILED = 1108,
    MSG_CHANGES_FAILED = 1109,
    MSG_DATA_FAILED = 1110,
    MSG_PAYOFF_FAILED = 1111,
    MSG_PAYOFF_ERRORS = 1112,
    MSG_PAYOFF_REQUIRED = 1113,
    MSG_PAYOFF_MISSING = 1114,
    MSG_KALMAN_FAILED = 1115,
    MSG_INPUT_ERRORS = 1116,
    MSG_OPT_FAILED = 1117,
    MSG_NO_LIBRARY = 690,
    MSG_SAVE_LIST_OPEN = 1242,
    MSG_SAVE_LIST_NOT_SAVABLE = 1243,
    MSG_SAVE_LIST_UNKNOWN = 1244,
    MSG_NUMBER_EXPECTED = 1253,
    MSG_TRUTH_EXPECTED = 1254,
};

// ------------------------------------------------------------ run request
// Integration methods (GV.integ_method); any other index integrates like
// Euler.
enum : uint8_t {
    INTEG_EULER = 0,
    INTEG_RK4_AUTO = 1,
    INTEG_DIFFERENCE = 2,
    INTEG_RK2_FIXED = 3,
    INTEG_RK2_AUTO = 4,
    INTEG_RK4_FIXED = 5,
};
extern const char *const _Simtype_str[6];

// The options of the next simulation. The record lives only in memory, so
// the names are native text pointers (null = none) rather than word
// indexes; the simulation dialogs and the headless driver fill it.
struct RunRequest {
    const char *run_name;        // run data file name (ending added when missing)
    const char *changes_files;   // comma-separated changes files
    const char *opt_control;     // optimisation control file (with optimise)
    const char *payoff_file;
    const char *resume_run;
    const char *save_list;       // save list of an ordinary run
    const char *data_files;      // comma-separated data files
    const char *sens_control;
    const char *sens_save_list;
    const char *kalman_control;  // the Kalman settings of a filtered run (null: "kalman.prm")
    float resume_time;
    uint8_t optimise;
    int8_t step_report;
    int8_t step_report_count;
    uint8_t resume_continue;
    uint8_t kalman;
    uint8_t use_mod_level;
    uint8_t game_restart;
    uint8_t stream_results;
    uint8_t integ_method;
    uint8_t sensitivity;
    // The caller cleared GV.stop_request when it showed its Stop control: a
    // stop asked for since then is this run's (otherwise a stale request is
    // dropped as the run sets up).
    uint8_t stop_since_shown;
    const char *model_file;      // the model's own file, when the caller knows it (a run never replaces it)
};

// Results of _run_model.
enum : int {
    RUN_DONE = 1,
    RUN_SETUP_FAILED = 7,
    RUN_SIM_FAILED = 50,
};

// ------------------------------------------------------------ run set-up
// Prepares and executes the run of GV.model. mode 0 ordinary runs and game
// turns; 1-3 plausitest runs (no save list; 3 shows no progress).
int _run_model(RunRequest *request, int mode);
// The files a run of the request reads, each named with the ending its
// reader gives a name that has none: the model's file, changes files,
// data files, the run resumed, the payoff and optimisation control files,
// the save lists, the sensitivity control file and the Kalman settings.
// No file the run writes is one of them: the set-up refuses a run whose
// run file or report is one.
std::vector<std::string> run_input_files(const RunRequest *request);
// The files a run writes: its run file and, with reports asked for, the
// payoff report and the prediction errors' files.
std::vector<std::string> run_output_files(const RunRequest *request);
// Ends a run, successful or not, and gives the model its arrays back.
void close_vecs();
// Resets the lookup records' segment caches for the run.
void initialize_tables();

// ------------------------------------------------------------ simulation
// One prepared run: the time loop under the floating-point recovery point,
// then the run data file. 0 after a run that was written (a floating-point
// failure included), the stop code of _sim, or -1 when the streamed file
// cannot be created.
int simulate_single_run(int mode, const char *run_name, const char *sens_file);
// The time loop of a run of kind 'R' (saved), 'O' (not saved) or 'S'
// (sensitivity saves). 0 at FINAL TIME, -1 for a stop before the first
// step, else the result that stopped the loop.
int _sim(int kind);
// Most steps a run may take: the save-time counter must count every save.
constexpr double SIM_STEP_COUNT_LIMIT = 2147483647.0;
// Steps after which a run ends as at FINAL TIME; 0: no limit. Harnesses
// that run hostile models set it.
extern long sim_step_limit;
// One unsaved simulation of kind 'O' (a payoff run of a search) or 'S' (a
// sensitivity simulation) under the floating-point recovery point: the
// result of _sim; *failed 1 after a floating-point failure (not reported:
// the caller books it).
int simulate_guarded(int kind, int *failed);
// The SIGFPE handler of runs; also called directly to abandon a run.
void flt_err(int sig);
// Abandons the run through the same path after a message of its own said
// why it stops: no floating-point failure is reported on top.
void end_run_stated();
// The time the last run on this thread was stopped at by the user (Stop,
// keeping its results up to then), or NA when it ran to its end; forgotten
// as each run starts.
float run_stopped_at();
void run_stop_forget();
// The time the last run on this thread was ended at by a floating-point
// failure, its run file written with the values up to it; NA when it ran
// to its end, or its file was not written. Forgotten as each run starts.
float run_failed_at();

// hold_save with the floating-point traps masked: it holds the results
// mutex in a destructor-owning frame, which a trap must never jump over.
int hold_save_masked(int forced);

// ------------------------------------------------------------ integration
// One TIME STEP: rates, levels, TIME, delay outputs, data, TIME STEP and
// auxiliary sections. 0, or for a Difference run of kind 'R' the result of
// its save.
int integrate_ahead(int kind);
void runge_kutta_4a();
// The name of the level being integrated when a failure hit the
// integration itself.
const char *find_integ_position();
// TIME as the steps advance it: counted from where the run (or the last
// change of TIME STEP) started.
struct Time_clock {
    float origin = 0, step = 0, last = 0;
    long steps = 0;
};
extern Time_clock time_clock;
// TIME one step of size step after from: origin + steps x step computed in
// double and rounded once, so that many small steps do not add up their
// rounding; a from or step the clock did not give last starts it anew.
float time_after_step(float from, float step);
// GV.time_plus_half and GV.time_minus_half from GV.time and GV.time_step,
// in 32-bit floats.
inline void set_half_times() {
    GV.time_plus_half = GV.time + 0.5f * GV.time_step;
    GV.time_minus_half = GV.time - 0.5f * GV.time_step;
}

// ------------------------------------------------------------ limits
// Range warnings: flag 0 at the initial time, 1 after a step.
void check_var_lims(int flag);
// Simultaneous sets: 1 keep, 0 compare (0 = not converged), -1 report.
int _compare_simult_values(int what);
// The failure mark of a live re-run: 0 clear, 1 show, 2 show and make the
// variable the workbench variable.
void mark_statusbar_flterr(int what);

// ------------------------------------------------------------ random streams
// One stream of uniform deviates, keyed by its seed within its list.
struct RandomStream;
typedef double (*Random_generator)(RandomStream *stream);

struct Congruential_state {
    float shuffle[98];
    int32_t lcg1, lcg2, lcg3;
};
struct Subtractive_state {
    int32_t sub_table[55];
    int32_t spare;          // the first value computed at seeding
    int32_t sub_next;
    int32_t sub_lag;
};
// The part that replays copy: the generator state through
// has_cached_normal, kept together so that one copy takes it all.
struct Random_state {
    union {
        Congruential_state c;
        Subtractive_state s;
    };
    float cached_normal;
    uint8_t has_cached_normal;
};
struct RandomStream {
    Random_generator generator;
    double seed;
    Random_state *replay_copy;
    Random_state state;
    uint8_t list;
    RandomStream *next;
};

// Seed of the default stream when the model has no NOISE SEED.
constexpr int32_t DEFAULT_NOISE_SEED = 4487556;

double _ran(int list, double seed);
RandomStream *start_rc(int list, double seed);
int32_t seed_from_rc(const RandomStream *stream);
void ran1_init(RandomStream *stream);
void ran3_init(RandomStream *stream);
double ran1(RandomStream *stream);
double ran3(RandomStream *stream);
void _ran_reset(int list);
void _ran_clean(int keep_list1);
void _random_sim_record();
void _random_sim_restore();
double gammln(double x);
// The state of every simulation stream, taken and put back around work
// that must not advance the draws (the initial consistency check). Streams
// made after the snapshot go back to their freshly seeded state.
struct Random_snapshot;
Random_snapshot *random_snapshot_take();
void random_snapshot_restore(const Random_snapshot *snap);

// Distributions: list, min, max, parameters, seed; a double draw or NA.
double _random_uniform(int list, double min, double max, double seed);
double _random_normal(int list, double min, double max, double mean, double stdev, double seed);
double _random_exponential(int list, double min, double max, double shift, double scale, double seed);
double _random_weibull(int list, double min, double max, double shape, double shift, double scale, double seed);
double _random_triangular(int list, double min, double max, double start, double peak, double end, double seed);
double _random_gamma(int list, double min, double max, double order, double shift, double scale, double seed);
double _random_beta(int list, double min, double max, double a, double b, double shift, double scale, double seed);
double _random_binomial(int list, double min, double max, double p, double n, double shift, double scale,
                        double seed);
double _random_poisson(int list, double min, double max, double mean, double shift, double scale, double seed);
double _random_negative_binomial(int list, double min, double max, double p, double order, double shift,
                                 double scale, double seed);
double _random_lookup(int list, void *lookup, double min, double max, double shift, double scale, double seed);

// Puts the engine's built-ins (random draws, the simultaneous-set test)
// into interp_builtins; the run set-up calls it before every run.
void engine_install_builtins();

// ------------------------------------------------------------ control files
// Token readers over GV.line_buf from GV.parse_pos; the token is left in
// GV.token_text (at most 511 bytes and its terminator).
int _get_sym(int cont);
int _get_op(int cont, int tabs_significant);
int _get_a_float(float *address);
int _get_an_int(int *address, int mode, int false_value, int true_value);
// The current value of the named variable in GV.values, or null.
float *_mdl_var(const char *name);
// Marks in flags (one byte per value slot, zero-filled by the caller) the
// values the save list at path names.
int read_save_list(const char *path, uint8_t *flags);

// ------------------------------------------------------------ neighbours
// Services of other subsystems that a run calls. A null entry means the
// service is absent: the comment says what the run then does.
struct Run_hooks {
    // Progress text (swork_in_progress); null: none shown.
    void (*work_in_progress)(int mode, const char *text);
    // Payoff (setup_payoff; hold_payoff; pay_report); null: no payoff.
    int (*setup_payoff)(const char *file);
    void (*hold_payoff)(int first_run);
    void (*pay_report)(const char *run_name);
    // Optimiser (setup_opt, run_opt); null: an optimisation fails (1117).
    int (*setup_opt)(const char *control, int zero);
    int (*run_opt)(const char *control);
    // Kalman filter (_setup_kalman); null: a Kalman run fails (1115).
    int (*setup_kalman)(const char *settings);
    // The filter's covariance prediction before each step's integration.
    void (*kalman_predict)();
    // Sensitivity runs (read_sens_list, hold_sens_save,
    // do_sensitivity_tests); null: none.
    int (*read_sens_list)(const char *path, uint8_t *flags);
    void (*hold_sens_save)();
    int (*do_sensitivity_tests)(int file, const char *sens_file);
    // Resume from a saved run (setup_resume; rd_delay(-1) puts the held
    // delay records back); null: resuming fails (1108).
    int (*setup_resume)(const char *name, double time);
    int (*restore_held_delays)();
    // Games: restart from the run file, the delay section of a game file.
    int (*restart_game)(const char *name, int flag);
    int (*read_game_delays)(const char *run_file);
    // Live-tuning overrides after the levels moved (comp_fs_override);
    // null: none.
    void (*comp_fs_override)(int mode);
    // The sketch window's status text and workbench variable
    // (sketch_set_bottom_menu field 2, _set_wb_item); null: not shown.
    void (*set_status_text)(const char *text);
    void (*set_workbench_variable)(int offset);
};
extern Run_hooks run_hooks;

// ------------------------------------------------------------ run inputs
// The run inputs (engine/run_inputs.h).
int rd_chg(char *list, char **first_name_out, int mode, double time_limit);
int setup_dfile(const char *list, int **handles_out, int **ids_out, int *max_times_out);
int setup_exog(int *handles, int *ids, int nfiles, int max_points, int times_only);
int complete_data();
void comp_exog();
void _reset_mod_level();
