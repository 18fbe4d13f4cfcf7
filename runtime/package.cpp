// The package reader: opens a package, registers its members as special
// files of the virtual file layer, and extracts a member to a real file
// beside the package only when asked (such files stay on disk), or, where
// it cannot be written there, to a private copy. Only one package is open
// at a time.
#include "runtime/package.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>

#include "engine/plugin.h"
#include "model/store/container.h"
#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/package_internal.h"
#include "runtime/pools.h"
#include "runtime/private_folder.h"
#include "runtime/temp_files.h"
#include "runtime/vfile.h"
#include "runtime/vfile_internal.h"
#include "runtime/work_inputs.h"

namespace {

// What the reader keeps of the open package beside the file table, which
// holds the members themselves.
struct Open_package {
    std::string path;
    std::string dir;                        // the package's folder, ending in '/'
    std::string model;                      // the model member's full path
    std::set<std::string> replaced;         // members now held as memory files
    std::map<std::string, std::string> private_copies;  // member -> its private copy
};
Open_package open_pkg;

constexpr int MSG_REPLACE_MEMBER_FILE = 564, MSG_MEMBER_FILE_NOT_REPLACED = 565, MSG_MEMBER_NOT_WRITTEN = 566;
constexpr int COPY_PIECE = 512;

// A member of the open package: registered under the package's folder as
// a member (or as the memory file that replaced one).
bool is_member(const std::string &full) {
    if (open_pkg.dir.empty() || full.compare(0, open_pkg.dir.size(), open_pkg.dir) != 0) return false;
    if (open_pkg.replaced.count(full)) return true;
    File_table_hold hold;
    int pos = EV.file_table ? _find_special_file(full.c_str(), nullptr) : -1;
    return pos >= 0 && special_file_record(special_file_at(pos))->kind == VFILE_MEMBER;
}

// Reads up to n bytes; 0 at the end, -1 on a failure.
int read_piece(int fd, bool raw, char *buffer, int n) {
    if (!raw) return vfile_read_checked(fd, buffer, n);
    for (;;) {
        ssize_t got = read(fd, buffer, (size_t)n);
        if (got < 0 && errno == EINTR) continue;
        return (int)got;
    }
}

// Whether the disk file at disk holds the member's bytes (compared in
// pieces).
bool same_bytes(const std::string &member, const std::string &disk) {
    int in = _v_open(member.c_str(), O_RDONLY);
    int out = _v_open_raw(disk.c_str(), O_RDONLY, 1);
    bool same = in >= 0 && out >= 0;
    char a[COPY_PIECE], b[COPY_PIECE];
    while (same) {
        int got = read_piece(in, false, a, COPY_PIECE);
        int had = got > 0 ? read_piece(out, true, b, got) : read_piece(out, true, b, 1);
        if (got < 0 || had != (got > 0 ? got : 0) || memcmp(a, b, (size_t)(got > 0 ? got : 0)) != 0) same = false;
        if (got <= 0) break;
    }
    if (in >= 0) _v_close(in);
    if (out >= 0) close(out);
    return same;
}

// Writes the member into a new file beside target (its name in *temp);
// false, with nothing left behind, when any step fails. The folders of a
// member below the package's folder are made as needed.
bool write_beside(const std::string &member, const std::string &target, std::string *temp) {
    // Made from the checked folder's descriptor for a held name (no link
    // on the way followed), else by name.
    if (!reach_place(target, true)) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ec);
    }
    int out = _v_create_beside(target.c_str(), temp, 0);
    if (out < 0) return false;
    int in = _v_open(member.c_str(), O_RDONLY);
    bool ok = in >= 0;
    char buffer[COPY_PIECE];
    while (ok) {
        int got = vfile_read_checked(in, buffer, COPY_PIECE);
        if (got < 0) ok = false;
        if (got <= 0) break;
        ok = _v_write(out, buffer, got) == got;
    }
    if (in >= 0) _v_close(in);
    if (!_v_close(out)) ok = false;
    if (!ok) _v_delete_file(temp->c_str(), -1);
    return ok;
}

// The member written whole in target's place; false (target as it was)
// when any step fails.
bool extract_member(const std::string &member, const std::string &target) {
    std::string temp;
    if (!write_beside(member, target, &temp)) return false;
    if (_v_put_in_place(temp.c_str(), target.c_str()) == 1) return true;
    _v_delete_file(temp.c_str(), -1);
    return false;
}

// The member put in the place of the disk file at disk, which is kept as
// disk + ".bak" (in place of an older one): the member is written beside
// before anything is moved, and takes the old file's permissions. False
// after 565 or 566 with the disk file where it was.
bool replace_keeping_backup(const std::string &member, const std::string &disk) {
    const std::string bak = disk + ".bak";
    std::string temp;
    if (!write_beside(member, disk, &temp)) {
        v_error(8, fsid2str(MSG_MEMBER_NOT_WRITTEN), member.c_str());
        return false;
    }
    // A member registered under the disk file's name would stand in the
    // way of moving the file: from here on the name is the disk file's.
    _v_delete_file(disk.c_str(), -2);
    Replaced_file old_file, backup;
    bool ok = replacement_target(disk, &old_file) && replacement_target(bak, &backup) &&
              place_rename(old_file.at.get(), old_file.target, backup.at.get(), backup.target) == 0;
    if (ok && !put_in_place(temp, old_file)) {
        place_rename(backup.at.get(), backup.target, old_file.at.get(), old_file.target);
        ok = false;
    }
    if (ok) temp_file_ended(temp.c_str());
    if (!ok) {
        _v_delete_file(temp.c_str(), -1);
        v_error(8, fsid2str(MSG_MEMBER_FILE_NOT_REPLACED), member.c_str());
    }
    return ok;
}

// Whether the member at full may replace the disk file of its name beside
// the package: asked, or no (NOBODY_TO_ASK) where nobody can be asked.
int may_replace_with_member(const std::string &full) {
    char question[PATH_MAX + 200];
    snprintf(question, sizeof question, fsid2str(MSG_REPLACE_MEMBER_FILE), full.c_str());
    return may_replace_file(question, false);
}

// The member at full copied into the process's private folder, under its
// own file name in a folder of its own: the path of the copy, or null
// after message 566. A member asked for again while the package is open
// is its copy made before.
char *private_copy(const std::string &full) {
    auto made = open_pkg.private_copies.find(full);
    if (made != open_pkg.private_copies.end() && access(made->second.c_str(), F_OK) == 0)
        return _scr_alloc_strcpy(made->second.c_str());
    static std::atomic<unsigned> Copies{0};
    const std::string folder = private_folder();
    const std::string own = folder.empty() ? std::string() : folder + "/" + std::to_string(++Copies);
    const std::string copy = own + "/" + _file_from_full(full.c_str());
    if (own.empty() || mkdir(own.c_str(), 0700) != 0 || !extract_member(full, copy)) {
        v_error(8, fsid2str(MSG_MEMBER_NOT_WRITTEN), full.c_str());
        return nullptr;
    }
    open_pkg.private_copies[full] = copy;
    return _scr_alloc_strcpy(copy.c_str());
}

}  // namespace

char *_bad_package(int reason, const char *path, int fd) {
    if (fd >= 0) {
        bool is_open = false;
        {
            File_table_hold hold;
            is_open = EV.file_table && EV.file_table->package_fd == fd;
        }
        if (is_open) _close_open_package(0);
        else ::close(fd);
    }
    std::string text = fsid2str(reason);
    if (text.empty()) text = package_reason_text(reason);
    v_error(8, fsid2str(579), path ? path : "", text.c_str());
    return nullptr;
}

int package_access_level(const Package_header &header) {
    const uint8_t *a = header.access;
    return a[2] != PACKAGE_ACCESS_BYTES[2] ? 5 : a[1] != PACKAGE_ACCESS_BYTES[1] ? 3 : a[0] != PACKAGE_ACCESS_BYTES[0] ? 1 : 0;
}

int _close_open_package(int only_application) {
    File_table_hold hold;
    File_info_table *t = EV.file_table;
    if (!t || (t->package_fd < 0 && open_pkg.dir.empty())) return 1;
    if (only_application && t->package_kind != 'a') return 0;
    // Members, and memory files that replaced a member (a model repaired
    // from the other byte order), leave with the package.
    for (int pos = t->special_count - 1; pos >= 0; pos--) {
        uint32_t rec = special_file_at(pos);
        if (special_file_record(rec)->kind == VFILE_MEMBER || open_pkg.replaced.count(special_file_path(rec)))
            _delete_special_file(pos);
    }
    if (t->package_fd >= 0) ::close(t->package_fd);
    t->package_fd = -1;
    t->package_seek_fid = -1;
    t->package_kind = 0;
    open_pkg = Open_package();
    set_work_inputs(WORK_PACKAGE, {});
    return 1;
}

void (*package_settings_hook)(char kind, uint8_t flags, const std::vector<Package_member_path> &members) = nullptr;

char *_open_file_package(const char *path, const char *password, int *level_out, const uint8_t *known_key) {
    if (!_close_open_package(0)) return nullptr;
    if (!path || !*path) return _bad_package(585, "", -1);
    std::string full = _full_path(nullptr, path);
    // Opened from its checked folder when a road holds its place.
    int fd = place_open(reach_place(full).get(), full, O_RDONLY);
    if (fd < 0) return _bad_package(585, full.c_str(), -1);
    struct stat st;
    Package_parsed p;
    int reason = fstat(fd, &st) == 0 ? package_parse(fd, (uint64_t)st.st_size, &p) : 586;
    if (!reason && p.header.kind == 'm' && p.dir.size() < 2) reason = 598;
    if (reason) return _bad_package(reason, full.c_str(), fd);

    uint8_t key[4];
    memcpy(key, p.prefix.member_key, 4);
    if (p.header.password_flag) {
        if (known_key) {
            memcpy(key, known_key, 4);
        } else {
            const char *pw = password;
            char *entered = nullptr;
            if (!pw || !*pw) pw = entered = password_entry_hook ? password_entry_hook(fsid2str(596)) : nullptr;
            if (!pw || !*pw) {
                ::close(fd);
                return nullptr;
            }
            package_password_key(pw, key);
            // The typed text goes once its key is made.
            if (entered) explicit_bzero(entered, strlen(entered));
        }
        if ((p.password_check ^ package_key_word(key)) != PACKAGE_PASSWORD_CHECK)
            return _bad_package(597, full.c_str(), fd);
    }

    // A package of the other byte order is written again in native order
    // once, where its folder allows it, and opened again with its key.
    if (p.foreign) {
        bool bad_member = false;
        if (package_rewrite_native(full, fd, p, key, &bad_member)) {
            ::close(fd);
            return _open_file_package(full.c_str(), nullptr, level_out, key);
        }
        if (bad_member) return _bad_package(599, full.c_str(), fd);
    }

    Open_package pkg;
    pkg.path = full;
    pkg.dir = full.substr(0, full.find_last_of('/') + 1);
    std::string library;
    std::vector<Package_member_path> member_paths;
    {
        File_table_hold hold;
        if (!EV.file_table) _increase_finfo_alloc();
        File_info_table *t = EV.file_table;
        std::string member;
        for (size_t i = 0; i < p.dir.size(); i++) {
            // A checked name without "." parts or backslashes is already in
            // its full form below the package's folder.
            const char *name = p.name(i);
            bool plain = !strchr(name, '\\') && !strstr(name, "./") && strcmp(name, ".") != 0 &&
                         !(strlen(name) >= 2 && strcmp(name + strlen(name) - 2, "/.") == 0);
            if (plain) member.assign(pkg.dir).append(name);
            else member.assign(_full_path(pkg.dir.c_str(), name));
            if (i == (p.dir.size() > 1 ? 1u : 0u)) pkg.model = member;
            if (library.empty() && p.dir[i].kind == PACKAGE_MEMBER_LIBRARY) library = member;
            member_paths.push_back(Package_member_path{p.dir[i].kind, member});
            uint32_t rec = _add_special_file(member.c_str(), i == 1);
            if (!rec) {
                open_pkg = std::move(pkg);
                t->package_fd = fd;
                return _bad_package(598, full.c_str(), fd);
            }
            Special_file_record *r = special_file_record(rec);
            r->kind = VFILE_MEMBER;
            r->offset = (int32_t)p.dir[i].offset;
            r->size = (int32_t)p.dir[i].size;
            r->spare = p.dir[i].spare;
            memcpy(r->key, p.header.password_flag ? key : p.prefix.member_key, 4);
        }
        t->package_fd = fd;
        t->package_seek_fid = -1;
        t->package_kind = p.header.kind;
    }
    open_pkg = std::move(pkg);
    // The package is read as long as it is open: no output takes its place.
    set_work_inputs(WORK_PACKAGE, {open_pkg.path});

    if (level_out) *level_out = package_access_level(p.header);
    std::string model = open_pkg.model;
    if (package_settings_hook) package_settings_hook((char)p.header.kind, p.header.flags, member_paths);
    if (p.header.kind == 'm' && (p.header.flags & PACKAGE_LOAD_LIBRARY) && !library.empty()) {
        // A copy beside the package is loaded from the package's folder as
        // checked, by its resolved name.
        Checked_place beside;
        char *file = _file_from_package(library.c_str(), 1, &beside);
        if (file) _setup_external_functions(beside.empty() ? file : beside.c_str());
    }
    return _scr_alloc_strcpy(model.c_str());
}

char *_file_from_package(const char *path, int mode, Checked_place *held) {
    if (!path || !*path) return nullptr;
    std::string full = _full_path(nullptr, path);
    if (!is_member(full)) return mode == -1 ? nullptr : _scr_alloc_strcpy(full.c_str());
    // A member of the package's own name, or of its model's, would put
    // itself in the place of the file the user opened.
    if (full == open_pkg.path || full == open_pkg.model) {
        v_error(8, fsid2str(MSG_MEMBER_NOT_WRITTEN), full.c_str());
        return nullptr;
    }
    // The member's place beside the package, with its links resolved: a
    // link that leads out of the package's folder is never written through,
    // and the member is then used from its private copy.
    const Checked_place place = path_inside(open_pkg.dir, full.c_str());
    const std::string &disk = place.name();
    if (disk.empty()) return private_copy(full);
    // The file beside the package is the answer, held there when asked.
    auto beside = [&] {
        if (held) *held = place;
        return _scr_alloc_strcpy(full.c_str());
    };
    if (_v_access(disk.c_str(), 1) == 1) {
        // The disk file is used as it is in mode 0 and when it holds the
        // member's bytes. Otherwise the user is asked whether the member
        // replaces it; yes keeps it as NAME.bak (an older one deleted) once
        // the member is written beside it. The user's no (mode 1) uses the
        // disk file; with nobody to ask, or a no to a document handed out
        // (mode -1), the file stays and the member's private copy is used.
        if (mode == 0) {
            _v_delete_file(full.c_str(), -2);
            return beside();
        }
        if (same_bytes(full, disk)) {
            if (mode != -1) _v_delete_file(full.c_str(), -2);
            return beside();
        }
        const int answer = may_replace_with_member(full);
        if (answer == 1) {
            if (!replace_keeping_backup(full, disk)) return nullptr;
            _v_delete_file(full.c_str(), -2);
            return beside();
        }
        if (answer == NOBODY_TO_ASK || mode == -1) return private_copy(full);
        _v_delete_file(full.c_str(), -2);
        return beside();
    }
    if (extract_member(full, disk)) {
        _v_delete_file(full.c_str(), -2);
        return beside();
    }
    // The folder cannot take it (a read-only medium, another user's share).
    return private_copy(full);
}

bool package_member_replace(const char *path, const void *bytes, size_t n) {
    File_table_hold hold;
    if (!EV.file_table || n > 0x7FFFFFFF) return false;
    int pos = _find_special_file(path, nullptr);
    if (pos < 0) return false;
    uint32_t rec = special_file_at(pos);
    if (special_file_record(rec)->kind != VFILE_MEMBER) return false;
    void *buffer = _handle_alloc_raw((uint32_t)(n ? n : 1));
    if (!buffer) return false;
    memcpy(buffer, bytes, n);
    Special_file_record *r = special_file_record(rec);
    r->kind = VFILE_MEMORY;
    r->offset = 0;
    r->size = (int32_t)n;
    r->buffer_id = handle_id_put(buffer);
    open_pkg.replaced.insert(path);
    return true;
}

std::string package_member_named(const char *name, int type) {
    const std::string given = name ? name : "";
    if (open_pkg.dir.empty() || given.empty() || given[0] == '/' || given[0] == '~' || given[0] == '%') return given;
    const std::string member = parsed_name(open_pkg.dir.c_str(), _set_name_ending(given.c_str(), type, 0));
    return is_member(member) ? member : given;
}

char *_get_file_path(const char *name, int extract) {
    if (!name) return nullptr;
    if (extract) return _file_from_package(name, 0);
    return _full_path(nullptr, name);
}
