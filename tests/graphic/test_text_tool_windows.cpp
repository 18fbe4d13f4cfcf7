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

#include <chrono>
#include <filesystem>
#include <thread>

#include "runtime/globals.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/runs_list.h"
#include "shell/workbench.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/model_builder.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/tool_button.h"
#include "tools/graphic/sheet_window.h"
#include "tools/graphic/text_tool_entries.h"
#include "tools/graphic/text_window.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/tools_window.h"

namespace {

std::string Dir;

class Program : public ::testing::Environment {
public:
    void SetUp() override {
        take_display();
        Dir = test_directory("text-tools");
        ASSERT_FALSE(Dir.empty());
        setenv("HOME", Dir.c_str(), 1);
        setenv("XDG_STATE_HOME", (Dir + "/state").c_str(), 1);
        std::string model = std::string(KES_BUILD_DIR) + "/kesread.kmf";
        spit(Dir + "/fast.cin", "birth rate = 0.06\n");
        ASSERT_EQ(run_program("kesrun", {model, "--out", Dir, "--run", "base", "--tab", Dir + "/base.tab"}, Dir), 0);
        ASSERT_EQ(run_program("kesrun", {model, "--out", Dir, "--run", "fast", "--changes", Dir + "/fast.cin"}, Dir), 0);
        ASSERT_TRUE(start_program_on(model));
        snprintf(EV.work_dir, sizeof EV.work_dir, "%s", Dir.c_str());
        auto model_slot = (Block_slot)GV.model;
        ASSERT_NE(model_slot, nullptr);
        for (const char *run : {"base", "fast"})
            ASSERT_EQ(_load_run(model_slot, -2, (Dir + "/" + run + ".kdf").c_str(), 1, 0), 1);
    }
    void TearDown() override {
        shell_quit();
        kestro_app_stop();
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
};
const auto *Env = ::testing::AddGlobalTestEnvironment(new Program);

std::string class_of(HWND window) {
    char name[64] = {};
    get_class_name(window, name, sizeof name);
    return name;
}

// The tool windows of the class inside their wrappers.
std::vector<HWND> tool_windows(const char *name) {
    std::vector<HWND> found;
    for (HWND wrapper = KestroGetWindow(container_window(), GW_CHILD); wrapper;
         wrapper = KestroGetWindow(wrapper, GW_HWNDNEXT))
        if (class_of(wrapper) == "Kestro_toolwrap")
            for (HWND w = KestroGetWindow(wrapper, GW_CHILD); w; w = KestroGetWindow(w, GW_HWNDNEXT))
                if (class_of(w) == name) found.push_back(w);
    return found;
}

void close_all_tools() {
    for (const char *c : {"Kestro_text", "Kestro_sheet"})
        for (HWND w : tool_windows(c)) KestroSendMessage(w, WM_COMMAND, TOOL_CMD_CLOSE, 0);
    pump_until([] { return tool_windows("Kestro_text").empty() && tool_windows("Kestro_sheet").empty(); });
}

void click(HWND window, int x, int y) {
    POINT p{x, y};
    KestroClientToScreen(window, &p);
    wxUIActionSimulator sim;
    sim.MouseMove(p.x, p.y);
    kestro_app_pump(50);
    sim.MouseClick();
    kestro_app_pump(50);
}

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
HWND open_by_button(int type, const char *window_class) {
    std::vector<HWND> tools;
    for (HWND w = KestroGetWindow(container_window(), GW_CHILD); w; w = KestroGetWindow(w, GW_HWNDNEXT))
        if (class_of(w) == "Kestro_tools") tools.push_back(w);
    if (tools.size() != 1) return nullptr;
    POINT button{};
    if (!tool_button_point(type, &button)) return nullptr;
    size_t before = tool_windows(window_class).size();
    // A click the display drops is tried once more, as a user would.
    for (int tries = 0; tries < 2; tries++) {
        click(tools[0], button.x, button.y);
        if (pump_until([&] { return tool_windows(window_class).size() == before + 1; }, 3000)) break;
    }
    if (tool_windows(window_class).size() != before + 1) return nullptr;
    return tool_windows(window_class).back();
}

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
    } cases[] = {
        {TOOL_TREE_DIAGRAM, "<- births"}, {TOOL_OUTLINE, "     + births\n          - Population\n"},        {TOOL_DOCUMENT, "Population = INTEG"},
        {TOOL_LOOPS, "Loop"},
    };
    const char *shot[] = {"tree-window", "outline-window", "document-window", "loops-window"};
    int k = 0;
    for (const Case &c : cases) {
        close_all_tools();
        ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
        HWND w = open_by_button(c.type, "Kestro_text");
        ASSERT_NE(w, nullptr) << c.type;
        Text_lines *lines = text_window_lines(w);
        ASSERT_NE(lines, nullptr);
        EXPECT_NE(lines->all().find(c.expect), std::string::npos) << lines->all();
        screenshot(shot[k++]);
        ASSERT_EQ(KestroSendMessage(w, WM_COMMAND, TOOL_CMD_COPY, 0), 1);
        EXPECT_EQ(clipboard_text(), lines->all());
    }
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
    kestro_app_pump(100);
    size_t top = 0, visible = 0;
    text_window_view(w, &top, &visible);
    EXPECT_GT(visible, 3u);
    EXPECT_EQ(top + visible, (size_t)n);  // the last line shows
    screenshot("text-window-100000");
    // A page up scrolls back a page.
    KestroSendMessage(w, WM_VSCROLL, SB_PAGEUP, 0);
    size_t after = 0;
    text_window_view(w, &after, &visible);
    EXPECT_EQ(after, top - (visible - 1));
    RecordProperty("seconds", std::to_string(seconds));
    close_all_tools();
}

}  // namespace
