// Line styles, marker shapes, the style name tables and the time stamp.
#include <gtest/gtest.h>

#include <string.h>

#include "tools/graphic/draw_styles.h"

namespace {

// A negative width picks the pattern itself and forces width 1, with patterns off (-3) or on (-7,
// where 7 % 5 gives 2). The resolutions 600 and 100 go into each call but count only when
// printing: 2 * 600 / 100 = 12, while the first row keeps its 2.
TEST(Draw_styles, LineStyleRule) {
    struct Case { int width, index; bool patterns, printing; int want_pattern, want_width; } cases[] = {
        {2, 7, false, false, PATTERN_SOLID, 2},   // colour screen: solid, as wide as asked
        {2, 7, true, false, 7 % 5, 1},            // patterns: the line's own, thin
        {1, 5, true, false, PATTERN_SOLID, 1},    // line 5 is solid again
        {-3, 0, false, false, PATTERN_DASH_DOT, 1},
        {-7, 0, true, false, 2, 1},
        {2, 0, false, true, PATTERN_SOLID, 12},   // 600 dpi printer, 100 dpi screen
    };
    for (const Case &c : cases) {
        Pen_choice p = line_style(c.width, c.index, c.patterns, c.printing, 600, 100);
        EXPECT_EQ(p.pattern, c.want_pattern) << c.width << " " << c.index;
        EXPECT_EQ(p.width, c.want_width) << c.width << " " << c.index;
    }
}

TEST(Draw_styles, MarkerShapes) {
    // The box is 3 wide but not centred on x = 10: one to the left, two to the right. Scale 6
    // below makes the same size 18.
    Marker_shape m = marker_shape(0, 0, 10, 20, 1);
    EXPECT_EQ(m.kind, Marker_shape::BOX);
    EXPECT_TRUE(m.filled);
    EXPECT_EQ(m.left, 9);
    EXPECT_EQ(m.right, 12);
    EXPECT_FALSE(marker_shape(1, 0, 10, 20, 1).filled);
    EXPECT_TRUE(marker_shape(4, 2, 10, 20, 1).filled);
    // Half of 6 pixels either side of y = 20 gives 17 and 23; y grows downwards, and the point is
    // the last entry.
    m = marker_shape(7, 4, 10, 20, 1);  // 6 pixels: base on top, point below
    ASSERT_EQ(m.points.size(), 3u);
    EXPECT_EQ(m.points[0].y, 17);
    EXPECT_EQ(m.points[2].x, 10);
    EXPECT_EQ(m.points[2].y, 23);
    m = marker_shape(8, 4, 10, 20, 1);
    EXPECT_EQ(m.points[2].y, 17);
    EXPECT_EQ(marker_shape(9, 4, 10, 20, 1).points.size(), 4u);
    EXPECT_EQ(marker_shape(6, 0, 10, 20, 6).right - marker_shape(6, 0, 10, 20, 6).left, 18);  // scaled for a printer
    // 10 and -1 lie just outside the shape numbers 0 to 9.
    EXPECT_EQ(marker_shape(10, 0, 10, 20, 1).kind, Marker_shape::NONE);
    EXPECT_EQ(marker_shape(-1, 0, 10, 20, 1).kind, Marker_shape::NONE);
}

TEST(Draw_styles, NameTables) {
    EXPECT_STREQ(Shaper[0], "");
    EXPECT_STREQ(Shaper[6], "DIAMOND");
    EXPECT_STREQ(Shaper[9], "CROSS");
    // A null ends each table, so a loop can stop there without a count.
    EXPECT_EQ(Shaper[10], nullptr);
    EXPECT_STREQ(Styler[4], "DASHDOTDOT");
    EXPECT_EQ(Styler[5], nullptr);
}

// Hour 0 stays 0 with AM, 12 stays 12 with PM, and 23 becomes 11PM. Seconds are dropped, the
// newline is optional, and text too short to take apart comes back as it is.
TEST(Draw_styles, TimeStamp) {
    struct Case { const char *ctime_text, *want; } cases[] = {
        {"Sat Dec 12 23:04:05 2026\n", "Sat Dec 12, 2026 11:04PM"},
        {"Mon Jan  4 00:05:00 2027\n", "Mon Jan  4, 2027 0:05AM"},
        {"Tue Jun 30 12:30:59 2026\n", "Tue Jun 30, 2026 12:30PM"},
        {"Wed Jul  1 11:59:00 2026", "Wed Jul  1, 2026 11:59AM"},
        {"short", "short"},
    };
    for (const Case &c : cases) EXPECT_EQ(time_stamp_text(c.ctime_text), c.want);
    std::string now = _setup_time_str(time(nullptr));
    // The clock's value is unknown, so only the form is checked; a one-digit hour still gives 23
    // characters.
    EXPECT_TRUE(now.size() > 20 && (now.compare(now.size() - 2, 2, "AM") == 0 || now.compare(now.size() - 2, 2, "PM") == 0)) << now;
}

}  // namespace
