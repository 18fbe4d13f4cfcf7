// A graph that follows a run: its live line grows with every saved time
// of an in-process run while the x range and the scale widen to hold it;
// the growing ends move a quarter beyond the values, rounded, and only the
// ends the graph lets grow; the list of following windows updates each
// under its lock and is emptied at the run's end. Bar graphs of the run
// under way show its current values, widen their axis when the values leave
// it, and are made from the run's file at its end. In live simulation the
// lines of the live run take its newest points.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <vector>

#include "engine/run_results.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "tests/engine/sim_fixture.h"
#include "tools/text/var_names.h"
#include "tools/graphic/chart_parts.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/custom_graphs.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/graph_wip.h"
#include "tools/text/axis_scale.h"

namespace {

// A graph of one scale y_min..y_max over x 0..10 with a line of a loaded
// run holding the values (times 0, 1, 2, ...).
Graph_part run_graph(double y_min, double y_max, const std::vector<float> &values, int wip_flags) {
    Graph_part g;
    g.x_min = 0;
    g.x_max = 10;
    g.wip_flags = wip_flags;
    Graph_scale s;
    s.y_min = y_min;
    s.y_max = y_max;
    s.n_lines = 1;
    g.scales.push_back(s);
    Graph_line l;
    l.run = 3;
    l.values = values;
    for (size_t k = 0; k < values.size(); k++) l.times.push_back((float)k);
    g.lines.push_back(l);
    return g;
}

TEST(Graph_wip, GrowingEndsMoveAQuarterBeyondTheValuesAndAreRounded) {
    struct Case {
        double y_min, y_max;
        std::vector<float> values;
        int flags;
        double want_min, want_max_before_rounding;  // NAN: the end stays
    } cases[] = {
        // Top only: 10 + (120 - 10) * 1.25 = 147.5, the bottom stays 0.
        {0, 100, {10, 50, 120}, 2, 0, 147.5},
        // Bottom only: 50 - (50 - 5) * 1.25 = -6.25, not below 0 for values that are not negative; the top stays.
        {10, 60, {5, 20, 50}, 1, 0, 60},
        // Neither end may grow: the line is clipped, the scale stays.
        {0, 100, {10, 50, 120}, 0, 0, 100},
    };
    for (const Case &c : cases) {
        Graph_part g = run_graph(c.y_min, c.y_max, c.values, c.flags);
        rescale_wip_graph(&g, 0, 0);
        double lo = 0, hi = 0;
        _determine_scale(c.want_min, c.want_max_before_rounding, &lo, &hi);
        if (c.flags & 1) EXPECT_DOUBLE_EQ(g.scales[0].y_min, lo) << c.flags;
        else EXPECT_DOUBLE_EQ(g.scales[0].y_min, c.y_min) << c.flags;
        if (c.flags & 2) EXPECT_DOUBLE_EQ(g.scales[0].y_max, hi) << c.flags;
        else EXPECT_DOUBLE_EQ(g.scales[0].y_max, c.y_max) << c.flags;
        EXPECT_FALSE(g.lines[0].xs.empty());  // mapped again
    }
}

Graph_part *Followed = nullptr;
std::vector<size_t> Counts;
std::vector<double> X_ends, Y_tops;

void on_save(const char *) {
    graph_wip_update(Followed, 0);
    Counts.push_back(Followed->lines[0].values.size());
    X_ends.push_back(Followed->x_max);
    Y_tops.push_back(Followed->scales[0].y_max);
}

class Following_run : public Sim_test {
protected:
    // Runs the model with the graph following it (its first line the run
    // under way's x) and keeps at each save the line's length and the ranges.
    int follow(Graph_part *g, const char *run_name) {
        g->lines[0].run = GRAPH_LIVE_RUN;
        g->lines[0].var = "x";
        Followed = g;
        Counts.clear();
        X_ends.clear();
        Y_tops.clear();
        auto saved = run_results_hooks;
        run_results_hooks.work_in_progress = on_save;
        int result = run(run_name);
        run_results_hooks = saved;
        return result;
    }
};

TEST_F(Following_run, TheLiveLineGrowsWithEachSaveAndTheRangesWidenToHoldIt) {
    ASSERT_TRUE(load("{UTF-8}\n" + control_text(0, 50, 1, "1") + entry("g = 0.05") + entry("x = INTEG(g * x, 100)")));
    Graph_part g = run_graph(0, 150, {}, 15);
    g.lines[0].title = "x : running";
    ASSERT_GE(follow(&g, "following"), 0);
    ASSERT_GE(Counts.size(), 40u);
    for (size_t k = 1; k < Counts.size(); k++) EXPECT_GE(Counts[k], Counts[k - 1]) << k;
    EXPECT_LT(Counts.front(), Counts.back());
    // The run went past time 10 and x past 150 (100 * e^2.5 ≈ 1218): both ends grew, in steps.
    EXPECT_GE(X_ends.back(), 49.0);
    EXPECT_GT(Y_tops.back(), 1200.0);
    EXPECT_LT(X_ends.front(), X_ends.back());
    // Between two widenings the ranges stay put: fewer widenings than saves.
    int widened = 0;
    for (size_t k = 1; k < X_ends.size(); k++) widened += X_ends[k] != X_ends[k - 1];
    EXPECT_LT(widened, (int)X_ends.size() / 2);
    // The values are the run's own.
    std::vector<float> kept = series("following", "x");
    ASSERT_FALSE(kept.empty());
    const std::vector<float> &shown = g.lines[0].values;
    ASSERT_GE(shown.size(), kept.size() - 1);
    for (size_t k = 0; k + 1 < kept.size() && k < shown.size(); k++) EXPECT_FLOAT_EQ(shown[k], kept[k]) << k;
    EXPECT_FALSE(g.lines[0].xs.empty());
    // At the run's end the growing ends close in on the values.
    double last_top = g.scales[0].y_max;
    float top_value = *std::max_element(kept.begin(), kept.end());
    int finished = kdf_open(run_path("following").c_str());
    ASSERT_GE(finished, 0);
    EXPECT_EQ(graph_wip_update(&g, 1, finished), 1);
    EXPECT_LE(g.scales[0].y_max, last_top);
    EXPECT_GE(g.scales[0].y_max, top_value);
    // The line now shows the run's file: every save, the last at time 50.
    EXPECT_EQ(g.lines[0].run, finished);
    EXPECT_EQ(g.lines[0].values.size(), kept.size());
    EXPECT_DOUBLE_EQ(g.x_max, 50);
    kdf_close(finished);
}

// A graph over a time base follows the run in that base's units: the run's
// times (in Time) are put into quarters from 1990, and the x range grows
// in quarters.
TEST_F(Following_run, AGraphOverATimeBaseTakesTheRunsTimesInItsUnits) {
    ASSERT_TRUE(load("{UTF-8}\n" + control_text(0, 10, 1, "1") + entry("x = INTEG(1, 0)") +
                     entry("quarters = TIME BASE(1990, 4)")));
    Graph_part g = run_graph(0, 20, {}, 15);
    g.x_var = "quarters";
    g.base_a = 1990;
    g.base_b = 4;
    g.x_min = 1990;
    g.x_max = 2000;
    ASSERT_GE(follow(&g, "quarterly"), 0);
    const Graph_line &l = g.lines[0];
    ASSERT_GE(l.times.size(), 10u);
    for (size_t k = 0; k < l.times.size(); k++) EXPECT_FLOAT_EQ(l.times[k], 1990 + 4.0f * l.values[k]) << k;
    // TIME 10 is quarter 2030: the right end grew past it.
    EXPECT_GE(g.x_max, 2026);
}

// The live refresh: the lines of the live run take its points (a stacked
// line the sum with the line under it, over the shorter of the two) and
// are mapped again; the scale stays, other lines keep their values.
TEST(Graph_wip, TheLiveRunsLinesTakeTheLivePointsOnTheirScale) {
    const std::vector<float> stored = {1, 2, 3, 4};
    const struct {
        const char *what;
        int line_mode;
        std::vector<float> live, want;
    } cases[] = {
        {"plain", 0, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"stacked on the stored line", 2, {10, 20, 30, 40}, {11, 22, 33, 44}},
        {"stacked, fewer live points", 2, {10, 20}, {11, 22}},
        {"NA stays NA", 2, {10, NA, 30, 40}, {11, NA, 33, 44}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Graph_part g = run_graph(0, 100, stored, 0);
        g.line_mode = c.line_mode;
        g.scales[0].n_lines = 2;
        Graph_line live = g.lines[0];
        live.run = 4;
        live.live_slot = 8;
        g.lines.push_back(live);
        std::vector<int> asked;
        ASSERT_TRUE(graph_live_refresh(&g, [&](int slot, std::vector<float> *times, std::vector<float> *values) {
            asked.push_back(slot);
            *values = c.live;
            times->clear();
            for (size_t k = 0; k < c.live.size(); k++) times->push_back((float)k);
            return (int)c.live.size();
        }));
        EXPECT_EQ(asked, std::vector<int>{7});
        EXPECT_EQ(g.lines[0].values, stored);
        ASSERT_EQ(g.lines[1].values.size(), c.want.size());
        for (size_t k = 0; k < c.want.size(); k++)
            EXPECT_EQ(__builtin_bit_cast(uint32_t, g.lines[1].values[k]), __builtin_bit_cast(uint32_t, c.want[k])) << k;
        EXPECT_EQ(g.scales[0].y_max, 100);
        EXPECT_FALSE(g.lines[1].xs.empty());  // mapped
    }
    // A graph without lines of the live run has nothing to refresh.
    Graph_part none = run_graph(0, 100, stored, 0);
    EXPECT_FALSE(graph_live_refresh(&none, [](int, std::vector<float> *, std::vector<float> *) { return 0; }));
}

// A live re-run whose values or times leave the ranges widens the ends the
// graph lets grow, as a run under way does, and the lines are mapped on
// the new ranges; ends that may not grow stay and the line is clipped.
TEST(Graph_wip, ALiveReRunBeyondTheRangesWidensTheGrowingEnds) {
    const std::vector<float> stored = {100, 12000, 20000};
    const struct {
        const char *what;
        int flags;
        std::vector<float> live;
        int points;     // live points, at times 0, 5, 10, ...
        bool y_grows, x_grows;
    } cases[] = {
        {"above the top", 3, {100, 15000, 22826}, 3, true, false},
        {"past the x range", 15, {100, 12000, 20000, 18000}, 4, false, true},
        {"no end may grow", 0, {100, 15000, 22826}, 3, false, false},
        {"inside the ranges", 15, {100, 10000, 19000}, 3, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Graph_part g = run_graph(0, 20000, stored, c.flags);
        Graph_line &line = g.lines[0];
        line.live_slot = 2;
        ASSERT_TRUE(graph_live_refresh(&g, [&](int, std::vector<float> *times, std::vector<float> *values) {
            *values = c.live;
            times->clear();
            for (int k = 0; k < c.points; k++) times->push_back(5.0f * (float)k);
            return c.points;
        }));
        if (c.y_grows) {
            double lo = 0, hi = 0;
            _determine_scale(100, 100 + (22826 - 100) * 1.25, &lo, &hi);
            EXPECT_DOUBLE_EQ(g.scales[0].y_max, hi);
            EXPECT_GE(g.scales[0].y_max, 22826);
        } else {
            EXPECT_EQ(g.scales[0].y_max, 20000);
        }
        EXPECT_EQ(g.scales[0].y_min, 0);
        if (c.x_grows) EXPECT_GE(g.x_max, 15);
        else EXPECT_EQ(g.x_max, 10);
        // The line is mapped on the ranges the graph has now.
        ASSERT_FALSE(line.ys.empty());
        Graph_part fresh = g;
        map_graph_line(&fresh.lines[0], fresh, fresh.scales[0]);
        EXPECT_EQ(fresh.lines[0].ys, line.ys);
        EXPECT_EQ(fresh.lines[0].xs, line.xs);
    }
}

TEST(Graph_wip, TheListUpdatesEachWindowUnderItsLockAndEmptiesAtTheRunsEnd) {
    static int calls = 0, finals = 0;
    std::vector<Tool_instance *> made;
    for (int k = 0; k < WIP_LIST_SIZE + 1; k++) {
        Tool_instance *t = _add_tool_inst(5);
        t->wip = [](Tool_instance *, int final, int) {
            calls++;
            finals += final;
            return 0;
        };
        made.push_back(t);
        EXPECT_EQ(wip_graph_add(t), k < WIP_LIST_SIZE) << k;
    }
    EXPECT_EQ(wip_graph_count(), WIP_LIST_SIZE);
    wip_graph_remove(made[0]);
    EXPECT_EQ(wip_graph_count(), WIP_LIST_SIZE - 1);
    sim_wip_update(0);
    EXPECT_EQ(calls, WIP_LIST_SIZE - 1);
    sim_wip_update(1);
    EXPECT_EQ(finals, WIP_LIST_SIZE - 1);
    EXPECT_EQ(wip_graph_count(), 0);
    for (Tool_instance *t : made) _free_tool_inst(t);
}

std::vector<int> Following_counts;
int Notes = 0;

TEST_F(Following_run, ALineThatFillsItsCapacityStopsFollowingWithOneNote) {
    ASSERT_TRUE(load("{UTF-8}\n" + control_text(0, 50, 1, "1") + entry("g = 0.05") + entry("x = INTEG(g * x, 100)")));
    Graph_part g = run_graph(0, 1e6, {}, 0);
    g.x_max = 40;
    g.lines[0].run = GRAPH_LIVE_RUN;
    g.lines[0].var = "x";
    g.live_capacity = 10;
    Tool_instance *t = _add_tool_inst(5);
    t->part = &g;
    t->wip = [](Tool_instance *i, int final, int final_run) {
        return graph_wip_update((Graph_part *)i->part, final, final_run);
    };
    ASSERT_TRUE(wip_graph_add(t));
    Following_counts.clear();
    Notes = 0;
    auto saved = run_results_hooks;
    // Notes are counted but not shown while the run goes on.
    run_results_hooks.work_in_progress = [](const char *) {
        const bool following = wip_graph_count() > 0;
        sim_wip_update(0);
        if (following && GV.msg_count[0]) Notes++;
        Following_counts.push_back(wip_graph_count());
    };
    ASSERT_GE(run("capacity"), 0);
    run_results_hooks = saved;
    EXPECT_EQ(Notes, 1);
    // Followed until the line was full, then no more.
    ASSERT_GE(Following_counts.size(), 40u);
    EXPECT_EQ(Following_counts.front(), 1);
    EXPECT_EQ(Following_counts.back(), 0);
    EXPECT_EQ(g.lines[0].xs.size(), 10u);
    EXPECT_LT(g.lines[0].values.size(), 20u);
    t->part = nullptr;
    _free_tool_inst(t);
}

TEST(Bar_wip, FollowingBarsTakeTheRunsValuesAndWidenTheirAxisAsNeeded) {
    struct Case {
        const char *what;
        double lo, hi;
        bool widen;
        std::vector<float> current;  // the run's values at the followed bars' slots
        double want_lo, want_hi;     // before rounding outward; NAN: the end stays
    } cases[] = {
        {"inside the axis", 0, 100, false, {50, 25}, NAN, NAN},
        {"above a fixed axis: clipped", 0, 100, false, {150, 25}, NAN, NAN},
        {"above a widening axis", 0, 100, true, {150, 25}, 0, 150},
        {"below the axis widens it always", 0, 100, false, {-30, 25}, -30, 100},
        {"NA gives no bar", 0, 100, true, {NA, 25}, NAN, NAN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Two groups of two runs: run 0 a stored run (its bars 40 and 80), run 1 the run under way.
        Bar_part b;
        b.n_runs = 2;
        b.scale_min = c.lo;
        b.scale_max = c.hi;
        b.widen = c.widen;
        b.heights = {4000, 0, 8000, 0};
        b.live_slots = {0, 7, 0, 9};
        auto value_of = [&](int slot) { return slot == 6 ? c.current[0] : slot == 8 ? c.current[1] : -1.0f; };
        const bool changed = bar_live_heights(&b, value_of);
        double lo = c.lo, hi = c.hi;
        if (!std::isnan(c.want_lo)) _determine_scale(c.want_lo, c.want_hi, &lo, &hi);
        EXPECT_EQ(changed, !std::isnan(c.want_lo));
        EXPECT_DOUBLE_EQ(b.scale_min, lo);
        EXPECT_DOUBLE_EQ(b.scale_max, hi);
        auto height = [&](float v) {
            if (value_is_na(v) || v <= lo) return 0;
            if (v > hi) return 10000;
            return (int)((v - lo) * 10000 / (hi - lo));
        };
        EXPECT_EQ(b.heights[1], height(c.current[0]));
        EXPECT_EQ(b.heights[3], height(c.current[1]));
        // The stored run's bars keep their values (within a height step) under the new axis.
        EXPECT_NEAR(b.heights[0], height(40), 1);
        EXPECT_NEAR(b.heights[2], height(80), 1);
    }
}

Bar_tool *Followed_bars = nullptr;
std::vector<double> Bar_tops;
int Bar_saves = 0, Bar_mismatches = 0;

TEST_F(Following_run, BarsOfTheRunUnderWayShowItsValuesAtEachSaveAndItsFileAtTheEnd) {
    ASSERT_TRUE(load("{UTF-8}\n" + control_text(0, 40, 1, "1") + entry("place: north, south, east") +
                     entry("g[place] = 0.01, 0.05, 0.1") + entry("x[place] = INTEG(g[place] * x[place], 10)")));
    select_every_subscript((Block_slot)GV.model, true);  // the bars of every place
    Bar_tool tool;
    tool.model = (Block_slot)GV.model;
    tool.name = "x";
    tool.runs.handles = {GRAPH_LIVE_RUN};
    tool.runs.names = {"bars"};
    Followed_bars = &tool;
    Bar_tops.clear();
    Bar_saves = Bar_mismatches = 0;
    auto saved = run_results_hooks;
    // The bars open at the run's tenth save and follow it from there.
    run_results_hooks.work_in_progress = [](const char *) {
        Bar_tool &t = *Followed_bars;
        if (++Bar_saves == 10) {
            ASSERT_TRUE(bar_of_variable(t.model, t.name.c_str(), t.runs, t.options, t.settings, &t.bars));
            ASSERT_EQ(t.bars.live_slots.size(), 3u);
            for (int32_t slot : t.bars.live_slots) EXPECT_GT(slot, 0);
        }
        if (Bar_saves < 10) return;
        EXPECT_EQ(bar_wip_update(&t, 0, -1), 1);
        const Bar_part &b = t.bars;
        Bar_tops.push_back(b.scale_max);
        // The title tells the time the bars show.
        Bar_mismatches += b.title != "x @ " + std::string(_formatted_num(nullptr, 1, GV.values[0]));
        for (size_t k = 0; k < 3; k++) {
            float v = GV.values[b.live_slots[k] - 1];
            int want = v <= b.scale_min ? 0 : v > b.scale_max ? 10000
                                              : (int)((v - b.scale_min) * 10000 / (b.scale_max - b.scale_min));
            Bar_mismatches += b.heights[k] != want;
        }
    };
    const int result = run("bars");
    run_results_hooks = saved;
    ASSERT_GE(result, 0);
    EXPECT_GE(Bar_saves, 40);
    EXPECT_EQ(Bar_mismatches, 0);
    // x[east] grows from 10 * e^0.9 to 10 * e^4 (about 546): the axis widened on the way.
    ASSERT_FALSE(Bar_tops.empty());
    EXPECT_LT(Bar_tops.front(), Bar_tops.back());
    EXPECT_GE(Bar_tops.back(), 540.0);
    // At the end the bars are made from the run's file: no slot follows any more, the values are the file's.
    int finished = kdf_open(run_path("bars").c_str());
    ASSERT_GE(finished, 0);
    EXPECT_EQ(bar_wip_update(&tool, 1, finished), 1);
    EXPECT_TRUE(tool.bars.live_slots.empty());
    EXPECT_EQ(tool.runs.handles[0], finished);
    std::vector<float> east = series("bars", "x[east]");
    ASSERT_FALSE(east.empty());
    const Bar_part &b = tool.bars;
    ASSERT_EQ(b.heights.size(), 3u);
    EXPECT_EQ(b.heights[2], (int)((east.back() - b.scale_min) * 10000 / (b.scale_max - b.scale_min)));
    kdf_close(finished);
}

// A custom graph's run when none is under way: "*B" the last loaded run; a
// run-following graph's default the run where new runs go (the option's
// 1-based position) when there is one there, else the last; ":2" the second.
TEST(Custom_graph_runs, TheDefaultRunIsWhereNewRunsGo) {
    const Tool_runs loaded{{11, 12, 13}, {"newest", "middle", "oldest"}};
    const struct {
        int option;
        uint8_t position;
        const char *name;
        int handle;
    } cases[] = {
        {1, RUN_POS_LIVE, "newest", 11}, {2, RUN_POS_LIVE, "middle", 12}, {0, RUN_POS_LIVE, "oldest", 13},
        {5, RUN_POS_LIVE, "oldest", 13}, {1, RUN_POS_BASE, "oldest", 13}, {1, 1, "middle", 12},
        {1, 3, "", -1},
    };
    const unsigned char saved = EV.raw_scaling_flag[1];
    for (const auto &c : cases) {
        SCOPED_TRACE("option " + std::to_string(c.option) + " position " + std::to_string(c.position));
        EV.raw_scaling_flag[1] = (unsigned char)c.option;
        EXPECT_EQ(custom_run_name("", "", c.position, loaded), c.name);
        EXPECT_EQ(custom_run_handle("", c.position, loaded, nullptr), c.handle);
    }
    EV.raw_scaling_flag[1] = saved;
}

}  // namespace
