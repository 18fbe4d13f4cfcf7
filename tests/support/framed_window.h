// Test support: whether the window manager shows one of the program's
// top-level windows framed where the program has it. Until it does, a
// click at the window's place may land on the window under it, and the
// window's frame is not yet as the user sees it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "tests/support/window_manager.h"
#include "winapi/winapi.h"

inline bool framed_where_placed(HWND window) {
    RECT placed{};
    char title[256] = {};
    if (!KestroGetFrameRect(window, &placed) || get_window_text(window, title, sizeof title) < 0) return false;
    for (const Managed_window &m : managed_windows(getpid())) {
        if (!m.viewable || m.title != title) continue;
        const Frame_rect f = outer_frame(m);
        if (abs(f.left - placed.left) <= 1 && abs(f.top - placed.top) <= 1 && abs(f.right - placed.right) <= 1 &&
            abs(f.bottom - placed.bottom) <= 1)
            return true;
    }
    return false;
}
