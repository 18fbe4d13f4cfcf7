// The tools' options as a user sets them: a right-click on the Stats or
// Table button opens its options dialog; the choice made there is kept
// with the tool and the next click of the button opens the tool in that
// mode (Stats over time, across a sensitivity run's simulations, across a
// variable's elements; the Table's array view; the bar graph's histogram
// of the elements). Also the bar graph's
// window at its size in the main window's work area.
#include <gtest/gtest.h>

#include <wx/timer.h>
#include <wx/uiaction.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/tool_option_fields.h"
#include "dialogs/control_panel.h"
#include "dialogs/time_axis.h"
#include "dialogs/tool_options_dialog.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/runs_list.h"
#include "shell/startup.h"
#include "shell/workbench.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/screenshot.h"
#include "tools/graphic/graph.h"
#include "tools/graphic/graph_tool_options.h"
#include "tools/graphic/sheet_window.h"
#include "tools/graphic/text_tool_entries.h"
#include "tools/graphic/text_window.h"
#include "tools/graphic/tool_entries.h"
#include "tools/text/tool_options.h"
#include "tools/text/var_names.h"

namespace {

std::string Dir;

std::string model_text() {
    return "{UTF-8}\n" + control_text(0, 20, 1, "1") + "region : north, south, east\n\t~\t\n\t~\t\n\t|\n\n" +
           "age : young, old\n\t~\t\n\t~\t\n\t|\n\n" + entry("growth[region] = 0.01, 0.03, 0.05") +
           entry("Population[region] = INTEG(Population[region] * growth[region], 100)") +
           entry("people[region, age] = Population[region] * 0.5") + entry("quarters = TIME BASE(1990, 4)");
}

// The model with the runs "base" and "fast" loaded, and a sensitivity run
// "s" of 20 simulations made beside them.
Prepared_program model_and_runs(const std::string &dir) {
    std::string model = dir + "/m.kmf";
    spit(dir + "/m.kmt", model_text());
    EXPECT_EQ(run_program("kmt2kmf", {dir + "/m.kmt", model}, dir), 0);
    spit(dir + "/fast.cin", "growth[north] = 0.02\n");
    spit(dir + "/s.ksc", "20,M,3\ngrowth[north] = RANDOM_UNIFORM(0.01, 0.08)\n");
    spit(dir + "/s.lst", "Population\n");
    return {model,
            {{"base", {}},
             {"fast", {"--changes", dir + "/fast.cin"}},
             {"s", {"--sensitivity", dir + "/s.ksc", "--save", dir + "/s.lst"}, false}}};
}
const auto *Env = ::testing::AddGlobalTestEnvironment(new Program_with_runs("tool-options", &Dir, model_and_runs));

void close_all_tools() { close_tool_windows({"Kestro_sheet", "Kestro_graphics"}); }

// Right-clicks the tool's button and, once its options dialog shows, lets
// choose set its fields, takes a picture and presses OK. False when the
// dialog did not come and go.
bool set_options_by_right_click(int type, const char *shot, const std::function<void(HWND)> &choose) {
    std::vector<HWND> tools = children_of_class(container_window(), "Kestro_tools");
    POINT button{};
    int row = 0;
    if (tools.size() != 1 || !tool_button_point(type, &button, &row) || !show_tools_row(tools[0], row)) return false;
    int shown_ticks = 0, ticks = 0;
    bool pressed = false;
    // One timer for the whole program, never destroyed while its events
    // may still be on their way; each use gives it its steps.
    static std::function<void()> Tick;
    static wxTimer *Timer = [] {
        auto *t = new wxTimer;
        t->Bind(wxEVT_TIMER, [](wxTimerEvent &) {
            if (Tick) Tick();
        });
        return t;
    }();
    Tick = [&] {
        HWND d = tool_options_dialog_window();
        if (++ticks > 400) {
            if (d) KestroEndDialog(d, 0);
            Timer->Stop();
            return;
        }
        if (!d || !KestroIsWindowVisible(d) || pressed || ++shown_ticks < 4) return;
        choose(d);
        screenshot(shot, 0);
        KestroPostMessage(d, WM_COMMAND, (WPARAM)IDOK, (LPARAM)KestroGetDlgItem(d, IDOK));
        pressed = true;
    };
    Timer->Start(100);
    POINT p = button;
    KestroClientToScreen(tools[0], &p);
    wxUIActionSimulator sim;
    // A click the display drops (as it can while the window manager
    // settles) is tried again, as a user would.
    bool came = false;
    for (int tries = 0; tries < 3 && !came; tries++) {
        if (!pointer_moved_to(wxPoint(p.x, p.y))) continue;
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
        came = pump_until([&] { return pressed || tool_options_dialog_window(); }, 3000);
    }
    bool done = came && pump_until([&] { return pressed && !tool_options_dialog_window(); }, 20000);
    Timer->Stop();
    Tick = nullptr;
    return done;
}

void choose(HWND dialog, int list, int index) { KestroSendDlgItemMessage(dialog, list, CB_SETCURSEL, (WPARAM)index, 0); }

// The workbench set's entry of the type.
const Tool_entry *entry_of(int type) {
    for (const Tool_entry &e : workbench_toolset()->entries)
        if (e.type == type) return &e;
    return nullptr;
}

// A text window's lines, each ended by a line end.
std::string text_window_text(HWND window) {
    Shown_lines *lines = text_window_lines(window);
    std::string out;
    if (lines)
        for (const std::string &line : lines->lines(0, lines->count())) out += line + "\n";
    return out;
}

// The window's rows as text, one line per row: label and cells.
std::string sheet_text(HWND window) {
    Sheet sheet;
    bool transposed = false;
    if (!sheet_window_content(window, &sheet, &transposed)) return "";
    return sheet_tab_text(sheet, false);
}

TEST(Tool_option_windows, StatsOpensInTheModeChosenInItsOptionsDialog) {
    auto model = (Block_slot)GV.model;
    select_every_subscript((Block_slot)GV.model, true);  // every element shows
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    // A message would wait for a click: none is expected.
    const int auto_answer = GGV.auto_answer;
    GGV.auto_answer = 1;
    const int boxes = GV.msg_count[6] + GV.msg_count[7] + GV.msg_count[8];
    struct Case {
        int mode;
        const char *heading;  // what the heading says of the mode
        const char *row;      // a row of the statistics
        const char *shot;
    } cases[] = {
        // Over the time axis: 21 values of each element.
        {0, " from ", "[north]\t21\t", "stats-over-time"},
        // Across the 20 simulations of the sensitivity run, loaded first.
        {1, "across simulations at ", "[north]\t20\t", "stats-across-simulations"},
        // Across the three elements of the variable, one row a run.
        {2, "across elements at ", "Population[region]\t3\t", "stats-across-elements"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        close_all_tools();
        if (c.mode == 1) { ASSERT_EQ(_load_run(model, 1, (Dir + "/s.kdf").c_str(), 1, 0), 1); }
        ASSERT_TRUE(set_options_by_right_click(TOOL_STATS, (std::string(c.shot) + "-dialog").c_str(),
                                               [&](HWND d) { choose(d, TOPT_MODE, c.mode); }));
        const Tool_entry *e = entry_of(TOOL_STATS);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(stats_options_of(e->options).stats_mode, c.mode);
        HWND stats = open_tool_by_button(TOOL_STATS, "Kestro_sheet");
        ASSERT_NE(stats, nullptr);
        std::string text = sheet_text(stats);
        EXPECT_NE(text.find(c.heading), std::string::npos) << text;
        EXPECT_NE(text.find(c.row), std::string::npos) << text;
        screenshot(c.shot);
        if (c.mode == 1) {
            const char *names[] = {"s"};
            _set_runs(model, -1, names, 1);
        }
    }
    GGV.auto_answer = auto_answer;
    EXPECT_EQ(GV.msg_count[6] + GV.msg_count[7] + GV.msg_count[8], boxes);
    close_all_tools();
}

TEST(Tool_option_windows, TheTablesArrayViewLaysAVariableOutBySubscripts) {
    close_all_tools();
    select_every_subscript((Block_slot)GV.model, true);  // every element shows
    ASSERT_EQ(_set_wb_item("people", 0, 10, 0, nullptr), 1);
    ASSERT_TRUE(set_options_by_right_click(TOOL_TABLE, "table-array-dialog", [&](HWND d) {
        choose(d, TOPT_VIEW, 1);  // the array at one time
        choose(d, TOPT_TIME, 3);  // the time given
        vwx_set_dlg_item_text(d, TOPT_GIVEN_TIME, "10");
    }));
    Table_options o = table_options_of(entry_of(TOOL_TABLE)->options);
    EXPECT_EQ(o.array_view, 1);
    EXPECT_EQ(o.time_choice, 3);
    EXPECT_FLOAT_EQ(o.given_time, 10);
    HWND table = open_tool_by_button(TOOL_TABLE, "Kestro_sheet");
    ASSERT_NE(table, nullptr);
    std::string text = sheet_text(table);
    // A heading of the ranges with the ages across, a row a region.
    EXPECT_NE(text.find("\npeople[region,age]\tyoung\told"), std::string::npos) << text;
    EXPECT_NE(text.find("\nnorth\t"), std::string::npos) << text;
    EXPECT_NE(text.find("at time 10 "), std::string::npos) << text;
    screenshot("table-array-view");
    // Back to values over time for the tests after.
    ASSERT_TRUE(set_options_by_right_click(TOOL_TABLE, "table-plain-dialog", [&](HWND d) { choose(d, TOPT_VIEW, 0); }));
    EXPECT_EQ(table_options_of(entry_of(TOOL_TABLE)->options).array_view, 0);
    close_all_tools();
}

TEST(Tool_option_windows, TheTablesChangingLevelsBoxListsOnlyTheLevelsThatChange) {
    close_all_tools();
    select_every_subscript((Block_slot)GV.model, true);
    ASSERT_EQ(_set_wb_item("growth", 0, 10, 0, nullptr), 1);
    ASSERT_TRUE(set_options_by_right_click(TOOL_TABLE, "table-changing-dialog", [&](HWND d) {
        KestroCheckDlgButton(d, TOPT_CHANGING, 1);
        vwx_set_dlg_item_text(d, TOPT_CHANGE_FROM, "2");
        vwx_set_dlg_item_text(d, TOPT_CHANGE_TO, "15");
    }));
    Table_options o = table_options_of(entry_of(TOOL_TABLE)->options);
    EXPECT_EQ(o.changing_only, 1);
    EXPECT_FLOAT_EQ(o.start_time, 2);
    EXPECT_FLOAT_EQ(o.end_time, 15);
    HWND table = open_tool_by_button(TOOL_TABLE, "Kestro_sheet");
    ASSERT_NE(table, nullptr);
    std::string text = sheet_text(table);
    // The growing levels in place of the workbench variable and its causes.
    for (const char *level : {"\nPopulation[north]\t", "\nPopulation[south]\t", "\nPopulation[east]\t"})
        EXPECT_NE(text.find(level), std::string::npos) << level << "\n" << text;
    EXPECT_EQ(text.find("\ngrowth"), std::string::npos) << text;
    EXPECT_EQ(text.find("\npeople"), std::string::npos) << text;
    EXPECT_NE(text.find("Levels that change between 2 and 15"), std::string::npos) << text;
    screenshot("table-changing-levels");
    // The box cleared again: the variable's own rows come back.
    ASSERT_TRUE(set_options_by_right_click(TOOL_TABLE, "table-changing-cleared",
                                           [&](HWND d) { KestroCheckDlgButton(d, TOPT_CHANGING, 0); }));
    EXPECT_EQ(table_options_of(entry_of(TOOL_TABLE)->options).changing_only, 0);
    close_all_tools();
    table = open_tool_by_button(TOOL_TABLE, "Kestro_sheet");
    ASSERT_NE(table, nullptr);
    EXPECT_NE(sheet_text(table).find("\ngrowth[region]\t\n[north]\t0.01"), std::string::npos) << sheet_text(table);
    close_all_tools();
}

// The Table's options dialog also holds the kinds of variables listed, the
// cause switches, the column widths and the font; the Table and the Graph
// then show their times in the time base chosen on the time axis.
TEST(Tool_option_windows, TheTablesKindsWidthsAndTimeBaseComeFromItsDialogAndTheTimeAxis) {
    close_all_tools();
    select_every_subscript((Block_slot)GV.model, true);
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    const std::vector<uint8_t> before = entry_of(TOOL_TABLE)->options;
    std::string font_button;
    ASSERT_TRUE(set_options_by_right_click(TOOL_TABLE, "table-kinds-dialog", [&](HWND d) {
        choose(d, TOPT_VARIABLES, 1);               // with its causes
        KestroCheckDlgButton(d, SOPT_KIND1 + 4, 0);  // no constants
        vwx_set_dlg_item_text(d, SOPT_LABEL_WIDTH, "40");
        vwx_set_dlg_item_text(d, SOPT_VALUE_WIDTH, "9");
        font_button = dlg_text(d, SOPT_FONT);
    }));
    EXPECT_EQ(font_button.rfind("Font - ", 0), 0u) << font_button;
    Table_record r = tool_record_of<Table_record>(TOOL_TABLE, entry_of(TOOL_TABLE)->options);
    EXPECT_EQ(r.var_filter[4], 0);
    EXPECT_EQ(r.var_filter[0], 1);
    EXPECT_EQ(r.first_col_width, 40);
    EXPECT_EQ(r.col_width, 9);
    EXPECT_EQ(r.selection, 0);

    auto model = (Block_slot)GV.model;
    std::string name = "quarters";
    ASSERT_TRUE(set_model_time_base(model, _hfind(model, &name[0])));
    HWND table = open_tool_by_button(TOOL_TABLE, "Kestro_sheet");
    ASSERT_NE(table, nullptr);
    std::string text = sheet_text(table);
    EXPECT_EQ(text.rfind("quarters\t1990\t1994\t1998\t", 0), 0u) << text;
    EXPECT_NE(text.find("\nPopulation[region]\t"), std::string::npos) << text;
    EXPECT_EQ(text.find("\ngrowth"), std::string::npos) << text;  // a constant, left out
    screenshot("table-time-base");
    // The graph too: its lines over the time base, titled with its name.
    HWND graph = open_tool_by_button(TOOL_GRAPH, "Kestro_graphics");
    ASSERT_NE(graph, nullptr);
    Tool_instance *g = tool_of_window(graph);
    ASSERT_TRUE(pump_until([&] { return g->tool_byte == 1; }));
    bool titled = false, from_1990 = false;
    for (const Draw_item &it : g->drawn.items) {
        if (it.op != DRAW_TEXT) continue;
        titled = titled || it.text == "quarters";
        std::string digits;
        for (char c : it.text)
            if (c != ',') digits += c;
        from_1990 = from_1990 || digits == "1990";
    }
    EXPECT_TRUE(titled);
    EXPECT_TRUE(from_1990);
    screenshot("graph-time-base");
    close_all_tools();
    ASSERT_TRUE(set_model_time_base(model, 0));
    for (Tool_entry &e : workbench_toolset()->entries)
        if (e.type == TOOL_TABLE) e.options = before;
}

TEST(Tool_option_windows, AValueThatIsNotANumberKeepsTheDialogOpen) {
    std::vector<uint8_t> before = entry_of(TOOL_TABLE)->options;
    // The refusal is counted, not shown as a box.
    const int auto_answer = GGV.auto_answer;
    GGV.auto_answer = 1;
    const int warnings = GV.msg_count[7];
    bool kept_open = false;
    // The first OK is refused (a lag of "many"); the second, after the lag
    // is mended, is taken.
    ASSERT_TRUE(set_options_by_right_click(TOOL_TABLE, "table-refused", [&](HWND d) {
        vwx_set_dlg_item_text(d, TOPT_MAX_LAG, "many");
        KestroSendMessage(d, WM_COMMAND, (WPARAM)IDOK, 0);
        kept_open = tool_options_dialog_window() != nullptr;
        vwx_set_dlg_item_text(d, TOPT_MAX_LAG, "12");
    }));
    GGV.auto_answer = auto_answer;
    EXPECT_TRUE(kept_open);
    EXPECT_EQ(GV.msg_count[7], warnings + 1);
    Table_options o = table_options_of(entry_of(TOOL_TABLE)->options);
    EXPECT_FLOAT_EQ(o.max_lag, 12);
    EXPECT_NE(entry_of(TOOL_TABLE)->options, before);
}

TEST(Tool_option_windows, TheBarGraphOpensAsItsOptionsDialogSays) {
    close_all_tools();
    select_every_subscript((Block_slot)GV.model, true);  // every element shows
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    const int auto_answer = GGV.auto_answer;
    GGV.auto_answer = 1;
    const int refused = GV.msg_count[7];
    // A histogram of the elements in four bins, bars to the right; the
    // first OK is refused for a single bin.
    ASSERT_TRUE(set_options_by_right_click(TOOL_BAR, "bar-options-dialog", [&](HWND d) {
        choose(d, GOPT_LIST2, 3);
        KestroCheckDlgButton(d, GOPT_CHECK1, 1);
        vwx_set_dlg_item_text(d, GOPT_NUM2, "1");
        KestroSendMessage(d, WM_COMMAND, IDOK, 0);
        vwx_set_dlg_item_text(d, GOPT_NUM2, "4");
    }));
    GGV.auto_answer = auto_answer;
    EXPECT_EQ(GV.msg_count[7], refused + 1);
    Bar_options o = bar_options_of(&entry_of(TOOL_BAR)->options);
    EXPECT_EQ(o.histogram, 3);
    EXPECT_TRUE(o.horizontal);
    EXPECT_EQ(o.bins, 4);
    HWND bar = open_tool_by_button(TOOL_BAR, "Kestro_graphics");
    ASSERT_NE(bar, nullptr);
    Tool_instance *t = tool_of_window(bar);
    ASSERT_NE(t, nullptr);
    const Bar_part &b = ((Bar_tool *)t->part)->bars;
    EXPECT_EQ(b.histogram, 3);
    EXPECT_TRUE(b.horizontal);
    // Four bins (no value outside the range), each run's three elements counted once.
    EXPECT_EQ(b.n_bars, 4);
    EXPECT_NE(b.title.find("subscript histogram"), std::string::npos) << b.title;
    ASSERT_TRUE(pump_until([&] { return t->tool_byte == 1; }));
    screenshot("bar-histogram-of-elements");
    // Back to the plain bars for the tests after.
    ASSERT_TRUE(set_options_by_right_click(TOOL_BAR, "bar-plain-dialog", [&](HWND d) {
        choose(d, GOPT_LIST2, 0);
        KestroCheckDlgButton(d, GOPT_CHECK1, 0);
    }));
    EXPECT_EQ(bar_options_of(&entry_of(TOOL_BAR)->options).histogram, 0);
    close_all_tools();
}

// Each graph tool's dialog shows every field of its record and OK with
// nothing changed keeps the record as it was: a field the template lacks
// would read back empty and be refused.
TEST(Tool_option_windows, EveryGraphToolsDialogOpensFromItsButtonAndKeepsWhatItShows) {
    const int auto_answer = GGV.auto_answer;
    GGV.auto_answer = 1;
    const int refused = GV.msg_count[7];
    const struct {
        int type;
        const char *shot;
    } tools[] = {{TOOL_STRIP_GRAPH, "strip-options-dialog"},
                 {TOOL_GANTT, "gantt-options-dialog"},
                 {TOOL_SENSITIVITY, "sensitivity-options-dialog"},
                 {TOOL_TREE_DIAGRAM, "tree-options-dialog"},
                 {TOOL_OUTLINE, "outline-options-dialog"},
                 {TOOL_RUNS_COMPARE, "runs-compare-options-dialog"},
                 {TOOL_GRAPH, "graph-options-dialog"}};
    for (const auto &tool : tools) {
        SCOPED_TRACE(tool.shot);
        ASSERT_NE(entry_of(tool.type), nullptr);
        const std::vector<uint8_t> before = entry_of(tool.type)->options;
        ASSERT_TRUE(set_options_by_right_click(tool.type, tool.shot, [](HWND) {}));
        EXPECT_EQ(entry_of(tool.type)->options, before);
    }
    GGV.auto_answer = auto_answer;
    EXPECT_EQ(GV.msg_count[7], refused);
}

// The graph, the outline and the runs compare open as their options
// dialogs say: a stacked graph without its legend at the small size, the
// outline of the uses one level deep, the comparison of the levels alone.
TEST(Tool_option_windows, TheGraphOutlineAndRunsCompareOpenAsTheirOptionsDialogsSay) {
    close_all_tools();
    select_every_subscript((Block_slot)GV.model, true);  // every element shows
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    const int auto_answer = GGV.auto_answer;
    GGV.auto_answer = 1;
    const int boxes = GV.msg_count[6] + GV.msg_count[7] + GV.msg_count[8];
    Tool_set *set = workbench_toolset();
    const Tool_set kept = *set;

    // The graph: medium by default, then small; plain lines, then stacked
    // (the workbench variable is a whole range: a line for each element).
    HWND plain = open_tool_by_button(TOOL_GRAPH, "Kestro_graphics");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(graph_of_window(plain), nullptr);
    EXPECT_EQ(graph_of_window(plain)->line_mode, 0);
    // A line for each element of the range and each run, all with values.
    const std::vector<Graph_line> plain_lines = graph_of_window(plain)->lines;
    ASSERT_EQ(plain_lines.size(), 6u);
    float total = 0;
    for (const Graph_line &l : plain_lines) {
        ASSERT_EQ(l.values.size(), 21u) << l.title;
        total += l.values.back();
    }
    RECT medium{};
    KestroGetClientRect(plain, &medium);
    close_all_tools();
    ASSERT_TRUE(set_options_by_right_click(TOOL_GRAPH, "graph-stacked-dialog", [](HWND d) {
        choose(d, GOPT_LIST1, 1);
        choose(d, GOPT_LIST2, 2);
        KestroCheckDlgButton(d, GOPT_CHECK4, 1);
    }));
    HWND stacked = open_tool_by_button(TOOL_GRAPH, "Kestro_graphics");
    ASSERT_NE(stacked, nullptr);
    const Graph_part *g = graph_of_window(stacked);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->line_mode, 2);
    EXPECT_EQ(g->layout_flags & 1, 1);
    // Stacked: the last line ends at the sum of all.
    ASSERT_EQ(g->lines.size(), 6u);
    ASSERT_FALSE(g->lines.back().values.empty());
    EXPECT_NEAR(g->lines.back().values.back(), total, total * 1e-5);
    RECT small{};
    KestroGetClientRect(stacked, &small);
    EXPECT_LT(small.right, medium.right);
    screenshot("graph-stacked-small");
    close_all_tools();

    // The outline: causes two levels deep by default, then uses one level deep.
    HWND causes = open_tool_by_button(TOOL_OUTLINE, "Kestro_text");
    ASSERT_NE(causes, nullptr);
    std::string text = text_window_text(causes);
    EXPECT_NE(text.find("growth"), std::string::npos) << text;
    close_tool_windows({"Kestro_text"});
    ASSERT_TRUE(set_options_by_right_click(TOOL_OUTLINE, "outline-uses-dialog", [](HWND d) {
        choose(d, GOPT_LIST1, 1);
        vwx_set_dlg_item_text(d, GOPT_NUM1, "1");
    }));
    HWND uses = open_tool_by_button(TOOL_OUTLINE, "Kestro_text");
    ASSERT_NE(uses, nullptr);
    text = text_window_text(uses);
    EXPECT_NE(text.find("people"), std::string::npos) << text;
    EXPECT_EQ(text.find("growth"), std::string::npos) << text;
    screenshot("outline-of-uses");
    close_tool_windows({"Kestro_text"});

    // The runs compare: constants and lookups by default, then the levels alone.
    HWND constants = open_tool_by_button(TOOL_RUNS_COMPARE, "Kestro_graphics");
    ASSERT_NE(constants, nullptr);
    text = comprun_window_text(constants);
    EXPECT_NE(text.find("growth"), std::string::npos) << text;
    EXPECT_EQ(text.find("Population"), std::string::npos) << text;
    close_all_tools();
    ASSERT_TRUE(set_options_by_right_click(TOOL_RUNS_COMPARE, "runs-compare-levels-dialog", [](HWND d) {
        KestroCheckDlgButton(d, GOPT_CHECK1, 0);
        KestroCheckDlgButton(d, GOPT_CHECK2, 0);
        KestroCheckDlgButton(d, GOPT_CHECK5, 1);
    }));
    HWND levels = open_tool_by_button(TOOL_RUNS_COMPARE, "Kestro_graphics");
    ASSERT_NE(levels, nullptr);
    text = comprun_window_text(levels);
    EXPECT_NE(text.find("Population"), std::string::npos) << text;
    EXPECT_EQ(text.find("growth"), std::string::npos) << text;
    screenshot("runs-compare-levels");
    close_all_tools();

    // The tool set as it was, its first row on show, for the tests after.
    *set = kept;
    std::vector<HWND> tools = children_of_class(container_window(), "Kestro_tools");
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_TRUE(show_tools_row(tools[0], 0));
    GGV.auto_answer = auto_answer;
    EXPECT_EQ(GV.msg_count[6] + GV.msg_count[7] + GV.msg_count[8], boxes);
}

// The graphics window of the tool alone on the screen, for Population.
HWND open_alone_for_population(int type) {
    close_all_tools();
    select_every_subscript((Block_slot)GV.model, true);  // every element shows
    if (_set_wb_item("Population", 0, 10, 0, nullptr) != 1) return nullptr;
    return open_tool_by_button(type, "Kestro_graphics");
}

TEST(Tool_option_windows, TheBarGraphWindowShowsItsTitleWithinTheWorkArea) {
    HWND bar = open_alone_for_population(TOOL_BAR);
    ASSERT_NE(bar, nullptr);
    HWND wrapper = KestroGetParent(bar);
    RECT outer{}, area{};
    ASSERT_TRUE(KestroGetWindowRect(wrapper, &outer));
    HWND container = container_window();
    ASSERT_TRUE(KestroGetClientRect(container, &area));
    POINT corner{0, 0};
    KestroClientToScreen(container, &corner);
    // Wide enough for its title and legend, and inside the work area.
    EXPECT_GE(outer.right - outer.left, 300) << outer.right - outer.left;
    EXPECT_LE(outer.bottom, corner.y + area.bottom);
    EXPECT_LE(outer.right, corner.x + area.right);
    ASSERT_TRUE(pump_until([&] { return tool_of_window(bar) && tool_of_window(bar)->tool_byte == 1; }));
    screenshot("bar-graph-size");
    close_all_tools();
}

TEST(Tool_option_windows, TheStripGraphWindowOpensAtTheGraphsSizeWithItsTitleWhole) {
    HWND strip = open_alone_for_population(TOOL_STRIP_GRAPH);
    ASSERT_NE(strip, nullptr);
    HWND wrapper = KestroGetParent(strip);
    RECT client{};
    ASSERT_TRUE(KestroGetClientRect(strip, &client));
    int room_w = 0, room_h = 0;
    tool_room(&room_w, &room_h);
    int graph_w = 0, graph_h = 0;
    set_graph_size(-1, 0, 0, false, 0, 0, &graph_w, &graph_h);
    // As large as a graph opens, unless the work area is smaller.
    EXPECT_GE(client.right, std::min(graph_w, room_w));
    EXPECT_GE(client.bottom, std::min(graph_h, room_h));
    // The strip shows the whole title after its buttons.
    Tool_instance *t = tool_of_window(strip);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->title, "Population[region]: Strip Graph");
    EXPECT_EQ(toolwrap_shown_title(wrapper), t->title);
    ASSERT_TRUE(pump_until([&] { return tool_of_window(strip) && tool_of_window(strip)->tool_byte == 1; }));
    screenshot("strip-graph-size");
    close_all_tools();
}

}  // namespace
