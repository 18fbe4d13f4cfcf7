// Replacing a file by a whole new one. See file_replace.h.
#include "runtime/file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "runtime/temp_files.h"

namespace {

// A name that is a link leads to a file in the link's own folder or below
// it, as a link among a user's files does; one that leads out of it (as a
// link planted in a model's folder could, to any file of the user's) is
// not written through.
bool link_stays_within(const std::string &path, const std::string &target) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || target == path) return true;
    const size_t slash = path.rfind('/');
    char folder[PATH_MAX];
    if (!realpath(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash).c_str(), folder))
        return false;
    const std::string prefix = std::string(folder) + (folder[1] ? "/" : "");
    return target.size() > prefix.size() && target.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool replacement_target(const std::string &path, Replaced_file *out, Link_rule links) {
    *out = Replaced_file{};
    out->target = path;
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // The file itself, every link on the way followed; a name that does
    // not lead to a file (nothing there, or a link to nothing) stays.
    char real[PATH_MAX];
    if (realpath(path.c_str(), real)) out->target = real;
    else if (errno != ENOENT) return false;
    if (links == LINKS_WITHIN_FOLDER && !link_stays_within(path, out->target)) {
        errno = EPERM;
        return false;
    }
    struct stat st;
    if (stat(out->target.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        struct stat link;
        if (lstat(out->target.c_str(), &link) == 0 && !S_ISLNK(link.st_mode)) return false;
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Write-protected (no one may write it, as a file made read-only
    // is), or not the user's to write.
    if (!(st.st_mode & 0222)) {
        errno = EACCES;
        return false;
    }
    if (access(out->target.c_str(), W_OK) != 0) return false;
    out->exists = true;
    out->mode = st.st_mode & 0777;
    out->group = st.st_gid;
    return true;
}

int open_beside(const Replaced_file &r, std::string *temp, bool cleaned_after_signal) {
    // Private while written when the old file was; else as any new file.
    const mode_t mode = r.exists ? 0600 : 0666;
    for (int i = 0; i < 100; i++) {
        *temp = r.target + "." + std::to_string((long)getpid()) + "-" + std::to_string(i) + ".tmp";
        if (cleaned_after_signal) temp_file_begun(temp->c_str());
        const int fd = open(temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        const int error = errno;
        if (cleaned_after_signal) temp_file_ended(temp->c_str());
        errno = error;
        if (errno != EEXIST) break;
    }
    temp->clear();
    return -1;
}

mode_t replaced_file_mode(mode_t mode, bool group_kept) { return mode & (group_kept ? 0777 : 0700); }

bool put_in_place(const std::string &temp, const Replaced_file &r) {
    if (r.exists) {
        // The group first, where the user may give it (the new file may
        // have it already, or the folder's); the permissions then, as a
        // change of group can clear some of them.
        struct stat st;
        const bool group_kept =
            stat(temp.c_str(), &st) == 0 && (st.st_gid == r.group || chown(temp.c_str(), (uid_t)-1, r.group) == 0);
        if (chmod(temp.c_str(), replaced_file_mode(r.mode, group_kept)) != 0) return false;
    }
    return rename(temp.c_str(), r.target.c_str()) == 0;
}

bool move_onto(const std::string &path, const std::string &to, Link_rule links) {
    Replaced_file target;
    return replacement_target(to, &target, links) && rename(path.c_str(), target.target.c_str()) == 0;
}

Replacing_write::Replacing_write(const std::string &path, Link_rule links) {
    Replaced_file target;
    if (replacement_target(path, &target, links)) open(target);
}

Replacing_write::Replacing_write(const Replaced_file &target) { open(target); }

void Replacing_write::open(const Replaced_file &target) {
    target_ = target;
    if (target_.target.empty()) {
        errno = ENOENT;
        return;
    }
    const int fd = open_beside(target_, &temp_);
    if (fd < 0) return;
    file_ = fdopen(fd, "w");
    if (!file_) {
        const int error = errno;
        close(fd);
        unlink(temp_.c_str());
        temp_.clear();
        errno = error;
    }
}

Replacing_write::~Replacing_write() {
    if (!file_) return;
    fclose(file_);
    unlink(temp_.c_str());
}

bool Replacing_write::commit() {
    if (!file_) return false;
    bool ok = fflush(file_) == 0 && !ferror(file_);
    int error = errno;
    if (fclose(file_) != 0 && ok) ok = false, error = errno;
    file_ = nullptr;
    if (ok && !put_in_place(temp_, target_)) ok = false, error = errno;
    if (!ok) unlink(temp_.c_str());
    errno = error;
    return ok;
}

namespace {

bool write_bytes(Replacing_write &out, const void *data, size_t bytes) {
    if (!out.file()) return false;
    if (bytes && fwrite(data, 1, bytes, out.file()) != bytes) return false;
    return out.commit();
}

}  // namespace

bool replace_with_bytes(const std::string &path, const void *data, size_t bytes) {
    Replacing_write out(path);
    return write_bytes(out, data, bytes);
}

bool replace_with_bytes(const Replaced_file &target, const void *data, size_t bytes) {
    Replacing_write out(target);
    return write_bytes(out, data, bytes);
}
