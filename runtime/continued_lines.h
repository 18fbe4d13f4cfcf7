// The logical lines of a text held in memory: a line ending in a backslash
// goes on in the next one, a NUL ends the usable part of a line, and each
// logical line keeps the number of its first line.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

struct Text_line {
    std::string text;
    int number;  // 1-based number of its first line
};

// With trim_blanks, blanks at the end of each line go before the
// backslash is looked for; otherwise only a carriage return goes. Empty
// logical lines are kept (the caller passes them over when it wants).
std::vector<Text_line> continued_lines(const char *text, size_t size, bool trim_blanks);
