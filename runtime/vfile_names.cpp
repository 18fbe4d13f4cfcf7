// Operations of the virtual file layer on names: testing, renaming,
// deleting and copying files, writing memory files out to disk, listing the
// special files of the working directory, and checking run names before a
// run is written. Special files are looked up before the disk.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/checked_place.h"
#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"
#include "runtime/trust.h"
#include "runtime/vfile.h"
#include "runtime/temp_files.h"
#include "runtime/vfile_internal.h"

namespace {

constexpr int COPY_PIECE = 512;

constexpr int MSG_ANSWERED_NO = 1922, MSG_ANSWERED_YES = 1923;  // the question

int nobody_to_ask(const char *) { return NOBODY_TO_ASK; }

const char *no_file_chosen(const char *, const char *, const char *, const char *) { return nullptr; }

// The kind of the special file of that full path, or -1 when it is none.
int special_kind(const char *path) {
    File_table_hold hold;
    if (!EV.file_table) return -1;
    int pos = _find_special_file(path, nullptr);
    return pos < 0 ? -1 : special_file_record(special_file_at(pos))->kind;
}

// A name the folder rule let through is looked at, opened and removed from
// its checked folder's descriptor (runtime/checked_place.h); any other as
// given.
bool disk_exists(const char *path) {
    const std::shared_ptr<Place_at> at = reach_place(path);
    struct stat st;
    return at ? place_lstat(at.get(), path, &st) == 0 : access(path, F_OK) == 0;
}

// The paths of the special files, or of the memory files only.
std::vector<std::string> special_paths(bool memory_only) {
    std::vector<std::string> paths;
    File_table_hold hold;
    File_info_table *t = EV.file_table;
    if (!t) return paths;
    for (int pos = 0; pos < t->special_count; pos++) {
        uint32_t rec = special_file_at(pos);
        if (!memory_only || special_file_record(rec)->kind == VFILE_MEMORY) paths.push_back(special_file_path(rec));
    }
    return paths;
}

std::string format_text(const char *format, const char *arg) {
    char small[1024];
    int n = snprintf(small, sizeof small, format ? format : "", arg);
    if (n < 0) return std::string();
    if (n < (int)sizeof small) return std::string(small, (size_t)n);
    std::string out((size_t)n + 1, '\0');
    snprintf(&out[0], out.size(), format, arg);
    out.resize((size_t)n);
    return out;
}

}  // namespace

Vfile_run_hooks vfile_run_hooks;
Vfile_ui_hooks vfile_ui_hooks = {nobody_to_ask, no_file_chosen};

int may_replace_file(const char *question, bool named_by_command) {
    const int answer = vfile_ui_hooks.ask_yes_or_no_cancel ? vfile_ui_hooks.ask_yes_or_no_cancel(question)
                                                           : NOBODY_TO_ASK;
    if (answer != NOBODY_TO_ASK) return answer;
    v_error(0, fsid2str(named_by_command ? MSG_ANSWERED_YES : MSG_ANSWERED_NO), question);
    return named_by_command ? 1 : NOBODY_TO_ASK;
}

char *_fn2macc(const char *name) { return _full_path(nullptr, name ? name : ""); }
char *_fn2mac(const char *name) { return _full_path(nullptr, name ? name : ""); }
char *_macc2fn(const char *name) { return _scr_alloc_strcpy(name); }

FILE *_v_fopen(const char *name, const char *mode) {
    const char *path = vfile_full_path(name);
    if (!path || !mode || !*mode) return nullptr;
    // Writing makes a new file that takes the old one's place when the
    // stream is closed.
    if (mode[0] == 'w') return _v_stream(_v_create(name, 0, 0), mode);
    if (mode[0] == 'a') {
        // Added to the file the name leads to, when it may be written as
        // it may be replaced; nothing is made where a link points.
        Replaced_file target;
        if (!replacement_target(path, &target)) return nullptr;
        const int flags = (strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
        const int fd = place_open(target.at.get(), target.target, flags);
        if (fd < 0) return nullptr;
        FILE *f = fdopen(fd, mode);
        if (!f) close(fd);
        return f;
    }
    if (const std::shared_ptr<Place_at> at = reach_place(path)) {
        const int fd = place_open(at.get(), path, strchr(mode, '+') ? O_RDWR : O_RDONLY);
        FILE *f = fd >= 0 ? fdopen(fd, mode) : nullptr;
        if (fd >= 0 && !f) close(fd);
        return f;
    }
    std::string m = mode;
    m += 'e';  // not inherited by programs started later
    return fopen(path, m.c_str());
}

int _v_fclose(FILE *stream) { return stream ? fclose(stream) : EOF; }

namespace {
// The stdio calls of a stream over a file id.
ssize_t stream_read(void *cookie, char *buffer, size_t n) {
    int r = _v_read((int)(intptr_t)cookie, buffer, n > INT32_MAX ? INT32_MAX : (int)n);
    return r < 0 ? -1 : r;
}
ssize_t stream_write(void *cookie, const char *buffer, size_t n) {
    // A failed write answers 0, which sets the stream's error flag; stdio
    // takes the answer as a count, so a negative one would move its buffer
    // past the data (a later write then read outside it).
    int want = n > INT32_MAX ? INT32_MAX : (int)n;
    int w = _v_write((int)(intptr_t)cookie, buffer, want);
    return w <= 0 ? 0 : w;
}
int stream_seek(void *cookie, off64_t *offset, int whence) {
    long at = _v_lseek((int)(intptr_t)cookie, (long)*offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}
int stream_close(void *cookie) { return _v_close((int)(intptr_t)cookie) ? 0 : -1; }
}  // namespace

FILE *_v_stream(int id, const char *mode) {
    if (id < 0 || !mode) return nullptr;
    cookie_io_functions_t calls = {stream_read, stream_write, stream_seek, stream_close};
    FILE *f = fopencookie((void *)(intptr_t)id, mode, calls);
    if (!f) _v_close(id);
    return f;
}

int _v_access(const char *name, int disk_only) {
    const char *path = vfile_full_path(name);
    if (!path) return 0;
    if (!disk_only) {
        int kind = special_kind(path);
        if (kind == VFILE_MEMORY) return 2;
        if (kind == VFILE_MEMBER) return 3;
    }
    return disk_exists(path) ? 1 : 0;
}

int _v_rename(const char *old_name, const char *new_name) {
    const char *from = vfile_full_path(old_name);
    const char *to = vfile_full_path(new_name);
    if (!from || !to) return 0;
    {
        File_table_hold hold;
        int pos = EV.file_table ? _find_special_file(from, nullptr) : -1;
        if (pos >= 0) {
            // A memory file takes its new name; package members are read only.
            Special_file_record fields = *special_file_record(special_file_at(pos));
            if (fields.kind != VFILE_MEMORY) return 0;
            if (strcmp(from, to) == 0) return 1;
            int there = _find_special_file(to, nullptr);
            if (there >= 0) {
                if (special_file_record(special_file_at(there))->kind != VFILE_MEMORY) return 0;
                _delete_special_file(there);
            }
            uint32_t fresh = _add_special_file(to, fields.shown);
            if (!fresh) return 0;
            Special_file_record *r = special_file_record(fresh);
            fields.shown = r->shown;
            *r = fields;
            uint32_t old_rec = special_file_at(_find_special_file(from, nullptr));
            File_info_table *t = EV.file_table;
            for (int id = 0; id < t->entry_count; id++) {
                File_info_entry *e = &file_entries(t)[id];
                if (e->in_use && e->kind == VFILE_MEMORY && e->record == (int32_t)old_rec) e->record = (int32_t)fresh;
            }
            special_file_record(old_rec)->buffer_id = 0;  // the buffer moved to the new record
            _delete_special_file(_find_special_file(from, nullptr));
            return 1;
        }
    }
    // A disk file takes the place of the file the new name leads to, when
    // that may be replaced.
    if (!move_onto(from, to)) return 0;
    temp_file_ended(from);
    return 1;
}

void vfile_release_name(const char *name) {
    if (_get_file_type(name, -1) == 0 && vfile_run_hooks.close_run) vfile_run_hooks.close_run(name);
    const char *path = vfile_full_path(name);
    File_table_hold hold;
    const int pos = path && EV.file_table ? _find_special_file(path, nullptr) : -1;
    if (pos >= 0) _delete_special_file(pos);
}

int _v_delete_file(const char *name, int mode) {
    if (!name || !*name) return 0;
    if (_get_file_type(name, -1) == 0) {
        if (mode == -2) return 0;
        if (vfile_run_hooks.close_run) vfile_run_hooks.close_run(name);
    }
    const char *path = vfile_full_path(name);
    bool dropped = false;
    if (mode != -1) {
        File_table_hold hold;
        int pos = EV.file_table ? _find_special_file(path, nullptr) : -1;
        if (pos >= 0) {
            _delete_special_file(pos);
            dropped = true;
        }
    }
    if (mode == -2) return dropped ? 1 : 0;
    temp_file_ended(path);
    const std::shared_ptr<Place_at> at = reach_place(path);
    if (place_unlink(at.get(), path) == 0) return 1;
    if (!disk_exists(path)) return 0;
    return place_unlink(at.get(), path) == 0 || !disk_exists(path) ? 1 : 0;
}

int _v_copy(const char *src, const char *dst, int dst_id) {
    const char *from = vfile_full_path(src);
    if (dst) {
        const char *to = vfile_full_path(dst);
        if (from && to) {
            if (strcmp(from, to) == 0) return -1;
            // The same disk file under another name: copying would delete
            // the source before reading it.
            if (_v_access(src, 0) == 1 && _v_access(dst, 0) == 1 && output_is_input(to, {from})) return -1;
        }
    }
    int in = from ? _v_open(src, O_RDONLY) : -1;
    if (in < 0) {
        if (!dst) _v_close(dst_id);
        return 0;
    }
    int out = dst ? _v_create(dst, 0, 0) : dst_id;
    if (out < 0) {
        _v_close(in);
        return 0;
    }
    char piece[COPY_PIECE];
    int ok = 1;
    for (;;) {
        int r = vfile_read_checked(in, piece, COPY_PIECE);
        if (r < 0) ok = 0;
        if (r <= 0) break;
        if (_v_write(out, piece, r) < r) {
            ok = 0;
            break;
        }
    }
    _v_close(in);
    if (!_v_close(out)) ok = 0;
    return ok;
}

int _v_create_beside(const char *path, std::string *temp, int memory) {
    if (!path || !*path || !temp) return -1;
    if (memory) {
        for (int i = 0; i < 100; i++) {
            *temp = temp_name_beside(path, i);
            if (_v_access(temp->c_str(), 0) != 0) continue;
            int id = _v_create(temp->c_str(), 0, 1);
            if (id >= 0) return id;
            break;
        }
        temp->clear();
        return -1;
    }
    // On disk beside the file the name leads to, if it may be replaced.
    const char *full = vfile_full_path(path);
    Replaced_file target;
    if (!full || !replacement_target(full, &target)) {
        temp->clear();
        return -1;
    }
    // Known for cleaning up before it exists: a signal that ends the
    // program while it is written leaves nothing behind.
    const int fd = open_beside(target, temp, true);
    if (fd < 0) return -1;
    const int id = vfile_disk_id(fd);
    if (id < 0) {
        remove_beside(target, *temp);
        temp_file_ended(temp->c_str());
        temp->clear();
    }
    return id;
}

int _v_put_in_place(const char *temp, const char *path) {
    const char *from = vfile_full_path(temp), *to = vfile_full_path(path);
    if (!from || !to) return 0;
    // Memory files, and names a special file holds, are renamed as such.
    if (special_kind(from) >= 0 || special_kind(to) >= 0) return _v_rename(temp, path);
    Replaced_file target;
    if (!replacement_target(to, &target) || !put_in_place(from, target)) return 0;
    temp_file_ended(from);
    return 1;
}

namespace {

// The memory files of the full paths written to disk (discarded when
// write is false); the number written.
int memory_files_out(const std::vector<std::string> &paths, bool write) {
    int written = 0;
    for (const std::string &path : paths) {
        int run = vfile_run_hooks.detach_run ? vfile_run_hooks.detach_run(path.c_str()) : -1;
        void *data = nullptr;
        int32_t length = 0;
        bool found = false;
        {
            File_table_hold hold;
            int pos = EV.file_table ? _find_special_file(path.c_str(), nullptr) : -1;
            Special_file_record *r = pos >= 0 ? special_file_record(special_file_at(pos)) : nullptr;
            if (r && r->kind == VFILE_MEMORY) {
                data = r->buffer_id ? handle_id_get(r->buffer_id) : nullptr;
                length = r->size;
                if (r->buffer_id) handle_id_drop(r->buffer_id);
                r->buffer_id = 0;
                _delete_special_file(pos);
                found = true;
            }
        }
        bool ok = false;
        if (found && write) {
            // Written beside and put in place whole: a failed write leaves
            // the disk file as it was.
            std::string temp;
            int fid = _v_create_beside(path.c_str(), &temp, 0);
            ok = fid >= 0 && (length <= 0 || _v_write(fid, data, length) == length);
            if (fid >= 0 && !_v_close(fid)) ok = false;
            if (ok) ok = _v_put_in_place(temp.c_str(), path.c_str()) == 1;
            if (!ok && !temp.empty()) _v_delete_file(temp.c_str(), -1);
        }
        _handle_free(data);
        if (ok) {
            written++;
            if (run >= 0) vfile_run_hooks.reattach_run(run, _v_open(path.c_str(), O_RDONLY));
        } else if (run >= 0) {
            vfile_run_hooks.reattach_run(run, -1);
        }
        if (found && write && !ok) v_error(8, fsid2str(567), path.c_str());
    }
    return written;
}

}  // namespace

int _memfile_to_disk(int which) {
    if (which < -2) return -1;
    std::vector<std::string> paths;
    if (which >= 0) {
        File_table_hold hold;
        uint32_t rec = special_file_at(which);
        if (!rec || special_file_record(rec)->kind != VFILE_MEMORY) return -1;
        paths.push_back(special_file_path(rec));
    } else {
        paths = special_paths(true);
        std::reverse(paths.begin(), paths.end());  // from the last to the first
    }
    return memory_files_out(paths, which != -2);
}

int _memfile_name_to_disk(const char *name) {
    const char *path = vfile_full_path(name);
    if (!path || special_kind(path) != VFILE_MEMORY) return -1;
    return memory_files_out({path}, true);
}

int _get_special_files(int type, char ***out) {
    if (out) *out = nullptr;
    // The folder relative names are opened in (the working folder, else the
    // current one): the names listed open as they are.
    std::string folder = _full_path(nullptr, "");
    if (folder.empty() || folder.back() != '/') folder += '/';
    char **names = nullptr;
    int count = 0, capacity = 0;
    for (const std::string &path : special_paths(false)) {
        if (path.compare(0, folder.size(), folder) != 0) continue;
        const char *rest = path.c_str() + folder.size();
        if (!*rest || strchr(rest, '/') || _get_file_type(rest, -1) != type) continue;
        if (count == capacity) {
            char **grown = (char **)_scr_alloc((uint32_t)(capacity + 20) * sizeof(char *));
            if (count) memcpy(grown, names, (size_t)count * sizeof(char *));
            names = grown;
            capacity += 20;
        }
        names[count++] = _set_name_ending(rest, FILE_TYPE_NO_ENDING, 1);
    }
    if (out) *out = names;
    return count;
}

namespace {

// Whether a disk file may be made or replaced at the full path: the file,
// or the folder it would be made in, is tested; neither is changed.
bool disk_name_writable(const char *path) {
    Replaced_file target;
    if (!replacement_target(path, &target)) return false;
    if (target.exists) return true;
    if (target.at) return target.at->dir >= 0 && faccessat(target.at->dir, ".", W_OK | X_OK, 0) == 0;
    struct stat st;
    std::string dir = target.target;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

int _can_overwrite_file(const char *name) {
    const char *path = vfile_full_path(name);
    if (!path) return 0;
    int kind = special_kind(path);
    if (kind == VFILE_MEMBER) return 0;
    if (vfile_run_hooks.close_run) vfile_run_hooks.close_run(name);
    if (kind == VFILE_MEMORY) return 1;
    if (kind >= 0) return 0;
    return disk_name_writable(path) ? 1 : 0;
}

namespace {

// Why _can_overwrite_file refused a disk name: the system's text for it.
std::string unwritable_reason(const char *name) {
    const char *path = vfile_full_path(name);
    struct stat st;
    if (!path) return strerror(ENOENT);
    Replaced_file target;
    if (!replacement_target(path, &target)) return strerror(errno);
    if (target.exists) return strerror(EIO);
    std::string dir = target.target;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    if (stat(dir.c_str(), &st) != 0) return dir + ": " + strerror(errno);
    if (!S_ISDIR(st.st_mode)) return dir + ": " + strerror(ENOTDIR);
    return dir + ": " + strerror(access(dir.c_str(), W_OK | X_OK) == 0 ? EIO : errno);
}

}  // namespace

int _validate_run_name(const char **name, int no_ask) {
    if (!name || !*name) return -1;
    const char *path = _set_name_ending(*name, 0, 1);
    int complaint = 0;
    switch (_v_access(path, 0)) {
    case 0:
        if (_can_overwrite_file(path)) return 0;
        complaint = 572;
        break;
    case 2:
        return 0;
    case 1: {
        // Something that cannot be replaced (a folder, a file others own)
        // is told as such, not offered for replacing.
        const char *full = vfile_full_path(path);
        if (!full || !disk_name_writable(full)) {
            complaint = 572;
            break;
        }
        int answer = 1;
        if (!no_ask && EV.macro_warning_new_over[3] != 0) {
            if (vfile_run_hooks.forget_run_name) vfile_run_hooks.forget_run_name();
            answer = may_replace_file(format_text(fsid2str(570), path).c_str(), true);
            if (answer < 0) return -1;
        }
        if (answer == 0) break;
        if (_can_overwrite_file(path)) return 1;
        complaint = 572;
        break;
    }
    default:
        complaint = 571;
        break;
    }
    for (;;) {
        if (complaint == 571) v_error(8, fsid2str(571), path);
        if (complaint == 572) v_error(8, fsid2str(572), path, unwritable_reason(path).c_str());
        const char *chosen = vfile_ui_hooks.get_file_name(fsid2str(573), *name, name_endings[0], name_endings[0]);
        if (!chosen || !*chosen) return -1;
        *name = _strip_current_directory(nullptr, chosen, nullptr, nullptr, nullptr);
        path = _set_name_ending(*name, 0, 1);
        if (_can_overwrite_file(path)) return 1;
    }
}
