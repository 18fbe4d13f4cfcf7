// The package reader: opens a package, registers its members as special
// files of the virtual file layer, and extracts a member to a real file
// only when asked, into a private folder that is removed when the package
// closes. Only one package is open at a time.
#include "runtime/package.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "engine/plugin.h"
#include "model/store/container.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/package_internal.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"

namespace {

// What the reader keeps of the open package beside the file table, which
// holds the members themselves.
struct Open_package {
    std::string path;
    std::string dir;                        // the package's folder, ending in '/'
    std::string model;                      // the model member's full path
    std::set<std::string> replaced;         // members now held as memory files
    std::string folder;                     // private extraction folder, "" none yet
    std::vector<std::string> made_dirs;     // folders made below it, in making order
    std::map<std::string, std::string> extracted;  // member path -> file in folder
};
Open_package open_pkg;

// Removes what extraction made: the files, the folders below the private
// folder, the folder itself.
void remove_extracted() {
    if (open_pkg.folder.empty()) return;
    for (auto &kv : open_pkg.extracted) unlink(kv.second.c_str());
    for (auto d = open_pkg.made_dirs.rbegin(); d != open_pkg.made_dirs.rend(); ++d) rmdir(d->c_str());
    rmdir(open_pkg.folder.c_str());
    open_pkg.folder.clear();
    open_pkg.made_dirs.clear();
    open_pkg.extracted.clear();
}

// Makes the folders of a relative name below base (mode 0700).
bool make_parents(const std::string &base, const std::string &name) {
    for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1)) {
        std::string dir = base + "/" + name.substr(0, at);
        if (mkdir(dir.c_str(), 0700) == 0) open_pkg.made_dirs.push_back(dir);
        else if (errno != EEXIST) return false;
    }
    return true;
}

// A member of the open package: registered under the package's folder as
// a member (or as the memory file that replaced one).
bool is_member(const std::string &full) {
    if (open_pkg.dir.empty() || full.compare(0, open_pkg.dir.size(), open_pkg.dir) != 0) return false;
    if (open_pkg.replaced.count(full)) return true;
    File_table_hold hold;
    int pos = EV.file_table ? _find_special_file(full.c_str(), nullptr) : -1;
    return pos >= 0 && special_file_record(special_file_at(pos))->kind == VFILE_MEMBER;
}

// Copies the member (through the file layer) into a new file; false when
// any step fails (the partial file is removed).
bool copy_member(const std::string &member, const std::string &target) {
    int in = _v_open(member.c_str(), O_RDONLY);
    if (in < 0) return false;
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[512];
    while (ok) {
        int got = _v_read(in, buffer, sizeof buffer);
        if (got <= 0) break;
        ok = write(out, buffer, (size_t)got) == got;
    }
    _v_close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    if (!ok && out >= 0) unlink(target.c_str());
    return ok;
}

}  // namespace

const char *package_extract_folder() { return open_pkg.folder.c_str(); }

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
    remove_extracted();
    open_pkg = Open_package();
    return 1;
}

void (*package_settings_hook)(char kind, uint8_t flags, const std::vector<Package_member_path> &members) = nullptr;

char *_open_file_package(const char *path, const char *password, int *level_out, const uint8_t *known_key) {
    if (!_close_open_package(0)) return nullptr;
    if (!path || !*path) return _bad_package(585, "", -1);
    std::string full = _full_path(nullptr, path);
    int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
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

    if (level_out) *level_out = package_access_level(p.header);
    std::string model = open_pkg.model;
    if (package_settings_hook) package_settings_hook((char)p.header.kind, p.header.flags, member_paths);
    if (p.header.kind == 'm' && (p.header.flags & PACKAGE_LOAD_LIBRARY) && !library.empty()) {
        char *file = _file_from_package(library.c_str(), 1);
        if (file) _setup_external_functions(file);
    }
    return _scr_alloc_strcpy(model.c_str());
}

char *_file_from_package(const char *path, int mode) {
    if (!path || !*path) return nullptr;
    std::string full = _full_path(nullptr, path);
    if (!is_member(full)) return mode == -1 ? nullptr : _scr_alloc_strcpy(full.c_str());
    auto done = open_pkg.extracted.find(full);
    if (done != open_pkg.extracted.end()) return _scr_alloc_strcpy(done->second.c_str());
    if (open_pkg.folder.empty()) {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestro-pkg-XXXXXX";
        if (!mkdtemp(&tmpl[0])) {
            v_error(8, fsid2str(565), tmpl.c_str());
            return nullptr;
        }
        open_pkg.folder = tmpl;
    }
    std::string name = full.substr(open_pkg.dir.size());
    std::string target = open_pkg.folder + "/" + name;
    if (!make_parents(open_pkg.folder, name) || !copy_member(full, target)) {
        v_error(8, fsid2str(566), target.c_str());
        return nullptr;
    }
    open_pkg.extracted[full] = target;
    return _scr_alloc_strcpy(target.c_str());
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

char *_get_file_path(const char *name, int extract) {
    if (!name) return nullptr;
    if (extract) return _file_from_package(name, 0);
    return _full_path(nullptr, name);
}
