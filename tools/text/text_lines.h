// The text a text window shows: lines appended from any thread, read by
// the window's paint; and the variable name around a position of a line,
// which a click selects.
#pragma once

#include <mutex>
#include <string>
#include <vector>

struct Shown_lines {
    // Appends text: each newline ends a line, a newline at the very end
    // adds no empty line. The number of lines afterwards.
    size_t append(const std::string &text);
    size_t count() const;
    // Copies of lines [first, first + n).
    std::vector<std::string> lines(size_t first, size_t n) const;
    // The lines [first_line, last_line] joined with newlines, from column
    // first_col of the first to last_col of the last; the whole text when
    // first_line is past the end.
    std::string text(size_t first_line, size_t first_col, size_t last_line, size_t last_col) const;
    std::string all() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The variable name around position pos of a line: the field (between
// tabs) holding it, blanks trimmed; a quoted name with its subscripts, a
// name with its subscripts, or the run of name characters under pos.
// Start and end (exclusive) of the name; equal when there is none.
void varbounds(const std::string &line, size_t pos, size_t *start, size_t *end);

// The first line to show so that the last of count lines shows in a view
// of visible lines.
size_t follow_top(size_t count, size_t visible);
