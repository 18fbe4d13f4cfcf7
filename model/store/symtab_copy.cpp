// Freeing and copying a whole table: every block and heap handle that the
// header and the extension name, the sketch views with their object blocks
// and picture data, and the Model_block itself. Handle words hold handle
// ids; a copy gets new ids for everything it owns, a free drops them.
#include <string.h>

#include "model/store/store.h"
#include "model/store/symtab_internal.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"

namespace {

constexpr int SETTINGS_BLOCK_WORDS = 24;  // block ids at the start of the settings record


// Views held by the views handle: view_count, bounded by the handle.
uint32_t view_total(const Model_header *hd, const void *views) {
    int32_t n = hd->view_count;
    if (n <= 0 || !views) return 0;
    // The division rounds down, so a partial header at the end of the handle is not counted as a
    // view.
    uint32_t room = _handle_size(views) / sizeof(Sketch_view_header);
    return (uint32_t)n < room ? (uint32_t)n : room;
}

// The object heads of a view's picture objects, visited with f.
template <class F>
void for_each_picture(Sketch_view_header *v, F f) {
    // Does nothing unless the view is flagged as having pictures and both its offsets and its
    // object block resolve. The freeing and copying code both rely on this walk, so they agree on
    // which objects own a picture.
    uint32_t *offsets = st_words(v->offsets);
    Block_slot objects = st_block(v->objects);
    if (!v->has_pictures || !offsets || !objects || !*objects) return;
    uint32_t n = v->n_objects;
    uint32_t room = _handle_size(offsets) / 4;
    if (n > room) n = room;
    uint32_t capacity = block_header(objects)->capacity;
    // Entry 0 is never visited, and n has been cut to the entries that the offsets handle really
    // holds.
    for (uint32_t i = 1; i < n; i++) {
        uint32_t w = offsets[i];
        // Skips offsets below 5 and heads whose first two words would pass the block's capacity.
        // The sum is taken in 64 bits because an offset such as 0xFFFFFFFF plus 2 would wrap to 1
        // in 32 bits and pass the test.
        if (w < 5 || (uint64_t)w + 2 > capacity) continue;
        Sketch_object_head *o = (Sketch_object_head *)(*objects + w);
        if (picture_in_handle(o->type) || picture_in_block(o->type)) f(o);
    }
}

// Works from the inside out: picture data, then each view's offsets and objects, then the array of
// views. Each level holds the ids of the one below it, so freeing an outer level first would lose
// them.
void free_views(Model_header *hd) {
    Sketch_view_header *views = (Sketch_view_header *)st_words(hd->views);
    uint32_t n = view_total(hd, views);
    for (uint32_t k = 0; k < n; k++) {
        Sketch_view_header *v = &views[k];
        // Without offsets the object heads cannot be located, so only the object block is dropped.
        if (!v->offsets) {
            st_free_block(&v->objects);
            continue;
        }
        // Must run before the two frees below, because the references lie in the object block and
        // are found through the offsets.
        for_each_picture(v, [](Sketch_object_head *o) {
            if (picture_in_handle(o->type))
                st_free_handle(&o->reference);
            else
                st_free_block(&o->reference);
        });
        st_free_handle(&v->offsets);
        st_free_block(&v->objects);
    }
    st_free_handle(&hd->views);
}

// A sized handle (its first word is its size in bytes), bounded by the
// handle it lies in.
uint32_t copy_sized_handle(uint32_t id) {
    void *src = handle_id_get(id);
    if (!src) return 0;
    uint32_t have = _handle_size(src);
    // The smaller of the stated and the real size is used: a first word of 100 in a handle of 80
    // bytes copies 80. A handle too short to hold the size word asks for a copy of 0 bytes.
    uint32_t size = have >= 4 ? *(uint32_t *)src : 0;
    return st_copy_handle(id, size < have ? size : have);
}

// Copies the array of view headers first, then replaces every id in the copied headers with one of
// its own. An id left unreplaced would be shared by both tables, and freeing one table would take
// the data from the other.
uint32_t copy_views(const Model_header *src) {
    const void *views = st_words(src->views);
    if (!views) return 0;
    uint32_t n = view_total(src, views);
    uint32_t id = st_copy_handle(src->views, n ? n * (uint32_t)sizeof(Sketch_view_header) : _handle_size(views));
    Sketch_view_header *copy = (Sketch_view_header *)st_words(id);
    for (uint32_t k = 0; k < n; k++) {
        Sketch_view_header *v = &copy[k];
        // The header was copied byte for byte, so its ids still name the source's data at this
        // point. Both must be replaced before the pictures are visited, so that the walk changes
        // the copied object heads and not the source's.
        v->offsets = st_copy_handle(v->offsets, v->n_objects * 4u);
        v->objects = st_copy_block(v->objects);
        for_each_picture(v, [](Sketch_object_head *o) {
            // The copied head still carries the source's reference, which is read here and
            // overwritten with the id of the duplicate.
            o->reference = picture_in_handle(o->type) ? copy_sized_handle(o->reference) : st_copy_block(o->reference);
        });
    }
    return id;
}

void free_extension(Model_header *hd) {
    Model_extension *ext = (Model_extension *)handle_id_get(hd->extension);
    // The hooks run first, while the extension and its settings blocks are still whole. A hook
    // that is not installed is skipped.
    if (ext) {
        if (ext->settings_loaded && model_hooks.delete_subscript_control) model_hooks.delete_subscript_control(ext);
        if (ext->n_loaded_runs && model_hooks.close_all_runs) model_hooks.close_all_runs(1);
        if (ext->from_package && model_hooks.close_open_package) model_hooks.close_open_package();
        // Each settings handle holds a block slot in its first word.
        uint32_t n = ext->n_settings_blocks < 16 ? ext->n_settings_blocks : 16;
        for (uint32_t i = 0; i < n; i++) {
            void *h = ext->settings_blocks[i];
            if (!h) continue;
            // The slot is read out of the handle, so the block has to be cleared before the handle
            // is freed.
            _hblk_clear(*(Block_slot *)h);
            _handle_free(h);
            ext->settings_blocks[i] = nullptr;
        }
        _hblk_clear(ext->strings);
        ext->strings = nullptr;
    }
    st_free_handle(&hd->extension);
}

void free_settings_record(Model_header *hd) {
    uint32_t *rec = st_words(hd->settings_rec);
    // The ids are dropped only when the record is large enough to hold all 24 words (96 bytes). A
    // shorter record is freed without reading any ids from it.
    if (rec && _handle_size(rec) >= SETTINGS_BLOCK_WORDS * 4)
        for (int i = 0; i < SETTINGS_BLOCK_WORDS; i++) st_free_block(&rec[i]);
    st_free_handle(&hd->settings_rec);
}

}  // namespace

// GV keeps direct pointers to the arrays of a table. They are reset only when they point into this
// table, so those of another table stay in place. Call it while the handles still exist, since the
// comparison needs their addresses. The slot must hold a table.
void st_forget_arrays(Block_slot st) {
    const Model_header *hd = model_header(st);
    void *values = handle_id_get(hd->values);
    void *lookups = handle_id_get(hd->lookups);
    if (values && GV.values == values) GV.values = nullptr;
    if (lookups && GV.lookups == lookups) GV.lookups = nullptr;
    Block_slot points = st_block(hd->lookup_data);
    if (points && GV.lookup_data_ref == points) {
        GV.lookup_data_ref = nullptr;
        GV.lookup_data = nullptr;
    }
}

// Accepts a null or empty slot and does nothing. The ids being freed are stored in the table's own
// block, so that block is cleared last. An owned field added to the header needs a line here and
// one in _copy_st.
void _free_st(Block_slot st) {
    if (!st || !*st) return;
    // Comes before any free, as GV would otherwise go on pointing at released arrays.
    st_forget_arrays(st);
    Model_header *hd = model_header(st);
    free_extension(hd);
    if (hd->tool_set_index && model_hooks.free_user_graphs) model_hooks.free_user_graphs(hd->tool_set_index);
    hd->tool_set_index = 0;
    free_settings_record(hd);

    uint32_t *blocks[] = {&hd->lex_forms, &hd->equations, &hd->comments,   &hd->names,     &hd->shapes,
                          &hd->units_recs, &hd->ranges,   &hd->user_lists, &hd->protection};
    for (uint32_t *id : blocks) st_free_block(id);
    st_free_handle(&hd->sorted);
    st_free_handle(&hd->hash);
    st_free_handle(&hd->hash_overflow);

    free_views(hd);

    st_free_handle(&hd->lookups);
    st_free_block(&hd->lookup_data);
    st_free_block(&hd->string_values);
    st_free_handle(&hd->values);
    st_free_handle(&hd->slot_kinds);
    _hblk_clear(st);
}

// Duplicates the main block whole, which carries over all plain fields, then overwrites each id
// that the table owns. Returns null for a null or empty slot.
Block_slot _copy_st(Block_slot st, int with_extension) {
    if (!st || !*st) return nullptr;
    Block_slot copy = _hblk_copy(st);
    const Model_header *src = model_header(st);
    Model_header *hd = model_header(copy);

    hd->shapes = st_copy_block(src->shapes);
    hd->units_recs = st_copy_block(src->units_recs);
    hd->comments = st_copy_block(src->comments);
    hd->lex_forms = st_copy_block(src->lex_forms);
    hd->equations = st_copy_block(src->equations);
    hd->ranges = st_copy_block(src->ranges);
    hd->user_lists = st_copy_block(src->user_lists);
    hd->names = st_copy_block(src->names);
    hd->protection = st_copy_block(src->protection);
    hd->views = copy_views(src);
    hd->hash = st_copy_handle(src->hash, src->hash_size * 4);
    hd->hash_overflow = st_copy_handle(src->hash_overflow, src->overflow_cap * 4);
    hd->lookup_data = st_copy_block(src->lookup_data);
    hd->lookups = st_copy_handle(src->lookups, src->n_lookups * LOOKUP_RECORD_BYTES);
    hd->string_values = st_copy_block(src->string_values);
    // One kind byte and one 4-byte value per slot: 10 level slots and 30 others give 40 bytes of
    // kinds and 160 bytes of values.
    uint32_t slots = src->n_level_slots + src->n_other_slots;
    hd->slot_kinds = st_copy_handle(src->slot_kinds, slots);
    hd->values = st_copy_handle(src->values, slots * 4);
    hd->sorted = src->n_symbols ? st_copy_handle(src->sorted, sorted_room(src->n_symbols) * 4) : 0;
    // The copy gets a sorted handle even when the source has no symbols or no sorted list, with
    // the room that sorted_room gives for the symbol count.
    if (!hd->sorted) hd->sorted = st_put_handle(_handle_alloc(sorted_room(src->n_symbols) * 4));
    // The settings record and the tool set stay with the source. Keeping their numbers here would
    // make _free_st on the copy release them too.
    hd->settings_rec = 0;
    hd->tool_set_index = 0;

    // Cleared first, so a copy made without an extension does not name the source's.
    hd->extension = 0;
    const Model_extension *src_ext = (const Model_extension *)handle_id_get(src->extension);
    if (with_extension) {
        Model_extension *ext = (Model_extension *)_handle_alloc(sizeof(Model_extension));
        // Only the header part is taken over. The copy starts with a strings block of its own and
        // names itself as owner, and the source's settings blocks are not carried along.
        if (src_ext) memcpy(&ext->header, &src_ext->header, sizeof ext->header);
        ext->strings = _cblk_start_raw(0, 0, 0);
        ext->owner = copy;
        hd->extension = st_put_handle(ext);
    }
    return copy;
}
