// Starts the display's window manager once before the window tests of a
// test run, so that they all run under the same one. With no display at all
// there is nothing to manage and it does nothing.
#include <stdio.h>
#include <stdlib.h>

#include "tests/support/window_manager.h"

int main() {
    const char *display = getenv("DISPLAY");
    if (!display || !*display) {
        printf("no display: no window manager started\n");
        return 0;
    }
    require_window_manager();
    printf("window manager running on %s\n", display);
    return 0;
}
