// Logical lines of a text: continued with a backslash, cut at a NUL,
// numbered by their first line, blanks trimmed when asked.
#include <gtest/gtest.h>

#include <string>

#include "runtime/continued_lines.h"

namespace {

TEST(Continued_lines, JoinTrimAndNumber) {
    const char raw[] = "one \\\r\n  two\r\n\r\nthree\0hidden\nlast\\";
    const std::string text(raw, sizeof raw - 1);
    const std::vector<Text_line> trimmed = continued_lines(text.data(), text.size(), true);
    ASSERT_EQ(trimmed.size(), 4u);
    EXPECT_EQ(trimmed[0].text, "one   two");
    EXPECT_EQ(trimmed[0].number, 1);
    EXPECT_EQ(trimmed[1].text, "");
    EXPECT_EQ(trimmed[1].number, 3);
    EXPECT_EQ(trimmed[2].text, "three");
    EXPECT_EQ(trimmed[2].number, 4);
    EXPECT_EQ(trimmed[3].text, "last\\");  // nothing follows to continue into
    // Without trimming only the carriage return goes: a backslash followed
    // by a blank does not continue.
    const std::vector<Text_line> kept = continued_lines("a\\ \nb\\\nc\n", 9, false);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].text, "a\\ ");
    EXPECT_EQ(kept[1].text, "bc");
    EXPECT_EQ(kept[1].number, 2);
    EXPECT_TRUE(continued_lines(nullptr, 5, true).empty());
}

}  // namespace
