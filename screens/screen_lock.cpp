// The screens' lock and the calls that hand it to the UI thread.
#include "screens/screen_lock.h"

#include "runtime/globals.h"
#include "runtime/threads.h"

namespace {

constexpr int UI_WAIT_MS = 1000;

// UI thread only: how deep it is in calls handed over by the lock's holder.
int Handed_depth = 0;

struct Handed_call {
    Ui_function fn;
    intptr_t argument;
};

intptr_t run_handed(intptr_t arg) {
    const Handed_call &call = *(const Handed_call *)arg;
    Handed_depth++;
    const intptr_t result = call.fn(call.argument);
    Handed_depth--;
    return result;
}

}  // namespace

Screen_lock::Screen_lock(int ms) {
    if (on_ui_thread() && Handed_depth > 0) {
        held_ = true;
        return;
    }
    // The UI thread waits a second at most: the holder may be waiting for it.
    locked_ = kestro_mutex_lock_raw(&GV.screen_mutex, on_ui_thread() && ms > UI_WAIT_MS ? UI_WAIT_MS : ms) == 1;
    held_ = locked_;
}

Screen_lock::~Screen_lock() {
    if (locked_) kestro_mutex_unlock(&GV.screen_mutex);
}

intptr_t screen_ui_call(Ui_function fn, intptr_t argument, int ms) {
    Screen_lock lock(ms);
    if (!lock.held()) return 0;
    if (on_ui_thread()) return fn(argument);
    Handed_call call{fn, argument};
    return ui_call(run_handed, (intptr_t)&call);
}
