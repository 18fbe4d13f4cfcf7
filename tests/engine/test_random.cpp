// Random streams and distributions: seeding and stream keys, reproducible
// sequences, replay of a step's draws, the means of every distribution,
// and the edge cases (ranges that exclude every draw, binomial p = 1,
// gamma order exactly 1, the normal draw's logarithm of 0).
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "engine/engine.h"
#include "runtime/fpmask.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "tests/support/message_capture.h"

namespace {

constexpr double WIDE = 1e30;
const double NA_D = (double)NA;

class Random : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        GV.model = nullptr;
        GV.integ_method = INTEG_EULER;
        SS.random_kind = 0;
        SS.sens_seed = 0;
        _ran_clean(0);
        if (!GV.run_pool) GV.run_pool = _blk_start(0);
    }
    void TearDown() override {
        _ran_clean(0);
        blk_clear(GV.run_pool);
        GV.run_pool = nullptr;
        GV.lookup_data = nullptr;
    }
    static std::vector<double> draws(int list, double seed, int n) {
        std::vector<double> out;
        for (int i = 0; i < n; i++) out.push_back(_ran(list, seed));
        return out;
    }
};

// Reference generators written out from their recurrences, kept apart from
// the engine's code so that a slip in either shows as a different sequence.
struct Reference_congruential {
    int64_t x, y, z;
    float table[98];
    static int64_t step(int64_t v, int64_t a, int64_t c, int64_t m) { return (a * v + c) % m; }
    static float slot(int64_t x, int64_t y) { return (float)((x + y * (1.0 / 134456)) * (1.0 / 259200)); }
    explicit Reference_congruential(int64_t s) {
        x = step((s + 54773) % 259200, 7141, 54773, 259200);
        y = x % 134456;
        x = step(x, 7141, 54773, 259200);
        z = x % 243000;
        for (float &t : table) {
            x = step(x, 7141, 54773, 259200);
            y = step(y, 8121, 28411, 134456);
            t = slot(x, y);
        }
    }
    double next() {
        x = step(x, 7141, 54773, 259200);
        y = step(y, 8121, 28411, 134456);
        z = step(z, 4561, 51349, 243000);
        int64_t j = 98 * z / 243000;
        double out = table[j];
        table[j] = slot(x, y);
        return out;
    }
};

struct Reference_subtractive {
    static constexpr int64_t BIG = 1000000000;
    int64_t t[55];
    int next_i = 0, lag_i = 31;
    explicit Reference_subtractive(int64_t s) {
        int64_t mj = (161803398 - s) % BIG, mk = 1;
        for (int i = 0; i < 55; i++) {
            int ii = 21 * i % 55;
            t[ii] = mk;
            mk = (mj - mk + BIG) % BIG;
            mj = t[ii];
        }
        for (int pass = 0; pass < 4; pass++)
            for (int k = 0; k < 55; k++) t[k] = (t[k] - t[(k + 30) % 55] + BIG) % BIG;
    }
    double next() {
        next_i = (next_i + 1) % 55;
        lag_i = (lag_i + 1) % 55;
        t[next_i] = (t[next_i] - t[lag_i] + BIG) % BIG;
        return (double)t[next_i] * 1e-9;
    }
};

TEST_F(Random, SequencesMatchTheReferenceGenerators) {
    // Congruential on list 0: the default stream (no model, so the default
    // noise seed), a plain seed, and a seed folded in half.
    struct Case {
        double seed;
        int64_t effective;
    } congruential[] = {{0, DEFAULT_NOISE_SEED}, {7, 7}, {2147483647.0, 2147483647 >> 1}};
    for (const Case &c : congruential) {
        Reference_congruential ref(c.effective);
        std::vector<double> expected;
        for (int i = 0; i < 1000; i++) expected.push_back(ref.next());
        EXPECT_EQ(draws(0, c.seed, 1000), expected) << c.seed;
    }
    // Subtractive on list 1 when asked: the sensitivity seed, then a seed of its own.
    SS.random_kind = 1;
    SS.sens_seed = 17;
    Case subtractive[] = {{0, 17}, {123456789, 123456789}};
    for (const Case &c : subtractive) {
        Reference_subtractive ref(c.effective);
        std::vector<double> expected;
        for (int i = 0; i < 1000; i++) expected.push_back(ref.next());
        EXPECT_EQ(draws(1, c.seed, 1000), expected) << c.seed;
    }
}

TEST_F(Random, DrawsAreTheirFormulasOverTheReferenceDeviates) {
    // Uniform, exponential and the polar normal over the deviates of the
    // default congruential stream.
    Reference_congruential ref(DEFAULT_NOISE_SEED);
    for (int i = 0; i < 200; i++) {
        double u = ref.next();
        ASSERT_EQ(_random_uniform(0, 2, 5, 0), 2 + 3 * u) << i;
        u = ref.next();
        ASSERT_EQ(_random_exponential(0, -WIDE, WIDE, 1, 2, 0), 1 - log(u) * 2) << i;
    }
    for (int i = 0; i < 100; i++) {
        double w1, w2, s;
        do {
            w1 = 2 * ref.next() - 1;
            w2 = 2 * ref.next() - 1;
            s = w1 * w1 + w2 * w2;
        } while (s >= 1 || s == 0);
        double f = sqrt(-2 * log(s) / s);
        ASSERT_EQ(_random_normal(0, -WIDE, WIDE, 5, 2, 0), w2 * f * 2 + 5) << i;
        // The pair's other deviate, kept as a float, comes next.
        ASSERT_EQ(_random_normal(0, -WIDE, WIDE, 5, 2, 0), (double)(float)(w1 * f) * 2 + 5) << i;
    }
}

TEST_F(Random, SeedsAreTruncatedFoldedAndKept) {
    struct Case {
        double seed;
        int32_t expected;
    } cases[] = {
        {0, DEFAULT_NOISE_SEED},  // no model: no NOISE SEED
        {7, 7},
        {-5, 5},
        {2.9, 2},
        {-2147483648.0, 0x3FFFFFFF},
        {2147428874.0, 2147428874},
        {2147428875.0, 2147428875 >> 1},
        {2147483647.0, 2147483647 >> 1},
    };
    for (const Case &c : cases) {
        RandomStream r{};
        r.seed = c.seed;
        EXPECT_EQ(seed_from_rc(&r), c.expected) << c.seed;
    }
    RandomStream sens{};
    sens.list = 1;
    SS.sens_seed = 321;
    EXPECT_EQ(seed_from_rc(&sens), 321);
}

TEST_F(Random, EqualSeedsShareAStreamAndTheDefaultComesFirst) {
    std::vector<double> fresh = draws(0, 7, 4);
    ASSERT_NE(SS.random_streams[0], nullptr);
    EXPECT_EQ(SS.random_streams[0]->seed, 0.0);  // made before stream 7
    ASSERT_NE(SS.random_streams[0]->next, nullptr);
    EXPECT_EQ(SS.random_streams[0]->next->seed, 7.0);
    EXPECT_EQ(SS.random_streams[0]->next->next, nullptr);

    _ran_reset(0);
    // Two equations naming seed 7 draw alternately from the one sequence.
    double a1 = _ran(0, 7), b1 = _ran(0, 7), a2 = _ran(0, 7), b2 = _ran(0, 7);
    EXPECT_EQ((std::vector<double>{a1, b1, a2, b2}), fresh);

    // 2.9 keys its own stream but seeds like 2; -5 seeds like 5.
    EXPECT_EQ(draws(0, 2.9, 5), draws(0, 2, 5));
    EXPECT_EQ(draws(0, -5, 5), draws(0, 5, 5));
    EXPECT_NE(draws(0, 5, 5), draws(0, 6, 5));
    int streams = 0;
    for (RandomStream *r = SS.random_streams[0]; r; r = r->next) streams++;
    EXPECT_EQ(streams, 7);  // 0, 7, 2.9, 2, -5, 5, 6
}

TEST_F(Random, ResetAndReplayRepeatTheDraws) {
    std::vector<double> first = draws(0, 0, 50);
    for (double u : first) {
        EXPECT_GE(u, 0.0);
        EXPECT_LE(u, 1.0);
    }
    _ran_reset(0);
    EXPECT_EQ(draws(0, 0, 50), first);

    // A step's draws recorded, then replayed before each evaluation.
    _ran(0, 3);
    _random_sim_record();
    std::vector<double> a = draws(0, 0, 5), b = draws(0, 3, 5);
    _random_sim_restore();
    EXPECT_EQ(draws(0, 0, 5), a);
    EXPECT_EQ(draws(0, 3, 5), b);

    // Under Runge-Kutta a new stream is made with its replay copy.
    GV.integ_method = INTEG_RK4_FIXED;
    std::vector<double> c = draws(0, 11, 3);
    _random_sim_restore();
    EXPECT_EQ(draws(0, 11, 3), c);
}

TEST_F(Random, SnapshotsLeaveTheDrawsAsTheyWere) {
    _ran(0, 4);
    Random_snapshot *snap = random_snapshot_take();
    std::vector<double> a = draws(0, 4, 3), later = draws(0, 9, 3);
    random_snapshot_restore(snap);
    EXPECT_EQ(draws(0, 4, 3), a);
    EXPECT_EQ(draws(0, 9, 3), later);  // made after the snapshot: seeded afresh
}

TEST_F(Random, TheSubtractiveGeneratorServesList1WhenAsked) {
    SS.random_kind = 1;
    SS.sens_seed = 17;
    std::vector<double> a = draws(1, 0, 200);
    for (double u : a) {
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
    EXPECT_EQ(SS.random_streams[1]->generator, (Random_generator)ran3);
    _ran_reset(1);
    EXPECT_EQ(draws(1, 0, 200), a);
    // List 0 keeps the congruential generator.
    _ran(0, 0);
    EXPECT_EQ(SS.random_streams[0]->generator, (Random_generator)ran1);
    // _ran_clean(1) keeps list 1.
    _ran_clean(1);
    EXPECT_EQ(SS.random_streams[0], nullptr);
    EXPECT_NE(SS.random_streams[1], nullptr);
}

// A lookup record of the 52-byte layout over points in lookup_points.
float lookup_points[8];
uint32_t lookup_rec[13];
void make_lookup(std::initializer_list<float> x, std::initializer_list<float> y) {
    int n = (int)x.size(), i = 0;
    for (float v : x) lookup_points[i++] = v;
    for (float v : y) lookup_points[i++] = v;
    memset(lookup_rec, 0, sizeof lookup_rec);
    lookup_rec[5] = 0;
    lookup_rec[6] = (uint32_t)n;
    lookup_rec[8] = (uint32_t)n;
    GV.lookup_data = lookup_points;
}

TEST_F(Random, DistributionMeans) {
    make_lookup({0, 1}, {0, 2});  // density 2x on [0, 1]: mean 2/3
    struct Case {
        const char *name;
        std::function<double()> draw;
        double mean, tolerance;
    } cases[] = {
        {"uniform", [] { return _random_uniform(0, 2, 4, 0); }, 3, 0.02},
        {"normal", [] { return _random_normal(0, -WIDE, WIDE, 5, 2, 0); }, 5, 0.05},
        {"exponential", [] { return _random_exponential(0, -WIDE, WIDE, 1, 2, 0); }, 3, 0.06},
        {"weibull", [] { return _random_weibull(0, -WIDE, WIDE, 2, 0, 3, 0); }, 3, 0.05},
        {"triangular", [] { return _random_triangular(0, -WIDE, WIDE, 0, 0.25, 1, 0); }, 1.25 / 3, 0.01},
        {"gamma 0.5", [] { return _random_gamma(0, -WIDE, WIDE, 0.5, 0, 1, 0); }, 0.5, 0.02},
        {"gamma 1", [] { return _random_gamma(0, -WIDE, WIDE, 1, 0, 1, 0); }, 1, 0.03},
        {"gamma 3", [] { return _random_gamma(0, -WIDE, WIDE, 3, 0, 1, 0); }, 3, 0.05},
        {"beta 2 3", [] { return _random_beta(0, -WIDE, WIDE, 2, 3, 0, 1, 0); }, 0.4, 0.01},
        {"beta 3 1", [] { return _random_beta(0, -WIDE, WIDE, 3, 1, 0, 1, 0); }, 0.75, 0.01},
        {"beta 0.5 0.5", [] { return _random_beta(0, -WIDE, WIDE, 0.5, 0.5, 0, 1, 0); }, 0.5, 0.02},
        {"beta 2 0.5", [] { return _random_beta(0, -WIDE, WIDE, 2, 0.5, 0, 1, 0); }, 0.8, 0.01},
        {"binomial small", [] { return _random_binomial(0, -WIDE, WIDE, 0.3, 10, 0, 1, 0); }, 3, 0.05},
        {"binomial rare", [] { return _random_binomial(0, -WIDE, WIDE, 0.01, 50, 0, 1, 0); }, 0.5, 0.03},
        {"binomial large", [] { return _random_binomial(0, -WIDE, WIDE, 0.3, 100, 0, 1, 0); }, 30, 0.3},
        {"binomial flipped", [] { return _random_binomial(0, -WIDE, WIDE, 0.8, 50, 0, 1, 0); }, 40, 0.3},
        {"poisson small", [] { return _random_poisson(0, -WIDE, WIDE, 3, 0, 1, 0); }, 3, 0.05},
        {"poisson large", [] { return _random_poisson(0, -WIDE, WIDE, 20, 0, 1, 0); }, 20, 0.2},
        {"negative binomial", [] { return _random_negative_binomial(0, -WIDE, WIDE, 0.5, 3, 0, 1, 0); }, 3, 0.1},
        {"lookup", [] { return _random_lookup(0, lookup_rec, -WIDE, WIDE, 0, 1, 0); }, 2.0 / 3, 0.01},
    };
    const int n = 20000;
    for (const Case &c : cases) {
        v_fpclear();
        double sum = 0;
        for (int i = 0; i < n; i++) {
            double v = c.draw();
            ASSERT_TRUE(isfinite(v)) << c.name;
            ASSERT_NE(v, NA_D) << c.name;
            sum += v;
        }
        EXPECT_NEAR(sum / n, c.mean, c.tolerance) << c.name;
        // No draw divides by zero or takes an invalid operation.
        EXPECT_EQ(v_fpflags() & (FP_FLAG_INVALID | FP_FLAG_ZERO_DIVIDE | FP_FLAG_OVERFLOW), 0u) << c.name;
    }
}

TEST_F(Random, DrawsStayInsideTheirRangeOrGiveNa) {
    for (int i = 0; i < 1000; i++) {
        double v = _random_normal(0, -1, 1, 0, 1, 0);
        ASSERT_GE(v, -1);
        ASSERT_LE(v, 1);
        v = _random_poisson(0, 2, 4, 3, 0, 1, 0);
        ASSERT_TRUE(v == 2 || v == 3 || v == 4) << v;
    }
    // min above max: no try can land, NA after 2000 tries.
    EXPECT_EQ(_random_normal(0, 1, -1, 0, 1, 0), NA_D);
    EXPECT_EQ(_random_exponential(0, 5, 4, 0, 1, 0), NA_D);
    // A uniform draw has no tries: min + (max - min) u, inside [max, min].
    double u = _random_uniform(0, 1, -1, 0);
    EXPECT_LE(u, 1);
    EXPECT_GE(u, -1);
    // Binomial with p >= 1 is nn, neither shifted, scaled nor range-tested;
    // with p <= 0 it is 0.
    EXPECT_EQ(_random_binomial(0, 100, 200, 1, 6.6, 5, 2, 0), 7.0);
    EXPECT_EQ(_random_binomial(0, 100, 200, 0, 6, 5, 2, 0), 0.0);
}

TEST_F(Random, ABetaThatNeverLandsReportsItsFailure) {
    Message_capture cap;
    EXPECT_EQ(_random_beta(0, 2, 1, 2, 3, 0, 1, 0), NA_D);
    auto messages = cap.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, 5);
    EXPECT_EQ(messages[0].text.rfind("random_beta failure", 0), 0u);
}

TEST_F(Random, TheNormalDrawSkipsThePairWithoutALogarithm) {
    // A subtractive stream whose next two deviates are exactly 0.5: the
    // polar method's s is 0 and has no logarithm; the pair is drawn again.
    SS.random_kind = 1;
    _ran(1, 42);
    RandomStream *r = SS.random_streams[1]->next;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->seed, 42.0);
    Subtractive_state &t = r->state.s;
    t.sub_next = 0;
    t.sub_lag = 31;
    t.sub_table[1] = 500000000;
    t.sub_table[32] = 0;
    t.sub_table[2] = 500000000;
    t.sub_table[33] = 0;
    r->state.has_cached_normal = 0;
    v_fpclear();
    double z = _random_normal(1, -WIDE, WIDE, 0, 1, 42);
    EXPECT_TRUE(isfinite(z));
    EXPECT_NE(z, NA_D);
    EXPECT_EQ(v_fpflags() & (FP_FLAG_INVALID | FP_FLAG_ZERO_DIVIDE), 0u);
    // The other deviate of the pair is kept for the next draw.
    EXPECT_EQ(r->state.has_cached_normal, 1);
}

TEST_F(Random, GammaOfOrderOneRunsUnderTheTraps) {
    // Order 1 makes am = 0; the draw must not divide by it (which would end
    // a run). Under the run's traps a division by zero would stop the test.
    v_fpclear();
    v_fpunmask();
    double sum = 0;
    for (int i = 0; i < 5000; i++) sum += _random_gamma(0, 0, WIDE, 1, 0, 1, 0);
    v_fpmask();
    EXPECT_NEAR(sum / 5000, 1.0, 0.05);
}

TEST_F(Random, TheLookupDrawCachesTheArea) {
    make_lookup({0, 1, 3}, {1, 1, 0});  // area 1 + 1 = 2
    double v = _random_lookup(0, lookup_rec, -WIDE, WIDE, 10, 2, 0);
    EXPECT_GE(v, 10.0);
    EXPECT_LE(v, 16.0);
    EXPECT_EQ(lookup_rec[3], 0xFF7FFFFFu);  // below the first point
    EXPECT_EQ(__builtin_bit_cast(float, lookup_rec[1]), 2.0f);
    EXPECT_EQ(__builtin_bit_cast(float, lookup_rec[0]), 1.0f);
    EXPECT_EQ((int32_t)lookup_rec[7], -1);
    // The cached area is used as it stands.
    lookup_rec[1] = __builtin_bit_cast(uint32_t, 1.0f);
    for (int i = 0; i < 200; i++) {
        double w = _random_lookup(0, lookup_rec, -WIDE, WIDE, 0, 1, 0);
        ASSERT_LE(w, 1.0 + 1e-6);  // only the first half of the area is reached
    }
}

}  // namespace
