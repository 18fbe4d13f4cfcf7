// Bar graphs and Gantt charts laid out and drawn without a display: bar
// heights, value axes, sorting and histograms computed from plain values;
// bar positions, numbers and the zero line in the display list; Gantt
// periods, bar positions, row order and lanes; zero divisions drawn safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "runtime/globals.h"
#include "tests/support/chart_window_sizes.h"
#include "tools/graphic/bar_graph.h"
#include "tools/graphic/chart_parts.h"
#include "tools/graphic/gantt.h"

namespace {

std::vector<const Draw_item *> items_of(const Display_list &d, Draw_op op, int colour = -1) {
    std::vector<const Draw_item *> out;
    for (const Draw_item &it : d.items)
        if (it.op == op && (colour < 0 || it.colour == colour)) out.push_back(&it);
    return out;
}

const Draw_item *text_item(const Display_list &d, const std::string &text) {
    for (const Draw_item &it : d.items)
        if (it.op == DRAW_TEXT && it.text == text) return &it;
    return nullptr;
}

Bar_part two_runs(double lo, double hi) {
    Bar_part b;
    b.n_runs = 2;
    b.run_names = {"base", "policy"};
    b.scale_min = lo;
    b.scale_max = hi;
    b.value_div = 4;
    return b;
}

}  // namespace

TEST(Bar_values, HeightsSortingAndAxis) {
    Bar_part b = two_runs(0, 100);
    bar_single_time(&b, {{50, 10}, {100, 30}, {0, 30}, {120, NA}}, {"a", "b", "c", "d"}, -2);
    // Descending by the second run; equal keys keep their order; NA last.
    EXPECT_EQ(b.labels, (std::vector<std::string>{"b", "c", "a", "d"}));
    // Group by group, run by run: 100 is the top, 0 and NA no bar, 120
    // above the axis the top.
    EXPECT_EQ(b.heights, (std::vector<int16_t>{10000, 3000, 0, 3000, 5000, 1000, 10000, 0}));

    // Unset ends come from the values and widen to good values.
    Bar_part c = two_runs(BAR_UNSET_LOW, BAR_UNSET_HIGH);
    bar_single_time(&c, {{3, 7}, {41, 12}}, {"x", "y"}, 0);
    EXPECT_LE(c.scale_min, 3);
    EXPECT_GE(c.scale_max, 41);
    EXPECT_TRUE(c.widen);
    // Sorting ascending by run 5 of two sorts by the last run.
    Bar_part s = two_runs(0, 10);
    bar_single_time(&s, {{1, 9}, {2, 1}, {3, 5}}, {"p", "q", "r"}, 5);
    EXPECT_EQ(s.labels, (std::vector<std::string>{"q", "r", "p"}));
}

// The live refresh: the bars of the live run take the value of the live
// series at their time (the latest point not after it, within half a mean
// spacing); the stored run's bars and the axis stay.
TEST(Bar_values, LiveRefreshTakesTheLiveSeriesAtTheBarsTime) {
    const std::vector<float> t = {0, 1, 2, 3, 4};
    const struct {
        const char *what;
        float bar_time;
        std::vector<float> times, values;
        int16_t height;  // of the live bar of group 0 (was 5000)
    } cases[] = {
        {"at a saved time", 2, t, {10, 20, 30, 40, 50}, 3000},
        {"within half a spacing before the next", 2.95f, t, {10, 20, 30, 40, 50}, 4000},
        {"between two saved times", 2.5f, t, {10, 20, 30, 40, 50}, 3000},
        {"before the first time", -3, t, {10, 20, 30, 40, 50}, 0},
        {"the only point", 99, {0}, {70}, 7000},
        {"NA", 2, t, {10, 20, NA, 40, 50}, 0},
        {"above the axis", 2, t, {0, 0, 250, 0, 0}, 10000},
        {"below the axis", 2, t, {0, 0, -5, 0, 0}, 0},
        {"no points: unchanged", 2, {}, {}, 5000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bar_part b = two_runs(0, 100);
        bar_single_time(&b, {{50, 50}, {60, 60}}, {"a", "b"}, 0, nullptr);
        b.live_slots = {0, 8, 0, 9};  // the second run is the live one
        b.times = {c.bar_time};
        std::vector<int> asked;
        bar_live_refresh(&b, [&](int slot, std::vector<float> *times, std::vector<float> *values) {
            asked.push_back(slot);
            *times = c.times;
            *values = slot == 7 ? c.values : std::vector<float>(c.values.size(), 10);
            return (int)c.values.size();
        });
        EXPECT_EQ(asked, (std::vector<int>{7, 8}));
        EXPECT_EQ(b.heights[0], 5000);  // the stored run's bars stay
        EXPECT_EQ(b.heights[2], 6000);
        EXPECT_EQ(b.heights[1], c.height);
        EXPECT_EQ(b.heights[3], c.values.empty() ? 6000 : c.bar_time < 0 ? 0 : 1000);
        EXPECT_EQ(b.scale_min, 0);
        EXPECT_EQ(b.scale_max, 100);
    }
}

TEST(Bar_values, Histograms) {
    struct Case {
        const char *what;
        std::vector<float> values;
        double lo, hi;  // given ends, or unset
        bool no_outliers;
        double want_lo, want_hi;
        std::vector<std::string> first_last;  // first and last label
        int bars;
    };
    std::vector<float> spread;
    for (int i = 0; i < 100; i++) spread.push_back(i * 0.1f);
    std::vector<Case> cases = {
        {"100 values 0..9.9", spread, BAR_UNSET_LOW, BAR_UNSET_HIGH, false, 0, 10, {"0-1", "9-10"}, 10},
        {"outside on both sides", {-1, 5, 11}, 0, 10, false, 0, 10, {"<0", ">10"}, 12},
        {"only above", {5, 11, 12}, 0, 10, false, 0, 10, {"0-1", ">10"}, 11},
        {"outliers dropped", {-1, 5, 11}, 0, 10, true, 0, 10, {"0-1", "9-10"}, 10},
        {"all values 3", {3, 3, 3}, BAR_UNSET_LOW, BAR_UNSET_HIGH, false, 2.2, 4.2, {}, 10},
    };
    for (const Case &c : cases) {
        Bar_part b;
        b.bins = 10;
        b.scale_min = c.lo;
        b.scale_max = c.hi;
        b.no_outliers = c.no_outliers;
        bar_histogram(&b, {c.values});
        SCOPED_TRACE(c.what);
        EXPECT_EQ(b.n_bars, c.bars);
        ASSERT_EQ((int)b.labels.size(), c.bars);
        if (!c.first_last.empty()) {
            EXPECT_EQ(b.labels.front(), c.first_last[0]);
            EXPECT_EQ(b.labels.back(), c.first_last[1]);
        }
        double lo = c.want_lo, hi = c.want_hi;
        if (c.what == std::string("all values 3")) {
            lo = 3 * 0.995 - 0.5;
            hi = 3 / 0.995 + 1;
            bar_histogram_range(&lo, &hi, 10);
            EXPECT_NEAR(lo, c.want_lo, 1e-9);
            EXPECT_NEAR(hi, c.want_hi, 1e-9);
        }
    }
    // Counts: -1 below, 11 above, the count axis rounded from the largest.
    Bar_part b;
    b.bins = 10;
    b.scale_min = 0;
    b.scale_max = 10;
    bar_histogram(&b, {{-1, -2, 5, 11}});
    ASSERT_EQ(b.n_bars, 12);
    EXPECT_GT(b.heights[0], b.heights[11]);  // two below, one above
    EXPECT_EQ(b.heights[11] * 2, b.heights[0]);
    // Relative: a run of 50 values and one of 100, spread alike, show the
    // same shares.
    Bar_part r;
    r.bins = 2;
    r.relative = true;
    r.scale_min = 0;
    r.scale_max = 2;
    std::vector<float> fifty(50, 0.5f), hundred(100, 0.5f);
    bar_histogram(&r, {fifty, hundred});
    ASSERT_EQ(r.n_runs, 2);
    EXPECT_EQ(r.heights[0], r.heights[1]);
    EXPECT_GT(r.heights[0], 0);
}

TEST(Bar_draw, VerticalBarsNumbersAndZeroLine) {
    Text_measure m;
    Bar_part b = two_runs(-50, 50);
    bar_single_time(&b, {{25, -25}}, {"only"}, 0);
    Display_list d;
    bar_draw(b, m, 600, 500, &d);
    // Numbers from the top: 50, 25, 0, -25, -50.
    const Draw_item *top = text_item(d, "50"), *bottom = text_item(d, "-50"), *mid = text_item(d, "0");
    ASSERT_TRUE(top && bottom && mid);
    EXPECT_LT(top->y1, mid->y1);
    EXPECT_LT(mid->y1, bottom->y1);
    auto plot = items_of(d, DRAW_FILL_RECT, 12);
    ASSERT_EQ(plot.size(), 1u);
    int y0 = plot[0]->y1, yb = plot[0]->y2, ph = yb - y0;
    int zero = yb - (int)(0.5 * ph);
    auto grid = items_of(d, DRAW_LINE, 14);
    EXPECT_TRUE(std::any_of(grid.begin(), grid.end(), [&](const Draw_item *l) { return l->y1 == zero && l->y2 == zero; }));
    // Run 1 (25) rises from the zero line a quarter of the plot; run 2
    // (-25) hangs down from it.
    auto up = items_of(d, DRAW_FILL_RECT, 0), down = items_of(d, DRAW_FILL_RECT, 1);
    ASSERT_EQ(up.size(), 2u);  // the legend swatch and the bar
    ASSERT_EQ(down.size(), 2u);
    const Draw_item *u = up.back(), *w = down.back();
    EXPECT_EQ(u->y2, zero);
    EXPECT_NEAR(u->y2 - u->y1, ph / 4, 1);
    EXPECT_EQ(w->y1, zero);
    EXPECT_NEAR(w->y2 - w->y1, ph / 4, 1);
    EXPECT_LT(u->x1, w->x1);  // the runs side by side
}

// A window of one bar is wide enough for its title and legend, at least
// 10 cm, and kept within the room it is given.
TEST(Bar_draw, TheWindowShowsItsTitleWithinTheRoomGiven) {
    Text_measure m;
    Bar_part b = two_runs(0, 100);
    bar_single_time(&b, {{25, 50}}, {"only"}, 0);
    b.title = "Population of the northern region : Bar Graph";
    b.run_names = {"a run with a long name, kept to see it whole", "policy"};
    int wanted_w = 0, wanted_h = 0;
    bar_wanted_size(b, m, &wanted_w, &wanted_h);
    const int legend = widest_text(m, 0, b.run_names) + 8 * m.char_width2(0);
    struct Case {
        int room_w, room_h;
    } cases[] = {{0, 0}, {2000, 2000}, {250, 200}};
    for (const Case &c : cases) {
        int w = 0, h = 0;
        bar_window_size(b, m, c.room_w, c.room_h, &w, &h);
        if (c.room_w == 250) {
            EXPECT_EQ(w, 250);
            EXPECT_EQ(h, 200);
            continue;
        }
        EXPECT_GT(w, wanted_w) << c.room_w;  // one bar alone wants a sliver
        EXPECT_GE(w, m.text_width(0, b.title.c_str()));
        EXPECT_GE(w, legend);
        EXPECT_GE(w, cm_pixels(10));
        EXPECT_EQ(h, wanted_h);
    }
}

TEST(Bar_draw, HorizontalBarsAndSafeDivisions) {
    Text_measure m;
    Bar_part b = two_runs(0, 100);
    b.horizontal = true;
    bar_single_time(&b, {{100, 50}, {25, 0}}, {"first", "second"}, 0);
    Display_list d;
    bar_draw(b, m, 600, 400, &d);
    const Draw_item *zero = text_item(d, "0"), *full = text_item(d, "100");
    ASSERT_TRUE(zero && full);
    EXPECT_LT(zero->x1, full->x1);  // numbers from the left
    auto plot = items_of(d, DRAW_FILL_RECT, 12);
    ASSERT_EQ(plot.size(), 1u);
    int pw = plot[0]->x2 - plot[0]->x1;
    auto run0 = items_of(d, DRAW_FILL_RECT, 0);
    ASSERT_EQ(run0.size(), 3u);  // swatch + two bars
    EXPECT_EQ(run0[1]->x2 - run0[1]->x1, pw);
    EXPECT_EQ(run0[2]->x2 - run0[2]->x1, pw / 4);
    EXPECT_LT(run0[1]->y1, run0[2]->y1);  // groups top down
    // No divisions, no bars, no runs: drawn without a fault.
    for (int div : {0, -3}) {
        Bar_part z = two_runs(0, 10);
        z.value_div = div;
        bar_single_time(&z, {{5, 5}}, {"x"}, 0);
        Display_list dz;
        bar_draw(z, m, 300, 300, &dz);
        EXPECT_FALSE(dz.items.empty());
    }
    Bar_part none;
    Display_list dn;
    bar_draw(none, m, 300, 300, &dn);
}

TEST(Gantt, PeriodsAndBars) {
    struct Case {
        const char *what;
        std::vector<float> times, values;
        bool separate;
        std::vector<std::pair<int, int>> bars;
    };
    std::vector<float> t = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    std::vector<Case> cases = {
        {"always above", t, std::vector<float>(11, 1), false, {{0, 10000}}},
        {"run ends early", {0, 10, 20, 30}, {1, 1, 1, 1}, false, {{0, 3000}}},
        {"two periods joined", t, {0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0}, false, {{1000, 8000}}},
        {"two periods apart", t, {0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0}, true, {{1000, 3000}, {6000, 8000}}},
        {"never above", t, std::vector<float>(11, 0), false, {}},
        {"open at the end", t, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, false, {{9000, 10000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto periods = gantt_periods(c.times.data(), c.values.data(), (int)c.times.size(), 0, 100, 0.5f);
        auto bars = gantt_bars(periods, 0, 100, c.separate);
        ASSERT_EQ(bars.size(), c.bars.size());
        for (size_t k = 0; k < bars.size(); k++) {
            EXPECT_EQ(bars[k].start, c.bars[k].first);
            EXPECT_EQ(bars[k].end, c.bars[k].second);
        }
    }
    // A period that closes after the range end stays open to 10000.
    std::vector<float> tt = {0, 50, 150}, vv = {0, 1, 0};
    auto open = gantt_bars(gantt_periods(tt.data(), vv.data(), 3, 0, 100, 0.5f), 0, 100, false);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].end, 10000);
}

TEST(Gantt, RowOrderLanesAndSafeDivisions) {
    Gantt_chart c;
    c.run_names = {"a", "b"};
    c.var_label = "machine on[machine]";
    auto row = [](const char *label, std::vector<std::vector<Gantt_bar>> runs) {
        Gantt_row r;
        r.label = label;
        r.runs = runs;
        return r;
    };
    c.rows = {row("m1", {{{3000, 5000}}, {}}), row("m2", {{}, {}}), row("m3", {{{1000, 9000}}, {{2000, 4000}}})};
    std::vector<Gantt_row> by_start = c.rows;
    gantt_sort_rows(&by_start, GANTT_BY_EARLIEST_START);
    EXPECT_EQ(by_start[0].label, "m3");
    EXPECT_EQ(by_start[2].label, "m2");  // no bars: key 10005, last
    std::vector<Gantt_row> by_end = c.rows;
    gantt_sort_rows(&by_end, GANTT_BY_LATEST_END);
    EXPECT_EQ(by_end[0].label, "m2");
    EXPECT_EQ(by_end[2].label, "m3");

    Text_measure m;
    Display_list d;
    gantt_draw(c, m, 500, 400, &d);
    Gantt_layout L;
    gantt_layout(c, m, 500, 400, &L);
    ASSERT_TRUE(L.fits);
    int pw = L.right - L.left;
    auto run_a = items_of(d, DRAW_FILL_RECT, 0), run_b = items_of(d, DRAW_FILL_RECT, 1);
    ASSERT_EQ(run_a.size(), 3u);  // legend swatch, m1, m3
    ASSERT_EQ(run_b.size(), 2u);  // legend swatch, m3
    EXPECT_EQ(run_a[1]->x1, L.left + 3000 * pw / 10000);
    EXPECT_EQ(run_a[1]->x2, L.left + 5000 * pw / 10000);
    EXPECT_EQ(run_b[1]->y1 - run_a[2]->y1, L.lane);  // run b's lane under run a's
    EXPECT_GT(run_a[2]->y1, run_a[1]->y1 + L.row);   // m3 two rows below m1
    // Too low to hold the rows: it does not fit.
    gantt_layout(c, m, 500, 60, &L);
    EXPECT_FALSE(L.fits);
    c.x_div = 0;
    Display_list dz;
    gantt_draw(c, m, 500, 400, &dz);
    EXPECT_FALSE(dz.items.empty());
}

// A chart of a few rows opens at the graph's default size, not as a strip
// of a window; one of many rows as high as its rows want; both within the
// room. At that size the plot fills the window and the bars are thicker
// than a line of text.
TEST(Gantt, TheWindowOpensAtLeastAtTheGraphsSizeWithinTheRoom) {
    Gantt_chart few;
    few.run_names = {"base"};
    few.var_label = "machine on[machine]";
    for (const char *label : {"m1", "m2", "m3"}) {
        Gantt_row r;
        r.label = label;
        r.runs = {{{2000, 4000}}};
        few.rows.push_back(r);
    }
    Gantt_chart many = few;
    many.rows.assign(30, few.rows[0]);
    Text_measure m;
    int many_w = 0, many_h = 0;
    gantt_wanted_size(many, m, INT_MAX, INT_MAX, &many_w, &many_h);
    auto size = [&](const Gantt_chart &c, int room_w, int room_h, int *width, int *height) {
        gantt_window_size(c, m, room_w, room_h, width, height);
    };
    expect_chart_window_sizes(few, many, many_h, size);
    int width = 0, height = 0;
    gantt_window_size(few, m, 1280, 800, &width, &height);
    Gantt_layout L;
    gantt_layout(few, m, width, height, &L);
    ASSERT_TRUE(L.fits);
    EXPECT_GT(L.right - L.left, width * 2 / 3);
    EXPECT_GT(L.bottom - L.top, height / 2);
    EXPECT_GE(L.thickness, m.text_height(0));
}
