// Text files read whole and handed out line by line: line ends LF, CR,
// CR LF or LF CR; a NUL or Ctrl-Z ends the text; lines in another code page
// are converted to UTF-8.
#pragma once

#include <string>

class Text_lines {
public:
    // False when the file cannot be read.
    bool load(const char *name, int code_page);
    // The whole text given (already UTF-8).
    void set(std::string text);
    // The next line into *out; false at the end.
    bool next(std::string *out);
    // Back to the first line.
    void rewind() {
        pos_ = 0;
        line_ = 0;
    }
    // The number of the line last given (1 for the first).
    int line_number() const { return line_; }

private:
    std::string text_;
    size_t pos_ = 0;
    size_t end_ = 0;
    int code_page_ = 0;
    int line_ = 0;
};
