// Commands on a model: SETVAL of constants, lookups and texts in the
// working values, TEST comparisons of model values, option values read from
// the working values, and the model's message call-back running a CALLBACK
// object's commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/interactive_changes.h"
#include "dialogs/runs_selection.h"
#include "engine/builtins.h"
#include "runtime/threads.h"
#include "screens/command_thread.h"
#include "screens/dispatcher.h"
#include "screens/option_values.h"
#include "screens/test_condition.h"
#include "screens/value_refs.h"
#include "shell/model_activation.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/tool_instance.h"
#include "tests/engine/run_inputs_fixture.h"
#include "tests/screens_headless/screen_fixture.h"
#include "tests/support/file_helpers.h"

namespace {

std::string model_text() {
    return "{UTF-8}\n" + entry("c = 2") + entry("tbl( [(0,0)-(10,10)],(0,0),(10,10) )") + entry("y = tbl(Time) + c") +
           entry("stock = INTEG(1, c * 2)") + entry("twice = stock * 2") + entry("scaled = tbl(c) * 2") +
           control_text(0, 4, 1, "1");
}

class Model_commands_test : public Inputs_test {
protected:
    void SetUp() override {
        Inputs_test::SetUp();
        ASSERT_TRUE(load(model_text()));
        current_run_setup() = Model_run_setup{};
        // A model without a file: commands change files of the working folder.
        before_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(before_);
        current_run_setup() = Model_run_setup{};
        _reset_mod_level();
        EV.app_mode = 0;
        Inputs_test::TearDown();
    }
    int run(const std::string &text) { return _do_screen_command(nullptr, nullptr, text.c_str(), 0, 0, nullptr); }
    std::filesystem::path before_;
    uint32_t slot_of(const char *name) {
        uint32_t offset = 0;
        EXPECT_NE(var_type_off(st_, name, nullptr, &offset, 0, 0), 0) << name;
        return offset;
    }
};

TEST_F(Model_commands_test, SetValChangesTheWorkingValuesOnly) {
    Message_capture cap;
    EXPECT_EQ(run("SIMULATE>SETVAL|c=5"), 1);
    float v = 0;
    ASSERT_TRUE(level_value(slot_of("c"), &v));
    EXPECT_EQ(v, 5.0f);
    EXPECT_TRUE(current_run_setup().from_level);  // the next run starts from them
    EXPECT_EQ(str2value("c"), 5.0f);
    EXPECT_EQ(str2value("  c"), 5.0f);
    const struct {
        const char *text;
        int result;
    } refused[] = {
        {"SIMULATE>SETVAL|c=abc", 0},  // no number and no variable
        {"SIMULATE>SETVAL|nosuch=1", 0},
        {"SIMULATE>SETVAL|y=1", 0},    // not a constant
        {"SIMULATE>SETVAL|c", 0},      // no form
        {"SIMULATE>SETVAL", 0},
    };
    for (const auto &r : refused) EXPECT_EQ(run(r.text), r.result) << r.text;
    ASSERT_TRUE(level_value(slot_of("c"), &v));
    EXPECT_EQ(v, 5.0f);
    // A value may name a variable.
    EXPECT_EQ(run("SIMULATE>SETVAL|c=c"), 1);
    // While a run is under way only game variables may change.
    GV.sim_phase = 6;
    EXPECT_EQ(run("SIMULATE>SETVAL|c=7"), 0);
    EXPECT_EQ(run("SIMULATE>RUNNAME|x"), 0);
    GV.sim_phase = 0;
}

TEST_F(Model_commands_test, SetValOfALookupTakesThePointsThatRead) {
    EXPECT_EQ(run("SIMULATE>SETVAL|tbl(0,1),(x,1),(5,4),(10,3)"), 1);
    std::vector<float> x, y;
    ASSERT_TRUE(level_lookup_points((int)slot_of("tbl"), &x, &y));
    EXPECT_EQ(x, (std::vector<float>{0, 5, 10}));
    EXPECT_EQ(y, (std::vector<float>{1, 4, 3}));
    EXPECT_EQ(run("SIMULATE>SETVAL|tbl(a,b)"), 0);
    EXPECT_EQ(run("SIMULATE>SETVAL|tbl=3"), 0);
}

TEST_F(Model_commands_test, TestComparesModelValues) {
    const struct {
        const char *condition;
        int result;
    } cases[] = {
        {"c>=2", 1}, {"c> 2", 0}, {"c <= 2", 1}, {"c<2", 0}, {"c=2", 1}, {"c<>3", 1}, {"c<>2", 0},
        {"c>1.5", 1}, {"3>c", 1}, {"c=abc", -1}, {"nosuch=1", -1}, {"c", -1}, {"c=", -1},
    };
    for (const auto &c : cases) {
        std::string text = c.condition;
        EXPECT_EQ(do_test_command(&text[0], 0), c.result) << c.condition;
    }
    // As a command a condition that cannot be evaluated is false.
    EXPECT_EQ(run("TEST>c=abc"), 0);
    EXPECT_EQ(run("TEST>c=2"), 1);
}

TEST_F(Model_commands_test, TestRecomputesComputedVariablesFromTheWorkingValues) {
    EXPECT_EQ(run("SIMULATE>SETVAL|c=5"), 1);
    // The level's initial value 2 * c, an auxiliary of the level and one
    // of the lookup at c: each from the working c.
    const struct {
        const char *condition;
        int result;
    } cases[] = {
        {"stock=10", 1}, {"10=stock", 1}, {"twice=20", 1}, {"scaled=10", 1}, {"scaled<10", 0},
    };
    for (const auto &c : cases) {
        std::string text = c.condition;
        EXPECT_EQ(do_test_command(&text[0], 0), c.result) << c.condition;
    }
    // A changed lookup is the one used.
    EXPECT_EQ(run("SIMULATE>SETVAL|tbl(0,0),(10,20)"), 1);
    EXPECT_EQ(run("TEST>scaled=20"), 1);
    EXPECT_EQ(run("SIMULATE>SETVAL|c=1"), 1);
    EXPECT_EQ(run("TEST>stock=2"), 1);
    EXPECT_EQ(run("TEST>twice=4"), 1);
    EXPECT_EQ(run("TEST>scaled=4"), 1);
}

TEST_F(Model_commands_test, TheModelsMessageRunsTheCallbackOfTheCurrentScreen) {
    const std::string log = dir_ + "/cb.log";
    Screen_fixture s;
    const uint32_t hidden = s.add(SO_CALLBACK, "alarm", "LOG>MESSAGE|" + log + "|hidden");
    s.object(hidden)->hidden = 1;
    s.add(SO_CALLBACK, "Alarm", "LOG>MESSAGE|" + log + "|rang&BRANCH>more");
    s.add(SO_BRANCH, "more", "LOG>MESSAGE|" + log + "|more");
    install_command_language();
    EV.app_mode = 1;
    Message_capture cap;
    EXPECT_EQ(_MESSAGE((void *)"alarm", 0), 1.0);
    EXPECT_EQ(slurp(log), "rang\nmore\n");
    // A message no CALLBACK names is the model's own: shown as a message.
    EXPECT_EQ(_custom_callback("other"), 0);
    EV.app_mode = 0;
    EXPECT_EQ(_MESSAGE((void *)"alarm", 0), 0.0);  // outside an application nothing is called
    EXPECT_EQ(slurp(log), "rang\nmore\n");
}

// Command texts, screen texts and the model's messages name values as
// "\name/": with no run loaded "--", from the first loaded run at the time
// asked (its last time without one), and while a run is under way from
// that run.
TEST_F(Model_commands_test, TextsShowTheValuesTheyNameFromTheRunsOrTheRunUnderWay) {
    install_command_language();
    ASSERT_NE(builtin_services.expand_formed_vars, nullptr);
    auto expanded = [](const char *text) { return std::string(builtin_services.expand_formed_vars(text)); };
    EXPECT_EQ(expanded("no reference"), "no reference");
    EXPECT_EQ(expanded("stock \\stock/"), "stock --");
    ASSERT_EQ(run_changes("r", ""), 1);
    ASSERT_EQ(_load_run(st_, 0, run_path("r").c_str(), 1, 0), 1);
    EXPECT_EQ(expanded("stock \\stock/ at the end"), "stock 8 at the end");  // 4 + 1 a step, to time 4
    EXPECT_EQ(expanded("\\stock@2/ and \\twice@2/"), "6 and 12");
    // A run under way: its current values, a name it lacks an error.
    std::vector<float> values(SS.n_values > 0 ? SS.n_values : 64, 0.0f);
    values[slot_of("stock")] = 42;
    struct Running {
        float *values = GV.values;
        uint32_t n = SS.n_values;
        int phase = GV.sim_phase;
        ~Running() { GV.values = values, SS.n_values = n, GV.sim_phase = phase; }
    } running;
    GV.values = values.data();
    SS.n_values = (uint32_t)values.size();
    GV.sim_phase = 6;
    EXPECT_EQ(expanded("now \\stock/"), "now 42");
    EXPECT_EQ(expanded("\\nosuch/"), "-error-");
}

TEST_F(Model_commands_test, DateObjectsShowTheirValueOnTheCalendar) {
    // c is 2: two days after the first of January 2000 in the date form
    // "D1/1/2000", month first or day first; without a form, years since
    // 1900. A plain value shows as a number.
    Screen_fixture s;
    struct Case {
        int type;
        const char *form, *shown;
    } cases[] = {
        {SO_SHOWDATEVAR, "D1/1/2000", "01/03/2000"},
        {SO_SHOWEDATEVAR, "D1/1/2000", "03/01/2000"},
        {SO_SHOWDATEVAR, "", "01/01/2"},
        {SO_SHOWVAR, "D1/1/2000", "2"},
    };
    ASSERT_TRUE(ready_interactive_changes(0, 1));
    struct Phase {  // the simulation set-up: values come from the working copy
        int was = GV.sim_phase;
        Phase() { GV.sim_phase = 3; }
        ~Phase() { GV.sim_phase = was; }
    } phase;
    for (const Case &c : cases) {
        const uint32_t object = s.add(c.type, "c");
        if (*c.form) s.object(object)->value = _hblk_alloc_strcpy(s.block(), c.form);
        ValueRef *ref = get_delim_str("c");
        ASSERT_NE(ref, nullptr);
        const char *shown = get_delim_val(ref, s.block(), object, 0, 1);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(std::string(shown), c.shown) << c.type << " " << c.form;
    }
}

}  // namespace

TEST_F(Model_commands_test, ReadCustomMakesTheFileTheModelsCustomGraphs) {
    Message_capture cap;
    {
        std::ofstream out(dir_ + "/people.kgd");
        out << ":GRAPH people\n:VAR y\n:VAR c\n";
    }
    EXPECT_EQ(run("SPECIAL>READCUSTOM|people.kgd"), 1);
    const int slot = model_header(st_)->tool_set_index;
    ASSERT_GT(slot, 0);
    const Custom_def *people = find_custom_def(custom_set(slot), "people");
    ASSERT_NE(people, nullptr);
    EXPECT_EQ(people->vars.size(), 2u);
    // A file that cannot be read leaves the model's set as it was.
    EXPECT_EQ(run("SPECIAL>READCUSTOM|missing.kgd"), 0);
    EXPECT_EQ(model_header(st_)->tool_set_index, slot);
    EXPECT_EQ(run("SPECIAL>READCUSTOM"), 1);  // no name: nothing to read
    _free_user_cntrl(slot);
    model_header(st_)->tool_set_index = 0;
}
namespace {

// The file dialog's answer: the path set here.
std::string Chosen_file;
bool choose_set_file(const File_dialog_request &, File_dialog_answer *answer) {
    answer->paths = {Chosen_file};
    return true;
}

// A run loaded by LOADRUN is listed as a run loaded from the runs list is:
// relative to the run folder when the file is inside it, else by the
// file's own name; either way it can be opened again from its file. A run
// outside the model's folder is one the user picks in the file dialog.
TEST_F(Model_commands_test, LoadRunListsTheRunByItsNameAndReopensItFromItsFile) {
    ASSERT_EQ(run_changes("loadme", ""), 1);
    const std::string other = make_temp_dir("kes_loadrun");
    ASSERT_FALSE(other.empty());
    std::filesystem::copy_file(dir_ + "/loadme.kdf", other + "/elsewhere.kdf");
    std::filesystem::create_directory(dir_ + "/sub");
    std::filesystem::copy_file(dir_ + "/loadme.kdf", dir_ + "/sub/below.kdf");
    const struct {
        std::string option, name;
    } cases[] = {
        {"loadme.kdf", "loadme"},
        {dir_ + "/loadme.kdf", "loadme"},
        {"sub/below.kdf", "sub/below"},
        {"?", "elsewhere"},
        {"\"?\"", "elsewhere"},
    };
    Model_runs &runs = *model_runs(st_);
    Dialog_hooks hooks = dialog_hooks(), saved = hooks;
    hooks.choose_file = choose_set_file;
    set_dialog_hooks(hooks);
    Chosen_file = other + "/elsewhere.kdf";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        runs.entries.clear();
        ASSERT_EQ(run("SPECIAL>LOADRUN|" + c.option), 1);
        ASSERT_EQ(runs.entries.size(), 1u);
        EXPECT_EQ(runs.entries[0].name, c.name);
        // Its file closed behind the list's back, the run opens again.
        kdf_close(runs.entries[0].handle);
        EXPECT_GE(reopen_listed_run(st_, 0), 0);
        kdf_close(runs.entries[0].handle);
    }
    set_dialog_hooks(saved);
    // The dialog made the chosen file's folder the working one; back in the
    // model's folder, the run named in the command lies outside: not loaded.
    EV.work_dir[0] = 0;
    std::filesystem::current_path(dir_);
    runs.entries.clear();
    EXPECT_EQ(run("SPECIAL>LOADRUN|" + other + "/elsewhere.kdf"), 0);
    EXPECT_TRUE(runs.entries.empty());
    runs.entries.clear();
    std::filesystem::remove_all(other);
}

// A command whose file option asks ("?") offers the files it reads or
// writes, those chosen first: a run, a model, changes, custom graphs, a
// command file or a game's decisions, each by its own filter.
std::vector<File_dialog_request> Asked;
bool note_and_cancel(const File_dialog_request &request, File_dialog_answer *) {
    Asked.push_back(request);
    return false;
}

TEST_F(Model_commands_test, AFileOptionThatAsksOffersTheFilesTheCommandTakes) {
    const struct {
        const char *command;
        std::vector<uint32_t> offered_a, offered_b;  // the filters, in order
        uint32_t first_a, first_b;                   // the one chosen first
    } cases[] = {
        {"SPECIAL>LOADRUN|?", {FILTER_RUNS}, {}, FILTER_RUNS, 0},
        {"SPECIAL>LOADMODEL|?", {FILTER_MODELS, FILTER_ALL}, {FILTER_B_PACKAGED_MODELS, FILTER_B_PACKAGED_APPS},
         FILTER_MODELS, 0},
        {"SPECIAL>READCUSTOM|?", {FILTER_CUSTOM_GRAPHS}, {}, FILTER_CUSTOM_GRAPHS, 0},
        {"SIMULATE>READCIN|?", {FILTER_CHANGES, FILTER_ALL, FILTER_GAME}, {}, FILTER_CHANGES, 0},
        {"SIMULATE>ADDCIN|?", {FILTER_CHANGES, FILTER_ALL, FILTER_GAME}, {}, FILTER_CHANGES, 0},
        {"SIMULATE>WRITECIN|?", {FILTER_CHANGES}, {}, FILTER_CHANGES, 0},
        {"SIMULATE>READRUNCHG|?", {FILTER_RUNS}, {}, FILTER_RUNS, 0},
        {"SIMULATE>BASED|?", {FILTER_RUNS}, {}, FILTER_RUNS, 0},
        {"SIMULATE>RUNNAME|?", {FILTER_RUNS}, {}, FILTER_RUNS, 0},
        {"SIMULATE>DATA|?", {FILTER_RUNS}, {}, FILTER_RUNS, 0},
        {"SIMULATE>ADDDATA|?", {FILTER_RUNS}, {}, FILTER_RUNS, 0},
        {"SIMULATE>POSTPROCESS|?", {FILTER_COMMANDS}, {}, FILTER_COMMANDS, 0},
        {"SIMULATE>PREPROCESS|?", {FILTER_COMMANDS}, {}, FILTER_COMMANDS, 0},
        // "?!" for a command with no files of its own: run files.
        {"FILE>EXISTS|?!", {FILTER_RUNS}, {}, FILTER_RUNS, 0},
    };
    Dialog_hooks hooks = dialog_hooks(), saved = hooks;
    hooks.choose_file = note_and_cancel;
    set_dialog_hooks(hooks);
    auto check = [](const File_dialog_request &r, const std::vector<uint32_t> &a, const std::vector<uint32_t> &b,
                    uint32_t first_a, uint32_t first_b) {
        std::vector<uint32_t> got_a, got_b;
        for (const File_filter &f : r.filters) {
            if (f.bit_a) got_a.push_back(f.bit_a);
            if (f.bit_b) got_b.push_back(f.bit_b);
        }
        EXPECT_EQ(got_a, a);
        EXPECT_EQ(got_b, b);
        ASSERT_GE(r.initial_filter, 1);
        ASSERT_LE(r.initial_filter, (int)r.filters.size());
        EXPECT_EQ(r.filters[(size_t)r.initial_filter - 1].bit_a, first_a);
        EXPECT_EQ(r.filters[(size_t)r.initial_filter - 1].bit_b, first_b);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        Asked.clear();
        run(c.command);
        ASSERT_EQ(Asked.size(), 1u);
        check(Asked[0], c.offered_a, c.offered_b, c.first_a, c.first_b);
    }
    // A game's decisions are written from a run into a game's changes file.
    Asked.clear();
    run("GAME>WRITEGVARS|?|?");
    ASSERT_EQ(Asked.size(), 2u);
    check(Asked[0], {FILTER_RUNS}, {}, FILTER_RUNS, 0);
    check(Asked[1], {FILTER_GAME}, {}, FILTER_GAME, 0);
    set_dialog_hooks(saved);
    current_run_setup() = Model_run_setup{};
}

// The graphs shown follow a run LOADRUN loads, as they follow a run that
// ends: the refresh comes once the run is listed.
std::vector<std::string> Listed_at_refresh;
int Refreshes = 0;
Block_slot Refreshed_model = nullptr;
void note_refresh() {
    Refreshes++;
    Listed_at_refresh = loaded_run_names(Refreshed_model);
}

TEST_F(Model_commands_test, LoadRunRefreshesTheGraphsShownWithTheRunListed) {
    ASSERT_EQ(run_changes("shown", ""), 1);
    Model_runs &runs = *model_runs(st_);
    runs.entries.clear();
    void (*saved)() = tools_runs_changed;
    tools_runs_changed = note_refresh;
    Refreshed_model = st_;
    Refreshes = 0;
    EXPECT_EQ(run("SPECIAL>LOADRUN|shown.kdf"), 1);
    EXPECT_EQ(Refreshes, 1);
    EXPECT_EQ(Listed_at_refresh, std::vector<std::string>{"shown"});
    tools_runs_changed = saved;
    for (const Run_entry &e : runs.entries) kdf_close(e.handle);
    runs.entries.clear();
}

}  // namespace
