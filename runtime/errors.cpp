// v_error and its helpers: counting by level, quiet modes and caps, the log
// and error file, the display, and the way out through a recovery point.
#include "runtime/errors.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "runtime/globals.h"
#include "runtime/recovery.h"

thread_local Recovery_record ERRV;

namespace {

std::string vformat(const char *format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, format ? format : "", copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (n < (int)sizeof small) return std::string(small, n);
    std::string out((size_t)n + 1, '\0');
    vsnprintf(&out[0], out.size(), format, args);
    out.resize(n);
    return out;
}

void default_sink(int level, const char *prefix, const char *text) {
    fprintf(stderr, "%s%s\n", prefix, text);
    (void)level;
}

std::atomic<Message_sink> message_sink{default_sink};
std::atomic<Message_claim> message_claim{nullptr};

// Messages shown under the caps: levels 0-3, and levels 4 and 5.
std::atomic<int> shown_low{0}, shown_high{0};

// The program's failures: messages of a failing level and failures noted.
std::atomic<unsigned> failures{0};
std::atomic<bool> user_errors_fail{false};

std::recursive_mutex errfile_lock;  // a message's lines stay together in the error file

// The message as it is logged and shown, or false when it is dropped. At a
// cap, *notice becomes the number of the text shown in its place. The caps
// count the messages shown, not those dropped on the way here, so the
// notice never stands alone.
bool apply_quiet_and_caps(int level, int *notice) {
    if (level < 6 && (EV.quiet_level > 10 || GV.running >= 2)) return false;
    if (level == 3 && EV.quiet_level != 0) return false;
    if (level < 5 && GV.running != 0) return false;
    if (EV.msg_cap_high == 0 || level >= 6) return true;
    if (shown_high >= EV.msg_cap_high) return false;
    if (level >= 4) {
        if (++shown_high == EV.msg_cap_high) *notice = 2635;
        return true;
    }
    if (EV.msg_cap_low == 0) return true;
    if (shown_low >= EV.msg_cap_low) return false;
    if (++shown_low == EV.msg_cap_low) *notice = 2634;
    return true;
}

void write_log_line(FILE *f, int level, const std::string &text) {
    fprintf(f, "%s%s.\n", err_str(level), text.c_str());
    fflush(f);
}

// A message is counted, then dropped (false) when quiet or over its cap; at
// a cap, *notice becomes the number of the text shown in its place.
bool report_start(int level, int *notice) {
    GV.msg_count[level]++;
    if (level >= 8 || (level == 5 && user_errors_fail)) failures++;
    *notice = 0;
    return apply_quiet_and_caps(level, notice);
}

// A message only the sink would see may be kept back unworded; args null
// for a message whose arguments are not made yet.
bool claimed(int level, int notice, const char *format, va_list *args) {
    const Message_claim claim = message_claim.load();
    if (!claim || notice || GV.opt_log_file || (GV.log_only == -1 && level < 6) ||
        (GV.no_err_file == 0 && errfile_in_use()))
        return false;
    const bool kept = claim(level, format, args);
    if (kept) message_not_shown(level);
    return kept;
}

// A counted message from its claim on: worded, logged and shown.
void report_counted(int level, int notice, const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const bool kept = claimed(level, notice, format, &copy);
    va_end(copy);
    if (kept) return;

    std::string text = notice ? std::string(fsid2str(notice)) : vformat(format, args);
    while (!text.empty() && text.back() == '\n') text.pop_back();

    if (GV.opt_log_file) write_log_line(GV.opt_log_file, level, text);
    if (GV.log_only == -1 && level < 6) return;
    if (GV.no_err_file == 0) {
        std::lock_guard<std::recursive_mutex> hold(errfile_lock);
        _open_errfile(1);
        if (GV.err_file) write_log_line(GV.err_file, level, text);
        _open_errfile(0);
    }
    if (level != 0) text += ".    ";
    _display_error(level, err_str(level), text.c_str());
}

void report_counted_with(int level, int notice, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report_counted(level, notice, format, args);
    va_end(args);
}

int clamp_level(int level) { return level < 0 || level > 10 ? 10 : level; }

// After the report: an error leaves through its recovery point.
void leave_after(int level) {
    if (level == 8 && ERRV.recover_armed == 1) {
        ERRV.recover_armed = 0;
        throw Recovery_jump{8};
    }
    if (level == 9) {
        if (ERRV.top_armed > 0) throw Recovery_jump{9};
        // No recovery point on this thread: the program cannot go on.
        fprintf(stderr, "fatal error with no recovery point; stopping\n");
        fflush(nullptr);
        _exit(EXIT_FAILED);  // a failure, with the status every program's usage gives it
    }
}

}  // namespace

void vv_error(int level, const char *format, va_list args) {
    level = clamp_level(level);
    int notice;
    if (report_start(level, &notice)) report_counted(level, notice, format, args);
    leave_after(level);
}

void v_error_late(int level, const char *format, Message_word word, const void *subject) {
    level = clamp_level(level);
    int notice;
    if (report_start(level, &notice) && !claimed(level, notice, format, nullptr))
        report_counted_with(level, notice, format, word(subject));
    leave_after(level);
}

void v_error(int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    try {
        vv_error(level, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void count_user_errors(bool count) { user_errors_fail = count; }

void note_failure() { failures++; }

bool work_failed() { return failures != 0; }

unsigned failures_counted() { return failures; }

int program_exit_status() { return work_failed() ? EXIT_FAILED : EXIT_DONE; }

const char *err_str(int level) {
    if (level < 0) level = 10;
    if (level == 0 || level > 10) return "";
    if (level == 1) return "             ";
    return fsid2str(550 + level);
}

void set_message_caps(int low, int high) {
    EV.msg_cap_low = low;
    EV.msg_cap_high = high;
    shown_low = 0;
    shown_high = 0;
}

bool message_high_cap_reached() { return EV.msg_cap_high != 0 && shown_high >= EV.msg_cap_high; }

void message_not_shown(int level) {
    if (EV.msg_cap_high == 0 || level >= 6) return;
    std::atomic<int> &shown = level >= 4 ? shown_high : shown_low;
    if (shown > 0) shown--;
}

Message_sink set_message_sink(Message_sink sink) {
    return message_sink.exchange(sink ? sink : default_sink);
}

Message_claim set_message_claim(Message_claim claim) { return message_claim.exchange(claim); }

void _display_error(int level, const char *prefix, const char *text) {
    message_sink.load()(level, prefix, text);
}

namespace {
struct Error_source_mark {
    void *source;
    int line;
} last_source;
}  // namespace

void _set_error_source(void *source, int, int line) {
    last_source.source = source;
    last_source.line = line;
}

namespace {

void source_report(int level, int column, const char *format, va_list args, bool from_parser) {
    if (level <= 3 && EV.quiet_level != 0) return;
    std::string text = vformat(format, args);
    if (text.size() > 199) text.resize(199);
    v_error(level, "%s", text.c_str());

    if (from_parser) {
        const char *line = GV.line_start ? GV.line_start : "";
        size_t n = strnlen(line, 198);
        memcpy(GV.line_buf, line, n);
        GV.line_buf[n] = 0;
    }
    if (GV.input_kind <= 0 && GV.src_line_valid == 0) {
        if (GV.input_kind == 0)
            _set_error_source(from_parser ? GV.model : GV.error_source, 0, GV.input_line);
        return;
    }
    if (column != -1) {
        v_error(1, "%s", GV.line_buf);
        int dashes = column < 0 ? 0 : (column > 198 ? 198 : column);
        std::string caret((size_t)dashes, '-');
        caret += '^';
        v_error(1, "%s", caret.c_str());
    }
    if (GV.input_name[0])
        v_error(1, fsid2str(561), GV.input_line, GV.input_name);
    else
        v_error(1, fsid2str(562), GV.input_line + 1);
}

}  // namespace

void source_error(int level, int column, const char *format, ...) {
    va_list args;
    va_start(args, format);
    try {
        source_report(level, column, format, args, false);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void wsource_error(int level, int column, const char *format, ...) {
    va_list args;
    va_start(args, format);
    try {
        source_report(level, column, format, args, true);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

namespace {

void write_indent(FILE *f) {
    int n = GV.wrap_indent < 0 ? 0 : (GV.wrap_indent > 59 ? 59 : GV.wrap_indent);
    for (int i = 0; i < n; i++) fputc(' ', f);
    SS.wrap_column = n;
}

void wrap_text(const std::string &text, bool ends_line) {
    FILE *f = GV.err_file;
    if (!f) return;
    if (SS.wrap_column > 65) {
        fputc('\n', f);
        write_indent(f);
    }
    fputs(text.c_str(), f);
    if (ends_line)
        write_indent(f);
    else
        SS.wrap_column += (int)text.size();
}

}  // namespace

void wrapprintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    size_t n = format ? strlen(format) : 0;
    wrap_text(text, n > 0 && format[n - 1] == '\n');
}

void fwrapprintf(FILE *file, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    FILE *saved = GV.err_file;
    GV.err_file = file;
    wrap_text(text, !text.empty() && text.back() == '\n');
    GV.err_file = saved;
}
