// Random streams: the two lists of seeded uniform generators (list 0 for the
// simulation, list 1 for sensitivity runs and the optimiser), their seeding,
// the congruential and subtractive generators, the reset at the start of a
// run, and the record and replay of the draws of one time step so that
// every Runge-Kutta evaluation within it sees the same deviates.
#include <string.h>
#include <xmmintrin.h>
#include <emmintrin.h>

#include "engine/engine.h"
#include "runtime/errors.h"
#include "runtime/pools.h"

namespace {

// List-0 streams and their replay copies share a pool whose chunks hold
// one stream and one copy.
constexpr uint32_t RANDOM_CHUNK_MIN = 848;
constexpr uint32_t RANDOM_CHUNK =
    (sizeof(RandomStream) + sizeof(Random_state) + 32) > RANDOM_CHUNK_MIN
        ? (uint32_t)(sizeof(RandomStream) + sizeof(Random_state) + 32)
        : RANDOM_CHUNK_MIN;

// The generators' three congruences.
inline int32_t g1(int32_t x) { return (7141 * x + 54773) % 259200; }
inline int32_t g2(int32_t y) { return (8121 * y + 28411) % 134456; }
inline int32_t g3(int32_t z) { return (4561 * z + 51349) % 243000; }
inline float table_value(int32_t x, int32_t y) {
    return (float)(((double)x + (double)y * 7.437377283274826e-6) * 3.858024691358025e-6);
}

// The processor's truncating conversion: a value outside the 32-bit range
// (NaN included) gives INT32_MIN and raises the invalid operation, which
// under a run's traps ends the run as a floating-point failure.
inline int32_t truncate_i32(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }

Chunk_pool pool_of(int list) {
    if (list) {
        if (!GV.run_pool) GV.run_pool = _blk_start(0);
        return GV.run_pool;
    }
    if (!GV.random_pool) GV.random_pool = _blk_start(RANDOM_CHUNK);
    return GV.random_pool;
}

void seed_stream(RandomStream *r) {
    int kind = r->list ? SS.random_kind : 0;
    if (kind == 1) {
        ran3_init(r);
        r->generator = ran3;
    } else {
        ran1_init(r);
        r->generator = ran1;
    }
    r->state.has_cached_normal = 0;
}

}  // namespace

int32_t seed_from_rc(const RandomStream *stream) {
    int32_t s;
    if (stream->seed != 0) {
        s = truncate_i32(stream->seed);
    } else if (stream->list) {
        s = SS.sens_seed;
    } else {
        const float *v = GGV.noise_seed_name ? _mdl_var(GGV.noise_seed_name) : nullptr;
        if (!v) return DEFAULT_NOISE_SEED;
        s = truncate_i32((double)*v);
    }
    if (s == INT32_MIN) return 0x3FFFFFFF;
    if (s < 0) s = -s;
    if (s >= 2147428875) s >>= 1;
    return s;
}

void ran1_init(RandomStream *stream) {
    int32_t s = seed_from_rc(stream);
    Congruential_state &c = stream->state.c;
    int32_t x = (s + 54773) % 259200;
    x = g1(x);
    int32_t y = x % 134456;
    x = g1(x);
    int32_t z = x % 243000;
    for (int i = 0; i < 98; i++) {
        x = g1(x);
        y = g2(y);
        c.shuffle[i] = table_value(x, y);
    }
    c.lcg1 = x;
    c.lcg2 = y;
    c.lcg3 = z;
}

double ran1(RandomStream *stream) {
    Congruential_state &c = stream->state.c;
    c.lcg1 = g1(c.lcg1);
    c.lcg2 = g2(c.lcg2);
    c.lcg3 = g3(c.lcg3);
    int32_t j = (98 * c.lcg3) / 243000;
    if (j > 97 || j < 0) {
        v_error(5, "ran1 misfire");
        j = 0;
    }
    double r = (double)c.shuffle[j];
    c.shuffle[j] = table_value(c.lcg1, c.lcg2);
    return r;
}

void ran3_init(RandomStream *stream) {
    int32_t s = seed_from_rc(stream);
    Subtractive_state &t = stream->state.s;
    int32_t mj = (161803398 - s) % 1000000000;
    t.spare = mj;
    int32_t mk = 1;
    for (int i = 0; i < 55; i++) {
        int ii = (21 * i) % 55;
        t.sub_table[ii] = mk;
        int32_t d = mj - mk;
        if (d < 0) d += 1000000000;
        mj = t.sub_table[ii];
        mk = d;
    }
    for (int pass = 0; pass < 4; pass++)
        for (int k = 0; k < 55; k++) {
            int32_t v = t.sub_table[k] - t.sub_table[(k + 30) % 55];
            if (v < 0) v += 1000000000;
            t.sub_table[k] = v;
        }
    t.sub_next = 0;
    t.sub_lag = 31;
}

double ran3(RandomStream *stream) {
    Subtractive_state &t = stream->state.s;
    // A corrupted position is brought back into the table.
    if (t.sub_next < 0 || t.sub_next > 54) t.sub_next = 0;
    if (t.sub_lag < 0 || t.sub_lag > 54) t.sub_lag = 31;
    if (++t.sub_next == 55) t.sub_next = 0;
    if (++t.sub_lag == 55) t.sub_lag = 0;
    int32_t m = t.sub_table[t.sub_next] - t.sub_table[t.sub_lag];
    if (m < 0) m += 1000000000;
    t.sub_table[t.sub_next] = m;
    return m * 1e-9;
}

RandomStream *start_rc(int list, double seed) {
    list = list ? 1 : 0;
    RandomStream *r = (RandomStream *)_blk_alloc(pool_of(list), sizeof(RandomStream), 0);
    r->seed = seed;
    r->list = (uint8_t)list;
    if (!SS.random_streams[list]) {
        if (seed == 0)
            SS.random_streams[list] = r;
        else
            start_rc(list, 0);  // the default stream becomes the head
    }
    if (seed != 0) {
        RandomStream *tail = SS.random_streams[list];
        while (tail->next) tail = tail->next;
        tail->next = r;
    }
    seed_stream(r);
    if (list == 0 && GV.integ_method != INTEG_EULER && GV.integ_method != INTEG_DIFFERENCE) {
        r->replay_copy = (Random_state *)_blk_alloc(pool_of(0), sizeof(Random_state), 0);
        memcpy(r->replay_copy, &r->state, sizeof(Random_state));
    }
    return r;
}

double _ran(int list, double seed) {
    RandomStream *r = SS.random_streams[list ? 1 : 0];
    while (r && !(r->seed == seed)) r = r->next;
    if (!r) r = start_rc(list, seed);
    return r->generator(r);
}

void _ran_reset(int list) {
    for (RandomStream *r = SS.random_streams[list ? 1 : 0]; r; r = r->next) seed_stream(r);
}

void _ran_clean(int keep_list1) {
    if (GV.random_pool) {
        blk_clear(GV.random_pool);
        GV.random_pool = nullptr;
    }
    SS.random_streams[0] = nullptr;
    if (!keep_list1) SS.random_streams[1] = nullptr;
}

void _random_sim_record() {
    for (RandomStream *r = SS.random_streams[0]; r; r = r->next) {
        if (!r->replay_copy) {
            if (!GV.run_pool) GV.run_pool = _blk_start(0);
            r->replay_copy = (Random_state *)_blk_alloc(GV.run_pool, sizeof(Random_state), 0);
        }
        memcpy(r->replay_copy, &r->state, sizeof(Random_state));
    }
}

void _random_sim_restore() {
    for (RandomStream *r = SS.random_streams[0]; r; r = r->next)
        if (r->replay_copy) memcpy(&r->state, r->replay_copy, sizeof(Random_state));
}

// ------------------------------------------------------------ snapshots
// The state of every list-0 stream, so that a diagnostic that runs sections
// again can leave the draws as it found them.
struct Random_snapshot {
    int count;
    RandomStream **streams;
    Random_state *states;
};

Random_snapshot *random_snapshot_take() {
    if (!GV.run_pool) GV.run_pool = _blk_start(0);
    Random_snapshot *snap = (Random_snapshot *)_blk_alloc(GV.run_pool, sizeof(Random_snapshot), 0);
    int n = 0;
    for (RandomStream *r = SS.random_streams[0]; r; r = r->next) n++;
    snap->count = n;
    if (n) {
        snap->streams = (RandomStream **)_blk_alloc(GV.run_pool, (uint32_t)(n * sizeof(RandomStream *)), 0);
        snap->states = (Random_state *)_blk_alloc(GV.run_pool, (uint32_t)(n * sizeof(Random_state)), 0);
        int i = 0;
        for (RandomStream *r = SS.random_streams[0]; r; r = r->next, i++) {
            snap->streams[i] = r;
            memcpy(&snap->states[i], &r->state, sizeof(Random_state));
        }
    }
    return snap;
}

void random_snapshot_restore(const Random_snapshot *snap) {
    int i = 0;
    for (RandomStream *r = SS.random_streams[0]; r; r = r->next) {
        if (i < snap->count && snap->streams[i] == r) {
            memcpy(&r->state, &snap->states[i], sizeof(Random_state));
            i++;
        } else {
            // Made after the snapshot: back to its state when it was made.
            seed_stream(r);
        }
    }
}
