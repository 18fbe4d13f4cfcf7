// "%g" without printf for plain values: a value of at least 0.001 and below
// one million is scaled by a power of ten that keeps six significant
// digits; a float's 24-bit mantissa times 10^k (k <= 8) is exact in a
// double, so rounding it to the nearest integer (ties to even, as printf
// does with the exact value) gives printf's digits. Everything else, and a
// rounding that carries into a seventh digit, goes through to_chars, which
// follows printf.
#include "rundata/exchange/number_text.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <charconv>

namespace {

size_t slow(double v, char *buf) {
    auto r = std::to_chars(buf, buf + 32, v, std::chars_format::general, 6);
    return (size_t)(r.ptr - buf);
}

}  // namespace

size_t format_g(double v, char *buf) {
    double a = fabs(v);
    if (!(a >= 0.001 && a < 1e6) || (double)(float)v != v) {
        if (v == 0) {
            if (signbit(v)) {
                memcpy(buf, "-0", 2);
                return 2;
            }
            buf[0] = '0';
            return 1;
        }
        return slow(v, buf);
    }
    static const double POW10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    int int_digits = a >= 1e5 ? 6 : a >= 1e4 ? 5 : a >= 1e3 ? 4 : a >= 100 ? 3 : a >= 10 ? 2 : a >= 1 ? 1
                   : a >= 0.1 ? 0 : a >= 0.01 ? -1 : -2;
    int k = 6 - int_digits;
    double scaled = nearbyint(a * POW10[k]);
    if (scaled >= 1e6) return slow(v, buf);
    uint64_t r = (uint64_t)scaled;
    uint64_t unit = (uint64_t)POW10[k];
    uint64_t whole = r / unit, frac = r % unit;
    char *p = buf;
    if (v < 0) *p++ = '-';
    auto w = std::to_chars(p, p + 16, whole);
    p = w.ptr;
    if (frac) {
        // k digits with leading zeros, trailing zeros dropped.
        char digits[8];
        for (int i = k - 1; i >= 0; i--) {
            digits[i] = (char)('0' + frac % 10);
            frac /= 10;
        }
        int n = k;
        while (n > 0 && digits[n - 1] == '0') n--;
        *p++ = '.';
        memcpy(p, digits, (size_t)n);
        p += n;
    }
    return (size_t)(p - buf);
}
