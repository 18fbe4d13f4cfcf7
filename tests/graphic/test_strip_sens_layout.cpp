// Strip and sensitivity graphs without a display: how the graphs spread
// over windows, the band boundaries against percentiles computed here,
// band order and colours, the drawing's graphs, labels and constants, and
// windows with zero divisions or no graph drawn safely.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <climits>
#include <random>

#include "runtime/globals.h"
#include "tests/support/chart_window_sizes.h"
#include "tools/graphic/graph.h"
#include "tools/graphic/strip_graph.h"
#include "tools/text/axis_scale.h"

namespace {

std::vector<const Draw_item *> items_of(const Display_list &d, Draw_op op, int colour = -1) {
    std::vector<const Draw_item *> out;
    for (const Draw_item &it : d.items)
        if (it.op == op && (colour < 0 || it.colour == colour)) out.push_back(&it);
    return out;
}

std::vector<int> graphs_of(const std::vector<Strip_plan_window> &plan) {
    std::vector<int> out;
    for (const Strip_plan_window &w : plan) out.push_back(w.graphs);
    return out;
}

// A strip rising from 0 to y_max over the x range 0..x_end, the same line
// for each of n_runs runs.
Strip_graph rising_strip(const char *name, float y_max, float x_end, int n_runs) {
    Strip_graph g;
    g.name = name;
    g.y_max = y_max;
    std::vector<float> xs = {0, x_end / 2, x_end}, ys = {0, y_max / 2, y_max};
    Plot_points p;
    strip_map_run(xs.data(), ys.data(), 3, 0, x_end, g, false, &p);
    g.runs.assign((size_t)n_runs, p);
    return g;
}

// Maps a value as the plot rows do: 0 at the top of y_max.
int16_t row_of(float v, float lo, float hi) { return (int16_t)((hi - v) * 10000 / (hi - lo)); }

}  // namespace

TEST(Strip_plan, WindowsAndTheQuestion) {
    struct Case {
        const char *what;
        int ng, nc, max_graphs, max_windows;
        bool fits;
        Plan_answer answer;
        int asked;  // the number asked about, 0 not asked
        std::vector<int> graphs;
    };
    std::vector<Case> cases = {
        {"all in one", 5, 0, 6, 2, true, PLAN_YES, 0, {5}},
        {"eight strips over two windows", 8, 0, 6, 2, true, PLAN_YES, 0, {4, 4}},
        {"twenty strips, yes", 20, 0, 6, 2, true, PLAN_YES, 4, {5, 5, 5, 5}},
        {"twenty strips, no", 20, 0, 6, 2, true, PLAN_NO, 4, {6}},
        {"twenty strips, cancel", 20, 0, 6, 2, true, PLAN_CANCEL, 4, {}},
        {"thirteen, yes", 13, 0, 6, 2, false, PLAN_YES, 3, {5, 4, 4}},
        {"limits below 1", 2, 0, 0, 0, false, PLAN_YES, 2, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        auto plan = plan_strip_windows(c.ng, c.nc, 0, c.max_graphs, c.max_windows, c.fits, 10, [&](int n) {
            asked = n;
            return c.answer;
        });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(graphs_of(plan), c.graphs);
    }
    // Constants that fit go with the strips; too many strips put them into
    // a window of their own when there is room for no more windows.
    auto one = plan_strip_windows(3, 4, 0, 6, 2, true, 10, nullptr);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].consts, 4);
    auto split = plan_strip_windows(7, 25, 0, 6, 9, true, 10, nullptr);
    int consts = 0;
    for (const auto &w : split) consts += w.consts;
    EXPECT_EQ(consts, 25);
    EXPECT_EQ(graphs_of(split).size(), split.size());
}

TEST(Sens_bands, BoundariesArePercentilesOfTheSimulations) {
    // 11 simulations at 5 times; the values at each time are a shuffled
    // ramp, one of them NA at time 3.
    const int N = 11, T = 5;
    std::mt19937 random(7);
    std::vector<std::vector<float>> sims(N, std::vector<float>(T));
    for (int t = 0; t < T; t++) {
        std::vector<float> column;
        for (int r = 0; r < N; r++) column.push_back(10.0f * t + r);
        std::shuffle(column.begin(), column.end(), random);
        for (int r = 0; r < N; r++) sims[r][t] = column[r];
    }
    sims[4][3] = NA;
    std::vector<const float *> ptrs;
    for (auto &s : sims) ptrs.push_back(s.data());
    std::vector<float> times = {0, 1, 2, 3, 4}, base = {5, 15, 25, 35, 45};
    Strip_window w;
    w.sensitivity = true;
    w.x_start = 0;
    w.x_end = 4;
    int pct[] = {500, 0, 950, 750, 0, 0, 0, 0};
    uint32_t colours[] = {1, 2, 3, 4, 5, 6, 7, 8};
    w.n_bands = sens_sort_bands(pct, colours, STRIP_MAX_BANDS, w.band_pct, w.band_colour);
    ASSERT_EQ(w.n_bands, 3);
    EXPECT_EQ(std::vector<int>(w.band_pct, w.band_pct + 3), (std::vector<int>{500, 750, 950}));
    EXPECT_EQ(std::vector<uint32_t>(w.band_colour, w.band_colour + 3), (std::vector<uint32_t>{1, 4, 3}));
    w.show_mean = true;
    Strip_graph g;
    sens_map_graph(w, {times.data(), base.data(), T}, ptrs.data(), N, T, {}, true, 0, &g);
    ASSERT_EQ(g.sens_rows, 3);
    EXPECT_FLOAT_EQ(g.y_min, 0);
    EXPECT_FLOAT_EQ(g.y_max, 50);
    const Plot_points &p = g.runs[0];
    ASSERT_EQ(p.count, T);
    for (int t = 0; t < T; t++) {
        std::vector<float> present;
        for (int r = 0; r < N; r++)
            if (!(t == 3 && r == 4)) present.push_back(sims[r][t]);
        std::sort(present.begin(), present.end());
        int c = (int)present.size();
        double mean = 0;
        for (float v : present) mean += v;
        mean /= c;
        EXPECT_NEAR(p.row(1)[t], row_of((float)mean, 0, 50), 1) << t;
        for (int j = 0; j < 3; j++) {
            int q = (1000 - w.band_pct[j]) / 2;
            float lo = present[(size_t)((c - 1) * q / 1000)], hi = present[(size_t)((1000 - q) * (c - 1) / 1000)];
            EXPECT_EQ(p.row(2 + 2 * j)[t], row_of(lo, 0, 50)) << "time " << t << " band " << j;
            EXPECT_EQ(p.row(3 + 2 * j)[t], row_of(hi, 0, 50)) << "time " << t << " band " << j;
        }
    }
    // With 11 present values the 50 % band is the 3rd and 8th smallest.
    EXPECT_EQ(p.row(2)[0], row_of(2, 0, 50));
    EXPECT_EQ(p.row(3)[0], row_of(7, 0, 50));
}

TEST(Sens_bands, ConstantsAllNaAndOtherRuns) {
    Strip_window w;
    w.sensitivity = true;
    w.x_start = 0;
    w.x_end = 10;
    int pct[] = {1000, 0, 0, 0, 0, 0, 0, 0};
    uint32_t colours[8] = {};
    w.n_bands = sens_sort_bands(pct, colours, 8, w.band_pct, w.band_colour);
    // A constant: one value per simulation, a flat band across the axis.
    std::vector<float> s1 = {2}, s2 = {8}, s3 = {5};
    std::vector<const float *> ptrs = {s1.data(), s2.data(), s3.data()};
    std::vector<float> t0 = {0}, b0 = {5};
    std::vector<float> other_t = {0, 5, 10}, other_v = {1, 2, 3};
    Strip_graph g;
    sens_map_graph(w, {t0.data(), b0.data(), 1}, ptrs.data(), 3, 1, {{other_t.data(), other_v.data(), 3}}, true, 0, &g);
    ASSERT_EQ(g.runs.size(), 2u);
    const Plot_points &p = g.runs[0];
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.xs[0], 0);
    EXPECT_EQ(p.xs[1], 10000);
    EXPECT_EQ(p.row(2)[0], row_of(2, g.y_min, g.y_max));  // the whole spread
    EXPECT_EQ(p.row(3)[1], row_of(8, g.y_min, g.y_max));
    EXPECT_GT(g.runs[1].count, 0);  // the other run drawn over the bands
    EXPECT_LE(g.y_min, 1);          // and counted in the scale

    // Every simulation NA at a time: no band there, and the drawing
    // leaves that time out.
    std::vector<float> a = {1, NA, 3}, b = {2, NA, 4};
    std::vector<const float *> na = {a.data(), b.data()};
    std::vector<float> tt = {0, 5, 10}, base = {1, 2, 3};
    Strip_graph h;
    h.name = "x";
    sens_map_graph(w, {tt.data(), base.data(), 3}, na.data(), 2, 3, {}, true, 0, &h);
    EXPECT_EQ(h.runs[0].row(2)[1], PLOT_MISSING);
    w.graphs = {h};
    w.run_names = {"sens"};
    Text_measure m;
    Display_list d;
    strip_draw(w, m, 600, 400, &d);
    auto bands = items_of(d, DRAW_FILL_AREA);
    ASSERT_EQ(bands.size(), 2u);  // the times before and after the gap
}

TEST(Strip_draw, GraphsLabelsConstantsAndSafeDivisions) {
    Strip_window w;
    w.run_names = {"r1", "r2", "r3", "r4", "r5"};
    w.x_start = 0;
    w.x_end = 100;
    for (const char *name : {"stock", "flow"}) {
        Strip_graph g;
        g.name = name;
        g.y_min = 0;
        g.y_max = 10;
        std::vector<float> xs = {0, 50, 100}, ys = {0, 5, 10};
        for (int r = 0; r < 5; r++) {
            Plot_points p;
            strip_map_run(xs.data(), ys.data(), 3, 0, 100, g, false, &p);
            g.runs.push_back(p);
        }
        w.graphs.push_back(g);
    }
    Strip_constant k;
    k.name = "rate";
    k.values = {1, 2, 3, 4, NA};
    w.consts = {k};
    Text_measure m;
    Display_list d;
    strip_draw(w, m, 800, 700, &d);
    auto plots = items_of(d, DRAW_FILL_RECT, 12);
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_LT(plots[0]->y2, plots[1]->y1);                          // stacked
    EXPECT_EQ(plots[0]->x1, plots[1]->x1);                          // one left edge
    EXPECT_EQ(items_of(d, DRAW_POLYLINE).size(), 10u);              // 5 runs x 2 strips
    // Five runs' values of the constant on three lines, two runs a line.
    std::vector<const Draw_item *> values;
    for (const Draw_item &it : d.items)
        if (it.op == DRAW_TEXT && it.text.find(": ") != std::string::npos) values.push_back(&it);
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0]->y1, values[1]->y1);
    EXPECT_LT(values[1]->y1, values[2]->y1);
    EXPECT_EQ(values[2]->y1, values[3]->y1);
    EXPECT_GT(values[1]->x1, values[0]->x1);
    EXPECT_EQ(values[4]->text, "r5: NA");

    // The y labels thin out on a low strip: with 4 divisions and a strip
    // too low for a label per division, only the top and bottom.
    Strip_window low = w;
    low.consts.clear();
    low.y_div = 4;
    low.graph_height = 8;
    Display_list dl;
    strip_draw(low, m, 800, 220, &dl);
    int left = items_of(dl, DRAW_FILL_RECT, 12).at(0)->x1, y_labels = 0;
    for (const Draw_item &it : dl.items)
        y_labels += it.op == DRAW_TEXT && it.x2 <= left && it.text.find_first_not_of("0123456789.") == std::string::npos;
    EXPECT_EQ(y_labels, 2 * 3);  // 10, 5 and 0 on each strip

    // Zero divisions, a sensitivity window without graphs, a window of
    // constants only: drawn without a fault.
    Strip_window zero = w;
    zero.x_div = 0;
    zero.y_div = 0;
    Display_list dz;
    strip_draw(zero, m, 500, 500, &dz);
    EXPECT_FALSE(dz.items.empty());
    Strip_window empty;
    empty.sensitivity = true;
    Display_list de;
    strip_draw(empty, m, 500, 500, &de);
    EXPECT_TRUE(de.items.empty());
    Strip_window consts_only;
    consts_only.run_names = {"r1"};
    consts_only.consts = {k};
    Display_list dc;
    strip_draw(consts_only, m, 500, 300, &dc);
    EXPECT_EQ(items_of(dc, DRAW_FILL_RECT).size(), 0u);
    EXPECT_FALSE(items_of(dc, DRAW_TEXT).empty());
}

TEST(Strip_draw, AWindowOpensAtLeastAtTheGraphsSizeAndItsPlotFillsIt) {
    // One strip of one run, as the strip of a model's stock.
    Strip_window one;
    one.run_names = {"Current"};
    one.x_end = 200;
    one.graphs.push_back(rising_strip("Population", 20000, 200, 1));
    // Eight strips want more height than the graph's default.
    Strip_window eight = one;
    eight.graphs.assign(8, one.graphs[0]);
    Text_measure m;
    int eight_w = 0, eight_h = 0;
    strip_wanted_size(eight, m, INT_MAX, INT_MAX, &eight_w, &eight_h);
    auto size = [&](const Strip_window &w, int room_w, int room_h, int *width, int *height) {
        strip_window_size(w, m, room_w, room_h, width, height);
    };
    expect_chart_window_sizes(one, eight, eight_h, size);
    // At that size the plot takes most of the window, not a corner of it.
    int width = 0, height = 0;
    strip_window_size(one, m, 1100, 700, &width, &height);
    Display_list d;
    strip_draw(one, m, width, height, &d);
    auto plots = items_of(d, DRAW_FILL_RECT, 12);
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_GT(plots[0]->x2 - plots[0]->x1, width * 2 / 3);
    EXPECT_GT(plots[0]->y2 - plots[0]->y1, height / 2);
}

// The legends lie over the plot, from its left edge to its right, as a
// graph's legend keeps to its plot; no text touches the window's left edge.
TEST(Strip_draw, TheLegendsKeepToThePlotsMarginsAndTextsOffTheLeftAndTopEdges) {
    Strip_window w;
    w.sensitivity = true;
    w.run_names = {"sensitivity run", "base"};
    w.x_end = 60;
    int pct[] = {500, 950, 750, 0, 0, 0, 0, 0};
    uint32_t colours[] = {1, 2, 3, 4, 5, 6, 7, 8};
    w.n_bands = sens_sort_bands(pct, colours, STRIP_MAX_BANDS, w.band_pct, w.band_colour);
    w.graphs.push_back(rising_strip("x", 10000, 60, 2));
    Strip_window strips = w;  // the strip graph's drawing is the same
    strips.sensitivity = false;
    strips.n_bands = 0;
    Strip_constant k;
    k.name = "growth";
    k.values = {0.1f, 0.2f};
    strips.consts.push_back(k);
    Text_measure m;
    const int e = m.char_width2(0);
    for (const Strip_window *win : {&w, &strips}) {
        SCOPED_TRACE(win->sensitivity ? "sensitivity" : "strips");
        int width = 0, height = 0;
        strip_window_size(*win, m, 1280, 800, &width, &height);
        Display_list d;
        strip_draw(*win, m, width, height, &d);
        auto plots = items_of(d, DRAW_FILL_RECT, 12);
        ASSERT_EQ(plots.size(), 1u);
        const int left = plots[0]->x1, right = plots[0]->x2;
        for (size_t r = 0; r < win->run_names.size(); r++) {
            const Draw_item *name = nullptr;
            for (const Draw_item &it : d.items)
                if (it.op == DRAW_TEXT && it.text == win->run_names[r]) name = &it;
            ASSERT_NE(name, nullptr) << r;
            EXPECT_EQ(name->x1, left) << r;
            auto legend = items_of(d, DRAW_LINE, (int)r);
            ASSERT_FALSE(legend.empty()) << r;
            EXPECT_GT(legend[0]->x1, name->x2) << r;
            EXPECT_EQ(legend[0]->x2, right) << r;
        }
        for (const Draw_item &it : d.items) {
            if (it.op != DRAW_TEXT) continue;
            EXPECT_GE(it.x1, e) << it.text;
            EXPECT_GE(it.y2, e) << it.text << " touches the top edge";
        }
        if (!win->sensitivity) continue;
        // The band legend starts at the plot's left edge with the narrowest band.
        const Draw_item *first_band = nullptr;
        for (const Draw_item &it : d.items)
            if (it.op == DRAW_TEXT && it.text == "50%") first_band = &it;
        ASSERT_NE(first_band, nullptr);
        EXPECT_EQ(first_band->x1, left);
    }
}

namespace {

// A sine of the period over n saved times dt apart from 0, plus offset.
void sine(double period, int n, float dt, float offset, std::vector<float> *times, std::vector<float> *values) {
    times->clear();
    values->clear();
    for (int i = 0; i < n; i++) {
        times->push_back(i * dt);
        values->push_back(offset + (float)sin(2 * M_PI * i * dt / period));
    }
}

// The x of the largest point after the first.
float peak_x(const std::vector<float> &xs, const std::vector<float> &ys) {
    size_t at = 1;
    for (size_t i = 1; i < ys.size(); i++)
        if (ys[i] > ys[at]) at = i;
    return xs[at];
}

TEST(Strip_transform, ASinesSpectrumPeaksAtItsFrequency) {
    struct Case {
        const char *what;
        double period;
        int n;
        float dt;
        int points;    // half the padded transform
        float x_end;   // the window's top frequency
    } cases[] = {
        {"period 10 over 100 times", 10, 100, 1, 64, 100.0f / 198},
        {"period 25 over 100 times", 25, 100, 1, 64, 100.0f / 198},
        {"period 8 at half steps", 8, 200, 0.5f, 128, 200.0f / (2 * 99.5f)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> t, v, xs, ys;
        sine(c.period, c.n, c.dt, 0, &t, &v);
        float x_end = 0;
        strip_transform(STRIP_X_SPECTRUM, t.data(), v.data(), c.n, 0, t.back(), c.dt, c.dt, 40, false, &x_end, &xs,
                        &ys);
        ASSERT_EQ((int)xs.size(), c.points);
        EXPECT_NEAR(x_end, c.x_end, 1e-5);
        EXPECT_FLOAT_EQ(xs[0], 0);
        // Within one step of the transform's frequencies of 1/period.
        EXPECT_NEAR(peak_x(xs, ys), 1 / c.period, x_end / c.points * 1.01) << peak_x(xs, ys);
    }
}

TEST(Strip_transform, TheMeanIsTakenOutOnlyWhenAsked) {
    std::vector<float> t, v, xs, ys;
    sine(10, 64, 1, 5, &t, &v);
    float x_end = 0;
    strip_transform(STRIP_X_SPECTRUM, t.data(), v.data(), 64, 0, 63, 1, 1, 40, false, &x_end, &xs, &ys);
    ASSERT_FALSE(ys.empty());
    EXPECT_NEAR(ys[0], 5 * 64, 5);  // the sum of the values
    strip_transform(STRIP_X_SPECTRUM, t.data(), v.data(), 64, 0, 63, 1, 1, 40, true, &x_end, &xs, &ys);
    ASSERT_FALSE(ys.empty());
    EXPECT_NEAR(ys[0], 0, 1e-3);
    EXPECT_NEAR(peak_x(xs, ys), 0.1, x_end / 32);
}

TEST(Strip_transform, AutocorrelationOfASineAndItsLags) {
    struct Case {
        const char *what;
        int n;
        float dt, max_lag;
        int lags;
        float x_end;
    } cases[] = {
        {"lags up to the largest asked", 100, 1, 40, 41, 40},
        {"a short run: as many lags as times", 10, 1, 40, 10, 9},
        {"half steps", 200, 0.5f, 20, 41, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> t, v, xs, ys;
        sine(10, c.n, c.dt, 3, &t, &v);
        float x_end = 0;
        strip_transform(STRIP_X_AUTOCORR, t.data(), v.data(), c.n, 0, t.back(), c.dt, c.dt, c.max_lag, false, &x_end,
                        &xs, &ys);
        ASSERT_EQ((int)xs.size(), c.lags);
        EXPECT_FLOAT_EQ(x_end, c.x_end);
        EXPECT_FLOAT_EQ(xs.back(), c.x_end);
        EXPECT_FLOAT_EQ(ys[0], 1);
        if (c.n < 100) continue;
        // A whole period back the sine is itself, half a period its opposite.
        const int period = (int)lroundf(10 / c.dt), half = period / 2;
        EXPECT_NEAR(ys[(size_t)period], 1, 0.02);
        EXPECT_NEAR(ys[(size_t)half], -1, 0.02);
        EXPECT_FLOAT_EQ(xs[(size_t)period], 10);
    }
}

TEST(Strip_transform, TheTimeAxisCutsTheSeriesAndFlatOrEmptySeriesAreSafe) {
    std::vector<float> t, v, xs, ys;
    sine(10, 100, 1, 0, &t, &v);
    float x_end = 0;
    // Times 20..59 only: 40 values.
    strip_transform(STRIP_X_AUTOCORR, t.data(), v.data(), 100, 20, 59, 1, 1, 100, false, &x_end, &xs, &ys);
    EXPECT_EQ(xs.size(), 40u);
    EXPECT_FLOAT_EQ(x_end, 39);
    // A flat series has no correlation beyond lag 0; its spectrum is all in point 0.
    std::vector<float> flat(50, 2.0f), flat_t(50);
    for (int i = 0; i < 50; i++) flat_t[(size_t)i] = (float)i;
    x_end = 0;
    strip_transform(STRIP_X_AUTOCORR, flat_t.data(), flat.data(), 50, 0, 49, 1, 1, 40, false, &x_end, &xs, &ys);
    ASSERT_EQ(xs.size(), 1u);
    EXPECT_FLOAT_EQ(ys[0], 1);
    x_end = 0;
    strip_transform(STRIP_X_SPECTRUM, flat_t.data(), flat.data(), 50, 0, 49, 1, 1, 40, false, &x_end, &xs, &ys);
    ASSERT_EQ(xs.size(), 32u);
    for (size_t i = 1; i < ys.size(); i++) EXPECT_LT(ys[i], ys[0]);
    // Nothing inside the axis, or NA values: no points, and the end stays unset.
    x_end = 0;
    strip_transform(STRIP_X_SPECTRUM, t.data(), v.data(), 100, 200, 300, 1, 1, 40, false, &x_end, &xs, &ys);
    EXPECT_TRUE(xs.empty());
    EXPECT_FLOAT_EQ(x_end, 0);
    std::vector<float> nas(10, NA);
    strip_transform(STRIP_X_AUTOCORR, t.data(), nas.data(), 10, 0, 99, 1, 1, 40, false, &x_end, &xs, &ys);
    EXPECT_TRUE(xs.empty());
    // Zero or negative steps count as 1; the axis of a single time gives a finite end.
    x_end = 0;
    strip_transform(STRIP_X_SPECTRUM, t.data(), v.data(), 1, 0, 0, 0, -1, 40, false, &x_end, &xs, &ys);
    EXPECT_TRUE(std::isfinite(x_end));
    EXPECT_GT(x_end, 0);
}

}  // namespace
