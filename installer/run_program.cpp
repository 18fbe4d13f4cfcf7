// posix_spawn with pipes: the one way the installers start programs.
#include "installer/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts programs from an argument vector with posix_spawnp, handing on this process's
// environment. One entry point waits for the child and can collect its standard output through a
// pipe, another returns the process id at once, and a third only tests whether a name could be
// started.
extern char **environ;

namespace {

// The pointers borrow the strings' own storage, so argv must stay unchanged until the spawn call
// returns.
std::vector<char *> vector_of(const std::vector<std::string> &argv) {
    std::vector<char *> v;
    for (const std::string &a : argv) v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

}  // namespace

int run_program(const std::vector<std::string> &argv, std::string *out) {
    if (argv.empty()) return -1;
    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        // Both pipe ends close in the child on exec; the copy made on descriptor 1 does not carry
        // the flag and stays open.
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char *> args = vector_of(argv);
    pid_t pid;
    int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        // Must come before the read loop: while the parent holds a write end, read reports no end
        // of file and the loop would hang.
        close(pipe_fds[1]);
        if (started == 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, (size_t)n);
        }
        close(pipe_fds[0]);
    }
    if (started != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int start_program(const std::vector<std::string> &argv) {
    if (argv.empty()) return -1;
    std::vector<char *> args = vector_of(argv);
    pid_t pid;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? (int)pid : -1;
}

bool program_available(const std::string &name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
    const char *path = getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}
