// The program as a user starts it: each case runs the whole application
// (start-up, main loop, quitting) in a child process on the display; the
// child reports what the main window showed and the case checks that and
// the exit status.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/resource_format.h"
#include "tests/shell/program_on_display.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"

namespace {

// Checks start-up, quitting, failure to start and argument handling. For a normal start, the test
// sets Expect_model and Quit, then hands watch_main_window to run_program_scenario; that step
// fills a Program_report, asks the program to quit, and the test reads the report and the exit
// status. The language-file test instead spawns a copied program itself, finds its box through the
// window manager and reaps the process. The argument tests call program_arguments and
// command_line_of directly, with no child process.
enum Quit_by { QUIT_BY_MENU, QUIT_BY_CLOSE_BOX };
// Indexes into the report's values, shared by the step that writes them and the test that reads
// them.
enum { FOUND, MS, MODEL_LOADED };

// What the child waits for and how it quits.
bool Expect_model;
Quit_by Quit;

// A polling step: it returns without effect until the window is as expected or time has run out,
// then records the result and asks the program to quit, even after a failure.
void watch_main_window(Program_report *r, int ms) {
    if (r->phase != 0) return;
    HWND main = main_window();
    bool found = false;
    if (main && KestroIsWindowVisible(main)) {
        get_window_text(main, r->text, sizeof r->text);
        r->values[MODEL_LOADED] = current_model_path().empty() ? 0 : 1;
        std::string expected = Expect_model ? current_model_path() : std::string(fsid2str(2231));
        // The loaded state is compared first, so an empty model path never reaches strstr, where
        // it would match any title.
        found = r->values[MODEL_LOADED] == (Expect_model ? 1 : 0) && strstr(r->text, expected.c_str());
    }
    // At 10000 ms it still waits; at 10001 it gives up, but only if there is a main window to send
    // the quit to.
    if (!found && (ms <= 10000 || !main)) return;
    r->values[FOUND] = found;
    r->values[MS] = found ? ms : -1;
    // The class name rides behind the title.
    size_t used = strlen(r->text) + 1;
    // A title of 20 characters makes used 21, so the class name starts at text + 21 and gets the
    // room that is left. The test finds it by the same sum.
    get_class_name(main, r->text + used, (int)(sizeof r->text - used));
    // Set before quitting, so a later call returns at once and the quit is asked for only once.
    r->phase = 1;
    if (Quit == QUIT_BY_MENU)
        KestroPostMessage(main, WM_COMMAND, 526, 0);
    else
        KestroSendMessage(main, WM_SYSCOMMAND, SC_CLOSE, 0);
}

TEST(MainWindow, StartsOnAModelOrEmptyShowsTheWindowNamingItAndQuitsWithStatusZero) {
    take_display();
    const std::string model = std::string(KES_BUILD_DIR) + "/kesread.kmf";
    // A missing model fails here by name rather than as a long wait in the child.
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
        // Set before the run starts, because the step receives only the report and the time.
        Expect_model = c.expect_model;
        Quit = c.quit_by;
        Program_run run;
        run.command_line = c.command_line;
        run.home = make_temp_dir("kestro-main-window");
        run.step = watch_main_window;
        Program_report report;
        int status = -1;
        ASSERT_TRUE(run_program_scenario(run, &report, &status));
        std::filesystem::remove_all(run.home);
        const char *title = report.text, *class_name = report.text + strlen(report.text) + 1;
        EXPECT_EQ(report.values[FOUND], 1) << "title: " << title;
        RecordProperty(c.expect_model ? "ms_to_main_window_with_model" : "ms_to_main_window_empty", report.values[MS]);
        EXPECT_STREQ(class_name, "Kestro_workbench");
        // The step reports -1 when it gave up, which would pass the upper limit below on its own.
        EXPECT_GE(report.values[MS], 0);
        EXPECT_LT(report.values[MS], 2000 * Slow_build_factor);
        if (c.title_part) {
            EXPECT_NE(strstr(title, c.title_part), nullptr) << title;
        }
        // Implied when FOUND is 1; after a failure it tells a model in the wrong state from a
        // wrong title.
        EXPECT_EQ(report.values[MODEL_LOADED], c.expect_model ? 1 : 0);
        // The exit status has a meaning only for a process that ended normally.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// The program started beside no language file, or a cut-short one, cannot
// start: it says "Reinstall Kestro" in a box on the display and on standard
// error, and once the box is closed it ends with status 1, as its usage and
// manual page give for a program that could not start.
TEST(MainWindow, WithoutItsLanguageFileTheProgramSaysToReinstallItAndFails) {
    take_display();
    const std::string language = std::string(KES_BUILD_DIR) + "/" + res_default_file_name();
    const std::string whole = slurp(language);
    // Half of an empty or unread file would be "", which the cases take to mean no language file
    // at all.
    ASSERT_GT(whole.size(), 1000u);
    const struct {
        const char *what;
        std::string language;  // "" none
    } cases[] = {{"no language file", ""}, {"a cut-short language file", whole.substr(0, whole.size() / 2)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = make_temp_dir("kestro-nolang");
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kestro", dir + "/kestro");
        std::filesystem::permissions(dir + "/kestro", std::filesystem::perms::owner_all);
        if (!c.language.empty()) spit(dir + "/" + res_default_file_name(), c.language);
        const std::string home = "HOME=" + dir, err = dir + "/stderr.txt";
        std::vector<std::string> env_texts = {home};
        for (char **e = environ; *e; e++)
            if (strncmp(*e, "HOME=", 5) != 0) env_texts.push_back(*e);
        std::vector<char *> env;
        // The pointers are taken only once env_texts is complete, since growing the vector could
        // move the strings and leave them dangling.
        for (std::string &t : env_texts) env.push_back(&t[0]);
        env.push_back(nullptr);
        std::string program = dir + "/kestro", no_model = "-N";
        char *argv[] = {&program[0], &no_model[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Relative paths in the child resolve in the temporary folder, not in the test's own
        // directory.
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The box shows; it is closed with its frame's close box.
        unsigned long box = 0;
        // On Linux -1 does not count as a normal exit (its low seven bits are 127, not 0), so it
        // marks a child not yet reaped.
        int status = -1;
        // One deadline covers both waits: time spent until the box shows is taken from the time
        // left to end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(20000 * Slow_build_factor));
        while (std::chrono::steady_clock::now() < deadline) {
            // A child that ends without a box is reaped here; box stays 0, so the second wait is
            // skipped.
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            for (const Managed_window &w : managed_windows(pid))
                if (w.viewable) box = w.id;
            if (box) break;
            usleep(20000);
        }
        // Not fatal, so the child is still reaped and the folder removed.
        EXPECT_NE(box, 0u) << "no box showed";
        if (box) {
            screenshot("no-language-file", 0);
            EXPECT_TRUE(ask_to_close(box));
            while (std::chrono::steady_clock::now() < deadline && waitpid(pid, &status, WNOHANG) != pid) usleep(20000);
        }
        if (!WIFEXITED(status)) {
            // Still running at the deadline: it is killed and then waited for, so that no zombie
            // stays behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end";
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1);
        }
        EXPECT_NE(slurp(err).find("Reinstall Kestro"), std::string::npos) << slurp(err);
        std::filesystem::remove_all(dir);
    }
}

// The forms the usage gives are taken, a settings file first included;
// any other is a usage error.
TEST(MainWindow, TheProgramsArgumentsAreTheFormsOfItsUsage) {
    const struct {
        std::vector<std::string> args;
        bool usable;
        // "--commands" and its file may stand before or after the rest and go to script, not to
        // the command line: "--commands s.txt my.ini -N" leaves "my.ini" in quotes, then -N bare.
        std::string command_line, script;
    } cases[] = {
        {{"kestro"}, true, "", ""},
        {{"kestro", "m.kmf"}, true, "\"m.kmf\"", ""},
        {{"kestro", "-N", "--commands", "s.txt"}, true, "-N", "s.txt"},
        {{"kestro", "my.ini", "model.kmf"}, true, "\"my.ini\" \"model.kmf\"", ""},
        {{"kestro", "--commands", "s.txt", "my.ini", "-N"}, true, "\"my.ini\" -N", "s.txt"},
        {{"kestro", "my.ini"}, true, "\"my.ini\"", ""},
        {{"kestro", "a.kmf", "b.kmf"}, false, "", ""},
        {{"kestro", "m.kmf", "my.ini"}, false, "", ""},
        {{"kestro", "my.ini", "other.ini", "m.kmf"}, false, "", ""},
        {{"kestro", "-x"}, false, "", ""},
        {{"kestro", "m.kmf", "--commands"}, false, "", ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(&a[0]);
        std::vector<char *> kept;
        std::string script;
        SCOPED_TRACE(args.size() > 1 ? args[1] : "(none)");
        ASSERT_EQ(program_arguments((int)argv.size(), argv.data(), &kept, &script), c.usable);
        // For a refused form only the refusal is checked, not what was left in kept and script.
        if (!c.usable) continue;
        EXPECT_EQ(command_line_of((int)kept.size(), kept.data()), c.command_line);
        EXPECT_EQ(script, c.script);
    }
}

// Checks the joining alone: file names are quoted, so a path with a space stays one argument,
// while "-N" stays bare.
TEST(MainWindow, TheProgramsArgumentsBecomeItsCommandLine) {
    const struct {
        std::vector<std::string> args;
        std::string command_line;
    } cases[] = {
        {{"kestro"}, ""},
        {{"kestro", "-N"}, "-N"},
        {{"kestro", "/a b/model.kmf"}, "\"/a b/model.kmf\""},
        // A settings file first, then the model or "-N": both are used.
        {{"kestro", "my.ini", "other.kmf"}, "\"my.ini\" \"other.kmf\""},
        {{"kestro", "/a b/My.INI", "-N"}, "\"/a b/My.INI\" -N"},
        {{"kestro", "my.ini"}, "\"my.ini\""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(&a[0]);
        // The closing null is not counted: for "kestro -N" argv holds three entries and the count
        // passed is 2.
        argv.push_back(nullptr);
        EXPECT_EQ(command_line_of((int)args.size(), argv.data()), c.command_line);
    }
}

}  // namespace
