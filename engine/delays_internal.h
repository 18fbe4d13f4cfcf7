// Helpers shared by the delay source files (records, basic kinds, profile,
// conveyor and financial kinds); not for other folders.
//
// Records move when they grow: every operation that may grow a record
// returns the record's new address, and callers use only that one.
#pragma once

#include <math.h>

#include "engine/delays.h"

// ------------------------------------------------------------ run clock
inline double delay_dt() { return (double)GV.time_step; }
inline double delay_time() { return (double)GV.time; }
// The sub-steps of an integration (GV.sim_phase 7).
inline bool delay_phase7() { return GV.sim_phase == 7; }
// The first step of a continued game or a resumed run.
inline bool delay_continuing_start() { return GV.sim_phase == 5 && (GV.game_state == 2 || GV.resuming); }

inline bool delay_is_na(double x) { return (float)x == NA; }

// ------------------------------------------------------------ records
// The record of instance index (null: none, or outside the run's instances).
DelayRecord *delay_rec(int index);
// Makes sure instance index has a record of capacity pairs: allocates one,
// or enlarges a smaller one; clears it whole either way. Null when the index
// is outside the run's instances.
DelayRecord *delay_alloc_record(int index, int capacity);
// Makes room: when used >= capacity or wanted > capacity the record grows to
// wanted pairs (0: used + 5). With position >= 0 the pairs from position up
// move one place up and pair position becomes (time, 0). Returns the record
// (it may have moved), or null when more than DELAY_PAIRS_MAX pairs would be
// held: message 747 and the run is abandoned.
DelayRecord *expand_pairs(int index, int position, int wanted, double time);
// Drops pair i (the pairs above move down).
void delay_drop_pair(DelayRecord *r, int i);

// The output variable's name and its current value.
const char *delay_var_name(const DelayRecord *r);
double delay_current_value(const DelayRecord *r);
// Leaves the evaluation through the run's floating-point recovery point;
// returns when none is armed (the caller then leaves the record as it is).
void delay_abandon_run();
// Message 775 about an argument out of range, then the run is abandoned.
void delay_bad_argument(const DelayRecord *r, double value);

// ------------------------------------------------------------ lookups and vectors
// A profile lookup's points (a 52-byte lookup record); 0 when the record
// cannot be read.
struct Delay_profile {
    const float *x;
    const float *y;
    int n;
};
int delay_profile_points(const void *lookup, Delay_profile *out);
// The profile's value at x (flat beyond the ends).
double delay_profile_value(const Delay_profile *p, double x);
// A vector argument's elements: its length (the last dimension's count) and
// how many of them lie inside the variable; 0 when the record cannot be read.
struct Delay_vector {
    const float *start;
    int length;
    int inside;
};
int delay_vector_arg(const void *vec, Delay_vector *out);

// ------------------------------------------------------------ kinds
// Pipelines and flow delays (130, 131, 132, 0-2 and unknown kinds).
double delay_store_pipeline(int index, DelayRecord *r, double x1, double x3);
// FIFO and attributed queues (133, 134).
double delay_store_queue(int index, DelayRecord *r, double x1, double x2, double x3, double x4);
// Material (135) and information (145) stage delays.
DelayRecord *compute_delay_n(int index, DelayRecord *r, int material, double input, double delay);
// Batch delay (157).
double delay_init_batch(DelayRecord *r, double a, double b, double c);
double delay_store_batch(DelayRecord *r, double x1, double x2, double x3);

// Profile spreading: initialising, the amount goes to slots at TIME - dt,
// TIME - 2dt, ... (the profile's first part newest); otherwise to slots at
// TIME + dt, TIME + 2dt, ... Returns the record (it may have moved), or null
// when the run was abandoned.
DelayRecord *allocate_vals_across_profile(int index, const void *profile, int initialising, double duration,
                                          double amount);
// Queue set-up (133, 134) and the profile delay's step (136).
double delay_init_queue(int index, DelayRecord *r, double a, double b, double c, const void *vec1, const void *vec2);
double delay_store_profile(int index, DelayRecord *r, double x1, double x3, const void *vec);

// Conveyor (154).
DelayRecord *compute_delay_conveyor(DelayRecord *r, int index, int initialising, double inflow, double leak,
                                    double delay);
double delay_init_conveyor(int index, DelayRecord *r, double a, double b, const void *vec1);

// Streams and schedules (159-162).
double delay_init_rate_of_return(DelayRecord *r, double a, double b, double c);
double delay_store_rate_of_return(int index, DelayRecord *r, double x1);
int depreciate_vals_allocate(DelayRecord *r, const void *schedule, const void *initial, double *initial_result);
// Capacity of a depreciation record for a schedule (its length + 1), 0 when
// the schedule cannot be read.
int depreciate_capacity(const void *schedule);
double delay_init_depreciate_period(DelayRecord *r, double a, double b, const void *vec1, const void *vec2);
double delay_init_depreciate_life(DelayRecord *r, double a, double b);
double compute_depreciate_sch(DelayRecord *r, int from_allocation, double amount);
double npvstream(const DelayRecord *r, double factor);
double delay_init_discounted_sum(DelayRecord *r, double a, double b, double c);
double delay_store_discounted_sum(DelayRecord *r, double x1, double x2);
