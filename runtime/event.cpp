// Manual-reset events: a flag under a mutex with a condition variable.
// Waits use the monotonic clock so that a change of the wall clock does not
// stretch or cut a time-out.
#include <stdlib.h>
#include <time.h>

#include "runtime/threads.h"

struct Kestro_event {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int not_set;  // 1 = not set, 0 = set
};

Kestro_event *kestro_event_create() {
    Kestro_event *e = (Kestro_event *)calloc(1, sizeof(Kestro_event));
    if (!e) return nullptr;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must match the clock that kestro_event_wait reads for its deadline.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&e->cond, &attr);
    pthread_condattr_destroy(&attr);
    pthread_mutex_init(&e->mutex, nullptr);
    // calloc left 0, which would mean set.
    e->not_set = 1;
    return e;
}

void kestro_event_set(Kestro_event *e) {
    if (!e) return;
    pthread_mutex_lock(&e->mutex);
    e->not_set = 0;
    // Wakes every waiter; the flag stays set until kestro_event_reset.
    pthread_cond_broadcast(&e->cond);
    pthread_mutex_unlock(&e->mutex);
}

void kestro_event_reset(Kestro_event *e) {
    if (!e) return;
    pthread_mutex_lock(&e->mutex);
    e->not_set = 1;
    pthread_mutex_unlock(&e->mutex);
}

// Returns 1 once the event is set, 0 on time-out or a null event. With ms <= 0 it waits without
// limit and still returns 0.
int kestro_event_wait(Kestro_event *e, int ms) {
    if (!e) return 0;
    if (ms <= 0) {
        pthread_mutex_lock(&e->mutex);
        while (e->not_set) pthread_cond_wait(&e->cond, &e->mutex);
        pthread_mutex_unlock(&e->mutex);
        return 0;
    }
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (long)(ms % 1000) * 1000000L;
    // Keeps tv_nsec below one second, as the timed calls require: 1500 ms from 10.7 s gives 11 s
    // and 1200000000 ns, carried to 12.2 s.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    // Waiting for the mutex counts against the same deadline.
    if (pthread_mutex_clocklock(&e->mutex, CLOCK_MONOTONIC, &until) != 0) return 0;
    int result = 1;
    while (e->not_set) {
        // The flag decides: an event set just as the time ran out counts as set, and a spurious
        // wake-up waits again.
        if (pthread_cond_timedwait(&e->cond, &e->mutex, &until) != 0 && e->not_set) {
            result = 0;
            break;
        }
    }
    pthread_mutex_unlock(&e->mutex);
    return result;
}

// No thread may still be waiting on the event.
void kestro_event_destroy(Kestro_event *e) {
    if (!e) return;
    pthread_cond_destroy(&e->cond);
    pthread_mutex_destroy(&e->mutex);
    free(e);
}
