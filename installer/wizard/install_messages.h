// The install wizard's messages: error boxes from printf-style formats, the
// numbered texts of its own string table, and the display name put in
// place of every "xxxx". Boxes go through one replaceable function, so the
// worker and the parser run with no display (tests collect the texts).
#pragma once

#include <stddef.h>

#include <string>

#include "installer/wizard/install_app.h"

enum { MB_OK_STYLE = 0, MB_YESNO_STYLE = 4, MB_ICONERROR_STYLE = 0x10 };
enum { MSG_CORRUPTED = 1, MSG_CONFIRM_CANCEL = 2, MSG_BAD_PATH = 6, MSG_NOT_CONFIGURED = 7 };

// Shows text under caption; returns the answer (1 OK, 6 Yes, 7 No).
typedef int (*Install_box_fn)(const char *text, const char *caption, unsigned style);
// Replaces the box function; returns the one it replaces. The default
// writes the text to standard error and answers OK or Yes.
Install_box_fn set_install_box(Install_box_fn box);

// The record whose display name and :STRING table the messages use.
void set_message_app(const CInstallApp *app);

// Copies text replacing each run of four 'x' by the display name; 0 (and
// buffer untouched beyond an empty string) when the result would not fit.
int SubstituteProductName(const char *text, char *buffer, size_t size, int caption);
std::string substitute_product_name(const std::string &text);
// The text of :STRING key, or fallback.
std::string LookupScriptString(const CInstallApp &app, const char *key, const char *fallback);
// An error box: the formatted text ended by a period and four blanks.
void ShowInstallError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The numbered text with the display name put in, in a box of that style.
int ResourceMessageBox(int id, unsigned style);
const char *install_string(int id);
