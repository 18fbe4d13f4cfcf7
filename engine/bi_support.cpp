// What the built-in functions share: leaving a run after an argument error,
// the checks of vector arguments, and their work memory.
#include <setjmp.h>

#include "engine/bi_internal.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"

void bi_stop_run() {
    if (ERRV.flt_armed) siglongjmp(ERRV.flt_jmp, 255);
}

// ------------------------------------------------------------ vector arguments
int vecarg_length(const Vecarg_record *vec) {
    const Shape_record *s = vec_shape(vec);
    int dims = vec_dims(vec);
    if (!s || dims == 0) return 0;
    uint32_t n = dims == 1 ? s->count : s->strides[dims - 2];
    return n > (uint32_t)INT32_MAX ? INT32_MAX : (int)n;
}

// Elements [lo, hi) from the start inside [values, values + count).
static bool vec_range_inside(const Vecarg_record *vec, int64_t lo, int64_t hi) {
    const Shape_record *s = vec_shape(vec);
    if (!s || !vec->start || !vec->values) return false;
    int64_t first = (const float *)vec->start - vec->values;
    return first + lo >= 0 && first + hi <= (int64_t)s->count;
}

bool vec_fits(const Vecarg_record *vec, int64_t n) { return n >= 0 && vec_range_inside(vec, 0, n); }

bool validate_vector_arg(const Vecarg_record *vec, int64_t i1, int64_t i2) {
    int64_t lo = i1 < i2 ? i1 : i2, hi = i1 < i2 ? i2 : i1;
    if (vec_range_inside(vec, lo, hi)) return true;
    v_error(5, fsid2str(BI_MSG_VECTOR_ARG), bi_element_name(), bi_time());
    bi_stop_run();
    return false;
}

// ------------------------------------------------------------ work memory
static void *temp_buffers[BI_TEMP_SLOTS];

void *bi_temp(int slot, uint64_t bytes) {
    void *&h = temp_buffers[slot];
    if (bytes == 0) bytes = 4;
    uint32_t want = bytes > POOL_MAX_REQUEST ? POOL_MAX_REQUEST + 1u : (uint32_t)bytes;
    if (!h || _handle_size(h) < bytes) h = h ? _handle_realloc(h, want) : _handle_alloc(want);
    return h;
}

void bi_work_begin() {
    static void *pool_seen;
    if (!GV.run_pool) GV.run_pool = _blk_start(0);
    if (GV.run_pool == pool_seen) return;
    // A pool the records were not made in: a new run, whether or not its
    // set-up reset them.
    pool_seen = GV.run_pool;
    GV.market_work = nullptr;
    SS.brzero_state = nullptr;
    SS.invert_work = nullptr;
    GV.brzero_size = 0;
    GV.invert_size = 0;
}

void *bi_run_alloc(uint64_t bytes) {
    if (!GV.run_pool) GV.run_pool = _blk_start(0);
    uint32_t want = bytes > POOL_MAX_REQUEST ? POOL_MAX_REQUEST + 1u : (uint32_t)bytes;
    return _blk_alloc(GV.run_pool, want, 0);
}
