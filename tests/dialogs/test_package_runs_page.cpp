// The runs a package holds, as a user finds them: the program started on a
// package whose run lies only inside it (the files it was made from are
// gone) offers that run under Available on the control panel's runs page;
// chosen there and loaded with the Load button, it is a loaded run, and the
// Graph button of the tools window draws it.
#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/control_panel.h"
#include "runtime/globals.h"
#include "shell/main_window.h"
#include "shell/runs_list.h"
#include "shell/workbench.h"
#include "tests/support/file_helpers.h"
#include "tests/support/program_in_process.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/tab_click.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tool_instance.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;
const int WAIT_MS = (int)(20000 * Slow_build_factor);
constexpr int RUNS_AVAILABLE = 1067, RUNS_LOADED = 1076, RUNS_LOAD = 1077;

// The bundled model and its run "mem" packed together; only the package is
// left in the folder, which the program starts on.
class Package_program : public ::testing::Environment {
public:
    void SetUp() override {
        take_display();
        Dir = make_temp_dir("kes_package_runs");
        const std::string model = Dir + "/kesread.kmf", run = Dir + "/mem.kdf";
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", model);
        ASSERT_EQ(run_program("kesrun", {model, "--run", "mem", "--out", Dir}, Dir), 0);
        ASSERT_EQ(run_program("kespack", {Dir + "/p.kpm", model, run}, Dir), 0);
        std::filesystem::remove(model);
        std::filesystem::remove(run);
        setenv("HOME", Dir.c_str(), 1);
        setenv("XDG_STATE_HOME", (Dir + "/state").c_str(), 1);
        ASSERT_TRUE(start_program_with(kestro_app_hooks(("\"" + Dir + "/p.kpm\"").c_str()), model));
    }
    void TearDown() override {
        kestro_app_stop();
        std::filesystem::remove_all(Dir);
    }
};

const auto *Env = ::testing::AddGlobalTestEnvironment(new Package_program);

std::vector<std::string> list_texts(int id) {
    std::vector<std::string> texts;
    const int n = (int)KestroSendDlgItemMessage(Panel.page, id, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; i++) {
        char text[256] = {};
        KestroSendDlgItemMessage(Panel.page, id, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
        texts.push_back(text);
    }
    return texts;
}

// A click at the middle of a control of the runs page, or of a list's
// item when item is not negative.
void click_on(int id, int item = -1) {
    HWND control = KestroGetDlgItem(Panel.page, id);
    ASSERT_NE(control, nullptr) << id;
    wxWindow *w = wx_of(control);
    ASSERT_NE(w, nullptr);
    wxPoint p(w->GetSize().GetWidth() / 2, w->GetSize().GetHeight() / 2);
    if (item >= 0) {
        auto *list = dynamic_cast<wxListBox *>(w);
        ASSERT_NE(list, nullptr);
        // The item's row, found by asking the list what lies under points
        // down its middle (row heights come from the toolkit's theme).
        int y = 1;
        while (y < w->GetSize().GetHeight() && list->HitTest(wxPoint(p.x, y)) != item) y++;
        ASSERT_LT(y, w->GetSize().GetHeight()) << "item " << item << " is not shown";
        p.y = y + 4;
    }
    aimed_click(control, w->ClientToScreen(p));
}

bool mem_loaded() {
    for (const Run_entry &e : model_runs((Block_slot)GV.model)->entries)
        if (e.name == "mem") return true;
    return false;
}

TEST(Package_runs, TheRunsPageOffersThePackagesRunWhichLoadsAndGraphs) {
    ASSERT_FALSE(mem_loaded());
    // Window > Control panel, then the Runs tab.
    KestroPostMessage(main_window(), WM_COMMAND, 564, 0);
    ASSERT_TRUE(pump_until([] { return Panel.dialog && KestroIsWindowVisible(Panel.dialog) && Panel.page; }, WAIT_MS));
    ASSERT_TRUE(click_tab(KestroGetDlgItem(Panel.dialog, PANEL_TABS), 3));
    ASSERT_TRUE(pump_until([] { return Panel.subdialog == PAGE_RUNS && Panel.page; }, WAIT_MS));
    ASSERT_TRUE(wait_until_placed(Panel.page));
    const std::vector<std::string> available = list_texts(RUNS_AVAILABLE);
    ASSERT_EQ(available, std::vector<std::string>{"mem"});
    screenshot("package-run-in-runs-list");

    click_on(RUNS_AVAILABLE, 0);
    ASSERT_TRUE(pump_until([] { return KestroSendDlgItemMessage(Panel.page, RUNS_AVAILABLE, LB_GETSELCOUNT, 0, 0) == 1; },
                           WAIT_MS));
    click_on(RUNS_LOAD);
    ASSERT_TRUE(pump_until(mem_loaded, WAIT_MS));
    ASSERT_TRUE(pump_until([] { return list_texts(RUNS_AVAILABLE).empty(); }, WAIT_MS));
    EXPECT_EQ(list_texts(RUNS_LOADED), std::vector<std::string>{"mem"});
    screenshot("package-run-loaded");

    // The Graph of the workbench variable draws the loaded run's line and
    // names the run.
    ASSERT_FALSE(_benchvar().empty());
    HWND graph = open_tool_by_button(TOOL_GRAPH, "Kestro_graphics");
    ASSERT_NE(graph, nullptr);
    Tool_instance *t = tool_of_window(graph);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(pump_until([&] { return t->tool_byte == 1; }, WAIT_MS));
    int lines = 0;
    bool named = false;
    for (const Draw_item &it : t->drawn.items) {
        lines += it.op == DRAW_POLYLINE && it.count > 1;
        named = named || (it.op == DRAW_TEXT && it.text.find("mem") != std::string::npos);
    }
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(named);
    screenshot("package-run-in-graph");
}

}  // namespace
