// Allocation by priority with rectangular profiles of one width: MARKETP
// finds the priority at which the requests served add up to the supply,
// ALLOCATE BY PRIORITY hands out the allocations at it, ALLOC P gives one.
// A requester with priority p gets all of its request below p - w/2,
// nothing above p + w/2, and a straight share between.
#include "engine/bi_internal.h"

namespace {

// One allocation; h is float(w / 2). A width of 0 or less has no middle
// part, so nothing divides by it.
double allocation(double request, double p, double w, float h, double x) {
    if (x >= p + h) return 0.0;
    if (p - h < x) return request * (p + h - x) / w;
    return request;
}

}  // namespace

double ALLOC_P(double request, double priority, double width, double x) {
    return allocation(request, priority, width, (float)(width / 2), x);
}

double _MARKETP(void *requests_v, void *priorities_v, int n, double width, double supply) {
    const Vecarg_record *rq = (const Vecarg_record *)requests_v, *pv = (const Vecarg_record *)priorities_v;
    if (n < 1) {
        v_error(5, fsid2str(BI_MSG_MARKETP_COUNT), n);
        return NA_D;
    }
    if (!validate_vector_arg(rq, 0, n) || !validate_vector_arg(pv, 0, n)) return NA_D;
    const float *r = vec_start(rq), *p = vec_start(pv);
    const float w = (float)width, h = (float)(width / 2), s = (float)supply;
    float total = 0;
    for (int i = 0; i < n; i++) total += r[i];
    // The requesters by priority, ascending (Shell sort).
    int32_t *idx = market_index(n);
    for (int i = 0; i < n; i++) idx[i] = i;
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = 0; i + gap < n; i++)
            for (int j = i; j >= 0 && p[idx[j]] > p[idx[j + gap]]; j -= gap) {
                int32_t t = idx[j];
                idx[j] = idx[j + gap];
                idx[j + gap] = t;
            }
    const float p_low = p[idx[0]], p_high = p[idx[n - 1]];
    if (!(s > 0)) return (double)(p_high + h);
    if (s >= total) return (double)(p_low - h);
    if (p_low == p_high) return (double)(p_high + h - w * s / total);
    if (!(w > 0)) {
        // No width: each requester is served whole above the priority and
        // not at all from it on; the first priority at which what is left
        // fits the supply clears.
        float left = total;
        for (int j = 0; j < n; j++) {
            left -= r[idx[j]];
            if (j + 1 < n && p[idx[j + 1]] == p[idx[j]]) continue;
            if (left <= s) return p[idx[j]];
        }
        return p_high;
    }
    // Walk the 2n edges in ascending order (an upper edge before a lower one
    // at the same place): between two edges the total allocation is linear.
    // The total is worked out afresh at each edge: a running slope between
    // edges gathered rounding that, near the upper edges where little is
    // left, came to a large part of the supply.
    float *full = market_floats(4, (int64_t)n + 1);  // full[j]: requests of sorted j.. added from the top
    full[n] = 0;
    for (int j = n - 1; j >= 0; j--) full[j] = full[j + 1] + r[idx[j]];
    int partial_from = 0, full_from = 0;  // sorted j: partly served from, wholly served from
    auto total_at = [&](float x) {
        while (partial_from < n && !(p[idx[partial_from]] + h > x)) partial_from++;
        while (full_from < n && !(p[idx[full_from]] - h >= x)) full_from++;
        float a = full[full_from];
        for (int j = partial_from; j < full_from; j++) {
            float f = (p[idx[j]] + h - x) / w;
            a += r[idx[j]] * (f < 0 ? 0 : f > 1 ? 1 : f);
        }
        return a;
    };
    int lower = 0, upper = 0;
    float x_prev = p_low - h;
    float A = total_at(x_prev);
    while (lower < n || upper < n) {
        bool take_upper = lower >= n || (upper < n && p[idx[upper]] + h <= p[idx[lower]] - h);
        int i = take_upper ? idx[upper] : idx[lower];
        float e = take_upper ? p[i] + h : p[i] - h;
        float A_e = total_at(e);
        if (A_e <= s && A > s) return (double)(x_prev + (A - s) * (e - x_prev) / (A - A_e));
        A = A_e;
        x_prev = e;
        if (take_upper)
            upper++;
        else
            lower++;
    }
    const float r_last = r[idx[n - 1]];
    if (r_last > 1e-12f * s) return (double)(p_high + h - w * s / r_last);
    return (double)(p_high + h);
}

double _ALLOCATE_BY_PRIORITY(void *out_v, void *requests_v, void *priorities_v, int n, double width,
                             double supply) {
    const Vecarg_record *out = (const Vecarg_record *)out_v;
    double x = _MARKETP(requests_v, priorities_v, n, width, supply);
    if (bi_is_na(x)) return NA_D;
    // The results go to n elements of out: they must lie inside it.
    if (!validate_vector_arg(out, 0, n)) return NA_D;
    const float *r = vec_start((const Vecarg_record *)requests_v), *p = vec_start((const Vecarg_record *)priorities_v);
    float *o = vec_start(out);
    const float h = (float)(width / 2);
    for (int i = 0; i < n; i++) o[i] = (float)allocation(r[i], p[i], width, h, x);
    return o[0];
}
