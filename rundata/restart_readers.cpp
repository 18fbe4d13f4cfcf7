// Restart readers: put the state of a stored run back into the current
// model's arrays: the constants, the lookups, the text block, the levels (or
// every value) at a saved time, and the delay records. The run must be a run
// of the same model (its slot and lookup counts are checked before anything
// is copied); every count and position read from the file is checked first.
#include <string.h>

#include <vector>

#include "engine/delays.h"
#include "rundata/restart.h"
#include "rundata/rundata_internal.h"
#include "runtime/blocks.h"
#include "runtime/pools.h"
#include "runtime/threads.h"

namespace {

// Each reader takes the run's lock through Run_lock and compares the stored run with the model in
// GV.model before it reads. Constants and lookup records go through a local buffer and reach the
// caller's array only after their checks. Point and text blocks share one path: read_block_image
// builds a new block, which is either handed to the caller or put in use by adopt. Levels are
// fetched slot by slot through var_off_vals, while delay images wait in held_delays between the
// call that reads them and later calls that install them again.
uint32_t model_slots() {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st) return 0;
    const Model_header *hd = model_header(st);
    return hd->n_level_slots + hd->n_other_slots;
}

// A stored word block image at pos, ending at or before limit, as a new
// block; null when damaged.
Block_slot read_block_image(const RunSlot *s, uint64_t pos, uint64_t limit) {
    Word_block_header bh;
    if (pos + sizeof bh > limit || !kdf_read_at(s->fd, pos, &bh, sizeof bh)) return nullptr;
    if (bh.guard != BLOCK_GUARD || bh.capacity < BLOCK_HEADER_WORDS || pos + (uint64_t)bh.capacity * 4 > limit ||
        bh.next_free > bh.capacity)
        return nullptr;
    // The capacity counts the header words too, so they are taken off to get the payload in bytes.
    // An image that is all header asks for 4 bytes instead of 0.
    Block_slot b = _hblk_start_raw((bh.capacity - BLOCK_HEADER_WORDS) * 4 + (bh.capacity == BLOCK_HEADER_WORDS ? 4 : 0),
                                   0, 0);
    if (block_header(b)->capacity < bh.capacity) {
        _hblk_clear(b);
        return nullptr;
    }
    // The read below overwrites the new block's header with the stored one. The capacity it was
    // allocated with is saved here and put back afterwards, so the header keeps describing this
    // allocation and not the file's.
    uint32_t keep = block_header(b)->capacity;
    if (!kdf_read_at(s->fd, pos, *b, (uint64_t)bh.capacity * 4)) {
        _hblk_clear(b);
        return nullptr;
    }
    block_header(b)->capacity = keep;
    return b;
}

// The block read becomes the one in use. The slot in use keeps its
// identity (the run set-up owns it): it takes the new words and the old
// words go with the read block's slot.
Block_slot adopt(Block_slot *in_use, Block_slot read, void **words) {
    // With no block in use yet, the read slot itself is taken over. Either way the words lie at a
    // new address, so *words must be refreshed last.
    if (*in_use) {
        uint32_t *old = **in_use;
        **in_use = *read;
        *read = old;
        _hblk_clear(read);
    } else {
        *in_use = read;
    }
    *words = **in_use;
    return *in_use;
}

// Held delay records for a resume: one image per instance (empty: none).
std::vector<std::vector<uint8_t>> held_delays;
// Set only after a complete set of images has been read and checked.
bool have_held_delays = false;

}  // namespace

int rd_const(int handle, float *values) {
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    const uint32_t n = model_slots();
    if (!s || !values || !n || s->n_slots != n) return 0;
    const uint64_t bytes = (uint64_t)n * 4;
    // The values must end before the next section: 1000 slots take 4000 bytes, so sect2_pos must
    // be at least sect1_pos + 4000.
    if ((uint64_t)s->header.sect1_pos + bytes > s->header.sect2_pos) return 0;
    std::vector<float> buf(n);
    if (!kdf_read_at(s->fd, s->header.sect1_pos, buf.data(), bytes)) return 0;
    memcpy(values, buf.data(), bytes);
    return (int)n;
}

// Null is also the answer for a model without lookups, so it does not by itself mean a damaged
// run.
Block_slot rd_tab(int handle, void *lookups, int keep) {
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    Block_slot st = (Block_slot)GV.model;
    if (!s || !st || !*st) return nullptr;
    const uint32_t n = model_header(st)->n_lookups;
    if (model_header(s->symtab)->n_lookups != n) return nullptr;
    if (n == 0) return nullptr;
    const uint64_t bytes = (uint64_t)n * LOOKUP_RECORD_BYTES;
    const Container_header &h = s->header;
    if ((uint64_t)h.sect2_pos + bytes > h.sect3_pos || !lookups || _handle_size(lookups) < bytes) return nullptr;
    std::vector<uint8_t> records((size_t)bytes);
    if (!kdf_read_at(s->fd, h.sect2_pos, records.data(), bytes)) return nullptr;
    // The point block starts right behind the last lookup record and must end by sect3_pos.
    Block_slot points = read_block_image(s, h.sect2_pos + bytes, h.sect3_pos);
    if (!points) return nullptr;
    // Every record's points must lie inside the block.
    const uint32_t words = block_header(points)->capacity;
    for (uint32_t k = 0; k < n; k++) {
        int32_t rec[LOOKUP_RECORD_BYTES / 4];
        memcpy(rec, records.data() + (size_t)k * LOOKUP_RECORD_BYTES, sizeof rec);
        // x and y are word positions counted from the start of the block, header included, so a
        // position below BLOCK_HEADER_WORDS would point into the header.
        const int32_t x = rec[5], y = rec[6], count = rec[8];
        if (count == 0) continue;
        // Negative values are refused before the casts to unsigned. The end may touch the
        // capacity: with 100 words, x = 90 and count = 10 pass, count = 11 does not.
        if (count < 0 || x < (int32_t)BLOCK_HEADER_WORDS || y < (int32_t)BLOCK_HEADER_WORDS ||
            (uint64_t)x + (uint64_t)count > words || (uint64_t)y + (uint64_t)count > words) {
            _hblk_clear(points);
            return nullptr;
        }
    }
    memcpy(lookups, records.data(), bytes);
    if (!keep) return adopt(&GV.lookup_data_ref, points, (void **)&GV.lookup_data);
    return points;
}

Block_slot rd_str(int handle, int keep) {
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    Block_slot st = (Block_slot)GV.model;
    if (!s || !st || !*st) return nullptr;
    if (!model_header(s->symtab)->string_values || s->header.sect3_pos >= s->header.data_pos) return nullptr;
    if (model_header(s->symtab)->n_string_slots != model_header(st)->n_string_slots) return nullptr;
    Block_slot b = read_block_image(s, s->header.sect3_pos, s->header.data_pos);
    if (!b) return nullptr;
    if (!keep) return adopt(&GV.data_series_ref, b, &GV.data_series);
    return b;
}

int rd_level_at_time(int handle, float *values, double t, int mode) {
    if (!kestro_mutex_lock_raw(&GV.results_mutex, 500)) return 0;
    // Declared only once the lock is held, so every return below gives results_mutex back.
    struct Release {
        ~Release() { kestro_mutex_unlock(&GV.results_mutex); }
    } release;
    const uint32_t n = model_slots();
    Block_slot st = (Block_slot)GV.model;
    if (!values || !n) return 0;
    int ns;
    {
        Run_lock lock(handle);
        RunSlot *s = lock.get();
        if (!s || !kdf_is_run(s->kind) || s->n_slots != n) return 0;
        ns = (int)s->header.n_save_times;
    }
    if (ns <= 0) return 0;
    std::vector<float> times((size_t)ns), series((size_t)ns);
    // A game file reserves more time slots than it has filled.
    ns = var_off_vals(handle, 0, times.data(), ns);
    if (ns <= 0) return 0;
    const double first = times[0], last = times[(size_t)ns - 1];
    // Half a mean interval, with the span divided by the number of times: 11 times from 0 to 10
    // give 10 / 22, about 0.45, so t = 10.4 takes the last time and t = 10.5 is refused.
    const double tol = (last - first) / (2.0 * ns);
    int k = 0;
    while (k < ns && !(times[(size_t)k] > t)) k++;
    int index;
    if (k == 0) {
        // Only mode 0 refuses a t too far before the start; the other modes take the first time.
        if (mode == 0 && ns >= 2 && first - t > tol) return 0;
        index = 0;
    } else if (k == ns) {
        index = ns - 1;
        if (index != 0 && t - last > tol) return 0;
    } else {
        // A tie goes to the later time: between 1 and 2, t = 1.5 picks 2. A t equal to a saved
        // time has distance 0 and picks that time.
        index = (t - times[(size_t)k - 1] < times[(size_t)k] - t) ? k - 1 : k;
    }
    const uint32_t handled = mode == 0 ? model_header(st)->n_level_slots : n;
    const uint8_t *kinds = (const uint8_t *)st_words(model_header(st)->slot_kinds);
    for (uint32_t slot = 0; slot < handled; slot++) {
        uint8_t code;
        {
            Run_lock lock(handle);
            RunSlot *s = lock.get();
            if (!s) return 0;
            code = kdf_value_type(s, slot);
        }
        if (mode == 2 && code != SYM_GAME) continue;
        if (mode == 1 && code >= 22) continue;
        // Skipped slots keep the value the caller's array already has, yet they count in the
        // returned number.
        if (code == 0 || code > 25) continue;
        int got = var_off_vals(handle, slot, series.data(), (int)series.size());
        if (got <= index) continue;
        float v = series[(size_t)index];
        // An NA does not overwrite the current value of a slot whose kind in the model is
        // SYM_INITIAL or above.
        if (__builtin_bit_cast(uint32_t, v) == NA_BITS && kinds && slot < _handle_size(kinds) && kinds[slot] >= SYM_INITIAL)
            continue;
        values[slot] = v;
    }
    if (mode == 1) GV.save_count = index + 1;
    return (int)handled;
}

int rd_delay(int handle) {
    Block_slot st = (Block_slot)GV.model;
    const uint32_t n_records = st && *st ? model_header(st)->n_delay_records : 0;
    if (n_records == 0) return 1;
    if (handle >= 0) {
        Run_lock lock(handle);
        RunSlot *s = lock.get();
        if (!s) return 0;
        if (model_header(s->symtab)->n_delay_records != n_records || s->header.graphs_or_delay_pos == 0) return 0;
        std::vector<std::vector<uint8_t>> images(n_records);
        uint64_t at = s->header.graphs_or_delay_pos;
        for (uint32_t i = 0; i < n_records; i++) {
            uint16_t count;
            if (at + 2 > s->file_size || !kdf_read_at(s->fd, at, &count, 2)) return 0;
            at += 2;
            // An empty record takes just its 2 count bytes, and its image stays empty so that the
            // install loop passes over it.
            if (count == 0) continue;
            const uint64_t bytes = delay_record_bytes(count);
            if (at + bytes > s->file_size) return 0;
            images[i].resize((size_t)bytes);
            if (!kdf_read_at(s->fd, at, images[i].data(), bytes)) return 0;
            DelayRecordHead head;
            memcpy(&head, images[i].data(), sizeof head);
            if (head.capacity != (int16_t)count || head.used < 0 || head.used > head.capacity) return 0;
            at += bytes;
        }
        // Swapped in only when all records are read, so a failure above leaves the previously held
        // set intact.
        held_delays.swap(images);
        have_held_delays = true;
    }
    if (!have_held_delays) return 1;
    // The held set may stem from an earlier call, so both its size and the current model's count
    // bound the loop.
    for (uint32_t i = 0; i < held_delays.size() && i < n_records; i++) {
        const std::vector<uint8_t> &image = held_delays[i];
        if (image.empty()) continue;
        DelayRecordHead head;
        memcpy(&head, image.data(), sizeof head);
        if (!delay_record_install((int)i, image.data(), (uint32_t)image.size(), (uint32_t)head.capacity)) return 0;
    }
    return 1;
}

// After this, rd_delay(-1) installs nothing and returns 1 until a run's records are read again.
void rd_delay_drop() {
    held_delays.clear();
    have_held_delays = false;
}
