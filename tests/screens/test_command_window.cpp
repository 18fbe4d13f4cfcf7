// The program runs a command script after start-up, on its command thread:
// the run named by SIMULATE>RUNNAME is simulated by MENU>RUN and its run
// file appears beside the model, while the windows stay up.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"

namespace {

const char Model[] =
    "{UTF-8}\n"
    "Stock = INTEG(inflow, 1)\n\t~\t\n\t~\t\n\t|\n\n"
    "inflow = rate\n\t~\t\n\t~\t\n\t|\n\n"
    "rate = 2\n\t~\t\n\t~\t\n\t|\n\n"
    "INITIAL TIME = 0\n\t~\t\n\t~\t\n\t|\n\n"
    "FINAL TIME = 10\n\t~\t\n\t~\t\n\t|\n\n"
    "TIME STEP = 1\n\t~\t\n\t~\t\n\t|\n\n"
    "SAVEPER = 1\n\t~\t\n\t~\t\n\t|\n\n";

pid_t start_kestro(const std::vector<std::string> &args, const std::string &home) {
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
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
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

TEST(Command_window, TheProgramRunsAScriptThroughItsCommandThread) {
    take_display();
    const std::string dir = make_temp_dir("kes_command_window"), home = make_temp_dir("kes_command_home");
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
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(home);
}

}  // namespace
