// The conveyor delay: material rides on slats along a belt of length 1 whose
// exit position (DelayRecord.level) advances by TIME STEP / delay each step.
// Each slat is two pairs, (start, amount) and (end, 0); a slat starting
// before the exit releases its amount, whole or in proportion to the part
// that has passed. A leak takes a share of everything on the belt per step.
#include <string.h>

#include "engine/delays_internal.h"
#include "runtime/errors.h"

namespace {

// Releases what has passed the exit; returns the amount released.
double drain(DelayRecord *r) {
    Delay_pair *p = delay_pairs(r);
    double exit = r->level, released = 0.0;
    int slats = r->used / 2, gone = 0;
    for (int j = 0; j < slats; j++) {
        Delay_pair *s = p + 2 * j;
        double start = s[0].first, end = s[1].first;
        if (!(start < exit)) break;
        if (end <= exit) {
            released += s[0].second;
            s[0].second = 0.0f;
            if (gone == j) gone++;
        } else {
            double part = (double)s[0].second * (exit - start) / (end - start);
            released += part;
            s[0].second = (float)((double)s[0].second - part);
            s[0].first = (float)exit;
        }
    }
    if (gone) {
        memmove(p, p + 2 * gone, (size_t)(r->used - 2 * gone) * sizeof(Delay_pair));
        r->used = (int16_t)(r->used - 2 * gone);
    }
    return released;
}

}  // namespace

DelayRecord *compute_delay_conveyor(DelayRecord *r, int index, int initialising, double inflow, double leak,
                                    double delay) {
    double dt = delay_dt();
    double d = dt > delay ? dt : delay;
    if (!initialising) {
        double amount = inflow * dt;
        double keep = 1.0 - dt * leak;
        if (keep != 1.0) {
            Delay_pair *p = delay_pairs(r);
            for (int i = 0; i < r->used; i++) p[i].second = (float)((double)p[i].second * keep);
            amount *= keep;
        }
        if (r->capacity - r->used < 4) {
            r = expand_pairs(index, -1, r->used + 10, 0.0);
            if (!r) return nullptr;
        }
        Delay_pair *p = delay_pairs(r);
        double exit = r->level;
        if (r->used == 0) {
            p[0].first = (float)exit;
            p[0].second = 0.0f;
            p[1].first = (float)(exit + 1.0 - dt / d);
            p[1].second = 0.0f;
            r->used = 2;
        } else {
            double len = exit + 1.0 - (double)p[0].first;
            if (len <= 0.0) {
                for (int i = 0; i < r->used; i++) p[i].first = 0.0f;
            } else if (1.0 / len != 1.0) {
                for (int i = 0; i < r->used; i++) p[i].first = (float)(exit + ((double)p[i].first - exit) / len);
            }
        }
        int u = r->used;
        p[u].first = p[u - 1].first;
        p[u].second = (float)amount;
        p[u + 1].first = (float)(exit + 1.0);
        p[u + 1].second = 0.0f;
        r->used = (int16_t)(u + 2);
        r->level = (float)(exit + dt / d);
    } else {
        // The profile's slots (ascending time, the newest last) become n
        // slats with the newest at the exit.
        int n = r->used;
        r = expand_pairs(index, -1, 2 * n > 5 ? 2 * n : 5, 0.0);
        if (!r) return nullptr;
        Delay_pair *p = delay_pairs(r);
        // Park slot i's amount in the first member of pair 2n-1-2i (first
        // members are free: only the slots' amounts are still needed); slat
        // j then finds slot n-1-j at pair 2j+1.
        for (int i = 0; i < n; i++) p[2 * n - 1 - 2 * i].first = p[i].second;
        for (int j = 0; j < n; j++) {
            float amount = p[2 * j + 1].first;
            p[2 * j].first = (float)j / n;
            p[2 * j].second = amount;
            p[2 * j + 1].first = (float)(j + 1) / n;
            p[2 * j + 1].second = 0.0f;
        }
        r->used = (int16_t)(2 * n);
        r->level = (float)(dt / d);
    }
    r->output = (float)(drain(r) / dt);
    return r;
}

double delay_init_conveyor(int index, DelayRecord *r, double a, double b, const void *vec1) {
    r = allocate_vals_across_profile(index, vec1, 1, a, b);
    if (!r) return 0.0;
    r = compute_delay_conveyor(r, index, 1, 0.0, 0.0, a);
    return r ? (double)r->output : 0.0;
}
