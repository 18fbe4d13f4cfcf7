// The workbook source of a table conversion: one sheet's cell texts into
// the grid (the first record for a cell wins).
#include <algorithm>

#include "rundata/exchange/table_grid.h"
#include "rundata/exchange/workbook.h"

bool read_workbook_grid(const std::string &bytes, const char *name, const char *sheet, Table_grid *grid) {
    grid->clear();
    std::unique_ptr<Workbook> wb = open_workbook(bytes, name);
    if (!wb) return false;
    const Workbook_sheet *chosen = nullptr;
    if (!wb->plain && !(chosen = choose_sheet(*wb, sheet))) return false;
    read_sheet_cells(*wb, chosen, [&](const Workbook_cell &c) {
        size_t cols = std::max<size_t>(grid->n_cols, c.col + 1);
        if ((uint64_t)(c.row + 1) * cols > GRID_MAX_CELLS) return;
        grid->put(c.row, c.col, c.table_text, true);
    });
    // Every row as wide as the widest, as the sheet's rectangle.
    if ((uint64_t)grid->rows.size() * grid->n_cols <= GRID_MAX_CELLS)
        for (Table_row &row : grid->rows) row.resize(grid->n_cols);
    return true;
}
