// The toolbar's file and key commands, the control panel's runs page kept
// current, and where the two panels open, driven as a user does with the
// whole program on the bundled model: the run-file button fills the run
// name the next run writes; Return in the run name runs the model; Control+E
// enters the set-up, where a name with a run file shows a tip; the data
// button adds run files to the data field; Control+B enters and leaves live
// simulation; a payoff file kept in the set-up shows there and is cleared
// when the user agrees; a run made while the runs page
// shows appears in its lists; a panel opens inside the container and comes
// back where the user left it.
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>


#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dialogs/control_panel.h"
#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/panel_place.h"
#include "dialogs/common/progress.h"
#include "dialogs/subscript_panel.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "shell/live_sim.h"
#include "shell/model_activation.h"
#include "shell/run_plan.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/toolbar_layout.h"
#include "shell/tooltips.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;

const auto *Env = ::testing::AddGlobalTestEnvironment(new Bundled_model_program("kes_tbpanels", &Dir));

bool run_over() { return !sim_dispatch_busy() && EV.work_count == 0 && !progress_window(); }

// The file dialog answers with these paths (none: cancelled); how many
// times it was asked.
std::vector<std::string> Chosen;
int Choose_asked = 0;
bool choose(const File_dialog_request &, File_dialog_answer *answer) {
    Choose_asked++;
    if (Chosen.empty()) return false;
    answer->paths = Chosen;
    return true;
}

void click_row(int row) {
    click_toolbar_row(row);
    kestro_app_pump(600);  // the next click is not a double click
}

// Clicks the row until the file dialog has been asked for (again when a
// click the display handed on was lost).
bool click_row_until_asked(int row) {
    const int asked = Choose_asked;
    return send_until([row] { click_row(row); }, [asked] { return Choose_asked > asked; }, 30000, 10000);
}

std::string field_text(HWND field) {
    char text[512] = "";
    get_window_text(field, text, sizeof text);
    return text;
}

// Clicks into a field until it has the keyboard, selects its text and
// types over it; done once the field shows the text.
void type_into(HWND field, const char *text) {
    ASSERT_TRUE(type_into_field(field, text)) << field_text(field) << " for " << text;
}


std::vector<std::string> list_items(HWND dialog, int id) {
    std::vector<std::string> items;
    int n = (int)KestroSendDlgItemMessage(dialog, id, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; i++) {
        char text[256] = "";
        KestroSendDlgItemMessage(dialog, id, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
        items.push_back(text);
    }
    return items;
}

bool contains(const std::vector<std::string> &items, const std::string &item) {
    for (const std::string &i : items)
        if (i == item) return true;
    return false;
}

// The questions asked while answer_questions holds, each answered Answer
// (the fixture gives the hooks back).
std::vector<std::string> Asked;
int Answer;
void answer_questions() {
    Asked.clear();
    Dialog_hooks hooks = dialog_hooks();
    hooks.message_box = [](const char *text, const char *, unsigned) {
        Asked.push_back(text ? text : "");
        return Answer;
    };
    set_dialog_hooks(hooks);
}

class Toolbar_panels : public ::testing::Test {
protected:
    void SetUp() override {
        Dialog_hooks hooks = dialog_hooks();
        saved_ = hooks;
        hooks.choose_file = choose;
        set_dialog_hooks(hooks);
        Chosen.clear();
    }
    void TearDown() override {
        set_dialog_hooks(saved_);
        EXPECT_TRUE(pump_until(run_over, 20000));
    }
    Dialog_hooks saved_{};
};

const int CHOOSE_RUN_ROW = 10, SIMULATE_ROW = 11, LEAVE_SETUP_ROW = 21, ADD_DATA_ROW = 32;

TEST_F(Toolbar_panels, TheRunFileButtonNamesTheNextRun) {
    Chosen = {Dir + "/chosen.kdf"};
    ASSERT_TRUE(click_row_until_asked(CHOOSE_RUN_ROW)) << "the dialog was not asked";
    ASSERT_TRUE(pump_until([] { return field_text(toolbar_run_name_field()) == "chosen"; }, 10000))
        << field_text(toolbar_run_name_field());
    screenshot("toolbar");
    click_row(SIMULATE_ROW);
    ASSERT_TRUE(pump_until([] { return run_over() && std::filesystem::exists(Dir + "/chosen.kdf"); }, 20000));
    EXPECT_EQ(current_run_setup().run_name, "chosen");

    // Cancelling the dialog leaves the field as it was.
    Chosen.clear();
    ASSERT_TRUE(click_row_until_asked(CHOOSE_RUN_ROW)) << "the dialog was not asked";
    ASSERT_TRUE(pump_until(run_over, 10000));
    EXPECT_EQ(field_text(toolbar_run_name_field()), "chosen");
}

TEST_F(Toolbar_panels, KeysInTheRunNameRunTheModelAndSwitchModes) {
    type_into(toolbar_run_name_field(), "keyed");
    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(pump_until([] { return run_over() && std::filesystem::exists(Dir + "/keyed.kdf"); }, 20000));

    // Control+E: the set-up. A name whose run file exists shows the warning
    // tip under the field; another name takes it away.
    sim.Char('e', wxMOD_CONTROL);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_SETUP && EV.work_count == 0; }, 10000));
    type_into(toolbar_run_name_field(), "keyed");
    ASSERT_TRUE(pump_until([] { return tooltip_state() == TIP_EXPLICIT; }, 3000));
    screenshot("setup-tip");
    char tip[256] = "";
    get_window_text(tooltip_window(), tip, sizeof tip);
    EXPECT_STREQ(tip, fsid2str(2292));
    type_into(toolbar_run_name_field(), "fresh");
    EXPECT_TRUE(pump_until([] { return tooltip_state() != TIP_EXPLICIT; }, 3000));

    // The data button adds the chosen run files to the data field, joined
    // by commas, the last without its ending; the run finds each of them.
    ASSERT_EQ(run_program("kesrun", {Dir + "/kesread.kmf", "--out", Dir, "--run", "second"}, Dir), 0);
    Chosen = {Dir + "/keyed.kdf", Dir + "/second.kdf"};
    click_row(ADD_DATA_ROW);
    ASSERT_TRUE(pump_until([] { return !field_text(toolbar_data_name_field()).empty(); }, 10000));
    const std::string data = field_text(toolbar_data_name_field());
    const size_t comma = data.find(',');
    ASSERT_NE(comma, std::string::npos) << data;
    const std::string first = data.substr(0, comma), last = data.substr(comma + 1);
    EXPECT_EQ(std::filesystem::path(first).filename(), "keyed.kdf") << data;
    EXPECT_EQ(std::filesystem::path(last).filename(), "second") << data;
    const std::string found[] = {_full_path(nullptr, first.c_str()), _full_path(nullptr, (last + ".kdf").c_str())};
    for (const std::string &f : found) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_TRUE(std::filesystem::equivalent(found[0], Dir + "/keyed.kdf"));

    click_row(LEAVE_SETUP_ROW);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_NORMAL && EV.work_count == 0; }, 10000));

    // Control+B enters live simulation and, pressed again, leaves it.
    type_into(toolbar_run_name_field(), "livekey");
    sim.Char('b', wxMOD_CONTROL);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_LIVE && live_thread_running() && live_wait_idle(0); },
                           20000));
    type_into(toolbar_run_name_field(), "livekey");
    sim.Char('b', wxMOD_CONTROL);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_NORMAL && !live_thread_running(); }, 20000));
}

// The set-up's warning under the run-name field, which the keys typed into
// the field keep, goes when a menu opens from the keyboard with the field
// still holding the keyboard and the pointer gone elsewhere: it stood over
// the open menu.
TEST_F(Toolbar_panels, TheRunNameWarningGoesWhenAMenuOpens) {
    ASSERT_EQ(run_program("kesrun", {Dir + "/kesread.kmf", "--out", Dir, "--run", "warned"}, Dir), 0);
    wxUIActionSimulator sim;
    type_into(toolbar_run_name_field(), "warned");
    sim.Char('e', wxMOD_CONTROL);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_SETUP && EV.work_count == 0; }, 10000));
    type_into(toolbar_run_name_field(), "warned");
    ASSERT_TRUE(pump_until([] { return tooltip_state() == TIP_EXPLICIT && KestroIsWindowVisible(tooltip_window()); },
                           3000));
    // The pointer leaves for the diagram's side of the main window.
    RECT bar{};
    ASSERT_TRUE(KestroGetWindowRect(active_toolbar(), &bar));
    ASSERT_TRUE(pointer_moved_to(wxPoint((bar.left + bar.right) / 2, bar.bottom + 300)));
    ASSERT_TRUE(frame_has_keyboard(toolbar_run_name_field()));
    sim.Char('w', wxMOD_ALT);  // the Window menu
    ASSERT_TRUE(pump_until([] { return menu_shown(getpid()); }, 10000)) << "Alt+W opened no menu";
    EXPECT_TRUE(pump_until([] { return !KestroIsWindowVisible(tooltip_window()); }, 5000))
        << "the warning stood over the open menu";
    screenshot("menu-over-run-name");
    // Escape closes the menu (again if the first came before the menu took
    // the keys), so that the click after it is no click that closes a menu.
    ASSERT_TRUE(send_until([&] { if (menu_shown(getpid())) sim.Char(WXK_ESCAPE); }, [] { return !menu_shown(getpid()); },
                           10000));
    click_row(LEAVE_SETUP_ROW);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_NORMAL && EV.work_count == 0; }, 10000));
}

TEST_F(Toolbar_panels, ARunMadeWhileTheRunsPageShowsAppearsInItsLists) {
    control_startup(1, -1, -1, -1, -1);
    ASSERT_NE(Panel.dialog, nullptr);
    change_control_selection(Panel.dialog, 3, 1);
    ASSERT_EQ(Panel.subdialog, PAGE_RUNS);
    HWND page = Panel.page;
    ASSERT_NE(page, nullptr);
    // A run file another program wrote after the page was filled.
    ASSERT_EQ(run_program("kesrun", {Dir + "/kesread.kmf", "--out", Dir, "--run", "outside"}, Dir), 0);
    EXPECT_FALSE(contains(list_items(page, 1067), "outside"));

    current_run_setup().run_name = "panelrun";
    get_set_tbrunname(1);
    click_row(SIMULATE_ROW);
    ASSERT_TRUE(pump_until([] { return run_over() && std::filesystem::exists(Dir + "/panelrun.kdf"); }, 20000));
    ASSERT_TRUE(pump_until([page] { return contains(list_items(page, 1076), "panelrun"); }, 5000));
    EXPECT_EQ(list_items(page, 1076).size(), model_runs((Block_slot)GV.model)->entries.size());
    EXPECT_TRUE(contains(list_items(page, 1067), "outside"));   // the folder was read again
    EXPECT_FALSE(contains(list_items(page, 1067), "panelrun"));  // a loaded run is not available
    for (int shown = 0; shown < CONTROL_PAGES; shown++) {
        change_control_selection(Panel.dialog, shown, 1);
        screenshot(("control-page-" + std::to_string(shown)).c_str());
    }
    control_startup(0, -1, -1, -1, -1);
    KestroSendMessage(Panel.dialog, WM_COMMAND, PANEL_CLOSE, 0);
}

// Chooses runs in the runs page's available list and clicks Delete; true
// once the question was asked (answered yes_no).
bool delete_on_runs_page(HWND page, const std::vector<std::string> &runs, int yes_no) {
    Answer = yes_no;
    KestroSendDlgItemMessage(page, 1067, LB_SETSEL, 0, -1);
    const std::vector<std::string> items = list_items(page, 1067);
    for (size_t i = 0; i < items.size(); i++)
        for (const std::string &r : runs)
            if (items[i] == r) KestroSendDlgItemMessage(page, 1067, LB_SETSEL, 1, (LPARAM)i);
    const HWND delete_button = KestroGetDlgItem(page, 1074);
    wxWindow *button = wx_of(delete_button);
    if (!button) return false;
    pointer_seen_at(delete_button, button->GetScreenPosition() + button->GetSize() / 2);
    wxUIActionSimulator().MouseClick();
    const size_t before = Asked.size();
    return pump_until([before] { return Asked.size() > before; }, 5000);
}

// The control panel on its runs page, once it stands still on the screen.
HWND runs_page_shown() {
    control_startup(1, -1, -1, -1, -1);
    if (!Panel.dialog) return nullptr;
    change_control_selection(Panel.dialog, 3, 1);
    if (Panel.subdialog != PAGE_RUNS || !wait_until_placed(Panel.dialog)) return nullptr;
    return Panel.page;
}

// Delete on the runs page asks about the files chosen, by their names: one
// file alone, or the last one and how many more; No keeps them, Yes deletes.
TEST_F(Toolbar_panels, DeleteOnTheRunsPageAsksAboutTheFilesChosen) {
    for (const char *run : {"screen", "other"})
        ASSERT_EQ(run_program("kesrun", {Dir + "/kesread.kmf", "--out", Dir, "--run", run}, Dir), 0);
    const HWND page = runs_page_shown();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(pump_until([page] { return contains(list_items(page, 1067), "screen"); }, 5000));
    answer_questions();
    char one[512], both[512];
    snprintf(one, sizeof one, fsid2str(4760), "screen.kdf");
    snprintf(both, sizeof both, fsid2str(1041), "screen.kdf", 1);
    ASSERT_TRUE(delete_on_runs_page(page, {"screen"}, IDNO));
    EXPECT_EQ(Asked.back(), one);
    EXPECT_TRUE(std::filesystem::exists(Dir + "/screen.kdf"));
    ASSERT_TRUE(delete_on_runs_page(page, {"other", "screen"}, IDYES));
    EXPECT_EQ(Asked.back(), both);
    EXPECT_TRUE(pump_until([page] { return !contains(list_items(page, 1067), "screen"); }, 5000));
    EXPECT_FALSE(std::filesystem::exists(Dir + "/screen.kdf"));
    EXPECT_FALSE(std::filesystem::exists(Dir + "/other.kdf"));
    KestroSendMessage(Panel.dialog, WM_COMMAND, PANEL_CLOSE, 0);
}

// A run kept inside the open package, deleted on the runs page, leaves its
// available list at once.
TEST_F(Toolbar_panels, ARunOfTheOpenPackageDeletedOnTheRunsPageLeavesItsList) {
    const std::string folder = Dir + "/packaged", package = folder + "/p.kpm";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(Dir + "/kesread.kmf", folder + "/kesread.kmf");
    ASSERT_EQ(run_program("kesrun", {folder + "/kesread.kmf", "--out", folder, "--run", "packed"}, folder), 0);
    ASSERT_EQ(run_program("kespack", {package, folder + "/kesread.kmf", folder + "/packed.kdf"}, folder), 0);
    for (const char *file : {"/kesread.kmf", "/packed.kdf"}) std::filesystem::remove(folder + file);
    // File > Open model... of the package.
    Chosen = {package};
    KestroPostMessage(main_window(), WM_COMMAND, 524, 0);
    ASSERT_TRUE(pump_until([] { return run_over() && wait_for_model_reads(0) && current_model_path() != Dir + "/kesread.kmf"; }, 20000));
    const HWND page = runs_page_shown();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(pump_until([page] { return contains(list_items(page, 1067), "packed"); }, 5000))
        << list_items(page, 1067).size();
    answer_questions();
    ASSERT_TRUE(delete_on_runs_page(page, {"packed"}, IDYES));
    EXPECT_TRUE(pump_until([page] { return !contains(list_items(page, 1067), "packed"); }, 5000));
    screenshot("runs-page-after-package-delete");
    KestroSendMessage(Panel.dialog, WM_COMMAND, PANEL_CLOSE, 0);
    Chosen = {Dir + "/kesread.kmf"};
    KestroPostMessage(main_window(), WM_COMMAND, 524, 0);
    EXPECT_TRUE(pump_until([] { return run_over() && wait_for_model_reads(0) && current_model_path() == Dir + "/kesread.kmf"; }, 20000));
}

// The pointer comes to rest on a toolbar button while the program is at
// work: no tip while the work goes on, and the button's tip once it ends,
// the pointer not having moved.
// The Simulate button's place on the screen, the pointer away from it and
// no tip shown; a point off the screen when the toolbar did not settle.
wxPoint simulate_button_without_tip() {
    if (!pump_until(run_over, 20000) || !wait_until_placed(active_toolbar())) return wxPoint(-1, -1);
    const wxPoint on_button = toolbar_point(SIMULATE_ROW);
    if (!pointer_moved_to(on_button + wxPoint(0, 200))) return wxPoint(-1, -1);
    vtooltip_clear(1);
    return on_button;
}

bool hover_tip_shown() { return tooltip_state() == TIP_HOVER && KestroIsWindowVisible(tooltip_window()); }

TEST_F(Toolbar_panels, ATipComesForTheButtonThePointerRestsOnWhenWorkEnds) {
    const wxPoint on_button = simulate_button_without_tip();
    ASSERT_GE(on_button.x, 0);
    work_count_add(1);
    const wxPoint seen = pointer_seen_at(active_toolbar(), on_button);
    // Past the tip's delay, looked at all along.
    const bool tip_during_work = !holds_for([] { return tooltip_state() != TIP_HOVER; }, TOOLTIP_DELAY_MS + 500);
    work_count_add(-1);
    EXPECT_EQ(seen, wx_of(active_toolbar())->ScreenToClient(on_button));
    EXPECT_FALSE(tip_during_work);
    EXPECT_TRUE(pump_until(hover_tip_shown, 15000)) << "tip state " << tooltip_state();
    wxUIActionSimulator().MouseMove(on_button + wxPoint(0, 200));
    EXPECT_TRUE(pump_until([] { return !KestroIsWindowVisible(tooltip_window()); }, 15000));
}

// A button's tip goes when a dialog opens over the main window, though the
// pointer still rests on the button (it stood on the screen over every
// dialog opened after it, until the pointer moved).
TEST_F(Toolbar_panels, ATipGoesWhenADialogOpensOverTheMainWindow) {
    const wxPoint on_button = simulate_button_without_tip();
    ASSERT_GE(on_button.x, 0);
    ASSERT_EQ(pointer_seen_at(active_toolbar(), on_button), wx_of(active_toolbar())->ScreenToClient(on_button));
    ASSERT_TRUE(pump_until(hover_tip_shown, 15000)) << "tip state " << tooltip_state();
    {
        wxDialog dialog(nullptr, wxID_ANY, "Another dialog", wxPoint(on_button.x + 200, on_button.y + 300),
                        wxSize(300, 150));
        dialog.Show();
        dialog.Raise();
        EXPECT_TRUE(pump_until([] { return !KestroIsWindowVisible(tooltip_window()); }, 5000))
            << "tip state " << tooltip_state();
        screenshot("tip-gone-under-dialog");
        // Resting on, the tip does not come back over the dialog.
        kestro_app_pump(TOOLTIP_DELAY_MS + 500);
        EXPECT_FALSE(KestroIsWindowVisible(tooltip_window()));
    }
    wxUIActionSimulator().MouseMove(on_button + wxPoint(0, 200));
    kestro_app_pump(200);
}

// A payoff file kept in the run set-up (as an optimisation leaves it) shows
// on the set-up toolbar as a button whose tip names the file; its click
// asks before clearing it, and Yes leaves the set-up with no payoff, so the
// next run is a plain run with no -p in its command line.
TEST_F(Toolbar_panels, TheSetUpShowsThePayoffFileAndClearsItWhenAsked) {
    // A failed step leaves no payoff and no set-up to the tests after it.
    struct Left_clean {
        ~Left_clean() {
            current_run_setup().payoff.clear();
            if (GV.sim_phase != 0) stop_simprep(LEAVE_SILENT);
        }
    } left_clean;
    spit(Dir + "/cal.kpd", "*P\nPopulation 1\n");
    current_run_setup().payoff = "cal.kpd";
    EXPECT_NE(run_command_line(current_run_setup(), Dir + "/x.kdf", false, false).find(" -p cal.kpd"),
              std::string::npos);
    EXPECT_EQ(toolbar_row_of(TBC_CLEAR_PAYOFF), -1);  // not on the normal toolbar
    click_row(8);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_SETUP && EV.work_count == 0; }, 10000));
    ASSERT_EQ(toolbar_row_of(TBC_CLEAR_PAYOFF), (int)TB_ROW_PAYOFF);

    // Resting on it shows its tip, naming the file (the pointer is aimed
    // once the set-up's toolbar stands still, from off the toolbar, with no
    // tip of an earlier button left to pass for this one's).
    ASSERT_TRUE(wait_until_placed(active_toolbar()));
    const wxPoint on_button = toolbar_point(TB_ROW_PAYOFF);
    ASSERT_TRUE(pointer_moved_to(on_button + wxPoint(0, 200)));
    vtooltip_clear(1);
    ASSERT_EQ(pointer_seen_at(active_toolbar(), on_button), wx_of(active_toolbar())->ScreenToClient(on_button));
    ASSERT_TRUE(pump_until(hover_tip_shown, 15000)) << "tip state " << tooltip_state();
    char tip[256] = "";
    get_window_text(tooltip_window(), tip, sizeof tip);
    EXPECT_STREQ(tip, "The payoff file cal.kpd is set for the runs (click to clear it)");
    screenshot("setup-payoff-button", 500);

    answer_questions();
    // No keeps it; Yes clears it, and the button goes.
    for (int yes_no : {IDNO, IDYES}) {
        Answer = yes_no;
        const size_t before = Asked.size();
        click_row(TB_ROW_PAYOFF);
        ASSERT_TRUE(pump_until([before] { return Asked.size() > before && EV.work_count == 0; }, 10000));
        EXPECT_EQ(Asked.back(), "Clear the payoff file cal.kpd from the run set-up?");
    }
    ASSERT_TRUE(pump_until([] { return toolbar_row_of(TBC_CLEAR_PAYOFF) == -1; }, 5000));
    EXPECT_EQ(current_run_setup().payoff, "");
    EXPECT_EQ(toolbar_mode(), TB_SETUP);
    screenshot("setup-payoff-cleared");
    // A payoff file named while the set-up shows (the optimisation's set-up)
    // brings the button back at once, and it goes with the file.
    current_run_setup().payoff = "other.kpd";
    toolbar_set_up_changed();
    EXPECT_EQ(toolbar_row_of(TBC_CLEAR_PAYOFF), (int)TB_ROW_PAYOFF);
    current_run_setup().payoff.clear();
    toolbar_set_up_changed();
    EXPECT_EQ(toolbar_row_of(TBC_CLEAR_PAYOFF), -1);

    click_row(LEAVE_SETUP_ROW);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_NORMAL && EV.work_count == 0; }, 10000));
    current_run_setup().run_name = "afterpay";
    get_set_tbrunname(1);
    click_row(SIMULATE_ROW);
    ASSERT_TRUE(pump_until([] { return run_over() && std::filesystem::exists(Dir + "/afterpay.kdf"); }, 20000));
    ASSERT_NE(GV.errwindow_title, nullptr);
    const std::string title = GV.errwindow_title;
    EXPECT_NE(title.find("afterpay"), std::string::npos) << title;
    EXPECT_EQ(title.find("-p"), std::string::npos) << title;
}

// Each panel opens in its corner of the container, away from the diagram
// and the tools window at the left, and comes back where the user left it,
// measured from the container's corner.
TEST_F(Toolbar_panels, PanelsOpenInsideTheContainerAndComeBackWhereTheyWereLeft) {
    struct Panel_case {
        const char *name;
        void (*startup)(int, int, int, int, int);
        int row;
        const char *title;
    } cases[] = {{"control panel", control_startup, 0, "Control panel"},
                 {"subscript panel", subscript_startup, 1, "Subscripts"}};
    RECT client{};
    ASSERT_TRUE(KestroGetClientRect(KestroGetContainerWindow(), &client));
    POINT corner{};
    ASSERT_EQ(KestroGetContainerOrigin(&corner), 1);
    ASSERT_TRUE(corner.x > 0 || corner.y > 0) << "the container must be away from the screen's corner";
    for (const Panel_case &c : cases) {
        SCOPED_TRACE(c.name);
        c.startup(-1, 0, 0, 0, 0);
        c.startup(1, -1, -1, -1, -1);
        screenshot(("panel-" + std::to_string(c.row) + "-first").c_str());
        int visible = 0, x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(panel_window_position(c.row, &visible, &x, &y, &w, &h));
        EXPECT_EQ(visible, 1);
        ASSERT_LE(w, client.right);
        ASSERT_LE(h, client.bottom);
        EXPECT_EQ(x + w, client.right);
        EXPECT_EQ(c.row == 0 ? y : y + h, c.row == 0 ? 0 : client.bottom);
        // Its whole frame, title bar and borders counted, as the window
        // manager has it, lies within the main window's frame.
        Frame_rect main_frame, panel_frame;
        ASSERT_TRUE(pump_until(
            [&] { return own_frame("Kestro -", &main_frame) && own_frame(c.title, &panel_frame); }, 3000));
        EXPECT_TRUE(main_frame.contains(panel_frame))
            << panel_frame.left << "," << panel_frame.top << "-" << panel_frame.right << "," << panel_frame.bottom
            << " in " << main_frame.left << "," << main_frame.top << "-" << main_frame.right << "," << main_frame.bottom;

        // The user moves it (on the screen, in the container) and closes it;
        // its place is kept from the container's corner.
        HWND window = c.row == 0 ? Panel.dialog : Subscript_panel.dialog;
        const int moved_x = 150 + 10 * c.row, moved_y = 40;
        KestroSetWindowPos(window, nullptr, corner.x + moved_x, corner.y + moved_y, w, h, SWP_NOZORDER);
        ASSERT_TRUE(pump_until([&] {
            RECT now{};
            return KestroGetWindowRect(window, &now) && now.left - corner.x == moved_x && now.top - corner.y == moved_y;
        })) << "the panel did not move";
        KestroSendMessage(window, WM_COMMAND, PANEL_CLOSE, 0);
        ASSERT_TRUE(panel_window_position(c.row, &visible, &x, &y, &w, &h));
        EXPECT_EQ(visible, 0);
        EXPECT_EQ(x, moved_x);
        EXPECT_EQ(y, moved_y);

        // Made again from that place (as at the next start), it stands there.
        c.startup(-1, 0, 0, 0, 0);
        c.startup(1, moved_x, moved_y, w, h);
        window = c.row == 0 ? Panel.dialog : Subscript_panel.dialog;
        RECT r{};
        ASSERT_TRUE(KestroGetWindowRect(window, &r));
        EXPECT_EQ(r.left - corner.x, moved_x);
        EXPECT_EQ(r.top - corner.y, moved_y);
        // A place outside the container is pulled back in.
        c.startup(-1, 0, 0, 0, 0);
        c.startup(1, client.right + 300, client.bottom + 300, w, h);
        window = c.row == 0 ? Panel.dialog : Subscript_panel.dialog;
        Panel_rect in{};
        ASSERT_TRUE(panel_place(window, &in));
        EXPECT_LE(in.x, client.right - in.w / 2);
        EXPECT_LE(in.y, client.bottom - in.h / 2);
        KestroSendMessage(window, WM_COMMAND, PANEL_CLOSE, 0);
        EXPECT_TRUE(pump_until([window] { return !KestroIsWindowVisible(window); }, 3000));
        EXPECT_FALSE(wx_of(window)->IsShown());
        c.startup(-1, 0, 0, 0, 0);
        EXPECT_FALSE(KestroIsWindow(window));
    }
}

// The user enlarges the control panel and opens it from the Window menu,
// then makes it smaller again, every page still whole: opened from the menu
// once more, it keeps the size the user gave.
TEST_F(Toolbar_panels, TheControlPanelKeepsASizeMadeSmallerAgainThatShowsItsPagesWhole) {
    POINT corner{};
    ASSERT_EQ(KestroGetContainerOrigin(&corner), 1);
    control_startup(-1, 0, 0, 0, 0);
    control_startup(1, -1, -1, -1, -1);
    ASSERT_TRUE(wait_until_placed(Panel.dialog));
    int visible = 0, x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(panel_window_position(0, &visible, &x, &y, &w, &h));
    int now_w = 0, now_h = 0;
    const auto size_now = [&] {
        int v, px, py;
        return panel_window_position(0, &v, &px, &py, &now_w, &now_h);
    };
    const auto size_is = [&](int want_w, int want_h) {
        return pump_until([&] { return size_now() && now_w == want_w && now_h == want_h; }, 5000);
    };
    // Opened from the menu again: its size once it has stood still for half
    // a second.
    const auto size_settled = [&] {
        int last_w = -1, last_h = -1;
        long long since = 0;
        return pump_until([&] {
            const long long now = wxGetLocalTimeMillis().GetValue();
            if (!size_now()) return false;
            if (now_w != last_w || now_h != last_h) last_w = now_w, last_h = now_h, since = now;
            return now - since >= 500;
        }, 10000);
    };
    // Opened from the menu once more, it never grows past the size the user
    // gave, watched all along for a while: the growth guarded against may
    // come late, once the window manager has framed the panel again.
    const int WATCH_MS = 2000;
    const auto never_grows_past = [&](int want_w, int want_h) {
        return holds_for([&] { return !size_now() || (now_w <= want_w && now_h <= want_h); }, WATCH_MS);
    };
    // The frame as the window manager has it: a size asked is kept at once,
    // but a busy manager applies it later, and the panel opened again
    // before then would be framed at the size before.
    auto *top = dynamic_cast<wxTopLevelWindow *>(wx_of(Panel.dialog));
    const std::string title = top ? top->GetTitle().utf8_string() : std::string();
    Frame_rect framed{};
    ASSERT_TRUE(!title.empty() && own_frame(title, &framed)) << "no frame of the window manager's titled " << title;
    const int frame_w = framed.right - framed.left, frame_h = framed.bottom - framed.top;
    Frame_rect seen{};
    const auto framed_at = [&](int grown_w, int grown_h) {
        return pump_until([&] {
            return own_frame(title, &seen) && seen.right - seen.left == frame_w + grown_w &&
                   seen.bottom - seen.top == frame_h + grown_h;
        }, 10000);
    };
    KestroSetWindowPos(Panel.dialog, nullptr, corner.x + x - 40, corner.y + y, w + 40, h + 30, SWP_NOZORDER);
    ASSERT_TRUE(size_is(w + 40, h + 30)) << now_w << "x" << now_h;
    ASSERT_TRUE(framed_at(40, 30)) << "the window manager did not frame the panel at its larger size: "
                                     << seen.right - seen.left << "x" << seen.bottom - seen.top << " from " << frame_w
                                     << "x" << frame_h;
    control_startup(1, -1, -1, -1, -1);
    ASSERT_TRUE(size_settled()) << "the panel's size did not stand still";
    KestroSetWindowPos(Panel.dialog, nullptr, corner.x + x, corner.y + y, w, h, SWP_NOZORDER);
    ASSERT_TRUE(size_is(w, h)) << now_w << "x" << now_h;
    ASSERT_TRUE(framed_at(0, 0)) << "the window manager did not frame the panel at its smaller size: "
                                   << seen.right - seen.left << "x" << seen.bottom - seen.top << " from " << frame_w
                                   << "x" << frame_h;
    control_startup(1, -1, -1, -1, -1);
    EXPECT_TRUE(never_grows_past(w, h)) << "the panel made smaller again grew to " << now_w << "x" << now_h << " from "
                                        << w << "x" << h;
    EXPECT_TRUE(size_is(w, h)) << "the panel made smaller again is " << now_w << "x" << now_h << ", not " << w << "x" << h;
    KestroSendMessage(Panel.dialog, WM_COMMAND, PANEL_CLOSE, 0);
}

// Every command a toolbar row gives does its job: none answers that it is
// not available. The rows that start runs or open dialogs (set-up, run,
// live, game, reality check, change constants and lookups, the run file,
// data files and changes files, the integration method, print, export and
// copy of the focused window) are pressed in their own tests; the others
// run here from the worker as a click runs them.
TEST_F(Toolbar_panels, NoToolbarCommandAnswersThatItIsNotAvailable) {
    const std::set<int> tried_elsewhere = {TBC_SETUP, TBC_RUN, TBC_LIVE, TBC_GAME, TBC_PLAUSITEST, TBC_CONSTANTS,
                                           TBC_LOOKUPS, TBC_CHOOSE_RUN, TBC_ADD_DATA, TBC_LIVE_LOAD_RUN,
                                           TBC_ADD_CHANGES, TBC_WRITE_CHANGES, TBC_METHOD, TBC_LIVE_RESTART,
                                           TBC_CLEAR_PAYOFF, 487, 488, 489, 523, 524};
    std::set<int> commands;
    for (int row = 0; row < TOOLBAR_ROWS; row++)
        if (toolbar_total()[row].tooltip && toolbar_total()[row].command > 0) commands.insert(toolbar_total()[row].command);
    Message_capture cap;
    int tried = 0;
    for (int command : commands) {
        if (tried_elsewhere.count(command)) continue;
        SCOPED_TRACE(command);
        cap.clear();
        ASSERT_TRUE(pump_until(run_over, 20000));
        // The command's job is counted as it starts (run_over is false at
        // once); what it posted to this thread is handled before the
        // messages are read.
        EXPECT_EQ(do_toolbar_menu(command), 1);
        ASSERT_TRUE(pump_until([] { return run_over() && posted_message_count() == 0; }, 20000));
        // 2325: the main menu has no routine for it.
        for (const auto &m : cap.numbers()) EXPECT_NE(m.second, 2325);
        tried++;
    }
    EXPECT_GE(tried, 8);
    // What the windows' commands opened goes again.
    control_startup(-1, 0, 0, 0, 0);
    subscript_startup(-1, 0, 0, 0, 0);
}

}  // namespace
