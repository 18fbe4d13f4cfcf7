// Axis scales and plot mapping: ranges rounded outward to good values (1,
// 2, 4, 6 and 8 times a power of ten), time-axis ranges rounded to decimal
// steps, and series mapped into plot positions 0..10000 across the plot
// rectangle (y pointing down), clipped at its edges.
#pragma once

#include <stdint.h>

// Edge positions of clipped points: -1 left and top, 10001 right and bottom.
constexpr int16_t PLOT_EDGE_LOW = -1;
constexpr int16_t PLOT_EDGE_HIGH = 10001;
// A missing value between two pieces of a line (the line is broken there).
constexpr int16_t PLOT_MISSING = -32768;

// A good value next to value: below it (down) or at or above it.
double goodvl(int down, double value, double span);
// Rounds a value range outward to good values.
void _determine_scale(double min, double max, double *lo, double *hi);
// Rounds a time-axis range to decimal steps.
void _determine_x_scale(double min, double max, double *lo, double *hi);
// Maps n points into plot positions; mode 1 or above keeps the points
// inside, below 1 draws lines clipped at the rectangle (a missing value NA
// breaks the line with a PLOT_MISSING pair). cap > 0 limits the points
// written. Returns the number written.
int _get_inside_lines(const float *xs, const float *ys, int n, double xmin, double xmax, double ymin, double ymax,
                      int16_t *out_x, int16_t *out_y, int mode, int cap);

// Sensitivity lines: of the n times, those inside [xmin, xmax] (K of them,
// the result) are mapped into out_x. out_y holds lines of K values each:
// line 0 the base values, line 1 the mean of the runs (with_mean), then
// per percentile (in tenths of a percent, clamped to 0..1000 and written
// back) the lower and upper band lines, or without percentiles one line per
// run. y positions are clamped to -32760..32760; PLOT_MISSING marks NA.
// out_y needs room for (2 + max(2 x percentile_count, run_count)) x K.
int _get_sens_lines_percentiles(const float *times, const float *base, int n, const float *const *runs,
                                int run_count, double xmin, double xmax, double ymin, double ymax, int16_t *out_x,
                                int16_t *out_y, int *percentiles, int percentile_count, int with_mean);
