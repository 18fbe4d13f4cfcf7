// The range a word's behaviour graph is drawn over: widened for flat
// series, kept while new values stay inside it and the span does not shrink
// much, replaced (tinted) otherwise, held to zero or the slider's limits.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <map>
#include <vector>

#include "runtime/globals.h"
#include "sketch/word_graph.h"

namespace {

// A curve from a to b over the times 0 to 10.
Word_curve from_to(float a, float b) {
    Word_curve c;
    for (int i = 0; i <= 10; i++) {
        c.times.push_back((float)i);
        c.values.push_back(a + (b - a) * i / 10);
    }
    return c;
}

// Values at the times 0, 1, 2, ...
Word_curve at_steps(const std::vector<float> &values) {
    Word_curve c;
    c.values = values;
    for (size_t i = 0; i < values.size(); i++) c.times.push_back((float)i);
    return c;
}

struct Step {
    Word_curve series;
    float low, high;
    int tint;
};
struct Graph_case {
    const char *name;
    Word_graph_options options;
    bool with_symbol;
    float slider_min, slider_max;
    std::vector<Step> steps;
};

TEST(Word_graph, RangesFollowTheValuesAsRemembered) {
    Word_graph_options adapt_tinted;
    adapt_tinted.margin = 1.2f;
    adapt_tinted.tint = true;
    Word_graph_options zero;
    zero.include_zero = true;
    Word_graph_options forget = adapt_tinted;
    forget.range_mode = -1;
    Word_graph_options plain;
    const std::vector<Graph_case> cases = {
        {"a flat series is widened", plain, false, NA, NA, {{from_to(5, 5), 4.5f, 5.5f, GRAPH_RANGE_KEPT}}},
        {"a flat series at zero", plain, false, NA, NA, {{from_to(0, 0), -0.1f, 0.1f, GRAPH_RANGE_KEPT}}},
        {"margin, shrink, then growth",
         adapt_tinted,
         true,
         NA,
         NA,
         {{from_to(0, 10), -1, 11, GRAPH_RANGE_KEPT},
          {from_to(2, 9), 1.3f, 9.7f, GRAPH_RANGE_SHRANK},
          {from_to(-0.5f, 10.5f), -1.6f, 11.6f, GRAPH_RANGE_GREW}}},
        {"without a variable the wider range stays",
         adapt_tinted,
         false,
         NA,
         NA,
         {{from_to(0, 10), -1, 11, GRAPH_RANGE_KEPT}, {from_to(2, 9), -1, 11, GRAPH_RANGE_KEPT}}},
        {"forgetting replaces without a tint",
         forget,
         true,
         NA,
         NA,
         {{from_to(0, 10), -1, 11, GRAPH_RANGE_KEPT}, {from_to(2, 9), 1.3f, 9.7f, GRAPH_RANGE_KEPT}}},
        {"zero is included", zero, false, NA, NA, {{from_to(3, 8), 0, 8, GRAPH_RANGE_KEPT}}},
        {"the slider's limits bound it", plain, true, -5, 20, {{from_to(0, 10), -5, 20, GRAPH_RANGE_KEPT}}},
        {"limits inside the values are not used", plain, true, 2, 4, {{from_to(0, 10), 0, 10, GRAPH_RANGE_KEPT}}},
    };
    for (const Graph_case &c : cases) {
        SCOPED_TRACE(c.name);
        Word_graph_range memory;
        for (size_t i = 0; i < c.steps.size(); i++) {
            SCOPED_TRACE(i);
            const Step &st = c.steps[i];
            Word_graph_scale s = word_graph_scale({st.series}, 0, 10, memory, c.options, c.with_symbol, c.slider_min,
                                                  c.slider_max);
            ASSERT_TRUE(s.drawn);
            EXPECT_NEAR(s.low, st.low, 1e-4);
            EXPECT_NEAR(s.high, st.high, 1e-4);
            EXPECT_EQ(s.tint, st.tint);
            EXPECT_FLOAT_EQ(memory.minimum, s.low);
            EXPECT_FLOAT_EQ(memory.maximum, s.high);
        }
    }
}

TEST(Word_graph, SeriesWithoutDataDrawNothing) {
    const std::vector<Word_curves> empty = {{}, {at_steps({3})}, {at_steps({NA, NA, NA})}};
    for (const auto &curves : empty) {
        Word_graph_range memory{1, 2};
        Word_graph_scale s = word_graph_scale(curves, 0, 10, memory, Word_graph_options{}, false, NA, NA);
        EXPECT_FALSE(s.drawn);
        EXPECT_FLOAT_EQ(memory.minimum, 1);  // the remembered range is untouched
        EXPECT_FLOAT_EQ(memory.maximum, 2);
    }
    // NA values are skipped, not taken as numbers.
    Word_graph_range memory;
    Word_graph_scale s = word_graph_scale({at_steps({NA, 2, NA, 4})}, 0, 10, memory, Word_graph_options{}, false,
                                          NA, NA);
    EXPECT_TRUE(s.drawn);
    EXPECT_FLOAT_EQ(s.low, 2);
    EXPECT_FLOAT_EQ(s.high, 4);
    // An empty time window draws nothing.
    Word_graph_range unused;
    EXPECT_FALSE(word_graph_scale({from_to(0, 1)}, 5, 5, unused, Word_graph_options{}, false, NA, NA).drawn);
}

// Every kept run counts for the range, but only over the graph's times.
TEST(Word_graph, TheRangeSpansEveryRunWithinTheTimesShown) {
    Word_curve kept = from_to(0, 40);             // 0 .. 40 over 0 .. 10
    Word_curve current = from_to(10, 20);
    Word_graph_range memory;
    Word_graph_scale s = word_graph_scale({kept, current}, 0, 10, memory, Word_graph_options{}, false, NA, NA);
    EXPECT_FLOAT_EQ(s.low, 0);
    EXPECT_FLOAT_EQ(s.high, 40);
    // From time 2 to 5 the kept run holds 8 .. 20 and the current 12 .. 15.
    Word_graph_range fresh;
    s = word_graph_scale({kept, current}, 2, 5, fresh, Word_graph_options{}, false, NA, NA);
    EXPECT_FLOAT_EQ(s.low, 8);
    EXPECT_FLOAT_EQ(s.high, 20);
}

std::vector<std::pair<int, int>> xy(const std::vector<POINT> &points) {
    std::vector<std::pair<int, int>> out;
    for (const POINT &p : points) out.push_back({p.x, p.y});
    return out;
}

TEST(Word_graph, CurvePointsMapTheSeriesIntoTheBox) {
    struct Case {
        const char *name;
        std::vector<float> series;
        std::vector<std::pair<int, int>> points;
    };
    // Box 10..30 by 0..10, range 0..2: x steps 10 per value, y 5 per unit.
    const std::vector<Case> cases = {
        {"one point a column", {0, 1, 2}, {{10, 10}, {20, 5}, {30, 0}}},
        {"NA values are passed over", {0, NA, 2}, {{10, 10}, {30, 0}}},
        {"a value outside the range ends the curve", {1, 3, 0}, {{10, 5}}},
        {"a repeated point is drawn once", {2, 2, 2}, {{10, 0}, {20, 0}, {30, 0}}},
        {"too short a series draws nothing", {1}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xy(word_graph_points(c.series, 0, 2, 10, 0, 30, 10)), c.points);
    }
}

// A long series in a narrow box keeps, per pixel column, the column's first
// and last points and its full height, in the series' order, with at most
// four points a column.
TEST(Word_graph, ALongSeriesIsCutToAFewPointsPerColumnWithTheSamePixels) {
    std::vector<float> series(801);
    for (size_t i = 0; i < series.size(); i++) series[i] = (float)(sin(i * 0.37) * 50 + i * 0.1);
    const float low = -60, high = 140;
    const int left = 3, top = 2, right = 59, bottom = 38;
    std::vector<POINT> all;  // every point, as a segment per value would draw them
    const float sx = (float)(right - left) / (float)(series.size() - 1), sy = (bottom - top) / (high - low);
    for (size_t i = 0; i < series.size(); i++)
        all.push_back(POINT{left + (int)(i * sx), top + (int)((high - series[i]) * sy)});
    const std::vector<POINT> cut = word_graph_points(series, low, high, left, top, right, bottom);
    ASSERT_FALSE(cut.empty());
    EXPECT_LE(cut.size(), 4u * (right - left + 1));
    EXPECT_LT(cut.size(), all.size() / 3);
    // The cut points are the full list's, in its order.
    size_t at = 0;
    for (const POINT &p : cut) {
        while (at < all.size() && (all[at].x != p.x || all[at].y != p.y)) at++;
        ASSERT_LT(at, all.size()) << p.x << "," << p.y;
    }
    struct Column {
        int first = -1, last = -1, lowest = -1, highest = 1 << 30;
    };
    auto columns = [](const std::vector<POINT> &points) {
        std::map<int, Column> out;
        for (const POINT &p : points) {
            Column &c = out[p.x];
            if (c.first < 0) c.first = p.y;
            c.last = p.y;
            c.lowest = std::max(c.lowest, (int)p.y);
            c.highest = std::min(c.highest, (int)p.y);
        }
        return out;
    };
    const std::map<int, Column> want = columns(all), got = columns(cut);
    ASSERT_EQ(got.size(), want.size());
    for (const auto &[x, c] : want) {
        SCOPED_TRACE(x);
        const Column &g = got.at(x);
        EXPECT_EQ(g.first, c.first);
        EXPECT_EQ(g.last, c.last);
        EXPECT_EQ(g.lowest, c.lowest);
        EXPECT_EQ(g.highest, c.highest);
    }
}

}  // namespace
