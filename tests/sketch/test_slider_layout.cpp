// The slider control's layout and thumb arithmetic, without a window.
#include <gtest/gtest.h>

#include "sketch/slider_layout.h"

namespace {

// 7-pixel characters, 13-pixel text, 1-pixel borders: a 84 × 16 value box.
Slider_metrics metrics(int label_height = 0) {
    Slider_metrics m;
    m.char_width = 7;
    m.text_height = 13;
    m.border = 1;
    m.label_height = label_height;
    return m;
}

void expect_box(const Slider_box &b, int x, int y, int width, int height, const char *what) {
    EXPECT_EQ(b.x, x) << what;
    EXPECT_EQ(b.y, y) << what;
    EXPECT_EQ(b.width, width) << what;
    EXPECT_EQ(b.height, height) << what;
}

bool overlaps(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

}  // namespace

TEST(Slider_layout, VerticalTrackAndThumbFillTheBoxAboveTheValueBox) {
    struct Case {
        int width, height, label;
        Slider_box edit, track;
        int thumb_width, thumb_height;
    } cases[] = {
        // A wide box: the track and the thumb take its width, not a strip in its middle.
        {256, 128, 0, {86, 109, 84, 16}, {5, 2, 246, 106}, 252, 16},
        // A narrow one: the value box shrinks to the width less 4.
        {30, 128, 0, {2, 109, 26, 16}, {5, 2, 20, 106}, 26, 16},
        // End labels: a line free above and below the track.
        {256, 128, 13, {86, 109, 84, 16}, {5, 15, 246, 80}, 252, 16},
    };
    for (const Case &c : cases) {
        const Slider_layout l = slider_layout(c.width, c.height, true, metrics(c.label));
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " label " << c.label);
        expect_box(l.edit, c.edit.x, c.edit.y, c.edit.width, c.edit.height, "value box");
        expect_box(l.track, c.track.x, c.track.y, c.track.width, c.track.height, "track");
        EXPECT_EQ(l.thumb_x, 2);
        EXPECT_EQ(l.thumb_width, c.thumb_width);
        EXPECT_EQ(l.thumb_height, c.thumb_height);
        // Neither the track nor the low label's line runs into the value box,
        // nor the high label's line off the top.
        EXPECT_LE(l.track.y + l.track.height + c.label, l.edit.y);
        EXPECT_GE(l.track.y - c.label, 0);
        // The maximum at the top of the track, the minimum at the bottom.
        EXPECT_EQ(slider_thumb_for(l, 100, 0, 100, -1), l.track.y);
        EXPECT_EQ(slider_thumb_for(l, 0, 0, 100, -1), l.track.y + l.track.height - l.thumb_height);
        EXPECT_EQ(slider_thumb_for(l, 500, 0, 100, -1), l.track.y);  // past the end: at the end
        EXPECT_EQ(slider_thumb_for(l, 50, 7, 7, 33), 33);            // empty display range: unchanged
    }
}

TEST(Slider_layout, HorizontalThumbStandsOverTheValueBox) {
    struct Case {
        int width, height;
        Slider_box edit, track;
        int thumb_y, thumb_width, thumb_height;
    } cases[] = {
        {256, 40, {86, 21, 84, 16}, {2, 5, 251, 11}, 1, 32, 19},
        // A low box: the value box gives pixels to the thumb.
        {200, 24, {58, 10, 84, 11}, {2, 4, 195, 2}, 1, 25, 8},
        // A wide one: the thumb at most 40 wide; a tall one: at most 1.5 value boxes high.
        {800, 120, {358, 101, 84, 16}, {2, 42, 795, 16}, 38, 40, 24},
    };
    for (const Case &c : cases) {
        const Slider_layout l = slider_layout(c.width, c.height, false, metrics());
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        expect_box(l.edit, c.edit.x, c.edit.y, c.edit.width, c.edit.height, "value box");
        expect_box(l.track, c.track.x, c.track.y, c.track.width, c.track.height, "track");
        EXPECT_EQ(l.thumb_y, c.thumb_y);
        EXPECT_EQ(l.thumb_width, c.thumb_width);
        EXPECT_EQ(l.thumb_height, c.thumb_height);
        EXPECT_FALSE(overlaps(l.thumb_y, l.thumb_y + l.thumb_height, l.edit.y, l.edit.y + l.edit.height));
        EXPECT_EQ(slider_thumb_for(l, 0, 0, 100, -1), 2);
        EXPECT_EQ(slider_thumb_for(l, 100, 0, 100, -1), l.track.x + l.track.width - l.thumb_width);
    }
    // Printing doubles the fixed distances.
    Slider_metrics twice = metrics();
    twice.scale = 2;
    const Slider_layout l = slider_layout(256, 40, false, twice);
    EXPECT_EQ(l.track.x, 4);
    EXPECT_EQ(l.track.width, 246);
    EXPECT_EQ(l.edit.y, 40 - 6 - 16);
}

TEST(Slider_layout, ThumbPositionsGiveValuesOnTheIncrementInsideTheRange) {
    const Slider_layout across = slider_layout(400, 40, false, metrics());  // travel 355 from 2
    const Slider_layout up = slider_layout(256, 128, true, metrics());      // travel 90 from 2, maximum at top
    ASSERT_EQ(across.track.width - across.thumb_width, 355);
    ASSERT_EQ(up.track.height - up.thumb_height, 90);
    struct Case {
        const Slider_layout *l;
        int position;
        Slider_range_set range;
        double value;
    } cases[] = {
        {&across, 2 + 213, {0, 10, 0, 10, 2.5}, 5.0},  // 60% of the travel is 6, which snaps to 5
        {&across, 2 + 213, {0, 10, 0, 10, 0}, 6.0},
        {&across, 0, {0, 10, 0, 10, 0}, 0},            // before the track's start
        {&across, 2 + 355, {0, 10, 0, 10, 0}, 10},
        {&across, 999, {0, 10, 0, 10, 0}, 10},
        {&across, 2, {20, 80, 0, 100, 0}, 20},         // the display range is wider: held to the range
        {&up, 2, {0, 50, 0, 50, 0}, 50},               // the top is the maximum
        {&up, 92, {0, 50, 0, 50, 0}, 0},
        {&up, 2 + 36, {0, 50, 0, 50, 0}, 30},
        {&up, 2 + 36, {0, 50, 0, 50, 7}, 28},
    };
    for (const Case &c : cases) {
        double v = -1;
        ASSERT_TRUE(slider_value_for(*c.l, c.position, c.range, &v)) << c.position;
        EXPECT_DOUBLE_EQ(v, c.value) << c.position << (c.l->vertical ? " vertical" : " horizontal");
    }
    double v = -1;
    EXPECT_FALSE(slider_value_for(across, 100, {0, 10, 5, 5, 0}, &v));  // empty display range
    const Slider_layout cramped = slider_layout(256, 48, true, metrics(13));  // track shorter than the thumb
    ASSERT_LT(cramped.track.height, cramped.thumb_height);
    EXPECT_FALSE(slider_value_for(cramped, 2, {0, 10, 0, 10, 0}, &v));
    EXPECT_DOUBLE_EQ(v, -1);
    // A value's thumb position gives the value back within a pixel's worth.
    for (double value : {0.0, 1.0, 3.3, 7.77, 10.0}) {
        for (const Slider_layout *l : {&across, &up}) {
            ASSERT_TRUE(slider_value_for(*l, slider_thumb_for(*l, value, 0, 10, 0), {0, 10, 0, 10, 0}, &v));
            EXPECT_NEAR(v, value, 10.0 / 90) << value;
        }
    }
}

TEST(Slider_layout, TheThumbIsHitAndDraggedInsideItsTrack) {
    const Slider_layout up = slider_layout(256, 128, true, metrics());
    EXPECT_TRUE(slider_on_thumb(up, 40, 2, 40));
    EXPECT_TRUE(slider_on_thumb(up, 40, 253, 55));
    EXPECT_FALSE(slider_on_thumb(up, 40, 100, 56));
    EXPECT_FALSE(slider_on_thumb(up, 40, 100, 39));
    const Slider_layout across = slider_layout(400, 40, false, metrics());
    EXPECT_TRUE(slider_on_thumb(across, 100, 139, across.thumb_y));
    EXPECT_FALSE(slider_on_thumb(across, 100, 140, across.thumb_y));
    struct Case {
        const Slider_layout *l;
        int pointer, offset, position;
    } cases[] = {
        {&up, 60, 8, 52}, {&up, 0, 8, 2}, {&up, 300, 8, 92}, {&across, 150, 20, 130}, {&across, 500, 0, 357},
    };
    for (const Case &c : cases) EXPECT_EQ(slider_drag_position(*c.l, c.pointer, c.offset), c.position) << c.pointer;
}
