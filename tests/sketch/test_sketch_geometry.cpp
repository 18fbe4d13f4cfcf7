// Sketch geometry against coordinates worked out by hand: each arrow form
// between words of each outline class, the arrowhead, bounds, hit tests,
// and the zoom, fit and view-stepping arithmetic.
#include <gtest/gtest.h>

#include "sketch/sketch_geometry.h"
#include "tests/support/sketch_items.h"

namespace {

Sketch_item word(int16_t x, int16_t y, int16_t hw, int16_t hh, uint8_t shape = 0, uint8_t type = SKO_VARIABLE) {
    return sketch_word(x, y, hw, hh, shape, type);
}

struct Arrow_case {
    const char *what;
    Sketch_item from, to;
    uint8_t form;
    std::vector<Sketch_point> points;
    float start_x, start_y, end_x, end_y, tip_x, tip_y;
    bool arc;
};

TEST(Sketch_geometry, ArrowCases) {
    const Arrow_case cases[] = {
        // d = (100, 0): the start 20 out of A, the tip 20 short of B, the
        // head's base 10 (the head length) before it.
        {"straight between boxes", word(0, 0, 20, 10), word(100, 0, 20, 10), 0, {{0, 0}}, 20, 0, 70, 0, 80, 0, false},
        // d = (100, 100): the box's height limits, t1 = 10/100; the line
        // from (10,10) to (90,90) loses 10 / |(80,80)| of its direction.
        {"straight on a diagonal", word(0, 0, 20, 10), word(100, 100, 20, 10), 0, {{0, 0}}, 10, 10, 82.929f, 82.929f,
         90, 90, false},
        {"straight between circles", word(0, 0, 20, 20, 2), word(100, 0, 20, 20, 6), 0, {{0, 0}}, 20, 0, 70, 0, 80, 0,
         false},
        // Into a level box below: t2 = 1 - 25/100.
        {"into a level box", word(0, 0, 20, 10), word(0, 100, 40, 25, SK_SHAPE_LEVEL_BOX), 0, {{0, 0}}, 0, 10, 0, 65, 0,
         75, false},
        {"into a valve", word(0, 0, 20, 10), word(100, 0, 6, 8, 1, SKO_VALVE), 0, {{0, 0}}, 20, 0, 84, 0, 94, 0, false},
        {"without a head", word(0, 0, 20, 10), word(100, 0, 20, 10), SK_FORM_NO_HEAD, {{0, 0}}, 20, 0, 80, 0, 80, 0,
         false},
        // The circle through (0,0), (50,-50), (100,0) has centre (50,0) and
        // radius 50; it leaves the 10 x 10 boxes where y = -10, at
        // x = 50 -+ sqrt(50^2 - 10^2); the head's base lies 10 units of arc
        // (0.2 rad) back from the tip at angle asin(0.2).
        {"arc through a point", word(0, 0, 10, 10), word(100, 0, 10, 10), 1, {{50, -50}}, 1.0102f, -10, 96.029f,
         -19.531f, 98.990f, -10, true},
        // A control point on the line gives no circle: a straight arrow.
        {"arc through a collinear point", word(0, 0, 20, 10), word(100, 0, 20, 10), 1, {{30, 0}}, 20, 0, 70, 0, 80, 0,
         false},
        // Leaves A towards (0,100), enters B from (100,100).
        {"polyline", word(0, 0, 20, 10), word(100, 200, 20, 10), 3, {{0, 100}, {100, 100}}, 0, 10, 100, 180, 100, 190,
         false},
        // Leaves A's right side at the first point's y; the level box is
        // entered from above at the last point's x.
        {"right angle into a level box", word(0, 0, 20, 10), word(100, 100, 40, 25, SK_SHAPE_LEVEL_BOX), 4, {{100, 0}},
         20, 0, 100, 65, 100, 75, false},
        {"right angle into a circle's side", word(0, 0, 20, 10), word(100, 100, 20, 20, 2), 4, {{0, 100}}, 0, 10, 70,
         100, 80, 100, false},
    };
    Arrowhead_size head;  // length 10, width 6
    for (const Arrow_case &c : cases) {
        std::vector<Sketch_item> items(3);
        items[1] = c.from;
        items[2] = c.to;
        Sketch_item a;
        a.type = SKO_ARROW;
        a.from = 1;
        a.to = 2;
        a.form = c.form;
        a.points = c.points;
        ASSERT_TRUE(update_arrow(items, a, head)) << c.what;
        EXPECT_EQ(a.geo.arc, c.arc) << c.what;
        EXPECT_NEAR(a.geo.start_x, c.start_x, 0.01) << c.what;
        EXPECT_NEAR(a.geo.start_y, c.start_y, 0.01) << c.what;
        EXPECT_NEAR(a.geo.end_x, c.end_x, 0.01) << c.what;
        EXPECT_NEAR(a.geo.end_y, c.end_y, 0.01) << c.what;
        EXPECT_NEAR(a.geo.tip_x, c.tip_x, 0.01) << c.what;
        EXPECT_NEAR(a.geo.tip_y, c.tip_y, 0.01) << c.what;
        if (!c.arc && (c.form & SK_FORM_BITS) != 3 && (c.form & SK_FORM_BITS) != 4) {
            // A straight arrow's point moves to the middle of its line.
            ASSERT_EQ(a.points.size(), 1u) << c.what;
            EXPECT_EQ(a.points[0].x, (int)((c.start_x + c.end_x) / 2)) << c.what;
            EXPECT_EQ(a.points[0].y, (int)((c.start_y + c.end_y) / 2)) << c.what;
        }
        if (c.arc) {
            EXPECT_EQ(a.geo.cx, 50);
            EXPECT_EQ(a.geo.cy, 0);
            EXPECT_EQ(a.geo.radius, 50);
            EXPECT_EQ(a.geo.travel, 0);  // from A at 180 degrees down to B at 0 through 90
        }
    }
}

TEST(Sketch_geometry, ArrowToAMissingSlotIsRefused) {
    std::vector<Sketch_item> items(2);
    items[1] = word(0, 0, 10, 10);
    Sketch_item a;
    a.type = SKO_ARROW;
    a.from = 1;
    a.to = 5;
    EXPECT_FALSE(update_arrow(items, a, Arrowhead_size()));
    a.to = 0;  // slot 0 is never a word
    EXPECT_FALSE(update_arrow(items, a, Arrowhead_size()));
}

TEST(Sketch_geometry, ThickArrowsGrowTheirHeadInShape) {
    Arrowhead_size base;  // 10 long, 6 wide: proportion 0.3
    EXPECT_EQ(arrow_head_for(base, 10).length, 10);
    EXPECT_EQ(arrow_head_for(base, 15).width, 11);
    EXPECT_EQ(arrow_head_for(base, 15).length, 18);  // 11 / 0.3 x 0.5 = 18.3
    EXPECT_EQ(arrow_head_for(base, 25).width, 16);
    EXPECT_EQ(arrow_head_for(base, 25).length, 26);
}

TEST(Sketch_geometry, CircleThroughThreePoints) {
    int cx, cy, r;
    ASSERT_TRUE(find_center(0, 0, 50, -50, 100, 0, &cx, &cy, &r));
    EXPECT_EQ(cx, 50);
    EXPECT_EQ(cy, 0);
    EXPECT_EQ(r, 50);
    EXPECT_FALSE(find_center(0, 0, 50, 0, 100, 0, &cx, &cy, &r));     // collinear
    EXPECT_FALSE(find_center(0, 0, 2500, 1, 5000, 0, &cx, &cy, &r));  // radius far above 2500
}

TEST(Sketch_geometry, BoundsAndFit) {
    std::vector<Sketch_item> items(3);
    items[1] = word(0, 0, 20, 10);
    items[2] = word(100, 100, 20, 10);
    Sketch_bounds b = view_bounds(items);
    EXPECT_EQ(b.min_x, -20);
    EXPECT_EQ(b.min_y, -10);
    EXPECT_EQ(b.max_x, 120);
    EXPECT_EQ(b.max_y, 110);
    // 140 x 120 fits 400 x 300: 100 %, centred.
    Sketch_scale s = fit_sketch(b, 400, 300, false);
    EXPECT_EQ(s.zoom, 100);
    EXPECT_EQ(s.origin_x, -20 - (400 - 140) / 2);
    EXPECT_EQ(s.origin_y, -10 - (300 - 120) / 2);
    EXPECT_EQ(fit_sketch(b, 400, 300, true).origin_x, 0);
    // Ten times too wide: 10 %; a hundred times: still 10 %.
    Sketch_bounds wide;
    wide.take(0, 0, 1900, 10);
    EXPECT_EQ(fit_sketch(wide, 400, 300, false).zoom, 10);
    wide.take(0, 0, 19000, 10);
    EXPECT_EQ(fit_sketch(wide, 400, 300, false).zoom, 10);
    // Half too tall: 280 / 560 = 50 %.
    Sketch_bounds tall;
    tall.take(0, 0, 10, 280);
    EXPECT_EQ(fit_sketch(tall, 400, 300, false).zoom, 50);
}

// A segment runs through a box when a stretch of it lies inside; touching
// an edge or a corner is not running through.
TEST(Sketch_geometry, SegmentThroughABox) {
    Sketch_bounds box;
    box.take(10, 5, 5, 5);  // 5..15 across, 0..10 down
    const struct {
        const char *what;
        double x1, y1, x2, y2;
        bool crosses;
    } cases[] = {
        {"straight across", 0, 5, 20, 5, true},
        {"up through it", 10, 30, 10, -30, true},
        {"slanting through a corner's side", 0, 2, 8, -2, false},
        {"slanting into it", 0, 8, 8, 2, true},
        {"ending inside", 0, 5, 8, 5, true},
        {"wholly inside", 7, 3, 12, 8, true},
        {"stopping short", 0, 5, 4.9, 5, false},
        {"passing beside", 0, 12, 20, 12, false},
        {"along an edge", 0, 0, 20, 0, false},
        {"through a corner only", 0, 5, 10, -5, false},
        {"a point inside", 9, 4, 9, 4, true},
        {"a point outside", 30, 4, 30, 4, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(segment_crosses_box(c.x1, c.y1, c.x2, c.y2, box), c.crosses) << c.what;
        EXPECT_EQ(segment_crosses_box(c.x2, c.y2, c.x1, c.y1, box), c.crosses) << c.what << ", the other way";
    }
}

TEST(Sketch_geometry, SelectionBoxTakesTextSides) {
    std::vector<Sketch_item> items(5);
    items[1] = word(100, 100, 20, 10);
    items[1].text_position = 1;  // text below: 14 more at the bottom
    items[2] = word(300, 100, 20, 10);
    items[2].text_position = 2;  // text left, but a window control
    items[2].word_flags |= SKW_WINDOW;
    items[3] = word(500, 500, 5, 5);  // not selected
    items[4].type = SKO_ARROW;
    items[4].geo.end_x = 200;
    items[4].geo.end_y = 40;
    EXPECT_TRUE(selection_box(items, 14).empty());
    items[1].flags = items[2].flags = items[4].flags = SKF_SELECTED;
    Sketch_bounds b = selection_box(items, 14);
    EXPECT_EQ(b.min_x, 80);
    EXPECT_EQ(b.max_x, 320);
    EXPECT_EQ(b.min_y, 37);        // the arrow's end - 3
    EXPECT_EQ(b.max_y, 110 + 14);
}

TEST(Sketch_geometry, ZoomKeepsTheCornerOrTheAnchor) {
    Sketch_scale s;
    s.origin_x = 300;
    s.origin_y = 100;
    Sketch_scale z = zoom_sketch(s, 200);
    EXPECT_EQ(z.zoom, 200);
    EXPECT_EQ(z.origin_x, 600);
    EXPECT_EQ(z.origin_y, 200);
    int x, y;
    window_to_diagram(z, 100, 50, &x, &y);
    EXPECT_EQ(x, 350);
    EXPECT_EQ(y, 125);
    Sketch_scale a = zoom_sketch_at(s, 200, 50, 40, 10, 20);
    EXPECT_EQ(a.origin_x, 90);
    EXPECT_EQ(a.origin_y, 60);
}

TEST(Sketch_geometry, HitTestTakesTheTopmostVisibleWord) {
    std::vector<Sketch_item> items(4);
    items[1] = word(50, 50, 10, 5);
    items[2] = word(50, 50, 10, 5);
    items[3] = word(200, 200, 10, 5);
    items[3].flags = SKF_COMMON;
    EXPECT_EQ(find_word(items, 50, 50, 17, false), 2);
    EXPECT_EQ(find_word(items, 62, 50, 17, false), 2);  // 2 right of the edge
    EXPECT_EQ(find_word(items, 64, 50, 17, false), 0);  // 4 right of it
    EXPECT_EQ(find_word(items, 50, 58, 17, false), 2);  // 3 below
    EXPECT_EQ(find_word(items, 50, 44, 17, false), 0);  // 1 above
    items[2].level = 5;
    EXPECT_EQ(find_word(items, 50, 50, 4, false), 1);   // level 5 not shown at 4
    items[2].level = SK_LEVEL_HIDDEN | 1;
    EXPECT_EQ(find_word(items, 50, 50, 17, false), 1);
    EXPECT_EQ(find_word(items, 200, 200, 17, false), 0);
    EXPECT_EQ(find_word(items, 200, 200, 17, true), 3);
    EXPECT_TRUE(sketch_visible(SK_LEVEL_EXACT | 5, 5));
    EXPECT_FALSE(sketch_visible(SK_LEVEL_EXACT | 5, 6));
}

TEST(Sketch_geometry, StepThroughNamedViews) {
    std::vector<std::string> names{"first", "", "third", "fourth"};
    EXPECT_EQ(step_view(names, 0, 1), 2);   // the unnamed slot is passed over
    EXPECT_EQ(step_view(names, 2, 1), 3);
    EXPECT_EQ(step_view(names, 3, 1), -1);  // past the last: nothing changes
    EXPECT_EQ(step_view(names, 2, -1), 0);  // reaches slot 0
    EXPECT_EQ(step_view(names, 0, -1), 0);
}

// Step 16, zoom 100, client 400 wide, diagram from -20 to 1180.
TEST(Sketch_geometry, ScrollBarLimits) {
    Scroll_axis a = scroll_axis(16, 100, 0, 400, -20, 1180, true);
    EXPECT_EQ(a.minimum, -20 / 16 - 3);                 // -4
    EXPECT_EQ(a.maximum, 1180 / 16 - 399 / 16 + 2);     // 73 - 24 + 2 = 51
    EXPECT_EQ(a.pos, 0);
    EXPECT_EQ(a.page, 399 / 16 + 1);
    EXPECT_EQ(a.range_max, 399 / 16 + (51 + 4) + 1);
    // An origin past the end: clamped onto the last position, or the
    // limit follows it when not clamped.
    Scroll_axis c = scroll_axis(16, 100, 2000, 400, -20, 1180, true);
    EXPECT_EQ(c.pos, 51);
    EXPECT_EQ(c.origin, 51 * 16);
    Scroll_axis u = scroll_axis(16, 100, 2000, 400, -20, 1180, false);
    EXPECT_EQ(u.pos, 125);
    EXPECT_EQ(u.maximum, 125);
    EXPECT_EQ(u.origin, 2000);
    // A small diagram still scrolls a little each way.
    Scroll_axis small = scroll_axis(16, 100, 0, 400, 0, 100, true);
    EXPECT_EQ(small.minimum, -3);
    EXPECT_EQ(small.maximum, 2);
}

TEST(Sketch_geometry, NavigationLinks) {
    EXPECT_EQ(link_target_view(0xFB01, 0, 3), 1);   // next
    EXPECT_EQ(link_target_view(0xFB01, 2, 3), 2);   // the last stays
    EXPECT_EQ(link_target_view(0xFB00, 2, 3), 1);   // previous
    EXPECT_EQ(link_target_view(0xFB00, 0, 3), 0);   // the first reloads
    EXPECT_EQ(link_target_view(2, 0, 3), 1);        // view 2 is slot 1
    EXPECT_EQ(link_target_view(0x0102, 0, 3), -2);  // view 258: past the table
    EXPECT_EQ(link_target_view(0, 0, 3), -2);
    EXPECT_EQ(link_target_view(0xFDFD, 0, 3), -2);  // a text link
}

}  // namespace
