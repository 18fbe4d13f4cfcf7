// The stored records of run data files (ending kdf), shared by the engine's
// run-file writers and the run data reader, and the rules both sides apply
// to a slot's save kind. This is the one description of the layout:
//
//   0           Container_header (164 bytes), rewritten last
//   164         symbol-table region (the container writer): text block,
//               Model_block and its blocks, slot kinds; sect1_pos value
//               table; sect2_pos lookup records and points; sect3_pos data
//               block; P/p files: the save kinds at extra_pos
//   data_pos    held runs (R P S): the ValueIndex, one u32 per value slot,
//               then one StoredSeries per stored slot in slot order, TIME's
//               first and the data time axis right after it, then the data
//               series
//               streamed runs (r p s): a RunIndexBlock, the stream index
//               (dense: u32 per slot; sparse: StreamIndexPair per entry),
//               the data time axis and data series when the run has data
//               slots, then one row of f32 per saved time
//   delay_pos   the DelaySection (when the model has delay instances)
//   save_types_pos  S/s files written under a save list: the save kinds,
//               one byte per slot (P/p files keep theirs at extra_pos), so
//               that a slot the list leaves out reads as absent
//   extra_pos   S/s files: the SensHeader and the sensitivity values
//
// The data time axis record (count = n_data_times, all bits set, the times)
// follows TIME's record in every held run and the stream index of every
// streamed run that has data slots; n_data_times is the count written there
// (0 when none). Only slots of kinds 5, 6 and 12 get data series, and only
// kinds 22 to 24 are stored inline.
//
// All integers and floats are in the writer's byte order (native here).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "model/store/model_records.h"

// ------------------------------------------------------------ limits
// Stored counts are u16 unless more than this many points need u32.
constexpr uint32_t KDF_WIDE_LIMIT = 32768;
// The buffer of streamed rows.
constexpr int KDF_STREAM_BUFFER = 32000;

// ------------------------------------------------------------ ValueIndex
// One entry per value slot (held runs): 0 not stored; the f32 bits of the
// value for the inline kinds 22 to 24; else the file position of the slot's
// StoredSeries.
typedef uint32_t ValueIndex;
static_assert(sizeof(ValueIndex) == 4, "");

// ------------------------------------------------------------ StoredSeries
// A count (u16, or u32 with wide counts), a presence bitmap of
// kdf_bitmap_bytes(N) bytes over the record's time axis (bit i in byte i/8,
// least significant first), then count f32 values. The head is one of two
// records, chosen by the header's wide_counts.
struct StoredSeriesHead16 {
    uint16_t count;
};
struct StoredSeriesHead32 {
    uint32_t count;
};
static_assert(sizeof(StoredSeriesHead16) == 2 && sizeof(StoredSeriesHead32) == 4, "");
inline uint32_t kdf_count_bytes(int wide) {
    return wide ? (uint32_t)sizeof(StoredSeriesHead32) : (uint32_t)sizeof(StoredSeriesHead16);
}
// Writes a series' count as its head (kdf_count_bytes(wide) bytes at to).
inline void kdf_store_count(uint8_t *to, uint32_t count, int wide) {
    if (wide) {
        const StoredSeriesHead32 h{count};
        memcpy(to, &h, sizeof h);
    } else {
        const StoredSeriesHead16 h{(uint16_t)count};
        memcpy(to, &h, sizeof h);
    }
}
// (N - 1) / 8 + 1, with an empty axis taking one byte.
inline uint32_t kdf_bitmap_bytes(uint32_t n) { return n == 0 ? 1u : (n - 1) / 8 + 1; }
inline bool kdf_bit(const uint8_t *bitmap, uint32_t i) { return (bitmap[i >> 3] >> (i & 7)) & 1; }
inline void kdf_set_bit(uint8_t *bitmap, uint32_t i) { bitmap[i >> 3] |= (uint8_t)(1u << (i & 7)); }

// ------------------------------------------------------------ RunIndexBlock
// At data_pos of a streamed run (kinds r, s, p).
struct RunIndexBlock {
    uint32_t first_row;     // file position of the first value row
    uint32_t row_values;    // R, values per row
    uint32_t entries;       // D + R, D being the number of data slots
    uint32_t reserved_12;
    uint16_t reserved_16;
    uint8_t dense;          // 1: the index is one u32 per slot; 0: entries pairs
    uint8_t reserved_19;
};
static_assert(sizeof(RunIndexBlock) == 20, "run index block is 20 bytes");
static_assert(offsetof(RunIndexBlock, first_row) == 0, "");
static_assert(offsetof(RunIndexBlock, row_values) == 4, "");
static_assert(offsetof(RunIndexBlock, entries) == 8, "");
static_assert(offsetof(RunIndexBlock, dense) == 18, "");

// One entry of a sparse stream index, in ascending slot order: a row
// column (1 .. row_values) or the position of a data series, and the slot.
// A dense entry is the first word alone, at its slot.
struct StreamIndexPair {
    uint32_t entry;
    uint32_t slot;
};
static_assert(sizeof(StreamIndexPair) == 8, "");

// Column c of row t of a streamed run.
inline uint64_t kdf_row_pos(const RunIndexBlock &b, uint64_t t, uint32_t c) {
    return b.first_row + (t * b.row_values + c - 1) * 4;
}

// ------------------------------------------------------------ DelaySection
// Per delay instance: a u16 n (0 = no record), then, when n > 0, the
// record's image: this head and n pairs of f32. The head's capacity must
// equal n.
struct DelayRecordHead {
    float span;
    float level;
    float output;
    float spare;
    int32_t var_offset;
    uint16_t kind;
    int16_t used;
    int16_t capacity;
    uint16_t flags;
};
static_assert(sizeof(DelayRecordHead) == 28, "delay record head is 28 bytes");
static_assert(offsetof(DelayRecordHead, var_offset) == 16, "");
static_assert(offsetof(DelayRecordHead, kind) == 20, "");
static_assert(offsetof(DelayRecordHead, capacity) == 24, "");
inline uint32_t delay_record_bytes(uint32_t n) { return (uint32_t)sizeof(DelayRecordHead) + 8 * n; }

// ------------------------------------------------------------ SensHeader
// At extra_pos of S/s files; (n_single + n_series) u32 value slots follow.
// Run r's record: n_single values, then n_times values per series variable.
struct SensHeader {
    uint32_t n_runs;
    uint32_t n_times;
    uint32_t values_pos;
    uint32_t cur_time;
    uint32_t reserved_16[2];
    uint16_t n_varied;
    uint16_t n_single;
    uint16_t n_series;
    uint16_t first_save;
};
static_assert(sizeof(SensHeader) == 32, "sensitivity header is 32 bytes");
static_assert(offsetof(SensHeader, n_varied) == 24, "");
static_assert(offsetof(SensHeader, first_save) == 30, "");
// The writer rewrites and the reader first reads this many bytes.
constexpr uint32_t SENS_HEAD_READ = 36;

// ------------------------------------------------------------ reach
// How far the header's sections reach into the file: each lies inside it,
// so a file of fewer bytes is cut short.
inline uint64_t kdf_header_reach(const Container_header &h) {
    uint64_t reach = sizeof(Container_header);
    for (uint32_t pos : {h.sect1_pos, h.sect2_pos, h.sect3_pos, h.data_pos, h.extra_pos, h.graphs_or_delay_pos,
                         h.save_types_pos})
        if (pos > reach) reach = pos;
    return reach;
}
// What the index of a run (held: one word a value slot; streamed: its
// block) needs after data_pos.
inline uint64_t kdf_index_reach(const Container_header &h, uint32_t n_slots) {
    const uint64_t index = h.kind >= 'a' ? sizeof(RunIndexBlock) : (uint64_t)n_slots * 4;
    return (uint64_t)h.data_pos + index;
}

// ------------------------------------------------------------ header check
// The header of a run data file of size bytes with n value slots: section
// positions inside the file and in their order, counts that the file can
// hold, n_times consistent with the two axes. False when damaged.
inline bool kdf_header_ok(const Container_header &h, uint64_t size, uint32_t n_slots) {
    const uint64_t head = sizeof(Container_header);
    if (size < head) return false;
    switch (h.kind) {
    case 'R': case 'r': case 'P': case 'p': case 'S': case 's': case 'A':
        break;
    default:
        return false;
    }
    if (h.wide_counts > 1 || h.game_file > 1) return false;
    if (h.sect1_pos < head || h.sect1_pos > h.sect2_pos || h.sect2_pos > h.sect3_pos || h.sect3_pos > h.data_pos)
        return false;
    if (h.data_pos > size || h.extra_pos > size || h.graphs_or_delay_pos > size || h.save_types_pos > size)
        return false;
    // Every count that sizes a caller's array must be one the file can
    // hold: a bitmap bit per point at least.
    if ((uint64_t)h.n_times > size * 8 || (uint64_t)h.lookup_max * 8 > size) return false;
    if ((uint64_t)h.n_data_times * 4 > size) return false;
    if (h.kind != 'A') {
        uint32_t larger = h.n_save_times > h.n_data_times ? h.n_save_times : h.n_data_times;
        if (h.n_times != larger) return false;
        if (h.game_file && (uint64_t)h.n_save_times * 4 > size) return false;
        // Held runs: the value index; streamed: the index block.
        uint64_t need = (h.kind >= 'a') ? sizeof(RunIndexBlock) : (uint64_t)n_slots * 4;
        if (h.data_pos + need > size) return false;
    } else if ((uint64_t)h.data_pos + (uint64_t)n_slots * 4 > size) {
        return false;
    }
    return true;
}

// A sensitivity header with its slots (n_single + n_series words after the
// 32 bytes) against the file and the value slots.
inline bool kdf_sens_ok(const SensHeader &h, const uint32_t *slots, uint32_t n_slots, uint32_t values_from,
                        uint64_t size) {
    if (h.n_varied > h.n_single) return false;
    uint32_t count = (uint32_t)h.n_single + h.n_series;
    for (uint32_t i = 0; i < count; i++)
        if (slots[i] >= n_slots) return false;
    if (h.values_pos < values_from || h.values_pos > size) return false;
    uint64_t record = (uint64_t)h.n_single + (uint64_t)h.n_series * h.n_times;
    uint64_t room = (size - h.values_pos) / 4;
    if (record && (uint64_t)h.n_runs > room / record) return false;
    return true;
}

// ------------------------------------------------------------ save kinds
// How a slot is stored, by its kind (GV.saved_values when writing; the
// file's save kinds or slot kinds when reading). Writer and reader use these
// and nothing else.
// One value per run, inline in the ValueIndex (held runs) or at sect1_pos.
inline bool kdf_kind_inline(uint8_t k) { return k >= SYM_INITIAL && k <= SYM_CONSTANT_EQ; }
// Data variables: a data series over the data time axis.
inline bool kdf_kind_data(uint8_t k) { return k == SYM_DATA || k == SYM_DATA_CALL || k == SYM_DATA_EQ; }
// Held runs: a stored series per save time (kind 0 included).
inline bool kdf_kind_held_series(uint8_t k) { return !kdf_kind_inline(k) && !kdf_kind_data(k); }
// Streamed runs: a row column.
inline bool kdf_kind_row(uint8_t k) { return k != 0 && kdf_kind_held_series(k); }
// Readers: the kinds that hold a series of values (1 to 21 and 25).
inline bool kdf_kind_readable_series(uint8_t k) { return (k >= 1 && k <= 21) || k == 25; }
// TIME (slot 0) is saved over time and is row column 1 whatever its kind
// byte says, so that every run has its save axis: both sides take a slot's
// kind through this.
inline uint8_t kdf_slot_kind(uint32_t slot, uint8_t k) { return slot == 0 && !kdf_kind_row(k) ? 15 : k; }
