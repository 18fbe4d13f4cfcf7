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
    ASSERT_EQ(datadef_subscript(b.table(), {0, {f, "", "A1", "", "r"}, {}}, &syms), 3);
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
