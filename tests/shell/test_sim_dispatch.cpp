// The simulation dispatch without windows: a command runs the current
// model, writes its run file beside the model and lists it where the
// command says; an empty model runs nothing; a refused overwrite leaves the
// file as it was; a game or reality check on a model without game
// variables or tests is refused with its message; a run stopped with Stop says it is partial;
// a Stop from the moment the progress shows is kept, an older one is not;
// each command's run kind and list placement; a run streams, filters and
// reports as its set-up says, and its message list's title says the same.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/run_results.h"
#include "model/model.h"
#include "rundata/exchange/exchange.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/run_plan.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"

namespace {

int Answer_to_overwrite = 1;
int Asked = 0;
int answer_overwrite(const char *) {
    Asked++;
    return Answer_to_overwrite;
}

class Sim_dispatch_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        dir = make_temp_dir("kes_dispatch");
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", dir + "/kesread.kmf");
    }
    static void TearDownTestSuite() {
        stop_worker_thread(5000);
        std::filesystem::remove_all(dir);
    }
    void SetUp() override {
        saved_ = vfile_ui_hooks;
        vfile_ui_hooks.ask_yes_or_no_cancel = answer_overwrite;
        EV.macro_warning_new_over[3] = 1;
        Asked = 0;
        cap.clear();
    }
    void TearDown() override {
        vfile_ui_hooks = saved_;
        EV.macro_warning_new_over[3] = 0;
        EXPECT_EQ(EV.work_count.load(), 0);
    }
    void open() {
        ASSERT_EQ(_read_model(1, 0, (dir + "/kesread.kmf").c_str(), nullptr), 1);
        ASSERT_TRUE(wait_for_model_reads(10000));
    }
    static std::string dir;
    Vfile_ui_hooks saved_;
    Message_capture cap;
};
std::string Sim_dispatch_test::dir;

bool has(const Message_capture &cap, int level, int number) {
    for (auto m : cap.numbers())
        if (m.first == level && m.second == number) return true;
    return false;
}

TEST_F(Sim_dispatch_test, ACommandRunsTheModelAndListsTheRunWhereTheCommandSays) {
    open();
    Block_slot st = (Block_slot)GV.model;
    const struct {
        int command;
        const char *run;
        size_t position;
    } cases[] = {{SIM_RUN, "plain", 1}, {SIM_NEW_FIRST, "first", 0}};
    current_run_setup().run_name = "earlier";
    ASSERT_EQ(_do_sim_menu(SIM_RUN, 1, 0, 0), 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.run);
        current_run_setup().run_name = c.run;
        ASSERT_EQ(_do_sim_menu(c.command, 1, 0, 0), 1);
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + c.run + ".kdf"));
        const Model_runs &runs = *model_runs(st);
        ASSERT_GT(runs.entries.size(), c.position);
        EXPECT_EQ(runs.entries[c.position].name, c.run);
    }
    EXPECT_EQ(Asked, 0);  // no file of those names stood
}

TEST_F(Sim_dispatch_test, ARefusedOverwriteLeavesTheFileAsItWas) {
    open();
    // The run file sits in the model's folder, named with one slash.
    const std::string named = run_file_of("kept");
    EXPECT_EQ(named.find("//"), std::string::npos) << named;
    EXPECT_EQ(named.substr(named.size() - 9), "/kept.kdf");
    current_run_setup().run_name = "kept";
    ASSERT_EQ(_do_sim_menu(SIM_RUN, 0, 0, 0), 1);
    const std::string run = dir + "/kept.kdf";
    struct stat before{};
    ASSERT_EQ(stat(run.c_str(), &before), 0);
    const std::string bytes = slurp(run);

    Answer_to_overwrite = 0;
    EXPECT_EQ(_do_sim_menu(SIM_RUN, 0, 0, 0), 0);
    EXPECT_EQ(Asked, 1);
    struct stat after{};
    ASSERT_EQ(stat(run.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(slurp(run), bytes);

    Answer_to_overwrite = 1;
    EXPECT_EQ(_do_sim_menu(SIM_RUN, 0, 0, 0), 1);
    EXPECT_EQ(Asked, 2);
    ASSERT_EQ(stat(run.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
}

// The Stop button asks for a stop keeping the results at the fifth save.
int Saves_seen = 0;
void stop_at_fifth_save(const char *) {
    if (++Saves_seen == 5) GV.stop_request = 2;
}

TEST_F(Sim_dispatch_test, ARunStoppedWithStopSaysItIsPartialInItsMessageAndInTheRunsList) {
    open();
    Block_slot st = (Block_slot)GV.model;
    auto saved = run_results_hooks.work_in_progress;
    for (bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "whole");
        run_results_hooks.work_in_progress = stopped ? stop_at_fifth_save : nullptr;
        Saves_seen = 0;
        cap.clear();
        current_run_setup().run_name = "partly";
        ASSERT_EQ(_do_sim_menu(SIM_RUN, 0, 0, 0), 1);
        // The run file holds the saves up to the stop.
        int handle = kdf_open((dir + "/partly.kdf").c_str());
        ASSERT_GE(handle, 0);
        const int times = time_cnt(handle);
        kdf_close(handle);
        const Model_runs &runs = *model_runs(st);
        ASSERT_FALSE(runs.entries.empty());
        const Run_entry &e = runs.entries[0].name == "partly" ? runs.entries[0] : runs.entries.back();
        ASSERT_EQ(e.name, "partly");
        EXPECT_EQ(has(cap, 1, 1100), stopped);
        const std::string label = run_list_label(e);
        if (stopped) {
            EXPECT_EQ(times, 5);
            EXPECT_FLOAT_EQ(e.stopped_at, 1.0f);  // the fifth save: one every 0.25 years from 0
            EXPECT_NE(label.find("#907"), std::string::npos) << label;
        } else {
            EXPECT_GT(times, 5);
            EXPECT_EQ(e.stopped_at, NA);
            EXPECT_EQ(label, "partly");
        }
    }
    run_results_hooks.work_in_progress = saved;
}

// Stop clicked as soon as the progress window shows, while the run still
// sets up: the run ends without going through its times. A stop request
// left from before the command (an Escape, an earlier run) stops nothing.
bool Stop_as_shown = false;
void progress_shows(const char *) {
    if (Stop_as_shown) GV.stop_request = 2;
}

TEST_F(Sim_dispatch_test, AStopFromTheMomentTheProgressShowsIsKeptAndAnEarlierOneIsNot) {
    open();
    Sim_dispatch_hooks hooks{};
    hooks.run_starting = progress_shows;
    set_sim_dispatch_hooks(hooks);
    const struct {
        const char *run;
        bool stop_as_shown;
        int left_before;
    } cases[] = {{"stopped_at_once", true, 0}, {"earlier_stop", false, 2}, {"earlier_escape", false, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.run);
        Stop_as_shown = c.stop_as_shown;
        GV.stop_request = c.left_before;
        current_run_setup().run_name = c.run;
        _do_sim_menu(SIM_RUN, 0, 0, 0);
        EXPECT_EQ(GV.stop_request.load(), 0);
        const std::string file = dir + "/" + c.run + ".kdf";
        if (c.stop_as_shown) {
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        int handle = kdf_open(file.c_str());
        ASSERT_GE(handle, 0);
        EXPECT_EQ(time_cnt(handle), 801);  // 0 to 200 every 0.25: the whole run
        kdf_close(handle);
    }
    Stop_as_shown = false;
    set_sim_dispatch_hooks(Sim_dispatch_hooks{});
}

TEST_F(Sim_dispatch_test, CommandsThatCannotRunSayWhy) {
    // The empty model: nothing at all.
    ASSERT_EQ(_close_model(0), 1);
    EXPECT_EQ(_do_sim_menu(SIM_RUN, 0, 0, 0), 0);
    EXPECT_TRUE(cap.numbers().empty());

    open();
    // A game needs a game variable, a reality check a test: this model has
    // neither, and nothing is run.
    const struct {
        int command, message;
    } unplayable[] = {{SIM_GAME, 3935}, {SIM_PLAUSITEST, 255}};
    for (const auto &c : unplayable) {
        cap.clear();
        current_run_setup().run_name = "unplayable";
        EXPECT_EQ(_do_sim_menu(c.command, 0, 0, 0), 0) << c.command;
        EXPECT_TRUE(has(cap, 8, c.message)) << c.command;
        EXPECT_FALSE(std::filesystem::exists(dir + "/unplayable.kdf")) << c.command;
    }
    // A game asked for with a run of its name there already says there is
    // nothing to play before it asks whether that run may be replaced.
    spit(dir + "/kept.kdf", "a run");
    cap.clear();
    current_run_setup().run_name = "kept";
    const auto asks = EV.macro_warning_new_over[3];
    EV.macro_warning_new_over[3] = 1;  // the option that asks before a run is replaced
    const Vfile_ui_hooks ui = vfile_ui_hooks;
    static int questions;
    questions = 0;
    vfile_ui_hooks.ask_yes_or_no_cancel = [](const char *) { return ++questions, 1; };
    EXPECT_EQ(_do_sim_menu(SIM_GAME, 1, 0, 0), 0);
    EXPECT_EQ(questions, 0);
    vfile_ui_hooks = ui;
    EV.macro_warning_new_over[3] = asks;
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 3935}}));
    EXPECT_EQ(slurp(dir + "/kept.kdf"), "a run");
    // Sensitivity and optimisation need the control their set-up gives:
    // they say so, run nothing and claim no failure.
    const struct {
        int command, message;
    } setups[] = {{SIM_SENSITIVITY, 2133}, {SIM_OPTIMISE, 2135}};
    for (const auto &c : setups) {
        cap.clear();
        current_run_setup().run_name = "needs_setup";
        EXPECT_EQ(_do_sim_menu(c.command, 0, 0, 0), 0) << c.command;
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{6, c.message}})) << c.command;
        EXPECT_FALSE(std::filesystem::exists(dir + "/needs_setup.kdf"));
    }
    // A model whose last check raised errors cannot be simulated.
    Block_slot st = (Block_slot)GV.model;
    const uint8_t state = model_header(st)->ordered;
    model_header(st)->ordered = 0;
    cap.clear();
    EXPECT_EQ(_check_model_simulatable(0), 0);
    EXPECT_EQ(_check_model_simulatable(1), 1);
    EXPECT_TRUE(has(cap, 8, 2127));
    EXPECT_EQ(_do_sim_menu(SIM_RUN, 0, 0, 0), 0);
    model_header(st)->ordered = state;
}

// The run set-up's switches reach the run: MINMEM streams it, the run
// options' report steps write the payoff report and the prediction-error
// files, KALMAN filters against the dataset with the settings beside the
// model. The message list's title is the command line of that very run.
TEST_F(Sim_dispatch_test, ARunDoesWhatItsSetUpSaysAndItsTitleSaysTheSame) {
    open();
    const std::string tab = dir + "/pop.tab", data = dir + "/pop.kdf", kpd = dir + "/cal.kpd";
    spit(tab, "Time\t0\t50\t100\nPopulation\t1000\t3000\t6000\n");
    ASSERT_EQ(convert_to_dataset(SOURCE_TAB, {tab, data}), 1);
    spit(kpd, "Population 100\n");
    spit(dir + "/" + KALMAN_SETTINGS_FILE, "Population 10 100\n");
    const struct {
        const char *run;
        bool minmem, kalman;
        int report;
        char kind;
        std::string title;
        std::vector<std::string> files;  // written beside the run
    } cases[] = {
        {"streamed", true, false, 0, 'r', "sim  streamed", {}},
        {"reported", false, false, 1, 'R', "sim  reported -p " + kpd + " -d " + data, {"reported.rep", "reported_1step.err"}},
        {"filtered", false, true, 2, 'R', "sim  filtered -p " + kpd + " -d " + data + " -k ",
         {"filtered.rep", "filtered_1step.err", "filtered_2step.err"}},
        // Predictions further ahead need the filter: without it, one step.
        {"unfiltered", false, false, 3, 'R', "sim  unfiltered -p " + kpd + " -d " + data,
         {"unfiltered.rep", "unfiltered_1step.err"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.run);
        Model_run_setup &setup = current_run_setup();
        setup = Model_run_setup{};
        setup.run_name = c.run;
        setup.minmem = c.minmem;
        setup.kalman = c.kalman;
        setup.report_steps = c.report;
        if (c.report) {
            setup.payoff = kpd;
            setup.data_name = data;
        }
        cap.clear();
        ASSERT_EQ(_do_sim_menu(SIM_RUN, 0, 0, 0), 1) << ::testing::PrintToString(cap.numbers());
        const std::string bytes = slurp(dir + "/" + c.run + ".kdf");
        ASSERT_GT(bytes.size(), 3u);
        EXPECT_EQ(bytes[3], c.kind);
        ASSERT_NE(GV.errwindow_title, nullptr);
        EXPECT_EQ(std::string(GV.errwindow_title), c.title);
        int steps = 0;  // the prediction-error files expected, 1 step on
        for (const std::string &f : c.files) {
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + f)) << f;
            steps += f.find("step.err") != std::string::npos;
        }
        const std::string beyond = c.run + std::string("_") + std::to_string(steps + 1) + "step.err";
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + beyond)) << beyond;
    }
    current_run_setup() = Model_run_setup{};
}

// The request and the command line of one set-up, in the model's folder.
TEST_F(Sim_dispatch_test, TheRequestAndTheCommandLineComeFromOneSetUp) {
    open();
    Model_run_setup setup;
    setup.changes_files = "c.cin";
    setup.payoff = "p.kpd";
    setup.opt_control = "o.koc";
    setup.resume_run = "base";
    setup.minmem = true;
    setup.report_steps = 300;
    setup.method = INTEG_RK4_FIXED;
    const struct {
        int command;
        bool mod_level, resume;
        const char *line;
        bool changes_read, stream;
    } cases[] = {
        {SIM_RUN, false, false, "sim  r -c c.cin -p p.kpd -b base", true, true},
        {SIM_OPTIMISE, false, true, "sim  r -c c.cin -o o.koc -p p.kpd -s base", true, true},
        // Changes in place: the working values hold the changes already.
        {SIM_RUN, true, false, "sim  r -I -c c.cin -p p.kpd -b base", false, true},
        // Live runs keep their results in memory.
        {SIM_LIVE, true, false, "sim  r -I -c c.cin -p p.kpd -b base", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        setup.resume_at_time = c.resume;
        Run_plan plan;
        ASSERT_TRUE(plan_run(setup, sim_command_kind(c.command), "/runs/r.kdf", c.mod_level, &plan));
        EXPECT_EQ(plan.command_line, c.line);
        const RunRequest &rq = plan.request;
        EXPECT_STREQ(rq.run_name, "/runs/r.kdf");
        EXPECT_EQ(rq.changes_files != nullptr, c.changes_read);
        EXPECT_EQ(rq.use_mod_level, c.mod_level ? 1 : 0);
        EXPECT_EQ(rq.optimise, c.command == SIM_OPTIMISE ? 1 : 0);
        EXPECT_EQ(rq.opt_control != nullptr, c.command == SIM_OPTIMISE);
        // Taken from the current model's folder.
        EXPECT_EQ(std::string(rq.payoff_file), dir + "/p.kpd");
        EXPECT_EQ(rq.stream_results, c.stream ? 1 : 0);
        EXPECT_EQ(rq.step_report, 1);
        EXPECT_EQ(rq.step_report_count, MAX_REPORT_STEPS);
        EXPECT_EQ(rq.integ_method, INTEG_RK4_FIXED);
        EXPECT_EQ(rq.kalman, 0);
        EXPECT_EQ(rq.kalman_control, nullptr);
    }
}

TEST(Sim_commands, EachCommandsRunKindAndPlacement) {
    const struct {
        int command;
        uint8_t run_kind;
        int placement;
        bool optimise, sensitivity, menu;
    } cases[] = {
        {SIM_NEW_FIRST, 1, 1, false, false, true}, {SIM_RUN, 1, 0, false, false, true},
        {SIM_OPTIMISE, 1, 0, true, false, true},   {SIM_SENSITIVITY, 1, 1, false, true, true},
        {SIM_GAME, 3, 1, false, false, true},      {SIM_LIVE, 5, 0, false, false, true},
        {SIM_PLAUSITEST, 4, 0, false, false, true}, {777, 1, 0, false, false, false},
    };
    for (const auto &c : cases) {
        Sim_command_kind k = sim_command_kind(c.command);
        EXPECT_EQ(k.run_kind, c.run_kind) << c.command;
        EXPECT_EQ(k.placement, c.placement) << c.command;
        EXPECT_EQ(k.optimise, c.optimise) << c.command;
        EXPECT_EQ(k.sensitivity, c.sensitivity) << c.command;
        EXPECT_EQ(is_simulation_command(c.command), c.menu) << c.command;
    }
}

}  // namespace
