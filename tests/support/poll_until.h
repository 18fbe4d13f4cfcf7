// Test support: waiting for a condition without pumping events, for a test
// that looks at something outside its own event loop (another process, the
// X server, files) or whose own thread is busy on purpose.
#pragma once

#include <time.h>

#include <chrono>
#include <functional>

// Looks at cond every few milliseconds until it holds; false once
// timeout_ms have passed on the clock (a condition that asks the X server
// or the file system takes a while of its own).
inline bool poll_until(const std::function<bool()> &cond, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return cond();
}
