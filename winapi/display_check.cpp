// Whether the windows have a display to go to, asked before the toolkit
// starts: the toolkit, finding none, prints a line of its own and the
// program would end with a status nobody documents.
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

#include "winapi/winapi.h"

bool kestro_display_ready(const char *program) {
    const char *wayland = getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return true;
    const char *name = getenv("DISPLAY");
    if (name && *name) {
        if (Display *display = XOpenDisplay(name)) {
            XCloseDisplay(display);
            return true;
        }
        fprintf(stderr, "%s: no display to open windows on: DISPLAY is \"%s\", which cannot be opened\n", program,
                name);
    } else {
        fprintf(stderr, "%s: no display to open windows on: DISPLAY is not set\n", program);
    }
    return false;
}
