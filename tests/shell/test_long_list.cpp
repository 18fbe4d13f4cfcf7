// The long list's data side: 50,000 names filled fast, moves of the
// selection by keys, finding by typed beginnings, dragging an item to a new
// place with its order table, scroll arithmetic past 32000 steps, and the
// variable-type filters on lists and trees.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/long_list_data.h"
#include "tools/text/var_filter.h"
#include "winapi/winapi.h"
#include "tests/support/slow_build.h"

namespace {

constexpr int KEY_PAGE_UP = 256 + 0x21, KEY_PAGE_DOWN = 256 + 0x22, KEY_END = 256 + 0x23, KEY_HOME = 256 + 0x24;

Long_list filled(const std::vector<std::string> &names, bool reorderable = false) {
    Long_list list;
    list.reorderable = reorderable;
    std::vector<const char *> texts;
    for (const std::string &n : names) texts.push_back(n.c_str());
    // EXPECT and not ASSERT: an ASSERT leaves by a bare return, which a function with a result
    // does not allow. The pointers in texts hold only while names lives.
    EXPECT_TRUE(fill_longlist(&list, texts.data(), (int)texts.size()));
    return list;
}

// A tree node as the filter takes it.
struct Filter_node {
    int type = 0;
    std::string name;
    // Set by _do_filter on a node that moves up because the node above it failed.
    bool lifted = false;
    std::vector<Filter_node> children;
};
int type_of(const Filter_node &n) { return n.type; }

Filter_node node(int type, const char *name) {
    Filter_node n;
    n.type = type;
    n.name = name;
    return n;
}

std::vector<std::string> texts_of(const Long_list &list) {
    std::vector<std::string> out;
    std::string t;
    for (int i = 0; i < longlist_count(&list); i++) {
        EXPECT_TRUE(longlist_text(&list, i, &t));
        out.push_back(t);
    }
    return out;
}

TEST(Long_list, FiftyThousandNamesFillAndFilterFast) {
    std::vector<std::string> names;
    for (int i = 0; i < 50000; i++) names.push_back("variable " + std::to_string(100000 + i));
    std::vector<const char *> texts;
    for (const std::string &n : names) texts.push_back(n.c_str());
    std::vector<int> types;
    // Types alternate, 23 on even and 8 on odd numbers. The first flag of levels_only lets 8
    // through and not 23, so the 25000 odd names are left.
    for (int i = 0; i < 50000; i++) types.push_back(i % 2 ? 8 : 23);
    const unsigned char levels_only[8] = {1, 0, 0, 0, 0, 0, 0, 0};

    auto t0 = std::chrono::steady_clock::now();
    Long_list all;
    ASSERT_TRUE(fill_longlist(&all, texts.data(), 50000));
    std::vector<const char *> shown;
    for (int i = 0; i < 50000; i++)
        if (var_filter_passes(levels_only, types[(size_t)i])) shown.push_back(texts[(size_t)i]);
    Long_list list;
    list.reorderable = true;
    ASSERT_TRUE(fill_longlist(&list, shown.data(), (int)shown.size()));
    // Row 10 of the filtered list is the odd number 21, hence variable 100021 at its new place.
    // Row 24999 lies behind the drop at 24000 and keeps its name, variable 149999.
    list.selection = 10;
    ASSERT_TRUE(longlist_drag_start(&list));
    longlist_drag_drop(&list, 24000);
    int typed = longlist_find_typed(&list, "V");
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    RecordProperty("fill_filter_reorder_ms", std::to_string(ms));
    EXPECT_LT(ms, 200.0 * Slow_build_factor);
    EXPECT_EQ(longlist_count(&all), 50000);
    EXPECT_EQ(longlist_count(&list), 25000);
    EXPECT_EQ(typed, 0);
    std::string t;
    ASSERT_TRUE(longlist_text(&list, 24000, &t));
    EXPECT_EQ(t, "variable 100021");  // the 11th level
    EXPECT_EQ(list.order[24000], 10u);
    ASSERT_TRUE(longlist_text(&list, 24999, &t));
    EXPECT_EQ(t, "variable 149999");
}

TEST(Long_list, KeysMoveTheSelectionWithinTheList) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; i++) names.push_back("n" + std::to_string(i));
    Long_list list = filled(names);
    longlist_set_rows(&list, 100, 10);  // 10 full rows
    // The steps build on each other, each starting where the last one ended. A page is the 10 rows
    // less one: 0 goes to 9, then to 18, and top becomes 9 so that 18 is the last row in view.
    // Page Up from 28 gives 19, above the view, so top follows to 19.
    struct Step {
        int key, expect_selection, expect_top;
    } steps[] = {
        {KEY_HOME, 0, 0},       {KEY_PAGE_DOWN, 9, 0}, {KEY_PAGE_DOWN, 18, 9}, {VK_DOWN, 19, 10},
        {KEY_END, 29, 20},      {KEY_PAGE_DOWN, 29, 20}, {VK_UP, 28, 20},      {KEY_PAGE_UP, 19, 19},
        {VK_LEFT, 20, 19},      {VK_RIGHT, 19, 19},
    };
    for (const Step &s : steps) {
        longlist_key(&list, s.key);
        EXPECT_EQ(list.selection, s.expect_selection) << s.key;
        EXPECT_EQ(list.top, s.expect_top) << s.key;
    }
    // The anchor stands in for a cleared selection.
    list.anchor = list.selection;
    // With the selection cleared, Down counts from the anchor, 19, and lands on 20.
    list.selection = -1;
    EXPECT_TRUE(longlist_key(&list, VK_DOWN));
    EXPECT_EQ(list.selection, 20);
}

TEST(Long_list, FindingByBeginnings) {
    Long_list list = filled({"\"Quoted\" thing", "alpha", "Beta", "beta max", "gamma"});
    // The search begins behind start and wraps round: bet from 2 skips Beta itself and finds 3,
    // while beta from 3 passes the end and comes back to 2. Capitals make no difference. A start
    // of 99, outside the list, still finds alpha at 1.
    struct Case {
        int start;
        const char *text;
        int found;
    } prefix[] = {{-1, "BET", 2}, {2, "bet", 3}, {3, "beta", 2}, {0, "zeta", -1}, {99, "al", 1}};
    for (const Case &c : prefix) EXPECT_EQ(longlist_find_prefix(&list, c.start, c.text), c.found) << c.text;
    // Typing in a sorted list: quotes ignored, first match chosen.
    Long_list sorted = filled({"alpha", "Beta", "beta max", "\"Charlie\"", "delta"});
    EXPECT_EQ(longlist_find_typed(&sorted, "b"), 1);
    EXPECT_EQ(longlist_find_typed(&sorted, "C"), 3);
    EXPECT_EQ(longlist_find_typed(&sorted, "x"), -1);
    sorted.selection = 2;
    EXPECT_EQ(longlist_find_typed(&sorted, "q"), -1);
    EXPECT_EQ(sorted.selection, 2);
}

TEST(Long_list, DraggingReordersAndKeepsTheOrderTable) {
    std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    Long_list list = filled(names, true);
    list.selection = 2;
    ASSERT_TRUE(longlist_drag_start(&list));
    EXPECT_EQ(longlist_count(&list), 5);
    // The dragged item is out of the list meanwhile, so the place counts among the five left: a b
    // d e f. Place 4 is before f, giving a b d e c f. The order table holds where each row stood
    // at the fill, and the 2 of c moves along.
    longlist_drag_drop(&list, 4);
    EXPECT_EQ(list.order, (std::vector<uint32_t>{0, 1, 3, 4, 2, 5}));
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"a", "b", "d", "e", "c", "f"}));
    EXPECT_EQ(list.selection, 4);
    // Dropped outside the list: back where it came from.
    ASSERT_TRUE(longlist_drag_start(&list));
    longlist_drag_drop(&list, -1);
    EXPECT_EQ(list.order, (std::vector<uint32_t>{0, 1, 3, 4, 2, 5}));
    // A plain list does not drag; edits keep the order table in step.
    Long_list plain = filled(names);
    plain.selection = 1;
    EXPECT_FALSE(longlist_drag_start(&plain));
    // The new row gets 6, the next number after the six of the fill, and deleting row 1 takes out
    // a with its 0. Six rows remain, so row 6 is one too far to delete.
    EXPECT_TRUE(longlist_insert(&list, 0, "z"));
    EXPECT_TRUE(longlist_delete(&list, 1));
    EXPECT_EQ(list.order, (std::vector<uint32_t>{6, 1, 3, 4, 2, 5}));
    EXPECT_FALSE(longlist_delete(&list, 6));
    EXPECT_FALSE(longlist_insert(&list, 8, "x"));
    std::string t;
    EXPECT_FALSE(longlist_text(&list, -1, &t));
}

TEST(Long_list, ScrollPositionsPastThirtyTwoThousand) {
    EXPECT_EQ(scroll_factor(1000), 1);
    // 100000 divided by 32000 is just over 3, so 4 is the smallest whole factor that fits, giving
    // 25000 steps.
    EXPECT_EQ(scroll_factor(100000), 4);
    EXPECT_LE(100000 / scroll_factor(100000), 32000);
    // The position sits above the low 16 bits, whose 5 has no effect. It is multiplied back by the
    // factor: 25000 times 4 is 100000.
    EXPECT_EQ(scrposfromwl((uintptr_t)25000 << 16 | 5, 100000), 100000);
    EXPECT_EQ(scrposfromwl((uintptr_t)250 << 16, 1000), 250);
}

TEST(Long_list, TypeFilters) {
    const unsigned char none[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const unsigned char all[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const unsigned char constants[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    for (int type : {0, 131, 132}) EXPECT_TRUE(var_filter_passes(none, type)) << type;
    for (int type : {5, 8, 15, 17, 22, 23, 24, 26, 28, 29}) {
        EXPECT_FALSE(var_filter_passes(none, type)) << type;
        EXPECT_TRUE(var_filter_passes(all, type)) << type;
    }
    for (int type : {138, 1, 130}) EXPECT_FALSE(var_filter_passes(all, type)) << type;
    EXPECT_TRUE(var_filter_passes(constants, 24));
    EXPECT_FALSE(var_filter_passes(constants, 8));

    // A tree: root -> level L (-> aux A (-> constant C1), constant C2), group G.
    Filter_node root;
    Filter_node level = node(8, "L"), aux = node(17, "A"), c1 = node(23, "C1"), c2 = node(23, "C2"),
                group = node(138, "G"), range = node(132, "R");
    // Children are held by value, so the tree is put together from the leaves up: a change to aux
    // after it was copied into level would not reach the tree.
    aux.children = {c1};
    level.children = {aux, c2};
    group.children = {range};
    root.children = {level, group};
    _do_filter(&root, constants, type_of);
    // L and A fail and give way to their children; G fails and lifts R.
    ASSERT_EQ(root.children.size(), 3u);
    // Children take the place of the node that failed, so the order stays as in the tree. C1 rises
    // two levels, past A and L.
    EXPECT_EQ(root.children[0].name, "C1");
    EXPECT_EQ(root.children[1].name, "C2");
    EXPECT_EQ(root.children[2].name, "R");
    for (const Filter_node &n : root.children) EXPECT_TRUE(n.lifted) << n.name;
    Filter_node only_fail;
    only_fail.children = {node(8, "lonely")};
    _do_filter(&only_fail, none, type_of);
    EXPECT_TRUE(only_fail.children.empty());
}

}  // namespace
