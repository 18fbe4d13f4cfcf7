// Numbered texts used as printf formats. A text comes from the language
// resource file, which may be a user's translation: it is used only when
// its conversions are exactly the ones the program passes arguments for,
// else the program's own text stands in.
#pragma once

#include <string>

// The conversions of a format in order, each as its conversion letter
// with its length modifier ("d", "ld", "s", "g"); "%%" is none. False when
// the format has a conversion that cannot be read ('*' widths, '%n',
// positional arguments, a lone '%' at the end).
bool format_conversions(const char *format, std::string *letters);
// The numbered text when its conversions match expected (written as a
// format, e.g. "%s %d"), else fallback.
std::string checked_text(int number, const char *expected, const char *fallback);
// v_error with the numbered text as its format when it passes the check
// against fallback, else with fallback.
void checked_message(int level, int number, const char *fallback, ...) __attribute__((format(printf, 3, 4)));
