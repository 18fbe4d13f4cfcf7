// Fuzz target: the workbook and worksheet readers (compound documents,
// BIFF records and defined names, Lotus worksheets) over one input read
// every way.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "rundata/exchange/table_grid.h"
#include "rundata/exchange/workbook.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    std::string bytes((const char *)data, size);
    Table_grid grid;
    read_workbook_grid(bytes, "fuzz.xls", "", &grid);
    read_lotus_grid(bytes, "fuzz.wk1", &grid);
    if (std::unique_ptr<Workbook> wb = open_workbook(bytes, "fuzz.xls")) {
        auto ignore = [](const Workbook_cell &) {};
        if (wb->plain) read_sheet_cells(*wb, nullptr, ignore);
        for (const Workbook_sheet &s : wb->sheets) read_sheet_cells(*wb, &s, ignore);
        for (const Workbook_name &n : wb->names) workbook_name(*wb, n.name.c_str(), n.scope.c_str());
    }
    return 0;
}
