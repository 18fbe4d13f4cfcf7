// The logic of screen controls with no window: bounds of accelerator
// texts, typed entries read back, linked sliders keeping their total, the
// gauge's needle and the colour circle's rules and cells.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include <vector>

#include "runtime/globals.h"
#include "screens/gauge.h"
#include "screens/screen_layout.h"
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

TEST(Slider_options, FormatLabelsAndFont) {
    struct Case {
        const char *accel;
        bool plain, labels;
        const char *low, *high, *font;
    };
    const Case cases[] = {
        {"[0|10|1]", false, false, "", "", ""},
        {"%[0|10]", true, false, "", "", ""},
        {"L|none|all|Helvetica|12[0|1]", false, true, "none", "all", "Helvetica|12[0|1]"},
        {"%L|low|high", true, true, "low", "high", ""},
        {"L[0|10]|Times|9", false, false, "", "", "Times|9"},  // L alone: a font after the bar
        {"[0|10]|Times", false, false, "", "", ""},  // a bar without L ends the options
        {"L|only low", false, true, "only low", "", ""},
    };
    for (const Case &c : cases) {
        Slider_options o = slider_options(c.accel);
        EXPECT_EQ(o.plain_number, c.plain) << c.accel;
        EXPECT_EQ(o.labels, c.labels) << c.accel;
        EXPECT_EQ(o.low, c.low) << c.accel;
        EXPECT_EQ(o.high, c.high) << c.accel;
        EXPECT_EQ(o.font, c.font) << c.accel;
    }
}

TEST(Slider_tie, SearchOrdersAndErrors) {
    Slider_tie t = parse_slider_tie("3=10,1|2>3,2|1|3,3|1");
    ASSERT_EQ(t.message, 0);
    EXPECT_EQ(t.count, 3);
    EXPECT_FLOAT_EQ(t.total, 10);
    ASSERT_EQ(t.orders.size(), 3u);
    EXPECT_EQ(t.orders[0], (std::vector<int>{1, -2, 2}));
    EXPECT_EQ(t.orders[1], (std::vector<int>{0, 2}));
    EXPECT_EQ(t.orders[2], (std::vector<int>{0}));
    struct Case {
        const char *text;
        int message, number;
    };
    const Case bad[] = {
        {"2=5", -1, 0},          // no search order
        {"x=5,1|2", -1, 0},      // the first part does not read
        {"0=5,1", -1, 0},        // no sliders
        {"2=5,3|1,2|1", 276, 3},
        {"2=5,1|2,1|2", 277, 1},
        {"2=5,1|4,2|1", 278, 4},
        {"3=5,1|2,2|1", 279, 3},
    };
    for (const Case &c : bad) {
        Slider_tie b = parse_slider_tie(c.text);
        EXPECT_EQ(b.message, c.message) << c.text;
        EXPECT_EQ(b.number, c.number) << c.text;
    }
}

TEST(Screen_dates, TypedDatesAndTheirValues) {
    // Month first for DATEVAR, day first for EDATEVAR; the calendar's leap
    // years count, and dates that do not exist are no dates.
    EXPECT_EQ(date2day("1/11/2000", false) - date2day("1/1/2000", false), 10);
    EXPECT_EQ(date2day("11.1.2000", true), date2day("1/11/2000", false));
    EXPECT_EQ(date2day("3/1/2000", false) - date2day("2/28/2000", false), 2);  // 29 February
    EXPECT_EQ(date2day("3/1/1999", false) - date2day("2/28/1999", false), 1);
    EXPECT_EQ(date2day("1/1/99", false), date2day("1/1/1999", false));
    for (const char *bad : {"2/30/99", "13/1/2000", "0/5/2000", "1/32/2000", "1/1/-5", "1/1", "", "x/y/z"})
        EXPECT_EQ(date2day(bad, false), -1) << bad;

    struct Case {
        const char *typed, *form;
        bool day_first;
        int message;
        double value;
    };
    const Case cases[] = {
        {"1/11/2000", "D1/1/2000", false, 0, 10},
        {"15/01/2000", "W1/1/2000", true, 0, 2},
        {"1/1/2001", "Y1/1/2000", false, 0, 366.0 / 365},
        {"01/01/0", "", false, 0, 0},
        {"2/1/2000", "[0|40]D1/1/2000", false, 0, 31},
        {"1/1/2000", "[5|20]D1/1/2000", false, 290, 0},
        {"31/2/2000", "D1/1/2000", true, 291, 0},
    };
    for (const Case &c : cases) {
        Typed_date t = typed_date(c.typed, c.form, c.day_first);
        EXPECT_EQ(t.message, c.message) << c.typed << " " << c.form;
        if (!c.message) {
            EXPECT_NEAR(t.value, c.value, 1e-9) << c.typed << " " << c.form;
        }
    }
    EXPECT_EQ(typed_date("1/1/2000", "[5|20]D1/1/2000", false).low_text, "01/06/2000");

    // Written back: the date a value stands for, read again as that value.
    EXPECT_EQ(time2date("", false, 0), "01/01/0");
    EXPECT_EQ(time2date("", false, 99.5).substr(6), "99");
    EXPECT_EQ(time2date("D1/1/2000", false, 10), "01/11/2000");
    EXPECT_EQ(time2date("D1/1/2000", true, 10), "11/01/2000");
    EXPECT_EQ(time2date("D1/1/2000", false, 59), "02/29/2000");
    for (double v : {0.0, 17.0, 400.0, 3000.0}) {
        const std::string text = time2date("D3/15/1999", true, v);
        EXPECT_NEAR(typed_date(text.c_str(), "D3/15/1999", true).value, v, 1e-9) << text;
    }
}

TEST(Screen_table, PointsShownAndReadBack) {
    const std::vector<float> x{0, 0.5f, 1}, y{1, 0.25f, -2};
    std::vector<float> rx, ry;
    std::string bad;
    ASSERT_TRUE(read_table_points(table_points_text(x, y), &rx, &ry, &bad));
    EXPECT_EQ(rx, x);
    EXPECT_EQ(ry, y);
    ASSERT_TRUE(read_table_points("1, 2\n\n 3;4 \r\n5\t6", &rx, &ry, &bad));
    EXPECT_EQ(rx, (std::vector<float>{1, 3, 5}));
    EXPECT_EQ(ry, (std::vector<float>{2, 4, 6}));
    for (const char *text : {"1 2\n3\n", "1 2 3\n", "a b", "\n \n"}) {
        EXPECT_FALSE(read_table_points(text, &rx, &ry, &bad)) << text;
    }
    read_table_points("1 2\nx 4\n", &rx, &ry, &bad);
    EXPECT_EQ(bad, "x 4");
}

// The small graph's options from a value text: the axis letter before
// the bounds, labels and format; R draws the table in place.
TEST(Screen_values, SmallGraphOptionsFromTheValueText) {
    const float F = FLT_MAX;
    const struct Case {
        const char *text;
        float x_min, x_max, y_min, y_max;  // F: that bound free
        int x_labels, y_labels, x_plain, y_plain, in_place;
    } cases[] = {
        {"R", F, F, F, F, 0, 0, 0, 0, 1},
        {"yL[0|1]", F, F, 0, 1, 0, 1, 0, 0, 0},
        {"xL%[|10]yL[-5|]", F, 10, -5, F, 1, 1, 1, 0, 0},
        {"[2|3]y%", 2, 3, F, F, 0, 0, 0, 1, 0},
        // An r inside the brackets is part of the bounds, not the flag.
        {"y[r|1]", F, F, F, 1, 0, 0, 0, 0, 0},
        {"Xl[1|2]Yr", 1, 2, F, F, 1, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        LilGraph g{};
        ASSERT_EQ(accel2lilgraph(c.text, &g), 1);
        const float bounds[] = {g.x_min, g.x_max, g.y_min, g.y_max};
        const uint8_t fixed[] = {g.fixed_x_min, g.fixed_x_max, g.fixed_y_min, g.fixed_y_max};
        const float want[] = {c.x_min, c.x_max, c.y_min, c.y_max};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(fixed[k], want[k] == F ? 0 : 1) << k;
            if (want[k] != F) { EXPECT_FLOAT_EQ(bounds[k], want[k]) << k; }
        }
        EXPECT_EQ(g.x_labels, c.x_labels);
        EXPECT_EQ(g.y_labels, c.y_labels);
        EXPECT_EQ(g.x_plain_format, c.x_plain);
        EXPECT_EQ(g.y_plain_format, c.y_plain);
        EXPECT_EQ(g.in_place, c.in_place);
    }
    LilGraph untouched{};
    untouched.y_labels = 1;
    EXPECT_EQ(accel2lilgraph("", &untouched), 0);
    EXPECT_EQ(accel2lilgraph(nullptr, &untouched), 0);
    EXPECT_EQ(untouched.y_labels, 1);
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
    // No value, or one that is not a number: the dial has no needle.
    EXPECT_FALSE(gauge_needle(100, 100, true, 0, 10, NA, &n));
    EXPECT_FALSE(gauge_needle(100, 100, true, 0, 10, NAN, &n));
}

// A GAUGE object's dial: its id (negative for a half dial), its range from
// the value text, and its box with the missing side taken from the other.
TEST(Gauge, ObjectsGiveIdRangeAndBox) {
    const struct {
        uint32_t index;
        uint8_t key;
        const char *value;
        int32_t id;
        float minimum, maximum;
    } cases[] = {
        {40, 0, "[0|12000]", 40, 0, 12000}, {40, 'H', "[-5|5]", -40, -5, 5}, {41, 'h', "", -41, 0, 100},
        {42, 'F', "[20]", 42, 20, 100},     {43, 0, "[|50]", 43, 0, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        const Gauge_record g = gauge_for_object(c.index, c.key, c.value);
        EXPECT_EQ(g.id, c.id);
        EXPECT_FLOAT_EQ(g.minimum, c.minimum);
        EXPECT_FLOAT_EQ(g.maximum, c.maximum);
        EXPECT_TRUE(value_is_na(g.value));
    }
    CustomScreen screen{};
    screen.pixel_pos = 1;
    const struct {
        int width, height, box_w, box_h;
    } boxes[] = {{80, 60, 80, 60}, {80, 0, 80, 80}, {0, 50, 50, 50}, {0, 0, 100, 100}};
    for (const auto &b : boxes) {
        ScreenObject o{};
        o.type = SO_GAUGE;
        o.x = 10, o.y = 20, o.width = b.width, o.height = b.height;
        const Screen_box box = gauge_box(screen, o, 800, 600);
        EXPECT_EQ(box.x, 10);
        EXPECT_EQ(box.width, b.box_w) << b.width << "x" << b.height;
        EXPECT_EQ(box.height, b.box_h) << b.width << "x" << b.height;
    }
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
