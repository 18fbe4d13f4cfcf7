// Payoff definitions and their accumulation during a run. The definition
// is read once per run set-up into PayoffElements bound to value addresses
// and presence bitmaps, so that a step does no name look-ups.
#include "analysis/payoff.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "analysis/kalman.h"
#include "engine/input_lines.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/pools.h"

// Turns a payoff definition into a linked list and adds up the payoff while a run proceeds.
// setup_payoff parses the lines into elements allocated from the run pool; payoff_bind_exog then
// gives the data variables their series, which must happen before the first hold_payoff of a run.
// hold_payoff adds weighted values times the time step for a policy, or subtracts squared weighted
// errors for a calibration. Two cursors have to move together: payoff_time_index along the shared
// data axis and data_index within each element's packed points. In a filter run the data go to the
// Kalman code through payoff_info instead.
Payoff_info payoff_info;

namespace {

// Index in GV.time_list of the first data time that the current run has not yet handled; start_run
// sets it and hold_payoff moves it on.
int payoff_time_index = 0;



// Skips blanks and comments in braces, which may nest: in "{a {b} c} x" it stops at x. An unclosed
// brace consumes the rest of the line.
void skip_space(const char *&p) {
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r') p++;
        if (*p != '{') return;
        int depth = 0;
        for (; *p; p++) {
            if (*p == '{') depth++;
            if (*p == '}' && --depth == 0) {
                p++;
                break;
            }
        }
    }
}

// A weight: names expand; numbers read as "%f". Empty names and the number
// 1 (with message 1246 at the column) when neither follows.
struct Weight {
    std::vector<std::string> names;
    float number = 1.0f;
};
// Leaves either a list of names or a number in w. When neither can be read, w keeps its default of
// 1 and the line is still used.
void read_weight(const Input_lines &in, size_t k, const char *&p, Weight *w) {
    skip_space(p);
    if (*p && !input_number_ahead(p) && !name_start_len(p) && *p != '"') {
        p++;  // one operator character
        skip_space(p);
    }
    if (name_start_len(p) || *p == '"') {
        w->names = input_expand_name((Block_slot)GV.model, input_take_name_before_number(p));
        return;
    }
    char *end = nullptr;
    // strtod runs only when a number is ahead, so a null end afterwards means that there was
    // nothing to read.
    double v = input_number_ahead(p) ? strtod(p, &end) : 0.0;
    if (!end || end == p) {
        report_input_line(in, k, (int)(p - in.lines[k].c_str()), MSG_PAYOFF_NO_WEIGHT, "");
        return;
    }
    w->number = (float)v;
    p = end;
}

// Value slot of a model element with a value (stored type 1..25); -1 none.
int value_slot(const std::string &name, int *type_out = nullptr) {
    uint32_t off = 0;
    int type = var_type_off((Block_slot)GV.model, name.c_str(), nullptr, &off, 1, 0);
    if (type_out) *type_out = type;
    // Both tests guard the later GV.values + slot: an element without a value, or with an offset
    // past the value array, must not become an address.
    if (type < 1 || type > SYM_LAST_VALUE_TYPE || off >= SS.n_values) return -1;
    return (int)off;
}

// Appends through the tail pointer, so the list keeps the order of the file. The element lives in
// the run pool and is not freed by itself.
PayoffElement *new_element(PayoffElement ***tail, uint8_t kind, int slot, const std::string &name) {
    auto *e = (PayoffElement *)run_pool_zalloc(sizeof(PayoffElement));
    e->kind = kind;
    e->model_slot = slot;
    // Bound to an address, not a copy: hold_payoff reads the value of the moment, and the pointer
    // holds only while GV.values stays where it is.
    e->value = GV.values + slot;
    e->name = _blk_alloc_strcpy(GV.run_pool, name.c_str());
    // 0 is a valid slot, so "no data variable" needs -1.
    e->data_slot = -1;
    **tail = e;
    *tail = &e->next;
    return e;
}

// Makes e->weight point at something readable in every case, so hold_payoff needs no test. A
// number is stored in the element itself, while a named weight is read live from the model's
// values. Unless there is exactly one name, i indexes the names, so callers first check that the
// counts agree.
void set_weight(PayoffElement *e, const Weight &w, size_t i, int message) {
    if (w.names.empty()) {
        e->own_weight = w.number;
        e->weight = &e->own_weight;
        return;
    }
    const std::string &name = w.names.size() == 1 ? w.names[0] : w.names[i];
    int slot = value_slot(name);
    if (slot < 0) {
        v_error(5, fsid2str(message), name.c_str(), name.c_str());
        e->own_weight = 1.0f;
        e->weight = &e->own_weight;
        return;
    }
    e->weight = GV.values + slot;
}

// The data series named from the run's data files, on the data axis.
bool run_has_data_files() {
    int n = 0, *handles = nullptr, *ids = nullptr, max_points = 0;
    run_data_files(&handles, &ids, &n, &max_points);
    return n > 0;
}

// Takes the first data file that has at least one point for the name that is not NA. It fills only
// dataset, data_flags and data_values of e, which lets the caller pass a temporary element.
bool find_dataset_series(PayoffElement *e, const std::string &name) {
    int n = 0, *handles = nullptr, *ids = nullptr, max_points = 0;
    run_data_files(&handles, &ids, &n, &max_points);
    if (max_points < 1) return false;
    std::vector<float> values((size_t)max_points), times((size_t)max_points);
    for (int k = 0; k < n; k++) {
        int got = _all_vals(name.c_str(), handles[k], values.data(), times.data());
        if (got <= 0) continue;
        // A single value from a file that has a time axis is dated at the first time of that file.
        if (got == 1 && time_cnt(handles[k]) > 0) {
            std::vector<float> t((size_t)time_cnt(handles[k]));
            if (var_off_vals(handles[k], 0, t.data(), (int)t.size()) > 0) times[0] = t[0];
        }
        // Packs the points that are not NA to the front, values and times in step. Values 4, NA, 6
        // become 4, 6 with keep 2.
        int keep = 0;
        for (int i = 0; i < got; i++)
            if (!value_is_na(values[(size_t)i])) {
                values[(size_t)keep] = values[(size_t)i];
                times[(size_t)keep] = times[(size_t)i];
                keep++;
            }
        if (keep == 0) continue;
        e->dataset = (uint8_t)ids[k];
        // One bit per entry of the data axis, so GV.exog_times must already be set. The values are
        // stored packed: the n-th set bit belongs to data_values[n], counted from 0.
        e->data_flags = (uint8_t *)run_pool_zalloc(kdf_bitmap_bytes((uint32_t)GV.exog_times));
        keep = _add_time_entry(times.data(), values.data(), keep, e->data_flags);
        e->data_values = (float *)run_pool_zalloc((size_t)keep * sizeof(float));
        memcpy(e->data_values, values.data(), (size_t)keep * sizeof(float));
        return true;
    }
    return false;
}

// Reads one line of the form model name, optional | and data name, then weight. Subscripted names
// expand to lists that are paired by position, so both lists need the same length, and the weights
// must be one or equally many.
void calibration_line(const Input_lines &in, size_t k, PayoffElement ***tail) {
    const char *p = in.lines[k].c_str();
    skip_space(p);
    if (!name_start_len(p) && *p != '"') return;
    Block_slot st = (Block_slot)GV.model;
    std::vector<std::string> model = input_expand_name(st, input_take_name_before_number(p));
    // Without a | the data carry the same names as the model elements.
    std::vector<std::string> data = model;
    skip_space(p);
    if (*p == '|') {
        p++;
        skip_space(p);
        data = input_expand_name(st, input_take_name_before_number(p));
    }
    Weight w;
    read_weight(in, k, p, &w);
    if (data.size() != model.size()) {
        v_error(5, "%s", fsid2str(MSG_PAYOFF_DATA_COUNT));
        return;
    }
    if (!w.names.empty() && w.names.size() != 1 && w.names.size() != model.size()) {
        v_error(5, "%s", fsid2str(MSG_PAYOFF_WEIGHT_COUNT));
        return;
    }
    for (size_t i = 0; i < model.size(); i++) {
        int slot = value_slot(model[i]);
        if (slot < 0) {
            v_error(5, fsid2str(MSG_PAYOFF_UNKNOWN), model[i].c_str());
            continue;
        }
        int data_type = 0;
        int data_slot = value_slot(data[i], &data_type);
        // Only these types count as data inside the model; for a name of another type the series
        // is looked up in the run's data files.
        const bool data_var = data_slot >= 0 && (data_type == SYM_DATA || data_type == SYM_DATA_CALL ||
                                                 data_type == SYM_SERIES || data_type == SYM_DATA_EQ);
        std::string name = strcasecmp(model[i].c_str(), data[i].c_str()) == 0 ? data[i] : model[i] + "|" + data[i];
        // The lookup fills a temporary element, so a name without data is reported and leaves
        // nothing in the list.
        PayoffElement probe{};
        if (!data_var && !find_dataset_series(&probe, data[i])) {
            // With no data file at all the user is told where to choose one.
            v_error(5, fsid2str(run_has_data_files() ? MSG_PAYOFF_NO_DATA : MSG_PAYOFF_NO_DATA_FILE), data[i].c_str());
            continue;
        }
        PayoffElement *e = new_element(tail, 'C', slot, name);
        if (data_var) {
            // Flags and values stay null here; payoff_bind_exog fills them in from the series
            // list.
            e->data_is_var = 1;
            e->data_slot = data_slot;
        } else {
            e->dataset = probe.dataset;
            e->data_flags = probe.data_flags;
            e->data_values = probe.data_values;
        }
        set_weight(e, w, i, MSG_PAYOFF_CALIB_WEIGHT);
    }
}

// Like a calibration line but with no data part. An unknown name is reported and skipped, and the
// others on the line still count.
void policy_line(const Input_lines &in, size_t k, PayoffElement ***tail) {
    const char *p = in.lines[k].c_str();
    skip_space(p);
    if (!name_start_len(p) && *p != '"') return;
    std::vector<std::string> names = input_expand_name((Block_slot)GV.model, input_take_name_before_number(p));
    Weight w;
    read_weight(in, k, p, &w);
    if (!w.names.empty() && w.names.size() != 1 && w.names.size() != names.size()) {
        v_error(5, "%s", fsid2str(MSG_PAYOFF_WEIGHT_COUNT));
        return;
    }
    for (size_t i = 0; i < names.size(); i++) {
        int slot = value_slot(names[i]);
        if (slot < 0) {
            v_error(5, fsid2str(MSG_PAYOFF_UNKNOWN), names[i].c_str());
            continue;
        }
        set_weight(new_element(tail, 'P', slot, names[i]), w, i, MSG_PAYOFF_POLICY_WEIGHT);
    }
}

// The bits of the element's data points from axis index from on.
int32_t points_before(const PayoffElement *e, int from) {
    // Counts the set bits below axis index from, which is also the position in the packed values
    // of the first point at or after it. With bits 0, 2 and 5 set and from = 3 the result is 2.
    int32_t n = 0;
    for (int i = 0; i < from && i < GV.exog_times; i++)
        if (kdf_bit(e->data_flags, (uint32_t)i)) n++;
    return n;
}

int32_t point_count(const PayoffElement *e) { return e->data_flags ? points_before(e, GV.exog_times) : 0; }

// Puts both cursors at the first data time of the run. Sums, counts and the model values at the
// data points are reset only when first_run is set, so other runs leave the recorded ones
// untouched.
void start_run(int first_run) {
    const float dt = GV.time_step;
    payoff_time_index = 0;
    // Half a time step of tolerance: with a start at 10 and a step of 1, data before 9.5 are
    // passed over and data at 9.5 are kept.
    while (payoff_time_index < GV.exog_times && GV.time_list[payoff_time_index] < GV.initial_time - 0.5f * dt)
        payoff_time_index++;
    for (PayoffElement *e = (PayoffElement *)GV.payoff_def; e; e = e->next) {
        if (e->kind == 'P') {
            if (first_run) {
                e->count = 0;
                e->sum = 0;
            }
            continue;
        }
        // Skips the packed points that belong to the times just passed over; otherwise every later
        // comparison would use the wrong point.
        e->data_index = e->data_flags ? points_before(e, payoff_time_index) : 0;
        if (first_run) {
            e->count = 0;
            e->sum = 0;
            const int32_t n = point_count(e);
            e->model_at_data = (float *)run_pool_zalloc((size_t)(n ? n : 1) * sizeof(float));
            // Points that the run never reaches stay NA.
            for (int32_t i = 0; i < n; i++) e->model_at_data[i] = NA;
        }
    }
    if (SS.kalman_run) kalman_run_start();
    // The first element's kind stands for the whole list, since a definition is either all policy
    // or all calibration.
    if (first_run && GV.payoff_def && ((PayoffElement *)GV.payoff_def)->kind == 'C') open_step_reports();
}

}  // namespace

// Returns the number of elements, or 0 when the file is missing, unreadable or empty, or when no
// line gives a valid element. The previous definition is dropped first, so a failure leaves no
// payoff instead of an old one.
int setup_payoff(const char *file) {
    GV.payoff_def = nullptr;
    payoff_info = Payoff_info{};
    if (!file || !GV.model || !GV.run_pool) return 0;
    Input_lines in;
    if (!read_input_lines(file, &in)) {
        v_error(5, fsid2str(MSG_PAYOFF_OPEN), file);
        return 0;
    }
    if (in.lines.empty()) return 0;
    PayoffElement *head = nullptr, **tail = &head;
    size_t k = 0;
    bool policy = false;
    {
        // A first line that starts with * is a header: P after it means policy, and anything else
        // calibration. Without the * that line is already an element, and the kind is calibration.
        const char *p = in.lines[0].c_str();
        skip_space(p);
        if (*p == '*') {
            p++;
            skip_space(p);
            policy = *p == 'P' || *p == 'p';
            k = 1;
        }
    }
    // A calibration needs the data axis before its lines are read, because the bitmaps are sized
    // by GV.exog_times. It is built here only when there is none yet.
    if (!policy && GV.exog_times == 0) {
        int n = 0, *handles = nullptr, *ids = nullptr, max_points = 0;
        run_data_files(&handles, &ids, &n, &max_points);
        setup_exog(handles, ids, n, max_points, 1);
    }
    for (; k < in.lines.size(); k++) {
        if (policy)
            policy_line(in, k, &tail);
        else
            calibration_line(in, k, &tail);
    }
    GV.payoff_def = head;
    int count = 0;
    for (PayoffElement *e = head; e; e = e->next) count++;
    if (!policy && count) {
        payoff_info.count = count;
        // One place per element in list order; hold_payoff fills it by the same position.
        payoff_info.observations = (float *)run_pool_zalloc((size_t)count * sizeof(float));
    }
    return count;
}

int payoff_next_time_index() { return payoff_time_index; }

// Finds the series of each data variable by comparing value addresses. An element without a series
// is reported and keeps null flags, which makes hold_payoff pass over it.
void payoff_bind_exog() {
    for (PayoffElement *e = (PayoffElement *)GV.payoff_def; e; e = e->next) {
        if (!e->data_is_var) continue;
        const ExogSeries *found = nullptr;
        for (const ExogSeries *s = (const ExogSeries *)GV.exog_list; s && !found; s = s->next)
            if (s->value == GV.values + e->data_slot) found = s;
        if (!found) {
            v_error(10, "%s", "payoff: a data variable without its series");
            continue;
        }
        e->data_flags = found->present;
        // With this mode bit set the element gets no stored values; hold_payoff then only moves
        // its cursor past such points.
        e->data_values = (found->mode & 0x20) ? nullptr : found->data;
        e->dataset = found->dataset;
    }
}

// Adds the share of the current time to GV.last_payoff. The per-element sums and counts are kept
// only when first_run is set. Without a definition it does nothing, and a call in any phase other
// than 6 first resets the cursors through start_run.
void hold_payoff(int first_run) {
    PayoffElement *head = (PayoffElement *)GV.payoff_def;
    if (!head) return;
    if (GV.sim_phase != 6) start_run(first_run);
    const float dt = GV.time_step;
    if (head->kind == 'P') {
        for (PayoffElement *e = head; e; e = e->next) {
            // The product is a rectangle of the integral over time: weight 2, value 3 and a step
            // of 0.25 add 1.5.
            const double c = (double)(*e->weight * *e->value * dt);
            GV.last_payoff += c;
            if (first_run) {
                e->sum += c;
                e->count++;
            }
        }
        return;
    }
    if (first_run) write_step_reports();
    const bool filter = SS.kalman_run != 0;
    if (filter) kalman_observe_start();
    int observed = 0;
    // Takes every data time up to half a step ahead, so several may fall on one step. At time 10
    // with a step of 1, data at 10.4 are used now and data at 10.5 wait for the next step.
    while (payoff_time_index < GV.exog_times && GV.time_list[payoff_time_index] < GV.time + 0.5f * dt) {
        int pos = 0;
        for (PayoffElement *e = head; e; e = e->next, pos++) {
            if (!e->data_flags || !kdf_bit(e->data_flags, (uint32_t)payoff_time_index)) continue;
            if (!e->data_values) {
                e->data_index++;
                continue;
            }
            const float d_value = e->data_values[e->data_index];
            if (filter) {
                // If several data times fall on one step, a later one overwrites the element's
                // earlier observation, and the filter is updated once after the loop.
                payoff_info.observations[pos] = d_value;
                observed++;
            } else {
                // The weight multiplies the error before squaring: model 12, data 10 and weight
                // 0.5 give d = 1 and lower the payoff by 1.
                const float d = (*e->value - d_value) * *e->weight;
                GV.last_payoff -= (double)d * (double)d;
                if (first_run) {
                    if (e->model_at_data) e->model_at_data[e->data_index] = *e->value;
                    e->sum -= (double)d * (double)d;
                    e->count++;
                }
            }
            // Has to advance once for each set bit, used or not, or the packed values would slip
            // against the time axis.
            e->data_index++;
        }
        payoff_time_index++;
    }
    // Without an observation on this step the filter gets no update.
    if (filter && observed) kalman_update();
    // The run's last evaluation ends the filter (the runs ahead of the step
    // reports do not).
    if (filter && first_run && !(GV.final_time > GV.time + 0.5f * dt)) kalman_run_end();
}
