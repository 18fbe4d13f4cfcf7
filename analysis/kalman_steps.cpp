// The Kalman filter's steps during a run: the start (P, Q, R, the state),
// the covariance prediction of every step, and the update at every data
// time (residuals, innovation covariance, gain, corrected levels, whitened
// residuals and likelihood, covariance update in information form). A
// failed numerical step is reported and skips the rest of that update.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "analysis/kalman.h"
#include "analysis/payoff.h"
#include "engine/interp.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {


// Carries the filter through a run. kalman_run_start seeds P, Q, R and the flags; kalman_predict
// then turns cov into cov_pred, and at a data time kalman_observe_start must clear the
// observations before they are filled and kalman_update corrects the levels. Within an update
// cmpress forms residuals, cmpkal the gain and new state, whiten the likelihood terms, and
// covariance_update the new cov. All steps share KAL, whose matrices are often inverted in place,
// so their order decides what a matrix holds.
void set_fail(const char *step, char code) {
    strncpy(KAL.fail_step, step, sizeof KAL.fail_step - 1);
    KAL.fail_step[sizeof KAL.fail_step - 1] = 0;
    _errout(code);
}

void copy_lower(Kal_matrix from, Kal_matrix to, int n) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) to[i][j] = from[i][j];
}

// R inverse and H' R^-1 H; 'O' or the failing kernel's code.
char uphrh() {
    const int n = KAL.n_states, m = KAL.n_obs;
    // The stale flags are cleared only when all observations are present. After an update with
    // blanked rows they stay set, so the next one recomputes from the restored H and R.
    if (!KAL.obs_reduced && (KAL.idht || KAL.cnht)) KAL.hrh_stale = 0;
    if (KAL.rtil_stale) {
        if (!KAL.obs_reduced && KAL.cnrt) KAL.rtil_stale = 0;
        // A diagonal R is inverted entry by entry, so each variance must be nonzero: 4 becomes
        // 0.25.
        if (KAL.dirt) {
            for (int i = 0; i < m; i++) {
                for (int j = 0; j < i; j++) KAL.obs_noise_inv[i][j] = 0;
                KAL.obs_noise_inv[i][i] = 1.0f / KAL.obs_noise[i][i];
            }
        } else {
            char c = mfs(KAL.obs_noise, KAL.obs_noise_inv, m);
            if (c == 'S') return set_fail("RTIL", c), c;
            c = _mis(KAL.obs_noise_inv, m, nullptr);
            if (c != 'O') return set_fail("RTILI", c), c;
        }
    }
    // With H the identity, H' R^-1 H is R^-1 itself. The sizes agree because _setup_kalman refuses
    // IDHT when the numbers of states and observations differ.
    if (KAL.idht && !KAL.obs_reduced) {
        copy_lower(KAL.obs_noise_inv, KAL.hrh, m);
        return 'O';
    }
    if (KAL.idrt) return 'O';
    mmgtsg(KAL.obs_matrix, KAL.obs_noise_inv, KAL.hrh, m, n);
    return 'O';
}

// Blanks the rows of missing observations; the residuals.
void cmpress() {
    const int n = KAL.n_states, m = KAL.n_obs;
    for (int i = 0; i < m; i++) {
        if (value_is_na(KAL.observations[i])) {
            // The copies are taken once, at the first missing observation and before anything is
            // blanked; a second copy would save rows already changed.
            if (!KAL.obs_reduced) {
                KAL.obs_reduced = KAL.hrh_stale = KAL.rtil_stale = 1;
                for (int r = 0; r < m; r++) memcpy(KAL.obs_matrix_saved[r], KAL.obs_matrix[r], (size_t)n * 4);
                copy_lower(KAL.obs_noise, KAL.obs_noise_saved, m);
            }
            // A zero row in H and a unit row in R cut the observation out: it adds nothing to H'
            // R^-1 H, and in a propagating filter its entry of S is just 1, which adds log 1 = 0
            // to the determinant term.
            memset(KAL.obs_matrix[i], 0, (size_t)n * 4);
            KAL.obs_noise[i][i] = 1.0f;
            if (!KAL.dirt) {
                for (int j = 0; j < i; j++) KAL.obs_noise[i][j] = 0;
                for (int j = i + 1; j < m; j++) KAL.obs_noise[j][i] = 0;
            }
            KAL.resid[i] = NA;
        } else {
            KAL.resid[i] = KAL.observations[i] - KAL.predicted_obs[i];
            // Holds the raw residual only for now; whiten replaces it with the normalised one.
            KAL.resid_hist[0][i] = KAL.resid[i];
        }
    }
}

// The corrected state: the predicted one plus the gain times the residuals.
void statest() {
    const int n = KAL.n_states, m = KAL.n_obs;
    for (int i = 0; i < n; i++) {
        double s = KAL.state_pred[i];
        // Missing residuals are skipped, because one NA in the sum would spoil every state.
        for (int j = 0; j < m; j++)
            if (!value_is_na(KAL.resid[j])) s += (double)(KAL.gain[i][j] * KAL.resid[j]);
        KAL.state[i] = (float)s;
        // model_state points into the model's values, so this line is what moves the levels.
        KAL.model_state[i] = KAL.state[i];
    }
}

// The residuals' covariance so far (a filter without propagation): the
// mean of r r' over the updates, with this one; a variance still 0 (no
// residual yet) takes the observation's own R.
void estimate_obs_noise() {
    const int m = KAL.n_obs;
    KAL.est_count++;
    for (int i = 0; i < m; i++)
        for (int j = 0; j <= i; j++) {
            if (!value_is_na(KAL.resid[i]) && !value_is_na(KAL.resid[j])) KAL.obs_noise_sum[i][j] += KAL.resid[i] * KAL.resid[j];
            KAL.obs_noise_est[i][j] = KAL.obs_noise_sum[i][j] / (float)KAL.est_count;
        }
    // Without this substitute a zero variance would be divided by in the DIRE branch of cmpkal, or
    // make the factorisation return 'S'.
    for (int i = 0; i < m; i++)
        if (KAL.obs_noise_est[i][i] <= 0) KAL.obs_noise_est[i][i] = KAL.obs_noise[i][i];
}

// The innovation covariance S (in innov_cov) factored and inverted in place,
// its inverse factor in innov_cov_inv; false after a failure ("COVZP").
bool factor_innovation() {
    const int m = KAL.n_obs;
    char c = mfs(KAL.innov_cov, KAL.innov_cov, m);
    if (c == 'S') return set_fail("COVZP", c), false;
    if (c == 'W') set_fail("COVZP", c);
    // The determinant of S is the squared product of the factor's diagonal: 2 and 3 give log 36.
    // It has to be taken before _mis overwrites the factor.
    if (!KAL.leas) {
        double prod = 1;
        for (int i = 0; i < m; i++) prod *= KAL.innov_cov[i][i];
        KAL.log_det = (float)log(prod * prod);
    }
    // From here on innov_cov holds the inverse of S, for the gain, and innov_cov_inv the inverse
    // of its factor, for whiten.
    c = _mis(KAL.innov_cov, m, KAL.innov_cov_inv);
    if (c != 'O') return set_fail("COVZP", c), false;
    return true;
}

// The least-squares gain (H' R^-1 H)^-1 H' R^-1, kept while H and R have
// not changed; false when the state is the data itself (an identity H
// with every observation present: the levels stay).
bool least_squares_gain() {
    const int n = KAL.n_states, m = KAL.n_obs;
    if (KAL.idht && !KAL.obs_reduced) {
        // The false return makes cmpkal skip statest, so only KAL.state takes the data.
        for (int i = 0; i < n && i < m; i++) KAL.state[i] = KAL.observations[i];
        return false;
    }
    if (!KAL.rtil_stale && !KAL.hrh_stale) return true;
    if (KAL.idrt)
        mmgtsg(KAL.obs_matrix, KAL.obs_noise, KAL.hrh, m, n);
    else if (uphrh() != 'O')
        return true;  // reported as "RTIL": the previous gain stays
    // The factor goes to its own matrix because covariance_update still needs hrh unfactored.
    char c = mfs(KAL.hrh, KAL.hrh_factor, n);
    // The failure is reported, yet true is returned, so cmpkal goes on to statest with the gain
    // already in KAL.
    if (c == 'S' || _mis(KAL.hrh_factor, n, nullptr) != 'O') return set_fail("HRHI", 'S'), true;
    if (KAL.idrt) {
        mmsgt(KAL.obs_matrix, KAL.hrh_factor, KAL.gain, m, n);
        return true;
    }
    mmsgt(KAL.obs_matrix, KAL.hrh_factor, KAL.pht, m, n);
    // Multiplying by the inverse of a diagonal R only divides column j by R[j][j].
    if (KAL.dirt) {
        for (int i = 0; i < n; i++)
            for (int j = 0; j < m; j++) KAL.gain[i][j] = KAL.pht[i][j] / KAL.obs_noise[j][j];
    } else {
        mmgs(KAL.pht, KAL.obs_noise_inv, KAL.gain, n, m);
    }
    return true;
}

// Innovation covariance, its factor and inverse, the gain and the state
// update; false when a step failed.
bool cmpkal() {
    const int n = KAL.n_states, m = KAL.n_obs;
    // kalman_update has already raised step_count. With the default limit of 1, the first update
    // computes the gain and the second and later ones reuse it, along with the last innovation
    // matrices and log_det.
    if (KAL.stea && KAL.step_count > KAL.step_limit) {
        // A steady-state filter keeps its gain.
        statest();
        return true;
    }
    // With an identity observation matrix (one observation per state).
    const bool identity_h = KAL.idht && !KAL.obs_reduced;
    if (!KAL.propagate) {
        // Least squares or a user's gain: S comes from the residuals, not
        // from P; with IDRE it is not formed at all.
        if (KAL.idre) {
            KAL.sqresid = 0;
            for (int i = 0; i < m; i++)
                if (!value_is_na(KAL.resid[i])) KAL.sqresid += (double)KAL.resid[i] * KAL.resid[i];
        } else if (KAL.re_pending) {
            // With CNRE the first estimate is kept for the rest of the run.
            if (KAL.cnre) KAL.re_pending = 0;
            estimate_obs_noise();
            // With a diagonal S no factorisation is needed: a variance of 4 leaves 0.25 in
            // innov_cov and 0.5 in innov_cov_inv, the same contents that factor_innovation leaves.
            if (KAL.dire) {
                double prod = 1;
                for (int i = 0; i < m; i++) {
                    for (int j = 0; j < i; j++) KAL.innov_cov[i][j] = KAL.innov_cov_inv[i][j] = 0;
                    KAL.innov_cov[i][i] = 1.0f / KAL.obs_noise_est[i][i];
                    KAL.innov_cov_inv[i][i] = sqrtf(KAL.innov_cov[i][i]);
                    prod *= KAL.obs_noise_est[i][i];
                }
                KAL.log_det = KAL.leas ? 1.0 : (double)(float)log(prod);
            } else {
                copy_lower(KAL.obs_noise_est, KAL.innov_cov, m);
                if (!factor_innovation()) return false;
            }
        }
    } else {
        // Forms S = H Pp H' + R; with an identity H the first term is Pp itself.
        if (identity_h)
            copy_lower(KAL.cov_pred, KAL.innov_cov, n);
        else
            mmgsgt(KAL.obs_matrix, KAL.cov_pred, KAL.innov_cov, m, n);
        for (int i = 0; i < m; i++)
            for (int j = 0; j <= i; j++)
                if (i == j || !KAL.dirt) KAL.innov_cov[i][j] += KAL.obs_noise[i][j];
        // Must come before the gain, which multiplies by the inverse that this call leaves in
        // innov_cov.
        if (!factor_innovation()) return false;
    }
    if (KAL.user) {
        // A user's gain: K as it stands.
    } else if (KAL.leas) {
        if (!least_squares_gain()) return true;
    } else {
        // Pp H' is Pp itself here, but pht is a full matrix, so the missing upper triangle is
        // mirrored into it.
        if (identity_h) {
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++) KAL.pht[i][j] = i >= j ? KAL.cov_pred[i][j] : KAL.cov_pred[j][i];
        } else {
            mmsgt(KAL.obs_matrix, KAL.cov_pred, KAL.pht, m, n);
        }
        // The gain K = Pp H' S^-1.
        mmgs(KAL.pht, KAL.innov_cov, KAL.gain, n, m);
    }
    statest();
    return true;
}

void print_vector(const float *v, int n) {
    for (int i = 0; i < n; i++) fprintf(KAL.out_file, "%12.4g ", (double)v[i]);
    fprintf(KAL.out_file, "\n");
}
void print_lower(Kal_matrix a, int n) {
    for (int i = 0; i < n; i++) print_vector(a[i], i + 1);
}
// head is used as the format and must hold exactly one conversion for a double, which receives the
// time.
void print_scalar(const char *head, double v) {
    fprintf(KAL.out_file, head, (double)GV.time);
    fprintf(KAL.out_file, "%12.4g \n", v);
}

// A full matrix of the linearisation with its row and column numbers.
void trace_matrix(const char *head, Kal_matrix a, int rows, int cols) {
    FILE *f = KAL.out_file;
    // head must hold one %s conversion; the empty string fills the corner above the row numbers
    // with its field width.
    fprintf(f, head, "");
    for (int j = 0; j < cols; j++) fprintf(f, "%-12d ", j);
    fprintf(f, "\n");
    for (int i = 0; i < rows; i++) {
        fprintf(f, "%-12d ", i);
        for (int j = 0; j < cols; j++) fprintf(f, "%-12.4g ", (double)a[i][j]);
        fprintf(f, "\n");
    }
}

// A numbered heading of the trace (a text taken as it stands, then TIME)
// and a symmetric matrix.
void trace_heading(int number, Kal_matrix a, int n) {
    fprintf(KAL.out_file, "%s %g\n", fsid2str(number), (double)GV.time);
    print_lower(a, n);
}

// The block of the debug trace after a successful update.
void trace_update() {
    FILE *f = KAL.out_file;
    // Without an open trace the whole block is skipped, so callers need no test of their own.
    if (!f) return;
    const int n = KAL.n_states, m = KAL.n_obs;
    const double t = GV.time;
    fprintf(f, "\n\n****");
    fprintf(f, "Time = %g;  Sample = %i \n", t, KAL.step_count);
    fprintf(f, "predicted state xhatp:\n");
    print_vector(KAL.state_pred, n);
    fprintf(f, "updated state xhat:\n");
    print_vector(KAL.state, n);
    fprintf(f, "data z:\n");
    print_vector(KAL.observations, m);
    fprintf(f, "predicted data zhatp:\n");
    print_vector(KAL.predicted_obs, m);
    fprintf(f, "residuals:\n");
    print_vector(KAL.resid, m);
    fprintf(f, "normalized residuals, time= %g  :\n", t);
    // whiten has run by now, so lag 0 of the history holds the normalised residuals.
    print_vector(KAL.resid_hist[0], m);
    fprintf(f, "hrh - the measurement contribution\n");
    print_lower(KAL.hrh, n);
    fprintf(f, "inverted covxp - (Time = %g)\n", t);
    // covariance_update has inverted cov_pred in place by this point, as the heading says.
    print_lower(KAL.cov_pred, n);
    fprintf(f, "updated state covariance - (Time = %g)\n", t);
    print_lower(KAL.cov, n);
    fprintf(f, "covzp - (Time = %g)\n", t);
    // After factor_innovation this is the inverse of S, not S.
    print_lower(KAL.innov_cov, m);
    fprintf(f, "covzfi - (Time = %g)\n", t);
    print_lower(KAL.innov_cov_inv, m);
    print_scalar("Determinant component of loglike - (Time = %g)\n", KAL.log_det);
    print_scalar("sqresid component of loglike - (Time = %g)\n", KAL.sqresid);
    print_scalar("sumsq - (Time = %g)\n", KAL.sumsq);
    print_scalar("loglike - (Time = %g)\n", KAL.loglike);
    fprintf(f, "The kalman gain - (Time = %g)\n", t);
    for (int i = 0; i < n; i++) print_vector(KAL.gain[i], m);
    fprintf(f, "\n\n********************************\n\n");
    fflush(f);
}

// Multiplies the residuals by the inverse factor of S, so that the sum of their squares equals r'
// S^-1 r. With S = 4 and r = 2 the normalised residual is 1, log_det is log 4, about 1.386, and
// the log likelihood changes by -0.5 * (1.386 + 1), about -1.193. The constant term of the normal
// density is left out.
void whiten() {
    const int m = KAL.n_obs;
    // Without an innovation covariance (IDRE) the residuals stand as they are.
    const bool raw = KAL.idre && !KAL.propagate;
    KAL.sqresid = 0;
    for (int i = 0; i < m; i++) {
        // A missing observation adds nothing, and its lag 0 entry keeps the value it had.
        if (value_is_na(KAL.observations[i])) continue;
        double w = 0;
        if (raw)
            w = KAL.resid[i];
        else
            for (int j = 0; j <= i; j++)
                if (!value_is_na(KAL.resid[j])) w += (double)(KAL.innov_cov_inv[i][j] * KAL.resid[j]);
        KAL.resid_hist[0][i] = (float)w;
        KAL.sqresid += w * w;
    }
    KAL.sumsq += KAL.sqresid;
    KAL.loglike += -0.5 * (KAL.log_det + KAL.sqresid);
}

// Computes P = (Pp^-1 + H' R^-1 H)^-1. In one dimension with Pp = 4, H = 1 and R = 1 this is 1 /
// (0.25 + 1) = 0.8. cov_pred is inverted in place and is no longer a covariance afterwards.
void covariance_update() {
    const int n = KAL.n_states, m = KAL.n_obs;
    char c = mfs(KAL.cov_pred, KAL.cov_pred, n);
    if (c == 'S' || _mis(KAL.cov_pred, n, nullptr) != 'O') return set_fail("COVXP", 'S');
    // hrh is reused when the flags are clear, either from an earlier update or from
    // least_squares_gain in this one.
    if (KAL.rtil_stale || KAL.hrh_stale) {
        if (KAL.idrt)
            mmgtsg(KAL.obs_matrix, KAL.obs_noise, KAL.hrh, m, n);
        else if (uphrh() != 'O')
            return set_fail("COVXP", 'S');
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) KAL.cov[i][j] = KAL.cov_pred[i][j] + KAL.hrh[i][j];
    c = mfs(KAL.cov, KAL.cov, n);
    if (c == 'S' || _mis(KAL.cov, n, nullptr) != 'O') return set_fail("COVX", 'S');
    trace_update();
    // Clearing obs_reduced tells kalman_update that H and R are already back; after an early
    // return above, that method restores them.
    if (KAL.obs_reduced) {
        for (int r = 0; r < m; r++) memcpy(KAL.obs_matrix[r], KAL.obs_matrix_saved[r], (size_t)n * 4);
        copy_lower(KAL.obs_noise_saved, KAL.obs_noise, m);
        KAL.obs_reduced = 0;
    }
}

}  // namespace

void linearize(Kal_matrix g, Kal_matrix h, int selector) {
    Block_slot st = (Block_slot)GV.model;
    const uint32_t n_levels = model_header(st)->n_level_slots, n = SS.n_values;
    _comp_rate();
    // The copies serve both as the base of the differences and as the state to restore.
    std::vector<float> values(GV.values, GV.values + n), rates(GV.rates, GV.rates + n_levels);
    int k = 0;
    std::vector<int> observed;
    for (PayoffElement *e = (PayoffElement *)GV.payoff_def; e; e = e->next, k++) observed.push_back(e->model_slot);
    for (uint32_t j = 1; j < n_levels; j++) {
        const float x = GV.values[j];
        // The step is 1% of the level, or 0.0001 near zero, where 1% would vanish and the
        // quotients divide by it: 50 moves by 0.5 and -20 by -0.2.
        const float d = (x >= -0.001f && x <= 0.001f) ? 0.0001f : 0.01f * x;
        GV.values[j] = x + d;
        _comp_tstep();
        _comp_aux();
        if (selector != 0) {
            _comp_rate();
            // Levels count from 1 and matrix indices from 0. The rate's slope times the time step,
            // plus 1 on the diagonal, is the transition over one step: a rate of -0.1 x with step
            // 0.25 gives 0.975.
            for (uint32_t i = 1; i < n_levels; i++) g[i - 1][j - 1] = (GV.rates[i] - rates[i]) * GV.time_step / d;
            g[j - 1][j - 1] += 1.0f;
        }
        if (selector != 1)
            for (size_t o = 0; o < observed.size(); o++)
                h[o][j - 1] = (GV.values[observed[o]] - values[(size_t)observed[o]]) / d;
        // All values are put back before the next level moves, so each column reflects one level
        // alone.
        memcpy(GV.values, values.data(), (size_t)n * 4);
    }
    memcpy(GV.values, values.data(), (size_t)n * 4);
    // The rates were recomputed from shifted levels, so the ones belonging to the true state are
    // put back.
    memcpy(GV.rates, rates.data(), (size_t)n_levels * 4);
    if (KAL.out_file) {
        const int states = (int)n_levels - 1;
        if (selector != 0) trace_matrix("Dynamics Matrix\n%12s ", g, states, states);
        if (selector != 1) trace_matrix("Measurement Matrix\n%-12s ", h, (int)observed.size(), states);
    }
}

void kalman_run_start() {
    const int n = KAL.n_states, m = KAL.n_obs;
    if (KAL.out_file) {
        trace_heading(MSG_KAL_TRACE_START, KAL.cov, n);
        fprintf(KAL.out_file, " covxp before init_kalman: - (Time = %g)\n", (double)GV.time);
        print_lower(KAL.cov_pred, n);
    }
    KAL.obs_reduced = KAL.hrh_stale = 0;
    // Forces the first update to compute R^-1 and H' R^-1 H whatever the settings say is constant.
    KAL.rtil_stale = 1;
    KAL.re_pending = KAL.nwre;
    KAL.loglike = KAL.sumsq = 0;
    // Least squares and a user's gain do not use a propagated covariance.
    KAL.propagate = !(KAL.leas || KAL.user);
    KAL.step_count = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) {
            // A state without a given P starts with variance 1 and no covariances.
            KAL.cov[i][j] = i == j ? 1.0f : 0.0f;
            KAL.proc_noise[i][j] = 0;
        }
    for (NoiseEntry *e = KAL.noise_entries; e; e = e->next) {
        // Named variables are read here, so the levels and values must already be initialised.
        KAL.proc_noise[e->row][e->col] = *e->q_value;
        if (e->p_value) KAL.cov[e->row][e->col] = *e->p_value;
    }
    copy_lower(KAL.cov, KAL.cov_pred, n);
    for (int i = 0; i < n; i++) KAL.state[i] = KAL.state_pred[i] = KAL.model_state[i];
    int i = 0;
    for (PayoffElement *e = (PayoffElement *)GV.payoff_def; e && i < m; e = e->next, i++) {
        for (int j = 0; j < i; j++) KAL.obs_noise[i][j] = 0;
        // The weight of each payoff element, in list order, serves as its variance in R.
        KAL.obs_noise[i][i] = *e->weight;
    }
    if (KAL.out_file) {
        trace_heading(MSG_KAL_TRACE_P, KAL.cov, n);
        trace_heading(MSG_KAL_TRACE_Q, KAL.proc_noise, n);
        trace_heading(MSG_KAL_TRACE_R, KAL.obs_noise, m);
        trace_heading(MSG_KAL_TRACE_P_START, KAL.cov, n);
        trace_heading(MSG_KAL_TRACE_PP_START, KAL.cov_pred, n);
        fflush(KAL.out_file);
    }
}

void kalman_predict() {
    const int n = KAL.n_states;
    // Selector 1 fills only the transition matrix, which then serves all substeps.
    linearize(KAL.trans, KAL.obs_matrix, 1);
    for (KAL.substep = 0; KAL.substep < KAL.substeps;) {
        if (KAL.propagate) {
            if (KAL.idft) {
                // With the transition taken as the identity, G P G' is P and only Q is added.
                for (int i = 0; i < n; i++)
                    for (int j = 0; j <= i; j++) KAL.cov_pred[i][j] = KAL.cov[i][j] + KAL.proc_noise[i][j];
            } else {
                mmgsgt(KAL.trans, KAL.cov, KAL.cov_pred, n, n);
                for (int i = 0; i < n; i++)
                    for (int j = 0; j <= i; j++)
                        if (!KAL.diqt || i == j) KAL.cov_pred[i][j] += KAL.proc_noise[i][j];
            }
        }
        // The last substep leaves before cov is overwritten, so cov keeps the input of that
        // prediction and the result stays in cov_pred.
        if (KAL.substep == KAL.substeps - 1) break;
        for (int i = 0; i < n; i++) KAL.state[i] = KAL.model_state[i];
        // Each further substep starts from the previous prediction: with G = 1, P = 1 and Q = 1,
        // two substeps give 2 and then 3.
        if (KAL.propagate) copy_lower(KAL.cov_pred, KAL.cov, n);
        KAL.substep++;
    }
}

void kalman_observe_start() {
    int i = 0;
    for (PayoffElement *e = (PayoffElement *)GV.payoff_def; e && i < KAL.n_obs; e = e->next, i++) {
        KAL.predicted_obs[i] = *e->value;
        // An observation that gets no data afterwards stays NA, which cmpress treats as missing.
        KAL.observations[i] = NA;
    }
}

void kalman_update() {
    const int n = KAL.n_states;
    SS.kal_init = 1;
    // H is taken at the predicted levels, so this must precede any correction.
    linearize(KAL.trans, KAL.obs_matrix, 0);
    KAL.step_count++;
    // The prediction is the model's own integrated levels, not G times the old state; G serves the
    // covariance alone.
    for (int i = 0; i < n; i++) KAL.state_pred[i] = KAL.model_state[i];
    cmpress();
    // A failed gain skips the likelihood as well, so such an update adds nothing to sumsq or
    // loglike.
    if (cmpkal()) {
        whiten();
        _cmpwht();
        covariance_update();
    }
    if (KAL.obs_reduced) {
        // A failed update still gives H and R back.
        const int m = KAL.n_obs;
        for (int r = 0; r < m; r++) memcpy(KAL.obs_matrix[r], KAL.obs_matrix_saved[r], (size_t)n * 4);
        copy_lower(KAL.obs_noise_saved, KAL.obs_noise, m);
        KAL.obs_reduced = 0;
    }
    // The corrected levels take effect.
    _comp_tstep();
    _comp_aux();
    // The sum of squares is negated so that, as with the likelihood, a larger payoff means a
    // better fit.
    GV.last_payoff = KAL.leas ? -KAL.sumsq : KAL.loglike;
    SS.kal_init = 0;
}
