// Gaming, with the game's values held until each turn ends and streamed to
// the file as the turns go: turns played one by one with a decision changed
// at the second equal a plain run whose decision changes at that time;
// backing up a turn restores the previous state exactly; the decisions file
// reads back and replays the game; a game is taken up only in the form it
// was kept in.
#include <fstream>

#include "engine/game.h"
#include "model/text/eq_output.h"
#include "tests/engine/run_inputs_fixture.h"
#include "runtime/vfile.h"
#include "tests/support/file_helpers.h"

namespace {

std::string game_model(const std::string &order) {
    return "{UTF-8}\n" + entry("Stock = INTEG(order - ship, 10)") + entry("order = " + order) +
           entry("ship = Stock * 0.1") + entry("GAME INTERVAL = 2") + control_text(0, 6, 1, "1");
}

// The parameter: the game's values stream to the file.
class Game_test : public Inputs_test, public ::testing::WithParamInterface<bool> {
protected:
    RunRequest rq{};
    std::string game_path;
    bool streamed() const { return GetParam(); }
    void TearDown() override {
        if (GV.game_state) _end_game();
        Inputs_test::TearDown();
    }
    // from_level: the game's run starts from the working values.
    void start(const std::string &name, bool from_level = false) {
        game_path = dir_ + "/" + name;
        rq = RunRequest{};
        rq.run_name = game_path.c_str();
        rq.stream_results = streamed() ? 1 : 0;
        rq.use_mod_level = from_level ? 1 : 0;
        int ok = 0;
        ASSERT_EQ(run_with_top_recovery([&] { ok = start_game(&rq); }), 0);
        ASSERT_EQ(ok, 1);
        EXPECT_FLOAT_EQ(game_interval, 2);
    }
    int turn() {
        int ok = 0;
        EXPECT_EQ(run_with_top_recovery([&] { ok = _play_a_turn(1, 1); }), 0);
        return ok;
    }
    void decide(const std::string &text) {
        std::string path = file("decision.gin", text);
        ASSERT_EQ(add_changes_file(path.c_str()), 1);
    }
    std::vector<float> level_copy() {
        const Model_header *hd = model_header(st_);
        return std::vector<float>(GV.mod_values, GV.mod_values + hd->n_level_slots + hd->n_other_slots);
    }
    void expect_series(const std::string &game, const std::string &plain, const char *var) {
        std::vector<float> tg, tp;
        std::vector<float> g = series(game, var, &tg), p = series(plain, var, &tp);
        ASSERT_EQ(p.size(), 7u) << var;
        ASSERT_GE(g.size(), 7u) << var;
        for (size_t i = 0; i < 7; i++) {
            EXPECT_EQ(tg[i], tp[i]);
            EXPECT_EQ(__builtin_bit_cast(uint32_t, g[i]), __builtin_bit_cast(uint32_t, p[i]))
                << var << " at " << tp[i] << ": " << g[i] << " vs " << p[i];
        }
    }
};

TEST_P(Game_test, ThreeTurnsEqualAPlainRunWithTheSameDecisions) {
    ASSERT_TRUE(load(game_model("GAME(5)")));
    start("game");
    EXPECT_EQ(turn(), 1);
    EXPECT_FLOAT_EQ(GV.mod_values[0], 2);
    decide("order = 8\n");
    {
        // The game variables' values as they stand.
        Message_capture texts;
        std::string values = dir_ + "/values.gin", tmpl = file("template.txt", "! decisions\norder\nnosuch\n");
        ASSERT_EQ(_hold_game_vars(values.c_str(), nullptr), 1);
        EXPECT_EQ(read_file_bytes(values), "#1013 2\norder = 8\n");
        ASSERT_EQ(_hold_game_vars(values.c_str(), tmpl.c_str()), 1);
        EXPECT_EQ(read_file_bytes(values), "#1013 2\n! decisions\norder=8\nnosuch=:NA:\n");
    }
    EXPECT_EQ(turn(), 1);
    EXPECT_EQ(turn(), 1);
    EXPECT_EQ(GV.game_state, 3);
    {
        Message_capture cap;
        EXPECT_EQ(turn(), 0);  // the game has ended
        EXPECT_TRUE(has_message(cap, MSG_GAME_NONE));
    }
    _end_game();
    close_all_kdf(1);
    ASSERT_TRUE(load(game_model("5 + STEP(3, 2)")));
    ASSERT_EQ(run("plain"), RUN_DONE);
    expect_series("game", "plain", "Stock");
    expect_series("game", "plain", "order");
    expect_series("game", "plain", "ship");
}

// A game whose run starts from the working values plays from those the
// user set, as Simulate's run does; otherwise from the model's own, the
// working values then being taken afresh.
TEST_P(Game_test, AGameStartsFromTheWorkingValuesWhenItsRunDoes) {
    const std::string model = "{UTF-8}\n" + entry("Stock = INTEG(order - ship, 10)") + entry("order = GAME(5)") +
                              entry("ship = Stock * k") + entry("k = 0.1") + entry("GAME INTERVAL = 2") +
                              control_text(0, 6, 1, "1");
    const struct {
        bool from_level;
        const char *plain_changes;  // the plain run Simulate makes
    } cases[] = {{true, "k = 0.3\n"}, {false, "k = 0.1\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from_level);
        ASSERT_TRUE(load(model));
        ASSERT_EQ(_setup_mod_level(), 1);
        uint32_t k_slot = 0;
        ASSERT_NE(var_type_off(st_, "k", nullptr, &k_slot, 0, 0), 0);
        ASSERT_TRUE(mod_level_set(k_slot, 0.3f));
        start("game", c.from_level);
        for (int i = 0; i < 3; i++) ASSERT_EQ(turn(), 1);
        EXPECT_EQ(GV.game_state, 3);
        _end_game();
        close_all_kdf(1);
        const std::string changes = file("k.cin", c.plain_changes);
        ASSERT_EQ(run_changes("plain", changes), RUN_DONE);
        expect_series("game", "plain", "Stock");
        expect_series("game", "plain", "ship");
        close_all_kdf(1);
    }
}

TEST_P(Game_test, BackingUpRestoresThePreviousTurnExactly) {
    ASSERT_TRUE(load(game_model("GAME(5)")));
    start("game");
    ASSERT_EQ(turn(), 1);
    decide("order = 8\n");
    ASSERT_EQ(turn(), 1);
    std::vector<float> after_two = level_copy();
    decide("order = 1\n");
    ASSERT_EQ(turn(), 1);
    EXPECT_NE(level_copy(), after_two);
    int ok = 0;
    ASSERT_EQ(run_with_top_recovery([&] { ok = _backup_game(nullptr); }), 0);
    EXPECT_EQ(ok, 1);
    // Every value is that of TIME 4 again; the decision taken at TIME 4 for
    // the turn that was undone is the one the file holds there.
    std::vector<float> now = level_copy();
    ASSERT_EQ(now.size(), after_two.size());
    uint32_t order_slot = 0;
    ASSERT_NE(var_type_off(st_, "order", nullptr, &order_slot, 0, 0), 0);
    for (size_t i = 0; i < now.size(); i++) {
        if (i == order_slot) continue;
        EXPECT_EQ(__builtin_bit_cast(uint32_t, now[i]), __builtin_bit_cast(uint32_t, after_two[i]))
            << _off2name(st_, (uint32_t)i);
    }
    EXPECT_EQ(now[order_slot], 1.0f);
    EXPECT_EQ(GV.game_state, 2);
    if (streamed()) {
        // The streamed file ends with the row of the time backed up to.
        const std::string bytes = slurp(run_path("game"));
        Container_header h;
        RunIndexBlock b;
        ASSERT_GE(bytes.size(), sizeof h);
        memcpy(&h, bytes.data(), sizeof h);
        ASSERT_GE(bytes.size(), (size_t)h.data_pos + sizeof b);
        memcpy(&b, bytes.data() + h.data_pos, sizeof b);
        // Saved times 0 to 4.
        EXPECT_EQ(h.n_save_times, 5u);
        EXPECT_EQ(bytes.size(), (size_t)b.first_row + 5 * (size_t)b.row_values * 4);
    }
    // Playing on from there with the earlier decision equals the plain run.
    decide("order = 8\n");
    ASSERT_EQ(turn(), 1);
    _end_game();
    close_all_kdf(1);
    ASSERT_TRUE(load(game_model("5 + STEP(3, 2)")));
    ASSERT_EQ(run("plain"), RUN_DONE);
    expect_series("game", "plain", "Stock");
}

TEST_P(Game_test, TheDecisionsFileReadsBackAndReplaysTheGame) {
    ASSERT_TRUE(load(game_model("GAME(5)")));
    start("game");
    ASSERT_EQ(turn(), 1);
    decide("order = 8\n");
    ASSERT_EQ(turn(), 1);
    ASSERT_EQ(turn(), 1);
    _end_game();
    std::string out = dir_ + "/decisions.gin";
    ASSERT_EQ(_write_game_decisions(run_path("game").c_str(), out.c_str()), 1);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, ":Time=0\norder=5\n:Time=2\norder=8\n:Time=6\n");
    {
        // A write that fails leaves the file written before as it was.
        Message_capture cap;
        vfile_fail_writes_after(0);
        EXPECT_EQ(_write_game_decisions(run_path("game").c_str(), out.c_str()), 0);
        vfile_fail_writes_after(-1);
        EXPECT_TRUE(has_message(cap, MSG_DECISIONS_CREATE));
        EXPECT_EQ(slurp(out), text);
        size_t files = 0;
        for (const auto &f : std::filesystem::directory_iterator(dir_)) files += f.path().extension() == ".tmp";
        EXPECT_EQ(files, 0u) << "a working file was left beside the decisions";
    }

    close_all_kdf(1);
    start("replay");
    int ok = 0;
    ASSERT_EQ(run_with_top_recovery([&] { ok = play_game_file(out.c_str(), 1e30); }), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_FLOAT_EQ(GV.mod_values[0], 6);
    _end_game();
    expect_series("replay", "game", "Stock");

    // A run without game variables has no decisions.
    Message_capture cap;
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = 1") + control_text(0, 2, 1, "1")));
    ASSERT_EQ(run("plain"), RUN_DONE);
    std::string none = dir_ + "/none.gin";
    EXPECT_EQ(run_with_top_recovery([&] { ok = _write_game_decisions(run_path("plain").c_str(), none.c_str()); }), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(has_message(cap, MSG_DECISIONS_NONE));
    EXPECT_FALSE(std::filesystem::exists(none));
}

// A decisions file holds one change a line: a decision written on a time
// line, after the time, is reported with that line, and the file is not
// applied, whether the time has passed, is the next turn's or lies beyond;
// played as a game file, no turn is played to that time.
TEST_P(Game_test, ADecisionOnATimeLineIsReportedWithItsLine) {
    ASSERT_TRUE(load(game_model("GAME(5)")));
    start("game");
    const struct {
        const char *text;
        int line;
    } cases[] = {
        {":Time=0 order=2\n", 1},
        {"order = 3\n:Time=2 order=2\n", 2},
        {"! later\norder = 3\n:Time = 4, order=2\n", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = file("shared.gin", c.text);
        for (bool played : {false, true}) {
            Message_capture cap({{561, "#561 %d %s"}});
            int ok = 1;
            ASSERT_EQ(run_with_top_recovery([&] {
                          ok = played ? play_game_file(path.c_str(), 1e30) : add_game_decisions(path.c_str());
                      }),
                      0);
            EXPECT_EQ(ok, 0) << played;
            EXPECT_TRUE(has_message(cap, MSG_CHG_TRAILING)) << played;
            bool located = false;
            for (auto &m : cap.messages())
                if (m.number == 561 && m.text.rfind("#561 " + std::to_string(c.line) + " ", 0) == 0 &&
                    m.text.find(path) != std::string::npos)
                    located = true;
            EXPECT_TRUE(located) << played;
            EXPECT_FLOAT_EQ(GV.mod_values[0], 0) << "a turn was played";
        }
    }
    // The same decisions on lines of their own are read.
    const std::string apart = file("apart.gin", ":Time=0\norder=2\n");
    EXPECT_EQ(add_game_decisions(apart.c_str()), 1);
}

// A game goes on only in the form it was kept in; refused, the file stays
// as it was and no game is under way.
TEST_P(Game_test, AGameIsTakenUpOnlyInTheFormItWasKeptIn) {
    ASSERT_TRUE(load(game_model("GAME(5)")));
    start("game");
    ASSERT_EQ(turn(), 1);
    _end_game();
    close_all_kdf(1);
    const std::string kept = slurp(run_path("game"));
    RunRequest other = rq;
    other.stream_results = streamed() ? 0 : 1;
    int ok = 1;
    {
        Message_capture cap;
        ASSERT_EQ(run_with_top_recovery([&] { ok = continue_game(&other); }), 0);
        EXPECT_EQ(ok, 0);
        EXPECT_TRUE(has_message(cap, 633));
        EXPECT_EQ(GV.game_state, 0);
    }
    EXPECT_EQ(slurp(run_path("game")), kept);
    ASSERT_EQ(run_with_top_recovery([&] { ok = continue_game(&rq); }), 0);
    ASSERT_EQ(ok, 1);
    EXPECT_FLOAT_EQ(GV.mod_values[0], 2);
    EXPECT_EQ(turn(), 1);
    EXPECT_FLOAT_EQ(GV.mod_values[0], 4);
}

INSTANTIATE_TEST_SUITE_P(Forms, Game_test, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "Streamed" : "Held"; });

}  // namespace
