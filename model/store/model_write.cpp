// The container writer _write_st: the header, then the symbol table's
// stored blocks and sections in their fixed order (text block, Model_block,
// sorted index, names, shapes, units, ranges, use lists, slot kinds; for
// model files the views, the settings record, the protection block and the
// equation, lexical-form and comment blocks; then the value array, the
// lookups and the string values), recording the section positions in the
// header, which is written again at the end.
//
// Handle words (in the Model_block header, the view headers, the settings
// record and picture objects) hold handle ids in memory; in a file they
// only say whether the section follows, so they are stored as 1 or 0. Files
// are then the same whatever ids the process handed out.
//
// A model file named by the caller is written into a temporary file in the
// same directory and put in the file's place only when the whole region
// has been written, so a failed write never damages the user's file.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model/store/container.h"
#include "model/store/container_internal.h"
#include "model/store/store.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"

namespace {



// 1 when the id names a live object, else 0: how a handle word is stored.
uint32_t presence(uint32_t id) { return id && handle_id_get(id) ? 1 : 0; }

struct Writer {
    Block_slot st;
    int fd;
    int mode;
    uint64_t pos;  // file position of the next byte written

    bool put(const void *data, uint64_t n) {
        if (n == 0) return true;
        if (!write_exact(fd, data, n)) return false;
        pos += n;
        return true;
    }
    bool block(Block_slot slot) {
        uint64_t n = 0;
        if (!write_blk_counted(slot, fd, &n)) return false;
        pos += n;
        return true;
    }
    bool block_id(uint32_t id) { return block(st_block(id)); }
    // A file position as the header stores it.
    bool mark(uint32_t *field) {
        if (pos > 0xFFFFFFFFu) return false;
        *field = (uint32_t)pos;
        return true;
    }
    Model_header *hd() { return model_header(st); }
};

// The view headers that are written: view_count of them when the views
// handle holds them, else none.
uint32_t views_written(Model_header *hd) {
    const void *views = st_words(hd->views);
    if (hd->view_count <= 0 || !views) return 0;
    if (_handle_size(views) < (uint32_t)hd->view_count * SKETCH_VIEW_BYTES) return 0;
    return (uint32_t)hd->view_count;
}

// Step 3: the Model_block, its handle words stored as presence marks; for
// a run file without view count and settings record. The marks go into a
// copy: the model itself never changes, since other threads read it while
// a live run writes its run file.
bool write_model_block(Writer &w, uint32_t n_views) {
    // Only the head, up to the end of the model header, is copied and
    // changed; the rest goes out from the block as it is.
    const uint32_t bytes = _blk_to_bytes(w.st, nullptr, 0xFFFFFFFFu);
    const uint32_t head_bytes = (uint32_t)((MODEL_HEADER_WORD * 4 + sizeof(Model_header) + 3) / 4 * 4);
    if (bytes < head_bytes) return false;
    std::vector<uint32_t> copy(head_bytes / 4);
    if (_blk_to_bytes(w.st, copy.data(), bytes, head_bytes) != bytes) return false;
    Model_header *hd = (Model_header *)(copy.data() + MODEL_HEADER_WORD);
    for (int i = 0; uint32_t *word = model_handle_word(hd, i); i++) *word = presence(*word);
    hd->view_count = (int16_t)n_views;
    if (w.mode == 0) {
        hd->view_count = 0;
        hd->settings_rec = 0;
    }
    return w.put(copy.data(), head_bytes) && w.put((const char *)*w.st + head_bytes, bytes - head_bytes);
}

// Step 7: the views with their object offsets, object blocks and pictures.
bool write_views(Writer &w, uint32_t n_views) {
    if (n_views == 0) return true;
    Sketch_view_header *views = (Sketch_view_header *)st_words(w.hd()->views);
    std::string heads((const char *)views, (size_t)n_views * SKETCH_VIEW_BYTES);
    for (uint32_t k = 0; k < n_views; k++) {
        Sketch_view_header *v = (Sketch_view_header *)&heads[(size_t)k * SKETCH_VIEW_BYTES];
        v->offsets = presence(v->offsets);
        v->objects = v->offsets ? presence(v->objects) : 0;
    }
    if (!w.put(heads.data(), heads.size())) return false;

    for (uint32_t k = 0; k < n_views; k++) {
        Sketch_view_header *v = &((Sketch_view_header *)st_words(w.hd()->views))[k];
        uint32_t *offsets = st_words(v->offsets);
        if (!offsets) continue;
        uint32_t count = v->n_objects;
        Block_slot objects = st_block(v->objects);
        if (_handle_size(offsets) < count * 4u) return false;
        if (!w.put(offsets, count * 4u)) return false;
        if (!objects || !*objects) {
            // The reader expects an object block for every view with
            // offsets: an empty table cannot stand for one.
            return false;
        }
        // Picture objects: their references are handle ids, stored as
        // presence marks while the object block is written.
        std::vector<std::pair<uint32_t, uint32_t>> refs;  // (word of the reference, id)
        if (v->has_pictures) {
            uint32_t capacity = block_header(objects)->capacity;
            for (uint32_t i = 1; i < count; i++) {
                uint32_t off = offsets[i];
                if (off == 0) continue;
                if (off < 7 || (uint64_t)off + 2 > capacity) return false;
                Sketch_object_head *o = (Sketch_object_head *)(*objects + off);
                if (!picture_in_handle(o->type) && !picture_in_block(o->type)) continue;
                // Picture data must be there to be written whole.
                if (picture_in_handle(o->type) ? !st_words(o->reference) : !st_block(o->reference)) return false;
                refs.emplace_back(off + 1, o->reference);
            }
        }
        for (auto &r : refs) (*objects)[r.first] = 1;
        bool ok = w.block(objects);
        for (auto &r : refs) (*objects)[r.first] = r.second;
        if (!ok) return false;
        for (auto &r : refs) {
            Sketch_object_head *o = (Sketch_object_head *)(*objects + r.first - 1);
            if (picture_in_handle(o->type)) {
                const void *data = st_words(r.second);
                uint32_t size;
                memcpy(&size, data, 4);
                if (!_sized_handle_write(data, w.fd)) return false;
                w.pos += size;
            } else if (!w.block_id(r.second)) {
                return false;
            }
        }
    }
    return true;
}

// Step 8: the model settings record: its 124 fixed bytes (block words as
// presence marks), its entries from byte 112, then its blocks.
bool write_settings_record(Writer &w) {
    const uint8_t *rec = (const uint8_t *)st_words(w.hd()->settings_rec);
    if (!rec) return true;
    uint32_t n;
    memcpy(&n, rec + SETTINGS_COUNT_AT, 4);
    uint64_t entries_end = SETTINGS_ENTRIES_AT + (uint64_t)n * SETTINGS_ENTRY_BYTES;
    uint32_t have = _handle_size(rec);
    if (have < MODEL_SETTINGS_FIXED || have < entries_end) return false;
    uint32_t fixed[MODEL_SETTINGS_FIXED / 4];
    memcpy(fixed, rec, MODEL_SETTINGS_FIXED);
    uint32_t ids[SETTINGS_BLOCKS];
    for (int i = 0; i < SETTINGS_BLOCKS; i++) {
        ids[i] = fixed[i];
        fixed[i] = presence(fixed[i]);
    }
    if (!w.put(fixed, MODEL_SETTINGS_FIXED)) return false;
    if (!w.put(rec + SETTINGS_ENTRIES_AT, (uint64_t)n * SETTINGS_ENTRY_BYTES)) return false;
    for (int i = 0; i < SETTINGS_BLOCKS; i++)
        if (presence(ids[i]) && !w.block_id(ids[i])) return false;
    return true;
}

// Step 9, first part: the protection block, raw: its header's second word
// is a check value, not a guard, and stays as it is.
bool write_protection(Writer &w) {
    Block_slot p = st_block(w.hd()->protection);
    if (!p || !*p) return true;
    Word_block_header *h = block_header(p);
    uint32_t count = h->next_free;
    if (count < BLOCK_HEADER_WORDS || count > h->capacity) return false;
    uint32_t saved = h->capacity;
    h->capacity = count;
    bool ok = w.put(*p, (uint64_t)count * 4);
    block_header(p)->capacity = saved;
    return ok;
}

// Steps 2 to 14 after the header.
bool write_region(Writer &w, Container_header *hdr, Model_extension *ext) {
    Model_header *hd = w.hd();
    bool model_file = w.mode != 0;
    uint64_t slots = (uint64_t)hd->n_level_slots + hd->n_other_slots;
    uint32_t n_views = model_file ? views_written(hd) : 0;

    if (ext && ext->run_texts && !w.block(ext->run_texts)) return false;
    if (!write_model_block(w, n_views)) return false;

    hd = w.hd();
    uint32_t n = hd->n_symbols;
    const uint32_t *sorted = st_sorted(w.st);
    if (n && (!sorted || _handle_size(sorted) < (uint64_t)n * 4)) return false;
    if (!w.put(sorted, (uint64_t)n * 4)) return false;

    for (uint32_t id : {hd->names, hd->shapes, hd->units_recs, hd->ranges, hd->user_lists})
        if (presence(id) && !w.block_id(id)) return false;

    if (const void *kinds = st_words(hd->slot_kinds)) {
        if (_handle_size(kinds) < slots || !w.put(kinds, slots)) return false;
    }

    if (hdr->kind == 'A') {
        // A dataset ends its symbol-table region here.
        if (!w.mark(&hdr->sect1_pos)) return false;
        hdr->sect2_pos = hdr->sect3_pos = hdr->data_pos = hdr->sect1_pos;
        hdr->extra_pos = 0;
        return true;
    }

    if (model_file) {
        if (!write_views(w, n_views)) return false;
        if (!write_settings_record(w)) return false;
        if (!write_protection(w)) return false;
        hd = w.hd();
        for (uint32_t id : {hd->equations, hd->lex_forms, hd->comments})
            if (presence(id) && !w.block_id(id)) return false;
    }

    hd = w.hd();
    if (!w.mark(&hdr->sect1_pos)) return false;
    if (const void *values = st_words(hd->values)) {
        if (_handle_size(values) < slots * 4 || !w.put(values, slots * 4)) return false;
    }

    if (!w.mark(&hdr->sect2_pos)) return false;
    if (void *lookups = st_words(hd->lookups)) {
        uint64_t bytes = (uint64_t)hd->n_lookups * LOOKUP_RECORD_BYTES;
        if (_handle_size(lookups) < bytes) return false;
        // The records written last are the interpreter's lookup source.
        GV.lookups = lookups;
        for (uint32_t i = 0; i < hd->n_lookups; i++) {
            uint32_t points;
            memcpy(&points, (const char *)lookups + (size_t)i * LOOKUP_RECORD_BYTES + 32, 4);
            if (points > hdr->lookup_max) hdr->lookup_max = points;
        }
        if (!w.put(lookups, bytes)) return false;
        if (presence(hd->lookup_data) && !w.block_id(hd->lookup_data)) return false;
    }

    if (!w.mark(&hdr->sect3_pos)) return false;
    if (presence(hd->string_values) && !w.block_id(hd->string_values)) return false;

    hdr->extra_pos = 0;
    if ((hdr->kind == 'P' || hdr->kind == 'p') && GV.saved_var_list) {
        if (!w.mark(&hdr->extra_pos)) return false;
        if (!GV.saved_values || !w.put(GV.saved_values, slots)) return false;
    }
    if (!w.mark(&hdr->data_pos)) return false;
    // Custom graph definitions read with the model's text follow the
    // binary part, where the model loader reads them as the model's own.
    const char *graphs = model_file ? extension_text(ext, &Model_extension::custom_graph_text) : nullptr;
    if (graphs && *graphs) {
        if (!w.mark(&hdr->graphs_or_delay_pos)) return false;
        const std::string text = std::string(CUSTOM_TEXT_MARKER) + "\n" + graphs;
        if (!w.put(text.data(), text.size())) return false;
    }
    return true;
}


}  // namespace

int _write_st(Block_slot st, int fd, const char *name, int mode) {
    if (!st || !*st) return -1;
    Model_extension *ext = st_extension(st);
    Container_header local;
    memset(&local, 0, sizeof local);
    Container_header *hdr = ext ? &ext->header : &local;

    std::string path;
    if (name) path = mode >= 1 ? _set_name_ending(name, 1, mode <= 3) : name;
    if (mode >= 1 && mode <= 3) {
        Model_header *hd = model_header(st);
        if (!(hd->stored_mark & 1)) hd->stored_mark = 1;
    }

    memcpy(hdr->magic, CONTAINER_MAGIC, 3);
    if (mode != 0) {
        hdr->kind = 'H';
        // Nothing is stored behind the binary part by this writer.
        hdr->extra_pos = 0;
        hdr->graphs_or_delay_pos = 0;
    }
    hdr->byte_order = CONTAINER_BYTE_ORDER;
    hdr->version = CONTAINER_VERSION;
    hdr->has_text_block = ext && ext->run_texts ? 1 : 0;

    // The header as stored: the file id of an open container means
    // nothing in a file.
    Container_header stored = *hdr;
    stored.open_fd = 0;

    // Where the container goes.
    std::string temp;
    bool own_file = fd < 0;
    if (own_file) {
        if (path.empty()) {
            v_error(5, fsid2str(1727), "");
            return -1;
        }
        if (mode == 0) {
            bool memory = GV.running != 0 && !(model_header(st)->write_options & 1);
            fd = _open_kmf_file(path.c_str(), &stored, memory ? KMF_CREATE_MEMORY : KMF_CREATE, -1);
        } else if (_v_access(path.c_str(), 0) >= 2) {
            // A memory file or package member is replaced in place.
            fd = _open_kmf_file(path.c_str(), &stored, KMF_CREATE, -1);
        } else {
            int id = _v_create_beside(path.c_str(), &temp, 0);
            if (id < 0) {
                v_error(5, fsid2str(1727), path.c_str());
                return -1;
            }
            fd = _open_kmf_file(nullptr, &stored, KMF_CREATE, id);
            if (fd < 0) {
                _v_delete_file(temp.c_str(), -1);
                v_error(5, fsid2str(1728), path.c_str());
                return -1;
            }
        }
        if (fd < 0) return -1;
    }
    long start = own_file ? 0 : _v_lseek(fd, 0, 1);
    if (!own_file && (start < 0 || _open_kmf_file(nullptr, &stored, KMF_CREATE, fd) < 0)) {
        v_error(5, fsid2str(1730), path.c_str());
        if (mode == 0) _v_close(fd);
        return -1;
    }

    Writer w{st, fd, mode, (uint64_t)start + sizeof(Container_header)};
    bool ok = write_region(w, hdr, ext);
    // The header again, now with its positions.
    if (ok) {
        stored = *hdr;
        stored.open_fd = 0;
        ok = _v_lseek(fd, start, 0) == start && write_exact(fd, &stored, sizeof stored) &&
             _v_lseek(fd, (long)w.pos, 0) == (long)w.pos;
    }
    if (ok && !temp.empty()) ok = _v_put_in_place(temp.c_str(), path.c_str()) == 1;
    if (!ok) {
        v_error(5, fsid2str(1730), path.c_str());
        if (own_file || mode == 0) _v_close(fd);
        if (!temp.empty()) _v_delete_file(temp.c_str(), -1);
        return -1;
    }
    return fd;
}
