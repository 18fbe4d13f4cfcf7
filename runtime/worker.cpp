// _execute_in_new_thread: long jobs run on one persistent worker thread, or
// on a thread of their own while the worker is busy. Each job runs under
// its own top-level recovery point, so a fatal message ends the job, not the
// program, and the busy counts are lowered whichever way the job ends.
#include <time.h>

#include "runtime/errors.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"

namespace {

std::atomic<bool> worker_claimed{false};  // a thread has become the worker
std::atomic<bool> worker_running{false};

void run_job(Job_record job) {
    run_with_top_recovery([&] { job.fn(job.arg); });
}

void job_finished() {
    work_count_add(-1);
    busy_count_add(-1);
    GV.worker_count--;
}

void *execute_in_new_thread_worker_function(void *p) {
    Job_record job = *(Job_record *)p;
    run_job(job);

    bool unclaimed = false;
    if (!worker_claimed.compare_exchange_strong(unclaimed, true)) {
        job_finished();
        return nullptr;
    }
    // The first thread to finish a job becomes the persistent worker.
    worker_running = true;
    for (;;) {
        job_finished();
        GV.worker_state = 1;
        kestro_event_wait(GV.thread_start_event, 0);
        Job_record *next = GV.worker_job;
        GV.worker_job = nullptr;
        kestro_event_reset(GV.thread_start_event);
        if (!next || !next->fn) break;
        run_job(*next);
    }
    GV.worker_state = 0;
    GV.worker_count--;
    worker_claimed = false;
    worker_running = false;
    return nullptr;
}

}  // namespace

int _execute_in_new_thread(Job_function fn, void *arg, int force) {
    work_count_add(1);
    busy_count_add(1);

    if (!on_ui_thread() && !force) {
        int result = 0;
        try {
            result = fn(arg);
        } catch (...) {
            work_count_add(-1);
            busy_count_add(-1);
            throw;
        }
        work_count_add(-1);
        busy_count_add(-1);
        return result;
    }

    GV.worker_count++;
    Job_record *job = (Job_record *)_scr_alloc(sizeof(Job_record));
    job->fn = fn;
    job->arg = arg;

    int idle = 1;
    if (on_ui_thread() && GV.worker_state.compare_exchange_strong(idle, 2)) {
        GV.worker_job = job;
        kestro_event_set(GV.thread_start_event);
        return 1;
    }

    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int failed = pthread_create(&thread, &attr, execute_in_new_thread_worker_function, job);
    pthread_attr_destroy(&attr);
    if (failed) {
        v_error(10, "TSFAIL");
        GV.worker_count--;
        work_count_add(-1);
        busy_count_add(-1);
    }
    return 1;
}

int stop_worker_thread(int ms) {
    int idle = 1;
    if (!GV.worker_state.compare_exchange_strong(idle, 2)) return worker_running ? 0 : 1;
    GV.worker_count++;
    GV.worker_job = nullptr;
    kestro_event_set(GV.thread_start_event);
    for (int waited = 0; worker_running && waited < ms; waited += 5) {
        struct timespec five_ms = {0, 5 * 1000 * 1000};
        nanosleep(&five_ms, nullptr);
    }
    return worker_running ? 0 : 1;
}
