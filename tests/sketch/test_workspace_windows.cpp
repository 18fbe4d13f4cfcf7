// The windows inside the main window as a user arranges them: the diagram
// squeezed by a main window made small goes back beside the tools when it
// is made large again; a tool window moved off the main window comes back
// inside it; the windows made for a model close when its diagram closes or
// another model is opened, and the Window menu lists each diagram once.
#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/toplevel.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "shell/build_windows.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/toolset_file.h"
#include "shell/workbench.h"
#include "sketch/sketch_select.h"
#include "sketch/sketch_window.h"
#include "shell/runs_list.h"
#include "tests/support/file_helpers.h"
#include "tests/support/model_builder.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"
#include "tests/support/window_menu_entries.h"
#include "tools/graphic/text_tool_entries.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/tools_window.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("workspace-home"));

// A frame's outer box from the container's corner, as the X server has it
// (after a resize the toolkit may report the client area's corner as the
// frame's place for a while).
wxRect from_container(HWND frame) {
    POINT origin{0, 0};
    KestroGetContainerOrigin(&origin);
    wxRect r = wx_of(frame)->GetRect();
    Frame_rect outer;
    if (auto *top = dynamic_cast<wxTopLevelWindow *>(wx_of(frame));
        top && own_frame(top->GetTitle().ToStdString(), &outer))
        r = wxRect(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top);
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
    ASSERT_TRUE(wait_until_placed(diagram)) << "the diagram did not stand still";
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

// The tools of the built-in tool set that show the current model and its
// runs opened from their entries: their windows.
std::vector<HWND> open_model_tools() {
    Tool_set set;
    std::vector<HWND> made;
    if (_read_toolset(&set, nullptr, 0) <= 0) return made;
    for (int type : {(int)TOOL_OUTLINE, (int)TOOL_LOOPS, (int)TOOL_STRIP_GRAPH, (int)TOOL_BAR, (int)TOOL_GRAPH})
        for (const Tool_entry &e : set.entries)
            if (e.type == type) {
                HWND before = last_wrapped_tool_window();
                if (atool_action(e, false, false) == 1 && last_wrapped_tool_window() != before)
                    made.push_back(last_wrapped_tool_window());
                break;
            }
    return made;
}

bool all_closed(const std::vector<HWND> &windows) {
    for (HWND w : windows)
        if (KestroIsWindow(w)) return false;
    return true;
}

// Close sketch and opening another model each take down the windows made
// for the model that goes (its outline, loops, strip, bar and graphs, kept
// ones too); the Window menu then lists each diagram open,
// once.
TEST(Workspace, TheWindowsOfAModelCloseWithItsDiagramOrWhenAnotherModelOpens) {
    ASSERT_TRUE(pump_until([] { return sketch_frame_count() == 1 && wait_for_model_reads(0); }, 10000));
    const std::string path = current_model_path();
    const std::string dir = test_directory("workspace-models");
    const std::string other = dir + "/other.kmf";
    std::filesystem::copy_file(path, other);
    auto load_run = [&] {
        return run_program("kesrun", {path, "--out", dir, "--run", "base"}, dir) == 0 &&
               _load_run((Block_slot)GV.model, -2, (dir + "/base.kdf").c_str(), 1, 0) == 1 &&
               _set_wb_item("Population", 0, 10, 0, nullptr) == 1;
    };
    auto opened = [](const std::string &model) {
        return pump_until([&] {
            return wait_for_model_reads(0) && current_model_path() == model && sketch_frame_count() >= 1 &&
                   sketch_of(sketch_frame_at(sketch_frame_count() - 1))->w.model == (Block_slot)GV.model;
        }, 15000);
    };
    const struct {
        const char *road;
        bool close_sketch;
    } roads[] = {{"Close sketch", true}, {"another model opened", false}};
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        ASSERT_TRUE(load_run());
        const std::vector<HWND> tools = open_model_tools();
        ASSERT_EQ(tools.size(), 5u);
        if (Tool_instance *t = tool_of_window(tools.back())) t->keep = 1;
        ASSERT_TRUE(pump_until([] { return posted_message_count() == 0; }));
        if (road.close_sketch) {
            ASSERT_EQ(do_sketch_menu(sketch_frame_at(0), SKC_CLOSE, 0), 0);
        } else {
            ASSERT_EQ(kestro_open_model_file(other.c_str()), 1);
            ASSERT_TRUE(opened(other));
        }
        EXPECT_TRUE(pump_until([&] { return all_closed(tools); }, 5000)) << "a window of the model stayed";
        screenshot(road.close_sketch ? "workspace-sketch-closed" : "workspace-other-model", 300);
        const std::vector<std::string> listed = window_menu_entries();
        EXPECT_EQ(listed.size(), (size_t)sketch_frame_count());
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size()) << "listed twice";
        // The bundled model again, as the next road and tests find it.
        ASSERT_EQ(kestro_open_model_file(path.c_str()), 1);
        ASSERT_TRUE(opened(path));
        EXPECT_EQ(sketch_frame_count(), 1);
        EXPECT_EQ(window_menu_entries().size(), 1u);
    }
    std::filesystem::remove_all(dir);
}

// Reading the model a diagram shows, by any name of its file, brings that
// diagram to the front with its model as it is (its runs loaded): no second
// copy of the model and no second diagram. (File > Open closes the current
// model first, and so reads it anew.)
TEST(Workspace, ReadingTheModelOfADiagramAgainBringsThatDiagramForward) {
    ASSERT_TRUE(pump_until([] { return sketch_frame_count() == 1 && wait_for_model_reads(0); }, 10000));
    const std::string path = current_model_path();
    const auto model = (Block_slot)GV.model;
    const std::string dir = test_directory("workspace-again");
    ASSERT_EQ(run_program("kesrun", {path, "--out", dir, "--run", "again"}, dir), 0);
    Loaded_runs_restored unloaded_after(model);
    ASSERT_EQ(_load_run(model, -2, (dir + "/again.kdf").c_str(), 1, 0), 1);
    const std::string folder = path.substr(0, path.rfind('/'));
    for (const std::string &name : {path, folder + "/./kesread.kmf"}) {
        SCOPED_TRACE(name);
        _read_model(1, 0, name.c_str(), nullptr);
        ASSERT_TRUE(pump_until([] { return wait_for_model_reads(0) && posted_message_count() == 0; }, 15000));
        // A second diagram would come at idle time: looked at for a while.
        EXPECT_TRUE(holds_for([] { return sketch_frame_count() == 1; }, 300)) << sketch_frame_count() << " diagrams";
        EXPECT_EQ(GV.model, model);
        EXPECT_EQ(window_menu_entries().size(), 1u);
        ASSERT_FALSE(model_runs(model)->entries.empty());
        EXPECT_EQ(model_runs(model)->entries.back().name, "again");
    }
}

}  // namespace
