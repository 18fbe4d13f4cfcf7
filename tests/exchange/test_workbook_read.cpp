// Workbooks read into datasets: real files made by a spreadsheet program,
// the workbooks and worksheets the export writes, hand-made compound
// documents and their damaged variants.
#include "tests/exchange/exchange_fixture.h"

#include <stdlib.h>
#include <sys/wait.h>

#include "rundata/exchange/table_grid.h"
#include "rundata/exchange/workbook.h"
#include "tests/exchange/workbook_builder.h"

namespace {

const std::string FIXTURES = std::string(KES_TEST_DATA) + "/fixtures/";

// Every series of a dataset, as a tab export writes it.
std::string as_tab(const std::string &dataset, const std::string &out) {
    kdf2other(EXPORT_TAB, {dataset, out});
    return slurp(out);
}

}  // namespace

using Workbook_read = Exchange_test;

TEST_F(Workbook_read, SpreadsheetProgramWorkbooksReadAsTheirTable) {
    std::string from_tab = path("tab.kdf");
    ASSERT_EQ(tab2kdf(0, (FIXTURES + "sales.tab").c_str(), "", from_tab.c_str(), nullptr), 1);
    std::string want = as_tab(from_tab, path("tab.tab"));
    EXPECT_NE(want.find("Cost[north]\t1\t\t3\t1000\n"), std::string::npos);
    for (const char *f : {"sales_biff8.xls", "sales_biff5.xls"}) {
        SCOPED_TRACE(f);
        std::string ds = path(std::string(f) + ".kdf");
        ASSERT_EQ(tab2kdf(3, (FIXTURES + f).c_str(), "", ds.c_str(), nullptr), 1);
        EXPECT_EQ(as_tab(ds, path("x.tab")), want);
    }
}

TEST_F(Workbook_read, SheetsChosenByNameOrNumber) {
    std::string xls = write("book.xls", compound_document(sales_book().stream()));
    struct Case {
        const char *selector;
        std::vector<float> sales;
    } cases[] = {{"", {5, 6.5f, 7}}, {"data", {5, 6.5f, 7}}, {"2", {4}}, {"OTHER", {4}}};
    for (const Case &c : cases) {
        std::string ds = path("s.kdf");
        ASSERT_EQ(tab2kdf(3, xls.c_str(), c.selector, ds.c_str(), nullptr), 1) << c.selector;
        EXPECT_EQ(points(ds, "Sales").values, c.sales) << c.selector;
        close_all_kdf(1);
    }
    cap.clear();
    EXPECT_EQ(tab2kdf(3, xls.c_str(), "3", path("n.kdf").c_str(), nullptr), -1);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, 164}}));
}

TEST_F(Workbook_read, RkValues) {
    std::string text;
    EXPECT_EQ(rk2num(0x3FF00000u, &text), 1.0);
    EXPECT_EQ(text, "1");
    EXPECT_EQ(rk2num(0x00000192u, nullptr), 100.0);
    EXPECT_EQ(rk2num(0x00000193u, nullptr), 1.0);
    EXPECT_EQ(rk2num(0xFFFFFFFEu, nullptr), -1.0);
}

TEST_F(Workbook_read, StringContinuedInSixteenBitCharacters) {
    // "Ti" in 8-bit characters, then a CONTINUE whose options byte switches
    // to 16-bit characters for "me".
    Biff8_book b;
    b.sheets = {{"S", sst_cell(0, 0, 0) + number_cell(0, 1, 3) + sst_cell(1, 0, 1) + number_cell(1, 1, 8)}};
    std::string sst;
    le32(sst, 2);
    le32(sst, 2);
    le16(sst, 4);
    sst += '\0';
    sst += "Ti";
    std::string cont = std::string("\x01", 1) + std::string("m\0e\0", 4) + biff8_string("X", true);
    b.extra_globals = record(0x00FC, sst) + record(0x003C, cont);
    std::string xls = write("c.xls", compound_document(b.stream()));
    std::string ds = path("c.kdf");
    ASSERT_EQ(tab2kdf(3, xls.c_str(), "", ds.c_str(), nullptr), 1);
    Series_points p = points(ds, "X");
    EXPECT_EQ(p.times, (std::vector<float>{3}));
    EXPECT_EQ(p.values, (std::vector<float>{8}));
}

TEST_F(Workbook_read, ExportedWorkbooksAndWorksheetsConvertBack) {
    std::string from_tab = path("tab.kdf");
    ASSERT_EQ(tab2kdf(0, (FIXTURES + "sales.tab").c_str(), "", from_tab.c_str(), nullptr), 1);
    std::string want = as_tab(from_tab, path("want.tab"));
    for (int format : {EXPORT_XLS, EXPORT_WK1}) {
        std::string out = path(format == EXPORT_XLS ? "e.xls" : "e.wk1");
        kdf2other(format, {from_tab, out});
        std::string ds = path("e.kdf");
        ASSERT_EQ(tab2kdf(format == EXPORT_XLS ? 3 : 1, out.c_str(), "", ds.c_str(), nullptr), 1);
        EXPECT_EQ(as_tab(ds, path("got.tab")), want);
        close_all_kdf(1);
    }
}

// The workbook and worksheet the export writes open in a spreadsheet
// program (gnumeric's ssconvert) with the same numbers.
TEST_F(Workbook_read, ExportsOpenInASpreadsheetProgram) {
    ASSERT_EQ(system("command -v ssconvert >/dev/null 2>&1"), 0) << "scripts/install-deps --test installs gnumeric";
    std::string from_tab = path("tab.kdf");
    ASSERT_EQ(tab2kdf(0, (FIXTURES + "sales.tab").c_str(), "", from_tab.c_str(), nullptr), 1);
    for (const char *ending : {"xls", "wk1"}) {
        std::string out = path(std::string("s.") + ending);
        kdf2other(std::string(ending) == "xls" ? EXPORT_XLS : EXPORT_WK1, {from_tab, out});
        std::string csv = path(std::string(ending) + ".csv");
        std::string cmd = "ssconvert '" + out + "' '" + csv + "' >/dev/null 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0) << ending;
        std::string text = slurp(csv);
        // Rows in the dataset's order, names and numbers.
        EXPECT_EQ(text, "Time,2000,2001,2002,2003\nCost[north],1,,3,1000\nCost[south],0.5,0.25,0.125,2\n"
                        "Sales,5,6.5,7.25,-8\n")
            << ending;
    }
}

// Damaged workbooks: each gives its message (or reads what is sound), never
// a crash or a hang.
TEST_F(Workbook_read, DamagedWorkbooks) {
    const std::string good = compound_document(sales_book().stream());
    struct Case {
        const char *what;
        std::string bytes;
        int level, message;  // 0, 0: no message required, only no crash
    };
    auto patched = [&](size_t at, uint32_t v) {
        std::string b = good;
        set32(b, at, v);
        return b;
    };
    std::string sat_loop = good;
    set32(sat_loop, 512 + 4 * 3, 2);  // the stream's chain loops back
    std::string dir_loop = good;
    set32(dir_loop, 512 + 4 * 1, 1);  // the directory's chain points at itself
    std::string past_end = good;
    set32(past_end, 512 + 4 * 2, 5000);  // the stream's chain leaves the file
    std::string short_byte_order = good;
    short_byte_order[28] = 0;
    Biff8_book bad_index = sales_book();
    bad_index.sheets[0].second += number_cell(0, 4, 3) + sst_cell(1, 4, 99);  // index out of range: "error"
    Biff8_book long_record = sales_book();
    long_record.sheets[0].second += std::string("\x03\x02\xF0\x00", 4);  // longer than the stream
    Case cases[] = {
        {"byte order", short_byte_order, 8, 162},
        {"sector shift", patched(30, 40), 8, 162},
        {"sector table count", patched(44, 0), 8, 162},
        {"sector table sector beyond the file", patched(76, 900), 8, 162},
        {"master table with few sectors", patched(68, 3), 8, 162},
        {"truncated", good.substr(0, 700), 8, 162},
        {"not a workbook", std::string("PK\x03\x04 not a workbook"), 8, 167},
        {"chain loops", sat_loop, 0, 0},
        {"directory loops", dir_loop, 0, 0},
        {"chain past the end", past_end, 0, 0},
        {"shared-string index out of range", compound_document(bad_index.stream()), 5, 138},
        {"record longer than its stream", compound_document(long_record.stream()), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cap.clear();
        cap.reset_counts();
        std::string in = write("bad.xls", c.bytes);
        int r = tab2kdf(3, in.c_str(), "", path("bad.kdf").c_str(), nullptr);
        if (c.message) {
            EXPECT_LE(r, 0);
            EXPECT_TRUE(has_message(c.level, c.message));
        }
    }
}

TEST_F(Workbook_read, PlainBiffFileShorterThanASector) {
    // BIFF2: BOF, a number and a label with 3 attribute bytes, EOF.
    std::string f = record(0x0009, std::string("\x02\x00\x10\x00", 4));
    auto cell = [](uint32_t row, uint32_t col) {
        std::string b;
        le16(b, row);
        le16(b, col);
        b.append(3, '\0');
        return b;
    };
    double v = 42;
    f += record(0x0004, cell(0, 0) + std::string("\x04Time", 5));
    f += record(0x0003, cell(0, 1) + std::string((const char *)&v, 8));
    f += record(0x0004, cell(1, 0) + std::string("\x01Y", 2));
    v = 3;
    f += record(0x0003, cell(1, 1) + std::string((const char *)&v, 8));
    f += record(0x000A, "");
    std::string in = write("plain.xls", f);
    ASSERT_EQ(tab2kdf(3, in.c_str(), "", path("p.kdf").c_str(), nullptr), 1);
    Series_points p = points(path("p.kdf"), "Y");
    EXPECT_EQ(p.times, (std::vector<float>{42}));
    EXPECT_EQ(p.values, (std::vector<float>{3}));
}

// Formula results: TRUE is 1, a string result is the STRING record that
// follows (after a shared formula), an error result is an empty cell.
TEST_F(Workbook_read, FormulaResults) {
    auto formula = [](uint32_t row, uint32_t col, const std::string &result) {
        std::string b = cell_head(row, col) + result;
        b.append(6, '\0');  // options and the formula's own data
        return record(0x0006, b);
    };
    const std::string boolean("\x01\x00\x01\x00\x00\x00\xFF\xFF", 8);
    const std::string text("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8);
    const std::string error("\x02\x00\x07\x00\x00\x00\xFF\xFF", 8);
    double two = 2;
    std::string cells = sst_cell(0, 0, 0) + number_cell(0, 1, 1) + number_cell(0, 2, 2) + number_cell(0, 3, 3) +
                        number_cell(0, 4, 4) + sst_cell(1, 0, 1) + formula(1, 1, boolean) +
                        formula(1, 2, std::string((const char *)&two, 8)) + formula(1, 3, text) +
                        record(0x04BC, std::string(10, '\0')) + record(0x0207, biff8_string("7.5", true)) +
                        formula(1, 4, error);
    Biff8_book b;
    b.strings = {"Time", "Y"};
    b.sheets = {{"S", cells}};
    std::string xls = write("f.xls", compound_document(b.stream()));
    std::string ds = path("f.kdf");
    ASSERT_EQ(tab2kdf(3, xls.c_str(), "", ds.c_str(), nullptr), 1);
    Series_points p = points(ds, "Y");
    EXPECT_EQ(p.times, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(p.values, (std::vector<float>{1, 2, 7.5f}));
}

// A workbook stream below the cutoff lives in short sectors.
TEST_F(Workbook_read, SmallWorkbookInShortSectors) {
    std::string stream = sales_book().stream();
    ASSERT_LT(stream.size(), 4096u);
    std::string xls = write("short.xls", compound_document_short(stream));
    std::string ds = path("short.kdf");
    ASSERT_EQ(tab2kdf(3, xls.c_str(), "Data", ds.c_str(), nullptr), 1);
    EXPECT_EQ(points(ds, "Sales").values, (std::vector<float>{5, 6.5f, 7}));
}

// 8-bit labels in the workbook's code page become UTF-8.
TEST_F(Workbook_read, LabelsInTheCodePage) {
    std::string f = record(0x0009, std::string("\x02\x00\x10\x00", 4));
    f += record(0x0042, std::string("\xE4\x04", 2));  // code page 1252
    std::string cell;
    le16(cell, 0);
    le16(cell, 0);
    cell.append(3, '\0');
    f += record(0x0004, cell + std::string("\x04" "Caf\xE9", 5));
    f += record(0x000A, "");
    Table_grid grid;
    ASSERT_TRUE(read_workbook_grid(f, "cp.xls", "", &grid));
    ASSERT_NE(grid.at(0, 0), nullptr);
    EXPECT_EQ(grid.name_of(*grid.at(0, 0)), "Caf\xC3\xA9");
}

// Several sheets and none named: the user picks one in the list (a cancel
// converts nothing, without a message); with no one to ask the first is
// read and a warning says so.
TEST_F(Workbook_read, UnnamedSheetOfSeveralIsPicked) {
    std::string xls = write("book.xls", compound_document(sales_book().stream()));
    static int pick;
    static std::vector<std::string> offered;
    Exchange_ui_hooks saved = exchange_ui_hooks;
    exchange_ui_hooks.choose_from_list = [](const char *, const std::vector<std::string> &items) {
        offered = items;
        return pick;
    };
    pick = 1;
    std::string ds = path("s.kdf");
    ASSERT_EQ(tab2kdf(3, xls.c_str(), "", ds.c_str(), nullptr), 1);
    EXPECT_EQ(offered, (std::vector<std::string>{"Data", "Other"}));
    EXPECT_EQ(points(ds, "Sales").values, (std::vector<float>{4}));
    close_all_kdf(1);
    pick = -1;
    cap.clear();
    EXPECT_EQ(tab2kdf(3, xls.c_str(), "", path("c.kdf").c_str(), nullptr), -1);
    EXPECT_TRUE(cap.numbers().empty());
    exchange_ui_hooks = saved;
    cap.clear();
    ASSERT_EQ(tab2kdf(3, xls.c_str(), "", ds.c_str(), nullptr), 1);
    EXPECT_EQ(points(ds, "Sales").values, (std::vector<float>{5, 6.5f, 7}));
    EXPECT_TRUE(has_message(4, MSG_FIRST_SHEET_TAKEN));
}

// Defined names as the records give them; damaged or foreign ones are left
// out and never read outside their record.
TEST_F(Workbook_read, DefinedNames) {
    // A NAME record: options, key, name length, formula length, then the
    // sheet it is local to (1-based, 0 global), the name and the formula.
    auto name_record = [](const std::string &name, uint16_t local, const std::string &formula, int extra_length) {
        std::string b;
        le16(b, 0);
        b += '\0';
        b += (char)name.size();
        le16(b, (uint32_t)((int)formula.size() + extra_length));
        le16(b, 0);
        le16(b, local);
        b.append(4, '\0');
        b += '\0';  // 8-bit characters
        return record(0x0018, b + name + formula);
    };
    // ptgArea3d through EXTERNSHEET entry ixti: rows r0..r1, columns c0..c1.
    auto area3d = [](uint16_t ixti, uint16_t r0, uint16_t r1, uint16_t c0, uint16_t c1) {
        std::string f(1, '\x3B');
        for (uint16_t v : {ixti, r0, r1, c0, c1}) le16(f, v);
        return f;
    };
    std::string supbook;  // the workbook's own: 2 sheets, marker 0x0401
    le16(supbook, 2);
    le16(supbook, 0x0401);
    std::string externsheet;  // entries: own book sheet 1; own book sheets 0-1; book 1 sheet 0
    le16(externsheet, 3);
    for (uint16_t v : {0, 1, 1, 0, 0, 1, 1, 0, 0}) le16(externsheet, v);
    Biff8_book b = sales_book();
    b.extra_globals = record(0x01AE, supbook) + record(0x01AE, std::string("\x01\x00\x01\x3A", 4)) +
                      record(0x0017, externsheet) + name_record("good", 0, area3d(0, 1, 2, 3, 1), 0) +
                      name_record("local", 1, area3d(0, 0, 0, 0, 0), 0) + name_record("two", 0, area3d(1, 0, 0, 0, 0), 0) +
                      name_record("foreign", 0, area3d(2, 0, 0, 0, 0), 0) + name_record("noref", 0, area3d(9, 0, 0, 0, 0), 0) +
                      name_record("long", 0, area3d(0, 0, 0, 0, 0), 40) + name_record("short", 0, "\x3B\x00", 0);
    std::string bytes = compound_document(b.stream());
    std::unique_ptr<Workbook> wb = open_workbook(bytes, "names.xls");
    ASSERT_TRUE(wb);
    ASSERT_EQ(wb->names.size(), 2u);
    const Workbook_name *good = workbook_name(*wb, "GOOD", "Data");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->sheet, "Other");
    EXPECT_EQ(std::vector<uint32_t>({good->r0, good->c0, good->r1, good->c1}), (std::vector<uint32_t>{1, 1, 2, 3}));
    const Workbook_name *local = workbook_name(*wb, "local", "Other");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->scope, "Data");
    for (const char *missing : {"two", "foreign", "noref", "long", "short"}) EXPECT_FALSE(workbook_name(*wb, missing, ""));
    // Every cut of the stream reads (or refuses) cleanly.
    const std::string stream = b.stream();
    for (size_t cut = 8; cut < stream.size(); cut += 7) {
        std::unique_ptr<Workbook> part = open_workbook(compound_document(stream.substr(0, cut)), "cut.xls");
        if (part) {
            EXPECT_LE(part->names.size(), 2u);
        }
    }
}
