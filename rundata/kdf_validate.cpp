// The checks between a run data file's words and their use: the header's
// positions and counts against the file's size, the stream index against
// the slots and rows, the sensitivity header against its values, and the
// head of every stored series against the file before its bitmap or values
// are read. Also the exact positioned reads the reader is built on.
#include <string.h>

#include <vector>

#include "rundata/rundata_internal.h"
#include "runtime/vfile.h"

uint32_t kdf_popcount(const uint8_t *bitmap, uint32_t n) {
    uint32_t c = 0;
    uint32_t whole = n / 8;
    for (uint32_t i = 0; i < whole; i++) c += (uint32_t)__builtin_popcount(bitmap[i]);
    for (uint32_t i = whole * 8; i < n; i++) c += kdf_bit(bitmap, i);
    return c;
}

uint64_t kdf_stream_index_bytes(const RunIndexBlock &b, uint32_t n_slots, uint32_t n_save_times, uint64_t size) {
    if (b.dense > 1 || b.row_values == 0 || b.row_values > n_slots || b.entries > n_slots) return 0;
    if (b.row_values > b.entries) return 0;
    uint64_t bytes = b.dense ? (uint64_t)n_slots * 4 : (uint64_t)b.entries * 8;
    if (bytes == 0 || b.first_row > size) return 0;
    // Every row lies in the file.
    uint64_t room = (size - b.first_row) / 4;
    if (n_save_times && (uint64_t)n_save_times > room / b.row_values) return 0;
    return bytes;
}

bool kdf_stream_index_ok(const RunIndexBlock &b, const uint32_t *index, uint32_t n_slots, uint64_t index_end) {
    if (b.dense) {
        // Each entry is 0, a row column, or a data series between the index
        // and the first row.
        for (uint32_t i = 0; i < n_slots; i++) {
            uint32_t e = index[i];
            if (e > b.row_values && (e < index_end || e >= b.first_row)) return false;
        }
        return true;
    }
    uint64_t last = 0;
    for (uint32_t k = 0; k < b.entries; k++) {
        uint32_t e = index[2 * k], slot = index[2 * k + 1];
        if (slot >= n_slots || (k > 0 && slot <= last)) return false;
        if (e > b.row_values && (e < index_end || e >= b.first_row)) return false;
        last = slot;
    }
    return true;
}

bool kdf_series_head(const RunSlot *s, uint64_t pos, uint32_t axis_n, bool room_for_axis, Series_head *out) {
    uint32_t cb = kdf_count_bytes(s->header.wide_counts);
    if (pos < s->header.data_pos || pos + cb > s->file_size) return false;
    uint32_t count = 0;
    if (!kdf_read_at(s->fd, pos, &count, cb)) return false;
    if (count > axis_n) return false;
    out->count = count;
    out->bitmap_pos = pos + cb;
    out->values_pos = out->bitmap_pos + kdf_bitmap_bytes(axis_n);
    out->end = out->values_pos + (uint64_t)(room_for_axis ? axis_n : count) * 4;
    return out->end <= s->file_size;
}

uint64_t kdf_series_reach(const RunSlot *s, uint64_t pos, uint32_t axis_n, bool room_for_axis) {
    const uint32_t cb = kdf_count_bytes(s->header.wide_counts);
    uint32_t count = 0;
    if (pos + cb > s->file_size || !kdf_read_at(s->fd, pos, &count, cb)) return pos + cb;
    if (count > axis_n) return 0;
    return pos + cb + kdf_bitmap_bytes(axis_n) + (uint64_t)(room_for_axis ? axis_n : count) * 4;
}

uint32_t kdf_index_entry(const RunSlot *s, uint32_t value_slot) {
    if (value_slot >= s->n_slots) return 0;
    if (s->var_index) return s->var_index[value_slot];
    if (!s->stream_index) return 0;
    const RunIndexBlock *b = s->stream_index;
    const uint32_t *words = (const uint32_t *)(b + 1);
    if (b->dense) return words[value_slot];
    uint32_t lo = 0, hi = b->entries;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (words[2 * mid + 1] < value_slot) lo = mid + 1;
        else hi = mid;
    }
    return lo < b->entries && words[2 * lo + 1] == value_slot ? words[2 * lo] : 0;
}

uint8_t kdf_value_type(const RunSlot *s, uint32_t value_slot) {
    if (!s->var_types || value_slot >= s->n_slots) return 0;
    return kdf_slot_kind(value_slot, s->var_types[value_slot]);
}

// Column c of n rows into out; false on a failed read.
bool kdf_read_column(const RunSlot *s, const RunIndexBlock &b, uint32_t column, uint32_t rows, float *out) {
    if (column == 0 || column > b.row_values) return false;
    uint64_t row_bytes = (uint64_t)b.row_values * 4;
    if (rows == 0) return true;
    if (row_bytes <= 4096) {
        // Whole rows in blocks, the column taken out.
        uint32_t per = (uint32_t)(262144 / row_bytes);
        if (per == 0) per = 1;
        std::vector<float> block((size_t)per * b.row_values);
        for (uint32_t t = 0; t < rows; t += per) {
            uint32_t k = rows - t < per ? rows - t : per;
            if (!kdf_read_at(s->fd, kdf_row_pos(b, t, 1), block.data(), (uint64_t)k * row_bytes)) return false;
            for (uint32_t i = 0; i < k; i++) out[t + i] = block[(size_t)i * b.row_values + column - 1];
        }
        return true;
    }
    for (uint32_t t = 0; t < rows; t++)
        if (!kdf_read_at(s->fd, kdf_row_pos(b, t, column), &out[t], 4)) return false;
    return true;
}

