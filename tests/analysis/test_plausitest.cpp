// Plausitest tables and judging: the tests a model holds in table order,
// the combinations a condition asks for, which test inputs are active,
// the comparison histories and the verdicts of crossing, at-least-once
// and graded tests, time transitions, step tests and their reference runs,
// and the runs that give each constraint its verdict.
#include <math.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/plausitest.h"
#include "analysis/tree_walk.h"
#include "engine/interp.h"
#include "model/codegen/opcodes.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"
#include "tests/engine/sim_fixture.h"

namespace {

using Msgs = std::vector<std::pair<int, int>>;

class Plausitest : public Sim_test {
protected:
    void TearDown() override {
        clear_ptest_compares();
        Sim_test::TearDown();
    }
    // The model: three test inputs and two constraints, the second with an
    // inline test relation in its condition.
    void load_tests() {
        ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(inflow, 0)") + entry("inflow = 1") + entry("outflow = 2") +
                         entry("A :TEST INPUT: inflow = 0") + entry("B :TEST INPUT: outflow = 5") +
                         entry("C :TEST INPUT: inflow >= 3") +
                         entry("both :THE CONDITION: A :AND: (B :OR: C) :IMPLIES: x < 10") +
                         entry("inline :THE CONDITION: outflow > 4 :IMPLIES: x >= 0") + control_text(0, 4, 1, "1")));
    }
    uint32_t sym(const char *name) {
        std::string n = name;
        return _hfind(st_, &n[0]);
    }
    uint32_t symbol_of(const char *name) { return sym(name); }
    // Tests the constraint (0: every constraint) of the loaded model with a
    // fresh test table; the result, and the report in *report.
    int test_constraint(const char *constraint, std::string *report) {
        set_con_list();
        EXPECT_EQ(init_cons(st_), 1);
        const std::string path = dir_ + "/report.txt";
        FILE *out = fopen(path.c_str(), "w");
        EXPECT_NE(out, nullptr);
        if (!out) return -2;
        int result = -2;
        const uint32_t which = constraint ? sym(constraint) : 0;
        std::string run_name = dir_ + "/c";
        EXPECT_EQ(run_with_top_recovery([&] { result = check_constraint_execute(st_, which, request_into(run_name), out); }),
                  0);
        fclose(out);
        *report = slurp(path);
        return result;
    }
    uint32_t first_eq(const char *name) { return symbol_at(st_, sym(name))->first_eq; }
    // The table entries set in a selection.
    static std::vector<int> set_in(const Test_selection &s) {
        std::vector<int> out;
        for (size_t i = 0; i < s.size(); i++)
            if (s[i]) out.push_back((int)i);
        return out;
    }
};

TEST_F(Plausitest, TheTableListsTestInputsThenInlineTests) {
    load_tests();
    ASSERT_EQ(init_cons(st_), 1);
    ASSERT_EQ(con_tests.count, 4);
    EXPECT_EQ(con_tests.n_inputs, 3);
    // Test inputs in sorted order, each entry its equation's head node.
    for (int i = 0; i < 3; i++) EXPECT_EQ(con_test_node(st_, i)->kind, 28) << i;
    EXPECT_EQ(con_tests.eq_index[0], first_eq("A"));
    EXPECT_EQ(con_tests.eq_index[2], first_eq("C"));
    // The inline relation "outflow > 4" of the second constraint.
    EXPECT_EQ(con_test_node(st_, 3)->kind, 59);
    EXPECT_EQ(con_tests.eq_index[3], first_eq("inline"));

    // A test input is active when one of its equations is selected.
    con_tests.selected[1] = 1;
    EXPECT_EQ(_has_active_test(st_, sym("B")), 1);
    EXPECT_EQ(_has_active_test(st_, sym("A")), 0);
    EXPECT_EQ(_has_active_test(st_, sym("inflow")), 0);

    // The tests each constraint uses.
    std::vector<uint8_t> marks;
    EXPECT_EQ(next_test(st_, first_eq("both"), &marks), 3);
    EXPECT_EQ(marks, (std::vector<uint8_t>{1, 1, 1, 0}));
    EXPECT_EQ(next_test(st_, first_eq("inline"), &marks), 1);
    EXPECT_EQ(marks, (std::vector<uint8_t>{0, 0, 0, 1}));

    set_con_list();
    EXPECT_TRUE(con_list_stale());
    EXPECT_EQ(con_tests.count, 0);
}

TEST_F(Plausitest, AConditionGivesItsCombinationsInOrder) {
    load_tests();
    ASSERT_EQ(init_cons(st_), 1);
    std::vector<Test_selection> combos;
    // A :AND: (B :OR: C): {A, B}, then {A, C}.
    ASSERT_EQ(con_test_add(st_, constraint_condition(st_, first_eq("both")), &combos), 2);
    EXPECT_EQ(set_in(combos[0]), (std::vector<int>{0, 1}));
    EXPECT_EQ(set_in(combos[1]), (std::vector<int>{0, 2}));
    ASSERT_EQ(con_test_add(st_, constraint_condition(st_, first_eq("inline")), &combos), 1);
    EXPECT_EQ(set_in(combos[0]), (std::vector<int>{3}));
    // No condition: no combination.
    EXPECT_EQ(con_test_add(st_, nullptr, &combos), 0);
}

// A test against every variable (op 103): each element of the model's
// data, auxiliaries, levels and Time is compared with the value; each one
// that fails is named, the result is 0 and one failure is counted.
TEST_F(Plausitest, ATestAgainstEveryVariableNamesEachThatFails) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("r : r1, r2") + entry("a[r] = s * 2") + entry("s = INTEG(1, 2)") +
                     entry("k = 7") + control_text(0, 4, 1, "1")));
    ptest_install();
    ASSERT_NE(interp_builtins.test_all, nullptr);
    float *values = GV.values;
    auto at = [&](const char *name) { return &values[symbol_at(st_, sym(name))->value_off]; };
    at("a")[0] = 5, at("a")[1] = 1, *at("s") = 2, *at("Time") = 0, *at("k") = -100;
    Message_capture cap({{763, "#763 %s %g %g"}});
    const int failures = GV.msg_count[2];
    EXPECT_EQ(interp_builtins.test_all(OP_GE, 0), 1.0);
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_EQ(interp_builtins.test_all(OP_GT, 1.5), 0.0);
    std::vector<std::string> named;
    for (auto &m : cap.messages()) {
        EXPECT_EQ(m.number, 763);
        named.push_back(m.text.substr(5, m.text.find(' ', 5) - 5));
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"Time", "a[r2]"}));
    EXPECT_EQ(GV.msg_count[2], failures + 1);
}

TEST_F(Plausitest, AModelWithoutTestsHasNoTable) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = 1") + control_text(0, 1, 1, "1")));
    Message_capture cap;
    EXPECT_EQ(init_cons(st_), 0);
    EXPECT_EQ(cap.numbers(), (Msgs{{8, MSG_PTEST_NONE}}));
}

// A history of sides: '+' left above right, '-' below, '=' equal.
PtestCompareRecord history(const char *sides, uint8_t mode, uint32_t crossings) {
    PtestCompareRecord r;
    r.mode = mode;
    r.crossings = crossings;
    r.greater = 1;
    r.constraint = 1;
    float t = 0;
    for (const char *c = sides; *c; c++, t++) r.points.push_back({t, *c == '+' ? 2.0f : *c == '-' ? 0.0f : 1.0f, 1.0f});
    return r;
}

TEST_F(Plausitest, CrossingAndAtLeastOnceVerdicts) {
    struct Case {
        const char *sides;
        uint8_t mode;
        uint32_t crossings;
        bool passes;
    } cases[] = {
        {"++--", 1, 1, true},    // starts above, changes sides once
        {"--++", 1, 1, false},   // starts on the wrong side
        {"++++", 1, 1, false},   // never changes
        {"+-+", 1, 1, false},    // changes twice
        {"+-+", 2, 1, true},     // at least once: the second change does not matter
        {"+=-=+", 1, 2, true},   // equal points have no side
        {"---", 2, 0, false},    // never above
        {"--+-", 1, 0, true},    // above once is enough
        {"", 1, 1, false},
    };
    for (const Case &c : cases) EXPECT_EQ(crossing_passes(history(c.sides, c.mode, c.crossings)), c.passes) << c.sides;
}

TEST_F(Plausitest, ComparisonsRecordTheirHistoryAndJudge) {
    // x > y on two elements; the second evaluation at TIME 1 (a sub-step)
    // replaces the first.
    Eq_node gt{};
    gt.kind = NK_GT;
    PtestCompareRecord *rec = new_ptestcompare(nullptr, &gt);
    EXPECT_EQ(ptest_gtlt_test(rec, 7, 0, 3, 1, NK_GT, 0), 1.0);
    EXPECT_EQ(ptest_gtlt_test(rec, 7, 0, 0, 5, NK_GT, 1), 0.0);
    EXPECT_EQ(ptest_gtlt_test(rec, 7, 0, 2, 4, NK_GT, 1), 0.0);
    EXPECT_EQ(ptest_gtlt_test(rec, 7, 1, 5, 1, NK_GT, 0), 1.0);
    EXPECT_EQ(ptest_gtlt_test(rec, 7, 1, NA, NA, NK_GT, 1), 1.0);
    ASSERT_EQ(rec->points.size(), 2u);
    EXPECT_EQ(rec->points[1].left, 2.0f);
    ASSERT_NE(rec->next, nullptr);
    EXPECT_EQ(rec->next->element, 1u);

    // Element 0 was violated (bit 4): graded over its unequal points:
    // 1 - |2 - 4| / (2 points x scale 4) = 0.75. Element 1 never was: 1.
    uint8_t flags[2] = {4, 0};
    Ptest_judge judge{[](void *c, uint32_t, uint32_t e) { return (uint8_t *)c + e; },
                      [](void *, uint32_t, uint32_t e) { return "c[" + std::to_string(e) + "]"; }, flags};
    Ptest_score score;
    judge_ptest_compares(judge, &score);
    EXPECT_FLOAT_EQ(score.count, 2);
    EXPECT_FLOAT_EQ(score.sum, 0.75f + 1);

    // A failed crossing test is reported and flagged.
    clear_ptest_compares();
    Eq_node crossing{};
    crossing.kind = NK_CROSSING;
    crossing.child = 1;
    rec = new_ptestcompare(&crossing, &gt);
    ptest_gtlt_test(rec, 7, 0, 0, 1, NK_GT, 0);  // starts below
    ptest_gtlt_test(rec, 7, 0, 2, 1, NK_GT, 1);
    flags[0] = 0;
    Message_capture cap({{MSG_PTEST_CROSSING_FAILED, "#272 %s"}});
    score = Ptest_score{};
    judge_ptest_compares(judge, &score);
    EXPECT_EQ(cap.numbers(), (Msgs{{0, MSG_PTEST_CROSSING_FAILED}}));
    EXPECT_EQ(flags[0], 4);
    EXPECT_FLOAT_EQ(score.sum, 0);
    EXPECT_FLOAT_EQ(score.count, 1);
}

TEST_F(Plausitest, GradedPartsAgainstWorkedValues) {
    struct Case {
        std::vector<Ptest_point> points;
        float part;
    } cases[] = {
        // Right values all 0: the denominator is the count of unequal points.
        {{{0, -0.5f, 0}, {1, 0.25f, 0}}, 1 - 0.5f / 2},
        // Off by more than the scale: 0.
        {{{0, -10, 1}}, 0},
        // Equal points only: 1.
        {{{0, 1, 1}, {1, 2, 2}}, 1},
    };
    for (const Case &c : cases) {
        PtestCompareRecord r;
        r.greater = 1;
        r.points = c.points;
        EXPECT_FLOAT_EQ(graded_part(r), c.part);
    }
}

// The TIME TRANSITION node of test input t's equation.
const Eq_node *transition_of(Block_slot st) {
    std::string name = "t";
    uint32_t s = _hfind(st, &name[0]);
    const Eq_node *root = s ? equation_root(st, symbol_at(st, s)->first_eq) : nullptr;
    const Eq_node *relation = root ? next_node(root) : nullptr;
    return relation ? next_node(relation) : nullptr;
}

TEST_F(Plausitest, MalformedTimeTransitionsAreReported) {
    struct Case {
        const char *args;
        int message;
    } cases[] = {
        {"0, 5, 1", 258},        // an odd count
        {"0, 10, 5, 1, 2, 3", 260},  // times going back
        {"0, 5, 1, -", 262},     // a hold after a number
        {"0, 5, *, *", 263},     // a marker after a marker
        {"0, 5, 10, 1, *, 2", 264},  // a number after the closing "*"
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(load("{UTF-8}\n" + entry("x = 1") + entry(std::string("t :TEST INPUT: x = TIME TRANSITION(") +
                                                                c.args + ") * 2") +
                         control_text(0, 1, 1, "1")));
        std::map<int, std::string> texts;
        for (int n = 258; n <= 264; n++) texts[n] = "#" + std::to_string(n) + " %s";
        Message_capture cap(texts);
        EXPECT_EQ(_init_transition(st_, transition_of(st_), symbol_of("x")), nullptr) << c.args;
        EXPECT_EQ(cap.numbers(), (Msgs{{5, c.message}})) << c.args;
    }
}

TEST_F(Plausitest, TimeTransitionsBlendHoldAndReturn) {
    struct Step {
        float time, own, expected;
    };
    struct Case {
        const char *args;
        std::vector<Step> steps;  // the test value is 50
    } cases[] = {
        // From 2 x the test value at 0 back to the model's own value at 10.
        {"0, 10, 2, *", {{-1, 10, 10}, {0, 10, 100}, {5, 10, 55}, {10, 10, 10}, {20, 10, 10}}},
        // The value just before 2 is held, then blended into the test
        // value by 4, which then stands.
        {"2, 4, -, 1", {{0, 10, 10}, {1, 11, 11}, {2, 12, 11}, {3, 13, 30.5f}, {4, 14, 50}, {5, 15, 50}}},
        // No TIME TRANSITION: the test value from the start.
        {"", {{0, 3, 50}, {9, 4, 50}}},
    };
    float values[1];
    GV.time_step = 1;
    for (const Case &c : cases) {
        std::string value = *c.args ? std::string("TIME TRANSITION(") + c.args + ") * 50" : "50";
        ASSERT_TRUE(load("{UTF-8}\n" + entry("x = 1") + entry("t :TEST INPUT: x = " + value) +
                         control_text(0, 1, 1, "1")));
        std::unique_ptr<TimeTransition> tt(
            _init_transition(st_, *c.args ? transition_of(st_) : nullptr, symbol_of("x")));
        ASSERT_TRUE(tt) << c.args;
        float *model_values = GV.values;
        GV.values = values;  // TIME is value 0
        for (const Step &s : c.steps) {
            values[0] = s.time;
            GV.time_plus_half = s.time + 0.5f;
            float own = s.own;
            Value_slot top{};
            top.f = 50;
            _do_time_transition(tt.get(), &top, &own, nullptr);
            EXPECT_FLOAT_EQ(top.f, s.expected) << c.args << " at " << s.time;
        }
        GV.values = model_values;
    }
}

TEST_F(Plausitest, StepTestsForceAndCheckOverTheirTime) {
    // Steps of length 1; the model's own value is 10 + TIME.
    struct Case {
        int op;
        Ptest_step_args args;
        std::vector<float> expected;  // TIME 0, 1, ..., 6; NA: no value
    };
    Ptest_step_args multiplier, decay, check, from_start;
    multiplier.multiplier = 2, multiplier.start = 2, multiplier.duration = 3;
    decay.rate = 2, decay.start = 2;
    check.multiplier = 2, check.delay = 1, check.start = 2, check.duration = 2;
    from_start.multiplier = 3;  // start NA: the plausitest start time (1)
    const float e = 11 * expf(-0.5f);
    Case cases[] = {
        {115, multiplier, {10, 11, 22, 22, 22, 15, 16}},
        {109, decay, {10, 11, 11, e, 11 * expf(-1), 11 * expf(-1.5f), 11 * expf(-2)}},
        {116, check, {NA, NA, NA, 22, 22, NA, NA}},
        {115, from_start, {10, 30, 30, 30, 30, 30, 30}},
    };
    GV.ptest_time = 1;
    GV.time_step = 1;
    float *model_values = GV.values;
    GV.values = nullptr;  // TIME is GV.time
    for (const Case &c : cases) {
        PtestStepState head;
        for (int t = 0; t <= 6; t++) {
            GV.time = (float)t;
            GV.time_plus_half = t + 0.5f;
            Ptest_step_args a = c.args;
            a.base = 10.0f + t;
            double v = c.op % 2 ? do_ptest_step(c.op, &head, a, 10.0f + t, 0)
                                : do_ptest_step_check(c.op, &head, a, 0);
            if (__builtin_bit_cast(uint32_t, c.expected[(size_t)t]) == NA_BITS) {
                EXPECT_EQ(__builtin_bit_cast(uint32_t, (float)v), NA_BITS) << c.op << " at " << t;
            } else {
                EXPECT_FLOAT_EQ((float)v, c.expected[(size_t)t]) << c.op << " at " << t;
            }
        }
    }
    clear_ptest_steps();
    GV.values = model_values;
}

TEST_F(Plausitest, AReferenceRunIsReadAndRunsOpenedByOthersStayOpen) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("d = Time * 10") + control_text(0, 5, 1, "1")));
    ASSERT_EQ(run("ref"), RUN_DONE);
    close_all_kdf(1);
    float *model_values = GV.values;
    GV.values = nullptr;
    Ptest_reference ref{run_path("ref"), "d"};
    for (bool open_before : {false, true}) {
        int other = open_before ? kdf_open(ref.run.c_str()) : -1;
        PtestReferenceSeries series;
        GV.time = 3.2f;
        EXPECT_FLOAT_EQ((float)ptest_reference_value(&series, ref), 30);
        GV.time = 4.6f;
        EXPECT_FLOAT_EQ((float)ptest_reference_value(&series, ref), 50);
        EXPECT_EQ(kdf_fid(ref.run.c_str()) >= 0, open_before);
        if (open_before) {
            EXPECT_EQ(kdf_fid(ref.run.c_str()), other);
        }
        close_all_kdf(1);
    }
    // A run without the variable: NA, reported once.
    Message_capture cap({{MSG_PTEST_NO_REFERENCE, "#271 %s %s"}});
    PtestReferenceSeries missing;
    Ptest_reference none{run_path("ref"), "absent"};
    EXPECT_EQ(__builtin_bit_cast(uint32_t, (float)ptest_reference_value(&missing, none)), NA_BITS);
    EXPECT_EQ(__builtin_bit_cast(uint32_t, (float)ptest_reference_value(&missing, none)), NA_BITS);
    EXPECT_EQ(cap.numbers(), (Msgs{{3, MSG_PTEST_NO_REFERENCE}}));
    GV.values = model_values;
}

// The stock of a model at rest stays at 100; with no inflow it drains.
std::string drain_model(const std::string &constraints) {
    return "{UTF-8}\n" + entry("Stock = INTEG(inflow - outflow, 100)") + entry("inflow = 10") +
           entry("outflow = Stock / 10") + entry("no inflow :TEST INPUT: inflow = 0") + constraints +
           control_text(0, 20, 0.5, "1");
}

TEST_F(Plausitest, ConstraintsUnderATestGetTheirVerdicts) {
    ASSERT_TRUE(load(drain_model(entry("stays positive :THE CONDITION: no inflow :IMPLIES: Stock >= 0") +
                                 entry("keeps up :THE CONDITION: no inflow :IMPLIES: Stock > 90") +
                                 entry("at rest :THE CONDITION: :IMPLIES: Stock > 90"))));
    ASSERT_EQ(init_cons(st_), 1);
    std::string path = dir_ + "/verdicts.txt";
    FILE *out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // A run opened before stays open.
    ASSERT_EQ(run("other"), RUN_DONE);
    int other = kdf_open(run_path("other").c_str());
    ASSERT_GE(other, 0);
    int result = 0;
    std::string run_name = dir_ + "/ptest";
    EXPECT_EQ(run_with_top_recovery([&] { result = check_constraint_execute(st_, 0, request_into(run_name), out); }), 0);
    fclose(out);
    EXPECT_EQ(result, 1);
    std::string text = slurp(path);
    EXPECT_NE(text.find("stays positive: passed"), std::string::npos) << text;
    EXPECT_NE(text.find("keeps up: failed"), std::string::npos) << text;
    // Without a condition no test drives inflow: the stock stays at 100.
    // It comes first, and the constraints after it still have their test.
    EXPECT_NE(text.find("at rest: passed"), std::string::npos) << text;
    EXPECT_LT(text.find("at rest"), text.find("keeps up"));
    EXPECT_NE(text.find("2 passed, 1 failed of 3"), std::string::npos) << text;
    EXPECT_EQ(kdf_fid(run_path("other").c_str()), other);
}

// The test runs read the run set-up's data and changes files: the
// constraint holds only with both (100 from the data, three times that
// with the changed rate). A test run that cannot be set up says so in the
// report and fails its constraint.
TEST_F(Plausitest, TestRunsReadTheRunSetUpsDataAndChanges) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("inflow = 100") + control_text(0, 4, 1, "1")));
    ASSERT_EQ(run("obs"), RUN_DONE);
    close_all_kdf(1);
    const std::string data = run_path("obs"), changes = dir_ + "/triple.cin", missing = dir_ + "/none.kdf";
    spit(changes, "rate = 3\n");
    ASSERT_TRUE(load("{UTF-8}\n" + entry("total = inflow * rate") + entry("inflow") + entry("rate = 1") +
                     entry("halted :TEST INPUT: rate = 0") +
                     entry("enough :THE CONDITION: :IMPLIES: total >= 300") + control_text(0, 4, 1, "1")));
    const struct {
        const char *data, *changes;
        int result;
        const char *verdict;
    } cases[] = {
        {data.c_str(), changes.c_str(), 0, "enough: passed"},
        {data.c_str(), nullptr, 1, "enough: failed"},
        {missing.c_str(), changes.c_str(), 1, "#257"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.data) + " " + (c.changes ? c.changes : "-"));
        Message_capture cap;
        set_con_list();
        ASSERT_EQ(init_cons(st_), 1);
        const std::string run_name = dir_ + "/t", path = dir_ + "/report.txt";
        RunRequest setup = request_into(run_name);
        setup.data_files = c.data;
        setup.changes_files = c.changes;
        FILE *out = fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        int result = -2;
        EXPECT_EQ(run_with_top_recovery([&] { result = check_constraint_execute(st_, 0, setup, out); }), 0);
        fclose(out);
        const std::string report = slurp(path);
        EXPECT_EQ(result, c.result) << report;
        EXPECT_NE(report.find(c.verdict), std::string::npos) << report;
        EXPECT_NE(report.find(c.result ? "0 passed, 1 failed of 1" : "1 passed, 0 failed of 1"), std::string::npos)
            << report;
    }
}

TEST_F(Plausitest, CrossingTestsAndTimeTransitionsInRuns) {
    // With no inflow the stock falls from 100 towards 0 and crosses 95
    // once; a transition that cuts inflow only from TIME 10 keeps it at 100
    // until then.
    struct Case {
        const char *constraint;
        int failed;
    } cases[] = {
        {"c :THE CONDITION: no inflow :IMPLIES: Stock > :CROSSING: 95", 0},
        {"c :THE CONDITION: no inflow :IMPLIES: Stock > :CROSSING: :CROSSING: 95", 1},
        {"c :THE CONDITION: no inflow :IMPLIES: Stock < :AT LEAST ONCE: 50", 0},
        {"c :THE CONDITION: late cut :IMPLIES: Stock > 99.9 :OR: Time > 10", 0},
        {"c :THE CONDITION: late cut :IMPLIES: Stock > 99.9", 1},
    };
    for (const Case &k : cases) {
        ASSERT_TRUE(load(drain_model(entry("late cut :TEST INPUT: inflow = TIME TRANSITION(10, 10.5, *, 0) * 10") +
                                     entry(k.constraint))));
        std::string report;
        EXPECT_EQ(test_constraint("c", &report), k.failed) << k.constraint << "\n" << report;
    }
}

TEST_F(Plausitest, StepTestsInRunsForceAndCheck) {
    // The reference run: inflow 10 and the stock at rest at 100.
    ASSERT_TRUE(load(drain_model("")));
    ASSERT_EQ(run("ref"), RUN_DONE);
    close_all_kdf(1);
    const std::string ref = "'" + run_path("ref") + "'";
    // "cut" makes inflow 0 from TIME 5 on (TIME + half a step passes 5
    // there), so the stock is 100 up to TIME 5 and 100 x 0.95^n at
    // TIME 5 + n/2: 95 at 5.5, 90.25 at 6, 77.4 at 7.5, below 50 from 12.
    // A checking form captures the stock before its start (100) and
    // expects 100 x its multiplier from start + delay on.
    const std::string cut = "cut :TEST INPUT: inflow = PLAUSITEST STEP 115(inflow, 0, 5)";
    struct Case {
        std::string input, consequence;
        int failed;
    } cases[] = {
        {cut, "Stock > 99.9 :OR: Time > 5.25", 0},
        {cut, "Stock > 99.9 :OR: Time > 5.75", 1},
        {cut, "Stock < PLAUSITEST CHECK 116(1, Stock, 0.99, 5)", 0},
        {cut, "Stock < PLAUSITEST CHECK 116(1, Stock, 0.5, 5)", 1},
        // Checked only while TIME + half a step is within 5 .. 8.
        {cut, "Stock > PLAUSITEST CHECK 116(0, Stock, 0.5, 5, 3)", 0},
        {cut, "Stock > PLAUSITEST CHECK 116(0, Stock, 0.5, 5)", 1},
        // Against the reference run, scaled.
        {cut, "Stock <= PLAUSITEST CHECK 108(" + ref + ", Stock, 0, 1, 5)", 0},
        {cut, "Stock <= PLAUSITEST CHECK 108(" + ref + ", Stock, 0, 0.5, 5)", 1},
        // Inflow forced to the reference run's inflow scaled by 2 (the
        // stock grows) or by 0 (it drains) from TIME 5.
        {"cut :TEST INPUT: inflow = PLAUSITEST STEP 107(" + ref + ", inflow, 2, 5)", "Stock >= 100", 0},
        {"cut :TEST INPUT: inflow = PLAUSITEST STEP 107(" + ref + ", inflow, 0, 5)", "Stock >= 100", 1},
    };
    for (const Case &k : cases) {
        ASSERT_TRUE(load(drain_model(entry(k.input) + entry("c :THE CONDITION: cut :IMPLIES: " + k.consequence))));
        std::string report;
        EXPECT_EQ(test_constraint("c", &report), k.failed) << k.input << " / " << k.consequence << "\n" << report;
    }
}

TEST_F(Plausitest, EachRunStartsItsStepTestsAfresh) {
    // Checked from TIME 2 (TIME + half a step passes 2 there): 5 + 10 x 2.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("y = 5 + PLAUSITEST CHECK 116(0, 10, 2, 2)") + control_text(0, 4, 1, "1")));
    for (const char *name : {"first", "second"}) {
        ASSERT_EQ(run(name), RUN_DONE);
        const std::vector<float> y = series(name, "y");
        ASSERT_EQ(y.size(), 5u) << name;
        EXPECT_NE(y[1], 25) << name;
        for (int t = 2; t <= 4; t++) EXPECT_EQ(y[(size_t)t], 25) << name << " at " << t;
    }
}

TEST_F(Plausitest, EachElementReadsItsOwnSeriesOfAStoredRun) {
    const std::string model = "{UTF-8}\n" + entry("r: a1, a2") + entry("d[r] = TIME * 10 + r") +
                              entry("y[r] = 5 + PLAUSITEST CHECK 108('" + run_path("ref") + "', d[r], 0, 1)") +
                              control_text(0, 4, 1, "1");
    ASSERT_TRUE(load(model));
    ASSERT_EQ(run("ref"), RUN_DONE);
    close_all_kdf(1);
    // From the plausitest start time (TIME 1 here) on: 5 + d[r] of the run.
    ASSERT_EQ(run("checked"), RUN_DONE);
    for (int e = 1; e <= 2; e++) {
        const std::vector<float> y = series("checked", "y[a" + std::to_string(e) + "]");
        ASSERT_EQ(y.size(), 5u);
        for (int t = 1; t <= 4; t++) EXPECT_EQ(y[(size_t)t], 5 + 10 * t + e) << "a" << e << " at " << t;
    }
}

TEST_F(Plausitest, AStepTestReadsOnlyAVariableOfAStoredRun) {
    // A lookup where the test reads a stored run's variable: the code is
    // refused (message 773) and the run does not go ahead.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("tbl([(0,0)-(1,1)],(0,0),(1,1))") +
                     entry("y = 5 + PLAUSITEST CHECK 108('r.kdf', tbl, 0, 1)") + control_text(0, 4, 1, "1")));
    Message_capture cap({{773, "#773 %s: %s"}});
    EXPECT_NE(run("refused"), RUN_DONE);
    EXPECT_NE(std::find(cap.numbers().begin(), cap.numbers().end(), std::make_pair(5, 773)), cap.numbers().end())
        << ::testing::PrintToString(cap.numbers());
}

TEST_F(Plausitest, TestAllKeepsTheConstraintsItsFiltersTake) {
    // Every constraint passes; the ranges of values are their first and
    // second values.
    const std::string holds = " :THE CONDITION: no inflow :IMPLIES: Stock >= 0";
    ASSERT_TRUE(load(drain_model(entry("taken" + holds, "[2,7]") + entry("first unset" + holds, "[?,9]") +
                                 entry("second too small" + holds, "[2,4]") + entry("other value" + holds, "[3,9]"))));
    struct Case {
        float value, minimum;
        std::vector<std::string> taken;
    } cases[] = {
        {2, 5, {"first unset", "taken"}},
        {NA, 5, {"first unset", "other value", "taken"}},
        {2, NA, {"first unset", "second too small", "taken"}},
        {NA, NA, {"first unset", "other value", "second too small", "taken"}},
    };
    const Ptest_filters saved = ptest_filters;
    for (const Case &k : cases) {
        ptest_filters.value = k.value;
        ptest_filters.minimum = k.minimum;
        std::string text;
        EXPECT_EQ(test_constraint(nullptr, &text), 0);
        std::vector<std::string> tested;
        for (size_t at = text.find("Constraint "); at != std::string::npos; at = text.find("Constraint ", at + 1))
            tested.push_back(text.substr(at + 11, text.find('\n', at) - at - 11));
        EXPECT_EQ(tested, k.taken) << text;
        const int n = (int)k.taken.size();
        EXPECT_NE(text.find(std::to_string(n) + " passed, 0 failed of " + std::to_string(n)), std::string::npos) << text;
        // The filters in force are named in the summary.
        EXPECT_EQ(text.find("first value is 2 or not set") != std::string::npos, k.value == 2) << text;
        EXPECT_EQ(text.find("at least 5 or not set") != std::string::npos, k.minimum == 5) << text;
    }
    ptest_filters = saved;
}

TEST_F(Plausitest, DensityOfThePassedConstraints) {
    // The drain model computes 2 values (Stock and outflow) from 5
    // constants (inflow, INITIAL TIME, FINAL TIME, TIME STEP, SAVEPER):
    // 3 passed give 3 / ((5 + 2) x 2).
    ASSERT_TRUE(load(drain_model(entry("c :THE CONDITION: no inflow :IMPLIES: Stock >= 0"))));
    EXPECT_DOUBLE_EQ(ptest_density(st_, 3), 3.0 / 14);
    EXPECT_EQ(ptest_density(st_, 0), 0);
    // Without computed values there is no density.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("c :THE CONDITION: :IMPLIES: inflow > 0") + entry("inflow = 1") +
                     control_text(0, 4, 1, "1")));
    EXPECT_EQ(ptest_density(st_, 3), 0);
    // Nor for a model whose last analysis had errors.
    ASSERT_TRUE(load(drain_model("")));
    model_header(st_)->ordered = 0;
    EXPECT_EQ(ptest_density(st_, 3), 0);
}

TEST_F(Plausitest, TestInputsAreListedByTheirEquationText) {
    ASSERT_TRUE(load(drain_model(entry("c :THE CONDITION: no inflow :AND: outflow > 4 :IMPLIES: Stock >= 0"))));
    std::string report;
    test_constraint("c", &report);
    EXPECT_NE(report.find("Test inputs :\n    inflow = 0\n    outflow > 4\n"), std::string::npos) << report;
}

TEST_F(Plausitest, AComparisonsGraphShowsTheRightSideWhereTheSidesDiffer) {
    // Points as (time, left, right).
    struct Case {
        const char *what;
        std::vector<Ptest_point> points;
        std::vector<float> right_times, right_values;
    } cases[] = {
        {"always equal: no right line", {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}}, {}, {}},
        {"from the first difference on", {{0, 1, 1}, {1, 2, 5}, {2, 3, 6}}, {1, 2}, {5, 6}},
        {"agreeing again at the end", {{0, 1, 4}, {1, 2, 5}, {2, 3, 3}, {3, 4, 4}}, {0, 1}, {4, 5}},
        {"one point left of several", {{0, 1, 1}, {2, 2, 7}, {4, 3, 3}, {6, 4, 4}}, {2, 3}, {7, 7}},
        {"a history of one point", {{5, 1, 2}}, {5}, {2}},
    };
    for (const Case &k : cases) {
        PtestCompareRecord rec;
        rec.points = k.points;
        rec.left_label = "\"x\" >";
        rec.right_label = "y";
        const Ptest_graph g = ptest_graph_of(rec, "c[a]");
        EXPECT_EQ(g.title, "c[a]") << k.what;
        EXPECT_EQ(g.left_label, "\"x\" >") << k.what;
        EXPECT_EQ(g.right_label, "y") << k.what;
        std::vector<float> times, lefts;
        for (const Ptest_point &p : k.points) times.push_back(p.time), lefts.push_back(p.left);
        EXPECT_EQ(g.left_times, times) << k.what;
        EXPECT_EQ(g.left_values, lefts) << k.what;
        EXPECT_EQ(g.right_times, k.right_times) << k.what;
        EXPECT_EQ(g.right_values, k.right_values) << k.what;
        EXPECT_EQ(g.x_min, times.front()) << k.what;
        EXPECT_EQ(g.x_max, times.back()) << k.what;
    }
}

TEST_F(Plausitest, TheGraphOptionChoosesTheElementsGraphed) {
    // kind 1 one constraint (or the chosen tests), 0 a test of all.
    struct Case {
        int option, kind;
        uint8_t flag;
        bool has_points, wanted;
    } cases[] = {
        {PTEST_GRAPH_EVERY, 0, 0, true, true},      {PTEST_GRAPH_NONE, 1, 4, true, false},
        {PTEST_GRAPH_VIOLATED, 1, 0, true, false},  {PTEST_GRAPH_VIOLATED, 1, 4, true, true},
        {PTEST_GRAPH_VIOLATED, 1, 4, false, false}, {PTEST_GRAPH_DEFAULT, 1, 0, true, true},
        {PTEST_GRAPH_DEFAULT, 0, 0, true, false},   {PTEST_GRAPH_DEFAULT, 0, 5, true, true},
        {0, 1, 0, true, true},                      {0, 0, 2, true, false},
    };
    for (const Case &k : cases)
        EXPECT_EQ(ptest_graph_wanted(k.option, k.kind, k.flag, k.has_points), k.wanted)
            << k.option << " " << k.kind << " " << (int)k.flag;
}

TEST_F(Plausitest, TestRunsGraphTheComparisonsTheOptionAsksFor) {
    ASSERT_TRUE(load(drain_model(entry("stays positive :THE CONDITION: no inflow :IMPLIES: Stock >= 0") +
                                 entry("keeps up :THE CONDITION: no inflow :IMPLIES: Stock > 90 + 0") +
                                 entry("crosses :THE CONDITION: no inflow :IMPLIES: Stock > :CROSSING: 95") +
                                 entry("dips :THE CONDITION: no inflow :IMPLIES: Stock < :AT LEAST ONCE: 10"))));
    ASSERT_EQ(init_cons(st_), 1);
    const int saved = ptest_show_graphs;
    FILE *out = fopen((dir_ + "/graphs.txt").c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::string run_name = dir_ + "/g";
    auto graphs_of = [&](int option, const char *constraint) {
        ptest_show_graphs = option;
        std::vector<Ptest_graph> graphs;
        EXPECT_EQ(run_with_top_recovery([&] {
                      check_constraint_execute(st_, constraint ? sym(constraint) : 0, request_into(run_name), out, &graphs);
                  }),
                  0);
        return graphs;
    };
    auto titles = [](const std::vector<Ptest_graph> &graphs) {
        std::vector<std::string> out;
        for (const Ptest_graph &g : graphs) out.push_back(g.title);
        std::sort(out.begin(), out.end());
        return out;
    };
    using Names = std::vector<std::string>;
    // One constraint by default: its comparison graphed though it held.
    std::vector<Ptest_graph> one = graphs_of(0, "stays positive");
    ASSERT_EQ(titles(one), Names{"stays positive"});
    EXPECT_EQ(one[0].left_label, "\"Stock\" >=");
    EXPECT_EQ(one[0].right_label, "0");
    // The stock drains from 100 over TIME 0 to 20, saved every half step.
    ASSERT_FALSE(one[0].left_times.empty());
    EXPECT_EQ(one[0].x_min, 0);
    EXPECT_EQ(one[0].x_max, 20);
    EXPECT_EQ(one[0].left_values.front(), 100);
    EXPECT_LT(one[0].left_values.back(), 20);
    EXPECT_EQ(one[0].right_values, std::vector<float>(one[0].right_times.size(), 0.0f));
    // A whole right side: 90 + 0 as written.
    std::vector<Ptest_graph> kept = graphs_of(PTEST_GRAPH_EVERY, "keeps up");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].left_label, "\"Stock\" >");
    EXPECT_EQ(kept[0].right_label, "90 + 0");
    EXPECT_TRUE(graphs_of(PTEST_GRAPH_NONE, "keeps up").empty());
    EXPECT_TRUE(graphs_of(PTEST_GRAPH_VIOLATED, "stays positive").empty());
    // A test of all by default graphs only what failed: the crossing
    // passes (the stock falls through 95 once), the stock never gets below
    // 10.
    EXPECT_EQ(titles(graphs_of(0, nullptr)), (Names{"dips", "keeps up"}));
    std::vector<Ptest_graph> all = graphs_of(PTEST_GRAPH_EVERY, nullptr);
    EXPECT_EQ(titles(all), (Names{"crosses", "dips", "keeps up", "stays positive"}));
    for (const Ptest_graph &g : all) {
        if (g.title == "crosses") { EXPECT_EQ(g.left_label, "\"Stock\" > :CROSSING:"); }
        if (g.title == "dips") { EXPECT_EQ(g.left_label, "\"Stock\" < :AT LEAST ONCE:"); }
    }
    // One run with the chosen tests checks every constraint and, by
    // default, graphs every comparison.
    ptest_show_graphs = 0;
    std::fill(con_tests.selected.begin(), con_tests.selected.end(), 1);
    std::vector<Ptest_graph> simulated;
    Ptest_score score;
    EXPECT_EQ(run_with_top_recovery([&] { cons_run_model(st_, request_into(run_name), -1, out, &score, &simulated); }), 0);
    std::fill(con_tests.selected.begin(), con_tests.selected.end(), 0);
    EXPECT_EQ(titles(simulated), (Names{"crosses", "dips", "keeps up", "stays positive"}));
    fclose(out);
    ptest_show_graphs = saved;
}

TEST_F(Plausitest, TheDriverPrintsVerdicts) {
    std::string kmt = dir_ + "/m.kmt", kmf = dir_ + "/m.kmf";
    spit(kmt, drain_model(entry("stays positive :THE CONDITION: no inflow :IMPLIES: Stock >= 0") +
                          entry("keeps up :THE CONDITION: no inflow :IMPLIES: Stock > 90")));
    ASSERT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir_), 0);
    std::string out;
    EXPECT_EQ(run_program("kesrun", {kmf, "--out", dir_, "--plausitest", "all"}, dir_, &out), 1);
    EXPECT_NE(out.find("keeps up: failed"), std::string::npos) << out;
    EXPECT_NE(out.find("stays positive: passed"), std::string::npos) << out;
    EXPECT_EQ(run_program("kesrun", {kmf, "--out", dir_, "--plausitest", "stays positive"}, dir_, &out), 0);
    EXPECT_EQ(out.find("keeps up"), std::string::npos) << out;
    EXPECT_EQ(run_program("kesrun", {kmf, "--out", dir_, "--plausitest", "Stock"}, dir_), 1);
}

// kesrun's test runs read the data and changes files the call names.
TEST_F(Plausitest, TheDriverTestsWithTheCallsRunInputs) {
    const std::string source = dir_ + "/obs.kmt", kmt = dir_ + "/m.kmt", kmf = dir_ + "/m.kmf";
    spit(source, "{UTF-8}\n" + entry("inflow = 100") + control_text(0, 4, 1, "1"));
    spit(kmt, "{UTF-8}\n" + entry("total = inflow * rate") + entry("inflow") + entry("rate = 1") +
                  entry("halted :TEST INPUT: rate = 0") + entry("enough :THE CONDITION: :IMPLIES: total >= 300") +
                  control_text(0, 4, 1, "1"));
    spit(dir_ + "/triple.cin", "rate = 3\n");
    ASSERT_EQ(run_program("kmt2kmf", {source, dir_ + "/obs.kmf"}, dir_), 0);
    ASSERT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir_), 0);
    ASSERT_EQ(run_program("kesrun", {dir_ + "/obs.kmf", "--out", dir_, "--run", "obs"}, dir_), 0);
    std::string out;
    EXPECT_EQ(run_program("kesrun", {kmf, "--out", dir_, "--data", "obs.kdf", "--changes", "triple.cin", "--plausitest",
                                     "all"},
                          dir_, &out, false, true),
              0)
        << out;
    EXPECT_NE(out.find("enough: passed"), std::string::npos) << out;
    EXPECT_EQ(run_program("kesrun", {kmf, "--out", dir_, "--data", "obs.kdf", "--plausitest", "all"}, dir_, &out,
                          false, true),
              1);
    EXPECT_NE(out.find("enough: failed"), std::string::npos) << out;
}

}  // namespace
