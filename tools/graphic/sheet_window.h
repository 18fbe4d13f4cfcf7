// The spreadsheet window (class Kestro_sheet): rows of cells under a
// frozen header row, right of a frozen label column, rows in run colours;
// transposed, each row shows as a column. It takes text lines split at
// tabs and rows of numbers, and gives its content as tab text to files and
// the clipboard.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/graphic/tool_instance.h"
#include "tools/text/text_sheet.h"
#include "tools/text/text_tools.h"
#include "tools/text/tool_options.h"

// Opens a spreadsheet window with the label column label_width pixels and
// the value columns value_width pixels wide, its cells in font (null or a
// size of 0: the window's own font); the instance, or null.
Tool_instance *_spreadsheet_window(const char *title, int x, int y, int width, int height, int label_width,
                                   int value_width, bool transposed, const Tool_font *font = nullptr);
// The width in pixels of the digit "0" in font (null: the window's own).
int sheet_digit_width(const Tool_font *font);
// The time columns a table window keeps for the tables added to it (empty
// until the first table); null for other windows.
Time_vector *sheet_kept_times(HWND window);
// Adds the rows of sheet; from any thread.
void add_sheet_rows(Tool_instance *instance, const Sheet &sheet);
// A text line (split at tabs into the label's fields).
void sheet_text_line(Tool_instance *instance, const std::string &line);
// The window's rows (a copy) and layout; false for other windows.
bool sheet_window_content(HWND window, Sheet *sheet, bool *transposed);
// Prints the grid on pages (the options asked for when they ask to be, the
// PDF named by the user unless pdf_path is given): the title centred
// between two empty lines, then the grid in strips down the pages, each
// strip the label column and the value columns that fit beside it. False
// when cancelled or not printed. target: the window printed.
bool print_sheet(const std::string &title, const Sheet &sheet, bool transposed, void *target,
                 const char *pdf_path = nullptr);
// The first row and the first value column shown below and right of the
// frozen ones (false for a window that is no spreadsheet).
bool sheet_window_view(HWND window, int *first_row, int *first_column);

// Column widths that show a grid's texts whole (3 pixels of margin each
// side): the label column as wide as its widest text, within label_min
// and label_max, the value columns as wide as the widest of theirs, at
// least value_min. width_of measures a text in pixels.
struct Sheet_widths {
    int label, value;
};
Sheet_widths sheet_fitted_widths(const std::vector<std::vector<std::string>> &grid,
                                 const std::function<int(const std::string &)> &width_of, int label_min,
                                 int label_max, int value_min);

// The grid's layout: the cell (row, column) of the content under a point,
// with the frozen header row and label column and the scroll offsets
// (first row and column shown after the frozen ones). -1 for the frozen
// parts; false outside the cells.
struct Sheet_layout {
    int row_height = 18, label_width = 200, value_width = 90;
    int first_row = 0, first_column = 0;
};
bool sheet_hit(const Sheet_layout &layout, int x, int y, int *row, int *column);
// The window's column widths, row height and scroll offsets (false for a
// window that is no spreadsheet).
bool sheet_window_layout(HWND window, Sheet_layout *layout);

LRESULT sheet_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
