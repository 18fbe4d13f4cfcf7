// The grid of text cells a table conversion reads its source into, and the
// readers that fill it from a tab-separated text, a Lotus worksheet or one
// sheet of a spreadsheet workbook.
#pragma once

#include <string>
#include <vector>

struct Table_cell {
    std::string text;  // as read
    std::string name;  // the text, or its translation
};
typedef std::vector<Table_cell> Table_row;

struct Table_grid {
    std::vector<Table_row> rows;
    size_t n_cols = 0;
    // Cell (r, c), or null when the row has no such cell.
    const Table_cell *at(size_t r, size_t c) const {
        return r < rows.size() && c < rows[r].size() ? &rows[r][c] : nullptr;
    }
    // Sets a cell, growing its row; keep_first leaves a cell with a text.
    void put(size_t r, size_t c, const std::string &text, bool keep_first);
};

// Largest grid the readers make from the cell positions of a worksheet or
// workbook (rows x columns); a file that asks for more is cut there.
constexpr size_t GRID_MAX_CELLS = 1u << 24;

// Tab-separated text into the grid: one row per line, cells between tabs;
// a cell followed by a tab loses its surrounding blanks.
void read_tab_grid(const std::string &text, Table_grid *grid);
// Lotus worksheet bytes into the grid; false (message 168) when the bytes
// are not a worksheet.
bool read_lotus_grid(const std::string &bytes, const char *name, Table_grid *grid);
// One sheet of a workbook (compound document or plain BIFF2-4) into the
// grid; false after its message (162, 164, 167).
bool read_workbook_grid(const std::string &bytes, const char *name, const char *sheet, Table_grid *grid);
