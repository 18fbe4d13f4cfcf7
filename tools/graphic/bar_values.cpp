// Bar heights from values: bars of one time (sorted on request), bars over
// time, and histograms with their value range, bins, labels and count or
// share axis.
#include <math.h>

#include <algorithm>
#include <numeric>

#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "tools/graphic/bar_graph.h"
#include "tools/graphic/chart_parts.h"
#include "tools/text/axis_scale.h"

namespace {


// Maps a value to the 0..10000 height axis, clamping at both ends so that the result fits int16_t.
// On an axis of 0 to 200 the value 25 gives 1250. A value equal to lo gives 0, and a span of 1e-5
// or less is replaced by 1 to avoid dividing by almost nothing.
int16_t height_of(double v, double lo, double hi) {
    double range = hi - lo > 1e-5 ? hi - lo : 1;
    if (v <= lo) return 0;
    if (v > hi) return 10000;
    return (int16_t)std::min(10000.0, (v - lo) * 10000 / range);
}

std::string num(double x) { return _formatted_num(nullptr, 1, x); }

}  // namespace

Bar_options::Bar_options() : hist_min(NA), hist_max(NA), freq_min(NA), freq_max(NA) {}
Bar_part::Bar_part() : freq_min(NA), freq_max(NA) {}

// The caller sets n_runs beforehand, since it fixes the width of each group: shorter groups are
// padded with NA and longer ones cut. The groups are sorted first, then the axis is settled, and
// the heights come last because they depend on both.
void bar_single_time(Bar_part *b, std::vector<std::vector<float>> values, std::vector<std::string> labels, int sort,
                     const std::vector<std::vector<int32_t>> *slots) {
    int m = (int)values.size(), R = b->n_runs;
    for (auto &v : values) v.resize((size_t)R, NA);
    labels.resize((size_t)m);
    std::vector<int> order((size_t)m);
    std::iota(order.begin(), order.end(), 0);
    if (sort != 0 && R > 0 && m > 1) {
        // A run number beyond the last run falls back to the last: sort -3 with two runs orders by
        // the second run, descending.
        int key_run = std::min(abs(sort), R) - 1;
        // NA becomes minus infinity, which puts such groups first when ascending and last when
        // descending, and gives the comparison a consistent order.
        auto key = [&](int k) {
            float v = values[(size_t)k][(size_t)key_run];
            return usable_value(v) ? (double)v : -INFINITY;
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int c) { return sort > 0 ? key(a) < key(c) : key(a) > key(c); });
        std::vector<std::vector<float>> v2;
        std::vector<std::string> l2;
        for (int k : order) {
            v2.push_back(values[(size_t)k]);
            l2.push_back(labels[(size_t)k]);
        }
        values.swap(v2);
        labels.swap(l2);
    }
    b->labels = labels;
    b->n_bars = m;
    // The value axis: unset ends (or a widening axis) from the values.
    bool unset = b->scale_max <= BAR_UNSET_HIGH || b->scale_min >= BAR_UNSET_LOW;
    // The flag stays set on the part, so bar_live_heights may later raise the upper end as well.
    if (unset) b->widen = true;
    double lo = b->scale_min, hi = b->scale_max;
    bool beyond = false;
    for (const auto &group : values)
        for (float v : group) {
            // Two separate tests are needed: with both ends unset, lo starts huge and hi hugely
            // negative, so the first good value has to replace both.
            if (!usable_value(v)) continue;
            if (v > hi) hi = v, beyond = true;
            if (v < lo) lo = v, beyond = true;
        }
    if (b->widen && beyond && lo <= hi) {
        _determine_scale(lo, hi, &lo, &hi);
        b->scale_min = lo;
        b->scale_max = hi;
    }
    if (b->scale_min >= BAR_UNSET_LOW || b->scale_max <= BAR_UNSET_HIGH) {  // every value NA
        b->scale_min = 0;
        b->scale_max = 100;
    }
    b->heights.assign((size_t)m * (size_t)R, 0);
    b->live_slots.clear();
    // When slots are given, live_slots gets the same size as heights. bar_live_heights and
    // bar_live_refresh check that and do nothing when the sizes differ.
    if (slots) b->live_slots.assign(b->heights.size(), 0);
    for (int k = 0; k < m; k++)
        for (int r = 0; r < R; r++) {
            float v = values[(size_t)k][(size_t)r];
            b->heights[(size_t)k * R + r] = usable_value(v) ? height_of(v, b->scale_min, b->scale_max) : 0;
            // The slots move with their groups when sorted.
            const size_t from = (size_t)order[(size_t)k];
            if (slots && from < slots->size() && (size_t)r < (*slots)[from].size())
                b->live_slots[(size_t)k * R + r] = (*slots)[from][(size_t)r];
        }
}

// Widens the range to a step of round size. For 3 to 47 in 10 bins the width 4.4 becomes a step of
// 5 and the centre 25, giving 0 to 50. An odd bin count puts the extra step above the centre.
void bar_histogram_range(double *lo, double *hi, int bins) {
    bins = std::max(2, bins);
    double w = (*hi - *lo) / bins;
    // A zero or infinite width would keep the scaling loops below from ending, so the range is
    // left as it came.
    if (!(w > 0) || !std::isfinite(w)) return;
    // The width is brought into 0.1..1 and power remembers the factor, so one table of steps
    // serves every magnitude. The table picks a step no smaller than the width: 0.44 gives 0.5.
    double power = 1;
    while (w > 1) w /= 10, power *= 10;
    while (w < 0.1) w *= 10, power /= 10;
    double step = w > 0.75 ? 1 : w > 0.5 ? 0.75 : w > 0.4 ? 0.5 : w > 0.25 ? 0.4 : w > 0.2 ? 0.25 : w > 0.15 ? 0.2 : 0.15;
    step *= power;
    double c = trunc(0.5 + (*hi + *lo) * 0.5 / step) * step;
    *lo = c - (bins / 2) * step;
    *hi = c + ((bins + 1) / 2) * step;
}

// On entry scale_min and scale_max are the range of the values; on return they are the axis of the
// counts or shares. A second call on the same part would take that axis as the value range, so the
// ends have to be set again first.
void bar_histogram(Bar_part *b, const std::vector<std::vector<float>> &samples) {
    int bins = b->bins = std::max(2, b->bins);
    int R = b->n_runs = (int)samples.size();
    double lo = b->scale_min, hi = b->scale_max;
    bool computed = false;
    // Each end is searched for on its own, so a given end stays while the other comes from the
    // samples. An end found this way also sends the range through bar_histogram_range.
    if (hi <= BAR_UNSET_HIGH) {
        hi = -INFINITY;
        for (const auto &s : samples)
            for (float v : s)
                if (usable_value(v)) hi = std::max(hi, (double)v);
        computed = true;
    }
    if (lo >= BAR_UNSET_LOW) {
        lo = INFINITY;
        for (const auto &s : samples)
            for (float v : s)
                if (usable_value(v)) lo = std::min(lo, (double)v);
        computed = true;
    }
    // Samples without a usable value leave an infinite end, which is caught here and replaced by 0
    // to 100.
    if (lo > hi) lo = 0, hi = 100;
    if (lo == hi) lo = lo * 0.995 - 0.5, hi = hi / 0.995 + 1;
    if (computed) bar_histogram_range(&lo, &hi, bins);
    if (hi - lo < 0) lo = hi = 0;
    double span = hi - lo > 1e-5 ? hi - lo : 1;
    // Counter 0 takes values below the range, 1 to bins the bins themselves, and bins + 1 the
    // values above.
    std::vector<std::vector<double>> counts((size_t)R, std::vector<double>((size_t)bins + 2, 0));
    bool below = false, above = false;
    for (int r = 0; r < R; r++)
        for (float v : samples[(size_t)r]) {
            if (!usable_value(v)) continue;
            // The factor 0.9999 keeps a value equal to hi in the last bin: with 0 to 50 in 10
            // bins, 50 gives 9.999, hence bin 10. Likewise a value of 5 gives 0.9999 and counts in
            // bin 1, labelled 0-5.
            int k = v < lo ? 0 : v > hi ? bins + 1 : (int)((v - lo) / span * 0.9999 * bins) + 1;
            k = std::min(bins + 1, std::max(0, k));
            counts[(size_t)r][(size_t)k] += 1;
            below |= k == 0;
            above |= k == bins + 1;
        }
    // shown maps each bar to its counter. An outlier bar appears for all runs as soon as one run
    // has such a value, so the groups stay the same across runs.
    std::vector<int> shown;
    if (below && !b->no_outliers) shown.push_back(0);
    for (int k = 1; k <= bins; k++) shown.push_back(k);
    if (above && !b->no_outliers) shown.push_back(bins + 1);
    b->n_bars = (int)shown.size();
    b->labels.clear();
    double wb = (hi - lo) / bins;
    for (int k : shown) {
        if (k == 0) b->labels.push_back("<" + num(lo));
        else if (k == bins + 1) b->labels.push_back(">" + num(hi));
        else b->labels.push_back(num(lo + (k - 1) * wb) + "-" + num(lo + k * wb));
    }
    std::vector<std::vector<double>> c((size_t)R);
    for (int r = 0; r < R; r++) {
        for (int k : shown) c[(size_t)r].push_back(counts[(size_t)r][(size_t)k]);
        // Running totals add up the bars shown, so values hidden by no_outliers are missing from
        // them too.
        if (b->cumulative)
            for (size_t k = 1; k < c[(size_t)r].size(); k++) c[(size_t)r][k] += c[(size_t)r][k - 1];
    }
    double largest = 0;
    for (const auto &row : c)
        for (double v : row) largest = std::max(largest, v);
    // Heights are worked out at the end as (count - count_lo) * 10000 / scale; both branches below
    // have to express these two in counts.
    double axis_lo = 0, axis_hi = 1, scale = 1, count_lo = 0;
    if (!b->relative) {
        if (largest > 0) _determine_scale(0, largest, &axis_lo, &axis_hi);
        axis_lo = 0;
        scale = axis_hi - axis_lo;
        count_lo = axis_lo;
    } else {
        std::vector<double> total((size_t)R, 0);
        double T = 0, share = 0;
        for (int r = 0; r < R; r++) {
            const auto &row = c[(size_t)r];
            // With running totals the last bar already holds the run's sum; adding the row up
            // would count values repeatedly.
            total[(size_t)r] = row.empty() ? 0 : b->cumulative ? row.back() : std::accumulate(row.begin(), row.end(), 0.0);
            T = std::max(T, total[(size_t)r]);
        }
        for (int r = 0; r < R; r++) {
            double t = total[(size_t)r];
            for (double v : c[(size_t)r])
                if (t > 0) share = std::max(share, v / t);
            // Smaller runs are scaled up to the largest total T so that one scale serves all runs.
            // A count of 10 out of 50 becomes 40 when T is 200, the same share of 0.2. The shares
            // are taken before this step, while t still matches the counts.
            if (t >= 1 && t < T)
                for (double &v : c[(size_t)r]) v = (double)(int64_t)(v * T / t + 0.5);
        }
        axis_lo = value_is_na(b->freq_min) ? 0 : b->freq_min;
        if (!value_is_na(b->freq_max)) axis_hi = b->freq_max;
        else if (b->cumulative) axis_hi = 1;
        else if (share > axis_lo) _determine_scale(axis_lo, share, &axis_lo, &axis_hi);
        else axis_hi = axis_lo + 1;
        // _determine_scale may have moved the low end, so a given freq_min is put back.
        if (!value_is_na(b->freq_min)) axis_lo = b->freq_min;
        if (!(axis_hi > axis_lo)) axis_hi = axis_lo + 1;
        T = T > 0 ? T : 1;
        // The axis is turned from shares into counts of the largest run: 0 to 0.5 with T 200 gives
        // a scale of 100, so a count of 40 gets the height 4000.
        scale = (axis_hi - axis_lo) * T;
        count_lo = axis_lo * T;
    }
    // The drawing's numbers read the count axis, or the shares.
    b->scale_min = axis_lo;
    b->scale_max = axis_hi;
    if (!(scale > 0)) scale = 1;
    b->heights.assign((size_t)b->n_bars * (size_t)R, 0);
    for (int k = 0; k < b->n_bars; k++)
        for (int r = 0; r < R; r++) {
            // Given axis ends can leave counts outside the axis, so the height is clamped before
            // it is narrowed to int16_t.
            double h = (c[(size_t)r][(size_t)k] - count_lo) * 10000 / scale;
            b->heights[(size_t)k * R + r] = (int16_t)std::min(10000.0, std::max(0.0, h));
        }
}

// times needs an entry for each run in values, as the loop indexes both by run. The first run's
// times set the groups, and a cursor per run walks through that run's own series.
void bar_over_time(Bar_part *b, const std::vector<std::vector<float>> &times,
                   const std::vector<std::vector<float>> &values, double h) {
    int R = b->n_runs = (int)values.size();
    double lo = INFINITY, hi = -INFINITY;
    for (const auto &v : values)
        for (float x : v)
            if (usable_value(x)) lo = std::min(lo, (double)x), hi = std::max(hi, (double)x);
    // A given end replaces the one found in the values. With both ends given the axis is used
    // exactly as it is; _determine_scale is called when at least one was unset.
    if (b->scale_min < BAR_UNSET_LOW) lo = b->scale_min;
    if (b->scale_max > BAR_UNSET_HIGH) hi = b->scale_max;
    if (lo > hi) lo = 0, hi = 100;
    else if (b->scale_min >= BAR_UNSET_LOW || b->scale_max <= BAR_UNSET_HIGH) _determine_scale(lo, hi, &lo, &hi);
    b->scale_min = lo;
    b->scale_max = hi;
    const std::vector<float> &groups = times.empty() ? std::vector<float>() : times[0];
    b->n_bars = (int)groups.size();
    b->labels.clear();
    for (float t : groups) b->labels.push_back(num(t));
    b->heights.assign((size_t)b->n_bars * (size_t)R, 0);
    std::vector<size_t> cursor((size_t)R, 0);
    for (int k = 0; k < b->n_bars; k++)
        for (int r = 0; r < R; r++) {
            size_t &at = cursor[(size_t)r];
            const auto &tv = times[(size_t)r];
            const auto &vv = values[(size_t)r];
            // A run gives at most one value per group and waits when its next time is still ahead.
            // With h 0.5 and groups 0, 1, 2, a run saved at 0 and 2 fills the first and third
            // groups and leaves the second empty. An NA value uses up its turn too.
            if (at < vv.size() && at < tv.size() && groups[(size_t)k] > tv[at] - h) {
                float v = vv[at++];
                b->heights[(size_t)k * R + r] = usable_value(v) ? height_of(v, lo, hi) : 0;
            }
        }
}

// Works in two passes: the current values are all fetched first, since together they decide the
// axis, and the heights are computed once the axis is settled.
bool bar_live_heights(Bar_part *b, const std::function<float(int)> &value_of) {
    if (b->live_slots.size() != b->heights.size()) return false;
    std::vector<float> values(b->live_slots.size(), NA);
    double lowest = b->scale_min, highest = b->scale_max;
    for (size_t k = 0; k < values.size(); k++) {
        if (!b->live_slots[k]) continue;
        float v = values[k] = value_of(b->live_slots[k] - 1);
        if (!usable_value(v)) continue;
        lowest = std::min(lowest, (double)v);
        highest = std::max(highest, (double)v);
    }
    bool changed = false;
    // A low value widens the axis whatever the flag says. Without widen the upper end goes into
    // the new scale unchanged, and values above the axis show as full bars.
    if (lowest < b->scale_min || (highest > b->scale_max && b->widen)) {
        double lo = lowest, hi = b->widen ? highest : b->scale_max;
        _determine_scale(lo, hi, &lo, &hi);
        if (hi > lo) {
            // The bars of stored runs keep their values under the new axis.
            double old_lo = b->scale_min, old_span = b->scale_max - b->scale_min;
            // Stored bars have just their heights left, so the value is worked back from the old
            // axis: 5000 on 0 to 100 means 50, which becomes 2500 on 0 to 200. Height 0 is skipped
            // because it can also mean that there is no value.
            for (size_t k = 0; k < b->heights.size(); k++)
                if (!b->live_slots[k] && b->heights[k] > 0)
                    b->heights[k] = height_of(old_lo + b->heights[k] * old_span / 10000, lo, hi);
            b->scale_min = lo;
            b->scale_max = hi;
            changed = true;
        }
    }
    for (size_t k = 0; k < values.size(); k++)
        if (b->live_slots[k])
            b->heights[k] = usable_value(values[k]) ? height_of(values[k], b->scale_min, b->scale_max) : 0;
    return changed;
}

void bar_live_refresh(Bar_part *b,
                      const std::function<int(int, std::vector<float> *, std::vector<float> *)> &points) {
    if (b->live_slots.size() != b->heights.size() || b->n_runs <= 0) return;
    std::vector<float> times, values;
    for (size_t at = 0; at < b->live_slots.size(); at++) {
        if (!b->live_slots[at]) continue;
        const int n = points(b->live_slots[at] - 1, &times, &values);
        // A count larger than either filled vector is treated like an empty series, which keeps
        // the indexing below within bounds.
        if (n <= 0 || (size_t)n > values.size() || (size_t)n > times.size()) continue;
        float v = values[0];
        if (n > 1) {
            // Heights are stored group by group, so the division gives the group: entry 7 with
            // three runs belongs to group 2.
            const size_t group = at / (size_t)b->n_runs;
            const float t = group < b->times.size() ? b->times[group] : b->times.empty() ? NA : b->times[0];
            // Half a step of tolerance lets a point at the bar's own time count despite rounding.
            // Five points at times 0 to 4 give 4 / 10 = 0.4, so for a bar at time 2 the loop
            // accepts 1.6, stops at 2.6 and keeps the third value.
            const double h = ((double)times[(size_t)n - 1] - times[0]) / (2.0 * n);
            // Starting from NA leaves the bar empty when even the first point lies after the bar's
            // time.
            v = NA;
            for (int k = 0; k < n && times[(size_t)k] - h < t; k++) v = values[(size_t)k];
        }
        const double range = b->scale_max - b->scale_min;
        int16_t height = 0;
        if (!usable_value(v) || v < b->scale_min) height = 0;
        else if (v > b->scale_max) height = 10000;
        else if (range > 0) height = (int16_t)std::min(10000.0, (v - b->scale_min) * 10000 / range);
        b->heights[at] = height;
    }
}
