// Windowed words without a display: the slider and tool texts, where the
// control goes, the one-time placement hand-over and the vertical slider.
#include <gtest/gtest.h>

#include "sketch/windowed_words.h"

// Feeds literal texts, boxes and numbers straight to the windowed word helpers and compares what
// they return. Table rows carry their input into each failure message, so a broken row can be told
// from its neighbours. The placement hand-over is different: its set and query calls share state
// that outlives a call, so their order matters.
TEST(Windowed_words, SliderTextGivesVariableAndRange) {
    // Limits missing from the text or not numeric keep the defaults 0, 100 and increment 0:
    // "demand[north,east]|10" changes the minimum alone. A bar or a comma ends the name, but
    // commas inside brackets belong to it.
    struct Case {
        const char *text, *variable;
        double minimum, maximum, increment;
    } cases[] = {
        {"price", "price", 0, 100, 0},
        {"price|0,50,5", "price", 0, 50, 5},
        {"price,-1,2.5", "price", -1, 2.5, 0},
        {"demand[north,east]|10", "demand[north,east]", 10, 100, 0},
        {" price | x", "price", 0, 100, 0},
        {"rate|1e-3,2e-3,1e-4", "rate", 1e-3, 2e-3, 1e-4},
    };
    for (const Case &c : cases) {
        Windowed_slider_text t = windowed_slider_text(c.text);
        EXPECT_EQ(t.variable, c.variable) << c.text;
        EXPECT_DOUBLE_EQ(t.minimum, c.minimum) << c.text;
        EXPECT_DOUBLE_EQ(t.maximum, c.maximum) << c.text;
        EXPECT_DOUBLE_EQ(t.increment, c.increment) << c.text;
    }
}

TEST(Windowed_words, ToolTextSplitsVariableAndTool) {
    struct Case {
        const char *text, *variable, *tool;
    } cases[] = {
        {"Population|Graph", "Population", "Graph"},
        {"|Table", "", "Table"},
        {"stock[a,b],Causes Tree", "stock[a,b]", "Causes Tree"},
        {"Population", "Population", ""},
    };
    for (const Case &c : cases) {
        Windowed_tool_text t = windowed_tool_text(c.text);
        EXPECT_EQ(t.variable, c.variable) << c.text;
        EXPECT_EQ(t.tool, c.tool) << c.text;
    }
}

// The box's top left corner is scaled first, then the scroll origin is taken off in pixels: at
// zoom 200 with origin 30, x is (200 - 20) * 200 / 100 - 30 = 330.
TEST(Windowed_words, PlacementFollowsZoomAndScroll) {
    Sketch_item w;
    w.type = SKO_COMMENT;
    w.x = 200;
    w.y = 100;
    w.half_width = 20;
    w.half_height = 50;
    struct Case {
        Sketch_scale scale;
        int x, y, width, height;
    } cases[] = {
        {{100, 0, 0}, 180, 50, 40, 100},
        {{200, 30, 10}, 330, 90, 80, 200},
        {{50, 0, 5}, 90, 20, 20, 50},
    };
    for (const Case &c : cases) {
        Windowed_place p = windowed_word_place(w, c.scale);
        EXPECT_EQ(p.x, c.x) << c.scale.zoom;
        EXPECT_EQ(p.y, c.y) << c.scale.zoom;
        EXPECT_EQ(p.width, c.width) << c.scale.zoom;
        EXPECT_EQ(p.height, c.height) << c.scale.zoom;
    }
}

TEST(Windowed_words, OnlyKindsZeroToTwoOfWindowedCommentsGetControls) {
    Sketch_item w;
    w.type = SKO_COMMENT;
    w.word_flags = SKW_WINDOW;
    for (int kind : {0, 1, 2}) {
        w.text_position = (int8_t)kind;
        EXPECT_TRUE(takes_windowed_control(w)) << kind;
    }
    // The kind is signed, so -1 checks that the range is bounded below as well as above.
    for (int kind : {3, 4, -1}) {
        w.text_position = (int8_t)kind;
        EXPECT_FALSE(takes_windowed_control(w)) << kind;
    }
    w.text_position = 0;
    w.word_flags = 0;
    EXPECT_FALSE(takes_windowed_control(w));
    w.word_flags = SKW_WINDOW;
    w.type = SKO_VARIABLE;
    EXPECT_FALSE(takes_windowed_control(w));
}

TEST(Windowed_words, PlacementIsHandedOutOnce) {
    int x = 0, y = 0, width = 0, height = 0;
    // Holds only while no earlier caller in this process has left a placement unclaimed.
    EXPECT_EQ(query_simcont_pos(&x, &y, &width, &height), 0);
    set_simcont_pos(5, 6, 70, 80);
    ASSERT_EQ(query_simcont_pos(&x, &y, &width, &height), 1);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(width, 70);
    EXPECT_EQ(height, 80);
    EXPECT_EQ(query_simcont_pos(&x, &y, &width, &height), 0);
}

TEST(Windowed_words, SliderKeysStepByTheIncrementInsideTheRange) {
    EXPECT_DOUBLE_EQ(vslider_step(20, 0, 50, 5, 1), 25);
    // 48 + 5 would be 53, so the step stops at the maximum.
    EXPECT_DOUBLE_EQ(vslider_step(48, 0, 50, 5, 1), 50);
    EXPECT_DOUBLE_EQ(vslider_step(1, 0, 100, 0, -1), 0);
    // With increment 0 the key still moves the value, here by 1 over a range of 100.
    EXPECT_DOUBLE_EQ(vslider_step(10, 0, 100, 0, -1), 9);
}
