// Delay records: the pool and the per-instance pointers, making room for
// pairs (with the warning and the limit on pair counts), the three entries
// the interpreter calls, the hand-over of outputs after each step, and the
// stored image of the records (DelaySection).
#include <setjmp.h>
#include <string.h>

#include "engine/delays_internal.h"
#include "engine/interp.h"
#include "model/text/eq_output.h"
#include "model/codegen/opcodes.h"
#include "runtime/errors.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"

namespace {

// Keeps one growable record per delay instance in a pool, found by instance number through an
// array of pointers, and drives each through a run. Set-up stores the instance count, the INIT
// entries create and fill records, STORE dispatches on the record's kind to advance it, and
// delay_outputs later writes the results into GV.values. That order matters: STORE reports an
// error for an instance that has no record. Both expand_pairs and delay_alloc_record may move a
// record and then write its new address back into the array, so a pointer held across either call
// is stale.
inline DelayRecord **records() { return (DelayRecord **)GV.delay_records; }

// The pool and the pointer array, made on first use; the array grows when
// an index beyond the run's count arrives (code and header disagreeing must
// not write past the array).
bool ensure_records(int index) {
    // The upper bound keeps the array's byte count within 32 bits: at most 2^24 pointers of 8
    // bytes is 2^27 bytes.
    if (index < 0 || index >= (1 << 24)) return false;
    if (!GV.delay_pool) {
        uint32_t n = GV.delay_record_count > 0 ? (uint32_t)GV.delay_record_count : 0;
        GV.delay_pool = _mmblk_start(n * 16u);
        // The pointer array lives in the pool too, so a new pool means there is no array yet.
        GV.delay_records = nullptr;
    }
    if (!GV.delay_records || index >= GV.delay_record_count) {
        int n = GV.delay_record_count > index ? GV.delay_record_count : index + 1;
        void *a = _mmblk_alloc(GV.delay_pool, (uint32_t)n * (uint32_t)sizeof(DelayRecord *));
        if (GV.delay_records) {
            // The copy length is the old count, so GV.delay_record_count may only be raised after
            // this.
            memcpy(a, GV.delay_records, (size_t)GV.delay_record_count * sizeof(DelayRecord *));
            _mmblk_free(GV.delay_pool, GV.delay_records);
        }
        GV.delay_records = (void **)a;
        GV.delay_record_count = n;
    }
    return true;
}

// For these kinds the pairs carry amounts, so releases falling in one step are summed and turned
// into a rate; for other kinds the latest pair simply replaces the value.
bool is_flow_kind(uint16_t kind) { return kind == DELAY_KIND_MATERIAL || kind == OP_DELAY_FLOW || kind == OP_DELAY_PROFILE; }

// Message 747: more pairs than any instance may hold.
void too_many_pairs(const DelayRecord *r) {
    _in_equation();
    v_error(5, fsid2str(DELAY_MSG_TOO_MANY_PAIRS), r ? delay_var_name(r) : "?");
    delay_abandon_run();
}

// A limited level (kind 4) when nothing is released.
float limit_level(const DelayRecord *r, float v) {
    // INIT_SINTEG stored the limits in these general fields, and NA in one switches that limit
    // off. The stages run in order, each on the result of the one before: clamp, round to a
    // multiple of step, snap to centre. With step 0.5, 7.3 becomes trunc(14.6 + 0.5) * 0.5 = 7.5;
    // with centre 7 and band 1 that lies strictly between 6 and 8 and becomes 7.
    float lower = r->span, upper = r->level, step = r->output;
    const Delay_pair *p = delay_pairs(r);
    float centre = p[0].first, band = p[0].second;
    if (lower != NA && v < lower)
        v = lower;
    else if (upper != NA && v > upper)
        v = upper;
    if (step != NA && step > 0.0f) v = (float)((double)step * trunc((double)v / (double)step + 0.5));
    if (centre != NA && band > 0.0f && centre - band < v && v < centre + band) v = centre;
    return v;
}

// Releases the pairs whose time has passed into *v; false when none has.
bool release_pairs(DelayRecord *r, float *v) {
    Delay_pair *p = delay_pairs(r);
    // Only the front pair is tested, so pairs must be kept in ascending order of release time. A
    // limited level has used 0 and leaves here, which keeps its centre and band from being taken
    // as a release.
    if (r->used <= 0 || !(GV.time_plus_half > p[0].first)) return false;
    bool flow = is_flow_kind(r->kind);
    float x = p[0].second;
    int k = 1;
    // Takes every pair that is due, not just one. With pairs due of 2 and 3 and a time step of
    // 0.5, a flow kind gives (2 + 3) / 0.5 = 10, while another kind gives 3, the later value.
    while (k < r->used && GV.time_plus_half > p[k].first) {
        if (flow)
            x += p[k].second;
        else
            x = p[k].second;
        k++;
    }
    memmove(p, p + k, (size_t)(r->used - k) * sizeof(Delay_pair));
    r->used = (int16_t)(r->used - k);
    // From now on delay_outputs no longer falls back to the initial value in level.
    r->flags = 1;
    if (flow) x /= GV.time_step;
    *v = x;
    return true;
}

}  // namespace

// ------------------------------------------------------------ run life
void delay_state_setup(int n_records) {
    // Must come first: it discards the old pool while the count still belongs to the previous run.
    delay_state_free();
    GV.delay_record_count = n_records > 0 ? n_records : 0;
    delay_install_builtins();
}

void delay_state_free() {
    // Clearing the pool releases the records and the pointer array together, so both pointers are
    // dropped with it. The count stays, and delay_rec answers null because the array is gone.
    if (GV.delay_pool) blk_clear(GV.delay_pool);
    GV.delay_pool = nullptr;
    GV.delay_records = nullptr;
}

void delay_install_builtins() {
    interp_builtins.init_pure_delay = INIT_PURE_DELAY;
    interp_builtins.init_sinteg = INIT_SINTEG;
    interp_builtins.store_pure_delay = STORE_PURE_DELAY;
}

int delay_record_count() { return GV.delay_record_count; }

DelayRecord *delay_record(int index) { return delay_rec(index); }

DelayRecord *delay_rec(int index) {
    // Relies on the null array test as well as the range, since the count is set before the array
    // exists.
    if (!GV.delay_records || index < 0 || index >= GV.delay_record_count) return nullptr;
    return records()[index];
}

// ------------------------------------------------------------ records
DelayRecord *delay_alloc_record(int index, int capacity) {
    if (!ensure_records(index)) return nullptr;
    DelayRecord *r = records()[index];
    int keep = 0;
    if (!r) {
        r = (DelayRecord *)_mmblk_alloc(GV.delay_pool, delay_image_bytes((uint32_t)capacity));
    } else if (r->capacity < capacity) {
        // Freed and allocated anew rather than reallocated, because the old contents are cleared
        // below anyway.
        _mmblk_free(GV.delay_pool, r);
        r = (DelayRecord *)_mmblk_alloc(GV.delay_pool, delay_image_bytes((uint32_t)capacity));
    } else {
        keep = r->capacity;  // never shrunk
    }
    // Clears the full old extent when a larger block is reused: a record of 10 pairs asked for 5
    // has 28 + 80 = 108 bytes cleared, and then reports capacity 5.
    memset(r, 0, delay_image_bytes((uint32_t)(keep > capacity ? keep : capacity)));
    r->capacity = (int16_t)capacity;
    records()[index] = r;
    return r;
}

DelayRecord *expand_pairs(int index, int position, int wanted, double time) {
    DelayRecord *r = delay_rec(index);
    if (!r) return nullptr;
    // A caller that passes wanted 0 grows the record only when it is full; otherwise the existing
    // room is used and r stays where it is.
    if (r->used >= r->capacity || wanted > r->capacity) {
        // The margin of 5 lets a record with exactly 31999 pairs take its default growth to 32004,
        // which still fits the 16-bit capacity. The next growth of such a full record is refused.
        if (r->used > DELAY_PAIRS_MAX || wanted > DELAY_PAIRS_MAX + 5) {
            too_many_pairs(r);
            return nullptr;
        }
        if (wanted <= 0) wanted = r->used + 5;
        if (wanted > r->capacity) {
            // Testing used as well as wanted limits the warning to the crossing: 5000 pairs
            // growing to 5005 warns, 5005 growing to 5010 does not.
            if (wanted > DELAY_PAIRS_WARN && r->used <= DELAY_PAIRS_WARN) {
                _in_equation();
                v_error(3, fsid2str(DELAY_MSG_MANY_PAIRS), delay_var_name(r));
            }
            r = (DelayRecord *)_mmblk_realloc(GV.delay_pool, r, delay_image_bytes((uint32_t)wanted));
            r->capacity = (int16_t)wanted;
            // The reallocation may have moved the record, so the array must be given the new
            // address.
            records()[index] = r;
        }
    }
    if (position >= 0) {
        // A position beyond the end appends, so no gap of unset pairs can arise. With 3 pairs and
        // position 1, pairs 1 and 2 move to 2 and 3 and used becomes 4.
        if (position > r->used) position = r->used;
        Delay_pair *p = delay_pairs(r);
        memmove(p + position + 1, p + position, (size_t)(r->used - position) * sizeof(Delay_pair));
        p[position].first = (float)time;
        p[position].second = 0.0f;
        r->used++;
    }
    return r;
}

void delay_drop_pair(DelayRecord *r, int i) {
    // An index outside the pairs in use is ignored, which also covers an empty record.
    if (i < 0 || i >= r->used) return;
    Delay_pair *p = delay_pairs(r);
    memmove(p + i, p + i + 1, (size_t)(r->used - i - 1) * sizeof(Delay_pair));
    r->used--;
}

const char *delay_var_name(const DelayRecord *r) {
    // Gives "?" rather than null, so the result can go straight into a "%s" message.
    if (!GV.model || r->var_offset < 0) return "?";
    const char *name = _off2name((Block_slot)GV.model, (uint32_t)r->var_offset);
    return name ? name : "?";
}

double delay_current_value(const DelayRecord *r) {
    // NA stands for no value when the run has no value array or the record names no slot.
    if (!GV.values || r->var_offset < 0) return (double)NA;
    return (double)GV.values[r->var_offset];
}

void delay_abandon_run() {
    _in_equation();
    // When the recovery point is armed this does not return, so nothing after a call to it runs.
    // When it is not, callers carry on to their own null or NA return.
    if (ERRV.flt_armed) siglongjmp(ERRV.flt_jmp, 255);
}

void delay_bad_argument(const DelayRecord *r, double value) {
    _in_equation();
    v_error(5, fsid2str(DELAY_MSG_BAD_ARGUMENT), delay_var_name(r), value);
    delay_abandon_run();
}

// ------------------------------------------------------------ entries
double INIT_PURE_DELAY(int kind, int index, int var_offset, double a, double b, double c, void *vec1, void *vec2) {
    // This first switch only settles the capacity and checks arguments. It runs before any
    // allocation, so a refused argument leaves an existing record of the instance untouched.
    int capacity = 5;
    switch (kind) {
    case OP_DELAY_STAGE_135:
    case OP_DELAY_STAGE_145: {
        int n = builtin_int_arg(c);
        if (n < 1) n = 1;
        if (n > DELAY_PAIRS_MAX) {
            // No record exists for this call yet; the temporary one carries only the slot from
            // which the message finds the variable's name.
            DelayRecord probe = {};
            probe.var_offset = var_offset;
            too_many_pairs(&probe);
            return (double)NA;
        }
        capacity = n;
        break;
    }
    case OP_DELAY_BATCH:
    case OP_DISCOUNTED_SUM: capacity = 1; break;
    case OP_DEPRECIATE_BY_PERIOD: {
        capacity = depreciate_capacity(vec1);
        DelayRecord probe = {};
        probe.var_offset = var_offset;
        if (capacity < 2) {
            _in_equation();
            v_error(5, fsid2str(DELAY_MSG_VECTOR_ARG), delay_var_name(&probe), (double)GV.time);
            delay_abandon_run();
            return (double)NA;
        }
        if (capacity > DELAY_PAIRS_MAX) {
            too_many_pairs(&probe);
            return (double)NA;
        }
        break;
    }
    case OP_DEPRECIATE_BY_LIFE: {
        // The period is never shorter than one time step. A NaN in c fails the comparison, becomes
        // p and is then caught by the test below.
        double p = delay_dt() > c ? delay_dt() : c;
        if (!(p > 0.0) || !(a == a)) {
            DelayRecord probe = {};
            probe.var_offset = var_offset;
            delay_bad_argument(&probe, p > 0.0 ? a : p);
            return (double)NA;
        }
        // Rounds the life to whole periods: a = 10 with p = 3 gives m = 3, capacity 4 and a life
        // of 9. A life that rounds to no period, such as a = 1, becomes one period of 3 with
        // capacity 2.
        double m = trunc(a / p + 0.5);
        // Checked while m is still a double, so the conversion to int below cannot overflow.
        if (m > DELAY_PAIRS_MAX - 1) {
            DelayRecord probe = {};
            probe.var_offset = var_offset;
            too_many_pairs(&probe);
            return (double)NA;
        }
        if (m > 0.0) {
            capacity = (int)m + 1;
            a = m * p;
        } else {
            capacity = 2;
            a = p;
        }
        break;
    }
    default: break;
    }

    DelayRecord *r = delay_alloc_record(index, capacity);
    if (!r) {
        v_error(10, "SPL1144");
        return (double)NA;
    }
    // The common head is filled before the per-kind initialisers run, since they receive only the
    // record and may need its variable. They may replace the result, which otherwise stays b.
    r->kind = (uint16_t)kind;
    r->var_offset = var_offset;
    r->flags = 0;
    r->level = (float)b;
    double result = b;

    switch (kind) {
    case OP_QUEUE_FIFO:
    case OP_QUEUE_ATTRIBUTED: result = delay_init_queue(index, r, a, b, c, vec1, vec2); break;
    case OP_DELAY_STAGE_135:
    case OP_DELAY_STAGE_145:
        // A stage delay has all its stages in use from the start, unlike a pipeline, which begins
        // empty and gives level until its first release.
        r->used = r->capacity;
        r->output = (float)b;
        break;
    case OP_DELAY_BATCH: result = delay_init_batch(r, a, b, c); break;
    case OP_CONVEYOR: result = delay_init_conveyor(index, r, a, b, vec1); break;
    case OP_RATE_OF_RETURN: result = delay_init_rate_of_return(r, a, b, c); break;
    case OP_DEPRECIATE_BY_PERIOD: result = delay_init_depreciate_period(r, a, b, vec1, vec2); break;
    case OP_DEPRECIATE_BY_LIFE: result = delay_init_depreciate_life(r, a, b); break;
    case OP_DISCOUNTED_SUM: result = delay_init_discounted_sum(r, a, b, c); break;
    default:  // pipelines, flow delays, the profile delay and unknown kinds
        r->used = 0;
        r->span = (float)a;
        r->output = (float)c;
        break;
    }
    return result;
}

double INIT_SINTEG(int kind, int index, int var_offset, double a, double b, double c, double d, double e, double f) {
    DelayRecord *r = delay_alloc_record(index, 1);
    if (!r) {
        v_error(10, "SPL1144");
        return a;
    }
    r->kind = (uint16_t)kind;
    r->var_offset = var_offset;
    // Zero although pair 0 is filled below: the pair holds settings, and counting it would make
    // release_pairs treat it as a release.
    r->used = 0;
    r->flags = 0;
    r->span = (float)b;
    r->level = (float)c;
    r->output = (float)d;
    delay_pairs(r)[0].first = (float)e;
    delay_pairs(r)[0].second = (float)f;
    return a;
}

double STORE_PURE_DELAY(int index, double x1, double x2, double x3, double x4, void *vec) {
    DelayRecord *r = delay_rec(index);
    if (!r) {
        v_error(10, "SPL1144");
        return 0.0;
    }
    // Several callees may move the record. Their returned address can be dropped because r is not
    // used again here, and expand_pairs has already updated the array.
    switch (r->kind) {
    case OP_QUEUE_FIFO:
    case OP_QUEUE_ATTRIBUTED: return delay_store_queue(index, r, x1, x2, x3, x4);
    case OP_DELAY_STAGE_135: compute_delay_n(index, r, 1, x1, x3); return 0.0;
    case OP_DELAY_STAGE_145: compute_delay_n(index, r, 0, x1, x3); return 0.0;
    case OP_DELAY_BATCH: return delay_store_batch(r, x1, x2, x3);
    case OP_DELAY_PROFILE: return delay_store_profile(index, r, x1, x3, vec);
    case OP_CONVEYOR: compute_delay_conveyor(r, index, 0, x1, x2, x3); return 0.0;
    case OP_RATE_OF_RETURN: return delay_store_rate_of_return(index, r, x1);
    case OP_DEPRECIATE_BY_PERIOD:
    case OP_DEPRECIATE_BY_LIFE: return compute_depreciate_sch(r, 0, x1);
    case OP_DISCOUNTED_SUM: return delay_store_discounted_sum(r, x1, x2);
    case DELAY_KIND_LIMITED_LEVEL: return 0.0;  // its pair holds the limits, not a queue
    default: return delay_store_pipeline(index, r, x1, x3);
    }
}

// ------------------------------------------------------------ hand-over
namespace {
// Streams and depreciation schedules give their value as they are stored:
// the outputs after TIME moves leave them alone.
bool output_after_step(int kind) {
    // Used by both delay_output_slot and delay_outputs, so the slot reported for an instance is
    // one that the hand-over really handles.
    return kind != OP_RATE_OF_RETURN && kind != OP_DEPRECIATE_BY_PERIOD && kind != OP_DEPRECIATE_BY_LIFE &&
           kind != OP_DISCOUNTED_SUM;
}
}  // namespace

int delay_output_slot(int index) {
    const DelayRecord *r = delay_rec(index);
    return r && output_after_step(r->kind) ? (int)r->var_offset : -1;
}

void delay_outputs() {
    if (!GV.delay_records || !GV.values) return;
    for (int i = 0; i < GV.delay_record_count; i++) {
        DelayRecord *r = records()[i];
        if (!r || !output_after_step(r->kind)) continue;
        float *v = GV.values + r->var_offset;
        switch (r->kind) {
        case OP_QUEUE_FIFO:
        case OP_QUEUE_ATTRIBUTED:
        case OP_DELAY_STAGE_135:
        case OP_DELAY_STAGE_145:
        case OP_CONVEYOR: *v = r->output; break;
        case OP_DELAY_BATCH:
            // The amount is handed out as a rate for one step and then cleared: 12 with a time
            // step of 0.25 gives 48, and the next call gives 0 unless a new batch has been set.
            if (r->output != 0.0f && GV.time_plus_half > r->span) {
                *v = r->output / GV.time_step;
                r->output = 0.0f;
            } else {
                *v = 0.0f;
            }
            break;
        default:
            // A release takes precedence. Without one, a limited level adjusts the value already
            // in its slot, and an unstarted record gives level. A started pipeline matches no
            // branch and so holds its last value, whereas flow kinds give output and a profile
            // gives 0.
            if (release_pairs(r, v)) break;
            if (r->kind == DELAY_KIND_LIMITED_LEVEL)
                *v = limit_level(r, *v);
            else if (r->flags == 0)
                *v = r->level;
            else if (r->kind == DELAY_KIND_MATERIAL || r->kind == OP_DELAY_FLOW)
                *v = r->output;
            else if (r->kind == OP_DELAY_PROFILE)
                *v = 0.0f;
            break;
        }
    }
}

// ------------------------------------------------------------ stored images
int delay_record_install(int index, const void *image, uint32_t size, uint32_t n) {
    if (index < 0 || index >= GV.delay_record_count) return 0;
    // Dropping an instance that has no record also counts as done.
    if (n == 0) {
        if (GV.delay_records && records()[index]) {
            _mmblk_free(GV.delay_pool, records()[index]);
            records()[index] = nullptr;
        }
        return 1;
    }
    // The limit on n keeps the 16-bit comparison below exact and the image size free of 32-bit
    // overflow.
    if (!image || n > (uint32_t)INT16_MAX || size != delay_image_bytes(n)) return 0;
    DelayRecord head;
    // The head is copied out because the image is raw bytes that need not be aligned for a
    // DelayRecord. All checks use this copy, before the present record is touched.
    memcpy(&head, image, sizeof head);
    if (head.capacity != (int16_t)n || head.used < 0 || head.used > head.capacity) return 0;
    // The hand-over writes the variable's slot: it must be one of the run's.
    if (head.var_offset < 0 || (uint32_t)head.var_offset >= SS.n_values) return 0;
    // These kinds have a minimum size of their own, matching what INIT_PURE_DELAY creates: at
    // least one stage, or at least two pairs for a schedule.
    switch (head.kind) {
    case OP_DELAY_STAGE_135:
    case OP_DELAY_STAGE_145:
        if (head.used < 1) return 0;
        break;
    case OP_DEPRECIATE_BY_PERIOD:
    case OP_DEPRECIATE_BY_LIFE:
        if (n < 2) return 0;
        break;
    default: break;
    }
    DelayRecord *r = delay_alloc_record(index, (int)n);
    if (!r) return 0;
    // Overwrites the cleared record whole, head included; the capacity it brings was checked
    // against n, so it agrees with the allocation.
    memcpy(r, image, size);
    return 1;
}
