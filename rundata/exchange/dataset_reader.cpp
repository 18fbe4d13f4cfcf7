// Values of a dataset (a run data file of kind A): the times of a time base
// and each series element spread over them, read through the run's value
// index with the checks of the run data reader.
#include <string.h>

#include <algorithm>

#include "model/analysis/analysis.h"
#include "rundata/exchange/dataset_values.h"
#include "rundata/rundata_internal.h"
#include "runtime/errors.h"

namespace {

// The stored series at entry over an axis of n points: bitmap and values.
bool read_record(const RunSlot *s, uint32_t entry, uint32_t n, std::vector<uint8_t> *bits, std::vector<float> *stored) {
    Series_head head;
    if (entry == 0 || !kdf_series_head(s, entry, n, false, &head)) return false;
    bits->assign(kdf_bitmap_bytes(n), 0);
    stored->resize(head.count);
    return kdf_read_at(s->fd, head.bitmap_pos, bits->data(), bits->size()) &&
           kdf_read_at(s->fd, head.values_pos, stored->data(), (uint64_t)head.count * 4);
}

}  // namespace

bool get_atv(const RunSlot *s, uint32_t time_base, std::vector<float> *times) {
    times->clear();
    Block_slot st = s->symtab;
    if (!st_valid_symbol(st, time_base) || symbol_at(st, time_base)->type != SYM_TIME_BASE) return false;
    uint32_t vs = symbol_at(st, time_base)->value_off;
    if (vs >= s->n_slots || !s->var_index) return false;
    std::vector<uint8_t> bits;
    if (!read_record(s, s->var_index[vs], s->header.n_times, &bits, times)) return false;
    return true;
}

bool dataset_element(const RunSlot *s, uint32_t value_slot, size_t n_points, std::vector<float> *values) {
    values->assign(n_points, NA);
    if (value_slot >= s->n_slots || !s->var_index || n_points > s->header.n_times) return false;
    std::vector<uint8_t> bits;
    std::vector<float> stored;
    if (!read_record(s, s->var_index[value_slot], s->header.n_times, &bits, &stored)) return false;
    // Set bits take the stored values in order; bits beyond the time
    // base's points are not counted.
    size_t next = 0;
    for (size_t i = 0; i < n_points && next < stored.size(); i++)
        if (kdf_bit(bits.data(), (uint32_t)i)) (*values)[i] = stored[next++];
    return true;
}

uint32_t dataset_time_base(const RunSlot *s, uint32_t symbol) {
    Block_slot st = s->symtab;
    uint32_t tb = symbol_at(st, symbol)->value_a;
    if (st_valid_symbol(st, tb) && symbol_at(st, tb)->type == SYM_TIME_BASE) return tb;
    return 0;
}

int dataset_vals(int handle, const char *name, std::vector<float> *times, std::vector<float> *values) {
    times->clear();
    values->clear();
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s || s->kind != 'A') return 0;
    uint32_t vs;
    uint32_t sym = find_var(s->symtab, name, &vs);
    if (!sym || symbol_at(s->symtab, sym)->type != SYM_SERIES) return 0;
    if (vs >= s->n_slots || !s->var_index || s->var_index[vs] == 0) return 0;  // an element with no series
    std::vector<float> tb_times, spread;
    if (!get_atv(s, dataset_time_base(s, sym), &tb_times) || !dataset_element(s, vs, tb_times.size(), &spread)) {
        v_error(5, fsid2str(MSG_KDF_DAMAGED), s->name ? s->name : "");
        return -1;
    }
    for (size_t i = 0; i < spread.size(); i++)
        if (__builtin_bit_cast(uint32_t, spread[i]) != NA_BITS) {
            times->push_back(tb_times[i]);
            values->push_back(spread[i]);
        }
    return (int)values->size();
}

int dataset_times(int handle, std::vector<float> *times) {
    times->clear();
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s || s->kind != 'A') return 0;
    Block_slot st = s->symtab;
    const uint32_t n = model_header(st)->n_symbols;
    const uint32_t *sorted = st_sorted(st);
    for (uint32_t i = 0; sorted && i < n; i++) {
        if (!st_valid_symbol(st, sorted[i]) || symbol_at(st, sorted[i])->type != SYM_TIME_BASE) continue;
        std::vector<float> points;
        if (!get_atv(s, sorted[i], &points)) {
            v_error(5, fsid2str(MSG_KDF_DAMAGED), s->name ? s->name : "");
            times->clear();
            return -1;
        }
        times->insert(times->end(), points.begin(), points.end());
    }
    // NaN points (damage) would upset the order: they are dropped.
    times->erase(std::remove_if(times->begin(), times->end(), [](float t) { return !(t == t); }), times->end());
    std::sort(times->begin(), times->end());
    times->erase(std::unique(times->begin(), times->end()), times->end());
    return (int)times->size();
}
