// Games, reality checks and run control as a user meets them in the
// program: the game command opens the game window, a decision typed there
// holds for the turns that follow; the reality-check window tests every
// constraint and lists the one that fails; the run-options question stops a
// run when declined; the comparisons of the constraints tested open as
// graphs, as many as the graph option asks for; a run paused at a save
// time and continued ends as an
// unpaused run does; the run control stops a run under way.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/progress.h"
#include "dialogs/control_panel.h"
#include "engine/run_results.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/game_window.h"
#include "shell/main_window.h"
#include "shell/plausitest_window.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "tests/support/answered_boxes.h"
#include "tests/support/file_helpers.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/program_in_process.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_options_answer.h"
#include "tests/support/run_program.h"
#include "tests/support/run_series.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tools/graphic/graph.h"

namespace {

std::string Dir;
const int WAIT_MS = (int)(30000 * Slow_build_factor);

std::string entry(const std::string &equation) { return equation + "\n\t~\t\n\t~\t\n\t|\n\n"; }

// A stock fed by a game decision; without orders it falls below its
// start (the first constraint fails), and it never goes negative (the
// second holds).
std::string game_model_text() {
    return "{UTF-8}\n" + entry("Stock = INTEG(order - ship, 10)") + entry("order = GAME(5)") +
           entry("ship = Stock * 0.1") + entry("GAME INTERVAL = 1") +
           entry("no orders :TEST INPUT: order = 0") +
           entry("holds without orders :THE CONDITION: no orders :IMPLIES: Stock >= 10") +
           entry("never negative :THE CONDITION: :IMPLIES: Stock >= 0") + entry("INITIAL TIME = 0") +
           entry("FINAL TIME = 40") + entry("TIME STEP = 0.25") + entry("SAVEPER = 1");
}

class Game_model_program : public ::testing::Environment {
public:
    void SetUp() override {
        take_display();
        Dir = make_temp_dir("kes_games");
        spit(Dir + "/g.kmt", game_model_text());
        ASSERT_EQ(run_program("kmt2kmf", {Dir + "/g.kmt", Dir + "/g.kmf"}, Dir), 0);
        setenv("HOME", Dir.c_str(), 1);
        setenv("XDG_STATE_HOME", (Dir + "/state").c_str(), 1);
        ASSERT_TRUE(start_program_on(Dir + "/g.kmf"));
    }
    void TearDown() override {
        kestro_app_stop();
        std::filesystem::remove_all(Dir);
    }
};

const auto *Env = ::testing::AddGlobalTestEnvironment(new Game_model_program);


bool idle() {
    return !sim_dispatch_busy() && EV.work_count == 0 && !progress_window() && !game_move_running() &&
           !plausitest_job_running();
}

void menu(int command) { KestroPostMessage(main_window(), WM_COMMAND, (WPARAM)command, 0); }
void press(HWND dialog, int id, int code = 0) {
    KestroSendMessage(dialog, WM_COMMAND, (WPARAM)(id | (code << 16)), 0);
}

// A menu command that opens a window, given again should the program have
// been busy when it came (a busy program drops menu commands).
bool menu_opens(int command, HWND (*window)()) {
    for (int tries = 0; tries < 20; tries++) {
        menu(command);
        if (pump_until([window] { return window() && KestroIsWindowVisible(window()) && idle(); }, WAIT_MS / 20))
            return true;
    }
    return false;
}

void name_the_run(const std::string &name) {
    current_run_setup().run_name = name;
    set_toolbar_field(toolbar_run_name_field(), name);
    std::filesystem::remove(run_file_of(name));
}

class Games_and_checks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pump_until(idle, WAIT_MS)); }
    void TearDown() override {
        EXPECT_TRUE(pump_until(idle, WAIT_MS));
        if (game_window()) end_game_and_window();
        if (HWND w = plausitest_window()) KestroDestroyWindow(w);
    }
    Answered_boxes boxes_;  // questions and message boxes: Yes
};

TEST_F(Games_and_checks, AGameOfThreeTurnsHoldsEachDecidedValueInItsRun) {
    name_the_run("game");
    Run_options_answer options;  // the menu's game asks for the run options
    ASSERT_TRUE(menu_opens(539, game_window)) << "game " << (int)GV.game_state << " work " << EV.work_count;
    HWND w = game_window();
    auto advance = [&](int turn) {
        press(w, 653);  // Advance to the time shown
        ASSERT_TRUE(pump_until([] { return idle(); }, WAIT_MS)) << turn;
        EXPECT_FLOAT_EQ(GV.mod_values[0], (float)turn);
    };
    // The decision typed for the turns that follow.
    auto decide = [&](const char *order) {
        KestroSendDlgItemMessage(w, 419, LB_SETCURSEL, 0, 0);
        press(w, 419, LBN_SELCHANGE);
        press(w, 1);  // Edit
        vwx_set_dlg_item_text(w, 421, order);
        press(w, 1);  // Take
        EXPECT_EQ(game_list_lines(), (std::vector<std::string>{std::string("order=") + order}));
    };
    advance(1);
    // At time 1 order becomes 8, at time 2 it drops to 0.
    decide("8");
    screenshot("game_window_decided");
    advance(2);
    screenshot("game_window_two_turns");
    decide("0");
    advance(3);
    screenshot("game_window_three_turns");
    const std::string run = run_file_of("game");
    std::vector<float> order = run_series(run, "order"), stock = run_series(run, "Stock"),
                       ship = run_series(run, "ship");
    ASSERT_GE(order.size(), 4u);
    ASSERT_GE(stock.size(), 4u);
    EXPECT_EQ(order[0], 5);
    EXPECT_EQ(order[1], 8);
    EXPECT_EQ(order[2], 0);
    // Stock rises while orders exceed shipments, and falls without orders.
    EXPECT_GT(stock[1], stock[0]);
    EXPECT_GT(stock[2], stock[1]);
    EXPECT_LT(stock[3], stock[2]);
    EXPECT_FLOAT_EQ(ship[1], stock[1] * 0.1f);

    // Advancing to a time not after the game's time starts nothing.
    vwx_set_dlg_item_text(w, 655, "1");
    press(w, 653);
    EXPECT_FALSE(game_move_running());
    EXPECT_FLOAT_EQ(GV.mod_values[0], 3);

    // The toolbar's back move takes the game one turn back.
    ASSERT_EQ(toolbar_command(TBC_GAME_BACK), 1);
    ASSERT_TRUE(pump_until([] { return idle(); }, WAIT_MS));
    EXPECT_FLOAT_EQ(GV.mod_values[0], 2);
    EXPECT_NE(GV.game_state, 0);

    // Closing the window ends the game.
    press(w, 2);
    EXPECT_EQ(game_window(), nullptr);
    EXPECT_EQ(GV.game_state, 0);
}

// After a turn played with the Advance button, which the move closed while
// it ran, the game window still has the keyboard: Escape closes it as its
// Close button does, ending the game.
TEST_F(Games_and_checks, EscapeClosesTheGameWindowAfterATurn) {
    name_the_run("escaped");
    Run_options_answer options;
    ASSERT_TRUE(menu_opens(539, game_window)) << "game " << (int)GV.game_state << " work " << EV.work_count;
    ASSERT_TRUE(window_settled(game_window));
    const float start = GV.mod_values[0];
    click_control(game_window(), 653);  // Advance
    ASSERT_TRUE(pump_until([&] { return idle() && GV.mod_values && GV.mod_values[0] == start + 1; }, WAIT_MS));
    screenshot("game_window_after_a_turn");
    wxUIActionSimulator().Char(WXK_ESCAPE);
    EXPECT_TRUE(pump_until([] { return idle() && !game_window() && GV.game_state == 0; }, WAIT_MS))
        << "the game window stayed after Escape";
}

// The toolbar's button giving command, clicked once the program is idle.
void press_button(int command) {
    ASSERT_TRUE(pump_until(idle, WAIT_MS));
    const int row = toolbar_row_of(command);
    ASSERT_GE(row, 0) << command << " is not shown";
    click_toolbar_row(row);
    kestro_app_pump(600);  // the next click is not a double click
}

// The toolbar's rectangle on the screen.
RECT toolbar_on_screen() {
    RECT c{};
    HWND bar = active_toolbar();
    if (!bar || !KestroGetClientRect(bar, &c)) return RECT{};
    POINT corner{0, 0}, foot{c.right, c.bottom};
    KestroClientToScreen(bar, &corner);
    KestroClientToScreen(bar, &foot);
    return RECT{corner.x, corner.y, foot.x, foot.y};
}

// A window (its frame with title bar and borders) lies on the screen and
// leaves the main window's toolbar, with the game's buttons, in view.
bool clear_of_toolbar_on_screen(HWND window) {
    RECT frame{};
    const RECT bar = toolbar_on_screen();
    if (!KestroGetFrameRect(window, &frame) || bar.bottom <= bar.top) return false;
    const bool apart = frame.right <= bar.left || bar.right <= frame.left || frame.bottom <= bar.top ||
                       bar.bottom <= frame.top;
    return apart && frame.left >= 0 && frame.top >= 0 && frame.right <= KestroGetSystemMetrics(SM_CXFULLSCREEN) &&
           frame.bottom <= KestroGetSystemMetrics(SM_CYFULLSCREEN);
}

void expect_clear_of_toolbar(HWND window) {
    EXPECT_TRUE(pump_until([window] { return clear_of_toolbar_on_screen(window); }, 3000));
    RECT frame{};
    KestroGetFrameRect(window, &frame);
    const RECT bar = toolbar_on_screen();
    SCOPED_TRACE("window " + std::to_string(frame.left) + "," + std::to_string(frame.top) + " to " +
                 std::to_string(frame.right) + "," + std::to_string(frame.bottom) + "; toolbar " +
                 std::to_string(bar.left) + "," + std::to_string(bar.top) + " to " + std::to_string(bar.right) +
                 "," + std::to_string(bar.bottom));
    EXPECT_TRUE(clear_of_toolbar_on_screen(window));
    // Every control shows whole in the window.
    RECT client{};
    POINT origin{0, 0};
    ASSERT_TRUE(KestroGetClientRect(window, &client));
    KestroClientToScreen(window, &origin);
    for (HWND child = KestroGetWindow(window, GW_CHILD); child; child = KestroGetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        ASSERT_TRUE(KestroGetWindowRect(child, &r));
        SCOPED_TRACE("control " + std::to_string(KestroGetDlgCtrlID(child)));
        EXPECT_GE(r.left, origin.x);
        EXPECT_GE(r.top, origin.y);
        EXPECT_LE(r.right, origin.x + client.right);
        EXPECT_LE(r.bottom, origin.y + client.bottom);
        EXPECT_GT(r.bottom, r.top);
    }
}

// The game button opens the game window and shows the game's buttons: the
// move button plays a turn, the back button takes it back and leave ends
// the game. The reality-check button opens its window.
TEST_F(Games_and_checks, TheGameAndCheckButtonsOpenTheirWindowsAndTheGameButtonsPlay) {
    name_the_run("buttons");
    press_button(TBC_GAME);
    ASSERT_TRUE(pump_until([] { return game_window() && KestroIsWindowVisible(game_window()) && idle(); }, WAIT_MS));
    EXPECT_EQ(toolbar_mode(), TB_GAMING);
    expect_clear_of_toolbar(game_window());
    screenshot("button-633");
    const float start = GV.mod_values[0];
    const struct {
        int button;
        float time;
    } turns[] = {{TBC_GAME_MOVE, start + 1}, {TBC_GAME_MOVE, start + 2}, {TBC_GAME_BACK, start + 1}};
    for (const auto &t : turns) {
        SCOPED_TRACE(t.button);
        press_button(t.button);
        EXPECT_TRUE(pump_until([&] { return idle() && GV.mod_values && GV.mod_values[0] == t.time; }, WAIT_MS))
            << (GV.mod_values ? GV.mod_values[0] : -1);
    }
    // The game ends by the toolbar's leave button or the window's close
    // button; either way the toolbar has its normal buttons again.
    const struct {
        const char *way;
        void (*end)();
    } ends[] = {
        {"leave button", [] { press_button(TBC_LEAVE); }},
        {"window's close", [] { press(game_window(), 2); }},
    };
    for (const auto &e : ends) {
        SCOPED_TRACE(e.way);
        if (!game_window()) {
            press_button(TBC_GAME);
            ASSERT_TRUE(pump_until([] { return game_window() && toolbar_mode() == TB_GAMING && idle(); }, WAIT_MS));
            expect_clear_of_toolbar(game_window());
        }
        e.end();
        EXPECT_TRUE(pump_until([] { return idle() && GV.game_state == 0 && toolbar_mode() == TB_NORMAL; }, WAIT_MS));
        EXPECT_EQ(game_window(), nullptr);
    }

    press_button(TBC_PLAUSITEST);
    ASSERT_TRUE(pump_until([] { return plausitest_window() && KestroIsWindowVisible(plausitest_window()) && idle(); },
                           WAIT_MS));
    EXPECT_EQ(plausitest_test_lines(), (std::vector<std::string>{"order = 0"}));
    expect_clear_of_toolbar(plausitest_window());
    screenshot("button-640");
}

TEST_F(Games_and_checks, TheRealityCheckListsTheFailedConstraint) {
    name_the_run("check");
    ASSERT_TRUE(menu_opens(579, plausitest_window)) << "work " << EV.work_count;
    EXPECT_EQ(plausitest_test_lines(), (std::vector<std::string>{"order = 0"}));
    const std::vector<std::string> constraints = plausitest_constraint_lines();
    ASSERT_EQ(constraints.size(), 4u);
    // "All" chooses every test for the next run.
    HWND w = plausitest_window();
    KestroSendDlgItemMessage(w, 453, LB_SETCURSEL, 0, 0);
    press(w, 453, LBN_SELCHANGE);
    EXPECT_EQ(KestroSendDlgItemMessage(w, 464, LB_GETSELCOUNT, 0, 0), 1);
    // The report is in once its window opens: the job counts as ended a
    // moment before its outcome reaches the window, and the last report
    // may be an earlier test's until then.
    close_tool_windows({"Kestro_graphics", "Kestro_text"});
    press(w, 463);  // Test all
    ASSERT_TRUE(pump_until([] { return idle() && !tool_windows_of("Kestro_text").empty(); }, WAIT_MS));
    screenshot("reality_check_report");
    const std::string report = plausitest_last_report();
    EXPECT_NE(report.find("holds without orders: failed"), std::string::npos) << report;
    EXPECT_NE(report.find("never negative: passed"), std::string::npos) << report;
    EXPECT_NE(report.find("1 passed, 1 failed of 2"), std::string::npos) << report;
    // Its runs' messages are titled with their command line.
    ASSERT_NE(GV.errwindow_title, nullptr);
    EXPECT_EQ(std::string(GV.errwindow_title), "sim  check");
    // Testing all graphs only the failed constraint's comparison.
    const std::vector<Ptest_graph> graphs = plausitest_last_graphs();
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(graphs[0].title, "holds without orders");
    close_tool_windows({"Kestro_graphics", "Kestro_text"});
}

// The reality check's runs read the files the run set-up names: a changes
// file that ends the run at its start leaves no time for the stock to
// fall, and a data file that cannot be read fails every test run, which
// the report says.
TEST_F(Games_and_checks, TheRealityChecksRunsReadTheRunSetUpsFiles) {
    name_the_run("setup");
    spit(Dir + "/at_once.cin", "FINAL TIME = 0\n");
    Model_run_setup &setup = current_run_setup();
    const Model_run_setup kept = setup;
    auto test_all = [] {
        close_tool_windows({"Kestro_graphics", "Kestro_text"});
        if (!menu_opens(579, plausitest_window)) return std::string("no window");
        press(plausitest_window(), 463);  // Test all
        if (!pump_until([] { return idle() && !tool_windows_of("Kestro_text").empty(); }, WAIT_MS))
            return std::string("no report");
        return plausitest_last_report();
    };
    setup.changes_files = "at_once.cin";
    std::string report = test_all();
    EXPECT_NE(report.find("holds without orders: passed"), std::string::npos) << report;
    EXPECT_NE(report.find("2 passed, 0 failed of 2"), std::string::npos) << report;
    setup.data_name = "missing.kdf";
    report = test_all();
    screenshot("reality_check_failed_runs");
    EXPECT_NE(report.find(fsid2str(257)), std::string::npos) << report;
    EXPECT_NE(report.find("0 passed, 2 failed of 2"), std::string::npos) << report;
    setup = kept;
    close_tool_windows({"Kestro_graphics", "Kestro_text"});
}

// The graph titled so among the tool windows, or null.
HWND graph_titled(const std::string &title) {
    for (HWND w : tool_windows_of("Kestro_graphics"))
        if (Tool_instance *t = tool_of_window(w); t && t->title == title) return w;
    return nullptr;
}

TEST_F(Games_and_checks, TheGraphOptionChoosesWhichComparisonsOpenAsGraphs) {
    name_the_run("graphs");
    ASSERT_TRUE(menu_opens(579, plausitest_window));
    HWND w = plausitest_window();
    // The default option is checked when the window opens.
    EXPECT_TRUE(KestroIsDlgButtonChecked(w, 457));
    const std::vector<std::string> constraints = plausitest_constraint_lines();
    const int never_negative = (int)(std::find(constraints.begin(), constraints.end(), "never negative") -
                                     constraints.begin());
    ASSERT_LT(never_negative, (int)constraints.size());
    struct Case {
        int option;
        size_t graphs;
    } cases[] = {{456, 0}, {455, 0}, {454, 1}};  // none, violated ones (it holds), every one
    for (const Case &k : cases) {
        for (int id = 454; id <= 457; id++) KestroCheckDlgButton(w, id, id == k.option);
        KestroSendDlgItemMessage(w, 453, LB_SETCURSEL, (WPARAM)never_negative, 0);
        press(w, 453, LBN_SELCHANGE);
        close_tool_windows({"Kestro_graphics", "Kestro_text"});
        press(w, 458);  // Test
        // The report's window opens after the graphs.
        ASSERT_TRUE(pump_until([] { return idle() && !tool_windows_of("Kestro_text").empty(); }, WAIT_MS)) << k.option;
        EXPECT_EQ(plausitest_last_graphs().size(), k.graphs) << k.option;
        EXPECT_EQ(graph_titled("never negative") != nullptr, k.graphs > 0) << k.option;
    }
    // The graph: the stock and its bound 0 from the time the two differ.
    HWND graph = graph_titled("never negative");
    ASSERT_NE(graph, nullptr);
    const auto *part = (const Graph_part *)tool_of_window(graph)->part;
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->lines.size(), 2u);
    EXPECT_EQ(part->lines[0].title, "\"Stock\" >=");
    EXPECT_EQ(part->lines[1].title, "0");
    EXPECT_EQ(part->scales.size(), 1u);
    EXPECT_EQ(part->x_min, 0);
    EXPECT_EQ(part->x_max, 40);
    EXPECT_EQ(part->lines[0].values.front(), 10);
    close_tool_windows({"Kestro_text"});
    screenshot("reality_check_graph");
    // The option and a filter typed before closing are kept for the next
    // time the window opens.
    vwx_set_dlg_item_text(w, 465, "2");
    KestroSendMessage(w, WM_COMMAND, 492, 0);
    ASSERT_TRUE(menu_opens(579, plausitest_window));
    w = plausitest_window();
    EXPECT_TRUE(KestroIsDlgButtonChecked(w, 454));
    EXPECT_FALSE(KestroIsDlgButtonChecked(w, 457));
    EXPECT_EQ(dlg_text(w, 465), "2");
    EXPECT_EQ(dlg_text(w, 459), "");
    vwx_set_dlg_item_text(w, 465, "");
    KestroCheckDlgButton(w, 454, 0);
    KestroCheckDlgButton(w, 457, 1);
    KestroSendMessage(w, WM_COMMAND, 492, 0);
    close_tool_windows({"Kestro_graphics", "Kestro_text"});
}

// Pauses the run at its third save time, once.
void (*Engine_text)(const char *) = nullptr;
std::atomic<int> Saves{0};
void pause_at_third_save(const char *text) {
    if (Engine_text) Engine_text(text);
    if (++Saves == 3) set_run_paused(true);
}

TEST_F(Games_and_checks, ARunPausedAndContinuedEndsAsAnUnpausedOne) {
    // Cancelling the run options runs nothing.
    name_the_run("declined");
    Run_options_answer options(IDCANCEL);
    menu(501);
    ASSERT_TRUE(pump_until([&] { return options.shown() == 1 && idle(); }, WAIT_MS));
    EXPECT_FALSE(std::filesystem::exists(run_file_of("declined")));

    options.set_button(IDOK);
    name_the_run("plain");
    menu(501);
    ASSERT_TRUE(pump_until([] { return idle() && std::filesystem::exists(run_file_of("plain")); }, WAIT_MS));

    Engine_text = run_results_hooks.work_in_progress;
    run_results_hooks.work_in_progress = pause_at_third_save;
    Saves = 0;
    name_the_run("paused");
    menu(501);
    // The run waits, paused, with its progress window up.
    ASSERT_TRUE(pump_until([] { return run_paused() && progress_window() != nullptr; }, WAIT_MS));
    EXPECT_TRUE(holds_for(sim_dispatch_busy, 300)) << "the paused run ended";
    EXPECT_NE(progress_text().find("Paused"), std::string::npos) << progress_text();
    EXPECT_TRUE(pump_until([] { return dlg_text(progress_window(), PROGRESS_PAUSE_BUTTON) == "&Continue"; }, WAIT_MS));
    screenshot("run_paused");
    press(progress_window(), PROGRESS_PAUSE_BUTTON);  // Continue
    ASSERT_TRUE(pump_until(idle, WAIT_MS));
    run_results_hooks.work_in_progress = Engine_text;
    for (const char *variable : {"Stock", "ship", "order"}) {
        SCOPED_TRACE(variable);
        std::vector<float> plain = run_series(run_file_of("plain"), variable),
                           paused = run_series(run_file_of("paused"), variable);
        ASSERT_EQ(plain.size(), 41u);
        ASSERT_EQ(paused.size(), plain.size());
        for (size_t i = 0; i < plain.size(); i++)
            EXPECT_EQ(__builtin_bit_cast(uint32_t, paused[i]), __builtin_bit_cast(uint32_t, plain[i])) << i;
    }
}

TEST_F(Games_and_checks, TheRunControlStopsARunUnderWayKeepingWhatItHas) {
    Run_options_answer options(IDOK);
    Engine_text = run_results_hooks.work_in_progress;
    run_results_hooks.work_in_progress = pause_at_third_save;
    Saves = 0;
    name_the_run("stopped");
    menu(501);
    ASSERT_TRUE(pump_until([] { return run_paused() && sim_dispatch_busy(); }, WAIT_MS));
    // Run control while the run is under way: No stops it.
    boxes_.answer(7);
    menu(537);
    ASSERT_TRUE(pump_until(idle, WAIT_MS));
    run_results_hooks.work_in_progress = Engine_text;
    EXPECT_GE(boxes_.count(), 1);
    const std::vector<float> stock = run_series(run_file_of("stopped"), "Stock");
    EXPECT_GE(stock.size(), 3u);
    EXPECT_LT(stock.size(), 41u);
}

}  // namespace
