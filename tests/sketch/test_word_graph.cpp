// The range a word's behaviour graph is drawn over: widened for flat
// series, kept while new values stay inside it and the span does not shrink
// much, replaced (tinted) otherwise, held to zero or the slider's limits.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/globals.h"
#include "sketch/word_graph.h"

namespace {

std::vector<float> from_to(float a, float b) {
    std::vector<float> v;
    for (int i = 0; i <= 10; i++) v.push_back(a + (b - a) * i / 10);
    return v;
}

struct Step {
    std::vector<float> series;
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
            Word_graph_scale s = word_graph_scale(st.series, memory, c.options, c.with_symbol, c.slider_min,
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
    const std::vector<std::vector<float>> empty = {{}, {3}, {NA, NA, NA}};
    for (const auto &series : empty) {
        Word_graph_range memory{1, 2};
        Word_graph_scale s = word_graph_scale(series, memory, Word_graph_options{}, false, NA, NA);
        EXPECT_FALSE(s.drawn);
        EXPECT_FLOAT_EQ(memory.minimum, 1);  // the remembered range is untouched
        EXPECT_FLOAT_EQ(memory.maximum, 2);
    }
    // NA values are skipped, not taken as numbers.
    Word_graph_range memory;
    Word_graph_scale s = word_graph_scale({NA, 2, NA, 4}, memory, Word_graph_options{}, false, NA, NA);
    EXPECT_TRUE(s.drawn);
    EXPECT_FLOAT_EQ(s.low, 2);
    EXPECT_FLOAT_EQ(s.high, 4);
}

}  // namespace
