// The subscript control follows the model now open, driven as a user does
// with the whole program: it shows a model's ranges, and after File > Open
// model... reads a model with another range it shows that model's ranges,
// whose elements can then be chosen.
#include <gtest/gtest.h>

#include <wx/notebook.h>

#include <deque>
#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/common/progress.h"
#include "dialogs/control_panel.h"
#include "dialogs/subscript_panel.h"
#include "model/model.h"
#include "runtime/globals.h"
#include "shell/data_commands.h"
#include "shell/model_activation.h"
#include "shell/sim_dispatch.h"
#include "tools/text/var_names.h"
#include "tests/support/program_in_process.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/tab_click.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;

const auto *Env = ::testing::AddGlobalTestEnvironment(new Bundled_model_program("kes_subsopen", &Dir));

const int WAIT_MS = (int)(30000 * Slow_build_factor);

// The file dialog answers these paths in turn.
std::deque<std::string> Answers;
bool choose(const File_dialog_request &, File_dialog_answer *answer) {
    if (Answers.empty()) return false;
    answer->paths = {Answers.front()};
    Answers.pop_front();
    return true;
}

bool idle() {
    return !sim_dispatch_busy() && EV.work_count == 0 && !progress_window() && data_commands_idle(0) &&
           wait_for_model_reads(0);
}

void menu(int command) { KestroPostMessage(main_window(), WM_COMMAND, (WPARAM)command, 0); }

std::string entry(const std::string &equation) { return equation + "\n\t~\t\n\t~\t\n\t|\n\n"; }

// A model of ranges age and region, and item too when asked, with a
// variable over each.
std::string ranged_model(const std::string &name, bool with_item) {
    std::string text = "{UTF-8}\n" + entry("age : young, old") + entry("region : north, south, east") +
                       entry("people[age, region] = 1") + entry("INITIAL TIME = 0") + entry("FINAL TIME = 10") +
                       entry("TIME STEP = 1") + entry("SAVEPER = 1");
    if (with_item) text += entry("item : i1, i2, i3, i4") + entry("stock[item] = 2");
    const std::string kmt = Dir + "/" + name + ".kmt", kmf = Dir + "/" + name + ".kmf";
    spit(kmt, text);
    EXPECT_EQ(run_program("kmt2kmf", {kmt, kmf}, Dir), 0);
    return kmf;
}

// Opened as File > Open model... opens it, the file chosen in its dialog.
void open_model(const std::string &path) {
    Answers = {path};
    menu(524);
    ASSERT_TRUE(pump_until([&] { return idle() && current_model_path() == path; }, WAIT_MS)) << current_model_path();
}

wxNotebook *tab_strip() {
    return Subscript_panel.dialog
               ? dynamic_cast<wxNotebook *>(wx_of(KestroGetDlgItem(Subscript_panel.dialog, PANEL_TABS)))
               : nullptr;
}

// The names the tabs show (each tab reads "name  selected/count").
std::vector<std::string> tab_names() {
    std::vector<std::string> names;
    wxNotebook *book = tab_strip();
    for (size_t i = 0; book && i < book->GetPageCount(); i++) {
        const std::string text = book->GetPageText(i).utf8_str().data();
        names.push_back(text.substr(0, text.find("  ")));
    }
    return names;
}

class Subscripts_of_open_model : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = dialog_hooks();
        Dialog_hooks hooks = saved_;
        hooks.choose_file = choose;
        set_dialog_hooks(hooks);
        ASSERT_TRUE(pump_until(idle, WAIT_MS));
    }
    void TearDown() override {
        EXPECT_TRUE(pump_until(idle, WAIT_MS));
        set_dialog_hooks(saved_);
    }
    Dialog_hooks saved_{};
};

TEST_F(Subscripts_of_open_model, TheSubscriptControlShowsTheRangesOfTheModelOpenedAfterIt) {
    const std::string two = ranged_model("two_ranges", false), three = ranged_model("three_ranges", true);
    open_model(two);
    menu(567);  // Window > Subscript control
    ASSERT_TRUE(pump_until([] { return Subscript_panel.shown && tab_strip() && idle(); }, WAIT_MS));
    EXPECT_EQ(tab_names(), (std::vector<std::string>{"age", "region"}));

    open_model(three);
    EXPECT_TRUE(pump_until([] { return tab_names().size() == 3; }, WAIT_MS));
    EXPECT_EQ(tab_names(), (std::vector<std::string>{"age", "item", "region"}));
    screenshot("subscript-control-after-second-model", 300);
    // Window > Subscript control again shows the same tabs.
    menu(567);
    ASSERT_TRUE(pump_until([] { return posted_message_count() == 0 && idle(); }, WAIT_MS));
    EXPECT_EQ(tab_names(), (std::vector<std::string>{"age", "item", "region"}));

    // The new range's tab shows its elements, and choosing there selects
    // them in the model now open.
    ASSERT_TRUE(click_tab(KestroGetDlgItem(Subscript_panel.dialog, PANEL_TABS), 1));
    ASSERT_TRUE(pump_until([] { return EV.subscript_choice == 1 && Subscript_panel.page; }, WAIT_MS));
    EXPECT_EQ(Subscript_panel.model, (Block_slot)GV.model);
    const Subscript_entry &item = Subscript_panel.table.at(1);
    EXPECT_EQ(std::string(_varformat((Block_slot)GV.model, item.range, 0)), "item");
    HWND list = KestroGetDlgItem(Subscript_panel.page, 1476);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(KestroSendMessage(list, LB_GETCOUNT, 0, 0), 4);
    KestroSendMessage(Subscript_panel.page, WM_COMMAND, 1474, 0);  // all of them
    const std::vector<uint32_t> elements = range_elements((Block_slot)GV.model, item.range);
    ASSERT_EQ(elements.size(), 4u);
    for (uint32_t e : elements) EXPECT_TRUE(element_selected((Block_slot)GV.model, e));

    KestroSendMessage(Subscript_panel.dialog, WM_COMMAND, PANEL_CLOSE, 0);
    open_model(Dir + "/kesread.kmf");
}

}  // namespace
