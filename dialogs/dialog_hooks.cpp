// The modal entry points and their answers when no window can be shown.
#include "dialogs/dialog_hooks.h"

#include <stdio.h>

#include <mutex>

#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

Dialog_hooks hooks;
std::mutex hooks_lock;

// What a box would have shown: one line in the log file and on standard error.
void log_unshown(const char *caption, const char *text) {
    _open_errfile(1);
    if (GV.err_file) {
        fprintf(GV.err_file, "[%s] %s\n", caption, text);
        fflush(GV.err_file);
    }
    _open_errfile(0);
    fprintf(stderr, "[%s] %s\n", caption, text);
}

}  // namespace

Dialog_hooks set_dialog_hooks(const Dialog_hooks &h) {
    std::lock_guard<std::mutex> hold(hooks_lock);
    Dialog_hooks old = hooks;
    hooks = h;
    return old;
}

const Dialog_hooks &dialog_hooks() { return hooks; }

int automatic_answer(unsigned style) {
    switch (style & 0xF) {
    case 2: return 3;          // abort, retry, ignore
    case 3: case 4: return 6;  // yes-no-cancel, yes-no
    case 5: return 4;          // retry, cancel
    default: return 1;         // OK, OK-cancel
    }
}

int message_box(const char *text, const char *caption, unsigned style) {
    if (hooks.message_box) return hooks.message_box(text ? text : "", caption ? caption : "", style);
    log_unshown(caption ? caption : "", text ? text : "");
    return automatic_answer(style);
}

int _get_one_from_list(const char *prompt, const char *const *strings, int count, int initial) {
    if (hooks.choose_from_list) return hooks.choose_from_list(prompt, strings, count, initial);
    log_unshown("", prompt ? prompt : "");
    return initial >= 0 && initial < count ? initial : -1;
}
