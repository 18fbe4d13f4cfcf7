// Printing text: text windows, spreadsheet windows and reports hand over
// line after line; the lines are broken into pages, each headed half an
// inch from the top with the title (or the print options' label), the
// time stamp when the options ask for it, and the page number at the right
// margin. A line that begins with a form feed starts a new page.
#pragma once

#include <string>
#include <vector>

#include "dialogs/print_job.h"

// The pages of lines with lines_per_page lines a page: the index of the
// first line of each page. A form feed at the start of a line begins a
// page of its own (not when it is the first line).
std::vector<size_t> text_page_starts(const std::vector<std::string> &lines, int lines_per_page);

// Prints the lines on the pages of a started job (an inch of margin all
// round, in a fixed-width font).
void print_text_pages(Print_job *job, const std::string &title, const std::vector<std::string> &lines);
// A whole text printout through a print job (the options asked for when
// they ask to be, the PDF named by the user unless pdf_path is given; the
// page portrait unless the options turn it): false when cancelled or not
// printed. target: the window printed.
bool print_text(const std::string &title, const std::vector<std::string> &lines, void *target,
                const char *pdf_path = nullptr);
// The lines of a text (at its line ends).
std::vector<std::string> text_lines(const std::string &text);
