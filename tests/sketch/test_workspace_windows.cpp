// The windows inside the main window as a user arranges them: the diagram
// squeezed by a main window made small goes back beside the tools when it
// is made large again; a tool window moved off the main window comes back
// inside it.
#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/frame.h>

#include <string>

#include "shell/main_window.h"
#include "shell/workbench.h"
#include "sketch/sketch_window.h"
#include "shell/runs_list.h"
#include "tests/support/file_helpers.h"
#include "tests/support/model_builder.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/tools_window.h"
#include "winapi/wx_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("workspace-home"));

// A frame's outer box from the container's corner.
wxRect from_container(HWND frame) {
    POINT origin{0, 0};
    KestroGetContainerOrigin(&origin);
    const wxRect r = wx_of(frame)->GetRect();
    return wxRect(r.x - origin.x, r.y - origin.y, r.width, r.height);
}

bool near(const wxRect &a, const wxRect &b, int slack) {
    return std::abs(a.x - b.x) <= slack && std::abs(a.y - b.y) <= slack && std::abs(a.width - b.width) <= slack &&
           std::abs(a.height - b.height) <= slack;
}

bool main_window_sized(const wxSize &size) {
    wxWindow *main = wx_of(main_window());
    return pump_until([&] { return main->GetSize() == size; }, 5000) && main_window_settled();
}

TEST(Workspace, ADiagramSqueezedByASmallMainWindowGoesBackBesideTheToolsWhenItGrows) {
    ASSERT_TRUE(pump_until([] { return sketch_frame_count() == 1; }, 10000));
    const HWND diagram = sketch_frame_at(0);
    ASSERT_TRUE(main_window_settled());
    kestro_app_pump(500);
    const wxRect home = from_container(diagram);
    ASSERT_GE(home.x, tools_window_right()) << "the diagram opens beside the tools";
    wxWindow *main = wx_of(main_window());
    const wxSize was = main->GetSize();
    main->SetSize(wxSize(600, 400));
    ASSERT_TRUE(main_window_sized(wxSize(600, 400)));
    ASSERT_TRUE(pump_until([&] { return from_container(diagram).width < home.width; }, 5000))
        << "the diagram was not fitted into the smaller main window";
    screenshot("workspace-small", 200);
    main->SetSize(was);
    ASSERT_TRUE(main_window_sized(was));
    EXPECT_TRUE(pump_until([&] { return near(from_container(diagram), home, 2); }, 5000))
        << from_container(diagram).x << "," << from_container(diagram).y << " " << from_container(diagram).width
        << "x" << from_container(diagram).height << " for " << home.x << "," << home.y << " " << home.width << "x"
        << home.height;
    screenshot("workspace-large-again", 200);
}

TEST(Workspace, AToolWindowMovedOffTheMainWindowComesBackInside) {
    const std::string dir = test_directory("workspace-run");
    ASSERT_EQ(run_program("kesrun", {std::string(KES_BUILD_DIR) + "/kesread.kmf", "--out", dir, "--run", "base"}, dir),
              0);
    Loaded_runs_restored unloaded_after((Block_slot)GV.model);
    ASSERT_EQ(_load_run((Block_slot)GV.model, -2, (dir + "/base.kdf").c_str(), 1, 0), 1);
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    HWND graph = graph_tool((Block_slot)GV.model);
    ASSERT_NE(graph, nullptr);
    HWND frame = tool_window_wrapped(graph) ? KestroGetParent(graph) : graph;
    ASSERT_TRUE(pump_until([&] { return KestroIsWindowVisible(frame) && wait_until_placed(frame); }, 10000));
    // Dragged far to the right, past the main window and off the screen.
    wxWindow *wx = wx_of(frame);
    const wxRect main = wx_of(main_window())->GetScreenRect();
    const wxRect screen = wxDisplay((unsigned)0).GetGeometry();
    wx->Move(std::max(main.GetRight(), screen.GetRight()) + 50, wx->GetPosition().y);
    EXPECT_TRUE(pump_until([&] { return main.Contains(wx->GetScreenRect()); }, 5000))
        << wx->GetScreenRect().x << " in " << main.x << ".." << main.GetRight();
    if (Tool_instance *t = tool_of_window(graph)) t->keep = 0;
    KestroSendMessage(graph, WM_COMMAND, TOOL_CMD_CLOSE, 0);
}

}  // namespace
