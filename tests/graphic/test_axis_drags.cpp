// Ranges a user drags across a graph window's x axis with Shift, given
// through the X server: over a time base ("quarters", chosen on the control
// panel's time page) the graph, strip, Gantt, sensitivity and custom graph
// windows set the model's time axis in Time, and the time page shows it;
// over a subscript range (a bar graph of too many elements, shown as a
// graph of its elements) the elements there are selected and the
// subscript panel shows them. A custom graph over quarters spans the time
// axis in quarters.
#include <gtest/gtest.h>
#include <wx/notebook.h>

#include <math.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/common/item_texts.h"
#include "dialogs/control_panel.h"
#include "dialogs/subscript_panel.h"
#include "dialogs/time_axis.h"
#include "runtime/globals.h"
#include "shell/runs_list.h"
#include "shell/workbench.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/screenshot.h"
#include "tests/support/tab_click.h"
#include "tests/support/xdotool.h"
#include "tools/graphic/axis_drag.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/custom_show.h"
#include "tools/graphic/tool_entries.h"
#include "tools/text/var_names.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;
constexpr int ELEMENTS = 120;  // too many bars to lay out legibly

std::string model_text() {
    std::string region = "region : ";
    for (int i = 1; i <= ELEMENTS; i++) {
        char name[8];
        snprintf(name, sizeof name, "p%03d", i);
        region += std::string(i > 1 ? ", " : "") + name;
    }
    return "{UTF-8}\n" + control_text(0, 20, 1, "1") + region + "\n\t~\t\n\t~\t\n\t|\n\n" +
           entry("growth = 0.03") + entry("Population = INTEG(Population * growth, 100)") +
           entry("level[region] = Population") + entry("quarters = TIME BASE(1990, 4)");
}

// The model with a sensitivity run "s" loaded first (the sensitivity graph
// takes the first run) and a run "base" after it.
Prepared_program model_and_runs(const std::string &dir) {
    std::string model = dir + "/m.kmf";
    spit(dir + "/m.kmt", model_text());
    EXPECT_EQ(run_program("kmt2kmf", {dir + "/m.kmt", model}, dir), 0);
    spit(dir + "/s.ksc", "12,M,3\ngrowth = RANDOM_UNIFORM(0.01, 0.08)\n");
    spit(dir + "/s.lst", "Population\nlevel\n");
    return {model, {{"s", {"--sensitivity", dir + "/s.ksc", "--save", dir + "/s.lst"}}, {"base", {}}}};
}
const auto *Env = ::testing::AddGlobalTestEnvironment(new Program_with_runs("axis-drags", &Dir, model_and_runs));

Block_slot model() { return (Block_slot)GV.model; }

void close_all_tools() { close_tool_windows({"Kestro_graphics"}); }

uint32_t symbol(const char *name) {
    std::string text = name;
    return _hfind(model(), &text[0]);
}

// The time axis shown over the whole run, in Time.
void whole_time_axis() {
    Time_axis a = model_time_axis(model());
    a.axis_start = 0;
    a.axis_end = a.axis_current = 20;
    store_time_axis(model(), a);
}

// The control panel on its time page with quarters chosen, as a user
// chooses it there.
bool quarters_chosen_on_the_time_page() {
    control_startup(1, 900, 60, 640, 420);
    if (!Panel.dialog || !click_tab(KestroGetDlgItem(Panel.dialog, PANEL_TABS), 1) ||
        !pump_until([] { return Panel.subdialog == PAGE_TIME_AXIS && Panel.page; }))
        return false;
    const int count = (int)KestroSendDlgItemMessage(Panel.page, 740, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++)
        if (combo_item_text(Panel.page, 740, i) == "quarters") KestroSendDlgItemMessage(Panel.page, 740, CB_SETCURSEL, i, 0);
    KestroSendMessage(Panel.page, WM_COMMAND, (WPARAM)(740 | (CBN_SELCHANGE << 16)), (LPARAM)KestroGetDlgItem(Panel.page, 740));
    uint32_t chosen = 0;
    model_time_basis(model(), &chosen);
    return chosen == symbol("quarters");
}

// The window's drawing once painted, with its x axis recorded.
const Display_list *painted(HWND window) {
    Tool_instance *t = tool_of_window(window);
    if (!t || !pump_until([&] { return t->tool_byte == 1 && t->drawn.scales[0].set; })) return nullptr;
    return &t->drawn;
}

// Shift-drags across the middle half of the window's x axis (from a
// quarter of it to three quarters, halfway down the plot when the y axis
// is known, else halfway down the window) until done() holds; its answer.
bool shift_drag_middle_half(HWND window, const Display_list &d, const std::function<bool()> &done) {
    const Axis_scale &x = d.scales[0], &y = d.scales[1];
    const int w = x.pixel_to - x.pixel_from, row = y.set ? (y.pixel_from + y.pixel_to) / 2 : d.height / 2;
    return drag_with_key(window, "shift", x.pixel_from + w / 4, row, x.pixel_from + 3 * w / 4, row, done);
}

struct Time_base_case {
    const char *tool;
    std::function<HWND()> open;
};

}  // namespace

TEST(Axis_drags, AcrossATimeBaseEveryGraphWindowSetsTheTimeAxisAndTheTimePageShowsIt) {
    ASSERT_TRUE(xdotool_present());
    close_all_tools();
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    ASSERT_TRUE(quarters_chosen_on_the_time_page());
    // A custom graph over quarters, from the model's set of custom graphs.
    spit(Dir + "/q.kgd", ":GRAPH quarterly\n:X-AXIS quarters\n:VAR Population\n");
    int set = _read_user_graphs(nullptr, (Dir + "/q.kgd").c_str(), 0, 0);
    ASSERT_GT(set, 0);
    model_header(model())->tool_set_index = (uint8_t)set;
    const Time_base_case cases[] = {
        {"graph", [] { return open_tool_by_button(TOOL_GRAPH, "Kestro_graphics"); }},
        {"strip", [] { return open_tool_by_button(TOOL_STRIP_GRAPH, "Kestro_graphics"); }},
        {"gantt", [] { return open_tool_by_button(TOOL_GANTT, "Kestro_graphics"); }},
        {"sensitivity", [] { return open_tool_by_button(TOOL_SENSITIVITY, "Kestro_graphics"); }},
        {"custom", [] {
             size_t before = tool_windows_of("Kestro_graphics").size();
             if (_do_user_tool(model(), "quarterly", 0) != 1 ||
                 !pump_until([&] { return tool_windows_of("Kestro_graphics").size() == before + 1; }))
                 return (HWND) nullptr;
             return tool_windows_of("Kestro_graphics").back();
         }},
    };
    const Time_basis quarters = time_basis_of(model(), symbol("quarters"));
    for (const Time_base_case &c : cases) {
        SCOPED_TRACE(c.tool);
        close_all_tools();
        whole_time_axis();
        _show_globals(0);
        HWND window = c.open();
        ASSERT_NE(window, nullptr);
        const Display_list *d = painted(window);
        ASSERT_NE(d, nullptr);
        // The x axis runs over the time base: Time 0 to 20 is quarters 1990 to 2070.
        EXPECT_EQ(d->x_word, "quarters");
        EXPECT_NEAR(d->scales[0].value_from, 1990, 1e-3);
        EXPECT_NEAR(d->scales[0].value_to, 2070, 1e-3);
        const std::string start_before = dlg_text(Panel.page, AXIS_START_EDIT);
        // The middle half of Time 0..20, give or take two pixels.
        Model_runs *runs = model_runs(model());
        const double pixel = 20.0 / (d->scales[0].pixel_to - d->scales[0].pixel_from);
        ASSERT_TRUE(shift_drag_middle_half(window, *d, [&] { return fabs(runs->axis_start - 5) < 2 * pixel; }))
            << runs->axis_start;
        EXPECT_NEAR(runs->axis_end, 15, 2 * pixel);
        // The time page shows the new start and end in quarters.
        EXPECT_NE(dlg_text(Panel.page, AXIS_START_EDIT), start_before);
        EXPECT_EQ(dlg_text(Panel.page, AXIS_START_EDIT), time_axis_label(runs->axis_start, quarters));
        EXPECT_EQ(dlg_text(Panel.page, AXIS_END_EDIT), time_axis_label(runs->axis_end, quarters));
        screenshot((std::string("drag-time-base-") + c.tool).c_str());
    }
    // The custom graph made now spans the dragged axis in quarters.
    close_all_tools();
    ASSERT_EQ(_do_user_tool(model(), "quarterly", 0), 1);
    ASSERT_TRUE(pump_until([] { return tool_windows_of("Kestro_graphics").size() == 1; }));
    const Display_list *d = painted(tool_windows_of("Kestro_graphics")[0]);
    ASSERT_NE(d, nullptr);
    Model_runs *runs = model_runs(model());
    EXPECT_NEAR(d->scales[0].value_from, 1990 + 4 * runs->axis_start, 1e-2);
    EXPECT_NEAR(d->scales[0].value_to, 1990 + 4 * runs->axis_end, 1e-2);
    screenshot("custom-graph-quarters-after-drag");

    close_all_tools();
    whole_time_axis();
    set_model_time_base(model(), 0);
    _show_globals(0);
}

TEST(Axis_drags, ACtrlDragOnAStripGivesTheNextStripItsRange) {
    close_all_tools();
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    HWND strip = open_tool_by_button(TOOL_STRIP_GRAPH, "Kestro_graphics");
    ASSERT_NE(strip, nullptr);
    const Display_list *d = painted(strip);
    ASSERT_NE(d, nullptr);
    const Axis_scale y = d->scales[1];
    ASSERT_TRUE(y.set);
    // Down the upper half of the first strip's y axis.
    const int column = d->scales[0].pixel_from + 5;
    ASSERT_TRUE(drag_with_key(strip, "ctrl", column, y.pixel_from, column, (y.pixel_from + y.pixel_to) / 2,
                              [] { return graph_zoom().pending; }));
    close_all_tools();
    HWND next = open_tool_by_button(TOOL_STRIP_GRAPH, "Kestro_graphics");
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(graph_zoom().pending);
    const Display_list *z = painted(next);
    ASSERT_NE(z, nullptr);
    EXPECT_NEAR(z->scales[1].value_to, y.value_to, (y.value_to - y.value_from) / 100);
    EXPECT_NEAR(z->scales[1].value_from, (y.value_from + y.value_to) / 2, (y.value_to - y.value_from) / 50);
    screenshot("strip-after-ctrl-drag");
    close_all_tools();
}

TEST(Axis_drags, AcrossASubscriptRangeTheBarsShownAsAGraphSelectThoseElements) {
    ASSERT_TRUE(xdotool_present());
    close_all_tools();
    select_every_subscript(model(), true);
    _set_subscript_list(model(), 0);
    subscript_startup(1, 900, 500, 600, 400);
    ASSERT_NE(Subscript_panel.dialog, nullptr);
    ASSERT_EQ(_set_wb_item("level", 0, 5, 0, nullptr), 1);
    // A hundred and twenty bars do not fit: the bar graph shows them as a
    // graph of the elements along their range.
    HWND window = open_tool_by_button(TOOL_BAR, "Kestro_graphics");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(tool_of_window(window)->type, TOOL_GRAPH);
    const Display_list *d = painted(window);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->x_word, "region");
    EXPECT_DOUBLE_EQ(d->scales[0].value_from, 0);
    EXPECT_DOUBLE_EQ(d->scales[0].value_to, ELEMENTS - 1);
    screenshot("bars-as-graph");
    // The elements at positions a quarter to three quarters of the way.
    const uint32_t region = symbol("region");
    auto selected = [&] {
        std::vector<int> at;
        std::vector<uint32_t> elements = range_elements(model(), region);
        for (size_t i = 0; i < elements.size(); i++)
            if (element_selected(model(), elements[i])) at.push_back((int)i);
        return at;
    };
    ASSERT_TRUE(shift_drag_middle_half(window, *d, [&] { return selected().size() < (size_t)ELEMENTS; }));
    std::vector<int> at = selected();
    ASSERT_FALSE(at.empty());
    EXPECT_EQ(at.back() - at.front() + 1, (int)at.size());  // one span
    EXPECT_NEAR(at.front(), (ELEMENTS - 1) / 4.0, 2);
    EXPECT_NEAR(at.back(), 3 * (ELEMENTS - 1) / 4.0, 2);
    // The panel's tab counts them and its page lists them.
    int tab = -1;
    for (size_t i = 0; i < Subscript_panel.table.size(); i++)
        if (Subscript_panel.table[i].range == region) tab = (int)i;
    ASSERT_GE(tab, 0);
    EXPECT_EQ(Subscript_panel.table[(size_t)tab].selected, at.size());
    auto *book = dynamic_cast<wxNotebook *>(wx_of(KestroGetDlgItem(Subscript_panel.dialog, PANEL_TABS)));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(std::string(book->GetPageText((size_t)tab).utf8_str()),
              "region  " + std::to_string(at.size()) + "/" + std::to_string(ELEMENTS));
    if (EV.subscript_choice == tab) {
        EXPECT_EQ(KestroSendDlgItemMessage(Subscript_panel.page, 806, LB_GETCOUNT, 0, 0), (LRESULT)at.size());
    }
    screenshot("bars-as-graph-dragged");

    // A custom bar graph of the variable shows as a graph along the range
    // too, unless its definition forces bars.
    select_every_subscript(model(), true);
    spit(Dir + "/bars.kgd", ":BAR-GRAPH many\n:VAR level\n\n:BAR-GRAPH forced\n:FORCE\n:VAR level\n");
    int set = _read_user_graphs(nullptr, (Dir + "/bars.kgd").c_str(), 0, 0);
    ASSERT_GT(set, 0);
    model_header(model())->tool_set_index = (uint8_t)set;
    const struct {
        const char *name;
        int type;
    } custom[] = {{"many", TOOL_GRAPH}, {"forced", TOOL_BAR}};
    for (const auto &c : custom) {
        close_all_tools();
        ASSERT_EQ(_do_user_tool(model(), c.name, 0), 1) << c.name;
        ASSERT_TRUE(pump_until([] { return tool_windows_of("Kestro_graphics").size() == 1; }));
        HWND shown = tool_windows_of("Kestro_graphics")[0];
        EXPECT_EQ(tool_of_window(shown)->type, c.type) << c.name;
        if (c.type == TOOL_GRAPH) {
            const Display_list *g = painted(shown);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->x_word, "region");
        }
    }

    // A variable across the axis that is neither a time base nor a range
    // (an x-y graph's) changes nothing.
    const double start = model_runs(model())->axis_start;
    EXPECT_FALSE(axis_range_dragged(model(), 0, 1, 2, "Population"));
    EXPECT_EQ(model_runs(model())->axis_start, start);
    close_all_tools();
    select_every_subscript(model(), true);
}
