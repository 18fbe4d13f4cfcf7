// The output tools as a user opens them, on the program's main window
// under the display: the graph button of the tools window opens a graph
// window with one line per loaded run, resizing redraws it, copy puts a
// picture on the clipboard, close and keep behave; runs compare lists the
// changed constant; the tools window's hit test and the strip's items.
#include <gtest/gtest.h>
#include <string.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/uiaction.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/menu_forms.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/runs_list.h"
#include "shell/startup.h"
#include "shell/workbench.h"
#include "tests/support/display_lock.h"
#include "tests/support/display_pixels.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/tool_button.h"
#include "tests/support/window_manager.h"
#include "tests/support/print_settings.h"
#include "sketch/sketch_window.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/graphics_window.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/tools_window.h"
#include "winapi/winapi_internal.h"
#include "winapi/winapi_objects.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;

// The program on the bundled model, with two runs of it loaded: "base" and
// "fast", which differs in its birth rate. Where the first graph opens
// depends on the frames a window manager adds.
const auto *Env =
    ::testing::AddGlobalTestEnvironment(new Program_with_runs("tools", &Dir, bundled_base_and_fast));


std::vector<HWND> tool_windows() { return tool_windows_of("Kestro_graphics"); }

void close_all_tools() { close_tool_windows({"Kestro_graphics"}); }

int polylines(const Display_list &list) {
    int n = 0;
    for (const Draw_item &it : list.items) n += it.op == DRAW_POLYLINE;
    return n;
}

void click(HWND window, int x, int y) { click_client(window, x, y); }

}  // namespace

TEST(Tool_windows, TheGraphButtonOpensAGraphOfTheWorkbenchVariableWithALinePerRun) {
    close_all_tools();
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    std::vector<HWND> tools = children_of_class(container_window(), "Kestro_tools");
    ASSERT_EQ(tools.size(), 1u);
    HWND tools_window = tools[0];
    ASSERT_TRUE(pump_until([&] { return KestroIsWindowVisible(tools_window) != 0; }));
    screenshot("tools-window");
    // The graph's button, found as the user finds it: by its place.
    HWND graph = open_tool_by_button(TOOL_GRAPH, "Kestro_graphics");
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(tool_windows().size(), 1u);
    Tool_instance *t = tool_of_window(graph);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, TOOL_GRAPH);
    // Titled as the other output windows: the variable, then the tool.
    EXPECT_EQ(t->title, "Population: Graph");
    // It opens beside the tools window, whose buttons stay in reach.
    RECT tools_rect{}, graph_rect{};
    ASSERT_TRUE(KestroGetWindowRect(tools_window, &tools_rect));
    ASSERT_TRUE(KestroGetWindowRect(KestroGetParent(graph), &graph_rect));
    EXPECT_GE(graph_rect.left, tools_rect.right);
    // And below the toolbar: the run name and Simulate stay in sight.
    wxRect frame = wx_of(KestroGetParent(graph))->GetScreenRect();
    wxPoint container_top = wx_of(container_window())->GetScreenPosition();
    EXPECT_GE(frame.GetTop(), container_top.y) << "the graph covers the toolbar";
    ASSERT_TRUE(pump_until([&] { return t->tool_byte == 1; }));
    EXPECT_EQ(polylines(t->drawn), 2);  // base and fast
    int legend = 0;
    for (const Draw_item &it : t->drawn.items)
        legend += it.op == DRAW_TEXT && (it.text == "Population : base" || it.text == "Population : fast");
    EXPECT_EQ(legend, 2);
    screenshot("graph-window");

    // Clicking a name in the legend makes it the workbench variable.
    ASSERT_EQ(_set_wb_item("births", 0, 6, 0, nullptr), 1);
    const Draw_item *fast = nullptr;
    for (const Draw_item &it : t->drawn.items)
        if (it.op == DRAW_TEXT && it.text == "Population : fast") fast = &it;
    ASSERT_NE(fast, nullptr);
    click(graph, (fast->x1 + fast->x2) / 2, (fast->y2 + fast->bottom) / 2);
    EXPECT_TRUE(pump_until([] { return _benchvar() == "Population"; }));

    // Exported and printed as the window shows it.
    Print_settings no_question;
    std::string png = Dir + "/graph.png", pdf = Dir + "/graph.pdf";
    EXPECT_TRUE(export_tool_window(graph, png.c_str()));
    EXPECT_EQ(slurp(png).compare(1, 3, "PNG"), 0);
    EXPECT_TRUE(print_tool_window(graph, pdf.c_str()));
    EXPECT_EQ(slurp(pdf).compare(0, 5, "%PDF-"), 0);

    // Resizing the window redraws the graph at its new size.
    HWND wrapper = KestroGetParent(graph);
    RECT before{};
    KestroGetClientRect(graph, &before);
    KestroSetWindowPos(wrapper, nullptr, 0, 0, before.right + 120, before.bottom + 80, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(pump_until([&] { return t->tool_byte == 1 && t->drawn.width > before.right + 60; }));
    EXPECT_EQ(polylines(t->drawn), 2);

    // Copy: a picture on the clipboard, as PDF and as a bitmap.
    if (wxTheClipboard->Open()) {
        wxTheClipboard->Clear();
        wxTheClipboard->Close();
    }
    EXPECT_EQ(KestroSendMessage(graph, WM_COMMAND, TOOL_CMD_COPY, 0), 1);
    ASSERT_TRUE(wxTheClipboard->Open());
    EXPECT_TRUE(wxTheClipboard->IsSupported(wxDataFormat("application/pdf")));
    EXPECT_TRUE(wxTheClipboard->IsSupported(wxDF_BITMAP));
    wxTheClipboard->Close();

    // Kept, the window refuses to close; released, it closes.
    KestroSendMessage(graph, WM_COMMAND, TOOL_CMD_KEEP, 0);
    KestroSendMessage(graph, WM_COMMAND, TOOL_CMD_CLOSE, 0);
    EXPECT_TRUE(holds_for([] { return tool_windows().size() == 1u; }, 300)) << "a kept window closed";
    KestroSendMessage(graph, WM_COMMAND, TOOL_CMD_RELEASE, 0);
    KestroSendMessage(graph, WM_COMMAND, TOOL_CMD_CLOSE, 0);
    EXPECT_TRUE(pump_until([] { return tool_windows().empty(); }));
    EXPECT_FALSE(KestroIsWindow(wrapper));
}

// The plot's frame in a drawing: left, top, right, bottom.
RECT plot_frame(const Display_list &list) {
    for (const Draw_item &it : list.items)
        if (it.op == DRAW_RECT) return RECT{it.x1, it.y1, it.x2, it.y2};
    return RECT{0, 0, 0, 0};
}

// The tick label at the top of the y axis.
std::string top_y_label(const Display_list &list) {
    RECT f = plot_frame(list);
    for (const Draw_item &it : list.items)
        if (it.op == DRAW_TEXT && it.x2 <= f.left && it.y2 <= f.top && it.bottom >= f.top) return it.text;
    return "";
}

TEST(Tool_windows, DraggingAcrossTheAxesSetsTheTimeAxisAndTheNextGraphsScale) {
    close_all_tools();
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    auto model = (Block_slot)GV.model;
    HWND graph = graph_tool(model);
    ASSERT_NE(graph, nullptr);
    Tool_instance *t = tool_of_window(graph);
    ASSERT_TRUE(pump_until([&] { return t->tool_byte == 1; }));
    RECT f = plot_frame(t->drawn);
    ASSERT_GT(f.right - f.left, 100);
    std::string top_before = top_y_label(t->drawn);
    ASSERT_FALSE(top_before.empty());

    // Shift-drag over the middle half of the time axis (released beyond
    // the plot's end is clamped to it on the other side).
    Model_runs *runs = model_runs(model);
    double start = runs->range_start, span = runs->range_end - runs->range_start;
    ASSERT_GT(span, 0);
    int quarter = (f.right - f.left) / 4, mid_y = (f.top + f.bottom) / 2;
    KestroSendMessage(graph, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, ((LPARAM)mid_y << 16) | (f.left + quarter));
    KestroSendMessage(graph, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, ((LPARAM)mid_y << 16) | (f.left + 2 * quarter));
    EXPECT_EQ(window_record(graph)->overlay_active, 1);  // guide lines at both ends
    KestroSendMessage(graph, WM_LBUTTONUP, MK_SHIFT, ((LPARAM)mid_y << 16) | (f.right - quarter));
    EXPECT_EQ(window_record(graph)->overlay_active, 0);
    EXPECT_NEAR(runs->axis_start, start + span / 4, span / 100);
    EXPECT_NEAR(runs->axis_end, start + 3 * span / 4, span / 100);

    // Ctrl-drag down the upper half of the y axis: the next graph opened
    // shows that range, once.
    KestroSendMessage(graph, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, ((LPARAM)f.top << 16) | (f.left + 5));
    KestroSendMessage(graph, WM_LBUTTONUP, MK_CONTROL, ((LPARAM)mid_y << 16) | (f.left + 5));
    ASSERT_TRUE(graph_zoom().pending);
    EXPECT_LT(graph_zoom().y_min, graph_zoom().y_max);
    HWND zoomed = graph_tool(model);
    ASSERT_NE(zoomed, nullptr);
    EXPECT_FALSE(graph_zoom().pending);
    Tool_instance *z = tool_of_window(zoomed);
    ASSERT_TRUE(pump_until([&] { return z->tool_byte == 1; }));
    EXPECT_EQ(top_y_label(z->drawn), top_before);  // the upper end stays
    // Its time axis is the one dragged: the first x label is the new start.
    RECT zf = plot_frame(z->drawn);
    std::string first_x;
    for (const Draw_item &it : z->drawn.items)
        if (it.op == DRAW_TEXT && it.y2 > zf.bottom && it.x1 <= zf.left && it.x2 >= zf.left && first_x.empty())
            first_x = it.text;  // the tick labels come before the legend
    ASSERT_FALSE(first_x.empty());
    EXPECT_NEAR(atof(first_x.c_str()), runs->axis_start, 1.0);  // labels show whole years
    runs->axis_start = 0;
    runs->axis_end = -1;
    close_all_tools();
}

TEST(Tool_windows, RunsCompareShowsInTheFirstRowAndListsTheChangedConstant) {
    close_all_tools();
    // Runs compare stands in the row the tools window shows at first, its
    // button inside the window: one click opens it.
    std::vector<HWND> tools = children_of_class(container_window(), "Kestro_tools");
    ASSERT_EQ(tools.size(), 1u);
    Tool_set set;
    ASSERT_GT(_read_toolset(&set, nullptr, 0), 0);
    ASSERT_EQ(tools_window_row(), 0);
    int cell = -1;
    for (int c = 0; c < set.columns && cell < 0; c++)
        if (const Tool_entry *e = tools_entry(set, 0, c + 3)) cell = e->type == TOOL_RUNS_COMPARE ? c : -1;
    ASSERT_GE(cell, 0);
    RECT client{};
    KestroGetClientRect(tools[0], &client);
    const int ch = tools_cell_height(TOOL_BUTTON_HEIGHT);
    ASSERT_LT(2 + cell * ch + 2 * ch, client.bottom);
    screenshot("tools-runs-compare");
    ASSERT_TRUE(click_until(tools[0], 2 + TOOL_BUTTON_WIDTH / 2, 2 + cell * ch + ch,
                            [] { return tool_windows().size() == 1; }));
    HWND window = tool_windows()[0];
    ASSERT_EQ(tool_of_window(window)->type, TOOL_RUNS_COMPARE);
    EXPECT_EQ(tools_window_row(), 0);
    std::string text = comprun_window_text(window);
    EXPECT_NE(text.find("birth rate"), std::string::npos) << text;
    EXPECT_NE(text.find("base"), std::string::npos);
    EXPECT_NE(text.find("fast"), std::string::npos);
    EXPECT_EQ(text.find("death"), std::string::npos) << text;  // unchanged constants are not listed
    // The window shows the same lines.
    Tool_instance *t = tool_of_window(window);
    ASSERT_TRUE(pump_until([&] { return t->tool_byte == 1; }));
    bool shown = false;
    for (const Draw_item &it : t->drawn.items) shown |= it.op == DRAW_TEXT && it.text.find("birth rate") != std::string::npos;
    EXPECT_TRUE(shown);
    close_all_tools();
}

// The dark (text) pixels the display shows in a stretch of the tools
// window's cells, from the first cell given to the last.
int dark_in_cells(HWND tools, int first, int last) {
    const int ch = tools_cell_height(TOOL_BUTTON_HEIGHT);
    POINT p{2, 2 + first * ch};
    KestroClientToScreen(tools, &p);
    const Display_pixels shown = read_display(p.x, p.y, TOOL_BUTTON_WIDTH, (last - first) * ch);
    int dark = 0;
    for (uint32_t c : shown.rgb) dark += ((c >> 16) & 0xFF) < 100 && ((c >> 8) & 0xFF) < 100 && (c & 0xFF) < 100;
    return dark;
}

// A tool set read in place of the one shown is drawn whole: the tools the
// new set does not have leave the tools window at once.
TEST(Tool_windows, AToolSetReadInPlaceOfAnotherIsDrawnWhole) {
    close_all_tools();
    std::vector<HWND> tools = children_of_class(container_window(), "Kestro_tools");
    ASSERT_EQ(tools.size(), 1u);
    ASSERT_TRUE(wait_until_placed(tools[0]));
    ASSERT_TRUE(pump_until([&] { return dark_in_cells(tools[0], 4, 12) > 50; })) << "the built-in set's tools";
    const std::string one = Dir + "/one.kts";
    spit(one, std::string(fsid2str(2389)) + "\ngrid rows=3,columns=24,a=0,b=0,c=0,d=0,\nGraph|Only\nplace row=0,column=0,\n");
    ASSERT_EQ(_read_toolset(workbench_toolset(), one.c_str(), 0), 1);
    EXPECT_TRUE(pump_until([&] { return dark_in_cells(tools[0], 4, 12) == 0; }))
        << "the tools of the set read before stay drawn: " << dark_in_cells(tools[0], 4, 12);
    screenshot("tools-one-tool-set");
    ASSERT_EQ(_read_toolset(workbench_toolset(), nullptr, 0), 13);
    EXPECT_TRUE(pump_until([&] { return dark_in_cells(tools[0], 4, 12) > 50; }));
}

TEST(Tool_windows, ClicksThatDoNotOpenATool) {
    close_all_tools();
    Tool_set set;
    ASSERT_GT(_read_toolset(&set, nullptr, 0), 0);
    const Tool_entry *graph = nullptr;
    for (const Tool_entry &e : set.entries)
        if (e.type == TOOL_GRAPH) graph = &e;
    ASSERT_NE(graph, nullptr);
    const struct {
        bool control, shift;
        int message;
    } cases[] = {{true, false, MSG_TOOL_CONTROL_CLICK}, {false, true, MSG_TOOL_SHIFT_CLICK}};
    for (const auto &c : cases) {
        Message_capture messages;
        EXPECT_EQ(atool_action(*graph, c.control, c.shift), 0);
        EXPECT_EQ(messages.numbers(), (std::vector<std::pair<int, int>>{{8, c.message}}));
    }
    EXPECT_TRUE(tool_windows().empty());
}

// Every entry of the built-in tool set runs its tool: each opens a window
// of its own in a wrapper and none answers that it is not available (the
// sensitivity graph, with no sensitivity run loaded, says that instead).
TEST(Tool_windows, EveryEntryOfTheBuiltInToolSetOpensItsWindow) {
    Tool_set set;
    ASSERT_GT(_read_toolset(&set, nullptr, 0), 0);
    std::set<int> types;
    for (const Tool_entry &e : set.entries) {
        SCOPED_TRACE(e.title);
        types.insert(e.type);
        HWND before = last_wrapped_tool_window();
        Message_capture messages;
        const int ran = atool_action(e, false, false);
        pump_until([] { return posted_message_count() == 0; });  // what it posted is handled
        for (const auto &m : messages.numbers()) EXPECT_NE(m.second, MSG_TOOL_NOT_AVAILABLE);
        if (e.type == TOOL_SENSITIVITY) {
            EXPECT_EQ(ran, 0);
            EXPECT_EQ(messages.numbers(), (std::vector<std::pair<int, int>>{{8, MSG_SENS_NOT_SENSITIVITY}}));
            EXPECT_EQ(last_wrapped_tool_window(), before);
            continue;
        }
        EXPECT_EQ(ran, 1);
        HWND made = last_wrapped_tool_window();
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made, before);
        EXPECT_EQ(tool_entry_window(e.title.c_str()), made);
        destroy_tool_window(made);
        pump_until([] { return posted_message_count() == 0; });
    }
    EXPECT_EQ(types.size(), 13u);  // every kind of tool the sets name
}

// Control and a digit run that tool of the row the tools window shows, as a
// click on its button does, whichever of the program's windows has the keys.
TEST(Tool_windows, ControlAndADigitRunTheToolOfThatPlaceInTheRow) {
    close_all_tools();
    Tool_set set;
    ASSERT_GT(_read_toolset(&set, nullptr, 0), 0);
    ASSERT_EQ(tools_window_row(), 0);
    const Tool_entry *seventh = tools_nth_in_row(set, 0, 6);
    ASSERT_NE(seventh, nullptr);
    wxWindow *main = wx_of(main_window());
    main->Raise();
    main->SetFocus();
    ASSERT_TRUE(pump_until([] { return frame_has_keyboard(main_window()); })) << "the main window has no keyboard";
    HWND before = last_wrapped_tool_window();
    wxUIActionSimulator sim;
    sim.Char('7', wxMOD_CONTROL);
    ASSERT_TRUE(pump_until([&] { return last_wrapped_tool_window() != before; }));
    HWND made = last_wrapped_tool_window();
    ASSERT_NE(tool_of_window(made), nullptr);
    EXPECT_EQ(tool_of_window(made)->type, seventh->type) << seventh->title;
    destroy_tool_window(made);
    pump_until([] { return posted_message_count() == 0; });
}

// The program's record of the focused window once it has stood for a
// while: activations come from the window manager a moment after they are
// asked for.
HWND settled_focus() {
    HWND last = focus_window();
    long long since = wxGetLocalTimeMillis().GetValue();
    pump_until([&] {
        const long long now = wxGetLocalTimeMillis().GetValue();
        if (focus_window() != last) last = focus_window(), since = now;
        return now - since >= 300;
    });
    return last;
}

// Window > Next window visits every graph in turn; Show model windows
// brings the diagram forward with the focus; from the diagram, alone of its
// kind, Next window goes on to the graphs; window groups are on from the
// start, and Group windows turns them off and on, bringing the groups
// forward in turn, ending with the diagram.
TEST(Window_menu, NextWindowVisitsEveryGraphAndTheGroupCommandsReachTheDiagram) {
    close_all_tools();
    // The diagram, as the program's idle work opens it.
    ASSERT_TRUE(pump_until([] {
        sketch_follow_current_model();
        return sketch_frame_count() >= 1;
    }));
    HWND diagram = sketch_frame_at(0);
    for (const char *name : {"Population", "births", "deaths"}) {
        ASSERT_EQ(_set_wb_item(name, 0, (int)strlen(name), 0, nullptr), 1);
        const size_t before = tool_windows().size();
        graph_tool((Block_slot)GV.model);
        ASSERT_TRUE(pump_until([&] { return tool_windows().size() == before + 1; })) << name;
        for (HWND g : tool_windows())
            if (Tool_instance *t = tool_of_window(g)) t->keep = 1;  // the next graph opens beside it
    }
    std::set<HWND> graphs;
    for (HWND g : tool_windows()) graphs.insert(KestroGetParent(g));
    ASSERT_EQ(graphs.size(), 3u);
    // The activations of the frames just opened are handled first: the
    // window manager gives the last one opened the focus.
    for (HWND g : graphs) ASSERT_TRUE(wait_until_placed(g));
    HWND last_opened = KestroGetParent(tool_windows().back());
    pump_until([&] { return focus_window() == last_opened; });
    settled_focus();
    // A command, and the focus it gives once the window manager has done
    // it (a command that moves the focus: once it has moved).
    auto command = [](int id, bool moves_focus = false) {
        HWND before = focus_window();
        KestroSendMessage(main_window(), WM_COMMAND, id, 0);
        if (moves_focus) pump_until([&] { return focus_window() != before; });
        settled_focus();
    };

    ASSERT_TRUE(focus_given(*graphs.begin()));
    EXPECT_TRUE(tool_menu_shown()) << "a graph with the focus puts its own Edit menu in the bar";
    std::vector<HWND> visited{focus_window()};
    for (int i = 0; i < 3; i++) {
        command(509, true);
        visited.push_back(focus_window());
    }
    EXPECT_EQ(std::set<HWND>(visited.begin(), visited.begin() + 3), graphs) << "a graph was missed or met twice";
    EXPECT_EQ(visited[3], visited[0]) << "the fourth step does not start over";

    command(504, true);  // Show model windows
    EXPECT_EQ(focus_window(), diagram);
    EXPECT_FALSE(tool_menu_shown()) << "the diagram has the standard Edit menu";
    command(509, true);
    EXPECT_EQ(graphs.count(focus_window()), 1u) << "Next window from the diagram did not reach the graphs";

    // Window groups are on from the start: Group windows checked and, with
    // Show model windows, greyed.
    EXPECT_EQ(EV.screen_opt2[0] & 4, 4);
    wxMenuBar *bar = dynamic_cast<wxFrame *>(wx_of(main_window()))->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->FindItem(502), nullptr);
    ASSERT_NE(bar->FindItem(504), nullptr);
    EXPECT_TRUE(bar->FindItem(502)->IsChecked());
    EXPECT_FALSE(bar->FindItem(502)->IsEnabled());
    EXPECT_FALSE(bar->FindItem(504)->IsEnabled());
    Message_capture cap;  // the option's notice
    command(502, true);  // Group windows off: tools, panels, then diagrams come forward
    EXPECT_EQ(focus_window(), diagram);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{6, 680}}));
    EXPECT_EQ(EV.screen_opt2[0] & 4, 0);
    EXPECT_FALSE(bar->FindItem(502)->IsChecked());
    EXPECT_TRUE(bar->FindItem(504)->IsEnabled());
    command(502);
    EXPECT_EQ(EV.screen_opt2[0] & 4, 4);
    EXPECT_EQ(focus_window(), diagram);

    // The tool window's Close, as its Edit menu gives it, closes the
    // focused graph once it is no longer kept (a kept window stays).
    HWND focused = *graphs.begin();
    ASSERT_TRUE(focus_given(focused));
    ASSERT_TRUE(tool_menu_shown());
    const size_t open = tool_windows().size();
    command(492);
    EXPECT_TRUE(KestroIsWindow(focused)) << "a kept graph closed";
    command(493);  // Keep, as a toggle: released
    command(492);
    EXPECT_TRUE(pump_until([&] { return tool_windows().size() == open - 1; }));
    EXPECT_FALSE(KestroIsWindow(focused));
    EXPECT_NE(sketch_of(diagram), nullptr) << "the diagram took the graph's Close";

    // Clear custom screen closes the tool windows that are not kept.
    ASSERT_EQ(tool_windows().size(), 2u);
    tool_of_window(tool_windows()[0])->keep = 0;
    HWND kept = tool_windows()[1];
    command(563);
    EXPECT_TRUE(pump_until([&] { return tool_windows().size() == 1u; }));
    EXPECT_EQ(tool_windows(), std::vector<HWND>{kept});

    // The diagram stays: it holds the model the other tests use.
    close_all_tools();
}

TEST(Tools_window, HitsByCell) {
    Tool_set set;
    set.rows = 1;
    set.columns = 6;
    set.cells = {0, -1, -1, 1, -1, -1};  // two tools, each followed by its second cell
    set.entries.resize(2);
    int ch = tools_cell_height(TOOL_BUTTON_HEIGHT);
    EXPECT_EQ(tools_cell_height(41), 21);
    int w = TOOL_BUTTON_WIDTH + 4, h = 6 * ch + 15 + 4;
    const struct {
        int x, y, hit;
    } cases[] = {
        {10, 2 + ch / 2, 3},           // first cell of the first tool
        {10, 2 + ch + ch / 2, 3},      // its second cell
        {10, 2 + 2 * ch + 1, 0},       // an empty cell between them
        {10, 2 + 3 * ch + 1, 6},       // the second tool
        {10, 2 + 4 * ch + 1, 6},
        {10, 2 + 5 * ch + 1, 0},
        {1, 10, 0},                    // the border
        {w - 1, 10, 0},                // beyond the usable width
        {5, 2 + 6 * ch + 3, 1},        // the end area, left half
        {w - 10, 2 + 6 * ch + 3, 2},   // and right half
    };
    for (const auto &c : cases) EXPECT_EQ(tools_hit(set, 0, w, h, c.x, c.y), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(tools_entry(set, 0, 3), &set.entries[0]);
    EXPECT_EQ(tools_entry(set, 0, 5), nullptr);
    // The keyboard's Control+1, +2, ... count the tools as they are drawn.
    EXPECT_EQ(tools_nth_in_row(set, 0, 0), &set.entries[0]);
    EXPECT_EQ(tools_nth_in_row(set, 0, 1), &set.entries[1]);
    EXPECT_EQ(tools_nth_in_row(set, 0, 2), nullptr);
    EXPECT_EQ(tools_nth_in_row(set, 1, 0), nullptr);  // no such row
}

TEST(Tools_window, TheEndAreaStepsThroughTheRowsThatHoldTools) {
    Tool_set set;
    set.rows = 4;
    set.columns = 4;
    set.cells = {0, -1, -1, -1, /* an empty row */ -1, -1, -1, -1, -1, -1, 1, -1, 2, -1, -1, -1};
    set.entries.resize(3);
    const struct {
        int row, step, next;
    } cases[] = {{0, 1, 2}, {2, 1, 3}, {3, 1, 0}, {0, -1, 3}, {3, -1, 2}, {2, -1, 0}, {1, 1, 2}};
    for (const auto &c : cases) EXPECT_EQ(tools_step_row(set, c.row, c.step), c.next) << c.row << " by " << c.step;
    Tool_set one_row;
    one_row.rows = 1;
    one_row.columns = 2;
    one_row.cells = {0, -1};
    one_row.entries.resize(1);
    EXPECT_EQ(tools_step_row(one_row, 0, 1), 0);
    EXPECT_EQ(tools_step_row(Tool_set(), 0, -1), 0);
}

TEST(Tool_wrapper, StripButtonsAreTipped) {
    const int expected[5] = {MSG_STRIP_CLOSE, MSG_STRIP_KEEP, MSG_STRIP_PRINT, MSG_STRIP_COPY, MSG_STRIP_EXPORT};
    for (int i = 0; i < 5; i++) EXPECT_EQ(toolwrap_tip(i, false), expected[i]) << i;
    EXPECT_EQ(toolwrap_tip(0, true), 0);  // no close while kept: no tip either
    EXPECT_EQ(toolwrap_tip(1, true), MSG_STRIP_RELEASE);
    EXPECT_EQ(toolwrap_tip(5, false), 0);
}

TEST(Tool_wrapper, NewWindowsCascadeInsideTheRoomRightOfTheToolsWindow) {
    const int left = 128, cw = 900, ch = 600;
    for (int width : {300, 700, 800}) {
        for (int i = 0; i < 40; i++) {
            int x = -1, y = -1;
            cascade_position(&x, &y, width, 200, cw, ch, left);
            SCOPED_TRACE(std::to_string(width) + " #" + std::to_string(i));
            EXPECT_GE(x, left);
            if (width <= cw - left) EXPECT_LE(x + width, cw);
            else EXPECT_LE(x, left + 20);
            EXPECT_GE(y, 0);
            EXPECT_LE(y + 200, ch);
        }
    }
}

TEST(Tool_wrapper, NewWindowsCascadeDownAndRightAndStartAgainInsideTheRoom) {
    const int left = 100, cw = 400, ch = 300;
    // A window as wide as the room and higher than it brings the cascade
    // back to the room's top left corner.
    int x = -1, y = -1;
    cascade_position(&x, &y, cw - left, ch + 1, cw, ch, left);
    ASSERT_EQ(x, left);
    ASSERT_EQ(y, 0);
    // 200 x 150 windows step down and right; x starts again at the left
    // after the fifth, y at the top after the seventh.
    const struct {
        int x, y;
    } expected[] = {{120, 20}, {140, 40}, {160, 60}, {180, 80}, {200, 100}, {120, 120}, {140, 140}, {160, 0}};
    for (const auto &e : expected) {
        cascade_position(&x, &y, 200, 150, cw, ch, left);
        EXPECT_EQ(x, e.x);
        EXPECT_EQ(y, e.y);
    }
}

TEST(Tool_wrapper, StripItemsAndCommands) {
    const int width = 300, b = TOOL_STRIP;
    ASSERT_GE(b, 18);  // buttons large enough to hit
    const struct {
        int x, y, item;
    } cases[] = {{0, 5, 2}, {b - 1, 5, 2}, {b, 5, 3}, {5 * b - 1, b - 1, 6}, {5 * b, 5, 0}, {150, 5, 0},
                 {width - b - 5, 5, 7}, {width - 5, 5, 8}, {20, b + 1, 0}, {20, -1, 0}, {width + 1, 5, 0}};
    for (const auto &c : cases) EXPECT_EQ(get_toolwrap_i(width, c.x, c.y), c.item) << c.x << "," << c.y;
    EXPECT_EQ(toolwrap_command(0, false), TOOL_CMD_CLOSE);
    EXPECT_EQ(toolwrap_command(0, true), 0);  // no close while kept
    EXPECT_EQ(toolwrap_command(1, false), TOOL_CMD_KEEP);
    EXPECT_EQ(toolwrap_command(1, true), TOOL_CMD_RELEASE);
    EXPECT_EQ(toolwrap_command(4, true), TOOL_CMD_EXPORT);
}

TEST(Tool_wrapper, TheTitleKeepsClearOfTheButtonsAndIsCutToItsRoom) {
    for (int width : {60, 230, 576}) {
        Toolwrap_layout lay = toolwrap_layout(width);
        SCOPED_TRACE(width);
        EXPECT_GT(lay.title_left, lay.buttons_right);
        EXPECT_GE(lay.buttons_right, 5 * TOOL_STRIP);
        EXPECT_GE(lay.title_right, lay.title_left);
        // Clear of the maximise and close boxes when there is room.
        if (width > lay.title_left + 2 * TOOL_STRIP) { EXPECT_LE(lay.title_right, width - 2 * TOOL_STRIP); }
        for (int x = lay.title_left; x < lay.title_right; x += 5) EXPECT_EQ(get_toolwrap_i(width, x, 5), 0) << x;
    }
    // Eight pixels a byte.
    auto width_of = [](const std::string &s) { return 8 * (int)s.size(); };
    const struct {
        const char *title;
        int room;
        const char *shown;
    } cases[] = {
        {"Population: Strip Graph", 200, "Population: Strip Graph"},
        {"Population: Strip Graph", 184, "Population: Strip Graph"},
        {"Population: Strip Graph", 183, "Population: Strip G..."},
        {"Population: Strip Graph", 24, "..."},
        {"Population: Strip Graph", 23, ""},
        {"Population: Strip Graph", 0, ""},
        // A two-byte character is kept whole or left out whole.
        {"Gr\xc3\xb6\xc3\x9f" "e: Graph", 7 * 8, "Gr\xc3\xb6..."},
        {"Gr\xc3\xb6\xc3\x9f" "e: Graph", 6 * 8, "Gr..."},
    };
    for (const auto &c : cases) EXPECT_EQ(toolwrap_title_fit(c.title, c.room, width_of), c.shown) << c.title << " " << c.room;
}
