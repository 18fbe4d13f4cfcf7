// The modal user-interface entry points of the dialogs layer. The window
// layer installs the functions that show real windows; until it does (no
// display, batch use, tests) every entry point logs what it would have
// shown and returns its automatic answer.
#pragma once

#include <stdint.h>

struct Dialog_hooks {
    // The button id pressed (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No).
    int (*message_box)(const char *text, const char *caption, unsigned style);
    // The index chosen, or -1.
    int (*choose_from_list)(const char *prompt, const char *const *strings, int count, int initial);
    // Prints one line into the console window; null while it is not open.
    void (*console_line)(const char *line);
    // Non-zero while an output tool is being built inside a diagram window.
    int (*building_output)();
};

// Installs the hooks (null fields keep the answers without windows); gives the previous ones.
Dialog_hooks set_dialog_hooks(const Dialog_hooks &hooks);
const Dialog_hooks &dialog_hooks();

// The answer a message box gives when it cannot be shown: its first button
// (OK, Abort, Yes or Retry).
int automatic_answer(unsigned style);

// A message box of the given style; without windows the text goes to the
// log and standard error and the automatic answer comes back.
int message_box(const char *text, const char *caption, unsigned style);

// The list dialog: the index chosen, or -1 when cancelled. Without windows
// the prompt is logged and the initial index comes back.
int _get_one_from_list(const char *prompt, const char *const *strings, int count, int initial);
