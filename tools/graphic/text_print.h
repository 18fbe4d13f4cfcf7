// Printing text: text windows, spreadsheet windows and reports hand over
// line after line; the lines are broken into pages, each headed half an
// inch from the top with the title (or the print options' label), the
// time stamp when the options ask for it, and the page number at the right
// margin. A line that begins with a form feed starts a new page. Printing
// makes a PDF document.
#pragma once

#include <string>
#include <vector>

// 725 ("%d") the page number in a page's header
constexpr int MSG_PAGE_NUMBER = 725;

// The pages of lines with lines_per_page lines a page: the index of the
// first line of each page. A form feed at the start of a line begins a
// page of its own (not when it is the first line).
std::vector<size_t> text_page_starts(const std::vector<std::string> &lines, int lines_per_page);

// Prints the lines into the PDF document pdf_path (null: the print
// settings' file); false after message 727 or 732.
bool print_text_pages(const std::string &title, const std::vector<std::string> &lines, const char *pdf_path);
// Asks where the printout goes (as graphs do), prints the lines there and
// says where it went; false when cancelled or not printed.
bool print_text_asking(const std::string &title, const std::vector<std::string> &lines);
