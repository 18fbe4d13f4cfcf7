// The Kalman filter's dense matrix kernels: symmetric products, the
// Cholesky factorisation, the inverse from the factor, and the report of a
// failed step.
#include <math.h>

#include "analysis/kalman.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {
// Entry (i, j) of a symmetric matrix kept as its lower triangle.
inline float kal_sym(Kal_matrix s, int i, int j) { return i >= j ? s[i][j] : s[j][i]; }
}  // namespace

// Visits each stored entry of S once: an off-diagonal s[k][l] stands for two entries, hence the
// paired products. With a row (1, 2) and S rows (3), (1, 4) the sum is 3 + 16 + 4 = 23. r must not
// share storage with a or s, which are still read after r is written.
void mmgsgt(Kal_matrix a, Kal_matrix s, Kal_matrix r, int n, int m) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) {
            double sum = 0;
            for (int k = 0; k < m; k++) {
                sum += (double)(a[i][k] * s[k][k] * a[j][k]);
                for (int l = 0; l < k; l++) sum += (double)((a[i][k] * a[j][l] + a[j][k] * a[i][l]) * s[k][l]);
            }
            r[i][j] = (float)sum;
        }
}

void mmgtsg(Kal_matrix a, Kal_matrix s, Kal_matrix r, int m, int n) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) {
            double sum = 0;
            for (int k = 0; k < m; k++) {
                sum += (double)(a[k][i] * s[k][k] * a[k][j]);
                for (int l = 0; l < k; l++) sum += (double)((a[k][i] * a[l][j] + a[k][j] * a[l][i]) * s[k][l]);
            }
            r[i][j] = (float)sum;
        }
}

// The result is a full n by m matrix; kal_sym mirrors the entries of S above the diagonal.
void mmsgt(Kal_matrix a, Kal_matrix s, Kal_matrix r, int m, int n) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) {
            double sum = 0;
            for (int k = 0; k < n; k++) sum += (double)kal_sym(s, i, k) * (double)a[j][k];
            r[i][j] = (float)sum;
        }
}

void mmgs(Kal_matrix a, Kal_matrix s, Kal_matrix r, int n, int m) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) {
            double sum = 0;
            for (int k = 0; k < m; k++) sum += (double)a[i][k] * (double)kal_sym(s, k, j);
            r[i][j] = (float)sum;
        }
}

// Works row by row and reads a[i][j] before writing l[i][j], which is why l may be a. Rows (4),
// (2, 5) give (2), (1, 2). On 'S' the rows done so far are already overwritten.
char mfs(Kal_matrix a, Kal_matrix l, int n) {
    char result = 'O';
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) {
            double s = a[i][j];
            for (int k = 0; k < j; k++) s -= (double)l[i][k] * (double)l[j][k];
            if (j < i) {
                l[i][j] = (float)s / l[j][j];
            } else {
                if (s <= 0) return 'S';
                // The pivot has lost almost all of its digits against the original diagonal; the
                // factor is still completed.
                if (fabs((double)a[i][i]) * 1e-14 >= s) result = 'W';
                l[i][i] = (float)sqrt(s);
            }
        }
    return result;
}

// First inverts the factor in place. Going left to right, row i still holds the factor's entries
// from column j on when column j is computed. Rows (2), (1, 2) become (0.5), (-0.25, 0.5).
char _mis(Kal_matrix l, int n, Kal_matrix copy) {
    for (int i = 0; i < n; i++) {
        const double d = l[i][i];
        if (d == 0) return 'S';
        for (int j = 0; j < i; j++) {
            double s = 0;
            for (int k = j; k < i; k++) s += (double)l[i][k] * (double)l[k][j];
            l[i][j] = (float)(-(1.0 / d) * s);
        }
        l[i][i] = (float)(1.0 / d);
    }
    // The copy must be taken here, before the product below overwrites the inverse factor.
    if (copy)
        for (int i = 0; i < n; i++)
            for (int j = 0; j <= i; j++) copy[i][j] = l[i][j];
    // Multiplies the transposed inverse factor by itself. Row i needs only rows i and below, so
    // the result can replace them from the top: the example gives (0.3125), (-0.125, 0.25).
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) {
            double s = 0;
            for (int k = i; k < n; k++) s += (double)l[k][i] * (double)l[k][j];
            l[i][j] = (float)s;
        }
    return 'O';
}

// Reads the step name and update count from KAL, so fail_step must be set before the call.
void _errout(char code) {
    if (EV.quiet_level > 1) return;
    if (code == 'W') {
        v_error(3, "%s", fsid2str(MSG_KAL_NEAR_SINGULAR));
        v_error(3, fsid2str(MSG_KAL_FAILED_STEP), KAL.fail_step, KAL.step_count);
    } else {
        v_error(5, "%s", fsid2str(MSG_KAL_FAILED));
        v_error(1, fsid2str(MSG_KAL_FAILED_STEP), KAL.fail_step, KAL.step_count);
    }
}
