// Replacing the bundle in the target folder: the folder opened and checked
// once, the new bundle copied beside the old one through that descriptor,
// the two swapped by a rename, the old one removed last.
#include "installer/bundle/bundle_helper.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/bundle/bundle_files.h"

namespace {

// Folders the helper never writes into, nor below (/usr/local is allowed).
const char *const System_places[] = {"/bin", "/boot", "/dev",  "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                     "/proc", "/run", "/sbin", "/sys", "/usr", "/var",  "/root"};
constexpr mode_t MOST_MODE = 0755;  // never set-user-ID, set-group-ID, sticky or writable by others
constexpr int OPEN_FOLDER = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Bundle_check_hook Hook = nullptr;

bool under(const std::string &path, const std::string &place) {
    return path == place || (path.size() > place.size() && path.compare(0, place.size(), place) == 0 &&
                             path[place.size()] == '/');
}

// The file the open descriptor fd is, as the system names it.
std::string path_of(int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, (size_t)n) : std::string();
}

// The copy's files belong to the helper's user (root under pkexec) and
// carry at most rwxr-xr-x.
bool own(int fd, mode_t mode) {
    if (fchmod(fd, mode & MOST_MODE) != 0) return false;
    return geteuid() != 0 || fchown(fd, 0, 0) == 0;
}

bool copy_file_at(int from_folder, int to_folder, const char *name, std::string *why) {
    int in = openat(from_folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (in >= 0) close(in);
        *why = "is not a plain file";
        return false;
    }
    int out = openat(to_folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[65536];
    ssize_t n = 0;
    while (ok && (n = read(in, buffer, sizeof buffer)) != 0) {
        ok = n > 0;
        for (ssize_t at = 0; ok && at < n;) {
            ssize_t w = write(out, buffer + at, (size_t)(n - at));
            ok = w > 0;
            at += w;
        }
    }
    close(in);
    ok = ok && own(out, st.st_mode);
    if (out >= 0 && close(out) != 0) ok = false;
    if (!ok) *why = std::string("cannot be copied: ") + strerror(errno);
    return ok;
}

// Copies folder from (open) into a new folder name of to_folder; only
// folders and plain files. relative names the place for a message.
bool copy_tree_at(int from, int to_folder, const char *name, const std::string &relative, std::string *why) {
    struct stat st;
    if (fstat(from, &st) != 0 || mkdirat(to_folder, name, 0700) != 0) {
        *why = relative + " cannot be copied: " + strerror(errno);
        return false;
    }
    int to = openat(to_folder, name, OPEN_FOLDER);
    int listing = dup(from);
    DIR *d = listing >= 0 ? fdopendir(listing) : nullptr;
    bool ok = to >= 0 && d;
    if (!ok) *why = relative + " cannot be copied: " + strerror(errno);
    if (!d && listing >= 0) close(listing);
    while (ok) {
        errno = 0;
        dirent *e = readdir(d);
        if (!e) {
            // A listing that fails part-way is no end: a partial copy
            // must not be swapped in for the old bundle.
            if (errno != 0) {
                *why = relative + " cannot be listed: " + strerror(errno);
                ok = false;
            }
            break;
        }
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        const std::string inner = relative + "/" + e->d_name;
        struct stat member;
        if (fstatat(from, e->d_name, &member, AT_SYMLINK_NOFOLLOW) != 0) {
            *why = inner + " cannot be read: " + strerror(errno);
            ok = false;
        } else if (S_ISDIR(member.st_mode)) {
            int sub = openat(from, e->d_name, OPEN_FOLDER);
            ok = sub >= 0 && copy_tree_at(sub, to, e->d_name, inner, why);
            if (sub < 0) *why = inner + " is not a plain folder";
            if (sub >= 0) close(sub);
        } else {
            std::string reason;
            ok = copy_file_at(from, to, e->d_name, &reason);
            if (!ok) *why = inner + " " + reason;
        }
    }
    if (d) closedir(d);
    if (ok && !own(to, st.st_mode)) {
        *why = relative + " cannot be given its mode: " + strerror(errno);
        ok = false;
    }
    if (to >= 0) close(to);
    return ok;
}

// Removes name below the open folder at, without following links.
bool remove_tree_at(int at, const char *name) {
    struct stat st;
    if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlinkat(at, name, 0) == 0;
    int folder = openat(at, name, OPEN_FOLDER);
    if (folder < 0) return false;
    fchmod(folder, (st.st_mode & 07777) | S_IRWXU);  // a read-only folder of the old bundle
    DIR *d = fdopendir(folder);
    if (!d) {
        close(folder);
        return false;
    }
    bool ok = true;
    while (dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        ok = remove_tree_at(folder, e->d_name) && ok;
    }
    closedir(d);
    return unlinkat(at, name, AT_REMOVEDIR) == 0 && ok;
}

// Puts fresh in the place of final_name below the open folder, swapping
// with an old bundle there (which ends up under fresh's name).
bool swap_in(int folder, const char *fresh, const char *final_name, bool *had_old) {
    struct stat st;
    *had_old = fstatat(folder, final_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!*had_old) return renameat2(folder, fresh, folder, final_name, RENAME_NOREPLACE) == 0;
    return renameat2(folder, fresh, folder, final_name, RENAME_EXCHANGE) == 0;
}

}  // namespace

void stop(FILE *out, const char *message) {
    fprintf(out, "1%s\n", message);
    fflush(out);
}

std::string check_target(const std::string &target, const std::string &real_path) {
    if (real_path.empty() || real_path[0] != '/') return "The target " + target + " is not an existing folder.";
    if (real_path == "/") return "The target " + target + " is a system folder.";
    if (!under(real_path, "/usr/local"))
        for (const char *place : System_places)
            if (under(real_path, place)) return "The target " + target + " is a system folder.";
    return "";
}

Bundle_check_hook set_bundle_check_hook(Bundle_check_hook hook) {
    Bundle_check_hook old = Hook;
    Hook = hook;
    return old;
}

int write_bundle(FILE *out, const std::string &source_folder, const std::string &target_given) {
    if (target_given.empty() || target_given[0] != '/') {
        stop(out, ("The target must be a full folder path: " + target_given).c_str());
        return -3;
    }
    // The folder is opened once; what was opened is checked and used.
    char resolved[PATH_MAX];
    const int folder = realpath(target_given.c_str(), resolved) ? open(resolved, OPEN_FOLDER) : -1;
    const std::string problem = check_target(target_given, folder >= 0 ? path_of(folder) : std::string());
    if (!problem.empty()) {
        if (folder >= 0) close(folder);
        stop(out, problem.c_str());
        return -3;
    }
    if (Hook) Hook();
    std::string target = target_given;
    if (target.back() != '/') target += '/';
    const std::string bundle = std::string(BUNDLE_NAME) + ".app";
    const int source = open((source_folder + bundle).c_str(), OPEN_FOLDER);
    if (source < 0) {
        close(folder);
        stop(out, "Can't find source for installation");
        return -1;
    }
    const std::string fresh = "." + bundle + ".new-" + std::to_string(getpid());
    remove_tree_at(folder, fresh.c_str());
    std::string why;
    bool had_old = false;
    int result = 0;
    if (!copy_tree_at(source, folder, fresh.c_str(), bundle, &why)) {
        const std::string message = "Failed to write to " + target +
                                    ". You might try a different directory and then move the application after "
                                    "installing. (" + why + ".)";
        stop(out, message.c_str());
        result = -2;
    } else if (!swap_in(folder, fresh.c_str(), bundle.c_str(), &had_old)) {
        stop(out, ("Failed to replace " + target + bundle + ": " + strerror(errno)).c_str());
        result = -2;
    }
    // On success the old bundle now has the fresh copy's name; on failure
    // the partial copy does: either way it goes.
    remove_tree_at(folder, fresh.c_str());
    close(source);
    close(folder);
    return result;
}

int write_contents(FILE *out, const char *, const char *, const char *, const char *target) {
    char folder[4096];
    if (get_exe_path(folder, sizeof folder) != 0) {
        stop(out, "Can't find source for installation");
        return -1;
    }
    return write_bundle(out, folder, target ? target : "");
}
