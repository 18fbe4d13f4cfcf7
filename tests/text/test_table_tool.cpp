// The Table tool on a small model's run: the levels that change within a
// window instead of the variables, a second table on the time columns the
// first one kept, times shown as dates of the model's calendar, and the
// type filter and cause switches of the variable's causes.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "shell/resource_file.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"
#include "tools/text/text_tools.h"

namespace {

std::vector<std::string> lines_of(const Sheet &sheet) {
    std::vector<std::string> out;
    std::istringstream in(sheet_tab_text(sheet, false));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The first field of each line.
std::vector<std::string> labels_of(const Sheet &sheet) {
    std::vector<std::string> out;
    for (const std::string &l : lines_of(sheet)) out.push_back(l.substr(0, l.find('\t')));
    return out;
}

bool has_label(const Sheet &sheet, const std::string &label) {
    for (const std::string &l : labels_of(sheet))
        if (l == label) return true;
    return false;
}

class Table_tool : public Sim_test {
protected:
    void SetUp() override {
        Sim_test::SetUp();
        ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);  // the headings' texts
        const std::string text = "{UTF-8}\n" + control_text(0, 10, 1, "1") + entry("x = INTEG(g * x, 100)") +
                                 entry("still = INTEG(0, 5)") +
                                 entry("late = INTEG(IF THEN ELSE(Time >= 5, 1, 0), 0)") + entry("g = 0.05") +
                                 entry("y = x * k + c") + entry("k = 2") + entry("c = 3") +
                                 entry("quarters = TIME BASE(1990, 4)");
        ASSERT_TRUE(load(text));
        spit(dir_ + "/m.kmt", text);
        ASSERT_EQ(run_program("kmt2kmf", {dir_ + "/m.kmt", dir_ + "/m.kmf"}, dir_), 0);
        ASSERT_EQ(run_program("kesrun", {dir_ + "/m.kmf", "--out", dir_, "--run", "base"}, dir_), 0);
        int h = kdf_open(run_path("base").c_str());
        ASSERT_GE(h, 0);
        in.model = st_;
        in.runs = {h};
        in.run_names = {"base"};
    }
    Tool_input in;
};

TEST_F(Table_tool, ChangingLevelsOnlyListsTheLevelsThatChangeWithinTheWindow) {
    in.variable = "y";
    Table_options o;
    o.changing_only = 1;
    const struct {
        float start, end;
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {0, 10, {"x", "late"}, {"still", "y"}},
        {0, 4, {"x"}, {"late", "still", "y"}},
        {0, 0, {"x", "late"}, {"still"}},  // no window: the whole run
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.end);
        o.start_time = c.start;
        o.end_time = c.end;
        Sheet sheet;
        ASSERT_TRUE(table_sheet(in, o, &sheet));
        for (const std::string &v : c.shown) EXPECT_TRUE(has_label(sheet, v)) << v << "\n" << sheet_tab_text(sheet, false);
        for (const std::string &v : c.hidden) EXPECT_FALSE(has_label(sheet, v)) << v;
        // The heading names the window.
        char heading[200], start[32], end[32];
        snprintf(start, sizeof start, "%g", c.start);
        snprintf(end, sizeof end, "%g", c.end);
        snprintf(heading, sizeof heading, fsid2str(1772), start, end);
        EXPECT_EQ(lines_of(sheet)[1].rfind(heading, 0), 0u) << lines_of(sheet)[1];
    }
}

TEST_F(Table_tool, ASecondTableTakesTheTimeColumnsTheFirstKept) {
    in.variable = "x";
    in.axis_start = 0;
    in.axis_end = 10;
    in.axis_current = 10;
    Table_options o;
    o.pretty_numbers = 0;
    o.time_interval = 2;
    Time_vector kept;
    Sheet first;
    ASSERT_TRUE(table_sheet(in, o, &first, &kept));
    ASSERT_EQ(labels_of(first)[0], "Time");
    EXPECT_EQ(lines_of(first)[0], "Time\t0\t2\t4\t6\t8\t10\t");
    ASSERT_EQ(kept.chosen.size(), 6u);
    // The axis and spacing changed since: the second table keeps the columns.
    in.variable = "y";
    in.axis_start = 3;
    o.time_interval = 1;
    Sheet second;
    ASSERT_TRUE(table_sheet(in, o, &second, &kept));
    EXPECT_FALSE(has_label(second, "Time"));
    std::vector<std::string> rows = lines_of(second);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.back().substr(0, 2), "y\t");
    EXPECT_EQ(std::count(rows.back().begin(), rows.back().end(), '\t'), 7);  // the label and six cells
    // Without kept columns the times are made afresh.
    Sheet fresh;
    ASSERT_TRUE(table_sheet(in, o, &fresh));
    EXPECT_EQ(lines_of(fresh)[0].substr(0, 7), "Time\t3\t");
}

TEST_F(Table_tool, TheTimeRowShowsDatesWhenTheModelHasACalendar) {
    in.variable = "x";
    Table_options o;
    o.time_interval = 5;
    in.times.dates = true;
    in.times.calendar = Model_calendar{BASIS_YEAR, 2000, 1, 1};
    in.times.date_format = "YYYY";
    Sheet sheet;
    ASSERT_TRUE(table_sheet(in, o, &sheet));
    EXPECT_EQ(lines_of(sheet)[0], "Time\t2000\t2005\t2010\t");
    in.times.date_format.clear();  // the default format
    Sheet plain;
    ASSERT_TRUE(table_sheet(in, o, &plain));
    EXPECT_EQ(lines_of(plain)[0].substr(0, 17), "Time\t01 Jan 2000\t");
}

// A time base chosen on the time axis: the times are read, spaced and
// titled in its units, and every row is aligned on them; the axis's start
// and end (in TIME) are converted too.
TEST_F(Table_tool, TheTimesFollowTheChosenTimeBase) {
    in.variable = "x";
    in.times.base = "quarters";
    in.times.value_a = 1990;
    in.times.value_b = 4;
    in.times.title = "quarters";
    Table_options o;
    o.time_interval = 2;
    Sheet sheet;
    ASSERT_TRUE(table_sheet(in, o, &sheet));
    std::vector<std::string> rows = lines_of(sheet);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "quarters\t1990\t1998\t2006\t2014\t2022\t2030\t");
    Sheet plain;
    in.times = Tool_times();
    ASSERT_TRUE(table_sheet(in, o, &plain));
    // The same values under either time base.
    EXPECT_EQ(rows.back().substr(rows.back().find('\t')), lines_of(plain).back().substr(lines_of(plain).back().find('\t')));
    in.times.base = "quarters";
    in.times.value_a = 1990;
    in.times.value_b = 4;
    in.axis_start = 2;
    in.axis_end = 6;
    in.axis_current = 6;
    Sheet window;
    ASSERT_TRUE(table_sheet(in, o, &window));
    EXPECT_EQ(lines_of(window)[0], "Time\t1998\t2006\t2014\t");
}

TEST_F(Table_tool, TheCausesListedFollowTheTypeFilter) {
    in.variable = "y";
    Table_options o;
    o.selection = 0;
    Sheet all;
    ASSERT_TRUE(table_sheet(in, o, &all));
    for (const char *v : {"y", "x", "k", "c"}) EXPECT_TRUE(has_label(all, v)) << v << "\n" << sheet_tab_text(all, false);
    o.var_filter[4] = 0;  // no constants
    Sheet levels;
    ASSERT_TRUE(table_sheet(in, o, &levels));
    EXPECT_TRUE(has_label(levels, "x"));
    EXPECT_FALSE(has_label(levels, "k"));
    EXPECT_FALSE(has_label(levels, "c"));
    // A level's causes are those of its flow unless the switch is off.
    in.variable = "x";
    o.var_filter[4] = 1;
    Sheet flow;
    ASSERT_TRUE(table_sheet(in, o, &flow));
    EXPECT_TRUE(has_label(flow, "g"));
    o.flow_causes = 0;
    Sheet no_flow;
    ASSERT_TRUE(table_sheet(in, o, &no_flow));
    EXPECT_FALSE(has_label(no_flow, "g"));
}

// The diagram's variables as the tools ask for them.
std::vector<std::string> Diagram_selected, Diagram_all;
std::vector<std::string> diagram(bool selected_only) { return selected_only ? Diagram_selected : Diagram_all; }

// The heading of the Table and Stats windows says what they list: the
// workbench variable with its causes or uses, or the diagram's variables;
// a diagram whose only selected variable is the workbench variable lists
// that variable as it is listed without a diagram. Stats once said the
// workbench variable alone whatever it listed, and Table called the
// workbench variable clicked on the diagram "the selected variables".
TEST_F(Table_tool, TheHeadingSaysWhatTheTableAndStatsList) {
    in.variable = "y";
    in.axis_start = 0;
    in.axis_end = 10;
    in.axis_current = 10;
    view_variable_names = diagram;
    Diagram_all = {"x", "y", "k"};
    const std::string quoted = "\"y\" ";
    const struct {
        uint8_t selection;
        std::vector<std::string> selected;
        std::string table_heading, stats_heading;  // the heading up to the runs
        std::vector<std::string> listed, not_listed;
    } cases[] = {
        {0, {}, quoted + fsid2str(1773), quoted + fsid2str(1720), {"y", "x", "k"}, {}},
        {1, {}, quoted + fsid2str(1774), quoted + fsid2str(1721), {"y"}, {"x"}},
        {2, {"x", "k"}, quoted, quoted, {"y"}, {"x", "k"}},
        {4, {"x", "k"}, std::string(fsid2str(2387)) + " ", std::string(fsid2str(2387)) + " ", {"x", "k"}, {"y"}},
        {4, {"y"}, quoted, quoted, {"y"}, {"x", "k"}},
        {4, {}, quoted, quoted, {"y"}, {"x", "k"}},
        {5, {}, std::string(fsid2str(2388)) + " ", std::string(fsid2str(2388)) + " ", {"x", "y", "k"}, {"c"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.selection) + " with " + std::to_string(c.selected.size()) + " selected");
        Diagram_selected = c.selected;
        Table_options t;
        t.selection = c.selection;
        Stats_options s;
        s.selection = c.selection;
        Sheet table, stats;
        ASSERT_TRUE(table_sheet(in, t, &table));
        ASSERT_TRUE(stats_sheet(in, s, &stats));
        const std::string table_runs = c.table_heading + "Runs: base";
        EXPECT_EQ(lines_of(table)[1].substr(0, lines_of(table)[1].find('\t')), table_runs);
        bool found = false;
        for (const std::string &l : lines_of(stats))
            if (l.rfind(c.stats_heading, 0) == 0 && l.find("Runs: base") != std::string::npos) found = true;
        EXPECT_TRUE(found) << "no heading \"" << c.stats_heading << "...\" in\n" << sheet_tab_text(stats, false);
        for (const Sheet *sheet : {&table, &stats}) {
            for (const std::string &v : c.listed) EXPECT_TRUE(has_label(*sheet, v)) << v << "\n" << sheet_tab_text(*sheet, false);
            for (const std::string &v : c.not_listed) EXPECT_FALSE(has_label(*sheet, v)) << v;
        }
    }
    view_variable_names = nullptr;
}

}  // namespace
