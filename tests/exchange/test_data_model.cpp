// A model whose data series, lookup and constants come from cells of a tab
// table and of a workbook: analysed, simulated, and its results read back.
#include "tests/engine/sim_fixture.h"

#include "engine/plugin.h"
#include "rundata/exchange/data_links.h"
#include "rundata/exchange/direct_data.h"
#include "runtime/pools.h"
#include "tests/support/file_helpers.h"

namespace {

struct T {
    uint16_t kind;
    uint32_t value;
    std::vector<T> child;
};

// Lays out a chain in the stored form (child chain: first operand; the
// chain after a node: its next siblings); quoted texts go behind the nodes.
struct Tree {
    std::vector<Node_spec> nodes;
    std::vector<std::pair<size_t, std::string>> texts;
    void chain(const std::vector<T> &items) {
        std::vector<size_t> at;
        for (const T &t : items) {
            at.push_back(nodes.size());
            nodes.push_back({t.kind, 0, t.value});
            if (!t.child.empty()) {
                nodes[at.back()].child = (uint32_t)(nodes.size() - at.back());
                chain(t.child);
            }
        }
        for (size_t i = 0; i + 1 < at.size(); i++) nodes[at[i]].next = (int16_t)(at[i + 1] - at[i]);
    }
    // The node list with the texts packed behind it.
    std::vector<Node_spec> finish() {
        std::string blob;
        for (auto &[node, text] : texts) {
            nodes[node].child = (uint32_t)((nodes.size() - node) * sizeof(Node_spec) + blob.size());
            blob += text;
            blob += '\0';
        }
        blob.resize((blob.size() + 7) / 8 * 8, '\0');
        std::vector<Node_spec> out = nodes;
        for (size_t i = 0; i < blob.size(); i += 8) {
            Node_spec n;
            memcpy(&n, blob.data() + i, 8);
            out.push_back(n);
        }
        return out;
    }
};

class Data_model : public Sim_test {
protected:
    void SetUp() override {
        Sim_test::SetUp();
        register_data_link_hooks();
    }
    void TearDown() override {
        _vdde_terminate_all();
        analysis_hooks.execute_datadef_func = nullptr;
        analysis_hooks.execute_constdef_func = nullptr;
        analysis_hooks.execute_subdef_func = nullptr;
        analysis_hooks.vdde_terminate_all = nullptr;
        Sim_test::TearDown();
    }
    static void controls(Model_builder &b, float final_time) {
        b.symbol("INITIAL TIME", SYM_CONSTANT).constant(0);
        b.symbol("FINAL TIME", SYM_CONSTANT).constant(final_time);
        b.symbol("TIME STEP", SYM_CONSTANT).constant(1);
        b.symbol("SAVEPER", SYM_CONSTANT).constant(1);
    }
    // The builder's model made current and analysed; false with analysis errors.
    bool analysed(Model_builder &b, Message_capture &cap) {
        b.finish();
        if (st_) _free_st(st_);
        st_ = b.take();
        GV.model = st_;
        for (auto &c : GV.msg_count) c = 0;
        cap.clear();
        _analyze_eq(st_, 1, 1);
        EXPECT_EQ(GV.msg_count[5], 0) << (cap.messages().empty() ? "" : cap.messages()[0].text);
        return GV.msg_count[5] == 0;
    }
    // lhs = CALL('t0', 't1', ...): root kind, the call of kind call_kind.
    void definition(Model_builder &b, const char *lhs, uint16_t root, uint16_t call_kind, const char *fn_name,
                    uint32_t fn_number, const std::vector<std::string> &args) {
        b.symbol(fn_name, (uint8_t)call_kind).value_off(fn_number);
        uint32_t fn = b.current();
        Tree t;
        // As the model text reader lays them out: the root (its child the
        // left side), the call, then the arguments as siblings, last first.
        std::vector<T> top = {{root, 0, {{NK_NAME, b.sym(lhs), {}}}}, {call_kind, fn, {}}};
        for (size_t i = 0; i < args.size(); i++) top.push_back({170, 0, {}});
        t.chain(top);
        size_t k = args.size();
        for (size_t i = 0; i < t.nodes.size(); i++)
            if (t.nodes[i].kind == 170) t.texts.push_back({i, args[--k]});
        b.select(lhs).equation(t.finish());
    }
};

}  // namespace

// Constants from a tab table and a lookup from a workbook sheet feed a run.
TEST_F(Data_model, LookupAndConstantsFromCellsFeedARun) {
    std::string tab = dir_ + "/d.tab";
    spit(tab, "0\t10\t\t2.5\n2\t30\t\t-1\n");
    std::string xls = std::string(KES_TEST_DATA) + "/fixtures/sales_biff8.xls";
    Model_builder b("m.kmf");
    controls(b, 2);
    b.symbol("k", SYM_CONSTANT);
    definition(b, "k", 23, 147, "GET DIRECT CONSTANTS", 191, {tab, "", "D1"});
    b.symbol("j", SYM_CONSTANT);
    definition(b, "j", 23, 147, "GET DIRECT CONSTANTS", 191, {tab, "", "D2"});
    // The lookup: Sales (row 2) over the years in row 1 of the workbook.
    b.symbol("sales", SYM_LOOKUP);
    definition(b, "sales", 26, 161, "GET DIRECT LOOKUPS", 192, {xls, "sales.tab", "1", "B2"});
    b.symbol("top", SYM_AUX).flags(SF_NO_UNUSED_WARNING);
    // top = k + sales(2000 + j + Time): j = -1 gives 1999.. clamped, so
    // shift by 2: sales(2002 + j + Time)
    b.equation({{NK_AUX, 2, 1}, {NK_NAME, 0, b.sym("top")}, {NK_ADD, 2, 1}, {NK_NAME, 0, b.sym("k")},
                {NK_LOOKUP_CALL, 2, 1}, {NK_NAME, 0, b.sym("sales")}, {NK_ADD, 2, 1}, {NK_NAME, 0, b.sym("j")},
                {NK_ADD, 2, 1}, {NK_NAME, 0, b.sym("Time")}, {NK_NUMBER, 0, f32_bits(2001.5f)}});
    Message_capture cap;
    ASSERT_TRUE(analysed(b, cap));
    // Two definitions on one file: one read per set-up.
    EXPECT_EQ(direct_data_reads(tab.c_str()), 1);
    cap.clear();
    int result = run("r");
    std::string shown;
    for (auto &m : cap.messages()) shown += std::to_string(m.level) + ": " + m.text + "\n";
    ASSERT_EQ(result, RUN_DONE) << shown;
    // sales at 2000.5, 2001.5, 2002.5: 5.75, 6.875, 7.25 - 7.625 = -0.375.
    std::vector<float> top = series("r", "top");
    ASSERT_EQ(top.size(), 3u);
    EXPECT_FLOAT_EQ(top[0], 2.5f + 5.75f);
    EXPECT_FLOAT_EQ(top[1], 2.5f + 6.875f);
    EXPECT_FLOAT_EQ(top[2], 2.5f - 0.375f);
}

// A data series read at set-up: the records the run's data links take.
TEST_F(Data_model, DataSeriesFromCells) {
    std::string tab = dir_ + "/d.tab";
    spit(tab, "0\t10\n\t99\n2\t30\n4\t50\n");
    Model_builder b("m.kmf");
    controls(b, 4);
    b.symbol("obs", SYM_DATA).flags(SF_NO_UNUSED_WARNING);
    definition(b, "obs", 6, 148, "GET DIRECT DATA", 190, {tab, "", "A", "B1"});
    Message_capture cap;
    ASSERT_TRUE(analysed(b, cap));
    Model_header *hd = model_header(st_);
    std::vector<float> values(hd->n_level_slots + hd->n_other_slots, 0);
    GV.values = values.data();
    if (!GV.run_pool) GV.run_pool = _blk_start(0);
    Datalink_record *first = nullptr;
    _get_datalink_values(st_, nullptr, &first, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::vector<float>(first->x, first->x + first->n_points), (std::vector<float>{0, 2, 4}));
    EXPECT_EQ(std::vector<float>(first->y, first->y + first->n_points), (std::vector<float>{10, 30, 50}));
    EXPECT_EQ(first->next, nullptr);
    blk_clear(GV.run_pool);  // frees the pool itself
    GV.run_pool = nullptr;
    GV.values = nullptr;
}

// A lookup read from cells inside an expression gets a lookup of its own:
// called with an argument, handed to a function that takes a lookup, and
// written twice in one equation (one lookup).
TEST_F(Data_model, LookupsFromCellsInsideExpressions) {
    const std::string xls = std::string(KES_TEST_DATA) + "/fixtures/sales_biff8.xls";
    const std::string call = "GET XLS LOOKUPS('" + xls + "', 'sales.tab', '1', 'B2')";
    ASSERT_TRUE(load("{UTF-8}\n" + entry("twice = " + call + "(2000.5 + Time) * 2") +
                     entry("both = " + call + "(2000.5) + " + call + "(2001.5 + Time)") +
                     entry("year = LOOKUP INVERT(" + call + ", 6.875)") + control_text(0, 2, 1, "1")));
    Message_capture cap;
    const int result = run("r");
    std::string shown;
    for (auto &m : cap.messages()) shown += std::to_string(m.level) + ": " + m.text + "\n";
    ASSERT_EQ(result, RUN_DONE) << shown;
    // sales at 2000.5, 2001.5, 2002.5: 5.75, 6.875, -0.375.
    EXPECT_EQ(series("r", "twice"), (std::vector<float>{11.5f, 13.75f, -0.75f}));
    EXPECT_EQ(series("r", "both"), (std::vector<float>{5.75f + 6.875f, 5.75f - 0.375f, 5.75f - 8}));
    EXPECT_FLOAT_EQ(series("r", "year")[0], 2001.5f);
}

// Data series read from cells feed a run: one from a tab table (linear
// between its points), one from a workbook sheet held backward. Their
// values at each save time follow the cells' points.
TEST_F(Data_model, DataSeriesFromCellsFeedARun) {
    std::string tab = dir_ + "/d.tab";
    // A row without a time is passed over.
    spit(tab, "2000\t10\n2001.5\t40\n\t77\n2003\t-5\n");
    std::string xls = std::string(KES_TEST_DATA) + "/fixtures/sales_biff8.xls";
    // Sales (row 2) over the years of row 1, held backward.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("obs := GET DIRECT DATA('" + tab + "', '', 'A', 'B1')") +
                     entry("sales :HOLD BACKWARD: := GET DIRECT DATA('" + xls + "', 'sales.tab', '1', 'B2')") +
                     entry("y = obs") + entry("z = sales") + control_text(2000, 2003, 0.5f, "0.5")));
    Message_capture cap;
    int result = run("r");
    std::string shown;
    for (auto &m : cap.messages()) shown += std::to_string(m.level) + ": " + m.text + "\n";
    ASSERT_EQ(result, RUN_DONE) << shown;
    std::vector<float> t;
    std::vector<float> obs = series("r", "y", &t);
    ASSERT_EQ(t, (std::vector<float>{2000, 2000.5f, 2001, 2001.5f, 2002, 2002.5f, 2003}));
    // obs: 10 rising by 20 a year to 40 at 2001.5, then falling by 30 a year.
    EXPECT_EQ(obs, (std::vector<float>{10, 20, 30, 40, 25, 10, -5}));
    // sales: 5, 6.5, 7.25, -8 at 2000..2003, each held until the next year.
    EXPECT_EQ(series("r", "z"), (std::vector<float>{5, 5, 6.5f, 6.5f, 7.25f, 7.25f, -8}));
}

// A data link that cannot be read at the run's set-up stops it (1265 after
// the reader's message); one whose cells hold no value warns (1267) and
// leaves its variable NA for the run.
TEST_F(Data_model, DataLinksWithoutDataAtTheRun) {
    struct Case {
        const char *what;
        const char *cells;
        bool remove_before_run;
        int result;
        std::vector<std::pair<int, int>> messages;  // level, number
    } cases[] = {
        {"file gone", "0\t10\n2\t30\n", true, RUN_SETUP_FAILED, {{5, 953}, {5, 1265}}},
        {"no values", "0\t\n2\t\n", false, RUN_DONE, {{3, 1267}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string tab = dir_ + "/d" + std::to_string(n) + ".tab";
        spit(tab, c.cells);
        Model_builder b("m.kmf");
        controls(b, 2);
        b.symbol("obs", SYM_DATA).flags(SF_NO_UNUSED_WARNING);
        definition(b, "obs", 6, 148, "GET DIRECT DATA", 190, {tab, "", "A", "B1"});
        b.symbol("y", SYM_AUX).flags(SF_NO_UNUSED_WARNING);
        b.equation({{NK_AUX, 2, 1}, {NK_NAME, 0, b.sym("y")}, {NK_NAME, 0, b.sym("obs")}});
        Message_capture cap;
        ASSERT_TRUE(analysed(b, cap));
        _vdde_terminate_all();
        if (c.remove_before_run) std::filesystem::remove(tab);
        cap.clear();
        std::string run_name = "r" + std::to_string(n++);
        EXPECT_EQ(run(run_name), c.result);
        std::vector<std::pair<int, int>> got = cap.numbers();
        for (auto &m : c.messages)
            EXPECT_NE(std::find(got.begin(), got.end(), m), got.end()) << m.first << ": " << m.second;
        if (c.result != RUN_DONE) continue;
        // NA at every save time: the run keeps no point of y.
        EXPECT_EQ(save_times(run_name), 3);
        EXPECT_TRUE(series(run_name, "y").empty());
    }
}

// A missing file, sheet or cell: the reader's message, then the analysis
// names the constant.
TEST_F(Data_model, MissingSourcesNameTheEquation) {
    std::string xls = std::string(KES_TEST_DATA) + "/fixtures/sales_biff8.xls";
    struct Case {
        std::vector<std::string> args;
        int message;
    } cases[] = {
        {{dir_ + "/none.tab", "", "A1"}, 953},
        {{xls, "nosuch", "B2"}, 956},
        {{xls, "sales.tab", "Z"}, 954},  // no cell: the name of a range, which the book lacks
    };
    for (const Case &c : cases) {
        Model_builder b("m.kmf");
        controls(b, 2);
        b.symbol("k", SYM_CONSTANT).flags(SF_NO_UNUSED_WARNING);
        definition(b, "k", 23, 147, "GET DIRECT CONSTANTS", 191, c.args);
        Message_capture cap;
        b.finish();
        if (st_) _free_st(st_);
        st_ = b.take();
        GV.model = st_;
        _analyze_eq(st_, 1, 1);
        std::vector<Captured_message> m = cap.messages();
        auto has = [&](int level, int number) {
            for (auto &x : m)
                if (x.level == level && x.number == number) return true;
            return false;
        };
        EXPECT_TRUE(has(5, c.message)) << c.args[0];
        EXPECT_TRUE(has(5, 525)) << c.args[0];  // the constant's own message, with its name
        _vdde_terminate_all();
    }
}

namespace {

// The model of the library test: a data series per element, constants
// and a lookup, each from a definition whose function becomes the test
// library's (call kind, function number) before the model is analysed.
std::string library_model_text(const char *series_label) {
    return "{UTF-8}\nr : one, two\n\t~\t\n\t~\t\n\t|\n\nc : c1, c2\n\t~\t\n\t~\t\n\t|\n\n" +
           entry(std::string("obs[r] := GET RUN DATA('") + series_label + "', 'x', 3, 2)") +
           entry("k[r, c] = GET RUN CONSTANTS('grid', 'x', 7)") + entry("lk(GET RUN LOOKUPS('ramp', 'x', 3, 2))") +
           entry("y[r] = obs[r] + k[r, c2] + lk(Time)") + control_text(0, 2, 1, "1");
}

void make_library_functions(Block_slot st, uint32_t constants_code) {
    const struct {
        const char *name;
        uint16_t kind;
        uint32_t code;
    } functions[] = {{"GET RUN DATA", 9, 5}, {"GET RUN CONSTANTS", 11, constants_code}, {"GET RUN LOOKUPS", 13, 5}};
    for (const auto &f : functions) {
        std::string name = f.name;
        const uint32_t s = _hfind(st, &name[0]);
        ASSERT_NE(s, 0u) << f.name;
        memcpy(symbol_at(st, s)->bytes_52, &f.kind, 2);
        symbol_at(st, s)->value_off = f.code;
    }
}

}  // namespace

// Definitions whose function the external-function library defines are
// asked of the library: its series (each element its own values), its
// constants and its lookup feed a run. A library that gives no series or
// no constants is named by 961 or 971 (then the analysis names the
// variable); one that leaves an element without values fails it quietly.
TEST_F(Data_model, DefinitionsOfTheLibraryAreAskedOfIt) {
    _setup_external_functions((std::string(KES_BUILD_DIR) + "/test_plugins/ext_good.so").c_str());
    ASSERT_NE(EV.ext_dispatch, nullptr);
    auto analyse = [&](const char *label, uint32_t constants_code, Message_capture &cap) {
        if (st_) {
            GV.model = nullptr;
            _free_st(st_);
        }
        const std::string text = library_model_text(label);
        Model_text_error error{};
        st_ = read_model_text(text.data(), text.size(), "m.kmt", &error);
        EXPECT_NE(st_, nullptr) << error.line << ":" << error.column << " " << error.message;
        if (!st_) return;
        make_library_functions(st_, constants_code);
        GV.model = st_;
        cap.reset_counts();
        cap.clear();
        _analyze_eq(st_, 1, 1);
    };
    {
        Message_capture cap;
        analyse("ramp", 6, cap);
        ASSERT_EQ(GV.msg_count[5], 0) << (cap.messages().empty() ? "" : cap.messages()[0].text);
        ASSERT_EQ(run("lib"), RUN_DONE);
        // obs[one] = 2t, obs[two] = 2t + 100, k[r, c2] = 7 + 10 row + 1, lk(t) = 2t.
        EXPECT_EQ(series("lib", "y[one]"), (std::vector<float>{8, 12, 16}));
        EXPECT_EQ(series("lib", "y[two]"), (std::vector<float>{118, 122, 126}));
        EXPECT_EQ(series("lib", "k[two,c1]"), (std::vector<float>{17}));
    }
    const struct {
        const char *what, *label;
        uint32_t constants_code;
        std::vector<std::pair<int, int>> reader;  // the hand-off's own messages
    } failing[] = {
        {"the library fails the constants", "ramp", 4, {{5, 971}}},
        {"the series has no times", "no times", 6, {{5, 961}}},
        {"an element has no values", "one missing", 6, {}},
    };
    for (const auto &c : failing) {
        SCOPED_TRACE(c.what);
        Message_capture cap;
        analyse(c.label, c.constants_code, cap);
        // Constants are read by the analysis, data series when a run is set up.
        if (GV.msg_count[5] == 0) {
            EXPECT_EQ(run("failed"), RUN_SETUP_FAILED);
        }
        std::vector<std::pair<int, int>> got;
        for (const auto &m : cap.numbers())
            if (m.second == 961 || m.second == 971) got.push_back(m);
        EXPECT_EQ(got, c.reader);
    }
    _setup_external_functions(nullptr);
}
