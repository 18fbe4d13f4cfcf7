// Powell's direction-set search with bounds: passes of iterations, each a
// line search along every direction of the set followed by an
// extrapolation that may replace the direction of the largest decrease.
// The line search brackets a minimum within the step limits the bounds
// set, then refines it with Brent's method; a point whose evaluation
// failed is worse than any other. The tolerance starts at OV.tolerance
// times its final size and shrinks over the first n iterations.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "analysis/checked_text.h"
#include "analysis/opt_files.h"
#include "analysis/optimize.h"
#include "runtime/errors.h"

namespace {

// Each default step in bracket is this multiple of the last interval, so the search widens
// geometrically while the value keeps falling.
constexpr double GOLD = 1.618034;
// The smaller golden-section fraction, 2 - GOLD; brent steps this far into the larger part of its
// interval when a parabola is not usable.
constexpr double CGOLD = 0.381966;
// Caps a parabolic jump in bracket at this many times the distance from b to c, as a nearly
// straight triple puts the vertex very far away.
constexpr double GLIMIT = 100.0;
constexpr double TINY = 1e-20;

struct LinePoint {
    double x;
    double f;
    int failed;
};

// a is better than b: a failed point is worse than any other.
bool better(const LinePoint &a, const LinePoint &b) {
    // When both points failed, neither is better, so callers must not read a false result as "b is
    // better". Equal values give false both ways too.
    if (a.failed) return false;
    if (b.failed) return true;
    return a.f < b.f;
}

// The state shared by one line search. Steps x are multiples of dir from base; both pointers are
// borrowed from linmin's caller and must keep their contents until apply_best, because eval reads
// them for every point.
struct Line {
    std::vector<SearchParam *> params;
    const double *base;
    const double *dir;
    // Collects the best of all evaluated points, so bracket and brent need not return a minimum.
    // linmin seeds it with step 0 and the entry value, which a new point must beat.
    LinePoint best;
    // Once set, hit stays set for the rest of the line search. It says that a computed step
    // reached a limit, not that a point was evaluated there.
    bool has_back = false, has_fwd = false, hit = false;
    double back = 0, fwd = 0;

    // Evaluates the point at step pt->x. A point the simulation limit or
    // a stop kept from being simulated counts as failed: its payoff is
    // not known, so it can never become the best point.
    void eval(LinePoint *pt) {
        for (size_t i = 0; i < params.size(); i++)
            *params[i]->value_ptr = (float)clamp_to_bounds(params[i], base[i] + pt->x * dir[i]);
        // An unchanged count after osim means that no simulation ran, so the returned value must
        // not be compared with real ones.
        const int simulated_before = OV.sim_count;
        pt->f = osim(dir);
        pt->failed = OV.sim_failed || OV.sim_count == simulated_before;
        if (better(*pt, best)) best = *pt;
    }
    // The step clamped into the limits; reaching one sets the hit flag.
    double clamp(double x) {
        if (has_fwd && x >= fwd) {
            hit = true;
            return fwd;
        }
        if (has_back && x <= back) {
            hit = true;
            return back;
        }
        return x;
    }
    // Exact comparison works here because clamp returns the limit itself, not a recomputed value.
    bool at_limit(double x) const { return (has_fwd && x == fwd) || (has_back && x == back); }
};

double sign_of(double a, double b) { return b >= 0 ? fabs(a) : -fabs(a); }

// Brackets a minimum: false when a stop ends the line search.
bool bracket(Line &L, LinePoint &a, LinePoint &b, LinePoint &c) {
    // Makes a to b the downhill direction. With a at 0 and a worse b at 0.5, the swap leaves b at
    // 0 and the next step goes to 0 - 1.618034 * 0.5 = -0.809.
    if (better(a, b) || b.failed) std::swap(a, b);
    c.x = L.clamp(b.x + GOLD * (b.x - a.x));
    // After clamping, c can fall on a point already evaluated; its value is reused to save a
    // simulation.
    if (c.x == a.x)
        c = a;
    else if (c.x == b.x)
        c = b;
    else
        L.eval(&c);
    if (OV.stop) return false;
    // Goes on while the value still falls at c. Leaving through the step count or at a limit also
    // returns true, so the caller may get a triple whose minimum is at its end.
    for (int step = 0; step < LINE_BRACKET_STEPS && better(c, b) && !L.at_limit(c.x); step++) {
        // u is the vertex of the parabola through a, b and c. For (x-3)^2 at 0, 1 and 2.618, r is
        // 3.854 and q is 8.09, which gives u = 3. TINY keeps the divisor from being zero when the
        // three points lie on a straight line.
        double r = (b.x - a.x) * (b.f - c.f);
        double q = (b.x - c.x) * (b.f - a.f);
        LinePoint u{b.x - ((b.x - c.x) * q - (b.x - a.x) * r) / (2.0 * sign_of(std::max(fabs(q - r), TINY), q - r)),
                    0, 0};
        double ulim = L.clamp(b.x + GLIMIT * (c.x - b.x));
        bool golden = false;
        // The vertex lies between b and c. If u beats c, the minimum is between b and c; if u is
        // worse than b, it is between a and u. Both cases finish the bracket.
        if ((b.x - u.x) * (u.x - c.x) > 0) {
            u.x = L.clamp(u.x);
            L.eval(&u);
            if (OV.stop) return false;
            if (better(u, c)) {
                a = b;
                b = u;
                return true;
            }
            if (better(b, u)) {
                c = u;
                return true;
            }
            // Not worse than b, not better than c: u takes b's place.
            a = b;
            b = u;
            golden = true;
        } else if ((c.x - u.x) * (u.x - ulim) > 0) {
            // The vertex lies past c but before ulim. If u improves on c, the triple moves up and
            // one more golden step is evaluated, so that the shift at the loop's end has a fresh
            // outer point.
            u.x = L.clamp(u.x);
            L.eval(&u);
            if (OV.stop) return false;
            if (better(u, c)) {
                b = c;
                c = u;
                u.x = L.clamp(c.x + GOLD * (c.x - b.x));
                L.eval(&u);
                if (OV.stop) return false;
            }
        } else if ((u.x - ulim) * (ulim - c.x) >= 0) {
            // The vertex lies at or past the farthest step allowed, so that step is tried instead.
            u.x = ulim;
            L.eval(&u);
            if (OV.stop) return false;
        } else {
            // The vertex lies behind b, against the downhill direction, and is of no use.
            golden = true;
        }
        if (golden) {
            u.x = L.clamp(c.x + GOLD * (c.x - b.x));
            L.eval(&u);
            if (OV.stop) return false;
        }
        // Drops the oldest point and keeps the three in order along the search direction.
        a = b;
        b = c;
        c = u;
    }
    return true;
}

// Brent's method on a < b < c with b the middle point.
void brent(Line &L, LinePoint a, LinePoint b, LinePoint c, double ts) {
    // x is the best point so far, w the second best and v the one before it, while a and c close
    // in around x. The result reaches the caller through L.best.
    LinePoint x = b;
    LinePoint w = better(a, c) ? a : c;
    LinePoint v = better(a, c) ? c : a;
    // d is the last step and e the one before it. Taking them from the starting triple lets the
    // first iteration already try a parabola.
    double e = x.x - w.x, d = w.x - v.x;
    for (int iter = 0; iter < BRENT_ITERATIONS; iter++) {
        double xm = 0.5 * (a.x + c.x);
        // The added 1e-10 keeps the tolerance above zero when line_tolerance returns 0.
        double tol1 = line_tolerance(L.dir, ts) + 1e-10, tol2 = 2.0 * tol1;
        // Ends when both interval ends are within tol1 of x, or when x and both ends have the same
        // value and there is no slope to follow.
        if ((a.x > x.x - tol1 && c.x < x.x + tol1) || (x.f == a.f && x.f == c.f)) return;
        bool golden = true;
        if (fabs(e) > tol1 || !w.failed || !v.failed) {
            // The parabola through x, w and v gives the step p / q; the sign is moved into p so
            // that the tests below can multiply by q instead of dividing.
            double r = (x.x - w.x) * (x.f - v.f);
            double q = (x.x - v.x) * (x.f - w.f);
            double p = (x.x - v.x) * q - (x.x - w.x) * r;
            q = 2.0 * (q - r);
            if (q > 0) p = -p;
            q = fabs(q);
            double etemp = e;
            e = d;
            // The parabolic step must be shorter than half the step before last and stay strictly
            // between a and c. A zero q fails the first test, so the division below is not reached
            // with it.
            if (!(fabs(p) >= fabs(0.5 * q * etemp) || p <= q * (a.x - x.x) || p >= q * (c.x - x.x))) {
                d = p / q;
                double u = x.x + d;
                if (u - a.x < tol2 || c.x - u < tol2) d = sign_of(0.95 * tol1, xm - x.x);
                golden = false;
            }
        }
        if (golden) {
            // With a = 0, x = 0.5 and c = 2 the middle is 1, so e is 1.5 towards c and the new
            // point is 0.5 + 0.381966 * 1.5 = 1.073.
            e = x.x >= xm ? a.x - x.x : c.x - x.x;
            d = CGOLD * e;
        }
        // A step shorter than tol1 is replaced by 0.9 * tol1 in the same direction, since closer
        // points cannot be told apart usefully.
        LinePoint u{fabs(d) >= tol1 ? x.x + d : x.x + sign_of(0.9 * tol1, d), 0, 0};
        L.eval(&u);
        if (OV.stop) return;
        // A tie counts as progress: u becomes x, and the old x becomes the interval end on the
        // side away from u.
        if (!better(x, u)) {
            if (u.x >= x.x)
                a = x;
            else
                c = x;
            v = w;
            w = x;
            x = u;
        } else {
            // u is worse than x, so the minimum lies on x's side of it and u becomes the new end
            // there.
            if (u.x < x.x)
                a = u;
            else
                c = u;
            // u still helps the next parabola if it beats w or v, or if one of those is a
            // duplicate or failed.
            if (!better(w, u) || w.x == x.x || w.failed) {
                v = w;
                w = u;
            } else if (!better(v, u) || v.x == x.x || v.x == w.x || v.failed) {
                v = u;
            }
        }
    }
}

// The line search's end: true when the best point is below the entry f.
bool apply_best(Line &L, double *p, double *d, double *f, double f_entry, size_t n) {
    // Without a strict improvement p, d and f stay as they were, and the caller keeps its old
    // direction.
    bool moved = L.best.f < f_entry && !L.best.failed;
    if (moved) {
        *f = L.best.f;
        for (size_t i = 0; i < n; i++) {
            // Turns d from a direction into the displacement made, which powell_search stores as
            // the renewed direction.
            d[i] *= L.best.x;
            p[i] = clamp_to_bounds(L.params[i], p[i] + d[i]);
        }
    }
    if (OV.output_level > 3) write_opt_inf(checked_text(857, "", "line search ended at").c_str(), p, d, -*f, 0);
    if (OV.trace_level > 3) write_trace(0, -*f);
    return moved;
}

// Keeps a renewed direction from being shorter than twice the tolerance.
void lengthen(double *col, const std::vector<SearchParam *> &params, double ts) {
    // The first trial step of linmin is at most half the direction, so a component of twice its
    // tolerance is first moved by up to one tolerance. One component of that length is enough.
    size_t n = params.size();
    std::vector<float> m(n);
    bool long_enough = false;
    for (size_t i = 0; i < n; i++) {
        m[i] = (float)sign_of(2.0 * ts * params[i]->scale, col[i]);
        if (col[i] != 0 && fabs(col[i]) >= fabs((double)m[i])) long_enough = true;
    }
    if (long_enough) return;
    // The smallest ratio brings just the nearest component to its minimum and keeps the direction.
    // With minimums of 0.2, (0.05, 0.02) has ratios 4 and 10 and becomes (0.2, 0.08). A column of
    // zeros is left alone.
    double ratio = 0;
    bool any = false;
    for (size_t i = 0; i < n; i++) {
        if (col[i] == 0) continue;
        double r = (double)m[i] / col[i];
        if (!any || r < ratio) ratio = r;
        any = true;
    }
    if (any && ratio > 0)
        for (size_t i = 0; i < n; i++) col[i] *= ratio;
}

}  // namespace

// Sets the unit in which tolerances and first directions are measured, so it must run before a
// search that relies on these scales. With both bounds given, a step of 0.01 on 0 to 50 gives 0.5;
// otherwise the start value is the base, with 1 as its least size.
void powell_scales(const std::vector<SearchParam *> &params, const double *p0) {
    for (size_t i = 0; i < params.size(); i++) {
        SearchParam *s = params[i];
        if (s->step_kind == 'A' || s->step_kind == 'B')
            s->scale = s->step * OV.abs_scale;
        else if (s->min_given && s->max_given)
            s->scale = s->step * ((double)s->max - (double)s->min);
        else
            s->scale = s->step * (p0[i] >= 1 ? p0[i] : 1.0);
    }
}

// Finds the steps along d at which the bounds are reached; p and d must be in the order of
// OV.search_list. The farthest bound counts, because eval holds each parameter at its own bound
// while the others move on: distances of 2 and 8 give fwd = 8.
void minmax(const double *p, const double *d, bool *has_back, double *back, bool *has_fwd, double *fwd) {
    *has_back = *has_fwd = false;
    *back = *fwd = 0;
    size_t i = 0;
    for (SearchParam *s = OV.search_list; s; s = s->next, i++) {
        // A parameter that does not move reaches no bound, and its component would be a zero
        // divisor.
        if (d[i] == 0) continue;
        auto note = [&](double t, bool forward) {
            if (forward) {
                if (!*has_fwd || t > *fwd) *fwd = t;
                *has_fwd = true;
            } else {
                if (!*has_back || t < *back) *back = t;
                *has_back = true;
            }
        };
        // The maximum is met going forward when d is positive and going back when it is negative.
        // A point on or past its bound gives 0, not a step of the wrong sign.
        if (s->max_given) note(p[i] >= s->max ? 0 : (s->max - p[i]) / d[i], d[i] > 0);
        if (s->min_given) note(p[i] <= s->min ? 0 : (s->min - p[i]) / d[i], d[i] < 0);
    }
}

double line_tolerance(const double *d, double ts) {
    double num = 0, den = 0;
    size_t i = 0;
    for (SearchParam *s = OV.search_list; s; s = s->next, i++) {
        if (d[i] == 0) continue;
        double t = d[i] * s->scale * ts;
        num += t * t;
        den += d[i] * d[i];
    }
    return den < 1e-10 ? 0 : sqrt(num) / den;
}

// Minimizes along d from p, where *f must be the value at p. On true p, d and *f hold the new
// point, the displacement and its value; on false all three are unchanged.
bool linmin(double *p, double *d, double *f, double ts) {
    Line L;
    L.params = search_params();
    size_t n = L.params.size();
    L.base = p;
    L.dir = d;
    L.best = LinePoint{0, *f, 0};
    double f_entry = *f;
    minmax(p, d, &L.has_back, &L.back, &L.has_fwd, &L.fwd);
    double tol = line_tolerance(d, ts);
    // A limit closer than the tolerance leaves no useful room on that side and is treated as
    // reached. With no room on either side there is nothing to search.
    if (L.has_fwd && !(L.fwd > tol)) L.fwd = 0;
    if (L.has_back && !(L.back < -tol)) L.back = 0;
    if (L.has_fwd && L.has_back && L.fwd == 0 && L.back == 0) return false;

    // The first trial goes at most halfway to the limit: fwd = 0.6 gives 0.3. Without room ahead
    // it goes backwards instead.
    double x0 = 0.5;
    if (L.has_fwd) x0 = L.fwd == 0 ? -0.5 : std::min(0.5 * L.fwd, 0.5);
    if (x0 < 0 && L.has_back) x0 = std::max(x0, 0.5 * L.back);
    LinePoint a{0, *f, 0}, b{x0, 0, 0}, c{0, 0, 0};
    L.eval(&b);
    if (OV.stop) return false;
    if (!bracket(L, a, b, c)) return false;
    // Equal values at three valid points mean the line is flat here, so refining would only spend
    // simulations.
    if (*f == a.f && a.f == b.f && b.f == c.f && !a.failed && !b.failed && !c.failed) return false;
    // bracket may have run backwards, but brent needs the steps in ascending order.
    if (a.x > c.x) std::swap(a, c);

    bool done = false;
    if (L.hit) {
        LinePoint E = better(a, c) ? a : c;
        // Clamping can make the better end the same point as b. The midpoint then takes b's place,
        // so that brent gets an inner point.
        if (E.x == b.x && c.x - a.x > 2 * tol) {
            b = LinePoint{(a.x + c.x) / 2, 0, 0};
            L.eval(&b);
            if (OV.stop) return apply_best(L, p, d, f, f_entry, n);
        }
        bool on_fwd = L.has_fwd && E.x == L.fwd, on_back = L.has_back && E.x == L.back;
        // The best point sits on a limit. One probe a tolerance inside decides: if it is no
        // better, the limit is taken as the minimum and brent is skipped.
        if (better(E, b) && !E.failed && (on_fwd || on_back)) {
            double t = tol;
            LinePoint probe{0, 0, 0};
            for (int halvings = 0; halvings < 60; halvings++, t /= 2) {
                probe.x = on_fwd ? L.fwd - t : L.back + t;
                bool passes = on_fwd ? (L.has_back && probe.x < L.back) : (L.has_fwd && probe.x > L.fwd);
                if (!passes) break;
            }
            L.eval(&probe);
            if (OV.stop || !better(probe, E)) done = true;
        }
    }
    if (!done) brent(L, a, b, c, ts);
    return apply_best(L, p, d, f, f_entry, n);
}

// p must hold the start point and f its value; p is moved in place and the final value is
// returned. Values are minimized, so reports show the payoff as -f.
double powell_search(double *p, double f) {
    std::vector<SearchParam *> params = search_params();
    size_t n = params.size();
    if (!n) return f;
    bool budget = OV.max_simulations > 10;
    OV.sim_budget = budget ? OV.max_simulations : 0;
    int itmax = OV.max_iterations < 1 ? 1 : OV.max_iterations;
    double T = OV.tolerance < 1 ? 1 : OV.tolerance;
    // xi holds the n directions one after another, pt the point at the start of an iteration, xit
    // the working direction and q the point after the first pass.
    std::vector<double> xi(n * n), pt(n), xit(n), q(p, p + n);
    auto col = [&](size_t j) { return &xi[j * n]; };
    double payoff_pass1 = -f;
    int sims_pass1 = OV.sim_count, iters_pass1 = 0, iters_total = 0;
    write_opt_inf(checked_text(876, "", "Search starting at").c_str(), p, xit.data(), -f, 0);

    // Each pass starts from the point reached so far with a fresh set of directions along the
    // axes.
    for (int pass = 1; pass <= OV.pass_limit && !OV.stop; pass++) {
        OV.pass_no = pass;
        OV.sim_failed = 0;
        if (OV.output_level > 1) checked_message(0, 877, "pass %d", pass);
        int iterations = 0;
        std::fill(xi.begin(), xi.end(), 0.0);
        for (size_t i = 0; i < n; i++) {
            double comp = params[i]->scale * T * 8;
            // A parameter on its bound gets a direction pointing inwards, so that its first line
            // search has room ahead.
            if ((params[i]->max_given && p[i] == params[i]->max && comp > 0) ||
                (params[i]->min_given && p[i] == params[i]->min && comp < 0))
                comp = -comp;
            col(i)[i] = comp;
        }
        OV.too_many_iters = 0;
        int previous_moves = 0;
        bool pass_over = false;
        for (int iter = 1; !pass_over; iter++) {
            iterations = iter;
            if (OV.output_level > 2) checked_message(0, 864, "iteration %d", iter);
            double ts = 1;
            // With n = 4 and T = 5 the first iterations use 5, 4 and 3, then 1. An iteration after
            // one without moves, or the last one allowed, uses 1 at once.
            if (iter < itmax && (iter == 1 || previous_moves > 0))
                ts = iter < (int)n ? T - (T - 1) * (iter - 1) / (double)n : 1;
            double fp = f;
            std::copy(p, p + n, pt.begin());
            int moves = 0;
            size_t ibig = 0;
            double del = 0;
            for (size_t k = 0; k < n && !pass_over; k++) {
                size_t j = OV.direction_order ? (size_t)OV.direction_order[k] : k;
                // An index outside the set falls back to the plain order, which keeps col(j)
                // inside xi.
                if (j >= n) j = k;
                std::copy(col(j), col(j) + n, xit.begin());
                double fold = f;
                bool moved = linmin(p, xit.data(), &f, ts);
                if (OV.stop || OV.sim_failed) {
                    pass_over = true;
                    break;
                }
                if (!moved) continue;
                moves++;
                std::copy(xit.begin(), xit.end(), col(j));
                lengthen(col(j), params, ts);
                // Remembers the column with the largest single decrease, the candidate for
                // replacement after the extrapolation.
                if (fabs(fold - f) > del) {
                    del = fabs(fold - f);
                    ibig = j;
                }
            }
            if (pass_over) break;
            // Convergence counts only at the final tolerance, so a coarse iteration cannot end the
            // pass. At a value of 2000 a change of 0.002 or less ends it.
            if (fabs(fp - f) <= std::max(fabs(fp), 1.0) * ts * 1e-6 && ts == 1) break;
            if (n == 1) break;
            if (iter >= itmax) {
                checked_message(0, MSG_OPT_ITERATIONS, "the pass ended at its iteration limit");
                OV.too_many_iters = 1;
                break;
            }
            if (moves) {
                // The iteration's total displacement is tried once more beyond p, shortened to the
                // bounds. Only the model's values are set for this; p itself stays.
                for (size_t i = 0; i < n; i++) xit[i] = p[i] - pt[i];
                bool has_back, has_fwd;
                double back, fwd;
                minmax(p, xit.data(), &has_back, &back, &has_fwd, &fwd);
                if (!(has_fwd && fwd <= 0)) {
                    double x = has_fwd && fwd < 1 ? (double)(float)fwd : 1.0;
                    for (size_t i = 0; i < n; i++)
                        *params[i]->value_ptr = (float)clamp_to_bounds(params[i], p[i] + x * xit[i]);
                    double fptt = osim(xit.data());
                    if (OV.stop) break;
                    if (!OV.sim_failed && fptt < fp) {
                        // Dividing by the largest magnitude keeps the squares in range without
                        // changing the sign of t.
                        double m = std::max(std::max(fabs(fp), fabs(fptt)), std::max(fabs(f), fabs(del)));
                        double a1 = (fp - f - del) / m, a2 = (fp - fptt) / m;
                        // A negative t means the total displacement is worth keeping as a
                        // direction. With fp = 10, f = 6, del = 3 and fptt = 5, t is 0.06 - 0.75 =
                        // -0.69, so the line is searched.
                        double t = 2 * (fp - 2 * f + fptt) * a1 * a1 - del * a2 * a2;
                        if (t < 0) {
                            bool moved = linmin(p, xit.data(), &f, ts);
                            if (OV.stop || OV.sim_failed) break;
                            if (moved) moves++;
                            // Closes the gap left by the direction of the largest decrease and
                            // puts the new one last; dropping that one helps keep the set from
                            // becoming linearly dependent.
                            for (size_t j = ibig; j + 1 < n; j++) std::copy(col(j + 1), col(j + 1) + n, col(j));
                            std::copy(xit.begin(), xit.end(), col(n - 1));
                        }
                    }
                }
            }
            previous_moves = moves;
            if (OV.output_level > 2) {
                checked_message(0, 871, "iteration %d done", iter);
                write_opt_inf(checked_text(872, "", "now at").c_str(), p, xit.data(), -f, 0);
            }
            if (OV.trace_level > 2) write_trace(0, -f);
        }
        if (pass == 1) {
            std::copy(p, p + n, q.begin());
            payoff_pass1 = -f;
            sims_pass1 = OV.sim_count;
            iters_pass1 = iterations;
        }
        if (OV.output_level > 1) {
            checked_message(0, 878, "pass ended after %d iterations", iterations);
            write_opt_inf(checked_text(879, "", "at the end of the pass").c_str(), p, xit.data(), -f, 0);
        }
        if (OV.trace_level > 1) write_trace(0, -f);
        iters_total += iterations;
    }
    // A used-up budget ends only this search, so its stop is cleared before the caller sees it;
    // other stops remain.
    if (budget && OV.sim_budget == 0 && OV.stop == 1) OV.stop = 0;
    OV.sim_budget = 0;
    if (OV.output_level) {
        write_opt_inf(checked_text(880, "", "Best point of the search").c_str(), nullptr, xit.data(), OV.best_payoff, 1);
        if (OV.pass_limit > 1 && OV.multiple) {
            v_error(0, "%-30s\t%-12s\t%-12s", "This Search", "Pass 1", "Final");
            v_error(0, "%-30s\t%-12d\t%-12d", "Simulations", sims_pass1, OV.sim_count);
            v_error(0, "%-30s\t%-12d\t%-12d", "Iterations", iters_pass1, iters_total);
            for (size_t i = 0; i < n; i++) v_error(0, " %-29s\t%-12.8g\t%-12.8g", params[i]->name, q[i], p[i]);
            v_error(0, "%-30s\t%-12.8g\t%-12.8g", "Payoff", payoff_pass1, -f);
            v_error(0, "==============================");
        }
    }
    if (OV.trace_level > 1) write_trace(0, -f);
    return f;
}
