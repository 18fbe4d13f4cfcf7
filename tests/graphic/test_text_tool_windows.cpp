// The text tools as a user opens them from the tools window on the bundled
// model with two runs loaded: each tool's button opens its window with
// its text or grid, a click on a name makes it the workbench variable,
// copy puts tab text on the clipboard (Units Check, which on the
// bundled model only says that it found no problems, is left to the
// headless tests), and a text window takes many lines
// from another thread while the program stays responsive.
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/uiaction.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/common/questions.h"
#include "dialogs/window_dialogs.h"
#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/runs_list.h"
#include "shell/workbench.h"
#include "tests/support/bare_app.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/model_builder.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/tool_button.h"
#include "tests/support/print_settings.h"
#include "tests/support/xdotool.h"
#include "tools/graphic/error_list.h"
#include "tools/graphic/sheet_window.h"
#include "tools/graphic/text_tool_entries.h"
#include "dialogs/print_text.h"
#include "tools/graphic/text_window.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/tools_window.h"
#include "tools/text/tool_options.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;

const auto *Env =
    ::testing::AddGlobalTestEnvironment(new Program_with_runs("text-tools", &Dir, bundled_base_and_fast));

std::vector<HWND> tool_windows(const char *name) { return tool_windows_of(name); }

void close_all_tools() { close_tool_windows({"Kestro_text", "Kestro_sheet"}); }

void click(HWND window, int x, int y) { click_client(window, x, y); }

std::string clipboard_text() {
    std::string out;
    if (!wxTheClipboard->Open()) return out;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
        wxTextDataObject data;
        wxTheClipboard->GetData(data);
        out = data.GetText().ToStdString(wxConvUTF8);
    }
    wxTheClipboard->Close();
    return out;
}

// Opens the tool by its button as a user does; its window of the class.
HWND open_by_button(int type, const char *window_class) { return open_tool_by_button(type, window_class); }

TEST(Text_tool_windows, TableAndStatsOpenAGridAndCopyGivesItsTabText) {
    close_all_tools();
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    HWND table = open_by_button(TOOL_TABLE, "Kestro_sheet");
    ASSERT_NE(table, nullptr);
    Sheet sheet;
    bool transposed = true;
    ASSERT_TRUE(sheet_window_content(table, &sheet, &transposed));
    EXPECT_FALSE(transposed);
    ASSERT_GE(sheet.rows.size(), 4u);  // times, heading, one row per run
    EXPECT_EQ(sheet.rows[0].label, "Time");
    EXPECT_EQ(sheet.rows[2].label, "Population");
    EXPECT_EQ(sheet.rows[3].label, " : fast");
    EXPECT_EQ(sheet.rows[2].cell_count(), sheet.rows[0].cell_count());
    // Output windows are titled "variable: tool".
    EXPECT_EQ(tool_of_window(table)->title, "Population: Table");
    screenshot("table-window");
    ASSERT_EQ(KestroSendMessage(table, WM_COMMAND, TOOL_CMD_COPY, 0), 1);
    std::string copied = clipboard_text();
    EXPECT_EQ(copied, sheet_tab_text(sheet, false));
    EXPECT_EQ(copied.rfind("Time\t", 0), 0u) << copied;

    ASSERT_NE(open_by_button(TOOL_STATS, "Kestro_sheet"), nullptr);
    HWND stats = nullptr;
    for (HWND w : tool_windows("Kestro_sheet"))
        if (w != table) stats = w;
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(tool_of_window(stats)->title, "Population: Stats");
    // It opens wide enough to show every column whole.
    Sheet stats_rows;
    ASSERT_TRUE(sheet_window_content(stats, &stats_rows, &transposed));
    size_t columns = 0;
    for (const auto &row : stats_rows.rows) columns = std::max(columns, (size_t)row.cell_count() + 1);
    ASSERT_GE(columns, 6u);
    Sheet_layout layout;
    RECT client{};
    EXPECT_TRUE(pump_until([&] {
        return sheet_window_layout(stats, &layout) && KestroGetClientRect(stats, &client) &&
               layout.label_width + (int)(columns - 1) * layout.value_width <= client.right;
    }, 5000)) << columns << " columns of " << layout.value_width << " beside " << layout.label_width << " in "
              << client.right;
    screenshot("stats-window");
    ASSERT_EQ(KestroSendMessage(stats, WM_COMMAND, TOOL_CMD_COPY, 0), 1);
    copied = clipboard_text();
    EXPECT_NE(copied.find("\nPopulation\t"), std::string::npos) << copied;
    close_all_tools();
}

TEST(Text_tool_windows, EachTextToolShowsItsTextAndANameClickedBecomesTheWorkbenchVariable) {
    struct Case {
        int type;
        const char *expect;
        const char *title;  // how the window's title starts: "variable: tool"
    } cases[] = {
        {TOOL_OUTLINE, "     + births\n          - Population\n", "Population: "},
        {TOOL_DOCUMENT, "Population = INTEG", "Population: "},
        {TOOL_LOOPS, "Loop", "Population: "},
        // A clean model's result shows too; the check is of the whole model.
        {TOOL_UNITS_CHECK, "The units check found no problems", "Units Check"},
    };
    const char *shot[] = {"outline-window", "document-window", "loops-window", "units-window"};
    GGV.auto_answer = 1;  // the clean check's own notice is not shown as a box
    int k = 0;
    for (const Case &c : cases) {
        close_all_tools();
        ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
        HWND w = open_by_button(c.type, "Kestro_text");
        ASSERT_NE(w, nullptr) << c.type;
        Shown_lines *lines = text_window_lines(w);
        ASSERT_NE(lines, nullptr);
        EXPECT_NE(lines->all().find(c.expect), std::string::npos) << lines->all();
        const std::string &title = tool_of_window(w)->title;
        EXPECT_EQ(title.rfind(c.title, 0), 0u) << title;
        EXPECT_EQ(title.find(" : "), std::string::npos) << title;
        screenshot(shot[k++]);
        ASSERT_EQ(KestroSendMessage(w, WM_COMMAND, TOOL_CMD_COPY, 0), 1);
        EXPECT_EQ(clipboard_text(), lines->all());
    }
    GGV.auto_answer = 0;
    // A click on a name in the outline makes it the workbench variable.
    close_all_tools();
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    HWND outline = open_by_button(TOOL_OUTLINE, "Kestro_text");
    ASSERT_NE(outline, nullptr);
    std::vector<std::string> all = text_window_lines(outline)->lines(0, 100);
    size_t row = 0;
    while (row < all.size() && all[row].find("births") == std::string::npos) row++;
    ASSERT_LT(row, all.size());
    HDC dc = KestroGetDC(outline);
    KestroSelectObject(dc, KestroGetStockObject(SYSTEM_FONT));
    tagKestroTEXTMETRIC tm{};
    KestroGetTextMetrics(dc, &tm);
    std::string before = all[row].substr(0, all[row].find("births") + 2);
    std::wstring wb = wide_text(before.c_str());
    SIZE size{};
    KestroGetTextExtentPoint32(dc, wb.c_str(), (int)wb.size(), &size);
    KestroReleaseDC(outline, dc);
    click(outline, 2 + size.cx, (int)row * tm.tmHeight + tm.tmHeight / 2);
    EXPECT_TRUE(pump_until([] { return _benchvar() == "births"; })) << _benchvar();
    close_all_tools();
}

// The Document a user opens from the tools window says of the variable
// what the headless driver's Document says: its equation, units and
// comment, each cause with its comment, and the variables that use it.
TEST(Text_tool_windows, TheDocumentWindowListsCausesAndUsesAsTheDriverDoes) {
    close_all_tools();
    ASSERT_EQ(_set_wb_item("births", 0, 10, 0, nullptr), 1);
    HWND w = open_by_button(TOOL_DOCUMENT, "Kestro_text");
    ASSERT_NE(w, nullptr);
    Shown_lines *shown = text_window_lines(w);
    ASSERT_NE(shown, nullptr);
    std::string driver;
    ASSERT_EQ(run_program("kesrun", {std::string(KES_BUILD_DIR) + "/kesread.kmf", "--tool", "Document", "births"}, Dir,
                          &driver),
              0);
    std::vector<std::string> expected;
    for (size_t at = 0; at < driver.size();) {
        size_t end = driver.find('\n', at);
        if (end == std::string::npos) end = driver.size();
        expected.push_back(driver.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(shown->lines(0, shown->count()), expected) << shown->all();
    const std::string text = shown->all();
    EXPECT_NE(text.find("births = Population * birth rate"), std::string::npos) << text;
    EXPECT_NE(text.find("     Population - "), std::string::npos) << text;
    EXPECT_NE(text.find("\nUsed by"), std::string::npos) << text;
    screenshot("document-causes-and-uses");
    close_all_tools();
}

TEST(Text_tool_windows, ATextWindowTakesManyLinesFromAnotherThreadAndFollowsTheEnd) {
    close_all_tools();
    Tool_instance *t = _text_window("Lines", -1, -1, 500, 300);
    ASSERT_NE(t, nullptr);
    HWND w = t->window;
    const int n = 100000;
    auto start = std::chrono::steady_clock::now();
    std::thread writer([t] {
        char line[64];
        for (int i = 0; i < n; i++) {
            snprintf(line, sizeof line, "line %d\tvalue %d", i, i * 2);
            disp_text(t, 1, line);
        }
    });
    // The window keeps answering while the lines arrive.
    int pumps = 0;
    while (text_window_lines(w)->count() < (size_t)n && pumps < 2000) {
        kestro_app_pump(5);
        pumps++;
    }
    writer.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(text_window_lines(w)->count(), (size_t)n);
    EXPECT_LT(seconds, 10.0 * Slow_build_factor);
    size_t top = 0, visible = 0;
    EXPECT_TRUE(pump_until([&] {
        text_window_view(w, &top, &visible);
        return top + visible == (size_t)n;
    })) << top << " + " << visible << ": the last line does not show";
    EXPECT_GT(visible, 3u);
    screenshot("text-window-100000");
    // A page up scrolls back a page.
    KestroSendMessage(w, WM_VSCROLL, SB_PAGEUP, 0);
    size_t after = 0;
    text_window_view(w, &after, &visible);
    EXPECT_EQ(after, top - (visible - 1));
    RecordProperty("seconds", std::to_string(seconds));
    close_all_tools();
}

// The Tree Diagram's button draws the causes tree of the workbench
// variable in a graphics window; a click on a cause's name makes it the
// workbench variable.
TEST(Text_tool_windows, TheTreeDiagramIsDrawnAndANameClickedBecomesTheWorkbenchVariable) {
    close_tool_windows({"Kestro_graphics"});
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    HWND w = open_by_button(TOOL_TREE_DIAGRAM, "Kestro_graphics");
    ASSERT_NE(w, nullptr);
    Tool_instance *t = tool_of_window(w);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(pump_until([&] { return t->tool_byte == 1; }));
    EXPECT_NE(t->title.find("Population"), std::string::npos) << t->title;
    const Draw_item *root = nullptr, *births = nullptr;
    int lines = 0;
    for (const Draw_item &it : t->drawn.items) {
        if (it.op == DRAW_TEXT && it.text == "Population") root = &it;
        if (it.op == DRAW_TEXT && it.text == "births") births = &it;
        lines += it.op == DRAW_LINE;
    }
    ASSERT_TRUE(root && births);
    EXPECT_LT(births->x1, root->x1);  // causes stand to the left
    EXPECT_GE(lines, 2);
    screenshot("tree-diagram-window");
    click(w, (births->x1 + births->x2) / 2, (births->y2 + births->bottom) / 2);
    EXPECT_TRUE(pump_until([] { return _benchvar() == "births"; })) << _benchvar();
    close_tool_windows({"Kestro_graphics"});
}

// The boxes the program shows while one lives, by their texts; each is
// answered OK.
class Boxes_seen {
public:
    Boxes_seen() {
        saved_ = dialog_hooks();
        Dialog_hooks hooks = saved_;
        hooks.message_box = [](const char *text, const char *, unsigned) {
            Texts.push_back(text ? text : "");
            return 1;
        };
        set_dialog_hooks(hooks);
        Texts.clear();
    }
    ~Boxes_seen() { set_dialog_hooks(saved_); }
    static inline std::vector<std::string> Texts;

private:
    Dialog_hooks saved_{};
};

// With no run loaded, the tools that read the model open their windows at
// the first click and say nothing of runs; Table still says there is no run
// to show.
TEST(Text_tool_windows, TheToolsOfTheModelOpenWithNoRunLoadedWithoutAWarning) {
    close_all_tools();
    close_tool_windows({"Kestro_graphics"});
    const auto model = (Block_slot)GV.model;
    std::vector<std::string> loaded;
    for (const Run_entry &e : model_runs(model)->entries) loaded.push_back(e.name);
    std::vector<const char *> names;
    for (const std::string &n : loaded) names.push_back(n.c_str());
    ASSERT_FALSE(names.empty());
    _set_runs(model, -1, names.data(), (int)names.size());
    ASSERT_TRUE(model_runs(model)->entries.empty());
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    const std::string no_runs = fsid2str(2068);
    auto said_no_runs = [&] {
        for (const std::string &t : Boxes_seen::Texts)
            if (t.rfind(no_runs, 0) == 0) return true;
        return false;
    };
    const struct {
        int type;
        const char *window_class;
    } cases[] = {{TOOL_TREE_DIAGRAM, "Kestro_graphics"}, {TOOL_OUTLINE, "Kestro_text"}, {TOOL_DOCUMENT, "Kestro_text"},
                 {TOOL_LOOPS, "Kestro_text"}, {TOOL_UNITS_CHECK, "Kestro_text"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        Boxes_seen boxes;  // the clean units check says so in a box of its own
        EXPECT_NE(open_by_button(c.type, c.window_class), nullptr);
        EXPECT_FALSE(said_no_runs()) << ::testing::PrintToString(Boxes_seen::Texts);
    }
    screenshot("tools-without-runs");
    {
        Boxes_seen boxes;
        const std::vector<HWND> tools = children_of_class(container_window(), "Kestro_tools");
        ASSERT_EQ(tools.size(), 1u);
        POINT button{};
        int row = 0;
        ASSERT_TRUE(tool_button_point(TOOL_TABLE, &button, &row) && show_tools_row(tools[0], row));
        EXPECT_TRUE(click_until(tools[0], button.x, button.y, said_no_runs))
            << ::testing::PrintToString(Boxes_seen::Texts);
    }
    close_all_tools();
    close_tool_windows({"Kestro_graphics"});
    for (const std::string &n : loaded) ASSERT_EQ(_load_run(model, -2, (Dir + "/" + n + ".kdf").c_str(), 1, 0), 1);
}

// A second use of the Table's button adds the workbench variable's rows to
// the window it opened, on that window's time columns; the Stats window
// takes its rows the same way.
TEST(Text_tool_windows, ASecondUseOfTableOrStatsAddsToItsOpenWindow) {
    for (int type : {TOOL_TABLE, TOOL_STATS}) {
        SCOPED_TRACE(type);
        close_all_tools();
        ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
        HWND w = open_by_button(type, "Kestro_sheet");
        ASSERT_NE(w, nullptr);
        Sheet first;
        bool transposed = false;
        ASSERT_TRUE(sheet_window_content(w, &first, &transposed));
        ASSERT_EQ(_set_wb_item("births", 0, 6, 0, nullptr), 1);
        std::vector<HWND> tools = children_of_class(container_window(), "Kestro_tools");
        ASSERT_EQ(tools.size(), 1u);
        POINT button{};
        int row = 0;
        ASSERT_TRUE(tool_button_point(type, &button, &row) && show_tools_row(tools[0], row));
        Sheet both;
        ASSERT_TRUE(click_until(tools[0], button.x, button.y, [&] {
            return sheet_window_content(w, &both, &transposed) && both.rows.size() > first.rows.size();
        }));
        EXPECT_EQ(tool_windows("Kestro_sheet").size(), 1u);  // no second window
        int time_rows = 0, births = -1;
        for (size_t i = 0; i < both.rows.size(); i++) {
            time_rows += both.rows[i].label == "Time";
            if (both.rows[i].label == "births") births = (int)i;
        }
        EXPECT_EQ(time_rows, type == TOOL_TABLE ? 1 : 0) << sheet_tab_text(both, false);
        ASSERT_GT(births, (int)first.rows.size() - 1);
        if (type == TOOL_TABLE) { EXPECT_EQ(both.rows[(size_t)births].cell_count(), both.rows[0].cell_count()); }
        screenshot(type == TOOL_TABLE ? "table-added" : "stats-added");
    }
    close_all_tools();
}

// A Table or a Tree Diagram moved and sized by its user, closed with
// Ctrl+W and opened again from its button, comes back where it was left,
// at the size it was given (it came back at the cascade's place, at the
// size the tool chooses).
TEST(Text_tool_windows, AToolOpensAgainWhereItsWindowWasLeft) {
    const struct {
        int type;
        const char *window_class;
    } tools[] = {{TOOL_TABLE, "Kestro_sheet"}, {TOOL_TREE_DIAGRAM, "Kestro_graphics"}};
    for (const auto &c : tools) {
        SCOPED_TRACE(c.type);
        close_tool_windows({"Kestro_text", "Kestro_sheet", "Kestro_graphics"});
        ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
        HWND w = open_by_button(c.type, c.window_class);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(KestroSetWindowPos(KestroGetParent(w), nullptr, 402, 190, 600, 350, SWP_NOZORDER));
        int left[4] = {}, again[4] = {};
        ASSERT_TRUE(pump_until([&] {
            return tool_window_place(w, &left[0], &left[1], &left[2], &left[3]) && left[0] == 402 && left[1] == 190;
        }, 5000)) << left[0] << "," << left[1];
        set_window_focus(KestroGetParent(w), 0, 0);
        kestro_app_pump(200);
        {
            wxUIActionSimulator sim;
            sim.Char('w', wxMOD_CONTROL);
        }
        ASSERT_TRUE(pump_until([&] { return !KestroIsWindow(w); }, 5000));
        HWND reopened = open_by_button(c.type, c.window_class);
        ASSERT_NE(reopened, nullptr);
        EXPECT_TRUE(pump_until([&] {
            return tool_window_place(reopened, &again[0], &again[1], &again[2], &again[3]) &&
                   std::equal(left, left + 4, again);
        }, 5000)) << "left at " << left[0] << "," << left[1] << " " << left[2] << "x" << left[3] << ", opened at "
                  << again[0] << "," << again[1] << " " << again[2] << "x" << again[3];
        screenshot(c.type == TOOL_TABLE ? "table-reopened" : "tree-reopened");
    }
    close_tool_windows({"Kestro_text", "Kestro_sheet", "Kestro_graphics"});
}

// The wheel turned (button 4 up, 5 down, 6 left, 7 right) over a window's
// client point, clicks times.
bool wheel_over(HWND window, int x, int y, int button, int clicks) {
    POINT p{x, y};
    KestroClientToScreen(window, &p);
    return xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click --repeat " +
                   std::to_string(clicks) + " " + std::to_string(button));
}

// The Table of a run with 801 saved times scrolls as users scroll: the
// wheel down and across (and with Shift across), the arrow, page, Home and
// End keys, with its scroll bars shown beside the cells (not laid over
// them); a text window likewise, down and across its long lines.
TEST(Text_tool_windows, TableAndTextWindowsScrollWithTheWheelKeysAndVisibleBars) {
    close_all_tools();
    ASSERT_TRUE(xdotool_present());
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    HWND table = open_by_button(TOOL_TABLE, "Kestro_sheet");
    ASSERT_NE(table, nullptr);
    int row = 0, column = 0;
    auto view = [&] {
        EXPECT_TRUE(sheet_window_view(table, &row, &column));
        return std::make_pair(row, column);
    };
    ASSERT_EQ(view(), std::make_pair(0, 0));
    // The bar across takes its room below the cells: the client area is
    // lower than the window (every row is in view: no bar down).
    RECT client{};
    KestroGetClientRect(table, &client);
    EXPECT_LT(client.bottom, wx_of(table)->GetSize().GetHeight());
    screenshot("table-scroll-bars");
    const int cx = client.right / 2, cy = client.bottom / 2;
    ASSERT_TRUE(wheel_over(table, cx, cy, 7, 4));  // across, to the right
    EXPECT_TRUE(pump_until([&] { return view().second == 4; })) << column;
    ASSERT_TRUE(wheel_over(table, cx, cy, 6, 1));
    EXPECT_TRUE(pump_until([&] { return view().second == 3; })) << column;
    // Keys, the window having the focus once clicked: with every row in
    // view the page, Home and End keys move across.
    click(table, cx, cy);
    int page = 0;
    const struct {
        const char *key;
        std::function<bool(int)> seen;
    } keys[] = {
        {"Right", [](int c) { return c == 4; }},
        {"Left", [](int c) { return c == 3; }},
        {"End", [](int c) { return c > 700; }},  // 801 times, a page of them in view at the end
        {"Home", [](int c) { return c == 0; }},
        {"Next", [&](int c) { return (page = c) > 1; }},
        {"Prior", [](int c) { return c == 0; }},
    };
    for (const auto &k : keys) {
        ASSERT_TRUE(xdotool(std::string("key ") + k.key));
        EXPECT_TRUE(pump_until([&] { return k.seen(view().second); })) << k.key << " " << column;
    }
    // Shift turns the wheel across.
    KestroSendMessage(table, WM_MOUSEWHEEL, (WPARAM)(MK_SHIFT | (uint32_t)(uint16_t)(-120) << 16), 0);
    EXPECT_EQ(view().second, 1);
    KestroSendMessage(table, WM_KEYDOWN, VK_END, 0);
    screenshot("table-scrolled-to-the-end");
    EXPECT_GT(view().second, 700);

    // A text window of many long lines.
    Tool_instance *t = _text_window("long lines", -1, -1, 400, 200);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 200; i++) disp_text(t, 0, "line " + std::to_string(i) + " " + std::string(300, 'x') + " end");
    ASSERT_TRUE(pump_until([&] { return text_window_lines(t->window)->count() == 200; }));
    size_t top = 0, visible = 0;
    RECT text_client{};
    KestroGetClientRect(t->window, &text_client);
    ASSERT_TRUE(wait_until_placed(t->window));
    ASSERT_TRUE(wheel_over(t->window, text_client.right / 2, text_client.bottom / 2, 5, 2));
    EXPECT_TRUE(pump_until([&] {
        text_window_view(t->window, &top, &visible);
        return top == 6;
    })) << top;
    KestroSendMessage(t->window, WM_KEYDOWN, VK_END, 0);
    text_window_view(t->window, &top, &visible);
    EXPECT_EQ(top + visible, 200u);
    const int before = KestroGetScrollPos(t->window, SB_HORZ);
    KestroSendMessage(t->window, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_TRUE(pump_until([&] { return KestroGetScrollPos(t->window, SB_HORZ) > before; })) << "Right scrolled nothing";
    screenshot("text-window-scrolled");
    close_all_tools();
}

// A printed page's text (pdftotext -layout) begins, under its header line,
// with the title centred between two empty lines.
void expect_centred_title(const std::string &page, const std::string &title) {
    const std::vector<std::string> lines = text_lines(page);
    size_t at = 1;
    while (at < lines.size() && lines[at].find_first_not_of(' ') == std::string::npos) at++;
    ASSERT_LT(at + 1, lines.size()) << page;
    const size_t from = lines[at].find_first_not_of(' ');
    EXPECT_EQ(lines[at].substr(from), title) << page;
    EXPECT_GT(from, 10u) << "not centred: " << lines[at];
    EXPECT_EQ(lines[at + 1].find_first_not_of(' '), std::string::npos) << page;
}

// Ctrl+P on the Document's window asks for the PDF file, as graphs do, and
// prints its text on pages headed with the title, the time stamp and the
// page number; a line that begins with a form feed starts a new page. The
// Table's window prints its grid the same way.
TEST(Text_tool_windows, APrintedDocumentHasItsPagesHeaderStampAndPageBreaks) {
    Print_settings no_question;
    close_all_tools();
    const std::string pdf = Dir + "/document.pdf", table_pdf = Dir + "/table.pdf";
    std::vector<std::string> answers = {pdf, table_pdf};
    Dialog_hooks saved = dialog_hooks(), hooks = saved;
    static std::vector<std::string> *Answers;
    Answers = &answers;
    hooks.choose_file = [](const File_dialog_request &, File_dialog_answer *answer) {
        if (Answers->empty()) return false;
        answer->paths = {Answers->front()};
        Answers->erase(Answers->begin());
        return true;
    };
    hooks.message_box = [](const char *, const char *, unsigned) { return 1; };  // "printed to ..."
    set_dialog_hooks(hooks);
    const unsigned char stamp = EV.print_opts[0];
    EV.print_opts[0] = 1;  // the time stamp on printouts

    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    HWND w = open_by_button(TOOL_DOCUMENT, "Kestro_text");
    ASSERT_NE(w, nullptr);
    Tool_instance *t = tool_of_window(w);
    ASSERT_NE(t, nullptr);
    // More lines than a page holds, then a form feed.
    for (int i = 0; i < 100; i++) disp_text(t, 0, "filler line " + std::to_string(i));
    disp_text(t, 0, "\fafter the break");
    ASSERT_TRUE(pump_until([&] { return text_window_lines(w)->all().find("after the break") != std::string::npos; }));
    const std::string year = std::to_string(1900 + [] {
        time_t now = time(nullptr);
        struct tm parts;
        localtime_r(&now, &parts);
        return parts.tm_year;
    }());
    ASSERT_TRUE(focus_given(KestroGetParent(w))) << "the Document's window has no focus";
    {
        wxUIActionSimulator sim;
        sim.Char('p', wxMOD_CONTROL);
    }
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(pdf); }));
    const int pages = atoi(pdf_field(pdf, "Pages").c_str());
    ASSERT_GE(pages, 3);  // the overflow and the form feed
    for (int page = 1; page <= pages; page++) {
        const std::string text =
            command_output("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' -");
        const std::string head = text.substr(0, text.find('\n'));
        EXPECT_NE(head.find(t->title), std::string::npos) << head;
        EXPECT_NE(head.find(year), std::string::npos) << head;  // the stamp
        char number[32];
        snprintf(number, sizeof number, fsid2str(725), page);
        EXPECT_NE(head.find(number), std::string::npos) << head;
        if (page == 1) {
            EXPECT_NE(text.find("Population = INTEG"), std::string::npos) << text;
            expect_centred_title(text, t->title);
        }
        // The page the form feed began holds the line after it first.
        if (page == pages) {
            std::string body = text.substr(text.find('\n') + 1);
            body = body.substr(body.find_first_not_of("\n "));
            EXPECT_EQ(body.rfind("after the break", 0), 0u) << text;
        }
    }

    // The Table's grid, printed from its window.
    close_all_tools();
    HWND table = open_by_button(TOOL_TABLE, "Kestro_sheet");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(KestroSendMessage(table, WM_COMMAND, TOOL_CMD_PRINT, 0), 1);
    ASSERT_TRUE(std::filesystem::exists(table_pdf));
    const std::string grid = command_output("pdftotext -layout '" + table_pdf + "' -");
    EXPECT_NE(grid.find("Time"), std::string::npos) << grid;
    EXPECT_NE(grid.find("Population"), std::string::npos) << grid;

    EV.print_opts[0] = stamp;
    set_dialog_hooks(saved);
    close_all_tools();
}

// The words of a text (runs of characters between blanks), each counted.
std::map<std::string, int> word_counts(const std::string &text) {
    std::map<std::string, int> counts;
    std::istringstream in(text);
    for (std::string word; in >> word;) counts[word]++;
    return counts;
}

// The option records of a Table with a time interval (the times down, or
// across), and of a Stats with eight percentiles more.
std::vector<uint8_t> table_record(float interval, bool times_down) {
    std::vector<uint8_t> record = tool_record_defaults(TOOL_TABLE);
    Table_options o = table_options_of(record);
    o.time_interval = interval;
    o.time_down = times_down;
    store_table_options(o, &record);
    return record;
}
std::vector<uint8_t> stats_record_with_percentiles() {
    std::vector<uint8_t> record = tool_record_defaults(TOOL_STATS);
    Stats_options o = stats_options_of(record);
    const int percentiles[8] = {50, 100, 250, 500, 750, 900, 950, 990};
    std::copy(percentiles, percentiles + 8, o.percentiles);
    store_stats_options(o, &record);
    return record;
}

// Printed as a user prints it (Ctrl+P in the window, the PDF named in the
// file dialog), a grid too wide for the page goes down the pages in
// strips, the labels in each: every value of the window is on the pages,
// under the window's title centred between two empty lines.
TEST(Text_tool_windows, AWideTableOrStatsPrintsEveryValueInStripsDownThePages) {
    Print_settings no_question;
    close_all_tools();
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    const struct {
        const char *what;
        int type;
        const char *title;
        std::vector<uint8_t> record;
        int strips;  // at least
    } cases[] = {
        {"table-11", TOOL_TABLE, "Table", table_record(20, false), 2},  // 0 to 200: 11 columns
        {"table-41", TOOL_TABLE, "Table", table_record(5, false), 4},
        {"table-down", TOOL_TABLE, "Table", table_record(5, true), 1},  // the times down, the runs across
        {"stats", TOOL_STATS, "Stats", stats_record_with_percentiles(), 2},
    };
    Dialog_hooks saved = dialog_hooks(), hooks = saved;
    static std::string Pdf;
    hooks.choose_file = [](const File_dialog_request &, File_dialog_answer *answer) {
        answer->paths = {Pdf};
        return true;
    };
    hooks.message_box = [](const char *, const char *, unsigned) { return 1; };  // "printed to ..."
    set_dialog_hooks(hooks);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        close_all_tools();
        Pdf = Dir + "/" + c.what + ".pdf";
        // Opened as the tools window's button opens it, with these options.
        HWND w = open_text_tool((Block_slot)GV.model, c.type, c.title, &c.record);
        ASSERT_NE(w, nullptr);
        Sheet sheet;
        bool transposed = false;
        ASSERT_TRUE(sheet_window_content(w, &sheet, &transposed));
        std::vector<int> colours;
        const std::vector<std::vector<std::string>> grid = sheet_grid(sheet, transposed, &colours);
        set_window_focus(KestroGetParent(w), 0, 0);
        kestro_app_pump(200);
        {
            wxUIActionSimulator sim;
            sim.Char('p', wxMOD_CONTROL);
        }
        ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(Pdf) && !pdf_field(Pdf, "Pages").empty(); }));
        const std::string printed = command_output("pdftotext -layout '" + Pdf + "' -");
        std::string shown;
        for (const auto &row : grid)
            for (const std::string &text : row) shown += text + " ";
        const std::map<std::string, int> on_pages = word_counts(printed);
        int missing = 0;
        for (const auto &[word, count] : word_counts(shown)) {
            const auto found = on_pages.find(word);
            const int printed_count = found == on_pages.end() ? 0 : found->second;
            if (printed_count < count && missing++ < 10)
                ADD_FAILURE() << "\"" << word << "\" printed " << printed_count << " times of " << count;
        }
        EXPECT_EQ(missing, 0) << printed;
        // Each strip repeats the first label.
        EXPECT_GE(on_pages.count(grid[0][0]) ? on_pages.at(grid[0][0]) : 0, c.strips) << printed;
        expect_centred_title(printed, tool_of_window(w)->title);
        screenshot((std::string(c.what) + "-window").c_str());
        // The printed pages as pictures beside the screenshots.
        if (const char *shots = getenv("KESTRO_SHOT_DIR")) {
            const std::string pages = std::string(shots) + "/" + c.what + "-print";
            EXPECT_EQ(system(("pdftoppm -png -r 60 '" + Pdf + "' '" + pages + "'").c_str()), 0);
        }
    }
    set_dialog_hooks(saved);
    close_all_tools();
}

// Save as in a Table's window offers tab-separated data first and in a text
// window's text files; a name typed without an ending takes the ending of
// the filter chosen, and a file of that name is replaced only when the user
// says so.
TEST(Text_tool_windows, SaveAsGivesATableTheTabEndingAndATextTheTextEnding) {
    close_all_tools();
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    static std::vector<File_dialog_request> Asked;
    static std::string Typed;
    static int Questions, Answer;
    Dialog_hooks saved = dialog_hooks(), hooks = saved;
    hooks.choose_file = [](const File_dialog_request &request, File_dialog_answer *answer) {
        Asked.push_back(request);
        if (Asked.size() > 1) return false;  // asked again after a No: cancelled
        answer->paths = {Typed};
        answer->filter = request.initial_filter;  // the filter offered first, as it stood
        return true;
    };
    hooks.message_box = [](const char *, const char *, unsigned) {
        Questions++;
        return Answer;
    };
    set_dialog_hooks(hooks);
    const struct {
        int type;
        const char *window_class, *typed, *written;
        int title;
    } cases[] = {
        {TOOL_TABLE, "Kestro_sheet", "meine tabelle", "meine tabelle.tab", MSG_TABLE_SAVE_TITLE},
        {TOOL_STATS, "Kestro_sheet", "meine statistik", "meine statistik.tab", MSG_TABLE_SAVE_TITLE},
        {TOOL_DOCUMENT, "Kestro_text", "meine notizen", "meine notizen.txt", MSG_TEXT_SAVE_TITLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        close_all_tools();
        HWND w = open_by_button(c.type, c.window_class);
        ASSERT_NE(w, nullptr);
        const std::string path = Dir + "/" + c.written;
        std::filesystem::remove(path);
        Typed = Dir + "/" + c.typed;
        Asked.clear();
        Questions = 0;
        ASSERT_EQ(KestroSendMessage(w, WM_COMMAND, TOOL_CMD_EXPORT, 0), 1);
        ASSERT_EQ(Asked.size(), 1u);
        EXPECT_EQ(Asked[0].title, fsid2str(c.title));
        EXPECT_EQ(Questions, 0);
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(Typed));
        std::string expected;
        if (c.window_class == std::string("Kestro_sheet")) {
            Sheet sheet;
            bool transposed = false;
            ASSERT_TRUE(sheet_window_content(w, &sheet, &transposed));
            expected = sheet_tab_text(sheet, transposed);
        } else {
            expected = text_window_lines(w)->all();
        }
        EXPECT_EQ(slurp(path), expected);
        // Saved again under the same name: asked first; No keeps the file
        // and asks for another name.
        spit(path, "kept");
        Asked.clear();
        Answer = IDNO;
        EXPECT_EQ(KestroSendMessage(w, WM_COMMAND, TOOL_CMD_EXPORT, 0), 0);
        EXPECT_EQ(Questions, 1);
        EXPECT_EQ(Asked.size(), 2u);
        EXPECT_EQ(slurp(path), "kept");
        Asked.clear();
        Answer = IDYES;
        EXPECT_EQ(KestroSendMessage(w, WM_COMMAND, TOOL_CMD_EXPORT, 0), 1);
        EXPECT_EQ(Questions, 2);
        EXPECT_EQ(slurp(path), expected);
    }
    set_dialog_hooks(saved);
    close_all_tools();
}

// The same in the system's file dialog, as a user does it: Ctrl+S in a
// Table's window, the name typed without an ending, Return.
TEST(Text_tool_windows, ANameTypedInTheSaveDialogOfATableIsWrittenWithTheTabEnding) {
    close_all_tools();
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    HWND w = open_by_button(TOOL_TABLE, "Kestro_sheet");
    ASSERT_NE(w, nullptr);
    const std::string path = Dir + "/meine tabelle.tab";
    std::filesystem::remove(path);
    Dialog_hooks saved = dialog_hooks(), hooks = saved;
    hooks.choose_file = choose_file_on_window;  // the system's file dialog
    set_dialog_hooks(hooks);
    // The modal dialog holds this thread (Ctrl+S returns once the file is
    // written): a thread of its own types into it as a user does.
    std::atomic<bool> watching{true};
    std::thread typist([&] {
        for (int waited = 0; waited < 20000 && watching; waited += 50) {
            if (Running_file_dialog && Running_file_dialog->IsShown()) {
                usleep(700000);  // mapped, the name field focused
                xdotool("type --delay 30 'meine tabelle'");
                usleep(300000);
                screenshot("table-save-dialog", 0);
                xdotool("key Return");
                return;
            }
            usleep(50000);
        }
    });
    set_window_focus(KestroGetParent(w), 0, 0);
    kestro_app_pump(200);
    {
        wxUIActionSimulator sim;
        sim.Char('s', wxMOD_CONTROL);
    }
    const bool written = pump_until([&] { return std::filesystem::exists(path); }, 20000);
    watching = false;
    typist.join();
    if (Running_file_dialog) Running_file_dialog->EndModal(wxID_CANCEL);
    set_dialog_hooks(saved);
    ASSERT_TRUE(written) << "no file " << path;
    EXPECT_FALSE(std::filesystem::exists(Dir + "/meine tabelle"));
    Sheet sheet;
    bool transposed = false;
    ASSERT_TRUE(sheet_window_content(w, &sheet, &transposed));
    EXPECT_EQ(slurp(path), sheet_tab_text(sheet, transposed));
    close_all_tools();
}

// A line beginning with a form feed starts a page of its own; a full page
// starts the next.
TEST(Text_printing, PagesBreakWhenFullAndAtFormFeeds) {
    const struct {
        std::vector<std::string> lines;
        int per_page;
        std::vector<size_t> starts;
    } cases[] = {
        {{"a", "b", "c", "d", "e"}, 2, {0, 2, 4}},
        {{"a", "\fb", "c"}, 10, {0, 1}},
        {{"\fa", "b"}, 10, {0}},  // a first line's form feed makes no empty page
        {{"a", "b", "\fc", "d"}, 2, {0, 2}},
        {{}, 5, {0}},
    };
    for (const auto &c : cases) EXPECT_EQ(text_page_starts(c.lines, c.per_page), c.starts) << c.lines.size();
}

// A job's messages below level 6 as the program shows them: the first one
// opens a list titled as the job, later ones join it, the next job opens
// a new one, closing the list lets the next message open another, and a
// list past its limit while an optimisation log is open is cut off.
TEST(Error_list, AJobsMessagesGoToOneListWindowPerJob) {
    close_all_tools();
    struct Job_messages {
        Job_messages() {
            GV.no_err_file = -1;
            GV.log_only = 0;
            _set_errwindow_title("job one");
        }
        ~Job_messages() {
            GV.no_err_file = 0;
            GV.log_only = 0;
            GV.opt_log_file = nullptr;
        }
    } job;
    v_error(3, "first %d", 1);
    ASSERT_EQ(tool_windows("Kestro_text").size(), 1u);
    Tool_instance *list = current_error_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title, "job one");
    v_error(1, "second");
    ASSERT_EQ(tool_windows("Kestro_text").size(), 1u);
    Shown_lines *lines = text_window_lines(list->window);
    ASSERT_EQ(lines->count(), 2u) << lines->all();
    EXPECT_EQ(lines->all(), std::string(err_str(3)) + "first 1.    \n" + err_str(1) + "second.    \n");
    // A list of a message or two opens a few lines high and as wide as its
    // first line needs, not over half the work area.
    RECT shown{}, work{};
    KestroGetClientRect(list->window, &shown);
    KestroGetClientRect(container_window(), &work);
    int needed_w = 0, needed_h = 0;
    text_window_size_for(std::string(err_str(3)) + "first 1.    ", 1, &needed_w, &needed_h);
    EXPECT_GE(shown.right, needed_w - 24);  // the scroll bar may take its share
    EXPECT_LT(shown.right, work.right / 2) << work.right;
    EXPECT_LT(shown.bottom, 8 * needed_h) << needed_h;
    EXPECT_GE(shown.bottom, 2 * (needed_h - 4));
    screenshot("error-list");
    // Level 6 and above are boxes, never list lines.
    GGV.auto_answer = 1;
    v_error(6, "a note");
    GGV.auto_answer = 0;
    EXPECT_EQ(lines->count(), 2u);

    // The next job opens its own list.
    GV.log_only = 0;
    v_error(2, "next job");
    ASSERT_EQ(tool_windows("Kestro_text").size(), 2u);
    Tool_instance *second = current_error_list();
    ASSERT_NE(second, list);
    // Closing it: the job's next message opens a new list.
    KestroSendMessage(second->window, WM_COMMAND, TOOL_CMD_CLOSE, 0);
    EXPECT_EQ(GV.log_only, 0);
    EXPECT_EQ(current_error_list(), nullptr);
    v_error(2, "after closing");
    ASSERT_EQ(tool_windows("Kestro_text").size(), 2u);
    ASSERT_NE(current_error_list(), nullptr);

    // With an optimisation log open the list is cut past its limit.
    FILE *log = tmpfile();
    ASSERT_NE(log, nullptr);
    GV.opt_log_file = log;
    Tool_instance *cut = current_error_list();
    std::string long_text(1000, 'x');
    for (int i = 0; i < 200 && GV.log_only != -1; i++) v_error(1, "%s", long_text.c_str());
    EXPECT_EQ(GV.log_only, -1);
    Shown_lines *cut_lines = text_window_lines(cut->window);
    size_t kept = cut_lines->count();
    EXPECT_LT(kept, 125u);
    EXPECT_EQ(cut_lines->lines(kept - 1, 1)[0].rfind("TRUNCATED ", 0), 0u);
    v_error(1, "dropped");
    EXPECT_EQ(cut_lines->count(), kept);
    GV.opt_log_file = nullptr;
    fclose(log);
    close_all_tools();
}

// An import's list is titled with the file it reads and says more in its
// later lines than in its first: it opens wide enough for its title and
// widens for a longer line, within two thirds of the work area.
TEST(Error_list, TheListShowsItsTitleAndWidensForALongerLine) {
    close_all_tools();
    const std::string title = "Import the population counts of every region over thirty years.tab";
    GV.no_err_file = -1;
    GV.log_only = 0;
    _set_errwindow_title(title.c_str());
    v_error(0, "%s", "801 values for Population");
    Tool_instance *list = current_error_list();
    ASSERT_NE(list, nullptr);
    HWND wrapper = KestroGetParent(list->window);
    EXPECT_EQ(toolwrap_shown_title(wrapper), title);
    const std::string longer = "Loaded /tmp/a folder of the user's runs and data/population counts.kdf as population counts";
    v_error(0, "%s", longer.c_str());
    const std::string too_long(400, 'w');
    v_error(0, "%s", too_long.c_str());
    GV.no_err_file = 0;
    GV.log_only = 0;
    int needed_w = 0, needed_h = 0;
    text_window_size_for(std::string(err_str(0)) + longer + ".    ", 1, &needed_w, &needed_h);
    RECT shown{}, work{};
    ASSERT_TRUE(pump_until([&] {
        KestroGetClientRect(list->window, &shown);
        return shown.right >= needed_w;
    })) << shown.right << " for " << needed_w;
    KestroGetClientRect(container_window(), &work);
    EXPECT_LE(shown.right, work.right * 2 / 3);
    screenshot("error-list-widened");
    close_all_tools();
}

// A box over the job's list (the front window while the job reports) is
// no part of the list's window: the list sizing its contents leaves the
// box as wide as its text ("The simulation failed." came up as wide as the
// list), and the list's text still fills it.
struct Box_over_list {
    HWND wrapper = nullptr, box = nullptr;
    Stillness placed;               // the box, before the list is sized
    long long resized_at = 0;       // when the list was sized (0: not yet)
    long long laid_out_at = 0;      // when it was first seen at its size, its text filling it
    int width_before = 0, width_after = 0;
    int asked_width = 0, asked_height = 0;  // the list's frame as sized
    int width_seen = -1;            // the box's width, and since when it has been so
    long long width_since = 0;
    bool resized = false;
};
Box_over_list Over;

// The list sized under the box, once the box stands still; the box's width
// read once the list has taken its size and laid out its text, and the
// width has then stood for a while (or the list never took the size).
void resize_list_under_box(HWND, UINT, WPARAM, LPARAM) {
    HWND box = KestroTopDialog;
    if (!box || !KestroIsWindowVisible(box)) return;
    const long long now = wxGetLocalTimeMillis().GetValue();
    if (Over.box != box) {
        Box_over_list fresh;
        fresh.wrapper = Over.wrapper;
        fresh.box = box;
        Over = fresh;
    }
    RECT client{};
    KestroGetClientRect(box, &client);
    if (!Over.resized) {
        if (!Over.placed.still_for(box, now, 300)) return;
        Over.width_before = client.right;
        RECT frame{};
        KestroGetWindowRect(Over.wrapper, &frame);
        Over.asked_width = frame.right - frame.left + 160;
        Over.asked_height = frame.bottom - frame.top + 40;
        KestroSetWindowPos(Over.wrapper, nullptr, 0, 0, Over.asked_width, Over.asked_height, SWP_NOMOVE | SWP_NOZORDER);
        Over.resized = true;
        Over.resized_at = now;
        return;
    }
    RECT frame{}, wrapper{}, text{};
    KestroGetWindowRect(Over.wrapper, &frame);
    KestroGetClientRect(Over.wrapper, &wrapper);
    if (Tool_instance *list = current_error_list()) KestroGetClientRect(list->window, &text);
    const bool laid_out = frame.right - frame.left == Over.asked_width && frame.bottom - frame.top == Over.asked_height &&
                          text.right == wrapper.right;
    if (laid_out && !Over.laid_out_at) Over.laid_out_at = now;
    if (client.right != Over.width_seen) {
        Over.width_seen = client.right;
        Over.width_since = now;
    }
    const bool stood = Over.laid_out_at && now - std::max(Over.width_since, Over.laid_out_at) >= 300;
    if (!stood && now - Over.resized_at < 5000) return;
    Over.width_after = client.right;
    KestroEndDialog(box, IDOK);
}

TEST(Error_list, ABoxOverTheListKeepsItsWidthWhenTheListIsSized) {
    close_all_tools();
    GV.no_err_file = -1;
    GV.log_only = 0;
    _set_errwindow_title("job");
    v_error(3, "%s", "The changes files cannot be read");
    Tool_instance *list = current_error_list();
    GV.no_err_file = 0;
    GV.log_only = 0;
    ASSERT_NE(list, nullptr);
    Over = Box_over_list{};
    Over.wrapper = KestroGetParent(list->window);
    const uintptr_t timer = KestroSetTimer(nullptr, 0, 100, resize_list_under_box);
    EXPECT_EQ(build_and_show_message_box(Over.wrapper, "The simulation failed.    ", "Error", MB_OK_STYLE | MB_ICON_STOP),
              IDOK);
    KestroKillTimer(nullptr, timer);
    ASSERT_TRUE(Over.resized);
    EXPECT_GT(Over.width_before, 0);
    EXPECT_EQ(Over.width_after, Over.width_before);
    RECT wrapper{}, text{};
    ASSERT_TRUE(pump_until([&] {
        KestroGetClientRect(Over.wrapper, &wrapper);
        KestroGetClientRect(list->window, &text);
        return text.right == wrapper.right;
    }));
    close_all_tools();
}

}  // namespace

namespace {

// Columns take the width of their widest texts, 3 pixels of margin each
// side: the label column within its limits, the value columns at least
// their opening width; empty cells count for nothing.
TEST(Sheet_columns, FitTheirWidestTexts) {
    auto width_of = [](const std::string &t) { return (int)t.size() * 7; };
    const std::vector<std::vector<std::string>> stats = {
        {"Variable", "n", "Min", "Max"},
        {"\"Population\" over Time from 0 to 200 Runs: Current"},
        {"Population", "801", "1,000", "14,582.5"},
    };
    const int title = (int)stats[1][0].size() * 7 + 6;
    const struct {
        int label_min, label_max, value_min;
        int label, value;
    } cases[] = {
        {40, 600, 30, title, 8 * 7 + 6},       // every text whole
        {40, 200, 30, 200, 8 * 7 + 6},         // the label column kept to its limit
        {400, 200, 90, 400, 90},               // never below the opening widths
    };
    for (const auto &c : cases) {
        const Sheet_widths w = sheet_fitted_widths(stats, width_of, c.label_min, c.label_max, c.value_min);
        EXPECT_EQ(w.label, c.label) << c.label_max;
        EXPECT_EQ(w.value, c.value) << c.label_max;
    }
    const Sheet_widths empty = sheet_fitted_widths({{"", ""}}, width_of, 40, 600, 30);
    EXPECT_EQ(empty.label, 40);
    EXPECT_EQ(empty.value, 30);
}

}  // namespace
