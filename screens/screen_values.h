// The value texts of screen objects: the bracketed bounds and choices of
// an object's accelerator text, and what a typed entry stands for.
#pragma once

#include <string>

// Reads "[low|high|third|fourth|fifth]" from text (after leading percent
// signs and L or l characters; an L or l followed by a bar skips to the next
// opening bracket). Missing numbers are NA, a missing low bound the lowest
// float and a missing high bound the highest. The number of fields read,
// 0 when there is no bracketed list. Any output may be null.
int accel2minmax(const char *text, float *low, float *high, float *third, float *fourth, float *fifth);

// True when v lies within 1 per cent of n (the factors swapped for a
// negative v), as radio buttons and switches compare their values.
bool near_value(float v, float n);

// An entry typed into an edit box for a number, checked against the
// object's accelerator text: message is 0 and value the number when it is
// good; 293 when the text is no number, 292 when it lies outside the
// bounds (low and high give them then).
struct Typed_value {
    int message = 0;
    float value = 0, low = 0, high = 0;
};
Typed_value typed_number(const char *typed, const char *accel);
