// libFuzzer target of the workbook and worksheet readers. Built with clang
// when KESTRO_FUZZ is on:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKESTRO_FUZZ=ON
//   cmake --build build-fuzz --target fuzz_workbook
//   build-fuzz/fuzz_workbook tests/exchange/fixtures
// An input that fails goes into tests/fuzz/workbook once the reader is fixed.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "rundata/exchange/table_grid.h"
#include "rundata/exchange/workbook.h"
#include "runtime/errors.h"
#include "runtime/threads.h"

namespace {
void quiet(int, const char *, const char *) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        setup_mutex();
        set_message_sink(quiet);
        return true;
    }();
    (void)ready;
    std::string bytes((const char *)data, size);
    Table_grid grid;
    read_workbook_grid(bytes, "fuzz.xls", "", &grid);
    read_lotus_grid(bytes, "fuzz.wk1", &grid);
    if (std::unique_ptr<Workbook> wb = open_workbook(bytes, "fuzz.xls")) {
        auto ignore = [](const Workbook_cell &) {};
        if (wb->plain) read_sheet_cells(*wb, nullptr, ignore);
        for (const Workbook_sheet &s : wb->sheets) read_sheet_cells(*wb, &s, ignore);
    }
    return 0;
}
