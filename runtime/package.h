// File packages (kpm packaged model, kpa packaged application): one file
// that bundles a model with its settings file, tool set, external-function
// library and other files.
//
// Opening a package does not unpack it: each member is registered with the
// virtual file layer as a special file under the path it would have beside
// the package, and read through the package's descriptor. A member is
// written to disk, at that path, only when something outside the system
// needs a real file (a library to load, a document to hand out); such
// files stay when the package closes.
//
// Stored form. Everything is scrambled: byte p is XORed with key byte
// (p mod 4); the prefix (p from the file start) with the program's fixed
// key, header and directory (p from the file start, so the header starts
// with key byte 0) with the member key from the prefix, and each member
// (p from the member start) with the member key, or the password key for a
// protected package. Numbers are in the byte order of the writing machine;
// the format number tells the reader which that was.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

class Checked_place;

// Bytes 0..19 of the file.
struct Package_prefix {
    char signature[8];
    uint16_t header_length;  // prefix included
    uint16_t member_count;
    uint8_t member_key[4];
    uint16_t format;   // PACKAGE_FORMAT
    uint16_t version;  // PACKAGE_VERSION
};
static_assert(sizeof(Package_prefix) == 20, "stored layout");

// The fixed part of the header that follows the prefix; the directory
// (member_count entries) and the names area follow it.
struct Package_header {
    uint32_t magic;
    uint8_t flags;           // PACKAGE_LOAD_* bits
    uint8_t access[3];       // access-level bytes 5, 6, 7
    uint8_t kind;            // 'm' packaged model, 'a' packaged application
    uint8_t password_flag;   // non-zero: protected
    uint8_t password_check[4];  // PACKAGE_PASSWORD_CHECK ^ password key (writer's order)
    uint8_t reserved1[3];
    uint8_t check;           // PACKAGE_CHECK_BYTE
    uint8_t reserved2;
    uint8_t check_app;       // PACKAGE_CHECK_BYTE_APP, accepted for kind 'a'
    uint8_t reserved3[8];
};
static_assert(sizeof(Package_header) == 28, "stored layout");

struct Package_dir_entry {
    uint32_t offset;       // member start in the package file
    uint32_t size;         // member length
    uint32_t name_offset;  // in the names area
    uint32_t spare;        // kept in the special-file record
    uint8_t reserved;
    uint8_t kind;          // PACKAGE_MEMBER_*
    uint16_t reserved2;
};
static_assert(sizeof(Package_dir_entry) == 20, "stored layout");

constexpr uint32_t PACKAGE_FIXED_LENGTH = sizeof(Package_prefix) + sizeof(Package_header);  // 48
constexpr uint16_t PACKAGE_FORMAT = 17;
constexpr uint16_t PACKAGE_VERSION = 0x505;
constexpr char PACKAGE_SIGNATURE[8] = {'K', 'e', 's', 't', 'P', 'k', 'g', 0x1A};
constexpr uint8_t PACKAGE_FIXED_KEY[4] = {0x9D, 0x3B, 0xE4, 0x52};
constexpr uint32_t PACKAGE_MAGIC = 0x6B70A115u;
constexpr uint8_t PACKAGE_CHECK_BYTE = 0xA7;
constexpr uint8_t PACKAGE_CHECK_BYTE_APP = 0x5C;
constexpr uint32_t PACKAGE_PASSWORD_CHECK = 0x2E6B9D41u;
constexpr uint32_t PACKAGE_HASH_SEED = 0x00001505u;
// Expected values of the access-level bytes 5, 6 and 7 (full access).
constexpr uint8_t PACKAGE_ACCESS_BYTES[3] = {0x31, 0x62, 0x93};

enum : uint8_t {
    PACKAGE_LOAD_SETTINGS = 0x01,
    PACKAGE_LOAD_TOOLSET = 0x02,
    PACKAGE_LOAD_LIBRARY = 0x08,
};
enum : uint8_t {
    PACKAGE_MEMBER_PLAIN = 0,
    PACKAGE_MEMBER_SETTINGS = 1,
    PACKAGE_MEMBER_TOOLSET = 2,
    PACKAGE_MEMBER_LIBRARY = 8,
};

// Reasons (with message 579 at level 8, which names the package):
//   585 cannot be opened           586 prefix cannot be read
//   587 wrong signature            588 unknown format, or a name outside the names area
//   589 wrong version              590 header cannot be read
//   591 check byte wrong           592 unknown kind
//   595 wrong magic word           597 wrong password
//   598 a member lies outside the file, or the header length does not hold
//       the directory
//   593 a member name is absolute or climbs out of the package's folder
// Extraction: 564 the question whether the member replaces a file of its
// name beside the package, 565 (level 8) the file cannot be replaced, 566
// (level 8) the member cannot be written. 596 is the password prompt.

// The password key: the ELF hash of the password's bytes started from
// PACKAGE_HASH_SEED, lowest byte first.
void package_password_key(const char *password, uint8_t key[4]);

// Opens the package: every member registered, the settings member read and
// the library member loaded as the header asks. The model member's full
// path (scratch memory), or null on failure (reported) or when the user
// gives no password (silent). level_out receives the access level 0, 1, 3
// or 5; known_key skips the password question. A package of the other byte
// order is first rewritten in native order (through a new file and a
// rename) when its folder may be written, and opened again; elsewhere it is
// read as it is, its model repaired in memory. 580 (level 8) the rewrite
// failed (the package is then read as it is); 599 a model or run member
// cannot be converted.
char *_open_file_package(const char *path, const char *password, int *level_out, const uint8_t *known_key);
// A member of the open package as the settings see it: its kind and full path.
struct Package_member_path {
    uint8_t kind;
    std::string path;
};
// Called by _open_file_package once the members are registered and before
// the library member is loaded: the base settings are read again, then a
// model package whose flags ask for it gives its own tool sets and settings
// (kind, flags, every member). Null (tools without options): nothing.
extern void (*package_settings_hook)(char kind, uint8_t flags, const std::vector<Package_member_path> &members);
// 1 closed (or nothing open), 0 refused (only_application and the package
// is not an application).
int _close_open_package(int only_application);
// Reports message 579 with the path and the reason's text, closes the open
// package and the descriptor; null.
char *_bad_package(int reason, const char *path, int fd);
// The path of a disk file to use for the member at path, written beside
// the package (whole: beside, then renamed into place; its folders made),
// after which reads of the path go to the disk file. When a disk file of
// that name exists:
//   mode 0   it is used instead of the member;
//   mode 1   the user is asked (564) whether the member replaces it (not
//            when it holds the member's bytes); no keeps it and uses it;
//   mode -1  the same bytes are used as they are; other bytes are asked
//            about as in mode 1, and a no uses the private copy (below).
// A replaced file (the user's yes) is moved to path + ".bak" (an older
// ".bak" deleted first) once the member is written beside it; a
// replacement that fails gives 565 (or 566) and null. With nobody to ask
// the answer is no, the file stays, and the private copy is used.
// A member is written beside its package or nowhere: where its place
// cannot be written (a link on the way leads out of the package's folder,
// a read-only folder), the path given is that of a private copy, in a
// folder of the process's own that goes when it exits (566 and null when
// that cannot be made either). A member named like the package or its
// model is not written (566, null). A name that is no member: mode -1
// gives null, other modes the path unchanged. With held, a file beside the
// package is answered with its place there (the folder rule's, with its
// name resolved), for a road that then acts on exactly that file: a
// library is loaded from that folder's descriptor.
char *_file_from_package(const char *path, int mode, Checked_place *held = nullptr);
// The file a name given for a file of the open package means (a run to
// load, say): a relative name is the member of that name in the package's
// folder (with the ending of file type added when it has none, as
// _set_name_ending adds it) when the package holds one; any other name,
// and every name while no package is open, stays as given. Whoever takes
// such a name from a user asks this, so that a member the program offers
// is found by its name wherever the program was started.
std::string package_member_named(const char *name, int type);
// Full path of name; a member is first extracted when extract is set.
char *_get_file_path(const char *name, int extract);
// Replaces the member at path by a memory file holding bytes (a model
// repaired from the other byte order); false when path is no member.
bool package_member_replace(const char *path, const void *bytes, size_t n);

// A member to write: its name relative to the package's folder, its kind
// and its bytes.
struct Package_member {
    std::string name;
    uint8_t kind = PACKAGE_MEMBER_PLAIN;
    std::string bytes;
    uint32_t spare = 0;  // the directory entry's spare word
};
// Options of a package to write.
struct Package_options {
    char kind = 'm';
    uint8_t flags = 0;
    const char *password = nullptr;  // null or empty: not protected
    uint8_t access = 0;              // access level 0, 1, 3 or 5
    bool swap_order = false;         // write in the other byte order
    uint32_t member_key = 0x5EC0A4D1u;
    const uint8_t *password_key = nullptr;  // protects with this key instead of a password's
};
// Writes a package (members[1] is the model) into a new file that takes
// the place of the one path leads to, as runtime/file_replace.h says.
// Empty on success, else the reason.
std::string write_file_package(const char *path, const std::vector<Package_member> &members,
                               const Package_options &options);

// The directory of a package as stored, for listing: empty on success,
// else the reason.
struct Package_listing_entry {
    std::string name;
    uint8_t kind;
    uint32_t offset;
    uint32_t size;
};
std::string list_file_package(const char *path, std::vector<Package_listing_entry> *out, char *kind_out,
                              int *protected_out);

// Reverses the bytes of each of count items of size bytes (at most 16).
void endian_flip(void *items, int size, int count);
