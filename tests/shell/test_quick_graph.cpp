// The quick graph's plan: ranges fitted or fixed, flat values widened,
// nothing drawn for flat x or a tiny rectangle, labels and the axes moved
// by the label sizes, and points scaled into the rectangle.
#include <gtest/gtest.h>

#include "shell/quick_graph.h"

namespace {

LilGraph rect(int left, int top, int right, int bottom) {
    LilGraph g{};
    g.left = left;
    g.top = top;
    g.right = right;
    g.bottom = bottom;
    return g;
}

int width_8(const std::string &s) { return 8 * (int)s.size(); }

TEST(Quick_graph, FlatValuesAreWidened) {
    const float x[] = {0, 1, 2};
    struct Case {
        float y, lo, hi;
    } cases[] = {{5, 4.5f, 5.5f}, {-2, -2.1f, -1.9f}, {0, -0.1f, 0.1f}};
    for (const Case &c : cases) {
        const float y[] = {c.y, c.y, c.y};
        Quick_graph_plan p = quickgraph_plan(rect(0, 0, 100, 50), x, y, 3, width_8, 10);
        EXPECT_TRUE(p.draw);
        EXPECT_FLOAT_EQ(p.y_min, c.lo) << c.y;
        EXPECT_FLOAT_EQ(p.y_max, c.hi) << c.y;
    }
}

TEST(Quick_graph, NothingIsDrawnWithoutRoomOrSpread) {
    const float x[] = {0, 1}, flat_x[] = {3, 3}, y[] = {0, 1};
    EXPECT_FALSE(quickgraph_plan(rect(0, 0, 100, 50), flat_x, y, 2, width_8, 10).draw);
    EXPECT_FALSE(quickgraph_plan(rect(0, 0, 0, 50), x, y, 2, width_8, 10).draw);
    EXPECT_FALSE(quickgraph_plan(rect(0, 50, 100, 50), x, y, 2, width_8, 10).draw);
    EXPECT_FALSE(quickgraph_plan(rect(0, 0, 100, 50), x, y, 1, width_8, 10).draw);
}

TEST(Quick_graph, PointsAndLabels) {
    const float x[] = {0, 5, 10}, y[] = {0, 20, 10};
    Quick_graph_plan p = quickgraph_plan(rect(0, 0, 100, 50), x, y, 3, width_8, 10);
    ASSERT_TRUE(p.axes);
    EXPECT_EQ(p.axis_x, 0);
    EXPECT_EQ(p.axis_y, 50);
    EXPECT_EQ(p.points, (std::vector<std::pair<int, int>>{{0, 50}, {50, 0}, {100, 25}}));
    EXPECT_TRUE(p.labels.empty());

    LilGraph g = rect(0, 0, 97, 50);  // 80 pixels right of the axis
    g.x_labels = g.y_labels = 1;
    g.x_plain_format = g.y_plain_format = 1;
    g.fixed_y_max = 1;
    g.y_max = 40;
    p = quickgraph_plan(g, x, y, 3, width_8, 10);
    ASSERT_TRUE(p.axes);
    EXPECT_EQ(p.y_max, 40.0f);                 // the fixed bound stands
    EXPECT_EQ(p.axis_x, 17);                   // "40" is 16 wide, plus one
    EXPECT_EQ(p.axis_y, 40);                   // the x labels' row under it
    ASSERT_EQ(p.labels.size(), 4u);
    EXPECT_EQ(p.labels[0].text, "40");
    EXPECT_EQ(p.labels[1].text, "0");
    EXPECT_EQ(p.labels[1].x, 17 - 8 - 1);      // right-aligned against the axis
    EXPECT_EQ(p.labels[3].text, "10");
    EXPECT_EQ(p.labels[3].x, 97 - 16);
    EXPECT_EQ(p.points.back(), std::make_pair(97, 30));

    // Labels wider than the rectangle leave no room for the axes.
    auto wide = [](const std::string &) { return 200; };
    p = quickgraph_plan(g, x, y, 3, wide, 10);
    EXPECT_TRUE(p.draw);
    EXPECT_FALSE(p.axes);
    EXPECT_TRUE(p.points.empty());
}

}  // namespace
