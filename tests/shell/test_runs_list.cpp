// Each model's runs list, used as a user loads runs: sixteen and a
// seventeenth, placement and reordering, a run of another model refused,
// and a run file replaced on disk that reloads, or keeps its old entry when
// the new file is damaged.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/store/container.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "model/analysis/model_query.h"
#include "shell/plugin_queries.h"
#include "shell/runs_list.h"
#include "shell/workbench.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"
#include "tests/support/run_program.h"

namespace {

std::string entry(const std::string &equation) { return equation + "\n\t~\t\n\t~\t\n\t|\n\n"; }

std::string model_text(const std::string &body, int final_time) {
    return "{UTF-8}\n" + body + entry("INITIAL TIME = 0") + entry("FINAL TIME = " + std::to_string(final_time)) +
           entry("TIME STEP = 1") + entry("SAVEPER = 1");
}

const std::string STOCK_MODEL = entry("Stock = INTEG(inflow, 10)") + entry("inflow = c") + entry("c = 1");
const std::string OTHER_MODEL = entry("x = 5") + entry("y = x * 2");

class Runs_list_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        dir = make_temp_dir("kes_runs");
        compile("m", model_text(STOCK_MODEL, 10));
        compile("long", model_text(STOCK_MODEL, 20));
        compile("o", model_text(OTHER_MODEL, 10));
        for (int i = 1; i <= 17; i++) simulate("m", "r" + std::to_string(i));
        simulate("long", "long_run");
        simulate("o", "other");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }
    static void compile(const std::string &name, const std::string &text) {
        spit(dir + "/" + name + ".kmt", text);
        ASSERT_EQ(run_program("kmt2kmf", {dir + "/" + name + ".kmt", dir + "/" + name + ".kmf"}, dir), 0);
    }
    static void simulate(const std::string &model, const std::string &run) {
        ASSERT_EQ(run_program("kesrun", {dir + "/" + model + ".kmf", "--out", dir, "--run", run}, dir), 0);
    }

    void SetUp() override {
        cap.reset_counts();
        g_run_position_option = 0;
        st = _read_st((dir + "/m.kmf").c_str(), READ_ST_MODEL);
        ASSERT_NE(st, nullptr);
        model_runs(st)->run_dir = dir + "/";
    }
    void TearDown() override {
        forget_model_runs(st);
        close_all_kdf(1);
        _free_st(st);
    }
    std::string run(const std::string &name) { return dir + "/" + name + ".kdf"; }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const Run_entry &e : model_runs(st)->entries) out.push_back(e.name);
        return out;
    }
    // Puts bytes (or another run file) in place of a run file as writers
    // do, through a rename.
    void replace(const std::string &name, const std::string &bytes) {
        spit(dir + "/tmp.bin", bytes);
        ASSERT_EQ(rename((dir + "/tmp.bin").c_str(), run(name).c_str()), 0);
    }

    static std::string dir;
    Message_capture cap;
    Block_slot st = nullptr;
};
std::string Runs_list_test::dir;

TEST_F(Runs_list_test, SixteenRunsAndASeventh) {
    for (int i = 1; i <= 16; i++) ASSERT_EQ(_load_run(st, 0, run("r" + std::to_string(i)).c_str(), 1, 0), 1) << i;
    cap.clear();
    EXPECT_EQ(_load_run(st, 0, run("r17").c_str(), 0, 0), 0);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 2061}}));
    ASSERT_EQ(names().size(), 16u);
    EXPECT_EQ(names().front(), "r1");
    EXPECT_EQ(names().back(), "r16");
    EXPECT_EQ(kdf_fid(run("r17").c_str()), -1);  // nothing was opened
    // A run already listed still reloads in place when the list is full.
    EXPECT_EQ(_load_run(st, 0, run("r5").c_str(), 1, 0), 1);
    EXPECT_EQ(names()[4], "r5");
}

TEST_F(Runs_list_test, RefusedRunsLeaveTheListAlone) {
    ASSERT_EQ(_load_run(st, 0, run("r1").c_str(), 1, 0), 1);
    spit(dir + "/junk.kdf", "not a run at all");
    struct Case {
        std::string file;
        std::pair<int, int> message;
    } cases[] = {
        {run("other"), {8, 2060}},
        {dir + "/junk.kdf", {8, 2062}},
        {dir + "/missing.kdf", {8, 2062}},
    };
    for (const Case &c : cases) {
        cap.clear();
        EXPECT_EQ(_load_run(st, 0, c.file.c_str(), 0, 0), 0) << c.file;
        // The reader may say what it found first; the list's own refusal comes last.
        ASSERT_FALSE(cap.numbers().empty()) << c.file;
        EXPECT_EQ(cap.numbers().back(), c.message) << c.file;
        EXPECT_EQ(names(), (std::vector<std::string>{"r1"})) << c.file;
        // quiet: the same refusal without a word of the list's own.
        cap.clear();
        EXPECT_EQ(_load_run(st, 0, c.file.c_str(), 1, 0), 0);
        for (auto m : cap.numbers()) EXPECT_FALSE(m.second >= 2060 && m.second <= 2068) << c.file;
    }
}

TEST_F(Runs_list_test, PlacementAndReordering) {
    g_run_position_option = 2;
    for (const char *n : {"r1", "r2", "r3"}) ASSERT_EQ(_load_run(st, 0, run(n).c_str(), 1, 0), 1);
    // The option puts each new run second.
    EXPECT_EQ(names(), (std::vector<std::string>{"r1", "r3", "r2"}));
    ASSERT_EQ(_load_run(st, -2, run("r4").c_str(), 1, 0), 1);  // appended whatever the option
    ASSERT_EQ(_load_run(st, 1, run("r5").c_str(), 1, 0), 1);   // first
    EXPECT_EQ(names(), (std::vector<std::string>{"r5", "r1", "r3", "r2", "r4"}));
    EXPECT_EQ(_load_run(st, -1, run("r3").c_str(), 1, 0), 0);  // already listed: left alone
    ASSERT_EQ(_load_run(st, 0, run("r3").c_str(), 1, 0), 1);   // reloaded in its place
    EXPECT_EQ(names(), (std::vector<std::string>{"r5", "r1", "r3", "r2", "r4"}));

    const char *pick[] = {"r2", "r1"};
    ASSERT_EQ(_set_runs(st, 1, pick, 2), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"r2", "r1", "r5", "r3", "r4"}));
    EXPECT_EQ(model_runs(st)->selected, 2);
    const char *toggle[] = {"r4", "r2"};
    ASSERT_EQ(_set_runs(st, 2, toggle, 2), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"r1", "r4", "r2", "r5", "r3"}));
    EXPECT_EQ(model_runs(st)->selected, 2);
    const char *drop[] = {"r5"};
    int handle = model_runs(st)->entries[3].handle;
    ASSERT_EQ(_set_runs(st, -1, drop, 1), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"r1", "r4", "r2", "r3"}));
    EXPECT_EQ(kdf_type(handle), 0);  // its run was closed
    const char *unknown[] = {"nope"};
    EXPECT_EQ(_set_runs(st, 3, unknown, 1), 0);
}

TEST_F(Runs_list_test, TimeRangeAndAxisFollowTheRuns) {
    Model_runs *runs = model_runs(st);
    ASSERT_EQ(_load_run(st, 0, run("r1").c_str(), 1, 0), 1);
    EXPECT_EQ(runs->range_start, 0.0f);
    EXPECT_EQ(runs->range_end, 10.0f);
    EXPECT_EQ(runs->range_step, 1.0f);
    EXPECT_EQ(runs->axis_start, 0.0);
    EXPECT_EQ(runs->axis_end, 10.0);
    ASSERT_EQ(_load_run(st, 0, run("long_run").c_str(), 1, 0), 1);
    EXPECT_EQ(runs->range_end, 20.0f);
    EXPECT_EQ(runs->axis_end, 20.0);
    const char *drop[] = {"long_run"};
    ASSERT_EQ(_set_runs(st, -1, drop, 1), 1);
    EXPECT_EQ(runs->range_end, 10.0f);
    EXPECT_EQ(runs->axis_end, 10.0);  // clamped back into the range
    std::vector<std::string> list;
    std::string kinds;
    EXPECT_EQ(_bld_run_str(st, &list, &kinds, 0), 1);
    EXPECT_EQ(list, (std::vector<std::string>{"r1"}));
    EXPECT_EQ(kinds.size(), 1u);
}

TEST_F(Runs_list_test, AReplacedRunFileReloadsOrKeepsItsEntry) {
    for (const char *n : {"r1", "r2"}) ASSERT_EQ(_load_run(st, 0, run(n).c_str(), 1, 0), 1);
    std::string good = slurp(run("r1"));
    // Damaged on disk: the reload fails and the old entry stays readable.
    replace("r1", good.substr(0, 200));
    cap.clear();
    EXPECT_EQ(_load_run(st, 0, run("r1").c_str(), 0, 0), 0);
    ASSERT_FALSE(cap.numbers().empty());
    EXPECT_EQ(cap.numbers().back(), std::make_pair(8, 2062));
    ASSERT_EQ(names(), (std::vector<std::string>{"r1", "r2"}));
    const Run_entry &kept = model_runs(st)->entries[0];
    EXPECT_EQ(time_cnt(kept.handle), 11);
    EXPECT_EQ(model_runs(st)->range_end, 10.0f);
    // A longer run in its place: reloaded at the same position.
    replace("r1", slurp(run("long_run")));
    EXPECT_EQ(_load_run(st, 0, run("r1").c_str(), 1, 0), 1);
    ASSERT_EQ(names(), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(time_cnt(model_runs(st)->entries[0].handle), 21);
    EXPECT_EQ(model_runs(st)->range_end, 20.0f);
    replace("r1", good);
    // No stray check files are left beside the runs.
    for (auto &f : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(f.path().filename().string().find(".reload"), std::string::npos) << f.path();
}

TEST_F(Runs_list_test, ADeletedRunIsDroppedWhenTheModelComesBack) {
    simulate("m", "gone");
    for (const char *n : {"gone", "r1", "r2"}) ASSERT_EQ(_load_run(st, 0, run(n).c_str(), 1, 0), 1);
    int gone = model_runs(st)->entries[0].handle;
    kdf_close(gone);
    std::filesystem::remove(run("gone"));
    kdf_close(model_runs(st)->entries[2].handle);  // closed, but its file is still there
    EXPECT_EQ(revalidate_model_runs(st), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_GT(time_cnt(model_runs(st)->entries[1].handle), 0);
}

}  // namespace

namespace {

// The texts of a plug-in's information answer.
std::vector<std::string> info_texts(int code) {
    char buf[512];
    const int need = kestro_intern_get_info(code, buf, sizeof buf);
    std::vector<std::string> out;
    // Texts ended by a 0 byte each, the list by one more.
    for (int at = 0; need > 1 && at < (int)sizeof buf && buf[at]; at += (int)strlen(buf + at) + 1)
        out.push_back(buf + at);
    return out;
}

// Plug-ins ask for the runs of the current model's runs list (in its
// order) and for the workbench variable.
TEST_F(Runs_list_test, PluginsSeeTheRunsListAndTheWorkbenchVariable) {
    install_plugin_queries();
    void *const was = GV.model;
    GV.model = st;
    EXPECT_TRUE(info_texts(6).empty());
    ASSERT_EQ(_load_run(st, 0, run("r2").c_str(), 1, 0), 1);
    ASSERT_EQ(_load_run(st, 1, run("r1").c_str(), 1, 0), 1);
    EXPECT_EQ(info_texts(6), (std::vector<std::string>{"r1", "r2"}));
    const char name[] = "inflow";
    ASSERT_EQ(_set_wb_item(name, 0, (int)strlen(name), 0, nullptr), 1);
    EXPECT_EQ(info_texts(21), (std::vector<std::string>{"inflow"}));
    forget_workbench(st);
    GV.model = was;
}

}  // namespace
