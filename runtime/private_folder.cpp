// The process's private folder: made once with mkdtemp (so no one else
// owns, reads or prepares it), named with the process's number, emptied
// and removed at exit, or by the signal that ends the program, by the
// process that made it, never by a forked copy. Its maker holds a lock on
// a file in it for its whole life; a later process removes a folder whose
// lock it can take (its maker was ended by SIGKILL, say). Copies handed to
// other programs go to the user's cache folder instead.
#include "runtime/private_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "runtime/temp_files.h"

namespace {

const char PRIVATE_PREFIX[] = "kestro-";
// The file in a private folder whose lock its maker holds, and the name
// it has until the lock is taken.
const char MAKER_LOCK[] = ".lock";
const char MAKER_LOCK_NEW[] = ".lock-new";
// A copy handed to another program is kept at least this long.
const time_t HANDED_OUT_KEPT_S = 24 * 60 * 60;

std::mutex Made_mutex;
std::string Made;
pid_t Maker = 0;
int Made_lock = -1;

void remove_private_folder() {
    std::lock_guard<std::mutex> hold(Made_mutex);
    if (Made.empty() || Maker != getpid()) return;
    remove_folder_tree(Made.c_str());
    temp_folder_ended(Made.c_str());
    Made.clear();
    close(Made_lock);
    Made_lock = -1;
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

// Whether a name is a private folder's ("kestro-PID-XXXXXX").
bool private_name(const char *name) {
    if (strncmp(name, PRIVATE_PREFIX, sizeof PRIVATE_PREFIX - 1) != 0) return false;
    const char *digits = name + sizeof PRIVATE_PREFIX - 1;
    char *end = nullptr;
    const long pid = strtol(digits, &end, 10);
    return end != digits && *end == '-' && strlen(end + 1) == 6 && pid > 0;
}

// The lock the maker of the folder just made at path holds all its life:
// taken on a file of another name that is then renamed to the lock's, so
// that a sweep never finds the lock's file before it is held. Its
// descriptor, -1 when it cannot be had.
int lock_made_folder(const std::string &path) {
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return -1;
    int lock = openat(folder, MAKER_LOCK_NEW, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock >= 0 && (flock(lock, LOCK_EX | LOCK_NB) != 0 || renameat(folder, MAKER_LOCK_NEW, folder, MAKER_LOCK) != 0)) {
        close(lock);
        lock = -1;
    }
    close(folder);
    return lock;
}

// Whether the maker of the private folder open at folder is surely gone:
// the lock it held all its life, a plain file still in the folder, can be
// taken. A folder with no lock (one being made) is kept. The lock taken
// is held in *lock while the folder is removed.
bool maker_gone(int folder, int *lock) {
    const int fd = openat(folder, MAKER_LOCK, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 &&
        st.st_nlink > 0) {
        *lock = fd;
        return true;
    }
    close(fd);
    return false;
}

// The entries of the open folder, read through a copy of its descriptor.
template <typename Each> void for_each_entry(int folder, Each each) {
    const int listed = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *d = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0) close(listed);
        return;
    }
    while (const dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) each(e->d_name);
    closedir(d);
}

}  // namespace

void remove_leftover_private_folders() {
    const int base = open(private_base().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return;
    for_each_entry(base, [base](const char *name) {
        if (!private_name(name)) return;
        // The user's own folder there (itself, not a link), reached and
        // emptied from its descriptor.
        const int folder = openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        int lock = -1;
        if (folder >= 0 && fstat(folder, &st) == 0 && st.st_uid == getuid() && maker_gone(folder, &lock) &&
            empty_folder_tree(folder))
            unlinkat(base, name, AT_REMOVEDIR);
        if (lock >= 0) close(lock);
        if (folder >= 0) close(folder);
    });
    close(base);
}

namespace {

// The user's cache folder ($XDG_CACHE_HOME when a full path, else
// ~/.cache), open, its name in *path: the user's own, followed as given (a
// link to another disk, say), made when missing; -1 when it cannot be had.
int open_cache_folder(std::string *path) {
    const char *cache = getenv("XDG_CACHE_HOME");
    const char *home = getenv("HOME");
    if (cache && cache[0] == '/') *path = cache;
    else if (home && home[0] == '/') *path = std::string(home) + "/.cache";
    else return -1;
    while (path->size() > 1 && path->back() == '/') path->pop_back();
    if (mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) return -1;
    return open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The program's own folder name in the open folder parent, made (mode
// 0700) when missing, open: only a folder itself (no link) of the user's
// with mode 0700; -1 otherwise.
int own_folder_at(int parent, const char *name) {
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == getuid() && (st.st_mode & 07777) == 0700) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// The folder handed-out copies go to, kestro/shown in the user's cache
// folder, open, with its full name in *path; -1 when it cannot be had.
int open_handed_out_folder(std::string *path) {
    const int base = open_cache_folder(path);
    const int kestro = base >= 0 ? own_folder_at(base, "kestro") : -1;
    const int shown = kestro >= 0 ? own_folder_at(kestro, "shown") : -1;
    if (kestro >= 0) close(kestro);
    if (base >= 0) close(base);
    *path = in_folder(in_folder(*path, "kestro"), "shown");
    return shown;
}

// The handed-out copies in the open folder shown made longer ago than they
// are kept, removed.
void remove_old_handed_out(int shown) {
    const time_t now = time(nullptr);
    for_each_entry(shown, [shown, now](const char *name) {
        struct stat st;
        if (name[0] != '.' && fstatat(shown, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == getuid() && now - st.st_mtime > HANDED_OUT_KEPT_S)
            remove_folder_tree_at(shown, name);
    });
}

// A new folder (mode 0700) in the open folder parent, under six random
// letters: its name, "" when none could be made.
std::string new_folder_at(int parent) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned char bytes[6];
        if (getrandom(bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes) return std::string();
        std::string name;
        for (unsigned char b : bytes) name += letters[b % (sizeof letters - 1)];
        if (mkdirat(parent, name.c_str(), 0700) == 0) return name;
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

// The file from copied whole to a new file name in the open folder to.
bool copy_whole_file(const std::string &from, int to, const std::string &name) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    if (!ok && out >= 0) unlinkat(to, name.c_str(), 0);
    return ok;
}

}  // namespace

std::string private_folder() {
    std::lock_guard<std::mutex> hold(Made_mutex);
    if (!Made.empty() && Maker == getpid()) return Made;
    remove_leftover_private_folders();
    std::string pattern = in_folder(private_base(), PRIVATE_PREFIX + std::to_string((long)getpid()) + "-XXXXXX");
    if (!mkdtemp(&pattern[0])) return std::string();
    const int lock = lock_made_folder(pattern);
    if (lock < 0) {
        remove_folder_tree(pattern.c_str());
        return std::string();
    }
    static std::once_flag registered;
    std::call_once(registered, [] { atexit(remove_private_folder); });
    Made = pattern;
    Maker = getpid();
    if (Made_lock >= 0) close(Made_lock);  // a forked copy's share of its parent's lock
    Made_lock = lock;
    temp_folder_begun(Made.c_str());
    return Made;
}

bool in_private_folder(const std::string &path) {
    std::lock_guard<std::mutex> hold(Made_mutex);
    return !Made.empty() && Maker == getpid() && path.size() > Made.size() &&
           path.compare(0, Made.size(), Made) == 0 && path[Made.size()] == '/';
}

std::string handed_out_copy(const std::string &file) {
    std::string base;
    const int shown = open_handed_out_folder(&base);
    if (shown < 0) return std::string();
    remove_old_handed_out(shown);
    const std::string folder = new_folder_at(shown);
    const int own = folder.empty() ? -1 : openat(shown, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const size_t slash = file.rfind('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    const bool copied = own >= 0 && copy_whole_file(file, own, name);
    if (own >= 0) close(own);
    if (!copied && !folder.empty()) remove_folder_tree_at(shown, folder.c_str());
    close(shown);
    return copied ? in_folder(in_folder(base, folder), name) : std::string();
}
