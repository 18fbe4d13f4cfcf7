// The messages of the model analysis: one small model per problem, each
// with the exact list of (level, message number) the analysis shows. The
// models are model text fixtures (tests/model/fixtures/analysis/, the
// control constants of control.kmt appended) or, for what model text
// cannot express, trees made with the model builder. A coverage table
// names, for every message number of the analysis, the case that shows it.
#include <functional>
#include <map>
#include <iterator>
#include <set>

#include "devtools/krf/krf_image.h"
#include "model/analysis/analysis_internal.h"
#include "shell/resource_format.h"
#include "tests/model/analysis_fixture.h"

namespace {

constexpr int CHAIN = -1;  // a loop's chain line (a text of its own, level 1)

// Constant equations for the control names, as model text gives them.
void add_controls(Model_builder &b) {
    b.select("FINAL TIME").constant(10);
    b.select("INITIAL TIME").constant(0);
    b.select("SAVEPER").constant(1);
    b.select("TIME STEP").constant(1);
}

uint32_t function_symbol(Model_builder &b, const char *name, uint8_t type, uint32_t number, int16_t func_class = 0) {
    b.symbol(name, type).value_off(number);
    uint32_t s = b.current();
    memcpy(symbol_at(b.table(), s)->bytes_52, &func_class, 2);
    return s;
}

// A builder model handed over as a table.
Table built(const std::function<void(Model_builder &)> &make) {
    Model_builder b("m.kmf");
    add_controls(b);
    make(b);
    return Table(b.take());
}

N name(Model_builder &b, const char *n) { return nd(NK_NAME, b.sym(n)); }
N sub(Model_builder &b, const char *n) { return nd(150, b.sym(n)); }

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Case {
    const char *name;
    std::function<Table()> make;
    Msgs expected;
};

Case text(const char *name, Msgs expected, bool controls = true) {
    return Case{name,
                [name, controls] {
                    std::string t = read_file(fixture_path(std::string(name) + ".kmt"));
                    if (controls) t += read_file(fixture_path("control.kmt"));
                    return model_from_text(t, "m.kmt");
                },
                std::move(expected)};
}

Case builder(const char *name, std::function<void(Model_builder &)> make, Msgs expected) {
    return Case{name, [make] { return built(make); }, std::move(expected)};
}

std::vector<Case> cases() {
    std::vector<Case> c;
    // Types and equation kinds.
    c.push_back(text("undefined_variable", {{4, 465}}));
    c.push_back(text("sampled_then_other", {{5, 489}}));
    c.push_back(builder("a_function_of",
                        [](Model_builder &b) {
                            b.select("y").constant(1);
                            b.select("x").equation(tree({nd(77, 0, {name(b, "x")}), name(b, "y")}));
                        },
                        {{5, 490}}));
    // The right sides stop at a symbol's "A FUNCTION OF" record: the next
    // record's unbound range is not reported.
    c.push_back(builder("a_function_of_before_another_record",
                        [](Model_builder &b) {
                            b.subscript_range("r", {"r1", "r2"});
                            b.select("y").constant(1);
                            b.select("x").equation(tree({nd(77, 0, {name(b, "x")}), name(b, "y")}));
                            b.equation(tree({nd(17, 0, {name(b, "x")}), name(b, "r")}));
                        },
                        {{5, 490}}));
    c.push_back(builder("ignore_root",
                        [](Model_builder &b) { b.select("x").equation(tree({nd(86, 0, {name(b, "x")}), num(1)})); },
                        {{5, 490}}));
    c.push_back(builder("lookup_without_equation",
                        [](Model_builder &b) { symbol_at(b.table(), b.sym("tbl"))->saved_type = SYM_LOOKUP; },
                        {{5, 490}}));
    c.push_back(text("range_defined_twice", {{5, 491}}));
    c.push_back(text("level_and_auxiliary", {{5, 492}}));
    c.push_back(text("used_but_supplementary", {{2, 510}}));
    c.push_back(text("unused_auxiliary", {{2, 511}}));
    c.push_back(text("game_interval_of_a_game", {}));
    c.push_back(builder("string_not_text",
                        [](Model_builder &b) { b.select("s").equation(tree({nd(27, 0, {name(b, "s")}), num(5)})); },
                        {{5, 535}}));
    // Ranges, families and mappings.
    c.push_back(builder("range_through_itself",
                        [](Model_builder &b) {
                            b.symbol("r", SYM_RANGE).flags(SF_REPLACEABLE_RANGE);
                            b.equation(tree({nd(132, b.sym("r")), name(b, "r")}));
                        },
                        {{5, 493}}));
    c.push_back(text("range_circular", {{5, 494}}));
    c.push_back(text("range_through_equivalence", {{5, 495}}));
    c.push_back(text("equivalence_not_range", {{5, 496}}));
    c.push_back(text("element_already_variable", {{5, 497}}));
    c.push_back(text("element_repeated", {{5, 498}}));
    c.push_back(text("families_conflict", {{5, 499}, {1, 500}, {1, 501}}));
    c.push_back(text("mapping_target_not_range", {{5, 503}}));
    c.push_back(text("mapping_item_not_element", {{5, 504}, {5, 507}}));
    c.push_back(text("mapping_item_family", {{5, 505}, {5, 507}}));
    c.push_back(text("mapping_item_count", {{5, 506}}));
    c.push_back(text("mapping_cover", {{5, 508}, {5, 507}}));
    c.push_back(text("mapping_size", {{5, 509}}));
    c.push_back(text("range_nesting_deep", {{5, MSG_RANGE_TOO_DEEP}}));
    // References, subscripts, :EXCEPT: and definitions.
    c.push_back(builder("nine_subscripts",
                        [](Model_builder &b) {
                            b.subscript_range("r", {"r1"});
                            b.select("x").equation(tree({nd(23, 0, {sub(b, "x"), name(b, "r")}), num(1)}));
                            std::vector<N> rhs = {sub(b, "x")};
                            for (int i = 0; i < 9; i++) rhs.push_back(name(b, "r1"));
                            std::vector<N> chain = {nd(17, 0, {name(b, "top")})};
                            chain.insert(chain.end(), rhs.begin(), rhs.end());
                            b.select("top").flags(SF_NO_UNUSED_WARNING).equation(tree(chain));
                        },
                        {{5, 467}}));
    c.push_back(text("subscript_not_element", {{5, 468}}));
    c.push_back(text("range_twice_on_left", {{5, 469}}));
    c.push_back(text("elmcount_not_range", {{5, 470}}));
    c.push_back(text("lookup_call_not_lookup", {{5, 471}}));
    c.push_back(text("lookup_as_variable", {{5, 472}}));
    c.push_back(text("with_lookup_allowed", {}));  // its own lookup stands under WITH LOOKUP
    c.push_back(text("element_with_subscripts", {{5, 482}}));
    c.push_back(text("subscript_count", {{5, 483}}));
    c.push_back(text("data_uses_auxiliary", {{5, 484}}));
    c.push_back(text("data_uses_time_function", {{5, 2339}}));
    c.push_back(text("wrong_family", {{5, 485}, {1, 486}}));
    c.push_back(text("bang_not_range", {{5, 487}}));
    c.push_back(text("unbound_range", {{5, 488}}));
    c.push_back(text("except_entry_count", {{5, 2629}, {1, 483}}));
    c.push_back(text("except_entry_family", {{5, 2629}, {1, 485}, {1, 486}}));
    c.push_back(text("doubly_defined", {{5, 512}}));
    c.push_back(text("element_defined_twice", {{5, 513}}));
    c.push_back(text("undefined_element", {{5, 514}}));
    c.push_back(text("except_leaves_undefined", {{5, 514}}));
    {
        Msgs many(12, {5, 514});
        many.push_back({1, 515});
        c.push_back(text("undefined_elements_many", many));
    }
    // Constants, lookups and data links.
    c.push_back(builder("data_definition_two_ranges",
                        [](Model_builder &b) {
                            b.subscript_range("a", {"a1", "a2"});
                            b.subscript_range("b", {"b1", "b2"});
                            uint32_t fn = function_symbol(b, "GET DATA TABLE", 148, 170);
                            b.select("d").equation(
                                tree({nd(6, 0, {sub(b, "d"), name(b, "a"), name(b, "b")}), nd(148, fn)}));
                            b.select("top").flags(SF_NO_UNUSED_WARNING);
                            b.equation(tree({nd(17, 0, {name(b, "top")}), sub(b, "d"), name(b, "a1"), name(b, "b1")}));
                        },
                        {{5, 516}, {1, 517}}));
    c.push_back(builder("data_linked_lookup",
                        [](Model_builder &b) {
                            uint32_t fn = function_symbol(b, "GET LOOKUP DATA", 161, 174);
                            b.select("tbl").equation(tree({nd(26, 0, {name(b, "tbl")}), nd(161, fn)}));
                            b.select("top").flags(SF_NO_UNUSED_WARNING);
                            b.equation(tree({nd(17, 0, {name(b, "top")}), nd(72, 0, {name(b, "tbl")}), name(b, "Time")}));
                        },
                        {{5, 520}}));
    c.push_back(text("constant_three_ranges", {{5, 521}, {1, 522}}));
    c.push_back(text("constant_list_scalar", {{5, 523}}));
    c.push_back(builder("constdef_fails",
                        [](Model_builder &b) {
                            uint32_t fn = function_symbol(b, "GET CONSTANTS", 147, 171);
                            b.select("c1").equation(tree({nd(23, 0, {name(b, "c1")}), nd(147, fn)}));
                            b.select("c2").equation(tree({nd(23, 0, {name(b, "c2")}), nd(147, fn)}));
                            b.select("top").flags(SF_NO_UNUSED_WARNING).sum_of({"c1", "c2"});
                        },
                        {{5, 525}, {0, 531}}));
    c.push_back(text("constant_short_row", {{5, 526}, {1, 528}}));
    c.push_back(text("constant_two_bad_rows", {{5, 526}, {1, 528}, {5, 526}, {1, 527}}));
    c.push_back(text("constant_row_count", {{5, 529}}));
    c.push_back(text("lookup_one_point", {{5, 532}}));
    c.push_back(builder("lookup_odd",
                        [](Model_builder &b) {
                            b.select("tbl").equation(
                                tree({nd(26, 0, {name(b, "tbl")}), num(0), num(0), num(1), num(1), num(2)}));
                            b.select("top").flags(SF_NO_UNUSED_WARNING);
                            b.equation(tree({nd(17, 0, {name(b, "top")}), nd(72, 0, {name(b, "tbl")}), name(b, "Time")}));
                        },
                        {{5, 533}}));
    // Time.
    c.push_back(text("time_base_auxiliary", {{5, 461}}));
    c.push_back(text("time_step_units", {{5, 464}}, false));
    // Ordering.
    c.push_back(text("loop_auxiliaries", {{5, 546}, {1, CHAIN}, {1, CHAIN}}));
    c.push_back(text("loop_initials", {{5, 545}, {1, CHAIN}, {1, CHAIN}}));
    // A delay's initial value computed from what the delay gives: a loop
    // of the initial values only.
    c.push_back(text("loop_delay_initial", {{5, 545}, {1, CHAIN}, {1, CHAIN}}));
    c.push_back(text("loop_data", {{5, 544}, {1, CHAIN}, {1, CHAIN}}));
    c.push_back(text("loop_in_simultaneous_set", {{5, 543}, {5, 546}, {1, CHAIN}, {1, CHAIN}}));
    c.push_back(text("mixed_simultaneous_after", {{5, 539}, {1, CHAIN}, {1, CHAIN}}));
    c.push_back(text("mixed_ordinary_after", {{5, 541}, {1, CHAIN}, {1, CHAIN}}));
    c.push_back(builder("solver_other_closes",
                        [](Model_builder &b) {
                            uint32_t fn = function_symbol(b, "SOLVE", 143, 21, 13);
                            b.select("s").equation(tree({nd(65, 0, {name(b, "s")}), nd(143, fn), name(b, "t")}));
                            b.select("t").equation(
                                tree({nd(17, 0, {name(b, "t")}), nd(35, 0, {name(b, "s")}), name(b, "u")}));
                            b.select("u").equation(tree({nd(17, 0, {name(b, "u")}), name(b, "t")}));
                        },
                        {{5, 538}, {1, CHAIN}, {1, CHAIN}, {1, CHAIN}}));
    c.push_back(builder("solver_after_other",
                        [](Model_builder &b) {
                            uint32_t fn = function_symbol(b, "SOLVE", 143, 21, 13);
                            b.subscript_range("r", {"r1", "r2"});
                            b.select("x").equation(tree({nd(17, 0, {sub(b, "x"), name(b, "r1")}), name(b, "y")}));
                            b.equation(tree({nd(65, 0, {sub(b, "x"), name(b, "r2")}), nd(143, fn), name(b, "y")}));
                            b.select("y").equation(tree({nd(17, 0, {name(b, "y")}), sub(b, "x"), name(b, "r1")}));
                        },
                        {{5, 540}, {1, CHAIN}, {1, CHAIN}}));
    c.push_back(builder("solver_in_simultaneous",
                        [](Model_builder &b) {
                            uint32_t fn = function_symbol(b, "SOLVE", 143, 21, 13);
                            b.select("a1").equation(
                                tree({nd(17, 0, {name(b, "a1")}), nd(85, 0, {name(b, "sv")}), num(0)}));
                            b.select("sv").equation(tree({nd(65, 0, {name(b, "sv")}), nd(143, fn), name(b, "a2")}));
                            b.select("a2").equation(tree({nd(17, 0, {name(b, "a2")}),
                                                          nd(85, 0, {nd(35, 0, {name(b, "a1")}), name(b, "sv")}),
                                                          num(0)}));
                        },
                        {{5, 542}, {1, CHAIN}, {1, CHAIN}}));
    // Checked among the auxiliaries and again among the initial values,
    // which model text computes for every auxiliary.
    c.push_back(text("vector_ranges_nine", {{5, 551}, {1, CHAIN}, {5, 551}, {1, CHAIN}}));
    // Damaged and oversized models.
    c.push_back(builder("damaged_tree",
                        [](Model_builder &b) {
                            uint32_t x = b.sym("x"), y = b.sym("y");
                            b.select("x").equation({{NK_AUX, 2, 1}, {NK_NAME, 0, x}, {NK_NAME, -2, y}});
                        },
                        {{5, MSG_ANALYSIS_TREE_DAMAGED}}));
    c.push_back(builder("deep_tree",
                        [](Model_builder &b) {
                            std::vector<Node_spec> nodes = {{NK_AUX, 2, 1}, {NK_NAME, 0, b.sym("x")}};
                            for (uint32_t i = 0; i < TREE_DEPTH_LIMIT + 1; i++) nodes.push_back({NK_NEG, 0, 1});
                            nodes.push_back({NK_NUMBER, 0, f32_bits(1)});
                            b.select("x").equation(nodes);
                        },
                        {{5, MSG_ANALYSIS_TREE_TOO_DEEP}}));
    c.push_back(text("too_many_elements", {{5, MSG_TOO_MANY_ELEMENTS}}));
    return c;
}

class AnalysisMessages : public AnalysisTest, public ::testing::WithParamInterface<Case> {};

TEST_P(AnalysisMessages, ExactMessages) {
    Table t = GetParam().make();
    ASSERT_TRUE(t);
    EXPECT_EQ(analyze(cap, t.st), GetParam().expected);
    // A model with an error is never marked ordered and gets no value array.
    bool error = false;
    for (auto &m : GetParam().expected) error = error || m.first == 5;
    if (error) {
        EXPECT_EQ(model_header(t.st)->ordered, 0);
    }
}

// The English texts of the built language file, each behind its "#<n>"
// mark, so that the messages are formed with the conversions users see.
std::map<int, std::string> english_texts() {
    std::ifstream in(std::string(KES_BUILD_DIR) + "/" + res_default_file_name(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Krf_image image;
    std::string why;
    EXPECT_TRUE(krf_read(bytes, &image, &why)) << why;
    std::map<int, std::string> out;
    for (auto &t : image.texts)
        if (t.first > 0 && t.first < 4000) out[(int)t.first] = "#" + std::to_string(t.first) + " " + t.second;
    return out;
}

// The same cases formed with the English texts: every argument fits its
// conversion (an entry number given to a name's conversion once crashed).
TEST_P(AnalysisMessages, EnglishTextsTakeTheirArguments) {
    static const std::map<int, std::string> texts = english_texts();
    ASSERT_FALSE(texts.empty());
    Message_capture english(texts);
    Table t = GetParam().make();
    ASSERT_TRUE(t);
    EXPECT_EQ(analyze(english, t.st), GetParam().expected);
    // Each message is its English text behind the mark.
    for (const Captured_message &m : english.messages()) {
        if (m.number > 0) { EXPECT_GT(m.text.size(), std::to_string(m.number).size() + 2) << m.text; }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalysisMessages, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Every message number of the analysis and where it is shown: a case of
// the table above, a test of its own below, or why no model shows it.
struct Coverage {
    int number;
    int level;
    const char *where;
};
const Coverage coverage[] = {
    {461, 5, "time_base_auxiliary"}, {464, 5, "time_step_units"},
    {465, 4, "undefined_variable"}, {467, 5, "nine_subscripts"},
    {468, 5, "subscript_not_element"}, {469, 5, "range_twice_on_left"},
    {470, 5, "elmcount_not_range"}, {471, 5, "lookup_call_not_lookup"},
    {472, 5, "lookup_as_variable"}, {482, 5, "element_with_subscripts"},
    {483, 5, "subscript_count"}, {483, 1, "except_entry_count"},
    {484, 5, "data_uses_auxiliary"}, {485, 5, "wrong_family"},
    {485, 1, "except_entry_family"}, {486, 1, "wrong_family"},
    {487, 5, "bang_not_range"}, {488, 5, "unbound_range"},
    {489, 5, "sampled_then_other"}, {490, 5, "a_function_of"},
    {490, 5, "ignore_root"}, {490, 5, "lookup_without_equation"},
    {491, 5, "range_defined_twice"}, {492, 5, "level_and_auxiliary"},
    {493, 5, "range_through_itself"}, {494, 5, "range_circular"},
    {495, 5, "range_through_equivalence"}, {496, 5, "equivalence_not_range"},
    {497, 5, "element_already_variable"}, {498, 5, "element_repeated"},
    {499, 5, "families_conflict"}, {500, 1, "families_conflict"},
    {501, 1, "families_conflict"},
    // 502: an element without a list. The rebuild gives every listed item
    // of a range that defines its elements type 131 and a list, and a range
    // made of existing elements lists only elements, so no model reaches it.
    {502, 5, nullptr},
    {503, 5, "mapping_target_not_range"}, {504, 5, "mapping_item_not_element"},
    {505, 5, "mapping_item_family"}, {506, 5, "mapping_item_count"},
    {507, 5, "mapping_cover"}, {508, 5, "mapping_cover"},
    {509, 5, "mapping_size"}, {510, 2, "used_but_supplementary"},
    {511, 2, "unused_auxiliary"}, {512, 5, "doubly_defined"},
    {513, 5, "element_defined_twice"}, {514, 5, "undefined_element"},
    {515, 1, "undefined_elements_many"}, {516, 5, "data_definition_two_ranges"},
    {517, 1, "data_definition_two_ranges"}, {520, 5, "data_linked_lookup"},
    {521, 5, "constant_three_ranges"}, {522, 1, "constant_three_ranges"},
    {523, 5, "constant_list_scalar"}, {525, 5, "constdef_fails"},
    {526, 5, "constant_short_row"}, {527, 1, "constant_two_bad_rows"},
    {528, 1, "constant_short_row"}, {529, 5, "constant_row_count"},
    {530, 0, "test RereadConstantsForARun"}, {531, 0, "constdef_fails"},
    {532, 5, "lookup_one_point"}, {533, 5, "lookup_odd"},
    {535, 5, "string_not_text"},
    // 536: the left pass reports a string equation with too many
    // subscripts (483) first, so only the string pass itself shows it.
    {536, 5, "test StringEquationWithMoreSubscriptsThanDimensions"},
    {538, 5, "solver_other_closes"}, {539, 5, "mixed_simultaneous_after"},
    {540, 5, "solver_after_other"}, {541, 5, "mixed_ordinary_after"},
    {542, 5, "solver_in_simultaneous"}, {543, 5, "loop_in_simultaneous_set"},
    {544, 5, "loop_data"}, {545, 5, "loop_initials"},
    {546, 5, "loop_auxiliaries"},
    // 547 and 550: the analysis reports "A FUNCTION OF" (490) and a "!" on
    // an element (487) before any ordering, so the ordering is run directly.
    {547, 10, "test AFunctionOfReachingTheOrdering"},
    {550, 5, "test BangOnAnElementUnderAContext"},
    {551, 5, "vector_ranges_nine"}, {2339, 5, "data_uses_time_function"},
    {2629, 5, "except_entry_count"}, {MSG_ANALYSIS_TREE_DAMAGED, 5, "damaged_tree"},
    {MSG_ANALYSIS_TREE_TOO_DEEP, 5, "deep_tree"}, {MSG_RANGE_TOO_DEEP, 5, "range_nesting_deep"},
    {MSG_TOO_MANY_ELEMENTS, 5, "too_many_elements"},
};

TEST(AnalysisCoverage, EveryMessageNumberHasItsCase) {
    std::map<std::string, Msgs> by_name;
    for (const Case &c : cases()) by_name[c.name] = c.expected;
    std::set<int> numbers;
    for (const Coverage &cv : coverage) {
        numbers.insert(cv.number);
        if (!cv.where || strncmp(cv.where, "test ", 5) == 0) continue;
        ASSERT_TRUE(by_name.count(cv.where)) << cv.where;
        const Msgs &m = by_name[cv.where];
        EXPECT_NE(std::find(m.begin(), m.end(), std::make_pair(cv.level, cv.number)), m.end())
            << cv.number << " in " << cv.where;
    }
    // The message numbers the analysis names, all in the table.
    for (int n : {461, 464, 465, 467, 468, 469, 470, 471, 472, 482, 483, 484, 485, 486, 487, 488, 489, 490, 491, 492,
                  493, 494, 495, 496, 497, 498, 499, 500, 501, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511, 512,
                  513, 514, 515, 516, 517, 520, 521, 522, 523, 525, 526, 527, 528, 529, 530, 531, 532, 533, 535, 536,
                  538, 539, 540, 541, 542, 543, 544, 545, 546, 547, 550, 551, 2339, 2629})
        EXPECT_TRUE(numbers.count(n)) << n;
}

// ------------------------------------------------------------ direct checks

using AnalysisDirect = AnalysisTest;

// The ordering meets an "A FUNCTION OF" equation only when it runs on a
// model the analysis has refused; it reports an internal error.
TEST_F(AnalysisDirect, AFunctionOfReachingTheOrdering) {
    Table t = built([](Model_builder &b) {
        b.select("y").constant(1);
        b.select("x").equation(tree({nd(77, 0, {name(b, "x")}), name(b, "y")}));
    });
    analyze(cap, t.st);
    std::vector<uint8_t> marks(value_slots(t.st), 0);
    GV.elem_marks = marks.data();
    GV.exog_flag = 0;
    cap.clear();
    first_chk_comp(t.st, symbol_of(t.st, "x"), 0);
    GV.elem_marks = nullptr;
    EXPECT_EQ(cap.numbers(), (Msgs{{10, 547}}));
    EXPECT_TRUE(record_of(t.st, "x")->flags & 0x0004);  // done for phase 0 all the same
}

// A "!" on an element under an element context (the equation checks give
// 487 first in a whole analysis).
TEST_F(AnalysisDirect, BangOnAnElementUnderAContext) {
    Table t = model_from_text(
        "{UTF-8}\nr : r1, r2\n\t~\t\n\t~\t\n\t|\n\ny[r] = 1\n\t~\t\n\t~\t\n\t|\n\n"
        "x[r] = SUM(y[r1!])\n\t~\t\n\t~\t\n\t|\n\n" +
        read_file(fixture_path("control.kmt")));
    EXPECT_EQ(analyze(cap, t.st), (Msgs{{5, 487}}));
    std::vector<uint8_t> marks(value_slots(t.st), 0);
    GV.elem_marks = marks.data();
    GV.exog_flag = 0;
    cap.clear();
    uint32_t x = symbol_of(t.st, "x");
    first_chk_comp(t.st, x, symbol_at(t.st, x)->value_off);
    GV.elem_marks = nullptr;
    EXPECT_EQ(cap.numbers(), (Msgs{{5, 550}, {1, CHAIN}}));
}

// Constants read again for a run: a failing source reports, then 530 at
// level 0, and the level-5 count is set back so that the run goes on; the
// elements keep their values.
TEST_F(AnalysisDirect, RereadConstantsForARun) {
    static bool succeed;
    succeed = true;
    analysis_hooks.execute_constdef_func = [](Block_slot, const Eq_node *, Constdef_request *req, int) {
        if (!succeed) return 0;
        static float row[1] = {7.5f};
        req->rows[0] = row;
        return 1;
    };
    Table t = built([](Model_builder &b) {
        uint32_t fn = function_symbol(b, "GET CONSTANTS", 147, 171);
        b.select("c").flags(SF_NO_UNUSED_WARNING).equation(tree({nd(23, 0, {name(b, "c")}), nd(147, fn)}));
    });
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    uint32_t slot = record_of(t.st, "c")->value_off;
    EXPECT_EQ(values_of(t.st)[slot], 7.5f);
    EXPECT_TRUE(model_header(t.st)->flags & 0x04);

    std::vector<float> run_values(values_of(t.st), values_of(t.st) + value_slots(t.st));
    run_values[slot] = 3;
    succeed = false;
    cap.clear();
    cap.reset_counts();
    _get_cnst(t.st, run_values.data(), 0, 0);
    EXPECT_EQ(cap.numbers(), (Msgs{{5, 525}, {0, 530}}));
    EXPECT_EQ(GV.msg_count[5], 0);
    EXPECT_EQ(run_values[slot], 3.0f);
}

TEST_F(AnalysisDirect, StringEquationWithMoreSubscriptsThanDimensions) {
    Table t = model_from_text("{UTF-8}\nr : r1, r2\n\t~\t\n\t~\t\n\t|\n\ns[r] :IS: 'north'\n\t~\t\n\t~\t\n\t|\n\n" +
                              read_file(fixture_path("control.kmt")));
    // String equations record no uses, so the range counts as unused.
    EXPECT_EQ(analyze(cap, t.st), (Msgs{{2, 511}}));
    symbol_at(t.st, symbol_of(t.st, "s"))->shape = SCALAR_SHAPE;
    cap.clear();
    string_values(t.st, sorted_symbols(t.st));
    EXPECT_EQ(cap.numbers(), (Msgs{{5, 536}}));
}

// A tree whose sibling chain comes back to its start is refused without
// hanging, and so is a record chain that loops.
TEST_F(AnalysisDirect, LoopingRecordChainIsRefused) {
    Table t = built([](Model_builder &b) {
        b.select("x").constant(1);
        uint32_t first = symbol_at(b.table(), b.sym("x"))->first_eq;
        eq_record_at(b.table(), first)->next = first;
    });
    EXPECT_EQ(analyze(cap, t.st), (Msgs{{5, MSG_ANALYSIS_TREE_DAMAGED}}));
    EXPECT_EQ(model_header(t.st)->values, 0u);
}

}  // namespace
