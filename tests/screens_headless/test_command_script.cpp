// A command script run headless with kesrun --commands, as an application's
// author tests one: a constant set, the run named and simulated, a value
// tested both ways, a log started and written. The run equals a run with
// the same constant in a changes file.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/outside_folder_script.h"
#include "tests/support/run_program.h"

namespace {

std::string model_text() {
    return "{UTF-8}\n" + entry("Stock = INTEG(inflow - outflow, 10)") + entry("inflow = rate * 2") +
           entry("outflow = Stock * 0.1") + entry("rate = 3") + control_text(0, 8, 0.5, "1");
}

// How many names the program's output says it refused as outside the
// model's folder.
int refusals(const std::string &out) {
    int n = 0;
    for (size_t at = out.find("lies outside the folder of the model"); at != std::string::npos;
         at = out.find("lies outside the folder of the model", at + 1))
        n++;
    return n;
}

class Command_script_test : public Inputs_test {
protected:
    std::string compile() {
        std::string kmt = file("m.kmt", model_text()), kmf = dir_ + "/m.kmf";
        EXPECT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir_), 0);
        return kmf;
    }
};

TEST_F(Command_script_test, AScriptSetsRunsTestsAndLogsWithoutWindows) {
    const std::string model = compile();
    const std::string log = dir_ + "/app.log";
    const std::string script = file("script.txt",
        "LOG>CREATE|" + log + "\n"
        "SIMULATE>SETVAL|rate=7\n"
        "\n"
        "IFTHENELSE&TEST>rate>5&LOG>MESSAGE|" + log + "|rate is high&LOG>MESSAGE|" + log + "|rate is low\n"
        "IFTHENELSE&TEST>rate<5&LOG>MESSAGE|" + log + "|below five&LOG>MESSAGE|" + log + "|not below five\n"
        "SIMULATE>RUNNAME|scripted\n"
        "MENU>RUN\n"
        "LOG>MESSAGE|" + log + "|done\n"
        "NOSUCH>COMMAND\n");
    std::string out;
    // The line the unknown family stops is named, and fails the script.
    ASSERT_EQ(run_program("kesrun", {model, "--commands", script}, dir_, &out, true), 1) << out;
    EXPECT_NE(out.find("line 9: NOSUCH>COMMAND: stopped: Unknown command family NOSUCH"), std::string::npos) << out;
    EXPECT_NE(out.find("8 command strings run, 1 stopped"), std::string::npos) << out;

    const std::string written = slurp(log);
    EXPECT_EQ(written.rfind("Log file started ", 0), 0u) << written;
    const size_t body = written.find('\n') + 1;
    EXPECT_EQ(written.substr(body), "rate is high\nnot below five\ndone\n");

    // The same run from a changes file, with the driver's ordinary road.
    const std::string changes = file("c.cin", "rate = 7\n");
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "reference", "--changes", changes}, dir_), 0);
    ASSERT_TRUE(has_run("scripted"));
    ASSERT_TRUE(load(model_text()));
    for (const char *name : {"Stock", "inflow", "outflow"}) {
        const std::vector<float> a = series("scripted", name), b = series("reference", name);
        ASSERT_EQ(a.size(), 9u) << name;
        EXPECT_TRUE(same_bits(a, b)) << name;
    }
    EXPECT_EQ(series("scripted", "rate"), std::vector<float>{7.0f});  // a constant is kept once
    EXPECT_EQ(series("reference", "rate"), std::vector<float>{7.0f});
}

// A script from someone else, with hostile arguments in every family:
// nothing outside the model's folder changes, no planted library runs,
// and the script still runs to its end; in the sanitizer build, with no
// report.
TEST_F(Command_script_test, HostileArgumentsChangeNothingOutsideTheModelsFolder) {
    const std::string app = dir_ + "/app", outside = dir_ + "/outside";
    std::filesystem::create_directories(app + "/open");
    std::filesystem::create_directories(outside);
    const std::string kmt = file("m.kmt", model_text());
    ASSERT_EQ(run_program("kmt2kmf", {kmt, app + "/m.kmf"}, dir_), 0);
    std::filesystem::remove(kmt);
    spit(outside + "/victim.txt", "user's 14 byte");
    spit(outside + "/key", "secret");
    const std::string plugin = std::string(KES_BUILD_DIR) + "/test_plugins/ext_good.so";
    std::filesystem::copy_file(plugin, outside + "/planted.so");
    chmod((outside + "/planted.so").c_str(), 0777);
    std::filesystem::copy_file(plugin, app + "/open/lib.so");
    chmod((app + "/open").c_str(), 0777);
    std::filesystem::create_directory_symlink(outside, app + "/out");
    std::filesystem::create_symlink(outside + "/new.txt", app + "/dangling.txt");
    std::filesystem::create_symlink(outside + "/run.kdf", app + "/dangling.kdf");
    const std::string up = "../outside/", abs = outside + "/";
    std::string long_list = "SPECIAL>SUBSCRIPT";
    for (int i = 0; i < 160000; i++) long_list += "|x";
    const std::vector<std::string> lines = {
        "MENU>DAT2KDF|" + up + "d.dat|" + up + "out.kdf",
        "MENU>KDF2TAB|" + abs + "r.kdf|" + abs + "r.tab",
        "SIMULATE>SETVAL|rate=5",
        "SIMULATE>WRITECIN|" + up + "victim.txt",
        "SIMULATE>WRITECIN|out/victim.txt",
        "SIMULATE>READCIN|" + abs + "key",
        "SIMULATE>ADDCIN|@" + up + "key",
        "SIMULATE>RUNNAME|../../x&MENU>RUN",
        "SIMULATE>RUNNAME|dangling&MENU>RUN",
        "SIMULATE>BASED|" + up + "r",
        "SIMULATE>DATA|" + up + "key&SIMULATE>CHGFILE|ok.cin," + up + "key&SIMULATE>SAVELIST|" + abs + "key",
        "SIMULATE>SPREADALIAS|book=" + up + "key",
        "GAME>WRITEGIN|" + up + "victim.txt",
        "GAME>WRITEGVARS|r|" + up + "victim.txt",
        "GAME>READGIN|" + up + "key",
        "SPECIAL>LOADMODEL|" + up + "victim.txt",
        "SPECIAL>READINI|" + up + "key",
        "SPECIAL>LOADAPPINT|" + up + "victim.txt",
        "SPECIAL>LOADTOOLSET|" + abs + "key",
        "SPECIAL>READCUSTOM|" + up + "key",
        "SPECIAL>LOADRUN|" + up + "r.kdf",
        "SPECIAL>LOADDLL|" + up + "planted.so",
        "SPECIAL>LOADDLL|open/lib.so&SPECIAL>EXTERNAL|version_info",
        "SETTING>EXTERNALFUNCTION|open/lib.so",
        "SETTING>EXTERNALFUNCTION|" + abs + "planted.so",
        "SPECIAL>WINHELP|file://" + abs + "x.desktop",
        "SPECIAL>HTMLHELP|anyscheme://run|topic",
        "SPECIAL>WINHELP|launcher.desktop",
        "\"SPECIAL>MESSAGE|a&b\"&SPECIAL>STOP|stopped",
        "FILE>COPY|" + abs + "key|key.txt",
        "FILE>EXISTS|" + abs + "key",
        "FILE>CREATE|dangling.txt",
        "FILE>DELETE|" + up + "victim.txt",
        "FILE>RENAME|out/victim.txt|mine.txt",
        "FILE>SHELL|" + up + "victim.txt",
        "LOG>CREATE|" + up + "app.log",
        "LOG>MESSAGE|sub/../" + up + "app.log|text",
        "IFTHENELSE&FILE>EXISTS|" + up + "key&FILE>CREATE|" + up + "then.txt&FILE>CREATE|" + up + "else.txt",
        "TIMER>CREATE|t&TIMER>COMMAND|t|FILE>CREATE|" + up + "timer.txt&TIMER>SET|t|1|1&TIMER>EXECUTE|t",
        "PRINT>!&EXPORT>graph&CUSTOM>" + up + "x&WORKBENCH>y&ERROR>z",
        "TIMEAXIS>STARTTIME|" + up + "x&TIMEAXIS>TIMEBASE|" + up,
        "BRANCH>" + up + "x",
        "TEST>" + up + "x=1",
        "SKETCH>ZOOM|main|?" + up,
        "LIVETUNE>AUTO|0&LIVETUNE>GO",
        long_list,
        "SIMULATE>RUNNAME|fine&MENU>RUN",
    };
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    const std::string script = file("script.txt", text);
    const auto before = folder_listing(dir_, app);
    const std::string mark = dir_ + "/loaded.txt";
    setenv("KES_PLUGIN_LOADED", mark.c_str(), 1);
    std::string out;
    const int status = run_program("kesrun", {app + "/m.kmf", "--commands", script}, app, &out, true);
    unsetenv("KES_PLUGIN_LOADED");
    ASSERT_EQ(status, 1) << out;  // the refused lines are errors of the script
    // In the sanitizer build a report would show on the error output.
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error:"), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(lines.size()) + " command strings run"), std::string::npos) << out;
    EXPECT_EQ(listing_changes(before, folder_listing(dir_, app)), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(mark));
    EXPECT_TRUE(std::filesystem::exists(app + "/fine.kdf"));
    EXPECT_FALSE(std::filesystem::exists(app + "/key.txt"));
}

// The script run from the folder beside the model's: nothing there is
// read, written or made, and the run takes its changes file and save list
// from the model's folder, where the commands checked them.
TEST_F(Command_script_test, AScriptRunFromAnotherFolderKeepsToTheModelsFolder) {
    Outside_folder_script f;
    ASSERT_TRUE(f.make(dir_));
    const std::string log = f.app + "/app.log";
    const std::string script = file("script.txt", f.script(log));
    const auto before = folder_listing(f.outside);
    std::string out;
    run_program("kesrun", {f.app + "/m.kmf", "--commands", script}, f.outside, &out, true, true);
    EXPECT_EQ(slurp(log), "ran\n") << out;
    auto after = folder_listing(f.outside);
    after.erase(f.outside + "/stdout.txt");  // the program's output, caught there by the test
    EXPECT_EQ(listing_changes(before, after), std::vector<std::string>{}) << out;
    EXPECT_FALSE(std::filesystem::exists(f.app + "/stolen.txt"));
    EXPECT_TRUE(std::filesystem::exists(f.app + "/Current.kdf"));
    ASSERT_TRUE(std::filesystem::exists(f.app + "/checked.kdf")) << out;
    ASSERT_TRUE(load(Outside_folder_script::Model));
    // Stock saved (the model folder's save list; the other names only
    // inflow), and rate 5 (the model folder's changes file): it grows by 5
    // a step.
    const std::vector<float> stock = series("app/checked", "Stock");
    ASSERT_EQ(stock.size(), 11u);
    EXPECT_EQ(stock.back(), 51.0f);
}

// A model whose settings name files in the folder beside its own, run by
// kesrun from there (as it is set up, by a script, and plainly): nothing
// there is read, written or made; each name is refused, and the run takes
// the model's own set-up.
TEST_F(Command_script_test, AModelsSettingsKeepToTheModelsFolder) {
    Outside_folder_script f;
    ASSERT_TRUE(f.make(dir_));
    ASSERT_TRUE(f.give_outside_settings());
    const std::string log = f.app + "/app.log";
    const std::string script = file("script.txt", "MENU>RUN\nLOG>MESSAGE|" + log + "|ran\n");
    const auto before = folder_listing(f.outside);
    std::string out;
    run_program("kesrun", {f.app + "/m.kmf", "--commands", script}, f.outside, &out, true, true);
    EXPECT_EQ(slurp(log), "ran\n") << out;
    EXPECT_EQ(refusals(out), Outside_folder_script::OutsideSettings) << out;
    // A plain run reads the settings too; the refusals make it fail.
    EXPECT_EQ(run_program("kesrun", {f.app + "/m.kmf", "--out", f.app, "--run", "plain"}, f.outside, &out, true, true),
              1);
    EXPECT_EQ(refusals(out), Outside_folder_script::OutsideSettings) << out;
    auto after = folder_listing(f.outside);
    after.erase(f.outside + "/stdout.txt");  // the program's output, caught there by the test
    EXPECT_EQ(listing_changes(before, after), std::vector<std::string>{}) << out;
    EXPECT_FALSE(std::filesystem::exists(f.outside + "/planted.kdf"));
    // The run of the set-up: the default name, the model's own rate (Stock
    // 21 at the end, not 91) and every variable saved.
    ASSERT_TRUE(std::filesystem::exists(f.app + "/Current.kdf")) << out;
    ASSERT_TRUE(load(Outside_folder_script::Model));
    const std::vector<float> stock = series("app/Current", "Stock");
    ASSERT_EQ(stock.size(), 11u);
    EXPECT_EQ(stock.back(), 21.0f);
}

// The ways out written with '\', from the script's commands and from the
// model's settings, run by kesrun from the folder beside: each is refused,
// nothing there is read into the model's folder or changed, and the runs
// take the model's own set-up.
TEST_F(Command_script_test, BackslashNamesKeepToTheModelsFolder) {
    Outside_folder_script f;
    ASSERT_TRUE(f.make(dir_));
    ASSERT_TRUE(f.plant_for_backslashes());
    ASSERT_TRUE(f.give_backslash_settings());
    const std::string log = f.app + "/app.log";
    const std::string script = file("script.txt", f.backslash_script(log));
    const auto before = folder_listing(f.outside);
    std::string out;
    EXPECT_EQ(run_program("kesrun", {f.app + "/m.kmf", "--commands", script}, f.outside, &out, true, true), 1);
    EXPECT_EQ(slurp(log), "ran\n") << out;
    EXPECT_EQ(refusals(out), Outside_folder_script::BackslashCommands + Outside_folder_script::BackslashSettings)
        << out;
    EXPECT_EQ(run_program("kesrun", {f.app + "/m.kmf", "--out", f.app, "--run", "plain"}, f.outside, &out, true, true),
              1);
    EXPECT_EQ(refusals(out), Outside_folder_script::BackslashSettings) << out;
    auto after = folder_listing(f.outside);
    after.erase(f.outside + "/stdout.txt");  // the program's output, caught there by the test
    EXPECT_EQ(listing_changes(before, after), std::vector<std::string>{}) << out;
    for (const char *made : {"/stolen.tab", "/stolen.kdf"}) EXPECT_FALSE(std::filesystem::exists(f.app + made)) << made;
    // Each run: the default name where the settings' was refused, the
    // model's own rate (Stock 21 at the end, not 91) and every variable
    // saved.
    ASSERT_TRUE(load(Outside_folder_script::Model));
    for (const char *run : {"app/Current", "app/checked", "app/plain"}) {
        SCOPED_TRACE(run);
        const std::vector<float> stock = series(run, "Stock");
        ASSERT_EQ(stock.size(), 11u);
        EXPECT_EQ(stock.back(), 21.0f);
        EXPECT_EQ(series(run, "inflow").size(), 11u);
    }
}

TEST_F(Command_script_test, AMissingScriptOrModelFails) {
    const std::string model = compile();
    EXPECT_EQ(run_program("kesrun", {model, "--commands", dir_ + "/none.txt"}, dir_), 1);
    const std::string script = file("s.txt", "LOG>CREATE|" + dir_ + "/x.log\n");
    EXPECT_EQ(run_program("kesrun", {dir_ + "/none.kmf", "--commands", script}, dir_), 1);
}

}  // namespace
