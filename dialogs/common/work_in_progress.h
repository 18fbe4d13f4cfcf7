// Progress of long work: any thread reports with one printf-style call; the
// UI thread shows it in one borderless window of class "Kestro_wip" (the
// splash at start-up, later two text lines and a Stop button). Reports are
// queued under GV.wip_mutex; a worker's report wakes the UI thread with
// message 1026 (wParam 1) to the main window.
//
// Codes: 10 splash; -10 splash away; 1 / -1 line 1, Stop hidden / shown;
// 2.. and -2..-20 line 2 likewise; 0 work finished (hide); -25 hide for a
// modal dialog, other codes below -20 show again; -100 poll (UI thread).
// Texts 1931 (the Stop button) and 2347 (the splash's line).
#pragma once

#include <stdarg.h>

#include <atomic>
#include <string>

#include "winapi/winapi.h"

constexpr int WIP_QUEUE_MAX = 10;
enum {
    WIP_SPLASH = 10, WIP_SPLASH_OFF = -10, WIP_DONE = 0, WIP_DIALOG_HIDE = -25, WIP_DIALOG_SHOW = -26,
    WIP_POLL = -100, WIP_STOP_COMMAND = 2,
};

// The queue of reported codes: a code equal to the last queued one is not
// queued again; when full the oldest goes.
struct Wip_queue {
    int codes[WIP_QUEUE_MAX];
    int count;
};
void wip_queue_add(Wip_queue *queue, int code);
// The first queued code (0 when empty), the others moved forward.
int wip_queue_take(Wip_queue *queue);
// Which line a code's text goes to (1 or 2).
int wip_line_of(int code);

// Flags the workers set for the UI thread's update pass.
enum { MAIN_UPDATE_WIP = 1, MAIN_UPDATE_STARTING = 2, MAIN_UPDATE_RESET_BENCH = 4 };
extern std::atomic<int> g_main_update_flags;

// The report (any thread); -100 polls (UI thread) and returns the newest
// queued code when it is positive and the last poll is less than 20 ticks
// ago, else 0.
int work_in_progress(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
void vwork_in_progress(int code, const char *format, va_list args);
// UI thread: takes one queued code and acts on it.
void mainthread_work_in_progress();
LRESULT wip_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The window the progress window is made over and told to wake (the main
// window); null while there is none.
void set_wip_owner(HWND owner);
HWND wip_window();
// 0 hidden, 1 progress shown, 10 splash shown.
int wip_state();
HWND wip_stop_button();
bool wip_stop_shown();
// The two lines as they stand.
std::string wip_line(int line);
// Shutdown: the window and its button go, the queue and lines are cleared.
void wip_destroy();
