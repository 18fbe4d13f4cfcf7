// The spreadsheet window (class Kestro_sheet): rows of cells under a
// frozen header row, right of a frozen label column, rows in run colours;
// transposed, each row shows as a column. It takes text lines split at
// tabs and rows of numbers, and gives its content as tab text to files and
// the clipboard.
#pragma once

#include "tools/graphic/tool_instance.h"
#include "tools/text/text_sheet.h"

// Opens a spreadsheet window with the label column label_width pixels and
// the value columns value_width pixels wide; the instance, or null.
Tool_instance *_spreadsheet_window(const char *title, int x, int y, int width, int height, int label_width,
                                   int value_width, bool transposed);
// Adds the rows of sheet; from any thread.
void add_sheet_rows(Tool_instance *instance, const Sheet &sheet);
// A text line (split at tabs into the label's fields).
void sheet_text_line(Tool_instance *instance, const std::string &line);
// The window's rows (a copy) and layout; false for other windows.
bool sheet_window_content(HWND window, Sheet *sheet, bool *transposed);

// The grid's layout: the cell (row, column) of the content under a point,
// with the frozen header row and label column and the scroll offsets
// (first row and column shown after the frozen ones). -1 for the frozen
// parts; false outside the cells.
struct Sheet_layout {
    int row_height = 18, label_width = 200, value_width = 90;
    int first_row = 0, first_column = 0;
};
bool sheet_hit(const Sheet_layout &layout, int x, int y, int *row, int *column);

LRESULT sheet_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
