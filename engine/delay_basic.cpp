// The basic delay kinds, one step each: fixed and pipeline delays (a queue
// of (release time, value) pairs), FIFO and attributed queues, material and
// information stage delays (n first-order stages), and the batch delay.
#include <string.h>

#include "engine/delays_internal.h"
#include "engine/interp.h"
#include "model/codegen/opcodes.h"
#include "runtime/errors.h"

namespace {

// Advances pipeline, queue, stage and batch records by one time step, in place. The pipelines and
// queues treat the first `used` pairs as a list with the next entry to leave at the front, while
// the stage delay uses just the second members, one per stage. When a list is full, expand_pairs
// supplies the record to go on with or null, so pair pointers are taken after that call. The batch
// delay needs no pairs: level collects input, and span and output describe the batch under way.
inline double max0(double x) { return x > 0.0 ? x : 0.0; }

// Moves the n old stages over m new ones by the overlap of their spans
// (old stage i covers [i/n, (i+1)/n), new stage j [j/m, (j+1)/m)): material
// stages move amounts in proportion to the overlapping part, information
// stages take span-weighted averages.
void redistribute_stages(Delay_pair *p, int n, int m, bool material) {
    // In place: new stage j reads old stages from trunc(j·n/m) >= j on, so
    // no old stage is overwritten before it has been read.
    for (int j = 0; j < m; j++) {
        double lo = (double)j / m, hi = (double)(j + 1) / m;
        int i0 = (int)(lo * n), i1 = (int)(hi * n);
        // For the last new stage hi * n equals n, which is one past the last old stage.
        if (i1 >= n) i1 = n - 1;
        double sum = 0.0;
        for (int i = i0; i <= i1; i++) {
            double a = (double)i / n, b = (double)(i + 1) / n;
            double ov = (b < hi ? b : hi) - (a > lo ? a : lo);
            if (ov <= 0.0) continue;
            // Here ov * n is the share of old stage i that moves, and ov * m the share of new
            // stage j that it covers. Going from 3 stages to 2, new stage 0 receives s0 + s1/2 as
            // material but 2/3 s0 + 1/3 s1 as information.
            sum += (double)p[i].second * (material ? ov * n : ov * m);
        }
        p[j].second = (float)sum;
    }
    for (int j = m; j < n; j++) p[j].second = 0.0f;
}

}  // namespace

// ------------------------------------------------------------ pipelines
double delay_store_pipeline(int index, DelayRecord *r, double x1, double x3) {
    double dt = delay_dt();
    double value = r->kind == OP_DELAY_FLOW ? x1 * dt : x1;
    // The two fixed kinds take the delay stored in span. The others take this step's x3, so a
    // shrinking delay can give a release time before the one at the tail.
    double t = r->kind == OP_DELAY_FIXED_PIPELINE || r->kind == DELAY_KIND_FIXED_TIME
                   ? delay_time() + (double)r->span
                   : delay_time() + x3;
    if (r->used >= r->capacity) {
        r = expand_pairs(index, -1, 0, t);
        if (!r) return 0.0;
    }
    Delay_pair *p = delay_pairs(r);
    float tf = (float)t;
    int n = r->used;
    if (n > 0 && p[n - 1].first > tf) {
        int pos = n;
        while (pos > 0 && p[pos - 1].first >= tf) pos--;
        if (r->kind == OP_DELAY_FLOW || r->kind == DELAY_KIND_MATERIAL) {
            // These kinds carry amounts, so the later entries are kept and the new one is inserted
            // in time order.
            memmove(p + pos + 1, p + pos, (size_t)(n - pos) * sizeof(Delay_pair));
            p[pos].first = tf;
            p[pos].second = (float)value;
            r->used++;
            return 0.0;
        }
        // For the other kinds the new value supersedes whatever was due at or after its time:
        // times 5, 6, 7 with a new 6 become 5, 6.
        r->used = (int16_t)pos;
    }
    p[r->used].first = tf;
    p[r->used].second = (float)value;
    r->used++;
    return 0.0;
}

// ------------------------------------------------------------ queues
double delay_store_queue(int index, DelayRecord *r, double x1, double x2, double x3, double x4) {
    double dt = delay_dt();
    bool attributed = r->kind == OP_QUEUE_ATTRIBUTED;
    double t = delay_time();
    if (attributed) {
        Delay_pair *p = delay_pairs(r);
        // In an attributed queue the first member is an attribute, not a time, and waiting entries
        // gain x4 per unit of time.
        for (int i = 0; i < r->used; i++) p[i].first = (float)((double)p[i].first + x4 * dt);
        t = x3 + x4 * dt * dt;
    }
    if (r->used > 0 && delay_pairs(r)[0].second < 0.0f) {
        // A backlog: it moves with the net flow until inflow has filled it.
        Delay_pair *p = delay_pairs(r);
        p[0].first = (float)t;
        // A backlog of -3 with x1 = 10, x2 = 2 and dt = 0.5 becomes 1. Being no longer negative,
        // it is an ordinary entry from the next step on.
        p[0].second = (float)((double)p[0].second + (x1 - x2) * dt);
        r->output = p[0].second;
        return 0.0;
    }
    // A negative flow counts on the opposite side, so both sums below are at least zero.
    double inflow = max0(x1) + max0(-x2);
    double demand = max0(-x1) + max0(x2);
    // An attributed queue gets a new entry even without inflow, holding an amount of zero.
    if (inflow > 0.0 || attributed) {
        if (r->used >= r->capacity) {
            r = expand_pairs(index, -1, 0, t);
            if (!r) return 0.0;
        }
        Delay_pair *p = delay_pairs(r);
        p[r->used].first = (float)t;
        p[r->used].second = (float)(inflow * dt);
        r->used++;
    }
    if (demand > 0.0) {
        double rest = demand * dt;
        Delay_pair *p = delay_pairs(r);
        int k = 0;
        // Whole entries are used up from the front, then part of the next. With 2, 3, 5 waiting
        // and a demand of 4, the 2 goes, the 3 shrinks to 1, and 1, 5 remain.
        while (k < r->used && (double)p[k].second <= rest) {
            rest -= (double)p[k].second;
            k++;
        }
        if (k < r->used) {
            p[k].second = (float)((double)p[k].second - rest);
            rest = 0.0;
        }
        memmove(p, p + k, (size_t)(r->used - k) * sizeof(Delay_pair));
        r->used = (int16_t)(r->used - k);
        if (rest > 0.0) {
            _in_equation();
            v_error(3, fsid2str(DELAY_MSG_QUEUE_SHORT), delay_time(), delay_var_name(r));
            // The queue is empty at this point, so the unmet demand becomes its single entry, with
            // a negative amount that marks a backlog for the next step.
            p[0].first = (float)t;
            p[0].second = (float)-rest;
            r->used = 1;
        }
    }
    double sum = 0.0;
    const Delay_pair *p = delay_pairs(r);
    for (int i = 0; i < r->used; i++) sum += (double)p[i].second;
    r->output = (float)sum;
    return 0.0;
}

// ------------------------------------------------------------ stage delays
DelayRecord *compute_delay_n(int index, DelayRecord *r, int material, double input, double delay) {
    (void)index;
    double dt = delay_dt();
    int n = r->used;
    if (n < 1) return r;  // only a damaged image has no stage
    double tau = delay / n;
    // A stage shorter than the time step would give away more than it holds. With 3 stages, a
    // delay of 1 and dt = 0.5, tau is 0.33, so 2 stages of 0.5 are kept. The cut is lasting,
    // because a longer delay later does not bring stages back.
    if (tau < dt) {
        double q = trunc(delay / dt);
        int m;
        if (q >= 1.0) {
            m = q < n ? (int)q : n;
            tau = delay / m;
        } else {
            m = 1;
            tau = dt;
        }
        if (m < n) {
            _in_equation();
            v_error(3, fsid2str(DELAY_MSG_STAGES_CUT), delay_var_name(r), m);
            // Before the first fill the stages hold nothing to move.
            if (r->flags) redistribute_stages(delay_pairs(r), n, m, material != 0);
            r->used = (int16_t)m;
            n = m;
        }
    }
    Delay_pair *s = delay_pairs(r);
    if (r->flags == 0) {
        // A material stage passes on content / tau, so level * tau makes each stage start with an
        // outflow of level.
        float fill = material ? (float)((double)r->level * tau) : r->level;
        for (int k = 0; k < n; k++) s[k].second = fill;
        r->flags = 1;
    }
    if (material) {
        // The last stage loses what was handed out as output, not content / tau, because tau may
        // have changed since. It goes first, while stage n-2 still has its old content.
        if (n > 1) s[n - 1].second = (float)((double)s[n - 1].second + ((double)s[n - 2].second / tau - (double)r->output) * dt);
        // Running downwards lets each stage read its predecessor's value from before this step.
        for (int k = n - 2; k >= 1; k--)
            s[k].second = (float)((double)s[k].second + ((double)s[k - 1].second - (double)s[k].second) * dt / tau);
        if (n == 1)
            s[0].second = (float)((double)s[0].second + dt * (input - (double)r->output));
        else
            s[0].second = (float)((double)s[0].second + dt * (input - (double)s[0].second / tau));
        r->output = (float)((double)s[n - 1].second / tau);
    } else {
        for (int k = n - 1; k >= 1; k--)
            s[k].second = (float)((double)s[k].second + ((double)s[k - 1].second - (double)s[k].second) * dt / tau);
        s[0].second = (float)((double)s[0].second + (input - (double)s[0].second) * dt / tau);
        r->output = s[n - 1].second;
    }
    return r;
}

// ------------------------------------------------------------ batch delay
double delay_init_batch(DelayRecord *r, double a, double b, double c) {
    r->used = 0;
    r->level = (float)c;
    // A first batch due later than half a step from now waits in span and output. Otherwise it is
    // released at once, as the rate b / dt.
    if (a > delay_time() + delay_dt() / 2.0) {
        r->span = (float)a;
        r->output = (float)b;
        return 0.0;
    }
    r->span = 0.0f;
    r->output = 0.0f;
    return b / delay_dt();
}

double delay_store_batch(DelayRecord *r, double x1, double x2, double x3) {
    r->level = (float)((double)r->level + x1 * delay_dt());
    // A non-zero output means a batch is under way, so the next one has to wait while level goes
    // on collecting.
    if (r->output == 0.0f && (double)r->level >= x2) {
        r->level = (float)((double)r->level - x2);
        r->span = (float)(delay_time() + x3);
        r->output = (float)x2;
    }
    return 0.0;
}
