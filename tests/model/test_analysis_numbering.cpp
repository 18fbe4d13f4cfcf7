// The results of analysing well-formed models: symbol types, value-slot
// numbering (Time, the levels, then the other slots, each in name order),
// the constants in the value array, the per-element equation kinds, lookup
// records with their points sorted by x, shapes, range lists and
// families, use lists, time bases, and the numbering of lookups, strings,
// mapping slots and delay records.
#include <cmath>
#include <filesystem>

#include "model/analysis/analysis_internal.h"
#include "model/store/container.h"
#include "runtime/vfile.h"
#include "tests/model/analysis_fixture.h"

namespace {

// Reads the control entries that the helpers below append to their model text. An unreadable file
// gives an empty string and no error here, so the failure would first show up in the tests that
// use the text.
std::string control() {
    std::ifstream in(fixture_path("control.kmt"), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

Table fixture_with_control(const char *name) {
    std::ifstream in(fixture_path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return model_from_text(text.str() + control(), name);
}

// The control text is joined on without a separator, so the entries must end with a finished
// entry, as entry() makes them. They need no encoding line of their own, because the helper puts
// it first.
Table text_with_control(const std::string &entries) { return model_from_text("{UTF-8}\n" + entries + control()); }

// Writes the equation, an empty units field, an empty comment field, an optional fourth field and
// the closing bar. The equation may itself hold several equations separated by "~~|". Tests pass
// :SUPPLEMENTARY for a variable that nothing uses, since they expect an analysis without messages.
std::string entry(const std::string &eq, const char *extra = nullptr) {
    std::string s = eq + "\n\t~\t\n\t~\t\n";
    if (extra) s += std::string("\t~\t") + extra + "\n";
    return s + "\t|\n\n";
}

class AnalysisNumbering : public AnalysisTest {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use st without
    // checking it. st is set last and remains null if the fixture does not load or its analysis
    // gives a message.
    void SetUp() override {
        AnalysisTest::SetUp();
        t = fixture_with_control("well_formed.kmt");
        ASSERT_TRUE(t);
        ASSERT_EQ(analyze(cap, t.st), Msgs{});
        st = t.st;
    }
    // What the number counts depends on the symbol's type: a slot in the value array for a
    // variable, an index among lookups or strings, the first mapping slot for a range, and the
    // position in the family for an element.
    uint32_t off(const char *name) { return record_of(st, name)->value_off; }
    uint8_t type(const char *name) { return record_of(st, name)->type; }
    // Copies the symbol's elements out of the shared value array, starting at its first slot. Use
    // it for symbols that have value slots: the offset of a lookup, a string or a range belongs to
    // another numbering and would pick unrelated values.
    std::vector<float> values(const char *name) {
        uint32_t s = symbol_of(st, name);
        float *v = values_of(st) + symbol_at(st, s)->value_off;
        return std::vector<float>(v, v + symbol_total(st, s));
    }
    // The kinds array runs parallel to the value array, one byte per slot, so the same offset and
    // count serve both. The bytes are widened to int to compare with plain number lists.
    std::vector<int> kinds(const char *name) {
        uint32_t s = symbol_of(st, name);
        uint8_t *k = kinds_of(st) + symbol_at(st, s)->value_off;
        return std::vector<int>(k, k + symbol_total(st, s));
    }
    Table t;
    // Borrowed from t, so it is valid only as long as t holds the model.
    Block_slot st = nullptr;
};

TEST_F(AnalysisNumbering, TypesFollowTheEquationKinds) {
    const std::pair<const char *, int> expected[] = {
        {"births", SYM_LEVEL},      {"population", SYM_LEVEL},   {"smoothed", SYM_LEVEL},
        {"birth rate", SYM_AUX},    {"growth", SYM_AUX},         {"initial births", SYM_INITIAL},
        {"fertility", SYM_CONSTANT}, {"matrix", SYM_CONSTANT},    {"obs", SYM_DATA},
        {"shape tbl", SYM_LOOKUP},  {"label", SYM_STRING},       {"tb", SYM_TIME_BASE},
        {"Time", SYM_TIME_BASE},    {"region", SYM_RANGE},       {"north", SYM_ELEMENT},
        {"a2", SYM_ELEMENT},        {"SAVEPER", SYM_AUX},        {"mixed", SYM_AUX},
    };
    for (auto &e : expected) EXPECT_EQ(type(e.first), e.second) << e.first;
    // Elements defined by different kinds, some undefined: flag 0x0002.
    EXPECT_TRUE(record_of(st, "mixed")->flags & SF_ELEMENTS_DIFFER);
    // The third element of coastal has no equation, and that alone sets the flag, although its two
    // defined elements are of the same kind.
    EXPECT_TRUE(record_of(st, "coastal")->flags & SF_ELEMENTS_DIFFER);
    EXPECT_FALSE(record_of(st, "growth")->flags & SF_ELEMENTS_DIFFER);
    // Both fields show that the analysis ran to its end; a model of another kind stops earlier and
    // leaves ordered at 0.
    EXPECT_EQ(model_header(st)->ordered, 1);
    EXPECT_EQ(model_header(st)->analysis_state, 1);
}

TEST_F(AnalysisNumbering, SlotsFollowTimeThenLevelsThenOthersInNameOrder) {
    EXPECT_EQ(off("Time"), 0u);
    // Levels from slot 1, in name order, each taking its element count.
    EXPECT_EQ(off("births"), 1u);
    // births is a single slot, so population starts at 2; its three elements fill 2 to 4 and put
    // smoothed at 5.
    EXPECT_EQ(off("population"), 2u);
    EXPECT_EQ(off("smoothed"), 5u);
    // The count includes slot 0 for Time: 1 + 1 + 3 + 1 = 6.
    EXPECT_EQ(model_header(st)->n_level_slots, 6u);
    // The name order ignores case, so FINAL TIME falls between fertility and fromm. coastal counts
    // 3 although its range has two elements, because slots are laid out over the whole family.
    const std::pair<const char *, uint32_t> others[] = {
        {"ages", 3},   {"birth rate", 1}, {"coastal", 3},      {"deaths", 1},       {"effect", 1},
        {"fertility", 1}, {"FINAL TIME", 1}, {"fromm", 3},     {"growth", 3},       {"initial births", 1},
        {"INITIAL TIME", 1}, {"lifetime", 1}, {"matrix", 6},   {"mixed", 3},        {"mvals", 3},
        {"obs", 1},    {"SAVEPER", 1},    {"spread", 3},       {"tb", 1},           {"TIME STEP", 1},
    };
    // Starts right after the six level slots. Each variable must begin where the one before it
    // ends: ages takes 6 to 8, birth rate 9, coastal 10 to 12. A gap or an overlap therefore fails
    // at the first name it affects.
    uint32_t next = 6;
    for (auto &o : others) {
        EXPECT_EQ(off(o.first), next) << o.first;
        EXPECT_EQ(symbol_total(st, symbol_of(st, o.first)), o.second) << o.first;
        next += o.second;
    }
    EXPECT_EQ(model_header(st)->n_other_slots, next - 6);
    // Lookups, strings and mapping slots are numbered apart.
    EXPECT_EQ(model_header(st)->n_lookups, 1u);
    // Offset 0 is also the slot of Time; the two do not clash, because a lookup's offset does not
    // index the value array.
    EXPECT_EQ(off("shape tbl"), 0u);
    EXPECT_EQ(model_header(st)->n_string_slots, 1u);
    EXPECT_EQ(off("label"), 0u);
    // Ranges in name order, 1 + their mappings each (the equivalence has
    // the list of region, without mappings).
    EXPECT_EQ(off("age"), 0u);
    EXPECT_EQ(off("coast"), 1u);
    EXPECT_EQ(off("map r"), 2u);
    // map r has one mapping and so takes slots 2 and 3, which moves place to 4.
    EXPECT_EQ(off("place"), 4u);
    EXPECT_EQ(off("region"), 5u);
    EXPECT_EQ(off("zone"), 6u);
    // One level computed by a delay-type function.
    EXPECT_EQ(model_header(st)->n_delay_records, 1u);
}

TEST_F(AnalysisNumbering, ConstantsFillTheValueArray) {
    EXPECT_FLOAT_EQ(values("fertility")[0], 0.1f);
    EXPECT_EQ(values("lifetime"), (std::vector<float>{70}));
    // A table fills row by row; a single number fills every element.
    EXPECT_EQ(values("matrix"), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(values("spread"), (std::vector<float>{5, 5, 5}));
    EXPECT_EQ(values("mvals"), (std::vector<float>{1, 2, 3}));
    // A constant over a sub-range fills only its elements.
    std::vector<float> coastal = values("coastal");
    EXPECT_EQ(coastal[0], 7.0f);
    EXPECT_EQ(coastal[1], 7.0f);
    // Compared as bits, so the slot must hold exactly the NA pattern; float equality would not
    // prove that.
    EXPECT_EQ(f32_bits(coastal[2]), NA_BITS);
    // The constant element of an auxiliary; every other slot stays NA.
    EXPECT_EQ(values("mixed")[2], 0.0f);
    EXPECT_EQ(f32_bits(values("births")[0]), NA_BITS);
    EXPECT_EQ(f32_bits(values("growth")[1]), NA_BITS);
}

TEST_F(AnalysisNumbering, ElementKindsNameTheDefiningEquation) {
    EXPECT_EQ(kinds("Time"), (std::vector<int>{15}));
    EXPECT_EQ(kinds("population"), (std::vector<int>{8, 8, 8}));
    EXPECT_EQ(kinds("birth rate"), (std::vector<int>{17}));
    EXPECT_EQ(kinds("initial births"), (std::vector<int>{22}));
    EXPECT_EQ(kinds("obs"), (std::vector<int>{12}));
    EXPECT_EQ(kinds("tb"), (std::vector<int>{15}));
    // INITIAL, auxiliary and constant elements of one auxiliary.
    EXPECT_EQ(kinds("mixed"), (std::vector<int>{22, 17, 23}));
    // An element no equation defines keeps kind 0.
    EXPECT_EQ(kinds("coastal"), (std::vector<int>{23, 23, 0}));
}

TEST_F(AnalysisNumbering, LookupPointsAreSortedByXWithTheirUsers) {
    // The analysis publishes the lookup records through the global GV; the checks below make sure
    // that it points at this model's own blocks and not at those of another model.
    const uint32_t *rec = (const uint32_t *)GV.lookups;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec, st_words(model_header(st)->lookups));
    // Word 8 is the number of points, and words 5 and 6 say where the x and y values start,
    // counted in words from the start of the data block. With three points, x fills 5 to 7 and y
    // follows at 8 to 10.
    uint32_t n = rec[8], xi = rec[5], yi = rec[6];
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(xi, 5u);
    EXPECT_EQ(yi, 8u);
    const float *points = (const float *)*st_block(model_header(st)->lookup_data);
    EXPECT_EQ(std::vector<float>(points + xi, points + xi + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(points + yi, points + yi + 3), (std::vector<float>{10, 20, 30}));
    // The global holds the block's slot, not the address of its data, so this compares slots and
    // the points above need one more dereference.
    EXPECT_EQ(GV.lookup_data_ref, st_block(model_header(st)->lookup_data));
    // The lookup's user node: the first slot and element count of effect.
    EXPECT_EQ(rec[10], off("effect"));
    EXPECT_EQ(rec[11], 1u);
    EXPECT_EQ(rec[12], 0u);
}

TEST_F(AnalysisNumbering, ShapesAreOverFamilies) {
    const Shape_record *m = shape_at(st, record_of(st, "matrix")->shape);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->n_dims, 2);
    EXPECT_EQ(m->count, 6u);
    EXPECT_EQ(m->dim_counts[0], 3u);
    EXPECT_EQ(m->dim_counts[1], 2u);
    // A stride is the product of the later dimension counts, so an element's position is i * 2 + j
    // * 1. The third region with the second zone gives 2 * 2 + 1 = 5, the last of the six.
    EXPECT_EQ(m->strides[0], 2u);
    EXPECT_EQ(m->strides[1], 1u);
    EXPECT_EQ(m->ranges[0], symbol_of(st, "region"));
    EXPECT_EQ(m->ranges[1], symbol_of(st, "zone"));
    // A variable over the sub-range coast is shaped by its family region,
    // and shares that shape with the others over region.
    EXPECT_EQ(record_of(st, "coastal")->shape, record_of(st, "growth")->shape);
    EXPECT_EQ(record_of(st, "fertility")->shape, SCALAR_SHAPE);
}

TEST_F(AnalysisNumbering, RangeListsFamiliesAndMappings) {
    EXPECT_EQ(range_elements(st, "region"), (std::vector<std::string>{"north", "south", "east"}));
    EXPECT_EQ(range_elements(st, "coast"), (std::vector<std::string>{"north", "south"}));
    EXPECT_EQ(range_elements(st, "age"), (std::vector<std::string>{"a1", "a2", "a3"}));
    uint32_t region = symbol_of(st, "region");
    EXPECT_EQ(symbol_family_range(st, region), region);
    EXPECT_EQ(symbol_family_range(st, symbol_of(st, "coast")), region);
    EXPECT_EQ(symbol_family_range(st, symbol_of(st, "south")), region);
    // An element's offset is its position in the family, counted from 0: north 0, south 1, east 2.
    EXPECT_EQ(record_of(st, "east")->value_off, 2u);
    // The equivalence shares region's list.
    EXPECT_EQ(record_of(st, "place")->value_a, record_of(st, "region")->value_a);
    Range_view v;
    // A range's value_a refers to its list record, which range_view opens. The single mapping
    // found here agrees with the two mapping slots that map r takes in the numbering.
    ASSERT_TRUE(range_view(st, record_of(st, "map r")->value_a, &v));
    EXPECT_EQ(v.m, 1u);
    EXPECT_EQ(v.targets[0], region);
}

TEST_F(AnalysisNumbering, UseListsNameUsersInTheOrderFirstRecorded) {
    Block_slot lists = st_block(model_header(st)->user_lists);
    // store_index is a word index into the block of use lists. That word holds the number of
    // users, and their symbol numbers follow it. Index 0 means that the symbol has no list, so it
    // must be tested before the block is read.
    auto users = [&](const char *name) {
        std::vector<std::string> out;
        uint32_t idx = record_of(st, name)->store_index;
        if (!idx) return out;
        for (uint32_t i = 0; i < (*lists)[idx]; i++) out.push_back(symbol_name(st, (*lists)[idx + 1 + i]));
        return out;
    };
    EXPECT_EQ(users("fertility"), (std::vector<std::string>{"birth rate", "growth", "obs"}));
    EXPECT_EQ(users("births"), (std::vector<std::string>{"birth rate", "deaths", "effect", "mixed", "smoothed"}));
    // A range's users are recorded on its family.
    EXPECT_EQ(users("coast"), std::vector<std::string>{});
    std::vector<std::string> region_users = users("region");
    // coastal is declared over coast, yet it is found among the users of region. Only its presence
    // is checked, not its place in the list.
    EXPECT_NE(std::find(region_users.begin(), region_users.end(), "coastal"), region_users.end());
    EXPECT_EQ(record_of(st, "effect")->store_index, 0u);
}

TEST_F(AnalysisNumbering, TimeBasesAndTimeUnits) {
    // value_a and value_b are integer words that carry float bits for a time base, so they are
    // reinterpreted; a numeric conversion would give a different number.
    EXPECT_EQ(__builtin_bit_cast(float, record_of(st, "tb")->value_a), 2.0f);
    EXPECT_EQ(__builtin_bit_cast(float, record_of(st, "tb")->value_b), 70.0f);
    EXPECT_EQ(__builtin_bit_cast(float, record_of(st, "Time")->value_a), 0.0f);
    EXPECT_EQ(__builtin_bit_cast(float, record_of(st, "Time")->value_b), 1.0f);
    // Checked first, because the next comparison would also hold if neither symbol had units.
    EXPECT_NE(record_of(st, "TIME STEP")->units, 0u);
    EXPECT_EQ(record_of(st, "Time")->units, record_of(st, "TIME STEP")->units);
}

TEST_F(AnalysisNumbering, StringValuesHoldTheirTexts) {
    Block_slot b = st_block(model_header(st)->string_values);
    ASSERT_NE(b, nullptr);
    uint32_t table = 7;  // the first piece of the block: one word per string slot
    // The table word for a string slot is itself a word index from the start of the block, where
    // the text begins. label has slot 0, so word 7 leads to its text.
    EXPECT_STREQ((const char *)(*b + (*b)[table + off("label")]), "hello");
}

// Runs the analysis a second time on a model that already carries its results, so anything left
// over from the first run must not shift the numbering, change values or add messages.
TEST_F(AnalysisNumbering, AnalysingAgainstGivesTheSameResult) {
    uint32_t shapes_used = block_header(st_block(model_header(st)->shapes))->next_free;
    std::vector<uint32_t> offs;
    for (const char *n : {"births", "population", "matrix", "tb", "TIME STEP"}) offs.push_back(off(n));
    // A copy is needed, because the second analysis writes the model's values again.
    std::vector<float> before(values_of(st), values_of(st) + value_slots(st));
    EXPECT_EQ(analyze(cap, st), Msgs{});
    std::vector<uint32_t> again;
    for (const char *n : {"births", "population", "matrix", "tb", "TIME STEP"}) again.push_back(off(n));
    EXPECT_EQ(offs, again);
    std::vector<float> after(values_of(st), values_of(st) + value_slots(st));
    // Compares bits, so a slot holding NA must hold the very same NA afterwards.
    EXPECT_EQ(memcmp(before.data(), after.data(), 4 * before.size()), 0);
    // Freed shape records are reused, not added again.
    EXPECT_EQ(block_header(st_block(model_header(st)->shapes))->next_free, shapes_used);
}

// ------------------------------------------------------------ small models

using AnalysisModels = AnalysisTest;

// Time counts as a level slot even when no level exists, so the smallest count is 1 and the other
// variables never start at slot 0.
TEST_F(AnalysisModels, ModelWithoutLevelsHasOnlyTimeAmongLevelSlots) {
    Table t = text_with_control(entry("x = Time * 2", ":SUPPLEMENTARY"));
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    EXPECT_EQ(model_header(t.st)->n_level_slots, 1u);
    EXPECT_EQ(model_header(t.st)->n_delay_records, 0u);
}

TEST_F(AnalysisModels, FamiliesSettleWhateverTheNameOrder) {
    // b sorts before a, and still becomes a sub-range of a.
    for (const char *text : {"a : a1, a2, a3", "zz : a1, a2, a3"}) {
        // The family's name sorts before b in one round and after it in the other, so the result
        // cannot depend on which range is met first.
        std::string fam = text[0] == 'a' ? "a" : "zz";
        Table t = text_with_control(entry(text) + entry("b : a2, a3") + entry("x[b] = 1", ":SUPPLEMENTARY"));
        EXPECT_EQ(analyze(cap, t.st), Msgs{}) << text;
        uint32_t f = symbol_of(t.st, fam.c_str());
        EXPECT_EQ(symbol_family_range(t.st, f), f);
        EXPECT_EQ(symbol_family_range(t.st, symbol_of(t.st, "b")), f);
        // a2 is the first element of b, but its position is the one in the family, which is 1.
        EXPECT_EQ(record_of(t.st, "a2")->value_off, 1u);
        // x is declared over the two elements of b and still gets three slots, one for each
        // element of the family.
        EXPECT_EQ(symbol_total(t.st, symbol_of(t.st, "x")), 3u);
    }
}

TEST_F(AnalysisModels, ExceptionShapesCoverTheirEntries) {
    // With r of 3 and s of 2, the position is 2 * r + s. The entry [r1, s] covers 0 and 1, and
    // [r3, s2] covers 5, so the first equation fills 2, 3 and 4. The other two equations supply
    // the excepted slots.
    Table t = text_with_control(entry("r : r1, r2, r3") + entry("s : s1, s2") +
                                entry("x[r, s] :EXCEPT: [r1, s], [r3, s2] = 1 ~~|\nx[r1, s] = 2 ~~|\nx[r3, s2] = 3",
                                      ":SUPPLEMENTARY"));
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    uint32_t x = symbol_of(t.st, "x");
    uint32_t first = symbol_at(t.st, x)->value_off;
    EXPECT_EQ(std::vector<float>(values_of(t.st) + first, values_of(t.st) + first + 6),
              (std::vector<float>{2, 2, 1, 1, 1, 3}));
    // The exception entries of the first equation, by position.
    Eq_node *nodes = eq_nodes(eq_record_at(t.st, symbol_at(t.st, x)->first_eq));
    const Eq_node *except = nodes + nodes[0].child;  // the :EXCEPT: node
    ASSERT_EQ(except->kind, 68);
    // next is an offset from the node that holds it, not from the start of the tree, hence the
    // addition to except.
    const Eq_node *list = except + except->next;
    std::vector<int> covered;
    // One call starting at the first entry answers for the whole list: position 5 is reported
    // although only the second entry covers it.
    for (uint32_t p = 0; p < 6; p++) covered.push_back(check_exception(t.st, list, p));
    EXPECT_EQ(covered, (std::vector<int>{1, 1, 0, 0, 0, 1}));
}

// One data element makes the whole variable data, while each slot keeps the kind of its own
// equation. The constant element still has its number in the value array.
TEST_F(AnalysisModels, ConstantWithADataElementBecomesData) {
    Table t = text_with_control(entry("r : r1, r2") + entry("c[r1] = 1 ~~|\nc[r2] := 2", ":SUPPLEMENTARY"));
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    EXPECT_EQ(record_of(t.st, "c")->type, SYM_DATA);
    EXPECT_TRUE(record_of(t.st, "c")->flags & SF_ELEMENTS_DIFFER);
    uint32_t first = record_of(t.st, "c")->value_off;
    EXPECT_EQ(kinds_of(t.st)[first], 23);
    EXPECT_EQ(kinds_of(t.st)[first + 1], 12);
    EXPECT_EQ(values_of(t.st)[first], 1.0f);
}

TEST_F(AnalysisModels, UnusedDataWithoutEquationIsDeleted) {
    // A name without any equation (model text would give it an empty data
    // equation), used nowhere.
    Table t = text_with_control(entry("x = 1", ":SUPPLEMENTARY"));
    std::string ghost = "ghost";
    // The name is inserted straight into the symbol table, so it has no equation. Symbol number 0
    // stands for no symbol, both here and in the lookup after the analysis.
    ASSERT_NE(_hinsert(t.st, &ghost[0]), 0u);
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    EXPECT_EQ(symbol_of(t.st, "ghost"), 0u);
}

TEST_F(AnalysisModels, NumberedSequencesMakeTheirNames) {
    // The sequence expands to a1, a2, a3 and a4, so old, written after it, gets position 4.
    Table t = text_with_control(entry("age : (a1-a4), old") + entry("x[age] = 1", ":SUPPLEMENTARY"));
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    EXPECT_EQ(range_elements(t.st, "age"), (std::vector<std::string>{"a1", "a2", "a3", "a4", "old"}));
    EXPECT_EQ(record_of(t.st, "old")->value_off, 4u);
}

TEST_F(AnalysisModels, ReplaceableRangeTakesItsLastDefinition) {
    Model_builder b("m.kmf");
    // The builder starts without the control text, so the four control variables are given here as
    // constants.
    for (const char *c : {"FINAL TIME", "INITIAL TIME", "SAVEPER", "TIME STEP"}) b.select(c).constant(1);
    b.symbol("r", SYM_RANGE).flags(SF_REPLACEABLE_RANGE);
    // Each pair becomes one complete definition of r, first with a and b, then with c and d. The
    // analysis must keep the second, drop the first equation from the chain and clear the
    // replaceable flag.
    for (const char *pair : {"ab", "cd"}) {
        std::string e1(1, pair[0]), e2(1, pair[1]);
        b.equation(tree({nd(132, b.sym("r")), nd(NK_NAME, b.sym(e1.c_str())), nd(NK_NAME, b.sym(e2.c_str()))}));
    }
    // Does for a built model what :SUPPLEMENTARY does in the text models: x is used by nothing,
    // and that must not give a message.
    b.select("x").flags(SF_NO_UNUSED_WARNING);
    b.equation(tree({nd(23, 0, {nd(150, b.sym("x")), nd(NK_NAME, b.sym("r"))}), num(4)}));
    Table t(b.take());
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    EXPECT_EQ(range_elements(t.st, "r"), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(eq_record_at(t.st, record_of(t.st, "r")->first_eq)->next, 0u);
    EXPECT_FALSE(record_of(t.st, "r")->flags & SF_REPLACEABLE_RANGE);
}

TEST_F(AnalysisModels, OtherModelKindsStopAfterNumbering) {
    Table t = text_with_control(entry("x = 3", ":SUPPLEMENTARY"));
    // Set before the analysis. Such a model still gets its slot numbers, but no value array is
    // made and the equations are not ordered, so values_of must not be used on it.
    model_header(t.st)->model_kind = 1;
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    EXPECT_NE(record_of(t.st, "x")->value_off, 0u);
    EXPECT_EQ(model_header(t.st)->values, 0u);
    EXPECT_EQ(model_header(t.st)->ordered, 0);
}

TEST_F(AnalysisModels, EmptyModelIsAnalysedThroughTheStoreHook) {
    // The store's hook names the analysis from the start: nothing registers it.
    EXPECT_EQ(model_hooks.analyze, &analyze_eq_hook);
    // The test never calls analyze itself: the results checked below come from the analysis that
    // creating the model runs through the hook.
    Table t(_create_empty_model("empty.kmf", 0));
    EXPECT_EQ(cap.numbers(), Msgs{});
    EXPECT_EQ(model_header(t.st)->ordered, 1);
    EXPECT_EQ(model_header(t.st)->n_level_slots, 1u);
    // The four control variables are the only ones: FINAL TIME, INITIAL TIME, SAVEPER and TIME
    // STEP.
    EXPECT_EQ(model_header(t.st)->n_other_slots, 4u);
    EXPECT_EQ(record_of(t.st, "SAVEPER")->type, SYM_AUX);
    EXPECT_EQ(values_of(t.st)[record_of(t.st, "FINAL TIME")->value_off], 100.0f);
    EXPECT_EQ(values_of(t.st)[record_of(t.st, "TIME STEP")->value_off], 1.0f);
}

TEST_F(AnalysisModels, ExceptionCoverCountStopsAt32000) {
    // 200 * 200 gives 40000 elements, all excepted, which is more than the cover count goes up to.
    Table t = text_with_control(entry("a : (a1-a200)") + entry("b : (b1-b200)") +
                                entry("x[a, b] :EXCEPT: [a, b] = 1", ":SUPPLEMENTARY"));
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    Eq_node *nodes = eq_nodes(eq_record_at(t.st, record_of(t.st, "x")->first_eq));
    const Eq_node *except = nodes + nodes[0].child;
    ASSERT_EQ(except->kind, 68);
    const Eq_node *entry_node = except + except->next;
    const Shape_record *e = shape_at(t.st, exception_shape_of(t.st, entry_node));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->n_included, 32000);
    // In an exception's shape record this field holds the number of the variable's shape instead
    // of an element count, so the two sorts of record must not be read alike.
    EXPECT_EQ(e->count, record_of(t.st, "x")->shape);  // the base shape
    // The count stops at 32000 but the cover itself does not: the last position, 39999, is still
    // reported as excepted. The count is therefore no measure of how many elements are covered.
    EXPECT_EQ(check_exception(t.st, entry_node, 39999), 1);
    // Every element is excepted, so none is defined.
    EXPECT_TRUE(record_of(t.st, "x")->flags & SF_ELEMENTS_DIFFER);
}

// The analysis keeps what it derives for :EXCEPT: entries to itself: a
// model written after an analysis reads back and analyses the same.
TEST_F(AnalysisModels, ModelWrittenAfterAnalysisReadsBack) {
    Table t = text_with_control(entry("r : r1, r2, r3") +
                                entry("x[r] :EXCEPT: [r1] = 1 ~~|\nx[r1] = 2", ":SUPPLEMENTARY"));
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    std::string dir = test_directory("analysis"), path = dir + "/except.kmf";
    int fd = _write_st(t.st, -1, path.c_str(), 1);
    ASSERT_GE(fd, 0);
    // The write hands back an open descriptor, which is closed before the file is read again by
    // its path.
    _v_close(fd);
    Table back(_read_st(path.c_str(), READ_ST_MODEL));
    ASSERT_TRUE(back);
    EXPECT_EQ(analyze(cap, back.st), Msgs{});
    // The offset is looked up again in the model read back, since it has its own records. r1 is
    // excepted from the first equation and takes 2 from the second; r2 and r3 take 1.
    uint32_t first = record_of(back.st, "x")->value_off;
    EXPECT_EQ(std::vector<float>(values_of(back.st) + first, values_of(back.st) + first + 3),
              (std::vector<float>{2, 1, 1}));
    std::filesystem::remove_all(dir);
}

}  // namespace
