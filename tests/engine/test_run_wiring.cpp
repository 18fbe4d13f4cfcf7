// Runs through _run_model that need the whole set-up wired: the built-ins
// installed, the lookups' warning bytes made for each run and forgotten
// after it, the work records and the code table fresh for every run pool,
// and a function that fills a two-dimensional destination itself.
#include <math.h>

#include <string>
#include <vector>

#include "engine/builtins.h"
#include "tests/engine/sim_fixture.h"

namespace {

class Run_wiring : public Sim_test {
protected:
    int count_of(const Message_capture &cap, int number) {
        int n = 0;
        for (auto &m : cap.numbers()) n += m.second == number;
        return n;
    }
    // The user nodes of the model's own lookup records (the run works on
    // copies, the later nodes are shared with the model).
    std::vector<uint32_t> model_warn_words() {
        std::vector<uint32_t> out;
        Model_header *hd = model_header(st_);
        const char *lookups = (const char *)handle_id_get(hd->lookups);
        Block_slot lists = (Block_slot)handle_id_get(hd->user_lists);
        for (uint32_t k = 0; lookups && k < hd->n_lookups; k++) {
            const Lookup_user_node *u = &((const Lookup_record *)(lookups + (size_t)k * LOOKUP_RECORD_BYTES))->first_user;
            while (u) {
                out.push_back(u->warn_flags);
                u = u->next && lists && *lists ? (const Lookup_user_node *)(*lists + u->next) : nullptr;
            }
        }
        return out;
    }
};

// Lookup, STEP, RAMP, PULSE, MIN, MAX and a vector SUM, checked against
// values worked out here from what each function means (Euler, TIME STEP
// 0.5; the time shapes switch half a step early).
TEST_F(Run_wiring, BuiltinsOfAModelRunAndSaveTheirValues) {
    Message_capture cap;
    ASSERT_TRUE(load(engine_fixture("builtins_mix.kmt")));
    const double dt = 0.5;
    auto effect = [](double x) {
        if (x <= 0) return 0.0;
        if (x <= 2) return 2 * x;
        if (x <= 4) return 4 + (x - 2);
        return 6.0;
    };
    auto stepped = [&](double t) { return t + dt / 2 > 2 ? 3.0 : 0.0; };
    auto ramped = [&](double t) { return t + dt / 2 <= 1 ? 0.0 : 2 * ((t + dt / 2 < 4 ? t : 4.0) - 1); };
    auto pulsed = [&](double t) { return t + dt / 2 > 3 && t + dt / 2 < 5 ? 1.0 : 0.0; };

    for (const char *name : {"mix1", "mix2"}) {
        cap.clear();
        ASSERT_EQ(run(name), RUN_DONE) << name;
        std::vector<float> times;
        std::vector<float> total = series(name, "total", &times);
        ASSERT_EQ(times.size(), 9u) << name;
        std::vector<float> shaped = series(name, "shaped"), st = series(name, "stepped"),
                           ra = series(name, "ramped"), pu = series(name, "pulsed"),
                           bounded = series(name, "bounded"), level = series(name, "Level");
        ASSERT_EQ(shaped.size(), 9u);
        ASSERT_EQ(st.size(), 9u);
        ASSERT_EQ(ra.size(), 9u);
        ASSERT_EQ(pu.size(), 9u);
        ASSERT_EQ(bounded.size(), 9u);
        ASSERT_EQ(level.size(), 9u);
        double stock = 0;
        for (int i = 0; i < 9; i++) {
            const double t = i;
            EXPECT_EQ(times[i], (float)t);
            EXPECT_NEAR(total[i], 7 * t, 1e-4) << "Time " << t;
            EXPECT_NEAR(shaped[i], effect(t), 1e-5) << "Time " << t;
            EXPECT_EQ(st[i], (float)stepped(t)) << "Time " << t;
            EXPECT_NEAR(ra[i], ramped(t), 1e-6) << "Time " << t;
            EXPECT_EQ(pu[i], (float)pulsed(t)) << "Time " << t;
            EXPECT_NEAR(bounded[i], fmin(ramped(t), 5) + fmax(stepped(t), 1), 1e-6) << "Time " << t;
            EXPECT_NEAR(level[i], stock, 1e-4 * (1 + stock)) << "Time " << t;
            for (double s = t; s < t + 1 - 1e-9; s += dt) stock += dt * (7 * s + stepped(s));
        }
        // The lookup leaves its range once, upwards, in every run: each run
        // has its own warning bytes, all "inside" at the start.
        EXPECT_EQ(count_of(cap, BI_MSG_LOOKUP_RANGE), 1) << name;
        for (uint32_t w : model_warn_words()) EXPECT_EQ(w, 0u) << "a user node still names the run's bytes";
    }
}

// Silenced messages: no warning bytes, no warning, same values.
TEST_F(Run_wiring, SilencedRunsMakeNoWarningBytes) {
    Message_capture cap;
    ASSERT_TRUE(load(engine_fixture("builtins_mix.kmt")));
    cap.clear();
    EV.quiet_level = 20;
    int r = run("quiet");
    EV.quiet_level = 0;
    ASSERT_EQ(r, RUN_DONE);
    EXPECT_EQ(count_of(cap, BI_MSG_LOOKUP_RANGE), 0);
    EXPECT_EQ(series("quiet", "shaped").back(), 6.0f);
}

// More equations than the first size of the equation code table, run twice:
// the second run's code table is made in its own pool.
TEST_F(Run_wiring, ManyEquationsRunTwiceInARow) {
    const int n = 600;
    std::string text = "{UTF-8}\n" + entry("a1 = Time");
    for (int i = 2; i <= n; i++) text += entry("a" + std::to_string(i) + " = a" + std::to_string(i - 1) + " + 1");
    text += entry("Level = INTEG(a" + std::to_string(n) + ", 0)") + control_text(0, 4, 1, "1");
    ASSERT_TRUE(load(text));
    for (const char *name : {"many1", "many2"}) {
        ASSERT_EQ(run(name), RUN_DONE) << name;
        std::vector<float> last = series(name, "a" + std::to_string(n));
        std::vector<float> level = series(name, "Level");
        ASSERT_EQ(last.size(), 5u) << name;
        ASSERT_EQ(level.size(), 5u) << name;
        float stock = 0;
        for (int t = 0; t <= 4; t++) {
            EXPECT_EQ(last[t], (float)(t + n - 1)) << name << " Time " << t;
            EXPECT_EQ(level[t], stock) << name << " Time " << t;
            stock += (float)(t + n - 1);
        }
    }
}

// MARKET MATCH fills the whole buyer x seller table in one call.
TEST_F(Run_wiring, MarketMatchFillsEveryBuyerRow) {
    Message_capture cap;
    bool loaded = load(engine_fixture("market_match.kmt"));
    for (auto &m : cap.messages())
        if (!loaded) ADD_FAILURE() << m.level << " #" << m.number << " " << m.text;
    ASSERT_TRUE(loaded);
    cap.clear();
    int result = run("match");
    for (auto &m : cap.messages())
        if (result != RUN_DONE) ADD_FAILURE() << m.level << " #" << m.number << " " << m.text;
    ASSERT_EQ(result, RUN_DONE);
    for (auto &m : cap.numbers()) EXPECT_LT(m.first, 5) << "message " << m.second;
    std::vector<float> m[2][2];
    const char *buyers[] = {"b1", "b2"}, *sellers[] = {"s1", "s2"};
    for (int b = 0; b < 2; b++)
        for (int s = 0; s < 2; s++) {
            m[b][s] = series("match", std::string("matches[") + buyers[b] + "," + sellers[s] + "]");
            ASSERT_EQ(m[b][s].size(), 3u) << buyers[b] << " " << sellers[s];
        }
    for (size_t t = 0; t < 3; t++) {
        for (int b = 0; b < 2; b++)
            for (int s = 0; s < 2; s++) EXPECT_GE(m[b][s][t], 0) << b << " " << s;
        EXPECT_EQ(m[1][1][t], 0);  // no conversion factor: no trade
        EXPECT_LE(m[0][0][t] + m[0][1][t], 10 + 1e-3);
        EXPECT_LE(m[0][0][t] + m[1][0][t], 8 + 1e-3);
        EXPECT_GT(m[1][0][t], 0);  // the second buyer's row is filled too
    }
}

}  // namespace

namespace {

// Runs still open when the program ends are not lost memory: the table of
// open runs lives as long as the process (the leak checker of the
// sanitizer build would fail the child otherwise).
TEST_F(Run_wiring, ARunLeftOpenAtExitIsStillHeld) {
    ASSERT_TRUE(load(engine_fixture("growth.kmt")));
    ASSERT_EQ(run("open"), RUN_DONE);
    const std::string path = run_path("open");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (kdf_open(path.c_str()) < 0) exit(3);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
