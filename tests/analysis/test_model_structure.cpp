// Cause tracing and loop finding on small analysed models: the loops
// through a variable are each listed once, shortest first, and only when
// every edge is an active cause; cause tracing picks the equation that
// defines the element asked for and names that equation's inputs with the
// element's own subscripts.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis/checked_text.h"
#include "analysis/model_structure.h"
#include "tests/model/analysis_fixture.h"
#include "tests/support/equations_model.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"
#include "model/text/doc_output.h"

namespace {

// Three loops through X, each through a level, of lengths 1, 2 and 3; a
// fourth chain X -> J -> G -> X that J takes only into its initial value;
// and Y, whose only chain back to itself enters Y's initial value.
const std::vector<std::string> loop_model = {
    "X = L1 + M + N + G",  "L1 = INTEG(X - L1, 0)", "P = X * 2",       "M = INTEG(P, 0)",
    "R = P * 3",           "N = INTEG(R - N, 1)",   "J = INTEG(0, X)", "G = INTEG(J, 0)",
    "Y = INTEG(1, A2)",    "A2 = L3 * 2",           "L3 = INTEG(Y, 0)", "K = 4",
};

const std::vector<std::string> subscript_model = {
    "r : a1, a2, a3",
    "x[a1] = y[a1] + SUM(z[r!]) ~~|\nx[r] :EXCEPT: [a1] = y[r] * k",
    "y[r] = INTEG(x[r] * k, 5)",
    "z[r] = y[r] * 2",
    "k = 2",
};

// Numbered texts with the conversions the messages pass; 797 keeps a text
// without its conversion, so the program's own heading stands in.
const std::map<int, std::string> texts = {
    {224, "#224 %s"}, {225, "#225 %s"}, {794, "#794 %s"}, {795, "#795 %d"}, {798, "#798 %s"},
};

class Structure : public AnalysisTest {
protected:
    void load(const std::vector<std::string> &equations) {
        table_ = model_from_text(equations_model_text(equations));
        ASSERT_TRUE(table_);
        cap.reset_counts();
        analyze(cap, table_.st);
        ASSERT_EQ(GV.msg_count[5], 0);
        cap.clear();
    }
    Message_capture numbered{texts};
    // The document lines written by body.
    template <class F>
    std::vector<std::string> lines_of(F &&body) {
        init_docprintf(512, 512, 0, DOC_TO_LIST, nullptr, nullptr);
        body();
        std::vector<std::string> out;
        for (Var_node *n = EV.doc_lines; n; n = n->next) out.push_back(n->text);
        return out;
    }
    std::vector<std::string> causes(const char *name, int second_part = 1, int first_part = 1) {
        return lines_of([&] { EXPECT_EQ(deter_causes_in(table_.st, name, second_part, first_part), 1) << name; });
    }
    std::vector<std::vector<std::string>> loops_of(const char *name) {
        Loop_listing listing;
        std::vector<std::vector<std::string>> out;
        if (!find_all_loops(table_.st, symbol_of(table_.st, name), &listing)) return out;
        for (auto &p : listing.paths) {
            out.emplace_back();
            for (uint32_t s : p) out.back().push_back(symbol_name(table_.st, s));
        }
        return out;
    }
    Table table_;
};

TEST_F(Structure, ThreeLoopsAreListedOnceShortestFirst) {
    load(loop_model);
    using Paths = std::vector<std::vector<std::string>>;
    EXPECT_EQ(loops_of("X"), (Paths{{"L1"}, {"P", "M"}, {"P", "R", "N"}}));
    // From another variable of the same loops the paths start after it.
    EXPECT_EQ(loops_of("P"), (Paths{{"M", "X"}, {"R", "N", "X"}}));
    EXPECT_EQ(cap.numbers(), Msgs{});

    // The written listing: heading, the variable, then the path.
    Loop_listing listing;
    ASSERT_TRUE(find_all_loops(table_.st, symbol_of(table_.st, "X"), &listing));
    std::vector<std::string> lines = lines_of([&] { write_loop_listing(table_.st, &listing); });
    std::vector<std::string> want = {"Loop Number 1", "  X", "       L1", "Loop Number 2", "  X", "       P",
                                     "       M",      "Loop Number 3", "  X", "       P", "       R", "       N"};
    EXPECT_EQ(lines, want);
}

TEST_F(Structure, ChainsThroughInitialValuesAreNoLoops) {
    load(loop_model);
    // Y's chain Y -> L3 -> A2 returns to Y only through its initial value.
    EXPECT_TRUE(loops_of("Y").empty());
    EXPECT_EQ(cap.numbers(), (Msgs{{7, MSG_LOOPS_NONE}}));
    cap.clear();
    // J takes X only into its initial value: J and G are on no loop of X.
    EXPECT_TRUE(loops_of("G").empty());
    EXPECT_EQ(cap.numbers(), (Msgs{{7, MSG_LOOPS_NONE}}));
    EXPECT_EQ(verify_active_cause(table_.st, symbol_of(table_.st, "J"), symbol_of(table_.st, "X")), 0);
    EXPECT_EQ(verify_active_cause(table_.st, symbol_of(table_.st, "L1"), symbol_of(table_.st, "X")), 1);
}

TEST_F(Structure, VariablesThatCannotHaveLoopsAreRefused) {
    load(loop_model);
    struct Case {
        const char *name;
        Msgs messages;
    } cases[] = {
        {"K", {{8, MSG_LOOPS_NOT_A_VARIABLE}}},  // a constant
        {"Time", {{8, MSG_LOOPS_NOT_A_VARIABLE}}},
    };
    for (const Case &c : cases) {
        cap.clear();
        EXPECT_TRUE(loops_of(c.name).empty()) << c.name;
        EXPECT_EQ(cap.numbers(), c.messages) << c.name;
    }
}

// n parallel loops X -> Bi -> Ci -> X, plus one of length 1 through S1.
std::vector<std::string> parallel_loops(int n) {
    std::vector<std::string> eqs = {"S1 = INTEG(X, 0)"};
    std::string sum = "X = S1";
    for (int i = 0; i < n; i++) {
        std::string b = "B" + std::to_string(i), c = "C" + std::to_string(i);
        eqs.push_back(b + " = X * " + std::to_string(i + 1));
        eqs.push_back(c + " = INTEG(" + b + ", 0)");
        sum += " + " + c;
    }
    eqs.push_back(sum);
    return eqs;
}

int answer_no(const char *) { return 0; }

TEST_F(Structure, ManyLoopsAreAllFoundAndSortedByLength) {
    // The short one first and every other one once.
    load(parallel_loops(10));
    auto loops = loops_of("X");
    ASSERT_EQ(loops.size(), 11u);
    EXPECT_EQ(loops[0], std::vector<std::string>{"S1"});
    std::vector<std::string> seen;
    for (size_t i = 1; i < loops.size(); i++) {
        ASSERT_EQ(loops[i].size(), 2u);
        EXPECT_EQ(loops[i][0].substr(1), loops[i][1].substr(1)) << "B and C of one pair";
        seen.push_back(loops[i][0]);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "a loop listed twice";
}

TEST_F(Structure, AboveFiftyLoopsTheUserChooses) {
    load(parallel_loops(59));
    Loop_listing listing;
    ASSERT_TRUE(find_all_loops(table_.st, symbol_of(table_.st, "X"), &listing));
    ASSERT_EQ(listing.paths.size(), 60u);
    auto headings = [&] {
        std::vector<std::string> lines = lines_of([&] { write_loop_listing(table_.st, &listing); });
        return std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("Loop Number", 0) == 0; });
    };
    // No one to ask: all of them; answered No: the 50 shortest.
    EXPECT_EQ(headings(), 60);
    model_hooks.ask_yes_or_no = answer_no;
    EXPECT_EQ(headings(), 50);
    model_hooks.ask_yes_or_no = nullptr;
}

TEST_F(Structure, CausesOfASubscriptedElementAreItsEquationsInputs) {
    load(subscript_model);
    // x[a1] has its own equation; the SUM lists z once per element.
    EXPECT_EQ(causes("x[a1]"), (std::vector<std::string>{"y[a1]", "z[a1]", "z[a2]", "z[a3]"}));
    // x[a2] falls to the :EXCEPT: equation, with its own element.
    EXPECT_EQ(causes("x[a2]"), (std::vector<std::string>{"y[a2]", "k"}));
    EXPECT_EQ(causes("x[a3]"), (std::vector<std::string>{"y[a3]", "k"}));
    // A level: the rate's causes, then the initial value's (a number).
    EXPECT_EQ(causes("y[a3]"), (std::vector<std::string>{"x[a3]", "k"}));
    EXPECT_EQ(causes("z[a2]"), (std::vector<std::string>{"y[a2]"}));
    EXPECT_EQ(cap.numbers(), Msgs{});
}

TEST_F(Structure, WhichEquationApplies) {
    load(subscript_model);
    struct Case {
        const char *name;
        int position;
    } cases[] = {{"x[a1]", 0}, {"x[a2]", 1}, {"x[a3]", 1}, {"y[a1]", 0}, {"nothing", -1}, {"x[b7]", -1}};
    for (const Case &c : cases) {
        std::vector<std::string> lines = lines_of([&] { EXPECT_EQ(deter_causes_in(table_.st, c.name, -1, 1), c.position) << c.name; });
        EXPECT_TRUE(lines.empty()) << c.name;
    }
    EXPECT_EQ(deter_causes_in(table_.st, "nothing", 1, 1), 0);
    EXPECT_EQ(cap.numbers(), Msgs{});
}

TEST_F(Structure, PartsOfTwoPartEquations) {
    load({"L = INTEG(a * b, c + 1)", "a = 1", "b = 2", "c = 3", "w = ACTIVE INITIAL(a * 3, c)", "d = 0"});
    EXPECT_EQ(causes("L", 0, 1), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(causes("L", 1, 0), (std::vector<std::string>{"c"}));
    EXPECT_EQ(causes("L"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(causes("w", 0, 1), (std::vector<std::string>{"a"}));
    EXPECT_EQ(causes("w"), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(causes("d").empty());
}

TEST_F(Structure, ReferencesThatTakeTheirSubscriptsElsewhere) {
    load({"r : a1, a2, a3", "p[r] = 1", "k = 2", "q[r] = p[r] + k"});
    // The stored reference to p, made one that takes its subscripts from
    // the equation being traced, or from p's own left side.
    Eq_node *ref = nullptr;
    for (Eq_node *n = eq_nodes(eq_record_at(table_.st, record_of(table_.st, "q")->first_eq)); !ref; n++)
        if (n->kind == NK_SUBSCRIPTED && n->child == symbol_of(table_.st, "p")) ref = n;
    ref->kind = NK_OWN_LOOPS;
    EXPECT_EQ(causes("q[a2]"), (std::vector<std::string>{"p[a2]", "k"}));
    ref->kind = NK_MACRO_CALL;
    // Passed over with the node after it, unless unlisted ones are shown
    // and the model's format is a stamped one (above 2).
    EXPECT_EQ(causes("q[a2]"), (std::vector<std::string>{"k"}));
    EV.macro_warning_new_over[0] = 1;
    EXPECT_EQ(causes("q[a2]"), (std::vector<std::string>{"k"}));
    model_header(table_.st)->format_mark = 13;
    EXPECT_EQ(causes("q[a3]"), (std::vector<std::string>{"p[a3]", "k"}));
    EV.macro_warning_new_over[0] = 0;
}

TEST_F(Structure, NoEquationForTheElementIsReported) {
    // An element no equation defines (the analysis reports the gap too).
    table_ = model_from_text(equations_model_text({"r : a1, a2", "q[a1] = 1", "u = q[a1]"}));
    ASSERT_TRUE(table_);
    analyze(cap, table_.st);
    cap.clear();
    ASSERT_NE(symbol_of(table_.st, "q"), 0u);
    EXPECT_EQ(deter_causes_in(table_.st, "q[a2]", 1, 1), 0);
    EXPECT_EQ(cap.numbers(), (Msgs{{5, MSG_CAUSE_NO_EQUATION}}));
}

TEST(Headless_driver, ListsLoopsAndCauses) {
    std::string dir = make_temp_dir("structure");
    ASSERT_FALSE(dir.empty());
    spit(dir + "/loops.kmt", equations_model_text(loop_model));
    std::string out;
    ASSERT_EQ(run_program("kmt2kmf", {dir + "/loops.kmt", dir + "/loops.kmf"}, dir), 0);
    ASSERT_EQ(run_program("kesrun", {dir + "/loops.kmf", "--loops", "X"}, dir, &out), 0);
    EXPECT_EQ(out, "Loop Number 1\n  X\n       L1\nLoop Number 2\n  X\n       P\n       M\n"
                                         "Loop Number 3\n  X\n       P\n       R\n       N\n");
    ASSERT_EQ(run_program("kesrun", {dir + "/loops.kmf", "--causes", "N"}, dir, &out), 0);
    EXPECT_EQ(out, "R\nN\n");
    EXPECT_EQ(run_program("kesrun", {dir + "/loops.kmf", "--loops", "K"}, dir), 1);
    EXPECT_EQ(run_program("kesrun", {dir + "/loops.kmf", "--loops", "absent"}, dir), 1);
    std::filesystem::remove_all(dir);
}

TEST_F(Structure, ATranslatedHeadingIsUsedOnlyWithItsConversion) {
    load(loop_model);
    Loop_listing listing;
    ASSERT_TRUE(find_all_loops(table_.st, symbol_of(table_.st, "X"), &listing));
    struct Case {
        const char *text;
        const char *heading;
    } cases[] = {
        {"Kreis %d", "Kreis 1"},
        {"Kreis %s", "Loop Number 1"},     // another conversion: not used
        {"Kreis %d %d", "Loop Number 1"},  // one too many
        {"Kreis %n", "Loop Number 1"},
    };
    for (const Case &c : cases) {
        Message_capture translated({{MSG_LOOPS_NUMBER, c.text}});
        std::vector<std::string> lines = lines_of([&] { write_loop_listing(table_.st, &listing); });
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.heading) << c.text;
    }
}

TEST(Checked_text, ConversionsMustMatchTheArguments) {
    struct Case {
        const char *format;
        const char *expected;
        bool same;
    } cases[] = {
        {"Loop %d", "%d", true},     {"Loop %5i of", "%d", true}, {"%s loops", "%d", false},
        {"100%% done %d", "%d", true}, {"%d %d", "%d", false},    {"no number", "%d", false},
        {"%n", "%d", false},         {"%ld", "%d", false},        {"%-12.8g", "%g", true},
        {"at %", "%d", false},
    };
    for (const Case &c : cases) {
        std::string a, b;
        bool ok = format_conversions(c.format, &a) && format_conversions(c.expected, &b) && a == b;
        EXPECT_EQ(ok, c.same) << c.format;
    }
}

}  // namespace
