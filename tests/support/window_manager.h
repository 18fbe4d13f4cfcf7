// Test support: window tests run under a window manager, as users run the
// program: frames, stacking above an owner, focus and placement only show
// there. The display has one window manager for the whole run: the test
// run starts openbox once before the window tests (kes_start_window_manager),
// and a window test taking the display starts it only when none runs (a
// test run alone). A manager started here stays for the display's life, so
// that the tests after it find the display as the others did. The window
// manager's view of the program's windows is read from the X server.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// True when a window manager runs on the display: openbox is started when
// none runs yet, and waited for up to timeout_ms. Processes sharing the
// display start at most one between them.
bool ensure_window_manager(int timeout_ms = 10000);
// True when a window manager runs on the display (none is started).
bool window_manager_running();
// ensure_window_manager for a test that needs the manager: ends the process
// with a message naming what is missing when none can be had, so that no
// window test runs on a bare display by mistake.
void require_window_manager();

// The window manager stops answering for ms milliseconds, as a manager on a
// machine busy with other work answers late: its process is stopped now and
// let go on by a process of its own (so that it goes on even if this one
// ends first). Only the display's own manager is stopped: the openbox this
// process started, or else the one the display names. False when it is not
// found.
bool hold_window_manager(int ms);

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
// The titles of pid's viewable windows in that order (bottom first), and
// whether the window titled upper stands above the one titled lower.
std::vector<std::string> stacked_titles(pid_t pid);
bool stands_above(pid_t pid, const std::string &upper, const std::string &lower);
// The screen rectangle a managed window covers with its frame.
struct Frame_rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(const Frame_rect &o) const {
        return o.left >= left && o.top >= top && o.right <= right && o.bottom <= bottom;
    }
};
Frame_rect outer_frame(const Managed_window &m);
// The screen's work area as the window manager gives it (the whole screen
// when it gives none).
Frame_rect work_area();
// The frame of this process's managed window whose title starts with
// title; false when there is none.
bool own_frame(const std::string &title, Frame_rect *out);

// The window that has the input focus (0 none).
unsigned long focused_window();
// True when the input focus is in the window or in a window inside it.
bool focus_within(unsigned long window);
// True when a menu stands open on the display (of pid when it is not 0):
// a menu bar's menu or a popup menu, which no window manager manages.
bool menu_shown(pid_t pid = 0);
// Asks the window manager to close the window, as its frame's close box
// does; false when the request could not be sent.
bool ask_to_close(unsigned long window);
// Asks the window manager to give the window a client area of width by
// height, as a user's drag of its frame (or wmctrl) does; false when the
// request could not be sent.
bool ask_to_resize(unsigned long window, int width, int height);
// Asks the window manager to maximise the window (on) or to restore it,
// as its frame's maximise box does.
bool ask_to_maximise(unsigned long window, bool on);
