// Test support: runs a program of the build folder as a user would.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/support/file_helpers.h"

extern char **environ;

// Runs a program of the build folder (or the one a full path names) with
// args in dir; its exit status
// (-1 when it could not run or did not exit), its standard output into
// *out when given. Standard error is dropped, or with errors_too goes into
// *out after standard output.
// With in_dir the program runs in dir (relative names in args are taken there).
// With err, standard error goes into *err on its own.
inline int run_program(const std::string &program, std::vector<std::string> args, const std::string &dir,
                       std::string *out = nullptr, bool errors_too = false, bool in_dir = false,
                       std::string *err = nullptr) {
    std::string path = program[0] == '/' ? program : std::string(KES_BUILD_DIR) + "/" + program;
    args.insert(args.begin(), path);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::string out_path = dir + "/stdout.txt", err_path = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_dir) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (err)
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else if (errors_too)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    if (out) *out = slurp(out_path);
    if (err) *err = slurp(err_path);
    return WEXITSTATUS(status);
}
