// Exogenous data during a run: complete_data computes, once before the
// simulation, the data variables defined by data equations at every data
// time; comp_exog advances every series to the current TIME and sets its
// variable, warning once per series when its data have not begun, resume
// after a gap or have ended.
#include <fenv.h>
#include <string.h>

#include <vector>

#include "analysis/payoff.h"
#include "engine/interp.h"
#include "engine/run_inputs.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/pools.h"

namespace {

constexpr int MAX_DATA_WARN = 50;
constexpr int MAX_EMPTY_WARN = 10;
// Underflow and inexact results are left out, as ordinary rounding raises them; only these three
// flags make a data equation fail.
constexpr int FE_FAILURES = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

bool has_point(const ExogSeries *e, int i) { return i >= 0 && i < GV.exog_times && kdf_bit(e->present, (uint32_t)i); }

// Gives -1 when there is no value pointer or value table, so callers must test the slot before
// indexing by it.
int slot_of(const ExogSeries *e) { return e->value && GV.values ? (int)(e->value - GV.values) : -1; }

const char *series_name(const ExogSeries *e) {
    int slot = slot_of(e);
    const char *name = slot >= 0 ? _off2name((Block_slot)GV.model, (uint32_t)slot) : nullptr;
    return name ? name : "?";
}

// The next axis position after i where the series has a point; -1 none.
int next_point(const ExogSeries *e, int i) {
    for (int k = i + 1; k < GV.exog_times; k++)
        if (kdf_bit(e->present, (uint32_t)k)) return k;
    return -1;
}

// Runs the data equations with the floating-point flags watched: false
// after a failure (message 1055 given).
bool eval_data_equations() {
    if (!GV.exog_var_list) return true;
    // Floating-point flags are sticky: one raised by earlier work would otherwise be blamed on the
    // data equations.
    feclearexcept(FE_ALL_EXCEPT);
    GV.exog_flag = 1;
    run_code_list(GV.exog_var_list);
    GV.exog_flag = 0;
    if (!fetestexcept(FE_FAILURES)) return true;
    feclearexcept(FE_ALL_EXCEPT);
    _in_equation();
    const char *name = _off2name((Block_slot)GV.model, (uint32_t)GV.cur_var_offset);
    v_error(5, fsid2str(MSG_DATA_EQ_FAILED), name ? name : "?", (double)GV.time);
    return false;
}

// Keeps a computed series' value at axis position u.
void keep_value(ExogSeries *e, int u, float v) {
    // A third of the slop, the same tolerance that _include_time_vals uses when it merges times
    // into the axis.
    const double tol = GV.time_slop / 3.0;
    // Mode 0x10 folds all values into one point: data[0] is the sum and index holds the last
    // contributing axis position, whose presence bit complete_data sets afterwards. Values 3, 4, 5
    // leave the single point 12.
    if (e->mode & 0x10) {
        if (!e->data) {
            e->data = (float *)_blk_alloc(GV.run_pool, sizeof(float), 0);
            e->data[0] = 0;
        }
        e->data[0] += v;
        e->index = u;
        return;
    }
    if (!e->data) {
        e->data = (float *)_blk_alloc(GV.run_pool, (uint32_t)(exog_axis_count ? exog_axis_count : 1) * 4, 0);
        e->index = 0;
    }
    // While values are being stored, index counts those kept so far; it is not yet the read
    // position that comp_exog uses.
    if (e->index < 0) e->index = 0;
    if (e->index >= exog_axis_count) return;
    int at = u;
    // Here point_time still holds the shift from find_exog. With a shift of 2, the value computed
    // at time 10 has target 8, so the position walks back to time 8; a negative shift walks
    // forward. At either end of the axis the walk stops at the end position.
    if (e->point_time != 0.0f) {
        const double target = GV.time_list[u] - e->point_time;
        if (e->point_time < 0)
            while (at < GV.exog_times - 1 && GV.time_list[at] + tol < target) at++;
        else
            while (at > 0 && target < GV.time_list[at] - tol) at--;
    }
    // The first value placed on an axis position wins, which also settles several shifted points
    // stopping at the same end. Storing a second one would leave more values than presence bits.
    if (kdf_bit(e->present, (uint32_t)at)) return;
    // Mode 0x08 stores a running total: values 3, 4, 5 are kept as 3, 7, 12.
    if ((e->mode & 0x08) && e->index > 0) v += e->data[e->index - 1];
    // Values are packed without holes, so the nth value belongs to the nth set bit. This relies on
    // u rising from call to call.
    e->data[e->index++] = v;
    kdf_set_bit(e->present, (uint32_t)at);
}

bool silenced(const ExogSeries *e, uint8_t bit) {
    int slot = slot_of(e);
    return GV.message_exceptions && slot >= 0 && (GV.message_exceptions[slot] & bit);
}

}  // namespace

namespace {

const char *value_name(const float *value) {
    const int slot = value && GV.values ? (int)(value - GV.values) : -1;
    const char *name = slot >= 0 ? _off2name((Block_slot)GV.model, (uint32_t)slot) : nullptr;
    return name ? name : "?";
}

}  // namespace

void find_exog(float *dest, float *shift, int mark) {
    ExogSeries *const head = (ExogSeries *)GV.exog_list;
    if (!head) {
        // Before the series are listed: a shift moves the element's points,
        // so the axis gains every data time moved by it.
        if (!shift) return;
        if (value_is_na(*shift)) {
            v_error(5, fsid2str(MSG_DATA_SHIFT_NA), value_name(dest));
            return;
        }
        // A copy is needed because _include_time_vals inserts into GV.time_list, and may replace
        // it, while it reads its input.
        std::vector<float> moved(GV.time_list, GV.time_list + (GV.time_list ? GV.exog_times : 0));
        for (float &t : moved) t -= *shift;
        _include_time_vals(moved.data(), (int)moved.size());
        return;
    }
    // From the cursor to the end, then from the head up to the cursor.
    ExogSeries *const from = GV.cur_exog ? (ExogSeries *)GV.cur_exog : head;
    ExogSeries *found = nullptr;
    for (ExogSeries *e = from; e && !found; e = e->next)
        if (e->value == dest) found = e;
    for (ExogSeries *e = head; e && e != from && !found; e = e->next)
        if (e->value == dest) found = e;
    if (!found) {
        v_error(10, fsid2str(MSG_DATA_NO_SERIES), value_name(dest));
        return;
    }
    found->mode |= (uint8_t)(mark | 0x80);
    if (shift) {
        if (value_is_na(*shift)) v_error(5, fsid2str(MSG_DATA_SHIFT_NA), value_name(dest));
        // The shift borrows point_time until complete_data zeroes it; during the simulation the
        // field is the time of the latest point.
        found->point_time = *shift;
    }
    GV.cur_exog = found;
}

void check_time_shift_usage(float *dest, float *source) {
    for (ExogSeries *e = (ExogSeries *)GV.exog_list; e; e = e->next)
        if (e->value == source && (e->mode & (0x80 | 0x10 | 0x08)) && !(e->mode & 0x20))
            v_error(5, fsid2str(MSG_DATA_READS_MARKED), value_name(dest), value_name(source));
}

int complete_data() {
    if (!GV.exog_list && !GV.payoff_def) return 1;
    const float keep_time = GV.values ? GV.values[0] : 0.0f, keep_gv_time = GV.time;
    // The destructor runs on each return, failures included, so the passes below can overwrite
    // TIME freely.
    struct Restore {
        float t, gt;
        ~Restore() {
            if (GV.values) GV.values[0] = t;
            GV.time = gt;
            GV.exog_flag = 0;
            GV.cur_exog = nullptr;
        }
    } restore{keep_time, keep_gv_time};
    ExogSeries *const head = (ExogSeries *)GV.exog_list;
    bool any_equation = false;
    for (ExogSeries *e = head; e; e = e->next) {
        // A series without data stands at 1.0 through all the equation passes and becomes NA in
        // the final loop.
        if (e->mode & 0x20) *e->value = 1.0f;
        else if (!(e->mode & 0x04)) *e->value = e->data ? e->data[0] : NA;
        if (e->mode & 0x04) any_equation = true;
    }
    if (any_equation) {
        // This first pass at time 0 stores no values; an error here ends the work before any
        // series is filled.
        GV.time = 0;
        GV.values[0] = 0;
        GV.cur_exog = head;
        if (!eval_data_equations()) return 0;
        if (GV.msg_count[5]) return 0;
        // Rewinds only the series that are read, since for computed series index is the count of
        // stored values.
        for (ExogSeries *e = head; e; e = e->next)
            if (!(e->mode & 0x04)) e->index = -1;
        int u = 0;
        for (int c = 0; c < exog_axis_count; c++) {
            while (u < GV.exog_times - 1 && GV.time_list[u] < exog_axis_times[c]) u++;
            GV.time = GV.values[0] = GV.time_list[u];
            for (ExogSeries *e = head; e; e = e->next) {
                if (e->mode & 0x04) continue;
                // Without a point here the variable is NA and index stays put, which keeps the
                // packed values in step with the bits.
                if ((e->mode & 0x20) || !has_point(e, u)) {
                    if (!(e->mode & 0x20)) *e->value = NA;
                    continue;
                }
                *e->value = e->data[++e->index];
            }
            if (!eval_data_equations()) return 0;
            for (ExogSeries *e = head; e; e = e->next)
                if ((e->mode & 0x04) && !value_is_na(*e->value)) keep_value(e, u, *e->value);
        }
        int empty = 0;
        for (ExogSeries *e = head; e; e = e->next) {
            if (!(e->mode & 0x04)) continue;
            if (!e->data) {
                if (empty < MAX_EMPTY_WARN) {
                    v_error(3, fsid2str(MSG_DATA_EQ_EMPTY), series_name(e));
                    if (++empty == MAX_EMPTY_WARN) v_error(0, "%s", fsid2str(MSG_DATA_EQ_EMPTY_MORE));
                }
                e->mode |= 0x20;
                // Pointing data at the variable itself marks the series as empty; comp_exog still
                // sees this after the mode bits are cleared.
                e->data = e->value;
            } else if ((e->mode & 0x10) && e->index >= 0) {
                kdf_set_bit(e->present, (uint32_t)e->index);
            }
        }
    }
    for (ExogSeries *e = head; e; e = e->next) {
        if (e->mode & 0x20) *e->value = NA;  // no data: the variable stays NA
        // Only the interpolation kind survives; index and point_time are reset because comp_exog
        // gives them other meanings.
        e->mode &= 3;
        e->index = -1;
        e->point_time = 0;
    }
    payoff_bind_exog();
    return 1;
}

void data_warn(int what) {
    ExogSeries *e = (ExogSeries *)GV.cur_exog;
    // The limit is shared by all series, and a silenced warning does not count towards it.
    if (!e || EV.data_warn_count >= MAX_DATA_WARN) return;
    const char *name = series_name(e);
    switch (what) {
    case -1:
        if ((e->data && value_is_na(e->data[0])) || silenced(e, MSGX_BEFORE)) return;
        v_error(3, fsid2str(MSG_DATA_MISSING), name);
        break;
    case 0:
        if (silenced(e, MSGX_BEFORE)) return;
        v_error(3, fsid2str(MSG_DATA_RESUME), name, (double)GV.time);
        break;
    case 1:
        if (silenced(e, MSGX_AFTER)) return;
        v_error(3, fsid2str(MSG_DATA_ENDED), name, (double)GV.time);
        break;
    default: return;
    }
    if (++EV.data_warn_count == MAX_DATA_WARN) v_error(0, fsid2str(MSG_DATA_WARN_MORE), name);
}

void comp_exog() {
    ExogSeries *const head = (ExogSeries *)GV.exog_list;
    if (!head) return;
    const bool quiet = EV.quiet_level != 0;
    // exog_step is the next axis position to take. One call may take several, and none may be
    // skipped, because index advances once per point.
    while (GV.exog_step < GV.exog_times && !(GV.time_list[GV.exog_step] > GV.time)) {
        const int i = GV.exog_step;
        for (ExogSeries *e = head; e; e = e->next) {
            GV.cur_exog = e;
            const int kind = e->mode & 3;
            if (has_point(e, i)) {
                e->index++;
                e->point_time = GV.time_list[i];
                const int next = next_point(e, i);
                if (kind != 3) {
                    // gap_state runs from 0 to -1 (not begun, warned), back to 0 when data start,
                    // to 1 at the last point and to 2 once the end is handled.
                    if (next < 0) {
                        e->gap_state = 1;
                    } else if (e->gap_state == -1) {
                        if (!quiet) data_warn(0);
                        e->gap_state = 0;
                    }
                }
                // Points 10 at time 0 and 30 at time 4 give slope 5, so time 1 yields 15. After
                // the last point the slope is 0 and the value holds.
                e->slope = kind == 0 && next >= 0 ? (e->data[e->index + 1] - e->data[e->index]) /
                                                        (GV.time_list[next] - GV.time_list[i])
                                                  : 0.0f;
            } else if (e->index == -1 && kind != 3 && e->gap_state == 0 &&
                       (i == GV.exog_times - 1 || GV.time_list[i + 1] > GV.time)) {
                // Reached only at the last position this call takes, so a series that begins later
                // within the same call is not reported as missing.
                if (!quiet) data_warn(-1);
                // Set even when quiet, so the check is not repeated at each step.
                e->gap_state = -1;
            }
        }
        GV.exog_step++;
    }
    // TIME is still before the whole axis, so the loop above has examined no series.
    if (GV.exog_step == 0)
        for (ExogSeries *e = head; e; e = e->next)
            if (e->index == -1 && (e->mode & 3) != 3 && e->gap_state == 0) {
                GV.cur_exog = e;
                if (!quiet) data_warn(-1);
                e->gap_state = -1;
            }
    const float half = 0.5f * GV.time_step;
    for (ExogSeries *e = head; e; e = e->next) {
        GV.cur_exog = e;
        const int slot = slot_of(e);
        // An overridden variable keeps its value, and its end-of-data warning is skipped too.
        if (GV.override_mode && GV.override_flags && slot >= 0 && GV.override_flags[slot]) continue;
        if ((e->mode & 0x20) || e->data == e->value) continue;  // a series without data
        const int kind = e->mode & 3;
        // Kind 3 shows a point only at a step less than half a time step away, otherwise NA. With
        // step 1, a point at 4.4 appears at time 4, where 4.5 exceeds 4.4, and not at time 5.
        if (kind == 3) {
            const int i = GV.exog_step;
            float v = NA;
            if (i < GV.exog_times && GV.time + half > GV.time_list[i] && has_point(e, i))
                v = e->data[e->index + 1];  // the point just ahead is the series' next one
            else if (i > 0 && i <= GV.exog_times && GV.time_list[i - 1] > GV.time - half &&
                     GV.time_list[i - 1] < GV.time + half && has_point(e, i - 1))
                v = e->data[e->index];
            *e->value = v;
        } else if (e->index == -1) {
            *e->value = e->data[0];
        } else if (kind == 2) {
            // Kind 2 looks ahead: with step 1 and points 10 at time 0 and 30 at time 4, time 0
            // gives 10 and times 1 to 4 give 30. A positive gap_state means no next point exists,
            // so index + 1 must not be read.
            const bool current = GV.time - half <= e->point_time || e->gap_state > 0;
            *e->value = current ? e->data[e->index] : e->data[e->index + 1];
        } else {
            *e->value = e->data[e->index] + (GV.time - e->point_time) * e->slope;
        }
        // The half step keeps rounding in TIME from reporting the end at the last point itself.
        // Kind 3 does not reach state 1, so it gives no such warning.
        if (e->gap_state == 1 && e->point_time < GV.time - half) {
            if (!quiet) data_warn(1);
            e->gap_state = 2;
        }
    }
    GV.cur_exog = nullptr;
}
