// Number parsing: reads a number typed by the user, with the decimal-comma
// option, thousands separators and the scale suffixes M, B and TR.
#include <stdio.h>
#include <string.h>

#include "runtime/globals.h"
#include "runtime/numtext.h"

namespace {

int is_parse_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

int _pstring2num(char *text, float *out, int allow_comma) {
    float value = NA;
    int result = 0;
    if (text) {
        if (EV.xls_options[2] && allow_comma) swap_decimal_marks(text);

        // Trim blanks at both ends, in place.
        size_t start = 0;
        while (is_parse_blank(text[start])) start++;
        size_t len = strlen(text + start);
        if (start) memmove(text, text + start, len + 1);
        while (len > 0 && is_parse_blank(text[len - 1])) text[--len] = 0;

        // Scale suffix; of "TR" only the R is removed and reading stops at the T.
        float multiplier = 1;
        if (len > 0) {
            char last = text[len - 1];
            if (last == 'M' || last == 'm') multiplier = 1000000.0f;
            else if (last == 'B' || last == 'b') multiplier = 1000000000.0f;
            else if ((last == 'R' || last == 'r') && len > 1 && (text[len - 2] == 'T' || text[len - 2] == 't'))
                multiplier = 1e12f;
            if (multiplier != 1) text[--len] = 0;
        }

        // Thousands separators.
        size_t j = 0;
        for (size_t i = 0; i < len; i++)
            if (text[i] != ',') text[j++] = text[i];
        text[j] = 0;

        float number;
        if (sscanf(text, "%g", &number) == 1) {
            value = multiplier * number;
            result = 1;
        }
    }
    if (out) *out = value;
    return result;
}
