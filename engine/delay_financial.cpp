// The financial delay kinds: the rate-of-return stream (the discount rate at
// which the stream's discounted sum is zero), the depreciation schedules (by
// a schedule of weights per period, or straight-line over a life) and the
// discounted-sum stream. Their result is the value itself; nothing is handed
// over after the step.
#include <string.h>

#include "engine/delays_internal.h"
#include "engine/interp.h"
#include "model/store/model_records.h"
#include "model/codegen/opcodes.h"
#include "runtime/errors.h"

namespace {

// Computes rates of return, depreciation charges and discounted sums from the pairs of a record.
// An init function must run first, since it sets the span, level and opening pairs that the step
// functions read back. Inputs are rates and are multiplied by the time step. The amount is kept in
// output, so that a continuing start can add just the difference or, for depreciation, leave out
// the handover to the cohorts. NA is returned where no result can be found.
inline double min1(double x) { return x < 1.0 ? x : 1.0; }
inline double signum(double x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; }

// The stream holds a non-zero amount and a later one of the other sign.
bool has_sign_change(const DelayRecord *r) {
    const Delay_pair *p = delay_pairs(r);
    double first = 0.0;
    for (int i = 0; i < r->used; i++) {
        double s = signum(p[i].second);
        // Zero amounts have no sign, so -5, 0, 3 counts as a change and -5, 0, -3 does not.
        if (s == 0.0) continue;
        if (first == 0.0)
            first = s;
        else if (s != first)
            return true;
    }
    return false;
}

}  // namespace

// ------------------------------------------------------------ vector arguments
int delay_vector_arg(const void *vec, Delay_vector *out) {
    const Vecarg_record *v = (const Vecarg_record *)vec;
    if (!v || !v->start || !v->values || !v->shape) return 0;
    const Shape_record *sh = (const Shape_record *)v->shape;
    int d = sh->n_dims;
    // With 2 to 8 dimensions the vector is one run of strides[d - 2] elements; otherwise it is the
    // whole array.
    uint32_t len = d >= 2 && d <= 8 ? sh->strides[d - 2] : sh->count;
    const float *start = (const float *)v->start;
    long long inside = 0;
    if (start >= v->values) inside = (long long)sh->count - (long long)(start - v->values);
    if (inside < 0) inside = 0;
    out->start = start;
    out->length = len > (uint32_t)INT32_MAX ? INT32_MAX : (int)len;
    // The run may reach past the end of its array. With 12 elements, a start 10 elements in and a
    // length of 4, inside is 2. The function still returns 1 then, so callers have to compare
    // inside with length.
    out->inside = inside < out->length ? (int)inside : out->length;
    return 1;
}

// ------------------------------------------------------------ discounting
double npvstream(const DelayRecord *r, double factor) {
    if (r->used <= 0 || !(factor > 0.0)) return (double)NA;
    // The factor applies per span, and k turns it into a rate per unit of time. With a factor of
    // 0.9, an amount two spans after level counts 0.81 of its value.
    double k = log(factor) / (double)r->span;
    const Delay_pair *p = delay_pairs(r);
    double start = r->level;
    // The pairs are in time order, so the largest exponent is at one of the two ends. Checking
    // both keeps exp() far from overflow.
    if (((double)p[r->used - 1].first - start) * k > 200.0 || ((double)p[0].first - start) * k > 200.0)
        return (double)NA;
    double sum = 0.0;
    for (int i = 0; i < r->used; i++) sum += (double)p[i].second * exp(((double)p[i].first - start) * k);
    return sum;
}

// ------------------------------------------------------------ rate of return
double delay_init_rate_of_return(DelayRecord *r, double a, double b, double c) {
    double dt = delay_dt();
    double span = a > dt ? a : dt;
    r->span = (float)span;
    r->used = 1;
    Delay_pair *p = delay_pairs(r);
    if (b == 0.0) {
        p[0].first = (float)delay_time();
        r->level = (float)delay_time();
    } else {
        // An initial amount is placed one span before c, and level, the time discounted to, is
        // never later than the current time.
        p[0].first = (float)(c - span);
        p[0].second = (float)b;
        double start = c - span;
        r->level = (float)(start > delay_time() ? delay_time() : start);
    }
    return (double)NA;
}

double delay_store_rate_of_return(int index, DelayRecord *r, double x1) {
    double current = delay_current_value(r);
    if (delay_phase7()) return current;
    double dt = delay_dt(), time = delay_time(), half = dt / 2.0;
    double a = x1 * dt;
    if (delay_continuing_start()) {
        // The amount of this step was added before, so only its difference from that amount goes
        // in now.
        a -= (double)r->output;
    } else {
        r->output = (float)a;
        if (a == 0.0) return current;
    }
    Delay_pair *p = delay_pairs(r);
    double span = r->span;
    // Amounts within one span share a pair. The opening pair is left alone, hence the test for
    // more than one.
    if (r->used > 1 && (double)p[r->used - 1].first + span > time + half) {
        p[r->used - 1].second = (float)((double)p[r->used - 1].second + a);
    } else {
        double start = time;
        // A new pair starts on a multiple of span: with span 1, dt 0.25 and time 3.5 it starts at
        // 3.
        if (span > dt && (r->used <= 1 || time - (double)p[r->used - 1].first + half > span))
            start = span * trunc((time + half) / span);
        if (r->used >= r->capacity) {
            r = expand_pairs(index, -1, 0, start);
            if (!r) return (double)NA;
            p = delay_pairs(r);
        }
        p[r->used].first = (float)start;
        p[r->used].second = (float)a;
        r->used++;
    }
    // Amounts of a single sign cannot have a discounted sum of zero at any rate.
    if (!has_sign_change(r)) return (double)NA;

    // Start from the current rate; a rate of -100% or below has no discount
    // factor, so the search starts from a zero rate instead.
    double f = delay_is_na(current) || !(1.0 + current > 0.0) ? 1.0 : 1.0 / (1.0 + current);
    double s0 = npvstream(r, f);
    if (delay_is_na(s0)) return (double)NA;
    if (s0 == 0.0) return 1.0 / f - 1.0;

    // The search looks for a multiplier g that takes the factor f across the zero of the sum. Both
    // sides are tried in each round, with the range widening from about 0.1% to roughly 0.13 and
    // 6.1 times f. The sign of the newest amount decides which side goes first.
    double hi = 1.001, lo = 0.999, g = 0.0, s_far = 0.0;
    for (int round = 0; round < 20 && g == 0.0; round++) {
        double tries[2] = {a <= 0.0 ? hi : lo, a <= 0.0 ? lo : hi};
        for (int t = 0; t < 2; t++) {
            double s = npvstream(r, f * tries[t]);
            if (!delay_is_na(s) && s * s0 < 0.0) {
                g = tries[t];
                s_far = s;
                break;
            }
        }
        hi *= 1.1;
        lo *= 0.9;
    }
    if (g == 0.0) return (double)NA;
    // Bisection on a ratio scale: the zero stays between f and f * g. The midpoint f * sqrt(g)
    // replaces whichever end has the same sign, and the ratio between the ends is the new g in
    // both cases, for example 1.21, then 1.1.
    while (g < 0.999 || g > 1.001) {
        g = sqrt(g);
        double s = npvstream(r, f * g);
        if (s == 0.0) return 1.0 / (f * g) - 1.0;
        if (delay_is_na(s)) return (double)NA;
        if ((s > 0.0) == (s0 > 0.0)) {
            f *= g;
            s0 = s;
        } else {
            s_far = s;
        }
    }
    // The last stretch is a straight line between the two ends. With g = 1.001, s0 = 2 and s_far =
    // -2, f is multiplied by 1.0005.
    if (g != 1.0) f *= 1.0 - (g - 1.0) * s0 / (s_far - s0);
    return 1.0 / f - 1.0;
}

// ------------------------------------------------------------ depreciation
int depreciate_capacity(const void *schedule) {
    Delay_vector v;
    if (!delay_vector_arg(schedule, &v) || v.length < 1 || v.inside < v.length) return 0;
    // One pair per period of the schedule, plus the spare pair that carries the current period's
    // remainder to the next step.
    return v.length + 1;
}

double compute_depreciate_sch(DelayRecord *r, int from_allocation, double amount) {
    double dt = delay_dt();
    double a = amount * dt;
    if (delay_phase7()) return delay_current_value(r);
    int n = r->capacity - 1;
    if (n < 1) return (double)NA;  // only a damaged image has no cohort
    Delay_pair *c = delay_pairs(r);
    Delay_pair *spare = c + n;
    // What the previous step left behind is applied here, before anything new is computed. An
    // output of NA means there was no previous step.
    if (!delay_continuing_start() && r->output != NA) {
        if (r->flags != 0) {
            // The previous step crossed a period boundary, so each cohort moves one period closer
            // and the last one starts empty.
            for (int i = 0; i + 1 < n; i++) c[i].second = c[i + 1].second;
            c[n - 1].second = 0.0f;
        }
        c[0].second = spare->second;
        // The new amount is spread from the second weight on, because its first share was charged
        // in the step it arrived.
        for (int i = 1; i < n; i++) c[i].second = (float)((double)c[i].second + (double)r->output * (double)c[i].first);
    }
    double period = (double)r->span / n;
    double time = delay_time(), phase = r->level;
    double t1 = time - dt / 2.0 + phase, t2 = time + dt / 2.0 + phase;
    // trunc() rounds towards zero, so negative times are moved down a period: with period 1, -0.5
    // becomes -1.5 and counts as period -1.
    if (t1 < 0.0) t1 -= period;
    if (t2 < 0.0) t2 -= period;
    double w0 = c[0].first, d;
    if (trunc(t1 / period) < trunc(t2 / period) && r->flags != DELAY_FLAGS_SET_UP) {
        r->flags = 1;
        double share = min1(dt / period);
        if (n >= 2) {
            // At a boundary the rest of the old period falls due together with the first part of
            // the new one. With period 1, dt 0.25 and cohorts 2 and 8, d is 2 + 2 = 4 and 6 is
            // carried over.
            spare->second = (float)((double)c[1].second - share * (double)c[1].second);
            d = (double)c[0].second + share * (double)c[1].second;
        } else {
            // A single cohort: the whole of it falls due at the boundary.
            spare->second = 0.0f;
            d = c[0].second;
        }
    } else {
        r->flags = 0;
        // The cohort is spread evenly over the time left in its period. With period 1, phase 0,
        // time 0.25 and dt 0.25, 0.75 is left, so a third falls due.
        double share = min1(dt / (period * (trunc(t2 / period) + 1.0) - time - phase));
        d = share * (double)c[0].second;
        spare->second = (float)((double)c[0].second - d);
        // The initial charge assumes a steady state in which the new amount equals the total
        // charge. With w0 = 0.2 and d = 8, a is 10, and 0.2 * 10 + 8 is 10 again.
        if (from_allocation && w0 < 1.0) a = d / (1.0 - w0);
    }
    r->output = (float)a;
    return (w0 * a + d) / dt;
}

int depreciate_vals_allocate(DelayRecord *r, const void *schedule, const void *initial, double *initial_result) {
    Delay_vector s;
    // Without a record the call just reports how many pairs to allocate.
    if (!r) return depreciate_capacity(schedule);
    if (!delay_vector_arg(schedule, &s) || s.length < 1 || s.length > r->capacity - 1) return 0;
    int n = s.length;
    r->used = (int16_t)n;
    Delay_pair *c = delay_pairs(r);
    Delay_vector iv;
    if (delay_vector_arg(initial, &iv)) {
        int have = iv.inside < iv.length ? iv.inside : iv.length;
        if (have < iv.length) {
            _in_equation();
            v_error(5, fsid2str(DELAY_MSG_FEW_INITIAL), delay_var_name(r));
        }
        // Values beyond the schedule fall due in its last period (the spare
        // pair is rewritten by the first step, so they cannot wait there).
        for (int i = 0; i < have; i++) {
            if (i < n)
                c[i].second = iv.start[i];
            else
                c[n - 1].second = (float)((double)c[n - 1].second + (double)iv.start[i]);
        }
    }
    double sum = 0.0;
    for (int i = 0; i < n; i++) sum += (double)s.start[i];
    if (sum <= 1e-6) {
        _in_equation();
        v_error(5, fsid2str(DELAY_MSG_SCHEDULE_WEIGHTS), delay_var_name(r));
        for (int i = 0; i < n; i++) c[i].first = (float)(1.0 / n);
    } else {
        // Weights are scaled to a sum of 1, so 3 and 1 become 0.75 and 0.25.
        for (int i = 0; i < n; i++) c[i].first = (float)((double)s.start[i] / sum);
    }
    r->output = NA;
    r->flags = DELAY_FLAGS_SET_UP;
    double result = compute_depreciate_sch(r, 1, 0.0);
    if (initial_result) *initial_result = result;
    return r->used;
}

double delay_init_depreciate_period(DelayRecord *r, double a, double b, const void *vec1, const void *vec2) {
    double dt = delay_dt();
    double period = dt > a ? dt : a;
    r->span = (float)period;
    double off = b - delay_time();
    // The phase ends up in [0, period): with period 1, an offset of 2.25 gives 0.25 and one of
    // -0.25 gives 0.75.
    double phase = off - trunc(off / period) * period;
    if (phase < 0.0) phase += period;
    r->level = (float)phase;
    double result = (double)NA;
    depreciate_vals_allocate(r, vec1, vec2, &result);
    // The trial step that produced the result changed flags and output. Setting them again makes
    // the first real step start from the same cohorts.
    r->flags = DELAY_FLAGS_SET_UP;
    r->output = NA;
    return result;
}

double delay_init_depreciate_life(DelayRecord *r, double a, double b) {
    r->span = (float)a;
    r->level = 0.0f;
    int n = r->capacity - 1;
    Delay_pair *c = delay_pairs(r);
    for (int i = 0; i < n; i++) {
        c[i].first = (float)(1.0 / n);
        // The cohorts start as if b had been flowing in for a whole life. With n = 4, a = 8 and b
        // = 2 they hold 3, 2, 1 and 0.
        c[i].second = (float)((double)(n - 1 - i) * b * a / n / n);
    }
    r->flags = DELAY_FLAGS_SET_UP;
    r->output = NA;
    return b;
}

// ------------------------------------------------------------ discounted sum
double delay_init_discounted_sum(DelayRecord *r, double a, double b, double c) {
    r->span = (float)a;
    r->level = (float)(c < 0.0 ? 0.0 : c > 1.0 ? 1.0 : c);
    delay_pairs(r)[0].first = (float)b;
    r->used = 1;
    if (!(a > 0.0)) {
        // Periods of no length cannot be counted.
        delay_bad_argument(r, a);
        return (double)NA;
    }
    return 0.0;
}

double delay_store_discounted_sum(DelayRecord *r, double x1, double x2) {
    double current = delay_current_value(r);
    if (delay_phase7()) return current;
    double dt = delay_dt();
    double a = x1 * dt;
    if (delay_continuing_start())
        a -= (double)r->output;
    else
        r->output = (float)a;
    double interval = r->span;
    if (!(interval > 0.0)) {
        delay_bad_argument(r, interval);
        return (double)NA;
    }
    if (!(1.0 + x2 > 0.0)) {
        // A rate of -100% or below has no discount factor (log of zero or
        // of a negative number).
        delay_bad_argument(r, x2);
        return (double)NA;
    }
    Delay_pair *p = delay_pairs(r);
    double start = p[0].first, th = delay_time() + dt / 2.0, e;
    if (th > start) {
        double k = trunc((th - start) / interval);
        // Whole periods since the start are counted, and level says where within a period the
        // discounting applies. With interval 1, start 0, th 2.25 and level 0.5 the exponent is
        // -2.5.
        e = -(k + (double)r->level);
    } else {
        double k = trunc((start + interval - th) / interval);
        // Before the start the exponent is usually positive, so amounts are compounded forward:
        // start 5, th 3.25 and level 0.5 give 2 - 0.5 = 1.5.
        e = k - (double)r->level;
    }
    double factor = exp(e * log(1.0 + x2));
    p[0].second = (float)((double)p[0].second + a * factor);
    return p[0].second;
}
