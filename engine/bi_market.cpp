// Market clearing: priority profiles (how a participant's demand or supply
// depends on the clearing priority, which plays the role of a price), the
// search for the priority at which demand meets supply, and the functions
// built on it: ALLOCATE AVAILABLE, FIND MARKET PRICE and MARKET DEMAND /
// MARKET SUPPLY.
#include <math.h>

#include "engine/bi_internal.h"

namespace {

constexpr double SQRT_2PI = 2.5066282746309994;

// The profile type: the first parameter truncated, -1 when it is not 0..5.
int profile_type(Market_profile p) {
    double t = p.row[0];
    return t > -1.0 && t < 6.0 ? (int)t : -1;
}

double prio(Market_profile p) { return p.row[1]; }

// w' = w when above 0.05 (or not a number), else 0.05.
double width_of(Market_profile p) {
    double w = p.row[2];
    return (w > 0.05 || isnan(w)) ? w : 0.05;
}

// The normal share's c at u = |x - p| / w' (u >= 0): the cumulative normal
// approximation, a straight line from 0.5 near u = 0.
double normal_c(double u) {
    if (u < 0.05) {
        const double c05 = 1.0 - 1.2048197235015292 * exp(-0.00125) / SQRT_2PI;
        return c05 * (u / 0.05) + 0.5 * (1.0 - u / 0.05);
    }
    double t = 1.0 / (1.0 + 0.33267 * u);
    double phi = exp(-u * u / 2.0) / SQRT_2PI;
    return 1.0 - phi * t * (0.436184 + t * (-0.120168 + 0.937298 * t));
}

// Share above x: the fraction of a demander still wanting at priority x.
double share_above(int type, Market_profile pr, double x) {
    const double p = prio(pr), w = width_of(pr), h = w / 2.0;
    switch (type) {
    case 1:
        if (x >= p + h) return 0.0;
        if (p - w / 2.0 >= x) return 1.0;
        return (p + h - x) / w;
    case 2: {
        if (x >= p + h) return 0.0;
        if (p - h >= x) return 1.0;
        double d = fabs(p - x) / w;
        return x <= p ? 0.5 + 2.0 * (d - d * d) : 0.5 - 2.0 * (d - d * d);
    }
    case 3: {
        double c = normal_c(fabs(x - p) / w);
        return x < p ? c : 1.0 - c;
    }
    case 4: {
        double z = (x - p) / w;
        return z < 0 ? 1.0 - 0.5 * exp(z) : 0.5 * exp(-z);
    }
    default: return 1.0;
    }
}

// The amount-weighted mean priority of the part of a demand served at x.
double served_priority(Market_profile pr, double x) {
    const int type = profile_type(pr);
    if (type == 0) return 0.0;
    const double p = prio(pr), w = width_of(pr), h = w / 2.0;
    switch (type) {
    case 1:
        if (x >= p + h) return x;
        if (p - w / 2.0 >= x) return p;
        return 0.5 * (p + x + h);
    case 2: {
        if (x >= p + h) return x;
        if (p - h >= x) return p;
        if (x > p) {
            double u = 2.0 * (x - p) / w;
            return p + w * (1.0 / 6.0 - u * u / 2.0 + u * u * u / 3.0) / ((1.0 - u) * (1.0 - u));
        }
        double u = 2.0 * (p - x) / w;
        return p + h * (1.0 / 6.0 - u * u / 2.0 + u * u * u / 3.0) / (u * u + 0.5);
    }
    case 3: {
        double T = share_above(3, pr, x);
        if (T <= 0) return p;
        // The derivative of c over the distance from p, by a forward
        // difference of a millionth of the width.
        double d = fabs(x - p), delta = w * 1e-6;
        double g = (normal_c((d + delta) / w) - normal_c(d / w)) / delta;
        double m = p + w * w * g / T;
        return x > m ? x : m;
    }
    default: return p;
    }
}

// An extreme priority of a profile: side 0 or 1, mode flag m; NA for none.
double extreme_priority(Market_profile pr, int side, int m) {
    const int type = profile_type(pr);
    if (type < 1) return NA_D;
    const double p = prio(pr);
    switch (type) {
    case 1:
    case 2: return side == 0 ? p + 0.5 * width_of(pr) : p - 0.5 * width_of(pr);
    case 3: return side == 0 ? p + 5.0 * width_of(pr) : p - 5.0 * width_of(pr);
    case 4: return side == 0 ? p + 10.0 * width_of(pr) : p - 10.0 * width_of(pr);
    case 5: {
        double e = pr.row[3], cap = pr.row[2];
        if (m) {
            if (side == 0) return e < 1e-6 ? NA_D : p * exp(log(1e-8) / e);
            return cap > 0 ? cap : 1e-6;
        }
        if (side == 1) return 1e-6;
        if (e < 1e-6) return NA_D;
        return cap > 0 ? cap : 1e-6;
    }
    default: return NA_D;
    }
}

// Total amount of one side at x.
double side_total(int n, const float *q, const float *rows, int k, double x, int side) {
    double sum = 0;
    for (int i = 0; i < n; i++) sum += market_amount(q[i], {rows + (int64_t)i * k, k}, x, side);
    return sum;
}

double excess_supply(const Market_problem &m, double x) {
    switch (m.mode) {
    case 0: return side_total(m.ns, m.S, m.PS, m.ks, x, 0) - side_total(m.nd, m.D, m.PD, m.kd, x, 1);
    case 1: return m.S0 - side_total(m.nd, m.D, m.PD, m.kd, x, 1);
    default: {
        double A = 0, weighted = 0;
        for (int i = 0; i < m.nd; i++) {
            Market_profile pr = {m.PD + (int64_t)i * m.kd, m.kd};
            double a = market_amount(m.D[i], pr, x, 1);
            A += a;
            weighted += a * served_priority(pr, x);
        }
        double mean = A != 0 ? weighted / A : m.kd >= 2 ? (double)m.PD[1] : 0.0;
        return market_amount(m.S0, {m.PS, m.ks}, mean, 0) - A;
    }
    }
}

void set_allocations(const Market_problem &m, float *alloc, double x) {
    for (int i = 0; i < m.nd; i++) alloc[i] = (float)market_amount(m.D[i], {m.PD + (int64_t)i * m.kd, m.kd}, x, 1);
}

}  // namespace

bool market_profile_ok(Market_profile p, int number) {
    int detail = 0;
    if (p.k < 1) {
        detail = BI_MSG_PROFILE_TYPE;
    } else {
        int type = profile_type(p);
        if (type < 0)
            detail = BI_MSG_PROFILE_TYPE;
        else if ((type == 1 || type == 2) && p.k < 3)
            detail = BI_MSG_PROFILE_RECT;
        else if (type == 3 && p.k < 3)
            detail = BI_MSG_PROFILE_NORMAL;
        else if (type == 4 && p.k < 3)
            detail = BI_MSG_PROFILE_EXP;
        else if (type == 5 && (p.k < 4 || (p.row[3] > 0 && !(p.row[1] > 0))))
            detail = BI_MSG_PROFILE_CES;  // fewer than 4 parameters, or a power of a priority not above 0
    }
    if (!detail) return true;
    v_error(5, fsid2str(number), fsid2str(detail));
    bi_stop_run();
    return false;
}

double market_amount(double q, Market_profile pr, double x, int side) {
    const double qp = q > 0 ? q : 0.0;
    const int type = pr.k >= 1 ? profile_type(pr) : 0;
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4: {
        double f = share_above(type, pr, x);
        return side ? qp * f : qp * (1.0 - f);
    }
    case 5: {
        const double p = prio(pr), e = pr.row[3], cap = pr.row[2];
        if (e <= 0 || !(p > 0)) return qp;
        if (side) {
            // A priority at or below 0 is taken as the smallest one searched.
            double base = cap > x ? cap : x;
            if (base < 1e-6) base = 1e-6;
            return qp * exp(-e * log(base / p));
        }
        if (x < 1e-6) return 0.0;
        double base = cap > 0 && cap < x ? cap : x;
        return qp * exp(e * log(base / p));
    }
    default: return qp;
    }
}

double market_price_raw(const Market_problem &m, float *alloc, int profile_message) {
    // 1. The search range: the extreme priorities of the profiles.
    double lo = 0, hi = 0;
    bool found = false;
    auto take = [&](Market_profile pr) {
        if (!market_profile_ok(pr, profile_message)) return false;
        for (int side = 0; side < 2; side++) {
            double e = extreme_priority(pr, side, 1);
            if (bi_is_na(e)) continue;
            if (!found || e < lo) lo = e;
            if (!found || e > hi) hi = e;
            found = true;
        }
        return true;
    };
    for (int i = 0; i < m.nd; i++)
        if (!take({m.PD + (int64_t)i * m.kd, m.kd})) return NA_D;
    if (m.mode == 0) {
        for (int i = 0; i < m.ns; i++)
            if (!take({m.PS + (int64_t)i * m.ks, m.ks})) return NA_D;
    } else if (m.mode == 2 && !market_profile_ok({m.PS, m.ks}, profile_message)) {
        return NA_D;
    }
    double SD = 0, SS = 0;
    for (int i = 0; i < m.nd; i++)
        if (m.D[i] > 0) SD += m.D[i];
    if (m.mode == 0) {
        for (int i = 0; i < m.ns; i++)
            if (m.S[i] > 0) SS += m.S[i];
    } else if (m.S0 > 0) {
        SS = m.S0;
    }
    const double tol = 1e-6 * (SS > SD ? SS : SD);
    // 2. No extreme: no range for mode 0; the others search 0 .. 100.
    if (!found) {
        if (m.mode == 0) return NA_D;
        lo = 0;
        hi = 100;
    }
    // 3, 4. Bracket a change of sign from the middle.
    const double step = (hi - lo) / 10.0;
    double x = (lo + hi) / 2.0;
    double E = excess_supply(m, x);
    double x_lo = x, E_lo = E, x_hi = x, E_hi = E, E_prev = E;
    if (E < 0) {
        while (E < 0 && x + step / 2.0 < hi) {
            x_lo = x, E_lo = E;
            x += step;
            E_prev = E;
            E = excess_supply(m, x);
        }
        if (E < 0) {
            // 5. Demand exceeds supply everywhere: ration at the highest point.
            if (m.mode == 0) return hi;
            for (int i = 0; i < m.nd; i++) {
                double a = market_amount(m.D[i], {m.PD + (int64_t)i * m.kd, m.kd}, hi, 1);
                alloc[i] = m.S0 > 0 ? (float)(m.S0 / (m.S0 - E) * a) : 0.0f;
            }
            return m.mode == 1 ? hi : 0.0;
        }
        x_hi = x, E_hi = E;
    } else if (E > 0) {
        while (E > 0 && x - step / 2.0 > lo) {
            x_hi = x, E_hi = E;
            x -= step;
            E_prev = E;
            E = excess_supply(m, x);
        }
        if (E > 0) {
            // 5. Supply exceeds demand everywhere: every demander is served.
            if (m.mode == 0) return lo;
            for (int i = 0; i < m.nd; i++) alloc[i] = m.D[i];
            return m.mode == 1 ? lo : E;
        }
        x_lo = x, E_lo = E;
    }
    // 6. Refine by false position, halving when the excess stops moving.
    // The pass bound only ends a search that has stopped narrowing.
    for (int pass = 0; pass < 10000 && E != 0; pass++) {
        if (!(fabs(E) > tol && x_hi - x_lo > 1e-6 * (hi - lo))) break;
        double xn = fabs(E_prev - E) < tol ? 0.5 * (x_lo + x_hi) : x_lo - E_lo * (x_hi - x_lo) / (E_hi - E_lo);
        double En = excess_supply(m, xn);
        if (En < 0)
            x_lo = xn, E_lo = En;
        else
            x_hi = xn, E_hi = En;
        E_prev = E;
        E = En;
        x = xn;
    }
    // 7. The result.
    if (m.mode == 0) return x;
    set_allocations(m, alloc, x);
    return m.mode == 1 ? x : 0.0;
}

// ------------------------------------------------------------ work memory
namespace {
struct Market_work {
    float *floats[6];
    int64_t float_cap[6];
    int32_t *index;
    int64_t index_cap;
};
Market_work *market_work() {
    bi_work_begin();
    if (!GV.market_work) GV.market_work = bi_run_alloc(sizeof(Market_work) > 100 ? sizeof(Market_work) : 100);
    return (Market_work *)GV.market_work;
}
}  // namespace

float *market_floats(int slot, int64_t n) {
    Market_work *w = market_work();
    if (n < 1) n = 1;
    if (w->float_cap[slot] < n) {
        w->floats[slot] = (float *)bi_run_alloc((uint64_t)n * sizeof(float));
        w->float_cap[slot] = n;
    }
    return w->floats[slot];
}

int32_t *market_index(int64_t n) {
    Market_work *w = market_work();
    if (n < 1) n = 1;
    if (w->index_cap < n) {
        w->index = (int32_t *)bi_run_alloc((uint64_t)n * sizeof(int32_t));
        w->index_cap = n;
    }
    return w->index;
}

// ------------------------------------------------------------ the functions
namespace {

// A shape check: on failure message number and the run stops.
bool shape_fails(bool failed, int number) {
    if (!failed) return false;
    v_error(5, "%s", fsid2str(number));
    bi_stop_run();
    return true;
}

// A profile variable over the participants of quantities q: at least two
// dimensions, its next-to-last range the quantities' last range.
bool profiles_mismatch(const Vecarg_record *profiles, const Vecarg_record *q) {
    return vec_dims(profiles) < 2 || vec_range_from_end(profiles, 1) != vec_range_from_end(q, 0);
}

}  // namespace

double _ALLOCATE_AVAILABLE(void *out_v, void *requests_v, void *profiles_v, double available) {
    const Vecarg_record *out = (const Vecarg_record *)out_v, *req = (const Vecarg_record *)requests_v,
                        *prof = (const Vecarg_record *)profiles_v;
    const int n = vecarg_length(out), k = vecarg_length(prof);
    const int first = BI_MSG_ALLOC_FIRST;
    if (shape_fails(vec_dims(req) == 0, first) || shape_fails(!vec_fits(req, n), first + 1) ||
        shape_fails(n == 0, first + 2) || shape_fails(!vec_fits(out, n), first + 3) ||
        shape_fails(vec_range_from_end(req, 0) != vec_range_from_end(out, 0), first + 4) ||
        shape_fails(profiles_mismatch(prof, out), first + 5) ||
        shape_fails(k == 0 || !vec_fits(prof, (int64_t)n * k), first + 6))
        return NA_D;
    float *o = vec_start(out);
    o[0] = (float)available;
    Market_problem m = {1, n, vec_start(req), vec_start(prof), k, 0, nullptr, nullptr, 0, (double)o[0]};
    market_price_raw(m, o, BI_MSG_PROFILE);
    return o[0];
}

double _FIND_MARKET_PRICE(void *demand_v, void *dprof_v, void *supply_v, void *sprof_v) {
    const Vecarg_record *dq = (const Vecarg_record *)demand_v, *dp = (const Vecarg_record *)dprof_v,
                        *sq = (const Vecarg_record *)supply_v, *sp = (const Vecarg_record *)sprof_v;
    const int nd = vecarg_length(dq), ns = vecarg_length(sq);
    const int kd = vecarg_length(dp), ks = vecarg_length(sp);
    const int first = BI_MSG_PRICE_FIRST;
    if (shape_fails(nd == 0, first) || shape_fails(!vec_fits(dq, nd), first + 1) ||
        shape_fails(profiles_mismatch(dp, dq), first + 2) ||
        shape_fails(kd == 0 || !vec_fits(dp, (int64_t)nd * kd), first + 3) || shape_fails(ns == 0, first + 4) ||
        shape_fails(!vec_fits(sq, ns), first + 5) || shape_fails(profiles_mismatch(sp, sq), first + 6) ||
        shape_fails(ks == 0 || !vec_fits(sp, (int64_t)ns * ks), first + 7))
        return NA_D;
    Market_problem m = {0, nd, vec_start(dq), vec_start(dp), kd, ns, vec_start(sq), vec_start(sp), ks, 0.0};
    return market_price_raw(m, nullptr, BI_MSG_PROFILE);
}

double _MARKET_DS(void *quantity_v, void *profile_v, double x, int side) {
    const Vecarg_record *q = (const Vecarg_record *)quantity_v, *prof = (const Vecarg_record *)profile_v;
    const int k = vecarg_length(prof);
    if (shape_fails(k == 0 || !vec_fits(prof, k), BI_MSG_ALLOC_FIRST + 6)) return NA_D;
    if (!validate_vector_arg(q, 0, 1)) return NA_D;
    Market_profile pr = {vec_start(prof), k};
    if (!market_profile_ok(pr, BI_MSG_PROFILE)) return NA_D;
    return market_amount(vec_start(q)[0], pr, x, side);
}
