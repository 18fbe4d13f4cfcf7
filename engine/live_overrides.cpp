// Live-simulation overrides: the per-element flags, override values and
// marks, the row table, the frozen elements' recorded paths, and what the
// run does with them. The arrays are made once per live session, sized to
// the run's values, and are never reallocated while it lasts (a run may be
// reading them); they go when the run's arrays close.
#include "engine/live_overrides.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/engine.h"
#include "engine/interp.h"
#include "model/model.h"
#include "runtime/globals.h"

namespace {

// Entry 0 is never used as a row, so at most 19 rows, 1 to 19, take effect.
constexpr uint32_t TABLE_CAPACITY = 20;

// Flags, Marks and Values run parallel, indexed by an element's offset in GV.values. The accessors
// and override_begin_run hand out their raw pointers.
std::vector<uint8_t> Flags, Marks;
std::vector<float> Values;
std::unique_ptr<Override_table> Table;
// Bits OVERRIDE_ROWS and OVERRIDE_VISIBLE. A run works on the copy taken by override_begin_run, so
// a change here reaches the next run.
std::atomic<int> Mode{0};

// The frozen elements' paths, recorded at the save times of one full run.
struct Frozen_paths {
    bool recording = false, ready = false;
    std::vector<uint32_t> slots;
    std::vector<float> times;
    std::vector<float> values;    // one row of slots.size() values per save time
    size_t cursor = 0;            // the save time at or before the last replayed time
};
// Guards Paths. path_value takes no lock itself; its caller holds this one.
std::mutex Paths_lock;
Frozen_paths Paths;

bool missing(float v) { return v == NA || v != v; }

void install_hooks() {
    rate_override_hook = override_rate_step;
    init_time_override_hook = [] { comp_fs_override(1); };
    run_hooks.comp_fs_override = comp_fs_override;
}

// The recorded value of frozen element k at time t: straight lines between
// save times, the nearer point where one side is missing, the ends held.
float path_value(Frozen_paths &p, size_t k, float t) {
    const size_t n = p.times.size(), width = p.slots.size();
    // A time before the cursor's, as when a new run starts, restarts the search. Otherwise the
    // cursor only moves forward, so a run passes over the save times once. At least one save time
    // must exist, which ready guarantees.
    if (p.cursor >= n || p.times[p.cursor] > t) p.cursor = 0;
    while (p.cursor + 1 < n && p.times[p.cursor + 1] <= t) p.cursor++;
    const size_t i = p.cursor;
    const float v0 = p.values[i * width + k];
    if (t == p.times[i] || i + 1 >= n || t < p.times[i]) return v0;
    const float v1 = p.values[(i + 1) * width + k];
    const float t0 = p.times[i], t1 = p.times[i + 1];
    // A tie goes to the later point, and the nearer point may itself be the missing one. With both
    // present, 10 at time 0 and 20 at time 1 give 12.5 at time 0.25.
    if (missing(v0) || missing(v1)) return t - t0 < t1 - t ? v0 : v1;
    return (float)(v0 + (double)(v1 - v0) * (t - t0) / (t1 - t0));
}

}  // namespace

// Phase 0 is the step during the run, any other phase the initial one. The meaning of start and
// param changes with the kind; the arithmetic is in double and narrowed once at the end.
float override_row_value(const Override_entry &row, int phase, const Override_times &t, float current, float held,
                         float working) {
    const double a = row.a, b = row.b, s = row.start, p = row.param;
    double v;
    switch (row.kind) {
    case OVERRIDE_DECAY:
        v = phase != 0 || s > t.t ? a : a * exp(-((double)t.t_plus - s) * p / 100);
        break;
    case OVERRIDE_GROWTH:
        // param is a percentage per time unit: a = 100, p = 10, five units after the start gives
        // 100 * exp(0.5), about 164.9.
        v = phase != 0 || s > t.t ? a : a * exp(((double)t.t - s) * p / 100);
        break;
    case OVERRIDE_PULSE:
        // b while the interval t_minus to t_plus overlaps s to s + p. A width of 0 still gives b
        // when s lies strictly inside the interval.
        v = t.t_plus > s && s + p > t.t_minus ? b : a;
        break;
    case OVERRIDE_PULSE_TRAIN: {
        if (!(s > 0)) return row.a;  // no period: no pulses
        // Here s is the period and p the width. Period 0 gives a, so the first pulse comes one
        // period after live_start: with s = 10, p = 2, live_start 0, t_minus 11.5 and t_plus 12.5,
        // n is 1, r is 1.5 and the result is b.
        const double n = trunc(((double)t.t_plus - t.live_start) / s);
        const double r = ((double)t.t_minus - t.live_start) - s * n;
        v = n == 0 ? a : p > r ? b : a;
        break;
    }
    case OVERRIDE_RAMP: {
        double f;
        // p is the end time. When p equals s the ramp is a jump to b at s, and the last branch
        // avoids dividing by zero.
        if (t.t > p) f = 1;
        else if (t.t < s) f = 0;
        else f = p > s ? ((double)t.t - s) / (p - s) : 1;
        v = a + f * (b - a);
        break;
    }
    case OVERRIDE_SINE:
        // The midpoint before the start equals the sine's value at the start, so the curve begins
        // without a jump.
        if (s > t.t || p == 0) v = (a + b) / 2;
        else v = a + (b - a) / 2 * (sin(2 * M_PI * ((double)t.t - s) / p) + 1);
        break;
    case OVERRIDE_HELD:
        // comp_fs_override stores each result in Values, so the working value taken in the initial
        // phase is what phase 0 then repeats.
        return phase == 0 ? held : working;
    case OVERRIDE_SQUARE:
        // The first half of each period gives b, the second a: s = 0, p = 10 gives b at 3 and a at
        // 7. Whole periods are counted from t_plus, so a t just short of a boundary yields a small
        // negative fraction and already counts as the new period.
        if (s > t.t_plus) v = (a + b) / 2;
        else if (!(p > 0)) v = a;
        else v = (((double)t.t - s) - trunc(((double)t.t_plus - s) / p) * p) / p >= 0.5 ? a : b;
        break;
    case OVERRIDE_STEP:
        v = t.t >= s ? b : a;
        break;
    default:
        return current;
    }
    return (float)v;
}

// False for a size of 0 or one that differs from the existing arrays; a repeated call with the
// same size keeps all settings.
bool override_arrays(uint32_t n) {
    if (n == 0) return false;
    if (!Flags.empty()) return Flags.size() == n;
    Flags.assign(n, OVERRIDE_COMPUTED);
    Marks.assign(n, 0);
    Values.assign(n, NA);
    Table = std::make_unique<Override_table>();
    memset(Table.get(), 0, sizeof(Override_table));
    // count is one past the last row, so this leaves a single row whose zero kind marks it empty.
    Table->count = 2;
    Table->capacity = TABLE_CAPACITY;
    Table->current = 1;
    install_hooks();
    return true;
}

Override_table *override_table() { return Table.get(); }
uint8_t *override_marks() { return Marks.empty() ? nullptr : Marks.data(); }
uint8_t *override_flag_array() { return Flags.empty() ? nullptr : Flags.data(); }
uint32_t override_count() { return (uint32_t)Flags.size(); }
int override_mode() { return Mode; }
void set_override_mode(int mode) { Mode = mode; }

void override_apply_rows() {
    bool any = false;
    if (Table) {
        if (Table->count > TABLE_CAPACITY) Table->count = TABLE_CAPACITY;
        for (uint32_t i = 1; i < Table->count; i++) {
            Override_entry &row = Table->row(i);
            if (!row.kind) continue;
            // A row pointing outside the arrays is disabled for good, so later passes skip it.
            if (row.offset >= Flags.size()) {
                row.kind = 0;
                continue;
            }
            Flags[row.offset] = OVERRIDE_ROW;
            Marks[row.offset] = OVERRIDE_ROW;
            any = true;
        }
        if (!any) Table->count = 1;
    }
    // Only the rows bit changes; a visible-only mode stays in force.
    Mode = any ? (Mode | OVERRIDE_ROWS) : (Mode & ~OVERRIDE_ROWS);
}

void override_clear() {
    std::fill(Flags.begin(), Flags.end(), OVERRIDE_COMPUTED);
    std::fill(Marks.begin(), Marks.end(), 0);
    if (Table) Table->count = 1;
    Mode = 0;
    frozen_paths_forget();
}

// Everything is frozen first, then the computed spans are opened, and the rows are applied last so
// that they win over both. The recorded paths go because the set of frozen elements has changed.
void override_visible_only(const std::vector<Override_span> &computed) {
    if (Flags.empty()) return;
    std::fill(Flags.begin(), Flags.end(), OVERRIDE_FROZEN);
    Flags[0] = OVERRIDE_COMPUTED;  // TIME
    // The 64-bit index keeps first + count from wrapping past 32 bits.
    for (const Override_span &span : computed)
        for (uint64_t i = span.first; i < (uint64_t)span.first + span.count && i < Flags.size(); i++)
            Flags[i] = OVERRIDE_COMPUTED;
    std::fill(Marks.begin(), Marks.end(), 0);
    Mode = Mode | OVERRIDE_VISIBLE;
    frozen_paths_forget();
    override_apply_rows();
}

void override_release() {
    Mode = 0;
    Flags.clear();
    Flags.shrink_to_fit();
    Marks.clear();
    Marks.shrink_to_fit();
    Values.clear();
    Values.shrink_to_fit();
    Table.reset();
    frozen_paths_forget();
}

void override_begin_run() {
    GV.override_flags = override_flag_array();
    GV.override_values = Values.empty() ? nullptr : Values.data();
    int mode = GV.override_flags ? (int)Mode : 0;
    if ((mode & OVERRIDE_VISIBLE) && frozen_paths_wanted()) {
        // This run computes everything and records what the frozen
        // elements do; the runs after it replay that.
        frozen_paths_begin();
        // Mode itself keeps the bit, so the next run finds the paths ready and replays them.
        mode &= ~OVERRIDE_VISIBLE;
    }
    GV.override_mode = mode;
}

void frozen_paths_forget() {
    std::lock_guard<std::mutex> hold(Paths_lock);
    Paths = Frozen_paths{};
}

bool frozen_paths_wanted() {
    std::lock_guard<std::mutex> hold(Paths_lock);
    return !Paths.ready;
}

void frozen_paths_begin() {
    std::lock_guard<std::mutex> hold(Paths_lock);
    Paths = Frozen_paths{};
    // Elements with a row are flagged OVERRIDE_ROW and so are not recorded.
    for (uint32_t i = 0; i < Flags.size(); i++)
        if (Flags[i] == OVERRIDE_FROZEN) Paths.slots.push_back(i);
    Paths.recording = true;
}

void frozen_paths_save() {
    std::lock_guard<std::mutex> hold(Paths_lock);
    if (!Paths.recording || !GV.values) return;
    // Slot 0 is TIME. Each save adds one time and one full row, which the indexing in path_value
    // relies on.
    Paths.times.push_back(GV.values[0]);
    for (uint32_t slot : Paths.slots) Paths.values.push_back(GV.values[slot]);
}

void frozen_paths_end(bool complete) {
    std::lock_guard<std::mutex> hold(Paths_lock);
    if (!Paths.recording) return;
    Paths.recording = false;
    // An incomplete or empty recording is dropped, so the next visible-only run records again.
    Paths.ready = complete && !Paths.times.empty();
    if (!Paths.ready) Paths = Frozen_paths{};
}

void comp_fs_override(int phase) {
    if (!GV.values) return;
    Override_times t;
    if (phase == 0) {
        t = Override_times{GV.time, GV.time_plus_half, GV.time_minus_half, GV.livetune_start};
    } else {
        const float now = GV.values[0];
        // The initial phase uses a whole step on either side: time 0 with step 0.25 gives 0.25 and
        // -0.25.
        t = Override_times{now, now + GV.time_step, now - GV.time_step, GV.livetune_start};
    }
    // Replayed paths are written before the rows, so a row sees and may replace them.
    if (GV.override_mode & OVERRIDE_VISIBLE) {
        std::lock_guard<std::mutex> hold(Paths_lock);
        if (Paths.ready)
            for (size_t k = 0; k < Paths.slots.size(); k++) GV.values[Paths.slots[k]] = path_value(Paths, k, t.t);
    }
    if (!Table || !(GV.override_mode & OVERRIDE_ROWS)) return;
    const uint32_t n = (uint32_t)Flags.size();
    for (uint32_t i = 1; i < Table->count && i < TABLE_CAPACITY; i++) {
        const Override_entry &row = Table->row(i);
        if (!row.kind || row.offset >= n) continue;
        const float working = GV.mod_values ? GV.mod_values[row.offset] : NA;
        const float v = override_row_value(row, phase, t, GV.values[row.offset], Values[row.offset], working);
        Values[row.offset] = v;
        GV.values[row.offset] = v;
    }
}

// Zeroes the rates of overridden levels, so that integration does not move them away from the
// values written by comp_fs_override.
void override_rate_step() {
    Block_slot st = (Block_slot)GV.model;
    if (!GV.rates || !GV.override_flags || !st || !*st) return;
    uint32_t levels = model_header(st)->n_level_slots;
    if (levels > Flags.size()) levels = (uint32_t)Flags.size();
    if (GV.override_mode & OVERRIDE_VISIBLE) {
        for (uint32_t i = 0; i < levels; i++)
            if (GV.override_flags[i]) GV.rates[i] = 0;
        return;
    }
    if (!Table) return;
    // Runs from the last row down to 1: a count of 3 visits 2, then 1.
    for (uint32_t i = Table->count > TABLE_CAPACITY ? TABLE_CAPACITY : Table->count; i-- > 1;) {
        const Override_entry &row = Table->row(i);
        if (row.kind && row.offset < levels) GV.rates[row.offset] = 0;
    }
}

void override_reset_rows(float *values, float *prev_values) {
    if (!(GV.override_mode & OVERRIDE_ROWS) || !Table || !values) return;
    for (uint32_t i = 1; i < Table->count && i < TABLE_CAPACITY; i++) {
        const Override_entry &row = Table->row(i);
        // Held rows keep their value, since it is the one they are to hold.
        if (!row.kind || row.kind == OVERRIDE_HELD || row.offset >= Flags.size()) continue;
        values[row.offset] = NA;
        if (prev_values) prev_values[row.offset] = NA;
    }
}
