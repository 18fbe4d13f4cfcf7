// Hand-over of window calls to the UI thread. GTK allows window calls only
// there, so a call made on any other thread is queued here, the UI thread is
// woken, and the caller waits until its call has run. A call the UI thread
// has not taken up within the time-out, or one pending when the layer shuts
// down, is withdrawn and fails (0 / NULL) instead of hanging the caller.
#include <pthread.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "winapi/winapi_internal.h"

namespace {

struct Ui_request {
    const std::function<void()> *task;
    int state;  // 0 waiting, 1 running, 2 done
};

std::mutex Request_mutex;
std::condition_variable Request_done;
std::deque<Ui_request *> Requests;
std::atomic<bool> Handover_open{false};
pthread_t Ui_thread;

}  // namespace

std::atomic<int> Ui_call_timeout_ms{30000};

void ui_calls_open() {
    std::lock_guard<std::mutex> lock(Request_mutex);
    Ui_thread = pthread_self();
    Handover_open = true;
}

void ui_calls_close() {
    std::lock_guard<std::mutex> lock(Request_mutex);
    Handover_open = false;
    Request_done.notify_all();
}

bool ui_handover_needed() {
    if (!Handover_open.load(std::memory_order_acquire)) return false;
    return !pthread_equal(pthread_self(), Ui_thread);
}

int ui_run(const std::function<void()> &task) {
    Ui_request request{&task, 0};
    std::unique_lock<std::mutex> lock(Request_mutex);
    if (!Handover_open) return 0;
    Requests.push_back(&request);
    lock.unlock();
    wake_ui_thread();
    lock.lock();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ui_call_timeout_ms.load());
    while (request.state != 2) {
        if (request.state == 0) {
            bool late = Request_done.wait_until(lock, deadline) == std::cv_status::timeout;
            if (request.state == 0 && (late || !Handover_open)) {
                Requests.erase(std::find(Requests.begin(), Requests.end(), &request));
                fprintf(stderr, "window call from another thread not taken up by the UI thread; withdrawn\n");
                return 0;
            }
        } else {
            Request_done.wait(lock);  // running on the UI thread: it ends there
        }
    }
    return 1;
}

void ui_serve_requests() {
    std::unique_lock<std::mutex> lock(Request_mutex);
    while (!Requests.empty()) {
        Ui_request *request = Requests.front();
        Requests.pop_front();
        request->state = 1;
        lock.unlock();
        try {
            (*request->task)();
        } catch (...) {
            fprintf(stderr, "window call from another thread failed\n");
        }
        lock.lock();
        request->state = 2;
        Request_done.notify_all();
    }
}
