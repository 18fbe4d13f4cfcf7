// Shared inside the window layer (no wx here): the hand-over of calls to the
// UI thread, the application hooks, the timer clock and the globals that
// several files of the layer read.
#pragma once

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "winapi/winapi_objects.h"

// ---------------------------------------------------------------- UI thread
// True when the calling thread must hand its call to the UI thread: the
// application runs and this is another thread.
bool ui_handover_needed();
// Runs task on the UI thread and waits for it. 0 when the UI thread did not
// take it up in time or the layer is shutting down (task not run).
int ui_run(const std::function<void()> &task);
// UI thread: runs the calls other threads have handed over.
void ui_serve_requests();
// Marks the calling thread as the UI thread and opens or closes hand-over.
void ui_calls_open();
void ui_calls_close();
void wake_ui_thread();

template <class R, class... P, class... A>
R ui_call(R (*fn)(P...), A... args) {
    if constexpr (std::is_void_v<R>) {
        ui_run([&] { fn(args...); });
    } else {
        R result{};
        ui_run([&] { result = fn(args...); });
        return result;
    }
}

// First line of every call that must run on the UI thread.
#define ON_UI_THREAD(fn, ...)                                                \
    do {                                                                     \
        if (ui_handover_needed()) return ui_call(fn, ##__VA_ARGS__);         \
    } while (0)

// ---------------------------------------------------------------- hooks
extern Kestro_app_hooks App_hooks;
LRESULT process_message(WinMessage *message);

// ---------------------------------------------------------------- timers
// The clock that runs timers: wx timers while the application runs, a
// hand-driven clock otherwise (tests advance it).
struct Layer_timer;
struct Timer_clock {
    void (*start)(Layer_timer *timer);
    void (*stop)(Layer_timer *timer);
};
struct Layer_timer {
    TIMERPROC proc;
    HWND window;
    uintptr_t id;
    UINT period_ms;
    uint64_t due_ms;     // hand-driven clock: next expiry
    void *wx_timer;      // wx clock: the wx timer
};
void set_timer_clock(const Timer_clock *clock);  // NULL: the hand-driven clock
void timer_expired(Layer_timer *timer);

// ---------------------------------------------------------------- classes
void window_classes_clear();
enum {
    CLASS_BITMAP = 8, CLASS_BUTTON = 1, CLASS_COMBOBOX = 5, CLASS_EDIT = 2, CLASS_LISTBOX = 4,
    CLASS_SCROLLBAR = 7, CLASS_STATIC = 3, CLASS_TAB = 6, CLASS_FIRST_REGISTERED = 9,
};
int reverse_map_count();
int reverse_map_capacity();

// ---------------------------------------------------------------- globals
extern HWND KestroTopDialog;
extern HWND KestroButtonlessDialog;
extern HWND KestroMainMenu;
extern HWND KestroMenuFocusWindow;
extern bool KestroInPopup;
void menu_release_from(HWND window);
extern int KestroInPopupReturn;

// ---------------------------------------------------------------- more internals
// The reverse map: lookup (handle NULL), insert (handle given) or remove.
HWND KestroGetHWNDFromwxWin(wxWindow *wx_window, HWND handle, int remove);
void set_container_window_value(HWND window);
size_t posted_message_count();
// Drawing state that goes with the application (stock objects' wx side)
// and with the container window (print settings).
void stock_objects_release();
void printer_settings_release();
void kestro_timer_clock_advance(uint64_t ms);
int kestro_timer_capacity();
#include <atomic>
extern std::atomic<int> Ui_call_timeout_ms;
