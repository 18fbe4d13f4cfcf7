// The Kalman settings file: option lines (":KEYWORD value") that set the
// filter's switches, then noise lines LEVEL [| LEVEL2] Q [P] that seed the
// process noise and the initial state covariance. Allocates the filter's
// matrices for the run.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "analysis/kalman.h"
#include "analysis/payoff.h"
#include "engine/input_lines.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"

// Turns the settings file into a ready filter record for one run. _setup_kalman clears KAL, reads
// the file, sets defaults and passes the leading colon lines to option_line; only then does it
// size the matrices, because an option can change the number of lags. The remaining lines go
// through noise_line, which resolves names to state indices and links NoiseEntry records onto KAL.
// The matrices come zeroed from the run pool through full and lower, so kalman_close has only the
// trace file to release.
Kalman_record KAL;

namespace {

// A zero count still asks for one element, so no request to the pool has size 0.
Kal_matrix full(int rows, int cols) {
    Kal_matrix m = (Kal_matrix)run_pool_zalloc((size_t)(rows ? rows : 1) * sizeof(float *));
    for (int i = 0; i < rows; i++) m[i] = (float *)run_pool_zalloc((size_t)(cols ? cols : 1) * sizeof(float));
    return m;
}
// Row i gets just i + 1 floats, so callers must keep the column at or below the row.
Kal_matrix lower(int n) {
    Kal_matrix m = (Kal_matrix)run_pool_zalloc((size_t)(n ? n : 1) * sizeof(float *));
    for (int i = 0; i < n; i++) m[i] = (float *)run_pool_zalloc((size_t)(i + 1) * sizeof(float));
    return m;
}

void skip_blanks(const char *&p) {
    while (*p == ' ' || *p == '\t' || *p == '\r') p++;
}

// The word ends at the next blank and is compared without regard to case. Any other word, or none,
// returns false and leaves *out untouched, so the earlier setting survives.
bool read_switch(const char *p, int *out) {
    std::string w;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r') w += *p++;
    for (const char *yes : {"1", "ON", "YES", "TRUE"})
        if (!strcasecmp(w.c_str(), yes)) return *out = 1, true;
    for (const char *no : {"0", "OFF", "NO", "FALSE"})
        if (!strcasecmp(w.c_str(), no)) return *out = 0, true;
    return false;
}

// One option line; false for an unknown keyword.
bool option_line(const Input_lines &in, size_t k, const char *p) {
    // Each word points straight at its int in KAL. The first four letters decide, so a longer
    // spelling that starts with LEAS sets the same switch.
    struct Switch {
        const char *word;
        int *field;
    } switches[] = {{"CNHT", &KAL.cnht}, {"CNRE", &KAL.cnre}, {"CNRT", &KAL.cnrt}, {"DIQT", &KAL.diqt},
                    {"DIRE", &KAL.dire}, {"DIRT", &KAL.dirt}, {"IDFT", &KAL.idft}, {"IDHT", &KAL.idht},
                    {"IDRE", &KAL.idre}, {"IDRT", &KAL.idrt}, {"LEAS", &KAL.leas}, {"NWRE", &KAL.nwre},
                    {"STEA", &KAL.stea}, {"USER", &KAL.user}};
    const char *word = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '=' && *p != '\r') p++;
    const size_t len = (size_t)(p - word);
    skip_blanks(p);
    // The separator is optional: "LAGM 8" and "LAGM=8" both bring p to the 8.
    if (*p == '=' || *p == ':') {
        p++;
        skip_blanks(p);
    }
    const int col = (int)(p - in.lines[k].c_str());
    // Keywords match by prefix and by exact case, unlike the switch values.
    auto is = [&](const char *kw, size_t n) { return len >= n && strncmp(word, kw, n) == 0; };
    for (Switch &s : switches)
        if (is(s.word, 4)) {
            if (!read_switch(p, s.field)) report_input_line(in, k, col, 1254, "");
            return true;
        }
    char *end = nullptr;
    if (is("LAGM", 4) || is("SUBF", 4) || is("NSS", 3)) {
        long v = strtol(p, &end, 10);
        // A missing number or one outside 1 to 1000 is reported and the default stays. The lower
        // bound matters: kalman_predict needs at least one substep to predict at all.
        if (end == p || v < 1 || v > 1000) {
            report_input_line(in, k, col, 1253, "");
            return true;
        }
        (is("LAGM", 4) ? KAL.lag_count : is("SUBF", 4) ? KAL.substeps : KAL.step_limit) = (int)v;
        return true;
    }
    if (is("NSDW", 4)) {
        double v = strtod(p, &end);
        if (end == p)
            report_input_line(in, k, col, 1253, "");
        else
            KAL.nsdw = v;
        return true;
    }
    // A plain 0 leaves the trace as it is; anything else, even no value, opens it. A second such
    // line keeps the open file instead of truncating it.
    if (is("DEBU", 4)) {
        long v = strtol(p, &end, 10);
        if (end != p && v == 0) return true;
        if (!KAL.out_file) KAL.out_file = _v_fopen("kalman.err", "w");
        if (!KAL.out_file) v_error(5, "%s", fsid2str(MSG_KAL_TRACE));
        return true;
    }
    if (is("COM", 3)) return true;
    report_input_line(in, k, col, MSG_KAL_KEYWORD, std::string(word, len).c_str());
    return true;
}

// The state index of a level element, -1 when the name is no level.
int level_state(const std::string &name) {
    uint32_t off = 0;
    int type = var_type_off((Block_slot)GV.model, name.c_str(), nullptr, &off, 0, 0);
    const Model_header *hd = model_header((Block_slot)GV.model);
    // Slot 0 is no state, so states count from slot 1: a level at offset 3 is state 2.
    if (type != SYM_LEVEL || off == 0 || off >= hd->n_level_slots) return -1;
    return (int)off - 1;
}

// A number, or the value of a model variable; false when neither.
bool value_ref(const char *&p, float *own, float **out) {
    skip_blanks(p);
    if (name_start_len(p) || *p == '"') {
        std::string name = input_take_name_before_number(p);
        uint32_t off = 0;
        int type = var_type_off((Block_slot)GV.model, name.c_str(), nullptr, &off, 0, 0);
        // The pointer handed out leads into the live value array, so the number is read when
        // kalman_run_start follows it, not while the file is parsed.
        if (type < 1 || type > SYM_LAST_VALUE_TYPE || off >= SS.n_values) return false;
        *out = GV.values + off;
        return true;
    }
    char *end = nullptr;
    double v = strtod(p, &end);
    if (end == p) return false;
    // A literal is stored in the entry itself and *out points there, so readers follow one pointer
    // in both cases.
    p = end;
    *own = (float)v;
    *out = own;
    return true;
}

// The entry is linked only at the end, so an early return leaves the list unchanged. tail
// addresses the next pointer to fill, which keeps file order; a later line for the same pair
// therefore overrides the Q of an earlier one at run start.
void noise_line(const Input_lines &in, size_t k, NoiseEntry ***tail) {
    const char *p = in.lines[k].c_str();
    skip_blanks(p);
    if (!*p || *p == '!' || *p == '{') return;
    // Without a '|' the second name stays equal to the first, which gives a diagonal entry.
    std::string first = input_take_name_before_number(p), second = first;
    int a = level_state(first);
    if (a < 0) {
        v_error(5, fsid2str(MSG_KAL_NOT_LEVEL), first.empty() ? p : first.c_str());
        return;
    }
    skip_blanks(p);
    if (*p == '|') {
        p++;
        skip_blanks(p);
        second = input_take_name_before_number(p);
    }
    int b = level_state(second);
    if (b < 0) {
        v_error(5, fsid2str(MSG_KAL_NOT_LEVEL), second.c_str());
        return;
    }
    auto *e = (NoiseEntry *)run_pool_zalloc(sizeof(NoiseEntry));
    // The larger index becomes the row, as only the lower triangle is stored: states 1 and 4 give
    // row 4, column 1 in either order.
    e->row = a > b ? a : b;
    e->col = a > b ? b : a;
    skip_blanks(p);
    if (*p == '=' || *p == ',' || *p == ':') p++;
    if (!value_ref(p, &e->own_q, &e->q_value)) {
        v_error(5, fsid2str(MSG_KAL_Q_VALUE), in.lines[k].c_str());
        return;
    }
    skip_blanks(p);
    if (*p == ',' || *p == '=' || *p == ':') p++;
    skip_blanks(p);
    if (*p && *p != '!' && *p != '{') {
        const bool named = name_start_len(p) || *p == '"';
        if (!value_ref(p, &e->own_p, &e->p_value)) {
            // A name that is no variable leaves P unseeded without a word.
            if (!named) v_error(5, "%s", fsid2str(MSG_KAL_P_VALUE));
            e->p_value = nullptr;
        }
    }
    **tail = e;
    *tail = &e->next;
}

}  // namespace

int _setup_kalman(const char *file) {
    // The old trace must be closed before the record is cleared, or its handle would be lost.
    if (KAL.out_file) fclose(KAL.out_file);
    KAL = Kalman_record{};
    // A settings file that cannot be read is told first: it is what the user named.
    Input_lines in;
    if (!file || !read_input_lines(file, &in)) {
        v_error(5, fsid2str(MSG_KAL_OPEN), file ? file : "");
        return 0;
    }
    if (payoff_info.count <= 0 || !GV.model) {
        v_error(5, fsid2str(MSG_KAL_NO_PAYOFF), file);
        return 0;
    }
    KAL.lag_count = 4;
    KAL.nsdw = 4.0;
    KAL.step_limit = 1;
    KAL.substeps = 1;
    KAL.nwre = 1;
    KAL.n_obs = payoff_info.count;
    // The slot count includes slot 0, hence the minus one.
    KAL.n_states = (int)model_header((Block_slot)GV.model)->n_level_slots - 1;
    size_t k = 0;
    for (; k < in.lines.size(); k++) {
        const char *p = in.lines[k].c_str();
        skip_blanks(p);
        if (*p != ':') break;
        option_line(in, k, p + 1);
    }
    const int n = KAL.n_states, m = KAL.n_obs, L = KAL.lag_count;
    // Both pointers are borrowed, not copies: observations is the payoff's own array, and
    // model_state starts at value slot 1, so writing model_state[i] changes the level itself.
    KAL.observations = payoff_info.observations;
    KAL.model_state = GV.values + 1;
    KAL.predicted_obs = (float *)run_pool_zalloc((size_t)m * sizeof(float));
    KAL.resid = (float *)run_pool_zalloc((size_t)m * sizeof(float));
    KAL.state = (float *)run_pool_zalloc((size_t)n * sizeof(float));
    KAL.state_pred = (float *)run_pool_zalloc((size_t)n * sizeof(float));
    KAL.obs_matrix = full(m, n);
    KAL.obs_matrix_saved = full(m, n);
    KAL.obs_noise = lower(m);
    KAL.obs_noise_inv = lower(m);
    KAL.obs_noise_saved = lower(m);
    KAL.obs_noise_est = lower(m);
    KAL.innov_cov_inv = lower(m);
    KAL.innov_cov = lower(m);
    KAL.pht = full(n, m);
    KAL.gain = full(n, m);
    KAL.trans = full(n, n);
    KAL.cov = lower(n);
    KAL.cov_pred = lower(n);
    KAL.hrh = lower(n);
    KAL.hrh_factor = lower(n);
    KAL.proc_noise = lower(n);
    KAL.resid_hist = full(L, m);
    KAL.obs_noise_sum = lower(m);
    KAL.wht_corr = (Kal_matrix *)run_pool_zalloc((size_t)L * sizeof(Kal_matrix));
    KAL.wht_count = (Kal_matrix *)run_pool_zalloc((size_t)L * sizeof(Kal_matrix));
    for (int l = 0; l < L; l++) {
        KAL.wht_corr[l] = full(m, m);
        KAL.wht_count[l] = full(m, m);
    }
    KAL.wht_lag_ok = full(L, m);
    KAL.wht_sumsq = (double *)run_pool_zalloc((size_t)(m ? m : 1) * sizeof(double));
    KAL.wht_sumdiff = (double *)run_pool_zalloc((size_t)(m ? m : 1) * sizeof(double));
    KAL.wht_seen = (unsigned char *)run_pool_zalloc((size_t)(m ? m : 1));
    if (KAL.idht && n != m) {
        // An identity observation matrix needs one observation per state.
        v_error(5, fsid2str(MSG_KAL_KEYWORD), "IDHT");
        return 0;
    }
    NoiseEntry **tail = &KAL.noise_entries;
    // k goes on from the first line without a colon, so an option line further down would be
    // parsed as a noise line.
    for (; k < in.lines.size(); k++) noise_line(in, k, &tail);
    return 1;
}

// Clearing the pointer makes a second call harmless and keeps _setup_kalman from closing the same
// file again.
void kalman_close() {
    if (KAL.out_file) fclose(KAL.out_file);
    KAL.out_file = nullptr;
}
