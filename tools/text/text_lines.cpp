// Lines of a text window and the name under a click.
#include "tools/text/text_lines.h"

#include <ctype.h>

#include <algorithm>

// Keeps lines of text in a shared list and finds the name around a position in one line. Methods
// that touch the list lock the mutex and return copies or counts, so callers hold no reference
// into it. An append without a final newline still ends its line, so the next append starts a new
// one, and an empty text adds one empty line. Name finding and the scroll helper work on their
// arguments alone.
size_t Shown_lines::append(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines_.push_back(text.substr(start));
            break;
        }
        lines_.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    if (text.empty()) lines_.emplace_back();
    return lines_.size();
}

size_t Shown_lines::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

std::vector<std::string> Shown_lines::lines(size_t first, size_t n) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (size_t i = first; i < lines_.size() && i < first + n; i++) out.push_back(lines_[i]);
    return out;
}

std::string Shown_lines::text(size_t first_line, size_t first_col, size_t last_line, size_t last_col) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    // A start past the end is the request for everything; here the last line gets a newline too,
    // unlike in a range.
    if (first_line >= lines_.size()) {
        for (const std::string &l : lines_) out += l + "\n";
        return out;
    }
    for (size_t i = first_line; i <= last_line && i < lines_.size(); i++) {
        const std::string &l = lines_[i];
        // Columns are clamped to the line, and last_col is exclusive: for lines "abc" and "de",
        // text(0, 1, 1, 1) gives "bc\nd".
        size_t from = i == first_line ? std::min(first_col, l.size()) : 0;
        size_t to = i == last_line ? std::min(last_col, l.size()) : l.size();
        if (to > from) out += l.substr(from, to - from);
        if (i != last_line) out += "\n";
    }
    return out;
}

// Takes no lock itself, because text() locks the mutex and a std::mutex can't be locked twice by
// one thread.
std::string Shown_lines::all() const { return text((size_t)-1, 0, 0, 0); }

void Shown_lines::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

namespace {

// Blanks count as name characters, and bytes from 0x80 up keep multi-byte letters whole.
bool name_char(unsigned char c) { return isalnum(c) || c == '_' || c == ' ' || c == '$' || c == '\'' || c >= 0x80; }

}  // namespace

void varbounds(const std::string &line, size_t pos, size_t *start, size_t *end) {
    *start = *end = 0;
    if (line.empty()) return;
    // A position right of the text counts as its last character.
    if (pos >= line.size()) pos = line.size() - 1;
    size_t s = line.rfind('\t', pos == 0 ? 0 : pos);
    s = (s == std::string::npos || (s == pos && line[pos] == '\t' && pos == 0)) ? 0 : s + 1;
    if (line[pos] == '\t') return;
    size_t e = line.find('\t', pos);
    if (e == std::string::npos) e = line.size();
    // The name runs from the last separator before pos (outside quotes and
    // subscripts) to the first one after it.
    size_t name_start = s;
    // The state reached at pos carries into the forward scan, so a click inside quotes or a
    // subscript is read as such.
    bool quote = false, sub = false;
    for (size_t i = s; i < pos; i++) {
        char c = line[i];
        if (quote) {
            if (c == '"') quote = false;
        } else if (c == '"') {
            quote = true;
        } else if (c == '[') {
            sub = true;
        } else if (c == ']') {
            sub = false;
        } else if (!name_char((unsigned char)c) && !(sub && c == ',')) {
            name_start = i + 1;
        }
    }
    size_t name_end = e;
    for (size_t i = pos; i < e; i++) {
        char c = line[i];
        if (quote) {
            if (c == '"') {
                quote = false;
                // A closing quote ends the name unless it lies in a subscript or a subscript
                // follows.
                if (!sub && (i + 1 >= e || line[i + 1] != '[')) {
                    name_end = i + 1;
                    break;
                }
            }
        } else if (c == '"') {
            quote = true;
        } else if (c == '[') {
            sub = true;
        } else if (c == ']' && sub) {
            // In "a+b[1,2]" with pos 6, the start is 2 and the end 8, giving "b[1,2]".
            name_end = i + 1;
            break;
        } else if (!sub && !name_char((unsigned char)c)) {
            name_end = i;
            break;
        }
    }
    while (name_start < name_end && line[name_start] == ' ') name_start++;
    while (name_end > name_start && line[name_end - 1] == ' ') name_end--;
    *start = name_start;
    *end = name_end;
}

// The comparison keeps the unsigned subtraction from wrapping; 100 lines in a view of 30 give 70.
size_t follow_top(size_t count, size_t visible) { return count > visible ? count - visible : 0; }
