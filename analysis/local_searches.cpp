// Two further searches. The trust search descends along central
// differences and, each time it comes to rest, marks the point as a
// repeller and starts again beside it, so that it can leave a local
// optimum. The coordinate search steps each parameter by 1, 0.1 and 0.01
// while the payoff improves.
#include <math.h>

#include "analysis/checked_text.h"
#include "analysis/optimize.h"
#include "runtime/errors.h"

namespace {

// Runs the model at whatever values the parameters hold now, so callers must write the trial point
// first. The result is the negated payoff, and both searches look for its minimum.
double run_once() { return osim(nullptr); }

struct Trust {
    std::vector<SearchParam *> params;
    // cpoint is the current point, opoint the point before the last step, trpoint the repeller,
    // and convpoint the point to go back to when a bound ends the search.
    std::vector<float> cpoint, grad, delta, opoint, trpoint, convpoint;
    size_t n() const { return params.size(); }

    void set(const std::vector<float> &x) {
        for (size_t i = 0; i < n(); i++) *params[i]->value_ptr = x[i];
    }
    // Repulsion of parameter i from the repeller when the point is worse.
    float repulsion(size_t i, double d) const {
        double diff = fabs((double)cpoint[i] - trpoint[i]);
        // Five times the cube root of the distance: 8 away from the repeller gives 10. The test
        // for diff > 0 keeps log away from zero.
        return d >= 0 && diff > 0 ? (float)(5 * exp(log(diff) / 3)) : 0.0f;
    }
    // Jumps beside the repeller; the negated payoff there.
    double jump() {
        // The offset is added to the live parameter values, so these must stand at the repeller
        // when jump is called. cpoint is refreshed to match.
        for (size_t i = 0; i < n(); i++) {
            *params[i]->value_ptr += 10 * delta[i];
            cpoint[i] = *params[i]->value_ptr;
        }
        return run_once();
    }
};

}  // namespace

double trustopt() {
    Trust T;
    T.params = search_params();
    size_t n = T.n();
    // The step is tested as a float because delta stores it as one, and the gradient is divided by
    // delta.
    for (SearchParam *p : T.params)
        if ((float)p->step == 0) {
            checked_message(5, MSG_OPT_ZERO_STEP, "%s has a step of 0: no differences can be taken", p->name);
            return NA_DOUBLE;
        }
    T.cpoint.resize(n), T.grad.resize(n), T.delta.resize(n), T.opoint.resize(n);
    for (size_t i = 0; i < n; i++) {
        T.trpoint.push_back(*T.params[i]->value_ptr);
        T.delta[i] = (float)T.params[i]->step;
    }
    const float sst = TR_OV.step_scale;
    double f0 = run_once();
    double fcur = T.jump();
    double fbest = std::min(f0, fcur), fprev = fcur;
    T.convpoint = T.cpoint;
    bool ended = false;
    // Each pass is one descent. It ends at rest, which sets a new repeller and lets the next pass
    // begin, or at a bound or the step quota, which end the whole search.
    for (int repeller = 0; repeller < TRUST_REPELLERS && !ended; repeller++) {
        for (int descent = 0;;) {
            T.set(T.cpoint);
            bool local_min = true;
            for (size_t i = 0; i < n; i++) {
                *T.params[i]->value_ptr = T.cpoint[i] + T.delta[i];
                double fp = run_once();
                *T.params[i]->value_ptr = T.cpoint[i] - T.delta[i];
                double fm = run_once();
                *T.params[i]->value_ptr = T.cpoint[i];
                T.grad[i] = (float)((fp - fm) / T.delta[i] * 0.5);
                // Ties count as a minimum, so a flat payoff also ends the descent. One step is
                // still taken and simulated before that happens.
                if (!(fcur <= fp && fcur <= fm)) local_min = false;
            }
            if (local_min) v_error(0, "getgrad detects local convergence %i\n", 1);
            double d = fcur - f0, s = d + 2;
            // Logistic weight of the gradient: about 0.12 when the point equals the repeller (d =
            // 0), 0.5 at d = -2, and near 1 when it is much better. The cutoffs keep exp in range.
            float w = s < -100 ? 1.0f : s > 100 ? 0.0f : (float)(1 / (exp(s) + 1));
            bool all_small = true, hit = false;
            double fraction = 1;
            std::vector<float> step(n);
            for (size_t i = 0; i < n; i++) {
                SearchParam *p = T.params[i];
                T.opoint[i] = T.cpoint[i];
                step[i] = (T.repulsion(i, d) - w * T.grad[i]) * sst;
                if (fabsf(step[i]) > 0.10000000149011612 * p->step) all_small = false;
                float v = T.cpoint[i] + step[i];
                T.cpoint[i] = v;
                if (step[i] != 0 && p->max_given && v >= p->max) {
                    hit = true;
                    // The share of the step that fits inside the bound: with max 10, a step of 4
                    // that reaches 12 overshoots by 2 and gives 0.5. The smallest share over the
                    // parameters scales them all.
                    fraction = std::min(fraction, 1 - fabs(((double)v - p->max) / step[i]));
                }
                if (step[i] != 0 && p->min_given && v <= p->min) {
                    hit = true;
                    fraction = std::min(fraction, 1 - fabs(((double)v - p->min) / step[i]));
                }
            }
            if (fraction < 1)
                for (size_t i = 0; i < n; i++)
                    T.cpoint[i] = T.opoint[i] + (float)((T.repulsion(i, d) - w * T.grad[i]) * sst * fraction);
            T.set(T.cpoint);
            double fnew = run_once();
            double fmin = std::min(fbest, fnew);
            if (local_min || all_small) {
                v_error(0, "grad descent ended, repeller %i\n", repeller + 1);
                T.convpoint = T.trpoint = T.cpoint;
                f0 = fcur;
                double fnew2 = T.jump();
                fbest = std::min(fmin, fnew2);
                fprev = fcur;
                fcur = fnew2;
                break;
            }
            fbest = fmin;
            if (hit) {
                v_error(0, "Search over -- hit boundary\n");
                // fprev changes only when a descent ends, so this compares with the value from
                // before the current descent, not with the previous step.
                if (fprev < fnew) T.set(T.convpoint);
                ended = true;
                break;
            }
            if (++descent >= TRUST_DESCENT_STEPS) {
                v_error(0, "Hit descent_quota. i = %i\n", TRUST_DESCENT_STEPS);
                ended = true;
                break;
            }
            fcur = fnew;
        }
    }
    write_opt_inf("Maximum payoff found at:", nullptr, nullptr, OV.best_payoff, 1);
    return -(float)fbest;
}

double otheropt() {
    double f = run_once();
    for (SearchParam *p : search_params()) {
        float s = 1.0f;
        while (fabsf(s) > 0.001f && !OV.stop) {
            bool improved = false;
            for (int side = 0; side < 2 && !improved && !OV.stop; side++) {
                float v0 = *p->value_ptr;
                // Trial points are counted from the fixed v0, so rounding does not build up. With
                // v0 = 5 and s = 1, if 6 and 7 improve and 8 does not, the parameter goes back to
                // 7.
                for (int k = 1; k <= COORDINATE_STEPS && !OV.stop; k++) {
                    *p->value_ptr = v0 + (float)k * s;
                    double fk = run_once();
                    // Written as a negation so that a NaN result also counts as no improvement.
                    if (!(fk < f)) {
                        *p->value_ptr = v0 + (float)(k - 1) * s;
                        break;
                    }
                    f = fk;
                    improved = true;
                }
                // Tries the other direction next. After two failures the sign is back where it
                // was; after a success it is kept for the next smaller step.
                if (!improved) s = -s;
            }
            s = s / 10;
        }
        p->value = *p->value_ptr;
    }
    write_opt_inf("Maximum payoff found at:", nullptr, nullptr, OV.best_payoff, 1);
    return -(float)f;
}
