// Posting and delivering messages through the window layer's queue, against
// a plain std::deque behind a mutex doing the same pushes, pops and calls.
#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>

#include "winapi/winapi_internal.h"

namespace {

// Each iteration of either benchmark fills a queue with Batch messages and then drains it, so the
// queue reaches 1,000 entries and starts the next round empty. Both hand their messages to
// counting_proc, which keeps the handler's cost equal, and both reset the shared Delivered before
// their loop.
long Delivered;
LRESULT counting_proc(HWND, UINT, WPARAM, LPARAM) {
    Delivered++;
    return 0;
}

constexpr int Batch = 1000;

void BM_queue_post_and_deliver(benchmark::State &state) {
    HWND container = v_handle_alloc(sizeof(tag_window), nullptr, KIND_WINDOW);
    window_record(container)->wndproc = counting_proc;
    KestroSetContainerWindow(container);
    Delivered = 0;
    for (auto _ : state) {
        for (int i = 0; i < Batch; i++) KestroPostMessage(container, WM_USER, (WPARAM)i, 0);
        DispatchPostedMessages();
    }
    // With 1,000 iterations the count must be exactly 1,000,000; a message dropped or delivered
    // twice turns the result into an error.
    if (Delivered != (long)state.iterations() * Batch) state.SkipWithError("messages lost");
    state.SetItemsProcessed(state.iterations() * Batch);
    // The container is unset before its handle is released, so the layer is not left pointing at a
    // released window.
    KestroSetContainerWindow(nullptr);
    v_handle_release(container);
}
BENCHMARK(BM_queue_post_and_deliver)->Iterations(1000);  // 1,000,000 messages

struct Plain_message {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

void BM_plain_deque_with_mutex(benchmark::State &state) {
    std::mutex m;
    std::deque<Plain_message> q;
    WNDPROC proc = counting_proc;
    // Hides the pointer's value from the optimizer, which could otherwise inline counting_proc and
    // remove the indirect call.
    benchmark::DoNotOptimize(proc);
    Delivered = 0;
    for (auto _ : state) {
        for (int i = 0; i < Batch; i++) {
            std::lock_guard<std::mutex> lock(m);
            q.push_back(Plain_message{nullptr, WM_USER, (WPARAM)i, 0});
        }
        for (;;) {
            Plain_message pm;
            {
                // The lock covers only the pop and ends with this block, so proc runs with the
                // mutex free.
                std::lock_guard<std::mutex> lock(m);
                if (q.empty()) break;
                pm = q.front();
                q.pop_front();
            }
            proc(pm.window, pm.message, pm.wparam, pm.lparam);
        }
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_plain_deque_with_mutex)->Iterations(1000);

}  // namespace
