// The start-up sequence without windows, as a user starts the program: the
// model on the command line is read on the worker thread, "-N" reads none,
// a settings file may come first, a damaged start-up model leaves a quiet
// empty model; the stop writes the recent models, which the next start
// reads back; a start without a language file fails once and for all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/globals.h"
#include "runtime/settings.h"
#include "runtime/threads.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/recent_models.h"
#include "shell/resource_format.h"
#include "shell/start_model.h"
#include "shell/startup.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/program_folder.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

std::string entry(const std::string &equation) { return equation + "\n\t~\t\n\t~\t\n\t|\n\n"; }

class Startup_test : public ::testing::Test {
protected:
    // The program's entry makes the mutexes, on the UI thread, before it
    // runs the start-up.
    static void SetUpTestSuite() { setup_mutex(); }
    void SetUp() override {
        setenv("XDG_STATE_HOME", (folder.root + "/state").c_str(), 1);
        fs::copy_file(std::string(KES_BUILD_DIR) + "/" + res_default_file_name(),
                      folder.program + res_default_file_name());
        model = folder.root + "/m.kmf";
        spit(folder.root + "/m.kmt", "{UTF-8}\n" + entry("Stock = INTEG(1, 0)") + entry("INITIAL TIME = 0") +
                                         entry("FINAL TIME = 5") + entry("TIME STEP = 1"));
        ASSERT_EQ(run_program("kmt2kmf", {folder.root + "/m.kmt", model}, folder.root), 0);
        *recent_models() = Recent_models();
    }
    void TearDown() override {
        maintain_stop(10000);
        unsetenv("XDG_STATE_HOME");
    }
    int start(const std::string &command_line) {
        int r = shell_start(command_line.c_str(), Startup_hooks{});
        EXPECT_TRUE(wait_for_model_reads(10000));
        return r;
    }
    Program_folder folder;
    std::string model;
};

TEST_F(Startup_test, TheModelOnTheCommandLineIsRead) {
    ASSERT_EQ(start("\"" + model + "\""), 1);
    EXPECT_TRUE(app_started());
    EXPECT_EQ(current_model_path(), model);
    EXPECT_EQ(g_model_open_flag, 0);
    EXPECT_EQ(workbench_toolset()->entries.size(), 13u);
    EXPECT_TRUE(fs::exists(folder.root + "/state/kestro/kesread.err"));
    // The stop writes the recent models; the next start has them again.
    ASSERT_EQ(maintain_stop(10000), 1);
    EXPECT_FALSE(app_started());
    EXPECT_EQ(GV.model, nullptr);
    *recent_models() = Recent_models();
    ASSERT_EQ(start("-N"), 1);
    EXPECT_EQ(recent_models()->slots[0], model);
}

TEST_F(Startup_test, NoModelWithDashNAndSettingsFirst) {
    spit(folder.root + "/my.ini", "[kestro]\nModel=" + model + "\n");
    ASSERT_EQ(start(folder.root + "/my.ini -N"), 1);
    // The log takes the settings file's name.
    EXPECT_TRUE(fs::exists(folder.root + "/state/kestro/my.err"));
    EXPECT_FALSE(fs::exists(folder.root + "/state/kestro/kesread.err"));
    EXPECT_EQ(g_model_open_flag, OPEN_FLAG_NO_MODEL);
    ASSERT_NE(GV.model, nullptr);
    EXPECT_EQ(model_origin((Block_slot)GV.model), ORIGIN_EMPTY);
    EXPECT_EQ(current_model_path(), "");
    // "-N" leaves the settings' model alone ("NewModel=" is another key).
    EXPECT_NE(slurp(folder.root + "/my.ini").find("\nModel="), std::string::npos);
    ASSERT_EQ(maintain_stop(10000), 1);
    // Without "-N" the settings' model is read once and its key removed.
    ASSERT_EQ(start(folder.root + "/my.ini"), 1);
    EXPECT_EQ(current_model_path(), model);
    EXPECT_EQ(slurp(folder.root + "/my.ini").find("\nModel="), std::string::npos);
}

// With no model named, the start reads the kesread.kmf of the folder it is
// started in, not one beside the program; with none there it starts on an
// empty model and says nothing.
TEST_F(Startup_test, WithNoModelNamedTheWorkingFoldersKesreadIsRead) {
    fs::copy_file(model, folder.program + "kesread.kmf");
    const std::string with = folder.root + "/with", without = folder.root + "/without";
    fs::create_directories(with);
    fs::create_directories(without);
    fs::copy_file(model, with + "/kesread.kmf");
    const fs::path was = fs::current_path();
    const struct {
        std::string folder, read;
    } cases[] = {{without, ""}, {with, with + "/kesread.kmf"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        fs::current_path(c.folder);
        Message_capture cap;
        ASSERT_EQ(start(""), 1);
        EXPECT_EQ(current_model_path(), c.read);
        ASSERT_NE(GV.model, nullptr);
        if (c.read.empty()) { EXPECT_EQ(model_origin((Block_slot)GV.model), ORIGIN_EMPTY); }
        for (auto m : cap.numbers()) EXPECT_LT(m.first, 6) << m.second;
        ASSERT_EQ(maintain_stop(10000), 1);
        // Without the default model the start says nothing of it, not
        // even in the log.
        if (c.read.empty()) {
            for (const Captured_message &m : cap.messages())
                EXPECT_EQ(m.text.find("kesread.kmf"), std::string::npos) << m.text;
        }
    }
    fs::current_path(was);
}

TEST_F(Startup_test, AFirstStartWithNoSettingsAnywhereIsQuietAndMakesTheUsersFile) {
    // The program's folder holds no default settings and the user has none.
    ASSERT_FALSE(fs::exists(folder.program + DEFAULT_INI_NAME));
    const std::string users = folder.home + "/.kesread";
    ASSERT_FALSE(fs::exists(users));
    Message_capture cap;
    ASSERT_EQ(start("-N"), 1);
    for (auto m : cap.numbers()) EXPECT_LT(m.first, 6) << m.second;
    EXPECT_TRUE(fs::exists(users));
    ASSERT_EQ(maintain_stop(10000), 1);
    EXPECT_EQ(slurp(users).compare(0, 8, "[kestro]"), 0);
}

TEST_F(Startup_test, ADamagedStartModelIsReportedAndLeavesAnEmptyModel) {
    spit(folder.root + "/bad.kmf", "not a model");
    Message_capture cap;
    ASSERT_EQ(start(folder.root + "/bad.kmf"), 1);
    // The reader says what is wrong with the file; the start-up read adds
    // no "cannot be read" of its own.
    bool explained = false;
    for (auto m : cap.numbers()) {
        EXPECT_NE(m.second, 2082);
        explained = explained || m.first >= 7;  // shown in a box
    }
    EXPECT_TRUE(explained);
    ASSERT_NE(GV.model, nullptr);
    EXPECT_EQ(model_origin((Block_slot)GV.model), ORIGIN_EMPTY);
    EXPECT_EQ(g_model_open_flag, 0);
}

// The start removes the private folders the user's programs killed
// outright left behind (the lock their maker held is free), with what they
// hold; the folder of a program still running (its lock held, whatever its
// number) and one of another name stay.
TEST_F(Startup_test, TheStartRemovesPrivateFoldersOfProgramsThatAreGone) {
    const std::string tmp = folder.root + "/tmp";
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string named = tmp + "/kestro-" + std::to_string(ended) + "-";
    const std::string gone = named + "Abc123", running = named + "Def456", other = tmp + "/kestro-notes";
    for (const std::string &f : {gone + "/1", running, other}) fs::create_directories(f);
    spit(gone + "/1/member.txt", "a member used privately\n");
    spit(gone + "/.lock", "");
    const int lock = open((running + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    setenv("TMPDIR", tmp.c_str(), 1);
    ASSERT_EQ(start("-N"), 1);
    unsetenv("TMPDIR");
    close(lock);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::is_directory(running));
    EXPECT_TRUE(fs::is_directory(other));
}

// A failed start is final for the process: run in a process of its own, so
// that the tests after it can start.
TEST_F(Startup_test, WithoutALanguageFileTheStartFailsOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::remove(folder.program + res_default_file_name());
    auto failed_starts = [&] {
        if (realmain_start("-N", Startup_hooks{}) != -2) return 1;
        if (shell_start("-N", Startup_hooks{}) != 0) return 2;
        fs::copy_file(std::string(KES_BUILD_DIR) + "/" + res_default_file_name(),
                      folder.program + res_default_file_name());
        if (shell_start("-N", Startup_hooks{}) != 0) return 3;  // no second start
        return app_started() ? 4 : 0;
    };
    EXPECT_EXIT(_exit(failed_starts()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
