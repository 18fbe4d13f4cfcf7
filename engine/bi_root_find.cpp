// FIND ZERO: solves a set of simultaneous equations that the model cannot
// order. It adjusts a vector of unknowns until the error values, which the
// rest of the solve loop computes from them, are close enough to zero:
// Broyden's quasi-Newton method with a backtracking line search, the
// Jacobian held as a QR factorisation updated by plane rotations and
// restarted from finite differences when the update breaks down. Each trial
// point runs the rest of the loop through kestro_execute_curloop.
//
// Element data are f32 and the arithmetic is single precision. The
// solver's own arithmetic runs with the floating-point traps masked (a
// trial point far out gives infinities, which the line search rejects like
// any other bad step); the model's loop runs under the caller's traps.
//
// Calls may nest (a FIND ZERO inside the loop of another): each level of
// nesting has its own work record and runs its own loop list.
#include <float.h>
#include <math.h>
#include <string.h>
#include <xmmintrin.h>

#include <initializer_list>

#include "engine/bi_internal.h"
#include "runtime/fpmask.h"
#include "runtime/pools.h"

namespace {

struct Brzero_state {
    float tol;
    float *x;               // the unknowns, from the first solved element
    float *err;             // the error values
    float *scale;           // the scale factors
    float *weight;          // the weights
    float *xs, *xold, *fvec, *fvold, *c, *s, *t, *w, *d, *p, *g;
    float **R;              // the Jacobian, then its triangular factor
    float **QT;             // the transposed orthogonal factor
    int32_t n;
    // This call's loop, element, nesting level, and the caller's MXCSR.
    uintptr_t **loop;
    float *dest;
    int depth;
    unsigned csr;
};

constexpr int MAX_DEPTH = 16;

int g_depth;                        // FIND ZERO calls under way
void *g_pool_seen;                  // the run pool of the last call (a new run starts over)
void *g_nested[MAX_DEPTH];          // work records of nested levels (heap handles)
int g_nested_size[MAX_DEPTH];

uint64_t state_bytes(int nn) {
    uint64_t n = (uint64_t)nn;
    return sizeof(Brzero_state) + 2 * n * sizeof(float *) + (11 * n + 2 * n * n) * sizeof(float);
}

// Lays the record's vectors and rows out in mem (zero-filled, 8-aligned).
Brzero_state *layout(void *mem, int nn) {
    Brzero_state *st = (Brzero_state *)mem;
    char *at = (char *)(st + 1);
    st->R = (float **)at;
    at += (size_t)nn * sizeof(float *);
    st->QT = (float **)at;
    at += (size_t)nn * sizeof(float *);
    float *f = (float *)at;
    float **vectors[] = {&st->xs, &st->xold, &st->fvec, &st->fvold, &st->c, &st->s,
                         &st->t,  &st->w,    &st->d,    &st->p,     &st->g};
    for (float **v : vectors) {
        *v = f;
        f += nn;
    }
    for (int i = 0; i < nn; i++, f += nn) st->R[i] = f;
    for (int i = 0; i < nn; i++, f += nn) st->QT[i] = f;
    return st;
}

// The work record of the call at depth for nn unknowns.
Brzero_state *state_for(int depth, int nn) {
    if (depth == 0) {
        bi_work_begin();
        if (!SS.brzero_state || GV.brzero_size < nn) {
            SS.brzero_state = layout(bi_run_alloc(state_bytes(nn)), nn);
            GV.brzero_size = nn;
        }
        return layout(SS.brzero_state, GV.brzero_size);
    }
    void *&h = g_nested[depth];
    if (!h || g_nested_size[depth] < nn) {
        uint64_t bytes = state_bytes(nn);
        uint32_t want = bytes > POOL_MAX_REQUEST ? POOL_MAX_REQUEST + 1u : (uint32_t)bytes;
        h = h ? _handle_realloc(h, want) : _handle_alloc(want);
        g_nested_size[depth] = nn;
    }
    return layout(h, g_nested_size[depth]);
}

// The solver's own arithmetic: traps masked, flags clear.
inline void own_arithmetic(const Brzero_state *st) { _mm_setcsr((st->csr | FP_MASK_ALL) & ~FP_FLAGS_ALL); }
// The model's loop: the caller's traps.
inline void model_arithmetic(const Brzero_state *st) { _mm_setcsr(st->csr & ~FP_FLAGS_ALL); }

// Runs the loop at the current unknowns: 1 done, 0 nothing to run, -1
// after a floating-point fault in the loop.
int run_loop(Brzero_state *st) {
    model_arithmetic(st);
    SS.curloop_list = st->loop;
    int r = kestro_execute_curloop();
    g_depth = st->depth + 1;  // a nested call abandoned by a fault left it higher
    own_arithmetic(st);
    return r;
}

// The objective 0.5 x sum of the squared weighted errors at xs.
int brzero_function(Brzero_state *st, float *place) {
    const int nn = st->n;
    for (int i = 0; i < nn; i++) st->x[i] = st->xs[i] / st->scale[i];
    int r = run_loop(st);
    if (r == -1) {
        for (int i = 0; i < nn; i++) st->fvec[i] = NA;
        if (place) *place = NA;
    } else if (r != 0) {
        float sum = 0;
        for (int i = 0; i < nn; i++) {
            st->fvec[i] = st->err[i] * st->weight[i];
            sum += st->fvec[i] * st->fvec[i];
        }
        if (place) *place = 0.5f * sum;
    }
    return r;
}

inline float sign_of(float a, float b) { return b >= 0 ? fabsf(a) : -fabsf(a); }

// Rotates rows i and i + 1 of R and QT by the plane rotation of (a, b).
void brzero_rotate(Brzero_state *st, int i, float a, float b) {
    const int nn = st->n;
    float c, s;
    if (a == 0.0f) {
        c = 0.0f;
        s = b >= 0 ? 1.0f : -1.0f;
    } else if (fabsf(a) > fabsf(b)) {
        float q = b / a;
        c = sign_of((float)(1.0 / sqrt(1.0 + (double)q * q)), a);
        s = c * q;
    } else {
        float q = a / b;
        s = sign_of((float)(1.0 / sqrt(1.0 + (double)q * q)), b);
        c = s * q;
    }
    for (int j = i; j < nn; j++) {
        float y = st->R[i][j], z = st->R[i + 1][j];
        st->R[i][j] = c * y - s * z;
        st->R[i + 1][j] = s * y + c * z;
    }
    for (int j = 0; j < nn; j++) {
        float y = st->QT[i][j], z = st->QT[i + 1][j];
        st->QT[i][j] = c * y - s * z;
        st->QT[i + 1][j] = s * y + c * z;
    }
}

// Householder QR of R in place: 1, or 0 when singular.
int brzero_qrdcmp(Brzero_state *st) {
    const int nn = st->n;
    float **R = st->R;
    for (int k = 0; k < nn - 1; k++) {
        float scale = 0;
        for (int i = k; i < nn; i++)
            if (fabsf(R[i][k]) > scale) scale = fabsf(R[i][k]);
        if (scale == 0) return 0;
        for (int i = k; i < nn; i++) R[i][k] /= scale;
        float sum = 0;
        for (int i = k; i < nn; i++) sum += R[i][k] * R[i][k];
        float sigma = (float)sqrt((double)sum);
        if (!(R[k][k] > 0)) sigma = -sigma;
        R[k][k] += sigma;
        st->c[k] = sigma * R[k][k];
        st->d[k] = -scale * sigma;
        for (int j = k + 1; j < nn; j++) {
            float tau = 0;
            for (int i = k; i < nn; i++) tau += R[i][k] * R[i][j];
            tau /= st->c[k];
            for (int i = k; i < nn; i++) R[i][j] -= tau * R[i][k];
        }
    }
    st->d[nn - 1] = R[nn - 1][nn - 1];
    return st->d[nn - 1] != 0 ? 1 : 0;
}

// Finite-difference Jacobian into R at xs; fvec is kept.
void brzero_jacobian(Brzero_state *st) {
    const int nn = st->n;
    memcpy(st->fvold, st->fvec, (size_t)nn * sizeof(float));
    for (int j = 0; j < nn; j++) {
        float kept = st->xs[j];
        float h = 1e-4f * kept;
        if (h == 0) h = 1e-4f;
        st->xs[j] = kept + h;
        h = st->xs[j] - kept;
        int r = brzero_function(st, nullptr);
        st->xs[j] = kept;
        for (int i = 0; i < nn; i++) st->R[i][j] = r < 0 ? st->fvold[i] / h : (st->fvec[i] - st->fvold[i]) / h;
    }
    memcpy(st->fvec, st->fvold, (size_t)nn * sizeof(float));
}

// A fresh Jacobian and its factorisation: 1, or 0 after "Singular
// Jacobian".
int brzero_restart(Brzero_state *st) {
    const int nn = st->n;
    brzero_jacobian(st);
    if (!brzero_qrdcmp(st)) {
        brzero_jacobian(st);
        for (int j = 0; j < nn; j++)
            if (fabsf(st->R[j][j]) < 1e-4f) st->R[j][j] = 3e-4f;
        if (!brzero_qrdcmp(st)) {
            model_arithmetic(st);
            v_error(5, "Singular Jacobian");
            own_arithmetic(st);
            return 0;
        }
    }
    for (int i = 0; i < nn; i++) {
        memset(st->QT[i], 0, (size_t)nn * sizeof(float));
        st->QT[i][i] = 1.0f;
    }
    for (int k = 0; k < nn - 1; k++) {
        if (st->c[k] == 0) continue;
        for (int j = 0; j < nn; j++) {
            float sum = 0;
            for (int i = k; i < nn; i++) sum += st->R[i][k] * st->QT[i][j];
            sum /= st->c[k];
            for (int i = k; i < nn; i++) st->QT[i][j] -= sum * st->R[i][k];
        }
    }
    for (int i = 0; i < nn; i++) {
        st->R[i][i] = st->d[i];
        for (int j = 0; j < i; j++) st->R[i][j] = 0;
    }
    return 1;
}

// The factors of R + t s^T.
void qr_update(Brzero_state *st, float *t, const float *s) {
    const int nn = st->n;
    int k = nn - 1;
    while (k >= 0 && t[k] == 0) k--;
    if (k < 0) k = 0;
    for (int i = k - 1; i >= 0; i--) {
        brzero_rotate(st, i, t[i], -t[i + 1]);
        if (t[i] == 0)
            t[i] = fabsf(t[i + 1]);
        else if (fabsf(t[i]) > fabsf(t[i + 1]))
            t[i] = fabsf(t[i]) * (float)sqrt(1.0 + (double)(t[i + 1] / t[i]) * (t[i + 1] / t[i]));
        else
            t[i] = fabsf(t[i + 1]) * (float)sqrt(1.0 + (double)(t[i] / t[i + 1]) * (t[i] / t[i + 1]));
    }
    for (int j = 0; j < nn; j++) st->R[0][j] += t[0] * s[j];
    for (int i = 0; i < k; i++) brzero_rotate(st, i, st->R[i][i], -st->R[i + 1][i]);
}


// The backtracking line search from xold along p: 0 accepted, 1 the step
// became too small, -1 failed.
int line_search(Brzero_state *st, float fold, float stpmax, float *f) {
    const int nn = st->n;
    double sum = 0;
    for (int i = 0; i < nn; i++) sum += (double)st->p[i] * st->p[i];
    float norm = (float)sqrt(sum);
    if (norm > stpmax)
        for (int i = 0; i < nn; i++) st->p[i] *= stpmax / norm;
    float slope = 0;
    for (int i = 0; i < nn; i++) slope += st->g[i] * st->p[i];
    float test = 0;
    for (int i = 0; i < nn; i++) {
        float temp = fabsf(st->p[i]) / (fabsf(st->xold[i]) > 1.0f ? fabsf(st->xold[i]) : 1.0f);
        if (temp > test) test = temp;
    }
    // A zero direction has no step to try: too small at once.
    const float lambda_min = test > 0 ? 1e-7f / test : FLT_MAX;
    float lambda = 1.0f, lambda2 = 0, f2 = 0;
    for (;;) {
        for (int i = 0; i < nn; i++) st->xs[i] = st->xold[i] + lambda * st->p[i];
        if (brzero_function(st, f) == 0) return -1;
        while (value_is_na(*f)) {
            if (0.1f * lambda < lambda_min) {
                lambda2 = lambda;
                f2 = NA;
                lambda = 0.1f * lambda;
                break;
            }
            for (int i = 0; i < nn; i++) st->xs[i] = st->xold[i] + 0.1f * lambda * st->p[i];
            if (brzero_function(st, f) == 0) return -1;
            lambda2 = lambda;
            f2 = NA;
            lambda = 0.1f * lambda;
        }
        if (lambda < lambda_min) return 1;
        if (*f <= fold + 1e-4f * lambda * slope) return 0;
        float lt;
        if (lambda == 1.0f) {
            float den = 2.0f * (*f - fold - slope);
            lt = den != 0 ? -slope / den : 0.0f;
        } else if (!(f2 > -1e10f && f2 < 1e10f)) {
            lt = 0;
        } else {
            float rhs1 = *f - fold - lambda * slope;
            float rhs2 = f2 - fold - lambda2 * slope;
            float a = (rhs1 / (lambda * lambda) - rhs2 / (lambda2 * lambda2)) / (lambda - lambda2);
            float b = (-lambda2 * rhs1 / (lambda * lambda) + lambda * rhs2 / (lambda2 * lambda2)) / (lambda - lambda2);
            if (fabsf(a) > 1e6f || fabsf(b) > 1e6f) {
                lt = 0;
            } else if (a == 0) {
                lt = b != 0 ? -slope / (2.0f * b) : 0.0f;
            } else {
                float disc = b * b - 3.0f * a * slope;
                if (disc < 0) return -1;
                lt = (-b + (float)sqrt((double)disc)) / (3.0f * a);
            }
            if (lt > 0.5f * lambda) lt = 0.5f * lambda;
        }
        lambda2 = lambda;
        f2 = *f;
        lambda = lt > 0.1f * lambda ? lt : 0.1f * lambda;
    }
}

// The iteration from the first objective value f; true on convergence.
bool iterate(Brzero_state *st, float f, int maxits) {
    const int nn = st->n;
    int restart = 2, L = 0, passes = 0;
    float fold = f;
    for (;;) {
        float norm = 0;
        for (int i = 0; i < nn; i++) norm += st->xs[i] * st->xs[i];
        norm = (float)sqrt((double)norm);
        const float stpmax = 100.0f * (norm > (float)nn ? norm : (float)nn);
        if (L == 0) {
            float most = 0;
            for (int i = 0; i < nn; i++)
                if (fabsf(st->fvec[i]) > most) most = fabsf(st->fvec[i]);
            if (most < st->tol) return true;
        } else {
            memcpy(st->xs, st->xold, (size_t)nn * sizeof(float));
            memcpy(st->fvec, st->fvold, (size_t)nn * sizeof(float));
            f = fold;
            if (restart != 0) return false;
            restart = 2;
        }
        if (passes >= maxits) return false;
        bool fresh = restart == 2;
        if (!fresh) {
            // Convergence on a gradient of nothing: start afresh instead.
            float test = 0, den = f > 0.5f * nn ? f : 0.5f * nn;
            for (int i = 0; i < nn; i++) {
                float temp = fabsf(st->g[i]) * (fabsf(st->xs[i]) > 1.0f ? fabsf(st->xs[i]) : 1.0f) / den;
                if (temp > test) test = temp;
            }
            if (test < 1e-6f) {
                fresh = true;
            } else {
                // Broyden update of the factors.
                float *s = st->s, *t = st->t, *w = st->w;
                for (int i = 0; i < nn; i++) s[i] = st->xs[i] - st->xold[i];
                for (int i = 0; i < nn; i++) {
                    float sum = 0;
                    for (int j = i; j < nn; j++) sum += st->R[i][j] * s[j];
                    t[i] = sum;
                }
                bool skip = true;
                for (int i = 0; i < nn; i++) {
                    float sum = 0;
                    for (int j = 0; j < nn; j++) sum += st->QT[j][i] * t[j];
                    w[i] = st->fvec[i] - st->fvold[i] - sum;
                    if (fabsf(w[i]) < 1e-4f * (fabsf(st->fvec[i]) + fabsf(st->fvold[i]))) w[i] = 0;
                    if (w[i] != 0) skip = false;
                }
                if (!skip) {
                    for (int i = 0; i < nn; i++) {
                        float sum = 0;
                        for (int j = 0; j < nn; j++) sum += st->QT[i][j] * w[j];
                        t[i] = sum;
                    }
                    float den2 = 0;
                    for (int i = 0; i < nn; i++) den2 += s[i] * s[i];
                    if (den2 != 0) {
                        for (int i = 0; i < nn; i++) s[i] /= den2;
                        qr_update(st, t, s);
                        for (int i = 0; i < nn; i++) {
                            if (st->R[i][i] == 0) fresh = true;
                            st->d[i] = st->R[i][i];
                        }
                    }
                }
                if (!fresh) restart = 0;
            }
        }
        if (fresh) {
            if (!brzero_restart(st)) return false;
            restart = 1;
        }
        // The Newton direction through the factors, and the gradient.
        float *u = st->t;
        for (int i = 0; i < nn; i++) {
            float sum = 0;
            for (int j = 0; j < nn; j++) sum += st->QT[i][j] * st->fvec[j];
            u[i] = sum;
        }
        for (int i = 0; i < nn; i++) {
            float sum = 0;
            for (int j = 0; j <= i; j++) sum += st->R[j][i] * u[j];
            st->g[i] = sum;
        }
        memcpy(st->xold, st->xs, (size_t)nn * sizeof(float));
        memcpy(st->fvold, st->fvec, (size_t)nn * sizeof(float));
        fold = f;
        for (int i = 0; i < nn; i++) st->p[i] = -u[i];
        st->p[nn - 1] /= st->d[nn - 1];
        for (int i = nn - 2; i >= 0; i--) {
            float sum = 0;
            for (int j = i + 1; j < nn; j++) sum += st->R[i][j] * st->p[j];
            st->p[i] = (st->p[i] - sum) / st->d[i];
        }
        L = line_search(st, fold, stpmax, &f);
        passes++;
    }
}

// The failure exit: message 1217, and the loop's variables are left at the
// current point.
void failure_exit(Brzero_state *st) {
    model_arithmetic(st);
    SS.dest = st->dest;  // the loop moved it: the message names this call's element
    v_error(5, fsid2str(BI_MSG_ZERO_FAILED), bi_element_name(), bi_time());
    own_arithmetic(st);
    brzero_function(st, nullptr);
}

}  // namespace

double _FIND_ZERO(void *a0_v, void *a1_v, void *a2_v, void *a3_v, void *a4_v, double a5, double a6, double a7,
                  double a8, double a9) {
    const Vecarg_record *a0 = (const Vecarg_record *)a0_v, *a1 = (const Vecarg_record *)a1_v,
                        *a2 = (const Vecarg_record *)a2_v, *a3 = (const Vecarg_record *)a3_v,
                        *a4 = (const Vecarg_record *)a4_v;
    float *const dest = SS.dest;
    const int n = bi_trunc_int(a5 + 0.5);
    // a0 is read at its first element whatever n is.
    if (!validate_vector_arg(a0, 0, n > 1 ? n : 1)) return NA_D;
    for (const Vecarg_record *v : {a1, a2, a3, a4})
        if (!validate_vector_arg(v, 0, n)) return NA_D;
    const int maxits = bi_trunc_int(a8 + 0.5);
    const bool reset = bi_trunc_int(a9 + 0.5) == 1;
    int64_t m;
    int first;  // the first solved element
    if (a6 >= 0) {
        m = bi_trunc_int(a6 + 0.5);
        first = 0;
    } else {
        m = bi_trunc_int(0.5 - a6);
        first = m >= 0 && m < n ? (int)m : (n > 0 ? n : 0);
    }
    if (m < 0) m = (int64_t)n + 1;  // a count the conversion refused: nothing to solve
    const int64_t nn = (int64_t)n - m;
    float *x0 = vec_start(a0);
    const float *starts = vec_start(a4);
    // Starting values.
    const int fixed_lo = a6 >= 0 ? (int)(m < n ? n - m : 0) : 0;
    const int fixed_hi = a6 >= 0 ? n : first;
    if (reset || GV.time == GV.initial_time) {
        for (int i = 0; i < n; i++) x0[i] = starts[i];
    } else if (x0[0] == NA) {
        for (int i = 0; i < n; i++)
            if (x0[i] == NA) x0[i] = starts[i];
    } else {
        for (int i = fixed_lo; i < fixed_hi; i++) x0[i] = starts[i];
    }
    if (nn <= 0) {
        v_error(5, fsid2str(BI_MSG_ZERO_NONE), (int)nn, bi_element_name(), bi_time());
        return x0[0];
    }
    // Nesting: a new run starts over; each level has its own record.
    if (GV.run_pool != g_pool_seen) {
        g_pool_seen = GV.run_pool;
        g_depth = 0;
    }
    const int depth = g_depth;
    if (depth >= MAX_DEPTH) {
        v_error(5, fsid2str(BI_MSG_ZERO_FAILED), bi_element_name(), bi_time());
        return x0[0];
    }
    uintptr_t **loop = SS.curloop_list;
    const unsigned csr = _mm_getcsr();
    g_depth = depth + 1;
    try {
        SS.curloop_list = loop;
        kestro_execute_curloop();
        g_depth = depth + 1;
        Brzero_state *st = state_for(depth, (int)nn);
        st->n = (int32_t)nn;
        st->loop = loop;
        st->dest = dest;
        st->depth = depth;
        st->csr = csr;
        st->tol = (float)a7;
        st->x = x0 + first;
        st->scale = vec_start(a1) + first;
        st->err = vec_start(a2) + first;
        st->weight = vec_start(a3) + first;
        own_arithmetic(st);
        for (int i = 0; i < nn; i++) st->xs[i] = st->x[i] * st->scale[i];
        float f = 0;
        int r = brzero_function(st, &f);
        if (r < 0) {
            _mm_setcsr(csr);
            g_depth = depth;
            v_error(5, "%s", fsid2str(BI_MSG_ZERO_FAULT));
            bi_stop_run();
            return NA_D;
        }
        if (r == 0 || !iterate(st, f, maxits)) failure_exit(st);
    } catch (...) {
        _mm_setcsr(csr);
        g_depth = depth;
        throw;
    }
    _mm_setcsr(csr);
    g_depth = depth;
    SS.curloop_list = loop;
    return x0[0];
}
