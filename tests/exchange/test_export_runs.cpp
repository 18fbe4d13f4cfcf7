// Runs exported as DAT text, tab tables (time across and down), Lotus
// worksheets, BIFF2 workbooks and data lists, and converted back.
#include "tests/exchange/small_run.h"

#include <filesystem>

#include "rundata/exchange/dataset_values.h"
#include "rundata/exchange/exchange.h"
#include "rundata/exchange/export_internal.h"
#include "rundata/exchange/number_text.h"
#include "tests/support/file_helpers.h"

namespace {

class Export_test : public Small_run_test {
protected:
    // The dataset's present points of a name equal the run's series
    // without its NA values.
    void expect_same_series(const std::string &dataset, const char *name, uint32_t slot) {
        SCOPED_TRACE(name);
        int h = kdf_open(dataset.c_str());
        ASSERT_GE(h, 0);
        std::vector<float> t, v;
        dataset_vals(h, name, &t, &v);
        std::vector<float> want_t, want_v, all = expected(slot, 6);
        for (uint32_t i = 0; i < all.size(); i++)
            if (!same_float(all[i], NA)) {
                want_t.push_back((float)i);
                want_v.push_back(all[i]);
            }
        EXPECT_EQ(t, want_t);
        EXPECT_EQ(v, want_v);
    }
    void expect_round_trip(const std::string &dataset) {
        for (auto [name, slot] : std::vector<std::pair<const char *, uint32_t>>{
                 {"stock", S_STOCK}, {"flow", S_FLOW}, {"x[r1]", S_X1}, {"x[r2]", S_X2}, {"late", S_LATE}})
            expect_same_series(dataset, name, slot);
        int h = kdf_open(dataset.c_str());
        std::vector<float> t, v;
        dataset_vals(h, "rate", &t, &v);
        EXPECT_EQ(v, (std::vector<float>{0.5f}));
        EXPECT_EQ(t, (std::vector<float>{0}));
    }
    // A format file: the defaults, series in rows (0) or columns (1).
    std::string write_format(int in_cols) {
        std::string text = "Time\n\n\n\n0\n1\n\n0\n0\n-1\n-1\n0\n0\n";
        for (int i = 0; i < 8; i++) text += "-1\n";
        text += "0\n0\n" + std::to_string(in_cols) + "\n2\n";
        std::string f = path("fmt" + std::to_string(in_cols) + ".txt");
        spit(f, text);
        return f;
    }
};

}  // namespace

TEST_F(Export_test, DatRoundTrip) {
    std::string out = path("run.dat");
    kdf2other(EXPORT_DAT, {run, out});
    std::string text = slurp(out);
    EXPECT_EQ(text.find("Time"), std::string::npos);  // a time row writes nothing
    EXPECT_NE(text.find("late\n2\t6\n3\t9\n"), std::string::npos);
    ASSERT_EQ(_dat2kdf(out.c_str(), path("back.kdf").c_str(), 0), 1);
    expect_round_trip(path("back.kdf"));
}

TEST_F(Export_test, TabRoundTripTimeAcrossAndDown) {
    std::string across = path("across.tab");
    kdf2other(EXPORT_TAB, {run, across});
    std::string text = slurp(across);
    EXPECT_EQ(text.substr(0, text.find("late")), "Time\t0\t1\t2\t3\t4\t5\nflow\t1\t1\t1\t1\t1\t1\n");
    EXPECT_NE(text.find("\nlate\t\t\t6\t9\t12\t15\n"), std::string::npos);  // NA cells empty
    ASSERT_EQ(tab2kdf(0, across.c_str(), "", path("a.kdf").c_str(), nullptr), 1);
    expect_round_trip(path("a.kdf"));

    std::string down = path("down.tab");
    kdf2other(EXPORT_TAB, {run, down, "", "*"});
    std::string head = slurp(down).substr(0, 60);
    EXPECT_EQ(head.substr(0, head.find('\n')), "Time\tflow\tlate\trate\tstart\tstock\tx[r1]\tx[r2]\tzero");
    std::string fmt = write_format(1);
    ASSERT_EQ(tab2kdf(0, down.c_str(), "", path("d.kdf").c_str(), fmt.c_str()), 1);
    expect_round_trip(path("d.kdf"));
}

TEST_F(Export_test, LotusRoundTripBothWays) {
    for (bool down : {false, true}) {
        std::string out = path(down ? "down.wk1" : "across.wk1");
        kdf2other(EXPORT_WK1, {run, out, "", down ? "*" : ""});
        std::string fmt = write_format(down ? 1 : 0);
        std::string back = path(down ? "wd.kdf" : "wa.kdf");
        ASSERT_EQ(tab2kdf(1, out.c_str(), "", back.c_str(), fmt.c_str()), 1);
        expect_round_trip(back);
    }
}

TEST_F(Export_test, TimeWindowKeepsThePointsOfTheInterval) {
    struct Case {
        float interval, first, last;
        std::vector<float> kept;
    } cases[] = {
        {0, NA, NA, {0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f, 2, 2.25f}},
        {1, NA, NA, {0, 1, 2}},
        {0, 0.5f, 1.25f, {0.5f, 0.75f, 1, 1.25f}},
        {0.5f, 1, NA, {1, 1.5f, 2}},
        {0, 5, NA, {}},
    };
    for (const Case &c : cases) {
        std::vector<float> t;
        for (int i = 0; i < 10; i++) t.push_back(0.25f * (float)i);
        std::vector<float> v = t;
        int n = apply_time_window(v.data(), t.data(), 10, c.interval, c.first, c.last);
        t.resize((size_t)n);
        EXPECT_EQ(t, c.kept) << c.interval << " " << c.first << " " << c.last;
        v.resize((size_t)n);
        EXPECT_EQ(v, t);
    }
    // Through the driver: interval 1 from time 2 to 4.
    std::string out = path("w.tab");
    kdf2other(EXPORT_TAB, {run, out, "", "1", "2", "4"});
    EXPECT_EQ(slurp(out).substr(0, 26), "Time\t2\t3\t4\nflow\t1\t1\t1\nlate");
}

TEST_F(Export_test, WorkbookBoundsAndAppend) {
    std::string out = path("b.xls");
    auto write_lines = [&](int lines, int count, bool append) {
        Export_state ex;
        ex.format = EXPORT_XLS;
        ex.first_time = ex.last_time = NA;
        ex.output = out;
        ex.append = append;
        ASSERT_TRUE(export_open(ex));
        std::vector<float> v((size_t)count, 1), t((size_t)count);
        for (int i = 0; i < count; i++) t[(size_t)i] = (float)i;
        for (int l = 0; l < lines; l++) {
            std::vector<float> vv = v, tt = t;
            output_kdf2vals(ex, "x", nullptr, vv.data(), tt.data(), count, false);
        }
        ASSERT_TRUE(export_finish(ex));
    };
    auto bound = [&](int at) {
        std::string b = slurp(out);
        return (int)((uint8_t)b[(size_t)at] | ((uint8_t)b[(size_t)at + 1] << 8));
    };
    write_lines(10, 50, false);
    EXPECT_EQ(bound(20), 11);
    EXPECT_EQ(bound(24), 52);
    write_lines(3, 40, true);
    EXPECT_EQ(bound(20), 14);
    EXPECT_EQ(bound(24), 52);
    std::string b = slurp(out);
    EXPECT_EQ(b.substr(b.size() - 4), std::string("\x0A\x00\x00\x00", 4));
}

TEST_F(Export_test, WorkbookBoundsCoverValuesAfterSubscriptLabels) {
    // Two subscript fields put 5 values at columns 3 .. 7: the column bound
    // (last column + 1, counted as the writer counts it) must reach past 7.
    Export_state ex;
    ex.format = EXPORT_XLS;
    ex.first_time = ex.last_time = NA;
    ex.output = path("sub.xls");
    ex.max_dim = 2;
    ASSERT_TRUE(export_open(ex));
    std::vector<float> v(5, 1), t{0, 1, 2, 3, 4};
    output_kdf2vals(ex, "x[a,b]", nullptr, v.data(), t.data(), 5, false);
    ASSERT_TRUE(export_finish(ex));
    std::string b = slurp(ex.output);
    int cols = (uint8_t)b[24] | ((uint8_t)b[25] << 8);
    EXPECT_GE(cols, 8 + 1);
    // The last NUMBER record names column 7.
    size_t eof = b.size() - 4, last = eof - 19;
    EXPECT_EQ((uint8_t)b[last], 3);
    EXPECT_EQ((uint8_t)b[last + 6], 7);
}

TEST_F(Export_test, WorkbookLineCutAtColumnLimitReportsOnce) {
    Export_state ex;
    ex.format = EXPORT_XLS;
    ex.first_time = ex.last_time = NA;
    ex.output = path("cut.xls");
    ASSERT_TRUE(export_open(ex));
    std::vector<float> v(300, 2), t(300);
    for (int i = 0; i < 300; i++) t[(size_t)i] = (float)i;
    for (int l = 0; l < 2; l++) {
        std::vector<float> vv = v, tt = t;
        output_kdf2vals(ex, "x", nullptr, vv.data(), tt.data(), 300, false);
    }
    ASSERT_TRUE(export_finish(ex));
    EXPECT_EQ(ex.cuts, 2u);
    int reports = 0;
    for (auto &m : cap.numbers()) reports += m == std::make_pair(5, 1993);
    EXPECT_EQ(reports, 1);
    // 254 values per line (positions 1 .. 254) and two labels.
    std::string b = slurp(ex.output);
    // After the 26 bytes of BOF, CODEPAGE and DIMENSIONS, a font and a cell format.
    EXPECT_EQ(b.size(), 26u + 14 + 8 + 2 * (13 + 254 * 19) + 4);
}

TEST_F(Export_test, DataListWithRangeColumnsAndEscapedColumns) {
    std::string out = path("list.txt");
    kdf2other(EXPORT_LIST, {run, out, "", "[:\\tplant\\tA"});
    std::string text = slurp(out);
    // The heading's texts come from the language file (here "#<n>"); one
    // without its column number conversion is replaced by our own.
    EXPECT_EQ(text.substr(0, text.find("flow")), "#1990\tr\tColumn1\tColumn2\tTime\t#1992");
    EXPECT_NE(text.find("x\tr2\tplant\tA\t3\t10\n"), std::string::npos);
    EXPECT_NE(text.find("stock\t\tplant\tA\t0\t100\n"), std::string::npos);
    EXPECT_EQ(text.find("late\t\tplant\tA\t1\t"), std::string::npos);  // NA gives no row
}

TEST_F(Export_test, ListFileAndRequestErrors) {
    cap.clear();
    kdf2other(EXPORT_TAB, {});
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 2010}}));
    std::string list = path("vars.txt");
    spit(list, "x[r]\n\nnothing\nrate\n");
    std::string out = path("l.tab");
    cap.clear();
    kdf2other(EXPORT_TAB, {run, out, list});
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, 2015}}));
    // A range subscript gives one line per element; the constant follows
    // the time row of the saved times.
    EXPECT_EQ(slurp(out), "Time\t0\t1\t2\t3\t4\t5\nx[r1]\t0\t1\t2\t3\t4\t5\nx[r2]\t10\t10\t10\t10\t10\t10\nrate\t0.5\n");
    cap.clear();
    kdf2other(EXPORT_TAB, {path("none.kdf"), out});
    EXPECT_EQ(cap.numbers().back(), std::make_pair(8, 2009));
}

TEST_F(Export_test, AppendingToTextTablesAndWorksheets) {
    std::string out = path("app.tab");
    kdf2other(EXPORT_TAB, {run, out, "", "+"});  // no file yet: made anew
    std::string once = slurp(out);
    kdf2other(EXPORT_TAB, {run, out, "", "+"});
    EXPECT_EQ(slurp(out), once + once);
    // Time down: each old line gets a tab and the new cells.
    std::string down = path("down.tab");
    spit(down, "a\nb\n");
    std::string list = path("one.txt");
    spit(list, "flow\n");
    kdf2other(EXPORT_TAB, {run, down, list, "+*"});
    EXPECT_EQ(slurp(down), "a\tTime\tflow\nb\t0\t1\n");
    // A worksheet whose largest cell row is 7 takes the next lines from row 8.
    std::string wk1 = path("a.wk1");
    kdf2other(EXPORT_WK1, {run, wk1, list});
    std::string before = slurp(wk1);
    kdf2other(EXPORT_WK1, {run, wk1, list, "+"});
    std::string after = slurp(wk1);
    EXPECT_EQ(after.substr(0, before.size() - 4), before.substr(0, before.size() - 4));
    // The appended time row's label stands at row 2 (rows 0 and 1 were taken).
    EXPECT_EQ(after.substr(before.size() - 4, 11), std::string("\x0F\x00\x0B\x00\x7F\x00\x00\x02\x00'T", 11));
}

// Appending to a file that is no worksheet or workbook of the format
// leaves it as it was and says so; an empty file is begun afresh.
TEST_F(Export_test, AppendingToAForeignFileLeavesIt) {
    std::string list = path("one.txt");
    spit(list, "flow\n");
    const std::string text = "not a workbook, but the user's own notes\n";
    for (int format : {EXPORT_XLS, EXPORT_WK1}) {
        SCOPED_TRACE(format);
        const std::string foreign = path("foreign.bin"), empty = path("empty.bin"), fresh = path("fresh.bin");
        spit(foreign, text);
        spit(empty, "");
        cap.clear();
        kdf2other(format, {run, foreign, list, "+"});
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, MSG_EXPORT_NOT_APPENDABLE}}));
        EXPECT_EQ(slurp(foreign), text);
        cap.clear();
        kdf2other(format, {run, fresh, list});
        kdf2other(format, {run, empty, list, "+"});
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{}));
        EXPECT_EQ(slurp(empty), slurp(fresh));
        for (const auto &e : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// Numbers are written as "%g" writes them, for every kind of float.
TEST(Number_text, SameDigitsAsPrintf) {
    std::vector<float> values = {0, -0.0f, 1, -1, 0.5f, 2.5f, 3.5f, 0.125f, 1e6f, 999999.5f, 999999.4f, 9.999995f,
                                 0.001f, 0.00099999f, 1e-5f, 123456.5f, 0.1f, 0.3f, 1.0f / 3, 1e30f, -1e-30f,
                                 __builtin_bit_cast(float, 0x7F800000u), NA};
    uint32_t x = 12345;
    for (int i = 0; i < 200000; i++) {
        x = x * 1103515245u + 12345u;
        float f = __builtin_bit_cast(float, x);
        if (f == f) values.push_back(f);
        values.push_back((float)(x % 2000000) / (float)(1 + x % 1000));
    }
    for (float f : values) {
        char want[64], got[64];
        snprintf(want, sizeof want, "%g", (double)f);
        size_t n = format_g((double)f, got);
        ASSERT_EQ(std::string(got, n), std::string(want)) << f;
    }
}
