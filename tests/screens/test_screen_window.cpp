// The program opened on the bundled model's screen file shows the screen
// over the model; a value typed into an edit box is read back into the
// model's constants when the Simulate button runs the model, and the run
// made has it.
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
#include "tests/support/run_series.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"

namespace {

pid_t spawn(const std::vector<std::string> &args, const std::string &home) {
    std::vector<std::string> all = args;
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
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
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

// Runs xdotool with the arguments and waits for it.
void xdotool(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = spawn(all, getenv("HOME") ? getenv("HOME") : "/tmp");
    if (pid > 0) waitpid(pid, nullptr, 0);
}

// A point of the screen window's client area given in percent of it; the
// window's menu bar (about 25 pixels) lies above the area the screen uses.
void click_at(const Managed_window &w, double x_percent, double y_percent) {
    const int menu = 25;
    const int x = w.x + (int)(w.width * x_percent / 100), y = w.y + menu + (int)((w.height - menu) * y_percent / 100);
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

template <typename F>
bool wait_for(F condition, int ms) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(ms * Slow_build_factor));
    while (std::chrono::steady_clock::now() < limit) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

TEST(Screen_window, ATypedValueReachesTheRunTheButtonMakes) {
    take_display();
    ASSERT_TRUE(ensure_window_manager());
    const std::string dir = make_temp_dir("kes_screen_window"), home = make_temp_dir("kes_screen_home");
    const std::string models = std::string(KES_TEST_DATA) + "/../../models";
    ASSERT_EQ(run_program("kmt2kmf", {models + "/kesread.kmt", dir + "/kesread.kmf"}, dir), 0);
    std::filesystem::copy_file(models + "/kesread.kcd", dir + "/kesread.kcd");
    const pid_t pid = spawn({std::string(KES_BUILD_DIR) + "/kestro", dir + "/kesread.kcd"}, home);
    ASSERT_GT(pid, 0);
    Managed_window screen;
    const bool shown = wait_for(
        [&] {
            for (const Managed_window &w : managed_windows(pid))
                if (w.title == "Kestro Application Environment" && w.viewable) {
                    screen = w;
                    return true;
                }
            return false;
        },
        20000);
    ASSERT_TRUE(shown) << "the screen window did not come up";
    // The model's controls are made once it is read: give the screen its paint.
    std::this_thread::sleep_for(std::chrono::milliseconds((int)(1500 * Slow_build_factor)));
    screenshot("screen_window_shown", 0);

    // The birth rate typed over, then the Simulate button.
    click_at(screen, 65, 22);
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "0.08"});
    click_at(screen, 55, 13.5);
    const std::string run = dir + "/screen.kdf";
    EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(run) && !run_series(run, "Population").empty(); },
                         30000));
    std::this_thread::sleep_for(std::chrono::milliseconds((int)(1000 * Slow_build_factor)));
    screenshot("screen_window_after_run", 0);
    end_program(pid);

    const std::vector<float> rate = run_series(run, "birth rate");
    ASSERT_FALSE(rate.empty());
    EXPECT_FLOAT_EQ(rate[0], 0.08f);
    stop_started_window_manager();
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(home);
}

}  // namespace
