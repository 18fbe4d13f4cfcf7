// Every road that loads a library loads the very file its check held.
// While a thread swaps a folder of the model's with a link to another
// folder (a rename that exchanges the two, in a loop, as the owner of the
// model's folder can), each road loads its library from that folder again
// and again. The libraries in the other folder leave a mark of their own
// when their code runs: none ever does. A road that keeps to the model's
// folder (a command, a package's member) never loads one from outside it,
// though the folder there is the user's; a road given a name of the user's
// (kesrun --library, the library beside a model, a compiled model's) never
// loads one from a folder other users may write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/plugin.h"
#include "model/model.h"
#include "model/store/container.h"
#include "runtime/globals.h"
#include "runtime/package.h"
#include "runtime/vfile.h"
#include "screens/dispatcher.h"
#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"

namespace {

namespace fs = std::filesystem;

constexpr int LOADS = 400;

size_t marks(const std::string &path) {
    const std::string text = fs::exists(path) ? slurp(path) : std::string();
    return (size_t)std::count(text.begin(), text.end(), '\n');
}

// app/ is the model's folder (the working one: the model has no file); its
// folder in/ holds the libraries. app/to_kept is a link to kept/, a folder
// of the user's outside app/; app/to_open a link to open/, which other
// users may write. Both hold libraries of the same names that mark
// another file when they run.
class Library_race : public Inputs_test {
protected:
    void SetUp() override {
        Inputs_test::SetUp();
        ASSERT_TRUE(load("{UTF-8}\n" + entry("stock = INTEG(1, 1)") + control_text(0, 4, 1, "1")));
        strcpy(st_extension(st_)->header.stamp, "(2026-01-01 00:00) From cm.kmf");
        root_ = fs::canonical(dir_).string();
        app_ = root_ + "/app";
        const std::string plugins = std::string(KES_BUILD_DIR) + "/test_plugins/";
        for (const char *folder : {"app/in", "kept", "open"}) {
            fs::create_directories(root_ + "/" + folder);
            const bool in = strcmp(folder, "app/in") == 0;
            for (const char *name : {"lib.so", "ext.so", "model.so", "libcm_sim.so"})
                fs::copy_file(plugins + (in ? "ext_good.so" : "ext_outside.so"), root_ + "/" + folder + "/" + name);
        }
        chmod((root_ + "/open").c_str(), 0777);
        fs::create_directory_symlink("../kept", app_ + "/to_kept");
        fs::create_directory_symlink("../open", app_ + "/to_open");
        // A package whose library member lies in in/, loaded as it opens.
        Package_options o;
        o.flags = PACKAGE_LOAD_LIBRARY;
        const std::string model = app_ + "/m.kmf";
        const int fd = _write_st(st_, -1, model.c_str(), 1);
        ASSERT_GE(fd, 0);
        _v_close(fd);
        ASSERT_EQ(write_file_package((app_ + "/p.kpm").c_str(),
                                     {{"m.ini", PACKAGE_MEMBER_SETTINGS, "[settings]\n"},
                                      {"m.kmf", PACKAGE_MEMBER_PLAIN, slurp(model)},
                                      {"in/lib.so", PACKAGE_MEMBER_LIBRARY, slurp(plugins + "ext_good.so")}},
                                     o),
                  "");
        inside_ = root_ + "/inside.txt";
        outside_ = root_ + "/outside.txt";
        setenv("KES_PLUGIN_LOADED", inside_.c_str(), 1);
        setenv("KES_PLUGIN_OUTSIDE", outside_.c_str(), 1);
        before_ = fs::current_path();
        fs::current_path(app_);
        memcpy(saved_work_, EV.work_dir, sizeof saved_work_);
        set_work_dir(app_);
    }
    void TearDown() override {
        _setup_external_functions(nullptr);
        run("SPECIAL>LOADDLL|");
        unbind_sim_lib();
        _close_open_package(0);
        unsetenv("KES_PLUGIN_LOADED");
        unsetenv("KES_PLUGIN_OUTSIDE");
        memcpy(EV.work_dir, saved_work_, sizeof saved_work_);
        fs::current_path(before_);
        Inputs_test::TearDown();
    }
    int run(const std::string &text) { return _do_screen_command(nullptr, nullptr, text.c_str(), 0, 0, nullptr); }
    void set_work_dir(const std::string &folder) { snprintf(EV.work_dir, sizeof EV.work_dir, "%s/", folder.c_str()); }
    std::string root_, app_, inside_, outside_;
    fs::path before_;
    char saved_work_[sizeof EV.work_dir];
};

TEST_F(Library_race, EveryRoadLoadsOnlyTheFileItsCheckHeld) {
    const struct Road {
        const char *what;
        const char *link;  // what in/ is swapped with
        std::function<void()> load;
    } roads[] = {
        {"SPECIAL>LOADDLL", "to_kept", [&] { run("SPECIAL>LOADDLL|in/lib.so"); }},
        // A library of its own: the one the road before loaded may stay
        // resident, and loading it again runs no start-up code to count.
        {"SETTING>EXTERNALFUNCTION", "to_kept", [&] { run("SETTING>EXTERNALFUNCTION|in/ext.so"); }},
        {"a package's library member", "to_kept",
         [&] {
             _open_file_package((app_ + "/p.kpm").c_str(), nullptr, nullptr, nullptr);
             _close_open_package(0);
         }},
        {"kesrun --library", "to_open", [&] { _setup_external_functions((app_ + "/in/lib.so").c_str()); }},
        {"the library beside a model", "to_open", [&] { setup_library_beside_model((app_ + "/in/model.kmf").c_str()); }},
        {"a compiled model's library",
         "to_open",
         [&] {
             set_work_dir(app_ + "/in");
             _model_match(0);
             set_work_dir(app_);
         }},
    };
    Message_capture cap;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        const size_t inside_before = marks(inside_), outside_before = marks(outside_);
        const std::string in = app_ + "/in", link = app_ + "/" + road.link;
        std::atomic<bool> done{false};
        std::atomic<long> swaps{0};
        std::thread swapper([&] {
            while (!done.load())
                if (syscall(SYS_renameat2, AT_FDCWD, in.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) swaps++;
        });
        // Many loads, and as many more as it takes for one to find in/ in its
        // place (on a busy machine the swaps may leave it there seldom).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int loads = 0;
        while (loads < LOADS || (marks(inside_) == inside_before && std::chrono::steady_clock::now() < until)) {
            road.load();
            loads++;
        }
        done = true;
        swapper.join();
        if (fs::is_symlink(in)) {
            ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, in.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
        }
        cap.clear();
        const size_t inside = marks(inside_) - inside_before, outside = marks(outside_) - outside_before;
        std::cout << road.what << ": " << swaps.load() << " swaps; of " << loads << " loads " << inside
                  << " from in/, " << outside << " from " << road.link << "\n";
        EXPECT_GT(swaps.load(), 0);
        EXPECT_EQ(outside, 0u);
        // The loads that found in/ in its place loaded its library.
        EXPECT_GT(inside, 0u);
    }
}

}  // namespace
