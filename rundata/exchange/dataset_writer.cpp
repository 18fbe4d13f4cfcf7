// The dataset writer: the dataset under construction as a run data file of
// kind A. After the symbol-table region (the container writer) come the
// value index and, in the order of the sorted index, one stored series per
// time base (every bit set, the times) and per series element (the bits of
// the time positions it has points at, the values in time order). The file
// is written beside its name and put in place when complete.
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model/analysis/analysis.h"
#include "model/store/container.h"
#include "model/text/eq_output.h"
#include "rundata/exchange/dataset.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"

namespace {

// Writes what it collects in large pieces.
struct Out {
    int fd;
    // File position of the next byte, counting what is still in buf; write_kdf stores it in the
    // value index.
    uint64_t pos;
    std::vector<uint8_t> buf;
    // Once false it stays false, and later flushes drop their bytes; write_kdf looks at it at the
    // end.
    bool ok = true;
    void put(const void *p, size_t n) {
        const uint8_t *b = (const uint8_t *)p;
        buf.insert(buf.end(), b, b + n);
        pos += n;
        if (buf.size() >= (1u << 20)) flush();
    }
    void flush() {
        size_t at = 0;
        while (ok && at < buf.size()) {
            // The write call takes an int count, hence pieces of at most 1 GiB; a short write
            // counts as failure.
            int piece = (int)std::min<size_t>(buf.size() - at, 1u << 30);
            ok = _v_write(fd, buf.data() + at, piece) == piece;
            at += (size_t)piece;
        }
        buf.clear();
    }
};

std::string stamp_text(const char *input, int edited) {
    time_t now = time(nullptr);
    char when[32];
    struct tm tmv;
    localtime_r(&now, &tmv);
    strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y\n", &tmv);
    char text[600];
    if (edited) snprintf(text, sizeof text, " Edited Reference Modes for %s (%s)", input, when);
    else snprintf(text, sizeof text, "%s converted to dataset on %s", _file_from_full(input), when);
    std::string s = text;
    // Cut to 75 characters, so a long input name can push out part of the date.
    if (s.size() > 75) s.resize(75);
    return s;
}

}  // namespace

// Needs the offsets, shapes, n_times and position tables that finish_conversion prepares. Returns
// 1 when the file stands under its name, else 0.
int write_kdf(Dataset &ds, const char *input, const char *output_name, int edited) {
    Block_slot st = ds.st;
    std::string output = output_name && *output_name ? output_name : std::string(_set_name_ending(input, 0, 1));
    Model_extension *ext = st_extension(st);
    Container_header &h = ext->header;
    // Above 32000 time points the record counts take the wide form; the same flag picks the
    // container version, so that a reader can tell.
    int wide = ds.n_times > 32000 ? 1 : 0;
    h.kind = 'A';
    std::string stamp = stamp_text(input, edited);
    // Cleared first, so that nothing of a longer, earlier stamp remains behind the new one.
    memset(h.stamp, 0, sizeof h.stamp);
    memcpy(h.stamp, stamp.data(), stamp.size());
    h.n_times = h.n_data_times = ds.n_times;
    h.n_save_times = 0;
    h.wide_counts = (uint8_t)wide;

    Model_header *hd = model_header(st);
    uint32_t n_slots = hd->n_level_slots + hd->n_other_slots;
    // The per-slot kinds: time bases 15, series elements 11.
    uint8_t *kinds = (uint8_t *)_handle_alloc(n_slots ? n_slots : 1);
    // At least one byte is allocated, so that a dataset without slots still has a block.
    memset(kinds, 0, n_slots ? n_slots : 1);
    const uint32_t *sorted = st_sorted(st);
    for (uint32_t i = 0; i < hd->n_symbols; i++) {
        const Symbol_record *r = symbol_at(st, sorted[i]);
        if (r->type == SYM_TIME_BASE && r->value_off < n_slots) kinds[r->value_off] = SYM_TIME_BASE;
        if (r->type == SYM_SERIES) {
            const Shape_record *s = shape_at(st, r->shape);
            uint32_t count = s ? s->count : 1;
            for (uint32_t k = 0; k < count && r->value_off + k < n_slots; k++) kinds[r->value_off + k] = 11;
        }
    }
    hd = model_header(st);
    // A table from an earlier write is released before its handle is replaced.
    if (hd->slot_kinds) _handle_free(st_words(hd->slot_kinds));
    hd->slot_kinds = handle_id_put(kinds);

    kdf_close_name(output.c_str());
    // Written beside the name and put in its place whole.
    std::string temp;
    int tfd = _v_create_beside(output.c_str(), &temp, 0);
    int fd = tfd >= 0 ? _write_st(st, tfd, output.c_str(), 0) : -1;
    // A failure up to here removes the temporary file, if one was made, and leaves the output name
    // alone.
    if (fd < 0) {
        if (!temp.empty()) _v_delete_file(temp.c_str(), -1);
        return 0;
    }
    Out out{fd, h.data_pos, {}};
    std::vector<uint32_t> index(n_slots, 0);
    // Zeros hold the place of the index, whose entries become known only as the records are
    // written. An entry left at 0 means the slot has no record.
    out.put(index.data(), (size_t)n_slots * 4);

    // The work arrays are sized for the longest time base and reused for every record, so each one
    // is cleared or overwritten before use.
    uint32_t bb = kdf_bitmap_bytes(ds.n_times);
    std::vector<uint8_t> bits(bb);
    std::vector<float> values(ds.n_times);
    std::vector<uint8_t> taken(ds.n_times);
    std::vector<float> series_values;
    series_values.reserve(ds.n_times);
    uint8_t head[4];
    int reported_146 = 0;
    // The records written are counted for the user only while plain
    // messages are shown: naming every element costs more than writing it.
    const bool tell = EV.quiet_level <= 10 && GV.running == 0;
    hd = model_header(st);
    sorted = st_sorted(st);
    for (uint32_t i = 0; i < hd->n_symbols; i++) {
        uint32_t sym = sorted[i];
        const Symbol_record *r = symbol_at(st, sym);
        if (r->type == SYM_TIME_BASE) {
            const Time_list &tl = ds.time_lists[sym];
            uint32_t count = (uint32_t)tl.times.size();
            if (r->value_off < n_slots) index[r->value_off] = (uint32_t)out.pos;
            kdf_store_count(head, count, wide);
            out.put(head, kdf_count_bytes(wide));
            std::fill(bits.begin(), bits.end(), 0);
            // A shorter base fills only the low bits: with 10 time points in the file and 4 in
            // this base, bits 0 to 3 are set.
            for (uint32_t k = 0; k < count; k++) kdf_set_bit(bits.data(), k);
            out.put(bits.data(), bb);
            out.put(tl.times.data(), (size_t)count * 4);
            if (tell) v_error(0, fsid2str(148), (int)count, symbol_name(st, sym));
        } else if (r->type == SYM_SERIES) {
            auto vit = ds.vars.find(sym);
            if (vit == ds.vars.end()) continue;
            const Time_list &tl = ds.time_lists[vit->second.time_base];
            const Shape_record *shape = shape_at(st, r->shape);
            for (const Data_series &s : vit->second.series) {
                uint64_t slot = r->value_off;
                // The slot is the variable's offset plus each element's offset times its stride:
                // offsets 1 and 2 with strides 3 and 1 give 1 * 3 + 2 * 1 = 5 past the start.
                for (uint32_t d = 0; d < s.n_elements && shape && d < shape->n_dims; d++)
                    slot += (uint64_t)symbol_at(st, s.elements[d])->value_off * shape->strides[d];
                if (slot >= n_slots) continue;
                std::fill(taken.begin(), taken.end(), 0);
                // Newest first: the value read last wins.
                for (size_t p = s.points.size(); p-- > 0;) {
                    const Data_point &pt = s.points[p];
                    // Missing values are skipped before the place is marked taken, so a later NA
                    // does not hide an earlier real value.
                    if (__builtin_bit_cast(uint32_t, pt.value) == NA_BITS) continue;
                    if (pt.time_id >= tl.position_of_id.size()) continue;
                    uint32_t at = tl.position_of_id[pt.time_id];
                    // The place already holds a newer value, which is kept and shown in the
                    // message. The message counts as an error, so finish_conversion mentions it
                    // after the write.
                    if (taken[at]) {
                        v_error(5, fsid2str(145), _fullname(st, sym, (uint32_t)(slot - r->value_off)),
                                (double)tl.times[at], (double)values[at]);
                        // The explanation is given once per file, not with every duplicate.
                        if (!reported_146++) v_error(0, fsid2str(146));
                        continue;
                    }
                    taken[at] = 1;
                    values[at] = pt.value;
                }
                std::fill(bits.begin(), bits.end(), 0);
                uint32_t count = 0;
                // Set even when no point is present: such a series gets a record with count 0,
                // unlike a slot that has none.
                index[slot] = (uint32_t)out.pos;
                series_values.clear();
                // Walking the positions upwards puts the values in time order, matching the set
                // bits: points at places 3 and 1 of five give bits 1 and 3 and a count of 2.
                for (uint32_t k = 0; k < tl.times.size(); k++)
                    if (taken[k]) {
                        kdf_set_bit(bits.data(), k);
                        series_values.push_back(values[k]);
                        count++;
                    }
                kdf_store_count(head, count, wide);
                out.put(head, kdf_count_bytes(wide));
                out.put(bits.data(), bb);
                out.put(series_values.data(), (size_t)count * 4);
                if (tell) v_error(0, fsid2str(149), (int)count, _fullname(st, sym, (uint32_t)(slot - r->value_off)));
            }
        }
        // Index entries are 32 bits wide, so a position past that range makes the whole write
        // fail.
        if (out.pos > 0xFFFFFFFFull) out.ok = false;
    }
    // The buffer must reach the file before the seeks below, which write to fd directly.
    out.flush();
    h.version = wide ? CONTAINER_VERSION_WIDE : CONTAINER_VERSION;
    Container_header stored = h;
    // The open descriptor means something only in this process, so the stored copy carries 0.
    stored.open_fd = 0;
    // The finished index goes over the zeros and the header over the start of the file, after all
    // the records they describe.
    bool ok = out.ok && _v_lseek(fd, (long)h.data_pos, 0) == (long)h.data_pos &&
              _v_write(fd, index.data(), (int)(n_slots * 4)) == (int)(n_slots * 4) && _v_lseek(fd, 0, 0) == 0 &&
              _v_write(fd, &stored, sizeof stored) == (int)sizeof stored;
    _v_close(fd);
    if (ok) ok = _v_put_in_place(temp.c_str(), output.c_str()) == 1;
    // On any failure the temporary file is deleted, so no partial dataset takes the output name.
    if (!ok) {
        _v_delete_file(temp.c_str(), -1);
        v_error(5, fsid2str(1730), output.c_str());
        return 0;
    }
    return 1;
}
