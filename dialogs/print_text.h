// Printing text: text windows, spreadsheet windows and reports hand over
// line after line; the lines are broken into pages, each headed half an
// inch from the top with the title (or the print options' label), the
// time stamp when the options ask for it, and the page number at the right
// margin. The printout begins with the title centred between two empty
// lines. A line that begins with a form feed starts a new page.
#pragma once

#include <string>
#include <vector>

#include "dialogs/print_job.h"

// The pages of lines with lines_per_page lines a page: the index of the
// first line of each page. A form feed at the start of a line begins a
// page of its own (not when it is the first line).
std::vector<size_t> text_page_starts(const std::vector<std::string> &lines, int lines_per_page);

// The lines the centred title takes at the top of the first page.
constexpr int TITLE_LINES = 3;

// Columns of a printed table, in device units: a line's first field stands
// at the left margin, its further fields each in a column of width, the
// first of them first from the margin. Words stand at their column's
// left, numbers at its right; a text wider than its column is cut.
struct Print_columns {
    int first = 0, width = 0;
};

// A text printout on a started job, in a fixed-width font an inch in from
// each edge. The font is chosen and measured first, so that what is printed
// can be laid out for the page before it is printed.
class Text_pages {
public:
    explicit Text_pages(Print_job *job);
    ~Text_pages();
    Text_pages(const Text_pages &) = delete;
    Text_pages &operator=(const Text_pages &) = delete;
    // The lines a page holds below its header, the printable width and a
    // text's width (device units), and the font's average character width.
    int lines_per_page() const { return per_page_; }
    int width() const { return width_; }
    int text_width(const std::string &text) const;
    int char_width() const { return char_width_; }
    // Prints the title centred between two empty lines, then the lines:
    // their tabs taken to the next tab stop, or, with columns, each field
    // into its column.
    void print(const std::string &title, const std::vector<std::string> &lines,
               const Print_columns *columns = nullptr);

private:
    void start_page();
    void print_line(const std::string &line, bool centred, const Print_columns *columns);
    Print_job *job_;
    HFONT font_ = nullptr;
    int dpi_ = 72, width_ = 1, pitch_ = 1, per_page_ = 1, char_width_ = 1;
    int line_ = 0, pages_ = 0;
    std::string title_;
};

// A whole text printout through a print job (the options asked for when
// they ask to be, the PDF named by the user unless pdf_path is given; the
// page portrait unless the options turn it): false when cancelled or not
// printed. target: the window printed.
bool print_text(const std::string &title, const std::vector<std::string> &lines, void *target,
                const char *pdf_path = nullptr);
// The lines of a text (at its line ends).
std::vector<std::string> text_lines(const std::string &text);
