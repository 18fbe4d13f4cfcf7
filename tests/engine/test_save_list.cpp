// The control-file token reader (names, numbers, operators, nested comments,
// continued lines, the "= value" readers), the lookup of a variable's value
// by name, and save lists: read into the save kinds and applied to a run.
#include <string.h>

#include "model/text/eq_output.h"
#include "runtime/handle_ids.h"
#include "runtime/text_stream.h"
#include "tests/engine/sim_fixture.h"

namespace {

// Resets both pointers as well as the text, since the readers leave GV.parse_pos where the last
// token ended and a new line would otherwise be read from the middle.
void set_line(const char *text) {
    strcpy(GV.line_buf, text);
    GV.parse_pos = GV.line_buf;
    GV.line_start = GV.line_buf;
}

// The tokens of a line: 's' for _get_sym, 'o' for _get_op, with what each
// returned and its token text.
struct Step {
    char reader;
    // The first character of the token, or 0 with an empty token text when the reader finds
    // nothing of its kind at that place.
    int result;
    const char *token;
};

TEST(Tokens, NamesNumbersOperatorsAndComments) {
    // The steps of one line go on from each other, so a reader that returns 0 must leave the text
    // for the next one: in "-x" _get_sym gives 0 and _get_op still finds the "-". A sign belongs
    // to a number that follows it ("-.5E+3" is one token). A name may hold blanks and a subscript
    // list, and "<=" is one operator while "<>" comes as two.
    struct Case {
        const char *line;
        std::vector<Step> steps;
    } cases[] = {
        {"  {a {nested} comment} name = 3", {{'s', 'n', "name"}, {'o', '=', "="}, {'s', '3', "3"}, {'s', 0, ""}}},
        {"{a comment left open", {{'s', 0, ""}}},
        {"-.5E+3 x", {{'s', '-', "-.5E+3"}, {'s', 'x', "x"}}},
        {"-x", {{'s', 0, ""}, {'o', '-', "-"}, {'s', 'x', "x"}}},
        {"a <= b", {{'s', 'a', "a"}, {'o', '<', "<="}, {'s', 'b', "b"}}},
        {"a <> b", {{'s', 'a', "a"}, {'o', '<', "<"}, {'o', '>', ">"}, {'s', 'b', "b"}}},
        {"x[r1, r2] = 1e-3", {{'s', 'x', "x[r1, r2]"}, {'o', '=', "="}, {'s', '1', "1e-3"}}},
        {"birth rate ~ units", {{'s', 'b', "birth rate"}, {'s', 0, ""}, {'o', 0, ""}}},
        {"(0,1)", {{'s', '(', "("}, {'s', '0', "0"}, {'o', ',', ","}, {'s', '1', "1"}, {'o', ')', ")"}}},
        {"\t.5 {c} , 7", {{'o', 0, ""}, {'s', '.', ".5"}, {'o', ',', ","}, {'s', '7', "7"}}},
    };
    for (const Case &c : cases) {
        set_line(c.line);
        int k = 0;
        for (const Step &s : c.steps) {
            int r = s.reader == 's' ? _get_sym(0) : _get_op(0, 0);
            EXPECT_EQ(r, s.result) << c.line << " step " << k;
            EXPECT_STREQ(GV.token_text, s.token) << c.line << " step " << k;
            k++;
        }
    }
    // A tab is an operator only when tabs count.
    set_line("\tx");
    EXPECT_EQ(_get_op(0, 1), '\t');
    EXPECT_EQ(_get_sym(0), 'x');
}

TEST(Tokens, ContinuingReadersTakeFurtherLines) {
    setup_mutex();
    static const char *const lines[] = {"first", "", "   ", "second = \\", "  5"};
    Input_stream_scope scope;
    // The lines stand in for a file: two blank ones to be skipped, and one ending in the joining
    // character.
    ASSERT_EQ(_vstrings_open(lines, 5, 0), 1);
    ASSERT_NE(_wide_vgets(1, '\\'), 0);
    EXPECT_EQ(_get_sym(0), 'f');
    EXPECT_EQ(_get_sym(0), 0);  // not past the line's end
    // With argument 1 the reader goes on to further lines, here past the empty line and the one of
    // blanks.
    EXPECT_EQ(_get_sym(1), 's');
    EXPECT_STREQ(GV.token_text, "second");
    EXPECT_EQ(_get_op(1, 0), '=');
    EXPECT_EQ(_get_sym(1), '5');  // the "\" joined the next line
    EXPECT_EQ(_get_sym(1), 0);    // end of the input
    _vclose();
}

TEST(Tokens, KeywordValueReaders) {
    Message_capture cap;
    struct Case {
        const char *line;
        // Mode 0 reads a truth word and mode 1 a number. The two values are what a false or true
        // word yields: "off" with 5 and 9 gives 5. With a false_value of -1 the word "no" is an
        // error instead of a value.
        int mode, false_value, true_value;
        // Here ok is the reader's return value, value counts only when ok is 1, and message 0
        // means that nothing may be reported.
        int ok, value, message;
    } cases[] = {
        {"= 12", 1, -1, -1, 1, 12, 0},
        {"= yes", 0, 0, 1, 1, 1, 0},
        {"= ON", 0, 0, 1, 1, 1, 0},
        {"= 1", 0, 0, 1, 1, 1, 0},
        {"= True", 0, 0, -1, 1, -1, 0},  // TRUE always gives the true value
        {"= off", 0, 5, 9, 1, 5, 0},
        {"= No", 0, 5, 9, 1, 5, 0},
        {"= no", 0, -1, 9, 0, 0, MSG_TRUTH_EXPECTED},  // short words off
        {"= maybe", 0, 0, 1, 0, 0, MSG_TRUTH_EXPECTED},
        {"= maybe", 1, 0, 1, 0, 0, MSG_NUMBER_EXPECTED},
        {"=", 2, 0, 1, 1, 1, 0},  // mode 2: a missing value is 1
    };
    for (const Case &c : cases) {
        set_line(c.line);
        cap.clear();
        // No case expects -99, so a reader that returns 1 without storing a value is caught.
        int value = -99;
        EXPECT_EQ(_get_an_int(&value, c.mode, c.false_value, c.true_value), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.line;
        }
        auto numbers = cap.numbers();
        if (c.message) {
            ASSERT_FALSE(numbers.empty()) << c.line;
            // The captured pairs are level and number, so a bad value must be reported at level 5.
            EXPECT_EQ(numbers[0], std::make_pair(5, c.message)) << c.line;
        } else {
            EXPECT_TRUE(numbers.empty()) << c.line;
        }
    }
    float f = 0;
    set_line("= 2.5");
    EXPECT_EQ(_get_a_float(&f), 1);
    EXPECT_EQ(f, 2.5f);
    set_line("= abc");
    cap.clear();
    EXPECT_EQ(_get_a_float(&f), 0);
    ASSERT_FALSE(cap.numbers().empty());
    EXPECT_EQ(cap.numbers()[0], std::make_pair(5, (int)MSG_NUMBER_EXPECTED));
}

class Save_list : public Sim_test {
protected:
    // Finds a variable's slot the way the engine does, by splitting the name into its parts and
    // looking these up in the loaded model. The checks are EXPECT because ASSERT cannot be used in
    // a function that returns a value.
    uint32_t slot_of(const char *name) {
        char buf[64];
        strcpy(buf, name);
        Vname_parts parts;
        uint32_t offset = 0;
        EXPECT_NE(_splitup_vname(buf, &parts, 0, 0), nullptr);
        EXPECT_NE(var_type_off(st_, nullptr, &parts, &offset, 0, 0), 0) << name;
        return offset;
    }
};

TEST_F(Save_list, VariablesAreFoundByName) {
    ASSERT_TRUE(load(engine_fixture("save_list_model.kmt")));
    float *values = (float *)handle_id_get(model_header(st_)->values);
    // No run has been made here, so the test itself points GV.values at the model's array. The
    // results of _mdl_var can then be compared as addresses within it.
    GV.values = values;
    EXPECT_EQ(_mdl_var("z"), values + slot_of("z"));
    EXPECT_EQ(_mdl_var("y[a2]"), values + slot_of("y[a2]"));
    EXPECT_EQ(*_mdl_var("z"), 5.0f);
    EXPECT_EQ(_mdl_var("nosuch"), nullptr);
    EXPECT_EQ(_mdl_var("tbl"), nullptr);  // lookups have no value
    EXPECT_EQ(_mdl_var("y[a9]"), nullptr);
}

TEST_F(Save_list, LinesMarkTheirSlotsAndBadLinesAreReported) {
    // Gives the two messages a text with their number and the name, so that the reports below can
    // be compared as whole strings.
    Message_capture cap({{MSG_SAVE_LIST_NOT_SAVABLE, "#1243 %s"}, {MSG_SAVE_LIST_UNKNOWN, "#1244 %s"}});
    ASSERT_TRUE(load(engine_fixture("save_list_model.kmt")));
    const Model_header *hd = model_header(st_);
    const uint32_t n = hd->n_level_slots + hd->n_other_slots;
    const uint8_t *kinds = (const uint8_t *)handle_id_get(hd->slot_kinds);
    // One byte for each slot, levels first and then the others; 0 means not marked.
    std::vector<uint8_t> flags(n, 0);
    cap.clear();
    read_save_list((std::string(KES_TEST_DATA) + "/fixtures/save_list.lst").c_str(), flags.data());

    std::vector<uint8_t> expected(n, 0);
    for (uint32_t i = 0; i < hd->n_level_slots; i++) expected[i] = kinds[i];  // TIME and x
    expected[slot_of("y[a2]")] = SYM_AUX;
    expected[slot_of("y[a3]")] = SYM_AUX;
    expected[slot_of("z")] = kinds[slot_of("z")];
    // Comparing the whole vector also catches slots marked by mistake, such as y[a1], which is
    // expected to stay 0.
    EXPECT_EQ(flags, expected);
    // These two check the expectation itself, which was copied from the model's own kinds.
    EXPECT_EQ(expected[slot_of("x[a1]")], SYM_LEVEL);
    EXPECT_EQ(expected[0], 15);

    std::vector<std::string> reports;
    for (auto &m : cap.messages())
        if (m.level == 5 && (m.number == MSG_SAVE_LIST_NOT_SAVABLE || m.number == MSG_SAVE_LIST_UNKNOWN))
            reports.push_back(m.text.substr(0, m.text.find(".    ")));
    std::string long_line = "this name is not in the model and goes on and on and on and on and on and on and on and on "
                            "and on and on and on and on and on and on and on and on";
    // The comparison fixes the order of the reports too. A line longer than 100 characters is
    // quoted by its first 100 and "...".
    std::vector<std::string> want = {"#1243 \t  tbl", "#1244 nosuch", "#1244 x[a9]", "#1244 *other",
                                     "#1244 " + long_line.substr(0, 100) + "..."};
    EXPECT_EQ(reports, want);
}

TEST_F(Save_list, AMissingListIsReported) {
    Message_capture cap;
    ASSERT_TRUE(load(engine_fixture("save_list_model.kmt")));
    std::vector<uint8_t> flags(64, 0);
    // Drops what loading reported, so that the first message is the one about the list.
    cap.clear();
    read_save_list((dir_ + "/absent.lst").c_str(), flags.data());
    ASSERT_FALSE(cap.numbers().empty());
    EXPECT_EQ(cap.numbers()[0], std::make_pair(5, (int)MSG_SAVE_LIST_OPEN));
}

TEST_F(Save_list, ARunUnderASaveListStoresOnlyTheListedSeries) {
    ASSERT_TRUE(load(engine_fixture("save_list_model.kmt")));
    std::string list = dir_ + "/few.lst";
    {
        FILE *f = fopen(list.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("y[a2]\nw\n", f);
        // The file must be closed before the run, or the lines could still sit in the stream's
        // buffer when the list is read.
        fclose(f);
    }
    ASSERT_EQ(run("listed", INTEG_EULER, list.c_str()), RUN_DONE);
    // The same model without a list, to show that the single values below come from the list and
    // not from the model.
    ASSERT_EQ(run("all", INTEG_EULER), RUN_DONE);
    int h = kdf_open(run_path("listed").c_str());
    ASSERT_GE(h, 0);
    // A run made under a save list is marked by its file type.
    EXPECT_EQ(kdf_type(h), 'P');
    kdf_close(h);
    EXPECT_EQ(series("listed", "y[a2]"), (std::vector<float>{0, 2, 4, 6, 8}));
    EXPECT_EQ(series("listed", "w"), (std::vector<float>{5, 7, 9, 11, 13}));
    // Unlisted variables are kept once, not over time.
    EXPECT_EQ(series("listed", "y[a1]").size(), 1u);
    // x is a level, and even a level is cut to one value when the list leaves it out.
    EXPECT_EQ(series("listed", "x[a3]").size(), 1u);
    EXPECT_EQ(series("all", "y[a1]").size(), 5u);
    EXPECT_EQ(series("all", "x[a3]").size(), 5u);
}

}  // namespace
