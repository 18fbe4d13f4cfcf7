// The functions native code calls for the operations it does not write
// itself: mathematical functions and lookups, each the interpreter's own
// expression (interp_ops.inc), so a call gives the interpreter's bits.
#include "engine/interp_internal.h"
#include "engine/native_calls.h"

namespace {

// The interpreter's handlers of the operations native code calls out for,
// as functions of the same expressions (interp_ops.inc).
float call_exp(float x) { return expf(x); }
float call_ln(float x) { return logf(x); }
float call_cos(float x) { return cosf(x); }
float call_cosh(float x) { return coshf(x); }
float call_sin(float x) { return sinf(x); }
float call_sinh(float x) { return sinhf(x); }
float call_tan(float x) { return tanf(x); }
float call_tanh(float x) { return tanhf(x); }
float call_atan(float x) { return atanf(x); }
float call_acos(float x) { return acosf(x); }
float call_asin(float x) { return asinf(x); }
float call_gamma_ln(float x) { return (float)GAMMA_LN(x); }
float call_integer(float x) { return interp_integer(x); }
float call_power(float a, float b) { return (float)POWER(a, b); }
float call_modulo(float a, float b) { return (float)MODULO(a, b); }
float call_quantum(float a, float b) { return (float)QUANTUM(a, b); }
float call_log(float a, float b) { return (float)(log((double)a) / log((double)b)); }
// OP_TABLE: the lookup record of element index of GV.lookups.
float call_table(intptr_t index, float x) {
    void *rec = (char *)GV.lookups + index * (intptr_t)LOOKUP_RECORD_SIZE;
    double r;
    if (interp_builtins.table) {
        r = interp_builtins.table(rec, (double)x);
    } else {
        interp_function_missing(OP_TABLE);
        r = (double)NA;
    }
    return (float)r;
}

}  // namespace

const void *native_call_for(Code_word op, int *n_args) {
    *n_args = 1;
    switch (op) {
    case OP_EXP: return (const void *)&call_exp;
    case OP_LN: return (const void *)&call_ln;
    case OP_COS: return (const void *)&call_cos;
    case OP_COSH: return (const void *)&call_cosh;
    case OP_SIN: return (const void *)&call_sin;
    case OP_SINH: return (const void *)&call_sinh;
    case OP_TAN: return (const void *)&call_tan;
    case OP_TANH: return (const void *)&call_tanh;
    case OP_ATAN: return (const void *)&call_atan;
    case OP_ACOS: return (const void *)&call_acos;
    case OP_ASIN: return (const void *)&call_asin;
    case OP_GAMMA_LN: return (const void *)&call_gamma_ln;
    case OP_INTEGER: return (const void *)&call_integer;
    case OP_TABLE: return (const void *)&call_table;
    default: break;
    }
    *n_args = 2;
    switch (op) {
    case OP_POW:
    case OP_POWER: return (const void *)&call_power;
    case OP_MODULO: return (const void *)&call_modulo;
    case OP_QUANTUM: return (const void *)&call_quantum;
    case OP_LOG: return (const void *)&call_log;
    default: return nullptr;
    }
}

