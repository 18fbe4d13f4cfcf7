// Plausitest: the table of every test a model holds (the equations of its
// test inputs, then the test relations written inline in the conditions of
// its constraints), the selection of the tests active in the next run, the
// test combinations a constraint's condition asks for, and the comparisons
// that judge a constraint's consequence after a run.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/interp.h"
#include "runtime/globals.h"
#include "model/model.h"

// Numbered messages: 255 (8) the model holds no test; 272 "%s" a crossing
// or at-least-once test failed (the element's name). Lines of the report:
// 269 "%s" the constraint tested; the test-all summary 270 "%d %d %d"
// (passed, failed, total), 265 "%g" the value filter, 266 "%g" the
// minimum filter, 267 "%g" the density, 268 "%g %g" the score in percent
// and the comparisons judged.
// 271 (3) "%s %s" a reference run has no values of the variable (its name,
// the run's).
enum : int { MSG_PTEST_NONE = 255, MSG_PTEST_NO_REFERENCE = 271, MSG_PTEST_CROSSING_FAILED = 272 };

// ------------------------------------------------------------ the table
// One entry per test: the equation record that holds it and the byte
// distance from that record to the test's node.
struct Con_tests {
    std::vector<uint32_t> eq_index;
    std::vector<uint32_t> node_offset;
    std::vector<uint8_t> selected;   // nonzero: active in the next run
    int count = 0;
    int n_inputs = 0;                // entries 0 .. n_inputs - 1 are test-input equations
};
extern Con_tests con_tests;

// Builds the table of the model: 1, or 0 with message 255 when the model
// holds no test.
int init_cons(Block_slot model);
// The table is out of date (the model's symbols changed).
void set_con_list();
bool con_list_stale();
// The node of entry i.
const Eq_node *con_test_node(Block_slot model, int i);
// The text of entry i as lists show it (a test input's equation without
// its name).
std::string con_test_text(Block_slot model, int i);
// The entry of node n, or -1.
int con_test_entry(Block_slot model, const Eq_node *n);
// 1 when the test input var has a selected equation, else 0.
int _has_active_test(Block_slot model, uint32_t var);
// The test combinations of a condition: each a selection over the whole
// table. -1 for a node the conditions cannot hold (reported at level 10).
typedef std::vector<uint8_t> Test_selection;
int con_test_add(Block_slot model, const Eq_node *node, std::vector<Test_selection> *out);
// Marks in marks (one byte per entry) the tests the condition of the
// constraint equation rec uses; their number.
int next_test(Block_slot model, uint32_t rec, std::vector<uint8_t> *marks);
// The condition of a constraint equation (the first operand of its
// ":IMPLIES:"), or null when it has none.
const Eq_node *constraint_condition(Block_slot model, uint32_t rec);

// ------------------------------------------------------------ comparisons
// The history of one comparison of a constraint's consequence, per element
// of the constraint.
struct Ptest_point {
    float time, left, right;
};
struct PtestCompareRecord {
    uint32_t constraint = 0;  // 0 until the record holds a point
    uint32_t element = 0;
    uint32_t crossings = 0;   // N of a crossing or at-least-once test
    uint8_t mode = 0;         // 0 plain comparison, 1 crossing, 2 at least once
    uint8_t greater = 0;      // the comparison states that the left side is the greater
    float last_time;          // NA at creation
    // The legend texts of the comparison's graph: its left side with the
    // comparison and its tests, and its right side.
    std::string left_label, right_label;
    std::vector<Ptest_point> points;
    PtestCompareRecord *next = nullptr;  // other elements of the same comparison
};
// A new head record for a comparison node (and the node of kind 188 or
// 189 before it, or null), put on the front of the comparison list.
PtestCompareRecord *new_ptestcompare(const Eq_node *test, const Eq_node *comparison);
// Records the two compared values of element at TIME; the comparison's
// result (1.0 for crossing and at-least-once tests, judged later).
double ptest_gtlt_test(PtestCompareRecord *rec, uint32_t constraint, uint32_t element, float left, float right,
                       int token, float time);
// Empties the comparison list.
void clear_ptest_compares();
const std::vector<PtestCompareRecord *> &ptest_compares();

// The judging of every recorded comparison: the flag byte of a
// constraint's element (bit 4: violated at least once) and its name come
// from the caller.
struct Ptest_judge {
    uint8_t *(*flag)(void *context, uint32_t constraint, uint32_t element);
    std::string (*name)(void *context, uint32_t constraint, uint32_t element);
    void *context;
};
struct Ptest_score {
    float sum = 0, count = 0;
};
void judge_ptest_compares(const Ptest_judge &judge, Ptest_score *score);
// One crossing or at-least-once history: pass or fail.
bool crossing_passes(const PtestCompareRecord &rec);
// The graded part of a violated plain comparison, 0 to 1.
float graded_part(const PtestCompareRecord &rec);

// ------------------------------------------------------------ time transitions
// The state of one TIME TRANSITION of a test input over a run: its points
// (time, target, segment kind 0..5), the current segment and the value
// captured per element of the tested variable for holds and blends.
struct TimeTransition {
    uint32_t var = 0;
    std::vector<float> saved;
    std::vector<float> times, targets;
    std::vector<uint8_t> kinds;
    int kind = 0;
    float seg_start = 0, seg_end = 0, seg_length = 1.0f, target_step = 0, seg_target = 0;
    int seg_index = -1, n_points = 0;
    int n_dims = 0;
    uint32_t strides[8] = {};
};
// The transition of var from the TIME TRANSITION node (or, for another
// node, the test value applying unchanged from the start); null after
// messages 258-264 (level 5) for a malformed one. The caller owns it.
TimeTransition *_init_transition(Block_slot model, const Eq_node *node, uint32_t var);
// Rewrites the test value at top for TIME (GV.values[0]): dest holds the
// model's own value (the slot below top for the constraint destination);
// counters are the element's loop counters.
void _do_time_transition(TimeTransition *tt, Value_slot *top, float *dest, const int *counters);
void _check_time_transition(TimeTransition *tt, Value_slot *top, const int *counters);

// ------------------------------------------------------------ step tests
// A stored run's series of a variable, read at the first active step.
struct PtestReferenceSeries {
    std::vector<float> times, values;
    int cursor = 0;
    bool read = false;
};
struct Ptest_reference {
    std::string run, variable;
};
// One element's state of a step test; the head comes with the compiled
// code, further elements are appended.
struct PtestStepState {
    float held = 0;  // the value captured before the test starts
    std::unique_ptr<PtestReferenceSeries> reference;
    uint32_t element = 0;
    PtestStepState *next = nullptr;
    int phase = 0;   // forcing: 0 waiting, 1 active, 2 ended; checking: 0, 1 delay, 2 checking, 3 ended
};
// The arguments of a step test (those its form has; start and duration
// NA: the plausitest start time, no end).
struct Ptest_step_args {
    float base = 0, rate = 1, multiplier = 1, ramp = 1, scale = 1, delay = 0;
    float start = NA, duration = NA;
    Ptest_reference reference;  // forms 107 and 108
};
// The reference run's value nearest TIME (NA when the run or the
// variable has no values: message 271 once). A run that was open before
// stays open.
double ptest_reference_value(PtestReferenceSeries *series, const Ptest_reference &ref);
// Forcing forms 107 (reference run), 109 (decay), 111 (growth), 113
// (ramp), 115 (multiplier): the value of the element, unforced outside the
// test's time.
double do_ptest_step(int op, PtestStepState *head, const Ptest_step_args &args, float unforced, uint32_t element);
// Checking forms 108 .. 116: the expected value; NA (no value, so the
// comparison holds) before start + delay and from the end of the checked
// time on.
double do_ptest_step_check(int op, PtestStepState *head, const Ptest_step_args &args, uint32_t element);
void clear_ptest_steps();

// ------------------------------------------------------------ runs
// The test-all job takes only the constraints whose first value (the
// symbol's value_a) equals value and whose second (value_b) is at least
// minimum; a filter of NA is off, and a constraint's value that is not set
// passes its filter.
struct Ptest_filters {
    float value = NA, minimum = NA;
};
extern Ptest_filters ptest_filters;
// The density of the constraints passed: passed / ((C + L) x L), with L
// the value slots that equations of kinds 8 and 17 compute and C those of
// the constants (kinds 23 and 24); 0 when the model's last analysis had
// errors or L is 0.
double ptest_density(Block_slot model, int passed);
// Puts the plausitest services into the code generator's and the
// interpreter's hooks (the run set-up calls it).
void ptest_install();
// The request of a test run: the run set-up's (its run name, data and
// changes files, payoff, method, Kalman settings), made as a plain run: no
// save list, sensitivity, optimisation, streaming or step reports.
RunRequest ptest_run_request(const RunRequest &setup);
// One test run of the current selection (kind -1 every constraint, 1 one
// constraint, 0 one constraint of a test of all) made as setup asks, then
// the judging into score: 1 when a constraint was violated or a crossing
// test failed, 0 when none was, -1 when the run failed (message 257, also
// written into out when given). The graphs that the graph option asks for
// are added to graphs (when given).
struct Ptest_graph;
int cons_run_model(Block_slot model, const RunRequest &setup, int kind, FILE *out, Ptest_score *score,
                   std::vector<Ptest_graph> *graphs = nullptr);
// Every test combination of the constraint's conditions; its verdict line
// into out. 1 failed, 0 passed.
int do_test_constraint(Block_slot model, uint32_t constraint, const RunRequest &setup, int kind, FILE *out,
                       Ptest_score *score, std::vector<Ptest_graph> *graphs = nullptr);
// Tests one constraint, or every constraint (constraint 0) with a summary;
// 1 when one failed, 0 when all passed, -1 when there is nothing to test.
int check_constraint_execute(Block_slot model, uint32_t constraint, const RunRequest &setup, FILE *out,
                             std::vector<Ptest_graph> *graphs = nullptr);
// The headless driver's plausitest: "all" or a constraint's name; the
// verdicts into out. As check_constraint_execute; -1 also for a name that
// is no constraint.
int run_plausitest(Block_slot model, const char *which, const RunRequest &setup, FILE *out);

// ------------------------------------------------------------ graphs
// Which comparisons a test run graphs: every one, the violated ones, none,
// or (the default) every one when one constraint is tested or the chosen
// tests are simulated and the violated ones when all constraints are.
enum : int { PTEST_GRAPH_EVERY = 454, PTEST_GRAPH_VIOLATED = 455, PTEST_GRAPH_NONE = 456, PTEST_GRAPH_DEFAULT = 457 };
extern int ptest_show_graphs;  // 0: the default
// The graph of one element of a comparison: its left values over every
// recorded time, and its right values from the first time the two sides
// differ (none when they never do), less the trailing points where they
// agree again. Times are those of the run; the x range spans them.
struct Ptest_graph {
    std::string title, left_label, right_label;
    std::vector<float> left_times, left_values, right_times, right_values;
    float x_min = 0, x_max = 0;
};
// The legend texts of a comparison node (after a crossing or
// at-least-once node test, or null): '"left" <token>' with the test's
// tokens, and the right side.
void ptest_compare_labels(Block_slot model, const Eq_node *test, const Eq_node *comparison, std::string *left,
                          std::string *right);
// Whether an element is graphed under the option (0 the default) in a run
// of kind (0 one constraint of a test of all; otherwise one constraint or
// the chosen tests), by its flag byte (4: violated) and its history.
bool ptest_graph_wanted(int option, int kind, uint8_t flag, bool has_points);
// The graph of one element's history, titled title.
Ptest_graph ptest_graph_of(const PtestCompareRecord &rec, const std::string &title);
