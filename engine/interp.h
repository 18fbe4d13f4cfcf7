// The stack-machine interpreter: runs code blocks (model/codegen/code_block.h) and
// the vector code inside them, and the section functions that run a whole
// section list. Built-in functions that are not plain operations reach the
// interpreter through the table interp_builtins: their owners fill its
// entries; an empty entry reports message INTERP_MSG_NO_FUNCTION.
//
// The interpreter keeps its registers in SS and GV (runtime/globals.h), so
// only one evaluation runs at a time. Floating-point faults leave through
// ERRV.flt_jmp as armed by the caller; nothing in the interpreter's frames
// owns a destructor, so a siglongjmp out of them is safe.
#pragma once

#include <stdint.h>

#include "model/codegen/code_block.h"
#include "runtime/globals.h"

// Message numbers of the interpreter and the generator (texts in the
// language resource file).
constexpr int INTERP_MSG_EXTERNAL_FAILED = 768;  // level 5: function name, element name
constexpr int INTERP_MSG_STACK_DEPTH = 771;      // level 5: element name; code needs more than 99 slots
constexpr int INTERP_MSG_NO_FUNCTION = 772;      // level 5: function name; built-in not available

// One value-stack slot: a float, or a raw word (an address) passed
// unconverted to the built-in that expects it.
union Value_slot {
    float f;
    uint32_t bits;
    uintptr_t word;
    void *ptr;
};
static_assert(sizeof(Value_slot) == sizeof(void *), "a slot holds a pointer");

// The vector-argument record (GV.vecarg_info): where a vector argument
// starts, the symbol's first value, its shape record and its name.
struct Vecarg_record {
    void *start;            // set by op 96 just before each call that passes it
    float *values;
    const void *shape;
    const char *name;
};

// Built-in functions reached by opcode. Arguments follow the opcode table:
// numeric arguments as doubles, references as raw pointers, integers as
// (int)(x + 0.5) of the double value.
struct Interp_builtins {
    // Lookups (rec: a 52-byte lookup record of GV.lookups)
    double (*table)(void *rec, double x);                                    // 70
    double (*lookup_area)(void *rec, double x1, double x2);                  // 34
    double (*lookup_backward)(void *rec, double x);                          // 35
    double (*lookup_extrapolate)(void *rec, double x);                       // 36
    double (*lookup_forward)(void *rec, double x);                           // 37
    double (*lookup_invert)(void *rec, double y);                            // 153
    double (*lookup_slope)(void *rec, double x, double mode);                // 158
    double (*message)(void *text, double kind);                              // 41
    // Time shapes
    double (*pulse)(double start, double width);                             // 50
    double (*pulse_train)(double, double, double, double);                   // 147
    double (*ramp)(double slope, double start, double end);                  // 52
    double (*step)(double height, double start);                             // 68
    double (*time_base)(double offset, double rate);                         // 76
    // Data and queues
    double (*get_data_at_time)(void *series, double t);                      // 129
    double (*get_data_between_times)(void *series, double, double);          // 149
    double (*get_data_first_time)(void *series);                             // 150
    double (*get_data_last_time)(void *series);                              // 151
    double (*get_data_total_points)(void *series);                           // 152
    double (*get_data_attribute)(int op, void *series, double, double);      // 163-166, 180
    double (*get_time_value)(double, double, double);                        // 182
    double (*queue_getinfo)(void *queue, double, double, int op);            // 137-144
    // Random draws (stream list 0)
    double (*random_uniform)(int list, double, double, double);              // 53, 61
    double (*random_normal)(int list, double, double, double, double, double);            // 58
    double (*random_exponential)(int list, double, double, double, double, double);       // 56
    double (*random_gamma)(int list, double, double, double, double, double, double);     // 57
    double (*random_poisson)(int list, double, double, double, double, double, double);   // 59
    double (*random_triangular)(int list, double, double, double, double, double, double);  // 60
    double (*random_weibull)(int list, double, double, double, double, double, double);   // 62
    double (*random_beta)(int list, double, double, double, double, double, double, double);  // 54
    double (*random_binomial)(int list, double, double, double, double, double, double, double);  // 55
    double (*random_negative_binomial)(int list, double, double, double, double, double, double,
                                       double);                              // 104
    double (*random_lookup)(int list, void *rec, double, double, double, double, double);  // 120
    // Vector, market and allocation built-ins
    double (*vector_elm_map)(void *vec, double);                             // 119
    double (*vector_lookup)(void *vec, double, double, double, double);      // 177
    double (*vector_sort_order)(void *vec, void *dest, double);              // 155
    double (*vector_rank)(void *vec, void *dest, double);                    // 173
    double (*vector_reorder)(void *vec, void *dest, void *order);            // 156
    double (*shift_if_true)(void *vec, double, double, double, double);      // 63
    double (*allocate_available)(void *, void *, void *, double);            // 169
    double (*allocate_by_priority)(void *, void *, void *, int, double, double);  // 122
    double (*marketp)(void *, void *, int, double, double);                  // 39
    double (*alloc_p)(double, double, double, double);                       // 9
    double (*find_market_price)(void *, void *, void *, void *);             // 170
    double (*market_ds)(void *, void *, double, int);                        // 171, 172
    double (*market_match)(void *, void *, void *, void *, void *, void *, void *, void *);  // 254
    double (*invert_matrix)(void *, void *, double);                         // 29
    double (*find_zero)(void *, void *, void *, void *, void *, double, double, double, double,
                        double);                                             // 22
    // Delay states
    double (*init_pure_delay)(int kind, int idx, int off, double, double, double, void *, void *);
    double (*init_sinteg)(int kind, int idx, int off, double, double, double, double, double, double);
    double (*store_pure_delay)(int idx, double, double, double, double, void *);
    // Simultaneous sets (op 89): 1 before a pass, 0 after it (nonzero:
    // converged), -1 after the last pass without convergence.
    int (*compare_simult_values)(int mode);
    // Data equations (ops 15, 16, 77, 97)
    void (*find_exog)(float *dest, float *shift, int mark);
    void (*check_time_shift_usage)(float *dest, float *source);
    // Plausitest tests
    void *(*test_record)(uint32_t test_sym);                                 // record of op 4
    uint8_t *(*test_flags)(void *test_rec);                                  // per-element flag bytes
    void (*test_report)(int number, uint32_t test_sym, int elm, int with_value, double value);
    double (*test_all)(int comparison, double value);                        // 103
    void (*check_time_transition)(void *rec, Value_slot *sp, const int *counters);     // 2
    void (*do_time_transition)(void *rec, Value_slot *sp, float *dest, const int *counters);  // 6
    void (*ptest_gtlt_test)(void *rec, uint32_t test_sym, int elm, Value_slot *a0, int kind);  // 105
    void (*do_ptest_step)(int op, void *block, Value_slot *a0, float *dest, int elm);          // 107-115
    void (*do_ptest_step_check)(int op, void *block, Value_slot *a0, int elm);                 // 108-116
    // Vector selections: reports and leaves through ERRV.flt_jmp when the
    // flags ask for it
    void (*vselect_error)(int action, int flags, int count);
};
extern Interp_builtins interp_builtins;

// Runs the block: once per combination of its loops, storing each element.
void _eval_eq(const Code_word *code);
// Sets GV.cur_var_offset to the element being computed (no library bound).
void _in_equation();
// Runs the op 102 instruction at code with the calling block's loop
// counters; returns the address of the vector code's end word.
const Code_word *vector_function(const Code_word *code, int *outer_counters);

// An integer argument of a built-in: (int)(x + 0.5); a value outside the
// 32-bit range (NA and NaN included) raises the invalid-operation exception
// and gives INT32_MIN, as the processor's conversion does.
int builtin_int_arg(double x);

// Plain arithmetic functions of the opcode table.
double POWER(double x, double y);
double MODULO(double x, double m);
double QUANTUM(double x, double q);
double GAMMA_LN(double x);

// Reports that the built-in of opcode op is not available (message
// INTERP_MSG_NO_FUNCTION, level 5) and leaves the evaluation through
// ERRV.flt_jmp when a run armed it; otherwise returns and the caller goes
// on with NA.
void interp_function_missing(int op);

// ------------------------------------------------------------ sections
// The section lists of GV.section_code (and the library entries) by index.
enum Section_index {
    SEC_RATE,
    SEC_DELAY,
    SEC_TSTEP,
    SEC_AUX,
    SEC_INIT,
    SEC_REINIT,
    SEC_INIT_TIME,
    SEC_INIT_TSTEP,
};
// Runs a zero-ended list of blocks (null: nothing).
void run_code_list(uintptr_t *const *list);
void _comp_rate();
void _comp_delay();
void _comp_tstep();
void _comp_aux();
void _comp_init();
void _comp_reinit();
void _init_time();
void _init_tstep();
// Runs SS.curloop_list: 1 done, 0 nothing to run, -1 after a
// floating-point fault; the caller's ERRV.flt_jmp is kept intact.
int kestro_execute_curloop();

// Compiled-model dispatch: the hook a compiled-model binding sets. Each
// entry of EV.sim_lib_entries (comp_rate ... init_tstep, mdl_desc,
// execute_curloop) is called through it with no arguments; without a bound
// library every section runs its interpreted list.
typedef int (*Sim_lib_entry)();
// The entry of a section (0..7) or 9 for execute_curloop, null when none.
Sim_lib_entry sim_lib_entry(int index);
// Override step after the rates (live tuning): set by the live-tuning owner.
extern void (*rate_override_hook)();
// Called after initial TIME when GV.override_mode is set (comp_fs_override(1)).
extern void (*init_time_override_hook)();
// Set by the simulation loop: reinstalls its SIGFPE handler after a fault
// caught by kestro_execute_curloop.
extern void (*flt_fault_reinstall_hook)();

// Vector-argument records (GV.vecarg_info): appends one per symbol and
// returns the index of the last (0 and nothing added during multi-runs).
int add_vecarg_info(const uint32_t *symbols, int n);
// Frees the records (run end).
void close_vecarg_info();
