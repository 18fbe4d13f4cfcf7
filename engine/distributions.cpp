// Random distributions over the streams of random_streams.cpp: uniform,
// normal, exponential, Weibull, triangular, gamma, beta, binomial, Poisson,
// negative binomial and lookup-shaped draws, each placed in the caller's
// [min, max] by up to 2000 tries (NA when none lands there), and ln Γ.
//
// Deviates of exactly 0 or 1 at which a draw would take the logarithm of
// 0 (which under a run's traps would end the run) count as a failed try or
// attempt and are drawn again. The beta draw for b < 1 < a divides its
// acceptance ratio by its bound a^(1-b), without which every proposal was
// accepted and the draws did not follow the beta distribution.
#include <math.h>
#include <string.h>

#include "engine/engine.h"
#include "engine/interp.h"
#include "runtime/errors.h"

namespace {

// Each draw reshapes uniform deviates from the stream picked by list and seed, and the draws with
// a retry loop test the finished value against the caller's limits. The normal draw works on the
// stream record itself, because half of each pair waits there; the others reach their deviates
// through _ran, directly or by calling another draw. Gamma uses the exponential draw, and negative
// binomial combines gamma with Poisson. A rejected deviate has already advanced its stream, so
// changing the number or order of calls changes every later value of that seed.
// engine_install_builtins puts the draws into interp_builtins.
constexpr int TRIES = 2000;
// Lies just below π, so tan(PI15 * u) sweeps one full period of the tangent and yields the Cauchy
// deviates proposed by the binomial and Poisson draws.
constexpr double PI15 = 3.14159265358979;
// The largest 32-bit float. Draws that call another draw pass -WIDE and WIDE, so the inner limits
// do not cut the distribution short and the caller's limits are applied once, to the final value.
constexpr double WIDE = 3.4028234663852886e38;
const double NA_DIST = (double)NA;

// Any nonzero list selects list 1. The test is written as !(==) so that a NaN seed matches no
// record and the walk ends at start_rc.
RandomStream *stream_of(int list, double seed) {
    RandomStream *r = SS.random_streams[list ? 1 : 0];
    while (r && !(r->seed == seed)) r = r->next;
    return r ? r : start_rc(list, seed);
}
inline double draw(RandomStream *r) { return r->generator(r); }
// Both ends are included. With min above max nothing passes, so a retrying draw spends all its
// tries and returns NA.
inline bool in_range(double y, double min, double max) { return min <= y && y <= max; }

// base^e as exp(ln(base) * e); a base of 0 gives the limit instead of the
// logarithm of 0.
double epow(double base, double e) {
    if (base == 0) return e > 0 ? 0.0 : (e == 0 ? 1.0 : HUGE_VAL);
    return exp(log(base) * e);
}

}  // namespace

// Lanczos approximation of ln Γ(x) for x > 0. Working with logarithms lets callers combine
// factorials, as ln n! = gammln(n + 1), that would overflow if multiplied out.
double gammln(double x) {
    static const double c[6] = {76.18009173, -86.50532033, 24.01409822, -1.231739516, 0.00120858003, -5.36382e-6};
    double w = x - 1.0;
    double t = w + 5.5;
    t -= (w + 0.5) * log(t);
    double ser = 1.0;
    for (int j = 0; j < 6; j++) ser += c[j] / (w + (j + 1));
    return -t + log(2.50662827465 * ser);
}

// Needs no retry, as a deviate in 0..1 already maps into the limits. Equal limits return min but
// still use up one deviate.
double _random_uniform(int list, double min, double max, double seed) {
    return min + (max - min) * _ran(list, seed);
}

double _random_normal(int list, double min, double max, double mean, double stdev, double seed) {
    RandomStream *r = stream_of(list, seed);
    for (int k = 0; k < TRIES; k++) {
        double z;
        // The flag is cleared before use, so a cached value serves once even when the limits
        // reject it. It is stored before mean and stdev are applied, so a later call with other
        // parameters can use it.
        if (r->state.has_cached_normal) {
            r->state.has_cached_normal = 0;
            z = r->state.cached_normal;
        } else {
            // Polar method: a point drawn uniformly inside the unit circle gives two independent
            // standard normals, w1 * f and w2 * f. One is returned now and the other is kept in
            // the stream's state, where a copy of that state carries it along.
            double w1, w2, s;
            // s = 0 (both deviates exactly 0.5) has no logarithm: draw again.
            do {
                w1 = 2.0 * draw(r) - 1.0;
                w2 = 2.0 * draw(r) - 1.0;
                s = w1 * w1 + w2 * w2;
            } while (s >= 1.0 || s == 0.0);
            double f = sqrt(-2.0 * log(s) / s);
            r->state.cached_normal = (float)(w1 * f);
            r->state.has_cached_normal = 1;
            z = w2 * f;
        }
        double y = z * stdev + mean;
        if (in_range(y, min, max)) return y;
    }
    return NA_DIST;
}

double _random_exponential(int list, double min, double max, double shift, double scale, double seed) {
    for (int k = 0; k < TRIES; k++) {
        double u = _ran(list, seed);
        if (u == 0.0) continue;
        // Inverse of the exponential distribution: with shift 2 and scale 10, u = 0.5 gives 2 +
        // 0.693 * 10 = 8.93.
        double y = shift - log(u) * scale;
        if (in_range(y, min, max)) return y;
    }
    return NA_DIST;
}

double _random_weibull(int list, double min, double max, double shape, double shift, double scale, double seed) {
    double mean1 = 0;
    bool have_mean = false;
    for (int k = 0; k < TRIES; k++) {
        double u = _ran(list, seed);
        // u = 0 fails in the inner logarithm, and u = 1 makes -log(u) zero and fails in the outer
        // one.
        if (u == 0.0 || u == 1.0) continue;
        double w = exp(log(-log(u)) / shape);
        if (!have_mean) {
            // Γ(1 + 1/shape) is the mean of the raw deviate w. Dividing by it makes scale the mean
            // of the unshifted draw, whatever the shape. It does not depend on u, so one
            // evaluation serves all tries.
            mean1 = exp(gammln(1.0 + 1.0 / shape));
            have_mean = true;
        }
        double y = w / mean1 * scale + shift;
        if (in_range(y, min, max)) return y;
    }
    return NA_DIST;
}

double _random_triangular(int list, double min, double max, double start, double peak, double end, double seed) {
    // The peak's position as a fraction of the base, which is also the probability of falling
    // below the peak. start and end must differ.
    double c = (peak - start) / (end - start);
    for (int k = 0; k < TRIES; k++) {
        double u = _ran(list, seed);
        // Inverts the distribution on the side of the peak where u falls. For start 0, peak 2, end
        // 10, c is 0.2; u = 0.05 gives sqrt(0.01) = 0.1, so y = 1.
        double x = u > c ? 1.0 - sqrt((1.0 - u) * (1.0 - c)) : sqrt(u * c);
        double y = x * (end - start) + start;
        if (in_range(y, min, max)) return y;
    }
    return NA_DIST;
}

double _random_gamma(int list, double min, double max, double order, double shift, double scale, double seed) {
    const double a = order;
    const double am = a - 1.0;
    const double b = 1.0 + 0.3678794 * a;
    const double b_cut = 0.9999 * b;
    for (int k = 0; k < TRIES; k++) {
        double x;
        // An order below 1 has a density that is unbounded at 0 and needs its own method. The
        // quiet comparison raises no invalid-operation exception for a NaN order.
        if (__builtin_isless(a, 1.0)) {
            for (;;) {
                double p = _ran(list, seed) * b;
                if (p >= 1.0) {
                    // Keeps b - p away from 0, whose logarithm is taken next.
                    if (p >= b_cut) continue;
                    x = -log((b - p) / a);
                    double e = _random_exponential(list, -WIDE, WIDE, 0.0, 1.0, seed);
                    // Accepts with probability x^(a-1) by comparing an exponential deviate with
                    // the negated logarithm. x is at least about 1 here, so the bound is not
                    // negative.
                    if (e >= (1.0 - a) * log(x)) break;
                } else {
                    if (p == 0.0) continue;
                    x = exp(log(p) / a);
                    double e = _random_exponential(list, -WIDE, WIDE, 0.0, 1.0, seed);
                    // The lower piece is proposed in proportion to x^(a-1), so exp(-x) is the
                    // acceptance probability still owed.
                    if (e >= x) break;
                }
            }
        } else {
            const double root = sqrt(2.0 * am + 1.0);
            for (;;) {
                double w1 = 2.0 * _ran(list, seed) - 1.0;
                double w2 = 2.0 * _ran(list, seed) - 1.0;
                // Points outside the circle would distort the ratio w2 / w1, and a w1 near 0 would
                // make it huge.
                if (w1 * w1 + w2 * w2 > 1.0 || (w1 > -1e-5 && w1 < 1e-5)) continue;
                double y = w2 / w1;
                double d = root * y;
                x = am + d;
                if (x <= 0.0) continue;
                // Order exactly 1: am·ln(x/am) tends to 0 as am does.
                double lead = am == 0.0 ? 0.0 : am * log(x / am);
                // Ratio of the gamma density to the Cauchy-shaped proposal centred on am, the
                // density's peak.
                double e = (1.0 + y * y) * exp(lead - d);
                if (_ran(list, seed) <= e) break;
            }
        }
        double y = x * scale + shift;
        if (in_range(y, min, max)) return y;
    }
    return NA_DIST;
}

double _random_beta(int list, double min, double max, double a, double b, double shift, double scale, double seed) {
    bool swapped = false;
    // The cases below rely on a >= b. Exchanging the parameters mirrors the distribution, which 1
    // - x undoes after acceptance.
    if (b > a) {
        double t = a;
        a = b;
        b = t;
        swapped = true;
    }
    const double am1 = a - 1.0, bm1 = b - 1.0, s = a + b - 2.0;
    double norm = 0;
    // Height of the unnormalised density at its peak, x = am1 / s. For a = 3, b = 2 it is (2/3)^2
    // * (1/3) = 0.148; a proposal u2 = 0.5 has height 0.125 and is accepted when u1 <= 0.844.
    if (b > 1.001) norm = epow(am1 / s, am1) * epow(bm1 / s, bm1);
    for (int k = 0; k < TRIES; k++) {
        bool accepted = false;
        double x = 0;
        for (int attempt = 0; attempt < 150 && !accepted; attempt++) {
            double u1 = _ran(list, seed);
            double u2 = _ran(list, seed);
            if (b > 1.001) {
                double t = epow(u2, am1) * epow(1.0 - u2, bm1) / norm;
                if (t >= u1) x = u2, accepted = true;
            } else if (b > 0.999) {
                // With b about 1 the density is proportional to x^(a-1), which peaks at 1 and so
                // serves directly as the acceptance probability; with a about 1 as well it is
                // flat.
                if (a < 1.001 || epow(u2, am1) >= u1) x = u2, accepted = true;
            } else if (a > 1.001) {
                double w = epow(u2, 1.0 / b);
                double y = epow(1.0 - w, 1.0 / a);
                double denominator = 1.0 - epow(y, a);
                if (denominator == 0.0) continue;
                // The ratio to the Beta density rises to a^(1-b) as y nears 1;
                // divided by that bound it is an acceptance probability.
                double t = epow((1.0 - y) / denominator, bm1) / epow(a, 1.0 - b);
                if (t >= u1) x = y, accepted = true;
            } else {
                // For a < 1 the acceptance ratio never drops below a^(1-b), so a u1 under that
                // bound is accepted without evaluating the ratio.
                if (epow(a, 1.0 - b) >= u1) {
                    double w = epow(u2, 1.0 / b);
                    x = epow(1.0 - w, 1.0 / a);
                    accepted = true;
                } else {
                    double v = epow(u1, 1.0 / (1.0 - b));
                    // Quick rejection: (1-a) * u2 + a is an upper bound of w / (1 - y), so a
                    // larger v would also fail the full test below and the two powers are saved.
                    if ((1.0 - a) * u2 + a < v) continue;
                    double w = epow(u2, 1.0 / b);
                    double y = epow(1.0 - w, 1.0 / a);
                    if (w >= (1.0 - y) * v) x = y, accepted = true;
                }
            }
        }
        // A try whose 150 attempts all failed counts as a failed try.
        if (!accepted) continue;
        if (swapped) x = 1.0 - x;
        double y = x * scale + shift;
        if (in_range(y, min, max)) return y;
    }
    // Unlike the other draws, this one reports an error as well before giving NA.
    v_error(5, "random_beta failure");
    return NA_DIST;
}

double _random_binomial(int list, double min, double max, double p, double n, double shift, double scale,
                        double seed) {
    const int nn = builtin_int_arg(n);
    const double en = (double)nn;
    if (p >= 1.0) return en;
    if (p <= 0.0) return 0.0;
    // Draws the rarer outcome, so pp is at most 0.5, and turns the count back with en - k after
    // acceptance.
    const bool flip = p > 0.5;
    const double pp = flip ? 1.0 - p : p;
    const double am = pp * en;
    const double pc = 1.0 - pp;
    const double sq = sqrt(2.0 * am * pc);
    for (int t = 0; t < TRIES; t++) {
        double k;
        if (en < 25) {
            int count = 0;
            for (int j = 0; j < nn; j++)
                if (_ran(list, seed) < pp) count++;
            k = count;
        } else if (am < 1.0) {
            // For a small expected count, uses the Poisson approximation: k is the number of
            // deviates multiplied before the product falls below exp(-am), capped at nn. With am =
            // 0.5 the bound is 0.607; deviates 0.8 and 0.7 give 0.8, then 0.56, so k = 1.
            double g = exp(-am), prod = 1.0;
            k = nn;
            for (int j = 0; j < en; j++) {
                prod *= _ran(list, seed);
                if (prod < g) {
                    k = j;
                    break;
                }
            }
        } else {
            const double oldg = gammln(en + 1.0), plog = log(pp), pclog = log(pc);
            for (;;) {
                double y = tan(PI15 * _ran(list, seed));
                double em = sq * y + am;
                // Checked before floor, so em ends in 0..en and both gammln arguments stay at 1 or
                // more.
                if (em < 0.0 || em >= en + 1.0) continue;
                em = floor(em);
                double accept = 1.2 * sq * (1.0 + y * y) *
                                exp(oldg - gammln(em + 1.0) - gammln(en - em + 1.0) + em * plog + (en - em) * pclog);
                if (_ran(list, seed) <= accept) {
                    k = em;
                    break;
                }
            }
        }
        if (flip) k = en - k;
        double y = k * scale + shift;
        if (in_range(y, min, max)) return y;
    }
    return NA_DIST;
}

double _random_poisson(int list, double min, double max, double mean, double shift, double scale, double seed) {
    const double m = mean;
    const double sq = sqrt(2.0 * m);
    double alxm = 0, g = 0;
    if (m >= 12.0) {
        alxm = log(m);
        // Logarithm of the Poisson term at the mean, less the common -m. Subtracting it in the
        // exponent below compares each candidate with the height near the peak and avoids
        // overflow.
        g = m * alxm - gammln(m + 1.0);
    }
    for (int t = 0; t < TRIES; t++) {
        double k;
        if (m < 12.0) {
            double limit = exp(-m), prod = 1.0;
            // Starts at -1 because the loop counts before it tests. With m = 1 the limit is 0.368;
            // deviates 0.7, 0.6 and 0.5 give products 0.7, 0.42 and 0.21, so k = 2.
            k = -1;
            do {
                k += 1;
                prod *= _ran(list, seed);
            } while (prod > limit);
        } else {
            for (;;) {
                double y = tan(PI15 * _ran(list, seed));
                double em = sq * y + m;
                if (em < 0.0) continue;
                em = floor(em);
                double accept = 0.9 * (1.0 + y * y) * exp(em * alxm - gammln(em + 1.0) - g);
                if (_ran(list, seed) <= accept) {
                    k = em;
                    break;
                }
            }
        }
        double y = k * scale + shift;
        if (in_range(y, min, max)) return y;
    }
    return NA_DIST;
}

double _random_negative_binomial(int list, double min, double max, double p, double order, double shift,
                                 double scale, double seed) {
    for (int t = 0; t < TRIES; t++) {
        double g = _random_gamma(list, -WIDE, WIDE, order, 0.0, 1.0, seed);
        // A Poisson draw whose mean is itself gamma distributed is negative binomial. With p =
        // 0.25 and order 3 the mean is g * 3, so k averages 9 failures before the third success. p
        // must lie strictly between 0 and 1.
        double k = _random_poisson(list, -WIDE, WIDE, g / (p / (1.0 - p)), 0.0, 1.0, seed);
        double y = k * scale + shift;
        if (in_range(y, min, max)) return y;
    }
    return NA_DIST;
}

// ------------------------------------------------------------ lookup-shaped draw
namespace {

// The lookup record's words (52 bytes; see the lookup built-ins).
enum { LK_SEG_Y = 0, LK_SEG_DX = 1, LK_SEG_DY = 2, LK_SEG_X0 = 3, LK_SEG_X1 = 4, LK_X = 5, LK_Y = 6, LK_SEG = 7,
       LK_N = 8 };
// Bit pattern of the lowest finite 32-bit float, compared as an integer. In LK_SEG_X0 it marks a
// cached segment that lies before the first point.
constexpr uint32_t BELOW_FIRST_BITS = 0xFF7FFFFFu;

inline float fword(const uint32_t *rec, int i) { return __builtin_bit_cast(float, rec[i]); }
inline void set_fword(uint32_t *rec, int i, float v) { rec[i] = __builtin_bit_cast(uint32_t, v); }
inline float segment_area(const float *x, const float *y, int i) {
    return 0.5f * (x[i + 1] - x[i]) * (y[i + 1] + y[i]);
}

}  // namespace

double _random_lookup(int list, void *lookup, double min, double max, double shift, double scale, double seed) {
    uint32_t *rec = (uint32_t *)lookup;
    if (!rec || !GV.lookup_data) return NA_DIST;
    const int n = (int)rec[LK_N];
    if (n < 1) return NA_DIST;
    const float *x = GV.lookup_data + (int32_t)rec[LK_X];
    const float *y = GV.lookup_data + (int32_t)rec[LK_Y];

    double area;
    // While the record stands before the first point, LK_SEG_DX can hold the total area from an
    // earlier draw. The value 4096 there is not taken as an area, so the sum is made again.
    if (rec[LK_SEG_X0] == BELOW_FIRST_BITS && fword(rec, LK_SEG_DX) != 4096.0f) {
        area = fword(rec, LK_SEG_DX);
    } else {
        area = 0;
        for (int i = 0; i + 1 < n; i++) area += segment_area(x, y, i);
        set_fword(rec, LK_SEG_DX, (float)area);
        // Leaves a consistent segment before the first point: it ends at x[0] with height y[0] and
        // no rise, while its width word carries the area.
        rec[LK_SEG_X0] = BELOW_FIRST_BITS;
        rec[LK_SEG] = (uint32_t)-1;
        set_fword(rec, LK_SEG_X1, x[0]);
        set_fword(rec, LK_SEG_Y, y[0]);
        set_fword(rec, LK_SEG_DY, 0.0f);
    }

    for (int t = 0; t < TRIES; t++) {
        double r = _ran(list, seed) * area;
        // The fallback when the walk runs out of segments, either because rounding left r above
        // the summed areas or because the table has a single point.
        double cand = x[n - 1];
        for (int i = 0; i + 1 < n; i++) {
            double a = segment_area(x, y, i);
            if (a < r) {
                r -= a;
                continue;
            }
            double dx = (double)x[i + 1] - x[i], dy = (double)y[i + 1] - y[i];
            // Tested first because the formulas below divide by a or dx, and both can be 0 here.
            if (a == 0.0)
                cand = x[i];  // nothing left to place: the segment's start
            else if (0.0001 * dx > fabs(dy))
                cand = x[i] + dx * (r / a);
            else
                cand = x[i] + dx * (sqrt((double)y[i] * y[i] + 2.0 * r * dy / dx) - y[i]) / dy;
            break;
        }
        double v = cand * scale + shift;
        if (in_range(v, min, max)) return v;
    }
    return NA_DIST;
}

// ------------------------------------------------------------ built-in table
void engine_install_builtins() {
    interp_builtins.random_uniform = _random_uniform;
    interp_builtins.random_normal = _random_normal;
    interp_builtins.random_exponential = _random_exponential;
    interp_builtins.random_gamma = _random_gamma;
    interp_builtins.random_poisson = _random_poisson;
    interp_builtins.random_triangular = _random_triangular;
    interp_builtins.random_weibull = _random_weibull;
    interp_builtins.random_beta = _random_beta;
    interp_builtins.random_binomial = _random_binomial;
    interp_builtins.random_negative_binomial = _random_negative_binomial;
    interp_builtins.random_lookup = _random_lookup;
    interp_builtins.compare_simult_values = _compare_simult_values;
}
