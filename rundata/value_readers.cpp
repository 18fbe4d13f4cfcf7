// The run value readers: each takes a run handle, locks the run's slot for
// the call, finds the variable in the run's symbol table and reads what was
// asked for from the file into the caller's arrays (sized with time_cnt,
// or tab_cnt for lookups). A name not found, a slot without stored values
// or a record that does not stand up to the checks gives the empty result.
#include <math.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/analysis/analysis.h"
#include "model/text/eq_output.h"
#include "rundata/exchange/dataset_values.h"
#include "rundata/rundata_internal.h"
#include "runtime/errors.h"
#include "runtime/pools.h"

namespace {

// The value type of slot vs of symbol sym when the run holds a value series
// for it (not a lookup, string, test input or constraint); else 0.
uint8_t series_value_type(RunSlot *s, uint32_t sym, uint32_t vs) {
    // A zero sym means the name was not found, so it is tested before vs, which has a meaning only
    // for a symbol that was found.
    if (!sym || vs >= s->n_slots) return 0;
    uint8_t st_type = symbol_at(s->symtab, sym)->type;
    // Lookups, strings, test inputs and constraints lie in one contiguous range of symbol types
    // and are refused here by that type, before the save kind is looked at.
    if (st_type >= SYM_LOOKUP && st_type <= SYM_CONSTRAINT) return 0;
    uint8_t t = kdf_value_type(s, vs);
    // A save kind of 0 passes through unchanged, so callers need one test for both an unsaved slot
    // and a kind above 25.
    return t > 25 ? 0 : t;
}

// The comparison is on the bits, so exactly one pattern counts as missing. Other NaN values read
// from a file are kept as ordinary values.
bool is_na(float v) { return __builtin_bit_cast(uint32_t, v) == NA_BITS; }
bool nonzero_or_nan(float v) { return v != 0.0f; }  // NaN compares unequal

// The axis list of a run begins with the save axis, and the data axis follows it. data_axis
// depends on that order, and both give null for a slot that is not a run.
TimeAxis *save_axis(const RunSlot *s) { return kdf_is_run(s->kind) ? s->axis_head : nullptr; }
TimeAxis *data_axis(const RunSlot *s) {
    TimeAxis *a = save_axis(s);
    return a ? a->next : nullptr;
}

// The one value of an inline slot: from the index of a held run, else from
// the value table at sect1_pos (streamed runs and game files).
bool single_value(const RunSlot *s, uint32_t vs, float *out) {
    if (vs >= s->n_slots) return false;
    // In a held run the index word of an inline slot is the value itself, stored as float bits, so
    // no file read is needed.
    if (s->var_index && !s->header.game_file) {
        *out = __builtin_bit_cast(float, s->var_index[vs]);
        return true;
    }
    // The table holds one 4-byte word per slot, so slot 3 lies at sect1_pos + 12. The whole table
    // must end before sect2_pos, and the 64-bit sum keeps large header values from wrapping.
    uint64_t table_end = (uint64_t)s->header.sect1_pos + (uint64_t)s->n_slots * 4;
    if (table_end > s->header.sect2_pos) return false;
    return kdf_read_at(s->fd, s->header.sect1_pos + (uint64_t)vs * 4, out, 4);
}

// A run's stored series of a held run, expanded to one value per saved time
// (or, for game files, the count values as they are); false when the record
// is damaged. entry is the series' position. The record is read whole with
// one read: its count, bitmap and values lie together.
bool held_series(RunSlot *s, uint32_t entry, std::vector<float> *out) {
    uint32_t ns = s->header.n_save_times;
    bool game = s->header.game_file != 0;
    uint32_t cb = kdf_count_bytes(s->header.wide_counts);
    uint32_t bb = kdf_bitmap_bytes(ns);
    // The count and the bitmap must fit in the file before the subtraction below, which would wrap
    // if entry lay past the end of the file.
    if (entry < s->header.data_pos || (uint64_t)entry + cb + bb > s->file_size) return false;
    // The count is not known until the record has been read, so the read assumes the largest
    // record, ns values. It is cut at the end of the file, since the last record may hold fewer
    // values than that.
    uint64_t want = (uint64_t)cb + bb + (uint64_t)ns * 4;
    if (entry + want > s->file_size) want = s->file_size - entry;
    std::vector<uint8_t> record((size_t)want);
    if (!kdf_read_at(s->fd, entry, record.data(), want)) return false;
    // The count may be narrower than four bytes. Clearing the variable first leaves its upper
    // bytes zero after the copy.
    uint32_t count = 0;
    memcpy(&count, record.data(), cb);
    // The count is held against the bytes really read, not just against ns, because want may have
    // been cut at the end of the file.
    if (count > ns || (uint64_t)cb + bb + (uint64_t)count * 4 > want) return false;
    const uint8_t *bits = record.data() + cb;
    const uint8_t *stored = bits + bb;
    // A game file's values are returned packed, without consulting the bitmap. The result may
    // therefore be shorter than ns, and callers must go by its size.
    if (game) {
        out->resize(count);
        memcpy(out->data(), stored, (size_t)count * 4);
        return true;
    }
    // Each stored value needs a set bit to be placed. Fewer values than bits is accepted, and the
    // loop below then repeats the last value for the bits left over.
    if (count > kdf_popcount(bits, ns)) return false;
    out->resize(ns);
    float *v = out->data();
    uint32_t next = 0;
    // A clear bit means the value did not change, so the previous one is repeated. With five
    // times, bits 1 0 1 1 0 and stored values 4, 7, 9, the result is 4, 4, 7, 9, 9. Times before
    // the first set bit become NA.
    for (uint32_t i = 0; i < ns; i++) {
        if (kdf_bit(bits, i) && next < count) memcpy(&v[i], stored + 4 * (size_t)next++, 4);
        else v[i] = i ? v[i - 1] : NA;
    }
    return true;
}

// Maps times and the range to a time base other than Time; false when the
// name is not a time base of the run or of the current model.
bool map_time_base(const RunSlot *s, const char *time_base, float *times, int n, double *min_time, double *max_time) {
    const char *time_name = GGV.time_name ? GGV.time_name : "Time";
    // An empty time base, or the name of Time itself in any letter case, needs no mapping and
    // counts as success.
    if (!time_base || !*time_base || strcasecmp(time_base, time_name) == 0) return true;
    uint32_t sym = 0;
    Block_slot where = nullptr;
    // The run's own symbol table is searched before the current model's, so a time base saved with
    // the run wins over one of the same name in the model.
    for (Block_slot st : {s->symtab, (Block_slot)GV.model}) {
        if (!st || !*st) continue;
        // The lookup gets a writable copy of the name, which leaves the caller's string untouched.
        std::vector<char> buf(time_base, time_base + strlen(time_base) + 1);
        uint32_t found = _hfind(st, buf.data());
        if (found && symbol_at(st, found)->type == SYM_TIME_BASE) {
            sym = found;
            where = st;
            break;
        }
    }
    if (!sym) return false;
    // A time base symbol keeps its start and step as float bits in value_a and value_b. With start
    // 1990 and step 0.5, time 10 becomes 1990 + 0.5 * 10 = 1995.
    float start = __builtin_bit_cast(float, symbol_at(where, sym)->value_a);
    float step = __builtin_bit_cast(float, symbol_at(where, sym)->value_b);
    if (times)
        for (int i = 0; i < n; i++) times[i] = start + step * times[i];
    if (min_time) *min_time = start + step * *min_time;
    if (max_time) *max_time = start + step * *max_time;
    return true;
}

// Common body of var_vals, any_vals, one_val and xy_vals, which hold the lock while it runs. The
// values and times arrays must both be present, and a result below 1 means that nothing usable was
// read.
int var_vals_locked(RunSlot *s, const char *name, const char *time_base, float *values, float *times,
                    double *min_time, double *max_time, int *is_data, int keep_na) {
    if (is_data) *is_data = 0;
    if (!kdf_is_run(s->kind)) return 0;
    TimeAxis *save = save_axis(s);
    int n;
    // Without a name the run's data times are returned, as values and as times alike. A run with
    // no data axis gives 0.
    if (!name || !*name) {
        TimeAxis *d = data_axis(s);
        if (!d || !d->count) return 0;
        memcpy(values, d->values, (size_t)d->count * 4);
        memcpy(times, d->values, (size_t)d->count * 4);
        if (min_time) *min_time = d->first;
        if (max_time) *max_time = d->last;
        n = (int)d->count;
    } else {
        uint32_t vs;
        uint32_t sym = find_var(s->symtab, name, &vs);
        uint8_t t = series_value_type(s, sym, vs);
        if (!t) return 0;
        // A single value is presented as a series of one point, placed at the first save time, or
        // at 0 when the run has no save times.
        if (kdf_kind_inline(t)) {
            float v;
            if (!single_value(s, vs, &v)) return 0;
            values[0] = v;
            times[0] = save && save->count ? save->first : 0.0f;
            if (min_time) *min_time = times[0];
            if (max_time) *max_time = times[0];
            n = 1;
        } else {
            n = _read_varval_data(s, vs, values, times, min_time, max_time, keep_na, is_data);
            if (n < 1) return n;
        }
    }
    // The mapping comes after the read, so an unknown time base gives 0 although the arrays have
    // already been written. Callers must go by the return value.
    if (!map_time_base(s, time_base, times, n, min_time, max_time)) return 0;
    return n;
}

// The point of a series nearest to time t under the tolerance of one_val;
// -1 when t lies outside it. mode > 0 interpolates into *value.
int nearest_point(const float *times, const float *values, int n, float t, int mode, float *value) {
    if (n <= 0) return -1;
    // The tolerance is about half the mean spacing. For times 0, 1, 2, 3, 4 it is 4 / (2 * 5) =
    // 0.4, so 4.3 still finds the last point while 4.5 is refused.
    double tol = ((double)times[n - 1] - times[0]) / (2.0 * n);
    int k = 0;
    while (k < n && !(times[k] > t)) k++;
    // No time lies after t. The tolerance applies from two points on, because a single point has
    // no spacing to measure and so answers for later times however distant.
    if (k == n) {
        if (n >= 2 && (double)t - times[n - 1] > tol) return -1;
        if (value) *value = values[n - 1];
        return n - 1;
    }
    if (k == 0) {
        if (n >= 2 && (double)times[0] - t > tol) return -1;
        if (value) *value = values[0];
        return 0;
    }
    // Here times[k - 1] <= t < times[k]. With times 2 and 4, values 10 and 20 and t = 3.5, f is
    // 0.75 and the result 17.5. The index returned is that of the upper point.
    if (mode > 0 && value) {
        double span = (double)times[k] - times[k - 1];
        double f = span > 0 ? ((double)t - times[k - 1]) / span : 1.0;
        *value = (float)(values[k - 1] + f * ((double)values[k] - values[k - 1]));
        return k;
    }
    // A time exactly midway goes to the later point, because the comparison is strict.
    int pick = (double)t - times[k - 1] < (double)times[k] - t ? k - 1 : k;
    if (value) *value = values[pick];
    return pick;
}

// Reads the x and y points of a lookup. A negative capacity sets no limit beyond the file's
// lookup_max, so the arrays must then have tab_cnt entries.
int tab_vals_locked(RunSlot *s, const char *name, float *x, float *y, int capacity) {
    uint32_t vs;
    uint32_t sym = find_var(s->symtab, name, &vs);
    if (!sym) return 0;
    uint8_t st_type = symbol_at(s->symtab, sym)->type;
    // A symbol whose type comes before SYM_LOOKUP is accepted too when the run saved its slot as a
    // lookup.
    if (st_type != SYM_LOOKUP && !(st_type < SYM_LOOKUP && kdf_value_type(s, vs) == SYM_LOOKUP)) return 0;
    const Container_header &h = s->header;
    // The section at sect2_pos holds one fixed-size record per lookup, followed by the points of
    // them all. For a lookup, vs is the number of its record, hence the test against nrec below.
    uint64_t nrec = model_header(s->symtab)->n_lookups;
    uint64_t points_start = (uint64_t)h.sect2_pos + nrec * LOOKUP_RECORD_BYTES;
    if (vs >= nrec || points_start > h.sect3_pos) return 0;
    uint32_t rec[LOOKUP_RECORD_BYTES / 4];
    if (!kdf_read_at(s->fd, h.sect2_pos + (uint64_t)vs * LOOKUP_RECORD_BYTES, rec, sizeof rec)) return 0;
    uint32_t points = rec[8];
    if (points == 0 || points > h.lookup_max || (capacity >= 0 && points > (uint32_t)capacity)) return 0;
    // rec[5] and rec[6] are word offsets of the x and y points from points_start. With rec[5] = 5,
    // rec[6] = 9 and 4 points, x begins at byte 20 and y at byte 36. Signed 64-bit arithmetic
    // keeps the difference right when y comes before x.
    int64_t x_at = (int64_t)points_start + 4 * (int64_t)rec[5];
    int64_t y_at = x_at + 4 * ((int64_t)rec[6] - (int64_t)rec[5]);
    int64_t bytes = 4 * (int64_t)points;
    // Both point ranges must lie wholly between the fifth word after points_start and sect3_pos,
    // so damaged offsets cannot make the read return bytes of another section.
    for (int64_t at : {x_at, y_at})
        if (at < (int64_t)points_start + 20 || at + bytes > (int64_t)h.sect3_pos) return 0;
    if (!kdf_read_at(s->fd, (uint64_t)x_at, x, (uint64_t)bytes) || !kdf_read_at(s->fd, (uint64_t)y_at, y, (uint64_t)bytes))
        return 0;
    return (int)points;
}

// The values of a single-value or series variable of a sensitivity run:
// its position among the header's slots, or -1.
int sens_position(const RunSlot *s, uint32_t vs) {
    // The slots of single values come first in sens_slots and those of series after them. A
    // position below n_single therefore marks a single value, which sens_value_pos and its callers
    // depend on.
    if (!s->sens) return -1;
    uint32_t count = (uint32_t)s->sens->n_single + s->sens->n_series;
    for (uint32_t k = 0; k < count; k++)
        if (s->sens_slots[k] == vs) return (int)k;
    return -1;
}

// The position of the named variable among a sensitivity run's saved
// values, its value slot in *vs; -1 when the run is no sensitivity run or
// does not hold the variable.
int sens_named_position(const RunSlot *s, const char *name, uint32_t *vs) {
    // A null slot is accepted here, so callers can pass on the result of a failed lock without a
    // test of their own.
    if (!s || (s->kind != 'S' && s->kind != 's') || !s->sens) return -1;
    if (!find_var(s->symtab, name, vs)) return -1;
    return sens_position(s, *vs);
}

// Each run's record holds its single values, then the series one after another. With 2 singles, 3
// series and 5 times a record has 17 words. For run 1, position 3 and time 4 the word is 17 + 2 +
// 5 + 4 = 28, which is 112 bytes past values_pos. For a single value t is ignored.
uint64_t sens_value_pos(const SensHeader *h, uint32_t run, uint32_t k, uint32_t t) {
    uint64_t record = (uint64_t)h->n_single + (uint64_t)h->n_series * h->n_times;
    uint64_t within = k < h->n_single ? k : h->n_single + (uint64_t)(k - h->n_single) * h->n_times + t;
    return h->values_pos + (run * record + within) * 4;
}

}  // namespace

// With values null nothing is returned but 1 or 0, for whether the series counts as nonzero;
// var_in_kdf_is_nonzero uses it so. Otherwise keep_na chooses between leaving missing points out
// and keeping them as NA.
int _read_varval_data(RunSlot *s, uint32_t vs, float *values, float *times, double *min_time, double *max_time,
                      int keep_na, int *is_data) {
    if (is_data) *is_data = 0;
    if (!s || vs >= s->n_slots || !kdf_is_run(s->kind)) return 0;
    const Container_header &h = s->header;
    uint32_t e = kdf_index_entry(s, vs);
    if (!e) return 0;
    uint8_t t = kdf_value_type(s, vs);
    TimeAxis *save = save_axis(s);
    if (kdf_kind_data(t)) {
        if (is_data) *is_data = 1;
        TimeAxis *d = data_axis(s);
        uint32_t nd = h.n_data_times;
        // The bitmap is read by positions on the data axis, so the axis in memory must have
        // exactly the number of points the header gives.
        if (!d || !nd || d->count != nd) return 0;
        Series_head sh;
        if (!kdf_series_head(s, e, nd, false, &sh)) return 0;
        // The bitmap buffer belongs to the slot and is overwritten by the next data series read,
        // which is why the lock must be held until the bits have been used.
        if (!kdf_read_at(s->fd, sh.bitmap_pos, s->bitmap_buffer, kdf_bitmap_bytes(nd))) return 0;
        if (sh.count > kdf_popcount(s->bitmap_buffer, nd)) return 0;
        // More than one stored point counts as nonzero without a look at the values. A lone point
        // is read and compared with 0.
        if (!values) {
            if (sh.count > 1) return 1;
            float v;
            return sh.count == 1 && kdf_read_at(s->fd, sh.values_pos, &v, 4) && nonzero_or_nan(v) ? 1 : 0;
        }
        if (!kdf_read_at(s->fd, sh.values_pos, values, (uint64_t)sh.count * 4)) return 0;
        int n;
        if (keep_na && sh.count) {
            uint32_t k = sh.count;
            // The packed values are spread out in place from the back, since going forward would
            // overwrite values not yet moved. With five times, bits 0 1 0 1 0 and values 7, 9, the
            // result is NA, 7, NA, 9, NA.
            for (uint32_t i = nd; i-- > 0;) values[i] = kdf_bit(s->bitmap_buffer, i) && k > 0 ? values[--k] : NA;
            if (times) memcpy(times, d->values, (size_t)nd * 4);
            n = (int)nd;
        } else {
            // The values are packed already, so only the times have to be picked out, one for each
            // set bit, to stand beside them.
            uint32_t j = 0;
            for (uint32_t i = 0; i < nd && j < sh.count; i++)
                if (kdf_bit(s->bitmap_buffer, i)) {
                    if (times) times[j] = d->values[i];
                    j++;
                }
            n = (int)j;
        }
        // The range is that of the whole data axis, even when the series has no points at its
        // ends.
        if (min_time) *min_time = d->first;
        if (max_time) *max_time = d->last;
        return n;
    }

    uint32_t ns = h.n_save_times;
    // A held game's axis has its filled times, of the slots it keeps.
    if (!save || (h.game_file && !kdf_streamed(s) ? save->count > ns : save->count != ns)) return 0;
    int n;
    if (kdf_streamed(s)) {
        // For a streamed run the index entry is a column number starting at 1, not a position in
        // the file.
        if (e > s->stream_index->row_values) return 0;
        // A streamed column has no stored count to judge by, so the values themselves are read and
        // searched for the first that differs from 0.
        if (!values) {
            std::vector<float> column(ns);
            if (!kdf_read_column(s, *s->stream_index, e, ns, column.data())) return 0;
            for (float v : column)
                if (nonzero_or_nan(v)) return 1;
            return 0;
        }
        if (!kdf_read_column(s, *s->stream_index, e, ns, values)) return 0;
        n = (int)ns;
    } else {
        if (!values) {
            Series_head sh;
            if (!kdf_series_head(s, e, ns, h.game_file != 0, &sh)) return 0;
            if (sh.count > 1) return 1;
            float v;
            return sh.count == 1 && kdf_read_at(s->fd, sh.values_pos, &v, 4) && nonzero_or_nan(v) ? 1 : 0;
        }
        std::vector<float> series;
        if (!held_series(s, e, &series)) return 0;
        memcpy(values, series.data(), series.size() * 4);
        n = (int)series.size();
    }
    if (times) memcpy(times, save->values, (size_t)n * 4);
    // Missing points are closed up in place: 3, NA, 5 becomes 3, 5 with a result of 2. The write
    // position never passes the read position, and a series with nothing but missing points gives
    // 0.
    if (!keep_na) {
        int w = 0;
        for (int i = 0; i < n; i++) {
            if (is_na(values[i])) continue;
            values[w] = values[i];
            if (times) times[w] = times[i];
            w++;
        }
        n = w;
    }
    if (min_time) *min_time = save->first;
    if (max_time) *max_time = save->last;
    return n;
}

int time_cnt(int handle) {
    Run_lock lock(handle);
    return lock.get() ? (int)lock.get()->header.n_times : 0;
}

int tab_cnt(int handle) {
    Run_lock lock(handle);
    return lock.get() ? (int)lock.get()->header.lookup_max : 0;
}

int time_base_cnt(int handle, char ***names) {
    // Cleared before the handle is tested, so the caller finds null on failure and also when the
    // run has no time bases.
    if (names) *names = nullptr;
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s) return 0;
    Block_slot st = s->symtab;
    uint32_t n = model_header(st)->n_symbols;
    const uint32_t *sorted = st_sorted(st);
    std::vector<uint32_t> found;
    for (uint32_t i = 0; sorted && i < n; i++)
        if (st_valid_symbol(st, sorted[i]) && symbol_at(st, sorted[i])->type == SYM_TIME_BASE) found.push_back(sorted[i]);
    if (names && !found.empty()) {
        // The list and its strings are scratch copies, so they do not depend on the run's symbol
        // table once the lock is released.
        char **list = (char **)_scr_alloc((uint32_t)(found.size() * sizeof(char *)));
        for (size_t i = 0; i < found.size(); i++) list[i] = _scr_alloc_strcpy(symbol_name(st, found[i]));
        *names = list;
    }
    return (int)found.size();
}

namespace {

// A dataset's series element at its own time base's points (the arrays
// hold time_cnt points, as many as any time base of the dataset has); it
// is data.
int act_vals(const char *name, int handle, float *values, float *times, double *min_time, double *max_time,
             int *is_data) {
    std::vector<float> t, v;
    int n = name ? dataset_vals(handle, name, &t, &v) : 0;
    if (n <= 0) return 0;
    memcpy(values, v.data(), (size_t)n * 4);
    memcpy(times, t.data(), (size_t)n * 4);
    // The range is found by a search of all the times, so the dataset's points need not be in
    // ascending order.
    if (min_time) *min_time = *std::min_element(t.begin(), t.end());
    if (max_time) *max_time = *std::max_element(t.begin(), t.end());
    if (is_data) *is_data = 1;
    return n;
}

}  // namespace

int var_vals(const char *name, const char *time_base, int handle, float *values, float *times, double *min_time,
             double *max_time, int *is_data) {
    if (is_data) *is_data = 0;
    if (!values || !times) return 0;
    Run_lock lock(handle);
    if (!lock.get()) return 0;
    // A loaded dataset is read like a run's data, so that tools graph it.
    if (lock.get()->kind == 'A') return act_vals(name, handle, values, times, min_time, max_time, is_data);
    return var_vals_locked(lock.get(), name, time_base, values, times, min_time, max_time, is_data, 0);
}

// Reads by value slot instead of by name. Missing values are not removed, so for a run that is not
// a game file values[i] belongs to save time i; kdf_write_tab builds its columns on that.
int var_off_vals(int handle, uint32_t vs, float *values, int capacity) {
    if (!values || capacity <= 0) return 0;
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s || !kdf_is_run(s->kind) || vs >= s->n_slots) return 0;
    uint8_t t = kdf_value_type(s, vs);
    if (kdf_kind_inline(t)) {
        float v;
        if (!single_value(s, vs, &v)) return 0;
        // A constant fills the whole array, so with capacity 4 the value 2.5 is written four times
        // and 4 is returned. A caller who wants it once must pass a capacity of 1.
        for (int i = 0; i < capacity; i++) values[i] = v;
        return capacity;
    }
    // Data series are refused because their points lie on the data axis, while the values returned
    // here are placed by save time.
    if (t == 0 || t > 25 || kdf_kind_data(t)) return 0;
    uint32_t e = kdf_index_entry(s, vs);
    if (!e) return 0;
    uint32_t ns = s->header.n_save_times;
    uint32_t want = (uint32_t)capacity < ns ? (uint32_t)capacity : ns;
    if (kdf_streamed(s)) {
        if (e > s->stream_index->row_values) return 0;
        return kdf_read_column(s, *s->stream_index, e, want, values) ? (int)want : 0;
    }
    std::vector<float> series;
    if (!held_series(s, e, &series)) return 0;
    // A held series has to be expanded from its beginning, so it is read whole and cut to the
    // capacity afterwards. A streamed column can stop after the rows wanted.
    uint32_t n = (uint32_t)series.size() < (uint32_t)capacity ? (uint32_t)series.size() : (uint32_t)capacity;
    memcpy(values, series.data(), (size_t)n * 4);
    return (int)n;
}

int const_vals(const char *name, int handle, float *value) {
    if (!name || !value) return 0;
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s || s->kind == 'A') return 0;
    uint32_t vs;
    uint32_t sym = find_var(s->symtab, name, &vs);
    if (!sym || vs >= s->n_slots) return 0;
    uint8_t st_type = symbol_at(s->symtab, sym)->type;
    if (st_type == SYM_LOOKUP || st_type == SYM_STRING) return 0;
    // The saved kind decides here, not the symbol type: whatever the run stored as a single value
    // can be read as a constant.
    if (!kdf_kind_inline(kdf_value_type(s, vs))) return 0;
    return single_value(s, vs, value) ? 1 : 0;
}

char *stringvar_val(const char *name, int handle) {
    if (!name) return nullptr;
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s) return nullptr;
    uint32_t vs;
    uint32_t sym = find_var(s->symtab, name, &vs);
    if (!sym || symbol_at(s->symtab, sym)->type != SYM_STRING) return nullptr;
    // The data block: a stored block image at sect3_pos.
    const Container_header &h = s->header;
    // The block's own header is read first, since its capacity tells how much to read. Guard and
    // capacity are tested before that capacity sizes the buffer.
    Word_block_header bh;
    if ((uint64_t)h.sect3_pos + sizeof bh > h.data_pos || !kdf_read_at(s->fd, h.sect3_pos, &bh, sizeof bh))
        return nullptr;
    if (bh.guard != BLOCK_GUARD || bh.capacity < BLOCK_HEADER_WORDS || (uint64_t)h.sect3_pos + (uint64_t)bh.capacity * 4 > h.data_pos)
        return nullptr;
    std::vector<uint32_t> words(bh.capacity);
    if (!kdf_read_at(s->fd, h.sect3_pos, words.data(), (uint64_t)bh.capacity * 4)) return nullptr;
    // The words from index 7 on hold, per string slot, the word index of its text. If vs is 2 and
    // word 9 holds 40, the text begins at byte 160 of the block.
    uint64_t at = 7 + (uint64_t)vs;
    if (at >= bh.capacity) return nullptr;
    uint32_t text = words[at];
    if (text < BLOCK_HEADER_WORDS || text >= bh.capacity) return nullptr;
    const char *p = (const char *)&words[text];
    size_t room = ((size_t)bh.capacity - text) * 4;
    // The text must end inside the block, otherwise the copy below would run past the buffer.
    if (!memchr(p, 0, room)) return nullptr;
    // The result has to be a copy, because the block image is freed when the function returns.
    return _scr_alloc_strcpy(p);
}

int tab_vals(const char *name, int handle, float *x, float *y) {
    if (!name || !x || !y) return 0;
    Run_lock lock(handle);
    return lock.get() ? tab_vals_locked(lock.get(), name, x, y, -1) : 0;
}

int any_vals(const char *name, const char *time_base, int handle, float *values, float *times, double *min_time,
             double *max_time, int *is_data) {
    if (is_data) *is_data = 0;
    if (!values || !times) return 0;
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s) return 0;
    if (s->kind == 'A') return act_vals(name, handle, values, times, min_time, max_time, is_data);
    int n = var_vals_locked(s, name, time_base, values, times, min_time, max_time, is_data, 0);
    // The lookup is tried after the series reading gave nothing. This is how one call serves both
    // kinds of variable.
    if (n > 0 || !name) return n;
    // A lookup: x into times, y into values, within the arrays sized by
    // time_cnt.
    n = tab_vals_locked(s, name, times, values, (int)s->header.n_times);
    // The range is taken from the first and last x, so it describes the lookup's x values and not
    // any time.
    if (n > 0) {
        if (min_time) *min_time = times[0];
        if (max_time) *max_time = times[n - 1];
    }
    return n;
}

int one_val(const char *name, const char *time_base, int handle, float *value, const float *time, int mode) {
    if (!value) return 0;
    *value = NA;
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s || !kdf_is_run(s->kind) || !name) return 0;
    float single;
    // const_vals locks the same run again, which the recursive mutex allows.
    if (const_vals(name, handle, &single)) {
        *value = single;
        return 1;
    }
    // At least one entry is reserved, because a single value is written to the first element even
    // if the run has no times.
    uint32_t cap = s->header.n_times ? s->header.n_times : 1;
    std::vector<float> v(cap), t(cap);
    int n = var_vals_locked(s, name, time_base, v.data(), t.data(), nullptr, nullptr, nullptr, 0);
    if (n <= 0) return 0;
    if (n == 1 && mode >= 0) {
        *value = v[0];
        return 1;
    }
    if (!time || is_na(*time)) {
        *value = v[(size_t)n - 1];
        return 1;
    }
    // A time outside the tolerance leaves NA in *value and the call still returns 1. Callers must
    // test the value as well as the result.
    float found = NA;
    if (nearest_point(t.data(), v.data(), n, *time, mode, &found) >= 0) *value = found;
    return 1;
}

int xy_vals(const char *x_name, int x_handle, float *x_values, const char *y_name, int y_handle, float *y_values,
            double *min_value, double *max_value) {
    if (!x_name || !y_name || !x_values || !y_values) return 0;
    Run_lock xl(x_handle);
    if (!xl.get()) return 0;
    Run_lock yl(y_handle);
    if (!yl.get()) return 0;
    RunSlot *xs = xl.get(), *ys = yl.get();
    std::vector<float> xt(xs->header.n_times ? xs->header.n_times : 1), yt(ys->header.n_times ? ys->header.n_times : 1);
    int nx = var_vals_locked(xs, x_name, nullptr, x_values, xt.data(), nullptr, nullptr, nullptr, 0);
    int ny = var_vals_locked(ys, y_name, nullptr, y_values, yt.data(), nullptr, nullptr, nullptr, 0);
    // In this case min_value and max_value are left as they were, unlike the case of two series
    // without common times, which sets both to 0.
    if (nx <= 0 || ny <= 0) return 0;
    // Two times match when they differ by no more than half the smallest step found in either
    // series. Steps of 1 in x and 0.25 in y give a tolerance of 0.125. If neither series has two
    // points, the times must be equal.
    double tol = INFINITY;
    for (int i = 1; i < nx; i++) tol = fmin(tol, (double)xt[i] - xt[i - 1]);
    for (int i = 1; i < ny; i++) tol = fmin(tol, (double)yt[i] - yt[i - 1]);
    tol = isfinite(tol) ? tol / 2 : 0.0;
    int x0 = 0, y0 = 0;
    double start, end;
    // When the model has a time axis, points outside it are cut from both ends of both series. The
    // tolerance widens the limits, so points on the start or end remain when it is above 0.
    if (rundata_hooks.model_time_axis && rundata_hooks.model_time_axis(&start, &end)) {
        while (nx > 0 && !((double)xt[nx - 1] - tol < end)) nx--;
        while (ny > 0 && !((double)yt[ny - 1] - tol < end)) ny--;
        while (x0 < nx && !((double)xt[x0] + tol > start)) x0++;
        while (y0 < ny && !((double)yt[y0] + tol > start)) y0++;
    }
    int pairs = 0;
    int i = x0, j = y0;
    double lo = INFINITY, hi = -INFINITY;
    // Both series are walked in ascending time, and whichever point is too early is dropped. With
    // x times 0, 1, 2 and y times 0, 2 the tolerance is 0.5, x at 1 is skipped and two pairs
    // remain.
    while (i < nx && j < ny) {
        if ((double)xt[i] + tol < yt[j]) {
            i++;
        } else if ((double)xt[i] > (double)yt[j] + tol) {
            j++;
        } else {
            // The pairs are written back into the caller's arrays. pairs never exceeds i or j, so
            // no value still to be read is overwritten.
            float xv = x_values[i], yv = y_values[j];
            x_values[pairs] = xv;
            y_values[pairs] = yv;
            // The range covers the paired y values; x has no part in it.
            lo = fmin(lo, yv);
            hi = fmax(hi, yv);
            pairs++;
            i++;
            j++;
        }
    }
    if (min_value) *min_value = pairs ? lo : 0.0;
    if (max_value) *max_value = pairs ? hi : 0.0;
    return pairs;
}

int var_in_kdf_is_nonzero(int handle, Vname_parts *parts) {
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s || !kdf_is_run(s->kind) || !parts) return 0;
    uint32_t vs;
    uint32_t sym = find_var_full(s->symtab, parts, &vs);
    uint8_t t = series_value_type(s, sym, vs);
    if (!t) return 0;
    if (kdf_kind_inline(t)) {
        float v;
        return single_value(s, vs, &v) && nonzero_or_nan(v) ? 1 : 0;
    }
    return _read_varval_data(s, vs, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
}

uint32_t *get_sens_head(int handle, uint32_t *out) {
    if (!out) return nullptr;
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s || (s->kind != 'S' && s->kind != 's') || !s->sens) return nullptr;
    memcpy(out, s->sens, sizeof(SensHeader));
    // The ninth word of the copy is replaced by the first saved slot, or by 0 when the run saved
    // no values and there is no slot to read.
    out[8] = s->sens->n_single + s->sens->n_series ? s->sens_slots[0] : 0;
    return out;
}

int sens_vals(const char *name, int handle, float **per_run) {
    if (!name || !per_run) return 0;
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    uint32_t vs;
    int k = sens_named_position(s, name, &vs);
    if (k < 0) return 0;
    const SensHeader *h = s->sens;
    bool single = (uint32_t)k < h->n_single;
    // Each array in per_run needs room for this many values: 1 for a single value, n_times for a
    // series. The same number is returned, not a total over the runs.
    uint32_t per = single ? 1 : h->n_times;
    for (uint32_t r = 0; r < h->n_runs; r++)
        if (!kdf_read_at(s->fd, sens_value_pos(h, r, (uint32_t)k, 0), per_run[r], (uint64_t)per * 4)) return 0;
    return (int)per;
}

int sens_one_val(const char *name, int handle, float *values, const char *time_base, const float *time) {
    if (!name || !values) return 0;
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    uint32_t vs;
    int k = sens_named_position(s, name, &vs);
    if (k < 0) return 0;
    const SensHeader *h = s->sens;
    // Index 0 stands for single values, where sens_value_pos ignores the time.
    uint32_t index = 0;
    if (!kdf_kind_inline(kdf_value_type(s, vs)) && (uint32_t)k >= h->n_single) {
        // The nearest saved time of the base run, on the chosen time base.
        TimeAxis *save = save_axis(s);
        if (!save || !save->count) return 0;
        std::vector<float> times(save->values, save->values + save->count);
        if (!map_time_base(s, time_base, times.data(), (int)times.size(), nullptr, nullptr)) return 0;
        int n = (int)times.size();
        // The times serve as their own values because only the index matters here. Without a time
        // the last saved one is taken, and a time outside the tolerance gives -1 and so an empty
        // result.
        int at = !time || is_na(*time) ? n - 1 : nearest_point(times.data(), times.data(), n, *time, 0, nullptr);
        // The save axis and the sensitivity header have separate counts, so an index valid on the
        // axis must still be tested against the header's.
        if (at < 0 || (uint32_t)at >= h->n_times) return 0;
        index = (uint32_t)at;
    }
    int count = 0;
    for (uint32_t r = 0; r < h->n_runs; r++) {
        float v;
        if (!kdf_read_at(s->fd, sens_value_pos(h, r, (uint32_t)k, index), &v, 4)) return 0;
        // Missing values of a series are left out and the rest move up, so values[r] need not
        // belong to run r and the result can be smaller than the number of runs. Single values are
        // kept even when missing.
        if ((uint32_t)k >= h->n_single && is_na(v)) continue;
        values[count++] = v;
    }
    return count;
}

int _get_changing_vars(int handle, Changing_var *head, double relative, double absolute) {
    if (!head) return 0;
    int listed = 0;
    int problem = 0;  // reported once the run is unlocked
    {
        Run_lock lock(handle);
        RunSlot *s = lock.get();
        if (!s) problem = 2017;
        else if (!kdf_is_run(s->kind)) problem = 2018;
        if (problem) s = nullptr;
        // New entries go after whatever the caller's list already holds. The head itself is never
        // filled in, so results begin at its next pointer when the list was empty.
        Changing_var *tail = head;
        while (tail->next) tail = tail->next;
        Block_slot st = s ? s->symtab : nullptr;
        uint32_t n_sym = st ? model_header(st)->n_symbols : 0;
        const uint32_t *sorted = st ? st_sorted(st) : nullptr;
        uint32_t ns = s ? s->header.n_save_times : 0;
        // The comparison needs two saved times; with fewer the loop does not run and message 2017,
        // 2018 or 2019 is what remains to report.
        for (uint32_t i = 0; sorted && i < n_sym && ns >= 2; i++) {
            uint32_t sym = sorted[i];
            if (!st_valid_symbol(st, sym) || symbol_at(st, sym)->type != SYM_LEVEL) continue;
            uint32_t total = symbol_total(st, sym);
            for (uint32_t e = 0; e < total; e++) {
                uint64_t vs = (uint64_t)symbol_at(st, sym)->value_off + e;
                if (vs >= s->n_slots || kdf_value_type(s, (uint32_t)vs) != SYM_LEVEL) continue;
                uint32_t entry = kdf_index_entry(s, (uint32_t)vs);
                if (!entry) continue;
                float two[2];
                if (kdf_streamed(s)) {
                    if (!kdf_read_column(s, *s->stream_index, entry, 2, two)) continue;
                } else {
                    Series_head sh;
                    bool game = s->header.game_file != 0;
                    if (!kdf_series_head(s, entry, ns, game, &sh) || sh.count < 2) continue;
                    uint8_t first_byte;
                    if (!kdf_read_at(s->fd, sh.bitmap_pos, &first_byte, 1)) continue;
                    // The second bit says whether the second save time has a stored value of its
                    // own. Without it held_series would repeat the first value, so nothing changed
                    // over the interval. Game files store their values without gaps and skip this
                    // test.
                    if (!game && !(first_byte & 2)) continue;
                    if (!kdf_read_at(s->fd, sh.values_pos, two, 8)) continue;
                }
                if (!(two[0] != two[1])) continue;
                // The change must exceed both limits, the relative one measured against the mean.
                // From 100 to 102 with relative 0.01 and absolute 1, the change of 2 exceeds 1 and
                // 1.01 and is listed. The negated tests also drop a NaN difference. With both
                // limits 0, any difference counts.
                if (relative != 0 || absolute != 0) {
                    double d = fabs((double)two[0] - two[1]);
                    if (!(d > absolute) || !(d > relative * fabs(((double)two[0] + two[1]) / 2))) continue;
                }
                Changing_var *r = (Changing_var *)_scr_alloc(sizeof(Changing_var));
                r->symbol = sym;
                r->names = (char **)_scr_alloc(sizeof(char *));
                r->names[0] = _scr_alloc_strcpy(_fullname(st, sym, e));
                tail->next = r;
                tail = r;
                // A flag and not a count, so callers must walk the list to learn how many elements
                // were found.
                listed = 1;
            }
        }
    }
    if (problem) {
        v_error(8, fsid2str(problem));
        return 0;
    }
    if (!listed) v_error(6, fsid2str(2019));
    return listed;
}
