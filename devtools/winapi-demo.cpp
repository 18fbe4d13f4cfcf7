// winapi-demo: shows the window layer's windows, built through the Kestro
// calls only. Options: --dialog opens the settings dialog at start;
// --drawing opens the drawing page; --print FILE prints the drawing page
// to FILE (a PDF) and ends;
// --quit-after MS closes the program after MS milliseconds.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "devtools/winapi_demo/demo_windows.h"

namespace {
// Ends an open dialog first; the frame closes at the next tick, once the
// dialog's run is over.
void quit_timer(HWND, UINT, WPARAM, LPARAM) {
    if (demo.dialog)
        KestroEndDialog(demo.dialog, IDCANCEL);
    else if (!demo.closed)
        KestroSendMessage(demo.frame, WM_SYSCOMMAND, SC_CLOSE, 0);
}
int Quit_after_ms;
const char *Print_to;
int Printed;
// Printing ends the program at once: the start reports no window to run.
int start(intptr_t instance, int zero, const char *command_line) {
    if (Print_to) {
        Printed = demo_print_drawing(Print_to, 2);
        fprintf(stderr, Printed ? "printed to %s\n" : "could not print to %s\n", Print_to);
        return 0;
    }
    int ok = demo_win_main(instance, zero, command_line);
    if (ok && Quit_after_ms > 0) KestroSetTimer(nullptr, 0, Quit_after_ms, quit_timer);
    return ok;
}
}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--dialog") == 0) demo.open_dialog_at_start = 1;
        if (strcmp(argv[i], "--drawing") == 0) demo.open_drawing_at_start = 1;
        if (strcmp(argv[i], "--print") == 0 && i + 1 < argc) Print_to = argv[++i];
        if (strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) Quit_after_ms = atoi(argv[++i]);
    }
    demo_set_hooks();
    Kestro_app_hooks hooks{};
    hooks.win_main = start;
    kestro_set_app_hooks(&hooks);
    const int status = kestro_app_main(1, argv);
    if (Print_to) return Printed ? 0 : 1;
    return status;
}
