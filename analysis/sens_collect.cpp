// The values one sensitivity simulation keeps: its single values (the
// varied constants first) when it first saves, and one row of T values per
// series, T being the base run's number of save times. The record goes to
// the run file after the simulation: the single values, then each row.
#include <string.h>

#include <vector>

#include "analysis/checked_text.h"
#include "analysis/sensitivity.h"
#include "rundata/kdf_format.h"
#include "runtime/errors.h"

namespace {

struct Collected {
    std::vector<float> singles;
    std::vector<float> series;  // n_series rows of n_times values
    uint32_t n_series = 0, n_times = 0;  // the rows' layout, fixed when a simulation begins
    std::vector<float> record;
};
Collected C;

SensHeader *header() { return (SensHeader *)GV.sens_list; }
const uint32_t *slots() { return (const uint32_t *)(header() + 1); }

}  // namespace

void sens_begin_simulation() {
    SensHeader *h = header();
    if (!h) return;
    C.singles.resize(h->n_single);
    C.n_series = h->n_series;
    C.n_times = h->n_times;
    C.series.resize((size_t)C.n_series * C.n_times);
    h->first_save = 1;
}

void hold_sens_save() {
    SensHeader *h = header();
    const float *values = GV.values;
    if (!h || !values) return;
    const uint32_t *slot = slots();
    if (h->first_save) {
        for (uint32_t i = 0; i < h->n_single && i < C.singles.size(); i++) C.singles[i] = values[slot[i]];
        h->cur_time = 0;
        h->first_save = 0;
    }
    const uint32_t t = h->cur_time, n_times = C.n_times;
    if (t >= n_times) {
        checked_message(5, MSG_SENS_SAVE_COUNT, "a sensitivity simulation saved another number of times than the base run");
        return;
    }
    // Row s of the series holds its n_times values.
    float *at = C.series.data() + t;
    const uint32_t *series_slot = slot + h->n_single;
    for (const uint32_t *s = series_slot, *end = series_slot + C.n_series; s != end; ++s, at += n_times)
        *at = values[*s];
    h->cur_time = t + 1;
}

const std::vector<float> &sens_simulation_record(bool failed) {
    C.record.clear();
    SensHeader *h = header();
    if (!h) return C.record;
    if (failed) {
        if (h->cur_time == 0) h->cur_time = 1;
        checked_message(0, MSG_SENS_FAILED_AT, "a sensitivity simulation failed at time %g", (double)GV.time);
        for (uint32_t s = 0; s < C.n_series; s++)
            for (uint32_t t = h->cur_time; t < C.n_times; t++) C.series[(size_t)s * C.n_times + t] = NA;
        h->cur_time = C.n_times;
    }
    if (h->cur_time != C.n_times)
        checked_message(5, MSG_SENS_SAVE_COUNT, "a sensitivity simulation saved another number of times than the base run");
    C.record = C.singles;
    C.record.insert(C.record.end(), C.series.begin(), C.series.end());
    return C.record;
}
