// The modal entry points and their answers when no window can be shown.
#include "dialogs/common/dialog_hooks.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <utility>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

namespace {

// Questions to the user take one of two paths here: the installed hook, or a logged line and a
// fixed answer. The hook table starts zeroed, so the second path holds until set_dialog_hooks
// replaces the whole table. That call returns the earlier table, which a caller can pass back to
// restore it.
Dialog_hooks hooks;
std::mutex hooks_lock;

}  // namespace

void log_unshown(const char *caption, const char *text) {
    _open_errfile(1);
    if (GV.err_file) {
        fprintf(GV.err_file, "[%s] %s\n", caption, text);
        fflush(GV.err_file);
    }
    _open_errfile(0);
    fprintf(stderr, "[%s] %s\n", caption, text);
}

Dialog_hooks set_dialog_hooks(const Dialog_hooks &h) {
    std::lock_guard<std::mutex> hold(hooks_lock);
    Dialog_hooks old = hooks;
    hooks = h;
    return old;
}

const Dialog_hooks &dialog_hooks() { return hooks; }

int automatic_answer(unsigned style) {
    // The low four bits select the button set and the rest of the style is ignored: 0x24 gives 4,
    // a yes-no box, so the answer is 6.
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
    // An initial index outside the list gives -1, as does an empty list.
    return initial >= 0 && initial < count ? initial : -1;
}

std::vector<int> _user_reorder_list(const char *title, const std::vector<std::string> &texts) {
    std::vector<int> order;
    if (!hooks.reorder_list) {
        log_unshown("", title ? title : "");
        return order;
    }
    // An order of the wrong length counts as cancelled, so the caller gets either one index for
    // each text or an empty vector.
    if (!hooks.reorder_list(title ? title : "", texts, &order) || order.size() != texts.size()) order.clear();
    return order;
}

char *_get_user_text(void *, const char *prompt, const char *text, const char *text2, const char *title) {
    std::string value = std::string(text ? text : "") + (text2 ? text2 : "");
    if (hooks.enter_text) {
        if (!hooks.enter_text(title, prompt ? prompt : "", false, &value)) return nullptr;
    } else {
        log_unshown("", prompt ? prompt : "");
    }
    return _scr_alloc_strcpy(value.c_str());
}

std::string menu_item_name(const char *item_text) {
    std::string name;
    // A null text gives an empty name. Closing dots and blanks go in any mix: "Save . .." becomes
    // "Save".
    for (const char *p = item_text ? item_text : ""; *p && *p != '\t'; p++)
        if (*p != '&') name += *p;
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return name;
}

char *_get_user_password(const char *prompt, const char *text) {
    std::string value = text ? text : "";
    if (!hooks.enter_text) {
        log_unshown("", prompt ? prompt : "");
        return nullptr;  // a password is never made up
    }
    char *entered = hooks.enter_text(nullptr, prompt ? prompt : "", true, &value) ? _scr_alloc_strcpy(value.c_str()) : nullptr;
    // The wipe must follow the copy above, and it also runs after a cancel. A plain memset could
    // be optimised away, since value is not read again.
    explicit_bzero(&value[0], value.size());
    return entered;
}
