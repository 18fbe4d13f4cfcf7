// The lookup editor's data without a window: definition texts read and
// written back, point edits, the scale and its boxes, table scrolling,
// clipboard texts; and the graph's geometry and mouse handling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/lookup_graph.h"
#include "dialogs/lookup_points.h"
#include "runtime/globals.h"

namespace {

using V = std::vector<float>;

TEST(Lookup_text, DefinitionsAreReadAndWrittenBack) {
    const struct {
        const char *text;
        bool range;
        float xmin, ymin, xmax, ymax;
        V ref_x, ref_y, x, y;
        const char *written;  // the pairs form written back
    } cases[] = {
        {"[(0,0)-(2,1)],(0,1),(0.5,0.95),(1,0.75),(2,0.1))", true, 0, 0, 2, 1, {}, {}, {0, 0.5f, 1, 2},
         {1, 0.95f, 0.75f, 0.1f}, "[(0,0)-(2,1)],(0,1),(0.5,0.95),(1,0.75),(2,0.1))"},
        // Reference points inside the range's brackets.
        {"[(-1,-5)-(10,5),(0,0),(10,2)],(0,1),(10,3))", true, -1, -5, 10, 5, {0, 10}, {0, 2}, {0, 10}, {1, 3},
         "[(-1,-5)-(10,5),(0,0),(10,2)],(0,1),(10,3))"},
        // White space of every kind between the items.
        {" \n[ ( 0 , 0 )\t-\r\n( 4 , 8 ) ] ,\n ( 0 , 1 ) ,\t( 4 ,\n 8 ) )", true, 0, 0, 4, 8, {}, {}, {0, 4}, {1, 8},
         "[(0,0)-(4,8)],(0,1),(4,8))"},
        // No range; exponents and signs.
        {"(-1e+2,2.5E-1),(+3,-0.5))", false, 0, 0, 0, 0, {}, {}, {-100, 3}, {0.25f, -0.5f}, "(-100,0.25),(3,-0.5))"},
        // The flat form: all x, then all y.
        {"[(0,0)-(10,30)],0,5,10,1,2,30)", true, 0, 0, 10, 30, {}, {}, {0, 5, 10}, {1, 2, 30},
         "[(0,0)-(10,30)],(0,1),(5,2),(10,30))"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Lookup_definition d;
        ASSERT_TRUE(parse_lookup_definition(c.text, &d));
        EXPECT_EQ(d.has_range, c.range);
        if (c.range) {
            EXPECT_FLOAT_EQ(d.xmin, c.xmin);
            EXPECT_FLOAT_EQ(d.ymin, c.ymin);
            EXPECT_FLOAT_EQ(d.xmax, c.xmax);
            EXPECT_FLOAT_EQ(d.ymax, c.ymax);
        }
        EXPECT_EQ(d.ref_x, c.ref_x);
        EXPECT_EQ(d.ref_y, c.ref_y);
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.y, c.y);
        const std::string written = lookup_definition_text(d);
        EXPECT_EQ(written, c.written);
        // What is written reads back to the same definition.
        Lookup_definition again;
        ASSERT_TRUE(parse_lookup_definition(written.c_str(), &again));
        EXPECT_EQ(again.x, d.x);
        EXPECT_EQ(again.y, d.y);
        EXPECT_EQ(again.ref_x, d.ref_x);
        EXPECT_EQ(again.has_range, d.has_range);
    }
}

TEST(Lookup_text, TextsWithoutPointsKeepWhatCameBefore) {
    Lookup_definition d;
    EXPECT_FALSE(parse_lookup_definition("[(0,0)-(1,1)],)", &d));
    EXPECT_TRUE(d.has_range);
    EXPECT_TRUE(d.x.empty());
    EXPECT_FALSE(parse_lookup_definition("", &d));
    EXPECT_FALSE(parse_lookup_definition(nullptr, &d));
    // An unclosed range is no range; a broken pair ends the points.
    EXPECT_TRUE(parse_lookup_definition("(0,1),(2,x),(3,4))", &d));
    EXPECT_EQ(d.x, V({0}));
    EXPECT_FALSE(parse_lookup_definition("[(0,0)-(1,1)", &d));
    EXPECT_FALSE(d.has_range);
}

// Loading takes the points from the record and only the range and the
// reference points from the text; without a complete range the scale comes
// from the points.
TEST(Lookup_text, LoadingTakesThePointsFromTheRecord) {
    Lookup_edit_state s;
    const float x[] = {0, 1, 2}, y[] = {5, 6, 7};
    lookup_load(&s, "[(-1,0)-(4,10),(0,2)],(0,0),(1,1))", x, y, 3);
    EXPECT_EQ(s.x, V({0, 1, 2}));
    EXPECT_EQ(s.y, V({5, 6, 7}));
    EXPECT_EQ(s.ref_x, V({0}));
    EXPECT_FLOAT_EQ(s.xmin, -1);
    EXPECT_FLOAT_EQ(s.ymax, 10);
    lookup_load(&s, "(0,0),(1,1))", x, y, 3);
    EXPECT_LE(s.xmin, 0);
    EXPECT_GE(s.xmax, 2);
    EXPECT_LE(s.ymin, 5);
    EXPECT_GE(s.ymax, 7);
    EXPECT_LT(s.xmin, s.xmax);
}

TEST(Lookup_points, EditsKeepXAscendingAndMarkTheBoundsPassed) {
    Lookup_edit_state s;
    s.xmin = 0, s.xmax = 10, s.ymin = 0, s.ymax = 10;
    EXPECT_EQ(lookup_point_edit(&s, -1, 5, 5, POINT_INSERT), 0);
    EXPECT_EQ(lookup_point_edit(&s, -1, 1, 1, POINT_INSERT), 0);
    EXPECT_EQ(lookup_point_edit(&s, -1, 9, 9, POINT_INSERT), 2);
    EXPECT_EQ(s.x, V({1, 5, 9}));
    EXPECT_EQ(s.out_of_range, 0u);
    // An x typed past the next point moves the point to its sorted place.
    EXPECT_EQ(lookup_x_typed(&s, 0, 7), 1);
    EXPECT_EQ(s.x, V({5, 7, 9}));
    EXPECT_EQ(s.y, V({5, 1, 9}));
    EXPECT_EQ(lookup_x_typed(&s, 1, 6), 1);  // stays between its neighbours
    EXPECT_EQ(s.x, V({5, 6, 9}));
    // Values outside the scale set their bits.
    lookup_point_edit(&s, 2, 12, -3, POINT_REPLACE);
    EXPECT_EQ(s.out_of_range, unsigned(LOOKUP_X_HIGH | LOOKUP_Y_LOW));
    lookup_rescale(&s, false);
    EXPECT_EQ(s.out_of_range, 0u);
    EXPECT_GE(s.xmax, 12);
    EXPECT_LE(s.ymin, -3);
    EXPECT_FLOAT_EQ(s.xmin, 0);  // bounds not marked stay
    EXPECT_FLOAT_EQ(s.ymax, 10);
    EXPECT_EQ(lookup_point_edit(&s, 7, 0, 0, POINT_DELETE), -1);
    EXPECT_EQ(lookup_point_edit(&s, 0, 0, 0, POINT_DELETE), 0);
    EXPECT_EQ(s.x, V({6, 12}));
}

TEST(Lookup_points, DeletingNearTheEndKeepsTheTableFull) {
    Lookup_edit_state s;
    for (int i = 0; i < 15; i++) lookup_point_edit(&s, -1, (float)i, 0, POINT_INSERT);
    s.first_row = 4;  // rows 4..14 shown
    lookup_point_edit(&s, 14, 0, 0, POINT_DELETE);
    EXPECT_EQ(s.first_row, 3);
    lookup_point_edit(&s, 0, 0, 0, POINT_DELETE);
    lookup_point_edit(&s, 0, 0, 0, POINT_DELETE);
    lookup_point_edit(&s, 0, 0, 0, POINT_DELETE);
    lookup_point_edit(&s, 0, 0, 0, POINT_DELETE);
    EXPECT_EQ(s.first_row, 0);
}

TEST(Lookup_points, TheTableScrollsOnlyPastElevenPoints) {
    const struct {
        int first, count, code, thumb, want;
    } cases[] = {
        {0, 11, SB_LINEDOWN, 0, 0},  {0, 12, SB_LINEDOWN, 0, 1}, {1, 12, SB_LINEDOWN, 0, 1},
        {1, 12, SB_LINEUP, 0, 0},    {0, 12, SB_LINEUP, 0, 0},   {0, 40, SB_PAGEDOWN, 0, 10},
        {25, 40, SB_PAGEDOWN, 0, 29}, {29, 40, SB_PAGEDOWN, 0, 29}, {5, 40, SB_PAGEUP, 0, 0},
        {0, 40, SB_THUMBTRACK, 17, 17}, {0, 40, SB_THUMBPOSITION, 99, 29},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lookup_table_scroll(c.first, c.count, c.code, c.thumb), c.want)
            << c.first << " " << c.count << " " << c.code;
    EXPECT_EQ(lookup_cell_text(0.123456f), "0.1235");
}

TEST(Lookup_points, ScaleBoxesRefuseCrossedBoundsUntilThePartnerMakesRoom) {
    // A minimum above the maximum is refused and shown as "?value|maximum".
    Scale_entry e = check_scale_entry("20", false, 0, 10, "10");
    EXPECT_FALSE(e.accepted);
    EXPECT_EQ(e.refused_text, "?20|10");
    // A larger maximum in the partner takes the pending minimum too.
    e = check_scale_entry("50", true, 0, 10, "?20|10");
    EXPECT_TRUE(e.accepted);
    EXPECT_FLOAT_EQ(e.value, 50);
    EXPECT_TRUE(e.partner_taken);
    EXPECT_FLOAT_EQ(e.partner_value, 20);
    // A maximum that still leaves the pending minimum above it takes only itself.
    e = check_scale_entry("15", true, 0, 10, "?20|10");
    EXPECT_TRUE(e.accepted);
    EXPECT_FALSE(e.partner_taken);
    // Text that is no number is refused.
    e = check_scale_entry("abc", false, 0, 10, "10");
    EXPECT_FALSE(e.accepted);
    e = check_scale_entry("-1", false, 0, 10, "10");
    EXPECT_TRUE(e.accepted);
    EXPECT_FLOAT_EQ(e.value, -1);
}

TEST(Lookup_clipboard, CopyGivesTwoTabRows) {
    EXPECT_EQ(lookup_copy_text({0, 1}, {0, 2}), "0\t1\t\r\n0\t2\t");
}

TEST(Lookup_clipboard, PastedTextIsReadInColumnsOrRows) {
    const struct {
        const char *text;
        Paste_layout layout;
        bool headings;
        V x, y;
    } cases[] = {
        {"1,2,3\n4,5,6", PASTE_ROWS, false, {1, 2, 3}, {4, 5, 6}},
        {"x\ty\n1\t10\n2\t20\n", PASTE_COLUMNS, true, {1, 2}, {10, 20}},
        {"1\t10\n2\t20\n3\t30", PASTE_COLUMNS, false, {1, 2, 3}, {10, 20, 30}},
        // Two lines of two numbers are an x row and a y row.
        {"1\t10\n2\t20", PASTE_ROWS, false, {1, 10}, {2, 20}},
        // Rows with labels; the copy's own text (trailing tabs) reads back.
        {"in,0,1,2\nout,5,6,7\n", PASTE_ROWS, true, {0, 1, 2}, {5, 6, 7}},
        {"0\t1\t\r\n0\t2\t", PASTE_ROWS, false, {0, 1}, {0, 2}},
        // A missing x keeps its place from the origin and step.
        {"1,,3\n4,5,6", PASTE_ROWS, false, {1, 1, 3}, {4, 5, 6}},
        {"  \n", PASTE_NONE, false, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        bool headings = !c.headings;
        EXPECT_EQ(lookup_paste_layout(c.text, &headings), c.layout);
        EXPECT_EQ(headings, c.headings);
        V x, y;
        lookup_paste_points(c.text, c.layout, headings, 0, 1, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // One line of values takes x from the origin and the step.
    bool headings;
    ASSERT_EQ(lookup_paste_layout("5,6,7", &headings), PASTE_ONE_ROW);
    V x, y;
    lookup_paste_points("5,6,7", PASTE_ONE_ROW, headings, 10, 2, &x, &y);
    EXPECT_EQ(x, V({10, 12, 14}));
    EXPECT_EQ(y, V({5, 6, 7}));
    // Many points: all taken.
    std::string many;
    for (int i = 0; i < 100; i++) many += std::to_string(i) + "\t" + std::to_string(2 * i) + "\n";
    ASSERT_EQ(lookup_paste_layout(many.c_str(), &headings), PASTE_COLUMNS);
    lookup_paste_points(many.c_str(), PASTE_COLUMNS, headings, 0, 1, &x, &y);
    ASSERT_EQ(x.size(), 100u);
    EXPECT_FLOAT_EQ(y[99], 198);
}

// ------------------------------------------------------------ the graph
Lookup_edit_state graph_state(V x, V y) {
    Lookup_edit_state s;
    s.x = x, s.y = y;
    s.xmin = 0, s.xmax = 100, s.ymin = 0, s.ymax = 100;
    return s;
}
const Plot_rect R{10, 10, 110, 110};  // 100 by 100 pixels: one data unit a pixel

TEST(Lookup_graph, PixelsAndDataMapBothWays) {
    Lookup_edit_state s = graph_state({}, {});
    EXPECT_EQ(lookup_px(s, R, 25), 35);
    EXPECT_EQ(lookup_py(s, R, 25), 85);
    EXPECT_FLOAT_EQ(lookup_data_x(s, R, 35), 25);
    EXPECT_FLOAT_EQ(lookup_data_y(s, R, 85), 25);
    EXPECT_EQ(lookup_plot_rect(s, 200, 100).right, 200 - s.margin_x);
}

// The editor's axis numbers: the value at every grid line, the graph moved
// right of and above the room they take.
TEST(Lookup_graph, AxisNumbersStandAtTheGridLinesBesideTheGraph) {
    const struct {
        float minimum, maximum;
        int divisions;
        std::vector<std::string> numbers;
    } cases[] = {
        {0, 2, 4, {"0", "0.5", "1", "1.5", "2"}},
        {-1, 1, 4, {"-1", "-0.5", "0", "0.5", "1"}},
        {-0.3f, 0.3f, 3, {"-0.3", "-0.1", "0.1", "0.3"}},
        {0, 1e6f, 2, {"0", "500000", "1e+06"}},
        {1, 1, 4, {}},
        {0, 1, 0, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lookup_axis_numbers(c.minimum, c.maximum, c.divisions), c.numbers) << c.minimum << ".." << c.maximum;
    Lookup_edit_state s = graph_state({}, {});
    s.label_x = 40;
    s.label_y = 16;
    const Plot_rect r = lookup_plot_rect(s, 200, 100);
    EXPECT_EQ(r.left, s.margin_x + 40);
    EXPECT_EQ(r.bottom, 100 - s.margin_y - 16);
    EXPECT_EQ(r.right, 200 - s.margin_x);
    EXPECT_EQ(r.top, s.margin_y);
}

TEST(Lookup_graph, SegmentsAreClippedToTheScale) {
    Lookup_edit_state s = graph_state({}, {});
    int x1, y1, x2, y2;
    const float inside_x[] = {25, 50}, inside_y[] = {25, 50};
    ASSERT_TRUE(find_in_range(inside_x, inside_y, s, R, &x1, &y1, &x2, &y2));
    EXPECT_EQ(x1, 35);
    EXPECT_EQ(y1, 85);
    EXPECT_EQ(x2, 60);
    EXPECT_EQ(y2, 60);
    // Towards a point above the scale the line ends on the top edge.
    const float up_x[] = {50, 50}, up_y[] = {50, 150};
    ASSERT_TRUE(find_in_range(up_x, up_y, s, R, &x1, &y1, &x2, &y2));
    EXPECT_EQ(x2, 60);
    EXPECT_EQ(y2, R.top);
    // Both ends above: nothing.
    const float above_x[] = {10, 90}, above_y[] = {120, 200};
    EXPECT_FALSE(find_in_range(above_x, above_y, s, R, &x1, &y1, &x2, &y2));
    // Crossing the whole scale from left to right beyond both edges.
    const float across_x[] = {-50, 150}, across_y[] = {50, 50};
    ASSERT_TRUE(find_in_range(across_x, across_y, s, R, &x1, &y1, &x2, &y2));
    EXPECT_EQ(x1, R.left);
    EXPECT_EQ(x2, R.right);
}

TEST(Lookup_graph, APressedPointFollowsTheMouseAndAClickAddsOne) {
    Lookup_edit_state s = graph_state({10, 50, 90}, {10, 50, 90});
    ASSERT_TRUE(lookup_press(&s, R, lookup_px(s, R, 50) + 1, lookup_py(s, R, 50), false, false));
    EXPECT_EQ(s.selected, 1);
    // Even a move of one pixel moves it; it may pass its neighbours.
    Lookup_mouse m = lookup_move(&s, R, lookup_px(s, R, 50) + 2, lookup_py(s, R, 50));
    EXPECT_TRUE(m.points_changed);
    EXPECT_FLOAT_EQ(s.x[1], 52);
    lookup_move(&s, R, lookup_px(s, R, 95), lookup_py(s, R, 25));
    m = lookup_release(&s, R, lookup_px(s, R, 95), lookup_py(s, R, 25));
    EXPECT_EQ(s.x, V({10, 95, 90}));
    EXPECT_FLOAT_EQ(s.y[1], 25);
    EXPECT_EQ(s.selected, -1);
    // A click on empty space adds a point in x order.
    ASSERT_TRUE(lookup_press(&s, R, lookup_px(s, R, 30), lookup_py(s, R, 70), false, false));
    m = lookup_release(&s, R, lookup_px(s, R, 30), lookup_py(s, R, 70));
    EXPECT_TRUE(m.points_changed);
    EXPECT_EQ(s.count(), 4);
    EXPECT_FLOAT_EQ(s.x[1], 30);
    EXPECT_FLOAT_EQ(s.y[1], 70);
}

TEST(Lookup_graph, DeleteModeDeletesOnAClickButNotAfterAMove) {
    Lookup_edit_state s = graph_state({10, 50, 90}, {10, 50, 90});
    s.delete_mode = 1;
    const int px = lookup_px(s, R, 50), py = lookup_py(s, R, 50);
    ASSERT_TRUE(lookup_press(&s, R, px, py, false, false));
    lookup_move(&s, R, px + 5, py);  // more than 3 pixels: the deletion is off
    lookup_release(&s, R, px + 5, py);
    EXPECT_EQ(s.count(), 3);
    ASSERT_TRUE(lookup_press(&s, R, px, py, false, false));
    lookup_move(&s, R, px + 2, py);
    Lookup_mouse m = lookup_release(&s, R, px + 2, py);
    EXPECT_TRUE(m.points_changed);
    EXPECT_EQ(s.x, V({10, 90}));
    // NA marks the lower bounds for the next rescale.
    EXPECT_EQ(s.out_of_range, unsigned(LOOKUP_X_LOW | LOOKUP_Y_LOW));
}

TEST(Lookup_graph, ASweepSetsThePointsItPasses) {
    Lookup_edit_state s = graph_state({10, 20, 30, 40}, {0, 0, 0, 0});
    ASSERT_TRUE(lookup_press(&s, R, lookup_px(s, R, 5), lookup_py(s, R, 50), false, false));
    EXPECT_EQ(s.selected, -1);
    // The press point is where the sweep starts: the point 5 to the right.
    lookup_move(&s, R, lookup_px(s, R, 5) + 10, lookup_py(s, R, 50));
    EXPECT_FLOAT_EQ(s.y[0], 50);
    lookup_move(&s, R, lookup_px(s, R, 17), lookup_py(s, R, 75));
    EXPECT_FLOAT_EQ(s.y[1], 75);
    lookup_move(&s, R, lookup_px(s, R, 28), lookup_py(s, R, 25));
    EXPECT_FLOAT_EQ(s.y[2], 25);
    lookup_release(&s, R, lookup_px(s, R, 28), lookup_py(s, R, 25));
    EXPECT_EQ(s.count(), 4);  // nothing added by the sweep's release
    EXPECT_FLOAT_EQ(s.y[3], 0);
}

TEST(Lookup_graph, ShiftAndControlDragsZoomAnAxis) {
    Lookup_edit_state s = graph_state({10}, {10});
    ASSERT_TRUE(lookup_press(&s, R, R.left + 20, 50, true, false));
    Lookup_mouse m = lookup_move(&s, R, R.left + 60, 50);
    EXPECT_TRUE(m.marks);
    m = lookup_release(&s, R, R.left + 60, 50);
    EXPECT_TRUE(m.scale_changed);
    EXPECT_FLOAT_EQ(s.xmin, 20);
    EXPECT_FLOAT_EQ(s.xmax, 60);
    ASSERT_TRUE(lookup_press(&s, R, 50, R.top + 10, false, true));
    lookup_move(&s, R, 50, R.top + 50);
    lookup_release(&s, R, 50, R.top + 50);
    EXPECT_FLOAT_EQ(s.ymin, 50);
    EXPECT_FLOAT_EQ(s.ymax, 90);
    // Equal marks change nothing.
    ASSERT_TRUE(lookup_press(&s, R, R.left + 30, 50, true, false));
    m = lookup_release(&s, R, R.left + 30, 50);
    EXPECT_FALSE(m.scale_changed);
    EXPECT_FLOAT_EQ(s.xmin, 20);
}

TEST(Lookup_graph, AClickBetweenTwoPointsInOnePixelColumnDoesNothing) {
    Lookup_edit_state s = graph_state({50, 50.4f}, {20, 80});
    EXPECT_FALSE(lookup_press(&s, R, lookup_px(s, R, 50), lookup_py(s, R, 50), false, false));
    Lookup_mouse m = lookup_release(&s, R, lookup_px(s, R, 50), lookup_py(s, R, 50));
    EXPECT_FALSE(m.points_changed);
    EXPECT_EQ(s.count(), 2);
}

}  // namespace
