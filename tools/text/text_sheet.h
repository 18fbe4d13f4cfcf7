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
// The text as a cell room pixels wide shows it, widths measured by
// width_of: whole when it fits, else cut with an ellipsis at its end so
// that the cut shows; empty when not even the ellipsis fits.
std::wstring fit_cell_text(const std::wstring &text, int room, const std::function<int(const std::wstring &)> &width_of);
