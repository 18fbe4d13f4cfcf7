// Rewriting a package of the other byte order in native order: its members
// are read and unscrambled, its model and run members converted, and the
// whole written again through the package writer (a new file beside it,
// then a rename), with the same kind, flags, access level and keys; the
// new file keeps the old one's permissions.
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/store/byte_order.h"
#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/filenames.h"
#include "runtime/package_internal.h"

namespace {

constexpr int MSG_REWRITE_FAILED = 580;
constexpr size_t BYTE_ORDER_MARK_AT = 80;
constexpr uint8_t BYTE_ORDER_MARK = 101;

bool read_native_at(int fd, uint64_t at, size_t n, std::string *out) {
    out->resize(n);
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, &(*out)[done], n - done, (off_t)(at + done));
        if (r <= 0) return false;
        done += (size_t)r;
    }
    return true;
}

// A model or run data member (by its ending) whose byte-order mark reads
// the other way round.
bool foreign_container(const char *name, const std::string &bytes) {
    const char *ending = _get_name_ending(name);
    if (!ending || (strcasecmp(ending, "kmf") != 0 && strcasecmp(ending, "kdf") != 0)) return false;
    return bytes.size() > BYTE_ORDER_MARK_AT + 1 && (uint8_t)bytes[BYTE_ORDER_MARK_AT] == 0 &&
           (uint8_t)bytes[BYTE_ORDER_MARK_AT + 1] == BYTE_ORDER_MARK;
}

}  // namespace

bool package_rewrite_native(const std::string &path, int fd, const Package_parsed &p, const uint8_t key[4],
                            bool *bad_member) {
    *bad_member = false;
    // A package that may not be replaced (its folder or the file itself
    // write-protected, say) is read in the other order as it stands.
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    Replaced_file target;
    if (dir.empty() || access(dir.c_str(), W_OK) != 0 || !replacement_target(path, &target)) return false;

    std::vector<Package_member> members;
    for (size_t i = 0; i < p.dir.size(); i++) {
        Package_member m;
        m.name = p.name(i);
        m.kind = p.dir[i].kind;
        m.spare = p.dir[i].spare;
        if (!read_native_at(fd, p.dir[i].offset, p.dir[i].size, &m.bytes)) {
            v_error(8, fsid2str(MSG_REWRITE_FAILED), path.c_str());
            return false;
        }
        package_scramble(&m.bytes[0], m.bytes.size(), 0, key);
        if (foreign_container(m.name.c_str(), m.bytes) && !reverse_container_bytes(&m.bytes, true)) {
            *bad_member = true;
            return false;
        }
        members.push_back(std::move(m));
    }
    Package_options o;
    o.kind = (char)p.header.kind;
    o.flags = p.header.flags;
    o.access = (uint8_t)package_access_level(p.header);
    o.member_key = package_key_word(p.prefix.member_key);
    o.password_key = p.header.password_flag ? key : nullptr;
    const std::string why = write_file_package(path.c_str(), members, o);
    if (!why.empty()) {
        v_error(8, fsid2str(MSG_REWRITE_FAILED), path.c_str());
        return false;
    }
    return true;
}
