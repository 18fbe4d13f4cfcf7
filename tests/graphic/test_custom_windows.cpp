// The model's settings and custom graphs in the program: a model saved with
// two loaded runs, a time axis and a custom graph file reopens with both
// runs, the axis and its custom graphs; a custom graph and a report open in
// their windows from the model's set.
#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "dialogs/global_options.h"
#include "engine/run_results.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/recovery.h"
#include "screens/command_thread.h"
#include "screens/screen_window.h"
#include "shell/main_window.h"
#include "shell/long_list_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/main_menu.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "tests/support/file_helpers.h"
#include "tests/support/program_in_process.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/settings_section.h"
#include "tools/graphic/graph_wip.h"
#include "tools/graphic/graphics_window.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/custom_show.h"
#include "tools/graphic/custom_table.h"
#include "tools/graphic/draw_styles.h"
#include "tools/graphic/sheet_window.h"
#include "winapi/winapi_internal.h"
#include "winapi/winapi_objects.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;
const auto *Env = ::testing::AddGlobalTestEnvironment(new Bundled_model_program("kes_custom_windows", &Dir));

HWND tool_titled(const char *class_name, const char *title) {
    for (HWND w : tool_windows_of(class_name))
        if (Tool_instance *t = tool_of_window(w); t && t->title == title) return w;
    return nullptr;
}

// The place of a tool window's wrapper in the container and the tool's
// client size.
RECT placed(HWND tool) {
    RECT outer{}, client{};
    KestroGetWindowRect(KestroGetParent(tool), &outer);
    POINT corner{outer.left, outer.top};
    KestroScreenToClient(container_window(), &corner);
    KestroGetClientRect(tool, &client);
    return RECT{corner.x, corner.y, client.right, client.bottom};
}

// Drives the modal dialog that the code under test opens: act gets the
// top dialog on a timer until it returns true; a dialog open after 30
// seconds (the one driven, or one nobody expected after it) is ended and
// counted, so that nothing is left hanging.
class Dialog_driver {
public:
    explicit Dialog_driver(std::function<bool(HWND)> act) : act_(std::move(act)) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent &) {
            HWND d = KestroTopDialog;
            if (++ticks_ > 300) {
                if (d) {
                    KestroEndDialog(d, 0);
                    ended_++;
                }
                return;
            }
            if (d && ticks_ >= 3 && !acted_ && act_(d)) acted_ = true;
        });
        timer_.Start(100);
    }
    ~Dialog_driver() { timer_.Stop(); }
    // The dialogs ended for want of an answer.
    int ended() const { return ended_; }

private:
    std::function<bool(HWND)> act_;
    wxTimer timer_;
    int ticks_ = 0, ended_ = 0;
    bool acted_ = false;
};

// Each case closes the tool windows it opened, so that the next finds only
// its own.
class Custom_windows : public ::testing::Test {
protected:
    void TearDown() override { close_tool_windows({"Kestro_graphics", "Kestro_sheet", "Kestro_text"}); }
};

TEST_F(Custom_windows, a_saved_model_reopens_with_its_runs_axis_and_custom_graphs) {
    const std::string model = Dir + "/kesread.kmf";
    for (const char *run : {"base", "fast"})
        ASSERT_EQ(run_program("kesrun", {model, "--out", Dir, "--run", run}, Dir), 0);
    spit(Dir + "/defs.kgd",
         ":GRAPH people\n:TITLE People in two runs\n:VAR Population|first\n:VAR Population|second\n:DATASET *2\n\n"
         ":REPORT summary\n:TITLE Summary\nPopulation at 100: \\@100/\n:VAR Population\n:END-OF-REPORT\n");
    // The model as other tools leave it, with its (empty) settings section,
    // read again.
    auto st = (Block_slot)GV.model;
    ASSERT_TRUE(add_settings_section(model));
    _read_model(1, 0, model.c_str(), nullptr);
    ASSERT_TRUE(pump_until([&] { return GV.model != st && wait_for_model_reads(0); }, 30000));
    st = (Block_slot)GV.model;
    ASSERT_NE(st, nullptr);
    for (const char *run : {"base", "fast"})
        ASSERT_EQ(_load_run(st, -2, (Dir + "/" + run + ".kdf").c_str(), 1, 0), 1);
    Model_runs *runs = model_runs(st);
    runs->axis_start = 20;
    runs->axis_end = 150;
    runs->axis_special = 100;
    int set = _read_user_graphs(nullptr, (Dir + "/defs.kgd").c_str(), 0, 0);
    ASSERT_GT(set, 0);
    model_header(st)->tool_set_index = (uint8_t)set;
    // Saving the options writes the model's settings.
    EXPECT_EQ(_preserve_current_options(), 1);

    // The model read again, as the Open command reads it.
    _read_model(1, 0, model.c_str(), nullptr);
    ASSERT_TRUE(pump_until([&] { return GV.model != st && wait_for_model_reads(0); }, 30000));
    st = (Block_slot)GV.model;
    runs = model_runs(st);
    ASSERT_EQ(runs->entries.size(), 2u);
    EXPECT_EQ(runs->entries[0].name, "base");
    EXPECT_EQ(runs->entries[1].name, "fast");
    EXPECT_EQ(runs->axis_start, 20);
    EXPECT_EQ(runs->axis_end, 150);
    EXPECT_EQ(runs->axis_special, 100);
    Custom_set *graphs = model_custom_set(st);
    ASSERT_NE(graphs, nullptr);
    EXPECT_EQ(graphs->defs.size(), 2u);

    // The custom graph in its window: a line for each of the two runs.
    ASSERT_EQ(_do_user_tool(st, "PEOPLE", 0), 1);
    ASSERT_TRUE(pump_until([] { return tool_windows_of("Kestro_graphics").size() == 1; }));
    Tool_instance *t = tool_of_window(tool_windows_of("Kestro_graphics")[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->title, "People in two runs");
    ASSERT_TRUE(pump_until([&] { return !t->drawn.items.empty(); }));
    int lines = 0, legend = 0;
    for (const Draw_item &it : t->drawn.items) {
        lines += it.op == DRAW_POLYLINE;
        legend += it.op == DRAW_TEXT && (it.text == "first" || it.text == "second");
    }
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(legend, 2);
    screenshot("custom-graph");

    // The report in a text window, its value filled in.
    ASSERT_EQ(_do_user_tool(st, "summary", 0), 1);
    ASSERT_TRUE(pump_until([] { return !tool_windows_of("Kestro_text").empty(); }));
    screenshot("custom-report");
}

// A custom table in its spreadsheet window with the rows its definition
// gives; custom graphs drawn with their own colours, widths and markers;
// Arrange graphs puts a moved custom graph back at its definition's place
// and size.
TEST_F(Custom_windows, tables_show_their_rows_and_arrange_puts_graphs_back) {
    const std::string model = Dir + "/kesread.kmf";
    auto st = (Block_slot)GV.model;
    ASSERT_NE(st, nullptr);
    // Two loaded runs (the reopened model of the case before has them).
    for (const char *run : {"base", "fast"}) {
        if (model_runs(st)->entries.size() >= 2) break;
        ASSERT_EQ(run_program("kesrun", {model, "--out", Dir, "--run", run}, Dir), 0);
        ASSERT_EQ(_load_run(st, -2, (Dir + "/" + run + ".kdf").c_str(), 1, 0), 1);
    }
    spit(Dir + "/looks.kgd",
         ":GRAPH styled\n:TITLE Styled lines\n:LOCATION 30,40\n:SIZE 420,300\n"
         ":VAR Population|thick red\n:LINE-COLOR 200-0-0\n:LINE-WIDTH 4\n"
         ":VAR Population|dashed blue\n:DATASET *2\n:LINE-COLOR 0-0-220\n:LINE-STYLE DASH\n\n"
         ":GRAPH marked\n:TITLE Markers\n:DOTS\n:VAR births|diamonds\n:SHAPE DIAMOND,6\n:LINE-COLOR 0-150-0\n"
         ":VAR deaths|circles\n:SHAPE SOLID-CIRCLE,4\n\n"
         ":TABLE numbers\n:TITLE Numbers\n:PRINT-EVERY 50\n:COMLINE Population and births\n:VAR Population\n"
         ":VAR births\n:DATASET *2\n");
    int set = _read_user_graphs(nullptr, (Dir + "/looks.kgd").c_str(), 0, 0);
    ASSERT_GT(set, 0);
    model_header(st)->tool_set_index = (uint8_t)set;

    // The table: the window holds the rows the definition gives.
    ASSERT_EQ(_do_user_tool(st, "numbers", 0), 1);
    ASSERT_TRUE(pump_until([] { return tool_windows_of("Kestro_sheet").size() == 1; }));
    Sheet shown, expected;
    bool transposed = true;
    ASSERT_TRUE(pump_until([&] {
        return sheet_window_content(tool_windows_of("Kestro_sheet")[0], &shown, &transposed) && !shown.rows.empty();
    }));
    Tool_runs runs;
    loaded_runs(st, &runs.handles, &runs.names);
    std::string title;
    ASSERT_TRUE(custom_table_sheet(st, *find_custom_def(custom_set(set), "numbers"), formed_context(st, runs),
                                   &expected, &title));
    EXPECT_EQ(sheet_tab_text(shown, false), sheet_tab_text(expected, false));
    EXPECT_EQ(sheet_tab_text(shown, false).substr(0, 5), "Time\t");
    EXPECT_FALSE(transposed);
    screenshot("custom-table");

    // Graphs with their own line looks.
    ASSERT_EQ(_do_user_tool(st, "marked", 0), 1);
    ASSERT_EQ(_do_user_tool(st, "styled", 0), 1);
    auto graph_titled = [](const char *title) -> HWND {
        HWND w = tool_titled("Kestro_graphics", title);
        return w && !tool_of_window(w)->drawn.items.empty() ? w : nullptr;
    };
    ASSERT_TRUE(pump_until([&] { return graph_titled("Styled lines") && graph_titled("Markers"); }));
    HWND styled = graph_titled("Styled lines");
    int thick = 0, dashed = 0;
    for (const Draw_item &it : tool_of_window(styled)->drawn.items) {
        thick += it.op == DRAW_POLYLINE && it.width == 4;
        dashed += it.op == DRAW_POLYLINE && it.width == -PATTERN_DASH;
    }
    EXPECT_EQ(thick, 1);
    EXPECT_EQ(dashed, 1);
    // The client size asked for (without a window manager the wrapper's
    // reckoned borders leave the tool a pixel or two more).
    RECT at = placed(styled);
    EXPECT_EQ(at.left, 30);
    EXPECT_EQ(at.top, 40);
    EXPECT_NEAR(at.right, 420, 2);
    EXPECT_NEAR(at.bottom, 300, 2);
    screenshot("custom-graph-looks");

    // Moved away, then Window > Arrange graphs: back in its place, shown anew.
    KestroSetWindowPos(KestroGetParent(styled), nullptr, 300, 260, 200, 150, SWP_NOZORDER);
    ASSERT_TRUE(wait_until_placed(KestroGetParent(styled))) << "the graph did not stand still where it was moved";
    const Main_command *arrange = main_command_row(510);
    ASSERT_NE(arrange, nullptr);
    ASSERT_NE(arrange->run, nullptr);
    EXPECT_EQ(arrange->run(510), 1);
    ASSERT_TRUE(pump_until([&] { return !KestroIsWindow(styled) && graph_titled("Styled lines"); }));
    at = placed(graph_titled("Styled lines"));
    EXPECT_EQ(at.left, 30);
    EXPECT_EQ(at.top, 40);
    EXPECT_NEAR(at.right, 420, 2);
    EXPECT_NEAR(at.bottom, 300, 2);
    screenshot("custom-graphs-arranged");
}

// Pauses the run at its third saved time, once.
void (*Engine_text)(const char *) = nullptr;
std::atomic<int> Saves{0};
void pause_at_third_save(const char *text) {
    if (Engine_text) Engine_text(text);
    if (++Saves == 3) set_run_paused(true);
}

// The custom graphs marked WIP open when a run starts and grow with it: at
// the third saved time the graph holds the values saved so far, and at the
// end every saved time of the run; a graph not marked WIP stays shut.
TEST_F(Custom_windows, graphs_marked_wip_open_when_a_run_starts_and_follow_it) {
    auto st = (Block_slot)GV.model;
    ASSERT_NE(st, nullptr);
    spit(Dir + "/follow.kgd",
         ":GRAPH growing\n:WIP\n:TITLE Growing\n:VAR Population\n\n"
         ":BAR-GRAPH flows\n:WIP\n:TITLE Flows now\n:VAR births, deaths\n\n"
         ":GRAPH still\n:TITLE Still\n:VAR Population\n");
    int set = _read_user_graphs(nullptr, (Dir + "/follow.kgd").c_str(), 0, 0);
    ASSERT_GT(set, 0);
    model_header(st)->tool_set_index = (uint8_t)set;
    for (HWND w : tool_windows_of("Kestro_graphics")) destroy_tool_window(w);

    Engine_text = run_results_hooks.work_in_progress;
    run_results_hooks.work_in_progress = pause_at_third_save;
    Saves = 0;
    current_run_setup().run_name = "followed";
    std::filesystem::remove(run_file_of("followed"));
    ASSERT_EQ(_do_sim_menu(SIM_RUN, 0, 0, 1), 1);
    ASSERT_TRUE(pump_until([] { return run_paused() && tool_titled("Kestro_graphics", "Growing") &&
                                       tool_titled("Kestro_graphics", "Flows now"); },
                           30000));
    EXPECT_TRUE(pump_until([] { return wip_graph_count() == 2; })) << wip_graph_count();
    EXPECT_EQ(tool_titled("Kestro_graphics", "Still"), nullptr);
    auto *graph = (Graph_part *)tool_of_window(tool_titled("Kestro_graphics", "Growing"))->part;
    ASSERT_EQ(graph->lines.size(), 1u);
    EXPECT_EQ(graph->lines[0].run, GRAPH_LIVE_RUN);
    EXPECT_EQ(graph->lines[0].title, "Population : followed");
    const size_t so_far = graph->lines[0].values.size();
    EXPECT_GE(so_far, 2u);
    EXPECT_LE(so_far, 4u);
    screenshot("custom-graphs-following");

    set_run_paused(false);
    ASSERT_TRUE(pump_until([] { return !sim_dispatch_busy(); }, 30000));
    run_results_hooks.work_in_progress = Engine_text;
    EXPECT_TRUE(pump_until([] { return wip_graph_count() == 0; })) << wip_graph_count();
    // The graph now shows the whole run from its file.
    HWND growing = tool_titled("Kestro_graphics", "Growing");
    ASSERT_NE(growing, nullptr);
    graph = (Graph_part *)tool_of_window(growing)->part;
    int handle = kdf_open(run_file_of("followed").c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(graph->lines[0].values.size(), (size_t)time_cnt(handle));
    EXPECT_GT(graph->lines[0].values.size(), so_far);
    screenshot("custom-graphs-followed");
    model_header(st)->tool_set_index = 0;
}

// The control panel's Order puts the model's custom graphs in a new order:
// in the order dialog the third is dragged with the mouse above the second,
// and OK keeps the new order (the set is then marked changed, to be saved).
TEST_F(Custom_windows, the_order_dialog_moves_the_dragged_graph_up) {
    auto st = (Block_slot)GV.model;
    ASSERT_NE(st, nullptr);
    spit(Dir + "/order.kgd", ":GRAPH a\n:VAR Population\n\n:GRAPH b\n:VAR births\n\n:GRAPH c\n:VAR deaths\n");
    int set = _read_user_graphs(nullptr, (Dir + "/order.kgd").c_str(), 0, 0);
    ASSERT_GT(set, 0);
    model_header(st)->tool_set_index = (uint8_t)set;
    int step = 0;
    std::vector<std::string> listed;
    Stillness placed;
    Dialog_driver driver([&](HWND d) {
        HWND list = KestroGetDlgItem(d, 1013);
        wxWindow *w = wx_of(list);
        if (!w) return false;
        // The drag is aimed once the window manager has placed the dialog:
        // aimed while it still moved, it pressed beside the rows.
        if (step == 0 && !placed.still_for(d, wxGetLocalTimeMillis().GetValue(), 300)) return false;
        auto row_point = [&](int row, int below) {
            return w->ClientToScreen(wxPoint(20, (int)KestroSendMessage(list, LL_ROW_Y, (WPARAM)row, 0) + below));
        };
        if (step == 0) {
            // Pressed on the third, moved onto the boundary above the second, released.
            wxUIActionSimulator sim;
            sim.MouseMove(row_point(2, 5));
            sim.MouseDown();
            sim.MouseMove(row_point(2, 1));
            sim.MouseMove(row_point(1, 1));
            sim.MouseUp();
            step = 1;
            return false;
        }
        listed.clear();
        for (int i = 0; i < 3; i++) listed.push_back(longlist_item(list, i));
        if (listed != std::vector<std::string>{"a", "c", "b"} && step++ < 30) return false;
        screenshot("custom-graphs-order");
        KestroSendMessage(d, WM_COMMAND, IDOK, 0);
        step = -1;
        return true;
    });
    const int result = _reorder_user_tools(st);
    EXPECT_EQ(step, -1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(listed, (std::vector<std::string>{"a", "c", "b"}));
    const Custom_set *graphs = custom_set(set);
    ASSERT_EQ(graphs->defs.size(), 3u);
    EXPECT_EQ(graphs->defs[1].name, "c");
    EXPECT_EQ(graphs->defs[2].name, "b");
    EXPECT_EQ(graphs->changed, 1);
    // Unchanged again, so that stopping the program asks nothing.
    custom_set(set)->changed = 0;
    model_header(st)->tool_set_index = 0;
}

// A command string's CUSTOM>? lets the user choose one of the model's
// custom graphs from a list titled with the text after "?"; the one chosen
// opens in its window, a cancelled choice opens nothing, and CUSTOM with a
// name opens that graph without asking.
TEST_F(Custom_windows, a_custom_command_with_a_question_mark_lets_the_user_choose_the_graph) {
    auto st = (Block_slot)GV.model;
    ASSERT_NE(st, nullptr);
    install_custom_screens();  // as kestro does at start
    // A run to draw (alone, the test starts with none: the graph would say
    // so in a message box).
    if (model_runs(st)->entries.empty()) {
        ASSERT_EQ(run_program("kesrun", {Dir + "/kesread.kmf", "--out", Dir, "--run", "chosen"}, Dir), 0);
        ASSERT_EQ(_load_run(st, -2, (Dir + "/chosen.kdf").c_str(), 1, 0), 1);
    }
    spit(Dir + "/choose.kgd",
         ":GRAPH first\n:TITLE First graph\n:VAR Population\n\n:GRAPH second\n:TITLE Second graph\n:VAR births\n");
    int set = _read_user_graphs(nullptr, (Dir + "/choose.kgd").c_str(), 0, 0);
    ASSERT_GT(set, 0);
    model_header(st)->tool_set_index = (uint8_t)set;
    const struct {
        const char *command;
        int pick;  // -1 cancels, -2 expects no list
        const char *opened;
    } cases[] = {
        {"CUSTOM>?Pick a graph", 1, "Second graph"},
        {"CUSTOM>?Pick a graph", -1, nullptr},
        {"CUSTOM>first", -2, "First graph"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        for (HWND w : tool_windows_of("Kestro_graphics")) destroy_tool_window(w);
        ASSERT_TRUE(pump_until([] { return posted_message_count() == 0; }));
        std::string title;
        std::vector<std::string> listed;
        Dialog_driver driver([&](HWND d) {
            char text[128] = {};
            get_window_text(d, text, sizeof text);
            title = text;
            const int count = (int)KestroSendDlgItemMessage(d, 1660, LB_GETCOUNT, 0, 0);
            for (int i = 0; i < count; i++) {
                KestroSendDlgItemMessage(d, 1660, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
                listed.push_back(text);
            }
            screenshot("custom-graph-chooser");
            if (c.pick >= 0) {
                KestroSendDlgItemMessage(d, 1660, LB_SETCURSEL, (WPARAM)c.pick, 0);
                KestroSendMessage(d, WM_COMMAND, IDOK, 0);
            } else {
                KestroSendMessage(d, WM_COMMAND, IDCANCEL, 0);
            }
            return true;
        });
        std::atomic<bool> done{false};
        // As the command thread runs it: a job counted busy, so that the
        // window thread's idle time does not clear the scratch memory its
        // parsed command lies in.
        std::thread worker([&] {
            Busy_hold busy;
            run_with_top_recovery([&] { run_with_branches(nullptr, nullptr, c.command, 0, nullptr); });
            done = true;
        });
        const bool finished = pump_until([&] { return done.load(); }, 30000);
        if (!finished) {
            if (HWND d = KestroTopDialog) KestroEndDialog(d, 0);
            pump_until([&] { return done.load(); }, 5000);
        }
        worker.join();
        ASSERT_TRUE(finished);
        EXPECT_EQ(driver.ended(), 0);
        if (c.pick == -2) {
            EXPECT_TRUE(listed.empty());
        } else {
            EXPECT_EQ(title, "Pick a graph");
            EXPECT_EQ(listed, (std::vector<std::string>{"first", "second"}));
        }
        if (c.opened) {
            ASSERT_TRUE(pump_until([&] { return tool_titled("Kestro_graphics", c.opened) != nullptr; }, 30000));
            EXPECT_EQ(tool_windows_of("Kestro_graphics").size(), 1u);
        } else {
            EXPECT_TRUE(holds_for([] { return tool_windows_of("Kestro_graphics").empty(); }, 300)) << "a graph opened";
        }
    }
    model_header(st)->tool_set_index = 0;
}

}  // namespace
