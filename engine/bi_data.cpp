// Data-series built-ins: the value of a data variable's series at a time,
// between its points, statistics over a window of its points, its first
// and last time and its number of points. A series is found by the address
// of the data variable's value; its points are the data time axis
// positions (GV.time_list) whose presence bit is set, and the k-th present
// point's value is data[k].
#include <math.h>

#include "engine/bi_internal.h"
#include "engine/run_results.h"

namespace {

const ExogSeries *series_of(void *arg) {
    const Vecarg_record *vec = (const Vecarg_record *)arg;
    if (!vec || !vec->start) return nullptr;
    for (const ExogSeries *s = (const ExogSeries *)GV.exog_list; s; s = s->next)
        if (s->value == vec->start) return s;
    return nullptr;
}

inline bool present(const ExogSeries *s, int i) { return s->present && (s->present[i >> 3] >> (i & 7)) & 1; }

// Walks the present points in time order: axis position and value index.
struct Point_walk {
    const ExogSeries *s;
    int axis = -1;
    int k = -1;
    explicit Point_walk(const ExogSeries *series) : s(series) {}
    bool next() {
        if (!s->data || !GV.time_list) return false;
        while (++axis < GV.exog_times)
            if (present(s, axis)) {
                k++;
                return true;
            }
        return false;
    }
    float time() const { return GV.time_list[axis]; }
    float value() const { return s->data[k]; }
};

int point_count(const ExogSeries *s) {
    Point_walk w(s);
    int n = 0;
    while (w.next()) n++;
    return n;
}

// The first stored value (NA when the series has no point).
double first_value(const ExogSeries *s) { return point_count(s) > 0 ? (double)s->data[0] : NA_D; }

// Shell sort ascending: gap n/2 halved to 0, moving down while the earlier
// element is larger.
void shell_sort(float *buf, int m) {
    for (int gap = m / 2; gap > 0; gap /= 2)
        for (int i = 0; i + gap < m; i++)
            for (int j = i; j >= 0 && buf[j] > buf[j + gap]; j -= gap) {
                float t = buf[j];
                buf[j] = buf[j + gap];
                buf[j + gap] = t;
            }
}

}  // namespace

double _GET_DATA_AT_TIME(void *data, double t) {
    const ExogSeries *s = series_of(data);
    if (!s) return NA_D;
    if (bi_is_na(t)) return first_value(s);
    float lo = (float)(t + (double)(float)((double)GV.time_step * -0.5));
    float hi = (float)(t + (double)(float)((double)GV.time_step * 0.5));
    Point_walk w(s);
    while (w.next())
        if (w.time() >= lo && w.time() <= hi) return w.value();
    return NA_D;
}

double _GET_DATA_BETWEEN_TIMES(void *data, double t, double mode) {
    const ExogSeries *s = series_of(data);
    if (!s) return NA_D;
    if (bi_is_na(t)) return first_value(s);
    int side = mode < 0 ? -1 : mode > 0 ? 1 : 0;
    float th = (float)(t - (double)GV.time_step / 2);
    bool have_prev = false, have_next = false;
    float t_prev = 0, v_prev = 0, t_next = 0, v_next = 0;
    Point_walk w(s);
    while (w.next()) {
        if (w.time() < th) {
            have_prev = true;
            t_prev = w.time();
            v_prev = w.value();
        } else {
            have_next = true;
            t_next = w.time();
            v_next = w.value();
            break;
        }
    }
    if (!have_prev && !have_next) return NA_D;
    if (!have_prev) return v_next;
    if (!have_next || side < 0) return v_prev;
    if (side > 0) return v_next;
    // t_next >= th > t_prev: the interval is never empty.
    return (double)v_prev + ((double)v_next - v_prev) * (t - t_prev) / ((double)t_next - t_prev);
}

double _GET_DATA_ATTRIBUTE(int code, void *data, double t1, double t2) {
    const ExogSeries *s = series_of(data);
    if (!s) return NA_D;
    if (code < OP_GET_DATA_ATTRIBUTE_163 || code > OP_GET_DATA_ATTRIBUTE_180) return NA_D;
    if (code > OP_GET_DATA_ATTRIBUTE_166 && code != OP_GET_DATA_ATTRIBUTE_180) return NA_D;
    double lo = t1 < t2 ? t1 : t2, hi = t1 < t2 ? t2 : t1;
    const bool open_low = bi_is_na(lo), open_high = bi_is_na(hi);
    const float low_bound = (float)(lo - (double)GV.time_step / 2);
    const float high_bound = (float)(hi + (double)GV.time_step / 2);
    // The window: values[first .. last - 1].
    int first = -1, last = -1;
    Point_walk w(s);
    while (w.next()) {
        if (first < 0) {
            if (open_low || w.time() >= low_bound) first = w.k;
            else continue;
        }
        if (!open_high && w.time() >= high_bound) {
            last = w.k;
            break;
        }
    }
    if (first < 0) return NA_D;
    if (last < 0) last = w.k + 1;  // the walk ran out: the window reaches the last point
    if (first >= last) return NA_D;
    const int m = last - first;
    const float *v = s->data + first;
    switch (code) {
    case OP_GET_DATA_ATTRIBUTE_163:
    case OP_GET_DATA_ATTRIBUTE_164: {
        float r = v[0];
        for (int i = 1; i < m; i++)
            if (code == OP_GET_DATA_ATTRIBUTE_163 ? v[i] < r : v[i] > r) r = v[i];
        return r;
    }
    case OP_GET_DATA_ATTRIBUTE_165:
    case OP_GET_DATA_ATTRIBUTE_166: {
        double sum = 0, squares = 0;
        for (int i = 0; i < m; i++) {
            sum += v[i];
            squares += (float)(v[i] * v[i]);
        }
        double mean = sum / m;
        if (code == OP_GET_DATA_ATTRIBUTE_165) return mean;
        if (m < 2) return NA_D;
        // Rounding can leave equal values a variance just below 0.
        double var = squares / m - mean * mean;
        return var > 0 ? sqrt(var) : 0.0;
    }
    default: {  // 180: the median
        float *buf = (float *)bi_temp(BI_TEMP_A, (uint64_t)m * sizeof(float));
        for (int i = 0; i < m; i++) buf[i] = v[i];
        shell_sort(buf, m);
        if (m & 1) return buf[m / 2];
        return 0.5 * (double)(float)(buf[m / 2 - 1] + buf[m / 2]);
    }
    }
}

double _GET_DATA_FIRST_TIME(void *data) {
    const ExogSeries *s = series_of(data);
    if (!s) return NA_D;
    Point_walk w(s);
    return w.next() ? (double)w.time() : NA_D;
}

double _GET_DATA_LAST_TIME(void *data) {
    const ExogSeries *s = series_of(data);
    if (!s) return NA_D;
    Point_walk w(s);
    double t = NA_D;
    while (w.next()) t = w.time();
    return t;
}

double _GET_DATA_TOTAL_POINTS(void *data) {
    const ExogSeries *s = series_of(data);
    return s ? (double)point_count(s) : 0.0;
}
