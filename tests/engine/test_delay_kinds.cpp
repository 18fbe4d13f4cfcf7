// The delay kinds step by step against values worked out independently in
// the test: closed forms where the kind has one, else the textbook form of
// the same discrete recurrence. Each test plays the simulation loop: the
// delay section advances the instance at TIME, then TIME moves on and the
// output is handed to the variable.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "model/codegen/opcodes.h"
#include "tests/engine/delay_harness.h"
#include "tests/support/message_capture.h"

namespace {

constexpr int OUT = 10;  // the output variable's slot

// ------------------------------------------------------------ fixed and pipeline delays
struct Fixed_case {
    const char *name;
    int kind;       // 132 fixed-time pipeline, 131 pipeline, 130 flow delay
    bool pulse;     // a one-step pulse, else a step
};

class Fixed_delays : public ::testing::TestWithParam<Fixed_case> {};

// y(T) = the initial output before the first release, then x(T - delay)
// (for the flow delay the released amount x·dt divided by dt again).
TEST_P(Fixed_delays, ReleaseTheInputDelayTimeLater) {
    const Fixed_case &c = GetParam();
    const double dt = 0.5, delay = 3.0, initial = 5.0;
    auto input = [&](long k) -> double {
        double t = k * dt;
        return c.pulse ? (k == 2 ? 4.0 : 0.0) : (t >= 2.0 ? 10.0 : 0.0);
    };
    Delay_clock run;
    run.start(0.0, dt, 1);
    double y0;
    if (c.kind == OP_DELAY_FIXED_PIPELINE)
        y0 = INIT_PURE_DELAY(c.kind, 0, OUT, delay, initial, 0.0, nullptr, nullptr);
    else
        y0 = INIT_PURE_DELAY(c.kind, 0, OUT, 1.0, initial, 0.0, nullptr, nullptr);
    EXPECT_EQ(y0, initial);
    run.values[OUT] = (float)y0;
    for (long k = 0; k < 30; k++) {
        STORE_PURE_DELAY(0, input(k), 0.0, delay, 0.0, nullptr);
        run.advance();
        long back = (long)llround(delay / dt);
        double want = run.step() < back ? initial : input(run.step() - back);
        EXPECT_FLOAT_EQ(run.values[OUT], (float)want) << c.name << " at TIME " << run.time();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Fixed_delays,
                         ::testing::Values(Fixed_case{"fixed step", OP_DELAY_FIXED_PIPELINE, false},
                                           Fixed_case{"fixed pulse", OP_DELAY_FIXED_PIPELINE, true},
                                           Fixed_case{"pipeline step", OP_DELAY_PIPELINE, false},
                                           Fixed_case{"pipeline pulse", OP_DELAY_PIPELINE, true},
                                           Fixed_case{"flow step", OP_DELAY_FLOW, false},
                                           Fixed_case{"flow pulse", OP_DELAY_FLOW, true}),
                         [](const ::testing::TestParamInfo<Fixed_case> &i) { return std::to_string(i.index); });

// A delay time that shrinks below the queued releases: the pipeline drops
// the queued values, the flow delay keeps them and releases two amounts in
// one step as their sum divided by TIME STEP.
TEST(PipelineDelays, ShrinkingDelayTime) {
    const double dt = 1.0;
    const double x[] = {1, 2, 3, 4, 5, 6};
    const double d[] = {3, 3, 3, 0.5, 0.5, 0.5};
    for (int kind : {OP_DELAY_PIPELINE, OP_DELAY_FLOW}) {
        Delay_clock run;
        run.start(0.0, dt, 1);
        INIT_PURE_DELAY(kind, 0, OUT, 1.0, 0.0, 0.0, nullptr, nullptr);
        std::vector<float> got;
        for (int k = 0; k < 6; k++) {
            STORE_PURE_DELAY(0, x[k], 0.0, d[k], 0.0, nullptr);
            run.advance();
            got.push_back(run.values[OUT]);
        }
        // Releases: t=0 at 3; t=1 at 4; t=2 at 5; t=3 at 3.5 (the pipeline
        // drops 4 and 5); t=4 at 4.5; t=5 at 5.5.
        std::vector<float> want;
        if (kind == OP_DELAY_PIPELINE)
            want = {0, 0, 1, 4, 5, 6};  // TIME 1..6: nothing, nothing, x0, x3, x4, x5
        else
            want = {0, 0, 1, 4 + 2, 5 + 3, 6};
        EXPECT_EQ(got, want) << "kind " << kind;
    }
}

// ------------------------------------------------------------ stage delays
// The textbook form of n first-order stages by Euler steps: flows from the
// old contents, then every stage moves.
struct Stage_model {
    bool material;
    int n;
    double tau;
    std::vector<double> s;
    double out;
    Stage_model(bool m, int stages, double delay, double initial) : material(m), n(stages), tau(delay / stages) {
        s.assign(n, material ? initial * tau : initial);
        out = initial;
    }
    double step(double x, double dt) {
        std::vector<double> f(n);
        for (int k = 0; k < n; k++) f[k] = material ? s[k] / tau : (k ? s[k - 1] : x) - s[k];
        if (material) {
            s[0] += dt * (x - f[0]);
            for (int k = 1; k < n; k++) s[k] += dt * (f[k - 1] - f[k]);
            out = s[n - 1] / tau;
        } else {
            for (int k = 0; k < n; k++) s[k] += dt / tau * f[k];
            out = s[n - 1];
        }
        return out;
    }
};

TEST(StageDelays, MaterialAndInformationFollowTheirStages) {
    const double dt = 0.25, delay = 6.0;
    for (int kind : {OP_DELAY_STAGE_135, OP_DELAY_STAGE_145}) {
        for (bool pulse : {false, true}) {
            bool material = kind == OP_DELAY_STAGE_135;
            Delay_clock run;
            run.start(0.0, dt, 1);
            double y0 = INIT_PURE_DELAY(kind, 0, OUT, 1.0, 2.0, 3.0, nullptr, nullptr);
            EXPECT_EQ(y0, 2.0);
            EXPECT_EQ(delay_record(0)->used, 3);
            Stage_model m(material, 3, delay, 2.0);
            for (int k = 0; k < 80; k++) {
                double x = pulse ? (k == 4 ? 40.0 : 2.0) : (k >= 4 ? 7.0 : 2.0);
                STORE_PURE_DELAY(0, x, 0.0, delay, 0.0, nullptr);
                run.advance();
                double want = m.step(x, dt);
                EXPECT_NEAR(run.values[OUT], want, 1e-5 * (1 + fabs(want))) << "kind " << kind << " step " << k;
            }
        }
    }
}

// With a small TIME STEP a third-order material delay approaches the
// continuous response to a unit step: 1 - e^-u (1 + u + u^2/2), u = 3t/T.
TEST(StageDelays, ThirdOrderStepNearItsContinuousResponse) {
    const double dt = 1.0 / 64, delay = 4.0;
    Delay_clock run;
    run.start(0.0, dt, 1);
    INIT_PURE_DELAY(OP_DELAY_STAGE_135, 0, OUT, 1.0, 0.0, 3.0, nullptr, nullptr);
    for (int k = 0; k < 12 * 64; k++) {
        STORE_PURE_DELAY(0, 1.0, 0.0, delay, 0.0, nullptr);
        run.advance();
        double u = 3.0 * run.time() / delay;
        double want = 1.0 - exp(-u) * (1.0 + u + u * u / 2.0);
        EXPECT_NEAR(run.values[OUT], want, 0.01) << "TIME " << run.time();
    }
}

// A delay time below stages x TIME STEP cuts the stages to
// trunc(delay / TIME STEP) with message 752; the material on hand moves to
// the new stages without loss.
TEST(StageDelays, ShortDelayCutsStagesAndKeepsMaterial) {
    Message_capture cap;
    const double dt = 0.25;
    Delay_clock run;
    run.start(0.0, dt, 1);
    INIT_PURE_DELAY(OP_DELAY_STAGE_135, 0, OUT, 1.0, 1.0, 5.0, nullptr, nullptr);
    for (int k = 0; k < 6; k++) STORE_PURE_DELAY(0, 3.0, 0.0, 5.0, 0.0, nullptr);
    auto content = [] {
        DelayRecord *r = delay_record(0);
        double s = 0;
        for (int i = 0; i < r->used; i++) s += delay_pairs(r)[i].second;
        return s;
    };
    double before = content(), out_before = delay_record(0)->output;
    cap.clear();
    STORE_PURE_DELAY(0, 3.0, 0.0, 0.8, 0.0, nullptr);  // 0.8 / 0.25 = 3.2: three stages
    EXPECT_EQ(delay_record(0)->used, 3);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{3, DELAY_MSG_STAGES_CUT}}));
    // In = 3 dt, out = the previous output x dt.
    EXPECT_NEAR(content(), before + dt * (3.0 - out_before), 1e-4);
    // Below one TIME STEP: a single stage whose time is TIME STEP.
    STORE_PURE_DELAY(0, 3.0, 0.0, 0.1, 0.0, nullptr);
    EXPECT_EQ(delay_record(0)->used, 1);
    // The same delay again: no further cut, no message.
    cap.clear();
    STORE_PURE_DELAY(0, 3.0, 0.0, 0.8, 0.0, nullptr);
    EXPECT_TRUE(cap.numbers().empty());
}

// ------------------------------------------------------------ queues
TEST(Queues, FifoContentBacklogAndOrder) {
    Message_capture cap;
    Lookup_set lk;
    lk.add({0, 1}, {1, 1});  // a flat profile
    const double dt = 1.0;
    Delay_clock run;
    run.start(10.0, dt, 1);
    // 9 units spread over the 3 past steps: 3 at each of TIME-3, -2, -1.
    double y0 = INIT_PURE_DELAY(OP_QUEUE_FIFO, 0, OUT, 3.0, 9.0, 0.0, lk.record(0), nullptr);
    EXPECT_EQ(y0, 9.0);
    DelayRecord *r = delay_record(0);
    ASSERT_EQ(r->used, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(delay_pairs(r)[i].first, 7.0f + i);
        EXPECT_FLOAT_EQ(delay_pairs(r)[i].second, 3.0f);
    }
    struct Step {
        double in, out;
    };
    const Step steps[] = {{2, 4}, {0, 5}, {0, 4}, {3, 0}, {2, 1}, {1, 0}};
    double content = 9.0;
    std::vector<std::pair<int, int>> msgs;
    for (const Step &s : steps) {
        STORE_PURE_DELAY(0, s.in, s.out, 1.0, 0.0, nullptr);
        run.advance();
        double next = content + (s.in - s.out) * dt;
        if (content >= 0 && next < 0) msgs.push_back({3, DELAY_MSG_QUEUE_SHORT});
        content = next;
        EXPECT_FLOAT_EQ(run.values[OUT], (float)content) << "TIME " << run.time();
    }
    EXPECT_EQ(cap.numbers(), msgs);
    // The backlog of -2 at TIME 12 is filled by 3 at 13 (1 left), which the
    // next outflow takes; then 2 arrives at 14 and 1 at 15.
    r = delay_record(0);
    ASSERT_EQ(r->used, 2);
    EXPECT_FLOAT_EQ(delay_pairs(r)[0].first, 14.0f);
    EXPECT_FLOAT_EQ(delay_pairs(r)[0].second, 2.0f);
    EXPECT_FLOAT_EQ(delay_pairs(r)[1].first, 15.0f);
    EXPECT_FLOAT_EQ(delay_pairs(r)[1].second, 1.0f);
}

TEST(Queues, FifoTakesFromTheFront) {
    Lookup_set lk;
    lk.add({0, 1}, {1, 1});
    Delay_clock run;
    run.start(0.0, 1.0, 1);
    INIT_PURE_DELAY(OP_QUEUE_FIFO, 0, OUT, 2.0, 0.0, 0.0, lk.record(0), nullptr);
    STORE_PURE_DELAY(0, 5, 0, 1, 0, nullptr);  // arrives at 0
    run.advance();
    STORE_PURE_DELAY(0, 7, 0, 1, 0, nullptr);  // arrives at 1
    run.advance();
    STORE_PURE_DELAY(0, 0, 6, 1, 0, nullptr);  // takes 5 and 1 of the 7
    DelayRecord *r = delay_record(0);
    // The two zero slots of the set-up, then 5 at 0 and 7 at 1: the front
    // zero pairs go first, then the 5, then 1 from the 7.
    ASSERT_EQ(r->used, 1);
    EXPECT_FLOAT_EQ(delay_pairs(r)[0].first, 1.0f);
    EXPECT_FLOAT_EQ(delay_pairs(r)[0].second, 6.0f);
    // A negative inflow is demand, a negative outflow inflow.
    STORE_PURE_DELAY(0, -2, -3, 1, 0, nullptr);
    EXPECT_FLOAT_EQ(r->output, 6.0f + 3.0f - 2.0f);
}

// Attributes come from the second lookup at equal steps of its x range,
// the newest pair at the first x; with two points that is the straight
// line between them. Each step moves every attribute by x4 x dt.
TEST(Queues, AttributedQueueAttributes) {
    Lookup_set lk;
    lk.add({0, 1}, {1, 1});         // flat profile
    lk.add({0, 8}, {10, 2});        // attribute line: y = 10 - x
    const double dt = 0.5;
    Delay_clock run;
    run.start(0.0, dt, 1);
    // a = 2 over dt 0.5: 4 slots; c = 3 scales the attribute.
    INIT_PURE_DELAY(OP_QUEUE_ATTRIBUTED, 0, OUT, 2.0, 8.0, 3.0, lk.record(0), lk.record(1));
    DelayRecord *r = delay_record(0);
    ASSERT_EQ(r->used, 4);
    for (int k = 0; k < 4; k++) {
        double x = 0 + k * 8.0 / 4;  // k-th oldest from the newest
        EXPECT_FLOAT_EQ(delay_pairs(r)[3 - k].first, (float)(3.0 * (10.0 - x))) << k;
        EXPECT_FLOAT_EQ(delay_pairs(r)[3 - k].second, 2.0f);
    }
    STORE_PURE_DELAY(0, 1.0, 0.0, 7.0, 0.4, nullptr);
    ASSERT_EQ(r->used, 5);
    EXPECT_FLOAT_EQ(delay_pairs(r)[0].first, (float)(3.0 * (10.0 - 6.0) + 0.4 * dt));
    EXPECT_FLOAT_EQ(delay_pairs(r)[4].first, (float)(7.0 + 0.4 * dt * dt));
    EXPECT_FLOAT_EQ(delay_pairs(r)[4].second, (float)(1.0 * dt));
    EXPECT_FLOAT_EQ(r->output, 8.5f);
}

// ------------------------------------------------------------ batch delay
TEST(BatchDelay, ReleasesWholeBatchesAsOneStepPulses) {
    const double dt = 1.0, rate = 3.0, batch = 10.0, delay = 2.0;
    Delay_clock run;
    run.start(0.0, dt, 1);
    double y0 = INIT_PURE_DELAY(OP_DELAY_BATCH, 0, OUT, -1.0, 0.0, 0.0, nullptr, nullptr);
    EXPECT_EQ(y0, 0.0);
    // The recurrence by hand: accumulate; a full batch waits delay, then
    // shows for one step as batch / dt; a new batch forms only then.
    double acc = 0, pending = 0, release = 0;
    for (int k = 0; k < 20; k++) {
        double t = k * dt;
        STORE_PURE_DELAY(0, rate, batch, delay, 0.0, nullptr);
        acc += rate * dt;
        if (pending == 0 && acc >= batch) {
            acc -= batch;
            pending = batch;
            release = t + delay;
        }
        run.advance();
        double want = 0;
        if (pending != 0 && run.time() + dt / 2 > release) {
            want = pending / dt;
            pending = 0;
        }
        EXPECT_FLOAT_EQ(run.values[OUT], (float)want) << "TIME " << run.time();
    }
}

TEST(BatchDelay, InitialBatch) {
    Delay_clock run;
    run.start(0.0, 0.5, 2);
    // Released later: result 0, the batch pending until its time.
    EXPECT_EQ(INIT_PURE_DELAY(OP_DELAY_BATCH, 0, OUT, 2.0, 6.0, 1.0, nullptr, nullptr), 0.0);
    EXPECT_FLOAT_EQ(delay_record(0)->span, 2.0f);
    EXPECT_FLOAT_EQ(delay_record(0)->level, 1.0f);
    // Due now: shown at once as a flow.
    EXPECT_EQ(INIT_PURE_DELAY(OP_DELAY_BATCH, 1, OUT + 1, 0.1, 6.0, 0.0, nullptr, nullptr), 12.0);
    for (int k = 0; k < 4; k++) run.advance();  // TIME 2: 2 + 0.25 > 2
    EXPECT_FLOAT_EQ(run.values[OUT], 12.0f);
    run.advance();
    EXPECT_FLOAT_EQ(run.values[OUT], 0.0f);
}

// ------------------------------------------------------------ profile delay
// Area of a piecewise-linear curve between a and b (by small trapezoids).
double curve_area(const std::vector<double> &xs, const std::vector<double> &ys, double a, double b) {
    auto y = [&](double x) {
        for (size_t i = 0; i + 1 < xs.size(); i++)
            if (x <= xs[i + 1]) return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]);
        return ys.back();
    };
    const int steps = 3000;
    double s = 0, h = (b - a) / steps;
    for (int i = 0; i < steps; i++) s += (y(a + i * h) + y(a + (i + 1) * h)) / 2 * h;
    return s;
}

// A pulse comes out along the profile stretched so that its centre lies at
// the delay time: slot k of n = delay / (centre / width) / dt carries the
// profile's k-th part of the amount.
TEST(ProfileDelay, PulseFollowsTheProfile) {
    struct Profile {
        std::vector<double> xs, ys;
    };
    const Profile profiles[] = {
        {{0, 1}, {1, 1}},        // flat: centre 0.5, shape factor 2
        {{0, 1, 2}, {0, 2, 0}},  // triangle: centre 1, shape factor 2
        {{0, 1, 3}, {3, 1, 0}},  // skewed
    };
    for (const Profile &pf : profiles) {
        Lookup_set lk;
        lk.add(std::vector<float>(pf.xs.begin(), pf.xs.end()), std::vector<float>(pf.ys.begin(), pf.ys.end()));
        const double dt = 0.5, delay = 1.5, amount = 3.0;
        double width = pf.xs.back() - pf.xs.front();
        double area = curve_area(pf.xs, pf.ys, pf.xs.front(), pf.xs.back());
        double moment = 0;
        for (int i = 0; i < 3000; i++) {
            double x = pf.xs.front() + (i + 0.5) * width / 3000;
            moment += x * curve_area(pf.xs, pf.ys, x - width / 6000, x + width / 6000);
        }
        double shape = width / (moment / area - pf.xs.front());
        int n = (int)(shape * delay / dt + 0.5);
        Delay_clock run;
        run.start(0.0, dt, 1);
        INIT_PURE_DELAY(OP_DELAY_PROFILE, 0, OUT, 1.0, 0.0, 0.0, nullptr, nullptr);
        for (int k = 0; k < n + 4; k++) {
            STORE_PURE_DELAY(0, k == 0 ? amount / dt : 0.0, 0.0, delay, 0.0, lk.record(0));
            run.advance();
            int slot = k;  // released at TIME (k+1) dt: slot k
            double want = 0;
            if (slot < n) {
                double a = pf.xs.front() + slot * width / n, b = a + width / n;
                want = amount * curve_area(pf.xs, pf.ys, a, b) / area / dt;
            }
            EXPECT_NEAR(run.values[OUT], want, 1e-3) << "profile with " << pf.xs.size() << " points, step " << k;
        }
        EXPECT_NEAR(delay_record(0)->output, shape, 1e-4);
        EXPECT_NEAR(delay_record(0)->span, area, 1e-5);
    }
}

// An input equal to the initial output, with no growth, keeps the output
// constant from the first step: the first call fills the slots with what
// earlier inputs at that rate would still release.
TEST(ProfileDelay, StartsInEquilibrium) {
    Lookup_set lk;
    lk.add({0, 1, 2}, {0, 2, 0});
    Delay_clock run;
    run.start(0.0, 0.25, 1);
    double y0 = INIT_PURE_DELAY(OP_DELAY_PROFILE, 0, OUT, 1.0, 5.0, 0.0, nullptr, nullptr);
    EXPECT_EQ(y0, 5.0);
    for (int k = 0; k < 30; k++) {
        STORE_PURE_DELAY(0, 5.0, 0.0, 2.0, 0.0, lk.record(0));
        run.advance();
        EXPECT_NEAR(run.values[OUT], 5.0, 1e-4) << "step " << k;
    }
}

// ------------------------------------------------------------ conveyor
// Material entering at step s rides on the slat [1 + s r, 1 + (s+1) r]
// (r = dt / delay) of a belt whose exit stands at (k + 2) r after the step
// at k: the share released by then is clamp(k + 2 - s - delay/dt, 0, 1).
TEST(Conveyor, PulsesLeaveAfterTheDelay) {
    Lookup_set lk;
    lk.add({0, 1}, {1, 1});
    for (double delay : {4.0, 2.5, 3.2}) {
        const double dt = 1.0;
        std::vector<double> in = {0, 2, 0, 0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        Delay_clock run;
        run.start(0.0, dt, 1);
        double y0 = INIT_PURE_DELAY(OP_CONVEYOR, 0, OUT, delay, 0.0, 0.0, lk.record(0), nullptr);
        EXPECT_EQ(y0, 0.0);
        auto share = [&](long k, long s) {
            double f = (double)(k + 2 - s) - delay / dt;
            return f < 0 ? 0.0 : f > 1 ? 1.0 : f;
        };
        for (long k = 0; k < (long)in.size(); k++) {
            STORE_PURE_DELAY(0, in[k], 0.0, delay, 0.0, nullptr);
            run.advance();
            double want = 0;
            for (long s = 0; s <= k; s++) want += in[s] * dt * (share(k, s) - share(k - 1, s)) / dt;
            EXPECT_NEAR(run.values[OUT], want, 1e-5) << "delay " << delay << " step " << k;
        }
    }
}

TEST(Conveyor, InitialContentAndLeak) {
    Lookup_set lk;
    lk.add({0, 1}, {1, 1});
    const double dt = 1.0, delay = 4.0;
    Delay_clock run;
    run.start(0.0, dt, 1);
    // 8 units evenly on the belt: 2 leave at each of the next steps.
    double y0 = INIT_PURE_DELAY(OP_CONVEYOR, 0, OUT, delay, 8.0, 0.0, lk.record(0), nullptr);
    EXPECT_FLOAT_EQ((float)y0, 2.0f);
    for (int k = 0; k < 3; k++) {
        STORE_PURE_DELAY(0, 0.0, 0.0, delay, 0.0, nullptr);
        run.advance();
        EXPECT_FLOAT_EQ(run.values[OUT], 2.0f) << k;
    }
    // A leak of 0.1 per time unit keeps 0.9 per step: a pulse entering now
    // leaves 4 steps later with 0.9^4 of its amount.
    STORE_PURE_DELAY(0, 10.0, 0.1, delay, 0.0, nullptr);
    run.advance();
    EXPECT_FLOAT_EQ(run.values[OUT], 0.0f);
    for (int k = 0; k < 3; k++) {
        STORE_PURE_DELAY(0, 0.0, 0.1, delay, 0.0, nullptr);
        run.advance();
    }
    EXPECT_NEAR(run.values[OUT], 10.0 * pow(0.9, 4), 1e-4);
}

// Without a leak everything that enters leaves.
TEST(Conveyor, NoLeakLosesNothing) {
    Lookup_set lk;
    lk.add({0, 1, 2}, {2, 1, 0});
    const double dt = 0.25;
    Delay_clock run;
    run.start(0.0, dt, 1);
    double out = INIT_PURE_DELAY(OP_CONVEYOR, 0, OUT, 1.7, 6.0, 0.0, lk.record(0), nullptr) * dt;
    double in = 6.0;
    for (int k = 0; k < 200; k++) {
        double x = k < 100 ? 1.0 + (k % 7) : 0.0;
        double d = 1.7 + 0.8 * sin(k * 0.3);  // a varying delay
        in += x * dt;
        STORE_PURE_DELAY(0, x, 0.0, d, 0.0, nullptr);
        run.advance();
        out += run.values[OUT] * dt;
    }
    EXPECT_NEAR(out, in, 1e-3);
}

// ------------------------------------------------------------ depreciation
// The schedule's n periods share the span a (each period a / n). With one
// period per TIME STEP, the weights w give
// D(k) = sum_i w_i x(k - i) + (initial cohort k) / dt: each acquisition is
// written off one share per period, its first share in its own period.
TEST(Depreciation, ByPeriodIsTheWeightedSumOfPastAcquisitions) {
    const double dt = 1.0;
    std::vector<float> sched = {1, 2, 3, 4};
    double sum = 10;
    std::vector<float> initial = {4, 8, 2, 0};
    Vector_arg vs(sched), vi(initial);
    std::vector<double> x = {5, 5, 0, 10, 7, 7, 7, 0, 0, 0, 0, 1};
    Delay_clock run;
    run.start(0.0, dt, 1);
    double y0 = INIT_PURE_DELAY(OP_DEPRECIATE_BY_PERIOD, 0, OUT, 4.0, 0.0, 0.0, vs.arg(), vi.arg());
    // The set-up takes the first cohort as falling due with acquisitions
    // in step with it: c0 / (1 - w0).
    EXPECT_NEAR(y0, initial[0] / (1 - sched[0] / sum) / dt, 1e-5);
    for (int k = 0; k < (int)x.size(); k++) {
        double got = STORE_PURE_DELAY(0, x[k], 0.0, 1.0, 0.0, nullptr);
        double want = k < 4 ? initial[k] / dt : 0;
        for (int i = 0; i < 4 && i <= k; i++) want += sched[i] / sum * x[k - i];
        EXPECT_NEAR(got, want, 1e-5) << "step " << k;
        run.values[OUT] = (float)got;
        run.advance();
    }
}

// Periods longer than TIME STEP: each period's share is spread over its
// steps, and over a long run everything acquired (and the initial values)
// is written off.
TEST(Depreciation, LongPeriodsWriteOffEverything) {
    for (double period : {3.0, 2.5}) {
        const double dt = 0.5;
        std::vector<float> sched = {3, 2, 1};
        std::vector<float> initial = {1, 1, 1, 2};  // the fourth goes to the spare
        Vector_arg vs(sched), vi(initial);
        Delay_clock run;
        run.start(0.0, dt, 1);
        INIT_PURE_DELAY(OP_DEPRECIATE_BY_PERIOD, 0, OUT, period, 0.7, 0.0, vs.arg(), vi.arg());
        double acquired = 1 + 1 + 1 + 2, written = 0;
        for (int k = 0; k < 200; k++) {
            double x = k < 40 ? 2.0 + (k % 3) : 0.0;
            acquired += x * dt;
            double d = STORE_PURE_DELAY(0, x, 0.0, 1.0, 0.0, nullptr);
            written += d * dt;
            run.values[OUT] = (float)d;
            run.advance();
        }
        EXPECT_NEAR(written, acquired, 1e-3) << "period " << period;
    }
}

// Straight-line depreciation over a life starts in equilibrium with
// acquisitions at rate b and then follows D(k) = sum_i x~(k - i) / n, with
// x~ = b before the start.
TEST(Depreciation, ByLifeStartsInEquilibrium) {
    const double dt = 1.0, life = 4.0, b = 6.0;
    std::vector<double> x = {6, 6, 10, 10, 10, 10, 10, 0, 0, 0, 0, 0};
    Delay_clock run;
    run.start(0.0, dt, 1);
    double y0 = INIT_PURE_DELAY(OP_DEPRECIATE_BY_LIFE, 0, OUT, life, b, 1.0, nullptr, nullptr);
    EXPECT_EQ(y0, b);
    EXPECT_EQ(delay_record(0)->capacity, 5);
    for (int k = 0; k < (int)x.size(); k++) {
        double got = STORE_PURE_DELAY(0, x[k], 0.0, 1.0, 0.0, nullptr);
        double want = 0;
        for (int i = 0; i < 4; i++) want += (k - i >= 0 ? x[k - i] : b) / 4;
        EXPECT_NEAR(got, want, 1e-5) << "step " << k;
        run.values[OUT] = (float)got;
        run.advance();
    }
}

TEST(Depreciation, LifeShorterThanAPeriod) {
    Delay_clock run;
    run.start(0.0, 1.0, 1);
    // Life 0.3 with period 1: one cohort, the life becomes one period.
    INIT_PURE_DELAY(OP_DEPRECIATE_BY_LIFE, 0, OUT, 0.3, 0.0, 1.0, nullptr, nullptr);
    EXPECT_EQ(delay_record(0)->capacity, 2);
    EXPECT_FLOAT_EQ(delay_record(0)->span, 1.0f);
    // Everything acquired is written off in its own period.
    for (int k = 0; k < 5; k++) {
        double got = STORE_PURE_DELAY(0, 3.0 + k, 0.0, 1.0, 0.0, nullptr);
        EXPECT_NEAR(got, 3.0 + k, 1e-6);
        run.advance();
    }
}

// Weights that sum to (about) zero: equal parts and message 751.
TEST(Depreciation, ZeroScheduleDepreciatesInEqualParts) {
    Message_capture cap;
    std::vector<float> sched = {0, 0, 0, 0};
    std::vector<float> initial = {0, 0, 0, 0};
    Vector_arg vs(sched), vi(initial);
    Delay_clock run;
    run.start(0.0, 1.0, 1);
    INIT_PURE_DELAY(OP_DEPRECIATE_BY_PERIOD, 0, OUT, 1.0, 0.0, 0.0, vs.arg(), vi.arg());
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, DELAY_MSG_SCHEDULE_WEIGHTS}}));
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(delay_pairs(delay_record(0))[i].first, 0.25f);
    double got = STORE_PURE_DELAY(0, 8.0, 0.0, 1.0, 0.0, nullptr);
    EXPECT_NEAR(got, 2.0, 1e-6);
}

// ------------------------------------------------------------ discounted sum
TEST(DiscountedSum, MatchesThePresentValue) {
    struct Case {
        double start, interval, fraction, rate;
    };
    const Case cases[] = {{0, 1, 0, 0.1}, {0, 1, 0.5, 0.05}, {0, 2, 0, 0.1}, {3, 1, 1, 0.2}, {0, 1, 0, 0.0}};
    for (const Case &c : cases) {
        const double dt = 0.5;
        Delay_clock run;
        run.start(0.0, dt, 1);
        EXPECT_EQ(INIT_PURE_DELAY(OP_DISCOUNTED_SUM, 0, OUT, c.interval, c.start, c.fraction, nullptr, nullptr), 0.0);
        double want = 0;
        for (int k = 0; k < 20; k++) {
            double t = k * dt, x = 10.0 + k;
            // Periods of `interval` counted from the start, the amount
            // taken at the given fraction of its period.
            double e;
            if (t + dt / 2 > c.start)
                e = -(floor((t + dt / 2 - c.start) / c.interval) + c.fraction);
            else
                e = floor((c.start + c.interval - t - dt / 2) / c.interval) - c.fraction;
            want += x * dt * pow(1 + c.rate, e);
            double got = STORE_PURE_DELAY(0, x, c.rate, 0.0, 0.0, nullptr);
            EXPECT_NEAR(got, want, 1e-4 * want) << "start " << c.start << " step " << k;
            run.values[OUT] = (float)got;
            run.advance();
        }
    }
}

// ------------------------------------------------------------ rate of return
// The rate r at which -100 now and 60 at each of the next two periods are
// worth nothing: 60 f^2 + 60 f - 100 = 0 with f = 1 / (1 + r).
TEST(RateOfReturn, ZeroOfTheDiscountedSum) {
    const double f = (-60 + sqrt(60.0 * 60 + 4 * 60 * 100)) / 120;
    const double want = 1 / f - 1;
    for (double start_value : {(double)NA, 0.5, -1.0, -3.0}) {
        Delay_clock run;
        run.start(0.0, 1.0, 1);
        double y0 = INIT_PURE_DELAY(OP_RATE_OF_RETURN, 0, OUT, 1.0, 0.0, 0.0, nullptr, nullptr);
        EXPECT_EQ((float)y0, NA);
        run.values[OUT] = (float)y0;
        double got = STORE_PURE_DELAY(0, -100, 0, 1, 0, nullptr);
        EXPECT_EQ((float)got, NA);  // one sign only
        run.values[OUT] = (float)start_value;
        run.advance();
        got = STORE_PURE_DELAY(0, 60, 0, 1, 0, nullptr);
        EXPECT_NEAR(got, 60.0 / 100 - 1, 1e-4);  // -100 + 60 f = 0
        run.values[OUT] = (float)got;
        run.advance();
        got = STORE_PURE_DELAY(0, 60, 0, 1, 0, nullptr);
        EXPECT_NEAR(got, want, 1e-4) << "from " << start_value;
    }
}

TEST(RateOfReturn, LongerPeriodsAndOneSignedStreams) {
    // Periods of 2 with dt 0.5: amounts within a period add up.
    Delay_clock run;
    run.start(0.0, 0.5, 2);
    INIT_PURE_DELAY(OP_RATE_OF_RETURN, 0, OUT, 2.0, 0.0, 0.0, nullptr, nullptr);
    INIT_PURE_DELAY(OP_RATE_OF_RETURN, 1, OUT + 1, 2.0, 0.0, 0.0, nullptr, nullptr);
    double got = 0, only_positive = 0;
    for (int k = 0; k < 12; k++) {
        double t = k * 0.5;
        double x = t < 2 ? -50.0 : 30.0;  // -100 in period 0, +60 in periods 1 .. 2
        got = STORE_PURE_DELAY(0, x, 0, 1, 0, nullptr);
        only_positive = STORE_PURE_DELAY(1, 5.0, 0, 1, 0, nullptr);
        run.values[OUT] = (float)got;
        run.values[OUT + 1] = (float)only_positive;
        run.advance();
    }
    const double f = (-60 + sqrt(60.0 * 60 + 4 * 60 * 100)) / 120;
    EXPECT_NEAR(got, 1 / f - 1, 1e-4);
    EXPECT_EQ((float)only_positive, NA);
}

// ------------------------------------------------------------ limited level
TEST(LimitedLevel, HandOverAppliesLimitsStepAndBand) {
    struct Case {
        float v, lower, upper, step, centre, band, want;
    };
    const Case cases[] = {
        {5, 0, 10, NA, NA, 0, 5},       // inside
        {-3, 0, 10, NA, NA, 0, 0},      // below
        {12, 0, 10, NA, NA, 0, 10},     // above
        {12, NA, NA, NA, NA, 0, 12},    // no bounds
        {7.3f, 0, 10, 2, NA, 0, 8},     // to the nearest step
        {4.9f, 0, 10, NA, 5, 0.5f, 5},  // inside the band: the centre
        {5.6f, 0, 10, NA, 5, 0.5f, 5.6f},
    };
    for (const Case &c : cases) {
        Delay_clock run;
        run.start(0.0, 1.0, 1);
        EXPECT_EQ(INIT_SINTEG(DELAY_KIND_LIMITED_LEVEL, 0, OUT, 3.0, c.lower, c.upper, c.step, c.centre, c.band), 3.0);
        run.values[OUT] = c.v;
        run.advance();
        EXPECT_FLOAT_EQ(run.values[OUT], c.want) << "value " << c.v;
    }
}

}  // namespace
