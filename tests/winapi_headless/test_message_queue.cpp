// The posted-message queue: delivery order, the rules of the layer's own
// messages, messages for destroyed windows, and posts from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fake_window.h"

namespace {

using Queue = Container_fixture;

// Posts messages to fake windows, drains the queue by hand and compares what the window procedures
// logged. The log is shared by the whole program, so each test that reads it starts from an empty
// one, through the fixture or by clearing it. The fixture also sets the container window, without
// which posts are refused. A drain calls the window procedures directly, so a procedure can post,
// kill timers or drain again in the middle of one, and several tests rely on that.
std::vector<UINT> messages_received() {
    std::vector<UINT> out;
    for (const Received &r : received()) out.push_back(r.message);
    return out;
}

// The request is posted last and delivered first; the wake and the command stay in the order they
// were posted.
TEST(MessageQueue, RequestsOvertakeAndEverythingElseKeepsItsOrder) {
    Queue q;
    HWND w = fake_window();
    ASSERT_EQ(KestroPostMessage(w, KM_WAKE, 0, 0), 1);
    ASSERT_EQ(KestroPostMessage(w, WM_COMMAND, 7, 0), 1);
    ASSERT_EQ(KestroPostMessage(w, KM_REQUEST, 3, 4), 1);
    DispatchPostedMessages();
    EXPECT_EQ(messages_received(), (std::vector<UINT>{KM_REQUEST, KM_WAKE, WM_COMMAND}));
    EXPECT_EQ(received()[0], (Received{w, KM_REQUEST, 3, 4}));
    EXPECT_EQ(posted_message_count(), 0u);
    v_handle_release(w);
}

// The return value tells the poster whether the message was queued: 0 means that it was dropped
// and will not arrive later.
TEST(MessageQueue, AWakeWithAParameterIsDroppedWhileAnythingIsQueued) {
    Queue q;
    HWND w = fake_window();
    EXPECT_EQ(KestroPostMessage(w, WM_COMMAND, 1, 0), 1);
    EXPECT_EQ(KestroPostMessage(w, KM_WAKE, 1, 0), 0);
    EXPECT_EQ(KestroPostMessage(w, KM_WAKE, 0, 0), 1);  // wParam 0 is always queued
    DispatchPostedMessages();
    EXPECT_EQ(KestroPostMessage(w, KM_WAKE, 1, 0), 1);  // empty queue: queued
    DispatchPostedMessages();
    EXPECT_EQ(messages_received(), (std::vector<UINT>{WM_COMMAND, KM_WAKE, KM_WAKE}));
    v_handle_release(w);
}

// Does without the fixture, which would set a container window.
TEST(MessageQueue, NothingIsQueuedWithoutAContainerWindow) {
    received().clear();
    HWND w = fake_window();
    EXPECT_EQ(KestroPostMessage(w, WM_COMMAND, 1, 0), 0);
    EXPECT_EQ(posted_message_count(), 0u);
    v_handle_release(w);
}

TEST(MessageQueue, OnceTheContainerIsGoneOnlyInvalidateRequestsAreDeliveredWithoutTheirWork) {
    received().clear();
    HWND container = fake_window();
    KestroSetContainerWindow(container);
    ASSERT_EQ(KestroPostMessage(container, WM_COMMAND, 5, 0), 1);
    ASSERT_EQ(KestroPostMessage(container, KM_INVALIDATE, 1, 99), 1);
    // The container's handle is still alive here, so the command is dropped because the container
    // is unset, not because its window is gone. The invalidate request arrives with wParam changed
    // from 1 to 0 and lParam intact.
    KestroSetContainerWindow(nullptr);  // drains what is left
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0], (Received{container, KM_INVALIDATE, 0, 99}));
    v_handle_release(container);
}

// A window procedure is a plain function and cannot capture, so the window it posts to is kept
// here.
HWND Poster;
LRESULT posting_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    recording_proc(window, message, wparam, lparam);
    // Only the command with 1 posts another; answering each one with a new post would keep the
    // drain from ending.
    if (message == WM_COMMAND && wparam == 1) KestroPostMessage(Poster, WM_COMMAND, 2, 0);
    return 0;
}

// The new post joins the end of the queue, behind the 3 already waiting, so the order is 1, 3, 2.
TEST(MessageQueue, APostMadeDuringDeliveryIsDeliveredInTheSameDrain) {
    Queue q;
    Poster = fake_window(posting_proc);
    KestroPostMessage(Poster, WM_COMMAND, 1, 0);
    KestroPostMessage(Poster, WM_COMMAND, 3, 0);
    DispatchPostedMessages();
    ASSERT_EQ(received().size(), 3u);
    EXPECT_EQ(received()[0].wparam, 1u);
    EXPECT_EQ(received()[1].wparam, 3u);
    EXPECT_EQ(received()[2].wparam, 2u);
    v_handle_release(Poster);
}

TEST(MessageQueue, AMessageForADestroyedWindowNeverReachesTheSlotsNextOwner) {
    Queue q;
    HWND gone = fake_window();
    KestroPostMessage(gone, WM_COMMAND, 1, 0);
    long slot = v_handle_slot(gone);
    v_handle_release(gone);
    HWND next = fake_window();
    // Without the same slot the test would prove nothing: the old handle must be told from the new
    // one by more than its slot.
    ASSERT_EQ(v_handle_slot(next), slot);  // the slot has a new owner
    DispatchPostedMessages();
    EXPECT_TRUE(received().empty());
    // The recording procedure returns 1, so 0 also shows that it was not called.
    EXPECT_EQ(KestroSendMessage(gone, WM_COMMAND, 1, 0), 0);
    EXPECT_TRUE(received().empty());
    v_handle_release(next);
}

HWND Nesting;
// The check for 1 keeps the nested drain from nesting again when it delivers 2 and 3.
LRESULT nesting_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    recording_proc(window, message, wparam, lparam);
    if (message == WM_COMMAND && wparam == 1) {
        KestroKillTimer(window, 9);    // its tick, queued behind, must not come
        DispatchPostedMessages();      // as a modal run's idle time does
    }
    return 0;
}

TEST(MessageQueue, ADrainNestedInADeliveryGoesOnInOrderAndKillsStillPurge) {
    Queue q;
    Nesting = fake_window(nesting_proc);
    // The tick is posted by hand below, so the test need not wait for the interval.
    KestroSetTimer(Nesting, 9, 1000, nullptr);
    KestroPostMessage(Nesting, WM_COMMAND, 1, 0);
    KestroPostMessage(Nesting, WM_TIMER, 9, 0);
    KestroPostMessage(Nesting, WM_COMMAND, 2, 0);
    KestroPostMessage(Nesting, WM_COMMAND, 3, 0);
    DispatchPostedMessages();
    std::vector<WPARAM> order;
    // A tick that survived the kill would appear as 109 and could not pass for a command.
    for (const Received &r : received()) order.push_back(r.message == WM_COMMAND ? r.wparam : 100 + r.wparam);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
    v_handle_release(Nesting);
}

std::vector<Received> Timer_calls;
// The fourth argument is the message's lParam handed on unchanged, here the procedure's own
// address.
void timer_proc(HWND window, UINT message, WPARAM id, LPARAM proc) {
    Timer_calls.push_back(Received{window, message, id, proc});
}

TEST(MessageQueue, AWindowlessTimerMessageReachesItsTimerProcedure) {
    Queue q;
    Timer_calls.clear();
    KestroPostMessage(nullptr, WM_TIMER, 4, (LPARAM)timer_proc);
    DispatchPostedMessages();
    // Takes the direct way, past the queue; both ways must end in the same procedure.
    WinMessage direct{nullptr, WM_TIMER, 5, (LPARAM)timer_proc, nullptr};
    KestroDispatchMessage(&direct);
    ASSERT_EQ(Timer_calls.size(), 2u);
    EXPECT_EQ(Timer_calls[0], (Received{nullptr, WM_TIMER, 4, (LPARAM)timer_proc}));
    EXPECT_EQ(Timer_calls[1].wparam, 5u);
}

// wParam carries the thread and lParam its running number, so a lost, doubled or swapped message
// shows as a gap in that thread's count.
TEST(MessageQueue, FourThreadsPostingAtOnceLoseNothingAndKeepTheirOwnOrder) {
    Queue q;
    HWND w = fake_window();
    constexpr int threads = 4, per_thread = 20000;
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; t++)
        posters.emplace_back([&, t] {
            for (int i = 0; i < per_thread; i++)
                if (!KestroPostMessage(w, WM_USER, (WPARAM)t, i)) refused++;
        });
    // The UI side drains while the posters run.
    std::atomic<bool> done{false};
    // Only this thread delivers while the posters run, so the log needs no lock.
    std::thread drainer([&] {
        while (!done) DispatchPostedMessages();
    });
    for (auto &p : posters) p.join();
    done = true;
    drainer.join();
    // Picks up what was posted after the drainer's last pass.
    DispatchPostedMessages();
    EXPECT_EQ(refused.load(), 0);
    ASSERT_EQ(received().size(), (size_t)threads * per_thread);
    std::vector<LPARAM> next(threads, 0);
    for (const Received &r : received()) {
        // Order is checked within each thread only; how the four interleave is left open.
        ASSERT_EQ(r.lparam, next[r.wparam]) << "thread " << r.wparam;
        next[r.wparam]++;
    }
    v_handle_release(w);
}

}  // namespace
