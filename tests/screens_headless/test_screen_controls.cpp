// The logic of screen controls with no window: bounds of accelerator
// texts, typed entries read back, linked sliders keeping their total, the
// gauge's needle and the colour circle's rules and cells.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include <vector>

#include "runtime/globals.h"
#include "screens/gauge.h"
#include "screens/screen_values.h"
#include "sketch/slider_group.h"

namespace {

TEST(Screen_values, AcceleratorBounds) {
    struct Case {
        const char *text;
        int fields;
        float low, high, third;
    };
    const Case cases[] = {
        {"[0|10]", 2, 0, 10, NA},
        {"%[1|5|3]", 3, 1, 5, 3},
        {"[|7]", 2, -FLT_MAX, 7, NA},
        {"L|low|high|[2|4]", 2, 2, 4, NA},
        {"none", 0, 0, 0, 0},
        {"[1|2", 0, 0, 0, 0},
        {"[1.5M|2B|x|4|5|6]", 5, 1.5e6f, 2e9f, NA},
    };
    for (const Case &c : cases) {
        float low = 0, high = 0, third = 0;
        EXPECT_EQ(accel2minmax(c.text, &low, &high, &third, nullptr, nullptr), c.fields) << c.text;
        if (!c.fields) continue;
        EXPECT_FLOAT_EQ(low, c.low) << c.text;
        EXPECT_FLOAT_EQ(high, c.high) << c.text;
        EXPECT_FLOAT_EQ(third, c.third) << c.text;
    }
}

TEST(Screen_values, TypedEntriesAreReadBackOrRefused) {
    struct Case {
        const char *typed, *accel;
        int message;
        float value;
    };
    const Case cases[] = {
        {"7.5", "[0|10]", 0, 7.5f},
        {" 2M ", "", 0, 2e6f},
        {"12", "[0|10]", 292, 0},
        {"-1", "[0|10]", 292, 0},
        {"NA", "[0|10|3]", 0, 3},
        {"", "[0|10|3]", 0, 3},
        {":na", "[0|10]", 293, 0},
        {"abc", "", 293, 0},
        {"10", "[0|10]", 0, 10},
    };
    for (const Case &c : cases) {
        Typed_value v = typed_number(c.typed, c.accel);
        EXPECT_EQ(v.message, c.message) << c.typed << " " << c.accel;
        if (!c.message) {
            EXPECT_FLOAT_EQ(v.value, c.value) << c.typed;
        }
    }
    EXPECT_TRUE(near_value(1.005f, 1));
    EXPECT_FALSE(near_value(1.02f, 1));
    EXPECT_TRUE(near_value(-2.01f, -2));
    EXPECT_FALSE(near_value(0.5f, 0));
}

TEST(Slider_group, MembersKeepTheTotal) {
    struct Case {
        const char *what;
        std::vector<Group_member> members;
        int moved;
        double to, total;
        std::vector<int> order;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"both take an equal share", {{3, 0, 10}, {3, 0, 10}, {4, 0, 10}}, 0, 5, 10, {1, 2}, {5, 2, 3}},
        {"first tier before the second", {{3, 0, 10}, {3, 0, 10}, {4, 0, 10}}, 0, 5, 10, {2, -1, 1}, {5, 3, 2}},
        {"a member at its minimum passes on the rest", {{3, 0, 10}, {1, 0, 10}, {6, 0, 10}}, 0, 7, 10, {1, 2},
         {7, 0, 3}},
        {"a tier too small goes to its ends", {{3, 0, 10}, {3, 2, 10}, {4, 0, 10}}, 0, 5, 10, {1, -1, 2},
         {5, 2, 3}},
        {"the moved slider absorbs what is left", {{3, 0, 10}, {3, 2, 10}, {4, 3, 10}}, 0, 8, 10, {1, 2},
         {5, 2, 3}},
        {"moving down raises the others", {{6, 0, 10}, {2, 0, 3}, {2, 0, 10}}, 0, 2, 10, {1, 2}, {2, 3, 5}},
    };
    for (const Case &c : cases) {
        std::vector<Group_member> m = c.members;
        double got = group_take_value(m, c.moved, c.to, c.total, c.order);
        double sum = 0;
        for (size_t i = 0; i < m.size(); i++) {
            EXPECT_NEAR(m[i].value, c.expected[i], 1e-9) << c.what << " member " << i;
            sum += m[i].value;
        }
        EXPECT_NEAR(got, c.expected[(size_t)c.moved], 1e-9) << c.what;
        EXPECT_NEAR(sum, c.total, 1e-9) << c.what;
    }
}

TEST(Gauge, NeedleGeometry) {
    Gauge_needle n{};
    // No height (or width): nothing to draw, and no division by zero.
    EXPECT_FALSE(gauge_needle(100, 0, true, 0, 10, 5, &n));
    EXPECT_FALSE(gauge_needle(0, 50, false, 0, 10, 5, &n));
    // A square full dial: a0 = atan(1); the needle starts a0 from straight
    // down and turns clockwise through the left and the top.
    ASSERT_TRUE(gauge_needle(100, 100, true, 0, 10, -1, &n));
    EXPECT_EQ(n.hub_x, 50);
    EXPECT_EQ(n.hub_y, 50);
    EXPECT_EQ(n.end_x, (int)(100 * (1 - sin(M_PI / 4)) / 2));
    EXPECT_EQ(n.end_y, (int)(100 * (cos(M_PI / 4) + 1) / 2));
    ASSERT_TRUE(gauge_needle(100, 100, true, 0, 10, 5, &n));
    EXPECT_NEAR(n.end_x, 50, 1);  // half way: straight up
    EXPECT_NEAR(n.end_y, 0, 1);
    // A half dial three times as wide as high: a0 = atan(3); at the middle
    // value straight up from the hub, with length H - 4.
    ASSERT_TRUE(gauge_needle(120, 40, false, 0, 10, 5, &n));
    EXPECT_EQ(n.hub_x, 60);
    EXPECT_EQ(n.hub_y, 37);
    EXPECT_EQ(n.end_x, 60);
    EXPECT_EQ(n.end_y, 37 - 36);
    ASSERT_TRUE(gauge_needle(120, 40, false, 0, 10, 10, &n));
    EXPECT_EQ(n.end_x, (int)(60 + 36 * sin(atan(3.0))));
    // A narrow half dial: the needle is half the width long.
    ASSERT_TRUE(gauge_needle(40, 100, false, 0, 10, 5, &n));
    EXPECT_EQ(n.end_y, 97 - 20);
}

TEST(Colour_circle, RulesAndCells) {
    const char *rules = "1=255-0-0?2=0-255-0?junk?-3=0-0-255";
    EXPECT_EQ(colour_by_rules(rules, 1.004f), 0x0000FF);
    EXPECT_EQ(colour_by_rules(rules, 2), 0x00FF00);
    EXPECT_EQ(colour_by_rules(rules, -3.01f), 0xFF0000);
    EXPECT_EQ(colour_by_rules(rules, 1.5f), -1);
    Colour_cells c;
    c.first_count = 2;
    c.second_count = 3;
    RECT r = colour_grid_cell(c, 90, 40, 1, 2);
    EXPECT_EQ(r.left, 60);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 91);
    EXPECT_EQ(r.bottom, 41);
}

}  // namespace
