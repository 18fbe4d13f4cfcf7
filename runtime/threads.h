// Threads, recursive mutexes taken by polling, manual-reset events, and the
// worker thread that runs long jobs off the UI thread.
#pragma once

#include <chrono>
#include <thread>

#include "runtime/globals.h"

int kestro_mutex_open(kestro_mutex *m);
int kestro_mutex_close(kestro_mutex *m);
// 1 when locked, 0 on time-out. ms < 0 waits; otherwise ms / 10 tries (at
// least one) 10 ms apart.
int kestro_mutex_lock_raw(kestro_mutex *m, int ms);
void kestro_mutex_unlock(kestro_mutex *m);

// Holds a mutex for a scope; released on every way out, a recovery jump
// included.
class Mutex_hold {
public:
    Mutex_hold(kestro_mutex *m, int ms) : m_(m), held_(kestro_mutex_lock_raw(m, ms) == 1) {}
    ~Mutex_hold() { if (held_) kestro_mutex_unlock(m_); }
    bool held() const { return held_; }
    Mutex_hold(const Mutex_hold &) = delete;
    Mutex_hold &operator=(const Mutex_hold &) = delete;
private:
    kestro_mutex *m_;
    bool held_;
};

Kestro_event *kestro_event_create();
void kestro_event_set(Kestro_event *e);
void kestro_event_reset(Kestro_event *e);
// 1 when set within ms; 0 on time-out. ms = 0 waits without limit and gives 0.
int kestro_event_wait(Kestro_event *e, int ms);
void kestro_event_destroy(Kestro_event *e);

// Start-up: records the UI thread and creates the mutexes and events.
void setup_mutex();
bool on_ui_thread();

// Locks a standard mutex (timed or not) within ms, trying it every
// millisecond. The library's own timed lock goes through a call the race
// checker does not follow, which then takes every unlock for a fault.
template <class Mutex> bool lock_within(Mutex &m, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
    for (;;) {
        if (m.try_lock()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Busy counters, always changed under GV.busy_mutex.
void busy_count_add(int delta);
// Holds the busy count up for a scope: scratch memory is not cleared while
// any thread holds it.
struct Busy_hold {
    Busy_hold() { busy_count_add(1); }
    ~Busy_hold() { busy_count_add(-1); }
    Busy_hold(const Busy_hold &) = delete;
    Busy_hold &operator=(const Busy_hold &) = delete;
};
void work_count_add(int delta);
// The lparam of a menu command that work under way does not keep out: one
// a job hands to a window (the job itself may still count when it comes),
// or one a window gives itself.
constexpr long JOB_COMMAND_MARK = -1;

typedef int (*Job_function)(void *arg);
struct Job_record {
    Job_function fn;
    void *arg;
};
// Runs fn(arg) on the worker thread (or a new one when it is busy) and
// returns 1; off the UI thread without force it runs inline and returns
// fn's result.
int _execute_in_new_thread(Job_function fn, void *arg, int force);
// Ends the persistent worker (shutdown and tests); waits for it up to ms.
int stop_worker_thread(int ms);
