// File ids over the file table: the table and its special files, and open,
// create, read, write, seek, resize and close for the four kinds of file.
//
// A memory file's data and length live in its special-file record; every
// id open on it reads them from there and every write stores them back, so
// that two ids on one memory file never see a stale buffer, and dropping the
// special file turns its open ids into dead ones instead of leaving them
// pointing at freed memory.
#include "runtime/vfile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>

#include "runtime/checked_place.h"
#include "runtime/file_replace.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/package_internal.h"
#include "runtime/pools.h"
#include "runtime/temp_files.h"
#include "runtime/vfile_internal.h"

namespace {

// Recursive, so a thread that already holds the table may call a function that takes the hold
// again without blocking itself.
kestro_mutex table_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

constexpr int ENTRY_STEP = 10;
constexpr int INDEX_STEP = 10;
constexpr int MEMFILE_START = 8192;
constexpr int SCRAMBLE_PIECE = 32768;
constexpr uint32_t MAX_PIECE = 65000;     // largest compact-block piece
constexpr uint32_t PAGE_CAP = 1000;       // no page limit worth the name
// The entries lie right behind the table's own fields in one allocation, so a single realloc grows
// the table, and it may move both.
constexpr size_t ENTRY_AREA = sizeof(File_info_table);

// Records, the index and the scramble buffer are kept as word offsets from this base, not as
// pointers, and the address is worked out anew at each use.
uint32_t *special_words() { return block_words(EV.file_table->special_block); }

int32_t *sorted_index() { return (int32_t *)(special_words() + EV.file_table->index_piece); }

// Gives null for an id out of range or not in use, so callers need one test. The pointer holds
// only while the table lock is held: another thread's new id may reallocate the table and move the
// entries.
File_info_entry *entry_of(int id) {
    File_info_table *t = EV.file_table;
    if (!t || id < 0 || id >= t->entry_count) return nullptr;
    File_info_entry *e = &file_entries(t)[id];
    return e->in_use ? e : nullptr;
}

// Zeroing clears in_use, which is what lets _get_new_fid hand the id out again. The descriptor is
// not closed here; that is the caller's part.
void release_fid(int id) {
    File_info_table *t = EV.file_table;
    if (t && id >= 0 && id < t->entry_count) memset(&file_entries(t)[id], 0, sizeof(File_info_entry));
}

// A disk file _v_create made: written beside the file its name leads to,
// it takes that file's place when its id is closed, unless a write to it
// failed (then it is removed and the old file stays).
struct Created_disk_file {
    std::string temp;
    Replaced_file target;
    // Once set it stays set: a later write that succeeds does not make up for the bytes lost, so
    // closing the id discards the file.
    bool failed = false;
};
// By file id, under the table's lock.
std::map<int, Created_disk_file> created_disk_files;

// An id that is not in the map was opened, not created, and has nothing to hold back at close, so
// it is passed over.
void creation_failed(int id) {
    auto at = created_disk_files.find(id);
    if (at != created_disk_files.end()) at->second.failed = true;
}

// The created file of a closed id put in place (when it closed well and no
// write failed) or removed; false when it was not put in place.
bool finish_creation(int id, bool closed) {
    auto at = created_disk_files.find(id);
    if (at == created_disk_files.end()) return closed;
    Created_disk_file c = std::move(at->second);
    // Taken out of the map before the file is placed, so that the id, once free, can serve another
    // file without meeting this record.
    created_disk_files.erase(at);
    bool placed = closed && !c.failed && put_in_place(c.temp, c.target);
    // errno is saved here because the clean-up calls below may change it; the caller then sees it
    // as it stood when the placing ended.
    const int error = errno;
    if (!placed) remove_beside(c.target, c.temp);
    temp_file_ended(c.temp.c_str());
    errno = error;
    return placed;
}

void *record_buffer(const Special_file_record *r) { return r->buffer_id ? handle_id_get(r->buffer_id) : nullptr; }

// Copies the six shared fields of a record into an entry.
void entry_from_record(File_info_entry *e, uint32_t rec) {
    // The position is not among the fields copied. It is 0 because _get_new_fid cleared the entry,
    // so a newly opened id starts at the beginning of its file.
    const Special_file_record *r = special_file_record(rec);
    e->kind = r->kind;
    e->offset = r->offset;
    e->size = r->size;
    e->spare = r->spare;
    e->buffer = record_buffer(r);
    memcpy(e->key, r->key, 4);
    e->data = (char *)e->buffer;
    e->record = (int32_t)rec;
}

// A memory file's current data and length, from its record.
void sync_memory(File_info_entry *e) {
    // The entry's position is left alone and may now lie past the end, as when another id emptied
    // the file. Readers therefore compare it with the size after this call.
    const Special_file_record *r = special_file_record((uint32_t)e->record);
    e->buffer = record_buffer(r);
    e->data = (char *)e->buffer;
    e->size = r->size;
}

// Replaces a memory file's buffer in its record and in the entry.
void set_memory_buffer(File_info_entry *e, void *buffer) {
    // An existing buffer id is kept and pointed at the new buffer, so other ids open on this file
    // find it at their next sync_memory. The old buffer is not freed here; both callers free it
    // just before.
    Special_file_record *r = special_file_record((uint32_t)e->record);
    if (r->buffer_id)
        handle_id_set(r->buffer_id, buffer);
    else
        r->buffer_id = handle_id_put(buffer);
    e->buffer = buffer;
    e->data = (char *)buffer;
}

ssize_t read_fd(int fd, void *buffer, size_t n) {
    // A read broken off by a signal is started again. A short count is passed on as it is, so
    // callers must not take fewer bytes for an error.
    ssize_t r;
    do {
        r = ::read(fd, buffer, n);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Writes all n bytes unless the descriptor fails; the bytes written.
long write_fd(int fd, const void *buffer, long n) {
    long done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, (const char *)buffer + done, (size_t)(n - done));
        if (w < 0 && errno == EINTR) continue;
        // A write that returns 0 ends the loop as an error does, or it could spin for ever. The
        // result is thus between 0 and n, never negative, and a failure shows as a count below n.
        if (w <= 0) break;
        done += w;
    }
    return done;
}

// Positions the descriptor of a kind-1 or kind-2 id at target (clamped to
// the member); the new position, negative when the seek fails.
long seek_member(File_info_entry *e, int id, long target) {
    // For a member at offset 1000 with size 50, a target of 80 becomes 50, the descriptor goes to
    // 1050 and the position returned is 50. Clamping keeps a seek from landing in the bytes of a
    // neighbouring member.
    if (target < 0) target = 0;
    if (target > e->size) target = e->size;
    off_t at = lseek(e->fd, (off_t)e->offset + target, SEEK_SET);
    if (at < 0) {
        // After a failed seek the descriptor's place is unknown. No id equals -1, so the next
        // read_member seeks again whatever id it serves.
        EV.file_table->package_seek_fid = -1;
        return (long)at;
    }
    // Ids of package members share one descriptor and so one file offset. This field records whose
    // position that offset stands at.
    EV.file_table->package_seek_fid = id;
    e->position = (int32_t)(at - e->offset);
    return e->position;
}

void scramble(uint8_t *bytes, long n, int32_t position, const uint8_t key[4]) {
    // The position counts from the member's start, not the file's, and must be that of the first
    // byte in the buffer: call this before advancing e->position. Reading and writing both use
    // this same call.
    package_scramble(bytes, n > 0 ? (size_t)n : 0, (uint64_t)(uint32_t)position, key);
}

int read_member(File_info_entry *e, int id, void *buffer, int n) {
    // The seek is skipped while the same id reads on, and made when another id has moved the
    // shared descriptor since. This needs the table lock, held by the caller, from here to the end
    // of the read.
    if (EV.file_table->package_seek_fid != id && seek_member(e, id, e->position) < 0) return -1;
    long remaining = (long)e->size - e->position;
    if (remaining <= 0) return 0;
    // Cut to what is left of the member, as the descriptor itself would read on into whatever
    // follows it in the file.
    if (n > remaining) n = (int)remaining;
    if (n < 8192) {
        ssize_t r = read_fd(e->fd, buffer, (size_t)n);
        if (r < 0) {
            EV.file_table->package_seek_fid = -1;
            return -1;
        }
        scramble((uint8_t *)buffer, r, e->position, e->key);
        e->position += (int32_t)r;
        return (int)r;
    }
    // Large reads go through a small staging buffer that stays in the
    // processor's cache, unscrambled on the way into the caller's buffer
    // (one pass over it instead of two).
    static thread_local uint8_t staging[32768];
    int done = 0;
    while (done < n) {
        size_t piece = (size_t)(n - done) < sizeof staging ? (size_t)(n - done) : sizeof staging;
        ssize_t r = read_fd(e->fd, staging, piece);
        if (r < 0) {
            EV.file_table->package_seek_fid = -1;
            // Bytes already delivered are reported in place of the error. The position counts just
            // those bytes and the -1 above forces a new seek, so the next call resumes at the
            // right place and meets the error itself.
            return done ? done : -1;
        }
        package_scramble_copy((uint8_t *)buffer + done, staging, (size_t)r, (uint64_t)(uint32_t)e->position, e->key);
        e->position += (int32_t)r;
        done += (int)r;
        if ((size_t)r < piece) break;
    }
    return done;
}

int read_memory(File_info_entry *e, void *buffer, int n) {
    sync_memory(e);
    long avail = (long)e->size - e->position;
    // The difference is negative when the file was emptied behind this id's position; that reads
    // as the end of the file, like a position exactly at the end.
    if (avail <= 0 || !e->data) return 0;
    if (n > avail) n = (int)avail;
    memcpy(buffer, e->data + e->position, (size_t)n);
    e->position += n;
    return n;
}

// Writes the whole n bytes or nothing: each return of 0 comes before the file's data, length or
// position is touched.
int write_memory(File_info_entry *e, const void *buffer, int n) {
    if (!e->writable) return 0;
    sync_memory(e);
    long end = (long)e->position + n;
    if (end > INT32_MAX) return 0;
    // The room is asked of the buffer itself, not taken from e->capacity, because another id may
    // have replaced the buffer since this one last wrote.
    long cap = (long)_handle_size(e->buffer);
    if (cap - e->position < n) {
        long grown;
        // With cap 8192, a write of 500 that does not fit grows the buffer by half to 12288, one
        // of 5000 by the fixed step to 16384, and one of 20000 by its own length to 28192. Growing
        // by at least half keeps many small writes from copying the data each time.
        if (n > cap / 2 && n < MEMFILE_START)
            grown = cap + MEMFILE_START;
        else if (n > cap / 2)
            grown = cap + n;
        else
            grown = cap + cap / 2;
        // A seek past the end can put the write beyond the step chosen above: cap 8192, position
        // 50000 and n 100 give 12288, which is raised to 50100. When the step would pass
        // INT32_MAX, the exact end, already checked to fit, is used.
        if (grown < end) grown = end;
        if (grown > INT32_MAX) grown = end;
        void *fresh = _handle_alloc_raw((uint32_t)grown);
        if (!fresh) return 0;
        if (e->data && e->size > 0) memcpy(fresh, e->data, (size_t)e->size);
        _handle_free(e->buffer);
        set_memory_buffer(e, fresh);
        e->capacity = (int32_t)grown;
    }
    // Bytes between the old end and a position past it read as zeros.
    if (e->position > e->size) memset(e->data + e->size, 0, (size_t)(e->position - e->size));
    memcpy(e->data + e->position, buffer, (size_t)n);
    e->position += n;
    if (e->position > e->size) e->size = e->position;
    special_file_record((uint32_t)e->record)->size = e->size;
    return n;
}

// The scramble buffer of kind-2 writes, at least n bytes.
uint8_t *scramble_buffer(uint32_t n) {
    File_info_table *t = EV.file_table;
    if (t->wbuf_size < n) {
        // The new piece is obtained before the old one is freed, so a failure leaves the old
        // buffer usable. The 250 bytes to spare let slightly longer writes reuse it: after a
        // request for 1000, one for 1200 still fits. The old contents are not carried over.
        uint32_t w = _cblk_alloc_raw(t->special_block, n + 250, 0, PAGE_CAP);
        if (!w) return nullptr;
        _cblk_free(t->special_block, t->wbuf_piece);
        t->wbuf_piece = w;
        t->wbuf_size = n + 250;
    }
    return (uint8_t *)(special_words() + t->wbuf_piece);
}

int write_scrambled(File_info_entry *e, const void *buffer, int n) {
    int total = 0;
    const uint8_t *from = (const uint8_t *)buffer;
    while (n > 0) {
        int piece = n < SCRAMBLE_PIECE ? n : SCRAMBLE_PIECE;
        uint8_t *out = scramble_buffer((uint32_t)piece);
        if (!out) break;
        // Scrambling works in place, and the caller's bytes are const, so it is done on a copy.
        memcpy(out, from, (size_t)piece);
        scramble(out, piece, e->position, e->key);
        long w = write_fd(e->fd, out, piece);
        // Advanced by what reached the file, not by the piece, so that after a short write the
        // position still matches the descriptor and the scramble stays in step.
        e->position += (int32_t)w;
        e->size += (int32_t)w;
        total += (int)w;
        if (w < piece) break;
        from += piece;
        n -= piece;
    }
    return total;
}

}  // namespace

// ---------------------------------------------------------------- table

File_table_hold::File_table_hold() : Mutex_hold(&table_mutex, -1) {}

File_info_table *_increase_finfo_alloc() {
    File_info_table *t = EV.file_table;
    if (!t) {
        t = (File_info_table *)_handle_alloc(ENTRY_AREA + ENTRY_STEP * sizeof(File_info_entry));
        // Both are set to -1 because 0 is a valid descriptor and a valid file id.
        t->package_fd = -1;
        t->package_seek_fid = -1;
        t->entry_count = ENTRY_STEP;
        t->special_block = _cblk_start_raw(2000, 2000, 0);
        EV.file_table = t;
        return t;
    }
    int count = t->entry_count + ENTRY_STEP;
    t = (File_info_table *)_handle_realloc(t, ENTRY_AREA + count * sizeof(File_info_entry));
    // The realloc does not promise zeros in the added part, and a stray in_use there would make a
    // free id look taken. Growing from 10 to 20 clears entries 10 to 19.
    memset(&file_entries(t)[t->entry_count], 0, ENTRY_STEP * sizeof(File_info_entry));
    t->entry_count = count;
    EV.file_table = t;
    return t;
}

int _get_new_fid() {
    File_info_table *t = EV.file_table ? EV.file_table : _increase_finfo_alloc();
    // The lowest free id is taken, so numbers are reused soon after a close. When none is free, id
    // equals the old count and is the first of the entries just added. The caller must hold the
    // table lock until it has finished with the entry.
    int id = 0;
    while (id < t->entry_count && file_entries(t)[id].in_use) id++;
    if (id == t->entry_count) t = _increase_finfo_alloc();
    File_info_entry *e = &file_entries(t)[id];
    memset(e, 0, sizeof *e);
    e->in_use = 1;
    e->fd = -1;
    return id;
}

File_info_entry *vfile_entry(int id) { return entry_of(id); }

Special_file_record *special_file_record(uint32_t record) {
    return (Special_file_record *)(special_words() + record);
}

const char *special_file_path(uint32_t record) {
    return (const char *)special_file_record(record) + SPECIAL_PATH_OFFSET;
}

// A result of 0 means there is no such record; _add_special_file uses 0 in the same way for
// failure.
uint32_t special_file_at(int pos) {
    File_info_table *t = EV.file_table;
    if (!t || pos < 0 || pos >= t->special_count) return 0;
    return (uint32_t)sorted_index()[pos];
}

int _find_special_file(const char *path, int *insert_at) {
    File_info_table *t = EV.file_table;
    int lo = 0, hi = t ? t->special_count - 1 : -1;
    // Searches the index in strcmp order. When the path is missing, lo ends at the place that
    // keeps the order: looking for "b" among "a" and "c" moves lo to 1, then hi to 0, and gives
    // insert_at 1.
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = strcmp(path, special_file_path((uint32_t)sorted_index()[mid]));
        if (c == 0) {
            if (insert_at) *insert_at = mid;
            return mid;
        }
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    if (insert_at) *insert_at = lo;
    return -1;
}

uint32_t _add_special_file(const char *path, int shown) {
    File_info_table *t = EV.file_table ? EV.file_table : _increase_finfo_alloc();
    int at;
    int pos = _find_special_file(path, &at);
    // A name already present keeps its record and contents. The shown mark can be switched on this
    // way but not off.
    if (pos >= 0) {
        uint32_t rec = (uint32_t)sorted_index()[pos];
        if (shown) special_file_record(rec)->shown = 1;
        return rec;
    }
    size_t need = SPECIAL_PATH_OFFSET + strlen(path) + 1;
    if (need > MAX_PIECE) return 0;
    if (t->special_count == t->index_capacity) {
        uint32_t capacity = (uint32_t)t->special_count + INDEX_STEP;
        // An index slot takes 4 bytes, so the limit of 65000 allows at most 16250 special files.
        if (capacity * 4 > MAX_PIECE) return 0;
        uint32_t piece = _cblk_alloc_raw(t->special_block, capacity * 4, 0, PAGE_CAP);
        if (!piece) return 0;
        if (t->index_piece) {
            // The old index is copied before its piece is freed, and index_piece changes only
            // after that, because sorted_index() finds the old one through it.
            memcpy(special_words() + piece, sorted_index(), (size_t)t->special_count * 4);
            _cblk_free(t->special_block, t->index_piece);
        }
        t->index_piece = piece;
        t->index_capacity = (int32_t)capacity;
    }
    uint32_t rec = _cblk_alloc_raw(t->special_block, (uint32_t)need, 0, PAGE_CAP);
    if (!rec) return 0;
    Special_file_record *r = special_file_record(rec);
    // Zeros leave the record with no buffer id and size 0; the caller fills in the kind and the
    // rest.
    memset(r, 0, need);
    r->shown = shown ? 1 : 0;
    memcpy((char *)r + SPECIAL_PATH_OFFSET, path, need - SPECIAL_PATH_OFFSET);
    // Fetched after the allocations above, since the index may have been given a new piece.
    int32_t *index = sorted_index();
    memmove(index + at + 1, index + at, (size_t)(t->special_count - at) * 4);
    index[at] = (int32_t)rec;
    t->special_count++;
    return rec;
}

// The positions behind pos move down by one, so a caller that deletes several must go from the end
// or search again.
void _delete_special_file(int pos) {
    File_info_table *t = EV.file_table;
    if (!t || pos < 0 || pos >= t->special_count) return;
    uint32_t rec = (uint32_t)sorted_index()[pos];
    Special_file_record *r = special_file_record(rec);
    if (r->kind == VFILE_MEMORY && r->buffer_id) {
        _handle_free(handle_id_get(r->buffer_id));
        handle_id_drop(r->buffer_id);
        r->buffer_id = 0;
    }
    // Ids still open on it read and write nothing from now on.
    for (int id = 0; id < t->entry_count; id++) {
        File_info_entry *e = &file_entries(t)[id];
        if (e->in_use && (e->kind == VFILE_MEMORY || e->kind == VFILE_MEMBER) && e->record == (int32_t)rec) {
            // The id stays in use so that it cannot be given to another file while its holder
            // still has it; _v_close then releases it and returns 0.
            e->kind = VFILE_DEAD;
            e->buffer = nullptr;
            e->data = nullptr;
            e->record = 0;
            // A member's descriptor is the package's own, shared with other ids, so it is
            // forgotten here and not closed.
            e->fd = -1;
        }
    }
    int32_t *index = sorted_index();
    memmove(index + pos, index + pos + 1, (size_t)(t->special_count - pos - 1) * 4);
    t->special_count--;
    _cblk_free(t->special_block, rec);
}

void _clean_fileio_memory() {
    File_table_hold hold;
    File_info_table *t = EV.file_table;
    if (!t) return;
    while (t->special_count > 0) _delete_special_file(t->special_count - 1);
    // Cleared after the special files are gone, as deleting them reads records and the index
    // inside this block. The table, which holds the block's number, goes last.
    _cblk_clear(t->special_block);
    if (t->package_fd >= 0) ::close(t->package_fd);
    // Files created and never closed are left unfinished.
    for (auto &c : created_disk_files) {
        remove_beside(c.second.target, c.second.temp);
        temp_file_ended(c.second.temp.c_str());
    }
    created_disk_files.clear();
    _handle_free(t);
    EV.file_table = nullptr;
}

// ---------------------------------------------------------------- ids

const char *vfile_full_path(const char *name) {
    if (!name || !*name) return nullptr;
    return _full_path(nullptr, name);
}

int _v_open(const char *name, int flags) { return _v_open_raw(name, flags, 0); }

int _v_open_raw(const char *name, int flags, int raw) {
    const char *path = vfile_full_path(name);
    if (!path) return -1;
    // A name the folder rule let through is opened from its checked
    // folder's descriptor (runtime/checked_place.h).
    if (raw) return place_open(reach_place(path).get(), path, flags);
    int id;
    {
        File_table_hold hold;
        // The id is reserved before the name is looked up and stays reserved while the disk file
        // is opened without the lock; the failure paths below must release it.
        id = _get_new_fid();
        // A special file hides a disk file of the same path: once found here, a failure to open it
        // gives -1 and the disk is not tried.
        int pos = _find_special_file(path, nullptr);
        if (pos >= 0) {
            File_info_entry *e = entry_of(id);
            entry_from_record(e, (uint32_t)sorted_index()[pos]);
            bool write = (flags & (O_WRONLY | O_RDWR)) != 0;
            if (e->kind == VFILE_MEMORY) {
                if (write) {
                    e->writable = 1;
                    e->capacity = e->size;
                }
                return id;
            }
            File_info_table *t = EV.file_table;
            // Members are opened for reading alone, and just while the package itself is open.
            if (e->kind == VFILE_MEMBER && !write && t->package_fd >= 0) {
                e->fd = t->package_fd;
                if (seek_member(e, id, 0) >= 0) return id;
            }
            release_fid(id);
            return -1;
        }
    }
    // The disk file, opened outside the table lock (an open may block).
    int fd = place_open(reach_place(path).get(), path, flags);
    File_table_hold hold;
    if (fd < 0) {
        release_fid(id);
        return -1;
    }
    // Looked up again by id, since the table may have been reallocated while the lock was free.
    File_info_entry *e = entry_of(id);
    if (!e) {  // the table was cleaned meanwhile (shutdown)
        ::close(fd);
        return -1;
    }
    e->kind = VFILE_DISK;
    e->fd = fd;
    return id;
}

int vfile_disk_id(int fd) {
    // From here on the descriptor belongs to this call: it is closed when no entry can be had, and
    // otherwise by _v_close. As the id is not in created_disk_files, closing it replaces no file.
    if (fd < 0) return -1;
    File_table_hold hold;
    const int id = _get_new_fid();
    File_info_entry *e = entry_of(id);
    if (!e) {
        ::close(fd);
        return -1;
    }
    e->kind = VFILE_DISK;
    e->fd = fd;
    return id;
}

int _v_create(const char *name, int, int memory) {
    const char *path = vfile_full_path(name);
    if (!path) return -1;
    if (memory) {
        // A memory file that already has data is emptied and reused.
        File_table_hold hold;
        int pos = EV.file_table ? _find_special_file(path, nullptr) : -1;
        if (pos >= 0) {
            uint32_t rec = (uint32_t)sorted_index()[pos];
            Special_file_record *r = special_file_record(rec);
            if (r->kind == VFILE_MEMORY && r->size > 0) {
                // Written to the record, so other ids open on this file find length 0 at their
                // next sync. The buffer is kept at its full room for the new data.
                r->size = 0;
                int id = _get_new_fid();
                File_info_entry *e = entry_of(id);
                entry_from_record(e, rec);
                e->writable = 1;
                e->capacity = (int32_t)_handle_size(e->buffer);
                return id;
            }
        }
    }
    // A disk file of the name stays until a new one takes its place.
    vfile_release_name(name);
    if (!memory) {
        // Made beside the file the name leads to, when that may be
        // replaced, and put in its place when closed.
        Created_disk_file c;
        if (!replacement_target(path, &c.target)) return -1;
        const int fd = open_beside(c.target, &c.temp, true);
        if (fd < 0) return -1;
        File_table_hold hold;
        int id = _get_new_fid();
        File_info_entry *e = entry_of(id);
        e->kind = VFILE_DISK;
        e->fd = fd;
        // This record is what makes _v_close put the file in place and what a failed write marks;
        // without it the id would be an ordinary disk file.
        created_disk_files[id] = std::move(c);
        return id;
    }
    File_table_hold hold;
    int id = _get_new_fid();
    // The buffer comes before the record, so that running out of memory does not leave a name in
    // the index with no data behind it.
    void *buffer = _handle_alloc_raw(MEMFILE_START);
    uint32_t rec = buffer ? _add_special_file(path, 0) : 0;
    if (!rec) {
        _handle_free(buffer);
        release_fid(id);
        return -1;
    }
    Special_file_record *r = special_file_record(rec);
    r->kind = VFILE_MEMORY;
    r->size = 0;
    r->buffer_id = handle_id_put(buffer);
    File_info_entry *e = entry_of(id);
    entry_from_record(e, rec);
    e->writable = 1;
    e->capacity = MEMFILE_START;
    return id;
}

int vfile_read_checked(int id, void *buffer, int n) {
    if (n <= 0 || !buffer) return 0;
    int fd;
    {
        // For a disk file just the descriptor is taken under the lock, so a slow read does not
        // hold up other ids. Memory and member reads stay inside it, as the buffer may be replaced
        // and the shared descriptor moved by another thread.
        File_table_hold hold;
        File_info_entry *e = entry_of(id);
        if (!e) return -1;
        switch (e->kind) {
        case VFILE_DISK:
            fd = e->fd;
            break;
        case VFILE_MEMORY:
            return read_memory(e, buffer, n);
        case VFILE_MEMBER:
        case VFILE_SCRAMBLED:
            return read_member(e, id, buffer, n);
        default:
            return -1;
        }
    }
    ssize_t r = read_fd(fd, buffer, (size_t)n);
    return r < 0 ? -1 : (int)r;
}

int _v_read(int id, void *buffer, int n) {
    // A failed read looks like the end of the file here; a caller that must tell them apart uses
    // vfile_read_checked.
    int r = vfile_read_checked(id, buffer, n);
    return r < 0 ? 0 : r;
}

namespace {
// Test hook: the number of writes left before every write fails (-1 never).
std::atomic<int> Writes_before_failure{-1};

bool injected_write_failure() {
    int left = Writes_before_failure.load();
    // Set to 2, the count goes to 1 and then 0 while two writes pass, and from the third on they
    // fail. The exchange reloads left when another thread was quicker, so one count is not spent
    // twice; -1 skips the loop.
    while (left > 0 && !Writes_before_failure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}
}  // namespace

void vfile_fail_writes_after(int writes) { Writes_before_failure = writes; }

int _v_write(int id, const void *buffer, int n) {
    if (n <= 0 || !buffer) return 0;
    if (injected_write_failure()) {
        File_table_hold hold;
        creation_failed(id);
        return 0;
    }
    int fd;
    {
        File_table_hold hold;
        File_info_entry *e = entry_of(id);
        if (!e) return 0;
        switch (e->kind) {
        case VFILE_DISK:
            fd = e->fd;
            break;
        case VFILE_MEMORY:
            return write_memory(e, buffer, n);
        case VFILE_SCRAMBLED:
            return write_scrambled(e, buffer, n);
        default:
            return 0;
        }
    }
    const long written = write_fd(fd, buffer, n);
    // A short write marks a created file as failed, so that closing it keeps the old file instead
    // of replacing it with a cut one.
    if (written < n) {
        File_table_hold hold;
        creation_failed(id);
    }
    return (int)written;
}

long _v_lseek(int id, long offset, int whence) {
    File_table_hold hold;
    File_info_entry *e = entry_of(id);
    if (!e || whence < 0 || whence > 2) return -1;
    if (e->kind == VFILE_DISK) return (long)lseek(e->fd, (off_t)offset, whence);
    if (e->kind != VFILE_MEMORY && e->kind != VFILE_MEMBER && e->kind != VFILE_SCRAMBLED) return -1;
    if (e->kind == VFILE_MEMORY) sync_memory(e);
    long base = whence == 0 ? 0 : whence == 1 ? e->position : e->size;
    // base is not negative, so LONG_MAX - base cannot overflow, while base + offset could; a sum
    // too large stops at LONG_MAX and is clamped below.
    long target = offset > LONG_MAX - base ? LONG_MAX : base + offset;
    if (e->kind != VFILE_MEMORY) return seek_member(e, id, target);
    if (target < 0) target = 0;
    // With size 100, a target of 150 becomes 100 for an id that only reads but stays 150 for one
    // that writes. The gap is filled with zeros by write_memory when data arrives, not by the
    // seek.
    if (target > e->size && !e->writable) target = e->size;
    if (target > INT32_MAX) target = INT32_MAX;
    e->position = (int32_t)target;
    return target;
}

int _v_chsize(int id, long size) {
    File_table_hold hold;
    File_info_entry *e = entry_of(id);
    if (!e) return -1;
    if (e->kind == VFILE_DISK) return ftruncate(e->fd, (off_t)size);
    if (e->kind == VFILE_SCRAMBLED && size > e->size && size <= INT32_MAX) {
        static const uint8_t zeros[128] = {};
        if (lseek(e->fd, (off_t)e->offset + e->size, SEEK_SET) < 0) return -1;
        // The position must agree with the descriptor just moved, because write_scrambled takes
        // its place in the scramble from it. Growing by 300 bytes then writes pieces of 128, 128
        // and 44.
        e->position = e->size;
        while (e->size < size) {
            long piece = size - e->size < 128 ? size - e->size : 128;
            if (write_scrambled(e, zeros, (int)piece) < piece) break;
        }
    }
    return -1;
}

int _v_close(int id) {
    File_table_hold hold;
    File_info_entry *e = entry_of(id);
    if (!e) return 0;
    int result = 0;
    switch (e->kind) {
    case VFILE_DISK:
        // The descriptor is closed first, as an error reported by close also keeps a created file
        // from being put in place.
        result = finish_creation(id, ::close(e->fd) == 0) ? 1 : 0;
        break;
    case VFILE_MEMBER:
        // The descriptor belongs to the package and serves other members, so it stays open.
        result = 1;
        break;
    case VFILE_MEMORY:
        if (e->writable) {
            // Keep only the room the data needs.
            sync_memory(e);
            if (e->size > 0 && _handle_size(e->buffer) > (uint32_t)e->size) {
                // If the smaller buffer cannot be had, the larger one simply stays. Either way the
                // data outlives the id in its record and can be opened again by name.
                void *fitted = _handle_alloc_raw((uint32_t)e->size);
                if (fitted) {
                    memcpy(fitted, e->data, (size_t)e->size);
                    _handle_free(e->buffer);
                    set_memory_buffer(e, fitted);
                }
            }
        }
        result = 1;
        break;
    case VFILE_SCRAMBLED:
        // Leaves the descriptor at the file's end and returns without release_fid, so this id
        // remains in use after the call.
        lseek(e->fd, 0, SEEK_END);
        return 1;
    default:
        break;
    }
    release_fid(id);
    return result;
}

bool _v_read_at(int id, uint64_t at, void *buffer, uint64_t n) {
    if (id < 0 || at > 0x7FFFFFFFFFFFull) return false;
    int disk_fd = -1;
    {
        File_table_hold hold;
        File_info_entry *e = entry_of(id);
        if (e && e->kind == VFILE_DISK) disk_fd = e->fd;
    }
    if (disk_fd >= 0) {
        // A disk file is read with positioned reads: one call per piece
        // rather than a seek and a read (run readers take single values).
        char *p = (char *)buffer;
        while (n > 0) {
            size_t piece = n > (1u << 30) ? (1u << 30) : (size_t)n;
            // pread does not move the descriptor's offset, so reads and seeks on the same id are
            // undisturbed. An end of file before n bytes gives false, with the buffer partly
            // filled.
            ssize_t got = pread(disk_fd, p, piece, (off_t)at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            at += (uint64_t)got;
            n -= (uint64_t)got;
        }
        return true;
    }
    // Seeks are clamped, so a place past the end comes back different and is refused: at 150 in a
    // member of 100 bytes returns 100. Unlike the disk path, this one moves the id's position.
    if (_v_lseek(id, (long)at, 0) != (long)at) return false;
    char *p = (char *)buffer;
    while (n > 0) {
        int piece = n > (1u << 30) ? (1 << 30) : (int)n;
        int got = _v_read(id, p, piece);
        if (got <= 0) return false;
        p += got;
        n -= (uint64_t)got;
    }
    return true;
}
