// The package writer (used by kespack, the rewrite of a package of the
// other byte order, and tests) and the lister. The writer lays out prefix,
// header, directory and names, then the members, scrambles everything and
// writes a new file beside the package that takes its place whole (keeping
// its permissions), so that a failed write never leaves half a package.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/file_replace.h"
#include "runtime/package_internal.h"

namespace {

// Values go out in the machine's own byte order, or reversed when swap is set, so 0x1234 becomes
// 0x3412. memcpy allows p to be unaligned.
void put16(uint8_t *p, uint16_t v, bool swap) {
    if (swap) v = (uint16_t)(v >> 8 | v << 8);
    memcpy(p, &v, 2);
}
void put32(uint8_t *p, uint32_t v, bool swap) {
    if (swap) v = __builtin_bswap32(v);
    memcpy(p, &v, 4);
}

// write may take fewer bytes than asked, so the loop continues from where it stopped. Zero bytes
// succeed at once, which lets an empty member through.
bool write_package_bytes(int fd, const void *bytes, size_t n) {
    const char *p = (const char *)bytes;
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

}  // namespace

// Returns an empty string on success, otherwise the reason. Names, counts and sizes are all
// checked before the new file is opened, so a refusal there leaves nothing on disk.
std::string write_file_package(const char *path, const std::vector<Package_member> &members,
                               const Package_options &o) {
    if (members.size() < 2 && o.kind == 'm') return "a packaged model needs a first member and the model";
    if (members.size() > 0xFFFF) return "too many members";
    std::string names(1, '\0');  // offset 0: an empty text nobody uses
    std::vector<uint32_t> name_offsets;
    for (const Package_member &m : members) {
        if (!package_name_safe(m.name)) return "unsafe member name: " + m.name;
        // Offsets count from the start of the names block: the first name is at 1, and after "ab"
        // with its zero byte the next is at 4.
        name_offsets.push_back((uint32_t)names.size());
        names += m.name;
        names += '\0';
    }
    // The length is stored in 16 bits. At 20 bytes an entry this limit is met well before the
    // member count's: 3277 entries alone take 65540 bytes.
    uint64_t header_length = PACKAGE_FIXED_LENGTH + 20ull * members.size() + names.size();
    if (header_length > 0xFFFF) return "the member names do not fit the header";
    bool sw = o.swap_order;
    uint8_t member_key[4];
    // The key is stored low byte first and never swapped: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; i++) member_key[i] = (uint8_t)(o.member_key >> (8 * i));
    // A ready password_key wins over the password text, and an empty text counts as none.
    bool protect = (o.password && *o.password) || o.password_key;
    uint8_t password_key[4] = {};
    if (o.password_key) memcpy(password_key, o.password_key, 4);
    else if (protect) package_password_key(o.password, password_key);

    std::vector<uint8_t> head(header_length, 0);
    memcpy(head.data(), PACKAGE_SIGNATURE, 8);
    put16(&head[8], (uint16_t)header_length, sw);
    put16(&head[10], (uint16_t)members.size(), sw);
    memcpy(&head[12], member_key, 4);
    put16(&head[16], PACKAGE_FORMAT, sw);
    put16(&head[18], PACKAGE_VERSION, sw);
    uint8_t *h = &head[20];
    put32(h + 0, PACKAGE_MAGIC, sw);
    h[4] = o.flags;
    // The access level spoils the expected bytes from the top down.
    memcpy(h + 5, PACKAGE_ACCESS_BYTES, 3);
    // Just one byte is flipped: level 4 changes h[6] alone, and level 0 leaves all three intact.
    if (o.access >= 5) h[7] ^= 0xFF;
    else if (o.access >= 3) h[6] ^= 0xFF;
    else if (o.access >= 1) h[5] ^= 0xFF;
    h[8] = (uint8_t)o.kind;
    h[9] = protect ? 1 : 0;
    put32(h + 10, protect ? PACKAGE_PASSWORD_CHECK ^ package_key_word(password_key) : 0, sw);
    h[17] = PACKAGE_CHECK_BYTE;
    h[19] = PACKAGE_CHECK_BYTE_APP;
    uint64_t at = header_length;
    for (size_t i = 0; i < members.size(); i++) {
        // Entry 2 starts at header byte 20 + 28 + 40 = 88. Bytes not set here stay zero from
        // head's construction.
        uint8_t *e = h + 28 + 20 * i;
        if (at + members[i].bytes.size() > 0xFFFFFFFFull) return "the package would pass 4 GB";
        put32(e + 0, (uint32_t)at, sw);
        put32(e + 4, (uint32_t)members[i].bytes.size(), sw);
        put32(e + 8, name_offsets[i], sw);
        put32(e + 12, members[i].spare, sw);
        e[17] = members[i].kind;
        at += members[i].bytes.size();
    }
    memcpy(h + 28 + 20 * members.size(), names.data(), names.size());
    // The first 20 bytes hold member_key, which the rest is scrambled with, so they use the fixed
    // key instead. Both calls must follow the last field written.
    package_scramble(head.data(), 20, 0, PACKAGE_FIXED_KEY);
    package_scramble(head.data() + 20, head.size() - 20, 20, member_key);

    Replaced_file target;
    std::string tmp;
    const int fd = replacement_target(path, &target) ? open_beside(target, &tmp) : -1;
    if (fd < 0) return std::string("cannot write ") + path + ": " + strerror(errno);
    bool ok = write_package_bytes(fd, head.data(), head.size());
    // A password changes the key of the members' bytes only; the directory and names keep
    // member_key, so listing takes no password.
    const uint8_t *key = protect ? password_key : member_key;
    std::vector<uint8_t> piece;
    for (size_t i = 0; ok && i < members.size(); i++) {
        // Scrambling works on a copy, leaving the caller's members unchanged.
        piece.assign(members[i].bytes.begin(), members[i].bytes.end());
        package_scramble(piece.data(), piece.size(), 0, key);
        ok = write_package_bytes(fd, piece.data(), piece.size());
    }
    // The calls stand before "&& ok" so that the descriptor is closed even after a failed write.
    ok = (fsync(fd) == 0) && ok;
    ok = (close(fd) == 0) && ok;
    if (!ok || !put_in_place(tmp, target)) {
        // The error text is taken before unlink, which may change errno.
        std::string why = strerror(errno);
        unlink(tmp.c_str());
        return std::string("cannot write ") + path + ": " + why;
    }
    return std::string();
}

// out is replaced only on success; kind_out and protected_out may be null.
std::string list_file_package(const char *path, std::vector<Package_listing_entry> *out, char *kind_out,
                              int *protected_out) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return package_reason_text(585);
    struct stat st;
    Package_parsed p;
    int reason = fstat(fd, &st) == 0 ? package_parse(fd, (uint64_t)st.st_size, &p) : 585;
    close(fd);
    if (reason) return package_reason_text(reason);
    out->clear();
    for (size_t i = 0; i < p.dir.size(); i++)
        out->push_back({p.name(i), p.dir[i].kind, p.dir[i].offset, p.dir[i].size});
    if (kind_out) *kind_out = (char)p.header.kind;
    if (protected_out) *protected_out = p.header.password_flag != 0;
    return std::string();
}
