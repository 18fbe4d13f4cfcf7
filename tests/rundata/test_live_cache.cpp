// The live value cache: entries built from stored runs and aligned to
// their saved times, the live run's entries renewed by complete re-runs,
// the x values of another variable, and a reader beside a writing thread.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "rundata/live_cache.h"
#include "tests/rundata/run_fixture.h"

namespace {

constexpr uint32_t SAVES = 5;

class Live_cache : public Run_fixture {
protected:
    void TearDown() override {
        livetune_cache_drop();
        Run_fixture::TearDown();
    }
    // A run of the small model written to name (data series of obs at
    // times 0, 2 and 4 of an axis 0, 2, 4, 6).
    int write_run(const std::string &name, uint32_t pad) {
        Model_builder b("run.kmf");
        build_run_model(b, pad);
        use_model(b);
        run_small_with_data(SAVES, false, path(name), 0x07);
        return kdf_open(path(name).c_str());
    }
    // Saved times from..to-1 of a live re-run whose stock is level and
    // flow level + 1 at every time.
    void live_saves(uint32_t from, uint32_t to, float level) {
        for (uint32_t t = from; t < to; t++) {
            values[S_TIME] = (float)t;
            values[S_STOCK] = level;
            values[S_FLOW] = level + 1;
            livetune_cache_save(values.data(), n);
        }
    }
    void live_rerun(uint32_t count, float level, bool complete) {
        livetune_cache_run_begins();
        live_saves(0, count, level);
        livetune_cache_run_ends(complete);
    }
    std::vector<float> times, vals;
};

// What each kind of variable gives from a stored run: every saved time,
// NA where the run had no value; data series on their own times; nothing
// for a variable the run does not hold.
TEST_F(Live_cache, EntriesOfAStoredRunAreAlignedToItsSavedTimes) {
    const int old_run = write_run("old.kdf", 0);
    ASSERT_GE(old_run, 0);
    // The current model has two constants more than the run knew.
    Model_builder b("run.kmf");
    build_run_model(b, 2);
    use_model(b);
    ASSERT_TRUE(livetune_cache_reset(st, {old_run}, -1));
    const std::vector<float> saved = {0, 1, 2, 3, 4};
    const struct {
        const char *what;
        uint32_t slot;
        std::vector<float> times, values;
    } cases[] = {
        {"saved times", S_TIME, saved, saved},
        {"a level", S_STOCK, saved, {100, 102, 104, 106, 108}},
        {"first computed at the third saved time", S_LATE, saved, {NA, NA, 6, 9, 12}},
        {"a constant over every saved time", S_RATE, saved, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"a data series on its own times", S_OBS, {0, 2, 4}, {10, 20, 40}},
        {"a variable the run lacks", S_SMALL, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int ask = 0; ask < 2; ask++) {  // built, then from the cache
            ASSERT_EQ(get_snaptune_vals(c.slot, &times, &vals, 0, nullptr), (int)c.values.size());
            EXPECT_EQ(times, c.times);
            ASSERT_EQ(vals.size(), c.values.size());
            for (size_t k = 0; k < vals.size(); k++) EXPECT_TRUE(same_float(vals[k], c.values[k])) << k;
        }
    }
    // A run number outside the list, and no cache at all.
    EXPECT_EQ(get_snaptune_vals(S_STOCK, &times, &vals, 1, nullptr), 0);
    EXPECT_EQ(get_snaptune_vals(S_STOCK, &times, &vals, -1, nullptr), 0);
    livetune_cache_drop();
    EXPECT_EQ(get_snaptune_vals(S_STOCK, &times, &vals, 0, nullptr), 0);
    EXPECT_TRUE(vals.empty());
}

// A time-base name that names a variable with as many points puts its
// values on the x axis; "Time", an unknown name or a shorter series leave
// the saved times.
TEST_F(Live_cache, ATimeBaseNameSwitchesTheXValues) {
    const int run = write_run("base.kdf", 0);
    ASSERT_GE(run, 0);
    ASSERT_TRUE(livetune_cache_reset(st, {run}, -1));
    const struct {
        const char *time_base;
        std::vector<float> times;
    } cases[] = {
        {"stock", {100, 102, 104, 106, 108}},
        {"TIME", {0, 1, 2, 3, 4}},
        {"no such name", {0, 1, 2, 3, 4}},
        {"obs", {0, 1, 2, 3, 4}},  // three points
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time_base);
        ASSERT_EQ(get_snaptune_vals(S_X1, &times, &vals, 0, c.time_base), (int)SAVES);
        EXPECT_EQ(times, c.times);
        EXPECT_EQ(vals, (std::vector<float>{0, 1, 2, 3, 4}));
    }
}

// The live run's entries come from its file first; a complete re-run
// replaces them (with its own count of saved times), a stopped one
// changes nothing, and the other runs keep their values.
TEST_F(Live_cache, TheLiveRunsEntriesFollowCompleteReRuns) {
    const int stored = write_run("stored.kdf", 0);
    const int live = write_run("live.kdf", 0);
    ASSERT_GE(stored, 0);
    ASSERT_GE(live, 0);
    ASSERT_TRUE(livetune_cache_reset(st, {stored, live}, 1));
    EXPECT_EQ(livetune_cache_live_run(), 1);
    EXPECT_EQ(livetune_cache_live_handle(), live);
    ASSERT_EQ(get_snaptune_vals(S_STOCK, &times, &vals, 1, nullptr), (int)SAVES);
    EXPECT_EQ(vals, (std::vector<float>{100, 102, 104, 106, 108}));

    live_rerun(SAVES, 7, true);
    ASSERT_EQ(get_snaptune_vals(S_STOCK, &times, &vals, 1, nullptr), (int)SAVES);
    EXPECT_EQ(vals, std::vector<float>(SAVES, 7));
    EXPECT_EQ(times, (std::vector<float>{0, 1, 2, 3, 4}));
    ASSERT_EQ(get_snaptune_vals(S_STOCK, &times, &vals, 0, nullptr), (int)SAVES);
    EXPECT_EQ(vals, (std::vector<float>{100, 102, 104, 106, 108}));

    live_rerun(SAVES, 9, false);  // stopped: nothing published
    get_snaptune_vals(S_STOCK, &times, &vals, 1, nullptr);
    EXPECT_EQ(vals, std::vector<float>(SAVES, 7));

    // Flow asked for first in the middle of a re-run: that re-run kept only
    // part of it, so the file's values stand until a whole re-run keeps it.
    livetune_cache_run_begins();
    live_saves(0, 2, 13);
    ASSERT_EQ(get_snaptune_vals(S_FLOW, &times, &vals, 1, nullptr), (int)SAVES);
    EXPECT_EQ(vals, std::vector<float>(SAVES, 1));
    live_saves(2, SAVES, 13);
    livetune_cache_run_ends(true);
    get_snaptune_vals(S_STOCK, &times, &vals, 1, nullptr);
    EXPECT_EQ(vals, std::vector<float>(SAVES, 13));
    get_snaptune_vals(S_FLOW, &times, &vals, 1, nullptr);
    EXPECT_EQ(vals, std::vector<float>(SAVES, 1));
    live_rerun(SAVES, 15, true);
    get_snaptune_vals(S_FLOW, &times, &vals, 1, nullptr);
    EXPECT_EQ(vals, std::vector<float>(SAVES, 16));

    // A re-run with fewer saved times (a shorter final time).
    live_rerun(3, 11, true);
    ASSERT_EQ(get_snaptune_vals(S_STOCK, &times, &vals, 1, nullptr), 3);
    EXPECT_EQ(vals, std::vector<float>(3, 11));
    EXPECT_EQ(times, (std::vector<float>{0, 1, 2}));
}

// The window thread reads while the live thread re-runs: every series
// read is one complete re-run's, never parts of two.
TEST_F(Live_cache, AReaderBesideTheLiveThreadSeesWholeReRuns) {
    const int live = write_run("live.kdf", 0);
    ASSERT_GE(live, 0);
    ASSERT_TRUE(livetune_cache_reset(st, {live}, 0));
    ASSERT_EQ(get_snaptune_vals(S_STOCK, &times, &vals, 0, nullptr), (int)SAVES);
    live_rerun(SAVES, 0, true);
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};
    std::vector<float> live_values = values;
    std::thread writer([&] {
        for (int run = 1; !stop; run = ++runs + 1) {
            livetune_cache_run_begins();
            for (uint32_t t = 0; t < SAVES; t++) {
                live_values[S_TIME] = (float)t;
                live_values[S_STOCK] = (float)run;
                livetune_cache_save(live_values.data(), n);
            }
            livetune_cache_run_ends(true);
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // the next request
        }
    });
    int torn = 0, read = 0;
    std::set<float> seen;
    while (runs < 100) {
        std::vector<float> t, v;
        if (get_snaptune_vals(S_STOCK, &t, &v, 0, nullptr) != (int)SAVES) continue;
        read++;
        seen.insert(v[0]);
        for (float x : v) torn += x != v[0];
    }
    stop = true;
    writer.join();
    EXPECT_GT(read, 0);
    EXPECT_GT(seen.size(), 1u);  // the reads saw re-runs go by
    EXPECT_EQ(torn, 0);
}

}  // namespace
