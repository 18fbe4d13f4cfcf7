// Test support: a window manager on the test display. Several faults (a
// page laid out before its panel shows, frames placed by the manager) show
// only under one. When none runs on $DISPLAY, openbox is started for the
// rest of the test process and stopped when it ends; nothing happens when
// one runs already, when there is no display, or when openbox is missing.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace window_manager_detail {

// True when the display's root window names a running manager.
inline bool manager_running() {
    // xprop prints "window id # 0x..." when the property is set.
    FILE *p = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
    if (!p) return false;
    char line[256] = {};
    bool found = fgets(line, sizeof line, p) && std::string(line).find("window id") != std::string::npos;
    pclose(p);
    return found;
}

inline pid_t &started() {
    static pid_t pid = 0;
    return pid;
}

inline void stop_started() {
    if (pid_t pid = started()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        started() = 0;
    }
}

}  // namespace window_manager_detail

// True when a window manager runs on the display (started here if needed).
inline bool ensure_window_manager() {
    using namespace window_manager_detail;
    const char *display = getenv("DISPLAY");
    if (!display || !*display) return false;
    if (manager_running()) return true;
    if (started() || access("/usr/bin/openbox", X_OK) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execl("/usr/bin/openbox", "openbox", "--sm-disable", (char *)nullptr);
        _exit(127);
    }
    started() = pid;
    atexit(stop_started);
    for (int i = 0; i < 100; i++) {
        if (manager_running()) return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            started() = 0;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return manager_running();
}
