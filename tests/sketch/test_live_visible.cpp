// Visible-only live simulation without windows: on a view that defines the
// stock, its flow and a few others, the variables only the second view
// defines are frozen. Moving a constant of the view then changes the stock
// while every frozen element, a level among them, keeps its path bit for
// bit, and what the view computes from a frozen element follows its path;
// switching the mode off computes everything again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/live_overrides.h"
#include "engine/run_inputs.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "shell/live_sim.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "sketch/sketch_window.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace {

std::string entry(const std::string &e) { return e + "\n\t~\t\n\t~\t\n\t|\n\n"; }

// View "main" defines stock, inflow, growth, out and bonus and shows
// effect as a shadow; view "other" defines effect, scale and tracker.
const std::string MODEL = "{UTF-8}\n" + entry("stock = INTEG(inflow, 100)") + entry("inflow = stock * growth") +
                          entry("growth = 0.05") + entry("effect = stock * scale") + entry("scale = 2") +
                          entry("out = effect + bonus") + entry("bonus = 1") +
                          entry("tracker = INTEG(stock * 0.1, 0)") + entry("INITIAL TIME = 0") +
                          entry("FINAL TIME = 20") + entry("TIME STEP = 0.25") + entry("SAVEPER = 1") +
                          "\\\\\\---///\nV300\n"
                          "*main\n"
                          "10,1,stock,100,100,30,12,3,3,0,0,0,0,0,0\n"
                          "10,2,inflow,200,100,30,12,8,3,0,0,0,0,0,0\n"
                          "10,3,growth,200,200,30,12,8,3,0,0,0,0,0,0\n"
                          "10,4,out,300,200,30,12,8,3,0,0,0,0,0,0\n"
                          "10,5,bonus,400,200,30,12,8,3,0,0,0,0,0,0\n"
                          "10,6,effect,300,100,30,12,8,2,0,0,0,0,0,0\n"
                          "*other\n"
                          "10,1,effect,100,100,30,12,8,3,0,0,0,0,0,0\n"
                          "10,2,scale,200,100,30,12,8,3,0,0,0,0,0,0\n"
                          "10,3,tracker,300,100,30,12,3,3,0,0,0,0,0,0\n"
                          "10,4,stock,400,100,30,12,8,2,0,0,0,0,0,0\n"
                          "///---\\\\\\\n";

uint32_t slot_of(const char *name) {
    uint32_t slot = 0;
    EXPECT_NE(find_var((Block_slot)GV.model, name, &slot), 0u) << name;
    return slot;
}

bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (__builtin_bit_cast(uint32_t, a[i]) != __builtin_bit_cast(uint32_t, b[i])) return false;
    return true;
}

class Live_visible : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        dir = make_temp_dir("kes_visible");
        spit(dir + "/views.kmt", MODEL);
        ASSERT_EQ(run_program("kmt2kmf", {dir + "/views.kmt", dir + "/views.kmf"}, dir), 0);
    }
    static void TearDownTestSuite() {
        stop_worker_thread(5000);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static std::string dir;
};
std::string Live_visible::dir;

TEST_F(Live_visible, FrozenElementsKeepTheirPathsWhileTheViewReRuns) {
    ASSERT_EQ(_read_model(1, 0, (dir + "/views.kmf").c_str(), nullptr), 1);
    ASSERT_TRUE(wait_for_model_reads(20000));
    const uint32_t stock = slot_of("stock"), effect = slot_of("effect"), out = slot_of("out"),
                   tracker = slot_of("tracker"), growth = slot_of("growth"), bonus = slot_of("bonus");
    live_watch({stock, effect, out, tracker});
    ASSERT_EQ(enter_livetune(0), 1);
    ASSERT_TRUE(live_wait_idle(20000));
    ASSERT_EQ(GV.running.load(), 2);

    Sketch_window w;
    w.model = (Block_slot)GV.model;
    model2view(w, 0, 0, 0, 0, 0, Sketch_options{});
    ASSERT_EQ(w.view_index, 0);

    auto series = [](uint32_t slot) { return live_series(slot); };
    const std::vector<float> stock0 = series(stock), effect0 = series(effect), tracker0 = series(tracker);
    ASSERT_EQ(stock0.size(), 21u);

    // The mode set up: the run it asks for computes everything and records
    // the frozen paths, so nothing changes yet.
    ASSERT_EQ(prepare_override_mode(&w, 1), 1);
    ASSERT_TRUE(live_wait_idle(20000));
    EXPECT_EQ(override_mode() & OVERRIDE_VISIBLE, OVERRIDE_VISIBLE);
    const uint8_t *flags = override_flag_array();
    ASSERT_NE(flags, nullptr);
    const struct {
        const char *name;
        uint8_t flag;
    } expected[] = {{"stock", 0}, {"inflow", 0}, {"growth", 0}, {"out", 0}, {"bonus", 0}, {"TIME STEP", 0},
                    {"FINAL TIME", 0}, {"SAVEPER", 0}, {"effect", 1}, {"scale", 1}, {"tracker", 1}};
    for (const auto &e : expected) EXPECT_EQ(flags[slot_of(e.name)], e.flag) << e.name;
    EXPECT_TRUE(same_bits(series(stock), stock0));
    EXPECT_TRUE(same_bits(series(effect), effect0));

    // A constant of the view moves: the stock re-runs, the frozen effect
    // and tracker (a level fed by the stock) keep their paths, and out is
    // computed from the frozen effect.
    mod_level_set(growth, 0.08f);
    ASSERT_EQ(_do_inplace_sim(LIVE_DRAG, nullptr, (int)growth, -1), 1);
    ASSERT_TRUE(live_wait_idle(20000));
    EXPECT_FALSE(same_bits(series(stock), stock0));
    EXPECT_GT(series(stock).back(), stock0.back());
    EXPECT_TRUE(same_bits(series(effect), effect0));
    EXPECT_TRUE(same_bits(series(tracker), tracker0));
    mod_level_set(bonus, 3);
    ASSERT_EQ(_do_inplace_sim(LIVE_DRAG, nullptr, (int)bonus, -1), 1);
    ASSERT_TRUE(live_wait_idle(20000));
    std::vector<float> out_now = series(out);
    ASSERT_EQ(out_now.size(), effect0.size());
    for (size_t i = 0; i < out_now.size(); i++) EXPECT_FLOAT_EQ(out_now[i], effect0[i] + 3) << i;

    // Off again: everything is computed from the new values.
    ASSERT_EQ(prepare_override_mode(nullptr, 2), 1);
    ASSERT_EQ(_do_inplace_sim(LIVE_CHANGED, nullptr, -1, -1), 1);
    ASSERT_TRUE(live_wait_idle(20000));
    EXPECT_EQ(override_mode(), 0);
    std::vector<float> stock_now = series(stock), effect_now = series(effect);
    ASSERT_EQ(effect_now.size(), stock_now.size());
    for (size_t i = 0; i < effect_now.size(); i++) EXPECT_FLOAT_EQ(effect_now[i], stock_now[i] * 2) << i;
    EXPECT_FALSE(same_bits(series(tracker), tracker0));

    EXPECT_EQ(stop_simprep(0), 1);
    EXPECT_EQ(override_flag_array(), nullptr);  // the arrays went with the run's
}

// Override rows during a live run: a step on an auxiliary and a ramp on a
// level (whose rate is then 0) replace their paths, and what depends on
// them is computed from the overridden values.
TEST_F(Live_visible, OverrideRowsDriveTheirElements) {
    ASSERT_EQ(_read_model(1, 0, (dir + "/views.kmf").c_str(), nullptr), 1);
    ASSERT_TRUE(wait_for_model_reads(20000));
    const uint32_t stock = slot_of("stock"), out = slot_of("out"), inflow = slot_of("inflow");
    live_watch({stock, out, inflow});
    ASSERT_EQ(enter_livetune(0), 1);
    ASSERT_TRUE(live_wait_idle(20000));

    ASSERT_TRUE(override_arrays(SS.n_values));
    Override_table *table = override_table();
    ASSERT_NE(table, nullptr);
    table->row(1) = Override_entry{1, 5, 10, 0, out, OVERRIDE_STEP};
    table->row(2) = Override_entry{0, 100, 0, 20, stock, OVERRIDE_RAMP};
    table->count = 3;
    override_apply_rows();
    EXPECT_EQ(override_mode(), OVERRIDE_ROWS);
    EXPECT_EQ(override_flag_array()[out], OVERRIDE_ROW);
    EXPECT_EQ(override_marks()[stock], OVERRIDE_ROW);
    ASSERT_EQ(_do_inplace_sim(LIVE_CHANGED, nullptr, -1, -1), 1);
    ASSERT_TRUE(live_wait_idle(20000));

    const std::vector<float> s = live_series(stock), o = live_series(out), f = live_series(inflow);
    ASSERT_EQ(s.size(), 21u);  // one save a time unit from 0 to 20
    ASSERT_EQ(o.size(), s.size());
    ASSERT_EQ(f.size(), s.size());
    for (size_t t = 0; t < s.size(); t++) {
        SCOPED_TRACE(t);
        EXPECT_FLOAT_EQ(s[t], 5.0f * t);
        EXPECT_FLOAT_EQ(o[t], t < 10 ? 1.0f : 5.0f);
        EXPECT_FLOAT_EQ(f[t], s[t] * 0.05f);
    }
    EXPECT_EQ(stop_simprep(0), 1);
}

}  // namespace
