// The table of open runs: kdf_open reads a run data file's header, its
// symbol table (shared with the other open runs of the same model), its
// index and its time axes into a slot; the slot's index is the run handle
// that readers lock for one call. Also the closing, marking and naming of
// runs, and the lookup of variable element names in a run's table.
//
// Runs share a symbol table only when their stamps are equal and the bytes
// of their symbol-table regions are the same (a hash and the length): two
// files with one stamp but different tables never share.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "model/analysis/analysis.h"
#include "model/store/byte_order.h"
#include "model/store/container.h"
#include "model/text/eq_output.h"
#include "rundata/rundata_internal.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"

Rundata_hooks rundata_hooks;

namespace {

// The slots never move and live as long as the process: a run still open
// at exit (or in use by another thread while the program ends) keeps its
// memory, it is not destroyed under its readers.
std::deque<RunSlot> &g_slots = *new std::deque<RunSlot>;
std::vector<RunSlot *> &g_table = *new std::vector<RunSlot *>;  // by handle
uint16_t g_run_serial;
kestro_mutex g_table_mutex;
pthread_once_t g_table_once = PTHREAD_ONCE_INIT;

void table_mutex_init() { kestro_mutex_open(&g_table_mutex); }

kestro_mutex *table_mutex() {
    pthread_once(&g_table_once, table_mutex_init);
    return &g_table_mutex;
}

// The name a run is known by: the full path with the run-file ending.
std::string run_path(const char *name) {
    if (!name) return std::string();
    if (*name == '@') name++;
    if (!*name) return std::string();
    const char *with_ending = _set_name_ending(name, 0, 1);
    const char *full = with_ending ? _full_path(nullptr, with_ending) : nullptr;
    return full ? std::string(full) : std::string();
}

RunSlot *slot_at(int handle) {
    Mutex_hold hold(table_mutex(), -1);
    if (handle < 0 || handle >= (int)g_table.size()) return nullptr;
    return g_table[(size_t)handle];
}

int find_slot(const std::string &path) {
    if (path.empty()) return -1;
    Mutex_hold hold(table_mutex(), -1);
    for (size_t i = 0; i < g_table.size(); i++) {
        RunSlot *s = g_table[i];
        if (s->in_use && s->kind && s->name && path == s->name) return (int)i;
    }
    return -1;
}

uint64_t fnv_bytes(uint64_t h, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The hash and length of the symbol-table region: from the Model_block
// (behind the run's own text block) to sect1_pos.
bool region_hash(int fd, const Container_header &h, uint64_t size, uint64_t *hash, uint32_t *bytes) {
    uint64_t start = sizeof(Container_header);
    if (h.has_text_block) {
        Word_block_header b;
        if (!kdf_read_at(fd, start, &b, sizeof b) || b.guard != BLOCK_GUARD || b.capacity < BLOCK_HEADER_WORDS)
            return false;
        start += (uint64_t)b.capacity * 4;
    }
    if (h.sect1_pos < start || h.sect1_pos > size) return false;
    uint64_t hv = 14695981039346656037ull;
    // Read in pieces of at most 64 KiB; a small region needs only its size.
    std::vector<uint8_t> buf((size_t)std::min<uint64_t>(h.sect1_pos - start, 65536));
    for (uint64_t at = start; at < h.sect1_pos;) {
        uint64_t n = h.sect1_pos - at < buf.size() ? h.sect1_pos - at : buf.size();
        if (!kdf_read_at(fd, at, buf.data(), n)) return false;
        hv = fnv_bytes(hv, buf.data(), (size_t)n);
        at += n;
    }
    *hash = hv;
    *bytes = (uint32_t)(h.sect1_pos - start);
    return true;
}

bool table_shared(const RunSlot *s) {
    for (RunSlot *o : g_table)
        if (o != s && o->in_use && o->symtab == s->symtab) return true;
    return false;
}

// Frees what the slot holds (its mutex stays, locked or not, as it was).
void release_slot(RunSlot *s) {
    if (s->text_block) _hblk_clear(s->text_block);
    if (s->fd >= 0) _v_close(s->fd);
    if (s->run_block) blk_clear(s->run_block);
    _handle_free(s->index_buffer);
    _handle_free(s->bitmap_buffer);
    _handle_free(s->name);
    if (s->symtab && !table_shared(s)) _free_st(s->symtab);
    // Field by field: the mutex is held and must not change under the
    // threads that poll it.
    memset(&s->header, 0, sizeof s->header);
    s->serial = 0;
    s->mark = 0;
    s->kind = 0;
    s->name = nullptr;
    s->fd = -1;
    s->run_block = nullptr;
    s->index_buffer = nullptr;
    s->axis_head = nullptr;
    s->symtab = nullptr;
    s->text_block = nullptr;
    s->var_index = nullptr;
    s->stream_index = nullptr;
    s->var_types = nullptr;
    s->bitmap_buffer = nullptr;
    s->in_use = 0;
    s->detached = 0;
    s->file_size = 0;
    s->n_slots = 0;
    s->region_hash = 0;
    s->region_bytes = 0;
    s->save_types = nullptr;
    s->sens = nullptr;
    s->sens_slots = nullptr;
}

TimeAxis *new_axis(RunSlot *s, uint32_t count) {
    TimeAxis *a = (TimeAxis *)_blk_alloc(s->run_block, sizeof(TimeAxis), 0);
    a->values = count ? (float *)_blk_alloc(s->run_block, count * 4, 0) : nullptr;
    a->count = count;
    a->first = a->last = NA;
    return a;
}

// The stored series that lies last in the file (they are written one after
// another) of a held run, or of a dataset (kinds null: every entry is a
// series over the dataset's times), reaches past its end: the file is cut
// short, and *need is what its records take. A file cut where a series
// begins has that series start at its end. An entry beyond the end is no
// position the file's writer could have given and is left to the readers,
// which take it as no series.
bool last_series_cut(RunSlot *s, const uint8_t *kinds, uint64_t *need) {
    const Container_header &h = s->header;
    uint64_t last = 0;
    uint32_t last_slot = 0;
    for (uint32_t slot = 0; slot < s->n_slots; slot++) {
        const uint32_t e = s->index_buffer[slot];
        if (e > last && e <= s->file_size && (!kinds || !kdf_kind_inline(kdf_slot_kind(slot, kinds[slot])))) {
            last = e;
            last_slot = slot;
        }
    }
    if (!last) return false;
    const bool data = kinds && kdf_kind_data(kdf_slot_kind(last_slot, kinds[last_slot]));
    const uint32_t axis = !kinds ? h.n_times : data ? h.n_data_times : h.n_save_times;
    const uint64_t reach = kdf_series_reach(s, last, axis, kinds && !data && h.game_file != 0);
    if (reach <= s->file_size) return false;
    *need = reach;
    return true;
}

// The delay section (one record a delay instance of the model, each a
// count and, when it is not 0, the record's image) reaches past the
// file's end: the file is cut short, and *need is what it takes so far.
// The section is read once, from its start to the file's end.
bool delay_section_cut(RunSlot *s, uint64_t *need) {
    const uint64_t start = s->header.graphs_or_delay_pos;
    const uint32_t records = start ? model_header(s->symtab)->n_delay_records : 0;
    if (!records || start > s->file_size) return false;
    std::vector<uint8_t> section((size_t)(s->file_size - start));
    if (!section.empty() && !kdf_read_at(s->fd, start, section.data(), section.size())) return false;
    uint64_t at = 0;
    for (uint32_t i = 0; i < records; i++) {
        uint16_t count = 0;
        if (at + 2 > section.size()) {
            *need = start + at + 2;
            return true;
        }
        memcpy(&count, &section[(size_t)at], 2);
        at += 2 + (count ? delay_record_bytes(count) : 0);
    }
    if (at <= section.size()) return false;
    *need = start + at;
    return true;
}

// Steps after the symbol table: the index, the file's own save kinds, the
// sensitivity header and the two time axes. 0, or the message to give;
// for MSG_KDF_CUT_SHORT *need is what the file's records take.
int load_run_data(RunSlot *s, uint64_t *need) {
    const Container_header &h = s->header;
    uint32_t n = s->n_slots;
    uint64_t size = s->file_size;
    bool lower = kdf_streamed(s);
    s->run_block = _blk_start(4096);
    uint64_t index_end;
    if (lower) {
        RunIndexBlock b;
        if (!kdf_read_at(s->fd, h.data_pos, &b, sizeof b)) return MSG_KDF_DAMAGED;
        // The rows of every saved time lie in the file.
        const uint64_t rows_end = (uint64_t)b.first_row + (uint64_t)h.n_save_times * b.row_values * 4;
        if (b.row_values && b.row_values <= n && b.first_row >= h.data_pos + sizeof b && rows_end > size) {
            *need = rows_end;
            return MSG_KDF_CUT_SHORT;
        }
        uint64_t bytes = kdf_stream_index_bytes(b, n, h.n_save_times, size);
        index_end = (uint64_t)h.data_pos + sizeof b + bytes;
        if (bytes == 0 || index_end > size || index_end > b.first_row) return MSG_KDF_DAMAGED;
        s->index_buffer = (uint32_t *)_handle_alloc((uint32_t)(sizeof b + bytes));
        memcpy(s->index_buffer, &b, sizeof b);
        if (!kdf_read_at(s->fd, h.data_pos + sizeof b, s->index_buffer + 5, bytes)) return MSG_KDF_DAMAGED;
        if (!kdf_stream_index_ok(b, s->index_buffer + 5, n, index_end)) return MSG_KDF_DAMAGED;
    } else {
        index_end = (uint64_t)h.data_pos + (uint64_t)n * 4;
        s->index_buffer = (uint32_t *)_handle_alloc(n * 4);
        if (!kdf_read_at(s->fd, h.data_pos, s->index_buffer, (uint64_t)n * 4)) return MSG_KDF_DAMAGED;
    }
    s->bitmap_buffer = (uint8_t *)_handle_alloc(kdf_bitmap_bytes(h.n_times));

    // The save kinds that govern the file.
    uint32_t types_at = 0;
    if ((h.kind == 'P' || h.kind == 'p') && h.extra_pos) types_at = h.extra_pos;
    if ((h.kind == 'S' || h.kind == 's') && h.save_types_pos) types_at = h.save_types_pos;
    if (types_at) {
        if ((uint64_t)types_at + n > size) {
            *need = (uint64_t)types_at + n;
            return MSG_KDF_CUT_SHORT;
        }
        uint8_t *t = (uint8_t *)_blk_alloc(s->run_block, n, 0);
        if (!kdf_read_at(s->fd, types_at, t, n)) return MSG_KDF_DAMAGED;
        s->save_types = t;
    }
    if (h.kind == 'S' || h.kind == 's') {
        uint64_t at = h.extra_pos;
        // The writer writes, and the reader first reads, SENS_HEAD_READ bytes;
        // a section not written yet starts at the file's end.
        if (at && at < size && at + SENS_HEAD_READ > size) {
            *need = at + SENS_HEAD_READ;
            return MSG_KDF_CUT_SHORT;
        }
        if (at && at < size) {
            SensHeader sh;
            if (!kdf_read_at(s->fd, at, &sh, sizeof sh)) return MSG_KDF_DAMAGED;
            uint32_t count = (uint32_t)sh.n_single + sh.n_series;
            uint64_t bytes = sizeof sh + (uint64_t)count * 4;
            // A list of more slots than the run has is damaged, not cut.
            if (at + bytes > size) {
                if (count > n) return MSG_KDF_DAMAGED;
                *need = at + bytes;
                return MSG_KDF_CUT_SHORT;
            }
            uint8_t *p = (uint8_t *)_blk_alloc(s->run_block, (uint32_t)bytes, 0);
            if (!kdf_read_at(s->fd, at, p, bytes)) return MSG_KDF_DAMAGED;
            const SensHeader *head = (const SensHeader *)p;
            const uint32_t *slots = (const uint32_t *)(p + sizeof sh);
            // Every simulation's values lie in the file.
            const uint64_t record = (uint64_t)head->n_single + (uint64_t)head->n_series * head->n_times;
            const uint64_t values_end = head->values_pos + record * head->n_runs * 4;
            if (head->values_pos >= at + bytes && head->n_runs <= size && record <= size && values_end > size) {
                *need = values_end;
                return MSG_KDF_CUT_SHORT;
            }
            if (!kdf_sens_ok(*head, slots, n, (uint32_t)(at + bytes), size)) return MSG_KDF_DAMAGED;
            s->sens = head;
            s->sens_slots = slots;
        }
    }
    if (h.kind == 'A' && last_series_cut(s, nullptr, need)) return MSG_KDF_CUT_SHORT;
    if (!kdf_is_run(h.kind)) return 0;
    const uint8_t *kinds = (const uint8_t *)st_words(model_header(s->symtab)->slot_kinds);
    if (!s->save_types && (!kinds || _handle_size(kinds) < n)) return MSG_KDF_DAMAGED;
    if (!lower && last_series_cut(s, s->save_types ? s->save_types : kinds, need)) return MSG_KDF_CUT_SHORT;
    if (delay_section_cut(s, need)) return MSG_KDF_CUT_SHORT;

    // The save axis.
    uint32_t ns = h.n_save_times;
    TimeAxis *save = new_axis(s, ns);
    uint64_t data_axis_at = index_end;
    uint32_t last_index = ns;
    if (lower) {
        const RunIndexBlock *b = (const RunIndexBlock *)s->index_buffer;
        s->stream_index = b;
        uint32_t c = kdf_index_entry(s, 0);
        s->stream_index = nullptr;
        if (c != 1 || !kdf_read_column(s, *b, 1, ns, save->values)) return 1970;
    } else {
        uint32_t e = s->index_buffer[0];
        Series_head sh;
        bool game = h.game_file != 0;
        if (e < index_end || !kdf_series_head(s, e, ns, game, &sh)) return 1970;
        if (!kdf_read_at(s->fd, sh.bitmap_pos, s->bitmap_buffer, kdf_bitmap_bytes(ns))) return 1970;
        if (game) {
            if (!kdf_read_at(s->fd, sh.values_pos, save->values, (uint64_t)ns * 4)) return 1970;
            // The saved times are those filled so far, not the slots kept
            // for the turns to come (a streamed game has only those).
            last_index = save->count = sh.count;
        } else {
            if (sh.count > kdf_popcount(s->bitmap_buffer, ns)) return 1970;
            float *v = save->values;
            uint32_t top = ns - sh.count;
            if (!kdf_read_at(s->fd, sh.values_pos, v + top, (uint64_t)sh.count * 4)) return 1970;
            uint32_t next = top;
            for (uint32_t i = 0; i < ns; i++) {
                if (kdf_bit(s->bitmap_buffer, i) && next < ns) v[i] = v[next++];
                else v[i] = i ? v[i - 1] : NA;
            }
        }
        data_axis_at = sh.end;
    }
    if (ns) {
        save->first = save->values[0];
        save->last = last_index ? save->values[last_index - 1] : NA;
    }

    // The data axis: right after TIME's record (held) or the stream index.
    if (h.n_data_times) {
        Series_head dh;
        uint32_t nd = h.n_data_times;
        if (!kdf_series_head(s, data_axis_at, nd, true, &dh)) {
            // The axis is in no index: a file cut inside it is found here.
            const uint64_t reach = kdf_series_reach(s, data_axis_at, nd, true);
            if (reach <= size) return MSG_KDF_DAMAGED;
            *need = reach;
            return MSG_KDF_CUT_SHORT;
        }
        if (dh.count != nd) return MSG_KDF_DAMAGED;
        TimeAxis *data = new_axis(s, nd);
        if (!kdf_read_at(s->fd, dh.values_pos, data->values, (uint64_t)nd * 4)) return MSG_KDF_DAMAGED;
        data->first = data->values[0];
        data->last = data->values[nd - 1];
        s->axis_head = data;
    }
    save->next = s->axis_head;
    s->axis_head = save;
    return 0;
}

// Opens the file into the free slot s (locked here); the handle or -1.
int open_into(RunSlot *s, int handle, const std::string &path) {
    // A file that cannot be opened is named as the run data file it is
    // meant to be, with the reason.
    const int probe = _v_open(path.c_str(), O_RDONLY);
    if (probe < 0) {
        v_error(5, fsid2str(MSG_KDF_OPEN), path.c_str(), strerror(errno));
        return -1;
    }
    // A container's mark with less than its header after it: cut short.
    uint8_t mark[sizeof CONTAINER_MAGIC];
    const long probe_size = _v_lseek(probe, 0, 2);
    const bool cut = probe_size >= 0 && (uint64_t)probe_size < sizeof(Container_header) &&
                     kdf_read_at(probe, 0, mark, sizeof mark) && memcmp(mark, CONTAINER_MAGIC, sizeof mark) == 0;
    _v_close(probe);
    if (cut) {
        v_error(5, fsid2str(MSG_KDF_CUT_SHORT), path.c_str(), (unsigned long long)probe_size,
                (unsigned long long)sizeof(Container_header));
        return -1;
    }
    Container_header h;
    int fd = _open_kmf_file(path.c_str(), &h, KMF_READ, -1);
    if (fd == -2) v_error(5, fsid2str(1969), path.c_str());  // no container mark: not a run data file
    if (fd < 0) return -1;
    if (h.byte_order != CONTAINER_BYTE_ORDER || (h.version != CONTAINER_VERSION && h.version != CONTAINER_VERSION_WIDE)) {
        _v_close(fd);
        v_error(5, fsid2str(1969), path.c_str());
        return -1;
    }
    if (!kestro_mutex_lock_raw(&s->mutex, 2000)) {
        _v_close(fd);
        return -1;
    }
    s->in_use = 1;
    s->fd = fd;
    long end = _v_lseek(fd, 0, 2);
    s->file_size = end > 0 ? (uint64_t)end : 0;
    s->header = h;
    s->header.open_fd = 0;
    int failure = 0;
    // A file that ends before what its header places is cut short; said so,
    // whatever else the missing part would make of it.
    uint64_t need = kdf_header_reach(h);
    if (need > s->file_size) failure = MSG_KDF_CUT_SHORT;
    if (!failure && !region_hash(fd, h, s->file_size, &s->region_hash, &s->region_bytes)) failure = MSG_KDF_DAMAGED;

    // A table of the same model already open.
    RunSlot *partner = nullptr;
    if (!failure) {
        Mutex_hold hold(table_mutex(), -1);
        for (RunSlot *o : g_table)
            if (o != s && o->in_use && o->symtab && strncmp(o->header.stamp, h.stamp, sizeof h.stamp) == 0 &&
                o->region_hash == s->region_hash && o->region_bytes == s->region_bytes) {
                partner = o;
                break;
            }
    }
    if (!failure && partner) {
        s->symtab = partner->symtab;
        if (h.has_text_block) {
            if (_v_lseek(fd, sizeof(Container_header), 0) != (long)sizeof(Container_header) ||
                !(s->text_block = _read_blk(fd)))
                failure = MSG_KDF_DAMAGED;
        }
    } else if (!failure) {
        _v_close(fd);
        s->fd = -1;
        Block_slot st = _read_st(path.c_str(), READ_ST_RUN);
        if (!st) {
            release_slot(s);
            kestro_mutex_unlock(&s->mutex);
            return -1;
        }
        Model_extension *ext = st_extension(st);
        s->symtab = st;
        s->fd = (int)ext->header.open_fd;
        s->text_block = ext->run_texts;
        ext->run_texts = nullptr;
    }
    if (!failure) {
        const Model_header *hd = model_header(s->symtab);
        uint64_t n = (uint64_t)hd->n_level_slots + hd->n_other_slots;
        if (n > 0 && n <= 0xFFFFFFFFull && (kdf_is_run(h.kind) || h.kind == 'A') &&
            kdf_index_reach(h, (uint32_t)n) > s->file_size) {
            need = kdf_index_reach(h, (uint32_t)n);
            failure = MSG_KDF_CUT_SHORT;
        } else if (n == 0 || n > 0xFFFFFFFFull || !kdf_header_ok(h, s->file_size, (uint32_t)n)) {
            failure = MSG_KDF_DAMAGED;
        } else {
            s->n_slots = (uint32_t)n;
        }
    }
    if (!failure) {
        s->name = (char *)_handle_alloc((uint32_t)path.size() + 1);
        memcpy(s->name, path.c_str(), path.size() + 1);
        s->serial = g_run_serial++;
        s->mark = 0;
        failure = load_run_data(s, &need);
    }
    if (failure) {
        const uint64_t size = s->file_size;
        release_slot(s);
        kestro_mutex_unlock(&s->mutex);
        if (failure == MSG_KDF_CUT_SHORT)
            v_error(5, fsid2str(failure), path.c_str(), (unsigned long long)size, (unsigned long long)need);
        else
            v_error(5, fsid2str(failure), path.c_str());
        return -1;
    }
    s->kind = h.kind;
    kestro_mutex_unlock(&s->mutex);
    return handle;
}

int detach_run_hook(const char *name) {
    int h = find_slot(run_path(name));
    if (h < 0) return -1;
    RunSlot *s = slot_at(h);
    if (!kestro_mutex_lock_raw(&s->mutex, 1500)) return -1;
    if (s->fd >= 0) _v_close(s->fd);
    s->fd = -2;
    s->detached = 1;
    kestro_mutex_unlock(&s->mutex);
    return h;
}

void reattach_run_hook(int handle, int fid) {
    if (fid < 0) {
        kdf_close(handle);
        return;
    }
    RunSlot *s = slot_at(handle);
    if (!s || !kestro_mutex_lock_raw(&s->mutex, 1500)) {
        _v_close(fid);
        return;
    }
    if (s->in_use) s->fd = fid;
    else _v_close(fid);
    s->detached = 0;
    kestro_mutex_unlock(&s->mutex);
}

// The file layer closes the run of a file it deletes or creates, except the
// run whose file it is replacing itself.
int close_run_hook(const char *name) {
    int h = find_slot(run_path(name));
    RunSlot *s = h >= 0 ? slot_at(h) : nullptr;
    if (!s || s->detached) return 0;
    return kdf_close(h);
}

// The native copy of a foreign-order run file, opened as kdf_open opens a
// run but in a slot of its own outside the table, and closed again.
bool check_repaired_run(const char *path) {
    Mutex_hold hold(table_mutex(), -1);
    RunSlot *s = new RunSlot{};
    s->fd = -1;
    kestro_mutex_open(&s->mutex);
    int handle = open_into(s, 0, path);
    if (handle >= 0 && kestro_mutex_lock_raw(&s->mutex, -1) == 1) {
        release_slot(s);
        kestro_mutex_unlock(&s->mutex);
    }
    kestro_mutex_close(&s->mutex);
    delete s;
    return handle >= 0;
}

}  // namespace

void rundata_register_hooks() {
    run_copy_check = check_repaired_run;
    vfile_run_hooks.close_run = close_run_hook;
    vfile_run_hooks.detach_run = detach_run_hook;
    vfile_run_hooks.reattach_run = reattach_run_hook;
    model_hooks.close_all_runs = close_all_kdf;
}

int kdf_open(const char *name) {
    rundata_register_hooks();
    std::string path = run_path(name);
    if (path.empty()) return -1;
    Mutex_hold hold(table_mutex(), -1);
    int found = find_slot(path);
    if (found >= 0) return found;
    int handle = -1;
    for (size_t i = 0; i < g_table.size(); i++)
        if (!g_table[i]->in_use) {
            handle = (int)i;
            break;
        }
    if (handle < 0) {
        g_slots.emplace_back();
        RunSlot *s = &g_slots.back();
        s->fd = -1;
        kestro_mutex_open(&s->mutex);
        g_table.push_back(s);
        handle = (int)g_table.size() - 1;
    }
    return open_into(g_table[(size_t)handle], handle, path);
}

int kdf_close(int handle) {
    Mutex_hold hold(table_mutex(), -1);
    RunSlot *s = slot_at(handle);
    if (!s || !s->in_use) return 0;
    if (!kestro_mutex_lock_raw(&s->mutex, 1500)) return 0;
    if (!s->in_use) {
        kestro_mutex_unlock(&s->mutex);
        return 0;
    }
    release_slot(s);
    kestro_mutex_unlock(&s->mutex);
    return 1;
}

void close_all_kdf(int all) {
    Mutex_hold hold(table_mutex(), -1);
    for (size_t i = 0; i < g_table.size(); i++)
        if (g_table[i]->in_use && (all || !g_table[i]->mark)) kdf_close((int)i);
}

void mark_all_kdf() {
    Mutex_hold hold(table_mutex(), -1);
    for (RunSlot *s : g_table) s->mark = s->in_use ? 1 : 0;
}

int kdf_fid(const char *name) {
    int h = find_slot(run_path(name));
    if (h < 0) return -1;
    RunSlot *s = slot_at(h);
    return s && s->fd >= 0 ? h : -1;
}

int kdf_close_name(const char *name) {
    int h = find_slot(run_path(name));
    return h >= 0 ? kdf_close(h) : 0;
}

int kdf_type(int handle) {
    RunSlot *s = slot_at(handle);
    return s && s->in_use ? s->kind : 0;
}

char *kdf_name(int handle) {
    RunSlot *s = slot_at(handle);
    if (!s || !s->in_use || !s->name) return nullptr;
    std::string rel = _get_relative_directory(nullptr, s->name);
    const char *ending = _get_name_ending(rel.c_str());
    if (ending) rel.resize((size_t)(ending - rel.c_str()) - 1);
    return _scr_alloc_strcpy(rel.c_str());
}

int kdf_slot_count() {
    Mutex_hold hold(table_mutex(), -1);
    return (int)g_table.size();
}

RunSlot *_lock_rh(int handle) {
    RunSlot *s = slot_at(handle);
    if (!s || !s->in_use || !s->kind) return nullptr;
    if (s->fd == -1) {
        s->fd = -2;
        v_error(8, fsid2str(1967), s->name ? s->name : "");
        return nullptr;
    }
    if (!kestro_mutex_lock_raw(&s->mutex, 1500)) return nullptr;
    if (!s->in_use || !s->kind) {
        kestro_mutex_unlock(&s->mutex);
        return nullptr;
    }
    bool lower = kdf_streamed(s);
    s->var_index = lower ? nullptr : s->index_buffer;
    s->stream_index = lower ? (const RunIndexBlock *)s->index_buffer : nullptr;
    s->var_types = s->save_types ? s->save_types
                                 : (const uint8_t *)st_words(model_header(s->symtab)->slot_kinds);
    return s;
}

void _unlock_rh(RunSlot *slot) {
    if (slot) kestro_mutex_unlock(&slot->mutex);
}

// ------------------------------------------------------------ names

uint32_t find_var(Block_slot st, const char *name, uint32_t *value_slot) {
    if (!st || !name) return 0;
    std::vector<char> text(name, name + strlen(name) + 1);
    Vname_parts parts;
    if (!_splitup_vname(text.data(), &parts, 0, 0) || parts.syntax_error) return 0;
    return find_var_full(st, &parts, value_slot);
}

uint32_t find_var_full(Block_slot st, Vname_parts *parts, uint32_t *value_slot) {
    if (!st || !parts || !parts->base || parts->n_subs < 0 || parts->n_subs > 8) return 0;
    std::vector<char> base(parts->base, parts->base + strlen(parts->base) + 1);
    uint32_t sym = _hfind(st, base.data());
    if (!sym) return 0;
    const Symbol_record *r = symbol_at(st, sym);
    const Shape_record *shape = shape_at(st, r->shape);
    uint32_t dims = shape ? shape->n_dims : 0;
    if (dims > 8 || dims != (uint32_t)parts->n_subs) return 0;
    uint64_t slot = r->value_off;
    for (uint32_t k = 0; k < dims; k++) {
        std::vector<char> sub(parts->subs[k], parts->subs[k] + strlen(parts->subs[k]) + 1);
        uint32_t e = _hfind(st, sub.data());
        if (!e) return 0;
        const Symbol_record *er = symbol_at(st, e);
        if (er->type != SYM_ELEMENT) return 0;
        // Only an element of exactly the dimension's range: its family's
        // list is the range's own.
        shape = shape_at(st, symbol_at(st, sym)->shape);
        uint32_t list = symbol_range_list(st, shape->ranges[k]);
        if (!list || symbol_at(st, e)->value_a != list) return 0;
        uint32_t pos = symbol_at(st, e)->value_off;
        if (pos >= shape->dim_counts[k]) return 0;
        slot += (uint64_t)pos * shape->strides[k];
    }
    if (slot > 0xFFFFFFFFull) return 0;
    if (value_slot) *value_slot = (uint32_t)slot;
    return sym;
}

namespace {

// The names a subscript stands for: a range's elements, an element itself,
// or (as_written) the text itself. False when it stands for nothing.
bool subscript_names(Block_slot st, const char *text, bool as_written, std::vector<std::string> *out) {
    out->clear();
    std::vector<char> buf(text, text + strlen(text) + 1);
    uint32_t s = st ? _hfind(st, buf.data()) : 0;
    if (s && symbol_at(st, s)->type == SYM_RANGE) {
        Range_view v;
        if (!range_view(st, symbol_range_list(st, s), &v)) return false;
        std::vector<uint32_t> elements(v.elements, v.elements + v.n);
        for (uint32_t e : elements)
            if (st_valid_symbol(st, e)) out->push_back(symbol_name(st, e));
        return !out->empty();
    }
    if (s && symbol_at(st, s)->type == SYM_ELEMENT) {
        out->push_back(symbol_name(st, s));
        return true;
    }
    if (as_written) {
        out->push_back(text);
        return true;
    }
    return false;
}

}  // namespace

int kdf_expand_var_name(Block_slot st, Vname_parts *parts, char ***names, int mode) {
    if (names) *names = nullptr;
    if (!parts || !parts->base || parts->n_subs <= 0 || parts->n_subs > 8) return 0;
    if (mode <= 1) {
        if (!st) return 0;
        std::vector<char> base(parts->base, parts->base + strlen(parts->base) + 1);
        uint32_t sym = _hfind(st, base.data());
        if (!sym) return 0;
        const Shape_record *shape = shape_at(st, symbol_at(st, sym)->shape);
        if ((shape ? shape->n_dims : 0) != (uint32_t)parts->n_subs) return 0;
    }
    Block_slot lookup = mode == 0 ? st : (Block_slot)GV.model;
    std::vector<std::vector<std::string>> lists((size_t)parts->n_subs);
    uint64_t total = 1;
    for (int k = 0; k < parts->n_subs; k++) {
        if (!subscript_names(lookup, parts->subs[k], mode != 0, &lists[(size_t)k])) return 0;
        total *= lists[(size_t)k].size();
        if (total > 10000000) return 0;
    }
    if (mode >= 2 || !names) return (int)total;
    // Enumerated with the last subscript varying fastest.
    char **out = (char **)_scr_alloc((uint32_t)(total * sizeof(char *)));
    std::vector<size_t> at((size_t)parts->n_subs, 0);
    for (uint64_t i = 0; i < total; i++) {
        std::string name = parts->base;
        name += "[";
        for (int k = 0; k < parts->n_subs; k++) {
            if (k) name += ",";
            name += lists[(size_t)k][at[(size_t)k]];
        }
        name += "]";
        out[i] = _scr_alloc_strcpy(name.c_str());
        for (int k = parts->n_subs - 1; k >= 0; k--) {
            if (++at[(size_t)k] < lists[(size_t)k].size()) break;
            at[(size_t)k] = 0;
        }
    }
    *names = out;
    return (int)total;
}
