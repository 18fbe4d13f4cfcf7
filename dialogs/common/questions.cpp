// Error display and the yes-or-no questions.
#include "dialogs/common/questions.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "dialogs/common/dialog_hooks.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "winapi/winapi.h"

namespace {

constexpr int MSG_REPLACE_FILE = 1315;  // name
constexpr int MSG_AUTO_ANSWERED = 1923;  // the question
constexpr int MSG_QUESTION_CAPTION = 1924;
constexpr int MSG_FIRST_LEVEL_CAPTION = 1925;  // levels 6 .. 10: 1925 .. 1929

// The first pass only measures and the second writes. An argument list can be walked just once, so
// the measuring works on a copy. An empty result or a formatting error gives an empty string.
std::string vformat(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format ? format : "", copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string out((size_t)n + 1, '\0');
    vsnprintf(&out[0], out.size(), format, args);
    out.resize((size_t)n);
    return out;
}

// Runs a modal box with the program counted as busy meanwhile.
int busy_box(const char *text, int caption, unsigned style) {
    work_count_add(1);
    int answer = message_box(text, fsid2str(caption), style);
    work_count_add(-1);
    return answer;
}

// Both kinds of question end here, so in auto-answer mode the callers get 1 and never a No or a
// Cancel.
int ask(const std::string &question, unsigned style) {
    if (GGV.auto_answer) {
        v_error(0, fsid2str(MSG_AUTO_ANSWERED), question.c_str());
        return ID_YES;
    }
    return busy_box(question.c_str(), MSG_QUESTION_CAPTION, style);
}

}  // namespace

Error_box error_box_for(int level, bool auto_answer, bool building_output) {
    static const unsigned styles[] = {MB_ICON_INFORMATION, MB_ICON_WARNING, MB_ICON_STOP, MB_ICON_STOP, MB_ICON_STOP};
    if (level < 6) return Error_box{false, 0, 0};
    // The step picks caption and icon together: level 7 is step 1, caption 1926 with the warning
    // icon. Levels above 10 share step 4 with level 10 and are likewise shown in auto-answer mode.
    int step = level > 10 ? 4 : level - 6;
    Error_box box{true, MSG_FIRST_LEVEL_CAPTION + step, styles[step] | MB_OK_STYLE};
    // Internal errors (level 10) are always shown.
    if (level < 10 && (auto_answer || building_output)) box.shown = false;
    return box;
}

// Splits at each newline. With the prefix "E: ", the rows "a" and "b" become "E: a" and "b"; an
// empty text still gives one line, the prefix alone, and a newline at the very end adds an empty
// line. Neither pointer may be null.
std::vector<std::string> console_lines(const char *prefix, const char *text) {
    std::vector<std::string> lines;
    const char *start = text;
    for (const char *p = text;; p++) {
        if (*p == '\n' || *p == 0) {
            std::string piece(start, (size_t)(p - start));
            lines.push_back(lines.empty() ? std::string(prefix) + piece : piece);
            if (*p == 0) break;
            start = p + 1;
        }
    }
    return lines;
}

void display_error(int level, const char *prefix, const char *text) {
    const Dialog_hooks &hooks = dialog_hooks();
    // A low level goes to one place only: the error list when a job has one, else the console, and
    // nowhere when the hook needed is not set.
    if (level <= 5) {
        // A job's messages go to its error list.
        if (GV.no_err_file != 0 && hooks.error_line) {
            hooks.error_line(level, prefix, text);
            return;
        }
        // Logged already; shown only in an open console.
        if (hooks.console_line)
            for (auto &line : console_lines(prefix ? prefix : "", text ? text : "")) hooks.console_line(line.c_str());
        return;
    }
    // A building_output hook that is not set counts as not building.
    Error_box box = error_box_for(level, GGV.auto_answer != 0, hooks.building_output && hooks.building_output());
    if (!box.shown) return;
    int expected = 0;
    // Test and claim are one atomic step, so of two threads reporting at once just one opens a
    // box; the other returns without waiting for it to close.
    if (!SS.error_box_open.compare_exchange_strong(expected, 1)) return;  // never a box on a box
    busy_box(text, box.caption, box.style);
    SS.error_box_open = 0;
}

int ask_yes_or_no(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string question = vformat(format, args);
    va_end(args);
    return ask(question, MB_ICON_QUESTION | MB_YESNO_STYLE) == ID_YES ? 1 : 0;
}

int ask_yes_or_no_cancel(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string question = vformat(format, args);
    va_end(args);
    int answer = ask(question, MB_ICON_QUESTION | MB_YESNOCANCEL_STYLE);
    // An answer other than Yes and Cancel counts as No.
    return answer == ID_YES ? 1 : answer == ID_CANCEL ? -1 : 0;
}

bool questions_reach_user() { return !GGV.auto_answer && dialog_hooks().message_box && kestro_app_running(); }

int _check_filename(const char *name) {
    struct stat st;
    // lstat looks at the name itself, so a symbolic link brings the question even when its target
    // is gone. A null name, or one that cannot be looked up, gives 1 without a question.
    if (!name || lstat(name, &st) != 0) return 1;
    return ask_yes_or_no(fsid2str(MSG_REPLACE_FILE), name);
}
