// The Kalman filter of calibration runs: at each data time it corrects the
// model's levels (its state) towards the data of the calibration payoff and
// scores the run by the likelihood of the data. Matrices are arrays of row
// pointers to float rows; a symmetric matrix keeps its lower triangle (row
// i holds columns 0..i). Products of floats are formed in single precision
// and summed in double precision.
#pragma once

#include <stdio.h>

// Numbered messages:
//   697 (3) the filter's matrix is near singular; 698 (5) a step failed;
//   699 "%s %d" which step (its name, the update count)
//   704 "%s" no calibration element; 705 "%s" the settings cannot be opened;
//   706 the trace cannot be created; 707 "%s" unknown or unusable keyword;
//   708 unreadable P;
//   709 "%s" unreadable Q or unknown variable (the line); 710 "%s" not a level
//   700 the lagged correlation matrices follow; 701 "%g %g" the threshold
//   and the fraction of entries within it; 702 "%g" the largest entry;
//   703 the ratios of squared differences to squares follow
//   Trace headings (written as they stand, followed by TIME): 1089 P before
//   the start; 1118 P, 1119 Q, 1120 R, 1090 P and 1091 Pp at the start
enum : int {
    MSG_KAL_NEAR_SINGULAR = 697,
    MSG_KAL_FAILED = 698,
    MSG_KAL_FAILED_STEP = 699,
    MSG_KAL_WHITE_CORR = 700,
    MSG_KAL_WHITE_FRACTION = 701,
    MSG_KAL_WHITE_LARGEST = 702,
    MSG_KAL_WHITE_RATIOS = 703,
    MSG_KAL_NO_PAYOFF = 704,
    MSG_KAL_OPEN = 705,
    MSG_KAL_TRACE = 706,
    MSG_KAL_KEYWORD = 707,
    MSG_KAL_P_VALUE = 708,
    MSG_KAL_Q_VALUE = 709,
    MSG_KAL_NOT_LEVEL = 710,
    MSG_KAL_TRACE_START = 1089,
    MSG_KAL_TRACE_P_START = 1090,
    MSG_KAL_TRACE_PP_START = 1091,
    MSG_KAL_TRACE_P = 1118,
    MSG_KAL_TRACE_Q = 1119,
    MSG_KAL_TRACE_R = 1120,
};

typedef float **Kal_matrix;

// Matrix kernels.
void mmgsgt(Kal_matrix a, Kal_matrix s, Kal_matrix r, int n, int m);  // R = A S A'
void mmgtsg(Kal_matrix a, Kal_matrix s, Kal_matrix r, int m, int n);  // R = A' S A
void mmsgt(Kal_matrix a, Kal_matrix s, Kal_matrix r, int m, int n);   // R = S A'
void mmgs(Kal_matrix a, Kal_matrix s, Kal_matrix r, int n, int m);    // R = A S
// Cholesky factor: 'O' ok, 'W' near singular (goes on), 'S' not positive
// definite. l may be a itself.
char mfs(Kal_matrix a, Kal_matrix l, int n);
// The factor replaced by the inverse of the factored matrix; with copy,
// the inverse factor is left there too. 'O', or 'S' for a zero diagonal.
char _mis(Kal_matrix l, int n, Kal_matrix copy);
void _errout(char code);

struct NoiseEntry {
    int row, col;
    float *q_value;
    float *p_value;
    float own_q, own_p;
    NoiseEntry *next;
};

struct Kalman_record {
    double log_det;
    int lag_count;
    char fail_step[6];
    double nsdw;
    int step_limit;
    int n_states, n_obs, step_count, substeps, substep;
    double sqresid, sumsq, loglike;
    Kal_matrix trans, obs_matrix, obs_matrix_saved, hrh, hrh_factor, proc_noise, obs_noise, obs_noise_inv,
        obs_noise_saved;
    float *state;
    float *model_state;
    float *state_pred;
    float *observations;
    float *predicted_obs;
    Kal_matrix cov, cov_pred, innov_cov_inv, innov_cov, pht, gain;
    float *resid;
    Kal_matrix resid_hist;
    Kal_matrix obs_noise_est;
    NoiseEntry *noise_entries;
    FILE *out_file;
    int cnht, cnre, cnrt, diqt, dire, dirt;
    int propagate;
    int idft, idht, idre, idrt, leas;
    int obs_reduced, hrh_stale, nwre, re_pending, rtil_stale, stea, user;
    // The residuals' own covariance (filters without propagation): sums of
    // r r' over the updates so far and their count.
    Kal_matrix obs_noise_sum;
    int est_count;
    // The whiteness test: per lag l < L the m x m sums of products of
    // lagged and current whitened residuals and their counts; which lags
    // each observation has filled; per observation the sums of squares and
    // of squared differences to the previous residual.
    Kal_matrix *wht_corr, *wht_count;
    Kal_matrix wht_lag_ok;
    double *wht_sumsq, *wht_sumdiff;
    unsigned char *wht_seen;
};
extern Kalman_record KAL;

// Reads the settings and allocates the filter for this run; 1 or 0.
int _setup_kalman(const char *file);
// Run start, after the initial values (P, Q, R, the state).
void kalman_run_start();
// Every step before the levels are integrated: G and the covariance
// prediction.
void kalman_predict();
// A payoff evaluation: the predicted observations taken, z cleared.
void kalman_observe_start();
// The update at a data time with at least one observation.
void kalman_update();
// The whiteness test's sums after an update (_cmpwht) and its report after
// the run (_whtout: messages 700 to 703 at level 5, the normalised
// matrices at level 0).
void _cmpwht();
void _whtout();
// The run's end: the whiteness report when the trace was asked for, and
// the trace file closed.
void kalman_run_end();
// Closes the trace file.
void kalman_close();
// The engine's linearisation: selector 1 fills G, 0 H, others both.
void linearize(Kal_matrix g, Kal_matrix h, int selector);
