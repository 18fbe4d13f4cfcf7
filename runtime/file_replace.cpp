// Replacing a file by a whole new one. See file_replace.h.
#include "runtime/file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "runtime/checked_place.h"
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

std::string last_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An existing file (st) as the target: a plain file that is not
// write-protected (no one may write it, as a file made read-only is) and
// that the user may write (may_write, errno set by its test when not);
// false otherwise, errno set.
bool existing_target(const struct stat &st, bool may_write, Replaced_file *out) {
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (!(st.st_mode & 0222)) {
        errno = EACCES;
        return false;
    }
    if (!may_write) return false;
    out->exists = true;
    out->mode = st.st_mode & 0777;
    out->group = st.st_gid;
    return true;
}

// A held name's target: the name itself, looked at from its folder's
// descriptor. Nothing there is made new; a link there is one the check did
// not see (a swap since) and is not written.
bool held_target(Replaced_file *out) {
    struct stat st;
    if (place_lstat(out->at.get(), out->target, &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return false;
    }
    return existing_target(st, faccessat(out->at->dir, out->at->last.c_str(), W_OK, 0) == 0, out);
}

// The place of temp, a file beside r.target (null when r is no held name).
std::shared_ptr<Place_at> beside_target(const Replaced_file &r, const std::string &temp) {
    return r.at ? place_beside(*r.at, last_of(temp)) : nullptr;
}

}  // namespace

bool replacement_target(const std::string &path, Replaced_file *out, Link_rule links) {
    *out = Replaced_file{};
    out->target = path;
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    out->at = reach_place(path);
    if (out->at) return held_target(out);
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
    return existing_target(st, access(out->target.c_str(), W_OK) == 0, out);
}

std::string temp_name_beside(const std::string &target, int attempt) {
    const std::string tail = "." + std::to_string((long)getpid()) + "-" + std::to_string(attempt) + ".tmp";
    const size_t slash = target.rfind('/');
    const size_t leaf_at = slash == std::string::npos ? 0 : slash + 1;
    size_t keep = target.size() - leaf_at;
    if (keep + tail.size() > NAME_MAX) {
        keep = NAME_MAX - tail.size();
        // A character of several bytes is kept whole or left out.
        while (keep > 0 && ((unsigned char)target[leaf_at + keep] & 0xC0) == 0x80) keep--;
    }
    return target.substr(0, leaf_at + keep) + tail;
}

int open_beside(const Replaced_file &r, std::string *temp, bool cleaned_after_signal) {
    // Private while written when the old file was; else as any new file.
    const mode_t mode = r.exists ? 0600 : 0666;
    for (int i = 0; i < 100; i++) {
        *temp = temp_name_beside(r.target, i);
        if (cleaned_after_signal) temp_file_begun(temp->c_str());
        const int fd = place_open(beside_target(r, *temp).get(), *temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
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

namespace {

// put_in_place for a held name: the new file's group and permissions set
// on it as opened, and the rename, in the folder's one descriptor.
bool put_in_held_place(const std::string &temp, const Replaced_file &r) {
    const std::shared_ptr<Place_at> at = beside_target(r, temp);
    if (r.exists) {
        const int fd = place_open(at.get(), temp, O_RDONLY);
        struct stat st;
        bool ok = fd >= 0 && fstat(fd, &st) == 0;
        const bool group_kept = ok && (st.st_gid == r.group || fchown(fd, (uid_t)-1, r.group) == 0);
        ok = ok && fchmod(fd, replaced_file_mode(r.mode, group_kept)) == 0;
        const int error = errno;
        if (fd >= 0) close(fd);
        errno = error;
        if (!ok) return false;
    }
    return place_rename(at.get(), temp, r.at.get(), r.target) == 0;
}

}  // namespace

void remove_beside(const Replaced_file &r, const std::string &temp) {
    const int error = errno;
    place_unlink(beside_target(r, temp).get(), temp);
    errno = error;
}

bool put_in_place(const std::string &temp, const Replaced_file &r) {
    if (r.at) return put_in_held_place(temp, r);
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
    if (!replacement_target(to, &target, links)) return false;
    const std::shared_ptr<Place_at> from = reach_place(path);
    return place_rename(from.get(), path, target.at.get(), target.target) == 0;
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
        remove_beside(target_, temp_);
        temp_.clear();
        errno = error;
    }
}

Replacing_write::~Replacing_write() {
    if (!file_) return;
    fclose(file_);
    remove_beside(target_, temp_);
}

bool Replacing_write::commit() {
    if (!file_) return false;
    bool ok = fflush(file_) == 0 && !ferror(file_);
    int error = errno;
    if (fclose(file_) != 0 && ok) ok = false, error = errno;
    file_ = nullptr;
    if (ok && !put_in_place(temp_, target_)) ok = false, error = errno;
    if (!ok) remove_beside(target_, temp_);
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
