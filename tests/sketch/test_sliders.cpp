// The on-sketch sliders' arithmetic: default ranges around a value, the
// range a slider takes from the working and run values, the increment's
// limits, positions, dragging on the increment's grid, keyboard steps and
// the place under a word.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "runtime/globals.h"
#include "sketch/sliders.h"

namespace {

TEST(Sliders, DefaultRangesAroundAValue) {
    const struct {
        double v, time_step, minimum, maximum;
    } cases[] = {
        {10, 1, 2, 50},     {0, 1, -1, 1},       {-3, 1, -15, 0},  {-0.5, 1, -2.5, 1}, {1, 0.25, 0, 5},
        {1, 1, -1, 5},      {0.1, 1, -1, 1},     {-10, 1, -50, -2}, {NA, 1, -1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        Slider_range r = minmax_fromval(c.v, c.time_step);
        EXPECT_DOUBLE_EQ(r.minimum, c.minimum);
        EXPECT_DOUBLE_EQ(r.maximum, c.maximum);
    }
}

Slider_inputs with(float working, float run_value) {
    Slider_inputs in;
    in.working = working;
    in.run_value = run_value;
    in.symbol_min = NA;
    in.symbol_max = NA;
    in.symbol_increment = 0;
    return in;
}

TEST(Sliders, TheRangeComesFromTheModelOrAroundTheValues) {
    // The model's range wins; its increment is kept.
    Slider_inputs given = with(0.125f, 0.04f);
    given.symbol_min = 0;
    given.symbol_max = 0.25f;
    given.symbol_increment = 0.005f;
    Slider_scale s = set_slider_scale(given, true);
    EXPECT_FLOAT_EQ(s.minimum, 0);
    EXPECT_FLOAT_EQ(s.maximum, 0.25f);
    EXPECT_FLOAT_EQ(s.increment, 0.005f);
    EXPECT_EQ(s.position, 40);

    // Without one: around the run's value, widened to take the working
    // value in, then rounded outward.
    Slider_scale around = set_slider_scale(with(300, 10), true);
    EXPECT_LE(around.minimum, 2);
    EXPECT_GE(around.maximum, 300);
    EXPECT_TRUE(around.shown);
    EXPECT_FLOAT_EQ(around.value, 300);

    // No working value: the live run's values decide, or 0 to 100.
    Slider_inputs live = with(NA, NA);
    live.live = {4, 6, NA, 8};
    Slider_scale from_live = set_slider_scale(live, false);
    EXPECT_LE(from_live.minimum, 4);
    EXPECT_GE(from_live.maximum, 30);  // 5 x the middle, 6
    EXPECT_EQ(from_live.position, 0);
    Slider_scale none = set_slider_scale(with(NA, NA), false);
    EXPECT_FLOAT_EQ(none.minimum, 0);
    EXPECT_FLOAT_EQ(none.maximum, 100);

    // A held element takes the holding row's range and its middle.
    Slider_inputs held = with(NA, 5);
    held.held = true;
    held.held_min = 2;
    held.held_max = 4;
    Slider_scale h = set_slider_scale(held, true);
    EXPECT_FLOAT_EQ(h.value, 3);
    EXPECT_EQ(h.position, 40);
}

TEST(Sliders, TheIncrementIsHeldWithinTheRange) {
    const struct {
        float minimum, maximum, increment, expected;
    } cases[] = {
        {0, 2, 3, 2}, {0, 100, 1e-7f, 1e-4f}, {0, 10, 0.5f, 0.5f}, {5, 5, 1, 0},
    };
    for (const auto &c : cases) {
        Slider_inputs in = with(c.minimum, c.minimum);
        in.symbol_min = c.minimum;
        in.symbol_max = c.maximum;
        in.symbol_increment = c.increment;
        Slider_scale s = set_slider_scale(in, true);
        EXPECT_FLOAT_EQ(s.increment, c.expected) << c.minimum << ".." << c.maximum << " by " << c.increment;
        EXPECT_EQ(s.shown, c.maximum > c.minimum);
    }
}

TEST(Sliders, PositionsDraggingAndSteps) {
    EXPECT_EQ(slider_position(11, 0, 10), 80);
    EXPECT_EQ(slider_position(-1, 0, 10), 0);
    EXPECT_EQ(slider_position(5, 0, 10), 40);
    EXPECT_EQ(slider_position(5, 3, 3), 0);
    EXPECT_EQ(slider_box_x(0), 6);
    EXPECT_EQ(slider_box_x(80), 36);

    Slider_scale s{0, 10, 0.5f, 5, 40, true};
    const struct {
        int mouse_x, position;
        float value;
    } drags[] = {{46, 40, 5.0f}, {47, 41, 5.0f}, {48, 42, 5.5f}, {0, 0, 0.0f}, {200, 80, 10.0f}};
    for (const auto &d : drags) {
        Slider_drag got = slider_drag_to(s, d.mouse_x);
        EXPECT_EQ(got.position, d.position) << d.mouse_x;
        EXPECT_FLOAT_EQ(got.value, d.value) << d.mouse_x;
    }
    Slider_scale no_grid{0, 10, 0, 5, 40, true};
    EXPECT_FLOAT_EQ(slider_drag_to(no_grid, 47).value, 5.125f);
    Slider_scale negative{-10, 0, 3, -5, 40, true};
    EXPECT_FLOAT_EQ(slider_drag_to(negative, 46).value, -6.0f);  // -5 / 3 + 0.5 -> 2 steps, away from zero

    EXPECT_FLOAT_EQ(slider_step(s, 1), 5.5f);
    EXPECT_FLOAT_EQ(slider_step(s, 2), 4.5f);
    Slider_scale top{0, 10, 0.5f, 9.8f, 78, true};
    EXPECT_FLOAT_EQ(slider_step(top, 1), 10.0f);
    EXPECT_FLOAT_EQ(slider_step(no_grid, 1), 5.125f);
    Slider_scale bottom{0, 10, 0.5f, 0, 0, true};
    EXPECT_FLOAT_EQ(slider_step(bottom, 2), 0.0f);
}

TEST(Sliders, APressHitsTheBoxAnArrowOrTheTrack) {
    const struct {
        int x, position;
        Slider_part part;
    } cases[] = {
        {0, 40, SLIDER_PART_LESS},   {5, 40, SLIDER_PART_LESS},   // the left arrow head steps down
        {86, 40, SLIDER_PART_MORE},  {91, 40, SLIDER_PART_MORE},  // the right one steps up
        {6, 40, SLIDER_PART_TRACK},  {20, 40, SLIDER_PART_TRACK}, // the track between opens the settings
        {21, 40, SLIDER_PART_BOX},   {70, 40, SLIDER_PART_BOX},   {71, 40, SLIDER_PART_TRACK},
        {6, 0, SLIDER_PART_BOX},     {5, 0, SLIDER_PART_LESS},    // the box at either end leaves the arrows free
        {85, 80, SLIDER_PART_BOX},   {86, 80, SLIDER_PART_MORE},
        {-1, 40, SLIDER_PART_NONE},  {92, 40, SLIDER_PART_NONE},
    };
    for (const auto &c : cases) EXPECT_EQ(slider_part_at(c.x, c.position), c.part) << c.x << " at " << c.position;
}

TEST(Sliders, ASliderSitsUnderItsWord) {
    const struct {
        int cx, cy, hh, zoom, sx, sy;
        bool below;
        int x, y;
    } cases[] = {
        {100, 50, 8, 100, 0, 0, false, 54, 58},
        {100, 50, 8, 200, 10, 20, false, 144, 96},
        {100, 50, 8, 100, 0, 0, true, 54, 46},
    };
    for (const auto &c : cases) {
        Slider_place p = slider_place(c.cx, c.cy, c.hh, c.zoom, c.sx, c.sy, c.below);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}


TEST(Sliders, SettingsEntriesAreCheckedBeforeTheSliderTakesThem) {
    const struct {
        const char *value, *minimum, *maximum, *increment;
        int fault;
        float taken_increment;
    } cases[] = {
        {"5", "0", "10", "0.5", 0, 0.5f},
        {" 5 ", "0", "10", "", 0, 0},                       // empty increment: none
        {"-3", "-5", "-1", "1e-9", 0, 4e-6f},               // raised to a millionth of the range
        {"20", "0", "10", "10", 0, 10},                     // the value may stand outside the range
        {"5", "10", "10", "", MSG_SLIDER_BAD_RANGE, 0},     // minimum not below the maximum
        {"5", "11", "10", "", MSG_SLIDER_BAD_RANGE, 0},
        {"5", "0", "ten", "", MSG_SLIDER_BAD_RANGE, 0},     // not a number
        {"", "0", "10", "", MSG_SLIDER_BAD_RANGE, 0},
        {"5", "0", "10", "1x", MSG_SLIDER_BAD_RANGE, 0},
        {"5", "0", "nan", "", MSG_SLIDER_BAD_RANGE, 0},
        {"5", "0", "10", "-0.5", MSG_SLIDER_NEGATIVE_STEP, 0},
        {"5", "0", "10", "10.5", MSG_SLIDER_WIDE_STEP, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.minimum) + ".." + c.maximum + " by " + c.increment);
        Slider_settings out{-7, -7, -7, -7};
        EXPECT_EQ(check_slider_settings({c.value, c.minimum, c.maximum, c.increment}, &out), c.fault);
        if (c.fault) {
            EXPECT_EQ(out.minimum, -7) << "a refused entry leaves the settings alone";
            continue;
        }
        EXPECT_FLOAT_EQ(out.value, strtof(c.value, nullptr));
        EXPECT_FLOAT_EQ(out.minimum, strtof(c.minimum, nullptr));
        EXPECT_FLOAT_EQ(out.maximum, strtof(c.maximum, nullptr));
        EXPECT_FLOAT_EQ(out.increment, c.taken_increment);
    }
}

}  // namespace
