/*
 * Splits a text held in memory into logical lines in one forward pass. The outer loop starts a
 * logical line; the inner one appends physical lines to it until one does not continue.
 */
#include "runtime/continued_lines.h"

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

std::vector<Text_line> continued_lines(const char *text, size_t size, bool trim_blanks) {
    std::vector<Text_line> lines;
    size_t i = 0;
    int number = 1;
    while (text && i < size) {
        Text_line line;
        line.number = number;
        for (;;) {
            size_t end = i;
            while (end < size && text[end] != '\n') end++;
            std::string piece(text + i, end - i);
            size_t nul = piece.find('\0');
            // Only this piece is cut: the scan still resumes after the newline.
            if (nul != std::string::npos) piece.resize(nul);
            if (trim_blanks) {
                while (!piece.empty() && is_blank(piece.back())) piece.pop_back();
            } else if (!piece.empty() && piece.back() == '\r') {
                piece.pop_back();
            }
            i = end < size ? end + 1 : end;
            // Counts physical lines, so "a\", "b", "c" give lines numbered 1 and 3.
            number++;
            // A backslash with no text after it stays in the line.
            const bool continued = !piece.empty() && piece.back() == '\\' && i < size;
            if (continued) piece.pop_back();
            line.text += piece;
            if (!continued) break;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}
