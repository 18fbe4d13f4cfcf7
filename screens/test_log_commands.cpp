// TEST commands (a model value or today's date compared with a value: the
// condition of IFTHENELSE) and LOG commands (an application's text log).
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "dialogs/interactive_changes.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"
#include "runtime/vfile.h"
#include "runtime/errors.h"
#include "runtime/trust.h"
#include "screens/dispatcher.h"
#include "screens/one_variable.h"
#include "screens/option_values.h"
#include "screens/test_condition.h"
#include "shell/model_activation.h"

namespace {


// A side's value: a variable of the model (recomputed from the working
// values unless it is a constant, or a game variable during a game), or a
// number. NA when neither; *unknown_name when it began like a name that
// the model lacks.
float side_value(const char *text, bool *unknown_name) {
    *unknown_name = false;
    // Text that starts like a name is not tried as a number afterwards, so a misspelt variable
    // gives NA with *unknown_name set.
    if (name_start_len(text) > 0) {
        Block_slot st = (Block_slot)GV.model;
        uint32_t offset = 0;
        const int type = st && *st ? var_type_off(st, text, nullptr, &offset, 0, 0) : 0;
        if (!type) {
            *unknown_name = true;
            return NA;
        }
        // The offset is checked against the slot count before it indexes GV.mod_values. A known
        // name that fails here gives NA but leaves *unknown_name false.
        if (type > 24 || offset >= model_value_slots() || !GV.mod_values) return NA;
        // Computed values are recomputed from the working values first.
        const bool kept = type == SYM_CONSTANT || type == SYM_CONSTANT_EQ ||
                          (GV.game_state && (type == SYM_TIME_BASE || type == SYM_LEVEL || type == SYM_GAME));
        // Constants, and during a game also time bases, levels and game variables, are read as
        // they stand. Recomputing would put a formula result in place of the value being tested.
        if (!kept) {
            Level_in_use level;
            comp_onevar(text);
        }
        return GV.mod_values[offset];
    }
    float v = NA;
    // Only the start of the text has to be a number: "12 units" gives 12.
    if (sscanf(text, "%g", &v) != 1) return NA;
    return v;
}

}  // namespace

// The text is cut in place, and left and right point into it, so the buffer must outlive the
// result. For "Price >= 10" the cut falls on ">", the "=" is skipped, and the sides become "Price"
// and "10". Without an operator the text stays untouched and both pointers stay null.
Test_condition parse_test_condition(char *condition) {
    Test_condition c;
    char *op = condition ? strpbrk(condition, "=<>") : nullptr;
    if (!op) return c;
    char *right = op + 1;
    if (*op == '=') c.op = TEST_EQ;
    else if (*op == '<') {
        c.op = *right == '=' ? TEST_LE : *right == '>' ? TEST_NE : TEST_LT;
        // The second character of <= or <> belongs to the operator and must not become the start
        // of the right side.
        if (c.op != TEST_LT) right++;
    } else {
        c.op = *right == '=' ? TEST_GE : TEST_GT;
        if (c.op == TEST_GE) right++;
    }
    *op = 0;
    // Trimming stops at the start of the buffer, so a condition that begins with its operator
    // gives an empty left side, not a null one.
    char *end = op;
    while (end > condition && command_blank(end - 1)) *--end = 0;
    while (*right && command_blank(right)) right++;
    c.left = condition;
    c.right = right;
    return c;
}

// An op outside the six comparisons gives -1, the same answer do_test_command gives for a test it
// cannot decide.
int compare_test_values(int op, float left, float right) {
    const bool nan = left != left || right != right;
    switch (op) {
    case TEST_EQ: return !nan && left == right;
    case TEST_LT: return !nan && left < right;
    case TEST_LE: return !nan && left <= right;
    case TEST_GT: return !nan && left > right;
    case TEST_GE: return !nan && left >= right;
    case TEST_NE: return nan || left != right;
    default: return -1;
    }
}

// The current time is the left side, so "less than" holds when the given day lies more than half a
// day ahead of now. With now at 15:00 on the given day, noon is 3 hours back and TEST_EQ holds; at
// 01:00 the next day it is 13 hours back and TEST_GT holds.
int compare_test_date(int op, int year, int month, int day, time_t now) {
    struct tm when = {};
    // struct tm counts years from 1900 and months from 0: year 2000 is stored as 100, month 3 as
    // 2.
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = 12;
    // A negative tm_isdst lets mktime work out whether summer time applies on that day.
    when.tm_isdst = -1;
    const double t = (double)mktime(&when), n = (double)now;
    const double half = 43200;
    switch (op) {
    case TEST_LT: return t > n + half;
    case TEST_LE: return t > n - half;
    case TEST_GT: return t < n - half;
    case TEST_GE: return t < n + half;
    case TEST_NE: return t < n - half || t > n + half;
    case TEST_EQ: return n - half <= t && t <= n + half;
    default: return -1;
    }
}

// Returns 1 or 0 for the outcome and -1 when the test cannot be decided. With check set it answers
// 1 without parsing, so the condition text is not cut.
int do_test_command(char *condition, int check) {
    if (check) return 1;
    Test_condition c = parse_test_condition(condition);
    // The op is tested first because c.right is null when no operator was found.
    if (c.op == TEST_NONE || !*c.right) return -1;
    if (is_command_word(c.left, "*DATE*")) {
        int y = 0, m = 0, d = 0;
        if (sscanf(c.right, "%d.%d.%d", &y, &m, &d) != 3) return -1;
        return compare_test_date(c.op, y, m, d, time(nullptr));
    }
    // Date tests have returned by now, so only a test on model values needs the working values to
    // be made ready.
    if (!GV.mod_values && !ready_interactive_changes(0, 1)) return -1;
    bool unknown = false;
    const float right = side_value(c.right, &unknown);
    if (right == NA) return -1;
    // This call resets unknown, which loses nothing: an unknown name on the right gave NA and has
    // already returned.
    const float left = side_value(c.left, &unknown);
    if (unknown || left == NA) return -1;
    return compare_test_values(c.op, left, right);
}

// Returns 1 to carry on and 0 after a failure that stops the commands. With check set an unknown
// command is only reported; no file is touched.
int _do_log_command(char *command, CommandOption *options, int check) {
    const bool known = is_command_word(command, "CREATE") || is_command_word(command, "TIMESTAMP") || is_command_word(command, "MESSAGE");
    if (check) {
        if (!known) source_error(5, 0, "Unknown LOG>%s", command);
        return 1;
    }
    if (!known) return 1;
    const char *name = option_text(options, 1), *text = option_text(options, 2);
    if (!name && is_command_word(command, "TIMESTAMP")) {
        note_command_stop("no log file is named");
        return 0;
    }
    if (!name) return 1;
    // This comes before the open, because opening for append would create an empty log even with
    // nothing to write.
    if (is_command_word(command, "MESSAGE") && !text) return 1;
    const Checked_place path = confined_path(name);
    if (path.empty()) return refuse_outside(name);
    // A log is never written into a file the work reads, not even added to.
    if (refuse_output_over_input(path.name(), current_work_files())) return 0;
    // Cleared so that a failed open does not report a stale error; if errno is still 0 afterwards,
    // the general wording is used.
    errno = 0;
    FILE *f = _v_fopen(path.c_str(), is_command_word(command, "CREATE") ? "w" : "a");
    if (!f) {
        const int error = errno;
        note_command_stop("the log file %s cannot be opened: %s", name,
                          error ? strerror(error) : "it may not be written there");
        return 0;
    }
    const time_t now = time(nullptr);
    // ctime_r needs at least 26 bytes and ends its text with a newline, so the stamp is written
    // without adding one, while a MESSAGE gets its own.
    char stamp[64];
    const char *when = ctime_r(&now, stamp) ? stamp : "?\n";
    if (is_command_word(command, "CREATE")) fprintf(f, "Log file started %s", when);
    else if (is_command_word(command, "TIMESTAMP")) fputs(when, f);
    else fprintf(f, "%s\n", text);
    // A new log takes the place of the old one as it is closed.
    const bool written = !ferror(f);
    // The close is the first operand, so the file is closed even after a failed write, and an
    // error that shows up only on closing counts too.
    if (_v_fclose(f) == 0 && written) return 1;
    note_command_stop("the log file %s cannot be written", name);
    return 0;
}
