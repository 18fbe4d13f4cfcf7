// Each model's runs list, used as a user loads runs: sixteen and a
// seventeenth, placement and reordering, a run of another model refused,
// a run file replaced on disk that reloads, or keeps its old entry when
// the new file is damaged, and a list given back as it was taken.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/store/container.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "dialogs/global_options.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "model/analysis/model_query.h"
#include "dialogs/runs_selection.h"
#include "shell/live_compare.h"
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
        EV.raw_scaling_flag[1] = 0;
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
    // A run file cut to 77 % of its bytes.
    const std::string whole = slurp(run("r2"));
    spit(dir + "/cut.kdf", whole.substr(0, whole.size() * 77 / 100));
    struct Case {
        std::string file;
        std::pair<int, int> message;
        int reason;  // what the reader said first, or 0
    } cases[] = {
        {run("other"), {8, 2060}, 0},
        {dir + "/junk.kdf", {8, 2062}, 0},
        {dir + "/missing.kdf", {8, 2062}, 0},
        {dir + "/cut.kdf", {8, 2062}, MSG_KDF_CUT_SHORT},
    };
    for (const Case &c : cases) {
        cap.clear();
        EXPECT_EQ(_load_run(st, 0, c.file.c_str(), 0, 0), 0) << c.file;
        // The reader may say what it found first; the list's own refusal comes last.
        ASSERT_FALSE(cap.numbers().empty()) << c.file;
        EXPECT_EQ(cap.numbers().back(), c.message) << c.file;
        if (c.reason) { EXPECT_EQ(cap.numbers().front(), std::make_pair(5, c.reason)) << c.file; }
        EXPECT_EQ(names(), (std::vector<std::string>{"r1"})) << c.file;
        // quiet: the same refusal without a word of the list's own.
        cap.clear();
        EXPECT_EQ(_load_run(st, 0, c.file.c_str(), 1, 0), 0);
        for (auto m : cap.numbers()) EXPECT_FALSE(m.second >= 2060 && m.second <= 2068) << c.file;
    }
}

// A run stopped by a floating-point failure: loading it tells its name and
// stamp, and no payoff where its model has none; a payoff that could not
// be computed reads NA, in the message and in the run's description, never
// a number.
TEST_F(Runs_list_test, ARunStoppedByAFailureTellsNoNumberForItsPayoff) {
    compile("div", model_text(entry("Count = INTEG(1, 0)") + entry("x = 1 / (5 - Time)"), 10));
    spit(dir + "/count.kpd", "*P\nCount 1\n");
    // Both runs are written up to the failure, which their status tells.
    const std::string div = dir + "/div.kmf";
    ASSERT_EQ(run_program("kesrun", {div, "--out", dir, "--run", "failed"}, dir), 1);
    ASSERT_EQ(run_program("kesrun", {div, "--out", dir, "--run", "failed_pay", "--payoff", dir + "/count.kpd"}, dir), 1);
    Block_slot model = _read_st(div.c_str(), READ_ST_MODEL);
    ASSERT_NE(model, nullptr);
    model_runs(model)->run_dir = dir + "/";
    const struct {
        const char *run;
        bool payoff_na;  // "Payoff NA" said; otherwise no payoff line at all
    } cases[] = {{"failed", false}, {"failed_pay", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.run);
        cap.clear();
        ASSERT_EQ(_load_run(model, 0, run(c.run).c_str(), 0, 0), 1);
        bool named = false, na = false;
        for (const Captured_message &m : cap.messages()) {
            named = named || m.number == 2065;
            na = na || m.number == 4802;
            EXPECT_NE(m.number, 2066) << "a payoff of " << m.text;
        }
        EXPECT_TRUE(named);
        EXPECT_EQ(na, c.payoff_na);
        const std::string described = run_description(dir + "/" + c.run);  // named without the ending
        EXPECT_EQ(described.find("#1048"), std::string::npos) << described;
        EXPECT_NE(described.find("#1045"), std::string::npos) << described;
        EXPECT_EQ(described.find("#4803") != std::string::npos, c.payoff_na) << described;
    }
    forget_model_runs(model);
    close_all_kdf(1);
    _free_st(model);
}

// The program's own default puts each new run first; a settings value of 0
// puts it at the end.
TEST_F(Runs_list_test, NewRunsGoWhereTheProgramsOptionSays) {
    set_option_defaults();
    for (const char *n : {"r1", "r2", "r3"}) ASSERT_EQ(_load_run(st, 0, run(n).c_str(), 1, 0), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"r3", "r2", "r1"}));
    EV.raw_scaling_flag[1] = 0;
    ASSERT_EQ(_load_run(st, 0, run("r4").c_str(), 1, 0), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"r3", "r2", "r1", "r4"}));
}

TEST_F(Runs_list_test, PlacementAndReordering) {
    EV.raw_scaling_flag[1] = 2;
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

// The list given back as it was: the runs loaded since closed, one
// removed since opened again, one reloaded since back on its old file, in
// their order and with their selection.
TEST_F(Runs_list_test, TheListGivenBackIsTheOneTakenWithItsRunsOpen) {
    for (const char *n : {"r1", "r2", "r3"}) ASSERT_EQ(_load_run(st, 0, run(n).c_str(), 1, 0), 1);
    const char *pick[] = {"r2"};
    ASSERT_EQ(_set_runs(st, 1, pick, 1), 1);
    const Model_runs before = *model_runs(st);
    const std::vector<std::string> order = names();
    // Meanwhile: r1 removed (closed), r4 loaded, r3 reloaded from its file.
    const char *drop[] = {"r1"};
    ASSERT_EQ(_set_runs(st, -1, drop, 1), 1);
    ASSERT_EQ(_load_run(st, 0, run("r4").c_str(), 1, 0), 1);
    ASSERT_EQ(_load_run(st, 0, run("r3").c_str(), 1, 0), 1);
    ASSERT_EQ(names().back(), "r4");

    restore_model_runs(st, before);
    EXPECT_EQ(names(), order);
    EXPECT_EQ(model_runs(st)->selected, 1);
    // r4 closed; every run listed open on its own file.
    EXPECT_EQ(kdf_fid(run("r4").c_str()), -1);
    for (const Run_entry &e : model_runs(st)->entries) {
        EXPECT_EQ(kdf_fid(run(e.name).c_str()), e.handle) << e.name;
        EXPECT_EQ(time_cnt(e.handle), 11) << e.name;
    }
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

// The live comparison: what live simulation keeps of the run before its
// last re-run, and the resets that drop it.
namespace {

Live_values series(float end) { return {{7, {0, end}}, {1, {0, 1}}}; }
float previous_end(uint32_t slot = 7) {
    std::vector<float> v = live_compare_previous(slot);
    return v.empty() ? NA : v.back();
}
int Redraws = 0;

// Every test starts without live values and with the running flag it sets.
struct Live_compare_scope {
    explicit Live_compare_scope(Block_slot model, int running) {
        saved_model = GV.model;
        GV.model = (void *)model;
        GV.running = 0;
        _reset_autosim_runs(-1, COMPARE_DROP, 1);
        GV.running = running;
        Redraws = 0;
        set_live_compare_redraw([] { Redraws++; });
    }
    ~Live_compare_scope() {
        set_live_compare_redraw(nullptr);
        GV.running = 0;
        _reset_autosim_runs(-1, COMPARE_DROP, 1);
        GV.model = saved_model;
    }
    void *saved_model;
};

}  // namespace

// Each complete live run's series become the newest; the ones they replace
// become the previous (grey) ones; the same results change nothing;
// forgetting (another run name) drops the previous, and the first run
// under the new name has nothing to compare with.
TEST_F(Runs_list_test, LiveResultsKeepTheRunBeforeTheLastReRunUntilForgotten) {
    Live_compare_scope scope(st, 2);
    const struct {
        float publish;  // NA: forget instead
        float newest, previous;
    } steps[] = {
        {10, 10, NA},  // the first result has nothing to compare with
        {20, 20, 10},  // a slider moved: the first result stays under it
        {20, 20, 10},  // the same results again change nothing
        {30, 30, 20},  // the next move: the one before it stays
        {NA, 30, NA},  // renamed: the comparison is forgotten
        {30, 30, NA},  // the first run under the new name, with the same results
        {40, 40, 30},  // then it compares again
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.publish);
        if (step.publish == NA)
            live_compare_forget();
        else
            live_compare_publish(series(step.publish));
        ASSERT_EQ(live_compare_newest(7).size(), 2u);
        EXPECT_EQ(live_compare_newest(7).back(), step.newest);
        EXPECT_EQ(previous_end(), step.previous);
    }
}

// The reset modes: keeping (during a live simulation) drops the previous
// values but keeps the newest and tells the windows; afresh also takes the
// time axis as the window shown; dropping leaves nothing. Outside a live
// simulation a keeping reset with no values does nothing, and with values
// starts afresh without telling the windows.
TEST_F(Runs_list_test, TheLiveComparisonResetsByMode) {
    ASSERT_EQ(_load_run(st, 0, run("long_run").c_str(), 1, 0), 1);
    ASSERT_EQ(_load_run(st, 0, run("r1").c_str(), 1, 0), 1);
    model_runs(st)->axis_start = 2;
    model_runs(st)->axis_end = 15;
    const struct {
        int running, mode;
        bool values_before;
        int result;
        bool newest_after, started;
        int redraws;
    } cases[] = {
        {2, COMPARE_KEEP, true, 1, true, false, 1},
        {2, COMPARE_AFRESH, true, 1, true, true, 1},
        {2, COMPARE_DROP, true, 0, false, false, 0},
        {0, COMPARE_KEEP, false, 0, false, false, 0},
        {0, COMPARE_KEEP, true, 1, true, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.running) + " mode " + std::to_string(c.mode));
        Live_compare_scope scope(st, c.running);
        if (c.values_before) {
            live_compare_publish(series(10));
            live_compare_publish(series(20));
            ASSERT_EQ(previous_end(), 10);
        }
        const unsigned generation = live_compare_state().generation;
        EXPECT_EQ(_reset_autosim_runs(1, c.mode, 0), c.result);
        const Live_compare_state state = live_compare_state();
        EXPECT_EQ(previous_end(), NA);
        EXPECT_EQ(!live_compare_newest(7).empty(), c.newest_after);
        EXPECT_EQ(state.started, c.started);
        EXPECT_EQ(Redraws, c.redraws);
        if (c.result) {
            EXPECT_GT(state.generation, generation);
            EXPECT_EQ(state.run_index, 1);
            EXPECT_EQ(state.handle, model_runs(st)->entries[1].handle);
            if (c.running && c.mode == COMPARE_KEEP) {
                // The retired pools wait for the window thread's redraw.
                EXPECT_GT(state.waiting, 0u);
                EXPECT_TRUE(state.refresh & COMPARE_FREE_POOLS);
                EXPECT_TRUE(live_compare_take_redraw());
                EXPECT_EQ(live_compare_state().waiting, 0u);
                EXPECT_FALSE(live_compare_state().refresh & (COMPARE_FREE_POOLS | COMPARE_REDRAW));
            } else {
                EXPECT_EQ(state.waiting, 0u);  // freed at once on the window thread
            }
        }
        if (c.started) {
            EXPECT_EQ(state.start, 2);
            EXPECT_EQ(state.end, 15);
        }
    }
}

// What the comparison stands on changes: a run loaded, a load that fails,
// runs removed during a live simulation and the time axis moved all reset
// it; the live simulation reloading its own run in its place does not.
TEST_F(Runs_list_test, LoadsRunsListChangesAndTheTimeAxisResetTheLiveComparison) {
    ASSERT_EQ(_load_run(st, 0, run("r1").c_str(), 1, 0), 1);
    ASSERT_EQ(_load_run(st, 0, run("r2").c_str(), 1, 0), 1);
    const char *r2 = "r2";
    const struct {
        const char *what;
        std::function<void()> change;
        bool resets;
    } cases[] = {
        {"another run loaded", [&] { _load_run(st, 0, run("r3").c_str(), 1, 0); }, true},
        {"a load that fails", [&] { _load_run(st, 0, (dir + "/none.kdf").c_str(), 1, 0); }, true},
        {"the live run's own reload", [&] { _load_run(st, 0, run("r1").c_str(), 1, 1); }, false},
        {"the live simulation loads another", [&] { _load_run(st, 0, run("r4").c_str(), 1, 1); }, true},
        {"a run removed", [&] { _set_runs(st, -1, &r2, 1); }, true},
        {"the time axis moved", [] { live_compare_axis_moved(); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Live_compare_scope scope(st, 2);
        ASSERT_EQ(_reset_autosim_runs(0, COMPARE_AFRESH, 1), 1);  // r1 is the live run
        live_compare_publish(series(10));
        live_compare_publish(series(20));
        c.change();
        EXPECT_EQ(previous_end(), c.resets ? NA : 10);
        EXPECT_EQ(Redraws, c.resets ? 1 : 0);
        EXPECT_EQ(live_compare_newest(7).back(), 20);  // the live run's newest values stand
    }
}
