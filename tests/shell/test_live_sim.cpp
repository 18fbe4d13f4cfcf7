// Live simulation without windows: entering live mode runs the model from
// the modification level on the live thread; a burst of value changes
// during slow runs is folded into a few re-runs that end with the newest
// value simulated (the same values as a full run with that value); the
// time from a change to the refreshed results is measured; leaving ends the
// thread and gives the model back; closing or replacing the model ends live
// mode first; a re-run that fails keeps live mode and its results up to the
// failure; a run whose inputs change under it publishes nothing; a save list
// keeps live mode from starting.
#include <gtest/gtest.h>

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run_inputs.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "shell/live_sim.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/sim_dispatch.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/run_program.h"
#include "tests/support/run_series.h"
#include "tests/support/slow_build.h"

namespace {

std::string entry(const std::string &e) { return e + "\n\t~\t\n\t~\t\n\t|\n\n"; }

// A model of n variables whose runs take a while: TIME STEP 0.01 over 100.
std::string generated_model(int n) {
    std::string text = "{UTF-8}\n" + entry("Stock = INTEG(inflow, 1)") + entry("inflow = Stock * g") + entry("g = 0.01");
    for (int i = 1; i <= n - 3; i++) text += entry("v" + std::to_string(i) + " = Stock + " + std::to_string(i));
    return text + entry("INITIAL TIME = 0") + entry("FINAL TIME = 100") + entry("TIME STEP = 0.01") +
           entry("SAVEPER = 1");
}

// How long a test waits for runs to end: the sanitizer builds run the
// 2,000-variable model many times slower.
const int WAIT_MS = (int)(30000 * Slow_build_factor);

long long now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

std::atomic<long long> Refreshed_at{0};
std::atomic<int> Refreshes{0};
std::atomic<int> Refresh_flags{0};  // every refresh's flags, or-ed
// The length of the published series of one slot at each refresh.
std::mutex Published_lock;
std::vector<size_t> Published;
std::atomic<int64_t> Published_slot{-1};
void on_refresh(int flags) {
    Refreshed_at = now_us();
    Refreshes++;
    Refresh_flags |= flags;
    const int64_t slot = Published_slot;
    if (slot >= 0) {
        const size_t n = live_series((uint32_t)slot).size();
        std::lock_guard<std::mutex> hold(Published_lock);
        Published.push_back(n);
    }
}

// The current model's own value of a slot (what saving the model writes).
float own_value(uint32_t slot) {
    const float *values = (const float *)st_words(model_header((Block_slot)GV.model)->values);
    return values ? values[slot] : NA;
}

uint32_t slot_of(const char *name) {
    uint32_t slot = 0;
    EXPECT_NE(find_var((Block_slot)GV.model, name, &slot), 0u) << name;
    return slot;
}

std::vector<float> run_series(const std::string &run_file, const char *variable) {
    int handle = kdf_open(run_file.c_str());
    if (handle < 0) return {};
    std::vector<float> values(time_cnt(handle)), times(values.size());
    double lo = 0, hi = 0;
    int is_data = 0;
    int got = var_vals(variable, nullptr, handle, values.data(), times.data(), &lo, &hi, &is_data);
    values.resize(got > 0 ? got : 0);
    kdf_close(handle);
    return values;
}

class Live_sim_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        dir = make_temp_dir("kes_live");
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", dir + "/kesread.kmf");
        spit(dir + "/generated.kmt", generated_model(2000));
        ASSERT_EQ(run_program("kmt2kmf", {dir + "/generated.kmt", dir + "/generated.kmf"}, dir), 0);
        // Its rate divides by zero when TIME reaches g.
        spit(dir + "/failing.kmt", "{UTF-8}\n" + entry("Stock = INTEG(inflow, 1)") + entry("inflow = 1 / (g - Time)") +
                                       entry("g = 20") + entry("INITIAL TIME = 0") + entry("FINAL TIME = 10") +
                                       entry("TIME STEP = 0.25") + entry("SAVEPER = 1"));
        ASSERT_EQ(run_program("kmt2kmf", {dir + "/failing.kmt", dir + "/failing.kmf"}, dir), 0);
        Live_hooks hooks{};
        hooks.refresh = on_refresh;
        set_live_hooks(hooks);
    }
    // A test that failed half-way leaves no live thread to outlive it.
    void TearDown() override {
        if (live_thread_running() || GV.sim_phase.load()) {
            EXPECT_EQ(stop_simprep(0), 1);
        }
    }
    static void TearDownTestSuite() {
        set_live_hooks(Live_hooks{});
        stop_worker_thread(5000);
        std::filesystem::remove_all(dir);
    }
    void open(const std::string &name) {
        ASSERT_EQ(_read_model(1, 0, (dir + "/" + name).c_str(), nullptr), 1);
        ASSERT_TRUE(wait_for_model_reads(WAIT_MS));
        ASSERT_EQ(current_model_path(), dir + "/" + name);
    }
    void enter(const std::vector<uint32_t> &watched) {
        live_watch(watched);
        live_counts_reset();
        ASSERT_EQ(enter_livetune(0), 1);
        ASSERT_TRUE(live_wait_idle(WAIT_MS));
        ASSERT_TRUE(live_thread_running());
        ASSERT_EQ(GV.running.load(), 2);
        ASSERT_EQ(GV.sim_phase.load(), 3);
    }
    void leave() {
        EXPECT_EQ(stop_simprep(0), 1);
        EXPECT_FALSE(live_thread_running());
        EXPECT_EQ(GV.running.load(), 0);
        EXPECT_EQ(GV.sim_phase.load(), 0);
        EXPECT_EQ(GV.mod_values, nullptr);
        EXPECT_EQ(EV.work_count.load(), 0);
    }
    // Milliseconds from a change to the refreshed results, the thread idle
    // and the last run begun more than the pace ago (a single move).
    double change_to_refresh_ms(uint32_t slot, float value) {
        EXPECT_TRUE(live_wait_idle(WAIT_MS));
        usleep(LIVE_DRAG_PACE_MS * 1000 + 5000);
        int before = Refreshes;
        long long start = now_us();
        mod_level_set(slot, value);
        EXPECT_EQ(_do_inplace_sim(LIVE_DRAG, nullptr, (int)slot, -1), 1);
        while (Refreshes == before && now_us() - start < WAIT_MS * 1000LL) usleep(200);
        EXPECT_GT(Refreshes.load(), before);
        return (Refreshed_at - start) / 1000.0;
    }
    static std::string dir;
};
std::string Live_sim_test::dir;

// 50 changes over a second, as a dragged slider makes them, on a model
// whose runs take a few milliseconds and on one whose runs take longer than
// the pace: re-runs start at most once per pace (the first at once, and one
// more for changes that came during the last), and the last results are a
// full run's with the newest value, bit for bit.
TEST_F(Live_sim_test, ABurstOfChangesEndsWithTheNewestValueSimulatedInAFewRuns) {
    const struct {
        const char *model, *watched, *constant;
        float first, step;
        size_t saves;
        const char *property;
    } cases[] = {
        {"kesread.kmf", "Population", "birth rate", 0.03f, 0.0004f, 0, "runs_for_50_changes_bundled"},
        {"generated.kmf", "Stock", "g", 0.01f, 0.0004f, 101, "runs_for_50_changes_2000_variables"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        open(c.model);
        const uint32_t watched = slot_of(c.watched), constant = slot_of(c.constant);
        enter({watched});
        if (c.saves) {
            EXPECT_EQ(live_series(watched).size(), c.saves);
        }

        float last = 0;
        const long long start = now_us();
        for (int i = 1; i <= 50; i++) {
            last = c.first + c.step * i;
            mod_level_set(constant, last);
            EXPECT_EQ(_do_inplace_sim(LIVE_DRAG, nullptr, (int)constant, -1), 1);
            usleep(20000);
        }
        const double burst_ms = (now_us() - start) / 1000.0;
        ASSERT_TRUE(live_wait_idle(WAIT_MS));
        const Live_counts counts = live_counts();
        RecordProperty(c.property, counts.runs);
        printf("%s: 50 changes in %.0f ms gave %d runs\n", c.model, burst_ms, counts.runs);
        EXPECT_EQ(counts.requests, 51);  // the start and the changes
        EXPECT_GT(counts.coalesced, 0);
        EXPECT_GE(counts.runs, 1);
        EXPECT_LE(counts.runs, 2 + (int)(burst_ms / LIVE_DRAG_PACE_MS));

        std::vector<float> live = live_series(watched);
        char change[64];
        snprintf(change, sizeof change, "%s = %.9g\n", c.constant, (double)last);
        spit(dir + "/last.cin", change);
        ASSERT_EQ(run_program("kesrun", {dir + "/" + c.model, "--out", dir, "--run", "reference", "--changes",
                                         dir + "/last.cin"},
                              dir),
                  0);
        std::vector<float> full = run_series(dir + "/reference.kdf", c.watched);
        ASSERT_EQ(live.size(), full.size());
        ASSERT_FALSE(live.empty());
        for (size_t i = 0; i < live.size(); i++)
            ASSERT_EQ(__builtin_bit_cast(uint32_t, live[i]), __builtin_bit_cast(uint32_t, full[i])) << i;
        leave();
    }
}

TEST_F(Live_sim_test, TheTimeFromAChangeToTheRefreshedResults) {
    const struct {
        const char *model, *watched, *constant;
        float value;
        const char *property;
        double limit_ms;
    } cases[] = {
        {"kesread.kmf", "Population", "birth rate", 0.05f, "ms_change_to_refresh_bundled", 100},
        {"generated.kmf", "Stock", "g", 0.02f, "ms_change_to_refresh_2000_variables", 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        open(c.model);
        const uint32_t watched = slot_of(c.watched), constant = slot_of(c.constant);
        enter({watched});
        std::vector<float> before = live_series(watched);
        double worst = 0;
        for (int i = 1; i <= 5; i++) {
            double ms = change_to_refresh_ms(constant, c.value * (1 + 0.1f * i));
            if (ms > worst) worst = ms;
        }
        RecordProperty(c.property, (int)(worst + 0.5));
        printf("%s: at most %.1f ms from a change to the refreshed results\n", c.model, worst);
        EXPECT_LT(worst, c.limit_ms * Slow_build_factor);
        std::vector<float> after = live_series(watched);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_NE(after.back(), before.back());  // the change shows in the behaviour
        leave();
    }
}

// Closing the model, reading it again or reading another while re-runs go
// on: live mode ends first (the thread stops, its run is closed, the
// working values go), and the model now current has the file's values.
TEST_F(Live_sim_test, ClosingOrReplacingTheModelDuringReRunsEndsLiveModeFirst) {
    const struct {
        const char *how, *next;  // next: the model read in its place (none: closed)
    } cases[] = {{"close", nullptr}, {"reopen", "generated.kmf"}, {"another", "kesread.kmf"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        open("generated.kmf");
        const uint32_t g = slot_of("g");
        enter({slot_of("Stock")});
        // Re-runs under way: each takes longer than the pace.
        for (int i = 1; i <= 3; i++) {
            mod_level_set(g, 0.01f + 0.002f * i);
            EXPECT_EQ(_do_inplace_sim(i == 3 ? LIVE_FULL : LIVE_DRAG, nullptr, (int)g, -1), 1);
        }
        if (c.next)
            open(c.next);
        else
            EXPECT_EQ(_close_model(1), 1);
        EXPECT_FALSE(live_thread_running());
        EXPECT_EQ(GV.running.load(), 0);
        EXPECT_EQ(GV.sim_phase.load(), 0);
        EXPECT_EQ(GV.mod_values, nullptr);
        EXPECT_EQ(GV.run_pool, nullptr);  // the run is closed
        if (c.next && std::string(c.next) == "generated.kmf") {
            EXPECT_FLOAT_EQ(own_value(slot_of("g")), 0.01f);
        }
        // Requests after the end find no thread.
        EXPECT_EQ(_do_inplace_sim(LIVE_DRAG, nullptr, -1, -1), 0);
        EXPECT_EQ(EV.work_count.load(), 0);
    }
}

// g at 5 divides by zero at TIME 5: the re-run is marked failed (no
// message), its results up to TIME 5 are published (at TIME 5 the level
// moved there, the rate that failed NA) and live mode goes on; the next good
// value runs whole and clears the mark, and leaving writes it.
TEST_F(Live_sim_test, AReRunThatFailsKeepsLiveModeAndItsResultsUpToTheFailure) {
    open("failing.kmf");
    const uint32_t g = slot_of("g"), stock = slot_of("Stock"), inflow = slot_of("inflow");
    current_run_setup().run_name = "after-failure";
    enter({stock, inflow});
    Published_slot = stock;
    Message_capture cap;
    const struct {
        float g;
        size_t saves;  // TIME 0 to 10 saved every 1
        bool marked;
    } cases[] = {{5, 6, true}, {20, 11, false}, {5, 6, true}, {20, 11, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.g);
        Refresh_flags = 0;
        {
            std::lock_guard<std::mutex> hold(Published_lock);
            Published.clear();
        }
        mod_level_set(g, c.g);
        EXPECT_EQ(_do_inplace_sim(LIVE_FULL, nullptr, (int)g, -1), 1);
        ASSERT_TRUE(live_wait_idle(WAIT_MS));
        EXPECT_EQ(Refresh_flags & (LIVE_RUN_FAILED | LIVE_ENDED), 0);
        EXPECT_TRUE(live_thread_running());
        EXPECT_EQ(GV.running.load(), 2);
        EXPECT_EQ(GV.sim_phase.load(), 3);
        EXPECT_EQ(SS.flt_err_shown, c.marked ? 1 : 0);
        const std::vector<float> level = live_series(stock), flow = live_series(inflow);
        ASSERT_EQ(flow.size(), c.saves);
        ASSERT_EQ(level.size(), c.saves);
        EXPECT_EQ(value_is_na(flow.back()), c.marked);
        EXPECT_FALSE(value_is_na(level.back()));
        std::lock_guard<std::mutex> hold(Published_lock);
        ASSERT_FALSE(Published.empty());
        EXPECT_EQ(Published.back(), c.saves);
    }
    Published_slot = -1;
    // Nothing was said: no message of any level.
    for (auto m : cap.numbers()) ADD_FAILURE() << "message " << m.second << " at level " << m.first;
    leave();
    EXPECT_FLOAT_EQ(run_constant(dir + "/after-failure.kdf", "g"), 20.0f);
    EXPECT_EQ(run_series(dir + "/after-failure.kdf", "Stock").size(), 11u);
    EXPECT_FLOAT_EQ(own_value(g), 20.0f);
}

// A run set-up that names a save list cannot go live: the refusal says
// why, and nothing of live mode is left behind.
TEST_F(Live_sim_test, ASaveListInTheRunSetUpIsRefused) {
    open("kesread.kmf");
    current_run_setup().save_list = "keep.lst";
    Message_capture cap;
    EXPECT_EQ(enter_livetune(0), 0);
    current_run_setup().save_list.clear();
    bool said = false;
    for (auto m : cap.numbers()) said |= m.first == 8 && m.second == 2297;
    EXPECT_TRUE(said);
    EXPECT_FALSE(live_thread_running());
    EXPECT_EQ(GV.sim_phase.load(), 0);
    EXPECT_EQ(GV.mod_values, nullptr);
}

// live_restart changes the override flags while re-runs go on: the run it
// stops publishes nothing, so every series published is a whole run's.
TEST_F(Live_sim_test, ARunWhoseInputsChangeUnderItPublishesNothing) {
    open("generated.kmf");
    const uint32_t stock = slot_of("Stock"), g = slot_of("g");
    enter({stock});
    const size_t saves = live_series(stock).size();
    ASSERT_EQ(saves, 101u);
    long long start = now_us();
    EXPECT_EQ(_do_inplace_sim(LIVE_FULL, nullptr, -1, -1), 1);
    ASSERT_TRUE(live_wait_idle(WAIT_MS));
    const long long run_us = now_us() - start;
    {
        std::lock_guard<std::mutex> hold(Published_lock);
        Published.clear();
    }
    Published_slot = stock;
    for (int i = 1; i <= 4; i++) {
        mod_level_set(g, 0.01f + 0.001f * i);
        EXPECT_EQ(_do_inplace_sim(LIVE_FULL, nullptr, -1, -1), 1);
        usleep((useconds_t)(run_us / 3));  // well into the run
        EXPECT_EQ(live_restart(), 1);
        ASSERT_TRUE(live_wait_idle(WAIT_MS));
    }
    Published_slot = -1;
    std::lock_guard<std::mutex> hold(Published_lock);
    EXPECT_FALSE(Published.empty());
    for (size_t n : Published) EXPECT_EQ(n, saves);
    EXPECT_EQ(live_series(stock).size(), saves);
    leave();
}

}  // namespace
