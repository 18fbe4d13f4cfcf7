// Window calls without a display: what a worker gets when its request
// cannot be handed over (a task runs where it was asked), an unknown op, and the deferred repaint's request
// freed whichever way it goes (the sanitizer build checks the freeing).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "runtime/threads.h"
#include "shell/window_calls.h"
#include "tests/support/message_capture.h"

namespace {

int elapsed_ms(std::chrono::steady_clock::time_point since) {
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

TEST(WindowCalls, WorkersGetZeroAtOnceWhenNoMainWindowCanTakeTheirRequests) {
    setup_mutex();
    window_calls_open();
    std::vector<std::thread> workers;
    std::vector<int> results(6, -1), took(6, -1);
    for (int i = 0; i < 6; i++)
        workers.emplace_back([i, &results, &took] {
            auto t0 = std::chrono::steady_clock::now();
            results[i] = cw_message_box("asked", "Kestro", 0);
            took[i] = elapsed_ms(t0);
        });
    for (auto &w : workers) w.join();
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(results[i], 0) << i;
        EXPECT_LT(took[i], 1000) << i;
    }
    EXPECT_FALSE(window_calls_pending());
}

TEST(WindowCalls, AClosedHandOverRefusesAtOnce) {
    setup_mutex();
    window_calls_close();
    int result = -1;
    std::thread([&] { result = (int)window_call(CW_SET_FOCUS, {0}); }).join();
    EXPECT_EQ(result, 0);
    window_calls_open();
}

TEST(WindowCalls, AnUnknownOpIsReportedAtLevelTenAndGivesZero) {
    setup_mutex();
    Message_capture cap;
    for (int op : {10, 12, 47, 51, (int)CW_LAST_OP, 1000}) {
        cap.clear();
        EXPECT_EQ(window_call(op, {1, 2, 3}), 0) << op;
        auto messages = cap.messages();
        ASSERT_EQ(messages.size(), 1u) << op;
        EXPECT_EQ(messages[0].level, 10);
    }
}

TEST(WindowCalls, ATaskNoWindowCanTakeRunsOnTheCallingThreadAndItsErrorReachesTheCaller) {
    setup_mutex();
    std::thread::id ran_on;
    std::thread::id worker_id;
    bool caught = false;
    std::thread worker([&] {
        worker_id = std::this_thread::get_id();
        run_on_window_thread([&] { ran_on = std::this_thread::get_id(); });
        try {
            run_on_window_thread([] { throw 7; });
        } catch (int e) {
            caught = e == 7;
        }
    });
    worker.join();
    EXPECT_EQ(ran_on, worker_id);
    EXPECT_TRUE(caught);
    // On the UI thread it runs at once.
    ran_on = std::thread::id();
    run_on_window_thread([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(WindowCalls, TheDeferredRepaintsRequestIsFreedWithOrWithoutTheRepaint) {
    setup_mutex();
    EXPECT_EQ(run_invalidate_request(1, 0), 0);
    // Without the repaint (the queue being flushed at shutdown).
    EXPECT_EQ(run_invalidate_request(0, (LPARAM) new InvalidateRequest{CW_INVALIDATE, nullptr, {}, 0, 0}), 0);
    // No main window to post to: the request is freed at once; the call
    // still answers 1 (on this thread with erase code 2, and from a worker).
    RECT r{1, 2, 3, 4};
    EXPECT_EQ(invalidate_rect(nullptr, &r, 2), 1);
    int from_worker = 0;
    std::thread([&] { from_worker = invalidate_rect(nullptr, nullptr, 1); }).join();
    EXPECT_EQ(from_worker, 1);
}

}  // namespace
