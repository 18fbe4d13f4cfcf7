// Command strings act on exactly what their check let through. While a
// thread swaps a folder of the model's with a link out of it for the whole
// run (a rename that exchanges the two, in a loop, as the owner of the
// model's folder can), the commands of a script (kesrun --commands, as a
// custom screen's dispatcher runs them) append to a log, create, delete
// and rename files in that folder: nothing outside changes (the outside
// folder's listing, with the checksums of its files, is the same after as
// before), and what was done was done inside.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr int LOG_LINES = 1200, FILES = 200;

const char *const Model =
    "{UTF-8}\n"
    "Stock = INTEG(1, 1)\n\t~\t\n\t~\t\n\t|\n\n"
    "INITIAL TIME = 0\n\t~\t\n\t~\t\n\t|\n\n"
    "FINAL TIME = 1\n\t~\t\n\t~\t\n\t|\n\n"
    "TIME STEP = 1\n\t~\t\n\t~\t\n\t|\n\n"
    "SAVEPER = 1\n\t~\t\n\t~\t\n\t|\n\n";

size_t lines_of(const std::string &path) {
    const std::string text = slurp(path);
    return (size_t)std::count(text.begin(), text.end(), '\n');
}

TEST(Command_race, ASwappedFolderIsNeverFollowedWhileCommandsAct) {
    const std::string dir = fs::canonical(make_temp_dir("kes_race")).string();
    const std::string app = dir + "/app", outside = dir + "/outside";
    fs::create_directories(app + "/in");
    fs::create_directories(outside);
    spit(dir + "/m.kmt", Model);
    ASSERT_EQ(run_program("kmt2kmf", {dir + "/m.kmt", app + "/m.kmf"}, dir), 0);
    fs::create_directory_symlink("../outside", app + "/swap");
    // The model's folder and the outside one hold files of the same names.
    std::string script;
    for (const std::string &folder : {app + "/in", outside}) {
        spit(folder + "/x.log", "");
        for (int i = 0; i < FILES; i++) {
            spit(folder + "/v" + std::to_string(i) + ".txt", folder);
            spit(folder + "/r" + std::to_string(i) + ".txt", folder);
        }
    }
    for (int i = 0; i < LOG_LINES; i++) {
        script += "LOG>MESSAGE|in/x.log|line " + std::to_string(i) + "\n";
        if (i % (LOG_LINES / FILES)) continue;
        const std::string n = std::to_string(i / (LOG_LINES / FILES));
        script += "FILE>DELETE|in/v" + n + ".txt\n";
        script += "FILE>CREATE|in/n" + n + ".txt\n";
        script += "FILE>RENAME|in/r" + n + ".txt|in/m" + n + ".txt\n";
    }
    spit(app + "/commands.txt", script);
    const auto before = folder_listing(outside);

    std::atomic<bool> done{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        const std::string in = app + "/in", swap = app + "/swap";
        while (!done.load())
            if (syscall(SYS_renameat2, AT_FDCWD, in.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0) swaps++;
    });
    std::string out;
    run_program("kesrun", {app + "/m.kmf", "--commands", app + "/commands.txt"}, app, &out, true, true);
    done = true;
    swapper.join();
    // The model's own folder back in its place.
    if (fs::is_symlink(app + "/in")) {
        ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, (app + "/in").c_str(), AT_FDCWD, (app + "/swap").c_str(),
                          RENAME_EXCHANGE),
                  0);
    }
    EXPECT_GT(swaps.load(), 0);

    const auto after = folder_listing(outside);
    EXPECT_EQ(listing_changes(before, after), std::vector<std::string>{});
    size_t deleted_outside = 0, deleted_inside = 0, made_inside = 0, moved_inside = 0;
    for (int i = 0; i < FILES; i++) {
        const std::string n = std::to_string(i);
        deleted_outside += !fs::exists(outside + "/v" + n + ".txt");
        deleted_inside += !fs::exists(app + "/in/v" + n + ".txt");
        made_inside += fs::exists(app + "/in/n" + n + ".txt");
        moved_inside += fs::exists(app + "/in/m" + n + ".txt");
    }
    const size_t lines_outside = lines_of(outside + "/x.log"), lines_inside = lines_of(app + "/in/x.log");
    std::cout << "swaps " << swaps.load() << "; of " << LOG_LINES << " log lines " << lines_outside
              << " outside, " << lines_inside << " inside; of " << FILES << " deletes " << deleted_outside
              << " outside, " << deleted_inside << " inside; " << made_inside << " made and " << moved_inside
              << " renamed inside\n";
    EXPECT_EQ(lines_outside, 0u);
    EXPECT_EQ(deleted_outside, 0u);
    // A command that found a link in its folder's place stopped, saying so.
    EXPECT_NE(out.find("stopped"), std::string::npos) << out;
    // The commands that found their folder in place did their work there.
    EXPECT_GT(lines_inside + deleted_inside + made_inside + moved_inside, 0u) << out;
    fs::remove_all(dir);
}

}  // namespace
