// Benchmarks that draw: the window layer's application started once on
// the display, with no windows of its own.
#pragma once

#include "winapi/winapi.h"

inline bool app_started() {
    static int started = [] {
        static char name[] = "bench";
        static char *argv[] = {name, nullptr};
        Kestro_app_hooks hooks{};
        hooks.win_main = [](intptr_t, int, const char *) { return 1; };
        kestro_set_app_hooks(&hooks);
        return kestro_app_start(1, argv);
    }();
    return started == 1;
}
