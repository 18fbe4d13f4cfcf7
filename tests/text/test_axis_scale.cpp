// Axis scales and plot mapping: good values, range rounding and clipping.
#include <gtest/gtest.h>

#include <math.h>

#include "runtime/globals.h"
#include "tools/text/axis_scale.h"

namespace {

TEST(Axis_scale, RangesRoundOutwardToGoodValues) {
    struct Case { double min, max, lo, hi; } cases[] = {
        {0, 7.3, 0, 8},       {3, 5, 2, 6},        {2, 3, 1, 4},          {5, 5, 4, 6},
        {0, 0, 0, 0.2},       {-2, 10, -2, 10},    {-4, 10, -10, 10},     {-8, -5, -8, -4},
        {1234.5, 1237.5, 1230, 1240}, {0, 1e-7, 0, 1e-7}, {2e30, 3e30, 1e30, 4e30}, {-1, 0, -1, 0},
        {-5e38, 1, -3.4028234663852886e38, 3.4028234663852886e38},
    };
    for (const Case &c : cases) {
        double lo = -1, hi = -1;
        _determine_scale(c.min, c.max, &lo, &hi);
        EXPECT_NEAR(lo, c.lo, fabs(c.lo) * 1e-12) << c.min << ".." << c.max;
        EXPECT_NEAR(hi, c.hi, fabs(c.hi) * 1e-12) << c.min << ".." << c.max;
    }
    EXPECT_EQ(goodvl(1, 8, 0), 6);
    EXPECT_EQ(goodvl(0, 8, 0), 8);
}

TEST(Axis_scale, TimeAxisRoundsToDecimalSteps) {
    struct Case { double min, max, lo, hi; } cases[] = {
        {0, 100, 0, 100}, {1.234, 1.987, 1.2, 2.0}, {0.5, 0.7, 0.5, 0.7}, {-3.2, -1.1, -3.2, -1.1}, {-3.25, -1.1, -3.3, -1.1}, {7, 7, 6, 8},
    };
    for (const Case &c : cases) {
        double lo, hi;
        _determine_x_scale(c.min, c.max, &lo, &hi);
        EXPECT_NEAR(lo, c.lo, 1e-12) << c.min << ".." << c.max;
        EXPECT_NEAR(hi, c.hi, 1e-12) << c.min << ".." << c.max;
    }
}

TEST(Axis_scale, LinesAreClippedAtTheEdgesAndBrokenAtMissingValues) {
    int16_t x[16], y[16];
    // Up through the top edge and back down: an exit and an entry at y = -1.
    float xs[] = {0, 1, 2, 3, 4};
    float ys[] = {5, 9, 15, 9, 5};
    int n = _get_inside_lines(xs, ys, 5, 0, 4, 0, 10, x, y, 0, 0);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(y[0], 5000);
    EXPECT_EQ(y[2], PLOT_EDGE_LOW);
    EXPECT_EQ(x[2], 2916);  // the segment 9 -> 15 leaves the top at x 1 + 1/6
    EXPECT_EQ(y[3], PLOT_EDGE_LOW);
    EXPECT_EQ(y[5], 5000);
    EXPECT_EQ(x[5], 10000);
    // A missing value breaks the line; it is never an end of a scale.
    float ys2[] = {1, NA, 3, 4, NA};
    n = _get_inside_lines(xs, ys2, 5, 0, 4, 0, 10, x, y, 0, 0);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(x[1], PLOT_MISSING);
    EXPECT_EQ(x[2], 5000);
    // Points: only those inside, up to the cap.
    EXPECT_EQ(_get_inside_lines(xs, ys, 5, 0, 4, 0, 10, x, y, 1, 0), 4);
    EXPECT_EQ(_get_inside_lines(xs, ys, 5, 0, 4, 0, 10, x, y, 1, 2), 2);
    // Both ends outside, crossing: entry and exit.
    float cx[] = {-1, 5}, cy[] = {5, 5};
    n = _get_inside_lines(cx, cy, 2, 0, 4, 0, 10, x, y, 0, 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(x[0], PLOT_EDGE_LOW);
    EXPECT_EQ(x[1], PLOT_EDGE_HIGH);
    // An empty range maps nothing rather than dividing by zero.
    EXPECT_EQ(_get_inside_lines(xs, ys, 5, 1, 1, 0, 10, x, y, 0, 0), 0);
}

}  // namespace

namespace {

TEST(Axis_scale, SensitivityLinesAndBands) {
    // Times 0..4, the plot showing 1..3; values 0..100 upward.
    float times[] = {0, 1, 2, 3, 4};
    float base[] = {50, 50, 50, 50, 50};
    float r0[] = {0, 10, NA, 30, 0}, r1[] = {0, 20, NA, 90, 0}, r2[] = {0, 60, NA, -99999, 0};
    const float *runs[] = {r0, r1, r2};
    int16_t x[8], y[8 * 8];
    int percentiles[] = {1200, 500};
    int K = _get_sens_lines_percentiles(times, base, 5, runs, 3, 1, 3, 0, 100, x, y, percentiles, 2, 1);
    ASSERT_EQ(K, 3);
    EXPECT_EQ(percentiles[0], 1000);  // clamped and written back
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(x[2], 10000);
    EXPECT_EQ(y[0], 5000);                // base
    EXPECT_EQ(y[K + 0], 7000);            // mean of 10, 20, 60 = 30
    EXPECT_EQ(y[K + 1], PLOT_MISSING);    // every run NA at time 2
    // 100 %: h = 0, the band runs from the smallest to the largest value.
    EXPECT_EQ(y[2 * K + 0], 9000);
    EXPECT_EQ(y[3 * K + 0], 4000);
    EXPECT_EQ(y[2 * K + 1], PLOT_MISSING);
    EXPECT_EQ(y[2 * K + 2], 32760);       // -99999 clamped
    // 50 %: h = 250, positions 0 and 1 of three values.
    EXPECT_EQ(y[4 * K + 0], 9000);
    EXPECT_EQ(y[5 * K + 0], 8000);
    // Without percentiles: one line per run.
    K = _get_sens_lines_percentiles(times, base, 5, runs, 3, 1, 3, 0, 100, x, y, nullptr, 0, 0);
    EXPECT_EQ(y[2 * K + 0], 9000);
    EXPECT_EQ(y[4 * K + 0], 4000);
    EXPECT_EQ(y[3 * K + 1], PLOT_MISSING);
    EXPECT_EQ(_get_sens_lines_percentiles(times, base, 5, runs, 3, 5, 5, 0, 100, x, y, nullptr, 0, 0), 0);
}

}  // namespace
