// The empty model: its symbols, groups, equations node by node, the time
// unit shared by the control constants, the stamp, the calls into the
// analysis and the settings reader; and the two small resets.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "model/model.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "tests/model/symtab_fixture.h"
#include "tests/support/message_capture.h"

namespace {

// Each test builds a model table into st and then reads its raw records. Symbols are found by name
// as an index, where 0 means not found, and their equations, comments and units are reached
// through offsets into the blocks named by the model header. SetUp puts the runtime, the strings
// and the token list in place before a table is made, and empties the global hooks so that a test
// sees just the callbacks it installs. TearDown frees st and puts the hooks back.
class EmptyModel : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        cap.reset_counts();
        // The copy must be taken before the hooks are emptied on the next line; in the other order
        // TearDown would put back an empty set and later tests would run without their hooks.
        wired_hooks = model_hooks;
        model_hooks = Model_hooks{};
        setup_model_strings();  // comments from the loaded texts
        assign_toklist();
    }
    void TearDown() override {
        // Tests that assign no table, such as the last two, come here with st still null.
        _free_st(st);
        model_hooks = wired_hooks;
    }
    // Gives the first node of the symbol's first equation, or null if it has none. The cast drops
    // const because eq_nodes takes a record that can be written.
    const Eq_node *nodes_of(uint32_t sym) {
        const Eq_record *e = eq_record_at(st, symbol_at(st, sym)->first_eq);
        return e ? eq_nodes((Eq_record *)e) : nullptr;
    }
    // A missing comment piece becomes an empty string, so a comparison fails with a readable
    // message and no null pointer reaches std::string.
    std::string comment_of(uint32_t sym) {
        const char *c = (const char *)st_piece(model_header(st)->comments, symbol_at(st, sym)->comment);
        return c ? c : "";
    }
    Message_capture cap;
    Block_slot st = nullptr;
    Model_hooks wired_hooks{};  // the hooks as the libraries set them, put back after each test
};

TEST_F(EmptyModel, HoldsTheTimeSymbolsGroupsAndUnitsName) {
    st = _create_empty_model(nullptr, 0);
    const Model_header *hd = model_header(st);
    // The count and the list work together: eight symbols in the table and eight different names
    // found leave no room for an unexpected symbol.
    EXPECT_EQ(hd->n_symbols, 8u);
    const char *names[] = {"Time", "INITIAL TIME", "FINAL TIME", "TIME STEP", "SAVEPER", ".", ".Control", "-Month"};
    for (const char *n : names) EXPECT_NE(find(st, n), 0u) << n;
    EXPECT_TRUE(table_sound(st));

    uint32_t model_group = find(st, ".");
    uint32_t control = find(st, ".Control");
    EXPECT_EQ(hd->default_group, model_group);
    EXPECT_EQ(symbol_at(st, model_group)->type, SYM_GROUP);
    // The model group is its own group, so the chain from .Control goes to "." and stays there.
    // Code that walks up the groups can't wait for a 0 to stop.
    EXPECT_EQ(symbol_at(st, model_group)->group, model_group);
    EXPECT_EQ(symbol_at(st, control)->type, SYM_GROUP);
    EXPECT_EQ(symbol_at(st, control)->group, model_group);
    EXPECT_EQ(comment_of(control), "#1943");
    uint32_t month = find(st, "-Month");
    EXPECT_EQ(symbol_at(st, month)->type, SYM_UNITS_NAME);
    EXPECT_EQ(symbol_at(st, month)->group, model_group);
}

TEST_F(EmptyModel, TimeAndItsEquationNodeByNode) {
    st = _create_empty_model(nullptr, 0);
    uint32_t time = find(st, "Time");
    uint32_t initial = find(st, "INITIAL TIME");
    const Symbol_record *r = symbol_at(st, time);
    EXPECT_EQ(r->type, SYM_TIME_BASE);
    // Time lies outside the groups and has no units record: both fields are 0, unlike the control
    // constants.
    EXPECT_EQ(r->group, 0u);
    // Values are held as bit patterns and compared as integers, so the match is exact and no
    // rounding is tolerated.
    EXPECT_EQ(r->value_a, float_bits(0.0f));
    EXPECT_EQ(r->value_b, float_bits(1.0f));
    EXPECT_EQ(r->units, 0u);
    EXPECT_EQ(comment_of(time), "Internally defined simulation time.");

    const Eq_record *e = eq_record_at(st, r->first_eq);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->next, 0u);
    const Eq_node *n = eq_nodes((Eq_record *)e);
    // Here next and child are distances in nodes from the node itself, and 0 ends a chain; in name
    // and number leaves child holds a symbol index or float bits instead. From node 0, child 1
    // leads to Time at node 1 and next 2 to INTEG at node 2. From there child 1 leads to the
    // number 1 at node 3 and next 2 to INITIAL TIME at node 4.
    struct {
        uint16_t kind;
        int16_t next;
        uint32_t child;
    } expected[] = {
        {NK_LEVEL, 2, 1}, {NK_NAME, 0, time}, {NK_INTEG, 2, 1}, {NK_NUMBER, 0, float_bits(1.0f)}, {NK_NAME, 0, initial},
    };
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(n[i].kind, expected[i].kind) << "node " << i;
        EXPECT_EQ(n[i].next, expected[i].next) << "node " << i;
        EXPECT_EQ(n[i].child, expected[i].child) << "node " << i;
    }
    // The right side follows the root as its sibling; the walkers agree.
    EXPECT_EQ(scom1((Eq_node *)n), &n[1]);
    // scom2 steps from the root to its sibling, the right side, while scom1 above goes down to the
    // left side.
    EXPECT_EQ(scom2((Eq_node *)n), &n[2]);
}

// One row for each control constant. When other is set, the third node must name that symbol and
// value is not compared; when it is null, the node must hold the bits of value.
struct Constant_case {
    const char *name;
    uint16_t root;
    uint16_t value_kind;
    float value;           // number nodes
    const char *other;     // name nodes
    const char *comment;
    bool value_a_zero;
};

TEST_F(EmptyModel, ControlConstantsAndTheirEquations) {
    st = _create_empty_model(nullptr, 0);
    uint32_t control = find(st, ".Control");
    const Constant_case cases[] = {
        {"FINAL TIME", NK_CONSTANT, NK_NUMBER, 100.0f, nullptr, "#2370", false},
        {"INITIAL TIME", NK_CONSTANT, NK_NUMBER, 0.0f, nullptr, "#2369", false},
        {"TIME STEP", NK_CONSTANT, NK_NUMBER, 1.0f, nullptr, "#2367", true},
        {"SAVEPER", NK_AUX, NK_NAME, 0.0f, "TIME STEP", "#2368", true},
    };
    for (const Constant_case &c : cases) {
        uint32_t s = find(st, c.name);
        const Symbol_record *r = symbol_at(st, s);
        EXPECT_EQ(r->group, control) << c.name;
        EXPECT_EQ(comment_of(s), c.comment) << c.name;
        // FINAL TIME and INITIAL TIME start with NA as value_a, TIME STEP and SAVEPER with zero.
        EXPECT_EQ(r->value_a, c.value_a_zero ? float_bits(0.0f) : NA_BITS) << c.name;
        EXPECT_EQ(r->shape, SCALAR_SHAPE) << c.name;
        const Eq_record *e = eq_record_at(st, r->first_eq);
        // A failed ASSERT leaves the whole test, which is needed because the nodes are read
        // through e below.
        ASSERT_NE(e, nullptr) << c.name;
        // 16 bytes of record head and three nodes of 8 bytes make 40. The piece may be larger, so
        // the check is a lower bound.
        EXPECT_EQ(_cblk_piece_size(st_block(model_header(st)->equations), r->first_eq) >= 40, true);
        const Eq_node *n = eq_nodes((Eq_record *)e);
        EXPECT_EQ(n[0].kind, c.root) << c.name;
        // The four equations share one shape: the root, its name one node on as the child, and the
        // value two nodes on as the sibling.
        EXPECT_EQ(n[0].next, 2) << c.name;
        EXPECT_EQ(n[0].child, 1u) << c.name;
        EXPECT_EQ(n[1].kind, NK_NAME) << c.name;
        EXPECT_EQ(n[1].child, s) << c.name;
        EXPECT_EQ(n[2].kind, c.value_kind) << c.name;
        if (c.other)
            EXPECT_EQ(n[2].child, find(st, c.other)) << c.name;
        else
            EXPECT_EQ(n[2].child, float_bits(c.value)) << c.name;
    }
}

TEST_F(EmptyModel, ControlConstantsShareOneTimeUnit) {
    st = _create_empty_model(nullptr, 0);
    const Units_record *empty = (const Units_record *)st_piece(model_header(st)->units_recs, EMPTY_UNITS);
    // The empty units record heads the chain of units, so its next is the first real record.
    uint32_t unit = empty->next;
    ASSERT_NE(unit, 0u);
    for (const char *n : {"FINAL TIME", "INITIAL TIME", "TIME STEP", "SAVEPER"})
        EXPECT_EQ(symbol_at(st, find(st, n))->units, unit) << n;
    const Units_record *u = (const Units_record *)st_piece(model_header(st)->units_recs, unit);
    EXPECT_EQ(u->n_num, 1);
    EXPECT_EQ(u->n_den, 0);
    EXPECT_EQ(u->next, 0u);
    // The symbol indexes lie straight after the record head, numerators first; with one numerator
    // and no denominator there is a single word to check.
    EXPECT_EQ(((const uint32_t *)(u + 1))[0], find(st, "-Month"));
}

TEST_F(EmptyModel, AnalysedStampedAndSettingsRead) {
    // Statics let the lambdas below record what they see without captures. They outlive a run of
    // the test, so the counters are zeroed by hand.
    static int analysed, settings_read;
    static uint8_t state_at_analysis;
    static int level5_at_analysis;
    analysed = settings_read = 0;
    model_hooks.analyze = [](Block_slot t, int a, int b) {
        analysed++;
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 1);
        state_at_analysis = model_header(t)->analysis_state;
        level5_at_analysis = GV.msg_count[5];
        return 1;
    };
    model_hooks.read_model_settings = [](Block_slot, const char *dir, const char *name, int, int) {
        settings_read++;
        EXPECT_STREQ(dir, "");
        EXPECT_STREQ(name, "");
        return 1;
    };
    model_hooks.allocate_user_graphs = [](Block_slot) { return 4; };
    // The count starts at 3 so that the 0 read inside the analysis hook shows it was cleared
    // before the analysis began.
    GV.msg_count[5] = 3;
    st = _create_empty_model("/x/y/World.kmf", 1);
    EXPECT_EQ(analysed, 1);
    // The state is already 2 while the hook runs, so creation sets it and not the analysis; the
    // next test finds the same 2 with no hook at all.
    EXPECT_EQ(state_at_analysis, 2);
    EXPECT_EQ(level5_at_analysis, 0);
    EXPECT_EQ(settings_read, 1);
    const Model_header *hd = model_header(st);
    EXPECT_EQ(hd->stored_mark, 1);
    EXPECT_EQ(hd->format_mark, 13);
    // This is the 4 returned by the allocate_user_graphs hook; without that hook the index stays
    // 0.
    EXPECT_EQ(hd->tool_set_index, 4);
    EXPECT_STREQ(_model_name(st_extension(st)->header.stamp), "World.kmf");
    // The default group is renamed after the file: "/x/y/World.kmf" loses its directories and its
    // extension, goes to lower case and gets a leading dot.
    EXPECT_EQ(name_of(st, hd->default_group), ".world");
    // The cached indexes were set before the constants were added.
    EXPECT_EQ(GV.time_base, find(st, "Time"));
    EXPECT_EQ(GV.time_step_sym, find(st, "TIME STEP"));
}

TEST_F(EmptyModel, WithoutSettingsFlagNoSettingsAreRead) {
    static int settings_read;
    settings_read = 0;
    model_hooks.read_model_settings = [](Block_slot, const char *, const char *, int, int) { return ++settings_read; };
    st = _create_empty_model(nullptr, 0);
    EXPECT_EQ(settings_read, 0);
    EXPECT_EQ(model_header(st)->analysis_state, 2);  // no analysis registered
    EXPECT_EQ(model_header(st)->tool_set_index, 0);
}

TEST_F(EmptyModel, AddConstNodeWithGivenUnit) {
    // A table from _new_st holds the control symbols but no units name yet, so the test can see
    // which one _add_const_node makes.
    st = _new_st(nullptr, 1);
    _add_const_node(st, "FINAL TIME", "Year", "end", 0, 0, 2100.0);
    uint32_t year = find(st, "-Year");
    ASSERT_NE(year, 0u);
    EXPECT_EQ(find(st, "-Month"), 0u);
    const Units_record *empty = (const Units_record *)st_piece(model_header(st)->units_recs, EMPTY_UNITS);
    const Units_record *u = (const Units_record *)st_piece(model_header(st)->units_recs, empty->next);
    EXPECT_EQ(((const uint32_t *)(u + 1))[0], year);
    // A second constant takes the same record, whatever unit it names.
    _add_const_node(st, "TIME STEP", "Day", "step", 0, 1, 0.25);
    EXPECT_EQ(find(st, "-Day"), 0u);
    EXPECT_EQ(symbol_at(st, find(st, "TIME STEP"))->units, empty->next);
    // 0.25 has an exact float form, so narrowing the double loses nothing and the bits can be
    // compared.
    EXPECT_EQ(nodes_of(find(st, "TIME STEP"))[2].child, float_bits(0.25f));
    // NA with no other symbol stays a constant equation.
    _add_const_node(st, "SAVEPER", nullptr, "save", 0, 0, (double)NA);
    EXPECT_EQ(nodes_of(find(st, "SAVEPER"))[0].kind, NK_CONSTANT);
    // An unknown name gets nothing.
    uint32_t n = model_header(st)->n_symbols;
    _add_const_node(st, "NO SUCH", nullptr, "x", 0, 0, 1.0);
    EXPECT_EQ(model_header(st)->n_symbols, n);
    EXPECT_TRUE(table_sound(st));
}

TEST_F(EmptyModel, ReleaseModelSettings) {
    // The state lives on the stack and is read again after the release, so release_model_settings
    // may free the handles it holds but not the struct. One handle is set and one null to cover
    // both cases.
    Model_settings_state state{};
    state.handle_40 = _handle_alloc(16);
    state.handle_48 = nullptr;
    EV.model_settings = &state;
    release_model_settings();
    EXPECT_EQ(EV.model_settings, nullptr);
    EXPECT_EQ(state.handle_40, nullptr);
    release_model_settings();  // nothing hung: nothing to do
}

TEST_F(EmptyModel, RestartTempPool) {
    _restart_temp_blk();
    Chunk_pool first = GV.temp_pool;
    ASSERT_NE(first, nullptr);
    // The allocation gives the first pool memory of its own, so the second restart has something
    // to free.
    EXPECT_NE(_blk_alloc(first, 100, 0), nullptr);
    _restart_temp_blk();  // the old pool is freed (the sanitizer build checks)
    ASSERT_NE(GV.temp_pool, nullptr);
    EXPECT_NE(_blk_alloc(GV.temp_pool, 100, 0), nullptr);
    // TearDown frees only st, so the pool is cleared here and its global pointer reset for later
    // tests.
    blk_clear(GV.temp_pool);
    GV.temp_pool = nullptr;
}

}  // namespace
