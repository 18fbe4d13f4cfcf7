// Test support for the whole program on the display: the program (start-up,
// main loop, quitting) runs in a child process with the real application
// hooks; a scenario step runs there every 10 ms on the UI thread, drives the
// program as a user would and fills a report that the parent reads once
// the program has ended.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "screens/command_script.h"
#include "screens/command_thread.h"
#include "screens/screen_window.h"
#include "shell/main_window.h"
#include "tests/support/file_helpers.h"

struct Program_report {
    int phase = 0;           // how far the scenario came
    int values[64] = {};     // the scenario's findings
    char text[1024] = {};
};

// Called every 10 ms on the child's UI thread with the milliseconds since
// the program was started.
typedef void (*Scenario_step)(Program_report *report, int elapsed_ms);
// Called in the child once the program's main loop has ended.
typedef void (*Scenario_end)(Program_report *report);

struct Program_run {
    std::string command_line;
    std::string home;  // HOME of the child (settings, log)
    Scenario_step step = nullptr;
    Scenario_end end = nullptr;
    std::vector<std::pair<std::string, std::string>> environment;
    int timeout_ms = 30000;
    // As kestro runs: the command language and the screens installed, the
    // current model's diagram opened at idle time, and this command script
    // (when named) run once the model is read.
    bool as_kestro = false;
    std::string commands;
    // Called in the child before the program starts (nothing when null).
    void (*before_start)() = nullptr;
};

namespace program_child {

inline Program_report Report;
inline Scenario_step Step;
inline timespec Started;
inline int (*Start)(intptr_t, int, const char *);

inline int elapsed_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int)((now.tv_sec - Started.tv_sec) * 1000 + (now.tv_nsec - Started.tv_nsec) / 1000000);
}

inline void tick(HWND, UINT, WPARAM, LPARAM) {
    static bool inside = false;
    if (inside) return;  // a step that waits must not be re-entered
    inside = true;
    Step(&Report, elapsed_ms());
    inside = false;
}

inline void (*Shell_idle)() = nullptr;
inline void kestro_idle() {
    if (Shell_idle) Shell_idle();
    follow_model_under_screen();
    start_pending_command_script();
}

inline int start(intptr_t instance, int zero, const char *command_line) {
    int r = Start(instance, zero, command_line);
    if (r > 0) KestroSetTimer(nullptr, 0, 10, tick);
    return r;
}

}  // namespace program_child

// Runs the program; false when it did not end within the time-out (it is
// killed then). *report holds what the scenario found, *status the exit
// status.
inline bool run_program_scenario(const Program_run &run, Program_report *report, int *status) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    clock_gettime(CLOCK_MONOTONIC, &program_child::Started);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("HOME", run.home.c_str(), 1);
        setenv("XDG_STATE_HOME", (run.home + "/state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (run.home + "/config").c_str(), 1);
        for (const auto &[name, value] : run.environment) setenv(name.c_str(), value.c_str(), 1);
        if (run.as_kestro) {
            install_command_language();
            install_custom_screens();
            if (!run.commands.empty()) set_pending_command_script(run.commands);
        }
        if (run.before_start) run.before_start();
        Kestro_app_hooks hooks = kestro_app_hooks(run.command_line.c_str());
        if (run.as_kestro) {
            program_child::Shell_idle = hooks.maintain;
            hooks.maintain = program_child::kestro_idle;
        }
        program_child::Start = hooks.win_main;
        program_child::Step = run.step;
        hooks.win_main = program_child::start;
        kestro_set_app_hooks(&hooks);
        static char name[] = "kestro";
        static char *argv[] = {name, nullptr};
        int code = kestro_app_main(1, argv);
        if (run.end) run.end(&program_child::Report);
        ssize_t written = write(fds[1], &program_child::Report, sizeof program_child::Report);
        (void)written;
        _exit(code);
    }
    close(fds[1]);
    bool ended = false;
    for (int waited = 0; waited < run.timeout_ms && !ended; waited += 20) {
        if (waitpid(pid, status, WNOHANG) == pid)
            ended = true;
        else
            usleep(20000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, status, 0);
    }
    pollfd p{fds[0], POLLIN, 0};
    *report = Program_report{};
    if (poll(&p, 1, 100) == 1) {
        ssize_t got = read(fds[0], report, sizeof *report);
        if (got != (ssize_t)sizeof *report) *report = Program_report{};
    }
    close(fds[0]);
    return ended;
}

// A scenario step for a whole scenario run at once: the first time ready()
// holds, scenario runs (its waits pumping the program's events) and quit()
// ends the program; phase 1 while it runs, 2 when it ended without setting
// another. A program not ready after limit_ms is ended with phase 9.
inline void scenario_once_ready(Program_report *r, int ms, bool (*ready)(), void (*scenario)(Program_report *),
                                void (*quit)(), int limit_ms) {
    if (r->phase == 0 && ready()) {
        r->phase = 1;
        scenario(r);
        if (r->phase == 1) r->phase = 2;
        quit();
    } else if (r->phase == 0 && ms > limit_ms) {
        snprintf(r->text, sizeof r->text, "the program was not ready");
        r->phase = 9;
        quit();
    }
}

// Runs the program as kestro runs it on the model (its path the command
// line) with home as its home, the scenario stepping; expects it to end by
// itself with status 0 within timeout_ms. The scenario's report.
inline Program_report kestro_scenario_on(const std::string &model, const std::string &home, Scenario_step step,
                                         int timeout_ms,
                                         const std::vector<std::pair<std::string, std::string>> &environment = {}) {
    Program_run run;
    run.command_line = "\"" + model + "\"";
    run.home = home;
    run.step = step;
    run.as_kestro = true;
    run.timeout_ms = timeout_ms;
    run.environment = environment;
    Program_report report;
    int status = -1;
    EXPECT_TRUE(run_program_scenario(run, &report, &status)) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return report;
}
