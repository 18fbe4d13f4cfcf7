// Accelerator texts and typed entries of screen objects.
#include "screens/screen_values.h"

#include <ctype.h>
#include <float.h>
#include <string.h>

#include "runtime/globals.h"
#include "runtime/numtext.h"

int accel2minmax(const char *text, float *low, float *high, float *third, float *fourth, float *fifth) {
    if (!text) return 0;
    const char *p = text;
    while (*p == '%' || *p == 'L' || *p == 'l') {
        if ((*p == 'L' || *p == 'l') && p[1] == '|') {
            p = strchr(p, '[');
            if (!p) return 0;
            break;
        }
        p++;
    }
    const char *open = strchr(p, '[');
    if (!open) return 0;
    const char *close = strchr(open, ']');
    if (!close) return 0;
    float v[5] = {NA, NA, NA, NA, NA};
    int count = 0;
    std::string inside(open + 1, close);
    size_t start = 0;
    while (count < 5) {
        size_t bar = inside.find('|', start);
        std::string field = inside.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        std::string copy = field;
        float x = NA;
        if (!copy.empty()) _pstring2num(&copy[0], &x, 1);
        v[count++] = x;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (v[0] == NA || v[0] != v[0]) v[0] = -FLT_MAX;
    if (v[1] == NA || v[1] != v[1]) v[1] = FLT_MAX;
    if (low) *low = v[0];
    if (high) *high = v[1];
    if (third) *third = v[2];
    if (fourth) *fourth = v[3];
    if (fifth) *fifth = v[4];
    return count;
}

bool near_value(float v, float n) {
    if (v < 0) return 0.99f * n >= v && v >= 1.01f * n;
    return 1.01f * n >= v && v >= 0.99f * n;
}

Typed_value typed_number(const char *typed, const char *accel) {
    Typed_value r;
    std::string text = typed ? typed : "";
    if (text.size() > 29) text.resize(29);
    for (char &c : text) c = (char)toupper((unsigned char)c);
    size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
    text = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
    float low = -FLT_MAX, high = FLT_MAX, third = NA;
    const int fields = accel2minmax(accel, &low, &high, &third, nullptr, nullptr);
    r.low = low;
    r.high = high;
    if (text.empty() || text == "NA" || text == ":NA") {
        // An empty entry stands for the value given for it, taken as it is.
        if (fields >= 3 && third != NA) {
            r.value = third;
            return r;
        }
        text.clear();
    }
    std::string copy = text;
    float v = NA;
    if (copy.empty() || !_pstring2num(&copy[0], &v, 1)) {
        r.message = 293;
        return r;
    }
    if (fields > 0 && (v < low || v > high)) {
        r.message = 292;
        return r;
    }
    r.value = v;
    return r;
}
