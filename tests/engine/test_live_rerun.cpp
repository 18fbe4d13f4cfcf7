// Live re-runs: after a change to the modification level, the re-run of
// the run of live tuning gives the values of a full run with that change.
#include "runtime/vfile.h"
#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/file_helpers.h"

namespace {

std::string model_text() {
    return "{UTF-8}\n" + entry("Level = INTEG(growth, 1)") + entry("growth = Level * g") + entry("g = 0.03") +
           entry("tbl((0,1),(10,2))") + entry("scaled = tbl(Time) * Level") + control_text(0, 10, 0.5, "1");
}

class Live_test : public Inputs_test {
protected:
    void SetUp() override {
        Inputs_test::SetUp();
        ASSERT_TRUE(load(model_text()));
    }
    void TearDown() override {
        if (GV.running) _asim(-1);
        GV.running = 0;
        Inputs_test::TearDown();
    }
    void expect_same(const std::string &a, const std::string &b, const char *var) {
        std::vector<float> x = series(a, var), y = series(b, var);
        ASSERT_EQ(x.size(), y.size()) << var;
        ASSERT_FALSE(x.empty());
        for (size_t i = 0; i < x.size(); i++)
            EXPECT_EQ(__builtin_bit_cast(uint32_t, x[i]), __builtin_bit_cast(uint32_t, y[i])) << var << " " << i;
    }
};

TEST_F(Live_test, ReRunsFollowTheModificationLevel) {
    ASSERT_EQ(_setup_mod_level(), 1);
    GV.running = 1;
    ASSERT_EQ(run_with("live", [](RunRequest &rq) { rq.use_mod_level = 1; }), RUN_DONE);

    std::string change = file("g.cin", "g = 0.05\ntbl((0,1),(10,3))\n");
    EXPECT_EQ(add_changes_file(change.c_str()), 1);
    EXPECT_EQ(_asim(0), 1);  // in memory only
    EXPECT_EQ(_asim(1), 1);  // written
    EXPECT_EQ(GV.sim_phase, 3);

    // A second change, then the end of live tuning.
    std::string again = file("g2.cin", "g = 0.07\n");
    EXPECT_EQ(add_changes_file(again.c_str()), 1);
    EXPECT_EQ(_asim(-1), 1);
    EXPECT_EQ(GV.running, 0);
    EXPECT_EQ(GV.sim_phase, 0);

    std::string both = change + "," + again;
    ASSERT_EQ(run_changes("full", both), RUN_DONE);
    expect_same("live", "full", "Level");
    expect_same("live", "full", "scaled");
}

// Leaving live tuning writes the live run's file, kept in memory while it
// was re-run, and no other memory file: a package's member repaired in
// memory must not take the place of the user's own file of its name.
TEST_F(Live_test, LeavingLiveModeWritesOnlyTheLiveRunsFile) {
    ASSERT_EQ(_setup_mod_level(), 1);
    GV.running = 1;
    ASSERT_EQ(run_with("live", [](RunRequest &rq) { rq.use_mod_level = 1; }), RUN_DONE);
    EXPECT_EQ(_v_access(run_path("live").c_str(), 0), 2);  // in memory while live
    const std::string mine = dir_ + "/model.kmf";
    const int id = _v_create(mine.c_str(), 0, 1);
    ASSERT_GE(id, 0);
    _v_write(id, "repaired member", 15);
    _v_close(id);
    file("model.kmf", "the user's own file");
    EXPECT_EQ(_asim(-1), 1);
    EXPECT_EQ(_v_access(run_path("live").c_str(), 0), 1);  // written out
    EXPECT_EQ(slurp(mine), "the user's own file");
    EXPECT_EQ(_v_access(mine.c_str(), 0), 2);  // still the member, in memory
    _v_delete_file(mine.c_str(), -2);
}

TEST_F(Live_test, DragRequestsAreIgnoredWhenTheModelSaysSo) {
    ASSERT_EQ(_setup_mod_level(), 1);
    GV.running = 1;
    ASSERT_EQ(run_with("live", [](RunRequest &rq) { rq.use_mod_level = 1; }), RUN_DONE);
    model_header(st_)->check_options |= 0x10;
    EXPECT_EQ(_asim(0), 0);
    model_header(st_)->check_options &= (uint8_t)~0x10;
}

}  // namespace
