// The views of one time on a small model's runs: the Stats tool across
// the simulations of a sensitivity run and across the elements of a
// subscripted variable, and the Table tool's array view laid out by
// subscripts, at the time the options choose, against values read from
// the runs here.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "shell/resource_file.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"
#include "tools/text/text_tools.h"
#include "tools/text/var_names.h"

namespace {

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out;
    std::string f;
    std::istringstream in(line);
    while (std::getline(in, f, '\t')) out.push_back(f);
    return out;
}

// The sheet's row with the label, its cells as numbers; empty when none.
std::vector<double> row_of(const Sheet &sheet, const std::string &label) {
    std::istringstream in(sheet_tab_text(sheet, false));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = fields(line);
        if (f.empty() || f[0] != label) continue;
        std::vector<double> cells;
        for (size_t i = 1; i < f.size(); i++) cells.push_back(atof(f[i].c_str()));
        return cells;
    }
    return {};
}

class One_time_views : public Sim_test {
protected:
    void SetUp() override {
        Sim_test::SetUp();
        ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);  // the headings' texts
        text = "{UTF-8}\n" + control_text(0, 10, 1, "1") + "region : north, south, east, west\n\t~\t\n\t~\t\n\t|\n\n" +
               entry("growth[region] = 0.01, 0.02, 0.05, 0.03") + entry("g = 0.05") +
               entry("x = INTEG(g * x, 100)") + "plant : p1, p2, p3\n\t~\t\n\t~\t\n\t|\n\n" +
               entry("Population[region] = INTEG(Population[region] * growth[region], 100)") +
               entry("cap[region, plant] = growth[region] * 1000 + 10 * Time");
        ASSERT_TRUE(load(text));
        spit(dir_ + "/m.kmt", text);
        ASSERT_EQ(run_program("kmt2kmf", {dir_ + "/m.kmt", dir_ + "/m.kmf"}, dir_), 0);
        spit(dir_ + "/s.ksc", "20,M,7\ng = RANDOM_UNIFORM(0.01, 0.08)\n");
        spit(dir_ + "/s.lst", "x\n");
        ASSERT_EQ(run_program("kesrun", {dir_ + "/m.kmf", "--out", dir_, "--run", "base"}, dir_), 0);
        ASSERT_EQ(run_program("kesrun", {dir_ + "/m.kmf", "--out", dir_, "--run", "s", "--sensitivity", dir_ + "/s.ksc",
                                         "--save", dir_ + "/s.lst"},
                              dir_),
                  0);
        // Every element shows, as when the subscript control selects them all.
        select_every_subscript(st_, true);
        in.model = st_;
        in.axis_start = 0;
        in.axis_end = 10;
        in.axis_current = 4;
    }
    void use_run(const char *name) {
        int h = kdf_open(run_path(name).c_str());
        ASSERT_GE(h, 0) << name;
        in.runs.push_back(h);
        in.run_names.push_back(name);
    }
    std::string text;
    Tool_input in;
};

TEST_F(One_time_views, AcrossSimulationsGivesTheStatisticsOfEverySimulationAtTheChosenTime) {
    use_run("s");
    in.variable = "x";
    int h = in.runs[0];
    // Each simulation's x at time 6 (saved every 1, from 0) read here.
    std::vector<std::vector<float>> per(20, std::vector<float>(11));
    std::vector<float *> rows;
    for (auto &r : per) rows.push_back(r.data());
    ASSERT_EQ(sens_vals("x", h, rows.data()), 11);
    std::vector<double> at6;
    for (auto &r : per) at6.push_back(r[6]);
    Stats_values want = compute_stats(at6, {500});
    ASSERT_GT(want.max - want.min, 1.0);  // the simulations differ

    Stats_options o;
    o.pretty_numbers = 0;
    o.stats_mode = 1;
    o.time_choice = 3;
    o.given_time = 6;
    o.percentiles[0] = 500;
    Sheet sheet;
    ASSERT_TRUE(stats_sheet(in, o, &sheet));
    std::vector<double> got = row_of(sheet, "x");
    ASSERT_EQ(got.size(), 8u) << sheet_tab_text(sheet, false);
    EXPECT_EQ(got[0], 20);
    const double expected[] = {want.min, want.max, want.mean, want.median, want.sd};
    for (int k = 0; k < 5; k++) EXPECT_NEAR(got[(size_t)k + 1], expected[k], 1e-4 * fabs(expected[k])) << k;
    EXPECT_NEAR(got[7], want.percentiles[0], 1e-4 * want.percentiles[0]);
    EXPECT_NE(sheet_tab_text(sheet, false).find("across simulations at 6"), std::string::npos);

    // The time axis's end is the last saved time, where the values differ from time 6.
    o.time_choice = 2;
    Sheet at_end;
    ASSERT_TRUE(stats_sheet(in, o, &at_end));
    std::vector<double> end_row = row_of(at_end, "x");
    ASSERT_EQ(end_row.size(), 8u);
    EXPECT_GT(end_row[2], got[2]);
}

TEST_F(One_time_views, AcrossElementsGivesOneRowPerVariableOverItsElements) {
    use_run("base");
    use_run("s");  // a sensitivity run's base run holds the same values
    in.variable = "Population[region]";
    std::vector<double> at4;
    for (const char *e : {"Population[north]", "Population[south]", "Population[east]", "Population[west]"}) {
        float v = 0, t = 4;
        ASSERT_EQ(one_val(e, "Time", in.runs[0], &v, &t, 0), 1) << e;
        at4.push_back(v);
    }
    Stats_values want = compute_stats(at4, {});
    Stats_options o;
    o.pretty_numbers = 0;
    o.stats_mode = 2;  // time_choice 0: the axis's current time, 4
    Sheet sheet;
    ASSERT_TRUE(stats_sheet(in, o, &sheet));
    std::string tab = sheet_tab_text(sheet, false);
    std::vector<double> got = row_of(sheet, "Population[region]");
    ASSERT_EQ(got.size(), 7u) << tab;
    EXPECT_EQ(got[0], 4);
    const double expected[] = {want.min, want.max, want.mean, want.median, want.sd, want.coef_var};
    for (int k = 0; k < 6; k++) EXPECT_NEAR(got[(size_t)k + 1], expected[k], 1e-5 * fabs(expected[k]) + 1e-9) << k;
    // No element rows; the second run's row follows unlabelled but for the run.
    EXPECT_EQ(tab.find("north"), std::string::npos) << tab;
    EXPECT_EQ(row_of(sheet, " : s"), got) << tab;
}

TEST_F(One_time_views, TheComparisonWithTheFirstRunBelongsToStatisticsOverTime) {
    use_run("base");
    in.variable = "x";
    Stats_options o;
    o.compare_first = 1;
    o.stats_mode = 2;
    Sheet sheet;
    ASSERT_TRUE(stats_sheet(in, o, &sheet));
    EXPECT_EQ(fields(sheet_tab_text(sheet, false).substr(0, sheet_tab_text(sheet, false).find('\n'))).size(), 8u);
    o.stats_mode = 0;
    Sheet over_time;
    ASSERT_TRUE(stats_sheet(in, o, &over_time));
    std::string tab = sheet_tab_text(over_time, false);
    EXPECT_EQ(fields(tab.substr(0, tab.find('\n'))).size(), 10u) << tab;
}

TEST_F(One_time_views, TheArrayViewLaysATwoSubscriptVariableOutAsRowsAndColumns) {
    use_run("base");
    use_run("base");  // a second run: rows of later runs are unlabelled
    in.run_names[1] = "again";
    in.variable = "cap[region,plant]";
    Table_options o;
    o.pretty_numbers = 0;
    o.array_view = 1;
    o.time_choice = 3;
    o.given_time = 3;
    Sheet sheet;
    ASSERT_TRUE(table_sheet(in, o, &sheet));
    std::string tab = sheet_tab_text(sheet, false);
    std::vector<std::string> lines;
    {
        std::istringstream text(tab);
        std::string line;
        while (std::getline(text, line)) lines.push_back(line);
    }
    // The view's line, the heading, one heading row of the columns, then
    // per region a row per run.
    ASSERT_EQ(lines.size(), 3u + 4 * 2) << tab;
    EXPECT_NE(lines[1].find("at time 3"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "cap[region,plant]\tp1\tp2\tp3\t");
    const char *regions[] = {"north", "south", "east", "west"};
    const double growth[] = {0.01, 0.02, 0.05, 0.03};
    for (int a = 0; a < 4; a++) {
        for (int r = 0; r < 2; r++) {
            std::vector<std::string> f = fields(lines[3 + (size_t)a * 2 + (size_t)r]);
            ASSERT_EQ(f.size(), 4u) << lines[3 + (size_t)a * 2 + (size_t)r];
            EXPECT_EQ(f[0], r == 0 ? regions[a] : "");
            for (int b = 1; b <= 3; b++) EXPECT_NEAR(atof(f[(size_t)b].c_str()), growth[a] * 1000 + 30, 1e-3);
        }
    }
    // A scalar in the array view is one text row per run.
    in.variable = "g";
    Sheet scalar;
    ASSERT_TRUE(table_sheet(in, o, &scalar));
    EXPECT_NE(sheet_tab_text(scalar, false).find("g\t0.05\t\n\t0.05\t\n"), std::string::npos)
        << sheet_tab_text(scalar, false);
}

}  // namespace
