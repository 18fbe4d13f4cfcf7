// Custom timers: named countdowns of application screens. A timer counts a
// total number of seconds down in steps of an interval, shows the time left
// as minutes and seconds in its TIMER object, and one tick after reaching 0
// runs its command string (then shows its target screen) and stops. TIMER
// commands create, start, change, fire and delete timers by name.
#pragma once

#include <stdint.h>

#include <string>

#include "winapi/winapi.h"

struct CustomTimer {
    bool named = true;           // false once deleted while its tick runs
    std::string name;            // compared without case
    std::string command;         // run when the count is over ("" none)
    std::string target;          // screen shown after the command ("" none)
    uint32_t interval_ms = 0;
    uint32_t remaining_ms = 0;
    CustomTimer *next = nullptr;
    uint32_t control = 0;        // the TIMER object showing it (word index), 0 none
    uintptr_t timer_id = 0;      // the running repeating timer, 0 stopped
    uint8_t permanent = 0;       // survives the take-down of its screen
    uint8_t busy = 0;            // 1 its tick runs; 255 deleted during the tick
};

// Where the repeating timers come from: the window layer by default; tests
// put a clock of their own here and call custom_timer_proc themselves.
struct Timer_backend {
    uintptr_t (*start)(uint32_t ms);  // the new timer's id, 0 when none
    void (*stop)(uintptr_t id);
};
void set_timer_backend(const Timer_backend *backend);  // null: the window layer

// 1 after creating a stopped timer, 0 when the name exists.
int create_custom_timer(const char *name);
// 0 when no timer has the name, else 1. Non-null arguments change it: the
// showing object, a spec "total|interval" in seconds (numbers or model
// variables; interval 1 without a bar) that restarts the countdown when
// both are above 0, the command and the target.
int set_custom_timer(const char *name, uint32_t object, const char *spec, const char *command, const char *target);
// mode -1 frees the timers deleted while ticking; a null name deletes all;
// 2 stops the named one (-1 while its tick runs); 0 (a screen taken down)
// keeps permanent timers without their object, deletes others; 1 deletes.
// 1, 0 when the name is not found.
int delete_custom_timer(const char *name, int mode);
// The tick of every custom timer (UI thread, or inside TIMER>EXECUTE).
void custom_timer_proc(HWND window, UINT message, WPARAM id, LPARAM unused);
// "m:ss" left on timer, or on the timer shown by object when timer is null
// ("" when none).
std::string get_custom_timer_str(uint32_t object, const CustomTimer *timer);
// The named timer (null when none); for tests and the screens.
CustomTimer *find_custom_timer(const char *name);
// How a finished countdown runs its command; the command thread's
// execute_timer_callback unless a test puts another here.
extern int (*timer_command_runner)(const char *command, const char *target, int read_first, int show_mode);
