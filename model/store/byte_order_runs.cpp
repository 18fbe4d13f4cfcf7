// Byte-order repair of the run data behind a run file's or a dataset's
// symbol-table region: the value index, every stored series with the data
// time axis, the delay section and the sensitivity section, walked by the
// same rules the run-file writers and the run data reader follow
// (rundata/kdf_format.h). Every position and count is checked against the
// file and the axes before a byte is reversed; the header must pass the
// reader's own header check, so that a file the reader would refuse is
// refused here, before anything is written.
#include <vector>

#include "model/store/byte_walk.h"
#include "rundata/kdf_format.h"

namespace {

struct Run_walk {
    Byte_walk &w;
    const Container_header &h;
    uint32_t n;  // value slots

    // One stored series at `at` over an axis of `axis` points: its 16-bit
    // count (at most the axis), the bitmap left as it is, then `room`
    // values when the file reserves them (game files), else count values.
    // The position behind the record, 0 on failure.
    size_t series(uint32_t at, uint32_t axis, bool reserve_axis) {
        uint64_t index_end = (uint64_t)h.data_pos + (uint64_t)n * 4;
        if (at < index_end || at > w.n || w.n - at < 2) return w.fail(), 0;
        uint32_t count = w.r16(at);
        if (!w.ok || count > axis) return w.fail(), 0;
        uint64_t values = (uint64_t)at + 2 + kdf_bitmap_bytes(axis);
        uint64_t words = reserve_axis ? axis : count;
        if (values > w.n || words * 4 > w.n - values) return w.fail(), 0;
        w.r32s((size_t)values, (size_t)words);
        return w.ok ? (size_t)(values + words * 4) : 0;
    }

    // The data time axis record at `at`: its count must be the header's
    // n_data_times; when not 0, an all-set bitmap and the times.
    void data_axis(size_t at) {
        if (at > w.n || w.n - at < 2) return (void)w.fail();
        uint32_t t = w.r16(at);
        if (!w.ok || t != h.n_data_times) return (void)w.fail();
        if (!t) return;
        uint64_t values = (uint64_t)at + 2 + kdf_bitmap_bytes(t);
        if (values > w.n || (uint64_t)t * 4 > w.n - values) return (void)w.fail();
        w.r32s((size_t)values, t);
    }

    // The delay section at the header's position: per instance a 16-bit
    // count c and, when c > 0, the record head (its capacity must be c)
    // and c pairs of values.
    void delays(uint32_t records) {
        size_t at = h.graphs_or_delay_pos;
        if (!at) return (void)w.fail();
        for (uint32_t d = 0; w.ok && d < records; d++) {
            if (at > w.n || w.n - at < 2) return (void)w.fail();
            uint32_t c = w.r16(at);
            at += 2;
            if (!c) continue;
            uint64_t bytes = delay_record_bytes(c);
            if (bytes > w.n - at) return (void)w.fail();
            DelayRecordHead head = native_copy<DelayRecordHead>(w, at, [&] {
                w.r32s(at, 5);
                for (int k = 0; k < 4; k++) w.r16(at + 20 + 2 * (size_t)k);
            });
            if (!w.ok || head.capacity != (int16_t)c) return (void)w.fail();
            w.r32s(at + sizeof(DelayRecordHead), 2 * (size_t)c);
            at += (size_t)bytes;
        }
    }

    // The sensitivity section at extra_pos: the header, its slots, then
    // the records of the runs from values_pos to the end of the file. A
    // base run alone has none (the reader looks for at least its first
    // SENS_HEAD_READ bytes).
    void sensitivity() {
        size_t at = h.extra_pos;
        if (at > w.n || w.n - at < SENS_HEAD_READ) return;
        SensHeader sh = native_copy<SensHeader>(w, at, [&] {
            w.r32s(at, 6);
            for (int k = 0; k < 4; k++) w.r16(at + 24 + 2 * (size_t)k);
        });
        uint64_t count = (uint64_t)sh.n_single + sh.n_series;
        size_t slots_at = at + sizeof sh;
        if (count * 4 > w.n - slots_at) return (void)w.fail();
        std::vector<uint32_t> slots((size_t)count);
        for (size_t k = 0; w.ok && k < count; k++) slots[k] = w.r32(slots_at + 4 * k);
        if (!w.ok || !kdf_sens_ok(sh, slots.data(), n, (uint32_t)(slots_at + count * 4), w.n)) return (void)w.fail();
        uint64_t record = ((uint64_t)sh.n_series * sh.n_times + sh.n_single) * 4;
        if (!record) return;
        for (uint64_t r = sh.values_pos; w.ok && w.n - r >= record; r += record)
            w.r32s((size_t)r, (size_t)(record / 4));
    }

    void run(const Model_header &hd, size_t kinds_at) {
        bool dataset = h.kind == 'A';
        // Version 300: 16-bit counts only.
        if (!kdf_header_ok(h, w.n, n) || h.wide_counts) return (void)w.fail();
        // The save kinds that govern the file: its own save kinds under a
        // save list, else the table's slot kinds.
        size_t types_at = hd.slot_kinds ? kinds_at : 0;
        if (h.kind == 'P' && h.extra_pos) types_at = h.extra_pos;
        if (h.kind == 'S' && h.save_types_pos) types_at = h.save_types_pos;
        if (!dataset && (!types_at || types_at > w.n || n > w.n - types_at)) return (void)w.fail();
        const uint8_t *kinds = dataset ? nullptr : w.b + types_at;

        std::vector<uint32_t> index(n);
        for (uint32_t i = 0; w.ok && i < n; i++) index[i] = w.r32(h.data_pos + 4 * (size_t)i);
        if (!w.ok) return;
        if (dataset) {
            for (uint32_t i = 0; w.ok && i < n; i++)
                if (index[i]) series(index[i], h.n_data_times, false);
            return;
        }
        // TIME's series comes first, with the data time axis behind it.
        if (!index[0]) return (void)w.fail();
        bool game = h.game_file != 0;
        for (uint32_t i = 0; w.ok && i < n; i++) {
            uint8_t k = kdf_slot_kind(i, kinds[i]);
            if (kdf_kind_inline(k) || !index[i]) continue;
            bool data = kdf_kind_data(k);
            size_t end = series(index[i], data ? h.n_data_times : h.n_save_times, game && !data);
            if (i == 0 && w.ok) data_axis(end);
        }
        if (w.ok && hd.n_delay_records) delays(hd.n_delay_records);
        if (w.ok && h.kind == 'S' && h.extra_pos) sensitivity();
    }
};

}  // namespace

bool reverse_run_data(Byte_walk &w, const Container_header &h, const Model_header &hd, size_t kinds_at) {
    if (!w.ok) return false;
    uint64_t n = (uint64_t)hd.n_level_slots + hd.n_other_slots;
    if (n == 0 || n > w.n) return w.fail();
    Run_walk r{w, h, (uint32_t)n};
    r.run(hd, kinds_at);
    return w.ok;
}
