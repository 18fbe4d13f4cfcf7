// The workbook source of a table conversion: one sheet's cell texts into
// the grid (the first record for a cell wins).
#include "rundata/exchange/table_grid.h"
#include "rundata/exchange/workbook.h"

bool read_workbook_grid(const std::string &bytes, const char *name, const char *sheet, Table_grid *grid) {
    grid->clear();
    std::unique_ptr<Workbook> wb = open_workbook(bytes, name);
    if (!wb) return false;
    const Workbook_sheet *chosen = nullptr;
    if (!wb->plain && !(chosen = choose_sheet(*wb, sheet))) return false;
    read_sheet_cells(*wb, chosen, [&](const Workbook_cell &c) {
        if (c.col < SHEET_MAX_COLS) grid->put(c.row, c.col, c.table_text, true);
    });
    grid->rectangular = true;
    return true;
}
