// The comparisons of TEST commands: the operators as they are cut from the
// text, comparisons with not-a-number values, and *DATE* within half a day.
#include <gtest/gtest.h>
#include <math.h>
#include <time.h>

#include <string>

#include "screens/test_condition.h"

namespace {

// A two-character operator has to win over its first character: "a <= 1" gives TEST_LE with "1" on
// the right, not TEST_LT with "= 1". Blanks around the operator belong to neither side, and a
// missing right side is an empty string.
TEST(Test_condition, OperatorsAreCutAtTheFirstComparisonCharacter) {
    const struct {
        const char *text;
        int op;
        const char *left, *right;
    } cases[] = {
        {"a=1", TEST_EQ, "a", "1"},     {"a <= 1", TEST_LE, "a", "1"}, {"a<>b", TEST_NE, "a", "b"},
        {"a< 1", TEST_LT, "a", "1"},    {"a >=  x", TEST_GE, "a", "x"}, {"a>1", TEST_GT, "a", "1"},
        {"a>=", TEST_GE, "a", ""},      {"*DATE*<2011.1.1", TEST_LT, "*DATE*", "2011.1.1"},
    };
    for (const auto &c : cases) {
        // The parser takes a writable char pointer, so each literal is copied first, and the copy
        // outlives the checks on left and right.
        std::string text = c.text;
        Test_condition t = parse_test_condition(&text[0]);
        EXPECT_EQ(t.op, c.op) << c.text;
        EXPECT_STREQ(t.left, c.left) << c.text;
        EXPECT_STREQ(t.right, c.right) << c.text;
    }
    std::string none = "abc";
    EXPECT_EQ(parse_test_condition(&none[0]).op, TEST_NONE);
}

TEST(Test_condition, NotANumberComparesFalseExceptForInequality) {
    const float n = nanf("");
    // TEST_NE is left out because it alone yields 1 against a NaN.
    for (int op : {TEST_EQ, TEST_LT, TEST_LE, TEST_GT, TEST_GE}) {
        EXPECT_EQ(compare_test_values(op, n, 1), 0) << op;
        EXPECT_EQ(compare_test_values(op, 1, n), 0) << op;
    }
    EXPECT_EQ(compare_test_values(TEST_NE, n, 1), 1);
    EXPECT_EQ(compare_test_values(TEST_NE, 2, 2), 0);
    EXPECT_EQ(compare_test_values(TEST_LE, 2, 2), 1);
    // No operator gives -1, distinct from 0 for a comparison that fails.
    EXPECT_EQ(compare_test_values(TEST_NONE, 2, 2), -1);
}

TEST(Test_condition, DatesHoldOnTheirDay) {
    // 1 January 2011 at 10:00 local time.
    struct tm when = {};
    // tm_year counts from 1900, and tm_mon stays 0, which is January.
    when.tm_year = 111;
    when.tm_mday = 1;
    when.tm_hour = 10;
    // A negative value makes mktime work out daylight saving itself.
    when.tm_isdst = -1;
    const time_t now = mktime(&when);
    EXPECT_EQ(compare_test_date(TEST_NE, 2011, 1, 1, now), 0);
    EXPECT_EQ(compare_test_date(TEST_EQ, 2011, 1, 1, now), 1);
    EXPECT_EQ(compare_test_date(TEST_LT, 2011, 1, 1, now), 0);   // not before New Year's Day
    // 2 January begins 14 hours after now, beyond the half day that counts as equal.
    EXPECT_EQ(compare_test_date(TEST_LT, 2011, 1, 2, now), 1);
    EXPECT_EQ(compare_test_date(TEST_GT, 2010, 12, 31, now), 1);
    EXPECT_EQ(compare_test_date(TEST_GE, 2011, 1, 1, now), 1);
    EXPECT_EQ(compare_test_date(TEST_LE, 2011, 1, 1, now), 1);
}

}  // namespace
