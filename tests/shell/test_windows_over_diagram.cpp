// The windows that stand over the diagram, as a user has them under a
// window manager: a graph, the console, the Selection window and the
// control panel stay over the diagram when live simulation starts from the
// Model menu (a run name of no file yet: nothing is asked) and when it ends
// from the toolbar, and when the user clicks the diagram's title bar or its
// drawing area, which the window manager answers by raising the diagram.
#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "shell/console.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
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

// The program's one diagram on a display with a window manager and
// xdotool, the main window filling the screen; null (the test failed) when
// something is missing.
Sketch_frame *diagram_on_display() {
    require_window_manager();
    EXPECT_TRUE(xdotool_present()) << "xdotool is not installed";
    EXPECT_TRUE(main_window_fills_screen(WAIT_MS));
    EXPECT_EQ(sketch_frame_count(), 1);
    if (!xdotool_present() || sketch_frame_count() != 1) return nullptr;
    return sketch_of(sketch_frame_at(0));
}

// A point of the screen rectangle (left, top, right, bottom) that no shown
// window of this program standing over the one titled title covers, on a
// grid of step; false when every point is covered.
bool uncovered_point(const std::string &title, Frame_rect area, int step, int *x, int *y) {
    std::vector<Frame_rect> others;
    bool above = false;  // the windows come bottom first
    for (const Managed_window &m : managed_windows(getpid())) {
        if (above && m.viewable) others.push_back(outer_frame(m));
        if (m.title == title) above = true;
    }
    for (int py = area.top; py < area.bottom; py += step)
        for (int px = area.left; px < area.right; px += step) {
            const bool covered = std::any_of(others.begin(), others.end(), [&](const Frame_rect &f) {
                return px >= f.left && px < f.right && py >= f.top && py < f.bottom;
            });
            if (!covered) {
                *x = px;
                *y = py;
                return true;
            }
        }
    return false;
}

// A point of the title bar of this program's shown window titled title that
// no other window covers, clear of the frame's menu and its buttons.
bool title_bar_point(const std::string &title, int *x, int *y) {
    constexpr int ICON = 40, BUTTONS = 100;
    for (const Managed_window &m : managed_windows(getpid()))
        if (m.viewable && m.title == title && m.frame_top > 4)
            return uncovered_point(title, Frame_rect{m.x + ICON, m.y - m.frame_top / 2, m.x + m.width - BUTTONS,
                                                     m.y - m.frame_top / 2 + 1},
                                   10, x, y);
    return false;
}

// A point of the window's client area that no other window covers, clear
// of its scroll bars.
bool area_point(HWND window, const std::string &title, int *x, int *y) {
    RECT r{};
    if (!KestroGetClientRect(window, &r)) return false;
    constexpr int MARGIN = 30;
    POINT a{MARGIN, MARGIN}, b{r.right - MARGIN, r.bottom - MARGIN};
    KestroClientToScreen(window, &a);
    KestroClientToScreen(window, &b);
    return uncovered_point(title, Frame_rect{a.x, a.y, b.x, b.y}, 20, x, y);
}

TEST(Windows_over_diagram, AGraphAndTheConsoleStayOverTheDiagramClickedOnItsTitleBarOrInItsAreaAndInLiveMode) {
    Sketch_frame *s = diagram_on_display();
    ASSERT_NE(s, nullptr);
    const std::string diagram = title_of(s->frame);
    // Runs of names of their own, the run name put back at the end.
    const std::string run_name = title_of(toolbar_run_name_field());
    set_toolbar_field(toolbar_run_name_field(), "clicked");
    xdotool("key --clearmodifiers F5");
    ASSERT_TRUE(pump_until([] { return !model_runs((Block_slot)GV.model)->entries.empty(); }, WAIT_MS));
    HWND graph = open_tool_by_button(TOOL_GRAPH, "Kestro_graphics");
    ASSERT_NE(graph, nullptr);
    const std::vector<std::string> over = {title_of(KestroGetParent(graph)), "Console"};
    // The console from the Window menu: it has the focus.
    ASSERT_TRUE(menu_keys("alt+w", "o"));
    ASSERT_TRUE(pump_until([] { return console_window() && focus_window() == console_window(); }, WAIT_MS));
    ASSERT_TRUE(pump_until([&] { return below(diagram, over).empty(); }, WAIT_MS))
        << ::testing::PrintToString(stacked_titles(getpid()));
    constexpr int SETTLE_MS = 10000;

    // The diagram's title bar clicked: the diagram takes the focus, and the
    // window manager raises it.
    int x = 0, y = 0;
    ASSERT_TRUE(title_bar_point(diagram, &x, &y)) << ::testing::PrintToString(stacked_titles(getpid()));
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
    ASSERT_TRUE(pump_until([&] { return focus_window() == s->frame; }, WAIT_MS));
    EXPECT_TRUE(pump_until([&] { return below(diagram, over).empty(); }, SETTLE_MS))
        << "under the diagram after a click on its title bar: " << ::testing::PrintToString(stacked_titles(getpid()));
    screenshot("title_bar_clicked_windows_over_diagram");
    EXPECT_EQ(focus_window(), s->frame) << "the windows put back over it took the focus";

    // A press in the diagram's drawing area where no window covers it.
    int presses = 0;
    wxWindow *area = wx_of(s->area);
    ASSERT_NE(area, nullptr);
    auto count = [&](wxMouseEvent &e) {
        presses++;
        e.Skip();
    };
    area->Bind(wxEVT_LEFT_DOWN, count);
    ASSERT_TRUE(area_point(s->area, diagram, &x, &y));
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
    const bool pressed = pump_until([&] { return presses > 0; }, WAIT_MS);
    area->Unbind(wxEVT_LEFT_DOWN, count);
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(pump_until([&] { return below(diagram, over).empty(); }, SETTLE_MS))
        << "under the diagram after a click in it: " << ::testing::PrintToString(stacked_titles(getpid()));

    // Live simulation from the Model menu, a run name of no file yet.
    set_toolbar_field(toolbar_run_name_field(), "clicked live");
    ASSERT_TRUE(menu_keys("alt+m", "l"));
    ASSERT_TRUE(pump_until([] { return GV.sim_phase == 3 && GV.running == 2 && live_wait_idle(0); }, WAIT_MS));
    EXPECT_TRUE(pump_until([&] { return below(diagram, over).empty(); }, SETTLE_MS))
        << "under the diagram in live mode: " << ::testing::PrintToString(stacked_titles(getpid()));
    screenshot("clicked_live_windows_over_diagram");
    click_toolbar_row(toolbar_row_of(TBC_LEAVE));
    ASSERT_TRUE(pump_until([] { return GV.sim_phase == 0 && !live_thread_running(); }, WAIT_MS));
    EXPECT_TRUE(pump_until([&] { return below(diagram, over).empty(); }, SETTLE_MS))
        << "under the diagram after live mode: " << ::testing::PrintToString(stacked_titles(getpid()));
    set_toolbar_field(toolbar_run_name_field(), run_name);
    close_tool_windows({"Kestro_graphics"});
}

TEST(Windows_over_diagram, AGraphTheConsoleTheSelectionAndThePanelStayOverTheDiagramInAndOutOfLiveMode) {
    Sketch_frame *s = diagram_on_display();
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

