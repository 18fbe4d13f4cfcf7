// Helpers shared by the package reader, writer and lister.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/package.h"

// Prefix, header and directory as read, in native order.
struct Package_parsed {
    Package_prefix prefix;
    Package_header header;
    bool foreign;             // written in the other byte order
    uint32_t password_check;  // native value
    std::vector<Package_dir_entry> dir;
    std::vector<uint8_t> bytes;      // unscrambled header bytes after the prefix
    std::vector<uint32_t> name_at;   // each member's name: offset in header
    const char *name(size_t i) const { return (const char *)bytes.data() + name_at[i]; }
};

// 0, or the reason number of the damage found.
int package_parse(int fd, uint64_t file_size, Package_parsed *out);
void package_scramble(void *bytes, size_t n, uint64_t position, const uint8_t key[4]);
// dst = src unscrambled (dst may be src).
void package_scramble_copy(void *dst, const void *src, size_t n, uint64_t position, const uint8_t key[4]);
uint32_t package_key_word(const uint8_t key[4]);
// A member name that stays inside the package's folder: relative, no ".."
// component, no empty component, no "%VAR%" or "~" prefix.
bool package_name_safe(const char *name);
inline bool package_name_safe(const std::string &name) { return package_name_safe(name.c_str()); }
// Our own text of a reason, for tools that have no language file.
std::string package_reason_text(int reason);
// The access level the header's access bytes give: 0, 1, 3 or 5.
int package_access_level(const Package_header &header);
// Rewrites the open package fd (parsed as p, of the other byte order, its
// members scrambled with key) at path in native order: true when the new
// file took the old one's place. False, with the old file as it was, when
// the folder may not be written (silent), the new file cannot be made
// (message 580) or a member cannot be converted (*bad_member set).
bool package_rewrite_native(const std::string &path, int fd, const Package_parsed &p, const uint8_t key[4],
                            bool *bad_member);
