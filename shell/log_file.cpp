// Opening and closing the log and error file, counted by its users.
#include "shell/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "runtime/file_replace.h"
#include "runtime/globals.h"
#include "runtime/settings.h"

namespace {

constexpr int MSG_LOG_BANNER = 2169;      // title, "", version, time
constexpr int MSG_LOG_NOT_CREATED = 2170;  // file name
constexpr const char *PROGRAM_TITLE = "Kestro";
constexpr const char *PROGRAM_VERSION = "5.10a";

std::recursive_mutex lock;
std::string path;  // the file in use; empty: nothing is logged
// Whether path is set, for the question every message asks without the lock.
std::atomic<bool> path_set{false};
int uses;
bool reporting;    // a failure is being reported: no new attempt meanwhile

void internal_error(const char *code) { _display_error(10, "Program", code); }

// Makes each missing folder of dir (which ends in '/'), private to the user.
bool make_folders(const std::string &dir) {
    for (size_t at = 1; at < dir.size(); at++) {
        if (dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// At start-up (level 8) the program stops; later a file that cannot be
// opened is reported once, as a warning: a message being logged must never
// leave through a recovery point because its log line could not be written.
std::string reported;
void report_not_created(const std::string &name, int level) {
    if (level != 8 && reported == name) return;
    reported = name;
    reporting = true;
    v_error(level, fsid2str(MSG_LOG_NOT_CREATED), name.c_str());
    reporting = false;
}

// The log's name for the n-th program running at once: kesread.err for the
// first, kesread-2.err for the second, and so on.
std::string numbered_name(const std::string &first, int n) {
    if (n <= 1) return first;
    const size_t dot = first.rfind('.');
    return first.substr(0, dot) + "-" + std::to_string(n) + first.substr(dot);
}

// The lock that marks a log as in use for as long as its program runs.
int Held = -1;

bool same_file(int fd, const std::string &name) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// A new file with the banner, locked, put in place of the file of that
// name as any file is replaced (a link out of the log's folder is not
// written through), unless another running program holds that one. Returns
// the stream (its lock kept in Held), null when the name is taken or cannot
// be made; *taken tells the two apart. *in_place gets the name of the file
// replaced, which later openings add to.
FILE *create_afresh(const std::string &name, bool *taken, std::string *in_place) {
    *taken = false;
    Replaced_file target;
    if (!replacement_target(name, &target)) return nullptr;
    // The file now there is locked while it is replaced, so that two
    // programs starting at once never both take it.
    int old = open(target.target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const bool absent = old < 0 && errno == ENOENT;
    if (old >= 0) {
        if (flock(old, LOCK_EX | LOCK_NB) != 0 || !same_file(old, target.target)) {
            close(old);
            *taken = true;
            return nullptr;
        }
    }
    std::string temp;
    int fd = open_beside(target, &temp);
    // A new log is the user's alone; an old one's permissions stay.
    if (fd >= 0 && !target.exists) fchmod(fd, 0600);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        if (old >= 0) close(old);
        return nullptr;
    }
    flock(fd, LOCK_EX | LOCK_NB);
    time_t now = time(nullptr);
    char when[64];
    ctime_r(&now, when);
    fprintf(f, fsid2str(MSG_LOG_BANNER), PROGRAM_TITLE, "", PROGRAM_VERSION, when);
    // No file of the name: made only if none appeared meanwhile (link fails
    // on an existing name); else the old file (or a link there) replaced.
    bool placed = fflush(f) == 0;
    if (placed && absent) {
        placed = link(temp.c_str(), target.target.c_str()) == 0;
        if (!placed && errno == EEXIST) *taken = true;
        unlink(temp.c_str());
    } else if (placed) {
        placed = put_in_place(temp, target);
    }
    if (old >= 0) close(old);
    if (!placed) {
        fclose(f);
        unlink(temp.c_str());
        return nullptr;
    }
    Held = dup(fd);
    if (Held >= 0) fcntl(Held, F_SETFD, FD_CLOEXEC);
    *in_place = target.target;
    return f;
}

// A name of the first that no other running program holds, made afresh.
FILE *create_own_log(const std::string &first, std::string *chosen) {
    constexpr int MOST_AT_ONCE = 32;
    const std::string dir = first.substr(0, first.rfind('/') + 1);
    if (!make_folders(dir)) return nullptr;
    for (int n = 1; n <= MOST_AT_ONCE; n++) {
        const std::string name = numbered_name(first, n);
        bool taken = false;
        // A name lost to a program starting at the same moment is looked
        // at again: that program may have let it go.
        for (int tries = 0; tries < 3; tries++) {
            if (FILE *f = create_afresh(name, &taken, chosen)) return f;
            if (!taken) return nullptr;
        }
    }
    return nullptr;
}

FILE *open_existing(const std::string &name, int flags, const char *mode) {
    int fd = open(name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, mode);
    if (!f) close(fd);
    return f;
}

}  // namespace

std::string log_folder() {
    const char *state = getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd *pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') return "";
        base = std::string(home) + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/kestro/";
}

namespace {
std::string Settings_name = INI_NAME;  // the settings file's name, ending ".ini"
}  // namespace

void name_log_after_settings(const char *command_line) {
    const std::string named = command_line_settings(command_line, nullptr);
    Settings_name = named.empty() ? INI_NAME : named.substr(named.find_last_of("/\\") + 1);
}

char *_get_errfilename(char *out) {
    std::string name = Settings_name;
    name = name.substr(0, name.size() - 3) + "err";
    std::string folder = log_folder();
    std::string full = folder.empty() ? "" : folder + name;
    if (full.size() >= 512) full.clear();
    memcpy(out, full.c_str(), full.size() + 1);
    return out;
}

std::string log_file_in_use() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return path;
}

void set_errfile_path(const char *p) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    path = p ? p : "";
    path_set = !path.empty();
}

bool errfile_in_use() { return path_set; }

void _open_errfile(int mode) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (mode == 2) {
        if (GV.err_file || uses != 0) return internal_error("OE2132");
        char name[512];
        _get_errfilename(name);
        // A start in a process that started before (tests) gives up the
        // log it held.
        if (Held >= 0) close(Held);
        Held = -1;
        std::string chosen;
        FILE *f = name[0] ? create_own_log(name, &chosen) : nullptr;
        if (!f) return report_not_created(name, 8);
        path = chosen;
        path_set = !path.empty();
        GV.err_file = f;
        uses = 1;
    } else if (mode == 1) {
        if (GV.err_file && uses == 0) return internal_error("OE2132C");
        if (uses++ != 0 || GV.err_file || path.empty() || reporting) return;
        // Added to as a file is replaced: the file the name leads to, when
        // that may be written (a link out of the folder may not).
        Replaced_file target;
        GV.err_file = replacement_target(path, &target) ? open_existing(target.target, O_WRONLY | O_APPEND | O_CREAT, "a")
                                                        : nullptr;
        if (!GV.err_file) {
            uses--;
            report_not_created(path, 7);
        }
    } else if (mode == 0) {
        if (uses == 0) return internal_error("OE2132B");
        if (--uses == 0 && GV.err_file) {
            fclose(GV.err_file);
            GV.err_file = nullptr;
        }
    } else if (mode == -1) {
        if (GV.err_file || uses != 0) return internal_error("OE2132R");
        if (path.empty()) return;
        GV.err_file = open_existing(path, O_RDONLY, "r");
        if (GV.err_file) uses = 1;
    }
}
