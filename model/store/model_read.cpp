// The container reader _read_st: rebuilds a symbol table from a model file
// or from the symbol-table region of a run data file, section by section in
// the order the writer lays them down. Handle words read from the file only
// say whether a section follows; each is replaced by the id of the block or
// handle created for it. Every count that sizes an allocation is checked
// against the bytes left in the file first, and the finished table goes
// through the validation pass before its hash is rebuilt and it is handed
// out. A failure at any step frees what was read and closes the file.
#include <string.h>

#include <string>
#include <vector>

#include "model/store/container.h"
#include "model/store/container_internal.h"
#include "model/store/store.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/pool_memory.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"

Password_entry_hook password_entry_hook = nullptr;
User_graphs_reader user_graphs_reader = nullptr;

uint32_t protection_check_value(const void *bytes, uint32_t length) {
    const uint8_t *p = (const uint8_t *)bytes;
    if (length > PROTECTION_MAX_BYTES) length = PROTECTION_MAX_BYTES;
    uint32_t h = PROTECTION_SEED;
    for (uint32_t i = 0; i < length; i++) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

namespace {

// The object offset arrays of all views together hold at most this many
// entries beyond the file's size in bytes: a view's capacity is room to
// grow, not something the file has to carry.
constexpr uint64_t VIEW_ROOM_SLACK = 65536;


struct Reader {
    std::string name;
    int fd = -1;
    int mode = 0;
    uint64_t size = 0;  // bytes in the file
    uint64_t pos = 0;   // current position
    Container_header hdr;
    Model_extension *ext = nullptr;
    Block_slot texts = nullptr;  // the text block until the extension holds it
    Block_slot st = nullptr;
    bool done = false;

    ~Reader() {
        if (!done) discard();
    }
    // Frees everything read and closes the file.
    void discard() {
        done = true;
        if (ext) {
            if (ext->run_texts) _hblk_clear(ext->run_texts);
            ext->run_texts = nullptr;
        }
        if (texts) _hblk_clear(texts);
        texts = nullptr;
        if (st) {
            _free_st(st);  // the extension goes with the table
        } else if (ext) {
            _handle_free(ext);
        }
        st = nullptr;
        ext = nullptr;
        if (fd >= 0) _v_close(fd);
        fd = -1;
    }

    uint64_t left() const { return size > pos ? size - pos : 0; }
    Model_header *hd() { return model_header(st); }

    bool beyond(uint32_t where) {
        v_error(5, fsid2str(MSG_SECTION_BEYOND_FILE), name.c_str(), where);
        return false;
    }
    bool damaged(int message, uint32_t where) {
        v_error(5, fsid2str(message), name.c_str(), where);
        return false;
    }
    bool read(void *buffer, uint64_t n) {
        if (n > left() || !read_exact(fd, buffer, n)) return beyond((uint32_t)pos);
        pos += n;
        return true;
    }
    bool seek(uint64_t to) {
        if (to > size || _v_lseek(fd, (long)to, 0) != (long)to) return beyond((uint32_t)to);
        pos = to;
        return true;
    }
    Block_slot block() {
        uint64_t taken = 0;
        Block_slot b = read_blk_within(fd, left(), &taken);
        if (b) pos += taken;
        return b;
    }
    // Reads a stored block into *word (a handle id); false on failure.
    bool block_into(uint32_t *word) {
        Block_slot b = block();
        if (!b) return false;
        *word = handle_id_put(b);
        return true;
    }
    // A heap handle of room bytes into *word, with n bytes read into it.
    bool handle_into(uint32_t *word, uint64_t room, uint64_t n) {
        if (n > left()) return beyond((uint32_t)pos);
        void *h = _handle_alloc((uint32_t)room);
        *word = handle_id_put(h);
        return read(h, n);
    }
};

// Step 8: sketch views with their object offsets, object blocks and
// picture data.
bool read_views(Reader &r, int16_t stored_count) {
    if (stored_count < 0) return r.damaged(MSG_VIEW_DAMAGED, 0);
    uint32_t n = (uint32_t)stored_count;
    if (!r.handle_into(&r.hd()->views, (uint64_t)n * SKETCH_VIEW_BYTES, (uint64_t)n * SKETCH_VIEW_BYTES)) return false;
    Sketch_view_header *views = (Sketch_view_header *)st_words(r.hd()->views);
    // The handle words of the headers are presence marks from the file:
    // none names a live object yet, so none may be freed.
    std::vector<uint8_t> has_offsets(n);
    for (uint32_t k = 0; k < n; k++) {
        has_offsets[k] = views[k].offsets != 0;
        views[k].offsets = 0;
        views[k].objects = 0;
    }
    r.hd()->view_count = stored_count;

    uint64_t room = 0;
    for (uint32_t k = 0; k < n; k++) {
        Sketch_view_header *v = &views[k];
        if (!has_offsets[k]) continue;
        // Until its picture references are cleared, nobody may walk this
        // view's pictures (a failed read frees the table).
        uint8_t has_pictures = v->has_pictures;
        v->has_pictures = 0;
        if (v->n_objects > v->capacity) {
            v_error(5, "%s", fsid2str(1741));
            return false;
        }
        room += v->capacity;
        if (room > r.size + VIEW_ROOM_SLACK) return r.damaged(MSG_VIEW_DAMAGED, k);
        if (!r.handle_into(&v->offsets, (uint64_t)v->capacity * 4, (uint64_t)v->n_objects * 4)) return false;
        if (!r.block_into(&v->objects)) return false;

        const uint32_t *offsets = st_words(v->offsets);
        Block_slot objects = st_block(v->objects);
        Compact_map map;
        if (!map.init(objects) || !map.present()) return r.damaged(MSG_VIEW_DAMAGED, k);
        if (!view_offsets_ok(map, offsets, v->n_objects)) return r.damaged(MSG_VIEW_DAMAGED, k);
        // Picture references in the file are presence marks: none may be
        // taken for a live handle, also when reading stops half-way.
        for (uint32_t i = 1; i < v->n_objects; i++) {
            if (!offsets[i]) continue;
            Sketch_object_head *o = (Sketch_object_head *)(*objects + offsets[i]);
            if (picture_in_handle(o->type) || picture_in_block(o->type)) o->reference = 0;
        }
        if (!has_pictures) continue;
        v->has_pictures = has_pictures;
        for (uint32_t i = 1; i < v->n_objects; i++) {
            if (!offsets[i]) continue;
            Sketch_object_head *o = (Sketch_object_head *)(*objects + offsets[i]);
            if (picture_in_block(o->type)) {
                if (!r.block_into(&o->reference)) return false;
            } else if (picture_in_handle(o->type)) {
                int why;
                uint64_t taken = 0;
                void *h = read_sized_within(r.fd, r.left(), &why, &taken);
                if (!h) return why == 1 ? false : r.beyond((uint32_t)r.pos);
                r.pos += taken;
                o->reference = handle_id_put(h);
            } else if (o->type >= 48) {
                o->type = 0;
                o->reference = 0;
            }
        }
    }
    return true;
}

// Step 8: the model settings record and its blocks.
bool read_settings_record(Reader &r) {
    uint8_t fixed[MODEL_SETTINGS_FIXED];
    if (!r.read(fixed, sizeof fixed)) return false;
    uint32_t n;
    memcpy(&n, fixed + SETTINGS_COUNT_AT, 4);
    uint64_t entries = (uint64_t)n * SETTINGS_ENTRY_BYTES;
    if (entries > r.left()) return r.beyond((uint32_t)r.pos);
    uint8_t *rec = (uint8_t *)_handle_alloc((uint32_t)(MODEL_SETTINGS_FIXED + entries));
    memcpy(rec, fixed, sizeof fixed);
    bool present[SETTINGS_BLOCKS];
    uint32_t *blocks = (uint32_t *)rec;
    for (int i = 0; i < SETTINGS_BLOCKS; i++) {
        present[i] = blocks[i] != 0;
        blocks[i] = 0;
    }
    r.hd()->settings_rec = handle_id_put(rec);
    if (!r.read(rec + SETTINGS_ENTRIES_AT, entries)) return false;
    for (int i = 0; i < SETTINGS_BLOCKS; i++)
        if (present[i] && !r.block_into(&blocks[i])) return false;
    return true;
}

// Step 9: the protection block, read raw (its guard word is a check value)
// and tested. False when the model may not be opened.
bool read_protection(Reader &r) {
    Word_block_header h;
    if (r.left() < sizeof h || !read_exact(r.fd, &h, sizeof h)) {
        v_error(5, "%s", fsid2str(1735));
        return false;
    }
    r.pos += sizeof h;
    if (h.capacity < BLOCK_HEADER_WORDS) {
        v_error(5, fsid2str(MSG_BLOCK_HEADER_DAMAGED), h.capacity);
        return false;
    }
    uint64_t body = ((uint64_t)h.capacity - BLOCK_HEADER_WORDS) * 4;
    if (body > r.left()) {
        v_error(5, "%s", fsid2str(1736));
        return false;
    }
    if (h.next_free < BLOCK_HEADER_WORDS || h.next_free > h.capacity) h.next_free = h.capacity;
    Block_slot p = _hblk_start_raw((uint32_t)body, 0, 0);
    memcpy(*p, &h, sizeof h);
    r.hd()->protection = handle_id_put(p);
    if (!read_exact(r.fd, *p + BLOCK_HEADER_WORDS, body)) {
        v_error(5, "%s", fsid2str(1736));
        return false;
    }
    r.pos += body;

    const uint8_t *payload = (const uint8_t *)(*p + BLOCK_HEADER_WORDS);
    uint32_t stored = h.guard;
    bool pass;
    if (body == 0 || payload[0] == 0) {
        pass = protection_check_value(payload, (uint32_t)body) == stored;
    } else {
        pass = false;
        if (EV.app_mode)
            for (uint32_t check : GV.password_checks)
                if (check && (check ^ PASSWORD_CHECK_MASK) == stored) pass = true;
        if (!pass) {
            char *text = password_entry_hook ? password_entry_hook(fsid2str(1737)) : nullptr;
            uint32_t value = text ? protection_check_value(text, (uint32_t)strlen(text)) : PROTECTION_SEED;
            if (text) explicit_bzero(text, strlen(text));
            pass = value == stored;
        }
    }
    if (!pass) return false;

    uint32_t notice = r.hd()->notice;
    if (notice) {
        uint32_t end = h.next_free;
        const char *text = (const char *)(*p + notice);
        if (notice < BLOCK_HEADER_WORDS || notice >= end || !memchr(text, 0, (size_t)(end - notice) * 4))
            return r.damaged(MSG_VIEW_DAMAGED, notice);
        v_error(6, "%s", text);
    }
    return true;
}

// Steps 3 to 13 after the header has been checked.
bool read_table(Reader &r) {
    GV.msg_count[5] = 0;
    r.hdr.open_fd = (uint32_t)r.fd;
    r.ext = (Model_extension *)_handle_alloc(sizeof(Model_extension));
    r.ext->header = r.hdr;
    r.ext->hdr_extra_pos = r.hdr.extra_pos;

    if (r.hdr.has_text_block) {
        r.texts = r.block();
        if (!r.texts) return false;
        if (r.mode != READ_ST_RUN) {
            _hblk_clear(r.texts);
            r.texts = nullptr;
        }
    }

    // The Model_block: its handle words are presence marks until the
    // sections they announce have been read.
    r.st = r.block();
    if (!r.st) return false;
    const Word_block_header *b = block_header(r.st);
    if (b->compact_mark != 0 || b->capacity < FIRST_SYMBOL_WORD || b->next_free < FIRST_SYMBOL_WORD) {
        _hblk_clear(r.st);
        r.st = nullptr;
        return r.damaged(MSG_MODEL_BLOCK_DAMAGED, 0);
    }
    Model_header *hd = r.hd();
    const Model_header stored = *hd;
    for (int i = 0; uint32_t *word = model_handle_word(hd, i); i++) *word = 0;
    hd->view_count = 0;
    hd->tool_set_index = 0;
    hd->extension = handle_id_put(r.ext);
    r.ext->owner = r.st;
    if (r.texts) {
        r.ext->run_texts = r.texts;
        r.texts = nullptr;
    }

    // The sorted index: no more records than the Model_block can hold.
    uint32_t n = hd->n_symbols;
    if (n > (b->next_free - FIRST_SYMBOL_WORD) / SYMBOL_WORDS + 1) return r.damaged(MSG_MODEL_BLOCK_DAMAGED, n);
    if (!r.handle_into(&r.hd()->sorted, (uint64_t)sorted_room(n) * 4, (uint64_t)n * 4)) return false;
    hd = r.hd();
    if (!(hd->stored_mark & 1)) hd->stored_mark = 1;

    // Names, shapes, units, ranges, use lists, slot kinds.
    uint32_t Model_header::*blocks[] = {&Model_header::names, &Model_header::shapes, &Model_header::units_recs,
                                        &Model_header::ranges, &Model_header::user_lists};
    for (auto field : blocks)
        if (stored.*field && !r.block_into(&(r.hd()->*field))) return false;
    uint64_t slots = (uint64_t)stored.n_level_slots + stored.n_other_slots;
    if (stored.slot_kinds && !r.handle_into(&r.hd()->slot_kinds, slots, slots)) return false;

    bool model_kind = r.hdr.kind != 'A' && r.mode != READ_ST_RUN;
    if (r.mode == READ_ST_MODEL || r.mode == READ_ST_MODEL_NAME) {
        if (stored.view_count != 0 && !read_views(r, stored.view_count)) return false;
        if (stored.settings_rec && !read_settings_record(r)) return false;
    }
    if (model_kind && r.mode != READ_ST_NO_TEXTS) {
        if (stored.protection && !read_protection(r)) return false;
        uint32_t Model_header::*texts[] = {&Model_header::equations, &Model_header::lex_forms, &Model_header::comments};
        for (auto field : texts)
            if (stored.*field && !r.block_into(&(r.hd()->*field))) return false;
    }

    if (!model_kind) {
        // A run file stays open behind the blocks read so far, for the run
        // data reader; a dataset read as a model is done.
        if (r.mode != READ_ST_RUN) {
            _v_close(r.fd);
            r.fd = -1;
        }
        return true;
    }

    // The value array, the lookups and the string values, at their
    // recorded positions.
    if (stored.values) {
        if (!r.seek(r.hdr.sect1_pos) || !r.handle_into(&r.hd()->values, slots * 4, slots * 4)) return false;
    }
    if (stored.lookups) {
        uint64_t bytes = (uint64_t)stored.n_lookups * LOOKUP_RECORD_BYTES;
        if (!r.seek(r.hdr.sect2_pos) || !r.handle_into(&r.hd()->lookups, bytes, bytes)) return false;
        if (stored.lookup_data && !r.block_into(&r.hd()->lookup_data)) return false;
    }
    if (stored.string_values) {
        if (!r.seek(r.hdr.sect3_pos) || !r.block_into(&r.hd()->string_values)) return false;
    }
    _v_close(r.fd);
    r.fd = -1;

    // Custom graph definitions stored behind the model.
    if (r.hdr.kind == 'H' && r.hdr.graphs_or_delay_pos && user_graphs_reader)
        r.hd()->tool_set_index = (uint8_t)user_graphs_reader(r.st, r.name.c_str(), r.hdr.graphs_or_delay_pos);
    return true;
}

}  // namespace

Block_slot _read_st(const char *name, int mode) {
    if (!name) return nullptr;
    Reader r;
    r.mode = mode;
    r.name = mode == READ_ST_MODEL || mode == READ_ST_MODEL_NAME ? _set_name_ending(name, 1, 0) : name;
    r.fd = _open_kmf_file(r.name.c_str(), &r.hdr, KMF_READ, -1);
    if (r.fd == -2) {
        r.fd = -1;
        v_error(5, fsid2str(MSG_NOT_A_CONTAINER), r.name.c_str());
    }
    if (r.fd < 0) {
        r.done = true;
        return nullptr;
    }
    long end = _v_lseek(r.fd, 0, 2);
    r.pos = sizeof(Container_header);
    if (end < (long)r.pos || _v_lseek(r.fd, (long)r.pos, 0) != (long)r.pos) {
        r.discard();
        return nullptr;
    }
    r.size = (uint64_t)end;
    // Reading and analysing a model takes about three times its file in
    // small pieces.
    pool_mem_expect_heap(3 * (size_t)r.size);

    if (r.hdr.byte_order != CONTAINER_BYTE_ORDER) {
        v_error(5, fsid2str(1732), r.name.c_str());
        r.discard();
        return nullptr;
    }
    if (r.hdr.version != CONTAINER_VERSION && r.hdr.version != CONTAINER_VERSION_WIDE) {
        v_error(5, fsid2str(1731), r.name.c_str(), (int)r.hdr.version);
        r.discard();
        return nullptr;
    }
    if ((mode == READ_ST_MODEL || mode == READ_ST_MODEL_NAME) && r.hdr.kind != 'H') {
        v_error(5, fsid2str(1733), r.name.c_str());
        r.discard();
        return nullptr;
    }

    if (!read_table(r) || GV.msg_count[5] != 0 || !_validate_st(r.st, r.name.c_str())) {
        r.discard();
        return nullptr;
    }
    _rehash(r.st);
    // The table read last is the interpreter's lookup source.
    if (void *lookups = st_words(model_header(r.st)->lookups)) GV.lookups = lookups;
    Block_slot st = r.st;
    r.done = true;
    return st;
}
