// Number formatting: the short readable numbers of graphs, tables, sliders
// and dialogs (_pretty_num), numbers by a format from model settings
// (_formatted_num) and time-axis labels (_gr_time_num).
//
// Formats from model settings are outside data: one is handed to snprintf
// only after it is checked to hold exactly one floating conversion and
// otherwise plain text; anything else is shown as a prefix, never used as a
// format.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "runtime/pools.h"

namespace {

// Scratch room for a text of len characters and its terminator.
char *scratch_text(size_t len) {
    if (len >= UINT32_MAX - 16) v_error(9, "%s", fsid2str(205));
    return (char *)_scr_alloc((uint32_t)len + 1);
}

int decimal_comma() { return EV.xls_options[2] != 0; }

// NA compared as a float; values beyond the float range are not NA (and are
// not narrowed, which could overflow).
int is_na(double x) { return fabs(x) < 3.5e38 && (float)x == NA; }

int is_digit(char c) { return c >= '0' && c <= '9'; }

// The carry of a last digit that rounded to 10 (and was written as '0' at
// out[end - 1]): the digits before it go up by one from the right, nines
// becoming zeros; when the carry runs past the first digit a '1' is put in
// front (with a separator when the first three characters are digits).
// Returns the new length.
int carry_back(char *out, int end, int separators) {
    int i = end - 2;
    for (; i >= 0; i--) {
        char c = out[i];
        if (c == '.' || c == ',') continue;
        if (c == '9') {
            out[i] = '0';
            continue;
        }
        out[i] = (char)(c + 1);
        return end;
    }
    int sep = separators && end >= 3 && is_digit(out[0]) && is_digit(out[1]) && is_digit(out[2]);
    int shift = sep ? 2 : 1;
    memmove(out + shift, out, (size_t)end);
    out[0] = '1';
    if (sep) out[1] = ',';
    return end + shift;
}

// Digits of x (at least 0.001; below 999000, or below 1000 after scaling);
// out has room for 40 characters. Returns the length written.
int put_digits(char *out, double x, int separators) {
    int p = 0;
    int decimals;
    if (x >= 999.9999) decimals = 0;
    else if (x >= 9.99999) decimals = 2;
    else if (x >= 0.99999) decimals = 3;
    else {
        decimals = 4;
        out[p++] = '0';
    }
    int e = 0;
    while (x >= 0.99999) {
        x /= 10;
        e++;
    }
    int total = e + decimals;
    if (total > 8) total = 8;
    int first = p;  // position of the first significant digit
    for (int n = 0; n < total && p < 20; n++) {
        if (e == 0) out[p++] = '.';
        else if (separators && e > 0 && e % 3 == 0 && p > first) out[p++] = ',';
        double t = x * 10;
        int d;
        if (n == total - 1) {
            d = (int)(t + 0.4999);
            if (d >= 10) {
                out[p++] = '0';
                p = carry_back(out, p, separators);
                x = 0;
                e--;
                break;
            }
        } else {
            d = (int)(t + 0.0001);
            if (d > 9) d = 9;
        }
        out[p++] = (char)('0' + d);
        x = t - d;
        e--;
        if (x < 0.00001) break;
    }
    while (e > 0) {
        if (separators && e % 3 == 0) out[p++] = ',';
        out[p++] = '0';
        e--;
    }
    out[p] = 0;
    return p;
}

// The number text of _pretty_num into buf (64 bytes), without prefix.
void pretty_text(char *buf, double x, int separators) {
    if (is_na(x)) {
        strcpy(buf, EV.app_mode ? " " : "--");
        return;
    }
    if (isnan(x) || x > 999900000000.0) {
        snprintf(buf, 64, "%g", x);
    } else if (x < -999900000000.0) {
        buf[0] = '-';
        snprintf(buf + 1, 63, "%g", -x);
    } else if (fabs(x) < 0.001) {
        if (x == 0) strcpy(buf, "0");
        else snprintf(buf, 64, "%g", x);
    } else {
        int p = 0;
        if (x < 0) {
            buf[p++] = '-';
            x = -x;
        }
        const char *suffix = "";
        if (x >= 999999000.0) {
            x /= 1e9;
            suffix = " B";
        } else if (x >= 999000.0) {
            x /= 1e6;
            suffix = " M";
        }
        p += put_digits(buf + p, x, separators);
        strcpy(buf + p, suffix);
    }
    if (decimal_comma()) swap_decimal_marks(buf);
}

// Length of a floating conversion written after its '%' at s: flags '-' and
// '0', a width of at most two digits, '.' with a precision of at most two
// digits, an optional 'l', then f, F, g or G. 0 when s does not start with one.
int float_conversion_length(const char *s) {
    int i = 0;
    while ((s[i] == '-' || s[i] == '0') && i < 4) i++;
    for (int w = 0; is_digit(s[i]); w++, i++)
        if (w == 2) return 0;
    if (s[i] == '.') {
        i++;
        for (int w = 0; is_digit(s[i]); w++, i++)
            if (w == 2) return 0;
    }
    if (s[i] == 'l') i++;
    if (s[i] == 'f' || s[i] == 'F' || s[i] == 'g' || s[i] == 'G') return i + 1;
    return 0;
}

// 1 when format holds exactly one floating conversion, any number of "%%"
// and otherwise plain text.
int is_safe_float_format(const char *format) {
    int conversions = 0;
    for (const char *s = format; *s; s++) {
        if (*s != '%') continue;
        if (s[1] == '%') {
            s++;
            continue;
        }
        int len = float_conversion_length(s + 1);
        if (len == 0) return 0;
        conversions++;
        s += len;
    }
    return conversions == 1;
}

// sprintf of a checked format with x rounded to a float, in scratch memory.
char *print_checked(const char *format, double x) {
    double v = (float)x;
    int n = snprintf(nullptr, 0, format, v);
    if (n < 0) return nullptr;
    char *out = scratch_text((size_t)n);
    snprintf(out, (size_t)n + 1, format, v);
    if (decimal_comma()) swap_decimal_marks(out);
    return out;
}

}  // namespace

char *_pretty_num(double x, int separators, const char *prefix) {
    char buf[64];
    pretty_text(buf, x, separators);
    size_t plen = prefix ? strlen(prefix) : 0;
    size_t nlen = strlen(buf);
    char *out = scratch_text(plen + nlen);
    if (plen) memcpy(out, prefix, plen);
    memcpy(out + plen, buf, nlen + 1);
    return out;
}

char *_formatted_num(const char *format, int mode, double x) {
    if (is_na(x)) return _pretty_num(x, 1, nullptr);
    if (!format || !*format) {
        if (mode != 1) return _pretty_num(x, 1, nullptr);
        char buf[64];
        snprintf(buf, sizeof buf, "%g", x);
        if (decimal_comma()) swap_decimal_marks(buf);
        return _scr_alloc_strcpy(buf);
    }
    if (is_safe_float_format(format)) {
        if (char *out = print_checked(format, x)) return out;
    } else if (mode == 2 && float_conversion_length(format) > 0) {
        // A conversion written without its '%': '%' and the format's first
        // 22 bytes, not cutting a UTF-8 character.
        char with_percent[24];
        size_t len = strlen(format);
        if (len > 22) {
            len = 22;
            while (len > 0 && ((unsigned char)format[len] & 0xC0) == 0x80) len--;
        }
        with_percent[0] = '%';
        memcpy(with_percent + 1, format, len);
        with_percent[len + 1] = 0;
        if (is_safe_float_format(with_percent))
            if (char *out = print_checked(with_percent, x)) return out;
    }
    return _pretty_num(x, 1, format);
}

char *_gr_time_num(double x, double step) {
    char buf[64];
    int negative = x < 0;
    double a = fabs(x);
    int done = 0;
    if (a <= 100000) {
        double scale = 1;
        for (int k = 0; k <= 5; k++, scale *= 10) {
            if (!(step * scale > 9)) continue;
            double scaled = a * scale;
            if (scaled >= 1e8) break;
            long n = (long)(scaled + 0.5);
            long unit = (long)scale;
            int p = snprintf(buf, sizeof buf, "%ld", n / unit);
            if (k > 0 && n % unit != 0) snprintf(buf + p, sizeof buf - (size_t)p, ".%0*ld", k, n % unit);
            done = 1;
            break;
        }
    }
    if (!done) snprintf(buf, sizeof buf, "%g", a);
    if (decimal_comma()) swap_decimal_marks(buf);
    char *out = scratch_text(strlen(buf) + (size_t)negative);
    if (negative) out[0] = '-';
    strcpy(out + negative, buf);
    return out;
}
