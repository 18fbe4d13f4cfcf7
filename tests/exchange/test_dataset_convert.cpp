// DAT texts and tab tables converted into datasets and read back.
#include "tests/exchange/exchange_fixture.h"

#include <algorithm>
#include <fstream>

#include "model/store/container.h"
#include "runtime/text_stream.h"
#include "runtime/vfile.h"

using Convert = Exchange_test;

TEST_F(Convert, DatFileWithTimeBasesSubscriptsAndMissingValues) {
    std::string in = write("pop.dat",
                           "<Year>\n"
                           "Population\n1990 5.2\n1991,5.4\n\n1992\t5.6\n"
                           "Price[north]\n1990,\t12\n1991\tNA\n"
                           "Price[south]\n1990 7\n"
                           "Rainfall <Month>\n1 30\n2 :NA:\n3 na\n4 31\n");
    std::string out = path("pop.kdf");
    ASSERT_EQ(_dat2kdf(in.c_str(), out.c_str(), 0), 1);
    EXPECT_EQ(GV.msg_count[5].load(), 0);
    Series_points p = points(out, "Population");
    EXPECT_EQ(p.times, (std::vector<float>{1990, 1991, 1992}));
    EXPECT_EQ(p.values, (std::vector<float>{5.2f, 5.4f, 5.6f}));
    p = points(out, "Price[north]");
    EXPECT_EQ(p.times, (std::vector<float>{1990}));
    EXPECT_EQ(p.values, (std::vector<float>{12}));
    p = points(out, "Price[south]");
    EXPECT_EQ(p.values, (std::vector<float>{7}));
    p = points(out, "Rainfall");
    EXPECT_EQ(p.times, (std::vector<float>{1, 4}));
    EXPECT_EQ(p.values, (std::vector<float>{30, 31}));
    // The inferred range holds both elements; Rainfall keeps its own base.
    int h = kdf_open(out.c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(kdf_type(h), 'A');
    char **names = nullptr;
    EXPECT_EQ(time_base_cnt(h, &names), 3);  // Time, Year, Month
}

// The general value readers answer a dataset's series at its own time
// base's present points, as data; names that are no series give nothing.
TEST_F(Convert, TheValueReadersReadADatasetsSeries) {
    std::string in = write("pop.dat", "<Year>\nPopulation\n1990 5.2\n1991 NA\n1992 5.6\nRainfall <Month>\n1 30\n4 31\n");
    std::string out = path("pop.kdf");
    ASSERT_EQ(_dat2kdf(in.c_str(), out.c_str(), 0), 1);
    int h = kdf_open(out.c_str());
    ASSERT_GE(h, 0);
    const int capacity = time_cnt(h);
    ASSERT_GE(capacity, 3);
    struct Case {
        const char *name;
        std::vector<float> times, values;
    } cases[] = {{"Population", {1990, 1992}, {5.2f, 5.6f}}, {"Rainfall", {1, 4}, {30, 31}},
                 {"Year", {}, {}}, {"Nothing", {}, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool any : {false, true}) {
            std::vector<float> values((size_t)capacity), times((size_t)capacity);
            double first = 0, last = 0;
            int is_data = 0;
            int n = any ? any_vals(c.name, nullptr, h, values.data(), times.data(), &first, &last, &is_data)
                        : var_vals(c.name, nullptr, h, values.data(), times.data(), &first, &last, &is_data);
            ASSERT_EQ(n, (int)c.values.size()) << (any ? "any_vals" : "var_vals");
            values.resize((size_t)n);
            times.resize((size_t)n);
            EXPECT_EQ(values, c.values);
            EXPECT_EQ(times, c.times);
            if (!n) continue;
            EXPECT_EQ(is_data, 1);
            EXPECT_EQ(first, c.times.front());
            EXPECT_EQ(last, c.times.back());
        }
    }
    kdf_close(h);
}

// Each damaged DAT text gives its message and no dataset.
TEST_F(Convert, DamagedDatLinesAreReportedAndWriteNothing) {
    struct Case {
        const char *text;
        int message;
    } cases[] = {
        {"\nX\n1 2\n", 127},                 // empty first line
        {"1990 5\nX\n1 2\n", 127},           // a data line first
        {"X\n1 abc\n", 144},                 // value not a number
        {"X\n1,\n", 144},                    // comma and nothing after it
        {"X[a,b]\n1 2\nX[a]\n1 3\n", 143},   // two element counts
        {"<Year>\nS <Q>\n1 2\nS\n1 3\n", 142},  // two time bases
        {"X[a\n1 2\n", 128},                 // malformed name
        {"<Year>\nYear\n1 2\n", 126},        // time base as a variable
    };
    for (const Case &c : cases) {
        cap.clear();
        cap.reset_counts();
        std::string in = write("bad.dat", c.text);
        std::string out = path("bad.kdf");
        std::filesystem::remove(out);
        EXPECT_EQ(_dat2kdf(in.c_str(), out.c_str(), 0), 0) << c.text;
        EXPECT_TRUE(has_message(5, c.message)) << c.text;
        EXPECT_TRUE(has_message(8, 156)) << c.text;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.text;
    }
}

TEST_F(Convert, DuplicateTimeKeepsTheLaterValueAndReportsOnce) {
    std::string in = write("dup.dat", "X\n1 10\n2 20\n2 21\n3 30\n");
    std::string out = path("dup.kdf");
    ASSERT_EQ(_dat2kdf(in.c_str(), out.c_str(), 0), 1);
    EXPECT_TRUE(has_message(5, 145));
    EXPECT_TRUE(has_message(0, 146));
    EXPECT_TRUE(has_message(8, 160));
    Series_points p = points(out, "X");
    EXPECT_EQ(p.values, (std::vector<float>{10, 21, 30}));
}

TEST_F(Convert, NaValueLeavesItsPositionUnsetInTheBitmap) {
    // Times 0..4 on the base; Y has points at positions 0, 2 and 3: count 3, bitmap 0x0D.
    std::string in = write("bits.dat", "X\n0 1\n1 1\n2 1\n3 1\n4 1\nY\n0 5\n1 NA\n2 6\n3 7\n");
    std::string out = path("bits.kdf");
    ASSERT_EQ(_dat2kdf(in.c_str(), out.c_str(), 0), 1);
    std::string bytes = slurp(out);
    Container_header h;
    memcpy(&h, bytes.data(), sizeof h);
    EXPECT_EQ(h.kind, 'A');
    EXPECT_EQ(h.version, 300);
    EXPECT_EQ(h.n_times, 5u);
    int handle = kdf_open(out.c_str());
    ASSERT_GE(handle, 0);
    uint32_t vs = 0;
    RunSlot *s = _lock_rh(handle);
    ASSERT_TRUE(s);
    ASSERT_TRUE(find_var(s->symtab, "Y", &vs));
    uint32_t entry = s->var_index[vs];
    _unlock_rh(s);
    uint16_t count;
    memcpy(&count, bytes.data() + entry, 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ((uint8_t)bytes[entry + 2], 0x0D);
}

TEST_F(Convert, WideCountsAboveThirtyTwoThousandTimes) {
    for (int n : {32000, 32001}) {
        std::string text = "X\n";
        for (int i = 0; i < n; i++) text += std::to_string(i) + " 1\n";
        std::string in = write("long.dat", text);
        std::string out = path("long.kdf");
        EV.time_slop[0] = 0.01f;
        ASSERT_EQ(_dat2kdf(in.c_str(), out.c_str(), 0), 1);
        Container_header h;
        memcpy(&h, slurp(out).data(), sizeof h);
        EXPECT_EQ(h.version, n > 32000 ? 400 : 300);
        EXPECT_EQ(h.wide_counts, n > 32000 ? 1 : 0);
        EXPECT_EQ(points(out, "X").values.size(), (size_t)n);
        close_all_kdf(1);
    }
}

TEST_F(Convert, AutomaticToleranceMergesCloseTimes) {
    // D = 1: the second time sets the tolerance to 0.25, the third (0.5)
    // lowers it to 1/8, so 0.55 is the same time as 0.5.
    std::string in = write("tol.dat", "X\n0 1\n1 2\n0.5 3\n0.55 4\n");
    std::string out = path("tol.kdf");
    ASSERT_EQ(_dat2kdf(in.c_str(), out.c_str(), 0), 1);
    Series_points p = points(out, "X");
    EXPECT_EQ(p.times, (std::vector<float>{0, 0.5f, 1}));
    EXPECT_EQ(p.values, (std::vector<float>{1, 4, 2}));
    EXPECT_FLOAT_EQ(GV.time_slop, 0.125f);
}

TEST_F(Convert, ElementsMeetingInOnePositionShareOneRange) {
    std::string in = write("rng.dat", "X[a]\n1 1\nX[b]\n1 2\nY[b]\n1 3\nY[c]\n1 4\n");
    std::string out = path("rng.kdf");
    ASSERT_EQ(_dat2kdf(in.c_str(), out.c_str(), 0), 1);
    int h = kdf_open(out.c_str());
    ASSERT_GE(h, 0);
    Vname_parts parts;
    char text[] = "Y[RANGE0]";
    char **names = nullptr;
    ASSERT_TRUE(_splitup_vname(text, &parts, 0, 0));
    RunSlot *s = _lock_rh(h);
    ASSERT_TRUE(s);
    int n = kdf_expand_var_name(s->symtab, &parts, &names, 0);
    _unlock_rh(s);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(names[0], "Y[a]");
    EXPECT_STREQ(names[2], "Y[c]");
    EXPECT_EQ(points(out, "Y[c]").values, (std::vector<float>{4}));
    EXPECT_EQ(points(out, "X[a]").values, (std::vector<float>{1}));
    EXPECT_TRUE(points(out, "Y[a]").values.empty());
}

TEST_F(Convert, InferredRangeNameAlreadyTakenGetsAQuoteAppended) {
    std::string in = write("taken.dat", "RANGE0\n1 9\nX[a]\n1 1\n");
    std::string out = path("taken.kdf");
    ASSERT_EQ(_dat2kdf(in.c_str(), out.c_str(), 0), 1);
    int h = kdf_open(out.c_str());
    ASSERT_GE(h, 0);
    RunSlot *s = _lock_rh(h);
    ASSERT_TRUE(s);
    std::vector<std::pair<std::string, int>> found;
    const uint32_t *sorted = st_sorted(s->symtab);
    for (uint32_t i = 0; i < model_header(s->symtab)->n_symbols; i++)
        found.push_back({symbol_name(s->symtab, sorted[i]), symbol_at(s->symtab, sorted[i])->type});
    _unlock_rh(s);
    EXPECT_NE(std::find(found.begin(), found.end(), std::make_pair(std::string("RANGE0\""), (int)SYM_RANGE)), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), std::make_pair(std::string("RANGE0"), 11)), found.end());
}

TEST_F(Convert, TabTableRowsAreSeriesWithTheTimeRowFoundByName) {
    std::string in = write("t.tab", "Time\t0\t1\t2\nSales\t5\t6\t7\nCost[north]\t1\t\t3\n");
    std::string out = path("t.kdf");
    ASSERT_EQ(tab2kdf(0, in.c_str(), "", out.c_str(), nullptr), 1);
    Series_points p = points(out, "Sales");
    EXPECT_EQ(p.times, (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(p.values, (std::vector<float>{5, 6, 7}));
    p = points(out, "Cost[north]");
    EXPECT_EQ(p.times, (std::vector<float>{0, 2}));
}

TEST_F(Convert, FormatFileSeriesInColumnsSubscriptRowBlankValueAndQuotes) {
    // Column series, names in row 0, subscripts in row 1, times in column 0
    // (named Year), blank cells worth 0, quotes stripped.
    std::string in = write("c.tab", "Year\tX\tX[south]\t\"Price\"\n\tnorth\teast\t\n2000\t1\t2\t3\n2001\t\t4\t5\n");
    std::string fmt = write("c.fmt", "Year\n\n\n\n0\n1\n0\n0\n0\n-1\n-1\n0\n0\n1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n0\n0\n1\n2\n");
    std::string out = path("c.kdf");
    ASSERT_EQ(tab2kdf(0, in.c_str(), "", out.c_str(), fmt.c_str()), 1);
    EXPECT_EQ(points(out, "X[north]").values, (std::vector<float>{1, 0}));
    // A name cell with its own subscript ignores the subscript row.
    EXPECT_EQ(points(out, "X[south]").values, (std::vector<float>{2, 4}));
    EXPECT_EQ(points(out, "Price").values, (std::vector<float>{3, 5}));
}

TEST_F(Convert, TableErrorsAreReported) {
    struct Case {
        const char *table;
        int message;
    } cases[] = {
        {"When\t0\t1\nSales\t5\t6\n", 132},  // no time row
        {"Time\t0\tx1\nSales\t5\t6\n", 133},  // time text
        {"Time\t0\t1\nSales\t5\tabc\n", 138},  // data text
    };
    for (const Case &c : cases) {
        cap.clear();
        cap.reset_counts();
        std::string in = write("e.tab", c.table);
        EXPECT_EQ(tab2kdf(0, in.c_str(), "", path("e.kdf").c_str(), nullptr), 0) << c.table;
        EXPECT_TRUE(has_message(5, c.message)) << c.table;
        EXPECT_TRUE(has_message(8, 174)) << c.table;
    }
}

TEST_F(Convert, ExclusionListsAndTranslations) {
    // Rows 2 and 4-5 (1-based) are left out; column 2 is translated.
    std::string in = write("x.tab", "Time\t0\t1\nA\t1\t2\nB\t3\t4\nC\t5\t6\nD\t7\t8\nn\t9\t10\n");
    std::string tr = write("tr.txt", "n=North\n");
    std::string fmt = write("x.fmt", "Time\n2,4-5\n\n\n0\n1\n\n0\n0\n-1\n-1\n0\n0\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n0\n0\n0\n2\nCOL#1=" +
                                         tr + "\n");
    std::string out = path("x.kdf");
    ASSERT_EQ(tab2kdf(0, in.c_str(), "", out.c_str(), fmt.c_str()), 1);
    EXPECT_TRUE(points(out, "A").values.empty());
    EXPECT_EQ(points(out, "B").values, (std::vector<float>{3, 4}));
    EXPECT_TRUE(points(out, "C").values.empty());
    EXPECT_EQ(points(out, "North").values, (std::vector<float>{9, 10}));
}

// A range of rows to leave out that runs far past the table (from a format
// file written by hand, or damaged) ends at the table's last row: it once
// listed every number up to its end, billions of them.
TEST_F(Convert, AnExclusionRangePastTheTableEndsAtItsLastRow) {
    std::string in = write("y.tab", "Time\t0\t1\nA\t1\t2\nB\t3\t4\nC\t5\t6\nn\t9\t10\n");
    std::string tr = write("tr.txt", "n=North\n");
    for (const char *skips : {"3-99999999999", "3-9999999999999999999999", "99999999999, 3-2147483648",
                                "-99999999999999999999-5, 3-4"}) {
        SCOPED_TRACE(skips);
        std::string fmt = write("y.fmt", std::string("Time\n") + skips +
                                             "\n\n\n0\n1\n\n0\n0\n-1\n-1\n0\n0\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n0\n0\n0\n2\nCOL#1=" + tr +
                                             "\n");
        std::string out = path("y.kdf");
        ASSERT_EQ(tab2kdf(0, in.c_str(), "", out.c_str(), fmt.c_str()), 1);
        EXPECT_EQ(points(out, "A").values, (std::vector<float>{1, 2}));
        EXPECT_TRUE(points(out, "B").values.empty());
        EXPECT_TRUE(points(out, "C").values.empty());
        EXPECT_TRUE(points(out, "North").values.empty());
    }
}

TEST_F(Convert, KindFromTheInputEnding) {
    EXPECT_EQ(source_kind_of("a.DAT"), SOURCE_DAT);
    EXPECT_EQ(source_kind_of("a.xls"), SOURCE_WORKBOOK);
    EXPECT_EQ(source_kind_of("a.wk1"), SOURCE_LOTUS);
    EXPECT_EQ(source_kind_of("a.csv"), SOURCE_TAB);
    EXPECT_EQ(source_kind_of("dir.x/a"), SOURCE_TAB);
    // A command with only the input names the dataset after it.
    std::string in = write("only.dat", "X\n1 2\n");
    EXPECT_EQ(convert_to_dataset(SOURCE_BY_ENDING, {in}), 1);
    EXPECT_TRUE(std::filesystem::exists(path("only.kdf")));
    // An output with another ending gets the run-file ending instead.
    EXPECT_EQ(convert_to_dataset(SOURCE_DAT, {in, path("named.txt")}), 1);
    EXPECT_TRUE(std::filesystem::exists(path("named.kdf")));
}

// Ragged tab tables: rows shorter or longer than the time row, empty lines,
// a table without a time row, lines ending in CR LF.
TEST_F(Convert, RaggedTabTables) {
    struct Case {
        const char *table;
        int result;
        std::vector<float> sales;  // Sales' values when written
    } cases[] = {
        {"Time\t0\t1\t2\nSales\t5\n", 1, {5}},
        {"Time\t0\t1\nSales\t5\t6\t7\t8\n", 1, {5, 6}},
        {"Time\t0\t1\r\n\r\nSales\t5\t6\r\n", 1, {5, 6}},
        {"\n\n\n", 0, {}},
        {"", 0, {}},
        {"Sales\t5\t6\n", 0, {}},
        {"Time\nSales\t5\t6\n", 1, {}},
    };
    for (const Case &c : cases) {
        cap.clear();
        cap.reset_counts();
        std::string in = write("r.tab", c.table);
        std::string out = path("r.kdf");
        std::filesystem::remove(out);
        EXPECT_EQ(tab2kdf(0, in.c_str(), "", out.c_str(), nullptr), c.result) << c.table;
        if (c.result == 1) {
            EXPECT_EQ(points(out, "Sales").values, c.sales) << c.table;
            close_all_kdf(1);
        }
    }
}

// Two translation files for one column: each compares the text as read, the
// later one names the cell.
TEST_F(Convert, LaterTranslationOfACellWins) {
    std::string in = write("t2.tab", "Time\t0\nn\t9\ns\t8\n");
    std::string one = write("one.txt", "n=North\ns=South\n");
    std::string two = write("two.txt", "N=Nord\n");
    std::string fmt = write("t2.fmt", "Time\n\n\n\n0\n1\n\n0\n0\n-1\n-1\n0\n0\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n0\n0\n0\n2\nCOL#1=" +
                                          one + "\nCOL#1=" + two + "\n");
    std::string out = path("t2.kdf");
    ASSERT_EQ(tab2kdf(0, in.c_str(), "", out.c_str(), fmt.c_str()), 1);
    EXPECT_EQ(points(out, "Nord").values, (std::vector<float>{9}));
    EXPECT_EQ(points(out, "South").values, (std::vector<float>{8}));
    EXPECT_TRUE(points(out, "North").values.empty());
}

// A conversion whose dataset would replace a run file asks first, as a
// run does: "cancel" keeps the run, "yes" replaces it, and an output
// named by the command ("!" or a name) replaces it without a question.
TEST_F(Convert, ADatasetReplacesAnExistingRunOnlyAsTheUserAgrees) {
    static int asked, answer;
    const Vfile_ui_hooks saved = vfile_ui_hooks;
    vfile_ui_hooks.ask_yes_or_no_cancel = [](const char *) { return asked++, answer; };
    vfile_ui_hooks.get_file_name = [](const char *, const char *, const char *, const char *) -> const char * {
        return nullptr;
    };
    const uint8_t question = EV.macro_warning_new_over[3];
    EV.macro_warning_new_over[3] = 1;
    std::string in = write("cal5.dat", "Sales\n0 5\n1 6\n");
    std::string out = path("cal5.kdf");
    const std::string old_run = "an old run's bytes";
    const std::string named = path("cal5");
    struct Case {
        std::string output;  // the command's output field
        int answer;
        int result, questions;
        bool replaced;
    } cases[] = {
        {"", -1, -1, 1, false},  // cancel
        {"", 0, -1, 1, false},   // no, and no other name chosen
        {"", 1, 1, 1, true},
        {"!", -1, 1, 0, true},
        {named, -1, 1, 0, true},
    };
    for (const Case &c : cases) {
        close_all_kdf(1);
        spit(out, old_run);
        asked = 0;
        answer = c.answer;
        EXPECT_EQ(convert_to_dataset(SOURCE_DAT, {in, c.output}), c.result) << c.output << " " << c.answer;
        EXPECT_EQ(asked, c.questions) << c.output << " " << c.answer;
        if (c.replaced)
            EXPECT_EQ(points(out, "Sales").values, (std::vector<float>{5, 6})) << c.output;
        else
            EXPECT_EQ(slurp(out), old_run) << c.answer;
    }
    EV.macro_warning_new_over[3] = question;
    vfile_ui_hooks = saved;
}

// A DAT text with a byte that is no UTF-8 asks which code page it is in,
// and its names are read in that code page; with no answer the byte is
// marked, never kept broken (it was stored as it stood, with no question).
TEST_F(Convert, ADatTextThatIsNotUtf8AsksForItsCodePage) {
    static std::vector<int> prompts;
    static int choice;
    Ask_code_page_fn saved = ask_code_page_hook;
    ask_code_page_hook = [](int prompt, int) {
        prompts.push_back(prompt);
        return choice;
    };
    const struct {
        int choice;  // the answer: 2 ANSI Latin (1252), -1 cancelled
        const char *name;
    } cases[] = {{2, "\"Ma\xc3\x9f\""}, {-1, "\"Ma\xef\xbf\xbd\""}};
    for (const auto &c : cases) {
        prompts.clear();
        choice = c.choice;
        std::string in = write("lat2.dat", "\"Ma\xdf\"\n0\t1\n1\t2\n");
        std::string out = path("lat2.kdf");
        ASSERT_EQ(_dat2kdf(in.c_str(), out.c_str(), 0), 1);
        EXPECT_EQ(prompts, std::vector<int>{2593});
        Series_points p = points(out, c.name);
        EXPECT_EQ(p.values, (std::vector<float>{1, 2})) << c.choice;
    }
    // UTF-8 text asks nothing.
    prompts.clear();
    std::string in = write("utf.dat", "\"Ma\xc3\x9f\"\n0\t1\n");
    ASSERT_EQ(_dat2kdf(in.c_str(), path("utf.kdf").c_str(), 0), 1);
    EXPECT_TRUE(prompts.empty());
    ask_code_page_hook = saved;
}
