// The drawn tree diagram without a display: the boxes of a small model's
// causes and uses trees, where names and links land in the drawing, the
// font that fits the drawing's size, and the link width codes of the
// diagram's arrow thicknesses.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "tests/support/equations_model.h"
#include "tools/graphic/tree_diagram.h"

namespace {

// Texts as wide as their point size says: font k of the tree's five.
class Sized_fonts : public Text_measure {
public:
    int text_width(int font, const char *text) const override { return points(font) * (int)strlen(text) / 2; }
    int ascent(int font) const override { return points(font); }
    int descent(int font) const override { return points(font) / 4; }
    static int points(int font) { return Tree_diagram().font_points[font]; }
};

const Draw_item *text_item(const Display_list &d, const std::string &text) {
    for (const Draw_item &it : d.items)
        if (it.op == DRAW_TEXT && it.text == text) return &it;
    return nullptr;
}

int count(const Display_list &d, Draw_op op) {
    return (int)std::count_if(d.items.begin(), d.items.end(), [&](const Draw_item &it) { return it.op == op; });
}

class Tree_drawing : public Equations_model {
protected:
    Tree_diagram diagram(const char *variable, uint8_t kind, int depth = 2) {
        Tool_input in = input(variable);
        Tree_diagram_options o;
        o.tree_kind = kind;
        o.causes_depth = o.uses_depth = depth;
        Tree_diagram d;
        EXPECT_TRUE(build_tree_diagram(in, o, &d)) << variable;
        return d;
    }
    // The drawing at exactly the size the first font needs.
    Display_list drawn(Tree_diagram d, const Text_measure &m, int *w, int *h) {
        tree_sizes(&d, m, 0, w, h);
        Display_list out;
        draw_tree(d, m, *w, *h, &out);
        return out;
    }
};

TEST(Tree_links, ArrowThicknessesGiveWidthsAndPenStyles) {
    struct Case {
        int thickness, code;
    } cases[] = {{0, 1}, {12, 2}, {21, 2}, {20, 1}, {19, 9}, {11, 1}, {3, -3}, {10, -10}, {-2, 2}};
    for (const Case &c : cases) EXPECT_EQ(tree_width_code(c.thickness), c.code) << c.thickness;
}

TEST_F(Tree_drawing, CausesStandLeftOfTheirVariableAndARepeatedOneInBrackets) {
    load({"A = B + C", "B = C * 2", "C = 3"});
    Tree_diagram d = diagram("A", 0);
    Text_measure m;  // 7 pixels a character, texts 13 high
    int c = m.char_width2(0), h = m.text_height(0);
    int w = 0, height = 0;
    Display_list out = drawn(d, m, &w, &height);
    // The leaves (C below B, and C again below A) set the height: each h + 2h/3.
    ASSERT_EQ(d.root.children.size(), 2u);
    int leaves = 0;
    std::vector<const Tree_box *> stack = {&d.root};
    tree_sizes(&d, m, 0, &w, &height);
    while (!stack.empty()) {
        const Tree_box *b = stack.back();
        stack.pop_back();
        if (b->children.empty()) leaves++;
        for (const Tree_box &k : b->children) stack.push_back(&k);
    }
    EXPECT_EQ(height, leaves * (h + 2 * h / 3) + h);
    // The root's name ends 3c/2 - c/4 from the right edge, vertically centred.
    const Draw_item *a = text_item(out, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x1 + m.text_width(0, "A"), (int)(w - 3 * c / 2.0 - c / 4.0));
    // Every other name lies to its left, with one link per child.
    for (const Draw_item &it : out.items)
        if (it.op == DRAW_TEXT && it.text != "A") { EXPECT_LT(it.x1, a->x1) << it.text; }
    EXPECT_EQ(count(out, DRAW_LINE), 3);
    EXPECT_NE(text_item(out, "(C)"), nullptr);
    EXPECT_NE(text_item(out, "C"), nullptr);
    // Names are clickable, keeping the font they were drawn with.
    EXPECT_EQ(a->hot, 0);
}

TEST_F(Tree_drawing, UsesStandRightAndBothSidesShareTheNameOnce) {
    load({"A = B + C", "B = C * 2", "C = 3"});
    Text_measure m;
    int w = 0, h = 0;
    Display_list uses = drawn(diagram("C", 1, 1), m, &w, &h);
    const Draw_item *root = text_item(uses, "C");
    ASSERT_NE(root, nullptr);
    for (const char *name : {"A", "B"}) {
        const Draw_item *it = text_item(uses, name);
        ASSERT_NE(it, nullptr) << name;
        EXPECT_GT(it->x1, root->x1 + m.text_width(0, "C")) << name;
    }
    Display_list both = drawn(diagram("B", 2, 1), m, &w, &h);
    const Draw_item *b = text_item(both, "B");
    const Draw_item *cause = text_item(both, "C"), *use = text_item(both, "A");
    ASSERT_TRUE(b && cause && use);
    EXPECT_EQ(std::count_if(both.items.begin(), both.items.end(), [](const Draw_item &it) { return it.text == "B"; }),
              1);
    EXPECT_LT(cause->x1 + m.text_width(0, "C"), b->x1);
    EXPECT_GT(use->x1, b->x1 + m.text_width(0, "B"));
    EXPECT_EQ(count(both, DRAW_LINE), 2);
    // One link leaves each end of the shared name, at the middle's height.
    int left = b->x1, right = b->x1 + m.text_width(0, "B");
    int on_left = 0, on_right = 0;
    for (const Draw_item &it : both.items) {
        if (it.op != DRAW_LINE) continue;
        EXPECT_EQ(it.y1, h / 2);
        on_left += it.x1 <= left && it.x2 < it.x1;
        on_right += it.x1 >= right && it.x2 > it.x1;
    }
    EXPECT_EQ(on_left, 1);
    EXPECT_EQ(on_right, 1);
}

TEST_F(Tree_drawing, AVariableWithoutCausesIsItsNameAlone) {
    load({"A = B + C", "B = C * 2", "C = 3"});
    Text_measure m;
    int w = 0, h = 0;
    Display_list out = drawn(diagram("C", 0), m, &w, &h);
    EXPECT_EQ(count(out, DRAW_TEXT), 1);
    EXPECT_EQ(count(out, DRAW_LINE), 0);
    Tool_input in;
    in.model = table_.st;
    in.variable = "nothing";
    Tree_diagram none;
    EXPECT_FALSE(build_tree_diagram(in, Tree_diagram_options(), &none));
}

// A cause reached through a variable the type filter leaves out hangs on
// the variable directly, its link crossed by a short upright stroke; links
// the filter did not bridge have none.
TEST_F(Tree_drawing, ALinkPastFilteredVariablesCarriesAStroke) {
    load({"A = B * 2", "B = C + D", "C = 3", "D = C * 2"});
    struct Case {
        bool auxiliaries;
        int links, strokes;
    } cases[] = {{true, 3, 0}, {false, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.auxiliaries);
        Tree_diagram_options o;
        o.var_filter[1] = c.auxiliaries;
        Tree_diagram d;
        ASSERT_TRUE(build_tree_diagram(input("A"), o, &d));
        Text_measure m;
        int w = 0, h = 0;
        Display_list out = drawn(d, m, &w, &h);
        int strokes = 0, links = 0;
        for (const Draw_item &it : out.items) {
            if (it.op != DRAW_LINE) continue;
            if (it.x1 == it.x2) strokes++;
            else links++;
        }
        EXPECT_EQ(links, c.links);
        EXPECT_EQ(strokes, c.strokes);
        EXPECT_NE(text_item(out, "C"), nullptr);
    }
}

TEST_F(Tree_drawing, TheLargestFontThatShowsTheTreeAtNineTenthsIsChosen) {
    load({"A = Births + Deaths + Migration", "Births = 1", "Deaths = 2", "Migration = 3"});
    Tree_diagram d = diagram("A", 0);
    Sized_fonts m;
    int need[TREE_FONTS][2];
    for (int f = 0; f < TREE_FONTS; f++) tree_sizes(&d, m, f, &need[f][0], &need[f][1]);
    for (int f = 1; f < TREE_FONTS; f++) EXPECT_LT(need[f][0], need[f - 1][0]);
    double sx = 0, sy = 0;
    EXPECT_EQ(fit_tree(&d, m, need[0][0], need[0][1], &sx, &sy), 0);
    EXPECT_DOUBLE_EQ(sx, 1.0);
    // Just too small for 18 points at 0.9, wide enough for 12.
    EXPECT_EQ(fit_tree(&d, m, (int)(need[0][0] * 0.85), need[0][1], &sx, &sy), 1);
    EXPECT_GE(sx, 0.9);
    // Nothing fits: the smallest font at its scales.
    EXPECT_EQ(fit_tree(&d, m, need[4][0] / 4, need[4][1] / 4, &sx, &sy), 4);
    EXPECT_LT(sx, 0.5);
    // The drawing uses the chosen font's size and the scales.
    Display_list out;
    draw_tree(d, m, need[2][0], need[2][1], &out);
    const Draw_item *a = text_item(out, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_GE(a->font, 1);
}

}  // namespace
