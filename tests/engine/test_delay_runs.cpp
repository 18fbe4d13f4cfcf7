// Delays in simulated models: model-text fixtures of tests/engine/fixtures/
// delays/ run through _run_model, their saved series compared with values
// worked out in the test from the saved inputs (closed forms, or the
// textbook recurrence of the kind).
#include <math.h>

#include "tests/engine/sim_fixture.h"

namespace {

class Delay_runs : public Sim_test {
protected:
    // Loads and runs a fixture; false (with a failure) when it does not run.
    bool run_fixture(const std::string &name) {
        if (!load(engine_fixture("delays/" + name + ".kmt"))) return false;
        int result = run(name);
        EXPECT_EQ(result, RUN_DONE);
        return result == RUN_DONE;
    }
    // A saved series with one value per save time.
    std::vector<float> full(const std::string &run, const std::string &name, size_t n) {
        std::vector<float> v = series(run, name);
        EXPECT_EQ(v.size(), n) << name;
        v.resize(n, NA);
        return v;
    }
};

// The stage delays' textbook recurrence: n first-order stages by Euler steps.
std::vector<double> stage_series(const std::vector<float> &in, bool material, int n, double delay, double initial,
                                 double dt) {
    double tau = delay / n;
    std::vector<double> s((size_t)n, material ? initial * tau : initial), out{initial};
    for (size_t k = 0; k + 1 < in.size(); k++) {
        std::vector<double> f((size_t)n);
        for (int j = 0; j < n; j++) f[j] = material ? s[j] / tau : (j ? s[j - 1] : (double)in[k]) - s[j];
        if (material) {
            s[0] += dt * (in[k] - f[0]);
            for (int j = 1; j < n; j++) s[j] += dt * (f[j - 1] - f[j]);
            out.push_back(s[n - 1] / tau);
        } else {
            for (int j = 0; j < n; j++) s[j] += dt / tau * f[j];
            out.push_back(s[n - 1]);
        }
    }
    return out;
}

TEST_F(Delay_runs, FixedPipelineAndStageDelays) {
    ASSERT_TRUE(run_fixture("fixed_and_stages"));
    const double dt = 0.5;
    const size_t n = 41;
    std::vector<float> in = full("fixed_and_stages", "input", n);
    // The input: a step of 10 at 2 and 1 more at 3 only.
    EXPECT_EQ(in[3], 0.0f);
    EXPECT_EQ(in[4], 10.0f);
    EXPECT_EQ(in[6], 11.0f);
    for (const char *name : {"fixed", "fixed pipeline", "pipeline", "flow"}) {
        std::vector<float> y = full("fixed_and_stages", name, n);
        for (size_t k = 0; k < n; k++) {
            float want = k < 6 ? 5.0f : in[k - 6];  // the initial output, then the input 3 earlier
            EXPECT_FLOAT_EQ(y[k], want) << name << " at " << k * dt;
        }
    }
    struct Stage {
        const char *name;
        bool material;
    };
    for (const Stage &s : {Stage{"material", true}, Stage{"information", false}}) {
        std::vector<float> y = full("fixed_and_stages", s.name, n);
        std::vector<double> want = stage_series(in, s.material, 3, 6.0, 2.0, dt);
        for (size_t k = 0; k < n; k++) EXPECT_NEAR(y[k], want[k], 1e-4 * (1 + fabs(want[k]))) << s.name << " " << k;
    }
    // Each element of a subscripted delay has its own instance: element i
    // delays its own input by i.
    for (int e = 1; e <= 3; e++) {
        std::string el = "[r" + std::to_string(e) + "]";
        std::vector<float> x = full("fixed_and_stages", "element input" + el, n);
        std::vector<float> y = full("fixed_and_stages", "element fixed" + el, n);
        for (size_t k = 0; k < n; k++) {
            size_t back = (size_t)(2 * e);
            EXPECT_EQ(y[k], k < back ? 0.0f : x[k - back]) << el << " at " << k * dt;
        }
    }
}

TEST_F(Delay_runs, QueueBatchProfileAndConveyor) {
    ASSERT_TRUE(run_fixture("queues_and_profiles"));
    const double dt = 0.5;
    const size_t n = 25;
    std::vector<float> in = full("queues_and_profiles", "inflow", n);
    // Queue: 6 at the start, then inflow minus 2.5 per time unit.
    std::vector<float> q = full("queues_and_profiles", "queue", n);
    double content = 6;
    for (size_t k = 0; k < n; k++) {
        EXPECT_NEAR(q[k], content, 1e-4) << "queue " << k;
        content += (in[k] - 2.5) * dt;
    }
    // Batch of 7, released 1.5 after it is full, as a one-step pulse.
    std::vector<float> b = full("queues_and_profiles", "batch", n);
    double acc = 0, pending = 0, release = 0;
    EXPECT_EQ(b[0], 0.0f);
    for (size_t k = 0; k + 1 < n; k++) {
        acc += in[k] * dt;
        if (pending == 0 && acc >= 7) {
            acc -= 7;
            pending = 7;
            release = k * dt + 1.5;
        }
        double want = 0;
        if (pending != 0 && (k + 1) * dt + dt / 2 > release) {
            want = pending / dt;
            pending = 0;
        }
        EXPECT_FLOAT_EQ(b[k + 1], (float)want) << "batch " << k + 1;
    }
    // Profile delay along the triangle (0,0) (1,2) (2,0): centre 1, shape
    // factor 2, 8 slots of width 0.25; it starts in equilibrium at 2.
    auto cumulative = [](double x) { return x <= 1 ? x * x : 2 - (2 - x) * (2 - x); };
    std::vector<float> p = full("queues_and_profiles", "profile out", n);
    for (size_t k = 0; k < n; k++) {
        double want = 2;
        for (int j = 0; j < 8; j++) {
            long from = (long)k - (j + 1);
            double share = (cumulative(0.25 * (j + 1)) - cumulative(0.25 * j)) / 2;
            want += ((from >= 0 ? in[(size_t)from] : 2.0) - 2.0) * share;
        }
        EXPECT_NEAR(p[k], want, 1e-4) << "profile " << k;
    }
    // Conveyor of 1.75 at dt 0.5: material entering at step s leaves
    // clamp(k + 2 - s - 3.5, 0, 1) of itself by the step k.
    std::vector<float> c = full("queues_and_profiles", "conveyor", n);
    auto share = [](long k, long s) {
        double f = (double)(k + 2 - s) - 3.5;
        return f < 0 ? 0.0 : f > 1 ? 1.0 : f;
    };
    EXPECT_EQ(c[0], 0.0f);
    for (long k = 0; k + 1 < (long)n; k++) {
        double want = 0;
        for (long s = 0; s <= k; s++) want += in[(size_t)s] * (share(k, s) - share(k - 1, s));
        EXPECT_NEAR(c[(size_t)k + 1], want, 1e-4) << "conveyor " << k + 1;
    }
}

TEST_F(Delay_runs, FinancialStreams) {
    ASSERT_TRUE(run_fixture("financial"));
    const size_t n = 11;
    // Present value at 10%: each payment discounted by whole periods.
    std::vector<float> pay = full("financial", "payments", n);
    std::vector<float> pv = full("financial", "present value", n);
    double sum = 0;
    for (size_t k = 0; k < n; k++) {
        sum += pay[k] * pow(1.1, -(double)k);
        EXPECT_NEAR(pv[k], sum, 1e-4 * sum) << "present value " << k;
    }
    // Straight-line depreciation over 4 periods, in equilibrium with 6.
    std::vector<float> buy = full("financial", "purchases", n);
    std::vector<float> dep = full("financial", "depreciation", n);
    for (size_t k = 0; k < n; k++) {
        double want = 0;
        for (int i = 0; i < 4; i++) want += ((long)k - i >= 0 ? buy[k - (size_t)i] : 6.0) / 4;
        EXPECT_NEAR(dep[k], want, 1e-5) << "depreciation " << k;
    }
    // Rate of return of -100, 60, 60: NA until the stream changes sign.
    std::vector<float> times;
    std::vector<float> irr = series("financial", "yield rate", &times);
    ASSERT_FALSE(irr.empty());
    const double f = (-60 + sqrt(60.0 * 60 + 4 * 60 * 100)) / 120;
    EXPECT_EQ(times.front(), 1.0f);
    EXPECT_NEAR(irr.front(), -0.4, 1e-4);
    EXPECT_NEAR(irr.back(), 1 / f - 1, 1e-4);
}

}  // namespace
