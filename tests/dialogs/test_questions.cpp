// Error display and questions, with a stand-in for the window layer that
// records every box and answers as a user would, and with no windows at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/questions.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "tests/support/message_capture.h"

namespace {

// One call to record_box. The strings are copies, so a test can compare them after the question or
// message call has returned.
struct Shown {
    std::string text, caption;
    unsigned style;
};
std::vector<Shown> boxes;
std::vector<std::string> console;
// The button id record_box returns; a test sets it before asking, and SetUp puts it back to ID_OK.
int answer;
int box_while_open;  // a box asked for while one is up

// Stores the box before asking for the nested one, so a nested box that did get through would
// raise the count to 2. That count also stops the recursion, since only the first box since the
// last clear reports a nested message.
int record_box(const char *text, const char *caption, unsigned style) {
    boxes.push_back(Shown{text, caption, style});
    // A message reported while the box is up must not stack a second box.
    if (boxes.size() == 1 && box_while_open) display_error(6, "", "nested");
    return answer;
}

// Swaps in record_box for each test and puts the earlier hooks back afterwards. The recorders and
// GGV.auto_answer are globals, so they are reset here or one test's state would reach the next.
class Questions : public ::testing::Test {
protected:
    Message_capture capture;
    Dialog_hooks old;
    void SetUp() override {
        boxes.clear();
        console.clear();
        answer = ID_OK;
        box_while_open = 0;
        Dialog_hooks h{};
        h.message_box = record_box;
        old = set_dialog_hooks(h);
        GGV.auto_answer = 0;
        EV.work_count = 0;
    }
    void TearDown() override {
        set_dialog_hooks(old);
        GGV.auto_answer = 0;
    }
};

TEST(ErrorBox, CaptionStyleAndWhetherItIsShown) {
    // In these rows the caption number is 1919 plus the level, so level 6 gives 1925 and level 10
    // gives 1929. The last three rows show that auto-answer hides level 7 and building hides level
    // 8, while level 10 is shown under both.
    const struct {
        int level;
        bool auto_answer, building;
        Error_box box;
    } cases[] = {
        {5, false, false, {false, 0, 0}},
        {6, false, false, {true, 1925, 64}},
        {7, false, false, {true, 1926, 48}},
        {8, false, false, {true, 1927, 16}},
        {9, false, false, {true, 1928, 16}},
        {10, false, false, {true, 1929, 16}},
        {7, true, false, {false, 1926, 48}},
        {8, false, true, {false, 1927, 16}},
        {10, true, true, {true, 1929, 16}},
    };
    for (auto &c : cases) {
        Error_box b = error_box_for(c.level, c.auto_answer, c.building);
        EXPECT_EQ(b.shown, c.box.shown) << c.level;
        // Caption and style matter only when a box is shown, so the numbers in the hidden rows are
        // not compared.
        if (c.box.shown) {
            EXPECT_EQ(b.caption, c.box.caption) << c.level;
            EXPECT_EQ(b.style, c.box.style) << c.level;
        }
    }
}

TEST(ErrorBox, ConsoleLinesCarryThePrefixOnTheFirstOnly) {
    // Two newlines in a row must give an empty line of their own, not be merged.
    EXPECT_EQ(console_lines("Warning: ", "one\ntwo\n\nfour"),
              (std::vector<std::string>{"Warning: one", "two", "", "four"}));
    EXPECT_EQ(console_lines("", "single"), (std::vector<std::string>{"single"}));
}

TEST_F(Questions, HighLevelMessagesShowABoxWithTheirText) {
    Message_sink previous = set_message_sink(display_error);
    v_error(6, "%s has %d values", "Stock", 3);
    v_error(3, "%s", "logged, not shown");
    // Put back before the assertions, because a failing ASSERT leaves the test at once.
    set_message_sink(previous);
    ASSERT_EQ(boxes.size(), 1u);
    // The full stop and four spaces are not in the format; text given straight to display_error
    // gets no such ending.
    EXPECT_EQ(boxes[0].text, "Stock has 3 values.    ");
    EXPECT_EQ(boxes[0].caption, "#1925");
    EXPECT_EQ(boxes[0].style, 64u);
    EXPECT_EQ(EV.work_count, 0);  // busy only while the box is up
}

TEST_F(Questions, AutoAnswerHidesBoxesButNotInternalErrors) {
    GGV.auto_answer = 1;
    display_error(7, "", "hidden");
    display_error(10, "", "shown");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "#1929");
}

TEST_F(Questions, ABoxIsNeverStackedOnAnother) {
    box_while_open = 1;
    // The nested level 6 message is raised inside this call, so a count of 1 means it was refused.
    display_error(8, "", "first");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "first");
    display_error(6, "", "after");  // the first one is closed again
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(Questions, LowLevelMessagesGoToAnOpenConsole) {
    // Starts from the installed hooks so that record_box stays in place and the check for no boxes
    // means something.
    Dialog_hooks h = dialog_hooks();
    h.console_line = [](const char *line) { console.push_back(line); };
    set_dialog_hooks(h);
    display_error(3, "Note: ", "a\nb");
    display_error(5, "", "c");
    EXPECT_EQ(console, (std::vector<std::string>{"Note: a", "b", "c"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Questions, QuestionsReturnTheClickedAnswer) {
    const struct {
        int clicked;
        int yes_no, yes_no_cancel;
    } cases[] = {{ID_YES, 1, 1}, {ID_NO, 0, 0}, {ID_CANCEL, 0, -1}};
    // Cancel counts as No for the two-way question but gives -1 for the three-way one.
    for (auto &c : cases) {
        boxes.clear();
        answer = c.clicked;
        EXPECT_EQ(ask_yes_or_no("Replace %s?", "a.kmf"), c.yes_no);
        EXPECT_EQ(ask_yes_or_no_cancel("Save %s first?", "b.kmf"), c.yes_no_cancel);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, "Replace a.kmf?");
        EXPECT_EQ(boxes[0].caption, "#1924");
        // 36 is the yes/no style 4 plus the question icon 32; 35 below is yes/no/cancel, 3, plus
        // the same icon.
        EXPECT_EQ(boxes[0].style, 36u);
        EXPECT_EQ(boxes[1].style, 35u);
    }
}

TEST_F(Questions, LongArgumentsAreFormattedWhole) {
    answer = ID_YES;
    // Two names of 3000 make a text of 6012 characters, which a shorter fixed buffer would cut.
    std::string name(3000, 'n');
    ask_yes_or_no_cancel("Close %s and %s?", name.c_str(), name.c_str());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Close " + name + " and " + name + "?");
}

TEST_F(Questions, AutoAnswerSaysYesAndLeavesARecord) {
    GGV.auto_answer = 1;
    EXPECT_EQ(ask_yes_or_no("Overwrite %s?", "run.kdf"), 1);
    EXPECT_EQ(ask_yes_or_no_cancel("%s", "Go on?"), 1);
    EXPECT_TRUE(boxes.empty());
    // One entry for each question answered without a box.
    EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{0, 1923}, {0, 1923}}));
}

TEST_F(Questions, WithoutWindowsTheAutomaticAnswerComesBackAndTheTextIsLogged) {
    // Auto-answer is still 0 here, so the answers below come from the empty hooks alone.
    set_dialog_hooks(Dialog_hooks{});
    testing::internal::CaptureStderr();
    EXPECT_EQ(ask_yes_or_no("Replace %s?", "a.kmf"), 1);
    EXPECT_EQ(ask_yes_or_no_cancel("Keep %d runs?", 4), 1);
    EXPECT_EQ(message_box("Done", "Info", MB_OK_STYLE), ID_OK);
    EXPECT_EQ(message_box("Try?", "Q", MB_RETRYCANCEL_STYLE), ID_RETRY);
    const char *lines[] = {"a", "b"};
    // The last argument comes back as the choice, including -1.
    EXPECT_EQ(_get_one_from_list("Pick", lines, 2, 1), 1);
    EXPECT_EQ(_get_one_from_list("Pick", lines, 2, -1), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Replace a.kmf?"), std::string::npos);
    EXPECT_NE(err.find("Keep 4 runs?"), std::string::npos);
    EXPECT_NE(err.find("Done"), std::string::npos);
}

}  // namespace
