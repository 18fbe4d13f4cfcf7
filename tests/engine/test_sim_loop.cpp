// The run set-up and the time loop: save times for FINAL TIME and SAVEPER
// that do not fall on the step grid; a division by zero stops the run with
// the variable named, keeps the values up to it and leaves the process able
// to run again; missing time controls; the model's arrays given back; held
// and streamed results alike; range warnings and the convergence test of
// simultaneous sets; random draws repeated by re-runs and untouched by the
// initial consistency check.
#include <math.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xmmintrin.h>

#include <algorithm>
#include <fstream>

#include "runtime/fpmask.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"
#include "runtime/temp_files.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/file_helpers.h"

namespace {

class Sim_loop : public Sim_test {};

// The messages of level 5 and above, in order.
std::vector<std::pair<int, int>> errors_of(const Message_capture &cap) {
    std::vector<std::pair<int, int>> errors;
    for (auto &m : cap.numbers())
        if (m.first >= 5) errors.push_back(m);
    return errors;
}

std::string ramp_model(float final_time, float step, const char *saveper) {
    return "{UTF-8}\n" + entry("Level = INTEG(1, 0)") + control_text(0, final_time, step, saveper);
}

TEST_F(Sim_loop, SaveTimesFollowTimeAndEndNearFinalTime) {
    struct Case {
        float final_time, step;
        const char *saveper;
        std::vector<float> times;  // empty: 0 .. last in steps of spacing
        float last, spacing;
    } cases[] = {
        {10, 1, "1", {}, 10, 1},
        {10.4f, 1, "1", {}, 10, 1},       // 10 + 0.5 reaches 10.4: ends at 10
        {10.6f, 1, "1", {}, 11, 1},       // one more step to 11
        {10, 0.25f, "1", {}, 10, 1},      // SAVEPER a multiple of TIME STEP
        {3, 0.25f, "0.6", {0, 0.5f, 1, 1.5f, 2, 2.5f, 3}, 0, 0},  // each save sets the next from TIME
        {2.3f, 0.5f, "TIME STEP", {0, 0.5f, 1, 1.5f, 2, 2.5f}, 0, 0},
    };
    int k = 0;
    for (const Case &c : cases) {
        ASSERT_TRUE(load(ramp_model(c.final_time, c.step, c.saveper)));
        std::string name = "save" + std::to_string(k++);
        ASSERT_EQ(run(name), RUN_DONE);
        std::vector<float> times;
        std::vector<float> level = series(name, "Level", &times);
        std::vector<float> expected = c.times;
        if (expected.empty())
            for (float t = 0; t <= c.last; t += c.spacing) expected.push_back(t);
        EXPECT_EQ(times, expected) << "case " << k;
        EXPECT_EQ(level, expected) << "case " << k;
    }
}

// TIME after n steps is INITIAL TIME + n x TIME STEP, not the sum of n
// rounded additions: two hundred thousand steps of 0.01 reach FINAL TIME
// 2000 and save it, every save time on its whole number. The level keeps
// its own float sums.
TEST_F(Sim_loop, TimeReachesFinalTimeAfterManySmallSteps) {
    for (int method : {INTEG_EULER, INTEG_RK4_FIXED}) {
        SCOPED_TRACE(method);
        ASSERT_TRUE(load(ramp_model(2000, 0.01f, "1")));
        ASSERT_EQ(run("drift", method), RUN_DONE);
        std::vector<float> times;
        std::vector<float> level = series("drift", "Level", &times);
        ASSERT_EQ(times.size(), 2001u);
        for (size_t k = 0; k < times.size(); k++) ASSERT_EQ(times[k], (float)k) << k;
        EXPECT_NEAR(level.back(), 2000.0f, 2.0f);
    }
}

// VECTOR SELECT's error flags: bit 0 stops the run when no element is
// selected, bit 1 when more than one is; each names the variable and
// TIME. Without them the default value or the reduction is the result.
TEST_F(Sim_loop, VectorSelectErrorsStopTheRunNamingTheVariable) {
    struct Case {
        const char *conditions;
        int flags;
        int message;  // 0: none
        float value;  // the result when there is no message
    } cases[] = {
        {"0, 0, 0", 1, 2613, 0}, {"1, 1, 0", 2, 2614, 0}, {"0, 0, 0", 2, 0, -1},
        {"1, 1, 0", 1, 0, 3},    {"0, 1, 0", 3, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.conditions + std::string(" flags ") + std::to_string(c.flags));
        Message_capture cap({{2613, "#2613 %s at %g"}, {2614, "#2614 %s at %g"}});
        ASSERT_TRUE(load("{UTF-8}\n" + entry("r : r1, r2, r3") + entry(std::string("c[r] = ") + c.conditions) +
                         entry("v[r] = 1, 2, 3") +
                         entry("pick = VECTOR SELECT(c[r!], v[r!], -1, 0, " + std::to_string(c.flags) + ")") +
                         control_text(0, 3, 1, "1")));
        cap.clear();
        ASSERT_EQ(run("select"), RUN_DONE);
        std::vector<std::pair<int, int>> errors = errors_of(cap);
        if (c.message) {
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors[0], std::make_pair(5, c.message));
            bool named = false;
            for (auto &m : cap.messages()) named = named || m.text.find("pick") != std::string::npos;
            EXPECT_TRUE(named);
        } else {
            EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
            EXPECT_EQ(series("select", "pick"), (std::vector<float>{c.value, c.value, c.value, c.value}));
        }
    }
}

TEST_F(Sim_loop, SaveperZeroSavesNothing) {
    ASSERT_TRUE(load(ramp_model(5, 1, "0")));
    ASSERT_EQ(run("none"), RUN_DONE);
    EXPECT_EQ(save_times("none"), 0);
}

TEST_F(Sim_loop, DivisionByZeroStopsTheRunNamingTheVariable) {
    Message_capture cap({{MSG_FLT_VARIABLE, "#1098 %s at %g"}, {MSG_FLT_STOPPED, "#1100 %g"}});
    // The handler the run must put back is the file layer's, which removes
    // files written beside their names, once the run file is begun.
    temp_file_begun("/none");
    temp_file_ended("/none");
    struct sigaction before;
    sigaction(SIGFPE, nullptr, &before);
    const unsigned mxcsr = _mm_getcsr() & ~FP_FLAGS_ALL;

    ASSERT_TRUE(load(engine_fixture("divide_at_5.kmt")));
    cap.clear();
    ASSERT_EQ(run("fail"), RUN_DONE);  // a failure in the loop still writes the run
    bool named = false, stopped = false;
    for (auto &m : cap.messages()) {
        if (m.number == MSG_FLT_VARIABLE) {
            EXPECT_EQ(m.level, 5);
            EXPECT_EQ(m.text.rfind("#1098 x at 5", 0), 0u) << m.text;
            named = true;
        }
        if (m.number == MSG_FLT_STOPPED) {
            EXPECT_EQ(m.level, 8);
            EXPECT_EQ(m.text.rfind("#1100 5", 0), 0u) << m.text;
            stopped = true;
        }
    }
    EXPECT_TRUE(named);
    EXPECT_TRUE(stopped);
    std::vector<float> times;
    std::vector<float> count = series("fail", "Count", &times);
    ASSERT_EQ(times.size(), 6u);
    EXPECT_EQ(times.back(), 5.0f);
    EXPECT_EQ(count, (std::vector<float>{0, 1, 2, 3, 4, 5}));
    std::vector<float> x = series("fail", "x");
    ASSERT_GE(x.size(), 5u);
    EXPECT_EQ(x[4], 1.0f);  // 1 / (5 - 4)
    for (float v : x) EXPECT_TRUE(isfinite(v));

    // The thread and the process are as they were.
    EXPECT_EQ(_mm_getcsr() & ~FP_FLAGS_ALL, mxcsr);
    struct sigaction after;
    sigaction(SIGFPE, nullptr, &after);
    EXPECT_EQ((void *)after.sa_handler, (void *)before.sa_handler);
    EXPECT_EQ(ERRV.flt_armed, 0);

    // A second run in the same process works, twice over.
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(load(ramp_model(10, 1, "1")));
        std::string name = "again" + std::to_string(i);
        ASSERT_EQ(run(name), RUN_DONE);
        EXPECT_EQ(series(name, "Level").size(), 11u);
    }
    ASSERT_TRUE(load(engine_fixture("divide_at_5.kmt")));
    ASSERT_EQ(run("fail2"), RUN_DONE);
    EXPECT_EQ(save_times("fail2"), 6);
}

// A run that cannot end in a countable number of steps is refused before
// its first step, with the message saying why, and writes no run file. The
// models are made by the builder, which stores any float, NaN included.
TEST_F(Sim_loop, ARunThatCannotEndIsRefusedBeforeItStarts) {
    Message_capture cap;
    const float nan = __builtin_nanf(""), inf = __builtin_inff();
    struct Case {
        const char *what;
        float initial, final_time, step;
        int message;
    } cases[] = {
        {"zero TIME STEP", 0, 10, 0, MSG_TIME_STEP_NOT_POSITIVE},
        {"negative TIME STEP", 0, 10, -1, MSG_TIME_STEP_NOT_POSITIVE},
        {"NaN TIME STEP", 0, 10, nan, MSG_TIME_NOT_FINITE},
        {"infinite FINAL TIME", 0, inf, 1, MSG_TIME_NOT_FINITE},
        {"NaN INITIAL TIME", nan, 10, 1, MSG_TIME_NOT_FINITE},
        {"steps past the save-time counter", 0, 1e9f, 0.25f, MSG_TOO_MANY_STEPS},
        {"a tiny TIME STEP", 0, 10, 1e-30f, MSG_TOO_MANY_STEPS},
        {"a TIME STEP that cannot move TIME", 1e8f, 1e8f + 100, 1, MSG_TOO_MANY_STEPS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (st_) {
            GV.model = nullptr;
            _free_st(st_);
            st_ = nullptr;
        }
        Model_builder b("m.kmf", false);
        b.symbol("one", SYM_CONSTANT).constant(1);
        b.symbol("Level", SYM_LEVEL).level("one", 0);
        b.symbol("INITIAL TIME", SYM_CONSTANT).constant(c.initial);
        b.symbol("FINAL TIME", SYM_CONSTANT).constant(c.final_time);
        b.symbol("TIME STEP", SYM_CONSTANT).constant(c.step);
        b.symbol("SAVEPER", SYM_CONSTANT).constant(1);
        b.finish();
        st_ = b.take();
        GV.model = st_;
        cap.reset_counts();
        _analyze_eq(st_, 1, 1);
        ASSERT_EQ(GV.msg_count[5], 0);
        cap.clear();
        EXPECT_EQ(run("endless"), RUN_SIM_FAILED);
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, c.message}}));
        EXPECT_EQ(save_times("endless"), -1);
    }
    // A sound TIME STEP runs.
    ASSERT_TRUE(load(ramp_model(10, 0.5f, "1")));
    EXPECT_EQ(run("sound"), RUN_DONE);
    EXPECT_EQ(save_times("sound"), 11);
}

// FINAL TIME that moves away as fast as TIME while TIME STEP shrinks until
// TIME stops: the run ends at the step where TIME stops moving.
TEST_F(Sim_loop, ATimeThatStopsMovingEndsTheRun) {
    Message_capture cap;
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(1, 0)") + entry("FINAL TIME = Time + 10") +
                     entry("TIME STEP = IF THEN ELSE(Time >= 3, 1e-30, 1)") + entry("INITIAL TIME = 0") +
                     entry("SAVEPER = 1")));
    cap.clear();
    ASSERT_EQ(run("stalled"), RUN_DONE);  // written up to the step that stopped
    auto numbers = cap.numbers();
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), std::make_pair(5, (int)MSG_TOO_MANY_STEPS)), numbers.end());
    std::vector<float> times;
    series("stalled", "Level", &times);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.back(), 3.0f);  // TIME STEP fell to 1e-30 at 3
}

TEST_F(Sim_loop, EquationsMayChangeFinalTimeAndTimeStep) {
    // FINAL TIME drops to 3 once Time reaches 3: honoured at the next step.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(1, 0)") + entry("FINAL TIME = IF THEN ELSE(Time >= 3, 3, 10)") +
                     entry("INITIAL TIME = 0") + entry("TIME STEP = 1") + entry("SAVEPER = 1")));
    ASSERT_EQ(run("final"), RUN_DONE);
    EXPECT_EQ(series("final", "Level"), (std::vector<float>{0, 1, 2, 3}));

    // TIME STEP set to 0 at Time 2 ends the run at the next step (1078).
    Message_capture cap;
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(1, 0)") + entry("TIME STEP = IF THEN ELSE(Time >= 2, 0, 1)") +
                     entry("INITIAL TIME = 0") + entry("FINAL TIME = 10") + entry("SAVEPER = 1")));
    cap.clear();
    ASSERT_EQ(run("step"), RUN_DONE);
    auto numbers = cap.numbers();
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), std::make_pair(5, (int)MSG_TIME_STEP_NOT_POSITIVE)),
              numbers.end());
    std::vector<float> times;
    series("step", "Level", &times);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.back(), 2.0f);
}

// Control variables made from Time: a FINAL TIME that keeps ahead of TIME
// ends the run after a million steps that came no nearer to it; an INITIAL
// TIME made from Time (which it starts) has no value, and the run is
// refused before it starts. TIME STEP and SAVEPER from Time run as usual.
TEST_F(Sim_loop, ControlVariablesMadeFromTimeNeverHangTheRun) {
    struct Case {
        const char *control;
        int result;
        int message;  // 0: none
    } cases[] = {
        {"FINAL TIME = Time + 10", RUN_DONE, 1137},
        {"INITIAL TIME = Time + 1", RUN_SIM_FAILED, MSG_TIME_NOT_FINITE},
        {"TIME STEP = IF THEN ELSE(Time >= 4, 2, 1)", RUN_DONE, 0},
        // TIME STEP falls to 0 during the run: its own message says why the
        // run stops, the values up to then are kept.
        {"TIME STEP = IF THEN ELSE(Time >= 3, 0, 1)", RUN_DONE, MSG_TIME_STEP_NOT_POSITIVE},
        {"SAVEPER = Time + 1", RUN_DONE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        std::string text = "{UTF-8}\n" + entry("Level = INTEG(1, 0)");
        for (const char *d : {"FINAL TIME = 10", "INITIAL TIME = 0", "SAVEPER = 1000", "TIME STEP = 1"})
            if (strncmp(d, c.control, strchr(d, '=') - d) != 0) text += entry(d);
        text += entry(c.control);
        Message_capture cap;
        ASSERT_TRUE(load(text));
        cap.clear();
        EXPECT_EQ(run("control"), c.result);
        std::vector<std::pair<int, int>> errors = errors_of(cap);
        if (c.message) {
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors[0], std::make_pair(5, c.message));
            // The stop is not a floating-point failure of some variable.
            for (auto &e : errors) EXPECT_NE(e.second, (int)MSG_FLT_VARIABLE);
            for (auto &e : errors) EXPECT_NE(e.second, (int)MSG_FLT_INTEGRATION);
        } else {
            EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
        }
    }
}

TEST_F(Sim_loop, AMissingTimeControlFailsTheSetUpAndGivesTheArraysBack) {
    Message_capture cap({{MSG_NO_TIME_CONTROL, "#1061 %s"}});
    // A table without the name SAVEPER (model text always has it).
    Model_builder b("m.kmf", false);
    b.symbol("one", SYM_CONSTANT).constant(1);
    b.symbol("Level", SYM_LEVEL).level("one", 0);
    b.symbol("INITIAL TIME", SYM_CONSTANT).constant(0);
    b.symbol("FINAL TIME", SYM_CONSTANT).constant(10);
    b.symbol("TIME STEP", SYM_CONSTANT).constant(1);
    b.finish();
    st_ = b.take();
    GV.model = st_;
    _analyze_eq(st_, 1, 1);
    ASSERT_EQ(GV.msg_count[5], 0);
    Model_header *hd = model_header(st_);
    const uint32_t values_id = hd->values, lookups_id = hd->lookups;
    float *own = (float *)handle_id_get(values_id);
    cap.clear();
    EXPECT_EQ(run("no_saveper"), RUN_SETUP_FAILED);
    bool reported = false;
    for (auto &m : cap.messages())
        if (m.number == MSG_NO_TIME_CONTROL) {
            EXPECT_EQ(m.level, 5);
            EXPECT_EQ(m.text.rfind("#1061 SAVEPER", 0), 0u) << m.text;
            reported = true;
        }
    EXPECT_TRUE(reported);
    hd = model_header(st_);
    EXPECT_EQ(hd->values, values_id);
    EXPECT_EQ(hd->lookups, lookups_id);
    EXPECT_EQ(handle_id_get(hd->values), own);
    EXPECT_EQ(GV.values, own);
    EXPECT_EQ(GV.run_pool, nullptr);
    EXPECT_EQ(GV.sim_phase, 0);
}

// A freed model leaves the interpreter no pointer into its arrays: the
// next model, whose analysis may stop before it sets its own, must not
// find the old ones.
TEST_F(Sim_loop, AFreedModelLeavesNoPointerIntoItsArrays) {
    ASSERT_TRUE(load(engine_fixture("builtins_mix.kmt")));
    ASSERT_EQ(run("before_free"), RUN_DONE);
    ASSERT_NE(GV.lookup_data_ref, nullptr);
    ASSERT_NE(GV.values, nullptr);
    GV.model = nullptr;
    _free_st(st_);
    st_ = nullptr;
    EXPECT_EQ(GV.values, nullptr);
    EXPECT_EQ(GV.lookups, nullptr);
    EXPECT_EQ(GV.lookup_data_ref, nullptr);
    EXPECT_EQ(GV.lookup_data, nullptr);
}

TEST_F(Sim_loop, AfterARunTheModelHasItsOwnArraysAndConstants) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(rate, 0)") + entry("rate = 2") + control_text(0, 4, 1, "1")));
    Model_header *hd = model_header(st_);
    float *own = (float *)handle_id_get(hd->values);
    void *own_lookups = handle_id_get(hd->lookups);
    std::vector<float> before(own, own + hd->n_level_slots + hd->n_other_slots);
    for (bool stream : {false, true}) {
        std::string name = stream ? "streamed" : "held";
        ASSERT_EQ(run(name, INTEG_EULER, nullptr, stream), RUN_DONE);
        hd = model_header(st_);
        EXPECT_EQ(handle_id_get(hd->values), own);
        EXPECT_EQ(handle_id_get(hd->lookups), own_lookups);
        EXPECT_EQ(GV.values, own);
        // The constants hold what they held before the run.
        uint8_t *kinds = (uint8_t *)handle_id_get(hd->slot_kinds);
        for (size_t i = 0; i < before.size(); i++) {
            if (kinds[i] == 23) {
                EXPECT_EQ(own[i], before[i]) << "slot " << i;
            }
        }
        EXPECT_EQ(series(name, "Level"), (std::vector<float>{0, 2, 4, 6, 8})) << name;
    }
}

TEST_F(Sim_loop, RangeWarningsGoOutOnceAndBackOnce) {
    Message_capture cap;
    // Up by 20 a step until Time 6 (120), then down by 20: above 100 at 6,
    // back at 7 (100).
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(rate, 0)", "widgets [0,100]") +
                     entry("rate = IF THEN ELSE(Time < 6, 20, -20)") + control_text(0, 10, 1, "1")));
    cap.clear();
    ASSERT_EQ(run("range"), RUN_DONE);
    int above = 0, back = 0, below = 0;
    for (auto &m : cap.numbers()) {
        if (m.second == MSG_ABOVE_MAX || m.second == MSG_BACK_IN_RANGE) {
            EXPECT_EQ(m.first, 3);
        }
        above += m.second == MSG_ABOVE_MAX;
        back += m.second == MSG_BACK_IN_RANGE;
        below += m.second == MSG_BELOW_MIN;
    }
    EXPECT_EQ(above, 1);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(below, 0);
}

// A thousand variables with ranges, written in the reverse of their sorted
// order; a few leave their ranges and some come back. The messages follow
// the sorted names at each time, a subscripted variable's elements in
// turn; a constant is checked at the initial time only; a range whose
// minimum is not below its maximum never warns.
TEST_F(Sim_loop, RangeWarningsOfManyVariablesKeepTheirOrder) {
    Message_capture cap({{MSG_BELOW_MIN, "#1074 below %g %s"},
                         {MSG_ABOVE_MAX, "#1075 above %g %s"},
                         {MSG_BACK_IN_RANGE, "#1076 back %g %s"}});
    const std::map<int, std::pair<std::string, std::string>> special = {
        {0, {"200", "[0,100]"}},                                                  // a constant: at 0 only
        {7, {"IF THEN ELSE(Time = 2, -5, 50)", "[0,100]"}},                       // below at 2, back at 3
        {123, {"IF THEN ELSE(Time >= 3, IF THEN ELSE(Time < 5, 150, 50), 50)", "[0,100]"}},
        {124, {"IF THEN ELSE(Time >= 3, 150, -150)", "[100,0]"}},                 // never
        {500, {"IF THEN ELSE(Time >= 3, 1000, 50)", "[?,100]"}},
        {600, {"50 - 20 * Time", "[0,?]"}},
        {999, {"INTEG(-10, 25)", "[0,100]"}},                                     // 25 15 5 -5 ...
    };
    std::string text = "{UTF-8}\n";
    for (int i = 999; i >= 0; i--) {
        char name[8];
        snprintf(name, sizeof name, "r%03d", i);
        auto it = special.find(i);
        const std::string rhs = it == special.end() ? std::string("50 + Time") : it->second.first;
        const std::string range = it == special.end() ? std::string("[0,100]") : it->second.second;
        text += entry(std::string(name) + " = " + rhs, "widgets " + range);
    }
    text += entry("d : d1, d2, d3") + entry("s[d] = IF THEN ELSE(Time = 4, 150, 50)", "widgets [0,100]");
    ASSERT_TRUE(load(text + control_text(0, 6, 1, "1")));
    cap.clear();
    ASSERT_EQ(run("ranges"), RUN_DONE);
    std::vector<std::string> shown;
    for (const Captured_message &m : cap.messages()) {
        if (m.number != MSG_BELOW_MIN && m.number != MSG_ABOVE_MAX && m.number != MSG_BACK_IN_RANGE) continue;
        EXPECT_EQ(m.level, 3) << m.text;
        std::string text = m.text.substr(m.text.find(' ') + 1);
        text.erase(text.find_last_not_of(". ") + 1);  // the ending a warning is shown with
        shown.push_back(text);
    }
    const std::vector<std::string> expected = {
        "above 0 r000",
        "below 2 r007",
        "back 3 r007",     "above 3 r123",    "above 3 r500", "below 3 r600", "below 3 r999",
        "above 4 s[d1]",   "above 4 s[d2]",   "above 4 s[d3]",
        "back 5 r123",     "back 5 s[d1]",    "back 5 s[d2]", "back 5 s[d3]",
    };
    EXPECT_EQ(shown, expected);
}

TEST_F(Sim_loop, SimultaneousValuesConvergeWithinTheTolerances) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(1, 0)") + entry("a = 1") + control_text(0, 1, 1, "1")));
    Model_header *hd = model_header(st_);
    const uint32_t n = hd->n_level_slots + hd->n_other_slots, first = hd->n_level_slots;
    ASSERT_LT(first, n);
    std::vector<float> values(n, 0.0f);
    float *saved_values = GV.values;
    GV.values = values.data();
    struct Case {
        float kept, now;
        int converged;
    } cases[] = {{1.0f, 1.0005f, 1}, {5000.0f, 5004.0f, 1}, {1.0f, 1.01f, 0}, {0.0f, 0.002f, 0}, {7.0f, 7.0f, 1}};
    for (const Case &c : cases) {
        values[first] = c.kept;
        EXPECT_EQ(_compare_simult_values(1), 1);
        values[first] = c.now;
        EXPECT_EQ(_compare_simult_values(0), c.converged) << c.kept << " -> " << c.now;
    }
    GV.values = saved_values;
    _handle_free(GV.integ_buffers[5]);
    GV.integ_buffers[5] = nullptr;
}

TEST_F(Sim_loop, ReRunsRepeatTheirDraws) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("noise = RANDOM NORMAL(-10, 10, 0, 1, 0)") +
                     entry("other = RANDOM UNIFORM(0, 1, 12)") + control_text(0, 20, 1, "1")));
    ASSERT_EQ(run("first"), RUN_DONE);
    ASSERT_EQ(run("second"), RUN_DONE);
    std::vector<float> a = series("first", "noise"), b = series("second", "noise");
    ASSERT_EQ(a.size(), 21u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(series("first", "other"), series("second", "other"));
    EXPECT_NE(a[0], a[1]);
}

TEST_F(Sim_loop, TheInitialConsistencyCheckChangesNoDraw) {
    // The TIME STEP section draws from stream 3, which the auxiliary also
    // uses: running the section again for the check must not move it on.
    std::string text = "{UTF-8}\n" + entry("Level = INTEG(x, 0)") + entry("x = RANDOM UNIFORM(0, 1, 3)") +
                       entry("TIME STEP = 0.5 + 0 * RANDOM UNIFORM(0, 1, 3)") + entry("INITIAL TIME = 0") +
                       entry("FINAL TIME = 5") + entry("SAVEPER = 0.5");
    ASSERT_TRUE(load(text));
    EV.time_slop[1] = EV.time_slop[2] = NA;
    ASSERT_EQ(run("plain"), RUN_DONE);
    Message_capture cap;
    EV.time_slop[1] = 1e-6f;
    ASSERT_EQ(run("checked"), RUN_DONE);
    EV.time_slop[1] = 0.0f;
    EXPECT_EQ(series("plain", "x"), series("checked", "x"));
    EXPECT_EQ(series("plain", "Level"), series("checked", "Level"));
    EXPECT_EQ(series("plain", "x").size(), 11u);
}

// Runs a program of the build folder with its arguments; the exit status.
int run_program(const std::string &program, std::vector<std::string> args) {
    std::string path = std::string(KES_BUILD_DIR) + "/" + program;
    args.insert(args.begin(), path);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(Sim_loop, TheHeadlessDriverRunsAModelAndExportsItsValues) {
    std::string model = dir_ + "/divide.kmf", tab = dir_ + "/divide.tab";
    ASSERT_EQ(run_program("kmt2kmf", {std::string(KES_TEST_DATA) + "/fixtures/divide_at_5.kmt", model}), 0);
    // Stopped by the division at 5, met by RK4 inside the step from 4: the
    // run is written up to the failure at 4, and the failure is the status
    // (1); the table asked for is written from the values kept, as the
    // export of the run file writes it.
    ASSERT_EQ(run_program("kesrun", {model, "--run", "div", "--out", dir_, "--tab", tab, "--method", "rk4"}), 1);
    ASSERT_TRUE(std::filesystem::exists(tab));
    const std::string kesrun_table = slurp(tab);
    ASSERT_EQ(run_program("kesdata", {"export", dir_ + "/div.kdf", "--as", "tab", "-o", tab}), 0);
    EXPECT_EQ(slurp(tab), kesrun_table);
    std::ifstream in(tab);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Time\t0\t1\t2\t3\t4");
    EXPECT_EQ(lines[1], "Count\t0\t1\t2\t3\t4");
    // Constants are written too, as their one value.
    for (const char *constant : {"FINAL TIME\t10", "INITIAL TIME\t0", "SAVEPER\t1", "TIME STEP\t1"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), constant), lines.end()) << constant;
    EXPECT_EQ(save_times("div"), 5);

    EXPECT_EQ(run_program("kesrun", {dir_ + "/absent.kmf", "--out", dir_}), 1);
    EXPECT_EQ(run_program("kesrun", {model, "--method", "rk9"}), 2);
    EXPECT_EQ(run_program("kesrun", {}), 2);
}

}  // namespace
