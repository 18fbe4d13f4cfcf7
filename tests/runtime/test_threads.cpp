// Recursive mutexes polled with time-outs, manual-reset events, and the
// worker thread: reuse, a second job on a new thread, inline runs, fatal
// messages inside jobs, and the busy counts.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "tests/support/message_capture.h"
#include "tests/support/slow_build.h"

namespace {

double now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

bool wait_until(const std::function<bool()> &done, int ms = 5000) {
    double end = now_ms() + ms;
    while (!done()) {
        if (now_ms() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Threads : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setup_mutex(); }
};

TEST_F(Threads, MutexPollingTimeouts) {
    kestro_mutex m;
    ASSERT_EQ(kestro_mutex_open(&m), 1);
    Kestro_event *locked = kestro_event_create();
    Kestro_event *release = kestro_event_create();
    std::thread holder([&] {
        kestro_mutex_lock_raw(&m, -1);
        kestro_event_set(locked);
        kestro_event_wait(release, 10000);
        kestro_mutex_unlock(&m);
    });
    ASSERT_EQ(kestro_event_wait(locked, 5000), 1);

    struct Case {
        int ms;
        double min_ms, max_ms;
    };
    // 100 ms: 10 tries 10 ms apart (about 90 ms); under 20 ms: one try.
    // The quickest of three tries bounds the time from above, so that a
    // loaded machine does not make the single-try cases look like waits.
    for (Case c : {Case{100, 80, 400}, Case{15, 0, 8}, Case{0, 0, 8}, Case{30, 15, 300}}) {
        double quickest = 1e9;
        for (int trial = 0; trial < 3; trial++) {
            double t0 = now_ms();
            EXPECT_EQ(kestro_mutex_lock_raw(&m, c.ms), 0);
            double took = now_ms() - t0;
            EXPECT_GE(took, c.min_ms) << c.ms;
            if (took < quickest) quickest = took;
        }
        EXPECT_LE(quickest, c.max_ms) << c.ms;
    }

    // -1 waits until the holder lets go.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kestro_event_set(release);
    });
    EXPECT_EQ(kestro_mutex_lock_raw(&m, -1), 1);
    // Recursive: the owner takes it again at once.
    EXPECT_EQ(kestro_mutex_lock_raw(&m, 1), 1);
    kestro_mutex_unlock(&m);
    kestro_mutex_unlock(&m);
    holder.join();
    releaser.join();
    kestro_event_destroy(locked);
    kestro_event_destroy(release);
}

// Standard mutexes locked within a time by polling: a held one is given up
// no sooner than asked, one let go meanwhile is taken, and a recursive one
// is taken again at once by its owner.
TEST_F(Threads, StandardMutexesLockedWithinATime) {
    std::recursive_timed_mutex m;
    std::atomic<bool> held{false}, let_go{false};
    std::thread holder([&] {
        m.lock();
        held = true;
        while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        m.unlock();
    });
    ASSERT_TRUE(wait_until([&] { return held.load(); }));
    for (int ms : {0, 30}) {
        double t0 = now_ms();
        EXPECT_FALSE(lock_within(m, ms)) << ms;
        EXPECT_GE(now_ms() - t0, ms) << ms;
    }
    let_go = true;
    EXPECT_TRUE(lock_within(m, (int)(5000 * Slow_build_factor)));
    EXPECT_TRUE(lock_within(m, 0));
    m.unlock();
    m.unlock();
    holder.join();
    std::timed_mutex plain;
    EXPECT_TRUE(lock_within(plain, 0));
    plain.unlock();
}

TEST_F(Threads, MutexHoldReleasesOnRecoveryJump) {
    Message_capture cap;
    kestro_mutex m;
    kestro_mutex_open(&m);
    EXPECT_EQ(run_with_top_recovery([&] {
                  Mutex_hold hold(&m, 100);
                  ASSERT_TRUE(hold.held());
                  v_error(9, "%s", fsid2str(205));
              }),
              9);
    int other = -1;
    std::thread t([&] {
        other = kestro_mutex_lock_raw(&m, 1);
        if (other) kestro_mutex_unlock(&m);
    });
    t.join();
    EXPECT_EQ(other, 1);
}

TEST_F(Threads, Events) {
    Kestro_event *e = kestro_event_create();
    ASSERT_NE(e, nullptr);
    double t0 = now_ms();
    EXPECT_EQ(kestro_event_wait(e, 200), 0);
    EXPECT_GE(now_ms() - t0, 190);

    kestro_event_set(e);
    t0 = now_ms();
    EXPECT_EQ(kestro_event_wait(e, 500), 1);  // set and not reset: at once
    EXPECT_EQ(kestro_event_wait(e, 500), 1);  // manual reset: still set
    EXPECT_LT(now_ms() - t0, 50 * Slow_build_factor);
    EXPECT_EQ(kestro_event_wait(e, 0), 0);    // untimed wait gives 0

    kestro_event_reset(e);
    std::atomic<int> woke{-1};
    std::thread waiter([&] { woke = kestro_event_wait(e, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    kestro_event_set(e);
    waiter.join();
    EXPECT_EQ(woke, 1);
    kestro_event_destroy(e);
}

struct Job_probe {
    std::atomic<int> ran{0};
    std::atomic<pthread_t> thread{};
    Kestro_event *hold = nullptr;
    int fatal = 0;
};

int probe_job(void *p) {
    Job_probe *probe = (Job_probe *)p;
    probe->thread = pthread_self();
    if (probe->hold) kestro_event_wait(probe->hold, 10000);
    probe->ran = 1;
    if (probe->fatal) v_error(9, "%s", fsid2str(999));
    return 42;
}

// Runs on the test's main thread, which setup_mutex recorded as the UI thread.
TEST_F(Threads, WorkerReusedAndSecondJobOnNewThread) {
    Message_capture cap;
    int busy0 = GV.busy_count, work0 = EV.work_count;

    Job_probe first;
    EXPECT_EQ(_execute_in_new_thread(probe_job, &first, 0), 1);
    ASSERT_TRUE(wait_until([&] { return GV.worker_state == 1; }));
    EXPECT_EQ(first.ran, 1);

    Job_probe second, third;
    second.hold = kestro_event_create();
    EXPECT_EQ(_execute_in_new_thread(probe_job, &second, 0), 1);
    EXPECT_EQ(GV.worker_state, 2);
    EXPECT_EQ(_execute_in_new_thread(probe_job, &third, 0), 1);
    ASSERT_TRUE(wait_until([&] { return third.ran == 1; }));
    kestro_event_set(second.hold);
    ASSERT_TRUE(wait_until([&] { return second.ran == 1 && GV.worker_state == 1 && GV.worker_count == 0; }));

    EXPECT_TRUE(pthread_equal(first.thread, second.thread));   // the worker was reused
    EXPECT_FALSE(pthread_equal(second.thread, third.thread));  // the busy worker was not
    EXPECT_TRUE(wait_until([&] { return GV.busy_count == busy0 && EV.work_count == work0; }));
    kestro_event_destroy(second.hold);
}

TEST_F(Threads, InlineOffTheUiThreadAndForced) {
    Job_probe probe;
    int result = 0;
    pthread_t caller{};
    std::thread t([&] {
        caller = pthread_self();
        result = _execute_in_new_thread(probe_job, &probe, 0);
    });
    t.join();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(pthread_equal(probe.thread, caller));

    Job_probe forced;
    std::thread t2([&] { result = _execute_in_new_thread(probe_job, &forced, 1); });
    t2.join();
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(wait_until([&] { return forced.ran == 1 && GV.worker_count == 0; }));
}

TEST_F(Threads, FatalMessageInAJobEndsOnlyThatJob) {
    Message_capture cap;
    int busy0 = GV.busy_count, work0 = EV.work_count;
    Job_probe fatal;
    fatal.fatal = 1;
    EXPECT_EQ(_execute_in_new_thread(probe_job, &fatal, 0), 1);
    ASSERT_TRUE(wait_until([&] { return fatal.ran == 1 && GV.worker_count == 0; }));
    ASSERT_TRUE(wait_until([&] { return GV.busy_count == busy0 && EV.work_count == work0; }));

    // The worker is still there and takes the next job.
    Job_probe next;
    EXPECT_EQ(_execute_in_new_thread(probe_job, &next, 0), 1);
    ASSERT_TRUE(wait_until([&] { return next.ran == 1 && GV.worker_count == 0; }));
    bool saw_fatal = false;
    for (auto &m : cap.numbers()) saw_fatal |= (m == std::make_pair(9, 999));
    EXPECT_TRUE(saw_fatal);
}

}  // namespace
