// The windows that stand over the diagram, as a user has them under a
// window manager: a graph, the console, the Selection window and the
// control panel stay over the diagram when live simulation starts from the
// Model menu (a run name of no file yet: nothing is asked) and when it ends
// from the toolbar.
#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/toolbar.h"
#include "sketch/sketch_window.h"
#include "tests/support/menu_watch.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"
#include "tests/support/xdotool.h"
#include "tools/graphic/tool_entries.h"
#include "winapi/wx_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("over-diagram-home"));

constexpr int WAIT_MS = 30000;

std::string title_of(HWND window) {
    char text[256] = {};
    get_window_text(window, text, sizeof text);
    return text;
}

// An item of a menu of the main window's bar, chosen with its keys.
bool menu_keys(const char *menu, const char *item) { return choose_with_keys(main_window(), menu, item, WAIT_MS); }

// The titles of the shown windows that stand below the diagram.
std::vector<std::string> below(const std::string &diagram, const std::vector<std::string> &titles) {
    const std::vector<std::string> order = stacked_titles(getpid());
    const auto at = std::find(order.begin(), order.end(), diagram);
    std::vector<std::string> under;
    for (const std::string &t : titles) {
        const auto it = std::find(order.begin(), order.end(), t);
        if (it == order.end() || at == order.end() || it < at) under.push_back(t);
    }
    return under;
}

TEST(Windows_over_diagram, AGraphTheConsoleTheSelectionAndThePanelStayOverTheDiagramInAndOutOfLiveMode) {
    require_window_manager();
    ASSERT_TRUE(xdotool_present()) << "xdotool is not installed";
    ASSERT_TRUE(main_window_fills_screen(WAIT_MS));
    ASSERT_EQ(sketch_frame_count(), 1);
    Sketch_frame *s = sketch_of(sketch_frame_at(0));
    ASSERT_NE(s, nullptr);
    const std::string diagram = title_of(s->frame);
    // A run to graph: Simulate (F5).
    xdotool("key --clearmodifiers F5");
    ASSERT_TRUE(pump_until([] { return !model_runs((Block_slot)GV.model)->entries.empty(); }, WAIT_MS));
    HWND graph = open_tool_by_button(TOOL_GRAPH, "Kestro_graphics");
    ASSERT_NE(graph, nullptr);
    const std::string graph_title = title_of(KestroGetParent(graph));
    // The console, the Selection window and the control panel from the
    // Window menu.
    const std::vector<std::string> over = {graph_title, "Console", "Selection", "Control panel"};
    for (const char *item : {"o", "s", "c"}) ASSERT_TRUE(menu_keys("alt+w", item)) << item;
    ASSERT_TRUE(pump_until([&] { return below(diagram, over).empty(); }, WAIT_MS))
        << ::testing::PrintToString(stacked_titles(getpid()));
    // A run name of no file yet, typed in the toolbar's field.
    const std::string run = "watched";
    set_toolbar_field(toolbar_run_name_field(), run);
    ASSERT_FALSE(std::filesystem::exists(current_model_dir() + "/" + run + ".kdf"));

    ASSERT_TRUE(menu_keys("alt+m", "l"));
    ASSERT_TRUE(pump_until([] { return GV.sim_phase == 3 && GV.running == 2 && live_wait_idle(0); }, WAIT_MS));
    kestro_app_pump(500);
    screenshot("live_windows_over_diagram");
    EXPECT_EQ(below(diagram, over), std::vector<std::string>()) << ::testing::PrintToString(stacked_titles(getpid()));

    click_toolbar_row(toolbar_row_of(TBC_LEAVE));
    ASSERT_TRUE(pump_until([] { return GV.sim_phase == 0 && !live_thread_running(); }, WAIT_MS));
    kestro_app_pump(500);
    screenshot("left_live_windows_over_diagram");
    EXPECT_EQ(below(diagram, over), std::vector<std::string>()) << ::testing::PrintToString(stacked_titles(getpid()));
}

}  // namespace

