// INVERT MATRIX: the inverse of an n x n matrix by LU decomposition
// (Crout's method with scaled partial pivoting), one column of the inverse
// per unit vector. Element data and arithmetic are single precision. The
// input is copied into the work record first, so the result may overwrite
// its own input.
//
// The arithmetic runs with the floating-point traps masked: a matrix so
// nearly singular that its inverse leaves the float range is treated as
// singular (message 1218, zeros) rather than ending the run.
#include <math.h>
#include <string.h>
#include <xmmintrin.h>

#include "engine/bi_internal.h"
#include "runtime/fpmask.h"

namespace {

struct Invert_work {
    float *A;        // n x n, row-major
    float *v;        // row scales
    float *b;        // the right-hand column
    int32_t *pivot;  // pivot row of each step
};

Invert_work *work_for(int n) {
    bi_work_begin();
    if (!SS.invert_work || GV.invert_size < n) {
        uint64_t nn = (uint64_t)n;
        char *mem = (char *)bi_run_alloc(sizeof(Invert_work) + (nn * nn + 2 * nn) * sizeof(float) + nn * 4);
        Invert_work *w = (Invert_work *)mem;
        w->A = (float *)(w + 1);
        w->v = w->A + nn * nn;
        w->b = w->v + nn;
        w->pivot = (int32_t *)(w->b + nn);
        SS.invert_work = w;
        GV.invert_size = n;
    }
    return (Invert_work *)SS.invert_work;
}

// LU in place with pivots; false when singular.
bool decompose(Invert_work *w, int n) {
    float *A = w->A;
    auto at = [&](int i, int j) -> float & { return A[(int64_t)i * n + j]; };
    for (int i = 0; i < n; i++) {
        float big = 0;
        for (int j = 0; j < n; j++)
            if (fabsf(at(i, j)) > big) big = fabsf(at(i, j));
        if (big == 0) return false;  // a row of zeros
        w->v[i] = 1.0f / big;
    }
    for (int j = 0; j < n; j++) {
        for (int i = 0; i <= j; i++) {
            float sum = at(i, j);
            for (int k = 0; k < i; k++) sum -= at(i, k) * at(k, j);
            at(i, j) = sum;
        }
        for (int i = j + 1; i < n; i++) {
            float sum = at(i, j);
            for (int k = 0; k < j; k++) sum -= at(i, k) * at(k, j);
            at(i, j) = sum;
        }
        int p = j;
        float best = w->v[j] * fabsf(at(j, j));
        for (int i = j + 1; i < n; i++) {
            float m = w->v[i] * fabsf(at(i, j));
            if (m > best) {
                best = m;
                p = i;
            }
        }
        if (p != j) {
            for (int k = 0; k < n; k++) {
                float t = at(p, k);
                at(p, k) = at(j, k);
                at(j, k) = t;
            }
            w->v[p] = w->v[j];
        }
        w->pivot[j] = p;
        if (at(j, j) == 0) return false;
        if (j < n - 1) {
            float r = 1.0f / at(j, j);
            for (int i = j + 1; i < n; i++) at(i, j) *= r;
        }
    }
    return true;
}

// Solves for column j of the inverse into out; false when a value left the
// float range.
bool solve_column(Invert_work *w, int n, int j, float *out) {
    const float *A = w->A;
    float *b = w->b;
    for (int i = 0; i < n; i++) b[i] = i == j ? 1.0f : 0.0f;
    int f0 = -1;
    for (int i = 0; i < n; i++) {
        int q = w->pivot[i];
        float sum = b[q];
        b[q] = b[i];
        if (f0 >= 0) {
            for (int k = f0; k < i; k++) sum -= A[(int64_t)i * n + k] * b[k];
        } else if (sum != 0) {
            f0 = i;
        }
        b[i] = sum;
    }
    for (int i = n - 1; i >= 0; i--) {
        float sum = b[i];
        for (int k = i + 1; k < n; k++) sum -= A[(int64_t)i * n + k] * b[k];
        b[i] = sum / A[(int64_t)i * n + i];
    }
    for (int i = 0; i < n; i++) {
        if (!isfinite(b[i])) return false;
        out[(int64_t)i * n + j] = b[i];
    }
    return true;
}

}  // namespace

double _INVERT_MATRIX(void *out_v, void *in_v, double n_arg) {
    const Vecarg_record *out = (const Vecarg_record *)out_v, *in = (const Vecarg_record *)in_v;
    const int n = bi_trunc_int(n_arg + 0.5);
    const int64_t cells = n > 0 ? (int64_t)n * n : 0;
    if (!validate_vector_arg(out, 0, cells > 1 ? cells : 1) || !validate_vector_arg(in, 0, cells)) return NA_D;
    float *o = vec_start(out);
    if (n <= 0) return o[0];
    Invert_work *w = work_for(n);
    memcpy(w->A, vec_start(in), (size_t)cells * sizeof(float));
    const unsigned csr = _mm_getcsr();
    _mm_setcsr((csr | FP_MASK_ALL) & ~FP_FLAGS_ALL);
    bool ok = decompose(w, n);
    for (int j = 0; ok && j < n; j++) ok = solve_column(w, n, j, o);
    _mm_setcsr(csr);
    if (!ok) {
        v_error(5, fsid2str(BI_MSG_SINGULAR), bi_element_name(), bi_time());
        memset(o, 0, (size_t)cells * sizeof(float));
    }
    return o[0];
}
