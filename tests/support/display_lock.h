// Test support: window tests drive the one display's mouse and keyboard,
// so test processes that share a display take turns: each holds a lock
// named after the display while it runs. The display it takes has a window
// manager, as a user's has.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "tests/support/window_manager.h"


inline void take_display() {
    const char *display = getenv("DISPLAY");
    std::string path = std::string("/tmp/kestro-display-") + (display ? display : "none") + ".lock";
    static int fd = -1;
    if (fd >= 0) return;
    fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);  // not held by programs a test starts
    if (fd >= 0) flock(fd, LOCK_EX);  // released when the process ends
    require_window_manager();
}
