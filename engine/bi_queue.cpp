// Queue built-ins: measures of the contents of a FIFO queue (pairs of
// arrival time and amount) or an attributed queue (pairs of attribute and
// amount, pair i of `used` having the age (used - i) x TIME STEP). The
// queue is found by the value offset of its variable among the run's delay
// records.
#include "engine/bi_internal.h"
#include "engine/delays.h"

namespace {

const DelayRecord *queue_of(void *arg) {
    const Vecarg_record *vec = (const Vecarg_record *)arg;
    if (!vec || !vec->start || !GV.values) return nullptr;
    int64_t offset = (const float *)vec->start - GV.values;
    int n = delay_record_count();
    for (int i = 0; i < n; i++) {
        const DelayRecord *r = delay_record(i);
        if (r && r->var_offset == offset) return r;
    }
    return nullptr;
}

// Pairs in use, never more than the record holds.
inline int pairs_in_use(const DelayRecord *r) {
    int used = r->used < r->capacity ? r->used : r->capacity;
    return used > 0 ? used : 0;
}

// a1 = NA: no minimum; a2 = NA: no maximum.
inline bool in_bounds(double v, double a1, double a2) {
    return (bi_is_na(a1) || v >= a1) && (bi_is_na(a2) || v <= a2);
}

// Amount-weighted mean of a per-pair measure over the first `limit` units
// (all units when limit <= 0); the pair that crosses the limit counts with
// the part that fits. False (and 0) when there is nothing to weigh.
template <class Measure>
bool front_mean(const Delay_pair *pairs, int used, double limit, Measure measure, double *mean) {
    *mean = 0.0;
    if (!(limit > 0)) {
        limit = 0;
        for (int i = 0; i < used; i++) limit += pairs[i].second;
    }
    double total = 0, weighted = 0;
    for (int i = 0; i < used; i++) {
        double amount = pairs[i].second;
        if (total + amount >= limit) {
            weighted += measure(i) * (limit - total);
            if (!(limit > 0)) return false;
            *mean = weighted / limit;
            return true;
        }
        total += amount;
        weighted += measure(i) * amount;
    }
    if (total == 0) return false;
    *mean = weighted / total;
    return true;
}

double fifo_info(const DelayRecord *r, double a1, double a2, int code) {
    const Delay_pair *p = delay_pairs(r);
    const int used = pairs_in_use(r);
    const double now = GV.time;
    switch (code) {
    case OP_QUEUE_INFO_137:
        for (int i = 0; i < used; i++)
            if (p[i].second > 0) return (float)(GV.time - p[i].first);
        return 0.0;
    case OP_QUEUE_INFO_138: {
        double sum = 0;
        for (int i = 0; i < used; i++)
            if (in_bounds(now - p[i].first, a1, a2)) sum += p[i].second;
        return sum;
    }
    case OP_QUEUE_INFO_139: {
        double mean;
        if (!front_mean(p, used, a1, [&](int i) { return (double)p[i].first; }, &mean)) return 0.0;
        return now - mean;
    }
    default: return NA_D;
    }
}

double attributed_info(const DelayRecord *r, double a1, double a2, int code) {
    const Delay_pair *p = delay_pairs(r);
    const int used = pairs_in_use(r);
    const double dt = GV.time_step;
    auto age = [&](int i) { return (double)(used - i) * dt; };
    switch (code) {
    case OP_QUEUE_INFO_137: return used * dt;
    case OP_QUEUE_INFO_138:
    case OP_QUEUE_INFO_143: {
        double sum = 0;
        for (int i = 0; i < used; i++) {
            double v = code == OP_QUEUE_INFO_138 ? age(i) : (double)p[i].first;
            if (in_bounds(v, a1, a2)) sum += p[i].second;
        }
        return sum;
    }
    case OP_QUEUE_INFO_139: {
        double mean;
        front_mean(p, used, a1, age, &mean);
        return mean;
    }
    case OP_QUEUE_INFO_140:
    case OP_QUEUE_INFO_141: {
        if (used < 1) return NA_D;
        float best = p[0].first;
        for (int i = 1; i < used; i++) {
            if (!(p[i].second > 0)) continue;
            if (code == OP_QUEUE_INFO_140 ? p[i].first < best : p[i].first > best) best = p[i].first;
        }
        return best;
    }
    case OP_QUEUE_INFO_142: {
        double mean;
        front_mean(p, used, a1, [&](int i) { return (double)p[i].first; }, &mean);
        return mean;
    }
    case OP_QUEUE_INFO_144: {
        // Units from the front until the running attribute x amount reaches a1.
        double sum = 0, units = 0;
        for (int i = 0; i < used; i++) {
            double attribute = p[i].first, amount = p[i].second;
            double value = attribute * amount;
            if (sum + value >= a1) {
                // A zero attribute adds no value: its units cannot complete the sum.
                if (attribute != 0) units += (a1 - sum) / attribute;
                return units;
            }
            sum += value;
            units += amount;
        }
        return units;
    }
    default: return NA_D;
    }
}

}  // namespace

double _QUEUE_GETINFO(void *queue, double a1, double a2, int code) {
    const DelayRecord *r = queue_of(queue);
    if (!r) return NA_D;
    if (r->kind == OP_QUEUE_FIFO) return fifo_info(r, a1, a2, code);
    if (r->kind == OP_QUEUE_ATTRIBUTED) return attributed_info(r, a1, a2, code);
    return NA_D;
}
