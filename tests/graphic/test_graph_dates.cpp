// Graphs of a model whose settings give a calendar and ask for dates: the
// graph, strip and custom graph windows label their time axis with dates,
// and so do the pictures kesrun draws (the Graph picture tool and a run's
// graph).
#include <gtest/gtest.h>

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "shell/workbench.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/screenshot.h"
#include "tests/support/settings_section.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/custom_show.h"
#include "tools/graphic/tool_entries.h"

namespace {

// Empty until something writes through the address handed to the environment below, so read it in
// test bodies, not in static initialisers.
std::string Dir;

// Months from 1 January 2000, shown as "DD NNN YYYY".
const char *const Dated_settings = "36:DD NNN YYYY\n37:2000\n38:1\n39:1\n40:2\n41:1\n";

// Converts a text model to a .kmf file, then adds the settings section and the calendar lines to
// it. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
Prepared_program dated_model(const std::string &dir) {
    std::string model = dir + "/dated.kmf";
    // Time runs from 0 to 60 months, so the axis ends 60 / 12 = 5 years after the start, on 1
    // January 2005. The year limits in is_date and the last date sought in the pictures depend on
    // this.
    spit(dir + "/dated.kmt", "{UTF-8}\n" + control_text(0, 60, 1, "1") + entry("flow = 2") +
                                 entry("stock = INTEG(flow, 100)"));
    EXPECT_EQ(run_program("kmt2kmf", {dir + "/dated.kmt", model}, dir), 0);
    EXPECT_TRUE(add_settings_section(model));
    // Append mode keeps the converted model and puts the calendar lines after it.
    FILE *f = fopen(model.c_str(), "ab");
    EXPECT_NE(f, nullptr);
    if (f) {
        fputs(Dated_settings, f);
        fclose(f);
    }
    return {model, {{"base", {}}}};
}
// Registered during static initialisation, before the tests run; googletest owns the object, so it
// must not be deleted here.
const auto *Env = ::testing::AddGlobalTestEnvironment(new Program_with_runs("graph-dates", &Dir, dated_model));

bool is_date(const std::string &text) {
    int day = 0, year = 0;
    char month[8] = {};
    // All three fields must convert, so a plain tick number such as "12" fails after the first.
    // The month's spelling is not checked, and %3s keeps it within the buffer.
    return sscanf(text.c_str(), "%2d %3s %4d", &day, month, &year) == 3 && day >= 1 && day <= 31 && year >= 2000 &&
           year <= 2005;
}

// The texts drawn in the band below the window's plot where the x tick
// labels stand.
std::vector<std::string> x_tick_labels(const Display_list &d) {
    std::vector<std::string> out;
    const Axis_scale &x = d.scales[0], &y = d.scales[1];
    // A text counts if its top is less than its own height below the plot: with the plot ending at
    // 300 and text 10 high, tops from 300 to 309. That leaves out lower rows. The 60 pixels at the
    // sides admit labels that overhang the end ticks.
    for (const Draw_item &it : d.items)
        if (it.op == DRAW_TEXT && it.y2 >= y.pixel_to && it.y2 < y.pixel_to + (it.bottom - it.y2) &&
            it.x2 >= x.pixel_from - 60 && it.x1 <= x.pixel_to + 60)
            out.push_back(it.text);
    return out;
}

}  // namespace

TEST(Graph_dates, GraphStripAndCustomGraphWindowsLabelTheirTimeAxisWithDates) {
    close_tool_windows({"Kestro_graphics"});
    ASSERT_EQ(_set_wb_item("stock", 0, 5, 0, nullptr), 1);
    spit(Dir + "/d.kgd", ":GRAPH dated\n:VAR stock\n");
    int set = _read_user_graphs(nullptr, (Dir + "/d.kgd").c_str(), 0, 0);
    ASSERT_GT(set, 0);
    // The custom graph is started by its name, "dated", so the set just read has to be made the
    // model's own first.
    model_header((Block_slot)GV.model)->tool_set_index = (uint8_t)set;
    const struct {
        const char *tool;
        std::function<HWND()> open;
    } cases[] = {
        {"graph", [] { return open_tool_by_button(TOOL_GRAPH, "Kestro_graphics"); }},
        {"strip", [] { return open_tool_by_button(TOOL_STRIP_GRAPH, "Kestro_graphics"); }},
        {"custom", [] {
             // This call gives a status rather than a window, so the window is found by waiting
             // until exactly one exists. That works only because the loop closes the earlier ones
             // before opening.
             if (_do_user_tool((Block_slot)GV.model, "dated", 0) != 1 ||
                 !pump_until([] { return tool_windows_of("Kestro_graphics").size() == 1; }))
                 return (HWND) nullptr;
             return tool_windows_of("Kestro_graphics")[0];
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        close_tool_windows({"Kestro_graphics"});
        HWND window = c.open();
        ASSERT_NE(window, nullptr);
        Tool_instance *t = tool_of_window(window);
        // Both scales must be set before the labels are collected, as x_tick_labels measures
        // against them.
        ASSERT_TRUE(pump_until([&] { return t->tool_byte == 1 && t->drawn.scales[0].set && t->drawn.scales[1].set; }));
        std::vector<std::string> labels = x_tick_labels(t->drawn);
        // Without this an empty list would pass the loop below, and front() would be undefined.
        ASSERT_GE(labels.size(), 3u);
        for (const std::string &l : labels) EXPECT_TRUE(is_date(l)) << l;
        // Time 0 is the start date; front() is the first label drawn, so this also expects drawing
        // to begin at the left end.
        EXPECT_EQ(labels.front(), "01 Jan 2000");
        screenshot((std::string("dates-") + c.tool).c_str());
    }
    close_tool_windows({"Kestro_graphics"});
}

TEST(Graph_dates, KesrunPicturesOfTheModelShowDates) {
    ASSERT_EQ(system("command -v pdftotext >/dev/null 2>&1"), 0);
    const std::string model = Dir + "/dated.kmf";
    // The name is also the file stem: it must match the --pdf argument, since the paths below are
    // built from it. The first picture loads the run "base" prepared by the environment; the
    // second makes its own run.
    struct Picture {
        const char *name;
        std::vector<std::string> args;
    } pictures[] = {
        {"tool", {model, "--tool", "Graph", "stock", "--load", Dir + "/base.kdf", "--pdf", Dir + "/tool.pdf"}},
        {"run", {model, "--out", Dir, "--run", "again", "--graph", "stock", "--pdf", Dir + "/run.pdf"}},
    };
    for (const Picture &p : pictures) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(run_program("kesrun", p.args, Dir), 0);
        const std::string pdf = Dir + "/" + p.name + ".pdf", text = Dir + "/" + p.name + ".txt";
        ASSERT_EQ(system(("pdftotext -layout '" + pdf + "' '" + text + "'").c_str()), 0);
        const std::string shown = slurp(text);
        // The two ends of the time axis, months 0 and 60.
        EXPECT_NE(shown.find("01 Jan 2000"), std::string::npos) << shown;
        EXPECT_NE(shown.find("01 Jan 2005"), std::string::npos) << shown;
    }
}
