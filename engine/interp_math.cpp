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

// Truncation toward zero to a 32-bit integer, with the processor's
// invalid-operation exception for values out of range.
static int trunc_int32(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }

double POWER(double x, double y) {
    int k = trunc_int32(y);
    if ((double)k == y) {
        // Repeated multiplication, one factor at a time; exponents beyond
        // 64 square instead, so that a huge exponent cannot stall the run.
        double f = k < 0 ? 1.0 / x : x;
        long long steps = k < 0 ? -(long long)k : (long long)k;
        double r = 1.0;
        if (steps <= 64) {
            for (long long i = 0; i < steps; i++) r *= f;
            return r;
        }
        while (steps > 0) {
            if (steps & 1) r *= f;
            f *= f;
            steps >>= 1;
        }
        return r;
    }
    if (x == 0.0 && y > 0.0) return 0.0;
    return exp(y * log(x));
}

double MODULO(double x, double m) {
    if (m < 1e-6) return x;
    int k = trunc_int32(x / m);
    return x - m * (double)k;
}

double QUANTUM(double x, double q) {
    if (q < 1e-6) return x;
    double r = x / q;
    if (r > -2e9 && r < 2e9) return q * (double)trunc_int32(r);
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
