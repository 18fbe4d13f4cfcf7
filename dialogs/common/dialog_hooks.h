// The modal user-interface entry points of the dialogs layer. The window
// layer installs the functions that show real windows; until it does (no
// display, batch use, tests) every entry point logs what it would have
// shown and returns its automatic answer.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct File_dialog_request;
struct File_dialog_answer;

struct Dialog_hooks {
    // The button id pressed (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No).
    int (*message_box)(const char *text, const char *caption, unsigned style);
    // The index chosen, or -1.
    int (*choose_from_list)(const char *prompt, const char *const *strings, int count, int initial);
    // Prints one line into the console window; null while it is not open.
    void (*console_line)(const char *line);
    // Adds a message below level 6 to the job's error list (messages that
    // do not go to the error file); null: no list.
    void (*error_line)(int level, const char *prefix, const char *text);
    // Non-zero while an output tool is being built inside a diagram window.
    int (*building_output)();
    // The file-name dialog; false when cancelled.
    bool (*choose_file)(const File_dialog_request &request, File_dialog_answer *answer);
    // A text (or a password, hidden as it is typed) in a dialog titled
    // title (null: the dialog's own title); false when cancelled.
    bool (*enter_text)(const char *title, const char *prompt, bool password, std::string *text);
    // Shows or hides a window now (the Win32 ShowWindow result).
    int (*show)(void *window, int command);
    // After the held-back shows: tell the main window and bring it up.
    void (*shows_released)();
    // The list put in a new order by the user: *order gets, for each new
    // place, the item's former index; false when cancelled.
    bool (*reorder_list)(const char *title, const std::vector<std::string> &texts, std::vector<int> *order);
};

// Installs the hooks (null fields keep the answers without windows); gives the previous ones.
Dialog_hooks set_dialog_hooks(const Dialog_hooks &hooks);
const Dialog_hooks &dialog_hooks();

// Logs what a window would have shown: a line in the log file and on
// standard error.
void log_unshown(const char *caption, const char *text);

// The answer a message box gives when it cannot be shown: its first button
// (OK, Abort, Yes or Retry).
int automatic_answer(unsigned style);

// A message box of the given style; without windows the text goes to the
// log and standard error and the automatic answer comes back.
int message_box(const char *text, const char *caption, unsigned style);

// The list dialog: the index chosen, or -1 when cancelled. Without windows
// the prompt is logged and the initial index comes back.
int _get_one_from_list(const char *prompt, const char *const *strings, int count, int initial);

// The list dialog that puts texts in a new order: for each new place the
// former index of its item; empty when cancelled (and without windows, where
// the title is logged).
std::vector<int> _user_reorder_list(const char *title, const std::vector<std::string> &texts);

// A line of text: the text typed (scratch memory), or null when cancelled.
// With text2 the two texts are offered joined. Without windows the prompt
// is logged and the text offered comes back. A title names the dialog (a
// command's, see menu_item_name); without one it is the entry's own.
char *_get_user_text(void *owner, const char *prompt, const char *text, const char *text2,
                     const char *title = nullptr);
// A menu item's name, as messages and the dialogs it opens name it: its
// text without the "&" marks, the key after a tab and closing dots
// ("&Zoom to..." gives "Zoom to").
std::string menu_item_name(const char *item_text);
// A password, hidden as it is typed; null when cancelled (and without windows).
char *_get_user_password(const char *prompt, const char *text);
