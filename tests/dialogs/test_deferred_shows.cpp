// Window shows held back during start-up and released in order.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dialogs/common/deferred_shows.h"
#include "dialogs/common/dialog_hooks.h"

namespace {

// Replaces the dialog hooks with recorders, so the tests see which window shows get through and
// when, without real windows. A show asked for while shows are held answers 88 and waits;
// show_window(nullptr, -1) passes the waiting ones to the show hook in order and answers their
// number. Both records are shared by the tests and emptied before each.
std::vector<std::pair<void *, int>> shown;
int released;

class DeferredShows : public ::testing::Test {
protected:
    Dialog_hooks old;
    void SetUp() override {
        shown.clear();
        released = 0;
        Dialog_hooks h{};
        h.show = [](void *w, int c) {
            shown.emplace_back(w, c);
            return 1;
        };
        h.shows_released = [] { released++; };
        old = set_dialog_hooks(h);
    }
    void TearDown() override {
        // Ends a hold the test left on, while the recorders still stand, so leftover shows don't
        // reach the restored hooks.
        show_window(nullptr, -1);
        set_dialog_hooks(old);
    }
};

int a, b, c, progress;

TEST_F(DeferredShows, HeldBackThenShownInOrder) {
    hold_window_shows();
    set_progress_window(&progress);
    EXPECT_EQ(show_window(&a, 5), 88);
    EXPECT_EQ(show_window(&b, 1), 88);
    EXPECT_EQ(show_window(&progress, 5), 1);  // never held back
    EXPECT_EQ(show_window(&a, 0), 88);
    EXPECT_EQ(shown, (std::vector<std::pair<void *, int>>{{&progress, 5}}));
    // Three: a, b and a again. Repeated requests for one window are not merged, and the progress
    // window never waited.
    EXPECT_EQ(show_window(nullptr, -1), 3);
    EXPECT_EQ(shown, (std::vector<std::pair<void *, int>>{{&progress, 5}, {&a, 5}, {&b, 1}, {&a, 0}}));
    EXPECT_EQ(released, 1);
    // From now on at once.
    EXPECT_EQ(show_window(&c, 5), 1);
    EXPECT_EQ(shown.back(), std::make_pair((void *)&c, 5));
}

TEST_F(DeferredShows, ReleasingAnEmptyQueue) {
    hold_window_shows();
    EXPECT_EQ(show_window(nullptr, -1), 0);
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(show_window(nullptr, -1), 0);  // not holding: nothing to release
    EXPECT_EQ(released, 1);
}

TEST_F(DeferredShows, NoRequestIsDroppedWhenManyThreadsAsk) {
    hold_window_shows();
    // Static, so the lambda reaches it without capturing it.
    static int windows[4][250];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; i++) EXPECT_EQ(show_window(&windows[t][i], 5), 88);
        });
    // The unguarded record is filled only by the release, after all threads have ended.
    for (auto &th : threads) th.join();
    EXPECT_EQ(show_window(nullptr, -1), 1000);
    EXPECT_EQ(shown.size(), 1000u);
}

}  // namespace
