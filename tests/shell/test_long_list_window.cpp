// The long list window on the display with a hundred thousand names: it
// draws only the rows in view, pages with the keys, scrolls past the 32000
// steps of a scroll bar, selects the row clicked and finds a name by the
// letter typed, telling its parent of each new selection.
#include "tests/winapi/demo_app.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "shell/long_list_window.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/screenshot.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

constexpr int N = 100000;
constexpr int KEY_PAGE_DOWN = 256 + 0x22;

// The selection notices the list (id 77) posted to the demo frame so far.
int selection_notices() {
    int n = 0;
    for (const Demo_message &m : demo_messages(demo.frame, WM_COMMAND))
        if ((m.wparam & 0xFFFF) == 77 && (int)((m.wparam >> 16) & 0xFFFF) == LLN_SELECTION) n++;
    return n;
}

TEST(Long_list_window, AHundredThousandNamesPageScrollAndAreFoundByClickAndTyping) {
    demo_ready();
    ASSERT_TRUE(register_longlist_class());
    HWND list = KestroCreateWindowEx(0, "Kestro_longlist", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 10, 300, 200,
                                     demo.frame, (intptr_t)77, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < N; i++) {
        char name[32];
        snprintf(name, sizeof name, "%s %06d", i < N / 2 ? "alpha" : "beta", i);
        names.push_back(name);
    }
    fill_longlist(list, names);
    const Long_list *l = longlist_of(list);
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(pump_until([&] { return l->full_rows > 3; })) << "the list was not laid out";
    EXPECT_EQ(KestroSendMessage(list, LL_COUNT, 0, 0), N);
    EXPECT_EQ(longlist_item(list, N - 1), names.back());
    ASSERT_GT(l->full_rows, 3);

    // Down selects the first name, Page Down moves a page less one row.
    KestroSendMessage(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(l->selection, 0);
    EXPECT_TRUE(pump_until([] { return selection_notices() == 1; }));
    KestroSendMessage(list, WM_KEYDOWN, KEY_PAGE_DOWN, 0);
    EXPECT_EQ(l->selection, l->full_rows - 1);
    EXPECT_TRUE(pump_until([] { return selection_notices() == 2; }));

    // The thumb's last step (positions divided by 4) is the end of the list.
    KestroSendMessage(list, WM_VSCROLL, SB_THUMBPOSITION | ((WPARAM)(N / 4) << 16), 0);
    EXPECT_EQ(l->top, N - l->full_rows);

    // A click selects the row under it; typing "b" the first beta name.
    const int row_y = (int)KestroSendMessage(list, LL_ROW_Y, (WPARAM)(l->top + 2), 0);
    aimed_click(list, wx_of(list)->ClientToScreen(wxPoint(30, row_y + 3)));
    ASSERT_TRUE(pump_until([&] { return l->selection == N - l->full_rows + 2; }));
    EXPECT_TRUE(pump_until([] { return selection_notices() == 3; }));  // told on release
    screenshot("long-list");
    KestroSendMessage(list, WM_CHAR, 'b', 0);
    EXPECT_EQ(l->selection, N / 2);
    EXPECT_LE(l->top, N / 2);
    EXPECT_GT(l->top + l->full_rows, N / 2);  // brought into view
    KestroDestroyWindow(list);
}

}  // namespace
