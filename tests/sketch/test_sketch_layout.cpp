// What the sketch painter draws, worked out with no device: the mapping to
// device units, figures, colours of the drawing modes, arrowheads, where
// signs stand, text lines; and selection by kind, rectangle and click, the
// detail levels and the keys.
#include <gtest/gtest.h>

#include "sketch/page_outlines.h"
#include "sketch/sketch_layout.h"
#include "sketch/sketch_select.h"
#include "tests/support/sketch_items.h"

namespace {

Sketch_item arrow(uint16_t from, uint16_t to, uint8_t form, std::vector<Sketch_point> points) {
    Sketch_item a;
    a.type = SKO_ARROW;
    a.from = from;
    a.to = to;
    a.form = form;
    a.points = std::move(points);
    return a;
}

TEST(Sketch_layout, MappingOnScreenAndWhenPrinting) {
    const struct {
        Sketch_mapping m;
        int in, x, length;
    } cases[] = {
        {{150, 10, 0, false, 96, 96}, 33, 39, 150},  // 33 * 150 / 100 - 10
        {{50, 0, 0, false, 96, 96}, 101, 50, 50},
        {{100, -20, 0, false, 96, 96}, 0, 20, 100},
        // Printing ignores the zoom and scales by the dpi ratio.
        {{200, 100, 0, true, 300, 100}, 130, 90, 300},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.m.x(c.in), c.x) << c.in;
        EXPECT_EQ(c.m.length(100), c.length);
    }
}

TEST(Sketch_layout, HexagonValvesAndPolygons) {
    std::vector<Sketch_pt> hex = hexagon_points(0, 0, 100, 50);
    std::vector<Sketch_pt> want{{0, 11}, {50, 0}, {100, 11}, {100, 39}, {50, 50}, {0, 39}};
    EXPECT_EQ(hex, want);

    // Bow tie, hourglass, H, I and the crossed circle over the box 0..20 x 0..10.
    EXPECT_EQ(valve_strokes(1, 0, 0, 20, 10), (std::vector<Sketch_path>{{{0, 0}, {20, 10}, {20, 0}, {0, 10}, {0, 0}}}));
    EXPECT_EQ(valve_strokes(2, 0, 0, 20, 10), (std::vector<Sketch_path>{{{0, 0}, {20, 10}, {0, 10}, {20, 0}, {0, 0}}}));
    EXPECT_EQ(valve_strokes(3, 0, 0, 20, 10),
              (std::vector<Sketch_path>{{{0, 0}, {0, 10}}, {{0, 5}, {20, 5}}, {{20, 0}, {20, 10}}}));
    EXPECT_EQ(valve_strokes(4, 0, 0, 20, 10),
              (std::vector<Sketch_path>{{{0, 0}, {20, 0}}, {{10, 0}, {10, 10}}, {{0, 10}, {20, 10}}}));
    // k = 7 * 10 / 10 = 7, m = 7 * 5 / 10 = 3.
    EXPECT_EQ(valve_strokes(5 | SK_SHAPE_ATTACHED, 0, 0, 20, 10),
              (std::vector<Sketch_path>{{{3, 2}, {17, 8}}, {{17, 2}, {3, 8}}}));
    EXPECT_TRUE(valve_strokes(0, 0, 0, 20, 10).empty());

    EXPECT_EQ(word_polygon(11, 0, 0, 20, 10), (std::vector<Sketch_pt>{{10, 0}, {20, 5}, {10, 10}, {0, 5}}));
    EXPECT_EQ(word_polygon(9, 0, 0, 20, 10), (std::vector<Sketch_pt>{{10, 0}, {20, 10}, {0, 10}}));
    EXPECT_TRUE(word_polygon(3, 0, 0, 20, 10).empty());

    EXPECT_EQ(word_figure(0, false, true), FIG_NONE);
    EXPECT_EQ(word_figure(0, true, false), FIG_BOX_FILL);
    EXPECT_EQ(word_figure(8, false, false), FIG_NONE);
    EXPECT_EQ(word_figure(8, false, true), FIG_BOX_FILL);
    EXPECT_EQ(word_figure(3, false, false), FIG_RECTANGLE);
    EXPECT_EQ(word_figure(2 | SK_SHAPE_ATTACHED, false, false), FIG_ELLIPSE);
}

TEST(Sketch_layout, ColoursOfTheDrawingModes) {
    Sketch_item plain = sketch_word(0, 0, 10, 10, 0, SKO_VARIABLE);
    Sketch_item own = plain;
    own.format = 0x07;
    own.outline_colour = 0x0000FF;
    own.fill_colour = 0x00FF00;
    own.text_colour = 0xFF0000;
    const uint32_t bg = 0xFFFFFF, line = 0x111111, text = 0x222222;
    const struct {
        const char *what;
        const Sketch_item &w;
        uint32_t fill;
        int mode, highlight;
        bool mono;
        Sketch_colours want;
    } cases[] = {
        {"plain from the header", plain, SK_NO_COLOUR, 1, 0, false, {bg, line, SK_NO_COLOUR, text}},
        {"own colours", own, SK_NO_COLOUR, 1, 0, false, {bg, 0x0000FF, 0x00FF00, 0xFF0000}},
        {"erasing", own, SK_NO_COLOUR, 0, 0, false, {bg, bg, bg, bg}},
        // Selected without a fill: the fill becomes the background inverted.
        {"selected", plain, SK_NO_COLOUR, 2, 0, false, {0, line ^ 0xFFFFFF, 0, text ^ 0xFFFFFF}},
        {"constant in set-up", own, SK_NO_COLOUR, 1, 2, false,
         {bg ^ 0x002060, 0x0000FF ^ 0x002060, 0x00FF00 ^ 0x002060, 0xFF0000 ^ 0x002060}},
        {"monochrome", own, SK_NO_COLOUR, 1, 0, true, {0xFFFFFF, 0, 0xFFFFFF, 0}},
        {"monochrome selected", own, SK_NO_COLOUR, 2, 0, true, {0, 0xFFFFFF, 0, 0xFFFFFF}},
    };
    for (const auto &c : cases) {
        Sketch_colours got = word_colours(c.w, bg, line, c.fill, text, c.mode, c.highlight, c.mono);
        EXPECT_EQ(got.background, c.want.background) << c.what;
        EXPECT_EQ(got.line, c.want.line) << c.what;
        EXPECT_EQ(got.fill, c.want.fill) << c.what;
        EXPECT_EQ(got.text, c.want.text) << c.what;
    }
}

TEST(Sketch_layout, ArrowheadAndSigns) {
    // Tip (100, 0), base (90, 0), q 0.3: the base corners 3 either side.
    EXPECT_EQ(arrowhead_triangle(100, 0, 90, 0, 0.3), (std::vector<Sketch_pt>{{100, 0}, {90, -3}, {90, 3}}));
    // Pointing down: corners to the left and right.
    EXPECT_EQ(arrowhead_triangle(0, 100, 0, 90, 0.5), (std::vector<Sketch_pt>{{0, 100}, {5, 90}, {-5, 90}}));

    // A straight arrow from (0,0) to (100,0): the sign 10 off the line at
    // its control point, on the side of (-dy, dx) = (0, 1).
    Sketch_item straight = arrow(1, 2, 0, {{50, 0}});
    straight.geo.start_x = 0;
    straight.geo.end_x = 100;
    std::vector<Sign_spot> s = sign_positions(straight, 10, false);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_DOUBLE_EQ(s[0].x, 50);
    EXPECT_DOUBLE_EQ(s[0].y, 10);
    straight.mark = 0x80;  // the other side
    s = sign_positions(straight, 10, false);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_DOUBLE_EQ(s[0].y, -10);

    // An arc with centre (50, 50), radius 50, control point (50, 0): toward the centre.
    Sketch_item arc = arrow(1, 2, 1, {{50, 0}});
    arc.geo.arc = true;
    arc.geo.cx = 50;
    arc.geo.cy = 50;
    arc.geo.radius = 50;
    s = sign_positions(arc, 10, false);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_DOUBLE_EQ(s[0].x, 50);
    EXPECT_DOUBLE_EQ(s[0].y, 10);

    // Added causes carry the sign by the head: base (90,0), tip (100,0);
    // it stands p back from the base, beside the line, so that it keeps
    // clear of the target's name.
    Sketch_item added = straight;
    added.mark = SK_MARK_ADDED;
    added.geo.end_x = 90;
    added.geo.tip_x = 100;
    s = sign_positions(added, 10, false);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_DOUBLE_EQ(s[0].x, 80);
    EXPECT_DOUBLE_EQ(s[0].y, 10);

    // A right-angled arrow from (0,0) over bends (100,0) and (100,100) to
    // (200,100): signs into each corner, or only at the last.
    Sketch_item bent = arrow(1, 2, SK_FORM_RIGHT_ANGLE, {{100, 0}, {100, 100}});
    bent.geo.end_x = 200;
    bent.geo.end_y = 100;
    s = sign_positions(bent, 10, false);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[0].x, 100 - 7.0711, 1e-3);  // corner (-1, 1) / sqrt 2
    EXPECT_NEAR(s[0].y, 7.0711, 1e-3);
    EXPECT_NEAR(s[1].x, 100 + 7.0711, 1e-3);
    EXPECT_NEAR(s[1].y, 100 - 7.0711, 1e-3);
    EXPECT_EQ(sign_positions(bent, 10, true).size(), 1u);

    // No direction, no sign.
    Sketch_item dot = arrow(1, 2, 0, {{0, 0}});
    EXPECT_TRUE(sign_positions(dot, 10, false).empty());
}

TEST(Sketch_layout, PenOfAnArrowByThickness) {
    Sketch_mapping half{50, 0, 0, false, 96, 96};
    Sketch_mapping print{100, 0, 0, true, 300, 100};
    EXPECT_EQ(arrow_pen_width(14, half), 2);  // (14 - 10) * 50 / 100
    EXPECT_EQ(arrow_pen_width(2, half), 1);
    EXPECT_EQ(arrow_pen_style(2), 2);   // thicknesses below 10 are line styles: dotted
    EXPECT_EQ(arrow_pen_style(14), 0);
    EXPECT_EQ(arrow_pen_width(0, print), 3);  // one screen pixel in printer dots
    EXPECT_EQ(arrow_pen_width(25, half), 1);  // a pipe's rails are thin
}

TEST(Sketch_layout, TextIsBrokenAtBlanksAndUnderscores) {
    auto measure = [](const std::string &s) { return (int)s.size() * 10; };
    const struct {
        std::string text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"birth rate", 200, {"birth rate"}},
        {"birth rate", 60, {"birth", "rate"}},
        {"carrying_capacity of land", 100, {"carrying_", "capacity", "of land"}},
        {"averylongname", 30, {"averylongname"}},
        {"", 30, {""}},
    };
    for (const auto &c : cases) EXPECT_EQ(wrap_text(c.text, c.width, measure), c.lines) << c.text;

    Sketch_item w = sketch_word(100, 50, 20, 10, 2, SKO_VARIABLE);
    const struct {
        int position, side, x, y;
    } sides[] = {{0, 0, 100, 50}, {1, 1, 100, 60}, {2, 2, 80, 50}, {3, 3, 100, 40}, {4, 4, 120, 50}, {7, 0, 100, 50}};
    for (const auto &c : sides) {
        w.text_position = (int8_t)c.position;
        int x, y;
        EXPECT_EQ(text_side(w, &x, &y), c.side) << c.position;
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(Sketch_layout, PicturesOfWindowedWords) {
    EXPECT_EQ(curve_picture(0, 0, 100, 50),
              (std::vector<Sketch_pt>{{0, 50}, {20, 25}, {46, 25}, {73, 17}, {100, 0}}));
    // 120 wide: the value box takes the right third, the thumb an eighth of the track.
    Slider_picture s = slider_picture(0, 120);
    EXPECT_EQ(s.value_left, 80);
    EXPECT_EQ(s.track_right, 78);
    EXPECT_EQ(s.thumb_right, 9);
    // Wide: the value box stays 60 wide.
    EXPECT_EQ(slider_picture(100, 700).value_left, 640);

    const struct {
        const char *text, *name;
    } names[] = {{"price[north, a]|0,50,5", "price[north, a]"}, {" growth , Tool", "growth"}, {"x", "x"},
                 {"|1,2", ""}, {"", ""}, {"rate(a,b)", "rate(a,b)"}};
    for (const auto &c : names) EXPECT_EQ(windowed_word_name(c.text), c.name) << c.text;
}

// A level with its two valves and rate words, an auxiliary, a shadow and
// three arrows of different forms.
std::vector<Sketch_item> small_view() {
    std::vector<Sketch_item> v(1);
    v.push_back(sketch_word(200, 100, 40, 20, SK_SHAPE_LEVEL_BOX, SKO_VARIABLE));          // 1 level
    v.push_back(sketch_word(100, 100, 6, 8, 1 | SK_SHAPE_ATTACHED, SKO_VALVE));            // 2 valve
    v.push_back(sketch_word(100, 130, 30, 10, 8 | SK_SHAPE_ATTACHED, SKO_VARIABLE));       // 3 its rate
    v.push_back(sketch_word(400, 300, 30, 10, 8, SKO_VARIABLE));                           // 4 auxiliary
    v.push_back(sketch_word(500, 300, 30, 10, 8, SKO_VARIABLE, 0));                        // 5 shadow
    v.push_back(arrow(4, 1, 0, {{300, 200}}));                                      // 6 straight
    v.push_back(arrow(2, 1, SK_FORM_RIGHT_ANGLE, {{150, 100}}));                    // 7 flow
    v.push_back(arrow(5, 4, 3, {{450, 250}}));                                      // 8 polyline
    v.push_back(sketch_word(600, 50, 20, 20, 4, SKO_COMMENT));                             // 9 comment
    return v;
}

std::vector<int> selected(const std::vector<Sketch_item> &v) {
    std::vector<int> out;
    for (size_t i = 1; i < v.size(); i++)
        if (v[i].flags & SKF_SELECTED) out.push_back((int)i);
    return out;
}

TEST(Sketch_select, ByKind) {
    const struct {
        int command;
        std::vector<int> slots;
    } cases[] = {
        {SKC_SELECT_ALL, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {SKC_SELECT_PRIMARY, {1, 2, 3, 4, 6, 7, 8, 9}},
        {SKC_SELECT_AUXILIARIES, {4, 5}},
        {SKC_SELECT_LINKS, {6, 8}},
        {SKC_SELECT_LEVELS, {1}},
        {SKC_SELECT_FLOWS, {2, 3, 7}},
        {SKC_SELECT_SHADOWS, {5}},
    };
    for (const auto &c : cases) {
        std::vector<Sketch_item> v = small_view();
        v[9].flags = SKF_SELECTED;  // an earlier selection goes
        EXPECT_TRUE(select_by_kind(v, c.command));
        EXPECT_EQ(selected(v), c.slots) << c.command;
    }
    std::vector<Sketch_item> v = small_view();
    EXPECT_FALSE(select_by_kind(v, SKC_ZOOM_FIT));
}

TEST(Sketch_select, RectangleClickAndShiftClick) {
    std::vector<Sketch_item> v = small_view();
    // Around the valve only: its rate word comes along; the flow arrow's
    // bend (150,100) is 3 units off the right edge.
    EXPECT_TRUE(select_in_rect(v, Sketch_rect{147, 120, 90, 90}));
    EXPECT_EQ(selected(v), (std::vector<int>{2, 3, 7}));
    clear_selection(v);
    // Touching a box edge is no overlap.
    EXPECT_FALSE(select_in_rect(v, Sketch_rect{430, 290, 460, 310}));
    EXPECT_TRUE(selected(v).empty());

    select_word(v, 3);
    EXPECT_EQ(selected(v), (std::vector<int>{2, 3}));
    toggle_word(v, 3);  // shift-click on the selected rate word drops its valve too
    EXPECT_TRUE(selected(v).empty());
    toggle_word(v, 4);
    EXPECT_EQ(selected(v), (std::vector<int>{4}));
    EXPECT_EQ(selected_count(v), 1);
}

TEST(Sketch_select, FindingTheNextWordOfAVariable) {
    std::vector<Sketch_item> v = small_view();
    v[1].ref = 7;
    v[4].ref = 9;
    v[5].ref = 7;  // the shadow of the level's variable
    const struct {
        uint32_t symbol;
        int after, slot;
    } cases[] = {{7, 0, 1}, {7, 1, 5}, {7, 5, 0}, {9, 0, 4}, {8, 0, 0}, {7, -3, 1}};
    for (const auto &c : cases) EXPECT_EQ(find_variable_word(v, c.symbol, c.after), c.slot) << c.symbol << "," << c.after;
}

TEST(Sketch_select, DetailLevelsAndKeys) {
    std::vector<Sketch_item> v = small_view();
    EXPECT_EQ(next_detail_level(v, 0, true), 17);  // all at level 0
    EXPECT_EQ(next_detail_level(v, 17, false), 0);
    v[4].level = 3;
    v[6].level = 7;
    EXPECT_EQ(next_detail_level(v, 0, true), 3);
    EXPECT_EQ(next_detail_level(v, 3, true), 7);
    EXPECT_EQ(next_detail_level(v, 17, false), 7);
    EXPECT_EQ(next_detail_level(v, 7, false), 3);

    const struct {
        int key;
        bool control;
        int command;
    } keys[] = {{'5', false, SKC_ZOOM_50}, {'F', false, SKC_ZOOM_FIT}, {'1', false, SKC_ZOOM_100},
                {'N', false, SKC_NEXT_VIEW}, {256 + 33, false, SKC_PREVIOUS_VIEW}, {'A', true, SKC_SELECT_ALL},
                {'P', true, SKC_PRINT}, {'Q', false, 0}};
    for (const auto &k : keys) EXPECT_EQ(sketch_key_command(k.key, k.control), k.command) << k.key;
}

TEST(Page_outlines, PageEdgesFollowTheScrollOriginAndThePrinterPage) {
    const struct {
        int page, origin, extent;
        std::vector<int> edges;
    } cases[] = {
        {500, 0, 1200, {0, 500, 1000}},
        {500, 600, 1200, {400, 900}},    // from the edge at 500, which lies left of the window
        {500, -300, 1000, {300, 800}},   // scrolled left of the diagram's origin
        {500, 1000, 1, {0}},
        {500, 1001, 498, {}},            // the window lies inside one page
        {0, 0, 1000, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(page_outline_positions(c.page, c.origin, c.extent), c.edges)
            << c.page << " " << c.origin << " " << c.extent;

    // The printer's page less an inch; without a printer 7.2 by 9.7 inches.
    const struct {
        int width, height, dpi, screen_dpi;
        int page_w, page_h;
    } pages[] = {
        {612, 792, 72, 96, 540, 720},
        {2550, 3300, 300, 96, 2250, 3000},
        {0, 0, 0, 96, 691, 931},
        {100, 100, 0, 120, 864, 1164},
    };
    for (const auto &p : pages) {
        Page_size got = sketch_page_size(p.width, p.height, p.dpi, p.screen_dpi);
        EXPECT_EQ(got.width, p.page_w) << p.width;
        EXPECT_EQ(got.height, p.page_h) << p.width;
    }
}

}  // namespace
