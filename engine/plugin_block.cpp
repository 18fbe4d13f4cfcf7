// The plug-in interface block at the start of GV: the layout check against
// the public header, the call-back table, and the call-backs that exist only
// for plug-ins (value readers, names, status, memory, messages).
#include <stddef.h>
#include <string.h>

#include "engine/builtins.h"
#include "engine/delays.h"
#include "engine/engine.h"
#include "engine/interp.h"
#include "engine/plugin.h"
#include "include/kestro_plugin.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "model/analysis/model_query.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"

// GV must start with struct kestro_gv, field for field.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define SAME_OFFSET(gv_field, block_field) \
    static_assert(offsetof(Engine_globals, gv_field) == offsetof(kestro_gv, block_field), #gv_field)
// A plug-in reads these fields at fixed byte offsets, so a field that moves has to break the build
// here; the failing assertion prints the GV field's name. Only positions are compared, which is
// why sizes get checks of their own below.
SAME_OFFSET(interface_magic, interface_magic);
SAME_OFFSET(cur_var_offset, cur_var_offset);
SAME_OFFSET(values, values);
SAME_OFFSET(rates, rates);
SAME_OFFSET(lookups, lookups);
SAME_OFFSET(lookup_data, lookup_data);
SAME_OFFSET(data_series, data_series);
SAME_OFFSET(time, time);
SAME_OFFSET(time_step, time_step);
SAME_OFFSET(time_plus_half, time_plus_half);
SAME_OFFSET(time_minus_half, time_minus_half);
SAME_OFFSET(final_time, final_time);
SAME_OFFSET(initial_time, initial_time);
SAME_OFFSET(next_save_time, next_save_time);
SAME_OFFSET(saveper, saveper);
SAME_OFFSET(vecarg_info, vecarg_info);
SAME_OFFSET(sim_phase, sim_phase);
SAME_OFFSET(game_state, game_state);
SAME_OFFSET(integ_method, integ_method);
SAME_OFFSET(run_kind, run_kind);
SAME_OFFSET(override_mode, override_mode);
SAME_OFFSET(override_values, override_values);
SAME_OFFSET(override_flags, override_flags);
SAME_OFFSET(extern_callbacks, callbacks);
SAME_OFFSET(interface_guard, interface_guard);
#undef SAME_OFFSET
#pragma GCC diagnostic pop
// Padding after a one-byte field could hide a wider type from the offset checks, so the width is
// asserted separately.
static_assert(sizeof(GV.sim_phase) == 1, "the phase is one byte in the block");
static_assert(sizeof(Vecarg_record) == sizeof(kestro_vecarg), "vector-argument record");
static_assert(sizeof(GV.extern_callbacks) / sizeof(void *) == KESTRO_CALLBACK_COUNT, "call-back words");
// The distance from 120 to 696 is 576 bytes, which is 72 pointers of 8 bytes, one for each word
// from 21 to 92. Adding or removing a word moves the guard and breaks plug-ins already built.
static_assert(offsetof(kestro_gv, callbacks) == 120 && offsetof(kestro_gv, interface_guard) == 696,
              "offsets documented in the header");

namespace {

// Random draws of list 0 with the caller's arguments.
double e_RANDOM_0_1() { return _random_uniform(0, 0, 1, 0); }
// The table holds plain function pointers that cannot carry a bound argument, so each wrapper
// fixes the list number at 0. Plug-in draws thereby advance the simulation's streams and leave
// list 1 alone.
double e_RANDOM_UNIFORM(double a, double b, double s) { return _random_uniform(0, a, b, s); }
double e_RANDOM_NORMAL(double a, double b, double m, double d, double s) { return _random_normal(0, a, b, m, d, s); }
double e_RANDOM_EXPONENTIAL(double a, double b, double c, double d, double s) {
    return _random_exponential(0, a, b, c, d, s);
}
double e_RANDOM_WEIBULL(double a, double b, double c, double d, double e, double s) {
    return _random_weibull(0, a, b, c, d, e, s);
}
double e_RANDOM_TRIANGULAR(double a, double b, double c, double d, double e, double s) {
    return _random_triangular(0, a, b, c, d, e, s);
}
double e_RANDOM_GAMMA(double a, double b, double c, double d, double e, double s) {
    return _random_gamma(0, a, b, c, d, e, s);
}
double e_RANDOM_BETA(double a, double b, double c, double d, double e, double f, double s) {
    return _random_beta(0, a, b, c, d, e, f, s);
}
double e_RANDOM_BINOMIAL(double a, double b, double c, double d, double e, double f, double s) {
    return _random_binomial(0, a, b, c, d, e, f, s);
}
double e_RANDOM_POISSON(double a, double b, double c, double d, double e, double s) {
    return _random_poisson(0, a, b, c, d, e, s);
}
double e_RANDOM_NEGATIVE_BINOMIAL(double a, double b, double c, double d, double e, double f, double s) {
    return _random_negative_binomial(0, a, b, c, d, e, f, s);
}
double e_RANDOM_LOOKUP(void *l, double a, double b, double c, double d, double s) {
    return _random_lookup(0, l, a, b, c, d, s);
}
int e_add_vecarg_info(const uint32_t *symbols, int n) { return add_vecarg_info(symbols, n); }
int e_compare_simult_values(int what) { return _compare_simult_values(what); }
int e_execute_curloop() { return kestro_execute_curloop(); }
// Fills words 85 to 92, so that a call through one of them yields 0 instead of jumping through a
// null pointer.
int vdde_none() { return 0; }

template <class F>
void put_function(int word, F *function) {
    // Words are numbered as in the interface block, so the first call-back's number is subtracted
    // to get the array index. The cast drops the signature: the compiler cannot tell when a
    // function no longer matches what plug-ins call.
    GV.extern_callbacks[word - KESTRO_FIRST_CALLBACK] = (void *)function;
}

// The current model's values as a plug-in sees them: the run's while a run
// exists (phase 4 and above), else the modification level's copy.
const float *value_source() {
    // Either pointer can be null, so callers test the result before reading through it.
    if (GV.sim_phase >= 4) return GV.values;
    return GV.mod_values;
}

uint32_t model_value_count() {
    Block_slot st = (Block_slot)GV.model;
    // The model is held through a handle, and both the handle and the block it points to must
    // exist. The count of 0 given otherwise makes every offset fail the range tests that use it.
    if (!st || !*st) return 0;
    Model_header *h = model_header(st);
    return h->n_level_slots + h->n_other_slots;
}

// Value offset of a name whose type code is 1..25; false otherwise.
bool name_offset(const char *name, uint32_t *offset) {
    Block_slot st = (Block_slot)GV.model;
    if (!name || !st || !*st) return false;
    int type = var_type_off(st, name, nullptr, offset, 0, 0);
    // The type is tested first, so the offset is looked at only for a name that was found with a
    // value type. Offsets are zero-based here, hence the strict comparison.
    return type >= 1 && type <= SYM_LAST_VALUE_TYPE && *offset < model_value_count();
}

// Values at one-based offsets; NA (in the caller's width) for 0 and
// offsets past the model's values. The number of valid offsets.
template <class T>
int read_vecvals(const int *offsets, T *out, int n, T na) {
    const float *values = value_source();
    // On this path the output array is left untouched; it is not filled with NA.
    if (!values || !offsets || !out) return 0;
    uint32_t count = model_value_count();
    int valid = 0;
    for (int i = 0; i < n; i++) {
        // With 10 values, offset 10 reads slot 9, while 0, -3 and 11 give NA. The sign test is
        // needed for 0, which would pass the upper bound and index slot -1.
        bool ok = offsets[i] > 0 && (uint32_t)offsets[i] <= count;
        out[i] = ok ? (T)values[offsets[i] - 1] : na;
        valid += ok;
    }
    return valid;
}

}  // namespace

void setup_sim_extern_callbacks() {
    put_function(21, e_add_vecarg_info);
    put_function(22, ALLOC_P);
    put_function(23, _ALLOCATE_AVAILABLE);
    put_function(24, _ALLOCATE_BY_PRIORITY);
    put_function(25, e_compare_simult_values);
    put_function(26, _FIND_MARKET_PRICE);
    put_function(27, e_EXTERNAL_FUNCTION);
    put_function(28, _FIND_ZERO);
    put_function(29, _GET_DATA_AT_TIME);
    put_function(30, _GET_DATA_ATTRIBUTE);
    put_function(31, _GET_DATA_BETWEEN_TIMES);
    put_function(32, _GET_DATA_FIRST_TIME);
    put_function(33, _GET_DATA_LAST_TIME);
    put_function(34, _GET_DATA_TOTAL_POINTS);
    put_function(35, _GET_TIME_VALUE);
    put_function(36, INIT_PURE_DELAY);
    put_function(37, INIT_SINTEG);
    put_function(38, _INVERT_MATRIX);
    put_function(39, _LOOKUP_AREA);
    put_function(40, _LOOKUP_BACKWARD);
    put_function(41, _LOOKUP_EXTRAPOLATE);
    put_function(42, _LOOKUP_FORWARD);
    put_function(43, _LOOKUP_INVERT);
    put_function(44, _LOOKUP_SLOPE);
    put_function(45, _MARKET_DS);
    put_function(46, _MARKET_MATCH);
    put_function(47, _MARKETP);
    put_function(48, _MESSAGE);
    put_function(49, _QUEUE_GETINFO);
    put_function(50, e_RANDOM_0_1);
    put_function(51, e_RANDOM_BETA);
    put_function(52, e_RANDOM_BINOMIAL);
    put_function(53, e_RANDOM_EXPONENTIAL);
    put_function(54, e_RANDOM_GAMMA);
    put_function(55, e_RANDOM_LOOKUP);
    put_function(56, e_RANDOM_NEGATIVE_BINOMIAL);
    put_function(57, e_RANDOM_NORMAL);
    put_function(58, e_RANDOM_POISSON);
    put_function(59, e_RANDOM_TRIANGULAR);
    put_function(60, e_RANDOM_UNIFORM);
    put_function(61, e_RANDOM_WEIBULL);
    put_function(62, _SHIFT_IF_TRUE);
    put_function(63, STORE_PURE_DELAY);
    put_function(64, _TABLE);
    put_function(66, VECTOR_ELM_MAP);
    put_function(67, VECTOR_LOOKUP);
    put_function(68, _VECTOR_RANK);
    put_function(69, _VECTOR_REORDER);
    put_function(70, _VECTOR_SORT_ORDER);
    put_function(71, vselect_error);
    put_function(72, kestro_error_message);
    put_function(73, e_execute_curloop);
    put_function(74, kestro_alloc_simmem);
    put_function(75, varname_from_offset);
    put_function(76, e_get_val);
    put_function(77, e_get_dpval);
    put_function(78, e_get_vecvals);
    put_function(79, e_get_dpvecvals);
    put_function(80, e_get_varoff);
    put_function(81, e_check_status);
    put_function(82, kestro_intern_get_varnames);
    put_function(83, kestro_intern_get_varattrib);
    put_function(84, kestro_intern_get_info);
    for (int word = 85; word <= 92; word++) put_function(word, vdde_none);
    GV.interface_magic = KESTRO_INTERFACE_MAGIC;
    GV.interface_guard = KESTRO_INTERFACE_GUARD;
}

extern "C" {

// A nonzero result of the dispatcher is passed back as it is. Zero, or no dispatcher at all,
// counts as a function that could not be called: message 1219 names the element being computed and
// the result is 0.
double e_EXTERNAL_FUNCTION(float *args, int nargs, int number) {
    if (EV.ext_dispatch) {
        int r = EV.ext_dispatch(args, nargs, number);
        if (r) return r;
    }
    _in_equation();
    Block_slot st = (Block_slot)GV.model;
    v_error(5, fsid2str(1219), st ? _off2name(st, (uint32_t)GV.cur_var_offset) : "");
    return 0;
}

namespace {

// A selection error: the element being computed and TIME, then the run
// step is abandoned as a floating-point fault abandons it.
void select_report(int message) {
    _in_equation();
    Block_slot st = (Block_slot)GV.model;
    v_error(5, fsid2str(message), st ? _off2name(st, (uint32_t)GV.cur_var_offset) : "", (double)GV.time);
    // The jump runs no C++ destructors, so the frames it crosses must not own anything that needs
    // one. When no jump point is armed, control returns to the caller after the message.
    if (ERRV.flt_armed) siglongjmp(ERRV.flt_jmp, 255);
}

}  // namespace

void vselect_error(int, int action, int count) {
    // Bit 0 of action decides before count is looked at: action 3 with count 5 reports 2613,
    // action 2 with count 5 reports 2614, and action 2 with count 1 reports nothing.
    int message = (action & 1) ? 2613 : (count > 1 && (action & 2)) ? 2614 : 0;
    if (message) select_report(message);
}

void vector_select_error(int, int flags, int count) {
    // Unlike vselect_error, count decides first: flags 3 give 2613 for count 0, 2614 for count 5
    // and nothing for count 1.
    int message = count == 0 ? ((flags & 1) ? 2613 : 0) : (count > 1 && (flags & 2)) ? 2614 : 0;
    if (message) select_report(message);
}

// The text is passed as an argument and not as the format, so percent signs in a plug-in's message
// are printed and not interpreted.
void kestro_error_message(int level, const char *text) { v_error(level, "%s", text ? text : ""); }

// Serves up to three independent requests in one call. Memory for the two descriptors is written
// into the descriptors themselves; only the plain block of size bytes is returned, so a null
// result says nothing about the other two.
void *kestro_alloc_simmem(void *first, void *second, int size) {
    // While a model is analysed (its data definitions read) no run has a
    // pool yet: scratch memory serves, which lasts until the definition is
    // copied.
    auto zeroed = [](uint64_t bytes) -> void * {
        // The limit is tested on the 64-bit count, before it is narrowed to the 32 bits the
        // allocators take.
        if (bytes > 0x7FFFFFFF) return nullptr;
        // A request for zero bytes still gets 4, so a row of width 0 has a usable address.
        const uint32_t n = (uint32_t)(bytes ? bytes : 4);
        void *p = GV.run_pool ? _blk_alloc(GV.run_pool, n, 0) : _scr_alloc(n);
        if (p) memset(p, 0, (size_t)(bytes ? bytes : 4));
        return p;
    };
    // Descriptors are arrays of pointer-sized words.
    if (first) {
        intptr_t *d = (intptr_t *)first;
        // Widths count 4-byte elements, so a width of 3 takes 12 bytes. This kind of descriptor
        // gets one separate row in word 2, plus a row for each entry of the table in word 3.
        intptr_t rows = d[4], width = d[5];
        if (rows >= 0 && width >= 0) {
            d[2] = (intptr_t)zeroed((uint64_t)width * 4);
            void **row = (void **)d[3];
            // The table of row pointers must already exist, as only the rows are allocated here; a
            // null table is skipped.
            for (intptr_t i = 0; row && i < rows; i++) row[i] = zeroed((uint64_t)width * 4);
        }
    }
    if (second) {
        intptr_t *d = (intptr_t *)second;
        // The second kind orders its words differently: table in word 2, width in word 3, rows in
        // word 4. It has no separate row.
        intptr_t width = d[3], rows = d[4];
        void **row = (void **)d[2];
        for (intptr_t i = 0; row && width >= 0 && i < rows; i++) row[i] = zeroed((uint64_t)width * 4);
    }
    return size > 0 ? zeroed((uint64_t)size) : nullptr;
}

// Returns the size the whole name needs with its terminating null, even when the copy was cut or
// no buffer was given. "Stock" into a buffer of 4 leaves "Sto" and returns 6; no name returns 1.
int varname_from_offset(int offset, char *buffer, int size) {
    Block_slot st = (Block_slot)GV.model;
    const char *name = st && offset >= 0 ? _off2name(st, (uint32_t)offset) : "";
    int length = (int)strlen(name);
    if (buffer && size > 0) {
        int n = length < size - 1 ? length : size - 1;
        memcpy(buffer, name, (size_t)n);
        buffer[n] = 0;
    }
    return length + 1;
}

int e_get_val(const char *name, float *out) {
    uint32_t off;
    const float *values = value_source();
    if (!values || !out || !name_offset(name, &off)) return 0;
    *out = values[off];
    return 1;
}

int e_get_dpval(const char *name, double *out) {
    float f;
    // The value is stored as a float and only widened, so the double carries no extra precision.
    if (!out || !e_get_val(name, &f)) return 0;
    *out = f;
    return 1;
}

int e_get_varoff(const char *name) {
    uint32_t off;
    // One is added so that 0 can mean not found. Slot 0 becomes 1, the form that e_get_vecvals and
    // e_get_dpvecvals take and turn back.
    return name_offset(name, &off) ? (int)off + 1 : 0;
}

int e_get_vecvals(const int *offsets, float *out, int n) { return read_vecvals(offsets, out, n, NA); }

int e_get_dpvecvals(const int *offsets, double *out, int n) {
    return read_vecvals(offsets, out, n, KESTRO_NA_DOUBLE);
}

// The first condition that holds sets the code and hides the later ones: outside a run, pending
// work (3) comes before a busy count (4), and that before a game (5). Idle gives 6, but a busy
// count of -10000 gives 0.
int e_check_status() {
    int live = GV.running ? 0x10 : 0;
    int phase = GV.sim_phase;
    int code;
    if (phase == 6) code = 1;
    else if (phase != 0) code = (phase == 3 && live) ? 0 : 2;
    else if (EV.work_count) code = 3;
    else if (GV.busy_count != 0 && GV.busy_count != -10000) code = 4;
    else if (GV.game_state) code = 5;
    else code = GV.busy_count == 0 ? 6 : 0;
    // The codes stay below 0x10, so the live flag can share the word: phase 6 while running gives
    // 0x11, and phase 3 while running gives 0x10 alone.
    return code | live;
}

}  // extern "C"
