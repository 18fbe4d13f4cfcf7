// Element names under the subscript selection: which elements the output
// tools show of a variable (its ranges' selected elements, or the ones its
// name writes), the bar and Gantt charts' title parts and their messages,
// the first-element default of a model just read, and the wildcard match
// of names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/resource_file.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/message_capture.h"
#include "tools/text/var_names.h"

namespace {

using Names = std::vector<std::string>;

class Var_names : public Sim_test {
protected:
    void SetUp() override {
        Sim_test::SetUp();
        ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);  // the numbered messages
        const std::string text = "{UTF-8}\n" + control_text(0, 4, 1, "1") +
                                 "region : north, south, east\n\t~\t\n\t~\t\n\t|\n\n" +
                                 "coast : north, east\n\t~\t\n\t~\t\n\t|\n\n" +
                                 "age : young, old\n\t~\t\n\t~\t\n\t|\n\n" +
                                 entry("Pop[region, age] = 10") + entry("rate[region] = 0.1") + entry("g = 1");
        ASSERT_TRUE(load(text));
    }
    Block_slot m() { return (Block_slot)GV.model; }
    uint32_t sym(const char *name) {
        std::string n = name;
        return _hfind(m(), &n[0]);
    }
    // Exactly these elements of the range are selected.
    void select(const char *range, const Names &elements) {
        for (uint32_t e : range_elements(m(), sym(range))) set_element_selected(m(), e, false);
        for (const std::string &e : elements) set_element_selected(m(), sym(e.c_str()), true);
    }
};

TEST_F(Var_names, TheToolsShowTheSelectedElementsOrTheOnesTheNameWrites) {
    select("region", {"north", "east"});
    select("age", {"young", "old"});
    const struct {
        const char *name;
        Names shown;
    } cases[] = {
        {"rate", {"rate[north]", "rate[east]"}},
        {"Pop", {"Pop[north,young]", "Pop[north,old]", "Pop[east,young]", "Pop[east,old]"}},
        {"Pop[region,old]", {"Pop[north,old]", "Pop[east,old]"}},
        {"Pop[south,young]", {"Pop[south,young]"}},  // an element written is shown selected or not
        {"Pop[coast,young]", {"Pop[north,young]", "Pop[east,young]"}},  // a sub-range's selected elements
        {"g", {"g"}},
        {"nothing", {"nothing"}},                   // not a variable: itself
        {"rate[young]", {"rate[young]"}},           // a subscript of another range: itself
        {"Pop[region]", {"Pop[region]"}},           // too few subscripts: itself
    };
    for (const auto &c : cases) EXPECT_EQ(shown_elements(m(), c.name), c.shown) << c.name;
    // A range with nothing selected shows nothing of the variables over it.
    select("region", {});
    EXPECT_TRUE(shown_elements(m(), "rate").empty());
}

TEST_F(Var_names, ExpandingANameListsEveryElementOfTheRangesItWrites) {
    select("region", {"north"});
    EXPECT_EQ(_expand_var_name(m(), "rate[region]", NAMES_WRITTEN), (Names{"rate[north]", "rate[south]", "rate[east]"}));
    EXPECT_EQ(_expand_var_name(m(), "rate[region]", NAMES_SELECTED), (Names{"rate[north]"}));
    EXPECT_EQ(_expand_var_name(m(), "rate", NAMES_ALL), (Names{"rate[north]", "rate[south]", "rate[east]"}));
    EXPECT_EQ(_expand_var_name(m(), "rate", NAMES_SELECTED), (Names{"rate"}));
}

TEST_F(Var_names, AModelJustReadShowsTheFirstElementOfEachRangeWithNoneSelected) {
    select_every_subscript(m(), false);
    select("age", {"old"});
    default_subscript_selection(m());
    EXPECT_EQ(shown_elements(m(), "Pop"), (Names{"Pop[north,old]"}));
}

TEST_F(Var_names, BarAndGanttTitlesNameTheVaryingRangeAndLabelItsElements) {
    select("region", {"north", "south", "east"});
    select("age", {"old"});
    Sub_strings s;
    ASSERT_TRUE(_bld_sub_str(m(), "Pop", &s));
    EXPECT_EQ(s.title(), "Pop[region,old]");
    EXPECT_EQ(s.labels, (Names{"north", "south", "east"}));
    EXPECT_EQ(s.elements, (Names{"Pop[north,old]", "Pop[south,old]", "Pop[east,old]"}));
    EXPECT_EQ(s.varying_range, sym("region"));
    ASSERT_TRUE(_bld_sub_str(m(), "Pop[coast,young]", &s));
    EXPECT_EQ(s.title(), "Pop[coast,young]");
    EXPECT_EQ(s.labels, (Names{"north", "east"}));
    select("age", {"young", "old"});
    ASSERT_TRUE(_bld_sub_str(m(), "Pop", &s));  // two ranges vary: both name the bars
    EXPECT_EQ(s.title(), "Pop[region,age]");
    EXPECT_EQ(s.labels.front(), "north,young");
    EXPECT_EQ(s.varying_range, 0u);
    ASSERT_TRUE(_bld_sub_str(m(), "g", &s));
    EXPECT_EQ(s.elements, (Names{"g"}));

    const struct {
        const char *name;
        std::vector<std::pair<int, int>> messages;
    } errors[] = {
        {"nothing", {{8, 2163}}},
        {"Pop[north]", {{8, 2164}}},
        {"Pop[north,nowhere]", {{8, 2164}}},
        {"Pop[north,g]", {{8, 2165}, {8, 2166}}},
    };
    for (const auto &e : errors) {
        Message_capture cap;
        EXPECT_FALSE(_bld_sub_str(m(), e.name, &s)) << e.name;
        EXPECT_EQ(cap.numbers(), e.messages) << e.name;
    }
    select("region", {});
    Message_capture cap;
    EXPECT_FALSE(_bld_sub_str(m(), "rate", &s));
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 2166}}));
}

// A model one of whose equations leaves an element out (:EXCEPT:): with
// the subscript panel's option on, the tools leave out the elements that
// have no value; a selection that leaves none shows the variable's first
// element that has one, with the option on or off.
class Sparse_names : public Var_names {
protected:
    void SetUp() override {
        Sim_test::SetUp();
        ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
        const std::string text = "{UTF-8}\n" + control_text(0, 4, 1, "1") +
                                 "region : north, south, east\n\t~\t\n\t~\t\n\t|\n\n" +
                                 entry("gap[region] :EXCEPT: [north] = 2") + entry("full[region] = 1");
        ASSERT_TRUE(load(text));
        saved_ = EV.advanced_opt[2];
    }
    void TearDown() override {
        EV.advanced_opt[2] = saved_;
        Var_names::TearDown();
    }
    unsigned char saved_ = 0;
};

TEST_F(Sparse_names, ElementsWithoutAValueAreLeftOutWhenTheOptionSaysSo) {
    const struct {
        bool option;
        Names selected;
        const char *name;
        Names shown;
    } cases[] = {
        {false, {"north", "south", "east"}, "gap", {"gap[north]", "gap[south]", "gap[east]"}},
        {true, {"north", "south", "east"}, "gap", {"gap[south]", "gap[east]"}},
        {true, {"north", "south", "east"}, "full", {"full[north]", "full[south]", "full[east]"}},
        {true, {"north", "south", "east"}, "gap[region]", {"gap[south]", "gap[east]"}},
        {true, {"north"}, "gap", {"gap[south]"}},
        {false, {}, "gap", {"gap[south]"}},
        {false, {}, "full", {"full[north]"}},
    };
    for (const auto &c : cases) {
        EV.advanced_opt[2] = c.option;
        select("region", c.selected);
        EXPECT_EQ(shown_elements(m(), c.name), c.shown) << c.name << " option " << c.option;
    }
    EV.advanced_opt[2] = 1;
    EXPECT_EQ(_expand_var_name(m(), "gap", NAMES_ALL), (Names{"gap[south]", "gap[east]"}));
}

TEST(Name_patterns, StarsAndQuestionMarksMatchTheWholeNameWithoutCase) {
    const struct {
        const char *text, *pattern;
        bool match;
    } cases[] = {
        {"birth rate", "birth*rate", true},  {"BIRTH RATE", "B*RATE", true},
        {"birthrate", "birth*rate", true},   {"birth", "B?RTH", true},
        {"births", "BIRTH", false},          {"birth rate", "*rate", true},
        {"birth rate change", "*rate", false},  // "*rate" is not "*rate*"
        {"birth rate change", "*rate*", true},  {"", "*", true},
        {"ab", "a?", true},                  {"a", "a?", true},  // a final "?" or "*" takes an empty rest
        {"abc", "a?", false},                {"Größe", "GRÖ?E", true},
        {"size", "*", true},                 {"aXbXc", "a*b*c", true},
        {"aXbXd", "a*b*c", false},
    };
    for (const auto &c : cases) EXPECT_EQ(substrmatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

}  // namespace
