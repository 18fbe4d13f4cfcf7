// Rows of cells as the spreadsheet window shows them and as its tab text
// gives them to files and the clipboard: a row is a label (which may hold
// further fields after tabs, a colour mark \c\ at a field's start) and a
// run of value cells of one kind.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

enum : uint8_t {
    CELL_G = 0,       // "%g"
    CELL_PRETTY = 1,  // the short number form
    CELL_TEXT = 2,    // texts (date labels)
    CELL_INT = 3,     // "%d"
    CELL_FORMAT = 5,  // the row's number format
};

struct Sheet_row {
    std::string label;
    std::vector<double> values;       // NA shows as "--"
    std::vector<std::string> texts;   // cells of a CELL_TEXT row
    uint8_t kind = CELL_G;
    std::string format;
    int colour = 0;                   // run colour (0 none)
    int cell_count() const { return (int)(kind == CELL_TEXT ? texts.size() : values.size()); }
};

struct Sheet {
    std::vector<Sheet_row> rows;
    // A text line: the label with its tab-separated fields.
    void line(const std::string &text, int colour = 0);
    // A row of numbers: pretty or by format when given, else "%g".
    void numbers(const std::string &label, std::vector<double> values, bool pretty, const std::string &format,
                 int colour);
};

// The text of cell i of a row.
std::string sheet_cell_text(const Sheet_row &row, int i);
// The fields of a label: split at tabs, a colour mark at a field's start
// dropped.
std::vector<std::string> label_fields(const std::string &label);
// The tab text: each field followed by a tab, each line by a newline;
// transposed writes rows as columns.
std::string sheet_tab_text(const Sheet &sheet, bool transposed);
// The grid a sheet shows: a row of texts for each row, the label's fields
// first, then the cells; transposed, the rows become columns. colours gets
// each grid row's run colour (0 in the transposed grid).
std::vector<std::vector<std::string>> sheet_grid(const Sheet &sheet, bool transposed, std::vector<int> *colours);
// Whether a grid text stands at its cell's right (numbers and marks) rather
// than at its left (words, which begin with a letter).
bool sheet_text_right_aligned(const std::string &text);

// A printed table goes down the page in strips: each strip the label column
// and the next value columns that fit beside it on the printable width
// (at least one), the first from column 0. Widths in one unit.
struct Sheet_strip {
    int first, count;
    bool operator==(const Sheet_strip &o) const { return first == o.first && count == o.count; }
};
std::vector<Sheet_strip> sheet_print_strips(int columns, int printable, int label_width, int value_width);
// The printed lines of a grid in those strips: each row its label, a tab
// and the strip's values joined by tabs. Between strips an empty line, or,
// when fewer than the grid's rows + 2 lines remain on the page, the next
// strip's first line begins with a form feed (a new page). per_page lines
// fill a page; used of the first page are taken already.
std::vector<std::string> sheet_strip_lines(const std::vector<std::vector<std::string>> &grid,
                                           const std::vector<Sheet_strip> &strips, int per_page, int used);

// The text as a cell room pixels wide shows it, widths measured by
// width_of: whole when it fits, else cut with an ellipsis at its end so
// that the cut shows; empty when not even the ellipsis fits.
std::wstring fit_cell_text(const std::wstring &text, int room, const std::function<int(const std::wstring &)> &width_of);
