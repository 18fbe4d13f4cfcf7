// A graph that follows a run: its live line grows with every saved time
// of an in-process run while the x range and the scale widen to hold it;
// the growing ends move a quarter beyond the values, rounded, and only the
// ends the graph lets grow; the list of following windows updates each
// under its lock and is emptied at the run's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/run_results.h"
#include "runtime/globals.h"
#include "tests/engine/sim_fixture.h"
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

class Following_run : public Sim_test {};

Graph_part *Followed = nullptr;
std::vector<size_t> Counts;
std::vector<double> X_ends, Y_tops;

void on_save(const char *) {
    graph_wip_update(Followed, 0);
    Counts.push_back(Followed->lines[0].values.size());
    X_ends.push_back(Followed->x_max);
    Y_tops.push_back(Followed->scales[0].y_max);
}

TEST_F(Following_run, TheLiveLineGrowsWithEachSaveAndTheRangesWidenToHoldIt) {
    ASSERT_TRUE(load("{UTF-8}\n" + control_text(0, 50, 1, "1") + entry("g = 0.05") + entry("x = INTEG(g * x, 100)")));
    Graph_part g = run_graph(0, 150, {}, 15);
    g.lines[0].run = GRAPH_LIVE_RUN;
    g.lines[0].var = "x";
    g.lines[0].title = "x : running";
    Followed = &g;
    Counts.clear();
    X_ends.clear();
    Y_tops.clear();
    auto saved = run_results_hooks;
    run_results_hooks.work_in_progress = on_save;
    int result = run("following");
    run_results_hooks = saved;
    ASSERT_GE(result, 0);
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

}  // namespace
