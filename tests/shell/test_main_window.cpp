// The program as a user starts it: each case runs the whole application
// (start-up, main loop, quitting) in a child process on the display; the
// child reports what the main window showed and the case checks that and
// the exit status.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "tests/shell/program_on_display.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/slow_build.h"

namespace {

enum Quit_by { QUIT_BY_MENU, QUIT_BY_CLOSE_BOX };
enum { FOUND, MS, MODEL_LOADED };

// What the child waits for and how it quits.
bool Expect_model;
Quit_by Quit;

void watch_main_window(Program_report *r, int ms) {
    if (r->phase != 0) return;
    HWND main = main_window();
    bool found = false;
    if (main && KestroIsWindowVisible(main)) {
        get_window_text(main, r->text, sizeof r->text);
        r->values[MODEL_LOADED] = current_model_path().empty() ? 0 : 1;
        std::string expected = Expect_model ? current_model_path() : std::string(fsid2str(2231));
        found = r->values[MODEL_LOADED] == (Expect_model ? 1 : 0) && strstr(r->text, expected.c_str());
    }
    if (!found && (ms <= 10000 || !main)) return;
    r->values[FOUND] = found;
    r->values[MS] = found ? ms : -1;
    // The class name rides behind the title.
    size_t used = strlen(r->text) + 1;
    get_class_name(main, r->text + used, (int)(sizeof r->text - used));
    r->phase = 1;
    if (Quit == QUIT_BY_MENU)
        KestroPostMessage(main, WM_COMMAND, 526, 0);
    else
        KestroSendMessage(main, WM_SYSCOMMAND, SC_CLOSE, 0);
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
        EXPECT_GE(report.values[MS], 0);
        EXPECT_LT(report.values[MS], 2000 * Slow_build_factor);
        if (c.title_part) {
            EXPECT_NE(strstr(title, c.title_part), nullptr) << title;
        }
        EXPECT_EQ(report.values[MODEL_LOADED], c.expect_model ? 1 : 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// The forms the usage gives are taken, a settings file first included;
// any other is a usage error.
TEST(MainWindow, TheProgramsArgumentsAreTheFormsOfItsUsage) {
    const struct {
        std::vector<std::string> args;
        bool usable;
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
        if (!c.usable) continue;
        EXPECT_EQ(command_line_of((int)kept.size(), kept.data()), c.command_line);
        EXPECT_EQ(script, c.script);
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
        // A settings file first, then the model or "-N": both are used.
        {{"kestro", "my.ini", "other.kmf"}, "\"my.ini\" \"other.kmf\""},
        {{"kestro", "/a b/My.INI", "-N"}, "\"/a b/My.INI\" -N"},
        {{"kestro", "my.ini"}, "\"my.ini\""},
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
