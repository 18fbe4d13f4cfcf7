// The lock over the screens' records: the current screen, its objects and
// what is prepared for them. The UI thread waits for it a second at most
// (the holder may be waiting for the UI thread), its window procedure not
// at all; it also has the lock while it runs a call that the holder handed
// to it and waits on, and then acts for the holder.
#pragma once

#include <stdint.h>

#include "shell/window_calls.h"

constexpr int SCREEN_LOCK_MS = 10000;

class Screen_lock {
public:
    // Waits up to ms (one try with 0; on the UI thread a second at most);
    // on the UI thread inside a handed call it is held at once.
    explicit Screen_lock(int ms);
    ~Screen_lock();
    bool held() const { return held_; }
    Screen_lock(const Screen_lock &) = delete;
    Screen_lock &operator=(const Screen_lock &) = delete;

private:
    bool held_ = false;
    bool locked_ = false;
};

// Runs fn(argument) on the UI thread with the screen lock held for it: the
// calling thread takes the lock (waiting up to ms) and hands it over for the
// length of the call. 0 when the lock could not be had or the hand-over
// failed; otherwise fn's result.
intptr_t screen_ui_call(Ui_function fn, intptr_t argument, int ms = SCREEN_LOCK_MS);
