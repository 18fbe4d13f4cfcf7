// Test support: window tests run under a window manager, as users run the
// program: frames, stacking above an owner and closing only show there.
// A test that needs one starts openbox when it is installed and no window
// manager runs yet (KESTRO_NO_WM=1 keeps the display bare), and stops it
// again when it is done, so that the tests after it find the display as
// they expect it. The window manager's view of the program's windows is
// read from the X server.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// True when a window manager runs on the display (started here if needed),
// waiting up to timeout_ms for one that was started to take over.
bool ensure_window_manager(int timeout_ms = 5000);
// True when a window manager runs on the display (none is started).
bool window_manager_running();
// Stops the window manager this process started, if any.
void stop_started_window_manager();

// A window the window manager manages, as it has it.
struct Managed_window {
    unsigned long id = 0;
    std::string title;
    pid_t pid = 0;
    unsigned long transient_for = 0;   // the owner the frame stays above (0 none)
    int frame_left = 0, frame_right = 0, frame_top = 0, frame_bottom = 0;  // decoration
    bool decorated_off = false;        // the window asked for no decoration
    int x = 0, y = 0, width = 0, height = 0;  // client area on the screen
    bool viewable = false;
};

// The windows the window manager manages, in its stacking order (bottom
// first); only those of pid when it is not 0.
std::vector<Managed_window> managed_windows(pid_t pid = 0);
// The screen rectangle a managed window covers with its frame.
struct Frame_rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(const Frame_rect &o) const {
        return o.left >= left && o.top >= top && o.right <= right && o.bottom <= bottom;
    }
};
Frame_rect outer_frame(const Managed_window &m);
// The frame of this process's managed window whose title starts with
// title; false when there is none.
bool own_frame(const std::string &title, Frame_rect *out);

// The window that has the input focus (0 none).
unsigned long focused_window();
