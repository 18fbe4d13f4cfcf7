// The sweep of leftover private folders removes only a folder whose maker
// is surely gone: one whose lock it can take. A live maker holds its lock
// whatever number it has here, one in another process namespace that
// shares the folder (a sandbox, a container) included; a folder left by a
// run killed outright is removed, from its descriptor, with no link
// followed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/private_folder.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;

// A process number that no process has here.
pid_t unused_pid() {
    for (pid_t pid = 4000000; pid > 300; pid -= 997)
        if (kill(pid, 0) != 0 && errno == ESRCH) return pid;
    return 0;
}

// A child that holds the lock of folder/.lock until it is killed, as a live
// maker does; its process number, once the lock is held.
pid_t hold_lock(const std::string &folder) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT, 0600);
        const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    const bool held = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
    if (child > 0 && !held) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

TEST(Private_folder, TheSweepRemovesOnlyFoldersWhoseMakerIsSurelyGone) {
    const std::string tmp = fs::canonical(make_temp_dir("kes_private")).string();
    const std::string outside = fs::canonical(make_temp_dir("kes_private_outside")).string();
    const pid_t gone = unused_pid();
    ASSERT_GT(gone, 0);
    const std::string named = tmp + "/kestro-" + std::to_string(gone) + "-";
    // A live run elsewhere whose number is no process here.
    const std::string live = named + "Live01", killed = named + "Kill01", making = named + "Make01",
                      link = named + "Link01", other = tmp + "/kestro-notes";
    for (const std::string &folder : {live, killed, making, other}) fs::create_directory(folder);
    spit(live + "/1.txt", "a copy the live run uses");
    // Left by a run killed outright: its lock file, held by nobody, and a
    // link to a folder of the user's that is not followed.
    spit(killed + "/.lock", "");
    fs::create_directory(killed + "/1");
    fs::create_directory_symlink(outside, killed + "/1/out");
    spit(outside + "/.lock", "");
    spit(outside + "/kept.txt", "the user's");
    fs::create_directory_symlink(outside, link);
    const pid_t holder = hold_lock(live);
    ASSERT_GT(holder, 0);

    setenv("TMPDIR", tmp.c_str(), 1);
    // This process's own folder, locked as it is made.
    const std::string own = private_folder();
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(fs::is_regular_file(own + "/.lock"));
    remove_leftover_private_folders();
    EXPECT_TRUE(fs::exists(live + "/1.txt"));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::is_directory(making));  // no lock yet: its maker may be making it
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_directory(other));
    EXPECT_TRUE(fs::is_directory(own));
    EXPECT_EQ(slurp(outside + "/kept.txt"), "the user's");
    EXPECT_TRUE(fs::exists(outside + "/.lock"));

    // The live run is killed outright: its folder goes at the next sweep.
    kill(holder, SIGKILL);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    remove_leftover_private_folders();
    EXPECT_FALSE(fs::exists(live));
    EXPECT_TRUE(fs::is_directory(own));
    unsetenv("TMPDIR");
    fs::remove_all(tmp);
    fs::remove_all(outside);
}

}  // namespace
