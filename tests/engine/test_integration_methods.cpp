// Integration methods: Euler gives the discrete compound values exactly in
// 32-bit floats; one step of RK2 and RK4 against hand-worked values; TIME
// advances by exactly TIME STEP in every method; the automatic methods keep,
// refine and cap their sub-steps; a Difference run saves the
// auxiliaries one TIME STEP late.
#include <math.h>

#include "tests/engine/sim_fixture.h"

namespace {

class Integration : public Sim_test {};

uint32_t bits(float f) { return __builtin_bit_cast(uint32_t, f); }

TEST_F(Integration, EulerGrowthIsTheCompoundValueInFloats) {
    ASSERT_TRUE(load(engine_fixture("growth.kmt")));
    ASSERT_EQ(run("growth"), RUN_DONE);
    std::vector<float> times;
    std::vector<float> level = series("growth", "Level", &times);
    ASSERT_EQ(level.size(), 401u);
    // The same arithmetic by hand: rate = Level x g, Level += TIME STEP x rate.
    const float g = 0.03f, h = 0.25f;
    float expected = 1.0f, t = 0.0f;
    for (size_t k = 0; k < level.size(); k++) {
        ASSERT_EQ(bits(level[k]), bits(expected)) << "at save " << k << ": " << level[k] << " vs " << expected;
        ASSERT_EQ(bits(times[k]), bits(t)) << "time at save " << k;
        float rate = expected * g;
        expected = expected + h * rate;
        t = t + h;
    }
    // Far from the continuous value: the discrete compounding is what runs.
    EXPECT_GT(fabs((double)level.back() - exp(3.0)), 0.01);
}

TEST_F(Integration, OneStepOfEachFixedMethodGivesTheHandWorkedValue) {
    // dLevel/dt = Level, Level(0) = 1, one step of 1.
    const float h = 1.0f, y0 = 1.0f;
    const float rk2 = y0 + h * (y0 + h * 0.5f * y0);
    const float k2 = y0 + (h / 2.0f) * y0, k3 = y0 + (h / 2.0f) * k2, k4 = y0 + h * k3;
    const float rk4 = y0 + (h / 6.0f) * (2.0f * (k2 + k3) + y0 + k4);
    struct Case {
        uint8_t method;
        float expected;
    } cases[] = {
        {INTEG_EULER, 2.0f},
        {INTEG_DIFFERENCE, 2.0f},
        {INTEG_RK2_FIXED, rk2},
        {INTEG_RK4_FIXED, rk4},
    };
    EXPECT_EQ(rk2, 2.5f);
    EXPECT_NEAR(rk4, 2.7083333, 1e-6);
    ASSERT_TRUE(load(engine_fixture("self_growth.kmt")));
    for (const Case &c : cases) {
        std::string name = std::string("m") + std::to_string(c.method);
        ASSERT_EQ(run(name, c.method), RUN_DONE);
        std::vector<float> level = series(name, "Level");
        ASSERT_EQ(level.size(), 2u) << _Simtype_str[c.method];
        EXPECT_EQ(level[0], 1.0f);
        EXPECT_EQ(bits(level[1]), bits(c.expected)) << _Simtype_str[c.method] << ": " << level[1];
    }
}

TEST_F(Integration, TimeMovesByExactlyOneTimeStepInEveryMethod) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(-Level * 3, 10)") + control_text(0, 5, 0.125f, "TIME STEP")));
    for (uint8_t method = 0; method < 6; method++) {
        std::string name = std::string("t") + std::to_string(method);
        ASSERT_EQ(run(name, method), RUN_DONE);
        std::vector<float> times;
        series(name, "Level", &times);
        ASSERT_EQ(times.size(), 41u) << _Simtype_str[method];
        float t = 0.0f;
        for (size_t k = 0; k < times.size(); k++, t += 0.125f) ASSERT_EQ(times[k], t) << _Simtype_str[method];
    }
}

TEST_F(Integration, Rk4AutoKeepsOneSubstepOnASmoothModel) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(-Level * 0.5, 1)") + control_text(0, 4, 1, "1")));
    ASSERT_EQ(run("smooth", INTEG_RK4_AUTO), RUN_DONE);
    EXPECT_EQ(SS.rk_substeps, 1);
    std::vector<float> level = series("smooth", "Level");
    ASSERT_EQ(level.size(), 5u);
    EXPECT_NEAR(level[4], exp(-2.0), 2e-3);
}

TEST_F(Integration, AutoMethodsCutTheStepOfAFastLevel) {
    // dLevel/dt = -20 Level with a TIME STEP of 1: one full step would
    // explode; the sub-steps keep the value near exp(-20 t).
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(-Level * 20, 1)") + control_text(0, 1, 1, "1")));
    for (uint8_t method : {INTEG_RK2_AUTO, INTEG_RK4_AUTO}) {
        std::string name = std::string("fast") + std::to_string(method);
        ASSERT_EQ(run(name, method), RUN_DONE);
        EXPECT_GT(SS.rk_substeps, 1) << _Simtype_str[method];
        EXPECT_LE(SS.rk_substeps, 256) << _Simtype_str[method];
        std::vector<float> level = series(name, "Level");
        ASSERT_EQ(level.size(), 2u);
        EXPECT_NEAR(level[1], 0.0, 2e-3) << _Simtype_str[method];
        EXPECT_GE(level[1], -2e-3) << _Simtype_str[method];
    }
    // The fixed method with the same step does explode: 1 - 20 + 200 - 4000/3 + 20000/3.
    ASSERT_EQ(run("fixed", INTEG_RK4_FIXED), RUN_DONE);
    EXPECT_NEAR(series("fixed", "Level")[1], 5514.333, 0.01);
}

TEST_F(Integration, AStepThatCannotBeCutEnoughIsCappedOnce) {
    // The rate jumps inside the first TIME STEP: however fine the sub-steps,
    // the one holding the jump fails the test, so the count reaches 256 and
    // the step is accepted with message 1077, once.
    Message_capture cap;
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(jump, 0)") +
                     entry("jump = IF THEN ELSE(Time > 0.5, 1000, 0)") + control_text(0, 3, 1, "1")));
    cap.clear();
    ASSERT_EQ(run("jump", INTEG_RK4_AUTO), RUN_DONE);
    int limits = 0;
    for (auto &m : cap.numbers())
        if (m.second == MSG_RK_STEP_LIMIT) {
            EXPECT_EQ(m.first, 5);
            limits++;
        }
    EXPECT_EQ(limits, 1);
    // Clean steps after the capped one halve the count each time.
    EXPECT_EQ(SS.rk_substeps, 64);
    std::vector<float> level = series("jump", "Level");
    ASSERT_EQ(level.size(), 4u);
    EXPECT_NEAR(level[1], 500.0, 2.0);
    EXPECT_NEAR(level[3], 2500.0, 2.0);
}

TEST_F(Integration, DifferenceSavesTheAuxiliariesOfThePreviousStep) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(1, 0)") + entry("twice = Level * 2") +
                     control_text(0, 5, 1, "1")));
    ASSERT_EQ(run("diff", INTEG_DIFFERENCE), RUN_DONE);
    ASSERT_EQ(run("euler", INTEG_EULER), RUN_DONE);
    std::vector<float> d_times, e_times;
    std::vector<float> d_level = series("diff", "Level"), d_twice = series("diff", "twice", &d_times);
    std::vector<float> e_level = series("euler", "Level"), e_twice = series("euler", "twice", &e_times);
    ASSERT_EQ(d_level.size(), 6u);
    ASSERT_EQ(e_twice.size(), 6u);
    for (int t = 0; t <= 5; t++) {
        EXPECT_EQ(d_level[t], (float)t);
        EXPECT_EQ(e_level[t], (float)t);
        EXPECT_EQ(e_twice[t], 2.0f * t);
    }
    // The first save of a Difference run comes before the auxiliaries are
    // computed: it holds what the initial section gave them (model text
    // computes every auxiliary there); then each save holds the previous
    // step's.
    ASSERT_EQ(d_twice.size(), 6u);
    EXPECT_EQ(d_times[0], 0.0f);
    EXPECT_EQ(d_twice[0], 0.0f);
    for (size_t k = 1; k < d_twice.size(); k++) {
        EXPECT_EQ(d_times[k], (float)k);
        EXPECT_EQ(d_twice[k], 2.0f * (k - 1)) << "Difference at " << d_times[k];
    }
}

TEST_F(Integration, RungeKuttaSubstepsSeeTheSameDraws) {
    // Every evaluation inside a step replays the step's draws, so the rate
    // is the same at every stage and the level moves by h x noise.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("Level = INTEG(noise, 0)") + entry("noise = RANDOM UNIFORM(0, 1, 7)") +
                     control_text(0, 10, 1, "1")));
    for (uint8_t method : {INTEG_RK2_FIXED, INTEG_RK4_FIXED}) {
        std::string name = std::string("rk") + std::to_string(method);
        ASSERT_EQ(run(name, method), RUN_DONE);
        std::vector<float> level = series(name, "Level"), noise = series(name, "noise");
        ASSERT_EQ(level.size(), 11u);
        ASSERT_EQ(noise.size(), 11u);
        for (int t = 0; t < 10; t++) EXPECT_NEAR(level[t + 1] - level[t], noise[t], 1e-5) << _Simtype_str[method];
    }
}

}  // namespace
