// Data-definition functions reading cells of tab tables and workbooks.
#include "tests/exchange/exchange_fixture.h"

#include "rundata/exchange/data_links.h"
#include "rundata/exchange/direct_data.h"
#include "tests/exchange/workbook_builder.h"
#include "tests/support/model_builder.h"

namespace {

const std::string FIXTURES = std::string(KES_TEST_DATA) + "/fixtures/";

class Data_links : public Exchange_test {
protected:
    void TearDown() override {
        _vdde_terminate_all();
        Exchange_test::TearDown();
    }
    // A data request of n elements; after the call, the y arrays.
    struct Series_request {
        std::vector<void *> cols;
        Datadef_request req;
        explicit Series_request(uint32_t n) : cols(n, nullptr), req{DATADEF_MARK, "v", nullptr, nullptr, n, 0} {
            req.columns_data = cols.data();
        }
        std::vector<float> x() const { return std::vector<float>(req.common_x, req.common_x + req.n_common); }
        std::vector<float> y(size_t k) const {
            const float *p = (const float *)cols[k];
            return std::vector<float>(p, p + req.n_common);
        }
    };
};

}  // namespace

TEST_F(Data_links, CellReferences) {
    struct Case {
        const char *ref;
        int row, col;
    } cases[] = {{"B7", 7, 2}, {"ab12", 12, 28}, {"C", -1, 3}, {"5", 5, -1}, {"ABC1", 1, -1}, {"B7X", -1, 2}, {"", -1, -1}};
    for (const Case &c : cases) {
        int r, k;
        get_row_col(c.ref, &r, &k);
        EXPECT_EQ(r, c.row) << c.ref;
        EXPECT_EQ(k, c.col) << c.ref;
    }
}

TEST_F(Data_links, DelimitedLines) {
    std::vector<float> v(4, 0);
    EXPECT_EQ(get_number_cols("1,2,3", ',', &v), 3);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(get_number_cols("a,b,", ',', nullptr), 3);
    EXPECT_EQ(get_number_cols("\"1,5\",2", ',', &v), 2);  // a quoted comma stays in its cell
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
}

TEST_F(Data_links, SeriesDownAColumnAndAcrossARow) {
    std::string down = write("down.tab", "Year\tA\tB\n2000\t1\t10\n2001\t2\t20\n\t9\t99\n2003\t4\t40\n");
    Series_request r(2);
    ASSERT_EQ(datadef_series({0, {down, "", "A", "B2"}, {}}, &r.req, 1), 1);
    EXPECT_EQ(r.x(), (std::vector<float>{2000, 2001, 2003}));  // the empty time cell drops its point
    EXPECT_EQ(r.y(0), (std::vector<float>{1, 2, 4}));
    EXPECT_EQ(r.y(1), (std::vector<float>{10, 20, 40}));

    std::string across = write("across.tab", "T\t0\t1\t2\nA\t5\t6\t7\nB\t8\t9\t10\n");
    Series_request s(2);
    ASSERT_EQ(datadef_series({0, {across, "", "1", "B2"}, {}}, &s.req, 1), 1);
    EXPECT_EQ(s.x(), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(s.y(1), (std::vector<float>{8, 9, 10}));
}

TEST_F(Data_links, LongTimeColumnIsReadWhole) {
    std::string text;
    for (int i = 0; i < 600; i++) text += std::to_string(i) + "\t" + std::to_string(2 * i) + "\n";
    std::string f = write("long.tab", text);
    Series_request r(1);
    ASSERT_EQ(datadef_series({0, {f, "", "A", "B1"}, {}}, &r.req, 1), 1);
    ASSERT_EQ(r.req.n_common, 600u);
    EXPECT_EQ(r.y(0)[599], 1198);
}

TEST_F(Data_links, WorkbookSeriesAndConstantsShareOneReadOfTheFile) {
    std::string xls = write("book.xls", slurp(FIXTURES + "sales_biff8.xls"));
    Series_request r(1);
    ASSERT_EQ(datadef_series({0, {xls, "sales.tab", "1", "B4"}, {}}, &r.req, 1), 1);
    EXPECT_EQ(r.x(), (std::vector<float>{2000, 2001, 2002, 2003}));
    EXPECT_EQ(r.y(0), (std::vector<float>{0.5f, 0.25f, 0.125f, 2}));
    // A lookup and a constant from the same sheet: one connection, one read.
    Series_request l(1);
    ASSERT_EQ(datadef_series({0, {xls, "SALES.TAB", "1", "B2"}, {}}, &l.req, 1), 1);
    float *rows[2];
    Constdef_request c{CONSTDEF_MARK, "k", rows, 2, 2};
    ASSERT_EQ(datadef_constants({0, {xls, "sales.tab", "C3"}, {}}, &c, 1), 1);
    EXPECT_EQ(rows[0][0], NA);  // the empty cell C3
    EXPECT_EQ(rows[0][1], 3);
    EXPECT_EQ(rows[1][0], 0.25f);
    EXPECT_EQ(rows[1][1], 0.125f);
    EXPECT_EQ(direct_data_reads(xls.c_str()), 1);
}

TEST_F(Data_links, TransposedConstants) {
    // C3 to D5 read transposed into 2 rows of 3 columns.
    std::string f = write("k.tab", "\n\n\t\t1\t2\n\t\t3\t4\n\t\t5\t6\n");
    float *rows[2];
    Constdef_request c{CONSTDEF_MARK, "k", rows, 3, 2};
    ASSERT_EQ(datadef_constants({0, {f, "", "C3*"}, {}}, &c, 1), 1);
    EXPECT_EQ(std::vector<float>(rows[0], rows[0] + 3), (std::vector<float>{1, 3, 5}));
    EXPECT_EQ(std::vector<float>(rows[1], rows[1] + 3), (std::vector<float>{2, 4, 6}));
}

TEST_F(Data_links, MissingFileSheetOrCellsAreReported) {
    std::string xls = write("book.xls", slurp(FIXTURES + "sales_biff8.xls"));
    struct Case {
        std::vector<std::string> texts;
        int message;
    } cases[] = {
        {{path("none.xls"), "sales", "1", "B2"}, 953},
        {{xls, "nosuch", "1", "B2"}, 956},
        {{xls, "sales.tab", "1", "B9"}, 956},   // no row 9
        {{xls, "sales.tab", "B2", "B2"}, 963},  // the time argument is a cell
        {{xls, "sales.tab", "1", "B"}, 964},
    };
    for (const Case &c : cases) {
        cap.clear();
        Series_request r(1);
        EXPECT_EQ(datadef_series({0, c.texts, {}}, &r.req, 1), 0) << c.texts[3];
        EXPECT_TRUE(has_message(5, c.message)) << c.texts[3];
    }
    cap.clear();
    Series_request three(3);  // rows 3 to 5 asked, the sheet ends at row 4
    EXPECT_EQ(datadef_series({0, {xls, "sales.tab", "1", "B3"}, {}}, &three.req, 1), 0);
    EXPECT_TRUE(has_message(5, 966));
    float *rows[3];
    Constdef_request k{CONSTDEF_MARK, "k", rows, 2, 3};
    cap.clear();
    EXPECT_EQ(datadef_constants({0, {xls, "sales.tab", "D4"}, {}}, &k, 1), 0);  // only two columns left
    EXPECT_TRUE(has_message(5, 973));
    EXPECT_TRUE(has_message(1, 974));
    std::string xlsx = write("new.xlsx", "PK");
    EXPECT_EQ(direct_open_data_file(xlsx.c_str(), "", false), nullptr);
}

TEST_F(Data_links, SubscriptElementsFromCells) {
    std::string f = write("names.tab", "north\teast\nsouth\t\n");
    Model_builder b("m.kmf");
    uint32_t *syms = nullptr;
    ASSERT_EQ(datadef_subscript(b.table(), {0, {f, "", "A1", "", "r"}, {}}, &syms, 1), 3);
    EXPECT_STREQ(symbol_name(b.table(), syms[0]), "rnorth");
    EXPECT_STREQ(symbol_name(b.table(), syms[2]), "rsouth");
}

// The hook as the analysis calls it: the arguments taken from the call's tree.
TEST_F(Data_links, ConstantHookReadsItsArgumentsFromTheTree) {
    std::string f = write("c.tab", "7\t8\n");
    Model_builder b("m.kmf");
    uint32_t fn = b.sym("GET DIRECT CONSTANTS");
    symbol_at(b.table(), fn)->type = DD_CONSTANT;
    // The call, then its arguments as siblings, the last written first;
    // three quoted texts behind the nodes.
    std::vector<Eq_node> nodes = {{NK_CONSTDEF_CALL, 1, fn}, {NK_TEXT, 1, 0}, {NK_TEXT, 1, 0}, {NK_TEXT, 0, 0}};
    std::vector<std::string> texts = {"A1", "", f};
    std::string blob((const char *)nodes.data(), nodes.size() * sizeof(Eq_node));
    for (size_t i = 0; i < 3; i++) {
        size_t node = 1 + i;
        uint32_t distance = (uint32_t)(blob.size() - node * sizeof(Eq_node));
        memcpy(&blob[node * sizeof(Eq_node) + 4], &distance, 4);
        blob += texts[i];
        blob += '\0';
    }
    float *rows[1];
    Constdef_request c{CONSTDEF_MARK, "k", rows, 2, 1};
    register_data_link_hooks();
    ASSERT_EQ(analysis_hooks.execute_constdef_func(b.table(), (const Eq_node *)blob.data(), &c, 1), 1);
    EXPECT_EQ(rows[0][0], 7);
    EXPECT_EQ(rows[0][1], 8);
}

// Names of ranges in workbooks (BIFF8 and BIFF5, written by another
// program): constants read straight and turned, series with times down a
// named column and across a named row, a name local to a sheet before the
// global one, and the names that read nothing.
TEST_F(Data_links, NamedRangesOfWorkbooks) {
    for (const char *fixture : {"named_biff8.xls", "named_biff5.xls"}) {
        SCOPED_TRACE(fixture);
        _vdde_terminate_all();
        std::string xls = write(fixture, slurp(FIXTURES + fixture));
        // valuev is Values!B2:D3 = 1.5 2.5 3.5 / 4 5 6.
        float *rows[3];
        Constdef_request straight{CONSTDEF_MARK, "k", rows, 3, 2};
        ASSERT_EQ(datadef_constants({0, {xls, "Values", "valuev"}, {}}, &straight, 1), 1);
        EXPECT_EQ(std::vector<float>(rows[0], rows[0] + 3), (std::vector<float>{1.5f, 2.5f, 3.5f}));
        EXPECT_EQ(std::vector<float>(rows[1], rows[1] + 3), (std::vector<float>{4, 5, 6}));
        Constdef_request turned{CONSTDEF_MARK, "k", rows, 2, 3};
        // The name gives the sheet: the sheet argument does not matter.
        ASSERT_EQ(datadef_constants({0, {xls, "Notes", "VALUEV*"}, {}}, &turned, 1), 1);
        EXPECT_EQ(std::vector<float>(rows[0], rows[0] + 2), (std::vector<float>{1.5f, 4}));
        EXPECT_EQ(std::vector<float>(rows[2], rows[2] + 2), (std::vector<float>{3.5f, 6}));
        // rate: Values!B16 (local to Values), else Notes!B1 (global).
        struct {
            const char *sheet;
            float value;
        } rates[] = {{"Values", 0.25f}, {"Notes", 9}, {"", 9}};
        for (auto &r : rates) {
            Constdef_request one{CONSTDEF_MARK, "k", rows, 1, 1};
            ASSERT_EQ(datadef_constants({0, {xls, r.sheet, "rate"}, {}}, &one, 1), 1) << r.sheet;
            EXPECT_EQ(rows[0][0], r.value) << r.sheet;
        }
        // Times down A6:A9 with two elements down B6:C9.
        Series_request down(2);
        ASSERT_EQ(datadef_series({0, {xls, "Values", "times_down", "sales_down"}, {}}, &down.req, 1), 1);
        EXPECT_EQ(down.x(), (std::vector<float>{0, 1, 2, 3}));
        EXPECT_EQ(down.y(0), (std::vector<float>{10, 11, 12, 13}));
        EXPECT_EQ(down.y(1), (std::vector<float>{20, 21, 22, 23}));
        // Times across B12:E12 with one element across B13:E13.
        Series_request across(1);
        ASSERT_EQ(datadef_series({0, {xls, "Values", "times_across", "price_across"}, {}}, &across.req, 1), 1);
        EXPECT_EQ(across.x(), (std::vector<float>{0, 5, 10, 15}));
        EXPECT_EQ(across.y(0), (std::vector<float>{1, 2, 3, 4}));
        // The file is read once for all of them.
        EXPECT_EQ(direct_data_reads(xls.c_str()), 1);
    }
}

TEST_F(Data_links, NamedRangesThatReadNothingAreReported) {
    std::string xls = write("named.xls", slurp(FIXTURES + "named_biff8.xls"));
    std::string tab = write("plain.tab", "1\t2\n3\t4\n");
    struct Case {
        std::vector<std::string> texts;
        int message;
    } cases[] = {
        {{xls, "Values", "times_down", "nosuch"}, 954},
        {{xls, "Values", "ten", "sales_down"}, 954},          // a name of a number, not of cells
        {{tab, "", "times", "values"}, 954},                  // a text table has no names
        {{xls, "Values", "valuev", "sales_down"}, 965},       // times of two rows and three columns
        {{xls, "Values", "times_across", "sales_down"}, 967},  // four times across, data four rows down
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texts[2] + " " + c.texts[3]);
        cap.clear();
        Series_request r(1);
        EXPECT_EQ(datadef_series({0, c.texts, {}}, &r.req, 1), 0);
        EXPECT_TRUE(has_message(5, c.message));
    }
    float *rows[2];
    Constdef_request k{CONSTDEF_MARK, "k", rows, 2, 2};
    cap.clear();
    EXPECT_EQ(datadef_constants({0, {xls, "Values", "valuev"}, {}}, &k, 1), 0);  // 2 x 3 cells for 2 x 2
    EXPECT_TRUE(has_message(5, 973));
}

// A "?name" file: the redirection recorded for it, else the user's choice
// (recorded for the next definition); without anyone to ask, a message
// that says how to name the file.
TEST_F(Data_links, AskedForFilesGoThroughTheirRedirection) {
    std::string f = write("c.tab", "7\t8\n");
    float *rows[1];
    Constdef_request c{CONSTDEF_MARK, "k", rows, 2, 1};
    record_xls_redirect("?prices", nullptr);
    EXPECT_EQ(datadef_constants({0, {"?prices", "", "A1"}, {}}, &c, 0), 0);
    EXPECT_TRUE(has_message(5, MSG_FILE_NOT_CHOSEN));

    static std::string chosen;
    static int asked = 0;
    chosen = f;
    Exchange_ui_hooks saved = exchange_ui_hooks;
    exchange_ui_hooks.choose_file = [](const char *) {
        asked++;
        return chosen;
    };
    cap.clear();
    ASSERT_EQ(datadef_constants({0, {"?prices", "", "A1"}, {}}, &c, 0), 1);
    EXPECT_EQ(rows[0][1], 8);
    ASSERT_EQ(datadef_constants({0, {"?PRICES", "", "B1"}, {}}, &c, 0), 0);  // one column left for two
    EXPECT_EQ(asked, 1);  // the choice was recorded
    EXPECT_EQ(xls_redirects(), (std::vector<std::string>{"?prices=" + f}));
    // A quiet re-read never asks; a cancel reads nothing without a message.
    record_xls_redirect("?prices", nullptr);
    cap.clear();
    EXPECT_EQ(datadef_constants({0, {"?prices", "", "A1"}, {}}, &c, 1), 0);
    EXPECT_EQ(asked, 1);
    chosen.clear();
    cap.clear();
    EXPECT_EQ(datadef_constants({0, {"?prices", "", "A1"}, {}}, &c, 0), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(cap.numbers().empty());
    exchange_ui_hooks = saved;
}
