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

// The file dialog answers with these paths (none: cancelled).
std::vector<std::string> Chosen;
bool choose(const File_dialog_request &, File_dialog_answer *answer) {
    if (Chosen.empty()) return false;
    answer->paths = Chosen;
    return true;
}

void click_row(int row) {
    click_toolbar_row(row);
    kestro_app_pump(600);  // the next click is not a double click
}

std::string field_text(HWND field) {
    char text[512] = "";
    get_window_text(field, text, sizeof text);
    return text;
}

// Clicks into a field, selects its text and types over it.
void type_into(HWND field, const char *text) {
    wxWindow *edit = wx_of(field);
    ASSERT_NE(edit, nullptr);
    wxUIActionSimulator sim;
    sim.MouseMove(edit->GetScreenPosition() + wxPoint(10, edit->GetSize().GetHeight() / 2));
    sim.MouseClick();
    kestro_app_pump(200);
    KestroSendMessage(field, EM_SETSEL, 0, -1);
    sim.Text(text);
    kestro_app_pump(200);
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
    click_row(CHOOSE_RUN_ROW);
    ASSERT_TRUE(pump_until([] { return field_text(toolbar_run_name_field()) == "chosen"; }, 10000))
        << field_text(toolbar_run_name_field());
    screenshot("toolbar");
    click_row(SIMULATE_ROW);
    ASSERT_TRUE(pump_until([] { return run_over() && std::filesystem::exists(Dir + "/chosen.kdf"); }, 20000));
    EXPECT_EQ(current_run_setup().run_name, "chosen");

    // Cancelling the dialog leaves the field as it was.
    Chosen.clear();
    click_row(CHOOSE_RUN_ROW);
    kestro_app_pump(500);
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
    sim.MouseMove(wxPoint((bar.left + bar.right) / 2, bar.bottom + 300));
    kestro_app_pump(200);
    sim.Char('w', wxMOD_ALT);  // the Window menu
    EXPECT_TRUE(pump_until([] { return !KestroIsWindowVisible(tooltip_window()); }, 5000))
        << "the warning stood over the open menu";
    screenshot("menu-over-run-name");
    sim.Char(WXK_ESCAPE);
    kestro_app_pump(300);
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
    wxUIActionSimulator().MouseMove(on_button + wxPoint(0, 200));
    kestro_app_pump(200);
    vtooltip_clear(1);
    return on_button;
}

bool hover_tip_shown() { return tooltip_state() == TIP_HOVER && KestroIsWindowVisible(tooltip_window()); }

TEST_F(Toolbar_panels, ATipComesForTheButtonThePointerRestsOnWhenWorkEnds) {
    const wxPoint on_button = simulate_button_without_tip();
    ASSERT_GE(on_button.x, 0);
    work_count_add(1);
    const wxPoint seen = pointer_seen_at(active_toolbar(), on_button);
    kestro_app_pump(TOOLTIP_DELAY_MS + 500);
    const bool tip_during_work = tooltip_state() == TIP_HOVER;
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
    // once the set-up's toolbar stands still).
    ASSERT_TRUE(wait_until_placed(active_toolbar()));
    const wxPoint on_button = toolbar_point(TB_ROW_PAYOFF);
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
        kestro_app_pump(200);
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
    const auto size_is = [](int want_w, int want_h) {
        return pump_until([=] {
            int v, px, py, pw = 0, ph = 0;
            return panel_window_position(0, &v, &px, &py, &pw, &ph) && pw == want_w && ph == want_h;
        }, 5000);
    };
    KestroSetWindowPos(Panel.dialog, nullptr, corner.x + x - 40, corner.y + y, w + 40, h + 30, SWP_NOZORDER);
    ASSERT_TRUE(size_is(w + 40, h + 30));
    control_startup(1, -1, -1, -1, -1);
    kestro_app_pump(300);
    KestroSetWindowPos(Panel.dialog, nullptr, corner.x + x, corner.y + y, w, h, SWP_NOZORDER);
    ASSERT_TRUE(size_is(w, h));
    control_startup(1, -1, -1, -1, -1);
    kestro_app_pump(300);
    int now_w = 0, now_h = 0;
    ASSERT_TRUE(panel_window_position(0, &visible, &x, &y, &now_w, &now_h));
    EXPECT_EQ(now_w, w);
    EXPECT_EQ(now_h, h);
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
        EXPECT_EQ(do_toolbar_menu(command), 1);
        kestro_app_pump(100);
        ASSERT_TRUE(pump_until(run_over, 20000));
        kestro_app_pump(100);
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
