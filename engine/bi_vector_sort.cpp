// Ranks, sort orders and reorders of vectors. The sort keys and the source
// values are copied into work memory before anything is written, so the
// destination may be the source (or the order vector) itself.
#include <string.h>

#include "engine/bi_internal.h"

namespace {

// The checks of rank and sort order; the common count, or -1 after the
// report.
int sort_rank_count(const Vecarg_record *dest, const Vecarg_record *src) {
    int number = 0;
    int n = vecarg_length(dest), m = vecarg_length(src);
    if (n == 0)
        number = BI_MSG_RANK_DEST;
    else if (m == 0)
        number = BI_MSG_RANK_SRC;
    else if (n != m)
        number = BI_MSG_RANK_COUNTS;
    else if (!vec_fits(dest, n) || !vec_fits(src, n))
        number = BI_MSG_RANK_FIT;
    if (!number) return n;
    v_error(5, "%s", fsid2str(number));
    return -1;
}

// Ranks (rank) or the sort order of src into dest; direction > 0 sorts
// ascending.
double vector_sort_rank(const Vecarg_record *dest, const Vecarg_record *src, int rank, double direction) {
    const int n = sort_rank_count(dest, src);
    if (n < 0) return NA_D;
    const float sign = direction > 0 ? 1.0f : -1.0f;
    float *key = (float *)bi_temp(BI_TEMP_A, (uint64_t)n * sizeof(float));
    int32_t *idx = (int32_t *)bi_temp(BI_TEMP_B, (uint64_t)n * sizeof(int32_t));
    const float *s = vec_start(src);
    for (int i = 0; i < n; i++) {
        key[i] = sign * s[i];
        idx[i] = i;
    }
    // Shell sort of the index: equal keys are never swapped within a pass.
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = 0; i + gap < n; i++)
            for (int j = i; j >= 0 && key[idx[j]] > key[idx[j + gap]]; j -= gap) {
                int32_t t = idx[j];
                idx[j] = idx[j + gap];
                idx[j + gap] = t;
            }
    float *d = vec_start(dest);
    if (rank)
        for (int m = 0; m < n; m++) d[idx[m]] = (float)(m + 1);
    else
        for (int i = 0; i < n; i++) d[i] = (float)idx[i];
    return d[0];
}

}  // namespace

double _VECTOR_RANK(void *dest, void *src, double direction) {
    return vector_sort_rank((const Vecarg_record *)dest, (const Vecarg_record *)src, 1, direction);
}

double _VECTOR_SORT_ORDER(void *dest, void *src, double direction) {
    return vector_sort_rank((const Vecarg_record *)dest, (const Vecarg_record *)src, 0, direction);
}

double _VECTOR_REORDER(void *dest_v, void *src_v, void *order_v) {
    const Vecarg_record *dest = (const Vecarg_record *)dest_v, *src = (const Vecarg_record *)src_v,
                        *order = (const Vecarg_record *)order_v;
    int number = 0;
    const int n = vecarg_length(dest);
    if (n == 0)
        number = BI_MSG_REORDER_DEST;
    else if (vecarg_length(src) == 0 || vecarg_length(order) == 0)
        number = BI_MSG_REORDER_SRC;
    else if (vecarg_length(src) != n || vecarg_length(order) != n)
        number = BI_MSG_REORDER_COUNTS;
    else if (!vec_fits(dest, n) || !vec_fits(src, n) || !vec_fits(order, n))
        number = BI_MSG_REORDER_FIT;
    if (number) {
        v_error(5, "%s", fsid2str(number));
        return NA_D;
    }
    // Copies first: dest may be src or order.
    float *values = (float *)bi_temp(BI_TEMP_A, (uint64_t)n * sizeof(float));
    float *positions = (float *)bi_temp(BI_TEMP_B, (uint64_t)n * sizeof(float));
    memcpy(values, vec_start(src), (size_t)n * sizeof(float));
    memcpy(positions, vec_start(order), (size_t)n * sizeof(float));
    float *d = vec_start(dest);
    for (int i = 0; i < n; i++) {
        // The position truncated toward zero; one outside the vector reads
        // nothing and gives NA.
        double p = (double)positions[i] + 0.5;
        d[i] = p > -1.0 && p < (double)n ? values[(int)p] : NA;
    }
    return d[0];
}
