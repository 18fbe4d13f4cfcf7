// Helpers shared by the built-in function files (engine/bi_*.cpp); not for
// other folders.
#pragma once

#include <emmintrin.h>
#include <math.h>
#include <stdint.h>

#include "engine/builtins.h"
#include "engine/interp_internal.h"
#include "model/store/model_records.h"

constexpr double NA_D = (double)NA;

inline bool bi_is_na(double x) { return (float)x == NA; }

// Truncation toward zero to a 32-bit integer, as the processor converts:
// a value outside the range (NA and not-a-number included) raises the
// invalid operation (a run failure under the run's traps) and gives
// INT32_MIN.
inline int bi_trunc_int(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }

// After a level-5 report: leaves the evaluation through ERRV.flt_jmp when a
// run armed it; otherwise returns and the caller gives NA.
void bi_stop_run();

// The element being computed, for messages; TIME as a double.
inline const char *bi_element_name() { return interp_current_name(); }
inline double bi_time() { return (double)GV.time; }

// ------------------------------------------------------------ vector arguments
inline const Shape_record *vec_shape(const Vecarg_record *vec) {
    return vec ? (const Shape_record *)vec->shape : nullptr;
}
inline float *vec_start(const Vecarg_record *vec) { return vec ? (float *)vec->start : nullptr; }
// Dimensions of the argument's variable (0 when it has none).
inline int vec_dims(const Vecarg_record *vec) {
    const Shape_record *s = vec_shape(vec);
    if (!s) return 0;
    return s->n_dims > 8 ? 8 : s->n_dims;
}
// The subscript range of dimension d counted from the last (0 the last).
inline uint32_t vec_range_from_end(const Vecarg_record *vec, int d) {
    int dims = vec_dims(vec);
    if (d >= dims) return 0;
    return vec_shape(vec)->ranges[dims - 1 - d];
}
// True when n elements from the argument's start lie inside its variable.
bool vec_fits(const Vecarg_record *vec, int64_t n);

// ------------------------------------------------------------ work memory
// A process-wide buffer of at least bytes, one per slot (grown, never
// shrunk; one evaluation runs at a time). Contents are not kept across
// calls that grow it.
enum { BI_TEMP_A, BI_TEMP_B, BI_TEMP_SLOTS };
void *bi_temp(int slot, uint64_t bytes);
// bytes from the run's pool (zero-filled).
void *bi_run_alloc(uint64_t bytes);
// Before a work record in the run's pool is used: forgets the records when
// the pool is not the one they were made in.
void bi_work_begin();

// ------------------------------------------------------------ markets
// A participant's priority profile: a row of k floats (type, priority,
// width, extra).
struct Market_profile {
    const float *row;
    int k;
};
// Checks a profile's type and parameter count; a bad one reports message
// number (1171, or 1196 for MARKET MATCH) with its detail text and stops
// the run (false when no run is armed).
bool market_profile_ok(Market_profile p, int number);
// The amount of a participant with quantity q at priority x; side 1
// demand, 0 supply (compute_supply_demand).
double market_amount(double q, Market_profile p, double x, int side);

// One clearing problem: nd demanders (quantities D, profile rows PD of kd
// floats) against ns suppliers (S, PS, ks) in mode 0, or against one
// supply S0 in modes 1 and 2 (mode 2 with the supplier's profile PS).
struct Market_problem {
    int mode;
    int nd;
    const float *D;
    const float *PD;
    int kd;
    int ns;
    const float *S;
    const float *PS;
    int ks;
    double S0;
};
// The clearing search (market_price_raw). Modes 1 and 2 write the nd
// allocations into alloc; mode 0 returns the priority, mode 1 the priority,
// mode 2 the supply left over (0 when none). NA after a profile error that
// did not stop the run. profile_message: 1171, or 1196 for MARKET MATCH.
double market_price_raw(const Market_problem &m, float *alloc, int profile_message);

// Work memory of the market functions in GV.market_work: float and index
// arrays of at least n entries (grown, never kept across growth).
float *market_floats(int slot, int64_t n);
int32_t *market_index(int64_t n);
