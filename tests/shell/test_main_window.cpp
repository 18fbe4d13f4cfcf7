// The program as a user starts it: each case runs the whole application
// (start-up, main loop, quitting) in a child process on the display; the
// child reports what the main window showed and the case checks that and
// the exit status.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/errors.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"

namespace {

struct Report {
    int found = 0;       // the main window was seen with the expected title
    int ms = -1;         // from the start of the program until then
    int model_loaded = 0;
    char class_name[64] = {};
    char title[512] = {};
};

enum Quit_by { QUIT_BY_MENU, QUIT_BY_CLOSE_BOX };

// The child's side: what it waits for and how it quits.
struct Watch {
    int pipe_fd = -1;
    bool expect_model = false;
    Quit_by quit_by = QUIT_BY_MENU;
    timespec started{};
    bool reported = false;
    int (*start)(intptr_t, int, const char *) = nullptr;
} W;

int elapsed_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int)((now.tv_sec - W.started.tv_sec) * 1000 + (now.tv_nsec - W.started.tv_nsec) / 1000000);
}

void report_and_quit(const Report &r) {
    W.reported = true;
    ssize_t written = write(W.pipe_fd, &r, sizeof r);
    (void)written;
    HWND main = main_window();
    if (W.quit_by == QUIT_BY_MENU)
        KestroPostMessage(main, WM_COMMAND, 526, 0);
    else
        KestroSendMessage(main, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void watch_timer(HWND, UINT, WPARAM, LPARAM) {
    if (W.reported) return;
    Report r;
    HWND main = main_window();
    if (main && KestroIsWindowVisible(main)) {
        get_class_name(main, r.class_name, sizeof r.class_name);
        get_window_text(main, r.title, sizeof r.title);
        r.model_loaded = current_model_path().empty() ? 0 : 1;
        std::string expected = W.expect_model ? current_model_path() : std::string(fsid2str(2231));
        if (r.model_loaded == (W.expect_model ? 1 : 0) && strstr(r.title, expected.c_str())) {
            r.found = 1;
            r.ms = elapsed_ms();
            report_and_quit(r);
            return;
        }
    }
    if (elapsed_ms() > 10000 && main) report_and_quit(r);
}

int watching_start(intptr_t instance, int zero, const char *command_line) {
    int r = W.start(instance, zero, command_line);
    if (r > 0) KestroSetTimer(nullptr, 0, 10, watch_timer);
    return r;
}

[[noreturn]] void run_child(const std::string &command_line, const std::string &home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    Kestro_app_hooks hooks = kestro_app_hooks(command_line.c_str());
    W.start = hooks.win_main;
    hooks.win_main = watching_start;
    kestro_set_app_hooks(&hooks);
    static char name[] = "kestro";
    static char *argv[] = {name, nullptr};
    _exit(kestro_app_main(1, argv));
}

// Runs the program with command_line; false when it did not end in time.
bool run_program_on_display(const std::string &command_line, bool expect_model, Quit_by quit_by, Report *report,
                            int *status) {
    std::string home = make_temp_dir("kestro-main-window");
    int fds[2];
    if (pipe(fds) != 0) return false;
    W.pipe_fd = fds[1];
    W.expect_model = expect_model;
    W.quit_by = quit_by;
    clock_gettime(CLOCK_MONOTONIC, &W.started);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        run_child(command_line, home);
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 20000) == 1) {
        ssize_t got = read(fds[0], report, sizeof *report);
        if (got != (ssize_t)sizeof *report) *report = Report{};
    }
    close(fds[0]);
    bool ended = false;
    for (int waited = 0; waited < 20000 && !ended; waited += 20) {
        if (waitpid(pid, status, WNOHANG) == pid)
            ended = true;
        else
            usleep(20000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, status, 0);
    }
    std::string remove = "rm -rf '" + home + "'";
    EXPECT_EQ(system(remove.c_str()), 0);
    return ended;
}

TEST(MainWindow, StartsOnAModelOrEmptyShowsTheWindowNamingItAndQuitsWithStatusZero) {
    take_display();
    const std::string model = std::string(KES_BUILD_DIR) + "/kesread.kmf";
    ASSERT_EQ(access(model.c_str(), R_OK), 0);
    const struct {
        std::string command_line;
        bool expect_model;
        Quit_by quit_by;
        const char *title_part;  // null: the child's check (text 2231) is enough
    } cases[] = {
        {"\"" + model + "\"", true, QUIT_BY_MENU, "kesread.kmf"},
        {"-N", false, QUIT_BY_CLOSE_BOX, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command_line);
        Report report;
        int status = -1;
        ASSERT_TRUE(run_program_on_display(c.command_line, c.expect_model, c.quit_by, &report, &status));
        EXPECT_EQ(report.found, 1) << "title: " << report.title;
        RecordProperty(c.expect_model ? "ms_to_main_window_with_model" : "ms_to_main_window_empty", report.ms);
        EXPECT_STREQ(report.class_name, "Kestro_workbench");
        EXPECT_GE(report.ms, 0);
        EXPECT_LT(report.ms, 2000);
        if (c.title_part) {
            EXPECT_NE(strstr(report.title, c.title_part), nullptr) << report.title;
        }
        EXPECT_EQ(report.model_loaded, c.expect_model ? 1 : 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(MainWindow, TheProgramsArgumentsBecomeItsCommandLine) {
    const struct {
        std::vector<std::string> args;
        std::string command_line;
    } cases[] = {
        {{"kestro"}, ""},
        {{"kestro", "-N"}, "-N"},
        {{"kestro", "/a b/model.kmf"}, "\"/a b/model.kmf\""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        EXPECT_EQ(command_line_of((int)args.size(), argv.data()), c.command_line);
    }
}

}  // namespace
