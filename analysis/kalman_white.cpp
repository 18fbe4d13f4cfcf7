// The whiteness test of the Kalman filter's whitened residuals: after each
// update the products of the residuals with their earlier values (up to
// L - 1 updates back) are summed; after the run the means are normalised
// to standard deviations from what white residuals give, and reported.
#include <math.h>
#include <stdio.h>

#include <string>

#include "analysis/kalman.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

bool present(int i) { return __builtin_bit_cast(uint32_t, KAL.observations[i]) != NA_BITS; }

// One matrix of the report: a heading, then a line per row.
std::string matrix_text(const char *heading, int lag, Kal_matrix a, int m, const char *format) {
    char cell[64];
    snprintf(cell, sizeof cell, heading, lag);
    std::string text = cell;
    for (int i = 0; i < m; i++) {
        text += "\n";
        for (int j = 0; j < m; j++) {
            snprintf(cell, sizeof cell, format, (double)a[i][j]);
            text += cell;
        }
    }
    return text;
}

}  // namespace

void _cmpwht() {
    const int m = KAL.n_obs, L = KAL.lag_count;
    if (!KAL.wht_corr || L < 1) return;
    Kal_matrix h = KAL.resid_hist;
    for (int i = 0; i < m; i++) {
        if (!present(i)) continue;
        const float r = h[0][i];
        for (int j = 0; j < m; j++)
            for (int l = 0; l < L; l++) {
                if (l == 0 ? !present(j) : !KAL.wht_lag_ok[l][j]) continue;
                KAL.wht_corr[l][i][j] += h[l][j] * r;
                KAL.wht_count[l][i][j] += 1;
            }
    }
    // A missing observation's residual is an old one: it enters no sum.
    for (int i = 0; i < m; i++) {
        if (!present(i)) continue;
        const float r = h[0][i];
        if (KAL.wht_seen[i]) {
            KAL.wht_sumsq[i] += (double)r * r;
            if (L > 1) KAL.wht_sumdiff[i] += (double)(r - h[1][i]) * (r - h[1][i]);
        }
        KAL.wht_seen[i] = 1;
        for (int l = L - 1; l >= 1; l--) h[l][i] = h[l - 1][i];
        if (L > 1 && !KAL.wht_lag_ok[L - 1][i]) {
            for (int l = L - 1; l >= 2; l--) KAL.wht_lag_ok[l][i] = KAL.wht_lag_ok[l - 1][i];
            KAL.wht_lag_ok[1][i] = 1;
        }
    }
}

void _whtout() {
    const int m = KAL.n_obs, L = KAL.lag_count;
    if (!KAL.wht_corr || L < 1 || m < 1) return;
    for (int l = 0; l < L; l++)
        for (int i = 0; i < m; i++)
            for (int j = 0; j < m; j++)
                if (KAL.wht_count[l][i][j] != 0) KAL.wht_corr[l][i][j] /= KAL.wht_count[l][i][j];
    v_error(5, "%s", fsid2str(MSG_KAL_WHITE_CORR));
    for (int l = 0; l < L; l++) v_error(5, "%s", matrix_text("R[%d] :", l, KAL.wht_corr[l], m, "%6.1f   ").c_str());
    int above = 0;
    double largest = -17;
    for (int l = 0; l < L; l++)
        for (int i = 0; i < m; i++)
            for (int j = 0; j < m; j++) {
                const double c = KAL.wht_count[l][i][j], s = sqrt(c), C = KAL.wht_corr[l][i][j];
                double p;
                if (l == 0)
                    p = i != j ? s * C : (C - 1) * sqrt(c / 2);
                else if (c == 0)
                    continue;
                else
                    p = C * (l + c) / s;
                KAL.wht_corr[l][i][j] = (float)p;
                if (fabs(p) > KAL.nsdw) above++;
                if (fabs(p) > largest) largest = fabs(p);
            }
    const double entries = (double)L * m * m;
    v_error(5, fsid2str(MSG_KAL_WHITE_FRACTION), KAL.nsdw, (entries - above) / entries);
    v_error(5, fsid2str(MSG_KAL_WHITE_LARGEST), largest);
    std::string ratios;
    for (int i = 0; i < m; i++) {
        KAL.wht_sumdiff[i] = KAL.wht_sumsq[i] != 0 ? KAL.wht_sumdiff[i] / KAL.wht_sumsq[i] : 0;
        char cell[32];
        snprintf(cell, sizeof cell, "%10.2f   ", KAL.wht_sumdiff[i]);
        ratios += cell;
    }
    v_error(5, "%s\n%s", fsid2str(MSG_KAL_WHITE_RATIOS), ratios.c_str());
    v_error(0, "%s", "Normalized whiteness test matrices P(J) :");
    v_error(0, "%s", "(No. of Std. Dev. from expected values)");
    for (int l = 0; l < L; l++) v_error(0, "%s", matrix_text("P(%d) :", l, KAL.wht_corr[l], m, "%6.1f ").c_str());
}

void kalman_run_end() {
    // The report is part of the trace the settings asked for.
    if (KAL.out_file && KAL.step_count > 0) _whtout();
    kalman_close();
}
