// Spreading amounts in time along a profile lookup: the queues' initial
// content (FIFO and attributed queues), the profile delay's step, and the
// reading of profile lookups (52-byte lookup records over GV.lookup_data).
#include <string.h>

#include "engine/delays_internal.h"
#include "engine/interp.h"
#include "model/codegen/opcodes.h"
#include "runtime/errors.h"

namespace {

// Lookup record fields used here (the record is 52 bytes).
constexpr int LOOKUP_X_INDEX = 20;
constexpr int LOOKUP_Y_INDEX = 24;
constexpr int LOOKUP_N_POINTS = 32;

// The integral of the profile from its first x to x, for x that only grows
// from call to call: the cursor keeps the segment reached and the area of
// the segments before it.
struct Area_cursor {
    int seg;
    double before;
};

// The caller starts with a cursor of {0, 0.0} and must not let x decrease, since passed segments
// are never revisited. Once the last point is reached, the full area is returned.
double cumulative_area(const Delay_profile *p, Area_cursor *c, double x) {
    while (c->seg < p->n - 1 && x >= (double)p->x[c->seg + 1]) {
        double x0 = p->x[c->seg], x1 = p->x[c->seg + 1];
        c->before += ((double)p->y[c->seg] + (double)p->y[c->seg + 1]) / 2.0 * (x1 - x0);
        c->seg++;
    }
    if (c->seg >= p->n - 1) return c->before;
    double x0 = p->x[c->seg], x1 = p->x[c->seg + 1];
    // A segment without width adds nothing and would divide by zero below.
    if (x <= x0 || x1 <= x0) return c->before;
    double y0 = p->y[c->seg];
    double yx = y0 + ((double)p->y[c->seg + 1] - y0) * (x - x0) / (x1 - x0);
    // The part of the segment up to x is a trapezoid. For y rising from 0 to 4 over x from 0 to 2,
    // x = 1 gives yx = 2 and an area of 1.
    return c->before + (y0 + yx) / 2.0 * (x - x0);
}

double total_area(const Delay_profile *p) {
    double a = 0.0;
    for (int i = 0; i + 1 < p->n; i++)
        a += ((double)p->y[i] + (double)p->y[i + 1]) / 2.0 * ((double)p->x[i + 1] - (double)p->x[i]);
    return a;
}

// The first moment of the profile: the integral of x·y.
double first_moment(const Delay_profile *p) {
    double m = 0.0;
    for (int i = 0; i + 1 < p->n; i++) {
        double x0 = p->x[i], x1 = p->x[i + 1], y0 = p->y[i];
        if (!(x1 > x0)) continue;
        double slope = ((double)p->y[i + 1] - y0) / (x1 - x0);
        // Exact integral of x * y over a straight segment. A constant y of 1 from 0 to 2 gives 2.
        m += slope * (x1 * x1 * x1 - x0 * x0 * x0) / 3.0 + (x1 * x1 - x0 * x0) * (y0 - slope * x0) / 2.0;
    }
    return m;
}

}  // namespace

// On success, out points straight into GV.lookup_data and has at least two points, which the other
// profile functions rely on.
int delay_profile_points(const void *lookup, Delay_profile *out) {
    if (!lookup || !GV.lookup_data) return 0;
    int32_t xi, yi, n;
    memcpy(&xi, (const char *)lookup + LOOKUP_X_INDEX, 4);
    memcpy(&yi, (const char *)lookup + LOOKUP_Y_INDEX, 4);
    memcpy(&n, (const char *)lookup + LOOKUP_N_POINTS, 4);
    if (n < 2 || xi < 0 || yi < 0) return 0;
    out->x = GV.lookup_data + xi;
    out->y = GV.lookup_data + yi;
    out->n = n;
    return 1;
}

double delay_profile_value(const Delay_profile *p, double x) {
    if (x <= (double)p->x[0]) return p->y[0];
    if (x >= (double)p->x[p->n - 1]) return p->y[p->n - 1];
    int i = 0;
    while (i + 2 < p->n && x > (double)p->x[i + 1]) i++;
    double x0 = p->x[i], x1 = p->x[i + 1], y0 = p->y[i];
    // Two points at the same x form a step, and the later y is taken.
    if (!(x1 > x0)) return p->y[i + 1];
    return y0 + ((double)p->y[i + 1] - y0) * (x - x0) / (x1 - x0);
}

// Splits amount into one slice per time step, in proportion to the profile's area. When
// initialising, the slices go back in time from now; otherwise they are added to future slots. The
// returned record replaces the caller's, and null means that the allocation failed.
DelayRecord *allocate_vals_across_profile(int index, const void *profile, int initialising, double duration,
                                          double amount) {
    DelayRecord *r = delay_rec(index);
    if (!r) return nullptr;
    double dt = delay_dt();
    Delay_profile p;
    double area = delay_profile_points(profile, &p) ? total_area(&p) : 0.0;
    if (!(area > 0.0)) {
        // Nothing can be spread over a profile without area (the shares
        // would divide by it): the run is abandoned.
        _in_equation();
        v_error(5, fsid2str(DELAY_MSG_PROFILE_AREA), delay_var_name(r));
        r->span = 0.0f;
        delay_abandon_run();
        return nullptr;
    }
    r->span = (float)area;

    double shape = 1.0;
    bool first_call = false;
    double growth = 1.0, h = 0.0;
    if (!initialising) {
        if (r->flags != 0) {
            shape = r->output;
        } else {
            double m = first_moment(&p);
            double centre = m / area - (double)p.x[0];
            // The stretch makes the mean delay equal to duration. A flat profile from 0 to 2 has
            // its centre at 1 and a shape of 2, so a duration of 3 is spread over 6.
            if (m > 0.0 && centre > 0.0) shape = ((double)p.x[p.n - 1] - (double)p.x[0]) / centre;
            // Until this first call, output holds a growth rate. It has to be read before shape
            // takes its place below.
            growth = dt * (double)r->output + 1.0;
            h = dt * growth * (double)r->level;
            r->output = (float)shape;
            r->flags = 1;
            first_call = true;
        }
    }

    double stretched = shape * duration;
    double nd = trunc((dt > stretched ? dt : stretched) / dt + 0.5);
    // Written as a negated test so that NaN fails too. The check inside then tells NaN from too
    // large a count.
    if (!(nd <= (double)DELAY_PAIRS_MAX)) {
        if (nd == nd) {
            _in_equation();
            v_error(5, fsid2str(DELAY_MSG_TOO_MANY_PAIRS), delay_var_name(r));
            delay_abandon_run();
        } else {
            delay_bad_argument(r, duration);
        }
        return nullptr;
    }
    // Two slices are the minimum. With dt 0.25 and a stretched duration of 1.1, nd is 4.
    int n = nd < 2.0 ? 2 : (int)nd;
    double x_first = p.x[0], width = ((double)p.x[p.n - 1] - x_first) / n;
    Area_cursor cur = {0, 0.0};
    double cut_area = 0.0;
    double time = delay_time();

    if (initialising) {
        for (int k = 0; k < n; k++) {
            // The last slice ends exactly on the last x, so rounding in width cannot lose any
            // area.
            double next = cumulative_area(&p, &cur, k + 1 == n ? (double)p.x[p.n - 1] : x_first + (k + 1) * width);
            double part = next - cut_area;
            cut_area = next;
            // Each older slice goes in at the front, which keeps the times ascending: at time 10
            // with dt 1, three slices give 7, 8, 9.
            r = expand_pairs(index, 0, 0, time - (k + 1) * dt);
            if (!r) return nullptr;
            delay_pairs(r)[0].second = (float)(amount * part / area);
        }
        return r;
    }

    double remaining = 1.0;
    int j = 0;
    // Slot times are stored as floats, so a quarter of a step is allowed when matching a slot with
    // an existing pair.
    float quarter = (float)(dt / 4.0);
    for (int k = 0; k < n; k++) {
        double next = cumulative_area(&p, &cur, k + 1 == n ? (double)p.x[p.n - 1] : x_first + (k + 1) * width);
        double part = next - cut_area;
        cut_area = next;
        // An empty slice is skipped, except on the first call, where it may still receive earlier
        // inflow.
        if (!(part > 0.0) && !first_call) continue;
        float slot = (float)(time + (k + 1) * dt);
        Delay_pair *q = delay_pairs(r);
        while (j < r->used && q[j].first < slot - quarter) j++;
        if (!(j < r->used && q[j].first <= slot + quarter)) {
            // No pair has this time yet, so one is opened at j, which keeps the list in time
            // order.
            r = expand_pairs(index, j, 0, slot);
            if (!r) return nullptr;
            q = delay_pairs(r);
        }
        double add = amount * part / area;
        if (first_call) {
            remaining -= part / area;
            // The first call also adds what earlier inflow still has in transit: h times the share
            // of the profile not yet delivered. With h = 10 and two equal slices, the first slot
            // gets 5 extra and the last none.
            add += h * remaining;
            h *= growth;
        }
        q[j].second = (float)((double)q[j].second + add);
    }
    return r;
}

double delay_init_queue(int index, DelayRecord *r, double a, double b, double c, const void *vec1, const void *vec2) {
    r = allocate_vals_across_profile(index, vec1, 1, a, b);
    if (!r) return b;
    r->output = (float)b;
    if (r->kind != OP_QUEUE_ATTRIBUTED) return b;
    Delay_profile q;
    if (!delay_profile_points(vec2, &q)) {
        // No attribute lookup to read: the attributes stay unset.
        v_error(10, "DLY0134");
        return b;
    }
    int n = r->used;
    double x_first = q.x[0], step = ((double)q.x[q.n - 1] - x_first) / (n > 0 ? n : 1);
    Delay_pair *p = delay_pairs(r);
    // The attribute overwrites the time in the first member. The newest entry, at the end, gets
    // the value at the profile's first x: four entries over x from 0 to 8 read it at 0, 2, 4 and
    // 6.
    for (int k = 0; k < n; k++) p[n - 1 - k].first = (float)(c * delay_profile_value(&q, x_first + k * step));
    return b;
}

double delay_store_profile(int index, DelayRecord *r, double x1, double x3, const void *vec) {
    (void)r;
    // The record is looked up again by index, and x1 is turned from a rate into the amount of this
    // step.
    allocate_vals_across_profile(index, vec, 0, x3, x1 * delay_dt());
    return 0.0;
}
