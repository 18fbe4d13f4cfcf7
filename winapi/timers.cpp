// Timers: a table of continuous timers whose expiries post WM_TIMER into the
// message queue, so timer work runs on the UI thread between other events.
// A window timer is known by (window, id); a window-less timer by its slot
// number + 1. Killing a timer purges its ticks that are still queued.
#include <stdlib.h>

#include "winapi/winapi_internal.h"

namespace {

Layer_timer **Timer;
int Ntimer;

// The hand-driven clock: timers fall due on a counter that tests advance.
uint64_t Manual_now_ms;
void manual_start(Layer_timer *t) { t->due_ms = Manual_now_ms + (t->period_ms ? t->period_ms : 1); }
void manual_stop(Layer_timer *) {}
const Timer_clock Manual_clock = {manual_start, manual_stop};
const Timer_clock *Timer_source = &Manual_clock;

void delete_timer(int slot) {
    Layer_timer *t = Timer[slot];
    if (!t) return;
    Timer_source->stop(t);
    Timer[slot] = nullptr;
    delete t;
}

void free_table_when_empty() {
    for (int i = 0; i < Ntimer; i++)
        if (Timer[i]) return;
    free(Timer);
    Timer = nullptr;
    Ntimer = 0;
}

}  // namespace

void set_timer_clock(const Timer_clock *clock) { Timer_source = clock ? clock : &Manual_clock; }

void timer_expired(Layer_timer *t) {
    KestroPostMessage(t->window, WM_TIMER, t->id, (LPARAM)t->proc);
}

// Advances the hand-driven clock, posting every expiry up to the new time in
// the order the timers fall due (slot order on ties).
void kestro_timer_clock_advance(uint64_t ms) {
    uint64_t until = Manual_now_ms + ms;
    for (;;) {
        int next = -1;
        for (int i = 0; i < Ntimer; i++)
            if (Timer[i] && Timer[i]->due_ms <= until && (next < 0 || Timer[i]->due_ms < Timer[next]->due_ms))
                next = i;
        if (next < 0) break;
        Layer_timer *t = Timer[next];
        Manual_now_ms = t->due_ms;
        t->due_ms += t->period_ms ? t->period_ms : 1;
        timer_expired(t);
    }
    Manual_now_ms = until;
}

int kestro_timer_capacity() { return Ntimer; }

uintptr_t KestroSetTimer(HWND window, uintptr_t id, UINT elapse_ms, TIMERPROC proc) {
    ON_UI_THREAD(KestroSetTimer, window, id, elapse_ms, proc);
    if (Ntimer == 0) {
        Timer = (Layer_timer **)calloc(5, sizeof *Timer);
        if (!Timer) return 0;
        Ntimer = 5;
    }
    int slot = 0;
    while (slot < Ntimer && Timer[slot]) slot++;
    if (slot == Ntimer) {
        auto **grown = (Layer_timer **)realloc(Timer, (Ntimer + 5) * sizeof *Timer);
        if (!grown) return 0;
        for (int i = Ntimer; i < Ntimer + 5; i++) grown[i] = nullptr;
        Timer = grown;
        Ntimer += 5;
    }
    auto *t = new Layer_timer{proc, window, window ? id : (uintptr_t)slot + 1, elapse_ms, 0, nullptr};
    Timer[slot] = t;
    Timer_source->start(t);
    return t->id;
}

int KestroKillTimer(HWND window, uintptr_t id) {
    ON_UI_THREAD(KestroKillTimer, window, id);
    if (window == INVALID_HANDLE_VALUE && id == (uintptr_t)-1) {
        for (int i = 0; i < Ntimer; i++) {
            if (!Timer[i]) continue;
            PurgeTimerMessages(Timer[i]->window, Timer[i]->id);
            delete_timer(i);
        }
        free(Timer);
        Timer = nullptr;
        Ntimer = 0;
        return 1;
    }
    int slot = -1;
    if (!window) {
        if (id < 1 || id > (uintptr_t)Ntimer) return 0;
        slot = (int)id - 1;
        // Only a window-less timer answers to its slot number, never a
        // window timer that happens to sit there.
        if (Timer[slot] && Timer[slot]->window) return 0;
    } else {
        for (int i = 0; i < Ntimer && slot < 0; i++)
            if (Timer[i] && Timer[i]->window == window && Timer[i]->id == id) slot = i;
        if (slot < 0) return 0;
    }
    delete_timer(slot);
    PurgeTimerMessages(window, id);
    free_table_when_empty();
    return 1;
}
