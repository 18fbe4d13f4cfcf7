// Plain arithmetic of the opcode table that is more than one machine
// operation (POWER, MODULO, QUANTUM, GAMMA_LN), the integer conversion of
// built-in arguments, and the report of a built-in that is not available.
#include <emmintrin.h>
#include <math.h>

#include "engine/interp_internal.h"
#include "runtime/recovery.h"

int builtin_int_arg(double x) {
    // cvttsd2si: out of range (NA and not-a-number included) raises the
    // invalid-operation exception and gives INT32_MIN; never undefined.
    return _mm_cvttsd_si32(_mm_set_sd(x + 0.5));
}

// Truncation toward zero with the 32-bit conversion inside its range
// (bit for bit what the processor gives) and in double beyond it, so a
// large value (NA included) never raises an invalid operation.
static double trunc_wide(double x) {
    if (__builtin_isgreater(x, -2147483648.0) && __builtin_isless(x, 2147483648.0)) return (double)_mm_cvttsd_si32(_mm_set_sd(x));
    return trunc(x);
}

double POWER(double x, double y) {
    // An infinite exponent is no count of factors (halving it never ends):
    // it goes the way of the others.
    if (y == trunc_wide(y) && __builtin_isfinite(y)) {
        // An integral exponent: repeated multiplication, one factor at a
        // time; beyond 64 factors by squaring (a huge exponent, NA
        // included, takes at most about 110 squarings). The last factor is
        // never squared again, so no intermediate passes the result.
        double f = y < 0.0 ? 1.0 / x : x;
        double steps = fabs(y);
        double r = 1.0;
        if (steps <= 64.0) {
            for (int i = 0; i < (int)steps; i++) r *= f;
            return r;
        }
        for (;;) {
            double half = trunc(steps * 0.5);
            if (steps != 2.0 * half) r *= f;
            steps = half;
            if (steps == 0.0) break;
            f *= f;
        }
        return r;
    }
    if (x == 0.0 && y > 0.0) return 0.0;
    return exp(y * log(x));
}

double MODULO(double x, double m) {
    if (m < 1e-6) return x;
    return x - m * trunc_wide(x / m);
}

double QUANTUM(double x, double q) {
    if (q < 1e-6) return x;
    double r = x / q;
    if (r > -2e9 && r < 2e9) return q * trunc_wide(r);
    return x;
}

double GAMMA_LN(double x) {
    static const double c[6] = {76.18009173, -86.50532033, 24.01409822, -1.231739516, 0.00120858003, -5.36382e-6};
    double w = x - 1.0;
    double t = w + 5.5;
    t -= (w + 0.5) * log(t);
    double ser = 1.0;
    for (int j = 0; j < 6; j++) ser += c[j] / (w + (double)(j + 1));
    return -t + log(2.50662827465 * ser);
}

void interp_function_missing(int op) {
    const Opcode_info *info = opcode_info((Code_word)op);
    const char *name = info ? info->name : "?";
    _in_equation();
    v_error(5, fsid2str(INTERP_MSG_NO_FUNCTION), name);
    if (ERRV.flt_armed) siglongjmp(ERRV.flt_jmp, 255);
}
