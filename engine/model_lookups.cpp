// The points of a model's own lookups, replaced in place: every later run,
// and the working copy the change dialogs make, take them.
#include <algorithm>
#include <numeric>

#include "engine/builtins.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "model/store/store.h"
#include "runtime/blocks.h"
#include "runtime/pools.h"

namespace {

Lookup_record *model_record(Block_slot st, int record) {
    if (!st || !*st || record < 0) return nullptr;
    const Model_header *hd = model_header(st);
    auto *records = (Lookup_record *)st_words(hd->lookups);
    if (!records || (uint32_t)record >= hd->n_lookups ||
        (size_t)(record + 1) * sizeof(Lookup_record) > _handle_size(records))
        return nullptr;
    return &records[record];
}

// True when count floats from word index at lie inside the block's words.
bool inside(Block_slot data, int32_t at, size_t count) {
    const Word_block_header *h = block_header(data);
    return at > 0 && (uint64_t)at + count <= h->capacity;
}

}  // namespace

bool put_model_lookup(Block_slot st, int record, const std::vector<float> &x, const std::vector<float> &y) {
    Lookup_record *r = model_record(st, record);
    Block_slot data = st ? st_block(model_header(st)->lookup_data) : nullptr;
    const size_t n = std::min(x.size(), y.size());
    if (!r || !data || !n || n > MODEL_LOOKUP_MAX_POINTS) return false;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
    // More points than the columns hold: new columns at the block's end
    // (the block may move; the record does not).
    if ((size_t)std::max(r->n_points, 0) < n || !inside(data, r->x_index, n) || !inside(data, r->y_index, n)) {
        const uint32_t nx = _hblk_alloc_raw(data, (uint32_t)n * 4, 0);
        const uint32_t ny = _hblk_alloc_raw(data, (uint32_t)n * 4, 0);
        r = model_record(st, record);
        r->x_index = (int32_t)nx;
        r->y_index = (int32_t)ny;
    }
    float *points = (float *)*data;
    for (size_t i = 0; i < n; i++) {
        points[r->x_index + i] = x[order[i]];
        points[r->y_index + i] = y[order[i]];
    }
    r->n_points = (int32_t)n;
    r->seg = -2;  // the cached segment belonged to the old points
    return true;
}

bool model_lookup_points(Block_slot st, int record, std::vector<float> *x, std::vector<float> *y) {
    const Lookup_record *r = model_record(st, record);
    Block_slot data = st ? st_block(model_header(st)->lookup_data) : nullptr;
    if (!r || !data || r->n_points <= 0) return false;
    const size_t n = (size_t)r->n_points;
    if (!inside(data, r->x_index, n) || !inside(data, r->y_index, n)) return false;
    const float *points = (const float *)*data;
    x->assign(points + r->x_index, points + r->x_index + n);
    y->assign(points + r->y_index, points + r->y_index + n);
    return true;
}
