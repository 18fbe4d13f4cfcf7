// The program runs a command script after start-up, on its command thread:
// the run named by SIMULATE>RUNNAME is simulated by MENU>RUN and its run
// file appears beside the model, while the windows stay up; a script that
// switches on KALMAN and MINMEM gets a filtered run equal to kesrun
// --kalman's and a streamed run file that reads as the held one.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <math.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/outside_folder_script.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"

namespace {

const char *const Model = Outside_folder_script::Model;

// kestro with args and its own home folder, started in folder (the test's
// when empty).
pid_t start_kestro(const std::vector<std::string> &args, const std::string &home, const std::string &folder = "") {
    std::string path = std::string(KES_BUILD_DIR) + "/kestro";
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "HOME=", 5) != 0) env_text.push_back(*e);
    env_text.push_back("HOME=" + home);
    std::vector<char *> envp;
    for (auto &e : env_text) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

void end_program(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Presses OK in the program's error boxes, as a user would; the boxes
// answered (by their windows) go into answered.
void answer_error_boxes(pid_t pid, std::set<unsigned long> *answered) {
    for (const Managed_window &w : managed_windows(pid)) {
        if (w.title != "Error" || !w.viewable) continue;
        if (answered->insert(w.id).second) screenshot("command_script_error_box", 0);
        system(("timeout 5 xdotool windowactivate --sync " + std::to_string(w.id) +
                " key --clearmodifiers Return >/dev/null 2>&1").c_str());
    }
}

// Runs kestro (in folder, when given) on the model with the script (its
// last line logs "ran" to log) until the log says so; false when it did not
// within the time. With errors, the error boxes shown on the way are
// answered and counted there.
bool run_script_in_program(const std::string &model, const std::string &script, const std::string &log,
                           const std::string &home, const char *shot, const std::string &folder = "",
                           std::set<unsigned long> *errors = nullptr) {
    const pid_t pid = start_kestro({model, "--commands", script}, home, folder);
    if (pid <= 0) return false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(30000 * Slow_build_factor));
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < limit) {
        done = std::filesystem::exists(log) && slurp(log) == "ran\n";
        if (!done && errors) answer_error_boxes(pid, errors);
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (shot) screenshot(shot, 0);
    end_program(pid);
    return done;
}

// Runs the script text in the program started in the folder beside the
// model's (as run_script_in_program, its error boxes answered and counted
// in *refusals); the changes in that folder go to *changes. False when the
// script did not reach its end.
bool run_beside(const Outside_folder_script &f, const std::string &dir, const std::string &home,
                const std::string &text, const char *shot, std::set<unsigned long> *refusals,
                std::vector<std::string> *changes) {
    const std::string log = f.app + "/app.log";
    spit(dir + "/script.txt", text);
    const auto before = folder_listing(f.outside);
    const bool done = run_script_in_program(f.app + "/m.kmf", dir + "/script.txt", log, home, shot, f.outside, refusals);
    *changes = listing_changes(before, folder_listing(f.outside));
    return done;
}

// A run file as kesdata exports it (a tab table); "" when it cannot.
std::string run_table(const std::string &run, const std::string &dir) {
    const std::string out = dir + "/run.tab";
    return run_program("kesdata", {"export", run, "--as", "tab", "-o", out}, dir) == 0 ? slurp(out) : std::string();
}

TEST(Command_window, TheProgramRunsAScriptThroughItsCommandThread) {
    take_display();
    const Scratch_folder dir_folder("kes_command_window"), home_folder("kes_command_home");
    const std::string &dir = dir_folder.path, &home = home_folder.path;
    std::ofstream(dir + "/m.kmt") << Model;
    ASSERT_EQ(run_program("kmt2kmf", {dir + "/m.kmt", dir + "/m.kmf"}, dir), 0);
    const std::string log = dir + "/app.log";
    std::ofstream(dir + "/script.txt") << "SIMULATE>SETVAL|rate=5\n"
                                          "SIMULATE>RUNNAME|x\n"
                                          "MENU>RUN\n"
                                          "LOG>MESSAGE|" << log << "|ran\n";
    const pid_t pid = start_kestro({dir + "/m.kmf", "--commands", dir + "/script.txt"}, home);
    ASSERT_GT(pid, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(30000 * Slow_build_factor));
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < limit) {
        done = std::filesystem::exists(log) && slurp(log) == "ran\n";
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The program is still up, its windows on the screen.
    const bool alive = waitpid(pid, nullptr, WNOHANG) == 0;
    const size_t windows = managed_windows(pid).size();
    screenshot("command_script_run", 0);
    end_program(pid);
    EXPECT_TRUE(done) << "the script did not reach its end";
    EXPECT_TRUE(std::filesystem::exists(dir + "/x.kdf"));
    EXPECT_TRUE(alive);
    EXPECT_GE(windows, 1u);
}

// The run modes a script switches on in the program: the filtered run
// equals kesrun --kalman on the same inputs, value for value, and the
// streamed run file (kind r) exports the same table as a held run.
TEST(Command_window, KalmanAndMinmemFromAScriptInTheProgram) {
    take_display();
    const Scratch_folder dir_folder("kes_command_modes"), home_folder("kes_command_home");
    const std::string &dir = dir_folder.path, &home = home_folder.path;
    std::ofstream(dir + "/m.kmt") << "{UTF-8}\n"
                                     "x = INTEG(a * x, 10)\n\t~\t\n\t~\t\n\t|\n\n"
                                     "a = -0.1\n\t~\t\n\t~\t\n\t|\n\n"
                                     "INITIAL TIME = 0\n\t~\t\n\t~\t\n\t|\n\n"
                                     "FINAL TIME = 10\n\t~\t\n\t~\t\n\t|\n\n"
                                     "TIME STEP = 1\n\t~\t\n\t~\t\n\t|\n\n"
                                     "SAVEPER = 1\n\t~\t\n\t~\t\n\t|\n\n";
    ASSERT_EQ(run_program("kmt2kmf", {dir + "/m.kmt", dir + "/m.kmf"}, dir), 0);
    std::string times = "Time", z = "z";
    for (int t = 0; t <= 10; t++) {
        times += "\t" + std::to_string(t);
        z += "\t" + std::to_string(10 * exp(-0.1 * t) + sin(7.0 * t));
    }
    std::ofstream(dir + "/z.tab") << times << "\n" << z << "\n";
    ASSERT_EQ(run_program("kesdata", {"convert", dir + "/z.tab", "-o", dir + "/z.kdf"}, dir), 0);
    std::ofstream(dir + "/cal.kpd") << "x | z 0.5\n";
    std::ofstream(dir + "/kalman.prm") << "x 0.2 2\n";
    const std::string log = dir + "/app.log";
    std::ofstream(dir + "/script.txt") << "SIMULATE>RUNNAME|filtered\n"
                                          "SIMULATE>DATA|" << dir << "/z.kdf\n"
                                          "SIMULATE>PAYOFF|" << dir << "/cal.kpd\n"
                                          "SIMULATE>KALMAN|1\n"
                                          "MENU>RUN\n"
                                          "SIMULATE>KALMAN|0\n"
                                          "SIMULATE>PAYOFF|\n"
                                          "SIMULATE>MINMEM|1\n"
                                          "SIMULATE>RUNNAME|streamed\n"
                                          "MENU>RUN\n"
                                          "LOG>MESSAGE|" << log << "|ran\n";
    EXPECT_TRUE(run_script_in_program(dir + "/m.kmf", dir + "/script.txt", log, home, "command_script_modes"))
        << "the script did not reach its end";

    // The same runs from the headless driver.
    ASSERT_EQ(run_program("kesrun", {dir + "/m.kmf", "--out", dir, "--run", "reference", "--data", dir + "/z.kdf",
                                     "--payoff", dir + "/cal.kpd", "--kalman", dir + "/kalman.prm"},
                          dir),
              0);
    ASSERT_EQ(run_program("kesrun", {dir + "/m.kmf", "--out", dir, "--run", "held"}, dir), 0);
    ASSERT_EQ(run_program("kesrun", {dir + "/m.kmf", "--out", dir, "--run", "plain", "--data", dir + "/z.kdf",
                                     "--payoff", dir + "/cal.kpd"},
                          dir),
              0);
    const std::string streamed = slurp(dir + "/streamed.kdf"), held = slurp(dir + "/held.kdf");
    ASSERT_GT(streamed.size(), 3u);
    EXPECT_EQ(streamed[3], 'r');
    EXPECT_EQ(held[3], 'R');
    auto table = [&](const std::string &run) {
        const std::string out = dir + "/" + run + ".tab";
        EXPECT_EQ(run_program("kesdata", {"export", dir + "/" + run + ".kdf", "--as", "tab", "-o", out}, dir), 0) << run;
        return slurp(out);
    };
    const std::string filtered_values = table("filtered");
    EXPECT_FALSE(filtered_values.empty());
    EXPECT_EQ(filtered_values, table("reference"));
    EXPECT_NE(filtered_values, table("plain"));  // the filter moved x towards the data
    EXPECT_EQ(table("streamed"), table("held"));
}

// The script that tries to reach the folder beside the model's, run by the
// program started in that folder: nothing there changes, and the last run
// takes its changes file from the model's folder.
TEST(Command_window, AScriptFromAnotherFolderKeepsToTheModelsFolder) {
    take_display();
    const Scratch_folder dir_folder("kes_command_outside"), home_folder("kes_command_home");
    const std::string &dir = dir_folder.path, &home = home_folder.path;
    Outside_folder_script f;
    ASSERT_TRUE(f.make(dir));
    std::set<unsigned long> refusals;
    std::vector<std::string> changes;
    EXPECT_TRUE(run_beside(f, dir, home, f.script(f.app + "/app.log"), "command_script_outside", &refusals, &changes))
        << "the script did not reach its end";
    EXPECT_EQ(refusals.size(), 8u);  // each name through the way out, in a box of its own
    EXPECT_EQ(changes, std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(f.app + "/stolen.txt"));
    EXPECT_TRUE(std::filesystem::exists(f.app + "/checked.kdf"));
    // The run's table: Stock at the final time 51 (rate 5, from the model's folder).
    const std::string table = run_table(f.app + "/checked.kdf", dir);
    EXPECT_NE(table.find("\t51"), std::string::npos) << table;
}

// The ways out written with '\', from the script and from the model's
// settings, run by the program started in the folder beside: each is
// refused in a box of its own, nothing there changes, and the runs take
// the model's own set-up.
TEST(Command_window, BackslashNamesKeepToTheModelsFolder) {
    take_display();
    const Scratch_folder dir_folder("kes_command_backslash"), home_folder("kes_command_home");
    const std::string &dir = dir_folder.path, &home = home_folder.path;
    Outside_folder_script f;
    ASSERT_TRUE(f.make(dir));
    ASSERT_TRUE(f.plant_for_backslashes());
    ASSERT_TRUE(f.give_backslash_settings());
    std::set<unsigned long> refusals;
    std::vector<std::string> changes;
    EXPECT_TRUE(run_beside(f, dir, home, f.backslash_script(f.app + "/app.log"), "command_script_backslash",
                           &refusals, &changes))
        << "the script did not reach its end";
    EXPECT_EQ(refusals.size(),
              (size_t)(Outside_folder_script::BackslashCommands + Outside_folder_script::BackslashSettings));
    EXPECT_EQ(changes, std::vector<std::string>{});
    for (const char *made : {"/stolen.tab", "/stolen.kdf"}) EXPECT_FALSE(std::filesystem::exists(f.app + made)) << made;
    // Both runs: Stock at the final time 21 (the model's own rate).
    for (const char *run : {"Current", "checked"}) {
        SCOPED_TRACE(run);
        const std::string table = run_table(f.app + "/" + run + ".kdf", dir);
        EXPECT_NE(table.find("\t21"), std::string::npos) << table;
        EXPECT_EQ(table.find("\t91"), std::string::npos) << table;
    }
}

// A model whose settings name files in the folder beside its own, opened
// by the program started there and simulated with F5: each name is
// refused in a box of its own, nothing in the folder beside changes, and
// the run takes the model's own set-up.
TEST(Command_window, AModelsSettingsKeepToTheModelsFolder) {
    take_display();
    const Scratch_folder dir_folder("kes_settings_outside"), home_folder("kes_command_home");
    const std::string &dir = dir_folder.path, &home = home_folder.path;
    Outside_folder_script f;
    ASSERT_TRUE(f.make(dir));
    ASSERT_TRUE(f.give_outside_settings());
    const auto before = folder_listing(f.outside);
    const std::string run = f.app + "/Current.kdf", planted = f.outside + "/planted.kdf";
    const pid_t pid = start_kestro({f.app + "/m.kmf"}, home, f.outside);
    ASSERT_GT(pid, 0);
    std::set<unsigned long> refusals;
    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + std::chrono::milliseconds((int)(30000 * Slow_build_factor));
    const auto settled = start + std::chrono::milliseconds((int)(5000 * Slow_build_factor));
    bool pressed = false, done = false;
    while (!done && std::chrono::steady_clock::now() < limit) {
        answer_error_boxes(pid, &refusals);
        done = std::filesystem::exists(run) || std::filesystem::exists(planted);
        // Once every refusal is answered (or the model has long been open
        // with no box up), Simulate (F5) in the main window.
        const std::vector<Managed_window> windows = managed_windows(pid);
        bool box = false;
        for (const Managed_window &w : windows) box = box || (w.viewable && w.title == "Error");
        const bool settled_down = refusals.size() == (size_t)Outside_folder_script::OutsideSettings ||
                                  std::chrono::steady_clock::now() > settled;
        if (!done && !pressed && !box && settled_down) {
            for (const Managed_window &w : windows) {
                if (!w.viewable || w.title.rfind("Kestro - ", 0) != 0) continue;
                screenshot("settings_outside_refused", 0);
                pressed = system(("timeout 5 xdotool windowactivate --sync " + std::to_string(w.id) +
                                  " key --clearmodifiers F5 >/dev/null 2>&1").c_str()) == 0;
            }
        }
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    screenshot("settings_outside_run", 0);
    end_program(pid);
    EXPECT_TRUE(done) << "no run";
    EXPECT_EQ(refusals.size(), (size_t)Outside_folder_script::OutsideSettings);
    EXPECT_EQ(listing_changes(before, folder_listing(f.outside)), std::vector<std::string>{});
    // Stock at the final time 21: the model's own rate, not the one of the
    // changes file beside.
    const std::string table = run_table(run, dir);
    EXPECT_NE(table.find("\t21"), std::string::npos) << table;
    EXPECT_EQ(table.find("\t91"), std::string::npos) << table;
}

}  // namespace
