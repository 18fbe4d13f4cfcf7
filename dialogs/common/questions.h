// Error display and questions: where a reported message is shown, and the
// printf-style questions through which every part of the program asks the
// user to confirm. In auto-answer mode (GGV.auto_answer) nothing modal
// appears: questions are answered Yes and leave a level-0 record.
#pragma once

#include <string>
#include <vector>

// Message-box styles (Win32) and results.
enum : unsigned {
    MB_OK_STYLE = 0, MB_OKCANCEL_STYLE = 1, MB_ABORTRETRYIGNORE_STYLE = 2, MB_YESNOCANCEL_STYLE = 3,
    MB_YESNO_STYLE = 4, MB_RETRYCANCEL_STYLE = 5,
    MB_ICON_STOP = 0x10, MB_ICON_QUESTION = 0x20, MB_ICON_WARNING = 0x30, MB_ICON_INFORMATION = 0x40,
};
enum { ID_OK = 1, ID_CANCEL = 2, ID_ABORT = 3, ID_RETRY = 4, ID_IGNORE = 5, ID_YES = 6, ID_NO = 7 };

// The box a message of a level gets: whether it is shown at all, its
// caption's text number and its style.
struct Error_box {
    bool shown;
    int caption;
    unsigned style;
};
Error_box error_box_for(int level, bool auto_answer, bool building_output);

// The console lines of a low-level message: the prefix stands in front of
// the first line only.
std::vector<std::string> console_lines(const char *prefix, const char *text);

// Shows a reported message (the message sink of the application): levels 5
// and below go to the console, 6 and above to a message box.
void display_error(int level, const char *prefix, const char *text);

// 1 for Yes, else 0.
int ask_yes_or_no(const char *format, ...) __attribute__((format(printf, 1, 2)));
// 1 Yes, 0 No, -1 Cancel.
int ask_yes_or_no_cancel(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Whether a question now reaches a user: the windows are up and questions
// are not answered automatically.
bool questions_reach_user();

// Non-zero to go on: 1 when the file does not exist, else the answer to
// the question whether to replace it.
int _check_filename(const char *name);
