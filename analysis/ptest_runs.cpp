// Plausitest runs: a constraint is tested once per combination of the
// tests its condition asks for, each time in a run that compiles the
// selected tests (forcing the variables they drive) and the constraint,
// whose consequence the interpreter checks at every step; after the run the
// recorded comparisons are judged. A constraint fails when its consequence
// was violated while its condition held, or a crossing test failed.
#include <stdarg.h>
#include <stdio.h>

#include <map>
#include <memory>
#include <unordered_map>

#include "analysis/checked_text.h"
#include "analysis/plausitest.h"
#include "analysis/tree_walk.h"
#include "engine/engine.h"
#include "engine/interp.h"
#include "model/analysis/analysis.h"
#include "model/codegen/codegen.h"
#include "model/text/eq_line.h"
#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"

namespace {

// The flag bytes of each constraint's elements in the current run.
std::map<uint32_t, std::vector<uint8_t>> element_flags;
std::vector<std::unique_ptr<TimeTransition>> transitions;

Block_slot current() { return (Block_slot)GV.model; }

// ------------------------------------------------------------ code generation
int has_active_test_hook(Block_slot st, uint32_t var) { return _has_active_test(st, var); }
int test_selected_hook(Block_slot st, const Eq_node *node) {
    int i = con_test_entry(st, node);
    return i >= 0 && con_tests.selected[(size_t)i] ? 1 : 0;
}
// The relation of every selected test: a test input's relation follows its
// head; an inline test is the relation itself.
std::vector<const Eq_node *> active_tests_hook(Block_slot st) {
    std::vector<const Eq_node *> out;
    for (int i = 0; i < con_tests.count; i++) {
        if (!con_tests.selected[(size_t)i]) continue;
        const Eq_node *n = con_test_node(st, i);
        if (n && i < con_tests.n_inputs) n = next_node(n);
        if (n) out.push_back(n);
    }
    return out;
}
void *new_compare_hook(const Eq_node *test, const Eq_node *comparison) {
    PtestCompareRecord *r = new_ptestcompare(test, comparison);
    ptest_compare_labels(current(), test, comparison, &r->left_label, &r->right_label);
    return r;
}
void *init_transition_hook(Block_slot st, const Eq_node *node, uint32_t var) {
    TimeTransition *tt = _init_transition(st, node, var);
    if (tt) transitions.emplace_back(tt);
    return tt;
}

// ------------------------------------------------------------ interpreter
void *test_record_hook(uint32_t constraint) {
    std::vector<uint8_t> &f = element_flags[constraint];
    uint32_t n = symbol_total(current(), constraint);
    if (f.size() < (n ? n : 1)) f.resize(n ? n : 1, 0);
    return &f;
}
uint8_t *test_flags_hook(void *rec) { return ((std::vector<uint8_t> *)rec)->data(); }
void test_report_hook(int number, uint32_t constraint, int element, int with_time, double time) {
    const char *name = _fullname(current(), constraint, (uint32_t)element);
    if (with_time)
        checked_message(0, number, "%s at time %g", name ? name : "?", time);
    else
        checked_message(0, number, "%s", name ? name : "?");
}
// Op 103, a test input against every variable: each element of the
// model's data, auxiliaries, levels and time bases is compared with the
// value (v c value); each that fails is reported with its name, the value
// and TIME. 1 when none failed, else 0 and one more test failure counted.
double test_all_hook(int comparison, double top) {
    Block_slot st = current();
    int message;
    switch (comparison) {
    case OP_NE: message = 761; break;
    case OP_EQ: message = 762; break;
    case OP_GT: message = 763; break;
    case OP_GE: message = 764; break;
    case OP_LT: message = 765; break;
    case OP_LE: message = 766; break;
    default: return 1.0;
    }
    if (!st || !*st || !GV.values) return 1.0;
    const float value = (float)top;
    const double time = GV.values[0];
    const uint32_t n = model_header(st)->n_symbols,
                   slots = model_header(st)->n_level_slots + model_header(st)->n_other_slots;
    bool failed = false;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = st_sorted(st)[i];
        uint8_t type = symbol_at(st, s)->type;
        if (type != SYM_DATA && type != SYM_AUX && type != SYM_LEVEL && type != SYM_TIME_BASE) continue;
        const uint32_t first = symbol_at(st, s)->value_off, total = symbol_total(st, s);
        for (uint32_t k = 0; k < total && (uint64_t)first + k < slots; k++) {
            const float v = GV.values[first + k];
            bool holds = comparison == OP_NE   ? v != value
                         : comparison == OP_EQ ? v == value
                         : comparison == OP_GT ? v > value
                         : comparison == OP_GE ? v >= value
                         : comparison == OP_LT ? v < value
                                               : v <= value;
            if (holds) continue;
            const char *name = _fullname(st, s, k);
            checked_message(0, message, "%s fails the test against %g at time %g", name ? name : "?", top, time);
            failed = true;
        }
    }
    if (!failed) return 1.0;
    GV.msg_count[2]++;
    return 0.0;
}
void gtlt_hook(void *rec, uint32_t constraint, int element, Value_slot *a0, int kind) {
    a0[0].f = (float)ptest_gtlt_test((PtestCompareRecord *)rec, constraint, (uint32_t)element, a0[0].f, a0[1].f, kind,
                                     GV.values ? GV.values[0] : GV.time);
}
void do_transition_hook(void *rec, Value_slot *sp, float *dest, const int *counters) {
    _do_time_transition((TimeTransition *)rec, sp, dest, counters);
}
void check_transition_hook(void *rec, Value_slot *sp, const int *counters) {
    _check_time_transition((TimeTransition *)rec, sp, counters);
}

// Step tests: the state of each compiled step test, kept by the block the
// code generator gave it. A block is zero when its code is new: its first
// call marks it and starts its state afresh, so code generated anew at the
// same address never takes over an earlier state. Test runs start with none.
struct Step_block {
    PtestStepState head;
    std::unordered_map<uint32_t, Ptest_reference> references;  // per element, named at its first call
};
std::unordered_map<const void *, std::unique_ptr<Step_block>> step_blocks;

Step_block &step_block(void *block) {
    std::unique_ptr<Step_block> &b = step_blocks[block];
    uint32_t *mark = (uint32_t *)block;
    if (!b || !*mark) {
        b = std::make_unique<Step_block>();
        *mark = 1;
    }
    return *b;
}

// The arguments of a step test as its form lays them out from a0: a stored
// run's name (a text's address) and the variable (a vector argument) for
// the reference forms; then the delay of a checking form; then its own
// values; then start and duration.
Ptest_step_args step_args(int op, const Value_slot *a, Step_block &b, uint32_t element) {
    Ptest_step_args s;
    const bool check = op % 2 == 0;
    int i = 0;
    if (op == OP_PTEST_STEP_107 || op == OP_PTEST_CHECK_108) {
        auto named = b.references.find(element);
        if (named == b.references.end()) {
            const Vecarg_record *v = (const Vecarg_record *)a[1].ptr;
            const float *at = v ? (const float *)v->start : nullptr;
            const char *name = at && GV.values ? _off2name(current(), (uint32_t)(at - GV.values)) : nullptr;
            named = b.references
                        .emplace(element, Ptest_reference{a[0].ptr ? (const char *)a[0].ptr : "", name ? name : ""})
                        .first;
        }
        s.reference = named->second;
        i = 2;
        if (check) s.delay = a[i++].f;
        s.scale = a[i++].f;
    } else {
        if (check) s.delay = a[i++].f;
        s.base = a[i++].f;
        switch (op) {
        case OP_PTEST_STEP_109:
        case OP_PTEST_CHECK_110:
        case OP_PTEST_STEP_111:
        case OP_PTEST_CHECK_112: s.rate = a[i++].f; break;
        case OP_PTEST_STEP_113:
        case OP_PTEST_CHECK_114:
            s.multiplier = a[i++].f;
            s.ramp = a[i++].f;
            break;
        default: s.multiplier = a[i++].f; break;
        }
    }
    s.start = a[i++].f;
    s.duration = a[i].f;
    return s;
}

void step_hook(int op, void *block, Value_slot *a0, float *dest, int element) {
    Step_block &b = step_block(block);
    const Ptest_step_args args = step_args(op, a0, b, (uint32_t)element);
    // The constraint destination holds no value of the model: the value
    // below the arguments is the unforced one.
    const float unforced = dest && dest != &GV.game_time ? *dest : a0[-1].f;
    a0[0].f = (float)do_ptest_step(op, &b.head, args, unforced, (uint32_t)element);
}

void step_check_hook(int op, void *block, Value_slot *a0, int element) {
    Step_block &b = step_block(block);
    const Ptest_step_args args = step_args(op, a0, b, (uint32_t)element);
    const float v = (float)do_ptest_step_check(op, &b.head, args, (uint32_t)element);
    // No value: NA on both sides, so the comparison holds.
    if (__builtin_bit_cast(uint32_t, v) == NA_BITS) a0[-1].f = v;
    a0[0].f = v;
}

// ------------------------------------------------------------ judging
uint8_t *flag_of(void *, uint32_t constraint, uint32_t element) {
    auto f = element_flags.find(constraint);
    return f != element_flags.end() && element < f->second.size() ? &f->second[element] : nullptr;
}
std::string name_of(void *, uint32_t constraint, uint32_t element) {
    const char *name = _fullname(current(), constraint, element);
    return name ? name : "?";
}

// Writes a numbered text, with its arguments, as one line of the report.
void report_line(FILE *out, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(out, format, ap);
    va_end(ap);
    fputc('\n', out);
}

// Every selected test by its equation text (for a test input the relation
// after its head).
void test_input_lines(Block_slot st, FILE *out) {
    fprintf(out, "Test inputs :\n");
    for (int i = 0; i < con_tests.count; i++)
        if (con_tests.selected[(size_t)i]) fprintf(out, "    %s\n", con_test_text(st, i).c_str());
}

bool is_na_bits(uint32_t bits) { return bits == NA_BITS; }

// The test-all job's filters: a constraint's first value must equal the
// value filter and its second be at least the minimum, each unless the
// filter is off or the constraint's value is not set.
bool passes_filters(const Symbol_record *r) {
    const float first = __builtin_bit_cast(float, r->value_a), second = __builtin_bit_cast(float, r->value_b);
    if (!is_na_bits(__builtin_bit_cast(uint32_t, ptest_filters.value)) && !is_na_bits(r->value_a) &&
        first != ptest_filters.value)
        return false;
    if (!is_na_bits(__builtin_bit_cast(uint32_t, ptest_filters.minimum)) && !is_na_bits(r->value_b) &&
        !(second >= ptest_filters.minimum))
        return false;
    return true;
}

}  // namespace

Ptest_filters ptest_filters;

double ptest_density(Block_slot st, int passed) {
    const Model_header *hd = model_header(st);
    const uint8_t *kinds = (const uint8_t *)handle_id_get(hd->slot_kinds);
    if (!hd->ordered || !kinds) return 0;
    double computed = 0, constants = 0;
    for (uint32_t i = 0, n = hd->n_level_slots + hd->n_other_slots; i < n; i++) {
        if (kinds[i] == SYM_LEVEL || kinds[i] == SYM_AUX) computed++;
        if (kinds[i] == SYM_CONSTANT || kinds[i] == SYM_CONSTANT_EQ) constants++;
    }
    return computed ? passed / ((constants + computed) * computed) : 0;
}

void ptest_install() {
    ptest_codegen_hooks.has_active_test = has_active_test_hook;
    ptest_codegen_hooks.test_selected = test_selected_hook;
    ptest_codegen_hooks.active_tests = active_tests_hook;
    ptest_codegen_hooks.new_compare = new_compare_hook;
    ptest_codegen_hooks.init_transition = init_transition_hook;
    interp_builtins.test_record = test_record_hook;
    interp_builtins.test_flags = test_flags_hook;
    interp_builtins.test_report = test_report_hook;
    interp_builtins.ptest_gtlt_test = gtlt_hook;
    interp_builtins.test_all = test_all_hook;
    interp_builtins.do_time_transition = do_transition_hook;
    interp_builtins.check_time_transition = check_transition_hook;
    interp_builtins.do_ptest_step = step_hook;
    interp_builtins.do_ptest_step_check = step_check_hook;
}

RunRequest ptest_run_request(const RunRequest &setup) {
    RunRequest rq = setup;
    rq.save_list = nullptr;
    rq.sensitivity = 0;
    rq.sens_control = rq.sens_save_list = nullptr;
    rq.optimise = 0;
    rq.opt_control = nullptr;
    rq.stream_results = 0;
    rq.step_report = rq.step_report_count = 0;
    rq.game_restart = 0;
    rq.stop_since_shown = 0;
    return rq;
}

int cons_run_model(Block_slot, const RunRequest &setup, int kind, FILE *out, Ptest_score *score,
                   std::vector<Ptest_graph> *graphs) {
    const signed char quiet = EV.quiet_level;
    EV.quiet_level = 20;
    clear_ptest_compares();
    clear_ptest_steps();
    step_blocks.clear();
    element_flags.clear();
    transitions.clear();
    const int mode = kind == -1 ? 1 : kind == 1 ? 2 : 3;
    GV.ptest_time = 3.4028235e38f;
    RunRequest rq = ptest_run_request(setup);
    int result = _run_model(&rq, mode);
    EV.quiet_level = quiet;
    if (result != RUN_DONE) {
        if (out) report_line(out, "%s", checked_text(257, "", "The test run failed").c_str());
        return -1;
    }
    const int violations = GV.msg_count[2];
    judge_ptest_compares(Ptest_judge{flag_of, name_of, nullptr}, score);
    bool crossing_failed = false;
    for (PtestCompareRecord *head : ptest_compares())
        for (PtestCompareRecord *r = head; r; r = r->next) {
            if (!r->constraint) continue;
            if (r->mode && !r->points.empty() && !crossing_passes(*r)) crossing_failed = true;
            const uint8_t *flag = flag_of(nullptr, r->constraint, r->element);
            if (graphs && ptest_graph_wanted(ptest_show_graphs, kind, flag ? *flag : 0, !r->points.empty()))
                graphs->push_back(ptest_graph_of(*r, name_of(nullptr, r->constraint, r->element)));
        }
    clear_ptest_compares();
    transitions.clear();
    return violations || crossing_failed ? 1 : 0;
}

int do_test_constraint(Block_slot st, uint32_t constraint, const RunRequest &setup, int kind, FILE *out,
                       Ptest_score *score, std::vector<Ptest_graph> *graphs) {
    report_line(out, checked_text(269, "%s", "Constraint %s").c_str(), _varformat(st, constraint, 0));
    int failed = 0;
    GV.cur_var = constraint;
    for (uint32_t rec = symbol_at(st, constraint)->first_eq; rec; rec = eq_record_at(st, rec)->next) {
        std::vector<Test_selection> combos;
        int n = con_test_add(st, constraint_condition(st, rec), &combos);
        if (n <= 0) {
            // No test: one run with none selected; the table stays whole
            // for the constraints after this one.
            std::fill(con_tests.selected.begin(), con_tests.selected.end(), 0);
            int r = cons_run_model(st, setup, kind, out, score, graphs);
            failed |= r != 0;
            continue;
        }
        for (const Test_selection &c : combos) {
            con_tests.selected = c;
            test_input_lines(st, out);
            int r = cons_run_model(st, setup, kind, out, score, graphs);
            failed |= r != 0;
        }
    }
    std::fill(con_tests.selected.begin(), con_tests.selected.end(), 0);
    fprintf(out, "%s: %s\n", _varformat(st, constraint, 0), failed ? "failed" : "passed");
    return failed;
}

int check_constraint_execute(Block_slot st, uint32_t constraint, const RunRequest &setup, FILE *out,
                             std::vector<Ptest_graph> *graphs) {
    if (con_list_stale() && !init_cons(st)) return -1;
    if (constraint) {
        if (symbol_at(st, constraint)->type != SYM_CONSTRAINT) return -1;
        Ptest_score score;
        return do_test_constraint(st, constraint, setup, 1, out, &score, graphs) ? 1 : 0;
    }
    Ptest_score score;
    int passed = 0, failed = 0;
    uint32_t *sorted = st_sorted(st);
    for (uint32_t k = 0; k < model_header(st)->n_symbols; k++) {
        uint32_t s = sorted[k];
        if (symbol_at(st, s)->type != SYM_CONSTRAINT || !passes_filters(symbol_at(st, s))) continue;
        if (do_test_constraint(st, s, setup, 0, out, &score, graphs))
            failed++;
        else
            passed++;
        fprintf(out, "--------------\n\n");
        sorted = st_sorted(st);
    }
    fprintf(out, "*****************\n");
    report_line(out, checked_text(270, "%d %d %d", "%d passed, %d failed of %d").c_str(), passed, failed,
                passed + failed);
    if (!is_na_bits(__builtin_bit_cast(uint32_t, ptest_filters.value)))
        report_line(out, checked_text(265, "%g", "Only constraints whose first value is %g or not set").c_str(),
                    (double)ptest_filters.value);
    if (!is_na_bits(__builtin_bit_cast(uint32_t, ptest_filters.minimum)))
        report_line(out,
                    checked_text(266, "%g", "Only constraints whose second value is at least %g or not set").c_str(),
                    (double)ptest_filters.minimum);
    report_line(out, checked_text(267, "%g", "Density %g").c_str(), ptest_density(st, passed));
    if (score.count > 0)
        report_line(out, checked_text(268, "%g %g", "Score %g percent over %g comparisons").c_str(),
                    100.0 * score.sum / score.count, (double)score.count);
    return failed ? 1 : 0;
}

std::string con_test_text(Block_slot st, int i) {
    const Eq_node *n = con_test_node(st, i);
    if (n && i < con_tests.n_inputs && n->kind == NK_TEST_INPUT) n = next_node(n);
    return n ? expression_line(st, n) : "?";
}

int run_plausitest(Block_slot st, const char *which, const RunRequest &setup, FILE *out) {
    set_con_list();
    if (!init_cons(st)) return -1;
    uint32_t constraint = 0;
    if (str_nc_cmp(which, "all") != 0) {
        std::string name = which;
        constraint = _hfind(st, &name[0]);
        if (!constraint || symbol_at(st, constraint)->type != SYM_CONSTRAINT) return -1;
    }
    return check_constraint_execute(st, constraint, setup, out);
}
