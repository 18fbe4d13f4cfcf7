// The headless driver's --tool on the bundled model: Table gives the run's
// own values, Stats the count, extremes, mean, median and deviation of the
// values the tab export holds; the other text tools write their text; an
// unknown tool is a usage error.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_helpers.h"
#include "tests/support/model_builder.h"
#include "tests/support/private_home.h"
#include "tests/support/run_program.h"

namespace {

// The driver keeps its settings in the home: one of the run's own.
const auto *Home = ::testing::AddGlobalTestEnvironment(new Private_home("kes_kesrun_tools_home"));

std::vector<std::string> split(const std::string &line, char c = '\t') {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, c)) out.push_back(field);
    return out;
}

// The rows of tab text by their first field.
std::map<std::string, std::vector<std::string>> rows_of(const std::string &text) {
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line);
        if (f.empty()) continue;
        std::string key = f[0];
        f.erase(f.begin());
        rows.emplace(key, f);
    }
    return rows;
}

class Kesrun_tools : public testing::Test {
protected:
    void SetUp() override {
        dir = test_directory("kesrun-tools");
        ASSERT_FALSE(dir.empty());
        model = std::string(KES_BUILD_DIR) + "/kesread.kmf";
        ASSERT_EQ(run_program("kesrun", {model, "--out", dir, "--run", "base", "--tab", dir + "/base.tab"}, dir), 0);
        tab = rows_of(slurp(dir + "/base.tab"));
        ASSERT_TRUE(tab.count("Time") && tab.count("Population"));
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string tool(const std::vector<std::string> &args, int expected = 0) {
        std::vector<std::string> all = {model};
        all.insert(all.end(), args.begin(), args.end());
        std::string out;
        // In the test's folder: the run the tool makes is written there.
        EXPECT_EQ(run_program("kesrun", all, dir, &out, false, true), expected);
        return out;
    }
    // A model of the equations, run from 0 to final_time by 1, made in the
    // test's folder and used by the tools from then on.
    void make_model(const std::string &name, int final_time, const std::vector<std::string> &equations) {
        std::string text = "{UTF-8}\n";
        const std::string end = "\n\t~\t\n\t~\t\n\t|\n\n";
        for (const std::string &e : {std::string("INITIAL TIME = 0"), "FINAL TIME = " + std::to_string(final_time),
                                     std::string("TIME STEP = 1"), std::string("SAVEPER = 1")})
            text += e + end;
        for (const std::string &e : equations) text += e + end;
        spit(dir + "/" + name + ".kmt", text);
        ASSERT_EQ(run_program("kmt2kmf", {dir + "/" + name + ".kmt", dir + "/" + name + ".kmf"}, dir), 0);
        model = dir + "/" + name + ".kmf";
    }
    std::string dir, model;
    std::map<std::string, std::vector<std::string>> tab;
};

TEST_F(Kesrun_tools, TableGivesTheRunsValuesAtEachTime) {
    std::string out_file = dir + "/table.txt";
    tool({"--tool", "Table", "Population", "--out", out_file});
    auto table = rows_of(slurp(out_file));
    ASSERT_TRUE(table.count("Time") && table.count("Population")) << slurp(out_file);
    const auto &times = table["Time"], &values = table["Population"];
    ASSERT_EQ(times.size(), tab["Time"].size());
    ASSERT_EQ(values.size(), tab["Population"].size());
    for (size_t i = 0; i < values.size(); i++) {
        EXPECT_DOUBLE_EQ(atof(times[i].c_str()), atof(tab["Time"][i].c_str()));
        double want = atof(tab["Population"][i].c_str());
        EXPECT_NEAR(atof(values[i].c_str()), want, fabs(want) * 1e-5) << i;
    }
}

TEST_F(Kesrun_tools, StatsAgreeWithTheTabExport) {
    std::vector<double> v;
    for (const std::string &s : tab["births"]) v.push_back(atof(s.c_str()));
    ASSERT_GT(v.size(), 2u);
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    double mean = sum / (double)v.size(), sq = 0;
    for (double x : v) sq += (x - mean) * (x - mean);
    size_t n = v.size();
    double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    double want[] = {(double)n, v.front(), v.back(), mean, median, sqrt(sq / (double)n)};
    std::string out = tool({"--tool", "Stats", "births"});
    auto rows = rows_of(out);
    ASSERT_TRUE(rows.count("births")) << out;
    const auto &cells = rows["births"];
    ASSERT_GE(cells.size(), 6u) << out;
    for (int k = 0; k < 6; k++) EXPECT_NEAR(atof(cells[(size_t)k].c_str()), want[k], fabs(want[k]) * 1e-5 + 1e-9) << k;
}

TEST_F(Kesrun_tools, TheOtherTextToolsWriteTheirText) {
    EXPECT_EQ(tool({"--tool", "Outline", "births"}).substr(0, 9), "+ births\n");
    std::string tree = tool({"--tool", "Tree Diagram", "births"});
    EXPECT_NE(tree.find("<- Population"), std::string::npos) << tree;
    std::string doc = tool({"--tool", "Document", "births"});
    EXPECT_NE(doc.find("births = Population"), std::string::npos) << doc;
    std::string loops = tool({"--tool", "Loops", "Population"});
    EXPECT_NE(loops.find("births"), std::string::npos) << loops;
    EXPECT_NE(loops.find("deaths"), std::string::npos) << loops;
    std::string units = tool({"--tool", "Units Check", "Population"});
    EXPECT_FALSE(units.empty());
    tool({"--tool", "Nothing", "Population"}, 2);
    // A name the model does not have: each tool that lists a variable says
    // it made nothing, and fails.
    for (const char *t : {"Table", "Stats", "Tree Diagram", "Outline", "Document", "Loops"}) {
        std::string said;
        EXPECT_EQ(run_program("kesrun", {model, "--tool", t, "no such variable"}, dir, &said, true, true), 1) << t;
        EXPECT_NE(said.find("made nothing for no such variable"), std::string::npos) << t << "\n" << said;
        // Into a file: the file there before stays as it was.
        spit(dir + "/kept.txt", "kept\n");
        EXPECT_EQ(run_program("kesrun", {model, "--tool", t, "no such variable", "--out", "kept.txt"}, dir, nullptr,
                              false, true),
                  1)
            << t;
        EXPECT_EQ(slurp(dir + "/kept.txt"), "kept\n") << t;
    }
}

// A subscripted variable's Table and Stats show the elements --select
// names of its range (every element without it), with the run's values.
TEST_F(Kesrun_tools, SelectChoosesTheElementsTheTableAndStatsShow) {
    make_model("sub", 5, {"region : north, south, east", "growth[region] = 0.1, 0.2, 0.3",
                          "Pop[region] = INTEG(Pop[region] * growth[region], 10)"});
    tool({"--out", dir, "--run", "subrun", "--tab", dir + "/sub.tab"});
    auto run = rows_of(slurp(dir + "/sub.tab"));
    ASSERT_TRUE(run.count("Pop[north]") && run.count("Pop[east]")) << slurp(dir + "/sub.tab");

    const struct {
        std::vector<std::string> select;
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {{"--select", "region:north,east"}, {"north", "east"}, {"south"}},
        {{"--select", "region:south"}, {"south"}, {"north", "east"}},
        {{}, {"north", "south", "east"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown.size());
        std::vector<std::string> args = {"--tool", "Table", "Pop"};
        args.insert(args.end(), c.select.begin(), c.select.end());
        // Rows are labelled by their subscripts under the variable's name,
        // or by the full name when only one element shows.
        auto label = [&](const std::map<std::string, std::vector<std::string>> &rows, const std::string &e) {
            return rows.count("[" + e + "]") ? "[" + e + "]" : "Pop[" + e + "]";
        };
        auto table = rows_of(tool(args));
        for (const std::string &e : c.shown) {
            ASSERT_TRUE(table.count(label(table, e))) << e;
            const auto &cells = table[label(table, e)], &want = run["Pop[" + e + "]"];
            ASSERT_EQ(cells.size(), want.size()) << e;
            for (size_t i = 0; i < cells.size(); i++)
                EXPECT_NEAR(atof(cells[i].c_str()), atof(want[i].c_str()), 1e-4 * fabs(atof(want[i].c_str()))) << e;
        }
        for (const std::string &e : c.hidden) EXPECT_EQ(table.count(label(table, e)), 0u) << e;
        args[1] = "Stats";
        auto stats = rows_of(tool(args));
        for (const std::string &e : c.shown) {
            ASSERT_TRUE(stats.count(label(stats, e))) << e;
            EXPECT_EQ(stats[label(stats, e)][0], std::to_string(run["Pop[" + e + "]"].size())) << e;  // the count
        }
        for (const std::string &e : c.hidden) EXPECT_EQ(stats.count(label(stats, e)), 0u) << e;
    }
    // A range or element the model lacks is refused; a selection without
    // its range is a usage error.
    tool({"--tool", "Table", "Pop", "--select", "nowhere:north"}, 1);
    tool({"--tool", "Table", "Pop", "--select", "region:west"}, 1);
    tool({"--tool", "Table", "Pop", "--select", "north"}, 2);
}

// A model's MESSAGE names a value as "\name/": the text shown during the
// run holds the value of the run under way, at the time it is shown.
TEST_F(Kesrun_tools, AModelsMessageShowsTheValuesOfTheRunUnderWay) {
    make_model("msg", 3, {"stock = INTEG(10, 100)", "shown = MESSAGE('stock is \\stock/ now, \\\\ stays', 1)"});
    std::string out;
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir, "--run", "msg"}, dir, &out, true), 0);
    // Shown at each step after the first (the set-up shows no messages).
    for (const char *shown : {"stock is 110 now, \\ stays", "stock is 120 now", "stock is 130 now"})
        EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
    EXPECT_EQ(out.find("\\stock/"), std::string::npos) << out;
}

}  // namespace
