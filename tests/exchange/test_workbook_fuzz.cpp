// A short byte-flip fuzz of the workbook and worksheet readers: damaged
// copies of sound files are read whole; nothing may crash, hang or read
// outside the file (run under the sanitizers by make sanitize). Inputs that
// once failed are kept in tests/fuzz/corpus/fuzz_workbook and read again here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rundata/exchange/table_grid.h"
#include "rundata/exchange/workbook.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "tests/exchange/workbook_builder.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"

namespace {

// Everything a conversion and a data-definition function would read.
void read_all(const std::string &bytes) {
    Table_grid grid;
    read_workbook_grid(bytes, "fuzz.xls", "", &grid);
    read_lotus_grid(bytes, "fuzz.wk1", &grid);
    if (std::unique_ptr<Workbook> wb = open_workbook(bytes, "fuzz.xls")) {
        size_t cells = 0;
        auto count = [&](const Workbook_cell &) { cells++; };
        if (wb->plain) read_sheet_cells(*wb, nullptr, count);
        for (const Workbook_sheet &s : wb->sheets) read_sheet_cells(*wb, &s, count);
        EXPECT_LE(cells, bytes.size());  // every cell comes from a record of the file
    }
}

std::vector<std::string> seeds() {
    std::string dir = std::string(KES_TEST_DATA) + "/fixtures/";
    Biff8_book b;
    b.strings = {"Time", "Sales", "a longer shared string"};
    b.sheets = {{"One", sst_cell(0, 0, 0) + rk_cell(0, 1, 2) + sst_cell(1, 0, 1) + number_cell(1, 1, 5)},
                {"Two", sst_cell(0, 0, 2) + rk_cell(0, 1, 0x3FF00000u)}};
    std::string lotus = std::string("\x00\x00\x02\x00\x04\x04", 6);
    lotus += std::string("\x0F\x00\x0B\x00\x7F\x00\x00\x00\x00'Time\0", 15);
    double v = 3;
    lotus += std::string("\x0E\x00\x0D\x00\x7F\x01\x00\x00\x00", 9) + std::string((const char *)&v, 8);
    lotus += std::string("\x01\x00\x00\x00", 4);
    return {compound_document(b.stream()), compound_document_short(b.stream()), slurp(dir + "sales_biff8.xls"),
            slurp(dir + "sales_biff5.xls"), lotus};
}

}  // namespace

TEST(Workbook_fuzz, ByteFlipsAndTruncations) {
    setup_mutex();
    Message_capture quiet;
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&]() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (const std::string &seed : seeds()) {
        ASSERT_FALSE(seed.empty());
        read_all(seed);
        for (int round = 0; round < 1500; round++) {
            std::string b = seed;
            int flips = 1 + (int)(next() % 8);
            for (int i = 0; i < flips; i++) {
                size_t at = next() % b.size();
                // Mostly the header and the first records, where counts live.
                if (next() % 2) at %= std::min<size_t>(b.size(), 1200);
                b[at] = (char)(next() & 0xFF);
            }
            if (next() % 5 == 0) b.resize(next() % b.size());
            read_all(b);
        }
    }
}

TEST(Workbook_fuzz, InputsThatOnceFailed) {
    setup_mutex();
    Message_capture quiet;
    std::string dir = std::string(KES_TEST_DATA) + "/../fuzz/corpus/fuzz_workbook";
    for (auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) read_all(slurp(entry.path().string()));
}
