// Hand-over of window calls to the UI thread: calls from other threads run
// on the UI thread, and a call the UI thread never takes up, or one pending
// at shutdown, fails instead of hanging its caller.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_window.h"

namespace {

std::atomic<pthread_t> Ran_on{};
LRESULT thread_noting_proc(HWND, UINT, WPARAM wparam, LPARAM) {
    Ran_on = pthread_self();
    return (LRESULT)wparam + 1;
}

// A stand-in UI thread: opens the hand-over and serves it until told to stop.
struct Ui_thread {
    std::atomic<bool> serve{true};
    std::atomic<bool> stop{false};
    std::atomic<bool> opened{false};
    pthread_t id{};
    std::thread thread;
    // serving false: busy elsewhere from the start (set after the start, the
    // thread could already have looked and serve one call more).
    explicit Ui_thread(bool serving = true) : serve(serving) {
        thread = std::thread([this] {
            id = pthread_self();
            ui_calls_open();
            opened = true;
            while (!stop) {
                if (serve) ui_serve_requests();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ui_calls_close();
        });
        while (!opened) std::this_thread::yield();
    }
    ~Ui_thread() {
        stop = true;
        thread.join();
    }
};

TEST(UiCalls, ACallFromAnotherThreadRunsOnTheUiThread) {
    HWND w = fake_window(thread_noting_proc);
    {
        Ui_thread ui;
        std::atomic<int> wrong{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; t++)
            callers.emplace_back([&, t] {
                for (int i = 0; i < 200; i++) {
                    if (KestroSendMessage(w, WM_USER, (WPARAM)(t * 1000 + i), 0) != t * 1000 + i + 1) wrong++;
                    if (!pthread_equal(Ran_on.load(), ui.id)) wrong++;
                }
            });
        for (auto &c : callers) c.join();
        EXPECT_EQ(wrong.load(), 0);
    }
    v_handle_release(w);
}

TEST(UiCalls, ACallNotTakenUpInTimeIsWithdrawn) {
    HWND w = fake_window(thread_noting_proc);
    int saved = Ui_call_timeout_ms;
    Ui_call_timeout_ms = 100;
    {
        Ui_thread ui(false);  // the UI thread is busy elsewhere
        LRESULT result = -1;
        auto start = std::chrono::steady_clock::now();
        std::thread caller([&] { result = KestroSendMessage(w, WM_USER, 1, 0); });
        caller.join();
        EXPECT_EQ(result, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ui.serve = true;  // nothing withdrawn is run later
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Ui_call_timeout_ms = saved;
    v_handle_release(w);
}

TEST(UiCalls, ShuttingDownReleasesWaitingCallers) {
    HWND w = fake_window(thread_noting_proc);
    LRESULT result = -1;
    std::thread caller;
    {
        Ui_thread ui(false);
        caller = std::thread([&] { result = KestroSendMessage(w, WM_USER, 1, 0); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }  // the UI thread closes the hand-over
    caller.join();
    EXPECT_EQ(result, 0);
    v_handle_release(w);
}

}  // namespace
