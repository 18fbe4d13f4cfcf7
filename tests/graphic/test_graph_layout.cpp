// Building a graph's lines and scales, its size, and its layout and
// drawing: legend fonts and columns, label steps, category labels, line
// pieces, markers and the parts left out by the layout flags.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include "tools/graphic/bar_graph.h"
#include "tools/graphic/graph.h"
#include "tools/text/axis_scale.h"

namespace {

// Fonts of different heights: 16, 13 and 10 pixels for the three legend
// fonts, 13 for the others; 7 pixels a character.
struct Sized_fonts : Text_measure {
    int ascent(int font) const override { return font == 0 ? 12 : font == 2 ? 7 : 10; }
};

Graph_part filled_graph(int n_lines, int n_scales, const std::string &title_stem) {
    Graph_part g;
    g.title = "graph";
    g.x_label = "Time";
    g.x_min = 0;
    g.x_max = 10;
    g.x_div = 10;
    g.y_div = 10;
    for (int s = 0; s < n_scales; s++) {
        Graph_scale sc;
        sc.y_min = 0;
        sc.y_max = 100;
        sc.units = "units" + std::to_string(s);
        sc.n_lines = n_lines / n_scales;
        g.scales.push_back(sc);
    }
    for (int i = 0; i < n_lines; i++) {
        Graph_line l;
        l.title = title_stem + std::to_string(i);
        l.xs = {0, 5000, 10000};
        l.ys = {10000, 5000, 0};
        g.lines.push_back(l);
    }
    return g;
}

int count_ops(const Display_list &d, Draw_op op) {
    int n = 0;
    for (const Draw_item &it : d.items) n += it.op == op;
    return n;
}

bool has_text(const Display_list &d, const std::string &t) {
    for (const Draw_item &it : d.items)
        if (it.op == DRAW_TEXT && it.text == t) return true;
    return false;
}

TEST(Graph_build, LinesAndScalesFromVariablesAndRuns) {
    Graph_part g;
    build_graph_lines(&g, {{"stock", "people", {"stock[a]", "stock[b]", "stock[c]"}}}, 0, {3, 4}, {"base", "fast"});
    ASSERT_EQ(g.lines.size(), 6u);
    ASSERT_EQ(g.scales.size(), 1u);
    EXPECT_EQ(g.scales[0].n_lines, 6);
    EXPECT_EQ(g.lines[0].title, "stock[a] : base");
    EXPECT_EQ(g.lines[1].title, "stock[a] : fast");
    EXPECT_EQ(g.lines[5].title, "stock[c] : fast");
    EXPECT_EQ(g.lines[5].run, 4);

    std::vector<Graph_variable> vars = {{"p", "A", {"p"}}, {"q", "", {"q"}}, {"r", "a", {"r"}}, {"s", "B", {"s"}}};
    std::vector<Graph_variable> ordered = vars;
    order_graph_variables(&ordered, GRAPH_ALL_VARIABLES);
    ASSERT_EQ(ordered.size(), 4u);
    EXPECT_EQ(ordered[0].name + ordered[1].name + ordered[2].name + ordered[3].name, "prqs");
    build_graph_lines(&g, ordered, GRAPH_ALL_VARIABLES, {1}, {"run"});
    ASSERT_EQ(g.scales.size(), 3u);
    EXPECT_EQ(g.scales[0].n_lines, 2);
    EXPECT_EQ(g.scales[1].units, "");
    EXPECT_EQ(g.scales[2].units, "B");
    build_graph_lines(&g, vars, GRAPH_ALL_VARIABLES | GRAPH_SCALE_ONE, {1}, {"run"});
    EXPECT_EQ(g.scales.size(), 1u);
    EXPECT_EQ(g.scales[0].n_lines, 4);
    std::vector<Graph_variable> kept = vars;
    order_graph_variables(&kept, GRAPH_ALL_VARIABLES | GRAPH_SCALE_EACH);
    EXPECT_EQ(kept[1].name, "q");
    build_graph_lines(&g, {{"p", "A", {"p"}}, {"r", "A", {"r"}}}, GRAPH_SCALE_EACH, {1}, {"run"});
    EXPECT_EQ(g.scales.size(), 2u);
}

TEST(Graph_build, SizeCodes) {
    struct Case { int code; double w, h; bool cm; int want_w, want_h; } cases[] = {
        {1, 0, 0, false, 384, 288},   {2, 0, 0, false, 576, 384},  {3, 0, 0, false, 768, 576},
        {4, 0, 0, false, 2880, 2880}, {-1, 0, 0, false, 576, 384}, {0, 0.3, 5, false, 576, 384},
        {0, 8, 6, false, 768, 576},   {0, 20, 15, true, 755, 566},
    };
    for (const Case &c : cases) {
        int w, h;
        set_graph_size(c.code, c.w, c.h, c.cm, 96, 96, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.code << " " << c.w;
        EXPECT_EQ(h, c.want_h) << c.code << " " << c.w;
    }
}

TEST(Graph_layout, LegendFontsAndColumns) {
    Sized_fonts m;
    Graph_layout L;
    Graph_part eight = filled_graph(8, 1, "line ");
    graph_layout(eight, m, 640, 600, &L);
    EXPECT_EQ(L.legend_font, GRAPH_FONT_LEGEND_MEDIUM);
    graph_layout(eight, m, 640, 300, &L);  // too low for the medium font
    EXPECT_EQ(L.legend_font, GRAPH_FONT_LEGEND_SMALL);
    Graph_part five = filled_graph(5, 1, "v");
    graph_layout(five, m, 800, 600, &L);
    EXPECT_EQ(L.legend_font, GRAPH_FONT_LEGEND_LARGE);
    EXPECT_EQ(L.legend_columns, 2);
    EXPECT_EQ(L.legend_rows, 3);
    // Two scales: one column, and titles wider than half the drawing take
    // the small font.
    Graph_part wide = filled_graph(4, 2, std::string(60, 'w'));
    graph_layout(wide, m, 800, 600, &L);
    EXPECT_EQ(L.legend_columns, 1);
    EXPECT_EQ(L.legend_rows, 4);
    EXPECT_EQ(L.legend_font, GRAPH_FONT_LEGEND_SMALL);

    Display_list d;
    graph_draw(five, m, 800, 600, &d);
    for (int i = 0; i < 5; i++) EXPECT_TRUE(has_text(d, "v" + std::to_string(i)));
    // Entries 3 and 4 start the second column at half the width.
    for (const Draw_item &it : d.items)
        if (it.op == DRAW_TEXT && (it.text == "v3" || it.text == "v4")) {
            EXPECT_GE(it.x1, 400);
        }
}

TEST(Graph_layout, ValueLabelsMakeRoomForSeveralScales) {
    Text_measure m;  // 13 pixels a text
    // Plot heights 600, 400, 200 and 80 pixels: three rows of 13 pixels and a
    // gap need 52 pixels between labelled divisions.
    struct Case { int height, step, pitch_above; } cases[] = {{658, 1, -1}, {458, 2, -1}, {258, 5, -1}, {138, 10, 0}};
    for (const Case &c : cases) {
        Graph_part g = filled_graph(3, 3, "l");
        g.layout_flags = 1;  // no legend: the plot height follows the drawing
        Graph_layout L;
        graph_layout(g, m, 640, c.height, &L);
        int ph = L.bottom - L.top;
        SCOPED_TRACE(testing::Message() << "plot height " << ph);
        EXPECT_EQ(L.label_step_y, c.step);
        if (c.pitch_above >= 0) {
            EXPECT_GT(L.row_pitch, 0);
        } else {
            EXPECT_EQ(L.row_pitch, 0);
        }
        for (int k = 0; k <= 10; k++) EXPECT_EQ(L.y_texts[0][(size_t)k].empty(), k % c.step != 0) << k;
        EXPECT_EQ(L.y_texts[2][0], "100");
        EXPECT_EQ(L.y_texts[2][10], "0");
    }
}

TEST(Graph_layout, EachScalesValuesAndUnitsStandLeftOfThePlot) {
    Text_measure m;
    for (int scales : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << scales << " scales");
        Graph_part g = filled_graph(3, scales, "l");
        g.layout_flags = 1;  // no legend: every units text is an axis label
        Graph_layout L;
        graph_layout(g, m, 640, 480, &L);
        Display_list d;
        graph_draw(g, m, 640, 480, &d);
        int axis_texts = 0;
        for (const Draw_item &it : d.items) {
            if (it.op != DRAW_TEXT || it.turned || it.y1 > L.bottom) continue;  // not the x axis or the title
            if (it.text == g.title) continue;
            axis_texts++;
            EXPECT_GE(it.x1, 0) << it.text;
            EXPECT_LE(it.x2, L.left) << it.text << " reaches into the plot";
        }
        EXPECT_GT(axis_texts, 0);
    }
}

TEST(Graph_layout, CategoryLabelsPiecesMarkersAndFlags) {
    Text_measure m;
    Graph_part g = filled_graph(1, 1, "l");
    g.x_div = 4;
    g.labels_between = true;
    g.x_custom_texts = {"Q1", "Q2", "Q3", "Q4", "end"};
    Display_list d;
    graph_draw(g, m, 640, 400, &d);
    Graph_layout L;
    graph_layout(g, m, 640, 400, &L);
    int pw = L.right - L.left;
    for (int k = 0; k < 4; k++) {
        const Draw_item *found = nullptr;
        for (const Draw_item &it : d.items)
            if (it.op == DRAW_TEXT && it.text == g.x_custom_texts[(size_t)k]) found = &it;
        ASSERT_NE(found, nullptr) << k;
        EXPECT_NEAR((found->x1 + found->x2) / 2, L.left + (2 * k + 1) * pw / 8, 1) << k;
    }
    EXPECT_FALSE(has_text(d, "end"));

    // A step wider than the gap ends a piece; a missing point too.
    g = filled_graph(1, 1, "l");
    g.lines[0].xs = {0, 1000, 5000, 6000, PLOT_MISSING, 8000, 9000};
    g.lines[0].ys = {0, 1000, 5000, 6000, PLOT_MISSING, 8000, 9000};
    g.max_gap = 2000;
    d = Display_list();
    graph_draw(g, m, 640, 400, &d);
    EXPECT_EQ(count_ops(d, DRAW_POLYLINE), 3);
    g.point_style = 1;
    d = Display_list();
    graph_draw(g, m, 640, 400, &d);
    EXPECT_EQ(count_ops(d, DRAW_POLYLINE), 0);
    EXPECT_GE(count_ops(d, DRAW_MARKERS), 1);

    // No legend, no title, no x-axis label.
    g = filled_graph(2, 1, "legend");
    g.layout_flags = 1 | 2 | 4;
    d = Display_list();
    graph_draw(g, m, 640, 400, &d);
    EXPECT_FALSE(has_text(d, "legend0"));
    EXPECT_FALSE(has_text(d, "graph"));
    EXPECT_FALSE(has_text(d, "Time"));
    g.layout_flags = 0;
    d = Display_list();
    graph_draw(g, m, 640, 400, &d);
    EXPECT_TRUE(has_text(d, "legend0"));
    EXPECT_TRUE(has_text(d, "graph"));
    EXPECT_TRUE(has_text(d, "Time"));
    // A drawing too small for a plot still draws its title and legend.
    d = Display_list();
    graph_draw(g, m, 100, 60, &d);
    EXPECT_EQ(count_ops(d, DRAW_POLYLINE), 0);
    EXPECT_TRUE(has_text(d, "graph"));
}

}  // namespace

namespace {

TEST(Graph_layout, StackedAreasFillDownToTheLineBelow) {
    Graph_part g = filled_graph(2, 1, "area");
    g.line_mode = 2;
    g.point_style = -1;
    g.lines[0].xs = {0, 10000};
    g.lines[0].ys = {8000, 8000};
    g.lines[1].xs = {0, 10000};
    g.lines[1].ys = {2000, 4000};
    Display_list d;
    graph_draw(g, Text_measure(), 640, 400, &d);
    Graph_layout L;
    graph_layout(g, Text_measure(), 640, 400, &L);
    std::vector<const Draw_item *> areas;
    for (const Draw_item &it : d.items)
        if (it.op == DRAW_FILL_AREA) areas.push_back(&it);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(count_ops(d, DRAW_POLYLINE), 0);
    // Drawn last line first: the upper band closes along the first line.
    const Draw_item &upper = *areas[0], &lower = *areas[1];
    ASSERT_EQ(upper.count, 4u);
    EXPECT_EQ(d.points[upper.first + 2].y, L.top + 8000 * (L.bottom - L.top) / 10000);
    EXPECT_EQ(d.points[upper.first + 3].x, L.left);
    ASSERT_EQ(lower.count, 4u);
    EXPECT_EQ(d.points[lower.first + 2].y, L.bottom);
    EXPECT_EQ(d.points[lower.first + 3].y, L.bottom);
    // Areas are not part of the transfer text.
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    ASSERT_TRUE(write_gtx(d, 96, 96, f));
    fclose(f);
    std::string text(buf, size);
    free(buf);
    EXPECT_EQ(text.find("\n3|"), std::string::npos);
}

}  // namespace

namespace {

TEST(Graph_layout, ClickableTextsAndPointerValues) {
    Graph_part g = filled_graph(2, 1, "legend");
    Text_measure m;
    Display_list d;
    graph_draw(g, m, 640, 400, &d);
    int hits[3] = {-1, -1, -1};
    for (size_t k = 0; k < d.items.size(); k++) {
        const Draw_item &it = d.items[k];
        if (it.text == "graph") hits[0] = (int)k;
        if (it.text == "Time") hits[1] = (int)k;
        if (it.text == "legend1") hits[2] = (int)k;
    }
    for (int h : hits) ASSERT_GE(h, 0);
    EXPECT_EQ(d.items[(size_t)hits[0]].hot, GRAPH_HOT_TITLE);
    EXPECT_EQ(d.items[(size_t)hits[1]].hot, GRAPH_HOT_X_LABEL);
    EXPECT_EQ(d.items[(size_t)hits[2]].hot, GRAPH_FONT_LEGEND_LARGE);
    for (int h : hits) {
        const Draw_item &it = d.items[(size_t)h];
        EXPECT_EQ(d.find_hot_text((it.x1 + it.x2) / 2, (it.y2 + it.bottom) / 2, 0), h) << it.text;
        EXPECT_EQ(d.find_hot_text(it.x2 + 2, it.bottom, 0), -1) << it.text;
    }
    // A pressed text is still under the pointer 10 pixels around it.
    const Draw_item &title = d.items[(size_t)hits[0]];
    EXPECT_EQ(d.find_hot_text(title.x2 + 8, title.bottom, 10), hits[0]);
    EXPECT_EQ(d.find_hot_text(title.x2 + 12, title.bottom, 10), -1);
    // Tick labels are not clickable.
    for (const Draw_item &it : d.items)
        if (it.text == "100") {
            EXPECT_EQ(d.find_hot_text(it.x1 + 1, it.y1 - 1, 0), -1);
        }

    // The axes recorded for the pointer: the plot's corners and the ranges.
    Graph_layout L;
    graph_layout(g, m, 640, 400, &L);
    EXPECT_EQ(d.x_word, g.x_var);
    EXPECT_DOUBLE_EQ(d.value_at(0, L.left), 0);
    EXPECT_DOUBLE_EQ(d.value_at(0, L.right), 10);
    EXPECT_DOUBLE_EQ(d.value_at(1, L.top), 100);
    EXPECT_DOUBLE_EQ(d.value_at(1, L.bottom), 0);
    double lo, hi;
    // A drag from below the plot up to its middle: clamped at the bottom.
    ASSERT_TRUE(d.dragged_range(1, L.bottom + 50, (L.top + L.bottom) / 2, &lo, &hi));
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_NEAR(hi, 50, 100.0 / (L.bottom - L.top));
    ASSERT_TRUE(d.dragged_range(0, L.right + 9, L.left - 3, &lo, &hi));
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 10);
    // Bars counted along the x axis leave it out: no range is dragged there.
    Graph_part counted = g;
    counted.line_mode = GRAPH_BARS_BY_INDEX;
    Display_list bars;
    graph_draw(counted, m, 640, 400, &bars);
    EXPECT_FALSE(bars.dragged_range(0, L.left, L.right, &lo, &hi));
    EXPECT_TRUE(bars.dragged_range(1, L.top, L.bottom, &lo, &hi));
}

}  // namespace

namespace {

// Bars of one run: heights 1000, 2000, ... (every third bar empty), labelled b0, b1, ...
Bar_part some_bars(int n) {
    Bar_part b;
    b.n_bars = n;
    b.n_runs = 1;
    b.run_names = {"base"};
    b.scale_min = 0;
    b.scale_max = 50;
    for (int k = 0; k < n; k++) {
        b.labels.push_back("b" + std::to_string(k));
        b.heights.push_back((int16_t)(k % 3 == 2 ? 0 : 1000 + 100 * k));
    }
    return b;
}

TEST(Graph_layout, BarsShownAsAGraphStandAlongTheirCategories) {
    // Counted bars: one division per bar up to 20, else a divisor of them
    // (50 bars: 49 steps, 7 divisions), labelled with the bar counted there.
    const struct {
        int bars, divisions;
        std::vector<std::string> labels;
    } counted[] = {
        {3, 2, {"b0", "b1", "b2"}},
        {50, 7, {"b0", "b7", "b14", "b21", "b28", "b35", "b42", "b49"}},
    };
    for (const auto &c : counted) {
        Graph_part g;
        bar_as_graph(some_bars(c.bars), "heights", "", nullptr, "units", 5, &g);
        EXPECT_EQ(g.line_mode, GRAPH_BARS_BY_INDEX);
        EXPECT_EQ(g.x_div, c.divisions) << c.bars;
        EXPECT_EQ(g.x_custom_texts, c.labels);
        EXPECT_EQ(g.x_var, "heights");
        ASSERT_EQ(g.lines.size(), 1u);
        EXPECT_EQ(g.lines[0].title, "heights : base");
        EXPECT_EQ(g.lines[0].xs.back(), 10000);
        EXPECT_EQ(g.lines[0].ys[0], 9000);
        EXPECT_EQ(g.lines[0].ys[2], PLOT_MISSING);  // an empty bar shows no marker
        // Drawn as markers, with the y axis recorded and no x axis to drag.
        Display_list d;
        graph_draw(g, Text_measure(), 640, 400, &d);
        EXPECT_FALSE(d.scales[0].set);
        EXPECT_TRUE(d.scales[1].set);
    }
    // Bars of elements stand at their positions in the range: the x axis
    // runs between the first and last and is named after the range.
    Bar_part b = some_bars(4);
    std::vector<double> at = {2, 3, 5, 9};
    Graph_part g;
    bar_as_graph(b, "heights", "region", &at, "units", 5, &g);
    EXPECT_EQ(g.line_mode, GRAPH_BARS_BY_VALUE);
    EXPECT_EQ(g.x_min, 2);
    EXPECT_EQ(g.x_max, 9);
    EXPECT_EQ(g.x_div, 7);
    EXPECT_EQ(g.x_custom_texts, (std::vector<std::string>{"b0", "b1", "b2", "b2", "b3", "b3", "b3", "b3"}));
    EXPECT_EQ(g.lines[0].xs, (std::vector<int16_t>{0, 1428, 4285, 10000}));
    Display_list d;
    graph_draw(g, Text_measure(), 640, 400, &d);
    EXPECT_EQ(d.x_word, "region");
    double lo, hi;
    ASSERT_TRUE(d.dragged_range(0, d.scales[0].pixel_from, d.scales[0].pixel_to, &lo, &hi));
    EXPECT_DOUBLE_EQ(lo, 2);
    EXPECT_DOUBLE_EQ(hi, 9);
}

}  // namespace
