// Display names, subscripted names, time-axis labels, typed names made
// usable, references split and resolved to value slots, the model stamp,
// the spelling tables of GGV and the comment-skipping tree walkers.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "tests/model/symtab_fixture.h"
#include "tests/support/message_capture.h"

namespace {

// Holds one symbol table, st, per test. Symbols are kept as uint32_t indexes and looked up through
// symbol_at at the moment of use, so no test carries a symbol pointer across a later insertion.
// The region to pop1 fields stay 0 until a test calls build_subscripts.
class Names : public ::testing::Test {
protected:
    // The formatting functions take their settings from the globals EV, SS, GV and model_hooks as
    // well as from arguments, so these are put back to zero before the table is made. Tests can
    // then set just the switch they are about.
    void SetUp() override {
        setup_mutex();
        cap.reset_counts();
        model_hooks = Model_hooks{};
        EV.name_case = EV.name_underscores = EV.units_label_mode = 0;
        SS.varformat_quiet = 0;
        GV.use_var_formats = 0;
        GV.var_formats = nullptr;
        setup_model_strings();
        assign_toklist();
        st = _new_st(nullptr, 0);
    }
    // Repeats the resets because tests leave globals pointing at their own data: MacroLocalNames
    // sets GV.var_formats to a local vector, which is gone once the test body returns.
    void TearDown() override {
        _free_st(st);
        model_hooks = Model_hooks{};
        EV.name_case = EV.name_underscores = EV.units_label_mode = 0;
        SS.varformat_quiet = 0;
        GV.use_var_formats = 0;
        GV.var_formats = nullptr;
    }

    // pop[region, age]: region = north, south; age = young, old; pop's
    // first value slot 10, strides 2 and 1. pop1[region] has one dimension.
    void build_subscripts() {
        // The ranges block has to be in the header before range_list runs, because range_list
        // finds it through the header's handle id.
        Model_header *hd = model_header(st);
        hd->ranges = handle_id_put(_hblk_start_raw(0, 0, 0));
        region = ins(st, "region");
        north = ins(st, "north");
        south = ins(st, "south");
        age = ins(st, "age");
        young = ins(st, "young");
        old = ins(st, "old");
        pop = ins(st, "pop");
        pop1 = ins(st, "pop1");
        uint32_t l1 = range_list(region, {north, south});
        uint32_t l2 = range_list(age, {young, old});
        symbol_at(st, region)->type = SYM_RANGE;
        symbol_at(st, region)->value_a = l1;
        symbol_at(st, age)->type = SYM_RANGE;
        symbol_at(st, age)->value_a = l2;
        uint32_t pos = 0;
        for (uint32_t e : {north, south}) element(e, l1, pos++);
        pos = 0;
        for (uint32_t e : {young, old}) element(e, l2, pos++);
        symbol_at(st, pop)->type = SYM_AUX;
        symbol_at(st, pop)->value_off = 10;
        // The strides turn element positions into a slot: 10 + 2 * region position + 1 * age
        // position. So pop[north,young] is slot 10, pop[north,old] 11, pop[south,young] 12 and
        // pop[south,old] 13.
        symbol_at(st, pop)->shape = shape({region, age}, {2, 1});
        symbol_at(st, pop1)->type = SYM_AUX;
        symbol_at(st, pop1)->value_off = 20;
        symbol_at(st, pop1)->shape = shape({region}, {1});
    }
    // Writes a range record and returns its word offset in the ranges block. Word 0 is the family
    // symbol, word 1 the element count, and the elements start at word 3, so two elements take (3
    // + 2) * 4 = 20 bytes. The address is formed from *ranges after the allocation, since the
    // offset is what stays meaningful if the block moves.
    uint32_t range_list(uint32_t family, std::vector<uint32_t> elements) {
        Block_slot ranges = st_block(model_header(st)->ranges);
        uint32_t l = _hblk_alloc_raw(ranges, (3 + (uint32_t)elements.size()) * 4, 0);
        uint32_t *w = *ranges + l;
        w[0] = family;
        w[1] = (uint32_t)elements.size();
        for (size_t i = 0; i < elements.size(); i++) w[3 + i] = elements[i];
        return l;
    }
    // Links an element back to its range list. The position counts from 0 and is the number a
    // shape's stride multiplies, so it must match the element's place in the list.
    void element(uint32_t e, uint32_t list, uint32_t position) {
        symbol_at(st, e)->type = SYM_ELEMENT;
        symbol_at(st, e)->value_a = list;
        symbol_at(st, e)->value_off = position;
    }
    // Builds a shape record for dimensions of exactly two elements: dim_counts is fixed at 2 and
    // count doubles per dimension, giving 4 for pop and 2 for pop1. strides must be at least as
    // long as dims, because one loop indexes both.
    uint32_t shape(std::vector<uint32_t> dims, std::vector<uint32_t> strides) {
        Block_slot shapes = st_block(model_header(st)->shapes);
        uint32_t s = _hblk_alloc_raw(shapes, sizeof(Shape_record), 0);
        Shape_record *r = (Shape_record *)(*shapes + s);
        r->n_dims = (uint16_t)dims.size();
        r->count = 1;
        for (size_t d = 0; d < dims.size(); d++) {
            r->ranges[d] = dims[d];
            r->strides[d] = strides[d];
            r->dim_counts[d] = 2;
            r->count *= 2;
        }
        return s;
    }

    Message_capture cap;
    Block_slot st = nullptr;
    uint32_t region = 0, north = 0, south = 0, age = 0, young = 0, old = 0, pop = 0, pop1 = 0;
};

// ------------------------------------------------------------ display names

struct Case_case {
    const char *name;
    int type;
    const char *shown;
};

// The symbol type picks the letter case: a level gets a capital on each word, an auxiliary small
// letters, a constant capitals. For data the first of several words is capitalised whole, while a
// single word has its first three letters raised, as in POPulation. Type -1 leaves the text
// untouched.
TEST_F(Names, NameCaseByType) {
    EV.name_case = 1;
    const Case_case cases[] = {
        {"birth rate", SYM_LEVEL, "Birth Rate"},
        {"birth rate", SYM_AUX, "birth rate"},
        {"birth rate", SYM_DATA, "BIRTH rate"},
        {"birth rate", SYM_CONSTANT, "BIRTH RATE"},
        {"pop", SYM_DATA, "POP"},
        {"population", SYM_DATA, "POPulation"},
        {"BIRTH RATE", SYM_TIME_BASE, "Birth Rate"},
        {"Birth Rate", SYM_GAME, "birth rate"},
        {"Regions", SYM_RANGE, "regions"},
        {"-dollar", SYM_UNITS_NAME, "Dollar"},
        {".mymodel.sectors", SYM_GROUP, ".Mymodel.Sectors"},
        {"bIrTh rate", -1, "bIrTh rate"},
        {"élan vital", SYM_LEVEL, "Élan Vital"},
        {"x", SYM_ELEMENT, "X"},
    };
    for (const Case_case &c : cases) EXPECT_STREQ(_vnameformat(c.name, c.type, 0, 0), c.shown) << c.name << " " << c.type;
    EV.name_case = 0;
    EXPECT_STREQ(_vnameformat("birth rate", SYM_LEVEL, 0, 0), "birth rate");
    // The leading minus of a units name goes even with recasing switched off, so dropping it does
    // not depend on name_case.
    EXPECT_STREQ(_vnameformat("-dollar", SYM_UNITS_NAME, 0, 0), "dollar");
}

// The two settings combine: letters are recased and blanks become underscores in the same call,
// and the angle brackets of the third argument go around the finished text.
TEST_F(Names, UnderscoresAndAngles) {
    EV.name_case = 1;
    EV.name_underscores = 1;
    EXPECT_STREQ(_vnameformat("birth rate", SYM_LEVEL, 0, 0), "Birth_Rate");
    EXPECT_STREQ(_vnameformat("birth rate", SYM_LEVEL, 1, 0), "<Birth_Rate>");
    EV.name_case = EV.name_underscores = 0;
    EXPECT_STREQ(_vnameformat("-dollar", SYM_UNITS_NAME, 1, 0), "<dollar>");
}

struct Quote_case {
    const char *name;
    int mode;
    const char *shown;
};

// Mode 0 shows the stored text as it is. Mode 1 takes off the outer quotes and undoes the escapes
// of quote, underscore and backslash, but leaves \n as two characters. Mode 2 also drops # signs,
// including one inside a name, so a#b becomes ab.
TEST_F(Names, QuoteModes) {
    const Quote_case cases[] = {
        {"\"a \\\"b\\\" c\"", 1, "a \"b\" c"},
        {"\"a \\\"b\\\" c\"", 0, "\"a \\\"b\\\" c\""},
        {"birth\\_rate", 1, "birth_rate"},
        {"back\\\\slash", 1, "back\\slash"},
        {"keep\\n", 1, "keep\\n"},
        {"#x y#", 1, "#x y#"},
        {"#x y#", 2, "x y"},
        {"a#b", 2, "ab"},
        {"\"q\"", 2, "q"},
    };
    for (const Quote_case &c : cases) EXPECT_STREQ(_vnameformat(c.name, SYM_AUX, 0, c.mode), c.shown) << c.name << " " << c.mode;
    // The quotes come off before the brackets go on; otherwise the result would be <"x">.
    EXPECT_STREQ(_vnameformat("\"x\"", SYM_AUX, 1, 1), "<x>");
}

TEST_F(Names, VarformatOfSymbolsAndBadIndexes) {
    EV.name_case = 1;
    uint32_t s = ins(st, "birth rate");
    symbol_at(st, s)->type = SYM_LEVEL;
    EXPECT_STREQ(_varformat(st, s, 0), "Birth Rate");

    // Static, so that the lambda below can reach them without capturing. Statics outlive a run of
    // the test, which is why both are assigned again before use.
    static int asked;
    static int answer;
    asked = 0;
    answer = 1;
    model_hooks.ask_yes_or_no = [](const char *q) {
        asked++;
        // An EXPECT macro fits here because the lambda returns a value; the ASSERT macros return
        // from the function without one and would not compile.
        EXPECT_STREQ(q, "Varformat error 0 - show again?");
        return answer;
    };
    EXPECT_STREQ(_varformat(st, 0, 0), "error");
    EXPECT_EQ(asked, 1);
    // Answering no sets SS.varformat_quiet. The two bad indexes that follow still give "error",
    // but asked stays at 2.
    answer = 0;
    EXPECT_STREQ(_varformat(st, 0, 0), "error");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(SS.varformat_quiet, 1);
    EXPECT_STREQ(_varformat(st, 0xFFFFFF, 0), "error");  // beyond the block, no question now
    EXPECT_STREQ(_varformat(st, 3, 0), "error");         // inside the header
    EXPECT_EQ(asked, 2);
}

TEST_F(Names, MacroLocalNames) {
    uint32_t a = ins(st, "local a");
    uint32_t b = ins(st, "local b");
    // A macro record: entry count at byte 12, 32-byte entries from byte 24,
    // each starting with the name's word index.
    std::vector<uint8_t> rec(24 + 2 * 32, 0);
    // The fields are copied in at byte offsets: the count at 12, the first entry's name at 24 and
    // the second's at 24 + 32 = 56.
    uint32_t count = 2;
    memcpy(&rec[12], &count, 4);
    memcpy(&rec[24], &symbol_at(st, a)->name, 4);
    memcpy(&rec[56], &symbol_at(st, b)->name, 4);
    GV.var_formats = rec.data();
    // From here the index passed to _varformat is an entry number in the record instead of a
    // symbol index. That makes 0 a valid argument, unlike in the test before, and 2 the first one
    // past the end.
    GV.use_var_formats = 1;
    EXPECT_STREQ(_varformat(st, 1, 0), "local b");
    EXPECT_STREQ(_varformat(st, 0, 0), "local a");
    EXPECT_STREQ(_varformat(st, 2, 0), "error");
    EXPECT_STREQ(_time_base_label(st, nullptr, 1, 0), "local b");
    EXPECT_STREQ(_subname_format(st, 1, "", 0, nullptr), "***");
    // One message in total means the "error" result for entry 2 reported nothing through the
    // capture. The ASSERT also guards the indexing of messages() below.
    ASSERT_EQ(cap.messages().size(), 1u);
    EXPECT_EQ(cap.messages()[0].level, 10);
    EXPECT_EQ(cap.messages()[0].text.rfind("In subname with macro", 0), 0u);
}

TEST_F(Names, SubscriptedNames) {
    build_subscripts();
    uint32_t scalar = ins(st, "scalar");
    symbol_at(st, scalar)->shape = SCALAR_SHAPE;
    EXPECT_STREQ(_subname_format(st, scalar, "x", 0, nullptr), "scalarx");
    EXPECT_STREQ(_subname_format(st, scalar, nullptr, 0, nullptr), "scalar");
    EXPECT_STREQ(_subname_format(st, pop, "", 0, nullptr), "pop[region,age]");
    EXPECT_STREQ(_subname_format(st, pop1, " !", 0, nullptr), "pop1[region] !");
    // The picks are a list ended by 0, and their order does not matter: old comes first here, yet
    // each element lands in the dimension of its own range, giving pop[south,old].
    const uint32_t pick[] = {old, south, 0};
    EXPECT_STREQ(_subname_format(st, pop, "", 0, pick), "pop[south,old]");
    // Picking a dimension's own range changes nothing, and so does a symbol that belongs to
    // neither dimension, as the next case shows with scalar.
    const uint32_t pick_range[] = {age, 0};
    EXPECT_STREQ(_subname_format(st, pop, "", 0, pick_range), "pop[region,age]");
    const uint32_t pick_other[] = {scalar, 0};
    EXPECT_STREQ(_subname_format(st, pop, "", 0, pick_other), "pop[region,age]");

    static std::string doc;
    doc.clear();
    // The bar after each piece makes the split visible: brackets, commas and names reach the hook
    // in separate calls.
    model_hooks.doc_text = [](const char *text) { doc += std::string(text) + "|"; };
    // In this mode the text goes to the hook and the returned string is empty. The expected pieces
    // name the ranges region and age although pick is passed, so the picks have no effect here.
    EXPECT_STREQ(_subname_format(st, pop, "~", 1, pick), "");
    EXPECT_EQ(doc, "pop|[|region|,|age|]|~|");
}

// The label is put together from the name or prefix and the units. units_label_mode 1 and argument
// mode 1 both give prefix plus units, mode 2 puts the prefix in place of the name before the
// bracketed units, and a null prefix counts as empty text.
TEST_F(Names, TimeBaseLabels) {
    uint32_t t = find(st, "Time");
    uint32_t v = ins(st, "sales");
    static const char *units;
    // Static so that the hook can return it without capturing; setting it to null further down
    // stands for a variable without units.
    units = "Month";
    model_hooks.units_text = [](Block_slot, uint32_t) { return units; };
    struct {
        int label_mode;
        const char *prefix;
        int mode;
        const char *label;
    } cases[] = {
        {0, nullptr, 0, "sales (Month)"},
        {2, nullptr, 0, "sales"},
        {1, "T", 0, "TMonth"},
        {0, "T", 1, "TMonth"},
        {0, "T", 2, "T (Month)"},
        {0, nullptr, 2, " (Month)"},
        {3, "T", 1, "T"},
    };
    for (auto &c : cases) {
        EV.units_label_mode = (unsigned char)c.label_mode;
        EXPECT_STREQ(_time_base_label(st, c.prefix, v, c.mode), c.label) << c.label_mode << " " << c.mode;
    }
    EV.units_label_mode = 0;
    units = nullptr;
    // Without units the plain name comes back, and the prefix is not used even in mode 2.
    EXPECT_STREQ(_time_base_label(st, "T", v, 2), "sales");
    EXPECT_STREQ(_time_base_label(st, nullptr, 0, 0), "error");
    EXPECT_STREQ(_time_base_label(st, nullptr, t, 0), "Time");
    Model_extension *ext = st_extension(st);
    // The text alone is not enough of a setup: the test also sets time_label_set before expecting
    // the label in place of the symbol's name.
    strcpy(ext->time_label, "Months since start");
    ext->time_label_set = 1;
    EXPECT_STREQ(_time_base_label(st, nullptr, t, 0), "Months since start");
    EXPECT_STREQ(_time_base_label(st, nullptr, v, 0), "sales");  // only a time base takes the label
}

// ------------------------------------------------------------ typed names

struct Quoted_case {
    const char *text;
    int subscripts;
    const char *result;  // null: no name; "=": the text itself
};

// Quotes are taken off where the bare name can stand and put on where it cannot. An underscore is
// escaped only when quoting is needed: a_b passes unchanged, but a_b+c becomes "a\_b+c". Brackets
// are accepted unquoted only with the subscripts flag, and blank input gives null.
TEST_F(Names, QuotedVarname) {
    const Quoted_case cases[] = {
        {"pop", 0, "="},
        {"birth rate", 0, "="},
        {"a_b", 0, "="},
        {"\"pop\"", 0, "pop"},
        {"\"pop\"   ", 0, "pop"},
        {"\"a+b\"", 0, "="},
        {"#x y#  ", 0, "="},
        {"x[a,b]", 1, "="},
        {"x[a, \"b c\"]", 1, "="},
        {"x[a,b]", 0, "\"x[a,b]\""},
        {"a+b", 0, "\"a+b\""},
        {"3 pigs", 0, "\"3 pigs\""},
        {"say \"hi\"", 0, "\"say \\\"hi\\\"\""},
        {"a_b+c", 0, "\"a\\_b+c\""},
        {"ends\\", 0, "\"ends\\\\\""},
        {"a+b   ", 0, "\"a+b\""},
        {"\"open", 0, "\"open\""},
        {"", 0, nullptr},
        {"    ", 0, nullptr},
    };
    for (const Quoted_case &c : cases) {
        // A writable copy including the terminator. The "=" rows then compare addresses, which
        // proves that the function returned the caller's own text and not an equal copy.
        std::vector<char> buf(c.text, c.text + strlen(c.text) + 1);
        char *r = _get_quoted_varname(buf.data(), 0, c.subscripts);
        if (!c.result) {
            EXPECT_EQ(r, nullptr) << c.text;
        } else if (!strcmp(c.result, "=")) {
            EXPECT_EQ(r, buf.data()) << c.text;
        } else {
            ASSERT_NE(r, nullptr) << c.text;
            EXPECT_STREQ(r, c.result) << c.text;
        }
    }
    // Leading blanks are skipped; the rest is returned as it stands.
    char lead[] = "  pop";
    EXPECT_EQ(_get_quoted_varname(lead, 0, 0), lead + 2);
    // With underscores standing for blanks, leading ones go and inner ones
    // are not escaped.
    EV.name_underscores = 1;
    // The two leading underscores are skipped like blanks. The inner one stays bare, where the
    // same name in the table above, with the setting off, got a backslash.
    char under[] = "__a_b+c";
    EXPECT_STREQ(_get_quoted_varname(under, 0, 0), "\"a_b+c\"");
}

TEST_F(Names, QuotedVarnameSpareRoom) {
    char quoted[] = "\"pop\"";
    // A positive second argument asks for spare bytes after the text. "pop" and its terminator
    // fill bytes 0 to 3, so the eight spare ones start at r + 4.
    char *r = _get_quoted_varname(quoted, 8, 0);
    ASSERT_STREQ(r, "pop");
    memset(r + 4, 'x', 8);  // the spare bytes are ours (the sanitizer build checks)
    char other[] = "a+b";
    // A negative argument asks for the room in front instead: the six bytes from r - 6 to r - 1
    // can be written without touching the name, which is checked again afterwards.
    r = _get_quoted_varname(other, -6, 0);
    ASSERT_STREQ(r, "\"a+b\"");
    memset(r - 6, 'x', 6);
    EXPECT_STREQ(r, "\"a+b\"");
}

// One reference and what the splitter should make of it. trailing and syntax_error are separate
// because "pop + 1" has text left over without being malformed, while "pop[a" is malformed with
// nothing left over.
struct Split_case {
    const char *text;
    int leading;
    bool ok;
    const char *base;  // null: no base
    std::vector<const char *> subs;
    char delimiter;
    int syntax_error;
    int trailing;
};

// The leading flag admits a reference that starts with its subscripts, even without the opening
// bracket, and the base is then null. At most eight subscripts are kept: the row with nine reports
// a syntax error and still returns a to h.
TEST_F(Names, SplitReferences) {
    const Split_case cases[] = {
        {"pop[region, age]", 0, true, "pop", {"region", "age"}, ']', 0, 0},
        {"pop", 0, true, "pop", {}, 0, 0, 0},
        {"birth rate  ", 0, true, "birth rate", {}, 0, 0, 0},
        {"pop [ a ] ", 0, true, "pop", {"a"}, ']', 0, 0},
        {"pop[a]x", 0, true, "pop", {"a"}, ']', 1, 1},
        {"[a,b]", 1, true, nullptr, {"a", "b"}, ']', 0, 0},
        {"[a,b]", 0, false, nullptr, {}, 0, 0, 0},
        {"a,b]", 1, true, nullptr, {"a", "b"}, ']', 0, 0},
        {"\"my var\"[a]", 0, true, "my var", {"a"}, ']', 0, 0},
        {"\"a+b\"", 0, true, "\"a+b\"", {}, 0, 0, 0},
        {"#x y#[k]", 0, true, "#x y#", {"k"}, ']', 0, 0},
        {"pop[a", 0, true, "pop", {"a"}, 0, 1, 0},
        {"pop]", 0, true, "pop", {}, ']', 1, 1},
        {"pop[a][b]", 0, true, "pop", {"a"}, ']', 1, 1},
        {"pop[a,b,c,d,e,f,g,h,i]", 0, true, "pop", {"a", "b", "c", "d", "e", "f", "g", "h"}, ']', 1, 0},
        {"pop + 1", 0, true, "pop", {}, '+', 0, 1},
        {"3x", 0, false, nullptr, {}, 0, 0, 0},
        {"", 0, false, nullptr, {}, 0, 0, 0},
    };
    for (const Split_case &c : cases) {
        // The splitter ends the parts by writing into the text when its third argument is 0, so
        // each row works on its own copy. The parts point into buf and are valid only while it
        // lives.
        std::vector<char> buf(c.text, c.text + strlen(c.text) + 1);
        Vname_parts parts;
        Vname_parts *r = _splitup_vname(buf.data(), &parts, 0, c.leading);
        ASSERT_EQ(r != nullptr, c.ok) << c.text;
        if (!r) continue;
        if (c.base)
            EXPECT_STREQ(parts.base, c.base) << c.text;
        else
            EXPECT_EQ(parts.base, nullptr) << c.text;
        // Must stop the test on a mismatch, because the loop after it indexes both lists by the
        // expected count.
        ASSERT_EQ(parts.n_subs, (int)c.subs.size()) << c.text;
        for (size_t i = 0; i < c.subs.size(); i++) EXPECT_STREQ(parts.subs[i], c.subs[i]) << c.text;
        EXPECT_EQ(parts.delimiter, (unsigned char)c.delimiter) << c.text;
        EXPECT_EQ(parts.syntax_error, c.syntax_error) << c.text;
        EXPECT_EQ(parts.trailing_text, c.trailing) << c.text;
    }
}

// With the keep flag the parts are bare pointers into the untouched text, with no terminator after
// each. subs[0] therefore reads on to the end of the text, and a caller has to find where a name
// stops. The offsets are 4 for "pop[" and 11 for "pop[north, ".
TEST_F(Names, SplitKeepingTheText) {
    char text[] = "pop[north, young]";
    Vname_parts parts;
    ASSERT_NE(_splitup_vname(text, &parts, 1, 0), nullptr);
    EXPECT_STREQ(text, "pop[north, young]");  // nothing overwritten
    EXPECT_EQ(parts.base, text);
    ASSERT_EQ(parts.n_subs, 2);
    EXPECT_EQ(parts.subs[0], text + 4);
    EXPECT_EQ(parts.subs[1], text + 11);
    EXPECT_EQ(parts.delimiter, ']');
    EXPECT_EQ(*parts.scan, 0);
}

// A reference resolves to the symbol's type and a slot, first slot plus position times stride:
// pop[south,old] is 10 + 2 + 1 = 13 and pop1[south] is 20 + 1 = 21. Letter case and blanks around
// subscripts make no difference. Kind 0 means not resolved.
TEST_F(Names, ResolveReferences) {
    build_subscripts();
    struct {
        const char *ref;
        int allow_ranges;
        int kind;
        uint32_t offset;
    } cases[] = {
        {"pop[north,young]", 0, SYM_AUX, 10},
        {"pop[south,old]", 0, SYM_AUX, 13},
        {"POP[ South , Young ]", 0, SYM_AUX, 12},
        {"pop1[south]", 0, SYM_AUX, 21},
        {"pop[north]", 0, 0, 0},          // two dimensions asked
        {"pop[north,north]", 0, 0, 0},    // wrong family
        {"pop[north,nowhere]", 0, 0, 0},
        {"nothing[north]", 0, 0, 0},
        {"pop[north,age]", 0, 0, 0},      // a range without the range flag
        {"pop[north,young] + 1", 0, 0, 0},
    };
    for (auto &c : cases) {
        // A value that no row expects, so a call that reported a kind but did not write the offset
        // would fail.
        uint32_t offset = 9999;
        EXPECT_EQ(var_type_off(st, c.ref, nullptr, &offset, c.allow_ranges, 0), c.kind) << c.ref;
        if (c.kind) {
            EXPECT_EQ(offset, c.offset) << c.ref;
        }
    }
    // With the range flag a range stands for its first member marked 0x0002.
    symbol_at(st, old)->flags |= SF_ELEMENTS_DIFFER;
    uint32_t offset = 0;
    EXPECT_EQ(var_type_off(st, "pop[south,age]", nullptr, &offset, 1, 0), SYM_AUX);
    EXPECT_EQ(offset, 13u);

    uint32_t test_input = ins(st, "check");
    symbol_at(st, test_input)->type = SYM_TEST_INPUT;
    // Starts at 5 to show that the call writes 0 itself.
    offset = 5;
    EXPECT_EQ(var_type_off(st, "check", nullptr, &offset, 0, 0), SYM_TEST_INPUT);
    EXPECT_EQ(offset, 0u);
}

TEST_F(Names, ResolveAfterAnalysisGivesSlotKinds) {
    build_subscripts();
    Model_header *hd = model_header(st);
    // Once ordered is set, the kind comes from the slot_kinds byte of the resolved slot and no
    // longer from the symbol: pop is still SYM_AUX, but its slot 13 answers SYM_LEVEL.
    hd->ordered = 1;
    hd->n_level_slots = 1;
    hd->n_other_slots = 24;
    // One byte per slot, 1 level slot plus 24 others. Slot 11 is not written here, and the check
    // of pop[north,old] counts on it being zero.
    uint8_t *kinds = (uint8_t *)_handle_alloc(25);
    kinds[13] = SYM_LEVEL;
    kinds[20] = SYM_CONSTANT;
    hd->slot_kinds = handle_id_put(kinds);
    uint32_t offset = 0;
    EXPECT_EQ(var_type_off(st, "pop[south,old]", nullptr, &offset, 0, 0), SYM_LEVEL);
    EXPECT_EQ(var_type_off(st, "pop[north,old]", nullptr, &offset, 0, 0), 0);  // kind 0 at 11

    // A constant that a data variable uses is refused when a mode is given.
    uint32_t data = ins(st, "data var");
    symbol_at(st, data)->type = SYM_DATA;
    // Fetched again because a symbol was inserted since hd was last read, so the old pointer is
    // not relied on.
    hd = model_header(st);
    hd->user_lists = handle_id_put(_hblk_start_raw(0, 0, 0));
    Block_slot lists = st_block(hd->user_lists);
    // Eight bytes are two words: the number of users, then the one user. pop1 refers to the list
    // through store_index.
    uint32_t list = _hblk_alloc_raw(lists, 8, 0);
    (*lists)[list] = 1;
    (*lists)[list + 1] = data;
    symbol_at(st, pop1)->store_index = list;
    EXPECT_EQ(var_type_off(st, "pop1[north]", nullptr, &offset, 0, 0), SYM_CONSTANT);
    EXPECT_TRUE(cap.numbers().empty());
    // Same reference, same slot; only the last argument differs. It turns the answer from
    // SYM_CONSTANT to 0 and adds the numbered message, which the plain lookup before it did not.
    EXPECT_EQ(var_type_off(st, "pop1[north]", nullptr, &offset, 0, 1), 0);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, 1961}}));
}

TEST_F(Names, ResolveWithLookupVariable) {
    uint32_t v = ins(st, "effect");
    uint32_t table = ins(st, "effect table");
    symbol_at(st, v)->type = SYM_AUX;
    symbol_at(st, v)->flags |= 0x0001;
    symbol_at(st, v)->value_off = 4;
    symbol_at(st, table)->type = SYM_LOOKUP;
    symbol_at(st, table)->value_off = 2;
    // effect = WITH LOOKUP(x, ...): root 17, left side, right side 90 whose
    // next sibling names the lookup.
    Block_slot eqs = st_block(model_header(st)->equations);
    // Room for 16 bytes ahead of the nodes and five nodes of 8 bytes.
    uint32_t e = _cblk_alloc_raw(eqs, 16 + 5 * 8, 1, 0);
    Eq_node *n = eq_nodes((Eq_record *)(*eqs + e));
    // In a node the second field is the distance to the next sibling and the third the distance to
    // the first child, or the value in a leaf. The root's child is therefore n[1], whose left side
    // is followed by n[2], and from n[2] the child is n[3] and the sibling n[4].
    n[0] = {SYM_AUX, 2, 1};
    n[1] = {NK_NAME, 0, v};
    n[2] = {NK_WITH_LOOKUP, 2, 1};
    n[3] = {NK_NUMBER, 0, float_bits(1.0f)};
    n[4] = {NK_NAME, 0, table};
    symbol_at(st, v)->first_eq = e;
    uint32_t offset = 0;
    EXPECT_EQ(var_type_off(st, "effect", nullptr, &offset, 0, 0), SYM_AUX);
    EXPECT_EQ(offset, 4u);
    // Mode 2 follows the equation to the lookup's name and answers for that symbol: slot 2 of the
    // table in place of slot 4 of the variable.
    EXPECT_EQ(var_type_off(st, "effect", nullptr, &offset, 0, 2), SYM_LOOKUP);
    EXPECT_EQ(offset, 2u);
}

// ------------------------------------------------------------ stamp

TEST_F(Names, ModelStamp) {
    _time_stamp(st, "/a/b/World.kmf");
    const Model_extension *ext = st_extension(st);
    std::string stamp = ext->header.stamp;
    EXPECT_EQ(stamp[0], '(');
    size_t from = stamp.find(") From ");
    // substr throws when its start is npos, so the test has to stop here if the phrase is missing.
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(stamp.substr(from), ") From World.kmf");
    // The C library's asctime and ctime end their text with a newline; none may remain inside the
    // stamp.
    EXPECT_EQ(stamp.find('\n'), std::string::npos);
    EXPECT_STREQ(_model_name(ext->header.stamp), "World.kmf");
    EXPECT_EQ(model_header(st)->stored_mark, 0);
    EXPECT_EQ(model_header(st)->format_mark, 13);

    // Without a file name the stamp keeps the model name it had.
    _time_stamp(st, nullptr);
    EXPECT_STREQ(_model_name(st_extension(st)->header.stamp), "World.kmf");

    // The file name alone has 104 characters, more than the stamp holds, so the result is cut to
    // 75 characters.
    std::string long_name = "/x/" + std::string(100, 'n') + ".kmf";
    _time_stamp(st, long_name.c_str());
    EXPECT_EQ(strlen(st_extension(st)->header.stamp), 75u);

    // The name is what follows ") From ". Text without that phrase, or ending partway through it
    // as "(x) Fr" does, gives an empty string and not null.
    EXPECT_STREQ(_model_name("no parenthesis"), "");
    EXPECT_STREQ(_model_name("(x) From m.kmf"), "m.kmf");
    EXPECT_STREQ(_model_name("(x) Fr"), "");
}

TEST_F(Names, StampFromTheCurrentModelPath) {
    Block_slot strings = _cblk_start_raw(0, 0, 0);
    EV.strings = strings;
    // The path is stored in the block EV.strings, and EV keeps just its reference, so both must be
    // set before the stamp is made.
    EV.model_path_ref = _cblk_alloc_strcpy(strings, "/models/Pop Growth.kmt", 0);
    _time_stamp(st, "");
    // An empty file name falls back to the current model path. The directory is dropped, the blank
    // in the name is kept, and the .kmt ending becomes .kmf.
    EXPECT_STREQ(_model_name(st_extension(st)->header.stamp), "Pop Growth.kmf");
    // TearDown does not reset these two, so they are cleared here, before the block they refer to
    // is released.
    EV.strings = nullptr;
    EV.model_path_ref = 0;
    _cblk_clear(strings);
}

// ------------------------------------------------------------ tables

TEST_F(Names, TokenTable) {
    struct {
        int kind;
        const char *text;
    } cases[] = {{0, ""},         {1, ":NOT:"},       {8, "="},     {15, "TIME BASE"}, {24, "=="},
                 {71, "INTEG"},   {86, ":IGNORE:"},   {90, "WITH LOOKUP"}, {137, ":MACRO:"},
                 {138, "***************"}, {149, ""}, {166, ""}, {174, "\n"}, {184, " "},
                 {185, ""},       {186, "\t"},        {189, ":AT LEAST ONCE:"}, {254, ""}};
    // Kinds without a spelling hold an empty string, not null; the counting loop below depends on
    // that when it reads the first character of each entry.
    for (auto &c : cases) EXPECT_STREQ(GGV.tokens[c.kind], c.text) << c.kind;
    int spelled = 0;
    for (int t = 0; t < TOKEN_COUNT; t++) spelled += GGV.tokens[t][0] != 0;
    // The total guards the rows not sampled above: a spelling lost or added anywhere changes it.
    EXPECT_EQ(spelled, 84);
}

TEST_F(Names, ModelStrings) {
    setup_model_strings();  // after the texts are loaded
    EXPECT_STREQ(GGV.time_name, "Time");
    EXPECT_STREQ(GGV.time_step_name, "TIME STEP");
    EXPECT_STREQ(GGV.saveper_name, "SAVEPER");
    EXPECT_STREQ(GGV.initial_time_name, "INITIAL TIME");
    EXPECT_STREQ(GGV.final_time_name, "FINAL TIME");
    EXPECT_STREQ(GGV.noise_seed_name, "NOISE SEED");
    EXPECT_STREQ(GGV.control_comments[0], "#2367");
    EXPECT_STREQ(GGV.control_comments[3], "#2370");
    // type_codes and type_names run in parallel, so the same index in both has to describe the
    // same type.
    EXPECT_EQ(GGV.type_codes[0], -1);
    EXPECT_STREQ(GGV.type_names[0], "#2371");
    EXPECT_EQ(GGV.type_codes[8], 132);
    EXPECT_STREQ(GGV.type_names[8], "Subscript Range");
    EXPECT_EQ(GGV.type_codes[13], -2);
    EXPECT_STREQ(GGV.type_names[13], "Orphan");
    const unsigned char marker[9] = {0x3A, 0x4C, 0x7F, 0x3C, 0x25, 0x5E, 0x45, 0x21, 0x40};
    // Compared as nine raw bytes, with no terminator expected after them.
    EXPECT_EQ(memcmp(GGV.settings_marker, marker, 9), 0);
    EXPECT_STREQ(GGV.sketch_markers[0], "\\\\\\---/// Sketch information - do not modify anything except names");
    EXPECT_STREQ(GGV.sketch_markers[1], "///---\\\\\\");
}

TEST(TreeWalk, CommentsAndIgnoreAreSkipped) {
    // 0 comment -> 1 ignore -> 2 op(child 3) ; 3 comment -> 4 number ; 2 next -> 5 comment -> 6 name
    Eq_node n[7] = {};
    // The fields are distances from the node itself: n[2] has its next sibling at 2 + 3 = 5 and
    // its child at 2 + 1 = 3. A distance of 0 means there is none.
    n[0] = {NK_COMMENT, 1, 0};
    n[1] = {NK_IGNORE, 1, 0};
    n[2] = {NK_ADD, 3, 1};
    n[3] = {NK_COMMENT, 1, 0};
    n[4] = {NK_NUMBER, 0, float_bits(2.0f)};
    n[5] = {NK_COMMENT, 1, 0};
    n[6] = {NK_NAME, 0, 44};
    // This walker passes comments but stops at an ignore node, while scom passes both and reaches
    // the operator.
    EXPECT_EQ(scom_keep_ignore(&n[0]), &n[1]);
    EXPECT_EQ(scom(&n[0]), &n[2]);
    // Skipping happens twice: from n[0] to the operator n[2], then from its child n[3], a comment,
    // to the number n[4]. scom2 does the same along the sibling, from n[5] to n[6].
    EXPECT_EQ(scom1(&n[0]), &n[4]);
    EXPECT_EQ(scom2(&n[0]), &n[6]);
    EXPECT_EQ(scom2(&n[6]), nullptr);
    EXPECT_EQ(scom1(&n[6]), nullptr);  // a value, not a child
    EXPECT_EQ(scom1(&n[4]), nullptr);
    EXPECT_EQ(scom(nullptr), nullptr);
    // The chain ends at the ignore node, so scom runs out of nodes and returns null, where
    // scom_keep_ignore still has that node to return.
    Eq_node only_comments[2] = {{NK_COMMENT, 1, 0}, {NK_IGNORE, 0, 0}};
    EXPECT_EQ(scom(only_comments), nullptr);
    EXPECT_EQ(scom_keep_ignore(only_comments), &only_comments[1]);
}

TEST_F(Names, SetupFunctionsForwards) {
    static std::string loaded = "none";
    // Null is mapped to a word of its own, because building a std::string from a null pointer is
    // undefined; the second call can then be told from no call at all.
    model_hooks.setup_external_functions = [](const char *path) { loaded = path ? path : "unloaded"; };
    _setup_functions("libext.so");
    EXPECT_EQ(loaded, "libext.so");
    _setup_functions(nullptr);
    EXPECT_EQ(loaded, "unloaded");
}

}  // namespace
