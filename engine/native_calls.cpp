// The functions native code calls for the operations it does not write
// itself: mathematical functions and lookups, each the interpreter's own
// expression (interp_ops.inc), so a call gives the interpreter's bits; the
// interpreter for the entries left to it; and the frame native code runs
// in, where what a call out raises is thrown again.
#include <setjmp.h>

#include <exception>

#include "engine/interp_internal.h"
#include "engine/native_calls.h"

namespace {

// Native code has no unwind information, so no exception may pass through
// its frames. A call out catches whatever its callee throws, keeps it and
// jumps back to native_call_list's frame, which throws it again: the code
// after the failing call never runs, as in the interpreter.
thread_local jmp_buf *Way_out = nullptr;
thread_local std::exception_ptr Raised;

template <class F>
auto guarded(F f) -> decltype(f()) {
    if (!Way_out) return f();  // not under native code
    try {
        return f();
    } catch (...) {
        Raised = std::current_exception();
    }
    // Nothing with a destructor is alive in this frame or the native ones.
    _longjmp(*Way_out, 1);
}

// The interpreter's handlers of the operations native code calls out for,
// as functions of the same expressions (interp_ops.inc).
// A square root is called out too: sqrtf of a negative denormal raises the
// denormal flag as well as the invalid one, which sqrtss alone does not.
float call_sqrt(float x) { return guarded([&] { return sqrtf(x); }); }
float call_exp(float x) { return guarded([&] { return expf(x); }); }
float call_ln(float x) { return guarded([&] { return logf(x); }); }
float call_cos(float x) { return guarded([&] { return cosf(x); }); }
float call_cosh(float x) { return guarded([&] { return coshf(x); }); }
float call_sin(float x) { return guarded([&] { return sinf(x); }); }
float call_sinh(float x) { return guarded([&] { return sinhf(x); }); }
float call_tan(float x) { return guarded([&] { return tanf(x); }); }
float call_tanh(float x) { return guarded([&] { return tanhf(x); }); }
float call_atan(float x) { return guarded([&] { return atanf(x); }); }
float call_acos(float x) { return guarded([&] { return acosf(x); }); }
float call_asin(float x) { return guarded([&] { return asinf(x); }); }
float call_gamma_ln(float x) { return guarded([&] { return (float)GAMMA_LN(x); }); }
float call_integer(float x) { return guarded([&] { return interp_integer(x); }); }
float call_power(float a, float b) { return guarded([&] { return (float)POWER(a, b); }); }
float call_modulo(float a, float b) { return guarded([&] { return (float)MODULO(a, b); }); }
float call_quantum(float a, float b) { return guarded([&] { return (float)QUANTUM(a, b); }); }
float call_log(float a, float b) { return guarded([&] { return (float)(log((double)a) / log((double)b)); }); }
// OP_TABLE: the lookup record of element index of GV.lookups.
float table_of(intptr_t index, float x) {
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
float call_table(intptr_t index, float x) { return guarded([&] { return table_of(index, x); }); }

// Interpreted entries in their place in a native list.
void call_interpreter(uintptr_t *const *list) {
    guarded([&] { run_code_list(list); });
}

}  // namespace

void native_call_list(void (*run)()) {
    jmp_buf out;
    jmp_buf *const previous = Way_out;
    Way_out = &out;
    if (_setjmp(out) == 0) {
        run();
        Way_out = previous;
        return;
    }
    Way_out = previous;
    std::exception_ptr e = Raised;
    Raised = nullptr;
    std::rethrow_exception(e);
}

const void *native_interpreter_call() { return (const void *)&call_interpreter; }

const void *native_call_for(Code_word op, int *n_args) {
    *n_args = 1;
    switch (op) {
    case OP_SQRT: return (const void *)&call_sqrt;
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

