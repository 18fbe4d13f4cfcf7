// The Powell driver and its starts: one search from the control file's
// values, or a series of starts from random points (RANDOM, RRANDOM, the
// latter with a new order of the directions each time), from a refining
// grid (GRID) or along sweeps of the parameter ranges (VECTOR, SVE). With
// the method off only the start points are evaluated: a scan of the
// payoff. Random deviates come from the optimiser's stream (list 1). With
// several cores the starts are simulated side by side (start_workers.h).
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <functional>

#include "analysis/checked_text.h"
#include "analysis/opt_files.h"
#include "analysis/optimize.h"
#include "analysis/side_files.h"
#include "analysis/start_workers.h"
#include "engine/engine.h"
#include "runtime/errors.h"
#include "runtime/pools.h"

namespace {

constexpr int GRID_STEPS = 1024;
constexpr double WIDE = 3.4028234663852886e38;

// Kept between calls, since setup_grid is called once per start and goes on from the last point. A
// spacing of 0 means that no grid is under way.
struct Grid_state {
    std::vector<int> counters;
    int spacing = 0;
};
Grid_state grid;

// A missing bound becomes a very large finite value, so the interpolation still works: halfway
// between two missing bounds gives 0.
double lower_end(const SearchParam *s) { return s->min_given ? (double)s->min : -WIDE; }
double upper_end(const SearchParam *s) { return s->max_given ? (double)s->max : WIDE; }

// Advances the grid's odometer once; false when it is exhausted.
bool grid_advance(size_t n) {
    // The last parameter turns fastest, and each counter runs from 0 to GRID_STEPS inclusive. When
    // all have carried out, the spacing is halved and the count starts again. One parameter is
    // visited at 0, 1024, 512, 256, 768 and so on.
    for (;;) {
        size_t i = n;
        bool carried_out = true;
        while (i-- > 0) {
            grid.counters[i] += grid.spacing;
            if (grid.counters[i] <= GRID_STEPS) {
                for (size_t k = i + 1; k < n; k++) grid.counters[k] = 0;
                carried_out = false;
                break;
            }
        }
        if (carried_out) {
            if (grid.spacing == 1) return false;
            grid.spacing /= 2;
            std::fill(grid.counters.begin(), grid.counters.end(), 0);
        }
        // A point whose counters are all multiples of twice the spacing was already visited on a
        // coarser grid, so it is passed over. This includes the all-zero point after each halving.
        bool coarse = true;
        for (int c : grid.counters) coarse = coarse && c % (2 * grid.spacing) == 0;
        if (!coarse) return true;
    }
}

struct Sweep_state {
    int point = 0;
    int param = 0;
    std::unique_ptr<Side_file> file;  // "vector.dat" of a VECTOR scan
};

// The next sweep point of VECTOR or SVE; false when the sweep is over.
bool sweep_step(Sweep_state &S, double *p, const double *p0, const std::vector<SearchParam *> &params) {
    size_t n = params.size();
    // Only a scan with the method off touches vector.dat: VECTOR opens it, while SVE removes one
    // left under the run name.
    if (OV.start_no == 0 && OV.method == METHOD_OFF) {
        if (OV.multiple == MULTIPLE_VECTOR) {
            S.file = open_vector_file();
            if (S.file) fprintf(S.file->file(), "%s\n", params[0]->name);
        } else if (have_opt_run_name()) {
            remove(runname_append("vector.dat").c_str());
        }
    }
    // The payoff of a point is known only after its simulation, so its row is written on the next
    // call, before p moves on.
    if (OV.start_no > 0) {
        if (S.file) fprintf(S.file->file(), "%g %g\n", p[S.param], (double)(float)GV.last_payoff);
        S.point++;
        // One sweep is complete. SVE moves all parameters together and is finished; VECTOR puts
        // this parameter back to its initial value and goes on to the next.
        if (S.point >= OV.vector_points) {
            if (OV.multiple == MULTIPLE_SVE) return false;
            S.point = 0;
            p[S.param] = p0[S.param];
            *params[(size_t)S.param]->value_ptr = (float)p0[S.param];
            if (++S.param >= (int)n) return false;
            if (S.file) {
                fprintf(S.file->file(), "%s\n", params[(size_t)S.param]->name);
                fflush(S.file->file());
            }
        }
    }
    // Both ends are included: five points give t = 0, 0.25, 0.5, 0.75 and 1. A negative step runs
    // the range from the upper end down.
    float t = (float)S.point / (float)(OV.vector_points - 1);
    for (size_t i = 0; i < n; i++) {
        if (OV.multiple == MULTIPLE_VECTOR && (int)i != S.param) continue;
        double lo = lower_end(params[i]), hi = upper_end(params[i]);
        double v = params[i]->step_negative ? hi * (1 - t) + lo * t : lo * (1 - t) + hi * t;
        p[i] = (float)v;
        *params[i]->value_ptr = (float)v;
    }
    return true;
}

}  // namespace

void setup_rand(double *p) {
    // The first start keeps the control file's values; only later ones are drawn.
    if (!OV.start_no) return;
    std::vector<SearchParam *> params = search_params();
    int n = (int)params.size();
    if (OV.multiple == MULTIPLE_RRANDOM) {
        // Allocated once from the run pool, then refilled for each later start.
        if (!OV.direction_order) {
            if (!GV.run_pool) GV.run_pool = _blk_start(0);
            OV.direction_order = (int *)_blk_alloc(GV.run_pool, (uint32_t)(n * sizeof(int)), 0);
        }
        for (int i = 0; i < n; i++) OV.direction_order[i] = -1;
        // Builds a random permutation by putting m - 1 into the r-th slot still free. With n = 3
        // and draws r = 1, 0, 0 the order becomes 1, 2, 0.
        for (int m = n; m >= 1; m--) {
            int r = (int)(m * _ran(1, 0));
            // Should the product reach m, no free slot would match and the order would keep a -1.
            if (r >= m) r = m - 1;
            for (int i = 0, free_seen = 0; i < n; i++)
                if (OV.direction_order[i] == -1 && free_seen++ == r) {
                    OV.direction_order[i] = m - 1;
                    break;
                }
        }
    }
    for (int i = 0; i < n; i++) {
        float v = (float)random_parameter_value(params[(size_t)i], (float)_ran(1, 0));
        p[i] = v;
        *params[(size_t)i]->value_ptr = v;
    }
}

// Two bounds give an even spread. One bound gives a long tail away from it: with only a minimum, u
// = 0.5 gives min + 2 and u = 0.9 gives min + 10. Without bounds the values mirror around 0: u =
// 0.75 gives 2 and u = 0.25 gives -2.
double random_parameter_value(const SearchParam *s, double u) {
    if (s->min_given && s->max_given) return s->min + u * ((double)s->max - s->min);
    if (s->min_given) return s->min + 1.0 / (1.0 - u);
    if (s->max_given) return s->max - 1.0 / (1.0 - u);
    return u > 0.5 ? 1.0 / (u - 0.5) - 2.0 : 2.0 - 1.0 / (0.5 - u);
}

// Start 0 resets the grid and uses the lower ends; each later start advances it once. Returns 0
// when the grid is exhausted, which ends the series in powcall.
int setup_grid(double *p) {
    std::vector<SearchParam *> params = search_params();
    size_t n = params.size();
    if (!OV.start_no) {
        grid.spacing = GRID_STEPS;
        grid.counters.assign(n, 0);
    } else {
        if (!grid.spacing || grid.counters.size() != n) return 0;
        if (!grid_advance(n)) {
            grid.spacing = 0;
            return 0;
        }
    }
    for (size_t i = 0; i < n; i++) {
        float t = (float)grid.counters[i] * 0.0009765625f;
        double lo = lower_end(params[i]), hi = upper_end(params[i]);
        p[i] = (float)(lo * (1 - t) + hi * t);
        *params[i]->value_ptr = (float)p[i];
    }
    return 1;
}

double powcall() {
    OV.start_no = 0;
    OV.pass_no = 0;
    OV.stop = 0;
    Interrupt_scope interrupts;
    std::vector<SearchParam *> params = search_params();
    size_t n = params.size();
    std::vector<double> p(n), p0(n);
    // p is the working point that the starts overwrite; p0 keeps the initial values for the sweeps
    // to return to.
    for (size_t i = 0; i < n; i++) p[i] = p0[i] = params[i]->value;
    set_point(params, p.data());
    powell_scales(params, p0.data());
    Sweep_state sweep;
    std::unique_ptr<Point_files> points;
    if (OV.multiple) points = std::make_unique<Point_files>(OV.method != METHOD_OFF);
    Start_workers side_by_side;
    // A worker leaves the caller's side files as they are; it opens none
    // of its own, having no run name.
    auto let_go = [&] {
        (void)points.release();
        (void)sweep.file.release();
        forget_trace_files();
        set_opt_run_name(nullptr);
    };
    // A std::function rather than a plain lambda, because the body passes run_starts itself to
    // before_start. The captures are references, so successive starts share p, the sweep and the
    // files.
    std::function<void()> run_starts = [&] {
        for (;;) {
            if (OV.stop || (OV.restart_max && OV.start_no >= OV.restart_max)) return;
            // No user can stop a headless scan: random starts end at a limit.
            bool random = OV.multiple == MULTIPLE_RANDOM || OV.multiple == MULTIPLE_RRANDOM;
            if (random && !OV.restart_max && OV.start_no >= RANDOM_STARTS_LIMIT) return;
            if (OV.multiple) {
                // Grids and sweeps end by themselves through the returns below, so without
                // restart_max they get only a nominal limit.
                const long long limit = OV.restart_max ? OV.restart_max : random ? RANDOM_STARTS_LIMIT : INT32_MAX;
                side_by_side.before_start(OV.start_no, limit - OV.start_no, let_go, run_starts);
            }
            switch (OV.multiple) {
            case MULTIPLE_RANDOM:
            case MULTIPLE_RRANDOM: setup_rand(p.data()); break;
            case MULTIPLE_GRID:
                if (!setup_grid(p.data())) return;
                break;
            case MULTIPLE_VECTOR:
            case MULTIPLE_SVE:
                if (!sweep_step(sweep, p.data(), p0.data(), params)) return;
                break;
            default: break;
            }
            side_by_side.begin_start(OV.start_no);
            double f = osim(nullptr);
            // A failed start is reported and gets no Powell search, but the series goes on. osim
            // gives the negated payoff, hence -f in the output.
            if (OV.sim_failed) {
                write_opt_inf(checked_text(875, "", "the start point failed").c_str(), p.data(), nullptr, -f, 0);
            } else if (!OV.stop) {
                if (OV.trace_level) write_trace(0, -f);
                if (points) write_point(points->start_tab.get(), points->start_dat.get(), p.data(), -f);
                if (OV.method == METHOD_POWELL) {
                    // The search works on p itself, which is then written as the end point; the
                    // next start sets up its own values.
                    double f_end = powell_search(p.data(), f);
                    if (points) write_point(points->end_tab.get(), points->end_dat.get(), p.data(), -f_end);
                }
            }
            side_by_side.end_start(OV.start_no);
            OV.start_no++;
            if (!OV.multiple) return;
        }
    };
    run_starts();
    // start_no was advanced past the last start that ran; this makes it that start's index again.
    if (OV.start_no > 0) OV.start_no--;
    if (sweep.file) sweep.file->close();
    if (OV.multiple) write_opt_inf(checked_text(881, "", "best of all starts").c_str(), nullptr, nullptr, OV.best_payoff, 1);
    // Returned as a payoff, not negated like the values from osim.
    return OV.best_payoff;
}
