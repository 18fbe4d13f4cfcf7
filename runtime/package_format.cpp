// The stored form of a file package, shared by the reader and the writer:
// scrambling, the password key, and the parse of prefix, header and
// directory with every length, offset and name checked against the file.
#include "runtime/package_internal.h"

#include <string.h>
#include <unistd.h>

void endian_flip(void *items, int size, int count) {
    if (size < 2 || size > 16 || count <= 0) return;
    uint8_t *p = (uint8_t *)items;
    for (int i = 0; i < count; i++, p += size)
        for (int a = 0, b = size - 1; a < b; a++, b--) {
            uint8_t t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
}

// dst = src XOR the key from the right phase: 128 bytes at a time in
// vector registers (the widest the processor has), the rest one by one.
// dst may be src.
// The AVX2 clone is made by g++ only: clang of this platform names clones in
// a way its own linker does not resolve across a static library. Not under
// ThreadSanitizer either: the clone resolver runs before its run-time is
// set up and faults at load.
typedef uint8_t Bytes32 __attribute__((vector_size(32)));
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void package_scramble_copy(void *dst_bytes, const void *src_bytes, size_t n, uint64_t position,
                           const uint8_t key[4]) {
    uint8_t *dst = (uint8_t *)dst_bytes;
    const uint8_t *src = (const uint8_t *)src_bytes;
    uint8_t pattern[32];
    for (int i = 0; i < 32; i++) pattern[i] = key[(position + i) & 3];
    Bytes32 k;
    memcpy(&k, pattern, 32);
    size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        Bytes32 a, b, c, d;
        memcpy(&a, src + i, 32);
        memcpy(&b, src + i + 32, 32);
        memcpy(&c, src + i + 64, 32);
        memcpy(&d, src + i + 96, 32);
        a ^= k;
        b ^= k;
        c ^= k;
        d ^= k;
        memcpy(dst + i, &a, 32);
        memcpy(dst + i + 32, &b, 32);
        memcpy(dst + i + 64, &c, 32);
        memcpy(dst + i + 96, &d, 32);
    }
    for (; i < n; i++) dst[i] = src[i] ^ key[(position + i) & 3];
}

void package_scramble(void *bytes, size_t n, uint64_t position, const uint8_t key[4]) {
    package_scramble_copy(bytes, bytes, n, position, key);
}

void package_password_key(const char *password, uint8_t key[4]) {
    uint32_t h = PACKAGE_HASH_SEED;
    for (const unsigned char *c = (const unsigned char *)(password ? password : ""); *c; c++) {
        h = (h << 4) + *c;
        uint32_t g = h & 0xF0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    for (int i = 0; i < 4; i++) key[i] = (uint8_t)(h >> (8 * i));
}

uint32_t package_key_word(const uint8_t key[4]) {
    return (uint32_t)key[0] | (uint32_t)key[1] << 8 | (uint32_t)key[2] << 16 | (uint32_t)key[3] << 24;
}

bool package_name_safe(const char *name) {
    if (!name[0] || name[0] == '/' || name[0] == '\\' || name[0] == '%' || name[0] == '~') return false;
    const char *start = name;
    for (const char *p = name;; p++) {
        if (*p && *p != '/' && *p != '\\') continue;
        size_t len = (size_t)(p - start);
        if (len == 0 || (len == 2 && start[0] == '.' && start[1] == '.')) return false;
        if (!*p) return true;
        start = p + 1;
    }
}

namespace {

bool read_at(int fd, uint64_t at, void *buffer, size_t n) {
    char *p = (char *)buffer;
    while (n > 0) {
        ssize_t got = pread(fd, p, n, (off_t)at);
        if (got <= 0) return false;
        p += got;
        at += (uint64_t)got;
        n -= (size_t)got;
    }
    return true;
}

uint16_t swap16(uint16_t v) { return (uint16_t)(v >> 8 | v << 8); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

}  // namespace

int package_parse(int fd, uint64_t file_size, Package_parsed *out) {
    Package_prefix &pre = out->prefix;
    if (!read_at(fd, 0, &pre, sizeof pre)) return 586;
    package_scramble(&pre, sizeof pre, 0, PACKAGE_FIXED_KEY);
    if (memcmp(pre.signature, PACKAGE_SIGNATURE, sizeof pre.signature) != 0) return 587;
    out->foreign = false;
    if (pre.format != PACKAGE_FORMAT) {
        pre.header_length = swap16(pre.header_length);
        pre.member_count = swap16(pre.member_count);
        pre.format = swap16(pre.format);
        pre.version = swap16(pre.version);
        if (pre.format != PACKAGE_FORMAT) return 588;
        out->foreign = true;
    }
    if (pre.version != PACKAGE_VERSION) return 589;
    // The header must hold its fixed part and the whole directory, and lie
    // inside the file.
    uint32_t count = pre.member_count;
    uint64_t dir_end = PACKAGE_FIXED_LENGTH + 20ull * count;
    if (pre.header_length < dir_end) return 598;
    if (pre.header_length > file_size) return 590;
    std::vector<uint8_t> &rest = out->bytes;
    rest.resize(pre.header_length - sizeof pre);
    if (!read_at(fd, sizeof pre, rest.data(), rest.size())) return 590;
    package_scramble(rest.data(), rest.size(), sizeof pre, pre.member_key);

    Package_header &h = out->header;
    memcpy(&h, rest.data(), sizeof h);
    if (out->foreign) h.magic = swap32(h.magic);
    if (h.check != PACKAGE_CHECK_BYTE && !(h.kind != 'm' && h.check_app == PACKAGE_CHECK_BYTE_APP)) return 591;
    if (h.kind != 'm' && h.kind != 'a') return 592;
    if (h.magic != PACKAGE_MAGIC) return 595;
    uint32_t check;
    memcpy(&check, h.password_check, 4);
    out->password_check = out->foreign ? swap32(check) : check;

    const uint8_t *names = rest.data() + (dir_end - sizeof pre);
    uint32_t names_len = (uint32_t)(pre.header_length - dir_end);
    out->dir.resize(count);
    out->name_at.assign(count, 0);
    for (uint32_t i = 0; i < count; i++) {
        Package_dir_entry &e = out->dir[i];
        memcpy(&e, rest.data() + sizeof h + 20 * i, sizeof e);
        if (out->foreign) {
            e.offset = swap32(e.offset);
            e.size = swap32(e.size);
            e.name_offset = swap32(e.name_offset);
            e.spare = swap32(e.spare);
        }
        if (e.name_offset >= names_len) return 588;
        const void *nul = memchr(names + e.name_offset, 0, names_len - e.name_offset);
        if (!nul) return 588;
        out->name_at[i] = (uint32_t)(names + e.name_offset - rest.data());
        if (!package_name_safe(out->name(i))) return 593;
        if (e.offset < pre.header_length || e.offset > file_size || e.size > file_size - e.offset ||
            e.size > 0x7FFFFFFFu)
            return 598;
    }
    return 0;
}

std::string package_reason_text(int reason) {
    switch (reason) {
    case 585: return "the file cannot be opened";
    case 586: return "the prefix cannot be read";
    case 587: return "the signature is wrong";
    case 588: return "unknown format, or a member name outside the names area";
    case 589: return "the version is wrong";
    case 590: return "the header cannot be read";
    case 591: return "the check byte is wrong";
    case 592: return "unknown package kind";
    case 593: return "a member name is absolute or leaves the package's folder";
    case 595: return "the magic word is wrong";
    case 597: return "wrong password";
    case 598: return "a member or the directory lies outside the file";
    default: return "damaged package";
    }
}
