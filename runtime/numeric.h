// Numeric routines shared by the output tools and the run-data files: the
// autocorrelation and amplitude spectrum of a series, and the search of a
// variable's entry by its offset. Arrays are returned in scratch memory.
#pragma once

#include <stdint.h>

// Autocorrelation coefficients of x[0..*count) for lags 0 .. span / step
// (rounded), at most *count of them; *count becomes the number returned.
// r[0] is 1. A flat series (variance 0) gives coefficients beyond the first
// that are not finite (NaN); callers decide what to show. Never raises a
// floating-point exception.
float *_autocorr(const float *x, int *count, float span, float step);

// Amplitude spectrum of x[0..*count) by a radix-2 FFT: the series is
// zero-padded to N, the smallest power of two at least *count and at least
// 2; *count becomes N and the N amplitudes are returned. With remove_mean
// the series' mean is first subtracted from x itself. Never raises a
// floating-point exception (infinite input gives non-finite amplitudes).
float *_four1(float *x, int *count, int remove_mean);

// Index of the pair of pairs[0..n) (two words each, sorted by their second
// word) whose second word is key; -1 when there is none.
int find_posoff_index(const uint32_t *pairs, int n, uint32_t key);
