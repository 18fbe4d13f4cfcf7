// Recursive mutexes taken by polling with a time-out, and the start-up that
// creates the program's named mutexes and events.
#include <errno.h>
#include <time.h>

#include "runtime/threads.h"

// Returns 1 when the mutex is ready, 0 on failure. The recursive type lets the owning thread lock
// again without blocking itself, but each successful lock then needs its own unlock.
int kestro_mutex_open(kestro_mutex *m) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return 0;
    int ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok ? 1 : 0;
}

int kestro_mutex_close(kestro_mutex *) { return 1; }

// Returns 1 once the lock is held, 0 on time-out. A negative ms blocks; otherwise there are ms /
// 10 tries with sleeps only between them: 35 gives three tries and about 20 ms of sleep, 0 to 19 a
// single try without waiting.
int kestro_mutex_lock_raw(kestro_mutex *m, int ms) {
    if (ms < 0) return pthread_mutex_lock(m) == 0 ? 1 : 0;
    int tries = ms / 10;
    if (tries < 1) tries = 1;
    for (int i = 0; i < tries; i++) {
        if (pthread_mutex_trylock(m) == 0) return 1;
        if (i + 1 < tries) {
            struct timespec ten_ms = {0, 10 * 1000 * 1000};
            // nanosleep writes the time still left back into ten_ms, so a signal neither shortens
            // nor restarts the pause.
            while (nanosleep(&ten_ms, &ten_ms) == -1 && errno == EINTR) {
            }
        }
    }
    return 0;
}

void kestro_mutex_unlock(kestro_mutex *m) { pthread_mutex_unlock(m); }

void setup_mutex() {
    // The thread that runs this is the one on_ui_thread recognises from then on.
    GV.ui_thread_id = pthread_self();
    kestro_mutex *all[] = {&GV.scratch_mutex,      &GV.busy_mutex,         &GV.results_mutex,  &GV.screen_mutex,
                           &GV.wip_mutex,          &GV.vfile_mutex,        &GV.livetune_mutex, &GV.slider_mutex,
                           &GV.model_read_mutex,   &GV.request_slot_mutex, &GV.color_circle_mutex,
                           &GV.resource_mutex,     &GGV.message_mutex};
    for (kestro_mutex *m : all) kestro_mutex_open(m);
    if (!GV.thread_start_event) GV.thread_start_event = kestro_event_create();
}

bool on_ui_thread() { return pthread_equal(pthread_self(), GV.ui_thread_id) != 0; }

void busy_count_add(int delta) {
    kestro_mutex_lock_raw(&GV.busy_mutex, -1);
    GV.busy_count += delta;
    kestro_mutex_unlock(&GV.busy_mutex);
}

// Guarded by busy_mutex too, although the counter lives in EV.
void work_count_add(int delta) {
    kestro_mutex_lock_raw(&GV.busy_mutex, -1);
    EV.work_count += delta;
    kestro_mutex_unlock(&GV.busy_mutex);
}
