// Custom timers and the TIMER command family. The list is changed under one
// lock (ticks come on the UI thread, TIMER commands on the command thread);
// a timer's command runs outside the lock.
#include "screens/custom_timers.h"

#include <math.h>
#include <stdio.h>

#include <mutex>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"
#include "screens/command_thread.h"
#include "screens/dispatcher.h"
#include "screens/option_values.h"
#include "shell/window_calls.h"

// Keeps a linked list of named countdowns and runs a command string when one is over. Commands
// find a timer by name and change it; a valid spec arms a repeating backend timer, whose ticks
// come to custom_timer_proc and are matched to the list by timer id. A tick either lowers the time
// left or, when none was left, stops the timer and runs its command. The busy mark joins ticking
// and deleting: a timer deleted while its command runs is only marked, and the tick frees it
// afterwards.
int (*timer_command_runner)(const char *, const char *, int, int) = execute_timer_callback;

namespace {

// Recursive because functions that hold it call find_custom_timer, which takes it again.
std::recursive_mutex Lock;
CustomTimer *Timers = nullptr;

uintptr_t window_start(uint32_t ms) {
    return (uintptr_t)window_call(CW_SET_TIMER, {0, 0, (intptr_t)ms, (intptr_t)custom_timer_proc});
}
void window_stop(uintptr_t id) { window_call(CW_KILL_TIMER, {0, (intptr_t)id}); }
const Timer_backend Window_timers = {window_start, window_stop};
const Timer_backend *Backend = &Window_timers;

// A timer deleted during its tick has named false and matches nothing, so its name can be created
// again at once.
bool same_name(const CustomTimer *t, const char *name) {
    return t->named && name && str_nc_cmp(t->name.c_str(), name) == 0;
}

// Clearing the id also keeps a late tick with the old id from matching this timer.
void stop(CustomTimer *t) {
    if (t->timer_id) Backend->stop(t->timer_id);
    t->timer_id = 0;
}

// Does not stop the backend timer; a running one must be stopped first, or its ticks go on without
// an owner.
void unlink_and_free(CustomTimer *t) {
    for (CustomTimer **p = &Timers; *p; p = &(*p)->next)
        if (*p == t) {
            *p = t->next;
            break;
        }
    delete t;
}

// The TIMER object showing a timer painted again. Called without the lock:
// painting reads the time left, on the window thread.
void redraw(uint32_t control) {
    if (control && screen_runtime_hooks.invalidate_custom_control)
        screen_runtime_hooks.invalidate_custom_control(control);
}

// Seconds as milliseconds in 32 bits: at least 1, at most the largest.
uint32_t to_ms(float seconds) {
    // The lower bound matters for the interval: a step of 0 would never bring the count down. The
    // upper one keeps the cast in range: 5000000 seconds gives 4294967295.
    const double ms = floor((double)seconds * 1000.0);
    return ms < 1 ? 1u : ms > 4294967295.0 ? 4294967295u : (uint32_t)ms;
}

void restart(CustomTimer *t, const char *spec) {
    std::string total_text = spec, interval_text = "1";
    const size_t bar = total_text.find('|');
    if (bar != std::string::npos) {
        interval_text = total_text.substr(bar + 1);
        total_text.erase(bar);
    }
    const float total = str2value(total_text.c_str()), interval = str2value(interval_text.c_str());
    // Written as a negation so that NaN is refused too. A refused spec returns before stop, so a
    // countdown already running goes on unchanged.
    if (!(total > 0 && interval > 0) || total == NA || interval == NA) return;
    stop(t);
    t->interval_ms = to_ms(interval);
    t->remaining_ms = to_ms(total);
    t->timer_id = Backend->start(t->interval_ms);
}

}  // namespace

// Change it while no timer runs, since ids started by one backend would be stopped through the
// other.
void set_timer_backend(const Timer_backend *backend) { Backend = backend ? backend : &Window_timers; }

// The lock is released on return, so a caller that uses the pointer holds Lock around both the
// search and the use.
CustomTimer *find_custom_timer(const char *name) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    for (CustomTimer *t = Timers; t; t = t->next)
        if (same_name(t, name)) return t;
    return nullptr;
}

int create_custom_timer(const char *name) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    if (!name || find_custom_timer(name)) return 0;
    CustomTimer *t = new CustomTimer;
    t->name = name;
    t->next = Timers;
    Timers = t;
    return 1;
}

int set_custom_timer(const char *name, uint32_t object, const char *spec, const char *command, const char *target) {
    uint32_t shown = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(Lock);
        CustomTimer *t = find_custom_timer(name);
        if (!t) return 0;
        if (object) t->control = object;
        if (spec) restart(t, spec);
        if (command) t->command = command;
        if (target) t->target = target;
        // A new command or target changes nothing that is painted, so it asks for no redraw.
        if (object || spec) shown = t->control;
    }
    redraw(shown);
    return 1;
}

int delete_custom_timer(const char *name, int mode) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    if (mode == -1) {
        for (CustomTimer *t = Timers, *next; t; t = next) {
            next = t->next;
            // A timer marked 255 is left alone because its tick still holds a pointer to it.
            if (!t->named && t->busy != 255) unlink_and_free(t);
        }
        return 1;
    }
    if (!name) {
        while (Timers) {
            CustomTimer *t = Timers;
            stop(t);
            if (t->busy) {  // its tick frees it
                t->named = false;
                t->busy = 255;
                Timers = t->next;
                t->next = nullptr;
                continue;
            }
            Timers = t->next;
            delete t;
        }
        return 1;
    }
    CustomTimer *t = find_custom_timer(name);
    if (!t) return 0;
    if (mode == 2) {
        if (t->busy) return -1;
        stop(t);
        return 1;
    }
    // Only the object is detached; the countdown goes on and still runs its command.
    if (mode == 0 && t->permanent) {
        t->control = 0;
        return 1;
    }
    stop(t);
    if (t->busy) {
        t->busy = 255;
        t->named = false;
    } else {
        unlink_and_free(t);
    }
    return 1;
}

void custom_timer_proc(HWND, UINT, WPARAM id, LPARAM) {
    std::string command, target;
    CustomTimer *t = nullptr;
    {
        std::unique_lock<std::recursive_mutex> hold(Lock);
        for (t = Timers; t && t->timer_id != (uintptr_t)id; t = t->next) {
        }
        if (!t) {
            if (id) Backend->stop((uintptr_t)id);
            return;
        }
        // Ticks that arrive while the command runs are dropped, also when the command has started
        // its own timer again.
        if (t->busy) return;
        t->busy = 1;
        // Tested before subtracting, so 0:00 stays for one interval: "3|1" leaves 2000, 1000 and 0
        // ms, and the fourth tick runs the command.
        const bool over = t->remaining_ms == 0;
        if (over) stop(t);
        const uint32_t shown = t->control;
        if (!over) {
            // The comparison prevents unsigned wrap-around: "7|2" goes 7000, 5000, 3000, 1000, 0.
            t->remaining_ms = t->remaining_ms > t->interval_ms ? t->remaining_ms - t->interval_ms : 0;
            t->busy = 0;
            hold.unlock();
            redraw(shown);
            return;
        }
        // Copied because the command may change this timer's own strings while they are in use.
        command = t->command;
        target = t->target;
        hold.unlock();
        redraw(shown);
    }
    // t stays valid without the lock, since deleting a busy timer only marks it.
    if (timer_command_runner) timer_command_runner(command.c_str(), target.empty() ? nullptr : target.c_str(), 1, 0);
    std::lock_guard<std::recursive_mutex> hold(Lock);
    if (t->busy == 255) {
        // Deleted by its own command: it was unlinked or is marked; free it now.
        bool linked = false;
        for (CustomTimer *u = Timers; u; u = u->next) linked = linked || u == t;
        if (linked) unlink_and_free(t);
        else delete t;
        delete_custom_timer(nullptr, -1);
    } else {
        t->busy = 0;
    }
}

std::string get_custom_timer_str(uint32_t object, const CustomTimer *timer) {
    std::lock_guard<std::recursive_mutex> hold(Lock);
    if (!timer)
        for (CustomTimer *t = Timers; t && !timer; t = t->next)
            if (t->control == object && object) timer = t;
    if (!timer) return std::string();
    char text[32];
    // Part seconds are dropped and minutes are not folded into hours: 125900 ms gives 2:05,
    // 3600000 ms gives 60:00.
    snprintf(text, sizeof text, "%d:%2.2d", (int)(timer->remaining_ms / 60000), (int)(timer->remaining_ms % 60000 / 1000));
    return text;
}

int _do_timer_command(char *command, CommandOption *options, int check) {
    static const char *const known[] = {"CREATE", "PERMANENT", "DELETE", "KILL", "SET", "COMMAND", "SHIFTTO", "EXECUTE"};
    bool found = false;
    for (const char *k : known) found = found || str_nc_cmp(command, k) == 0;
    if (!found) {
        if (check) source_error(5, 0, "Unknown TIMER>%s", command);
        return 0;
    }
    if (check) return 1;
    const char *name = option_text(options, 1), *value = option_text(options, 2);
    auto is = [&](const char *k) { return str_nc_cmp(command, k) == 0; };
    // A name already taken does not stop the command string; of the known keywords only KILL can
    // return 0, when the timer is busy.
    if (is("CREATE")) create_custom_timer(name);
    else if (is("PERMANENT")) {
        std::lock_guard<std::recursive_mutex> hold(Lock);
        if (CustomTimer *t = find_custom_timer(name)) t->permanent = 1;
    } else if (is("DELETE")) delete_custom_timer(name, 1);
    else if (is("KILL")) return delete_custom_timer(name, 2) == -1 ? 0 : 1;
    else if (is("SET")) {
        if (value) set_custom_timer(name, 0, value, nullptr, nullptr);
    } else if (is("COMMAND")) {
        if (value) set_custom_timer(name, 0, nullptr, value, nullptr);
    } else if (is("SHIFTTO")) {
        if (value) set_custom_timer(name, 0, nullptr, nullptr, value);
    } else if (is("EXECUTE")) {
        // Acts only on a running timer: with nothing left, the tick called below takes the
        // finished path at once. That call comes after the lock is released, because the tick
        // unlocks only its own hold and the command would otherwise run under this one.
        uintptr_t id = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(Lock);
            CustomTimer *t = find_custom_timer(name);
            if (t && t->timer_id) {
                t->remaining_ms = 0;
                id = t->timer_id;
            }
        }
        if (id) custom_timer_proc(nullptr, 0, id, 0);
    }
    return 1;
}
