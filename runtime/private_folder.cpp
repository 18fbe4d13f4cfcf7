// The process's private folder: made once with mkdtemp (so no one else
// owns, reads or prepares it), named with the process's number, emptied
// and removed at exit, or by the signal that ends the program, by the
// process that made it, never by a forked copy; a later process removes
// one whose maker is gone (ended by SIGKILL, say). Copies handed to other
// programs go to the user's cache folder instead.
#include "runtime/private_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "runtime/temp_files.h"

namespace {

const char PRIVATE_PREFIX[] = "kestro-";
// A copy handed to another program is kept at least this long.
const time_t HANDED_OUT_KEPT_S = 24 * 60 * 60;

std::mutex Made_mutex;
std::string Made;
pid_t Maker = 0;

void remove_private_folder() {
    std::lock_guard<std::mutex> hold(Made_mutex);
    if (Made.empty() || Maker != getpid()) return;
    remove_folder_tree(Made.c_str());
    temp_folder_ended(Made.c_str());
    Made.clear();
}

// The folder private folders are made in: $TMPDIR when that names a folder
// by its full path, else /tmp; no '/' at the end but the root's.
std::string private_base() {
    const char *tmp = getenv("TMPDIR");
    struct stat st;
    std::string base = tmp && tmp[0] == '/' && stat(tmp, &st) == 0 && S_ISDIR(st.st_mode) ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

std::string in_folder(const std::string &folder, const std::string &name) {
    return folder + (folder == "/" ? "" : "/") + name;
}

// The process number in a private folder's name ("kestro-PID-XXXXXX"), or
// 0 for a name of another form.
pid_t maker_of(const char *name) {
    if (strncmp(name, PRIVATE_PREFIX, sizeof PRIVATE_PREFIX - 1) != 0) return 0;
    const char *digits = name + sizeof PRIVATE_PREFIX - 1;
    char *end = nullptr;
    const long pid = strtol(digits, &end, 10);
    if (end == digits || *end != '-' || strlen(end + 1) != 6 || pid <= 0) return 0;
    return (pid_t)pid;
}

// The user's own folder there (itself, not a link), last changed at *when.
bool own_folder(const std::string &path, time_t *when = nullptr) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    if (when) *when = st.st_mtime;
    return true;
}

}  // namespace

void remove_leftover_private_folders() {
    const std::string base = private_base();
    DIR *d = opendir(base.c_str());
    if (!d) return;
    while (const dirent *e = readdir(d)) {
        const pid_t pid = maker_of(e->d_name);
        if (!pid || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        const std::string path = in_folder(base, e->d_name);
        if (own_folder(path)) remove_folder_tree(path.c_str());
    }
    closedir(d);
}

namespace {

// The folder made (mode 0700) when missing, then the user's own; false
// when it cannot be had.
bool folder_at(const std::string &path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return own_folder(path);
}

// The folder handed-out copies go to: kestro/shown in the user's cache
// folder ($XDG_CACHE_HOME when a full path, else ~/.cache), made when
// missing; "" when it cannot be had.
std::string handed_out_base() {
    const char *cache = getenv("XDG_CACHE_HOME");
    const char *home = getenv("HOME");
    std::string base;
    if (cache && cache[0] == '/') base = cache;
    else if (home && home[0] == '/') base = std::string(home) + "/.cache";
    else return std::string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    for (const char *part : {"", "/kestro", "/kestro/shown"})
        if (!folder_at(base + part)) return std::string();
    return base + "/kestro/shown";
}

// The handed-out copies made longer ago than they are kept, removed.
void remove_old_handed_out(const std::string &base) {
    DIR *d = opendir(base.c_str());
    if (!d) return;
    const time_t now = time(nullptr);
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = in_folder(base, e->d_name);
        time_t when = 0;
        if (own_folder(path, &when) && now - when > HANDED_OUT_KEPT_S) remove_folder_tree(path.c_str());
    }
    closedir(d);
}

bool copy_whole_file(const std::string &from, const std::string &to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0 && write(out, buffer, (size_t)n) == n;
    }
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    if (!ok && out >= 0) unlink(to.c_str());
    return ok;
}

}  // namespace

std::string private_folder() {
    std::lock_guard<std::mutex> hold(Made_mutex);
    if (!Made.empty() && Maker == getpid()) return Made;
    remove_leftover_private_folders();
    std::string pattern = in_folder(private_base(), PRIVATE_PREFIX + std::to_string((long)getpid()) + "-XXXXXX");
    if (!mkdtemp(&pattern[0])) return std::string();
    static std::once_flag registered;
    std::call_once(registered, [] { atexit(remove_private_folder); });
    Made = pattern;
    Maker = getpid();
    temp_folder_begun(Made.c_str());
    return Made;
}

bool in_private_folder(const std::string &path) {
    std::lock_guard<std::mutex> hold(Made_mutex);
    return !Made.empty() && Maker == getpid() && path.size() > Made.size() &&
           path.compare(0, Made.size(), Made) == 0 && path[Made.size()] == '/';
}

std::string handed_out_copy(const std::string &file) {
    const std::string base = handed_out_base();
    if (base.empty()) return std::string();
    remove_old_handed_out(base);
    std::string folder = in_folder(base, "XXXXXX");
    if (!mkdtemp(&folder[0])) return std::string();
    const size_t slash = file.rfind('/');
    const std::string copy = in_folder(folder, slash == std::string::npos ? file : file.substr(slash + 1));
    if (copy_whole_file(file, copy)) return copy;
    remove_folder_tree(folder.c_str());
    return std::string();
}
