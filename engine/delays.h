// Delay records: the state of every function whose result depends on the
// history of its input (fixed, pipeline and stage delays, queues, batch
// releases, profile and conveyor delays, depreciation schedules, rates of
// return and discounted sums). One record per delay instance, reached by the
// instance number the code generator gave the call; the record's kind is the
// interpreter opcode of the function (130..162), or 0, 1, 2 for the delay
// forms of levels and 4 for a limited level.
//
// A run: delay_state_setup at set-up; the initial pass makes the records
// (INIT_PURE_DELAY, INIT_SINTEG); every step the delay section advances them
// (STORE_PURE_DELAY) and, after TIME has moved, delay_outputs hands each
// instance's output to its variable; delay_state_free when the run's buffers
// are freed. Only the simulation thread touches the records.
//
// Records live in one free-list pool (GV.delay_pool) and GV.delay_records
// holds one pointer per instance (null: none yet). The stored image of a
// record (the run data file's DelaySection and the resume copy) is the
// record itself, byte for byte: the 28-byte head below and `capacity` pairs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rundata/kdf_format.h"
#include "runtime/globals.h"

// ------------------------------------------------------------ records
struct DelayRecord {
    float span;           // per kind: delay time, period, profile area, release time, life
    float level;          // per kind: initial output, conveyor position, accumulated input, phase
    float output;         // per kind: output handed to the variable, last step's amount, shape factor
    float spare;          // used by no kind; 0 in new records
    int32_t var_offset;   // the output variable's slot in GV.values
    uint16_t kind;        // opcode 130..162; 0, 1, 2 delay forms of levels; 4 limited level
    int16_t used;         // pairs (stages, slats x 2, cohorts) in use
    int16_t capacity;     // pairs allocated
    uint16_t flags;       // 0 not started, 1 started, 0xFFFF just set up (depreciation)
    // capacity pairs follow
};
struct Delay_pair {
    float first;          // release or arrival time, attribute, position or weight
    float second;         // amount or value
};
static_assert(sizeof(DelayRecord) == 28, "delay record head is 28 bytes");
static_assert(offsetof(DelayRecord, var_offset) == 16, "");
static_assert(offsetof(DelayRecord, kind) == 20, "");
static_assert(offsetof(DelayRecord, used) == 22, "");
static_assert(offsetof(DelayRecord, capacity) == 24, "");
static_assert(offsetof(DelayRecord, flags) == 26, "");
static_assert(sizeof(Delay_pair) == 8, "a pair is two f32");
// The run data file's reader and writer use the same head.
static_assert(sizeof(DelayRecordHead) == sizeof(DelayRecord), "");
static_assert(offsetof(DelayRecordHead, span) == offsetof(DelayRecord, span), "");
static_assert(offsetof(DelayRecordHead, level) == offsetof(DelayRecord, level), "");
static_assert(offsetof(DelayRecordHead, output) == offsetof(DelayRecord, output), "");
static_assert(offsetof(DelayRecordHead, spare) == offsetof(DelayRecord, spare), "");
static_assert(offsetof(DelayRecordHead, var_offset) == offsetof(DelayRecord, var_offset), "");
static_assert(offsetof(DelayRecordHead, kind) == offsetof(DelayRecord, kind), "");
static_assert(offsetof(DelayRecordHead, used) == offsetof(DelayRecord, used), "");
static_assert(offsetof(DelayRecordHead, capacity) == offsetof(DelayRecord, capacity), "");
static_assert(offsetof(DelayRecordHead, flags) == offsetof(DelayRecord, flags), "");

inline Delay_pair *delay_pairs(DelayRecord *r) { return (Delay_pair *)(r + 1); }
inline const Delay_pair *delay_pairs(const DelayRecord *r) { return (const Delay_pair *)(r + 1); }
// Bytes of a record (and of its stored image) with n pairs.
inline uint32_t delay_image_bytes(uint32_t n) { return (uint32_t)sizeof(DelayRecord) + 8 * n; }

// Record kinds other than the delay opcodes.
enum : uint16_t {
    DELAY_KIND_FIXED_TIME = 0,    // delay form of a level: fixed-time pipeline
    DELAY_KIND_INFORMATION = 1,   // DELAY INFORMATION: pipeline
    DELAY_KIND_MATERIAL = 2,      // DELAY MATERIAL: flow delay, value stored as given
    DELAY_KIND_LIMITED_LEVEL = 4, // SINTEG: lower, upper, step, centre, band
};
constexpr uint16_t DELAY_FLAGS_SET_UP = 0xFFFF;

// Pair counts: an instance growing past DELAY_PAIRS_WARN pairs is reported
// once; one holding more than DELAY_PAIRS_MAX ends the run.
constexpr int DELAY_PAIRS_WARN = 5000;
constexpr int DELAY_PAIRS_MAX = 31999;

// ------------------------------------------------------------ messages
// Numbered messages (texts in the language resource file); the arguments
// passed are listed after each.
//   747 (5) "%s"     more than 31999 pairs (variable); the run is abandoned
//   748 (3) "%s"     an instance grows past 5000 pairs (variable); once
//   749 (5) "%s"     a profile's area is not positive (variable); the run is abandoned
//   750 (5) "%s"     fewer initial values than the argument claims (variable)
//   751 (5) "%s"     schedule weights sum to 1e-6 or less (variable)
//   752 (3) "%s %d"  stage count cut to m (variable, m)
//   753 (3) "%g %s"  queue outflow exceeds its content (TIME, variable)
//   775 (5) "%s %g"  a delay argument out of range (variable, value); the run is abandoned
//   1127 (5) "%s %g" a vector argument outside its variable (variable, TIME); the run is abandoned
enum : int {
    DELAY_MSG_TOO_MANY_PAIRS = 747,
    DELAY_MSG_MANY_PAIRS = 748,
    DELAY_MSG_PROFILE_AREA = 749,
    DELAY_MSG_FEW_INITIAL = 750,
    DELAY_MSG_SCHEDULE_WEIGHTS = 751,
    DELAY_MSG_STAGES_CUT = 752,
    DELAY_MSG_QUEUE_SHORT = 753,
    DELAY_MSG_BAD_ARGUMENT = 775,
    DELAY_MSG_VECTOR_ARG = 1127,
};

// ------------------------------------------------------------ run life
// Run set-up: drops any records of a previous run, remembers the number of
// instances (Model_header.n_delay_records) and puts the three delay entries
// into interp_builtins. The pool and the pointer array are made on first use.
void delay_state_setup(int n_records);
// Clears the delay pool and forgets GV.delay_records (the run's buffers are
// freed, or a new run starts).
void delay_state_free();
// Puts INIT_PURE_DELAY, INIT_SINTEG and STORE_PURE_DELAY into interp_builtins.
void delay_install_builtins();
// Number of instances of the run and the record of one (null: none).
int delay_record_count();
DelayRecord *delay_record(int index);

// After each delay section and TIME advance: sets every output variable
// from its record (queues, stages, conveyor: the output; batch: a one-step
// pulse; pipelines: releases whose time has passed; limited levels: the
// limits; streams and schedules: nothing).
void delay_outputs();
// The value slot delay_outputs sets from record index; -1 when none.
int delay_output_slot(int index);

// ------------------------------------------------------------ operations
// Creates or resets the record of instance index for the kind; a, b, c and
// vec1, vec2 (lookup or vector-argument records) as the kind takes them.
// Returns the instance's initial output.
extern "C" double INIT_PURE_DELAY(int kind, int index, int var_offset, double a, double b, double c, void *vec1,
                                  void *vec2);
// A record of capacity 1 for a limited level: span = b, level = c,
// output = d, pair 0 = (e, f). Returns a.
extern "C" double INIT_SINTEG(int kind, int index, int var_offset, double a, double b, double c, double d, double e,
                              double f);
// Advances the instance by one step. Returns the value for the kinds whose
// result is the value (streams, schedules), else 0.
extern "C" double STORE_PURE_DELAY(int index, double x1, double x2, double x3, double x4, void *vec);

// ------------------------------------------------------------ stored images
// The DelaySection of a run data file holds, for each instance in order, a
// u16 n (the record's capacity, 0 for none) and, when n > 0, the record's
// image of delay_image_bytes(n) bytes: the record as it lies in memory.
//
// Replaces the record of instance index with a stored image of n pairs
// (size bytes). Refused (0, nothing changed) when the index is outside the
// run's instances, the size is not that of n pairs, the image's capacity or
// used count does not fit n, or its variable is not one of the run's
// SS.n_values slots. n = 0 drops the instance's record. 1 done.
int delay_record_install(int index, const void *image, uint32_t size, uint32_t n);
