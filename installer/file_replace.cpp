// Temporary file beside the target, then a rename.
#include "installer/file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

// Replaces a file by writing a temporary one in the same folder and renaming it over the target,
// and reads regular files whole. A replacement goes through begin, write and finish, with
// File_replacement carrying the descriptor and both paths between them. Each successful begin
// needs a finish, which closes the descriptor and then renames or unlinks the temporary. Clean-up
// calls are wrapped in a saved errno, so the caller sees the cause of the failure.
bool begin_replacement(const std::string &target, mode_t mode, File_replacement *r) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = target.substr(folder.size());
    std::string temporary = folder + "." + name + ".kestro-XXXXXX";
    r->fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (r->fd < 0) return false;
    r->temporary = temporary;
    r->target = target;
    if (fchmod(r->fd, mode) != 0) {
        const int error = errno;
        finish_replacement(r, false);
        errno = error;
        return false;
    }
    return true;
}

bool write_all(int fd, const void *bytes, size_t count) {
    const char *at = (const char *)bytes;
    while (count) {
        ssize_t w = write(fd, at, count);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        at += w;
        count -= (size_t)w;
    }
    return true;
}

bool finish_replacement(File_replacement *r, bool whole) {
    // After a failed begin or an earlier finish fd is -1, so a further call touches nothing.
    if (r->fd < 0) return false;
    // close stands first in the condition so that the descriptor is released even when whole is
    // false.
    bool ok = close(r->fd) == 0 && whole;
    r->fd = -1;
    if (ok) ok = rename(r->temporary.c_str(), r->target.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        unlink(r->temporary.c_str());
        errno = error;
    }
    r->temporary.clear();
    return ok;
}

bool read_whole_file(const std::string &path, std::string *bytes) {
    bytes->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ok = false;
    }
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) bytes->append(buffer, (size_t)n);
        else if (n == 0) break;
        else if (errno != EINTR) ok = false;
    }
    const int error = errno;
    close(fd);
    if (!ok) {
        bytes->clear();
        errno = error;
    }
    return ok;
}

bool replace_file(const std::string &target, const std::string &bytes, mode_t mode) {
    File_replacement r;
    if (!begin_replacement(target, mode, &r)) return false;
    // The write runs first, as an argument, and its result decides between rename and removal.
    return finish_replacement(&r, write_all(r.fd, bytes.data(), bytes.size()));
}
