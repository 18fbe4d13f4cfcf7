// Games in the program as a user plays them: a game is the run the model's
// run set-up makes (here the Runge-Kutta method, a data file, a changes file
// and a save list, set by command strings), played turn by turn from the
// game window. At every turn it holds the values of Simulate of the same
// set-up and of kesrun's game. Streamed (MINMEM, shown in the run options'
// Stream), it exports as the held game does and goes on after GAME>RELOAD;
// taken up held, it is refused and left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <wx/uiaction.h>

#include "dialogs/common/progress.h"
#include "dialogs/control_panel.h"
#include "runtime/globals.h"
#include "screens/dispatcher.h"
#include "shell/game_window.h"
#include "shell/main_window.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/toolbar_layout.h"
#include "tests/screens_headless/screen_fixture.h"
#include "tests/support/answered_boxes.h"
#include "tests/support/constant_dialog.h"
#include "tests/support/file_helpers.h"
#include "tests/support/game_setup.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_options_answer.h"
#include "tests/support/run_program.h"
#include "tests/support/run_series.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"

namespace {

std::string Dir;
const int WAIT_MS = (int)(30000 * Slow_build_factor);
constexpr int ID_CLOSE = 2, ID_ADVANCE = 653, ID_TARGET = 655, ID_TIME = 656, ID_STREAM = 1675;

class Game_setup_program : public ::testing::Environment {
public:
    void SetUp() override {
        take_display();
        Dir = make_temp_dir("kes_gameruns");
        ASSERT_TRUE(game_setup::write_files(Dir));
        setenv("HOME", Dir.c_str(), 1);
        setenv("XDG_STATE_HOME", (Dir + "/state").c_str(), 1);
        // The program works in the model's folder, where the set-up's
        // files are named.
        was_ = std::filesystem::current_path();
        std::filesystem::current_path(Dir);
        ASSERT_TRUE(start_program_on(Dir + "/game.kmf"));
    }
    void TearDown() override {
        kestro_app_stop();
        std::filesystem::current_path(was_);
        std::filesystem::remove_all(Dir);
    }

private:
    std::filesystem::path was_;
};

const auto *Env = ::testing::AddGlobalTestEnvironment(new Game_setup_program);


bool idle() { return !sim_dispatch_busy() && EV.work_count == 0 && !progress_window() && !game_move_running(); }

// A command string as a screen's button gives it; its result.
int command(const char *text) {
    Screen_fixture screen;
    return _do_screen_command(screen.screen(), screen.block(), text, 0, 0, nullptr);
}

// The main menu's command, given once the program is idle.
void menu(int command_number) {
    ASSERT_TRUE(pump_until(idle, WAIT_MS));
    KestroPostMessage(main_window(), WM_COMMAND, (WPARAM)command_number, 0);
}

bool game_shown() { return game_window() && KestroIsWindowVisible(game_window()) && idle(); }

std::vector<uint32_t> bits(const std::vector<float> &v) {
    std::vector<uint32_t> b;
    for (float x : v) b.push_back(__builtin_bit_cast(uint32_t, x));
    return b;
}

std::string file_of(const std::string &run) { return Dir + "/" + run + ".kdf"; }

// kesrun's game of the same set-up, played on to the turn.
void kesrun_turn(const std::string &run, int turn, bool stream) {
    std::vector<std::string> args = {Dir + "/game.kmf", "--out", Dir, "--run", run, "--game",
                                     "--turn", std::to_string(turn)};
    for (const std::string &a : game_setup::kesrun_setup(Dir)) args.push_back(a);
    if (stream) args.push_back("--stream");
    std::string out;
    ASSERT_EQ(run_program("kesrun", args, Dir, &out, true), 0) << out;
}

// A run's saved values as a tool reading its file afresh finds them (the
// file kesrun replaced is opened anew).
std::vector<float> series_of(const std::string &run, const char *name) {
    const std::string file = file_of(run);
    if (kdf_fid(file.c_str()) >= 0) kdf_close(kdf_fid(file.c_str()));
    return run_series(file, name);
}

// The run's ship is its Stock times the rate given at every saved time:
// the rate its set-up changed took effect (the model's own is 0.1).
void expect_rate(const std::string &run, float rate) {
    SCOPED_TRACE(run + " at the rate " + std::to_string(rate));
    const std::vector<float> stock = run_series(file_of(run), "Stock"), ship = run_series(file_of(run), "ship");
    ASSERT_EQ(ship.size(), stock.size());
    ASSERT_FALSE(ship.empty());
    for (size_t k = 0; k < ship.size(); k++) EXPECT_FLOAT_EQ(ship[k], stock[k] * rate) << "saved time " << k;
}

// The Advance button plays the turn; the program's game, kesrun's and
// Simulate's run then hold the same values up to the turn's time.
void advance_and_compare(const std::string &game, const std::string &kesrun_game, int turn, bool stream) {
    SCOPED_TRACE(game + " turn " + std::to_string(turn));
    click_control(game_window(), ID_ADVANCE);
    ASSERT_TRUE(pump_until([&] { return idle() && GV.mod_values && GV.mod_values[0] == (float)turn; }, WAIT_MS))
        << (GV.mod_values ? GV.mod_values[0] : -1);
    kesrun_turn(kesrun_game, turn, stream);
    for (const char *name : game_setup::SAVED) {
        std::vector<float> want = run_series(file_of("plain"), name);
        ASSERT_EQ(want.size(), (size_t)game_setup::TURNS + 1) << name;
        want.resize((size_t)turn + 1);
        EXPECT_EQ(bits(run_series(file_of(game), name)), bits(want)) << name;
        EXPECT_EQ(bits(series_of(kesrun_game, name)), bits(want)) << name;
    }
}

// The game command from the menu, with its run options answered as the
// user would; true once the game window shows.
bool open_game(Run_options_answer *options) {
    menu(SIM_GAME);
    return pump_until([&] { return options->shown() > 0 && game_shown(); }, WAIT_MS) && window_settled(game_window);
}

void close_game() {
    click_control(game_window(), ID_CLOSE);
    EXPECT_TRUE(pump_until([] { return idle() && !game_window() && GV.game_state == 0; }, WAIT_MS));
}

std::string export_tab(const std::string &run) {
    const std::string tab = Dir + "/" + run + ".tab";
    EXPECT_EQ(run_program("kesdata", {"export", file_of(run), "--as", "tab", "-o", tab}, Dir), 0) << run;
    return slurp(tab);
}

class Game_runs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pump_until(idle, WAIT_MS)); }
    void TearDown() override {
        EXPECT_TRUE(pump_until(idle, WAIT_MS));
        if (game_window()) end_game_and_window();
    }
    Answered_boxes boxes_;  // questions and message boxes: Yes
};

TEST_F(Game_runs, AGameHeldOrStreamedIsTheRunSimulateMakesAtEveryTurn) {
    for (const char *text : {"SIMULATE>INTEGTYPE|5", "SIMULATE>DATA|inflow.kdf", "SIMULATE>CHGFILE|rates.cin",
                             "SIMULATE>SAVELIST|keep.lst", "SIMULATE>MINMEM|0", "SIMULATE>RUNNAME|plain"})
        ASSERT_EQ(command(text), 1) << text;
    {
        Run_options_answer options;
        menu(SIM_RUN);
        ASSERT_TRUE(pump_until([] { return idle() && std::filesystem::exists(file_of("plain")); }, WAIT_MS));
    }
    expect_rate("plain", 0.2f);  // the changes file's

    // Held: the run options' Stream stays clear.
    ASSERT_EQ(command("SIMULATE>RUNNAME|held"), 1);
    {
        Run_options_answer options;
        bool stream_shown = true;
        options.set_before([&](HWND d) { stream_shown = KestroSendDlgItemMessage(d, ID_STREAM, BM_GETCHECK, 0, 0) != 0; });
        ASSERT_TRUE(open_game(&options));
        EXPECT_FALSE(stream_shown);
    }
    EXPECT_EQ(slurp(file_of("held"))[3], 'P');  // a save list's run
    for (int turn = 1; turn <= game_setup::TURNS; turn++) {
        advance_and_compare("held", "kesrun_held", turn, false);
        if (turn == 2) screenshot("game_runs_held_two_turns");
    }
    EXPECT_EQ(GV.game_state, 3);
    close_game();

    // Streamed (MINMEM), three turns, the game closed, taken up again
    // (GAME>RELOAD) and played to its end.
    ASSERT_EQ(command("SIMULATE>MINMEM|1"), 1);
    ASSERT_EQ(command("SIMULATE>RUNNAME|streamed"), 1);
    for (int from : {0, 3}) {
        SCOPED_TRACE(from);
        if (from) { ASSERT_EQ(command("GAME>RELOAD"), 1); }
        Run_options_answer options;
        bool stream_shown = false;
        options.set_before([&](HWND d) { stream_shown = KestroSendDlgItemMessage(d, ID_STREAM, BM_GETCHECK, 0, 0) != 0; });
        ASSERT_TRUE(open_game(&options));
        EXPECT_TRUE(stream_shown);
        EXPECT_EQ(GV.mod_values[0], (float)from);
        EXPECT_EQ(slurp(file_of("streamed"))[3], 'p');
        for (int turn = from + 1; turn <= (from ? game_setup::TURNS : 3); turn++)
            advance_and_compare("streamed", "kesrun_streamed", turn, true);
        if (from) screenshot("game_runs_streamed_taken_up");
        close_game();
    }
    const std::string held = export_tab("held");
    EXPECT_NE(held.find("Stock"), std::string::npos) << held;
    EXPECT_EQ(export_tab("streamed"), held);
    EXPECT_EQ(export_tab("kesrun_held"), held);

    // The streamed game taken up held is refused, said so, and left whole.
    const std::string kept = slurp(file_of("streamed"));
    ASSERT_EQ(command("SIMULATE>MINMEM|0"), 1);
    ASSERT_EQ(command("GAME>RELOAD"), 1);
    boxes_.answer(6);
    {
        Run_options_answer options;
        menu(SIM_GAME);
        ASSERT_TRUE(pump_until([&] { return options.shown() > 0 && idle() && boxes_.count() > 0; }, WAIT_MS));
    }
    EXPECT_EQ(game_window(), nullptr);
    EXPECT_EQ(GV.game_state, 0);
    EXPECT_EQ(slurp(file_of("streamed")), kept);
}

// A game whose run set-up names a data file that is not there does not
// start: the user is told, no window opens and no run file is written.
TEST_F(Game_runs, AGameThatCannotStartSaysSo) {
    for (const char *text : {"SIMULATE>DATA|nosuch.kdf", "SIMULATE>MINMEM|0", "SIMULATE>RUNNAME|nodata"})
        ASSERT_EQ(command(text), 1) << text;
    Run_options_answer options;
    menu(SIM_GAME);
    ASSERT_TRUE(pump_until([&] { return options.shown() > 0 && idle() && boxes_.count() > 0; }, WAIT_MS));
    EXPECT_EQ(game_window(), nullptr);
    EXPECT_EQ(GV.game_state, 0);
    EXPECT_FALSE(std::filesystem::exists(file_of("nodata")));
    ASSERT_EQ(command("SIMULATE>DATA|inflow.kdf"), 1);
}

// A game starts from the user's set-up: constants changed before it, by a
// value set or a changes file read in (as the Change constants dialog
// changes them too), are those of its first state and its turns, as they
// are of Simulate's run.
TEST_F(Game_runs, AGameStartsFromTheConstantsTheUserChanged) {
    spit(Dir + "/faster.cin", "rate = 0.3\n");
    for (const char *text : {"SIMULATE>DATA|inflow.kdf", "SIMULATE>MINMEM|0"}) ASSERT_EQ(command(text), 1) << text;
    const struct {
        const char *change, *run;
    } cases[] = {{"SIMULATE>SETVAL|rate=0.3", "set"}, {"SIMULATE>READCIN|faster.cin", "read"}};
    constexpr int TURNS = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        const std::string simulated = std::string(c.run) + "_run", played = std::string(c.run) + "_game";
        // Each run takes up the working values and leaves them behind: the
        // change is made again for the game.
        ASSERT_EQ(command(c.change), 1);
        ASSERT_EQ(command(("SIMULATE>RUNNAME|" + simulated).c_str()), 1);
        {
            Run_options_answer options;
            menu(SIM_RUN);
            ASSERT_TRUE(pump_until([&] { return idle() && std::filesystem::exists(file_of(simulated)); }, WAIT_MS));
        }
        ASSERT_EQ(command(c.change), 1);
        ASSERT_EQ(command(("SIMULATE>RUNNAME|" + played).c_str()), 1);
        {
            Run_options_answer options;
            ASSERT_TRUE(open_game(&options));
        }
        for (int turn = 1; turn <= TURNS; turn++) {
            click_control(game_window(), ID_ADVANCE);
            ASSERT_TRUE(pump_until([&] { return idle() && GV.mod_values && GV.mod_values[0] == (float)turn; }, WAIT_MS));
        }
        close_game();
        expect_rate(simulated, 0.3f);
        for (const char *name : {"Stock", "ship"}) {
            std::vector<float> want = run_series(file_of(simulated), name);
            ASSERT_EQ(want.size(), (size_t)game_setup::TURNS + 1) << name;
            want.resize(TURNS + 1);
            EXPECT_EQ(bits(series_of(played, name)), bits(want)) << name;
        }
    }
}

// The simulation set-up from the toolbar's pencil, and a constant changed
// there in the Change constants dialog as a user changes it.
void set_up_with_rate(const char *rate) {
    ASSERT_TRUE(pump_until(idle, WAIT_MS));
    click_toolbar_row(toolbar_row_of(TBC_SETUP));
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_SETUP && idle(); }, WAIT_MS));
    Constant_change change;
    {
        Dialog_steps steps(WAIT_MS, change_constant_steps("rate", "rate", rate, &change));
        click_toolbar_row(toolbar_row_of(TBC_CONSTANTS));
        ASSERT_TRUE(pump_until([&] { return steps.done() && !constant_dialog_window() && idle(); }, WAIT_MS))
            << "step " << steps.next;
    }
    EXPECT_EQ(change.entry_after, std::string("rate=") + rate);
}

// A constant changed in the simulation set-up is the game's, started with
// the set-up toolbar's Game, as it is the run's of its Simulate.
TEST_F(Game_runs, AGameFromTheSetUpStartsFromTheConstantsChangedThere) {
    for (const char *text : {"SIMULATE>DATA|inflow.kdf", "SIMULATE>MINMEM|0", "SIMULATE>RUNNAME|setup_run"})
        ASSERT_EQ(command(text), 1) << text;
    set_up_with_rate("0.3");
    click_toolbar_row(toolbar_row_of(TBC_RUN));
    ASSERT_TRUE(pump_until([] { return idle() && std::filesystem::exists(file_of("setup_run")); }, WAIT_MS));

    ASSERT_EQ(command("SIMULATE>RUNNAME|setup_game"), 1);
    set_up_with_rate("0.3");
    click_toolbar_row(toolbar_row_of(TBC_GAME));
    ASSERT_TRUE(pump_until(game_shown, WAIT_MS) && window_settled(game_window));
    constexpr int TURNS = 2;
    for (int turn = 1; turn <= TURNS; turn++) {
        click_control(game_window(), ID_ADVANCE);
        ASSERT_TRUE(pump_until([&] { return idle() && GV.mod_values && GV.mod_values[0] == (float)turn; }, WAIT_MS));
    }
    screenshot("game_from_setup");
    close_game();
    expect_rate("setup_run", 0.3f);
    for (const char *name : {"Stock", "ship"}) {
        std::vector<float> want = run_series(file_of("setup_run"), name);
        ASSERT_EQ(want.size(), (size_t)game_setup::TURNS + 1) << name;
        want.resize(TURNS + 1);
        EXPECT_EQ(bits(series_of("setup_game", name)), bits(want)) << name;
    }
}

// Turns played and backed up by command strings show in the game window
// as the window's own moves do: its time, the next turn's time and the
// values; the game ended by a command closes it.
TEST_F(Game_runs, TheGameWindowFollowsTheGameCommands) {
    for (const char *text : {"SIMULATE>DATA|inflow.kdf", "SIMULATE>MINMEM|0", "SIMULATE>RUNNAME|commanded"})
        ASSERT_EQ(command(text), 1) << text;
    {
        Run_options_answer options;
        ASSERT_TRUE(open_game(&options));
    }
    auto shows = [](const char *time, const char *next) {
        return pump_until([&] {
            return game_window() && dlg_text(game_window(), ID_TIME) == time && dlg_text(game_window(), ID_TARGET) == next;
        }, WAIT_MS);
    };
    ASSERT_TRUE(shows("Time=0", "1"));
    const struct {
        const char *command, *time, *next;
    } moves[] = {{"GAME>GAMEON", "Time=1", "2"}, {"GAME>GAMEON", "Time=2", "3"}, {"GAME>BACKUP", "Time=1", "2"}};
    for (const auto &m : moves) {
        SCOPED_TRACE(m.command);
        command(m.command);
        EXPECT_TRUE(shows(m.time, m.next)) << dlg_text(game_window(), ID_TIME);
        EXPECT_EQ(GV.mod_values[0], (float)(m.time[5] - '0'));
        if (&m == &moves[1]) screenshot("game_window_after_gameon");
    }
    ASSERT_EQ(command("GAME>ENDGAME"), 1);
    EXPECT_TRUE(pump_until([] { return !game_window() && GV.game_state == 0; }, WAIT_MS));
}

// The window offers the next turn one turn on, but never past FINAL TIME:
// a turn of four from time 0 reaches 4, and then the window offers 6, where
// the model ends, not 8; that turn plays the game to its end.
TEST_F(Game_runs, TheGameWindowOffersNoTurnPastFinalTime) {
    for (const char *text : {"SIMULATE>DATA|inflow.kdf", "SIMULATE>MINMEM|0", "SIMULATE>RUNNAME|to_the_end"})
        ASSERT_EQ(command(text), 1) << text;
    {
        Run_options_answer options;
        ASSERT_TRUE(open_game(&options));
    }
    ASSERT_EQ(dlg_text(game_window(), ID_TARGET), "1");
    // The user types the turn's end into the field and presses Advance.
    ASSERT_TRUE(type_into_field(KestroGetDlgItem(game_window(), ID_TARGET), "4")) << dlg_text(game_window(), ID_TARGET);
    click_control(game_window(), ID_ADVANCE);
    ASSERT_TRUE(pump_until([] { return idle() && GV.mod_values && GV.mod_values[0] == 4.0f; }, WAIT_MS));
    EXPECT_TRUE(pump_until([] { return dlg_text(game_window(), ID_TARGET) == "6"; }, WAIT_MS))
        << dlg_text(game_window(), ID_TARGET);
    screenshot("game_window_last_turn_offered");
    click_control(game_window(), ID_ADVANCE);
    EXPECT_TRUE(pump_until([] { return idle() && GV.mod_values && GV.mod_values[0] == 6.0f && GV.game_state == 3; },
                           WAIT_MS));
    close_game();
}

}  // namespace
