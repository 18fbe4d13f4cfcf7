// Helpers shared by the files of the run data reader: exact reads at a
// position, and the checks that stand between a file's words and their use.
// Not for other folders.
#pragma once

#include "runtime/vfile.h"

#include <stdint.h>

#include "rundata/rundata.h"

// Reads exactly n bytes at position at; false on a short read or a seek
// failure.
inline bool kdf_read_at(int fd, uint64_t at, void *buffer, uint64_t n) { return _v_read_at(fd, at, buffer, n); }

// Set bits among the first n of a bitmap.
uint32_t kdf_popcount(const uint8_t *bitmap, uint32_t n);

// Byte size of the stream index that follows a RunIndexBlock, or 0 when the
// block cannot stand before n_slots slots in a file of size bytes (checked
// against the file, its entries and the rows of n_save_times).
uint64_t kdf_stream_index_bytes(const RunIndexBlock &b, uint32_t n_slots, uint32_t n_save_times, uint64_t size);
// The index itself: every entry 0, a column within the row width or a data
// series between the index's end and the first row; sparse pairs in
// ascending slot order below n_slots.
bool kdf_stream_index_ok(const RunIndexBlock &b, const uint32_t *index, uint32_t n_slots, uint64_t index_end);

// The head of a StoredSeries at pos over an axis of axis_n points:
// count within the axis, bitmap and values (room: axis_n values, as game
// files reserve) inside the file. The run's data start (data_pos) bounds it
// from below.
struct Series_head {
    uint32_t count;
    uint64_t bitmap_pos;
    uint64_t values_pos;
    uint64_t end;           // first byte after the record's values area
};
bool kdf_series_head(const RunSlot *s, uint64_t pos, uint32_t axis_n, bool room_for_axis, Series_head *out);
// How far the StoredSeries at pos reaches into the file: the end of its
// values area when its head can be read (pos + head bytes, at least, when
// the file ends before the head does), 0 when its count is more than the
// axis holds (damaged, not cut short).
uint64_t kdf_series_reach(const RunSlot *s, uint64_t pos, uint32_t axis_n, bool room_for_axis);

// Column (1 .. row_values) of the first rows rows of a streamed run into
// out; false on a failed read or a column outside the rows.
bool kdf_read_column(const RunSlot *s, const RunIndexBlock &b, uint32_t column, uint32_t rows, float *out);

// The index entry of a value slot (0: not stored) of a locked slot.
uint32_t kdf_index_entry(const RunSlot *s, uint32_t value_slot);
// The save kind of a value slot of a locked slot (TIME's taken as 15).
uint8_t kdf_value_type(const RunSlot *s, uint32_t value_slot);
// True for the streamed kinds r, s, p.
inline bool kdf_streamed(const RunSlot *s) { return s->header.kind >= 'a' && s->header.kind <= 'z'; }
// True for the run kinds R, r, P, p, S, s.
inline bool kdf_is_run(int kind) {
    return kind == 'R' || kind == 'r' || kind == 'P' || kind == 'p' || kind == 'S' || kind == 's';
}

// Holds a locked slot for a scope.
class Run_lock {
public:
    explicit Run_lock(int handle) : s_(_lock_rh(handle)) {}
    ~Run_lock() {
        if (s_) _unlock_rh(s_);
    }
    RunSlot *get() const { return s_; }
    Run_lock(const Run_lock &) = delete;
    Run_lock &operator=(const Run_lock &) = delete;

private:
    RunSlot *s_;
};
