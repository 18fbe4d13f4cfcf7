// Two programs running at once for one user, on one display: the second
// start leaves the first program's log alone, each program writes and its
// console shows a log of its own. Each program runs in a child process
// (see program_on_display.h).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dialogs/common/dialog_hooks.h"
#include "runtime/errors.h"
#include "shell/console.h"
#include "shell/log_file.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "tests/shell/program_on_display.h"
#include "tests/support/bare_app.h"
#include "tests/support/display_lock.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"

namespace {

std::string Home, Model;
const int WAIT_MS = (int)(60000 * Slow_build_factor);

std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ready() { return main_window() && KestroIsWindowVisible(main_window()) && wait_for_model_reads(0) && !current_model_path().empty(); }
bool exists(const char *name) { return access((Home + "/" + name).c_str(), F_OK) == 0; }
void mark(const char *name) { std::ofstream(Home + "/" + name) << "1"; }
int answer_ok(const char *, const char *, unsigned) { return IDOK; }

// Information boxes are answered at once: what matters is their line in
// the log.
void answer_boxes() {
    Dialog_hooks hooks = dialog_hooks();
    hooks.message_box = answer_ok;
    set_dialog_hooks(hooks);
}

void copy_out(Program_report *r, const std::string &text) {
    snprintf(r->text, sizeof r->text, "%s", text.c_str());
}

Stillness Console_still;

// The first program: a message before the second starts and one after,
// then its console.
void first_program(Program_report *r, int ms) {
    if (ms > WAIT_MS && r->phase < 4) {
        r->phase = 9;
        shell_quit();
        return;
    }
    if (r->phase == 0 && ready()) {
        answer_boxes();
        v_error(6, "%s", "written by the first program before the second started");
        mark("first-ready");
        r->phase = 1;
    } else if (r->phase == 1 && exists("second-ready")) {
        v_error(6, "%s", "written by the first program after the second started");
        r->phase = 2;
    } else if (r->phase == 2 && exists("second-gone")) {
        // Its window no longer covers the first program's.
        open_console(1, 10, 10, 700, 300);
        r->phase = 3;
    } else if (r->phase == 3 && console_window() && KestroIsWindowVisible(console_window()) &&
               Console_still.still_for(console_window(), ms, 500)) {
        screenshot("two-programs-first-console", 0);
        copy_out(r, console_text());
        r->phase = 4;
        shell_quit();
    }
}

// The second program: started once the first has written; it writes while
// the first one runs, then ends.
void second_program(Program_report *r, int ms) {
    if (ms > WAIT_MS && r->phase < 1) {
        r->phase = 9;
        shell_quit();
        return;
    }
    if (r->phase == 0 && ready()) {
        answer_boxes();
        v_error(6, "%s", "written by the second program");
        copy_out(r, log_file_in_use());
        mark("second-ready");
        r->phase = 1;
        shell_quit();
    }
}
void second_gone(Program_report *) { mark("second-gone"); }

Program_run program(Scenario_step step) {
    Program_run run;
    run.command_line = "\"" + Model + "\"";
    run.home = Home;
    run.step = step;
    run.timeout_ms = WAIT_MS + 30000;
    return run;
}

bool wait_for(const char *name, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        if (exists(name)) return true;
        usleep(20000);
    }
    return false;
}

TEST(Programs_at_once, EachKeepsItsOwnLogAndTheSecondStartLeavesTheFirstOnesAlone) {
    take_display();
    const Scratch_folder home("kes_two_programs");
    Home = home.path;
    ASSERT_FALSE(Home.empty());
    Model = Home + "/kesread.kmf";
    std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", Model);

    // The first program runs in a process of its own, which tells how it
    // went by its exit status: the phase it reached.
    pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        Program_report report;
        int status = 0;
        const bool ended = run_program_scenario(program(first_program), &report, &status);
        std::ofstream(Home + "/first-console") << report.text;
        _exit(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? report.phase : 100);
    }
    ASSERT_TRUE(wait_for("first-ready", WAIT_MS));
    Program_report second;
    int status = 0;
    Program_run second_run = program(second_program);
    second_run.end = second_gone;
    EXPECT_TRUE(run_program_scenario(second_run, &second, &status));
    EXPECT_EQ(second.phase, 1);
    int first_status = 0;
    ASSERT_EQ(waitpid(first, &first_status, 0), first);
    ASSERT_TRUE(WIFEXITED(first_status));
    EXPECT_EQ(WEXITSTATUS(first_status), 4);

    const std::string first_log = Home + "/state/kestro/kesread.err", second_log = Home + "/state/kestro/kesread-2.err";
    EXPECT_EQ(std::string(second.text), second_log);
    const std::string first_text = read_text(first_log), second_text = read_text(second_log);
    EXPECT_NE(first_text.find("before the second started"), std::string::npos) << first_text;
    EXPECT_NE(first_text.find("after the second started"), std::string::npos) << first_text;
    EXPECT_EQ(first_text.find("second program"), std::string::npos) << first_text;
    EXPECT_NE(second_text.find("written by the second program"), std::string::npos) << second_text;
    EXPECT_EQ(second_text.find("first program"), std::string::npos) << second_text;
    // The first program's console shows its own history.
    const std::string console = read_text(Home + "/first-console");
    EXPECT_NE(console.find("before the second started"), std::string::npos) << console;
    EXPECT_EQ(console.find("second program"), std::string::npos) << console;
}

}  // namespace
