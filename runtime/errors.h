// Error and message reporting: v_error with its levels, caps and quiet
// modes, input-line reports, wrapped output, numbered texts.
#pragma once

#include <stdarg.h>
#include <stdio.h>

// Levels: 0 plain, 1 continuation, 2-4 error list, 5 user error, 6 info box,
// 7 warning, 8 error (to the recoverable point), 9 fatal (to the top-level
// point), 10 internal error. A negative level counts as 10.
void v_error(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void vv_error(int level, const char *format, va_list args);
const char *err_str(int level);

// A program's outcome, which every program's exit status comes from. Each
// error (levels 8 to 10, and user errors, level 5, in a program that asks
// for them with count_user_errors) counts as a failure wherever and on
// whichever thread it is reported; a program adds the failures it finds
// itself (a result asked for that did not come) with note_failure. Nothing
// resets the count, so no road can report a failure and still end in
// success.
enum Exit_status { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };
void count_user_errors(bool count);
void note_failure();
bool work_failed();
// The failures counted so far: a piece of work failed when it grew.
unsigned failures_counted();
// EXIT_FAILED when a failure was counted, else EXIT_DONE.
int program_exit_status();
void source_error(int level, int column, const char *format, ...) __attribute__((format(printf, 3, 4)));
void wsource_error(int level, int column, const char *format, ...) __attribute__((format(printf, 3, 4)));
void wrapprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void fwrapprintf(FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Numbered texts of the loaded language resource file ("" when none).
const char *fsid2str(int n);
const char *fsidch2str(int n);

// Loads a block laid out as the language resource file's text table: a
// 60-byte header whose word at byte 20 is the number of texts, then 32-bit
// offsets from the block's start (entry n at byte 60 + 4n). The block must
// stay alive while loaded; size is its length in bytes. Offsets that leave
// the block, or texts without their terminator, make the load fail (0).
int res_load_texts(const void *block, unsigned size);
void res_unload_texts();

// Where messages are shown. The default (no application) writes levels 6
// and above to standard error; below 6 to standard error unless quiet.
typedef void (*Message_sink)(int level, const char *prefix, const char *text);
Message_sink set_message_sink(Message_sink sink);
void _display_error(int level, const char *prefix, const char *text);

// Caps on the messages shown below the boxes (0: none): after `high` user
// errors and errors list items (levels 4 and 5), or `low` messages of levels
// 0 to 3, one notice says that more of that kind are not shown, and no more
// of it follow. Only messages that reach the sink count, so the notice comes
// after shown messages of its kind. Setting the caps starts the counts anew.
void set_message_caps(int low, int high);
// Whether the high cap has been reached: nothing below the boxes is shown.
bool message_high_cap_reached();
// A sink that keeps a message back instead of showing it (to gather it in a
// line of its own) calls this, so that the message does not count.
void message_not_shown(int level);
// A claim on messages before they are worded: asked about a message that
// would go to the sink and nowhere else (no log file, no error file), with
// its format and arguments; true when the claimant keeps it back in its own
// way, unworded (it then does not count, as with message_not_shown). A
// message whose argument is made late (v_error_late) is first offered with
// args null: the claimant takes it then only if it keeps it back without
// reading its arguments, and is asked again, with them, if it does not.
typedef bool (*Message_claim)(int level, const char *format, va_list *args);
Message_claim set_message_claim(Message_claim claim);
// A message whose one argument (its format's %s) is made only when some
// road needs it: word(subject) makes it. A message claimed without its
// arguments spares the making; otherwise it goes as v_error would send it.
typedef const char *(*Message_word)(const void *subject);
void v_error_late(int level, const char *format, Message_word word, const void *subject);

// The log and error file (kept by the application shell): mode 2 creates
// it afresh at start-up, 1 opens it for one more use (appending), 0 ends a
// use, -1 opens it for reading. While no path is set, opening does nothing.
void _open_errfile(int mode);
void set_errfile_path(const char *path);
// Whether messages are written to the error file (a path is set).
bool errfile_in_use();

// Mark of the source of the message just reported (the error list).
void _set_error_source(void *source, int zero, int line);
