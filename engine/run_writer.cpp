// The run-file writers: write_save_start creates a run data file (the
// header and symbol-table region through the container writer, and for a
// streamed run the RunIndexBlock, the stream index and the data series) or
// opens a game file for its next turn; write_save completes the file from
// the held save times (or after the streamed rows) with the data series,
// the delay section, the value index and the final header. The layout is
// described in rundata/kdf_format.h.
//
// Every run file, a game's next turn included, is written into a temporary
// file beside its name and put in its place only when complete, so that a
// failed write leaves the previous run as it was.
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run_results.h"
#include "model/store/container.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"

Run_results_hooks run_results_hooks;

namespace {

constexpr uint64_t FILE_LIMIT = 0xFFFFFFFFull;  // positions are u32
constexpr int64_t GAME_SLOTS_MAX = 100000000;

// The file being written: one at a time, under GV.results_mutex.
struct Run_file {
    Container_header hdr{};
    int fd = -1;
    uint64_t pos = 0;               // position of the next byte (buffered bytes included)
    std::string path;
    std::string temp;               // temporary name of a new held file
    bool streamed = false;
    bool under_way = false;         // a game file extended by this turn
    int wide = 0;
    uint32_t n = 0;                 // value slots
    uint32_t n_data_times = 0;      // count of the data axis record written
    std::vector<uint32_t> index;    // held runs: the value index
};
Run_file RF;

Block_slot writer_run_table() { return (Block_slot)GV.model; }

uint32_t writer_slot_count(Block_slot st) {
    const Model_header *hd = model_header(st);
    return hd->n_level_slots + hd->n_other_slots;
}

uint8_t writer_save_kind(uint32_t slot) { return kdf_slot_kind(slot, GV.saved_values[slot]); }

// ------------------------------------------------------------ raw output
// Through the buffer; false when refused (message 1271 given).
bool put(const void *data, uint64_t n) {
    if (n == 0) return true;
    if (RF.pos + n > FILE_LIMIT) {
        v_error(8, fsid2str(1271));
        return false;
    }
    const char *p = (const char *)data;
    while (n > 0) {
        int piece = n > (1u << 30) ? (1 << 30) : (int)n;
        if (_check_buf_write(RF.fd, p, piece) != piece) return false;
        RF.pos += (uint64_t)piece;
        p += piece;
        n -= (uint64_t)piece;
    }
    return true;
}

bool put_count(uint32_t count) {
    int want = RF.wide ? 4 : 2;
    if (_num_vals_write(count, RF.fd, RF.wide) != want) return false;
    RF.pos += (uint64_t)want;
    return true;
}

// Writes out what the buffer holds and keeps the buffer.
bool flush() {
    int fill = SS.wbuf_fill;
    SS.wbuf_fill = 0;
    return !SS.wbuf || fill == 0 || _check_write(RF.fd, SS.wbuf, fill) == fill;
}

bool seek(uint64_t at) { return _v_lseek(RF.fd, (long)at, 0) == (long)at; }

// n bytes at a position already written; the file is left at RF.pos.
bool write_at(uint64_t at, const void *data, uint64_t n) {
    if (!flush() || !seek(at)) {
        v_error(8, fsid2str(1271));
        return false;
    }
    const char *p = (const char *)data;
    while (n > 0) {
        int piece = n > (1u << 30) ? (1 << 30) : (int)n;
        if (_check_write(RF.fd, p, piece) != piece) return false;
        p += piece;
        n -= (uint64_t)piece;
    }
    if (!seek(RF.pos)) {
        v_error(8, fsid2str(1271));
        return false;
    }
    return true;
}

// Closes the file of a failed write; a new file goes with it.
void abandon() {
    _setup_buf_write(0);
    if (RF.fd >= 0) _v_close(RF.fd);
    if (GV.stream_run == RF.fd) GV.stream_run = -1;
    if (!RF.temp.empty()) _v_delete_file(RF.temp.c_str(), 0);
    RF.fd = -1;
    RF.temp.clear();
}

// ------------------------------------------------------------ helpers
uint32_t popcount_bits(const uint8_t *bitmap, uint32_t n) {
    uint32_t c = 0;
    for (uint32_t i = 0; i < n / 8; i++) c += (uint32_t)__builtin_popcount(bitmap[i]);
    for (uint32_t i = n / 8 * 8; i < n; i++) c += kdf_bit(bitmap, i);
    return c;
}

// The value of a model variable by name, or null.
float *model_value(Block_slot st, const char *name) {
    if (!name || !GV.values) return nullptr;
    char buf[256];
    snprintf(buf, sizeof buf, "%s", name);
    uint32_t s = _hfind(st, buf);
    if (!s) return nullptr;
    const Symbol_record *r = symbol_at(st, s);
    if (!symbol_has_value_slots(r->type) || r->value_off >= writer_slot_count(st)) return nullptr;
    return &GV.values[r->value_off];
}

// Time slots reserved in a new game file.
int game_slot_count(Block_slot st) {
    if (GV.game_slots_wanted > 0) return GV.game_slots_wanted;
    if (float *v = model_value(st, "MAX TIMES")) {
        double m = (double)*v + 0.5;
        if (m >= 1 && m <= (double)GAME_SLOTS_MAX) return (int)m;
    }
    float *fin = model_value(st, GGV.final_time_name);
    float *ini = model_value(st, GGV.initial_time_name);
    float *sav = model_value(st, GGV.saveper_name);
    if (fin && ini && sav && *fin > *ini && *sav > 0) {
        double m = ((double)*fin - *ini) / *sav + 2.5;
        if (m >= 1 && m <= (double)GAME_SLOTS_MAX) return (int)m;
    }
    return 102;
}

// The run's text block: an empty text and the run's command line.
Block_slot make_run_texts() {
    Block_slot b = _cblk_start_raw(0, 0, 0);
    _cblk_alloc_raw(b, 1, 1, 0);
    const char *line = GV.run_command_line ? GV.run_command_line : "";
    if (*line)
        _cblk_alloc_strcpy(b, line, 0);
    else
        _cblk_alloc_raw(b, 1, 1, 0);
    return b;
}


// The series record of one data element: count, its bitmap over the data
// axis, its values.
bool put_data_series(const ExogSeries *s) {
    uint32_t t = GV.exog_times > 0 ? (uint32_t)GV.exog_times : 0;
    uint32_t b = kdf_bitmap_bytes(t);
    std::vector<uint8_t> bits(b, 0);
    uint32_t count = 0;
    if (s->present && s->data && t > 0) {
        memcpy(bits.data(), s->present, b);
        if (t % 8) bits[b - 1] &= (uint8_t)((1u << (t % 8)) - 1);
        count = popcount_bits(bits.data(), t);
    }
    if (count == 0) std::fill(bits.begin(), bits.end(), 0);
    return put_count(count) && put(bits.data(), b) && put(s->data, (uint64_t)count * 4);
}

// The data time axis record: count, an all-set bitmap, the times.
bool put_data_axis() {
    uint32_t t = GV.exog_times > 0 ? (uint32_t)GV.exog_times : 0;
    RF.n_data_times = t;
    if (!put_count(t)) return false;
    if (t == 0) return true;
    std::vector<uint8_t> bits(kdf_bitmap_bytes(t), 0xFF);
    if (!put(bits.data(), bits.size())) return false;
    if (GV.time_list) return put(GV.time_list, (uint64_t)t * 4);
    std::vector<float> none(t, NA);
    return put(none.data(), (uint64_t)t * 4);
}

// The slot of a data series in the value array, or -1.
int64_t series_slot(const ExogSeries *s) {
    if (!s->value || !GV.values || s->value < GV.values) return -1;
    uint64_t slot = (uint64_t)(s->value - GV.values);
    return slot < RF.n ? (int64_t)slot : -1;
}

// ------------------------------------------------------------ streamed start
// Index, data series and the rewritten RunIndexBlock of a new streamed run.
bool start_stream() {
    uint32_t n = RF.n;
    GV.stream_run = RF.fd;
    _setup_buf_write(KDF_STREAM_BUFFER);
    RunIndexBlock block{};
    uint64_t block_pos = RF.pos;
    if (!put(&block, sizeof block)) return false;

    uint32_t rows = 0, data = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t k = writer_save_kind(i);
        if (kdf_kind_row(k)) rows++;
        else if (kdf_kind_data(k)) data++;
    }
    uint64_t entries = (uint64_t)rows + data;
    bool dense = entries * 2 >= n;
    std::vector<uint32_t> words;
    uint32_t column = 0;
    if (dense) {
        words.assign(n, 0);
        for (uint32_t i = 0; i < n; i++)
            if (kdf_kind_row(writer_save_kind(i))) words[i] = ++column;
    } else {
        words.reserve(entries * 2);
        for (uint32_t i = 0; i < n; i++) {
            uint8_t k = writer_save_kind(i);
            if (kdf_kind_row(k)) {
                words.push_back(++column);
                words.push_back(i);
            } else if (kdf_kind_data(k)) {
                words.push_back(0);
                words.push_back(i);
            }
        }
    }
    uint64_t index_pos = RF.pos;
    if (!put(words.data(), (uint64_t)words.size() * 4)) return false;

    RF.n_data_times = 0;
    if (data > 0) {
        if (!put_data_axis()) return false;
        for (const ExogSeries *s = (const ExogSeries *)GV.exog_list; s; s = s->next) {
            int64_t slot = series_slot(s);
            if (slot < 0 || !kdf_kind_data(writer_save_kind((uint32_t)slot))) continue;
            uint32_t at = (uint32_t)RF.pos;
            if (dense) {
                words[slot] = at;
            } else {
                // The pairs are in slot order: binary search on the slot word.
                size_t lo = 0, hi = words.size() / 2;
                while (lo < hi) {
                    size_t mid = (lo + hi) / 2;
                    if (words[mid * 2 + 1] < (uint32_t)slot) lo = mid + 1;
                    else hi = mid;
                }
                if (lo < words.size() / 2 && words[lo * 2 + 1] == (uint32_t)slot) words[lo * 2] = at;
            }
            if (!put_data_series(s)) return false;
        }
    }
    if (!flush()) return false;
    block.first_row = (uint32_t)RF.pos;
    block.row_values = rows;
    block.entries = (uint32_t)entries;
    block.dense = dense ? 1 : 0;
    if (!write_at(block_pos, &block, sizeof block)) return false;
    if (!write_at(index_pos, words.data(), (uint64_t)words.size() * 4)) return false;
    _setup_buf_write(KDF_STREAM_BUFFER);
    GV.stream_rows = 0;
    GV.save_count = 0;
    SS.stream_base_rows = 0;
    SS.stream_data_pos = RF.hdr.data_pos;
    return true;
}

// ------------------------------------------------------------ game turns
// Opens the game file for the next turn. Its header, index block and index
// entries are checked against the file before anything is written.
int open_game_file(const char *name) {
    kdf_close_name(name);
    if (run_results_hooks.runs_list_changed) run_results_hooks.runs_list_changed(name);
    // The turn extends a copy, which replaces the file once complete.
    int fd = -1;
    int copy = _v_create_beside(name, &RF.temp, _v_access(name, 0) == 2 ? 1 : 0);
    if (copy >= 0 && _v_copy(name, nullptr, copy) == 1) fd = _v_open(RF.temp.c_str(), O_RDWR);
    if (fd < 0 && !RF.temp.empty()) {
        _v_delete_file(RF.temp.c_str(), 0);
        RF.temp.clear();
    }
    if (fd < 0) {
        v_error(8, fsid2str(1272), name);
        return -1;
    }
    RF.fd = fd;
    long end = _v_lseek(fd, 0, 2);
    Container_header h;
    bool ok = end > 0 && _v_read_at(fd, 0, &h, sizeof h) && memcmp(h.magic, CONTAINER_MAGIC, 3) == 0 &&
              h.byte_order == CONTAINER_BYTE_ORDER && h.game_file == 1 &&
              (h.version == CONTAINER_VERSION || h.version == CONTAINER_VERSION_WIDE);
    uint64_t size = end > 0 ? (uint64_t)end : 0;
    bool lower = h.kind >= 'a' && h.kind <= 'z';
    ok = ok && lower == RF.streamed && (uint64_t)h.data_pos <= size;
    if (ok) {
        RF.hdr = h;
        RF.wide = h.wide_counts ? 1 : 0;
        RF.under_way = true;
        if (RF.streamed) {
            RunIndexBlock b;
            ok = _v_read_at(fd, h.data_pos, &b, sizeof b) && b.first_row <= size && GV.save_count >= 1 &&
                 (uint64_t)b.first_row + (uint64_t)(GV.save_count - 1) * b.row_values * 4 <= size;
            if (ok) {
                RF.pos = b.first_row + (uint64_t)(GV.save_count - 1) * b.row_values * 4;
                ok = seek(RF.pos);
                GV.stream_rows = 0;
                GV.stream_run = fd;
                SS.stream_base_rows = (uint32_t)(GV.save_count - 1);
                SS.stream_data_pos = h.data_pos;
                _setup_buf_write(KDF_STREAM_BUFFER);
            }
        } else {
            // The index, and for every series the room of all game slots.
            GV.game_slots = (int)h.n_save_times;
            uint64_t room = kdf_count_bytes(RF.wide) + kdf_bitmap_bytes(h.n_save_times) + (uint64_t)h.n_save_times * 4;
            RF.index.assign(RF.n, 0);
            ok = (uint64_t)h.data_pos + (uint64_t)RF.n * 4 <= size &&
                 _v_read_at(fd, h.data_pos, RF.index.data(), (uint64_t)RF.n * 4);
            for (uint32_t i = 0; ok && i < RF.n; i++)
                if (kdf_kind_held_series(writer_save_kind(i)) && RF.index[i] != 0)
                    ok = RF.index[i] >= h.data_pos && RF.index[i] + room <= size;
            RF.pos = size;
            ok = ok && seek(RF.pos);
        }
    }
    if (!ok) {
        abandon();
        v_error(8, fsid2str(1272), name);
        return -1;
    }
    return fd;
}

// ------------------------------------------------------------ held series
// Game files: one value per game slot, and a later turn writes its rows in
// place behind the previous turn's.
bool write_game_series(const std::vector<SaveChunk *> &chunks) {
    uint32_t rows = (uint32_t)chunks.size();
    uint32_t slots_t = (uint32_t)GV.game_slots;
    uint32_t b = kdf_bitmap_bytes(slots_t);
    std::vector<uint8_t> bits(b);
    std::vector<float> values((size_t)slots_t);
    for (SaveChunk *c : chunks) c->read_index = 0;
    uint32_t j = 0;  // position among the saved slots
    for (uint32_t i = 0; i < RF.n; i++) {
        uint8_t k = writer_save_kind(i);
        if (kdf_kind_inline(k)) {
            if (!RF.under_way) RF.index[i] = __builtin_bit_cast(uint32_t, GV.values[i]);
        } else if (kdf_kind_held_series(k)) {
            float last = NA;
            for (uint32_t t = 0; t < rows; t++) {
                SaveChunk *c = chunks[t];
                bool changed = j < (uint32_t)SS.n_saved && (c->flags[j] & c->bit);
                float v = changed ? c->values[c->read_index++] : last;
                values[t] = v;
                last = v;
            }
            j++;
            if (!RF.under_way) {
                RF.index[i] = (uint32_t)RF.pos;
                std::fill(bits.begin(), bits.end(), 0xFF);
                std::fill(values.begin() + rows, values.end(), 0.0f);
                if (!put_count(rows) || !put(bits.data(), b) || !put(values.data(), (uint64_t)slots_t * 4)) return false;
            } else if (RF.index[i] != 0) {
                // The count and the values from the last saved time of the
                // previous turn on.
                uint64_t at = RF.index[i];
                uint32_t first = (uint32_t)(GV.save_count - 1);
                uint32_t count = rows + first;
                uint8_t head[4];
                if (RF.wide) memcpy(head, &count, 4);
                else {
                    uint16_t c16 = (uint16_t)count;
                    memcpy(head, &c16, 2);
                }
                if (!write_at(at, head, kdf_count_bytes(RF.wide))) return false;
                uint64_t vat = at + kdf_count_bytes(RF.wide) + b + (uint64_t)first * 4;
                if (!write_at(vat, values.data(), (uint64_t)rows * 4)) return false;
            }
        }
        if (i == 0 && !RF.under_way && !put_data_axis()) return false;
    }
    return true;
}

// Slots whose series are gathered together: the held chunks are read a
// row of this many slots at a time, not one value per chunk per slot.
constexpr uint32_t SERIES_TILE = 256;

// Save times read together: each bitmap byte is made whole at once.
constexpr uint32_t ROW_GROUP = 8;

// The saved values of every saved slot from the held save times, written
// as stored series: each slot's count, change bitmap and changed values.
// A tile's records are built in one buffer, each in a place with room for
// every save time, then closed up (a slot may have fewer values) and
// written at once.
bool write_held_series(const std::vector<SaveChunk *> &chunks, bool game) {
    if (game) return write_game_series(chunks);
    const uint32_t rows = (uint32_t)chunks.size();
    const uint32_t b = kdf_bitmap_bytes(rows);
    const uint32_t head = kdf_count_bytes(RF.wide);
    const size_t room = head + b + (size_t)rows * 4;  // one record with every save time
    const uint32_t n_saved = (uint32_t)SS.n_saved;
    for (SaveChunk *c : chunks) c->read_index = 0;
    std::unique_ptr<uint8_t[]> out;
    uint32_t out_records = 0;    // records out has room for
    uint8_t *next[SERIES_TILE];  // where each record's next value goes
    uint32_t j = 0;              // position among the saved slots
    for (uint32_t i0 = 0; i0 < RF.n; i0 += SERIES_TILE) {
        const uint32_t i1 = RF.n - i0 < SERIES_TILE ? RF.n : i0 + SERIES_TILE;
        // The tile's held slots (their saved positions run on from j).
        uint32_t held = 0;
        for (uint32_t i = i0; i < i1; i++) held += kdf_kind_held_series(writer_save_kind(i)) ? 1 : 0;
        if (held > out_records) {
            out.reset(new uint8_t[held * room]);
            out_records = held;
        }
        uint8_t *const out0 = out.get();
        const uint32_t j0 = j;
        // Positions from n_saved on have no flags: nothing changed there.
        const uint32_t flagged = j0 >= n_saved ? 0 : n_saved - j0 < held ? n_saved - j0 : held;
        for (uint32_t h = 0; h < held; h++) next[h] = out0 + h * room + head + b;
        for (uint32_t t0 = 0; t0 < rows; t0 += ROW_GROUP) {
            const uint32_t group = rows - t0 < ROW_GROUP ? rows - t0 : ROW_GROUP;
            const uint8_t *flags[ROW_GROUP];
            int bit[ROW_GROUP];
            const float *from[ROW_GROUP];
            for (uint32_t k = 0; k < group; k++) {
                const SaveChunk *c = chunks[t0 + k];
                flags[k] = c->flags + j0;
                bit[k] = c->bit;
                from[k] = c->values + c->read_index;
            }
            uint8_t *bits = out0 + head + t0 / 8;
            for (uint32_t h = 0; h < flagged; h++, bits += room) {
                uint8_t byte = 0;
                uint8_t *to = next[h];
                for (uint32_t k = 0; k < group; k++) {
                    if (!(flags[k][h] & bit[k])) continue;
                    byte |= (uint8_t)(1u << k);
                    memcpy(to, from[k]++, 4);
                    to += 4;
                }
                *bits = byte;
                next[h] = to;
            }
            for (uint32_t k = 0; k < group; k++) {
                SaveChunk *c = chunks[t0 + k];
                c->read_index = (int32_t)(from[k] - c->values);
            }
        }
        // Bitmaps the loop did not make: no save times, or no flags.
        for (uint32_t h = rows ? flagged : 0; h < held; h++) memset(out0 + h * room + head, 0, b);

        uint8_t *to = out0;     // the end of the closed-up records
        uint64_t pos = RF.pos;  // the file position of out0
        uint32_t *index = RF.index.data();
        uint32_t h = 0;
        for (uint32_t i = i0; i < i1; i++) {
            const uint8_t k = writer_save_kind(i);
            if (kdf_kind_inline(k)) {
                if (!RF.under_way) index[i] = __builtin_bit_cast(uint32_t, GV.values[i]);
            } else if (kdf_kind_held_series(k)) {
                uint8_t *record = out0 + (size_t)h * room;
                const size_t size = (size_t)(next[h] - record);
                const uint32_t m = (uint32_t)((size - head - b) / 4);
                h++;
                j++;
                if (m == 0 && i != 0) {
                    index[i] = 0;
                } else {
                    index[i] = (uint32_t)(pos + (uint64_t)(to - out0));
                    kdf_store_count(record, m, RF.wide);
                    if (to != record) memmove(to, record, size);
                    to += size;
                }
            }
            if (i == 0 && !RF.under_way) {
                // The data axis follows slot 0's series.
                if (!put(out0, (uint64_t)(to - out0)) || !put_data_axis()) return false;
                to = out0;
                pos = RF.pos;
            }
        }
        if (!put(out0, (uint64_t)(to - out0))) return false;
    }
    return true;
}

bool write_data_series() {
    for (const ExogSeries *s = (const ExogSeries *)GV.exog_list; s; s = s->next) {
        int64_t slot = series_slot(s);
        if (slot < 0 || !kdf_kind_data(writer_save_kind((uint32_t)slot))) continue;
        RF.index[slot] = (uint32_t)RF.pos;
        if (!put_data_series(s)) return false;
    }
    return true;
}

// The delay section: per instance a u16 capacity and the record's image.
bool write_delay_section(uint32_t n_records) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < n_records; i++) {
        const DelayRecordHead *r = GV.delay_records ? (const DelayRecordHead *)GV.delay_records[i] : nullptr;
        uint16_t n = r && r->capacity > 0 ? (uint16_t)r->capacity : 0;
        const uint8_t *p = (const uint8_t *)&n;
        bytes.insert(bytes.end(), p, p + 2);
        if (n) {
            p = (const uint8_t *)r;
            bytes.insert(bytes.end(), p, p + delay_record_bytes(n));
        }
    }
    uint64_t at = RF.pos;
    if (RF.under_way && !RF.streamed && RF.hdr.graphs_or_delay_pos) at = RF.hdr.graphs_or_delay_pos;
    RF.hdr.graphs_or_delay_pos = (uint32_t)at;
    if (at == RF.pos) return put(bytes.data(), bytes.size()) && flush();
    if (!write_at(at, bytes.data(), bytes.size())) return false;
    if (at + bytes.size() > RF.pos) {
        RF.pos = at + bytes.size();
        return seek(RF.pos);
    }
    return true;
}

// The final values of every slot over the value table at sect1_pos (when
// the file has one).
bool write_final_values() {
    uint64_t bytes = (uint64_t)RF.n * 4;
    if (!GV.values || (uint64_t)RF.hdr.sect2_pos < (uint64_t)RF.hdr.sect1_pos + bytes) return true;
    return write_at(RF.hdr.sect1_pos, GV.values, bytes);
}

// Everything after the rows or series: delay section, save kinds, the
// sensitivity position, the index or final values, the header.
bool finish_file(Block_slot st, uint32_t rows, bool game, const char *sensitivity) {
    if (!flush()) return false;
    uint32_t n_delays = model_header(st)->n_delay_records;
    if (n_delays && !write_delay_section(n_delays)) return false;
    char kind = RF.hdr.kind;
    if ((kind == 'S' || kind == 's') && GV.saved_var_list && GV.saved_values && !RF.under_way) {
        RF.hdr.save_types_pos = (uint32_t)RF.pos;
        if (!put(GV.saved_values, RF.n) || !flush()) return false;
    }
    if (sensitivity) {
        RF.hdr.extra_pos = (uint32_t)RF.pos;
        if (run_results_hooks.sens_rows) run_results_hooks.sens_rows(rows);
        else if (GV.sens_list) ((SensHeader *)GV.sens_list)->n_times = rows;
    }
    // A streamed game backed up ends before the rows and delay section of
    // the turns it took back: the file ends where this turn ends.
    if (RF.under_way && RF.streamed && _v_chsize(RF.fd, (long)RF.pos) != 0) {
        v_error(8, fsid2str(1271));
        return false;
    }
    if (RF.under_way || RF.streamed || game) {
        if (!write_final_values()) return false;
    }
    if (!RF.under_way && !RF.streamed) {
        if (!write_at(RF.hdr.data_pos, RF.index.data(), (uint64_t)RF.n * 4)) return false;
    }

    Container_header &h = RF.hdr;
    if (!game) {
        h.n_save_times = rows;
        h.game_file = 0;
    } else if (!RF.under_way) {
        h.game_file = 1;
        h.n_save_times = RF.streamed ? rows : (uint32_t)GV.game_slots;
        GV.save_count = (int)rows;
    } else {
        GV.save_count += (int)rows - 1;
        if (RF.streamed) h.n_save_times = (uint32_t)GV.save_count;
    }
    if (!RF.under_way) h.n_data_times = RF.n_data_times;
    h.payoff = (float)GV.last_payoff;
    h.n_times = h.n_save_times > h.n_data_times ? h.n_save_times : h.n_data_times;
    h.wide_counts = RF.wide ? 1 : 0;
    h.version = RF.wide ? CONTAINER_VERSION_WIDE : CONTAINER_VERSION;
    h.open_fd = 0;
    return write_at(0, &h, sizeof h);
}

// The run files live re-runs made in memory.
std::mutex Live_files_lock;
std::vector<std::string> Live_files;

void remember_live_file(const std::string &path) {
    std::lock_guard<std::mutex> hold(Live_files_lock);
    for (const std::string &p : Live_files)
        if (p == path) return;
    Live_files.push_back(path);
}

}  // namespace

std::vector<std::string> take_live_run_files() {
    std::lock_guard<std::mutex> hold(Live_files_lock);
    std::vector<std::string> files;
    files.swap(Live_files);
    return files;
}

int write_save_start(const char *name, const char *sensitivity, int wide) {
    Block_slot st = writer_run_table();
    if (!st || !*st || !name || !*name || !GV.saved_values) return -1;
    Model_extension *ext = st_extension(st);
    if (!ext) {
        v_error(8, fsid2str(1273), name);
        return -1;
    }
    bool streaming = EV.stream_results != 0;
    if (GV.game_state == 1 && !streaming) {
        GV.game_slots = game_slot_count(st);
        GV.game_slots_wanted = 0;
        GV.save_count = 0;
        if ((uint32_t)GV.game_slots > KDF_WIDE_LIMIT) wide = 1;
    }
    if (streaming && GV.exog_times > (int)KDF_WIDE_LIMIT) wide = 1;

    RF = Run_file{};
    RF.n = writer_slot_count(st);
    RF.streamed = streaming;
    RF.wide = wide ? 1 : 0;
    RF.path = name;
    snprintf(SS.run_file_name, sizeof SS.run_file_name, "%s", name);

    if (GV.game_state >= 2) return open_game_file(name);

    // A new file: the model's own header takes the run's kind and text
    // block for the writing and is given back afterwards.
    char kind = sensitivity ? 'S' : GV.saved_var_list ? 'P' : 'R';
    if (streaming) kind = (char)(kind - 'A' + 'a');
    kdf_close_name(name);
    Container_header saved = ext->header;
    Block_slot old_texts = ext->run_texts;
    Block_slot texts = make_run_texts();
    ext->run_texts = texts;
    ext->header.kind = (uint8_t)kind;
    ext->header.save_types_pos = 0;
    int fd = -1;
    Model_header *hd = model_header(st);
    // Every new run file is written beside its name and put in its place
    // whole (a live run's as a memory file, written to disk when live mode
    // ends), so that a failed write leaves the previous run as it was.
    bool memory = GV.running != 0 && !(hd->write_options & 1);
    int tfd = _v_create_beside(RF.path.c_str(), &RF.temp, memory ? 1 : 0);
    if (memory && tfd >= 0) remember_live_file(RF.path);
    if (tfd >= 0) {
        fd = _write_st(st, tfd, name, 0);
        if (fd < 0) _v_delete_file(RF.temp.c_str(), 0);
    }
    ext->run_texts = old_texts;
    _cblk_clear(texts);
    if (fd >= 0) RF.hdr = ext->header;
    ext->header = saved;
    if (fd < 0) {
        RF.temp.clear();
        v_error(8, fsid2str(1273), name);
        return -1;
    }
    RF.fd = fd;
    RF.pos = RF.hdr.data_pos;
    Container_header &h = RF.hdr;
    h.open_fd = 0;
    h.graphs_or_delay_pos = 0;
    h.n_data_times = h.n_save_times = h.n_times = 0;
    h.payoff = 0;
    h.game_file = 0;
    h.wide_counts = RF.wide ? 1 : 0;
    h.version = RF.wide ? CONTAINER_VERSION_WIDE : CONTAINER_VERSION;
    if (streaming && !start_stream()) {
        abandon();
        return -1;
    }
    return fd;
}

int write_save(const char *name, SaveChunk *chunks, const char *sensitivity) {
    Mutex_hold hold(&GV.results_mutex, 2000);
    if (!hold.held()) return -1;
    Block_slot st = writer_run_table();
    if (!st || !*st || !GV.saved_values) return -1;
    bool streaming = EV.stream_results != 0;
    bool game = GV.game_state != 0;
    uint32_t rows = 0;
    int fd;
    std::vector<SaveChunk *> list;
    if (streaming) {
        fd = GV.stream_run;
        GV.stream_run = -1;
        if (fd < 0 || fd != RF.fd || !RF.streamed) return -1;
        rows = (uint32_t)GV.stream_rows;
        if (!_finish_buf_write(fd)) {
            abandon();
            return -1;
        }
        long here = _v_lseek(fd, 0, 1);
        if (here < 0) {
            abandon();
            return -1;
        }
        RF.pos = (uint64_t)here;
    } else {
        for (SaveChunk *c = chunks; c; c = c->next) list.push_back(c);
        rows = (uint32_t)list.size();
        int wide = rows > KDF_WIDE_LIMIT || GV.exog_times > (int)KDF_WIDE_LIMIT ||
                   (game && (uint32_t)GV.game_slots > KDF_WIDE_LIMIT);
        fd = write_save_start(name, sensitivity, wide);
        if (fd < 0) return -1;
        // A new game file has room for game_slots save times; a later turn
        // writes again at the last saved time of the previous one.
        int64_t first = GV.save_count > 0 ? GV.save_count - 1 : 0;
        if (game && (int64_t)rows + first > (int64_t)GV.game_slots) {
            abandon();
            v_error(8, fsid2str(1274));
            return -1;
        }
        uint32_t n_saved = 0;
        for (uint32_t i = 0; i < RF.n; i++) n_saved += kdf_kind_held_series(writer_save_kind(i));
        if (rows > 0 && n_saved != (uint32_t)SS.n_saved) {
            abandon();
            v_error(10, "write_save: %u saved slots, %d held", n_saved, SS.n_saved);
            return -1;
        }
        if (!RF.under_way) {
            // The provisional index.
            RF.index.assign(RF.n, 0);
            const char *p = (const char *)RF.index.data();
            uint64_t left = (uint64_t)RF.n * 4;
            bool ok = RF.pos + left <= FILE_LIMIT;
            while (ok && left > 0) {
                int piece = left > (1u << 30) ? (1 << 30) : (int)left;
                int w = _v_write(fd, p, piece);
                ok = w > 0;
                if (ok) {
                    p += w;
                    left -= (uint64_t)w;
                }
            }
            if (!ok) {
                abandon();
                v_error(8, fsid2str(1275));
                return -1;
            }
            RF.pos += (uint64_t)RF.n * 4;
        }
    }

    bool ok = false;
    int r = run_with_recover_point([&] {
        if (!streaming) {
            if (!RF.under_way) {
                uint64_t want = (uint64_t)RF.n * 4;
                _setup_buf_write(want > (1u << 30) ? (1 << 30) : (int)want);
            }
            if (!write_held_series(list, game)) return;
            if (!RF.under_way && !write_data_series()) return;
        }
        ok = finish_file(st, rows, game, sensitivity);
    });
    _setup_buf_write(0);
    if (r != 0 || !ok) {
        abandon();
        return -1;
    }
    if (sensitivity) return fd;  // named by write_save_commit after its simulations
    _v_close(fd);
    return write_save_commit(1) ? fd : -1;
}

int write_save_commit(int complete) {
    Mutex_hold hold(&GV.results_mutex, 2000);
    if (GV.stream_run >= 0 && GV.stream_run == RF.fd) GV.stream_run = -1;
    RF.fd = -1;
    if (RF.temp.empty()) return complete ? 1 : 0;
    // A reader of the old file opens the new one afresh.
    if (complete) kdf_close_name(RF.path.c_str());
    bool ok = complete && _v_put_in_place(RF.temp.c_str(), RF.path.c_str()) == 1;
    if (!ok) _v_delete_file(RF.temp.c_str(), 0);
    if (complete && !ok) v_error(8, fsid2str(1273), RF.path.c_str());
    RF.temp.clear();
    return ok ? 1 : 0;
}

void write_save_abandon() {
    Mutex_hold hold(&GV.results_mutex, 2000);
    if (RF.fd >= 0 || !RF.temp.empty()) abandon();
}
