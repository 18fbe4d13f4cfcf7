// Test support: the size a chart's window opens at, checked against the
// graph's default size for a small chart and a tall one in rooms of several
// sizes.
#pragma once

#include <gtest/gtest.h>

#include "tools/graphic/graph.h"

// size(chart, room_w, room_h, &width, &height) is the chart's window size.
// A small chart (few) opens at the graph's default size, with a room or
// none; a small room holds it in; a tall chart (many, wanting many_h pixels,
// more than the default) keeps its height unless a low room cuts it.
template <class Chart, class Size>
void expect_chart_window_sizes(const Chart &few, const Chart &many, int many_h, Size size) {
    int graph_w = 0, graph_h = 0;
    set_graph_size(-1, 0, 0, false, 0, 0, &graph_w, &graph_h);
    ASSERT_GT(many_h, graph_h);
    const struct {
        const char *what;
        const Chart &chart;
        int room_w, room_h, width, height;
    } cases[] = {
        {"small: the graph's size", few, 1280, 800, graph_w, graph_h},
        {"small, no room given", few, 0, 0, graph_w, graph_h},
        {"small in a small room", few, 400, 300, 400, 300},
        {"tall: its height", many, 1280, 2000, graph_w, many_h},
        {"tall in a low room", many, 1280, 500, graph_w, 500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int width = 0, height = 0;
        size(c.chart, c.room_w, c.room_h, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}
