// Window records with no wx window behind them, and a procedure that records
// what it receives: enough for the handle table, the queue and the timers.
#pragma once

#include <mutex>
#include <vector>

#include "winapi/winapi_internal.h"

struct Received {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    bool operator==(const Received &o) const {
        return window == o.window && message == o.message && wparam == o.wparam && lparam == o.lparam;
    }
};

inline std::vector<Received> &received() {
    static std::vector<Received> log;
    return log;
}

inline LRESULT recording_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    received().push_back(Received{window, message, wparam, lparam});
    return 1;
}

inline HWND fake_window(WNDPROC proc = recording_proc) {
    HWND h = v_handle_alloc(sizeof(tag_window), nullptr, KIND_WINDOW);
    window_record(h)->wndproc = proc;
    return h;
}

// A container window for the test's duration; the queue is drained and the
// log cleared on both ends.
struct Container_fixture {
    HWND container;
    Container_fixture() {
        received().clear();
        container = fake_window();
        KestroSetContainerWindow(container);
    }
    ~Container_fixture() {
        KestroSetContainerWindow(nullptr);
        v_handle_release(container);
        received().clear();
    }
};
