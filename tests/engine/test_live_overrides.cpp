// The time paths override rows give their elements, phase by phase, and
// rows whose period or span is zero give a value, not a division by zero.
#include <gtest/gtest.h>

#include <math.h>

#include "engine/live_overrides.h"

namespace {

// Runs a table of override rows through override_row_value, each at one phase and one set of
// times, and compares the result with a value worked out by hand. The helper below builds those
// times from a time and half a step, in the order now, half a step later, half a step earlier,
// with the last field zero: at(4.5f, 0.5f) holds 4.5, 5 and 4.
Override_times at(float t, float half_step) { return Override_times{t, t + half_step, t - half_step, 0}; }

TEST(Override_rows, EachKindGivesItsPath) {
    const struct {
        const char *what;
        // The third and fourth numbers change meaning with the kind: start and length for a pulse
        // (2 and 3, so over by 6), period and width for a pulse train, start and end for a ramp (5
        // to 15, so time 10 gives half of 10).
        Override_entry row;
        // Phase 1 gives starting values: decay stays at 100 even at time 3, and a held row gives 8
        // instead of 42.
        int phase;
        Override_times times;
        float expected;
    } cases[] = {
        {"decay after its start", {100, 0, 0, 10, 1, OVERRIDE_DECAY}, 0, at(0.5f, 0.5f), 100 * expf(-0.1f)},
        {"decay before its start", {100, 0, 5, 10, 1, OVERRIDE_DECAY}, 0, at(1, 0.5f), 100},
        {"decay at the start of a run", {100, 0, 0, 10, 1, OVERRIDE_DECAY}, 1, at(3, 0.5f), 100},
        {"growth", {100, 0, 0, 10, 1, OVERRIDE_GROWTH}, 0, at(2, 0.5f), 100 * expf(0.2f)},
        {"pulse inside", {1, 7, 2, 3, 1, OVERRIDE_PULSE}, 0, at(4, 0.5f), 7},
        {"pulse after", {1, 7, 2, 3, 1, OVERRIDE_PULSE}, 0, at(6, 0.5f), 1},
        {"pulse train, first period", {1, 7, 4, 1, 1, OVERRIDE_PULSE_TRAIN}, 0, at(1, 0.5f), 1},
        {"pulse train, second period's pulse", {1, 7, 4, 1, 1, OVERRIDE_PULSE_TRAIN}, 0, at(4.5f, 0.5f), 7},
        {"pulse train, second period after its pulse", {1, 7, 4, 1, 1, OVERRIDE_PULSE_TRAIN}, 0, at(6, 0.5f), 1},
        {"ramp halfway", {0, 10, 5, 15, 1, OVERRIDE_RAMP}, 0, at(10, 0.5f), 5},
        {"ramp before", {0, 10, 5, 15, 1, OVERRIDE_RAMP}, 0, at(2, 0.5f), 0},
        {"ramp after", {0, 10, 5, 15, 1, OVERRIDE_RAMP}, 0, at(20, 0.5f), 10},
        {"sine before its start", {0, 10, 5, 4, 1, OVERRIDE_SINE}, 0, at(1, 0.5f), 5},
        {"sine a quarter period in", {0, 10, 0, 4, 1, OVERRIDE_SINE}, 0, at(1, 0.5f), 10},
        {"square wave, first half", {2, 9, 0, 4, 1, OVERRIDE_SQUARE}, 0, at(1, 0.5f), 9},
        {"square wave, second half", {2, 9, 0, 4, 1, OVERRIDE_SQUARE}, 0, at(3, 0.5f), 2},
        {"square wave before its start", {2, 9, 5, 4, 1, OVERRIDE_SQUARE}, 0, at(1, 0.5f), 5.5f},
        {"step before", {1, 3, 5, 0, 1, OVERRIDE_STEP}, 0, at(4, 0.5f), 1},
        {"step from its time on", {1, 3, 5, 0, 1, OVERRIDE_STEP}, 0, at(5, 0.5f), 3},
        {"held after a step: the held value", {0, 0, 0, 0, 1, OVERRIDE_HELD}, 0, at(5, 0.5f), 42},
        {"held at the start: the slider's value", {0, 0, 0, 0, 1, OVERRIDE_HELD}, 1, at(0, 1), 8},
        {"an unknown kind keeps the value", {0, 0, 0, 0, 1, 999}, 0, at(5, 0.5f), 17},
        // Zero periods and spans.
        {"pulse train without a period", {1, 7, 0, 1, 1, OVERRIDE_PULSE_TRAIN}, 0, at(4.5f, 0.5f), 1},
        {"ramp of no span, at its time", {0, 10, 5, 5, 1, OVERRIDE_RAMP}, 0, at(5, 0.5f), 10},
        {"sine without a period", {0, 10, 0, 0, 1, OVERRIDE_SINE}, 0, at(1, 0.5f), 5},
        {"square wave without a period", {2, 9, 0, 0, 1, OVERRIDE_SQUARE}, 0, at(1, 0.5f), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // 17, 42 and 8 are each expected by one row alone, so a result taken from the wrong
        // argument shows up.
        const float v = override_row_value(c.row, c.phase, c.times, 17, 42, 8);
        EXPECT_TRUE(isfinite(v));
        // The tolerance grows with the expected value but stays at 1e-4 when that is 0.
        EXPECT_NEAR(v, c.expected, 1e-4f * (1 + fabsf(c.expected)));
    }
}

}  // namespace
