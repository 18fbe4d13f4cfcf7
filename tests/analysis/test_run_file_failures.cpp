// Every road that writes a run, dataset or export file leaves either the
// complete new file or the complete old one: each writer is made to fail
// after its first block (or at its first write), and the old file must be
// there byte for byte, with no temporary file left beside it. The same
// road without the failure replaces the file. Live runs keep the file they
// replace until live mode ends, then write their last re-run in its place.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/optimize.h"
#include "analysis/side_files.h"
#include "engine/game.h"
#include "rundata/exchange/exchange.h"
#include "runtime/vfile.h"
#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/file_helpers.h"

namespace {

// Long enough that every export and run file takes several writes.
std::string model_text() {
    return "{UTF-8}\n" + entry("Level = INTEG(growth, 1)") + entry("growth = Level * g") + entry("g = 0.001") +
           entry("other = Level * 2") + entry("GAME INTERVAL = 100") + control_text(0, 400, 1, "1");
}

class Failed_writes : public Inputs_test {
protected:
    void SetUp() override {
        Inputs_test::SetUp();
        ASSERT_TRUE(load(model_text()));
        faster_ = file("faster.cin", "g = 0.002\n");
    }
    void TearDown() override {
        vfile_fail_writes_after(-1);
        if (GV.game_state) _end_game();
        if (GV.running) _asim(-1);
        GV.running = 0;
        set_opt_run_name(nullptr);
        Inputs_test::TearDown();
    }
    std::vector<std::string> temporaries() const {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(dir_))
            if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
        return out;
    }
    // The road writes target while every write after the first `after`
    // fails: the old file stays whole and nothing is left beside it. The
    // road then writes it for real.
    void check_road(const char *road, const std::string &target, const std::function<void()> &write) {
        for (int after : {0, 1}) {
            close_all_kdf(1);
            const std::string old = slurp(target);
            ASSERT_FALSE(old.empty()) << road;
            vfile_fail_writes_after(after);
            {
                Message_capture quiet;
                write();
            }
            vfile_fail_writes_after(-1);
            close_all_kdf(1);
            EXPECT_EQ(slurp(target), old) << road << ", failing after " << after << " writes";
            EXPECT_EQ(temporaries(), std::vector<std::string>{}) << road;
        }
        const std::string old = slurp(target);
        write();
        close_all_kdf(1);
        EXPECT_NE(slurp(target), old) << road << " did not write its file";
        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << road;
    }
    std::string faster_;
};

TEST_F(Failed_writes, RunsLeaveTheOldRunWhole) {
    ASSERT_EQ(run("r"), RUN_DONE);
    ASSERT_EQ(run("other"), RUN_DONE);
    const std::string target = run_path("r");
    const std::string sens_list = file("s.lst", "Level\n"), ksc = file("s.ksc", "20,M,5\ng = RANDOM_UNIFORM(0, 0.01)\n");
    const std::string koc = file("o.koc", ":OPTIMIZER = POWELL\n-1 <= g = 0.001 <= 1\n"), kpd = file("o.kpd", "*P\nLevel -1\n");
    const std::string from = run_path("other");
    // Each road writes "r" with other values than those it holds.
    struct Road {
        const char *name;
        std::function<void(RunRequest &)> fill;
    } roads[] = {
        {"simulate", [&](RunRequest &rq) { rq.changes_files = faster_.c_str(); }},
        {"streamed simulate",
         [&](RunRequest &rq) {
             rq.changes_files = faster_.c_str();
             rq.stream_results = 1;
         }},
        {"sensitivity",
         [&](RunRequest &rq) {
             rq.sensitivity = 1;
             rq.sens_control = ksc.c_str();
             rq.sens_save_list = sens_list.c_str();
         }},
        {"optimisation",
         [&](RunRequest &rq) {
             set_opt_run_name(target.c_str());
             rq.optimise = 1;
             rq.opt_control = koc.c_str();
             rq.payoff_file = kpd.c_str();
         }},
        {"resume",
         [&](RunRequest &rq) {
             rq.resume_run = from.c_str();
             rq.resume_time = NA;
             rq.resume_continue = 1;
             rq.changes_files = faster_.c_str();
         }},
    };
    for (const Road &road : roads)
        check_road(road.name, target, [&] { run_with("r", road.fill); });
}

TEST_F(Failed_writes, GameTurnsLeaveTheGameFileWhole) {
    ASSERT_EQ(run("game"), RUN_DONE);  // an old run where the game file goes
    const std::string target = run_path("game");
    RunRequest rq{};
    std::string path = dir_ + "/game";
    rq.run_name = path.c_str();
    // The game's first state replaces the old run.
    check_road("game start", target, [&] {
        if (GV.game_state) _end_game();
        int ok = 0;
        run_with_top_recovery([&] { ok = start_game(&rq); });
    });
    ASSERT_NE(GV.game_state, 0);
    // A turn extends the game file; a failed turn leaves it as it was.
    check_road("game turn", target, [&] { run_with_top_recovery([&] { _play_a_turn(1, 1); }); });
}

TEST_F(Failed_writes, LiveRunsKeepTheOldRunUntilLiveModeEnds) {
    ASSERT_EQ(run("live"), RUN_DONE);
    const std::string target = run_path("live");
    const std::string old = slurp(target);
    // Live mode: its first run, then a change and its re-run.
    auto go_live = [&] {
        ASSERT_EQ(_setup_mod_level(), 1);
        GV.running = 1;
        ASSERT_EQ(run_with("live", [](RunRequest &rq) { rq.use_mod_level = 1; }), RUN_DONE);
        ASSERT_EQ(add_changes_file(faster_.c_str()), 1);
        EXPECT_EQ(_asim(1), 1);
    };
    ASSERT_NO_FATAL_FAILURE(go_live());
    // While live mode lasts the run file on disk is the old one; the live
    // run is read from memory under its name.
    EXPECT_EQ(slurp(target), old);
    EXPECT_EQ(_v_access(target.c_str(), 0), 2);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    // A failure at the end: the old file stays.
    vfile_fail_writes_after(1);
    {
        Message_capture quiet;
        EXPECT_EQ(_asim(-1), 1);
    }
    vfile_fail_writes_after(-1);
    EXPECT_EQ(GV.running, 0);
    EXPECT_EQ(slurp(target), old);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});

    // Again without the failure: the end of live mode writes the last
    // re-run to disk, with the values of a full run with the change.
    ASSERT_NO_FATAL_FAILURE(go_live());
    EXPECT_EQ(slurp(target), old);
    EXPECT_EQ(_asim(-1), 1);
    EXPECT_EQ(_v_access(target.c_str(), 0), 1);  // on disk, no longer in memory
    EXPECT_NE(slurp(target), old);
    ASSERT_EQ(run_changes("full", faster_), RUN_DONE);
    EXPECT_TRUE(same_bits(series("live", "Level"), series("full", "Level")));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(Failed_writes, ImportsAndExportsLeaveTheOldFileWhole) {
    ASSERT_EQ(run("r"), RUN_DONE);
    std::string values = "Sales\n";
    for (int t = 0; t < 2000; t++) values += std::to_string(t) + " " + std::to_string(t * 3) + "\n";
    const std::string dat = file("r.dat", values);
    // The dataset of the same name replaces the run ("!": no question).
    check_road("import", run_path("r"), [&] { convert_to_dataset(SOURCE_DAT, {dat, "!"}); });

    ASSERT_EQ(run("r"), RUN_DONE);
    struct Export {
        int format;
        const char *ending;
        const char *letters;  // "*" time down
    } exports[] = {{EXPORT_DAT, "dat", ""}, {EXPORT_TAB, "tab", ""}, {EXPORT_TAB, "tab", "*"},
                   {EXPORT_WK1, "wk1", ""}, {EXPORT_XLS, "xls", ""}, {EXPORT_LIST, "txt", ""}};
    for (const Export &e : exports) {
        const std::string out = file(std::string("out.") + e.ending, "an older export\n");
        check_road(e.ending, out, [&] { kdf2other(e.format, {run_path("r"), out, "", e.letters}); });
    }
    const std::string sens_list = file("s.lst", "Level\n"), ksc = file("s.ksc", "20,M,5\ng = RANDOM_UNIFORM(0, 0.01)\n");
    ASSERT_EQ(run_with("sens", [&](RunRequest &rq) {
                  rq.sensitivity = 1;
                  rq.sens_control = ksc.c_str();
                  rq.sens_save_list = sens_list.c_str();
              }),
              RUN_DONE);
    const std::string out = file("sens.tab", "an older export\n");
    check_road("sensitivity export", out, [&] { _export_sens_data({run_path("sens"), out}); });
}

}  // namespace
