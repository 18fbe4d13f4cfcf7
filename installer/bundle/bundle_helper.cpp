// Replacing the bundle in the target folder: checked target, copy aside,
// swap by rename, old bundle removed last.
#include "installer/bundle/bundle_helper.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "installer/bundle/bundle_files.h"

namespace {

// Folders the helper never writes into, nor below (/usr/local is allowed).
const char *const System_places[] = {"/bin", "/boot", "/dev",  "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                     "/proc", "/run", "/sbin", "/sys", "/usr", "/var",  "/root"};

bool under(const std::string &path, const std::string &place) {
    return path == place || (path.size() > place.size() && path.compare(0, place.size(), place) == 0 &&
                             path[place.size()] == '/');
}

bool copy_file(const std::string &from, const std::string &to, mode_t mode) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
    if (out < 0) {
        close(in);
        return false;
    }
    char buffer[65536];
    ssize_t n;
    bool ok = true;
    while (ok && (n = read(in, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            ok = false;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            ssize_t w = write(out, buffer + at, (size_t)(n - at));
            if (w <= 0) {
                ok = false;
                break;
            }
            at += w;
        }
    }
    close(in);
    if (close(out) != 0) ok = false;
    return ok;
}

}  // namespace

void stop(FILE *out, const char *message) {
    fprintf(out, "1%s\n", message);
    fflush(out);
}

std::string check_target(const std::string &target) {
    if (target.empty() || target[0] != '/') return "The target must be a full folder path: " + target;
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(target.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
        return "The target " + target + " is not an existing folder.";
    const std::string real = resolved;
    if (real == "/") return "The target " + target + " is a system folder.";
    if (!under(real, "/usr/local"))
        for (const char *place : System_places)
            if (under(real, place)) return "The target " + target + " is a system folder.";
    return "";
}

bool copy_tree(const std::string &from, const std::string &to) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        char link[PATH_MAX];
        ssize_t n = readlink(from.c_str(), link, sizeof link - 1);
        if (n < 0 || (size_t)n >= sizeof link - 1) return false;
        link[n] = 0;
        return symlink(link, to.c_str()) == 0;
    }
    if (S_ISREG(st.st_mode)) return copy_file(from, to, st.st_mode);
    if (!S_ISDIR(st.st_mode)) return true;  // devices and pipes have no place in a bundle
    if (mkdir(to.c_str(), 0700) != 0) return false;
    DIR *d = opendir(from.c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (!(ok = copy_tree(from + "/" + e->d_name, to + "/" + e->d_name))) break;
    }
    closedir(d);
    return ok && chmod(to.c_str(), st.st_mode & 07777) == 0;
}

bool remove_tree(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
    chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);  // a read-only folder of the old bundle
    DIR *d = opendir(path.c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        ok = remove_tree(path + "/" + e->d_name) && ok;
    }
    closedir(d);
    return rmdir(path.c_str()) == 0 && ok;
}

int write_bundle(FILE *out, const std::string &source_folder, const std::string &target_given) {
    const std::string problem = check_target(target_given);
    if (!problem.empty()) {
        stop(out, problem.c_str());
        return -3;
    }
    std::string target = target_given;
    if (target.back() != '/') target += '/';
    const std::string bundle = std::string(BUNDLE_NAME) + ".app";
    const std::string source = source_folder + bundle;
    struct stat st;
    if (lstat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        stop(out, "Can't find source for installation");
        return -1;
    }
    const std::string suffix = "-" + std::to_string(getpid());
    const std::string fresh = target + "." + bundle + ".new" + suffix;
    const std::string old = target + "." + bundle + ".old" + suffix;
    const std::string final_place = target + bundle;
    remove_tree(fresh);
    if (!copy_tree(source, fresh)) {
        remove_tree(fresh);
        const std::string message = "Failed to write to " + target +
                                    ". You might try a different directory and then move the application after installing.";
        stop(out, message.c_str());
        return -2;
    }
    const bool had_old = lstat(final_place.c_str(), &st) == 0;
    if (had_old && rename(final_place.c_str(), old.c_str()) != 0) {
        remove_tree(fresh);
        stop(out, ("Failed to replace " + final_place + ": " + strerror(errno)).c_str());
        return -2;
    }
    if (rename(fresh.c_str(), final_place.c_str()) != 0) {
        const int error = errno;
        if (had_old) rename(old.c_str(), final_place.c_str());
        remove_tree(fresh);
        stop(out, ("Failed to replace " + final_place + ": " + strerror(error)).c_str());
        return -2;
    }
    if (had_old) remove_tree(old);
    return 0;
}

int write_contents(FILE *out, const char *, const char *, const char *, const char *target) {
    char folder[4096];
    if (get_exe_path(folder, sizeof folder) != 0) {
        stop(out, "Can't find source for installation");
        return -1;
    }
    return write_bundle(out, folder, target ? target : "");
}
