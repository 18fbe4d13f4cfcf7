// The row a run saves when a floating-point failure stops it: each variable
// holds its value of the failure's TIME where the step computed it before
// the failure, NA where it did not (the failing variable, what comes after
// it in the computing order, a section not reached); a failure while the
// levels move ends the run at the step's start. Held and streamed results,
// the interpreter and the native code give the same rows.
#include <string>
#include <vector>

#include "engine/interp.h"
#include "engine/native_code.h"
#include "model/codegen/codegen.h"
#include "tests/engine/sim_fixture.h"

namespace {

constexpr float MISSING = NA;

// 1/5 + 1/4 + 1/3 + 1/2 + 1/1 as Euler steps of TIME STEP 1 add them up.
float euler_sum_to_5() {
    float level = 0.0f;
    for (int t = 0; t < 5; t++) level = level + 1.0f * (1.0f / (5.0f - (float)t));
    return level;
}

struct Row_case {
    const char *what;
    std::vector<std::string> equations;  // besides the time controls
    uint8_t method;
    const char *saveper;
    float last_time;                                  // TIME of the run's last row
    std::vector<std::pair<std::string, float>> row;   // each variable's value there (MISSING: NA)
    bool one_by_one = false;  // auxiliaries ordered element by element: the interpreter's, never native
};

std::vector<Row_case> row_cases() {
    const std::string count = "Count = INTEG(1, 0)";
    const std::string range = "A: a1, a2, a3";
    const std::string w = "w[A] = 7, 5, 9";
    return {
        {"an auxiliary early in the order",
         {count, "x = 1 / (5 - Time)", "y = x * 2", "z = y + Count"},
         INTEG_EULER, "1", 5,
         {{"Count", 5}, {"x", MISSING}, {"y", MISSING}, {"z", MISSING}}},
        {"an auxiliary late in the order",
         {count, "a = Time * 2", "b = a + 1", "x = b / (5 - Time)"},
         INTEG_EULER, "1", 5,
         {{"Count", 5}, {"a", 10}, {"b", 11}, {"x", MISSING}}},
        {"a subscripted variable's middle element",
         {range, w, "pre = Time * 3", "y[A] = pre / (w[A] - Time)", "post[A] = y[A] + 1"},
         INTEG_EULER, "1", 5,
         {{"pre", 15}, {"y[a1]", 7.5f}, {"y[a2]", MISSING}, {"y[a3]", MISSING},
          {"post[a1]", MISSING}, {"post[a2]", MISSING}, {"post[a3]", MISSING}}},
        {"elements computed one by one between another variable's",
         {"A: a1, a2", "x[a1] = Time * 2", "x[a2] = y[a1] / (5 - Time)", "y[A] = x[A] + 1"},
         INTEG_EULER, "1", 5,
         {{"x[a1]", 10}, {"y[a1]", 11}, {"x[a2]", MISSING}, {"y[a2]", MISSING}},
         true},
        {"a set of simultaneous equations, computed as a whole",
         {"pre = Time * 3", "s1 = SIMULTANEOUS(s2 * 0.5 + pre, 0)", "s2 = SIMULTANEOUS(s1 / (5 - Time), 0)",
          "after = s1 + 1"},
         INTEG_EULER, "1", 5,
         {{"pre", 15}, {"s1", MISSING}, {"s2", MISSING}, {"after", MISSING}}},
        {"elements a vector function fills after the failure",
         {range, w, "x = 1 / (5 - Time)", "v[A] = w[A] * x", "s[A] = VECTOR SORT ORDER(v[A], 1)"},
         INTEG_EULER, "1", 5,
         {{"x", MISSING}, {"v[a1]", MISSING}, {"v[a3]", MISSING},
          {"s[a1]", MISSING}, {"s[a2]", MISSING}, {"s[a3]", MISSING}}},
        {"a flow feeding a level",
         {"flow = 1 / (5 - Time)", "Stock = INTEG(flow, 0)"},
         INTEG_EULER, "1", 5,
         {{"Stock", euler_sum_to_5()}, {"flow", MISSING}}},
        {"the TIME STEP section, the auxiliaries not reached",
         {count, "step check = 1 / (5 - Time)", "TIME STEP = 1 + 0 * step check", "x = Time * 2"},
         INTEG_EULER, "1", 5,
         {{"Count", 5}, {"step check", MISSING}, {"TIME STEP", MISSING}, {"x", MISSING}}},
        {"a level's rate, after its time was saved",
         {"Stock = INTEG(1 / (5 - Time), 0)", "x = Time * 2"},
         INTEG_EULER, "1", 5,
         {{"Stock", euler_sum_to_5()}, {"x", 10}}},
        {"the integration itself",
         {"Big = INTEG(3e+38, 0)", "x = Time * 2"},
         INTEG_EULER, "1", 1,
         {{"Big", 3e38f}, {"x", 2}}},
        {"the integration itself, between save times",
         {"Big = INTEG(3e+38, 0)", "x = Time * 2"},
         INTEG_EULER, "2", 1,
         {{"Big", MISSING}, {"x", 2}}},
        {"an evaluation inside a Runge-Kutta step",
         {count, "x = 1 / (5 - Time)"},
         INTEG_RK4_FIXED, "1", 4,
         {{"Count", 4}, {"x", 1}}},
        {"an evaluation inside a Runge-Kutta step, between save times",
         {count, "x = 1 / (5 - Time)"},
         INTEG_RK4_FIXED, "3", 4,
         {{"Count", MISSING}, {"x", MISSING}}},
        // A Difference row holds the auxiliaries of the step before.
        {"a Difference run between its saves",
         {count, "a = Time * 2", "x = a / (5 - Time)", "b = x + 1"},
         INTEG_DIFFERENCE, "2", 5,
         {{"Count", 5}, {"a", MISSING}, {"x", 8}, {"b", 9}}},
        {"a Difference run's level rate between its saves",
         {"Stock = INTEG(1 / (5 - Time), 0)", "a = Time * 2"},
         INTEG_DIFFERENCE, "2", 5,
         {{"Stock", euler_sum_to_5()}, {"a", MISSING}}},
        {"a Difference run's integration between its saves",
         {"Big = INTEG(3e+38, 0)", "x = Time * 2"},
         INTEG_DIFFERENCE, "2", 1,
         {{"Big", MISSING}, {"x", MISSING}}},
    };
}

std::string case_model(const Row_case &c) {
    std::string text = "{UTF-8}\n";
    for (const std::string &e : c.equations) text += entry(e);
    bool step_given = false;
    for (const std::string &e : c.equations) step_given |= e.rfind("TIME STEP", 0) == 0;
    text += entry("INITIAL TIME = 0") + entry("FINAL TIME = 10") + entry("SAVEPER = " + std::string(c.saveper));
    if (!step_given) text += entry("TIME STEP = 1");
    return text;
}

class Failure_row : public Sim_test {
protected:
    void TearDown() override {
        native_code_allowed = true;
        native_min_section_runs = min_section_runs_;
        code_min_pack_runs = min_pack_runs_;
        Sim_test::TearDown();
    }
    const long min_section_runs_ = native_min_section_runs;
    const long min_pack_runs_ = code_min_pack_runs;
};

TEST_F(Failure_row, TheRowOfTheFailureHoldsWhatWasComputedAndNAForTheRest) {
    for (const Row_case &c : row_cases()) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(load(case_model(c)));
        for (bool native : {false, true}) {
            // The native code runs the run forms of the lists, every block
            // of them made native however short the run.
            native_code_allowed = native;
            native_min_section_runs = native ? 0 : min_section_runs_;
            code_min_pack_runs = native ? 0 : min_pack_runs_;
            for (bool stream : {false, true}) {
                SCOPED_TRACE(std::string(native ? "native" : "interpreted") + (stream ? ", streamed" : ", held"));
                ASSERT_EQ(run("failed", c.method, nullptr, stream), RUN_DONE);
                EXPECT_EQ(run_failed_at(), c.last_time);
                if (native) { EXPECT_EQ(native_section_stats(SEC_AUX).native_equations > 0, !c.one_by_one); }
                std::vector<float> times;
                series("failed", "Time", &times);
                ASSERT_FALSE(times.empty());
                EXPECT_EQ(times.back(), c.last_time);
                // One row per save time: none twice, none inside a step.
                for (size_t i = 1; i < times.size(); i++) EXPECT_LT(times[i - 1], times[i]);
                for (const auto &[name, expected] : c.row) {
                    std::vector<float> v = saved("failed", name);
                    ASSERT_EQ(v.size(), times.size()) << name;
                    EXPECT_EQ(__builtin_bit_cast(uint32_t, v.back()), __builtin_bit_cast(uint32_t, expected))
                        << name << " is " << v.back() << ", not " << expected;
                }
            }
        }
    }
}

}  // namespace
