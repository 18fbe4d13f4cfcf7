// Fuzz target: a DAT text, a tab table and a Lotus worksheet converted to
// datasets from one input, and the datasets written read back. An input
// starting with "FORMAT" carries a format file for the tab table up to its
// first form feed.
#include <string.h>

#include <string>

#include "rundata/exchange/exchange.h"
#include "rundata/rundata.h"
#include "runtime/recovery.h"
#include "tests/fuzz/harness.h"

namespace {

void read_back(const std::string &path) {
    int h = kdf_open(path.c_str());
    if (h >= 0) time_cnt(h);
    close_all_kdf(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    std::string format;
    const char *table = (const char *)data;
    size_t table_size = size;
    if (size >= 6 && memcmp(data, "FORMAT", 6) == 0) {
        const void *ff = memchr(data, '\f', size);
        size_t cut = ff ? (size_t)((const uint8_t *)ff - data) : size;
        if (!fuzz_write_input("format.txt", data + 6, cut - 6)) return 0;
        format = fuzz_path("format.txt");
        table = (const char *)data + (ff ? cut + 1 : size);
        table_size = size - (ff ? cut + 1 : size);
    }
    if (!fuzz_write_input("in.dat", (const uint8_t *)table, table_size) ||
        !fuzz_write_input("in.tab", (const uint8_t *)table, table_size) ||
        !fuzz_write_input("in.wk1", (const uint8_t *)table, table_size))
        return 0;
    const std::string out = fuzz_path("out.kdf");
    run_with_top_recovery([&] {
        if (_dat2kdf(fuzz_path("in.dat").c_str(), out.c_str(), 0) == 1) read_back(out);
    });
    run_with_top_recovery([&] {
        if (tab2kdf(0, fuzz_path("in.tab").c_str(), "", out.c_str(), format.empty() ? nullptr : format.c_str()) == 1)
            read_back(out);
    });
    run_with_top_recovery([&] {
        if (tab2kdf(1, fuzz_path("in.wk1").c_str(), "", out.c_str(), format.empty() ? nullptr : format.c_str()) == 1)
            read_back(out);
    });
    return 0;
}
