// A model opened after another keeps nothing of it. The program starts on a
// first model whose folder holds files named as the second model's data
// files (other values); the second model lies in a folder below with its
// own. Opened by every road a user has (File > Open of the model and of
// its package, the recent list, SPECIAL>LOADMODEL, the start-up argument),
// the second model reads its direct data, data-defined subscripts, direct
// constants and the run it reads beside itself, and runs with its own run
// set-up, not the data file and sensitivity files set up for the first.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/progress.h"
#include "dialogs/run_setup_dialogs.h"
#include "runtime/globals.h"
#include "dialogs/common/file_dialog.h"
#include "screens/dispatcher.h"
#include "shell/data_commands.h"
#include "shell/live_sim.h"
#include "shell/model_activation.h"
#include "shell/recent_models.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar_layout.h"
#include "tests/support/answered_boxes.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/run_series.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"

namespace {

std::string Root;  // the first model's folder
const int WAIT_MS = (int)(30000 * Slow_build_factor);

// A program of the build run in folder; its exit status (what it said in
// *said).
int run_in(const std::string &folder, const char *program, const std::vector<std::string> &args,
           std::string *said = nullptr) {
    std::string text;
    const int status = run_program(program, args, folder, &text, true, true);
    if (said) *said = text;
    return status;
}

std::string entry(const std::string &equation) { return equation + "\n\t~\t\n\t~\t\n\t|\n\n"; }
std::string control(int final_time) {
    return entry("INITIAL TIME = 0") + entry("FINAL TIME = " + std::to_string(final_time)) + entry("TIME STEP = 1") +
           entry("SAVEPER = 1");
}

// The second model: every kind of file a model names, read beside it.
std::string second_model_text() {
    return "{UTF-8}\n"
           "plant : GET DIRECT SUBSCRIPT('plants.tab', '\\t', 'A1', 'A', 'p')\n\t~\t\n\t~\t\n\t|\n\n" +
           entry("cap[plant] = 5") + entry("caps = SUM(cap[plant!])") +
           entry("dd := GET DIRECT DATA('dat.tab', '', 'A', 'B1')") +
           entry("kc = GET DIRECT CONSTANTS('cdat.tab', '', 'B1')") +
           entry("rd := GET RUN DATA('base.kdf', 'stock', 0, 0)") + entry("w = 7") + control(2);
}

std::string base_text(int start) {
    return "{UTF-8}\n" + entry("stock = INTEG(1, " + std::to_string(start) + ")") + control(2);
}

// Writes the data files of a folder: the second model's (plants 3, data
// from 10) or the decoys of the first model's folder (plants 7, data from
// 90, a base run from 100).
void data_files(const std::string &folder, bool own) {
    spit(folder + "/plants.tab", own ? "1\n2\n3\n" : "1\n2\n3\n4\n5\n6\n7\n");
    spit(folder + "/dat.tab", own ? "0\t10\n1\t11\n2\t12\n" : "0\t90\n1\t91\n2\t92\n");
    spit(folder + "/base.kmt", base_text(own ? 1 : 100));
    ASSERT_EQ(run_in(folder, "kmt2kmf", {"base.kmt", "base.kmf"}), 0);
    ASSERT_EQ(run_in(folder, "kesrun", {"base.kmf", "--run", "base"}), 0);
    if (own) spit(folder + "/cdat.tab", "k\t4\n");
}

class Two_models_program : public ::testing::Environment {
public:
    void SetUp() override {
        take_display();
        Root = make_temp_dir("kes_second");
        const std::string second = Root + "/C2", packed = Root + "/P";
        std::filesystem::create_directories(second);
        std::filesystem::create_directories(packed);
        data_files(Root, false);
        data_files(second, true);
        spit(Root + "/first.kmt", "{UTF-8}\n" + entry("a = 1") + control(2));
        ASSERT_EQ(run_in(Root, "kmt2kmf", {"first.kmt", "first.kmf"}), 0);
        std::string said;
        spit(second + "/dd.kmt", second_model_text());
        ASSERT_EQ(run_in(second, "kmt2kmf", {"dd.kmt", "dd.kmf"}, &said), 0) << said;
        ASSERT_EQ(run_in(second, "kespack", {"../P/dd.kpm", "dd.kmf", "plants.tab", "dat.tab", "cdat.tab", "base.kdf"},
                         &said),
                  0)
            << said;
        // The sensitivity files set up for the first model lie beside it.
        spit(Root + "/vary.ksc", "3,M,1\na = RANDOM_UNIFORM(0, 1)\n");
        spit(Root + "/keep.lst", "a\n");
        setenv("HOME", Root.c_str(), 1);
        setenv("XDG_STATE_HOME", (Root + "/state").c_str(), 1);
        // The program is started from the first model's folder.
        std::filesystem::current_path(Root);
        ASSERT_TRUE(start_program_on(Root + "/first.kmf"));
    }
    void TearDown() override {
        kestro_app_stop();
        std::filesystem::remove_all(Root);
    }
};

const auto *Env = ::testing::AddGlobalTestEnvironment(new Two_models_program);

std::deque<std::string> Answers;
bool choose(const File_dialog_request &, File_dialog_answer *answer) {
    if (Answers.empty()) return false;
    answer->paths = {Answers.front()};
    Answers.pop_front();
    return true;
}

bool idle() {
    return !sim_dispatch_busy() && EV.work_count == 0 && !progress_window() && data_commands_idle(0) &&
           wait_for_model_reads(0);
}

void menu(int command) { KestroPostMessage(main_window(), WM_COMMAND, (WPARAM)command, 0); }

bool model_file_current(const std::string &name) {
    return idle() && std::filesystem::path(current_model_path()).filename() == name;
}

// File > Open model..., the file chosen in its dialog; returns once the
// dialog has been answered.
void open_by_file_menu(const std::string &path) {
    Answers = {path};
    menu(524);
    EXPECT_TRUE(pump_until([] { return Answers.empty(); }, WAIT_MS)) << "no file dialog";
}

// The first model current again, its set-up naming a data file and the
// sensitivity files beside it; the toolbar shows the set-up with the data
// file typed into its field.
void first_model_set_up() {
    open_by_file_menu(Root + "/first.kmf");
    ASSERT_TRUE(pump_until([] { return model_file_current("first.kmf"); }, WAIT_MS)) << current_model_path();
    Model_run_setup &setup = current_run_setup();
    setup.sensitivity = "vary.ksc";
    setup.sens_save_list = "keep.lst";
    vtb_setmenu(TB_SETUP);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_SETUP && idle(); }, WAIT_MS));
    set_toolbar_field(toolbar_data_name_field(), "x1");
    set_toolbar_field(toolbar_run_name_field(), "first");
}

// What the second model's run holds, read from its run file.
void expect_second_model_values(const std::string &run) {
    EXPECT_EQ(run_series(run, "caps"), (std::vector<float>{15, 15, 15})) << "the subscript file beside the model";
    EXPECT_EQ(run_series(run, "dd"), (std::vector<float>{10, 11, 12})) << "the data file beside the model";
    EXPECT_EQ(run_series(run, "kc"), (std::vector<float>{4})) << "the constants file beside the model only";
    EXPECT_EQ(run_series(run, "rd"), (std::vector<float>{1, 2, 3})) << "the run beside the model";
    EXPECT_EQ(run_series(run, "w"), (std::vector<float>{7}));
}

// With the second model current: nothing set up for the first is its,
// and a run from the toolbar, as the user starts it, gives its values
// without a box.
void simulate_second_model() {
    EXPECT_EQ(current_run_setup().data_name, "");
    EXPECT_EQ(current_run_setup().sensitivity, "");
    EXPECT_EQ(current_run_setup().sens_save_list, "");
    const std::string run_name = "second";
    auto run_file = [&] {
        for (const Run_entry &e : model_runs((Block_slot)GV.model)->entries)
            if (e.name == run_name) return e.path;
        return std::string();
    };
    Answered_boxes boxes(1);
    set_toolbar_field(toolbar_run_name_field(), run_name);
    click_toolbar_row(toolbar_row_of(TBC_RUN));
    ASSERT_TRUE(pump_until([&] { return idle() && (boxes.count() > 0 || !run_file().empty()); }, WAIT_MS));
    EXPECT_EQ(boxes.count(), 0) << "the run failed";
    const std::string run = run_file();
    ASSERT_FALSE(run.empty());
    expect_second_model_values(run);
    screenshot("second-model-run");
    std::filesystem::remove(run);
}

class Second_model : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = dialog_hooks();
        Dialog_hooks hooks = saved_;
        hooks.choose_file = choose;
        set_dialog_hooks(hooks);
        ASSERT_TRUE(pump_until(idle, WAIT_MS));
    }
    void TearDown() override {
        EXPECT_TRUE(pump_until(idle, WAIT_MS));
        if (toolbar_mode() != TB_NORMAL) vtb_setmenu(TB_NORMAL);
        set_dialog_hooks(saved_);
    }
    Dialog_hooks saved_{};
};

TEST_F(Second_model, ReadsItsFilesBesideItselfAndRunsWithItsOwnSetUpOnEveryRoad) {
    const std::string second = Root + "/C2/dd.kmf";
    struct Road {
        const char *name;
        std::function<void()> open;
        const char *model_file;
    } roads[] = {
        {"File > Open of the model", [&] { open_by_file_menu(second); }, "dd.kmf"},
        {"File > Open of its package", [&] { open_by_file_menu(Root + "/P/dd.kpm"); }, "dd.kmf"},
        {"the recent list",
         [&] {
             for (int slot = 0; slot < RECENT_MODEL_SLOTS; slot++)
                 if (recent_models()->slots[slot] == second) menu(RECENT_MODEL_FIRST_ID + slot);
         },
         "dd.kmf"},
        {"SPECIAL>LOADMODEL",
         [] { EXPECT_EQ(_do_screen_command(nullptr, nullptr, "SPECIAL>LOADMODEL|C2/dd.kmf", 0, 0, nullptr), 1); },
         "dd.kmf"},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        first_model_set_up();
        road.open();
        ASSERT_TRUE(pump_until([&] { return model_file_current(road.model_file); }, WAIT_MS)) << current_model_path();
        simulate_second_model();
        vtb_setmenu(TB_NORMAL);
    }
}

// A model whose data file could not be read when it was opened does not
// run: Simulate says so in a box and writes no run of the variables it
// could not make. Opened again once the file is back, it runs.
TEST_F(Second_model, AModelWhoseDataCouldNotBeReadIsNotRun) {
    const std::string folder = Root + "/C2/nodata";
    std::filesystem::create_directories(folder);
    spit(folder + "/k.tab", "k\t4\n");
    spit(folder + "/nd.kmt", "{UTF-8}\n" + entry("kc = GET DIRECT CONSTANTS('k.tab', '', 'B1')") + entry("w = 7") +
                                 control(2));
    ASSERT_EQ(run_in(folder, "kmt2kmf", {"nd.kmt", "nd.kmf"}), 0);
    std::filesystem::rename(folder + "/k.tab", folder + "/k.tab.away");
    open_by_file_menu(folder + "/nd.kmf");
    ASSERT_TRUE(pump_until([] { return model_file_current("nd.kmf"); }, WAIT_MS)) << current_model_path();
    {
        Answered_boxes boxes(1);
        set_toolbar_field(toolbar_run_name_field(), "broken");
        click_toolbar_row(toolbar_row_of(TBC_RUN));
        EXPECT_TRUE(pump_until([&] { return boxes.count() > 0 && idle(); }, WAIT_MS)) << "no box said why";
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/broken.kdf"));
    std::filesystem::rename(folder + "/k.tab.away", folder + "/k.tab");
    open_by_file_menu(Root + "/first.kmf");
    ASSERT_TRUE(pump_until([] { return model_file_current("first.kmf"); }, WAIT_MS));
    open_by_file_menu(folder + "/nd.kmf");
    ASSERT_TRUE(pump_until([] { return model_file_current("nd.kmf"); }, WAIT_MS));
    set_toolbar_field(toolbar_run_name_field(), "mended");
    click_toolbar_row(toolbar_row_of(TBC_RUN));
    ASSERT_TRUE(pump_until([&] { return idle() && std::filesystem::exists(folder + "/mended.kdf"); }, WAIT_MS));
    EXPECT_EQ(run_series(folder + "/mended.kdf", "kc"), (std::vector<float>{4}));
    EXPECT_EQ(run_series(folder + "/mended.kdf", "w"), (std::vector<float>{7}));
}

std::vector<std::string> Box_texts;
int record_box(const char *text, const char *caption, unsigned) {
    Box_texts.push_back(std::string(caption ? caption : "") + ": " + (text ? text : ""));
    return 1;
}

// Live simulation whose set-up names a data file that cannot be read says
// so once, and the program's log stays open as it was.
TEST_F(Second_model, LiveSimulationWithAnUnreadableDataFileSaysSoOnce) {
    open_by_file_menu(Root + "/first.kmf");
    ASSERT_TRUE(pump_until([] { return model_file_current("first.kmf"); }, WAIT_MS));
    Dialog_hooks hooks = dialog_hooks();
    hooks.message_box = record_box;
    set_dialog_hooks(hooks);
    Box_texts.clear();
    current_run_setup().data_name = "x1";
    get_set_tbrunname(1);
    click_toolbar_row(toolbar_row_of(TBC_LIVE));
    ASSERT_TRUE(pump_until([] { return !Box_texts.empty() && idle() && toolbar_mode() == TB_NORMAL; }, WAIT_MS));
    // The failure is the only box: no internal error follows it.
    EXPECT_EQ(Box_texts.size(), 1u) << Box_texts.back();
    EXPECT_FALSE(live_thread_running());
    current_run_setup().data_name.clear();
    set_dialog_hooks(saved_);
    get_set_tbrunname(1);
    // Live simulation then starts and ends as before.
    click_toolbar_row(toolbar_row_of(TBC_LIVE));
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_LIVE && live_thread_running() && idle(); }, WAIT_MS));
    click_toolbar_row(toolbar_row_of(TBC_LEAVE));
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_NORMAL && !live_thread_running() && idle(); }, WAIT_MS));
}

// Started on the second model from the first model's folder, the program
// reads the second model's files beside it, not those of the folder it
// was started in.
TEST_F(Second_model, TheModelOfTheStartUpArgumentReadsItsFilesBesideItself) {
    spit(Root + "/startup.cmd", "SIMULATE>RUNNAME|startup\nMENU>RUN1\nMENU>EXIT\n");
    std::string said;
    const int status = run_in(Root, "/usr/bin/timeout",
                              {"60", std::string(KES_BUILD_DIR) + "/kestro", "C2/dd.kmf", "--commands", "startup.cmd"},
                              &said);
    EXPECT_EQ(status, 0) << said;
    expect_second_model_values(Root + "/C2/startup.kdf");
}

// The sensitivity set-up takes a bare name beside the model now open, where
// its runs go, not in the folder the program was started from.
TEST_F(Second_model, TheSensitivitySetUpTakesABareNameBesideTheModel) {
    open_by_file_menu(Root + "/C2/dd.kmf");
    ASSERT_TRUE(pump_until([] { return model_file_current("dd.kmf"); }, WAIT_MS));
    std::string bad;
    // vary.ksc and keep.lst lie beside the first model only.
    // The process stands in the first model's folder, as after a file dialog
    // asked while that model was open.
    std::filesystem::current_path(Root);
    EXPECT_NE(check_run_files(Run_files{"vary.ksc", "keep.lst"}, &bad), 0);
    EXPECT_EQ(bad, "vary.ksc");
    spit(Root + "/C2/own.ksc", "3,M,1\nw = RANDOM_UNIFORM(0, 1)\n");
    spit(Root + "/C2/own.lst", "w\n");
    EXPECT_EQ(check_run_files(Run_files{"own.ksc", "own.lst"}, &bad), 0);
}

}  // namespace
