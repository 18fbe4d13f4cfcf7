// The grid of text cells a table conversion reads its source into, and the
// readers that fill it from a tab-separated text, a Lotus worksheet or one
// sheet of a spreadsheet workbook.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

// A cell: its text as read is a piece of the grid's text; a translation
// file may give it another name (off is then its index among the grid's
// renamed cells). Eight bytes, since a grid has millions.
struct Table_cell {
    uint32_t off = 0;
    uint32_t len : 31;
    uint32_t renamed : 1;
    Table_cell() : len(0), renamed(0) {}
    Table_cell(uint32_t o, uint32_t n) : off(o), len(n & 0x7FFFFFFFu), renamed(0) {}
};
static_assert(sizeof(Table_cell) == 8, "a grid cell is eight bytes");
typedef std::vector<Table_cell> Table_row;

struct Table_grid {
    std::string text;                 // the texts of all cells
    std::vector<std::string> names;   // translations
    struct Renamed {
        uint32_t off, len;            // the text as read
        uint32_t name;                // index into names
    };
    std::vector<Renamed> renamed;
    std::vector<Table_row> rows;
    size_t n_cols = 0;
    // A sheet is a rectangle: every row has n_cols cells, most of them
    // empty (a text table's rows have the cells of their lines only).
    bool rectangular = false;
    // Cell (r, c), or null when the row has no such cell.
    const Table_cell *at(size_t r, size_t c) const {
        static const Table_cell empty;
        if (r >= rows.size()) return nullptr;
        if (c < rows[r].size()) return &rows[r][c];
        return rectangular && c < n_cols ? &empty : nullptr;
    }
    // The name everything after reading looks at: the translation, else
    // the text as read.
    std::string_view name_of(const Table_cell &c) const {
        return c.renamed ? std::string_view(names[renamed[c.off].name]) : std::string_view(text).substr(c.off, c.len);
    }
    // The text as read, whatever the cell's name.
    std::string_view text_of(const Table_cell &c) const {
        if (!c.renamed) return std::string_view(text).substr(c.off, c.len);
        const Renamed &r = renamed[c.off];
        return std::string_view(text).substr(r.off, r.len);
    }
    // Gives a cell the name names[name].
    void rename(Table_cell &c, uint32_t name) {
        if (c.renamed) {
            renamed[c.off].name = name;
            return;
        }
        renamed.push_back(Renamed{c.off, c.len, name});
        c.off = (uint32_t)(renamed.size() - 1);
        c.renamed = 1;
    }
    // Sets a cell, growing its row; keep_first leaves a cell with a text.
    void put(size_t r, size_t c, std::string_view t, bool keep_first);
    void clear() {
        text.clear();
        names.clear();
        renamed.clear();
        rows.clear();
        n_cols = 0;
        rectangular = false;
    }
};

// Columns of a worksheet or workbook sheet (the formats' own limit): a
// cell record beyond them is passed over.
constexpr size_t SHEET_MAX_COLS = 256;
// Largest rectangle cut out of a sheet table at once.
constexpr size_t GRID_MAX_CELLS = 1u << 24;

// Tab-separated text into the grid: one row per line, cells between tabs;
// a cell followed by a tab loses its surrounding blanks.
void read_tab_grid(std::string text, Table_grid *grid);
// Lotus worksheet bytes into the grid; false (message 168) when the bytes
// are not a worksheet.
bool read_lotus_grid(const std::string &bytes, const char *name, Table_grid *grid);
// One sheet of a workbook (compound document or plain BIFF2-4) into the
// grid; false after its message (162, 164, 167).
bool read_workbook_grid(const std::string &bytes, const char *name, const char *sheet, Table_grid *grid);
