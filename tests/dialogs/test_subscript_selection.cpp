// Subscript selection on a small model: the table of primary ranges with
// their counts and first-element defaults, the page kind by size, spans
// from the graph tools and the script command's replace, add and remove,
// and the questions it leaves to the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/subscript_selection.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"

namespace {

std::vector<std::string> names(int n, const char *prefix) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; i++) out.push_back(prefix + std::to_string(i));
    return out;
}

class Subscripts : public ::testing::Test {
protected:
    Model_builder b{"subs.kmf"};
    std::vector<std::string> small = names(12, "s"), large = names(13, "l");
    void SetUp() override {
        add_range("small", small);
        add_range("large", large);
        b.finish();
    }
    void add_range(const char *range, const std::vector<std::string> &elements) {
        // The builder takes a list of C strings.
        std::vector<const char *> p;
        for (const std::string &e : elements) p.push_back(e.c_str());
        switch (p.size()) {
        case 12:
            b.subscript_range(range, {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]});
            break;
        case 13:
            b.subscript_range(range, {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12]});
            break;
        default:
            FAIL();
        }
    }
    Block_slot m() { return b.table(); }
    std::vector<std::string> selected(const char *range) {
        std::vector<std::string> out;
        for (uint32_t e : range_elements(m(), b.sym(range)))
            if (element_selected(m(), e)) out.push_back(symbol_name(m(), e));
        return out;
    }
};

TEST_F(Subscripts, TheTableDefaultsToTheFirstElementAndPicksThePageBySize) {
    std::vector<Subscript_entry> t = build_subscript_table(m(), false);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].selected + t[1].selected, 0u);
    t = build_subscript_table(m(), true);
    ASSERT_EQ(t.size(), 2u);
    for (const Subscript_entry &e : t) {
        EXPECT_EQ(e.selected, 1u);
        bool is_large = e.range == b.sym("large");
        EXPECT_EQ(e.count, is_large ? 13u : 12u);
        EXPECT_EQ(subscript_page_is_large(e), is_large);
        Subscript_entry forced = e;
        forced.view = is_large ? 2 : 1;  // the switch buttons override the size
        EXPECT_EQ(subscript_page_is_large(forced), !is_large);
    }
    EXPECT_EQ(selected("small"), (std::vector<std::string>{"s1"}));
    std::string tab = subscript_tab_text(m(), t[0].range == b.sym("small") ? t[0] : t[1]);
    EXPECT_NE(tab.find("1/12"), std::string::npos) << tab;
}

TEST_F(Subscripts, SpansSelectExactlyTheirElements) {
    uint32_t range = b.sym("small");
    EXPECT_TRUE(_set_sub_range(m(), range, 2, 4));
    EXPECT_EQ(selected("small"), (std::vector<std::string>{"s3", "s4", "s5"}));
    EXPECT_TRUE(_set_sub_range(m(), range, 6, 6));  // one element is a span too
    EXPECT_EQ(selected("small"), (std::vector<std::string>{"s7"}));
    EXPECT_FALSE(_set_sub_range(m(), range, 5, 3));
    EXPECT_FALSE(_set_sub_range(m(), range, 12, 14));
    EXPECT_EQ(selected("small"), (std::vector<std::string>{"s7"}));
}

TEST_F(Subscripts, TheCommandReplacesAddsAndRemoves) {
    Message_capture capture;
    _set_sub_range(m(), b.sym("small"), 0, 11);
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> expected;
        std::vector<std::pair<int, int>> messages;
    } cases[] = {
        {{"small", "s2", "s5"}, {"s2", "s5"}, {}},
        {{"+small", "s9"}, {"s2", "s5", "s9"}, {}},
        {{"-small", "s2"}, {"s5", "s9"}, {}},
        {{"+small", "nothing", "s1"}, {"s1", "s5", "s9"}, {{8, 1748}}},  // goes on after the unknown name
        {{"small"}, {}, {}},
        {{"-small", "small"}, {}, {}},
        {{"+small", "large"}, {}, {}},  // another range's elements are its own
    };
    for (const auto &c : cases) {
        capture.clear();
        EXPECT_EQ(subscript_command(m(), c.words).kind, Subscript_question::NONE);
        std::vector<std::string> got = selected("small");
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.words[0] << " " << c.words.size();
        EXPECT_EQ(capture.numbers(), c.messages) << c.words[0];
    }
    EXPECT_EQ(selected("large").size(), 13u);  // "+small large" added the whole other range
    capture.clear();
    EXPECT_EQ(subscript_command(m(), {"s1", "s2"}).kind, Subscript_question::NONE);
    EXPECT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].level, 8);
}

// The question forms leave the selection alone and say what to ask: the
// range's editor (by the place of its primary range in the table), or a
// pick of the range with the prompt.
TEST_F(Subscripts, QuestionsAskForTheRangeOrItsElements) {
    std::vector<Subscript_entry> t = build_subscript_table(m(), true);
    const std::vector<std::string> before = selected("large");
    const int large_at = t[0].range == b.sym("large") ? 0 : 1;
    Subscript_question q = subscript_command(m(), {"large", "?"});
    EXPECT_EQ(q.kind, Subscript_question::EDIT_RANGE);
    EXPECT_EQ(q.index, large_at);
    q = subscript_command(m(), {"+large", "?"});
    EXPECT_EQ(q.kind, Subscript_question::EDIT_RANGE);
    EXPECT_EQ(q.index, large_at);
    q = subscript_command(m(), {"?Pick a range"});
    EXPECT_EQ(q.kind, Subscript_question::PICK_RANGE);
    EXPECT_EQ(q.prompt, "Pick a range");
    EXPECT_EQ(selected("large"), before);
}

}  // namespace
