// Graph values and scales: value ranges against the axis they get, line
// modes, x divisions, reference lines, the line limit and bad options.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include "runtime/globals.h"
#include "tests/support/message_capture.h"
#include "tools/graphic/graph.h"
#include "tools/text/axis_scale.h"

namespace {

// A graph of one scale whose lines are handed over (time, value) pairs.
Graph_part given_graph(const std::vector<std::vector<float>> &series, const std::vector<float> &times) {
    // The x range, y range and division counts stay at their unset defaults, so fill_graph_vals
    // has to work them out, unless a test sets them first.
    Graph_part g;
    g.title = "test";
    g.scales.resize(1);
    // The one scale owns every series: n_lines has to equal the number of lines pushed below.
    g.scales[0].n_lines = (int)series.size();
    for (size_t i = 0; i < series.size(); i++) {
        Graph_line l;
        l.title = "line " + std::to_string(i);
        l.given = true;
        l.values = series[i];
        l.times = times;
        g.lines.push_back(l);
    }
    return g;
}

// Each time is computed from its index rather than by adding up, so rounding errors do not
// accumulate: steps(3, 0, 5) gives 0, 5, 10.
std::vector<float> steps(int n, float from = 0, float step = 1) {
    std::vector<float> t;
    for (int k = 0; k < n; k++) t.push_back(from + step * (float)k);
    return t;
}

TEST(Graph_values, ValueRangesGetASensibleAxis) {
    std::vector<float> t11 = steps(11);
    // Eleven evenly spaced values from lo to hi, one for each time in t11.
    auto ramp = [&](float lo, float hi) {
        std::vector<float> v;
        for (int k = 0; k <= 10; k++) v.push_back(lo + (hi - lo) * (float)k / 10);
        return v;
    };
    // The ranges and x_div are the expected results, and a null label is not compared. Ends are
    // rounded outward, so 0..7.3 becomes 0..8. Input without a span still gets one: eleven fives
    // give 4..6, and the single point at time 3 gives x 2..4. With nothing but NA the y axis is
    // 0..100.
    struct Case {
        const char *name;
        std::vector<float> values, times;
        double y_min, y_max, x_min, x_max;
        int x_div;
        const char *top, *bottom;   // tick labels at the top and bottom of the y axis
    } cases[] = {
        {"ordinary", ramp(0, 7.3f), t11, 0, 8, 0, 10, 10, "8", "0"},
        {"tiny", ramp(0, 1e-6f), t11, 0, 1e-6, 0, 10, 10, nullptr, "0"},
        {"huge", ramp(2.5e30f, 3e30f), t11, 2e30, 4e30, 0, 10, 10, nullptr, nullptr},
        {"negative", ramp(-8, -5), t11, -8, -4, 0, 10, 10, "-4", "-8"},
        {"across zero", ramp(-4, 10), t11, -10, 10, 0, 10, 10, "10", "-10"},
        {"all equal", std::vector<float>(11, 5.0f), t11, 4, 6, 0, 10, 10, "6", "4"},
        {"with NA", {1, NA, 3, 7.3f}, steps(4), 0, 8, 0, 3, 15, "8", "0"},
        {"single point", {5}, {3}, 4, 6, 2, 4, 20, "6", "4"},
        {"all NA", {NA, NA, NA}, steps(3, 0, 5), 0, 100, 0, 10, 10, "100", "0"},
        {"long time axis", ramp(0, 1), steps(11, 1900, 10), 0, 1, 1900, 2000, 20, "1", "0"},
    };
    Text_measure m;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Graph_part g = given_graph({c.values}, c.times);
        Graph_settings set;
        g.y_div = set.graph_div[0];
        ASSERT_EQ(fill_graph_vals(&g, set, 1), 1);
        // The tolerance is relative, since the cases run from 1e-6 to 4e30; the small absolute
        // part covers an expected end of 0, where the relative part vanishes.
        EXPECT_NEAR(g.scales[0].y_min, c.y_min, fabs(c.y_min) * 1e-6 + 1e-12);
        EXPECT_NEAR(g.scales[0].y_max, c.y_max, fabs(c.y_max) * 1e-6 + 1e-12);
        EXPECT_DOUBLE_EQ(g.x_min, c.x_min);
        EXPECT_DOUBLE_EQ(g.x_max, c.x_max);
        EXPECT_EQ(g.x_div, c.x_div);
        Graph_layout L;
        graph_layout(g, m, 640, 480, &L);
        ASSERT_EQ(L.y_texts.size(), 1u);
        // The texts run from the top of the axis down, one more than the divisions; the size is
        // asserted first because front() and back() need a filled vector.
        ASSERT_EQ(L.y_texts[0].size(), (size_t)g.y_div + 1);
        if (c.top) {
            EXPECT_EQ(L.y_texts[0].front(), c.top);
        }
        if (c.bottom) {
            EXPECT_EQ(L.y_texts[0].back(), c.bottom);
        }
        // Neighbouring ticks must read differently, which needs enough digits on a narrow range:
        // with too few, the labels of 0..1e-6 would repeat.
        for (size_t k = 1; k < L.y_texts[0].size(); k++) EXPECT_NE(L.y_texts[0][k], L.y_texts[0][k - 1]);
        ASSERT_EQ(L.x_texts.size(), (size_t)g.x_div + 1);
        EXPECT_LT(L.top, L.bottom);
        EXPECT_LT(L.left, L.right);
        // Every plotted point lies in the plot or on its edge marks.
        for (size_t k = 0; k < g.lines[0].xs.size(); k++) {
            if (g.lines[0].xs[k] == PLOT_MISSING) continue;
            EXPECT_GE(g.lines[0].xs[k], PLOT_EDGE_LOW);
            EXPECT_LE(g.lines[0].ys[k], PLOT_EDGE_HIGH);
        }
    }
}

TEST(Graph_values, XDivisions) {
    // The fallback is returned for 0..10000 and for the empty range 5..5, where the result is the
    // 7 passed in. A fallback of 0 is raised to 1, so a caller can divide by the result.
    struct Case { double lo, hi; int fallback, want; } cases[] = {
        {0, 100, 7, 20}, {0, 0.3, 7, 15}, {0, 22.5, 7, 23}, {0, 40.5, 7, 4}, {0, 200, 7, 20},
        {0, 1, 7, 10},   {0, 3, 7, 15},   {0, 10000, 7, 7}, {5, 5, 7, 7},    {0, 20000, 0, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(graph_x_divisions(c.lo, c.hi, c.fallback), c.want) << c.lo << ".." << c.hi;
}

TEST(Graph_values, CumulativeAndStackedModes) {
    Graph_part g = given_graph({{1, 2, 3}}, {0, 1, 3});
    // Mode 1 accumulates each value over the step that follows it: 0, then 1 * (1 - 0) = 1, then 1
    // + 2 * (3 - 1) = 5. The last value, 3, adds nothing.
    g.line_mode = 1;
    ASSERT_EQ(fill_graph_vals(&g, Graph_settings(), 1), 1);
    EXPECT_EQ(g.lines[0].values, (std::vector<float>{0, 1, 5}));

    g = given_graph({{1, 2}, {3, NA}, {10, 20}}, {0, 1});
    g.line_mode = 2;
    ASSERT_EQ(fill_graph_vals(&g, Graph_settings(), 1), 3);
    // Each line is added to the already stacked one below it: 1 + 3 = 4, then 4 + 10 = 14. The NA
    // at the second time carries into the line above, although that line has a value there.
    EXPECT_EQ(g.lines[1].values[0], 4);
    EXPECT_EQ(g.lines[1].values[1], NA);
    EXPECT_EQ(g.lines[2].values[0], 14);
    EXPECT_EQ(g.lines[2].values[1], NA);
    // A stack limit leaves the lines from it on as they are.
    g = given_graph({{1, 2}, {3, 4}, {10, 20}}, {0, 1});
    g.line_mode = 2;
    g.stack_limit = 2;
    ASSERT_EQ(fill_graph_vals(&g, Graph_settings(), 1), 3);
    EXPECT_EQ(g.lines[1].values, (std::vector<float>{4, 6}));
    EXPECT_EQ(g.lines[2].values, (std::vector<float>{10, 20}));

    Message_capture messages;
    g = given_graph({{1, 2}, {3, 4}}, {0, 1});
    // Stacking adds point by point, so the lines need the same times, not just the same number of
    // points. Here the second times differ (1 and 2), and the call gives -1 with one message.
    g.lines[1].times = {0, 2};
    g.line_mode = 2;
    EXPECT_EQ(fill_graph_vals(&g, Graph_settings(), 1), -1);
    EXPECT_EQ(messages.numbers(), (std::vector<std::pair<int, int>>{{8, MSG_GRAPH_STACK_MISMATCH}}));
}

TEST(Graph_values, ReferenceLinesZoomAndGap) {
    Graph_part g = given_graph({{-5, 10, 0.5f}}, {0, 5, 10});
    Graph_settings set;
    set.reference_bits = 1 | 2 | 4;
    set.has_axis = true;
    set.axis_start = 0;
    set.axis_end = 10;
    set.axis_current = 2.5;
    set.max_x_gap = 2;
    ASSERT_EQ(fill_graph_vals(&g, set, 1), 1);
    EXPECT_EQ(g.scales[0].y_min, -10);
    // Positions count in 1/10000 of the plot, vertical ones from the top. On the axis -10..10,
    // zero lies at 5000 and one at (10 - 1) / 20 * 10000 = 4500. Across x 0..10, time 2.5 lies at
    // 2500 and a gap of 2 is 2000 wide.
    EXPECT_EQ(g.zero_line, 5000);
    EXPECT_EQ(g.one_line, 4500);
    EXPECT_EQ(g.time_mark, 2500);
    EXPECT_EQ(g.max_gap, 2000);

    // A zoomed range goes to the first scale only.
    g = given_graph({{1, 2}, {30, 40}}, {0, 1});
    g.scales = {Graph_scale(), Graph_scale()};
    // Lines belong to scales in order, by these counts: the first line to the first scale, the
    // second to the next.
    g.scales[0].n_lines = g.scales[1].n_lines = 1;
    set = Graph_settings();
    set.zoom_pending = true;
    set.zoom_y_min = -3;
    set.zoom_y_max = 3;
    ASSERT_EQ(fill_graph_vals(&g, set, 1), 2);
    // The zoomed ends are taken exactly, without rounding, while the second scale still gets its
    // rounded range, 20..40 for the values 30 and 40.
    EXPECT_EQ(g.scales[0].y_min, -3);
    EXPECT_EQ(g.scales[0].y_max, 3);
    EXPECT_EQ(g.scales[1].y_min, 20);
    EXPECT_EQ(g.scales[1].y_max, 40);
}

TEST(Graph_values, LineLimitAndEmptyLines) {
    std::vector<std::vector<float>> many(20, std::vector<float>{1, 2});
    Graph_part g = given_graph(many, {0, 1});
    Message_capture messages;
    // The result counts the lines handed over, not the 16 kept. The scale's n_lines is cut along
    // with the list, so that it does not count lines that are gone.
    ASSERT_EQ(fill_graph_vals(&g, Graph_settings(), 1), 20);
    EXPECT_EQ(messages.numbers(), (std::vector<std::pair<int, int>>{{7, MSG_GRAPH_TOO_MANY}}));
    EXPECT_EQ(g.lines.size(), 16u);
    EXPECT_EQ(g.scales[0].n_lines, 16);

    // Five lines that keep no point, hidden: 15 shown, nothing said.
    messages.clear();
    g = given_graph(many, {0, 1});
    g.hide_empty = true;
    g.x_min = 0;
    g.x_max = 1;
    g.scales[0].y_min = 0;
    g.scales[0].y_max = 3;
    for (int i = 0; i < 5; i++) g.lines[(size_t)i].values = {NA, NA};
    g.lines.resize(20);
    ASSERT_EQ(fill_graph_vals(&g, Graph_settings(), 1), 20);
    EXPECT_TRUE(messages.numbers().empty());
    // Hidden lines stay in the list and are only counted here; the limit applies to the rest, and
    // 20 - 5 = 15 is within 16.
    EXPECT_EQ(g.n_empty, 5);
    EXPECT_EQ(g.lines.size(), 20u);

    // No line with data: nothing to draw.
    g = given_graph({{}}, {});
    // A result of 0 means there is nothing to draw, as distinct from the -1 of a failure.
    EXPECT_EQ(fill_graph_vals(&g, Graph_settings(), 1), 0);
}

TEST(Graph_values, ZeroDivisionsStillGiveAnAxis) {
    Graph_part g = given_graph({{1, 2, 3}}, {0, 50000, 100000});
    Graph_settings set;
    // No division count is usable here, neither from the settings nor from the graph. One division
    // must still result, which gives two labels on each axis, at its ends.
    set.graph_div[0] = set.graph_div[1] = 0;
    g.y_div = 0;
    ASSERT_EQ(fill_graph_vals(&g, set, 1), 1);
    EXPECT_EQ(g.x_div, 1);
    Display_list list;
    graph_draw(g, Text_measure(), 400, 300, &list);
    Graph_layout L;
    graph_layout(g, Text_measure(), 400, 300, &L);
    ASSERT_EQ(L.y_texts[0].size(), 2u);
    EXPECT_EQ(L.y_texts[0].front(), "3");
    EXPECT_EQ(L.y_texts[0].back(), "1");
    EXPECT_EQ(L.x_texts.size(), 2u);
    EXPECT_FALSE(list.items.empty());
}

TEST(Graph_values, DateLabelsFollowTheModelCalendar) {
    Graph_part g = given_graph({{1, 2, 3}}, {0, 15, 30});
    Graph_settings set;
    set.dates = true;
    // Time 0 is 1 March 2004 and a time unit is a day, so time 30 is 31 March. The 15 divisions
    // are two days each, which makes the second label 03 Mar.
    set.calendar = Model_calendar{BASIS_DAY, 2004, 3, 1};
    set.date_format = "DD NNN";
    ASSERT_EQ(fill_graph_vals(&g, set, 1), 1);
    ASSERT_EQ(g.x_div, 15);
    ASSERT_EQ(g.x_custom_texts.size(), 16u);
    EXPECT_EQ(g.x_custom_texts[0], "01 Mar");
    EXPECT_EQ(g.x_custom_texts[15], "31 Mar");
    Graph_layout L;
    graph_layout(g, Text_measure(), 640, 480, &L);
    EXPECT_EQ(L.x_texts[1], "03 Mar");
}

}  // namespace

namespace {

TEST(Graph_values, CustomAxisLabels) {
    Graph_part g = given_graph({{0.5f, 7, 2}}, {0, 60, 120});
    // Fields are value=text separated by question marks, and the empty ones in front are skipped.
    // The last argument picks the axis, 1 for x and 0 for y. The division count becomes the number
    // of labels, and positions are scaled to 0..10000, so 60 of 120 lies at 5000.
    read_cust_xy_labels(&g, "??0=start?60=middle?x=origin?120=end", 1);
    EXPECT_EQ(g.x_div, 4);
    EXPECT_EQ(g.x_min, 0);
    EXPECT_EQ(g.x_max, 120);
    EXPECT_EQ(g.x_custom_pos, (std::vector<int>{0, 5000, 0, 10000}));
    EXPECT_EQ(g.x_custom_texts[2], "origin");  // an unreadable value counts as 0
    read_cust_xy_labels(&g, "1=low?3=high?2", 0);
    EXPECT_EQ(g.y_div, 3);
    ASSERT_EQ(g.scales.size(), 1u);
    EXPECT_EQ(g.scales[0].n_lines, 1);
    // Labels keep the order of the text, and y positions count from the top: 1 is at the bottom
    // (10000), 3 at the top (0) and 2 halfway. A field without an equals sign keeps its position
    // with an empty text.
    EXPECT_EQ(g.y_custom_pos, (std::vector<int>{10000, 0, 5000}));
    EXPECT_EQ(g.y_custom_texts[2], "");
    // Values beyond the labelled range neither widen nor round it.
    ASSERT_EQ(fill_graph_vals(&g, Graph_settings(), 1), 1);
    EXPECT_EQ(g.scales[0].y_min, 1);
    EXPECT_EQ(g.scales[0].y_max, 3);
    EXPECT_EQ(g.x_custom_texts.size(), 4u);
    Display_list d;
    graph_draw(g, Text_measure(), 640, 400, &d);
    std::vector<std::string> texts;
    for (const Draw_item &it : d.items)
        if (it.op == DRAW_TEXT) texts.push_back(it.text);
    for (const char *want : {"start", "middle", "end", "low", "high"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "2"), texts.end());  // no numeric tick labels

    // Too few fields, or no span: nothing changes.
    Graph_part h = given_graph({{1, 2}}, {0, 1});
    read_cust_xy_labels(&h, "5=only", 1);
    read_cust_xy_labels(&h, "5=a?5=b", 0);
    read_cust_xy_labels(&h, nullptr, 0);
    // These are the values a new graph starts with, so a rejected text leaves the axes to be
    // worked out from the data as usual.
    EXPECT_EQ(h.x_div, -1);
    EXPECT_TRUE(h.x_custom_pos.empty());
    EXPECT_TRUE(h.y_custom_pos.empty());
    EXPECT_EQ(h.scales[0].y_min, GRAPH_UNSET_LOW);
}

}  // namespace
