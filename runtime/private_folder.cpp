// The process's private folder: made once with mkdtemp (so no one else
// owns, reads or prepares it), emptied and removed at exit by the process
// that made it, never by a forked copy.
#include "runtime/private_folder.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace {

std::mutex Made_mutex;
std::string Made;
pid_t Maker = 0;

int remove_one(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

void remove_private_folder() {
    std::lock_guard<std::mutex> hold(Made_mutex);
    if (Made.empty() || Maker != getpid()) return;
    nftw(Made.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
    Made.clear();
}

}  // namespace

std::string private_folder() {
    std::lock_guard<std::mutex> hold(Made_mutex);
    if (!Made.empty() && Maker == getpid()) return Made;
    const char *tmp = getenv("TMPDIR");
    struct stat st;
    std::string base = tmp && tmp[0] == '/' && stat(tmp, &st) == 0 && S_ISDIR(st.st_mode) ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + (base == "/" ? "" : "/") + "kestro-XXXXXX";
    if (!mkdtemp(&pattern[0])) return std::string();
    static std::once_flag registered;
    std::call_once(registered, [] { atexit(remove_private_folder); });
    Made = pattern;
    Maker = getpid();
    return Made;
}
