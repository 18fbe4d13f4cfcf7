// Reading models as the program does, without windows: the read runs on
// the worker thread and makes the model current; a damaged model gives its
// message and leaves a usable empty model; files that are not models are
// refused; nothing changes the process's directory; closing gives way to an
// empty model; and the workbench variable follows the current model.
#include <gtest/gtest.h>
#include <unistd.h>
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "model/model.h"
#include "model/store/symbol_types.h"
#include "rundata/rundata.h"
#include "dialogs/base_settings.h"
#include "runtime/globals.h"
#include "runtime/package.h"
#include "runtime/threads.h"
#include "screens/dispatcher.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/recent_models.h"
#include "shell/runs_list.h"
#include "shell/startup.h"
#include "shell/workbench.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/program_folder.h"
#include "tests/support/run_program.h"

namespace {

std::string entry(const std::string &equation) { return equation + "\n\t~\t\n\t~\t\n\t|\n\n"; }
const std::string CONTROLS =
    entry("INITIAL TIME = 0") + entry("FINAL TIME = 10") + entry("TIME STEP = 1") + entry("SAVEPER = 1");

class Model_reading_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        dir = make_temp_dir("kes_read");
        compile("m", entry("Stock = INTEG(inflow, 10)") + entry("inflow = c") + entry("c = 1"));
        compile("sub", "r : r1, r2\n\t~\t\n\t~\t\n\t|\n\n" + entry("x[r] = 1") + entry("y[r] = x[r] * 2"));
        compile("consts", entry("a = 1") + entry("b = 2"));
        compile("smooth", entry("zz stock = INTEG(x, 1)") + entry("x = 1") + entry("y = SMOOTH(x, 3)"));
    }
    static void TearDownTestSuite() {
        stop_worker_thread(5000);
        std::filesystem::remove_all(dir);
    }
    static void compile(const std::string &name, const std::string &body) {
        spit(dir + "/" + name + ".kmt", "{UTF-8}\n" + body + CONTROLS);
        ASSERT_EQ(run_program("kmt2kmf", {dir + "/" + name + ".kmt", dir + "/" + name + ".kmf"}, dir), 0);
    }
    void SetUp() override {
        cap.clear();
        g_model_open_flag = 0;
        cwd = std::filesystem::current_path().string();
    }
    void TearDown() override {
        EXPECT_EQ(std::filesystem::current_path().string(), cwd);  // never changed
        EXPECT_EQ(EV.work_count.load(), 0);
    }
    // Reads on the worker and waits for it, as the main window would.
    void read(const std::string &name, int verbosity = 0) {
        ASSERT_TRUE(on_ui_thread());
        ASSERT_EQ(_read_model(1, verbosity, name.c_str(), nullptr), 1);
        ASSERT_TRUE(wait_for_model_reads(10000));
    }
    static std::string dir;
    std::string cwd;
    Message_capture cap;
};
std::string Model_reading_test::dir;

// Where the program has the base settings read again, every model read,
// and the new empty model, starts from the user's settings file over the
// defaults, with the default tool set read again.
TEST_F(Model_reading_test, EachModelStartsFromTheBaseSettings) {
    Program_folder folder;
    spit(folder.home + "/.kesread", "[kestro]\nGraphDiv=3,12\n");
    spit(folder.program + "default.kts", "#2389\ngrid rows=1,columns=24,a=0,b=0,c=0,d=0,\nGraph|Base graph\nplace row=0,column=0,\n");
    install_base_settings_reload();
    const struct {
        const char *what;
        std::function<void()> read;
    } cases[] = {
        {"model", [this] { read(dir + "/m.kmf"); }},
        {"empty model",
         [] {
             ASSERT_EQ(_read_model(0, 0, "", nullptr), 1);
             ASSERT_TRUE(wait_for_model_reads(10000));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EV.graph_div[0] = 9;
        EV.control_page_index = 4;
        _clear_workbench(workbench_toolset());
        c.read();
        EXPECT_EQ(EV.graph_div[0], 3);
        EXPECT_EQ(EV.graph_div[1], 12);
        EXPECT_EQ(EV.control_page_index, 4);  // the open panel's page stays
        ASSERT_EQ(workbench_toolset()->entries.size(), 1u);
        EXPECT_EQ(workbench_toolset()->entries[0].title, "Base graph");
    }
    for (auto m : cap.numbers()) EXPECT_LT(m.first, 3) << m.second;
    base_settings_reload = nullptr;
    package_settings_hook = nullptr;
}

TEST_F(Model_reading_test, AModelIsReadOnTheWorkerAndMadeCurrent) {
    read(dir + "/sub/../m.kmf");
    ASSERT_NE(GV.model, nullptr);
    EXPECT_EQ(current_model_path(), dir + "/m.kmf");
    EXPECT_EQ(model_origin((Block_slot)GV.model), ORIGIN_OFFLINE);
    EXPECT_EQ(std::string(EV.work_dir), dir + "/");
    EXPECT_EQ(recent_models()->slots[0], dir + "/m.kmf");
    EXPECT_EQ(_benchvar(), "Stock");  // the first level
    for (auto m : cap.numbers()) EXPECT_LT(m.first, 3) << m.second;

    // Another model takes its place; closing leaves an empty model.
    read(dir + "/consts.kmf");
    EXPECT_EQ(current_model_path(), dir + "/consts.kmf");
    EXPECT_EQ(_benchvar(), "a");      // no level or auxiliary: the first constant
    EXPECT_EQ(recent_models()->slots[1], dir + "/m.kmf");
    EXPECT_EQ(title_variable(), "a");
    EXPECT_EQ(_close_model(0), 1);
    EXPECT_EQ(model_origin((Block_slot)GV.model), ORIGIN_EMPTY);
    EXPECT_EQ(current_model_path(), "");
    // With no model open the title names no variable (not SAVEPER).
    EXPECT_EQ(title_variable(), "");
}

// A package's access level is asked for and kept with its model (the
// sketch limits what it shows by it); a model file has none. The recent
// list names the package the user opened, not the model it holds.
TEST_F(Model_reading_test, APackagedModelKeepsItsAccessLevel) {
    for (const char *access : {"0", "3", "5"}) {
        SCOPED_TRACE(access);
        const std::string pkg = dir + "/m" + access + ".kpm";
        ASSERT_EQ(run_program("kespack", {pkg, dir + "/m.kmf", "--access", access}, dir), 0);
        read(pkg);
        ASSERT_NE(GV.model, nullptr);
        const Model_extension *ext = st_extension((Block_slot)GV.model);
        EXPECT_EQ(ext->from_package, 1);
        EXPECT_EQ(ext->package_level, atoi(access));
        EXPECT_EQ(recent_models()->slots[0], pkg);
        EXPECT_EQ(_close_model(0), 1);
    }
    read(dir + "/m.kmf");
    EXPECT_EQ(st_extension((Block_slot)GV.model)->from_package, 0);
    EXPECT_EQ(_close_model(0), 1);
}

TEST_F(Model_reading_test, ADamagedModelLeavesAnEmptyModel) {
    spit(dir + "/bad.kmf", std::string("\x7f\xf7\x17H garbage that is no model", 30));
    g_model_open_flag = 1;  // the start-up read
    read(dir + "/bad.kmf");
    ASSERT_FALSE(cap.numbers().empty());
    EXPECT_EQ(cap.numbers().back(), std::make_pair(7, 2082));
    ASSERT_NE(GV.model, nullptr);
    EXPECT_EQ(model_origin((Block_slot)GV.model), ORIGIN_EMPTY);
    EXPECT_EQ(g_model_open_flag, 0);
    // The empty model is usable: runs lists and reads go on.
    EXPECT_EQ(model_runs((Block_slot)GV.model)->entries.size(), 0u);
    read(dir + "/m.kmf");
    EXPECT_EQ(current_model_path(), dir + "/m.kmf");
    // A silent start-up read (verbosity -1) says nothing.
    cap.clear();
    g_model_open_flag = 1;
    read(dir + "/missing.kmf", -1);
    for (auto m : cap.numbers()) EXPECT_NE(m.second, 2082);
    EXPECT_EQ(model_origin((Block_slot)GV.model), ORIGIN_EMPTY);
}

// File > Open of a damaged model: the message says why, and the model
// that was open stays current with its runs.
TEST_F(Model_reading_test, ADamagedModelOpenedFromTheMenuLeavesTheOpenModel) {
    read(dir + "/m.kmf");
    const Block_slot open = (Block_slot)GV.model;
    ASSERT_EQ(run_program("kesrun", {dir + "/m.kmf", "--out", dir, "--run", "kept"}, dir), 0);
    ASSERT_EQ(_load_run(open, 0, (dir + "/kept.kdf").c_str(), 1, 0), 1);
    spit(dir + "/broken.kmf", std::string("\x7f\xf7\x17H garbage that is no model", 30));
    cap.clear();
    ASSERT_EQ(kestro_open_model_file((dir + "/broken.kmf").c_str()), 1);
    ASSERT_TRUE(wait_for_model_reads(10000));
    EXPECT_EQ(cap.numbers().back(), std::make_pair(7, 2082));
    EXPECT_EQ((Block_slot)GV.model, open);
    EXPECT_EQ(current_model_path(), dir + "/m.kmf");
    ASSERT_EQ(model_runs(open)->entries.size(), 1u);
    EXPECT_EQ(model_runs(open)->entries[0].name, "kept");
    // A model that reads takes its place as before.
    ASSERT_EQ(kestro_open_model_file((dir + "/consts.kmf").c_str()), 1);
    ASSERT_TRUE(wait_for_model_reads(10000));
    EXPECT_EQ(current_model_path(), dir + "/consts.kmf");
}

TEST_F(Model_reading_test, FilesThatAreNotModelsAreRefused) {
    read(dir + "/m.kmf");
    spit(dir + "/odd.xyz", "x");
    spit(dir + "/odd.kcc", "x");
    for (const std::string &name : {dir + "/odd.xyz", dir + "/odd.kcc"}) {
        cap.clear();
        read(name);
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 2073}})) << name;
        EXPECT_EQ(current_model_path(), dir + "/m.kmf") << name;  // the current model stays
    }
    // Model text is refused with the way to convert it.
    spit(dir + "/text.kmt", "{UTF-8}\n");
    cap.clear();
    read(dir + "/text.kmt");
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, MSG_MODEL_TEXT}}));
    EXPECT_EQ(current_model_path(), dir + "/m.kmf");
    // A damaged run data file is no model either.
    spit(dir + "/run.kdf", "x");
    cap.clear();
    read(dir + "/run.kdf");
    ASSERT_FALSE(cap.numbers().empty());
    EXPECT_EQ(cap.numbers().back(), std::make_pair(7, 2082));
    EXPECT_EQ(current_model_path(), dir + "/m.kmf");
    cap.clear();
    read("/no/such/folder/m.kmf");
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 2069}}));
    // "()" is a new empty model in that folder.
    read(dir + "/()");
    EXPECT_EQ(model_origin((Block_slot)GV.model), ORIGIN_EMPTY);
    EXPECT_EQ(std::string(EV.work_dir), dir + "/");
}

// A run data file opened as a model: an unnamed model of the run's ranges
// and variables (data variables now), with the run loaded and its span.
TEST_F(Model_reading_test, ARunDataFileOpensAsAModelOfItsVariablesWithTheRunLoaded) {
    ASSERT_EQ(run_program("kesrun", {dir + "/sub.kmf", "--out", dir, "--run", "subrun"}, dir), 0);
    ASSERT_EQ(run_program("kesrun", {dir + "/m.kmf", "--out", dir, "--run", "mrun"}, dir), 0);
    read(dir + "/m.kmf");
    cap.clear();
    read(dir + "/subrun.kdf");
    Block_slot st = (Block_slot)GV.model;
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(current_model_path(), "");  // unnamed
    EXPECT_EQ(model_origin(st), ORIGIN_OFFLINE);
    EXPECT_EQ(recent_models()->slots[0], dir + "/m.kmf");  // not among the recent models
    for (auto m : cap.numbers()) EXPECT_LT(m.first, 3) << m.second;
    // The range and its elements, the variables with their subscripts (the
    // constant x carries no series: it is left out).
    std::string x = "x", y = "y", r = "r", r2 = "r2";
    const uint32_t xs = _hfind(st, &x[0]), ys = _hfind(st, &y[0]), rs = _hfind(st, &r[0]), r2s = _hfind(st, &r2[0]);
    ASSERT_TRUE(ys && rs && r2s);
    EXPECT_TRUE(!xs || !symbol_is_variable(symbol_at(st, xs)->type) || symbol_at(st, xs)->type == SYM_UNTYPED);
    EXPECT_EQ(symbol_at(st, rs)->type, SYM_RANGE);
    EXPECT_EQ(symbol_at(st, r2s)->type, SYM_ELEMENT);
    EXPECT_EQ(symbol_at(st, ys)->type, SYM_DATA);
    EXPECT_NE(symbol_at(st, ys)->shape, SCALAR_SHAPE);
    // The run is loaded, its values readable under the model's names.
    const Model_runs &runs = *model_runs(st);
    ASSERT_EQ(runs.entries.size(), 1u);
    EXPECT_EQ(runs.entries[0].name, "subrun");
    EXPECT_FLOAT_EQ(runs.entries[0].end, 10.0f);
    float value = NA;
    ASSERT_EQ(one_val("y[r2]", nullptr, runs.entries[0].handle, &value, nullptr, 0), 1);
    EXPECT_FLOAT_EQ(value, 2.0f);

    // A run of a model with levels: the level is a data variable too, and
    // the time controls keep the run's.
    read(dir + "/mrun.kdf");
    st = (Block_slot)GV.model;
    std::string stock = "Stock", inflow = "inflow", c = "c", final_time = GGV.final_time_name;
    EXPECT_EQ(symbol_at(st, _hfind(st, &stock[0]))->type, SYM_DATA);
    EXPECT_EQ(symbol_at(st, _hfind(st, &inflow[0]))->type, SYM_DATA);
    const uint32_t cs = _hfind(st, &c[0]);
    EXPECT_TRUE(!cs || symbol_at(st, cs)->type == SYM_UNTYPED) << "constants are not variables of the run's model";
    const uint32_t fs = _hfind(st, &final_time[0]);
    ASSERT_TRUE(fs);
    EXPECT_EQ(symbol_at(st, fs)->type, SYM_CONSTANT);
    ASSERT_EQ(model_runs(st)->entries.size(), 1u);
    EXPECT_EQ(model_runs(st)->entries[0].name, "mrun");
}

TEST_F(Model_reading_test, ModelsMadeCurrentWithoutWindows) {
    spit(dir + "/bad.kmf", "not a model");
    struct Case {
        std::string file;
        int app_mode;
        bool made, empty;
        std::vector<std::pair<int, int>> last;
    } cases[] = {
        {dir + "/m.kmf", 0, true, false, {}},
        {dir + "/absent.kmf", 0, false, false, {{8, 2084}}},
        {dir + "/bad.kmf", 0, false, false, {}},
        {dir + "/bad.kmf", 1, true, true, {{8, 2086}}},
    };
    for (const Case &c : cases) {
        read(dir + "/consts.kmf");
        cap.clear();
        EV.app_mode = c.app_mode;
        Block_slot st = _activate_offline_model(0, c.file.c_str(), nullptr);
        EV.app_mode = 0;
        EXPECT_EQ(st != nullptr, c.made) << c.file;
        if (!c.last.empty()) {
            ASSERT_FALSE(cap.numbers().empty()) << c.file;
            EXPECT_EQ(cap.numbers().back(), c.last[0]) << c.file;
        }
        if (c.made) {
            EXPECT_EQ(GV.model, st);
            EXPECT_EQ(model_origin(st), c.empty ? ORIGIN_EMPTY : ORIGIN_OFFLINE) << c.file;
        } else {
            EXPECT_EQ(current_model_path(), dir + "/consts.kmf") << c.file;
        }
    }
    EXPECT_EQ(current_model_path(), "");
    Block_slot st = _activate_offline_model(2, (dir + "/m.kmf").c_str(), nullptr);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(model_origin(st), ORIGIN_OWN_GRAPHS);
    EXPECT_EQ(current_model_path(), dir + "/m.kmf");  // whole, as a model read by a window is
}

// SPECIAL>LOADMODEL naming the file of the model open now, by any of its
// names, keeps that model with its runs (no second copy is read); another
// file is read and made current without windows: no diagram opens for it,
// as one does for a model read by the File menu.
TEST_F(Model_reading_test, LoadModelOfTheOpenModelKeepsIt) {
    read(dir + "/m.kmf");
    const auto st = (Block_slot)GV.model;
    ASSERT_EQ(current_model_path(), dir + "/m.kmf");
    EXPECT_TRUE(current_model_wants_diagram());
    ASSERT_EQ(run_program("kesrun", {dir + "/m.kmf", "--out", dir, "--run", "kept"}, dir), 0);
    ASSERT_EQ(_load_run(st, -2, (dir + "/kept.kdf").c_str(), 1, 0), 1);
    const struct {
        std::string name;
        bool same;
    } cases[] = {{dir + "/m.kmf", true}, {dir + "/m", true}, {dir + "/./m.kmf", true}, {dir + "/consts.kmf", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_do_screen_command(nullptr, nullptr, ("SPECIAL>LOADMODEL|" + c.name).c_str(), 0, 0, nullptr), 1);
        if (c.same) {
            EXPECT_EQ(GV.model, st);
            EXPECT_EQ(current_model_path(), dir + "/m.kmf");
            ASSERT_EQ(model_runs(st)->entries.size(), 1u);
            EXPECT_EQ(model_runs(st)->entries[0].name, "kept");
        } else {
            EXPECT_NE(GV.model, st);
            EXPECT_EQ(current_model_path(), dir + "/consts.kmf");
            EXPECT_FALSE(current_model_wants_diagram()) << "a diagram opens for a model a command loaded";
        }
    }
    std::filesystem::remove(dir + "/kept.kdf");
}

// The levels a SMOOTH is written out as sort before every name ("#...#"):
// the first level of the modeller's own becomes the workbench variable.
TEST_F(Model_reading_test, TheFirstWorkbenchVariableIsOneTheModellerWrote) {
    read(dir + "/smooth.kmf");
    _reset_workbench_vars();
    EXPECT_EQ(_benchvar(), "zz stock");
}

TEST_F(Model_reading_test, WorkbenchVariableFromNames) {
    read(dir + "/sub.kmf");
    struct Case {
        const char *text;
        int result;
        const char *bench;
    } cases[] = {
        {"y[r2]", 1, "y[r2]"},
        {"(x[r1])", 1, "x[r1]"},
        {"<y[r1]>", 1, "y[r1]"},
        {"y", 1, "y[r]"},
        {"nothing", 0, "y[r]"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(_set_wb_item(c.text, 0, (int)strlen(c.text), 0, nullptr), c.result) << c.text;
        EXPECT_EQ(_benchvar(), c.bench) << c.text;
    }
    // A range lists the variables that use it.
    std::vector<std::string> listed;
    EXPECT_EQ(_set_wb_item("r", 0, 1, 1, &listed), 2);
    EXPECT_EQ(listed.size(), 2u);
    // The workbench name comes back when the model is current again.
    _set_wb_item("x[r2]", 0, 5, 0, nullptr);
    _reset_workbench_vars();
    EXPECT_EQ(_benchvar(), "x[r2]");

    std::vector<std::string> by_type;
    EXPECT_EQ(_type_select((Block_slot)GV.model, -1, false, &by_type), 6);  // x, y and the four controls
    // In name order, as the list that shows them is searched by what is typed.
    auto name_order = [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; };
    EXPECT_TRUE(std::is_sorted(by_type.begin(), by_type.end(), name_order));
    EXPECT_EQ(by_type.back(), "y");
    by_type.clear();
    EXPECT_EQ(_type_select((Block_slot)GV.model, 132, false, &by_type), 1);
    EXPECT_EQ(by_type, (std::vector<std::string>{"r"}));

    std::vector<std::string> found;
    EXPECT_EQ(_var_match((Block_slot)GV.model, "Y", false, false, &found), 1);
    EXPECT_EQ(found, (std::vector<std::string>{"y"}));
    found.clear();
    EXPECT_GE(_var_match((Block_slot)GV.model, "*", false, false, &found), 6);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), name_order));
    cap.clear();
    EXPECT_EQ(_var_match((Block_slot)GV.model, "zzz", false, false, &found), 0);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 2089}}));
}

}  // namespace
