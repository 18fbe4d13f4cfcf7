// Test support: pointer events and keys given through the X server with
// xdotool, as a user gives them (the toolkit sees real events, with the
// keys held at the time).
#pragma once

#include <stdlib.h>

#include <functional>
#include <string>

#include "tests/support/bare_app.h"
#include "winapi/winapi.h"

inline bool xdotool(const std::string &args) { return system(("timeout 5 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

inline bool xdotool_present() { return system("command -v xdotool >/dev/null 2>&1") == 0; }

// A press at the window's client point (x1, y1), moved through the middle
// to (x2, y2) and released there, with the key (an xdotool key name such
// as shift or ctrl) held down until done() holds (the program reads the
// keys held as it handles the events, which may be later) or for five
// seconds. done()'s answer.
inline bool drag_with_key(HWND window, const char *key, int x1, int y1, int x2, int y2,
                          const std::function<bool()> &done) {
    POINT a{x1, y1}, b{x2, y2};
    KestroClientToScreen(window, &a);
    KestroClientToScreen(window, &b);
    auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    const bool sent = xdotool("mousemove " + at(a.x, a.y) + " keydown " + key + " mousedown 1 mousemove " +
                              at((a.x + b.x) / 2, (a.y + b.y) / 2) + " mousemove " + at(b.x, b.y) + " mouseup 1");
    const bool held = sent && pump_until(done);
    xdotool(std::string("keyup ") + key);
    return held;
}
