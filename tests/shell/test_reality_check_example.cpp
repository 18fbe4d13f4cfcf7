// The user guide's reality-check example, done as the guide says: its model
// text (the block written as check.kmt) converted, every constraint tested
// from the command line, and in the program by Model > Reality check and a
// click on Test all. Both show each verdict and the summary the guide
// quotes. The test first checks that the guide still says so.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "shell/main_window.h"
#include "shell/plausitest_window.h"
#include "shell/sim_dispatch.h"
#include "tests/support/answered_boxes.h"
#include "tests/support/file_helpers.h"
#include "tests/support/main_menu_item.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/program_in_process.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tools/graphic/text_window.h"

namespace {

std::string Dir;
const int WAIT_MS = (int)(30000 * Slow_build_factor);
constexpr int ID_TEST_ALL = 463;

std::string guide() { return slurp(std::string(KES_TEST_DATA) + "/../../docs/user-guide/analysis.md"); }

// The guide's block written as the file name ("" when there is none).
std::string guide_block(const std::string &name) {
    const std::string text = guide(), start = "```text " + name + "\n";
    const size_t at = text.find(start);
    if (at == std::string::npos) return "";
    const size_t body = at + start.size(), end = text.find("```", body);
    return end == std::string::npos ? "" : text.substr(body, end - body);
}

// What the guide says the example shows: the spans in backticks of its
// sentence on the verdicts, up to the end of its paragraph.
std::vector<std::string> promised_verdicts() {
    const std::string text = guide();
    const size_t from = text.find("Each constraint's verdict is printed");
    std::vector<std::string> spans;
    if (from == std::string::npos) return spans;
    const std::string paragraph = text.substr(from, text.find("\n\n", from) - from);
    const std::regex quoted("`([^`]+)`");
    for (std::sregex_iterator it(paragraph.begin(), paragraph.end(), quoted), end; it != end; ++it)
        if ((*it)[1].str().find("passed") != std::string::npos) spans.push_back((*it)[1].str());
    return spans;
}

class Guide_example_program : public ::testing::Environment {
public:
    void SetUp() override {
        take_display();
        Dir = make_temp_dir("kes_check_example");
        const std::string text = guide_block("check.kmt");
        ASSERT_FALSE(text.empty()) << "the guide has no check.kmt";
        spit(Dir + "/check.kmt", text);
        ASSERT_EQ(run_program("kmt2kmf", {"check.kmt", "check.kmf"}, Dir, nullptr, false, true), 0);
        setenv("HOME", Dir.c_str(), 1);
        setenv("XDG_STATE_HOME", (Dir + "/state").c_str(), 1);
        ASSERT_TRUE(start_program_on(Dir + "/check.kmf"));
    }
    void TearDown() override {
        kestro_app_stop();
        std::filesystem::remove_all(Dir);
    }
};

const auto *Env = ::testing::AddGlobalTestEnvironment(new Guide_example_program);

bool idle() { return !sim_dispatch_busy() && EV.work_count == 0 && !plausitest_job_running(); }

std::string without_key_marks(std::string label) {
    label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
    return label;
}

TEST(Reality_check_example, TheGuidesConstraintsPassFromTheCommandLineAndInTheProgram) {
    const std::vector<std::string> verdicts = promised_verdicts();
    ASSERT_EQ(verdicts.size(), 3u) << "the guide no longer quotes two verdicts and the summary";
    const std::string text = guide();
    ASSERT_NE(text.find("kesrun check.kmf --plausitest all"), std::string::npos);
    ASSERT_NE(text.find("choose Model > Reality check and press Test all"), std::string::npos);

    // From the command line.
    std::string out;
    ASSERT_EQ(run_program("kesrun", {"check.kmf", "--plausitest", "all"}, Dir, &out, false, true), 0) << out;
    for (const std::string &v : verdicts) EXPECT_NE(out.find(v), std::string::npos) << v << "\n" << out;

    // In the program: the menu item the guide names, and a click on the button.
    Answered_boxes boxes;
    ASSERT_TRUE(pump_until(idle, WAIT_MS));
    std::string label;
    const int item = menu_command("Model", "Reality check", &label);
    ASSERT_GT(item, 0) << "no Model > Reality check";
    choose_menu_item(item);
    ASSERT_TRUE(pump_until([] { return plausitest_window() && KestroIsWindowVisible(plausitest_window()) && idle(); },
                           WAIT_MS))
        << "the reality-check window did not open";
    ASSERT_TRUE(window_settled(plausitest_window));
    EXPECT_EQ(boxes.count(), 0) << "a box instead of the window";
    HWND button = KestroGetDlgItem(plausitest_window(), ID_TEST_ALL);
    ASSERT_NE(button, nullptr);
    char caption[64] = "";
    get_window_text(button, caption, sizeof caption);
    EXPECT_EQ(without_key_marks(caption), "Test all");
    click_control(plausitest_window(), ID_TEST_ALL);
    ASSERT_TRUE(pump_until([] { return idle() && !tool_windows_of("Kestro_text").empty(); }, WAIT_MS))
        << "no report window";
    screenshot("reality_check_example");
    Shown_lines *lines = text_window_lines(tool_windows_of("Kestro_text").back());
    ASSERT_NE(lines, nullptr);
    const std::string report = lines->all();
    for (const std::string &v : verdicts) EXPECT_NE(report.find(v), std::string::npos) << v << "\n" << report;
}

}  // namespace
