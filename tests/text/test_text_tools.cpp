// The text tools' logic without a display: statistics against values
// worked out here, the alignment of series with a table's times, the tab
// text of sheets, the name under a click, the lines of a text window, and
// causes and uses trees, outlines and documents of small models.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>

#include <string>
#include <vector>

#include "runtime/globals.h"
#include "tests/support/equations_model.h"
#include "tools/text/text_lines.h"
#include "tools/text/text_tools.h"
#include "tools/text/var_tree.h"

namespace {

TEST(Stats, CountsExtremesMeanMedianDeviationAndPercentiles) {
    struct Case {
        std::vector<double> values;
        std::vector<int> percentiles;
        double median, mean, sd;
        std::vector<double> expected_percentiles;
    } cases[] = {
        {{4, 1, 3, 2}, {100, 500, 900}, 2.5, 2.5, sqrt(7.5 - 6.25), {1, 3, 4}},
        {{5, 1, 3}, {1000}, 3, 3, sqrt(8.0 / 3), {5}},
        {{7}, {}, 7, 7, 0, {}},
    };
    for (const Case &c : cases) {
        Stats_values s = compute_stats(c.values, c.percentiles);
        EXPECT_EQ(s.n, (int)c.values.size());
        EXPECT_DOUBLE_EQ(s.min, *std::min_element(c.values.begin(), c.values.end()));
        EXPECT_DOUBLE_EQ(s.max, *std::max_element(c.values.begin(), c.values.end()));
        EXPECT_DOUBLE_EQ(s.median, c.median);
        EXPECT_DOUBLE_EQ(s.mean, c.mean);
        EXPECT_NEAR(s.sd, c.sd, 1e-12);
        ASSERT_EQ(s.percentiles.size(), c.expected_percentiles.size());
        for (size_t i = 0; i < s.percentiles.size(); i++) EXPECT_DOUBLE_EQ(s.percentiles[i], c.expected_percentiles[i]);
    }
    EXPECT_NEAR(compute_stats({4, 1, 3, 2}, {}).coef_var, sqrt(1.25) / 2.5, 1e-12);
    // A mean of zero has no coefficient of variation.
    EXPECT_EQ((float)compute_stats({-1, 1}, {}).coef_var, NA);
    // A large, nearly flat series keeps a real, small deviation.
    Stats_values flat = compute_stats({1e8, 1e8 + 1, 1e8, 1e8 + 1}, {});
    EXPECT_NEAR(flat.sd, 0.5, 1e-9);
}

TEST(Table_times, SeriesAreAlignedWithTheTableTimesWithinTheTolerance) {
    const float times[] = {0, 1, 2, 4, 5};
    const float values[] = {10, 11, 12, 14, 15};
    std::vector<float> table = {0, 2, 3, 5};
    std::vector<double> got = fill_missing(values, times, 5, table, 0.5);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], 10);
    EXPECT_EQ(got[1], 12);
    EXPECT_EQ((float)got[2], NA);  // no saved time near 3
    EXPECT_EQ(got[3], 15);
}

TEST(Sheet_text, RowsAndColumnsAsTabText) {
    Sheet s;
    s.line("Time\tA\tB");
    s.numbers("0", {1, 2}, false, "", 0);
    s.numbers("1", {3, NA}, false, "", 0);
    EXPECT_EQ(sheet_tab_text(s, false), "Time\tA\tB\t\n0\t1\t2\t\n1\t3\t--\t\n");
    EXPECT_EQ(sheet_tab_text(s, true), "Time\t0\t1\t\nA\t1\t3\t\nB\t2\t--\t\n");
    // A colour mark at a field's start is left out.
    EXPECT_EQ(label_fields("x\t\\3\\5"), (std::vector<std::string>{"x", "5"}));
    EXPECT_EQ(sheet_tab_text(Sheet(), false), "");
}

// A printed table: the label column and the value columns that fit beside
// it, strip after strip, every column in one of them.
TEST(Sheet_print, StripsTakeTheColumnsThatFitBesideTheLabels) {
    const struct {
        int columns, printable, label, value;
        std::vector<Sheet_strip> strips;
    } cases[] = {
        {11, 600, 100, 50, {{0, 10}, {10, 1}}},
        {41, 600, 100, 50, {{0, 10}, {10, 10}, {20, 10}, {30, 10}, {40, 1}}},
        {20, 600, 100, 50, {{0, 10}, {10, 10}}},  // exactly two strips
        {5, 600, 100, 50, {{0, 5}}},              // all in one
        {9, 600, 100, 51, {{0, 9}}},              // 9 of 51 in 500
        {10, 600, 100, 51, {{0, 9}, {9, 1}}},
        {3, 100, 90, 50, {{0, 1}, {1, 1}, {2, 1}}},  // a wide label: one value a strip
        {0, 600, 100, 50, {{0, 0}}},                 // the labels alone
    };
    for (const auto &c : cases)
        EXPECT_EQ(sheet_print_strips(c.columns, c.printable, c.label, c.value), c.strips)
            << c.columns << " columns of " << c.value << " beside " << c.label << " in " << c.printable;
}

// Each strip repeats the labels; the next strip follows after an empty line
// while it fits on the page, else it begins a page (a form feed).
TEST(Sheet_print, StripLinesRepeatTheLabelsAndBreakThePageWhenTheNextStripWouldNotFit) {
    const std::vector<std::vector<std::string>> grid = {
        {"Time", "0", "1", "2"}, {"Heading"}, {"Pop", "5", "6", "7"}};
    const std::vector<Sheet_strip> strips = {{0, 2}, {2, 1}};
    const struct {
        int per_page, used;
        std::vector<std::string> lines;
    } cases[] = {
        {60, 3, {"Time\t0\t1", "Heading", "Pop\t5\t6", "", "Time\t2", "Heading", "Pop\t7"}},
        // 6 lines taken: 3 + 3, and 3 + 2 do not remain for the next.
        {10, 3, {"Time\t0\t1", "Heading", "Pop\t5\t6", "\fTime\t2", "Heading", "Pop\t7"}},
        // 5 remain: the empty line and the strip.
        {11, 3, {"Time\t0\t1", "Heading", "Pop\t5\t6", "", "Time\t2", "Heading", "Pop\t7"}},
        // The first strip ran onto a second page (1 line there): 3 remain.
        {4, 2, {"Time\t0\t1", "Heading", "Pop\t5\t6", "\fTime\t2", "Heading", "Pop\t7"}},
        // The first strip ran onto a second page (2 lines there): 6 remain.
        {8, 7, {"Time\t0\t1", "Heading", "Pop\t5\t6", "", "Time\t2", "Heading", "Pop\t7"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sheet_strip_lines(grid, strips, c.per_page, c.used), c.lines) << c.per_page << " " << c.used;
    // One strip: the rows alone.
    EXPECT_EQ(sheet_strip_lines(grid, {{0, 3}}, 10, 9),
              (std::vector<std::string>{"Time\t0\t1\t2", "Heading", "Pop\t5\t6\t7"}));
}

TEST(Sheet_text, ACellShowsItsTextWholeOrCutWithAnEllipsisWithinItsWidth) {
    // Every character 7 pixels wide, the ellipsis 5.
    auto width_of = [](const std::wstring &t) {
        int w = 0;
        for (wchar_t c : t) w += c == L'\u2026' ? 5 : 7;
        return w;
    };
    const struct {
        const wchar_t *text;
        int room;
        const wchar_t *shown;
    } cases[] = {
        {L"Population", 70, L"Population"},       // just fits
        {L"Population", 69, L"Populatio\u2026"},   // 9 letters and the ellipsis: 68
        {L"Population", 12, L"P\u2026"},
        {L"Population", 5, L"\u2026"},             // only the ellipsis
        {L"Population", 4, L""},                   // not even that
        {L"", 0, L""},
    };
    for (const auto &c : cases) {
        const std::wstring shown = fit_cell_text(c.text, c.room, width_of);
        EXPECT_EQ(shown, c.shown) << c.room;
        EXPECT_LE(width_of(shown), std::max(c.room, 0)) << c.room;
    }
}

TEST(Text_window_lines, TextIsSplitIntoLinesAndNamesFoundUnderAClick) {
    Shown_lines lines;
    EXPECT_EQ(lines.append("a\nb\n"), 2u);
    EXPECT_EQ(lines.append("100% done"), 3u);
    EXPECT_EQ(lines.all(), "a\nb\n100% done\n");
    EXPECT_EQ(lines.text(0, 0, 1, 1), "a\nb");
    EXPECT_EQ(follow_top(40, 10), 30u);
    EXPECT_EQ(follow_top(5, 10), 0u);
    struct Case {
        std::string line;
        size_t pos;
        std::string name;
    } cases[] = {
        {"x\tBirth Rate*2", 5, "Birth Rate"},
        {"a = \"Net flow\"[north,south] + 1", 7, "\"Net flow\"[north,south]"},
        {"Stock[North,Cars] - 1", 2, "Stock[North,Cars]"},
        {"  - births", 6, "births"},
    };
    for (const Case &c : cases) {
        size_t s = 0, e = 0;
        varbounds(c.line, c.pos, &s, &e);
        EXPECT_EQ(c.line.substr(s, e - s), c.name) << c.line;
    }
}

class Trees : public Equations_model {
protected:
    void load(const std::vector<std::string> &equations) { Equations_model::load(equations, "people", "note on it"); }
    std::vector<std::string> names(const Tree_node &n) {
        std::vector<std::string> out;
        for (const Tree_node &c : n.children) out.push_back(tree_name(table_.st, c.symbol));
        return out;
    }
};

TEST_F(Trees, CausesAreListedOnceInModelOrderAndLevelsFollowTheOptions) {
    load({"A = B + C * B", "B = 2", "C = L", "L = INTEG(inflow, init)", "inflow = 1", "init = 5"});
    Tree_walk w = tree_walk(table_.st);
    Tree_node a = build_var_tree(w, symbol_of(table_.st, "A"), 1, false);
    std::vector<std::string> got = names(a);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"B", "C"}));
    // A level's rate (INTEG's argument) and initial value (after it): each
    // followed or not by the two walk options.
    struct Case {
        bool past_first, enter;
        std::vector<std::string> causes;
    } cases[] = {
        {true, true, {"inflow", "init"}}, {true, false, {"init"}}, {false, true, {"inflow"}}, {false, false, {}}};
    for (const Case &c : cases) {
        Tree_walk w = tree_walk(table_.st);
        w.past_first_argument = c.past_first;
        w.enter_arguments = c.enter;
        std::vector<std::string> got = names(build_var_tree(w, symbol_of(table_.st, "L"), 1, false));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.causes) << c.past_first << c.enter;
    }
    // Uses: one level up.
    Tree_walk up = tree_walk(table_.st);
    EXPECT_EQ(names(build_var_tree(up, symbol_of(table_.st, "L"), 1, true)), (std::vector<std::string>{"C"}));
}

TEST_F(Trees, OutlineAndTreeDiagramShowTheLevelsIndented) {
    load({"A = B + C", "B = C * 2", "C = 3"});
    Tree_options o;
    o.depth = 2;
    std::string outline = outline_text(input("A"), o);
    // C is reached twice: the second time without entries below it.
    EXPECT_TRUE(outline.rfind("+ A\n", 0) == 0) << outline;
    EXPECT_NE(outline.find("     + B\n          - C\n"), std::string::npos) << outline;
    EXPECT_NE(outline.find("     - C\n"), std::string::npos) << outline;
    o.depth = 1;
    o.uses = 1;
    EXPECT_EQ(outline_text(input("C"), o), "+ C\n     - A\n     - B\n");
    EXPECT_EQ(outline_text(input("nothing"), o), "");
    Tree_options both;
    both.uses = 2;
    both.depth = 1;
    both.uses_depth = 1;
    EXPECT_EQ(tree_diagram_text(input("B"), both), "B\n  <- C\n  -> A\n");
    // With constants filtered out C goes; B keeps its place.
    Tree_options no_constants;
    no_constants.var_filter[4] = 0;
    EXPECT_EQ(outline_text(input("A"), no_constants), "+ A\n     - B\n");
}

TEST_F(Trees, DocumentListsEquationUnitsCommentCausesAndUses) {
    load({"A = B + C", "B = C * 2", "C = 3"});
    Doc_options o;
    o.show_uses = 1;
    o.cause_comments = 1;
    std::string doc = document_text(input("B"), o);
    EXPECT_NE(doc.find("B = C * 2"), std::string::npos) << doc;
    EXPECT_NE(doc.find("Units: people"), std::string::npos) << doc;
    EXPECT_NE(doc.find("note on it"), std::string::npos) << doc;
    EXPECT_NE(doc.find("C - "), std::string::npos) << doc;
    EXPECT_NE(doc.find("Used by\n     A\n"), std::string::npos) << doc;
    // The whole model, alphabetical and numbered: A, B, C numbered 1 to 3
    // (the model's time settings among them).
    o.all_variables = 1;
    o.order = 1;
    o.numbering = 1;
    std::string all = document_text(input("B"), o);
    size_t a = all.find("A = B + C"), b = all.find("B = C * 2"), c = all.find("C = 3");
    ASSERT_NE(a, std::string::npos) << all;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(all.find("(1)\tA = B + C"), std::string::npos) << all;
}

std::vector<std::string> Diagram_selection;
std::vector<std::string> diagram(bool) { return Diagram_selection; }

// The whole model by group (each group's heading before its members, the
// ones of no group after) and in computation order (each variable after
// what it uses, levels and their initial values first); the diagram's
// variables alone in the order asked for.
TEST_F(Trees, DocumentOrdersByGroupAndByComputationAndTheDiagramsVariables) {
    auto group = [](const char *name) { return std::string("****\n\t") + name + "\n****~\n\t\t|\n\n"; };
    auto eq = [](const char *text) { return std::string(text) + "\n\t~\t\n\t~\t\n\t|\n\n"; };
    std::string text = "{UTF-8}\n" + group(".Money") + eq("cash = INTEG(income, start)") + eq("income = sales * 2") +
                       group(".Market") + eq("sales = demand / 2") + eq("demand = cash * 0.1") + eq("start = 10") +
                       eq("INITIAL TIME = 0") + eq("FINAL TIME = 3") + eq("TIME STEP = 1");
    table_ = model_from_text(text);
    ASSERT_TRUE(table_);
    analyze(cap, table_.st);
    auto at = [](const std::string &doc, const char *what) {
        size_t p = doc.find(what);
        EXPECT_NE(p, std::string::npos) << what << "\n" << doc;
        return p;
    };
    Doc_options o;
    o.all_variables = 1;
    o.order = 2;
    std::string grouped = document_text(input("cash"), o);
    // Groups in name order (Market, Money), members in name order under them.
    size_t market = at(grouped, "   .Market\n"), money = at(grouped, "   .Money\n");
    EXPECT_LT(market, at(grouped, "demand = cash * 0.1"));
    EXPECT_LT(at(grouped, "demand = cash * 0.1"), at(grouped, "sales = demand / 2"));
    EXPECT_LT(at(grouped, "sales = demand / 2"), money);
    EXPECT_LT(money, at(grouped, "cash = INTEG"));
    EXPECT_LT(at(grouped, "cash = INTEG"), at(grouped, "income = sales * 2"));

    o.order = 3;
    o.numbering = 1;
    std::string computed = document_text(input("cash"), o);
    // The level and its initial value first; each auxiliary after what it uses.
    EXPECT_LT(at(computed, "start = 10"), at(computed, "cash = INTEG"));
    EXPECT_LT(at(computed, "cash = INTEG"), at(computed, "demand = cash * 0.1"));
    EXPECT_LT(at(computed, "demand = cash * 0.1"), at(computed, "sales = demand / 2"));
    EXPECT_LT(at(computed, "sales = demand / 2"), at(computed, "income = sales * 2"));
    EXPECT_EQ(computed.find("***\n   .Money"), std::string::npos);  // no group headings in this order
    EXPECT_NE(computed.find("\tincome = sales * 2"), std::string::npos);  // numbered

    // The diagram's selected variables in computation order; none selected: the variable alone.
    view_variable_names = diagram;
    Diagram_selection = {"income", "demand"};
    Doc_options v;
    v.view_choice = 4;
    v.order = 3;
    std::string view = document_text(input("cash"), v);
    EXPECT_LT(at(view, "demand = cash * 0.1"), at(view, "income = sales * 2"));
    EXPECT_EQ(view.find("cash = INTEG"), std::string::npos) << view;
    Diagram_selection.clear();
    std::string alone = document_text(input("cash"), v);
    EXPECT_NE(alone.find("cash = INTEG"), std::string::npos) << alone;
    EXPECT_EQ(alone.find("demand = cash"), std::string::npos) << alone;
    view_variable_names = nullptr;
}

// The sector file: each group a function of the variables of other groups
// its members use; each of those a function of its own group's sector; a
// group without variables is left out.
TEST_F(Trees, TheSectorFileJoinsGroupsByTheVariablesTheyUseOfEachOther) {
    auto group = [](const char *name) { return std::string("****\n\t") + name + "\n****~\n\t\t|\n\n"; };
    auto eq = [](const char *text) { return std::string(text) + "\n\t~\t\n\t~\t\n\t|\n\n"; };
    std::string text = "{UTF-8}\n" + group(".Money.Flow") + eq("cash = INTEG(income, 10)") + eq("income = sales * 2") +
                       group(".Market") + eq("sales = 5") + eq("demand = cash * 0.1") + eq("INITIAL TIME = 0") +
                       eq("FINAL TIME = 3") + eq("TIME STEP = 1");
    table_ = model_from_text(text);
    ASSERT_TRUE(table_);
    analyze(cap, table_.st);
    EXPECT_EQ(sector_text(table_.st), "\"Market sector\" = A FUNCTION OF(\ncash\n)~~|\n"
                                      "\"Money Flow sector\" = A FUNCTION OF(\nsales\n)~~|\n"
                                      "cash = A FUNCTION OF(\"Money Flow sector\")~~|\n"
                                      "sales = A FUNCTION OF(\"Market sector\")~~|\n");
    EXPECT_EQ(sector_name("Plain"), "\"Plain sector\"");
    // A model without groups of its own is one sector that uses no other.
    load({"A = B + C", "B = 2", "C = 3"});
    std::string one = sector_text(table_.st);
    EXPECT_NE(one.find(" sector\" = A FUNCTION OF(\n)~~|\n"), std::string::npos) << one;
    EXPECT_EQ(one.find("A FUNCTION OF", one.find("A FUNCTION OF") + 1), std::string::npos) << one;
}

}  // namespace
