// The bar graph, Gantt, strip graph and sensitivity graph buttons of the
// tools window as a user clicks them, on the program's main window under
// the display: each opens its window for the workbench variable over the
// loaded runs, and the window shows what the runs hold; a lookup's strip
// is drawn over its own x points.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/control_panel.h"
#include "dialogs/option_dialogs.h"
#include "dialogs/subscript_panel.h"
#include "shell/main_window.h"
#include "shell/runs_list.h"
#include "shell/workbench.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/bare_app.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/tab_click.h"
#include "tests/support/tool_button.h"
#include "tests/support/print_settings.h"
#include "shell/startup.h"
#include "tools/text/var_names.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/sheet_window.h"
#include "tools/graphic/text_tool_entries.h"
#include "tools/graphic/tool_entries.h"
#include "tools/text/tool_options.h"
#include "tools/graphic/tool_instance.h"
#include "winapi/winapi_objects.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;

std::string model_text() {
    return "{UTF-8}\n" + control_text(0, 60, 1, "1") + "region : north, south, east\n\t~\t\n\t~\t\n\t|\n\n" +
           "machine : m1, m2, m3\n\t~\t\n\t~\t\n\t|\n\n" + entry("growth[region] = 0.01, 0.03, 0.05") +
           entry("Population[region] = INTEG(Population[region] * growth[region], 100)") +
           entry("start[machine] = 5, 20, 40") + entry("on[machine] = PULSE(start[machine], 10)") +
           entry("output = capital * labour * efficiency") + entry("capital = INTEG(investment, 50)") +
           entry("investment = 2") + entry("effect((0,1),(30,0.5),(60,0.2))") +
           entry("labour = 10 + Time * effect(Time)") + entry("efficiency = 0.8") + entry("g = 0.05") +
           entry("x = INTEG(g * x, 100)") + entry("wave = SIN(6.2831853 * Time / 10)");
}

// The model with two runs loaded, "base" and "fast" (faster growth), and a
// sensitivity run "s" of 50 simulations made beside them.
Prepared_program model_and_runs(const std::string &dir) {
    std::string model = dir + "/m.kmf";
    spit(dir + "/m.kmt", model_text());
    EXPECT_EQ(run_program("kmt2kmf", {dir + "/m.kmt", model}, dir), 0);
    spit(dir + "/fast.cin", "g = 0.07\n");
    spit(dir + "/s.ksc", "50,M,3\ng = RANDOM_UNIFORM(0.01, 0.08)\n");
    spit(dir + "/s.lst", "x\n");
    return {model,
            {{"base", {}},
             {"fast", {"--changes", dir + "/fast.cin"}},
             {"s", {"--sensitivity", dir + "/s.ksc", "--save", dir + "/s.lst"}, false}}};
}
const auto *Env = ::testing::AddGlobalTestEnvironment(new Program_with_runs("tools", &Dir, model_and_runs));

void close_all_tools() { close_tool_windows({"Kestro_graphics"}); }

// Clicks the tool's button in the tools window and waits for its drawn
// window; null when none came.
Tool_instance *open_by_button(int tool_type) {
    close_all_tools();
    HWND window = open_tool_by_button(tool_type, "Kestro_graphics");
    Tool_instance *t = window ? tool_of_window(window) : nullptr;
    if (!t || !pump_until([&] { return t->tool_byte == 1; })) return nullptr;
    return t;
}

int count_of(const Display_list &d, Draw_op op, int colour) {
    int n = 0;
    for (const Draw_item &it : d.items) n += it.op == op && it.colour == colour;
    return n;
}

bool has_text(const Display_list &d, const std::string &text) {
    return std::any_of(d.items.begin(), d.items.end(),
                       [&](const Draw_item &it) { return it.op == DRAW_TEXT && it.text == text; });
}

}  // namespace

// Every element selected in the subscript control, as the tools show them.
void select_every_element() { select_every_subscript((Block_slot)GV.model, true); }

TEST(Graph_tool_windows, BarGraphOfTheSubscriptedWorkbenchVariable) {
    select_every_element();
    ASSERT_EQ(_set_wb_item("Population[region]", 0, 18, 0, nullptr), 1);
    Tool_instance *t = open_by_button(TOOL_BAR);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, TOOL_BAR);
    // Three groups of two bars (base, fast), the legend swatch of each run.
    EXPECT_EQ(count_of(t->drawn, DRAW_FILL_RECT, 0), 1 + 3);
    EXPECT_EQ(count_of(t->drawn, DRAW_FILL_RECT, 1), 1 + 3);
    for (const char *label : {"north", "south", "east"}) EXPECT_TRUE(has_text(t->drawn, label)) << label;
    screenshot("tool-bar");
}

TEST(Graph_tool_windows, GanttChartOfTheMachines) {
    select_every_element();
    ASSERT_EQ(_set_wb_item("on[machine]", 0, 11, 0, nullptr), 1);
    Tool_instance *t = open_by_button(TOOL_GANTT);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(count_of(t->drawn, DRAW_FILL_RECT, 0), 1 + 3);  // a bar per machine, each run
    EXPECT_EQ(count_of(t->drawn, DRAW_FILL_RECT, 1), 1 + 3);
    EXPECT_TRUE(has_text(t->drawn, "m2"));
    screenshot("tool-gantt");
}

// Sets the strip tool's choice of variables and of the x axis in its
// record, as its options dialog does.
void set_strip_choice(uint8_t choice, uint8_t x_kind = STRIP_X_TIME) {
    for (Tool_entry &e : workbench_toolset()->entries) {
        if (e.type != TOOL_STRIP_GRAPH) continue;
        Strip_record r = tool_record_of<Strip_record>(TOOL_STRIP_GRAPH, e.options);
        r.var_choice = choice;
        r.x_kind = x_kind;
        e.options.assign((const uint8_t *)&r, (const uint8_t *)&r + sizeof r);
        return;
    }
    ADD_FAILURE() << "no strip tool in the tool set";
}

TEST(Graph_tool_windows, StripGraphsOfAVariableAndItsCauses) {
    ASSERT_EQ(_set_wb_item("output", 0, 6, 0, nullptr), 1);
    set_strip_choice(0);  // the variable with its causes
    Tool_instance *t = open_by_button(TOOL_STRIP_GRAPH);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(count_of(t->drawn, DRAW_FILL_RECT, 12), 3);  // output, capital, labour
    for (const char *name : {"output", "capital", "labour", "efficiency"}) EXPECT_TRUE(has_text(t->drawn, name)) << name;
    EXPECT_TRUE(has_text(t->drawn, "base: 0.8"));  // the constant's value in each run
    screenshot("tool-strip");
}

TEST(Graph_tool_windows, AStripOfALookupDrawsItOverItsOwnXPoints) {
    ASSERT_EQ(_set_wb_item("effect", 0, 6, 0, nullptr), 1);
    set_strip_choice(2);  // the variable alone
    Tool_instance *t = open_by_button(TOOL_STRIP_GRAPH);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(has_text(t->drawn, "-X-"));
    EXPECT_TRUE(has_text(t->drawn, "effect"));
    // The lookup of each run over 0..60: its points, the axis ends 0 and 60.
    int lines = 0;
    for (const Draw_item &it : t->drawn.items) lines += it.op == DRAW_POLYLINE;
    EXPECT_GE(lines, 2);
    EXPECT_TRUE(has_text(t->drawn, "0"));
    EXPECT_TRUE(has_text(t->drawn, "60"));
    screenshot("tool-strip-lookup");
}

// A wave of period 10 over 61 times: its autocorrelation over lags 0 to
// 40 as the strip's x axis; constants and lookups are left out.
TEST(Graph_tool_windows, AStripShowsTheAutocorrelationItsOptionsAskFor) {
    ASSERT_EQ(_set_wb_item("labour", 0, 6, 0, nullptr), 1);
    set_strip_choice(0, STRIP_X_AUTOCORR);  // labour with its causes: a constant, a lookup, Time
    Tool_instance *t = open_by_button(TOOL_STRIP_GRAPH);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(has_text(t->drawn, "labour"));
    EXPECT_FALSE(has_text(t->drawn, "effect"));  // no lookup, no constant
    EXPECT_FALSE(has_text(t->drawn, "base: 0.8"));
    ASSERT_EQ(_set_wb_item("wave", 0, 4, 0, nullptr), 1);
    set_strip_choice(2, STRIP_X_AUTOCORR);
    t = open_by_button(TOOL_STRIP_GRAPH);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(has_text(t->drawn, fsid2str(MSG_STRIP_LAG_X)));
    EXPECT_TRUE(has_text(t->drawn, "0"));
    EXPECT_TRUE(has_text(t->drawn, "40"));  // the largest lag of the options
    screenshot("tool-strip-autocorrelation");
    set_strip_choice(0);
}

TEST(Graph_tool_windows, AStripShowsTheSpectrumOfAWaveOverFrequencies) {
    ASSERT_EQ(_set_wb_item("wave", 0, 4, 0, nullptr), 1);
    set_strip_choice(2, STRIP_X_SPECTRUM);
    Tool_instance *t = open_by_button(TOOL_STRIP_GRAPH);
    ASSERT_NE(t, nullptr);
    const bool labelled = std::any_of(t->drawn.items.begin(), t->drawn.items.end(), [](const Draw_item &it) {
        return it.op == DRAW_TEXT && it.text.rfind(fsid2str(MSG_STRIP_SPECTRUM_X), 0) == 0;
    });
    EXPECT_TRUE(labelled);
    screenshot("tool-strip-spectrum");
    set_strip_choice(0);
}

TEST(Graph_tool_windows, SensitivityGraphOfTheSensitivityRun) {
    auto model = (Block_slot)GV.model;
    ASSERT_EQ(_load_run(model, 1, (Dir + "/s.kdf").c_str(), 1, 0), 1);
    ASSERT_EQ(_set_wb_item("x", 0, 1, 0, nullptr), 1);
    Tool_instance *t = open_by_button(TOOL_SENSITIVITY);
    ASSERT_NE(t, nullptr);
    int lines = 0;
    for (const Draw_item &it : t->drawn.items) lines += it.op == DRAW_POLYLINE;
    EXPECT_GE(lines, 50 + 3);  // every simulation, the base run and the other runs
    screenshot("tool-sensitivity");
    const char *names[] = {"s"};
    _set_runs(model, -1, names, 1);
}

// Two of the three regions chosen in Window > Subscript control: the graph
// and the table of the population show those two regions and no other.
TEST(Graph_tool_windows, TheGraphAndTheTableShowTheElementsSelectedInTheSubscriptControl) {
    close_all_tools();
    close_tool_windows({"Kestro_sheet"});
    KestroSendMessage(main_window(), WM_COMMAND, 567, 0);  // Window > Subscript control
    ASSERT_TRUE(pump_until([] { return Subscript_panel.dialog && Subscript_panel.page; }));
    int region = -1;
    for (size_t i = 0; i < Subscript_panel.table.size(); i++)
        if (std::string(symbol_name((Block_slot)GV.model, Subscript_panel.table[i].range)) == "region") region = (int)i;
    ASSERT_GE(region, 0);
    ASSERT_TRUE(click_tab(KestroGetDlgItem(Subscript_panel.dialog, PANEL_TABS), region));
    ASSERT_TRUE(pump_until([&] { return EV.subscript_choice == region && Subscript_panel.page; }));
    HWND page = Subscript_panel.page;
    KestroSendDlgItemMessage(page, 1476, LB_SETSEL, 0, -1);
    KestroSendDlgItemMessage(page, 1476, LB_SETSEL, 1, 0);  // north
    KestroSendDlgItemMessage(page, 1476, LB_SETSEL, 1, 2);  // east
    KestroSendMessage(page, WM_COMMAND, 1476 | (LBN_SELCHANGE << 16), (LPARAM)KestroGetDlgItem(page, 1476));
    screenshot("subscripts-two-regions");
    subscript_startup(0, -1, -1, -1, -1);

    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    Tool_instance *graph = open_by_button(TOOL_GRAPH);
    ASSERT_NE(graph, nullptr);
    const Graph_part *g = graph_of_window(graph->window);
    ASSERT_NE(g, nullptr);
    std::set<std::string> drawn;
    for (const Graph_line &l : g->lines) drawn.insert(l.var);
    EXPECT_EQ(drawn, (std::set<std::string>{"Population[north]", "Population[east]"}));
    EXPECT_EQ(g->lines.size(), 4u);  // two regions of two runs
    screenshot("graph-two-regions");

    HWND table = open_tool_by_button(TOOL_TABLE, "Kestro_sheet");
    ASSERT_NE(table, nullptr);
    Sheet sheet;
    bool transposed = false;
    ASSERT_TRUE(sheet_window_content(table, &sheet, &transposed));
    std::vector<std::string> labels;
    for (const Sheet_row &r : sheet.rows) labels.push_back(r.label.substr(0, r.label.find('\t')));
    EXPECT_NE(std::find(labels.begin(), labels.end(), "[north]"), labels.end()) << sheet_tab_text(sheet, false);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "[east]"), labels.end());
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "[south]"), labels.end());
    screenshot("table-two-regions");
    close_all_tools();
    close_tool_windows({"Kestro_sheet"});
    select_every_element();
}

// With "All views or windows" chosen in the print options, printing a
// graph window prints every graph window, a page each, into one PDF;
// otherwise the window alone.
TEST(Graph_tool_windows, PrintingAllWindowsGivesEveryGraphWindowAPage) {
    Print_settings no_question;
    close_all_tools();
    ASSERT_EQ(_set_wb_item("x", 0, 1, 0, nullptr), 1);
    HWND first = open_tool_by_button(TOOL_GRAPH, "Kestro_graphics");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(_set_wb_item("capital", 0, 7, 0, nullptr), 1);
    HWND second = open_tool_by_button(TOOL_GRAPH, "Kestro_graphics");
    ASSERT_NE(second, nullptr);
    static std::string Pdf;
    Dialog_hooks saved = dialog_hooks(), hooks = saved;
    hooks.choose_file = [](const File_dialog_request &, File_dialog_answer *answer) {
        answer->paths = {Pdf};
        return true;
    };
    hooks.message_box = [](const char *, const char *, unsigned) { return 1; };
    set_dialog_hooks(hooks);
    const int mode = g_print_mode;
    const struct {
        int mode;
        const char *pages;
    } cases[] = {{PRINT_MODE_ALL_VIEWS, "2"}, {PRINT_MODE_VIEW, "1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        g_print_mode = c.mode;
        Pdf = Dir + "/graphs" + std::to_string(c.mode) + ".pdf";
        ASSERT_EQ(KestroSendMessage(first, WM_COMMAND, TOOL_CMD_PRINT, 0), 1);
        EXPECT_EQ(pdf_field(Pdf, "Pages"), c.pages);
        const std::string text = command_output("pdftotext '" + Pdf + "' -");
        // The second graph's variable shows only when every window prints.
        EXPECT_EQ(text.find("capital") != std::string::npos, c.mode == PRINT_MODE_ALL_VIEWS) << text;
    }
    g_print_mode = mode;
    set_dialog_hooks(saved);
    close_all_tools();
}

