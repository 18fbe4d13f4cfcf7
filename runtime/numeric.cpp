// Numeric routines: autocorrelation, the amplitude spectrum by a radix-2
// fast Fourier transform, and binary search of word pairs by their second
// word.
#include "runtime/numeric.h"

#include <fenv.h>
#include <math.h>
#include <stddef.h>

#include <limits>

#include "runtime/errors.h"
#include "runtime/pools.h"

namespace {

// Scratch room for k floats (at least one); an impossible size is the
// scratch pool's fatal failure.
float *scratch_floats(size_t k) {
    if (k == 0) k = 1;
    if (k > (UINT32_MAX - 16) / sizeof(float)) v_error(9, "%s", fsid2str(205));
    return (float *)_scr_alloc((uint32_t)(k * sizeof(float)));
}

// Runs a computation with every floating-point exception masked and leaves
// the caller's control word and flags as they were, so that odd input (a
// flat series, infinities) gives non-finite results and never a trap.
class Fp_quiet {
public:
    Fp_quiet() { feholdexcept(&env_); }
    ~Fp_quiet() { fesetenv(&env_); }
    Fp_quiet(const Fp_quiet &) = delete;
    Fp_quiet &operator=(const Fp_quiet &) = delete;
private:
    fenv_t env_;
};

}  // namespace

float *_autocorr(const float *x, int *count, float span, float step) {
    Fp_quiet quiet;
    int n = *count > 0 ? *count : 0;

    // Lags 0 .. int(span / step + 0.5); a span that is not a number or
    // below half a step gives lag 0 only.
    double q = (double)span / step + 0.5;
    int lags = 1;
    if (q >= n) lags = n > 0 ? n : 1;
    else if (q >= 1) lags = (int)q + 1;
    int m = n > lags ? lags : n;
    *count = m;

    float *r = scratch_floats((size_t)m);
    if (m == 0) return r;

    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; i++) {
        sum += x[i];
        sum2 += (double)x[i] * x[i];
    }
    double mean = sum / n;
    double var = sum2 / n - mean * mean;

    int flat = 1;
    for (int i = 1; i < n && flat; i++) flat = x[i] == x[0];

    r[0] = 1;
    for (int k = 1; k < m; k++) {
        if (flat) {
            r[k] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        double s = 0;
        for (int i = k; i < n; i++) s += (x[i] - mean) * (x[i - k] - mean);
        r[k] = (float)(s / (n - k) / var);
    }
    return r;
}

float *_four1(float *x, int *count, int remove_mean) {
    Fp_quiet quiet;
    int n = *count > 0 ? *count : 0;
    // Longer series than 2^28 points would not fit a scratch piece.
    if (n > (1 << 28)) v_error(9, "%s", fsid2str(205));

    if (remove_mean && n > 0) {
        double sum = 0;
        for (int i = 0; i < n; i++) sum += x[i];
        float mean = (float)(sum / n);
        for (int i = 0; i < n; i++) x[i] -= mean;
    }

    size_t nn = 2;
    while (nn < (size_t)n) nn *= 2;
    *count = (int)nn;

    // Interleaved complex values: data[2i] real, data[2i + 1] imaginary.
    float *data = scratch_floats(2 * nn);
    for (int i = 0; i < n; i++) data[2 * (size_t)i] = x[i];
    for (size_t i = (size_t)n; i < nn; i++) data[2 * i] = 0;
    for (size_t i = 0; i < nn; i++) data[2 * i + 1] = 0;

    // Bit-reversed order.
    size_t total = 2 * nn;
    size_t j = 0;
    for (size_t i = 0; i < total; i += 2) {
        if (j > i) {
            float t = data[j];
            data[j] = data[i];
            data[i] = t;
            t = data[j + 1];
            data[j + 1] = data[i + 1];
            data[i + 1] = t;
        }
        size_t m = nn;
        while (m >= 2 && j >= m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }

    // Butterflies of lengths 2, 4, ..., N; twiddle factors by the
    // trigonometric recurrence, positive exponent.
    for (size_t mmax = 2; mmax < total; mmax *= 2) {
        size_t istep = 2 * mmax;
        double theta = 6.28318530717959 / (double)mmax;
        double wtemp = sin(0.5 * theta);
        double wpr = -2.0 * wtemp * wtemp;
        double wpi = sin(theta);
        double wr = 1.0, wi = 0.0;
        for (size_t m = 0; m < mmax; m += 2) {
            for (size_t i = m; i < total; i += istep) {
                size_t k = i + mmax;
                float tempr = (float)(wr * data[k] - wi * data[k + 1]);
                float tempi = (float)(wr * data[k + 1] + wi * data[k]);
                data[k] = data[i] - tempr;
                data[k + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            wtemp = wr;
            wr = wtemp * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
    }

    // Magnitudes over the first N floats (entry i is read before slot i is
    // written, and 2i >= i).
    for (size_t i = 0; i < nn; i++) {
        double re = data[2 * i], im = data[2 * i + 1];
        data[i] = (float)sqrt(re * re + im * im);
    }
    return data;
}

int find_posoff_index(const uint32_t *pairs, int n, uint32_t key) {
    if (!pairs || n <= 0) return -1;
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        uint32_t v = pairs[2 * (size_t)mid + 1];
        if (v == key) return mid;
        if (v < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}
