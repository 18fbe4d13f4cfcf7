// The window menu's sketch-window entries: ten with titles, one leading to
// the rest, none for later windows; closing one moves the later ones up and
// brings the "more" entry back; the last one closed takes the separator.
#include <gtest/gtest.h>

#include <map>

#include "shell/build_windows.h"
#include "tests/support/message_capture.h"

namespace {

using Entries = std::vector<std::pair<int, std::string>>;

class Build_windows_test : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 12; i++) windows[i] = (void *)(uintptr_t)(0x1000 + i);
        list.title_of = [this](void *w) { return titles[w]; };
        for (int i = 0; i < 12; i++) titles[windows[i]] = "model" + std::to_string(i + 1);
    }
    Entries expected(std::vector<int> numbers, bool more) {
        Entries e;
        int id = BUILD_WIN_FIRST_ID;
        for (int n : numbers) e.push_back({id++, "model" + std::to_string(n)});
        if (more) e.push_back({BUILD_WIN_MORE_ID, "#2299"});
        return e;
    }
    Message_capture cap;  // numbered texts read "#<n>"
    void *windows[12];
    std::map<void *, std::string> titles;
    Build_windows list;
};

TEST_F(Build_windows_test, ElevenAndTwelveWindowsThenTheSecondCloses) {
    for (int i = 0; i < 12; i++) EXPECT_EQ(add_reset_build_win(&list, windows[i]), 552 + i);
    EXPECT_TRUE(list.menu.separator);
    EXPECT_EQ(list.menu.entries, expected({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true));
    EXPECT_EQ(list.menu.entries.size(), 11u);  // the twelfth window has no entry

    EXPECT_EQ(remove_build_win(&list, windows[1]), 1);
    EXPECT_EQ(list.menu.entries, expected({1, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true));
    EXPECT_EQ(add_reset_build_win(&list, windows[11]), 562);  // the twelfth moved up
    EXPECT_EQ(build_win_for(&list, 553), windows[2]);
    EXPECT_EQ(build_win_for(&list, 562), nullptr);
    EXPECT_EQ(remove_build_win(&list, windows[1]), 0);  // no longer listed
}

TEST_F(Build_windows_test, TitlesRefreshAndTheLastOneTakesTheSeparator) {
    add_reset_build_win(&list, windows[0]);
    add_reset_build_win(&list, windows[1]);
    titles[windows[1]] = "renamed";
    EXPECT_EQ(add_reset_build_win(&list, windows[1]), 553);
    EXPECT_EQ(list.menu.entries, (Entries{{552, "model1"}, {553, "renamed"}}));
    remove_build_win(&list, windows[0]);
    EXPECT_EQ(list.menu.entries, (Entries{{552, "renamed"}}));
    EXPECT_TRUE(list.menu.separator);
    remove_build_win(&list, windows[1]);
    EXPECT_TRUE(list.menu.entries.empty());
    EXPECT_FALSE(list.menu.separator);
}

}  // namespace
