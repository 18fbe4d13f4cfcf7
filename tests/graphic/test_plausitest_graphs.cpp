// The graphs of a reality check as custom graphs: each element's two sides
// become two given lines of one definition titled by the element's name,
// with the run's times shown in the chosen time base.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/plausitest.h"
#include "tools/graphic/plausitest_graphs.h"
#include "tests/engine/sim_fixture.h"

namespace {

class Plausitest_graphs : public Sim_test {};

TEST_F(Plausitest_graphs, EachElementIsACustomGraphOfItsTwoSidesInTheTimeBase) {
    // Two regions drain from 100 without inflow; the stock of b is
    // compared with a bound it falls below.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("r : a, b") + entry("Stock[r] = INTEG(inflow - Stock[r] / 10, 100)") +
                     entry("inflow = 10") + entry("bound[r] = 0, 50") + entry("clock = TIME BASE(2000, 0.5)") +
                     entry("no inflow :TEST INPUT: inflow = 0") +
                     entry("above[r] :THE CONDITION: no inflow :IMPLIES: Stock[r] > bound[r]") +
                     control_text(0, 10, 1, "1")));
    std::string name = "above";
    const uint32_t constraint = _hfind(st_, &name[0]);
    std::string clock = "clock";
    const uint32_t time_base = _hfind(st_, &clock[0]);
    ASSERT_NE(time_base, 0u);
    set_con_list();
    ASSERT_EQ(init_cons(st_), 1);
    const int saved = ptest_show_graphs;
    ptest_show_graphs = PTEST_GRAPH_EVERY;
    std::vector<Ptest_graph> graphs;
    const std::string run_name = dir_ + "/p", report = dir_ + "/report.txt";
    FILE *out = fopen(report.c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(run_with_top_recovery([&] { check_constraint_execute(st_, constraint, request_into(run_name), out, &graphs); }),
              0);
    fclose(out);
    ptest_show_graphs = saved;
    ASSERT_EQ(graphs.size(), 2u);
    std::vector<std::string> titles{graphs[0].title, graphs[1].title};
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"above[a]", "above[b]"}));

    for (const Ptest_graph &g : graphs) {
        Custom_def def;
        std::vector<SuppliedSeries> series;
        ptest_graph_definition(st_, g, time_base, &def, &series);
        EXPECT_EQ(def.kind, CUSTOM_GRAPH);
        EXPECT_EQ(def.title, g.title);
        ASSERT_EQ(def.vars.size(), 2u);
        EXPECT_EQ(def.vars[0].label, "\"Stock[r]\" >");
        EXPECT_EQ(def.vars[1].label, "bound[r]");
        EXPECT_EQ(def.vars[0].scale, def.vars[1].scale);
        // TIME 0 to 10 is 2000 to 2005 in the time base.
        EXPECT_EQ(def.x_min, 2000);
        EXPECT_EQ(def.x_max, 2005);
        ASSERT_EQ(series.size(), 2u);
        ASSERT_EQ(series[0].times.size(), g.left_times.size());
        for (size_t i = 0; i < g.left_times.size(); i++) EXPECT_EQ(series[0].times[i], 2000 + 0.5f * g.left_times[i]);
        EXPECT_EQ(series[0].values, g.left_values);
        EXPECT_EQ(series[1].values, g.right_values);
        // Without a time base the times are the run's.
        ptest_graph_definition(st_, g, 0, &def, &series);
        EXPECT_EQ(series[0].times, g.left_times);
        EXPECT_EQ(def.x_max, 10);
    }
}

}  // namespace
