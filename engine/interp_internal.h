// Helpers shared by the interpreter's source files; not for other folders.
#pragma once

#include <math.h>
#include <string.h>
#include <xmmintrin.h>

#include "engine/interp.h"
#include "model/store/model_records.h"
#include "model/codegen/opcodes.h"
#include "runtime/globals.h"
#include "runtime/errors.h"

constexpr intptr_t LOOKUP_RECORD_SIZE = LOOKUP_RECORD_BYTES;

inline bool interp_is_na(float x) { return __builtin_bit_cast(uint32_t, x) == NA_BITS; }

// a + b and a * b as the instruction with a first: of two operands that
// are not numbers the processor gives the first one's, and the compiler,
// free to swap the operands of + and *, would make that either one, where
// the native code takes a's.
inline float interp_add(float a, float b) {
#if defined(__x86_64__)
    __asm__("addss %1, %0" : "+x"(a) : "xm"(b));
    return a;
#else
    return a + b;
#endif
}
inline float interp_mul(float a, float b) {
#if defined(__x86_64__)
    __asm__("mulss %1, %0" : "+x"(a) : "xm"(b));
    return a;
#else
    return a * b;
#endif
}

// A binary operation of the plain code and of the fused runs, on a (the
// value below) and b (the top): one definition for both, so a fused run
// gives the plain instructions' bits.
template <int op>
inline float interp_binary(float a, float b) {
    if constexpr (op == OP_ADD) return interp_add(a, b);
    else if constexpr (op == OP_SUB) return a - b;
    else if constexpr (op == OP_MUL) return interp_mul(a, b);
    else if constexpr (op == OP_DIV) return a / b;
    else if constexpr (op == OP_MIN) return a > b ? b : a;
    else if constexpr (op == OP_MAX) return b > a ? b : a;
    else if constexpr (op == OP_EQ) return a == b ? 1.0f : 0.0f;
    else if constexpr (op == OP_NE) return a != b ? 1.0f : 0.0f;
    else if constexpr (op == OP_LT) return a < b ? 1.0f : 0.0f;
    else if constexpr (op == OP_LE) return a <= b ? 1.0f : 0.0f;
    else if constexpr (op == OP_GT) return a > b ? 1.0f : 0.0f;
    else if constexpr (op == OP_GE) return a >= b ? 1.0f : 0.0f;
    else static_assert(op != op, "not a binary operation");
}


// A data reference of a ":=" element (op 97): counts it, gives the value or,
// when the data is missing, the element's fallback; true when the element
// ends on a missing fallback.
inline bool interp_data_reference(float *src, float *out) {
    GV.data_eq_state++;
    float v = *src;
    if (interp_is_na(v) && GV.exog_list) {
        if (GV.exog_flag) {
            if (interp_builtins.check_time_shift_usage)
                interp_builtins.check_time_shift_usage(SS.dest, src);
            else
                interp_function_missing(OP_PUSH_DATA_VAR);
        }
        *out = SS.fallback;
        return interp_is_na(*out);
    }
    GV.data_eq_hits++;
    *out = v;
    return false;
}

// Op 100: the element's destination is base[element]; a missing base is
// reported and leaves none.
inline void set_destination(float *base, intptr_t element, Module_state &state = SS) {
    if (__builtin_expect(!base, 0)) {
        v_error(10, "-");
        state.dest = nullptr;
    } else {
        state.dest = base + element;
    }
    state.dest_elm = (int)element;
}

// A field of the code at a byte offset from ip: the operands of the run
// forms, which lie inside their words (bit 16 of a word is its byte 2).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "run-form operands are read by byte offset");
template <typename T>
inline T code_field(const Code_word *ip, int at) {
    T v;
    memcpy(&v, (const char *)ip + at, sizeof v);
    return v;
}

// The same for a run form, whose destination is the base in force plus an
// offset and so never null.
inline void set_run_destination(float *base, intptr_t element, Module_state &state = SS) {
    state.dest = base + element;
    state.dest_elm = (int)element;
}

// -1e-6 <= x <= 1e-6, both ends included; a not-a-number goes on.
inline bool interp_is_tiny(float x) {
    if (__builtin_isnan(x)) return false;
    return x >= -1e-6f && x <= 1e-6f;
}

// OP_INTEGER: NA beyond +-2e9, else truncated toward zero. A not-a-number
// goes through the processor's conversion (invalid operation).
inline float interp_integer(float x) {
    if (__builtin_isnan(x)) return (float)_mm_cvtt_ss2si(_mm_set_ss(x));
    if (x > 2e9f || x < -2e9f) return NA;
    return (float)(int)x;
}

// Whether the reduction over a range (op 102) at vec in the block gives the
// same value for every element of the block's loops, so that the first
// element's result serves the others (vector_hoist.cpp).
bool vector_same_for_every_element(const Code_word *block, const Code_word *vec);

// Name of the element being computed, for messages.
const char *interp_current_name();
// Message 768 for the external function of symbol sym.
void interp_external_failed(uint32_t sym);
// Per-element flag bytes of the test being evaluated, or null.
uint8_t *interp_test_flags();
// A plausitest message (757..760) about the current test element.
void interp_test_report(int number, int with_time);
