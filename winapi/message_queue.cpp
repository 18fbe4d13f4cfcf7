// Messages: sending straight to a window procedure, and the posted-message
// queue that any thread may fill and the UI thread drains at idle time.
// 1025 requests overtake everything queued before them; a 1026 wake-up with
// a non-zero wParam is dropped while anything is queued; once the container
// window is gone only 1027 requests are delivered (with wParam 0, so that
// their receiver only frees them). The queue lock is blocking and bounded:
// a post waits for a busy lock rather than losing the message.
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "winapi/winapi_internal.h"

namespace {

struct QueuedMessage {
    HWND window;
    UINT message;  // 0: consumed or purged, dropped unseen
    WPARAM wparam;
    LPARAM lparam;
};

std::mutex Queue_mutex;
std::deque<QueuedMessage> Queue;
size_t Queued_requests;  // 1025 nodes with a window, under the lock
std::deque<QueuedMessage> In_flight;  // UI thread: taken out, being delivered
size_t In_flight_next;
std::atomic<HWND> Container{nullptr};
std::atomic<bool> Idle_pending{false};

constexpr auto Post_lock_limit = std::chrono::seconds(5);

// Takes the queue lock, waiting for it up to the limit: the lock is held
// only for a few instructions, so the wait ends at once but for a stuck
// holder.
bool lock_queue() {
    if (Queue_mutex.try_lock()) return true;
    auto deadline = std::chrono::steady_clock::now() + Post_lock_limit;
    for (int spins = 0;; spins++) {
        if (Queue_mutex.try_lock()) return true;
        if (spins < 64) {
            std::this_thread::yield();
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// Holds the queue lock for a scope when it could be taken.
struct Queue_lock {
    bool held = lock_queue();
    ~Queue_lock() {
        if (held) Queue_mutex.unlock();
    }
};

bool is_request(const QueuedMessage &m) { return m.message == KM_REQUEST && m.window; }

LRESULT deliver(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (window) return KestroSendMessage(window, message, wparam, lparam);
    return KestroDefWindowProc(nullptr, message, wparam, lparam);
}

// Phase one: serve 1025 requests first, each taken out under the lock and
// sent with the lock released.
void serve_requests() {
    for (;;) {
        if (!Container.load()) return;
        QueuedMessage found{};
        {
            Queue_lock lock;
            if (!lock.held || Queued_requests == 0) return;
            for (QueuedMessage &m : Queue) {
                if (is_request(m)) {
                    found = m;
                    m.message = 0;
                    Queued_requests--;
                    break;
                }
            }
        }
        if (!found.window) return;
        KestroSendMessage(found.window, KM_REQUEST, found.wparam, found.lparam);
    }
}

}  // namespace

void set_container_window_value(HWND window) { Container.store(window); }
HWND KestroGetContainerWindow() { return Container.load(); }

int KestroPostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!Container.load()) return 0;
    if (!lock_queue()) {
        fprintf(stderr, "message %u not posted: the message queue stayed locked\n", message);
        return 0;
    }
    if (message == KM_WAKE && wparam != 0 && !Queue.empty()) {
        Queue_mutex.unlock();
        return 0;
    }
    Queue.push_back(QueuedMessage{window, message, wparam, lparam});
    if (message == KM_REQUEST && window) Queued_requests++;
    Queue_mutex.unlock();
    if (!Idle_pending.load(std::memory_order_relaxed) && !Idle_pending.exchange(true)) wake_ui_thread();
    return 1;
}

// Phase two takes everything queued out under one lock and delivers it in
// order; what procedures post meanwhile is taken in the next round. The
// batch taken out is shared: a drain nested in a delivery (a modal run's
// idle time) goes on with it first, so no message waits behind a dialog,
// and a kill during delivery still purges the ticks taken out.
void DispatchPostedMessages() {
    Idle_pending.store(false);
    serve_requests();
    for (;;) {
        if (In_flight_next >= In_flight.size()) {
            In_flight.clear();
            In_flight_next = 0;
            Queue_lock lock;
            if (!lock.held || Queue.empty()) return;
            In_flight.swap(Queue);
            Queued_requests = 0;
        }
        QueuedMessage m = In_flight[In_flight_next++];
        if (m.message == 0) continue;
        if (!Container.load(std::memory_order_relaxed)) {
            if (m.message == KM_INVALIDATE) deliver(m.window, m.message, 0, m.lparam);
            continue;
        }
        deliver(m.window, m.message, m.wparam, m.lparam);
    }
}

void PurgeTimerMessages(HWND window, WPARAM id) {
    Queue_lock lock;
    if (!lock.held) return;
    auto purge = [&](QueuedMessage &m) {
        if (m.message == WM_TIMER && m.window == window && m.wparam == id) m.message = 0;
    };
    for (QueuedMessage &m : Queue) purge(m);
    for (size_t i = In_flight_next; i < In_flight.size(); i++) purge(In_flight[i]);
}

size_t posted_message_count() {
    std::lock_guard<std::mutex> lock(Queue_mutex);
    return Queue.size();
}

LRESULT KestroSendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    ON_UI_THREAD(KestroSendMessage, window, message, wparam, lparam);
    tag_window *w = window_record(window);
    if (!w || !w->wndproc) return 0;
    int dialog_mode = w->dialog_mode;
    LRESULT result = w->wndproc(window, message, wparam, lparam);
    if (dialog_mode != 0 && result == 0 && window_record(window))
        return KestroDefWindowProc(window, message, wparam, lparam);
    return result;
}

LRESULT KestroDispatchMessage(const WinMessage *message) {
    ON_UI_THREAD(KestroDispatchMessage, message);
    if (!message) return 0;
    return deliver(message->window, message->message, message->wparam, message->lparam);
}

int KestroPeekMessage() { return 0; }
