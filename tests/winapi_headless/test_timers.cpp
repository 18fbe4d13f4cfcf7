// Timers on the hand-driven clock: ids, firing order, kills that purge
// queued ticks, and the growth and release of the timer table.
#include <gtest/gtest.h>

#include "fake_window.h"

namespace {

using Timers = Container_fixture;

std::vector<Received> Calls;
void proc(HWND window, UINT message, WPARAM id, LPARAM p) { Calls.push_back(Received{window, message, id, p}); }

TEST(Timers, FireInTheOrderTheyFallDue) {
    Timers t;
    Calls.clear();
    HWND w = fake_window();
    ASSERT_EQ(KestroSetTimer(w, 2, 250, nullptr), 2u);  // a window timer keeps its id
    ASSERT_EQ(KestroSetTimer(w, 3, 100, nullptr), 3u);
    uintptr_t free_id = KestroSetTimer(nullptr, 0, 300, proc);
    EXPECT_EQ(free_id, 3u);  // window-less: slot + 1
    kestro_timer_clock_advance(600);
    DispatchPostedMessages();
    // Due times: id3 at 100, 200, 300, 400, 500, 600; id2 at 250, 500 (its
    // lower slot goes first on the tie); the window-less one at 300, 600.
    std::vector<WPARAM> order;
    for (const Received &r : received()) order.push_back(r.wparam);
    EXPECT_EQ(order, (std::vector<WPARAM>{3, 3, 2, 3, 3, 2, 3, 3}));
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[0], (Received{nullptr, WM_TIMER, free_id, (LPARAM)proc}));
    KestroKillTimer(INVALID_HANDLE_VALUE, (uintptr_t)-1);
    v_handle_release(w);
}

TEST(Timers, AKillPurgesTheTicksAlreadyQueued) {
    Timers t;
    Calls.clear();
    HWND w = fake_window();
    KestroSetTimer(w, 1, 10, nullptr);
    KestroSetTimer(w, 2, 10, nullptr);
    uintptr_t free_id = KestroSetTimer(nullptr, 0, 10, proc);
    kestro_timer_clock_advance(30);
    EXPECT_EQ(KestroKillTimer(w, 1), 1);
    EXPECT_EQ(KestroKillTimer(nullptr, free_id), 1);
    DispatchPostedMessages();
    ASSERT_EQ(received().size(), 3u);
    for (const Received &r : received()) EXPECT_EQ(r.wparam, 2u);
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(KestroKillTimer(w, 1), 0);  // already gone
    KestroKillTimer(w, 2);
    v_handle_release(w);
}

TEST(Timers, TheTableGrowsByFiveAndIsFreedWithItsLastTimer) {
    Timers t;
    HWND w = fake_window();
    for (int id = 1; id <= 6; id++) KestroSetTimer(w, id, 1000, nullptr);
    EXPECT_EQ(kestro_timer_capacity(), 10);
    for (int id = 1; id <= 6; id++) EXPECT_EQ(KestroKillTimer(w, id), 1);
    EXPECT_EQ(kestro_timer_capacity(), 0);
    KestroSetTimer(w, 1, 1000, nullptr);
    EXPECT_EQ(kestro_timer_capacity(), 5);
    KestroKillTimer(w, 1);
    v_handle_release(w);
}

TEST(Timers, KillsThatMatchNothing) {
    Timers t;
    HWND w = fake_window();
    EXPECT_EQ(KestroKillTimer(INVALID_HANDLE_VALUE, (uintptr_t)-1), 1);  // no table at all
    KestroSetTimer(w, 1, 1000, nullptr);  // slot 0 holds a window timer
    EXPECT_EQ(KestroKillTimer(nullptr, 0), 0);
    EXPECT_EQ(KestroKillTimer(nullptr, kestro_timer_capacity() + 1), 0);
    EXPECT_EQ(KestroKillTimer(nullptr, 1), 0);  // a slot number never kills a window timer
    EXPECT_EQ(KestroKillTimer(w, 1), 1);
    v_handle_release(w);
}

}  // namespace
