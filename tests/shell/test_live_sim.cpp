// Live simulation without windows: entering live mode runs the model from
// the modification level on the live thread; a burst of value changes
// during slow runs is folded into a few re-runs that end with the newest
// value simulated (the same values as a full run with that value); the
// time from a change to the refreshed results is measured; leaving ends the
// thread and gives the model back.
#include <gtest/gtest.h>

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "shell/live_sim.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/sim_dispatch.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"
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

long long now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

std::atomic<long long> Refreshed_at{0};
std::atomic<int> Refreshes{0};
void on_refresh(int) {
    Refreshed_at = now_us();
    Refreshes++;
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
        Live_hooks hooks{};
        hooks.refresh = on_refresh;
        set_live_hooks(hooks);
    }
    static void TearDownTestSuite() {
        set_live_hooks(Live_hooks{});
        stop_worker_thread(5000);
        std::filesystem::remove_all(dir);
    }
    void open(const std::string &name) {
        ASSERT_EQ(_read_model(1, 0, (dir + "/" + name).c_str(), nullptr), 1);
        ASSERT_TRUE(wait_for_model_reads(20000));
        ASSERT_EQ(current_model_path(), dir + "/" + name);
    }
    void enter(const std::vector<uint32_t> &watched) {
        live_watch(watched);
        live_counts_reset();
        ASSERT_EQ(enter_livetune(0), 1);
        ASSERT_TRUE(live_wait_idle(20000));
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
        EXPECT_TRUE(live_wait_idle(20000));
        usleep(LIVE_DRAG_PACE_MS * 1000 + 5000);
        int before = Refreshes;
        long long start = now_us();
        GV.mod_values[slot] = value;
        EXPECT_EQ(_do_inplace_sim(LIVE_DRAG, nullptr, (int)slot, -1), 1);
        while (Refreshes == before && now_us() - start < 20000000) usleep(200);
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
            GV.mod_values[constant] = last;
            EXPECT_EQ(_do_inplace_sim(LIVE_DRAG, nullptr, (int)constant, -1), 1);
            usleep(20000);
        }
        const double burst_ms = (now_us() - start) / 1000.0;
        ASSERT_TRUE(live_wait_idle(30000));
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

}  // namespace
