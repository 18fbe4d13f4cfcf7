// The headless driver's run inputs, used as a user would: changes files in
// order, a payoff printed at the end, a game played over several calls (with
// the run inputs of a plain run, its values held or streamed), and wrong
// arguments refused with exit status 2.
#include <filesystem>

#include "model/store/byte_order.h"
#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/game_setup.h"
#include "tests/support/run_program.h"

namespace {

std::string game_model(const std::string &order) {
    return "{UTF-8}\n" + entry("Stock = INTEG(order - ship, 10)") + entry("order = " + order) +
           entry("ship = Stock * 0.1") + entry("c = 2") + entry("GAME INTERVAL = 2") + control_text(0, 6, 1, "1");
}

class Kesrun_test : public Inputs_test {
protected:
    std::string compile(const std::string &name, const std::string &text) {
        std::string kmt = file(name + ".kmt", text), kmf = dir_ + "/" + name + ".kmf";
        EXPECT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir_), 0);
        return kmf;
    }
};

TEST_F(Kesrun_test, WrongArgumentsAreRefused) {
    std::string model = compile("g", game_model("GAME(5)"));
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},          {"--from", "3"},          {"--turn", "2"},
        {"--backup"},         {"--kalman", "k.prm"},    {"--resume", "r", "--from", "x"},
        {"--changes"},        {"--game", "--resume", "r"},  {"--decisions", "d.gin"},
        {"--help"},           {"--version"},  // only on their own
    };
    for (auto args : cases) {
        args.insert(args.begin(), model);
        EXPECT_EQ(run_program("kesrun", args, dir_), 2) << args[1];
    }
}

// Unused variables are told in one line; past the message cap they are
// still counted (the 200 spares and Stock), and no notice of messages not shown stands on its own.
TEST_F(Kesrun_test, ManyUnusedVariablesAreCountedWithNoCapNotice) {
    std::string text = "{UTF-8}\n" + entry("Stock = INTEG(1, 0)");
    for (int i = 0; i < 200; i++) text += entry("spare" + std::to_string(i) + " = " + std::to_string(i));
    std::string model = compile("u", text + control_text(0, 2, 1, "1"));
    std::string out, err;
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "u"}, dir_, &out, false, false, &err), 0) << err;
    EXPECT_NE(err.find("kesrun: 201 variables are not used"), std::string::npos) << err;
    EXPECT_EQ(err.find("More messages of this kind are not shown"), std::string::npos) << err;
}

TEST_F(Kesrun_test, ChangesFilesApplyInOrderAndThePayoffIsPrinted) {
    std::string model = compile("g", game_model("GAME(5)"));
    std::string a = file("a.cin", "c = 5\n"), b = file("b.cin", "c = 7\n");
    std::string kpd = file("p.kpd", "*P\nc 1\n");
    std::string out, tab = dir_ + "/r.tab";
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "r", "--changes", a, "--changes", b, "--payoff",
                                     kpd, "--tab", tab},
                          dir_, &out),
              0);
    // 7 evaluations of 7 x 1 x TIME STEP 1.
    EXPECT_NE(out.find("payoff 49\n"), std::string::npos) << out;
    // A malformed changes file: the run does not start and nothing is written.
    std::string bad = file("bad.cin", "c = \n");
    EXPECT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "bad", "--changes", bad}, dir_), 1);
    EXPECT_FALSE(has_run("bad"));
}

TEST_F(Kesrun_test, AGameGoesOnOverSeveralCalls) {
    std::string game = compile("g", game_model("GAME(5)"));
    std::string plain = compile("p", game_model("5 + STEP(3, 2)"));
    std::string decision = file("d.gin", "order = 8\n"), undo = file("u.gin", "order = 1\n");
    auto call = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {game, "--out", dir_, "--run", "game", "--game"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string out;
        EXPECT_EQ(run_program("kesrun", args, dir_, &out), 0);
        return out;
    };
    EXPECT_NE(call({"--turn", "2"}).find("game at time 2"), std::string::npos);
    EXPECT_NE(call({"--decisions", decision, "--turn", "4"}).find("game at time 4"), std::string::npos);
    EXPECT_NE(call({"--decisions", undo, "--turn", "6"}).find("game at time 6"), std::string::npos);
    EXPECT_NE(call({"--backup", "--decisions", decision, "--turn", "6"}).find("game at time 6"), std::string::npos);
    ASSERT_EQ(run_program("kesrun", {plain, "--out", dir_, "--run", "plain"}, dir_), 0);
    std::vector<float> g = series("game", "Stock"), p = series("plain", "Stock");
    ASSERT_EQ(p.size(), 7u);
    ASSERT_GE(g.size(), 7u);
    for (size_t i = 0; i < 7; i++) EXPECT_EQ(g[i], p[i]) << "at " << i;
    // A turn to a time already passed is refused.
    std::string out;
    EXPECT_EQ(run_program("kesrun", {game, "--out", dir_, "--run", "game", "--game", "--turn", "1"}, dir_, &out), 1);
}

// A game's decisions written by a command string get the decisions file's
// ending when their name has none, as the menu's file dialog gives it.
TEST_F(Kesrun_test, WrittenDecisionsGetTheirEnding) {
    std::string game = compile("g", game_model("GAME(5)"));
    std::string decision = file("d.gin", "order = 8\n");
    ASSERT_EQ(run_program("kesrun", {game, "--out", dir_, "--run", "played", "--game", "--decisions", decision,
                                     "--turn", "6"},
                          dir_),
              0);
    std::string script = file("write.txt", "GAME>WRITEGVARS|played.kdf|dec\n");
    std::string out;
    ASSERT_EQ(run_program("kesrun", {game, "--commands", script}, dir_, &out, true), 0) << out;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/dec"));
    const std::string written = slurp(dir_ + "/dec.gin");
    EXPECT_NE(written.find("order=8"), std::string::npos) << written;
}

// Decisions set the game variables from the game's time on, on the call
// that starts the game as on any later one: each road below plays a game
// decided from its start, which equals a plain run of the decided value.
TEST_F(Kesrun_test, DecisionsOnTheCallThatStartsAGameSetItFromTheStart) {
    std::string game = compile("g", game_model("GAME(5)"));
    std::string plain = compile("p", game_model("8 + 0 * Time"));  // an auxiliary, saved at every time
    std::string decision = file("d.gin", "order = 8\n");
    ASSERT_EQ(run_program("kesrun", {plain, "--out", dir_, "--run", "plain"}, dir_), 0);
    const struct {
        const char *run;
        std::vector<std::vector<std::string>> calls;
    } roads[] = {
        {"at_once", {{"--decisions", decision, "--turn", "6"}}},
        {"then_turn", {{"--decisions", decision}, {"--turn", "6"}}},
        {"second_call", {{}, {"--decisions", decision}, {"--turn", "6"}}},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.run);
        for (const auto &extra : road.calls) {
            std::vector<std::string> args = {game, "--out", dir_, "--run", road.run, "--game"};
            args.insert(args.end(), extra.begin(), extra.end());
            std::string out;
            ASSERT_EQ(run_program("kesrun", args, dir_, &out, true), 0) << out;
        }
        for (const char *name : {"Stock", "order", "ship"}) {
            std::vector<float> want = series("plain", name);
            ASSERT_EQ(want.size(), 7u) << name;
            EXPECT_TRUE(same_bits(series(road.run, name), want)) << name;
        }
    }
}

// A time line of a decisions file plays on to that time before the lines
// after it are applied, and on a later call, the time passed, they apply
// at once: the value decided for time 6 holds from time 6, whichever call
// reads it. A file stopped by a time line past the turn goes on from there
// on the next call.
TEST_F(Kesrun_test, DecisionsTakeEffectAtTheirTimeLines) {
    std::string game = file("g.kmt", "{UTF-8}\n" + entry("Stock = INTEG(order - ship, 10)") + entry("order = GAME(5)") +
                                         entry("ship = Stock * 0.1") + entry("GAME INTERVAL = 2") +
                                         control_text(0, 10, 1, "1"));
    ASSERT_EQ(run_program("kmt2kmf", {game, dir_ + "/g.kmf"}, dir_), 0);
    std::string decisions = file("d.gin", "order = 1\n:Time = 6\norder = 10\n");
    std::string late = file("late.gin", "order = 2\n:Time = 9\norder = 20\n");
    const struct {
        const char *run;
        std::vector<std::vector<std::string>> calls;
        std::vector<float> order;  // at times 0 to 10
    } roads[] = {
        {"three_calls",
         {{"--turn", "2"}, {"--decisions", decisions, "--turn", "8"}, {"--decisions", decisions, "--turn", "10"}},
         {5, 5, 1, 1, 1, 1, 10, 10, 10, 10, 10}},
        {"one_call", {{"--decisions", decisions, "--turn", "10"}}, {1, 1, 1, 1, 1, 1, 10, 10, 10, 10, 10}},
        // Without a turn the file is read up to its first later time line.
        {"no_turn", {{"--decisions", decisions}, {"--turn", "10"}}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"past_the_turn",
         {{"--turn", "4"}, {"--decisions", late, "--turn", "8"}, {"--decisions", late, "--turn", "10"}},
         {5, 5, 5, 5, 2, 2, 2, 2, 2, 20, 20}},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.run);
        for (const auto &extra : road.calls) {
            std::vector<std::string> args = {dir_ + "/g.kmf", "--out", dir_, "--run", road.run, "--game"};
            args.insert(args.end(), extra.begin(), extra.end());
            std::string out;
            ASSERT_EQ(run_program("kesrun", args, dir_, &out, true), 0) << out;
        }
        EXPECT_EQ(series(road.run, "order"), road.order);
    }
}

// A refused call leaves the game as it was: one that would start a game
// leaves no file; on a later call the decisions are read before anything
// is written, so that refused ones leave the file untouched, also after a
// back-up was asked for or turns played to a time line.
TEST_F(Kesrun_test, ARefusedGameCallLeavesNoFileBehind) {
    std::string game = compile("g", game_model("GAME(5)"));
    std::string not_game = file("c.gin", "c = 3\n"), unknown = file("u.gin", "nosuch = 3\n");
    // A decision that shares the time's line is no decision read.
    std::string shared = file("s.gin", ":Time=0 order=2\n");
    // A wrong line after a time line the turn plays on to: found once the
    // game has been played there, which is then undone.
    std::string late = file("l.gin", "order = 1\n:Time = 5\nnosuch = 3\n");
    auto call = [&](const std::string &run, std::vector<std::string> extra) {
        std::vector<std::string> args = {game, "--out", dir_, "--run", run, "--game"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program("kesrun", args, dir_);
    };
    const std::vector<std::vector<std::string>> refused = {
        {"--decisions", not_game}, {"--decisions", unknown, "--turn", "2"}, {"--turn", "0"},
        {"--decisions", dir_ + "/missing.gin"}, {"--decisions", shared}, {"--decisions", late, "--turn", "6"}};
    for (const auto &extra : refused) {
        SCOPED_TRACE(extra[1]);
        EXPECT_EQ(call("fresh", extra), 1);
        EXPECT_FALSE(has_run("fresh"));
    }
    ASSERT_EQ(call("kept", {"--turn", "4"}), 0);
    const std::string before = slurp(run_path("kept"));
    std::vector<std::vector<std::string>> later = refused;
    later.push_back({"--backup", "--decisions", not_game, "--turn", "6"});
    // A back-up to time 2 (the game interval is 2) that the turn time then
    // refuses.
    later.push_back({"--backup", "--turn", "2"});
    for (const auto &extra : later) {
        SCOPED_TRACE(extra[1]);
        EXPECT_EQ(call("kept", extra), 1);
        EXPECT_EQ(slurp(run_path("kept")), before);
    }
}

// A game kept in a run file of the other byte order is taken up like the
// native one: the file is put in native order when it is opened, and the
// game goes on with the same values.
TEST_F(Kesrun_test, AGameKeptInAForeignOrderFileGoesOn) {
    std::string game = compile("g", game_model("GAME(5)"));
    std::string decision = file("d.gin", "order = 8\n");
    auto call = [&](const std::string &run, std::vector<std::string> extra) {
        std::vector<std::string> args = {game, "--out", dir_, "--run", run, "--game"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string out;
        EXPECT_EQ(run_program("kesrun", args, dir_, &out), 0) << out;
    };
    for (const char *run : {"native", "foreign"}) call(run, {"--turn", "2"});
    std::string bytes = slurp(run_path("foreign"));
    ASSERT_EQ(bytes[3], 'R');
    ASSERT_TRUE(reverse_container_bytes(&bytes, false));
    spit(run_path("foreign"), bytes);
    for (const char *run : {"native", "foreign"}) call(run, {"--decisions", decision, "--turn", "6"});
    for (const char *name : {"Stock", "order", "ship"}) {
        std::vector<float> want = series("native", name);
        EXPECT_EQ(want.size(), 7u) << name;
        EXPECT_EQ(series("foreign", name), want) << name;
    }
    Container_header h;
    memcpy(&h, slurp(run_path("foreign")).data(), sizeof h);
    EXPECT_EQ(h.byte_order, CONTAINER_BYTE_ORDER);
}

// --tab FILE writes FILE itself, whatever its name: a name without an
// ending gets none added, an old file of that name is replaced, and a file
// named like it with an ending is left alone.
TEST_F(Kesrun_test, TheTableGoesToTheFileNamed) {
    std::string model = compile("g", game_model("5"));
    const std::string with_ending = dir_ + "/ref.tab";
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "ref", "--tab", with_ending}, dir_), 0);
    const std::string table = slurp(with_ending);
    ASSERT_NE(table.find("Stock"), std::string::npos) << table;
    const std::string plain = dir_ + "/results", beside = dir_ + "/results.tab";
    spit(beside, "someone else's table\n");
    for (const char *old : {"stale\n", ""}) {
        std::filesystem::remove(plain);
        if (*old) spit(plain, old);
        std::string out;
        ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "r", "--tab", plain}, dir_, &out, true), 0)
            << out;
        EXPECT_EQ(slurp(plain), table) << "old file: " << old;
        EXPECT_EQ(slurp(beside), "someone else's table\n");
    }
    size_t files = 0;
    for (const auto &f : std::filesystem::directory_iterator(dir_))
        if (f.path().filename().string()[0] == '.') files++;
    EXPECT_EQ(files, 0u) << "a working file was left beside the table";
}

// The run file and the table replace the user's files as they stand: a
// private file stays private, a link stays a link to the file that now
// holds the new run, and a write-protected file is not replaced (the run
// says it cannot be written and fails).
TEST_F(Kesrun_test, ARunReplacesFilesKeepingTheirModeAndLinks) {
    namespace fs = std::filesystem;
    std::string model = compile("g", game_model("5"));
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "first"}, dir_), 0);
    const std::string first = slurp(dir_ + "/first.kdf");
    fs::create_directories(dir_ + "/store");
    auto mode_of = [](const std::string &path) { return fs::status(path).permissions() & fs::perms::all; };
    // A private run and table.
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "private", "--tab", dir_ + "/private.tab"}, dir_), 0);
    fs::permissions(dir_ + "/private.kdf", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir_ + "/private.tab", fs::perms::owner_read | fs::perms::owner_write);
    std::string out;
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "private", "--tab", dir_ + "/private.tab"}, dir_,
                          &out, true),
              0)
        << out;
    EXPECT_EQ(mode_of(dir_ + "/private.kdf"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode_of(dir_ + "/private.tab"), fs::perms::owner_read | fs::perms::owner_write);
    // A run file that is a link to one kept elsewhere.
    spit(dir_ + "/store/linked.kdf", "the old run");
    fs::create_symlink(dir_ + "/store/linked.kdf", dir_ + "/linked.kdf");
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "linked"}, dir_, &out, true), 0) << out;
    EXPECT_TRUE(fs::is_symlink(dir_ + "/linked.kdf"));
    EXPECT_EQ(slurp(dir_ + "/store/linked.kdf").size(), first.size());
    // Write-protected run file and table.
    for (const char *name : {"kept.kdf", "kept.tab"}) {
        spit(dir_ + "/" + name, "protected");
        fs::permissions(dir_ + "/" + name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    EXPECT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "kept"}, dir_, &out, true), 1) << out;
    EXPECT_NE(out.find("kept.kdf cannot be created"), std::string::npos) << out;
    EXPECT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "r", "--tab", dir_ + "/kept.tab"}, dir_, &out, true),
              1)
        << out;
    for (const char *name : {"kept.kdf", "kept.tab"}) EXPECT_EQ(slurp(dir_ + "/" + name), "protected") << name;
}

TEST_F(Kesrun_test, UnusedVariablesAreCountedInOneLineAndNamedWhenAsked) {
    std::string model = compile("u", "{UTF-8}\n" + entry("Stock = INTEG(1, 0)") + entry("spare one = 3") +
                                          entry("spare two = 4") + control_text(0, 2, 1, "1"));
    auto lines_with = [](const std::string &out, const std::string &part) {
        int n = 0;
        for (size_t at = out.find(part); at != std::string::npos; at = out.find(part, at + 1)) n++;
        return n;
    };
    std::string out;
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "r"}, dir_, &out, true), 0);
    EXPECT_EQ(lines_with(out, "not used"), 1) << out;
    EXPECT_NE(out.find("kesrun: 3 variables are not used"), std::string::npos) << out;  // the level too
    EXPECT_EQ(out.find("spare"), std::string::npos) << out;
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "r", "--verbose"}, dir_, &out, true), 0);
    EXPECT_EQ(lines_with(out, "not used"), 1) << out;
    EXPECT_EQ(lines_with(out, "kesrun:   spare one\n"), 1) << out;
    EXPECT_EQ(lines_with(out, "kesrun:   spare two\n"), 1) << out;
    EXPECT_EQ(lines_with(out, "kesrun:   Stock\n"), 1) << out;
}

// A game played with a set-up of every kind of run input, turn by turn,
// held or streamed, holds after each turn the values the plain run of the
// same set-up has up to that time; the two forms export alike, byte for
// byte. A game that cannot start or go on fails, and leaves the file kept.
TEST_F(Kesrun_test, AGameIsTheRunItsSetUpMakesHeldOrStreamed) {
    ASSERT_TRUE(game_setup::write_files(dir_));
    const std::string model = dir_ + "/game.kmf";
    auto kesrun = [&](const std::string &run, std::vector<std::string> extra) {
        std::vector<std::string> args = {model, "--out", dir_, "--run", run};
        for (const std::string &a : game_setup::kesrun_setup(dir_)) args.push_back(a);
        args.insert(args.end(), extra.begin(), extra.end());
        std::string out;
        const int status = run_program("kesrun", args, dir_, &out, true);
        return std::make_pair(status, out);
    };
    auto bits = [](const std::vector<float> &v) {
        std::vector<uint32_t> b;
        for (float x : v) b.push_back(__builtin_bit_cast(uint32_t, x));
        return b;
    };
    ASSERT_EQ(kesrun("plain", {}).first, 0);
    for (int turn = 1; turn <= game_setup::TURNS; turn++) {
        for (const char *form : {"held", "streamed"}) {
            std::vector<std::string> extra = {"--game", "--turn", std::to_string(turn)};
            if (std::string(form) == "streamed") extra.push_back("--stream");
            auto [status, out] = kesrun(form, extra);
            ASSERT_EQ(status, 0) << form << " turn " << turn << ": " << out;
            for (const char *name : game_setup::SAVED) {
                std::vector<float> times, want = series("plain", name, &times);
                ASSERT_EQ(want.size(), (size_t)game_setup::TURNS + 1) << name;
                want.resize((size_t)turn + 1);
                EXPECT_EQ(bits(series(form, name)), bits(want)) << form << " " << name << " turn " << turn;
            }
        }
        const std::string held_tab = dir_ + "/held.tab", streamed_tab = dir_ + "/streamed.tab";
        ASSERT_EQ(run_program("kesdata", {"export", run_path("held"), "--as", "tab", "-o", held_tab}, dir_), 0);
        ASSERT_EQ(run_program("kesdata", {"export", run_path("streamed"), "--as", "tab", "-o", streamed_tab}, dir_), 0);
        EXPECT_EQ(slurp(streamed_tab), slurp(held_tab)) << "turn " << turn;
    }
    EXPECT_EQ(slurp(run_path("held"))[3], 'P');
    EXPECT_EQ(slurp(run_path("streamed"))[3], 'p');

    // Each form goes on only as it was kept; refused, the file stays whole.
    for (const char *form : {"held", "streamed"}) {
        const std::string kept = slurp(run_path(form));
        std::vector<std::string> other = {"--game", "--turn", "6"};
        if (std::string(form) == "held") other.push_back("--stream");
        auto [status, out] = kesrun(form, other);
        EXPECT_EQ(status, 1) << form << ": " << out;
        EXPECT_NE(out.find("other form"), std::string::npos) << out;
        EXPECT_EQ(slurp(run_path(form)), kept) << form;
    }
    // A game whose data file is missing does not start and writes nothing.
    std::vector<std::string> args = {model, "--out", dir_, "--run", "nodata", "--game", "--method", "rk4"};
    std::string out;
    EXPECT_EQ(run_program("kesrun", args, dir_, &out, true), 1) << out;
    EXPECT_FALSE(has_run("nodata"));
}

}  // namespace
