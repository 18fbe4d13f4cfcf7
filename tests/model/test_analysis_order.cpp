// The equation ordering: what each phase puts in order and in which order
// the code of the equations is handed to the code generator (through the
// emission hooks, recorded here as names), element by element where a loop
// between subscripted symbols needs it, SIMULTANEOUS sets as one item, and
// the loops that are no loops in a phase.
#include <algorithm>
#include <set>

#include "model/analysis/analysis_internal.h"
#include "tests/model/analysis_fixture.h"

namespace {

std::string control() {
    std::ifstream in(fixture_path("control.kmt"), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string entry(const std::string &eq, const char *extra = nullptr) {
    std::string s = eq + "\n\t~\t\n\t~\t\n";
    if (extra) s += std::string("\t~\t") + extra + "\n";
    return s + "\t|\n\n";
}

Table text_with_control(const std::string &entries) { return model_from_text("{UTF-8}\n" + entries + control()); }

// The emitted items: a symbol's name, name@element for one element, and
// SET(members) for a SIMULTANEOUS set.
std::vector<std::string> items;
std::set<std::string> silent;  // symbols whose code is empty in the phase

std::string element_name(Block_slot st, uint32_t loop_sym, int32_t pos) {
    if (symbol_at(st, loop_sym)->type == SYM_ELEMENT) return symbol_name(st, loop_sym);
    std::vector<std::string> e = range_elements(st, symbol_name(st, loop_sym));
    return pos >= 0 && (size_t)pos < e.size() ? e[pos] : "?";
}

void install_hooks() {
    analysis_hooks.output_interp_eq = [](Block_slot st, uint32_t s, int single, const Loop_context *ctx,
                                         const Eq_node *) {
        std::string name = symbol_name(st, s);
        if (silent.count(name)) return;
        if (single && ctx && ctx->n_eq_loops > 0) {
            name += "@";
            for (int i = 0; i < ctx->n_eq_loops; i++)
                name += (i ? "," : "") + element_name(st, (uint32_t)ctx->eq_ranges[i], ctx->eq_pos[i]);
        }
        items.push_back(name);
    };
    analysis_hooks.section_count = [] { return (uint32_t)items.size(); };
    analysis_hooks.close_simultaneous = [](uint32_t first, int solver) {
        std::string set = solver ? "SOLVE(" : "SET(";
        for (size_t i = first; i < items.size(); i++) set += (i > first ? "," : "") + items[i];
        items.resize(first);
        items.push_back(set + ")");
    };
}

// One phase of ordering with code emission, the roots in the given order.
std::vector<std::string> order(Block_slot st, int phase, const std::vector<const char *> &roots) {
    items.clear();
    install_hooks();
    _clear_st_flag(st, 0x0004 | 0x0008 | 0x0010);
    std::vector<uint8_t> marks(value_slots(st), 0);
    GV.elem_marks = marks.data();
    GV.emit_code = 1;
    GV.exog_flag = phase;
    for (const char *r : roots) first_chk_comp(st, symbol_of(st, r), 0);
    GV.emit_code = 0;
    GV.elem_marks = nullptr;
    return items;
}

class AnalysisOrder : public AnalysisTest {
protected:
    void TearDown() override {
        silent.clear();
        items.clear();
        AnalysisTest::TearDown();
    }
};

TEST_F(AnalysisOrder, AuxiliariesFollowWhatTheyUseOtherwiseNameOrder) {
    Table t = text_with_control(entry("a = b + c", ":SUPPLEMENTARY") + entry("b = c * 2") + entry("c = Time") +
                                entry("d = Time", ":SUPPLEMENTARY"));
    ASSERT_EQ(analyze(cap, t.st), Msgs{});
    cap.clear();
    EXPECT_EQ(order(t.st, 0, {"a", "b", "c", "d", "SAVEPER"}),
              (std::vector<std::string>{"c", "b", "a", "d", "SAVEPER"}));
    EXPECT_EQ(cap.numbers(), Msgs{});
}

// The references of an expression are reached left to right, an
// operator's operands before what follows it, through calls, vector
// functions and TIME STEP; the same order when a later phase or the code
// generation walks the equation again, and after another model's analysis.
TEST_F(AnalysisOrder, ReferencesAreReachedInTheOrderOfTheExpression) {
    const char *const names[] = {"b", "c", "d", "e", "f", "g", "h", "k", "m"};
    std::string text = entry("r : r1, r2") + entry("v[r] = Time") +
                       entry("a = MAX(k, c) * (IF THEN ELSE(e > d, b, TIME STEP * m) + SUM(v[r!] * h)) - "
                             "ABS(g + f * b) + e",
                             ":SUPPLEMENTARY");
    for (const char *n : names) text += entry(std::string(n) + " = Time");
    Table t = text_with_control(text);
    ASSERT_EQ(analyze(cap, t.st), Msgs{});
    // Time, which each phase treats in its own way, is left out.
    auto without_time = [](std::vector<std::string> o) {
        o.erase(std::remove(o.begin(), o.end(), "Time"), o.end());
        return o;
    };
    const std::vector<std::string> expected = {"k", "c", "e", "d", "b", "m", "v", "h", "g", "f", "a"};
    EXPECT_EQ(without_time(order(t.st, 0, {"a"})), expected);
    EXPECT_EQ(without_time(order(t.st, 1, {"a"})), expected);
    Table u = text_with_control(entry("x = Time", ":SUPPLEMENTARY"));
    ASSERT_EQ(analyze(cap, u.st), Msgs{});
    EXPECT_EQ(without_time(order(t.st, 0, {"a"})), expected);
    EXPECT_EQ(cap.numbers(), Msgs{});
}

TEST_F(AnalysisOrder, LoopBetweenElementsIsOrderedElementByElement) {
    // x refers to itself at symbol level; its elements form no loop.
    Table t = text_with_control(entry("r : r1, r2, r3") +
                                entry("x[r1] = x[r2] + 1 ~~|\nx[r2] = x[r3] + 1 ~~|\nx[r3] = Time", ":SUPPLEMENTARY"));
    ASSERT_EQ(analyze(cap, t.st), Msgs{});
    cap.clear();
    EXPECT_EQ(order(t.st, 0, {"x"}), (std::vector<std::string>{"x@r3", "x@r2", "x@r1"}));
    EXPECT_EQ(cap.numbers(), Msgs{});
}

TEST_F(AnalysisOrder, SubscriptedSelfReferenceOfOneElementIsALoop) {
    Table t = text_with_control(entry("r : r1, r2") + entry("x[r] = x[r] + 1", ":SUPPLEMENTARY"));
    EXPECT_EQ(analyze(cap, t.st), (Msgs{{5, 546}, {1, -1}}));
    EXPECT_EQ(cap.messages()[0].level, 5);
    EXPECT_EQ(model_header(t.st)->ordered, 0);
}

TEST_F(AnalysisOrder, SimultaneousSetIsOneItemInTheOrderReached) {
    Table t = text_with_control(entry("a1 = SIMULTANEOUS(a2, 0)") + entry("a2 = SIMULTANEOUS(a1 * 0.5, 1)") +
                                entry("b = a1 + 1", ":SUPPLEMENTARY"));
    ASSERT_EQ(analyze(cap, t.st), Msgs{});
    EXPECT_EQ(order(t.st, 0, {"a1", "a2", "b"}), (std::vector<std::string>{"SET(a1,a2)", "b"}));
}

// A member whose equations give no code in the phase takes back nothing:
// the item appended before the set stays where it is.
TEST_F(AnalysisOrder, SetMemberWithoutCodeTakesBackNothingElse) {
    Table t = text_with_control(entry("a1 = SIMULTANEOUS(a2, 0)") + entry("a2 = SIMULTANEOUS(a1 * 0.5, 1)") +
                                entry("b = a1 + 1", ":SUPPLEMENTARY") + entry("before = Time", ":SUPPLEMENTARY"));
    ASSERT_EQ(analyze(cap, t.st), Msgs{});
    silent.insert("a2");
    EXPECT_EQ(order(t.st, 0, {"before", "a1", "b"}), (std::vector<std::string>{"before", "SET(a1)", "b"}));
}

TEST_F(AnalysisOrder, ActiveInitialArgumentsBelongToTheirPhase) {
    // The back reference in the initial argument: no loop among the
    // auxiliaries, a loop among the initial values.
    // Only the initial values the levels need are ordered here, not every
    // auxiliary as model text asks for.
    Table t = text_with_control(entry("p = ACTIVE INITIAL(Time, q)") + entry("q = p + 1"));
    model_header(t.st)->init_all_aux = 0;
    ASSERT_EQ(analyze(cap, t.st), Msgs{});
    cap.clear();
    EXPECT_EQ(order(t.st, 0, {"p", "q"}), (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(cap.numbers(), Msgs{});
    order(t.st, 1, {"p"});
    EXPECT_EQ(cap.numbers(), (Msgs{{5, 545}, {1, -1}, {1, -1}}));

    // The back reference in the active argument: the other way round.
    Table u = text_with_control(entry("p = ACTIVE INITIAL(q, 1)") + entry("q = p + 1"));
    EXPECT_EQ(analyze(cap, u.st), (Msgs{{5, 546}, {1, -1}, {1, -1}}));
    cap.clear();
    EXPECT_EQ(order(u.st, 1, {"p", "q"}), (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(cap.numbers(), Msgs{});
}

TEST_F(AnalysisOrder, ReinitialLoopIsIgnoredInItsPhase) {
    Table t = text_with_control(entry("r1 = REINITIAL(r2)") + entry("r2 = REINITIAL(r1)"));
    // Among the initial values the same equations are a loop.
    EXPECT_EQ(analyze(cap, t.st), (Msgs{{5, 545}, {1, -1}, {1, -1}}));
    cap.clear();
    order(t.st, 2, {"r1", "r2"});
    EXPECT_EQ(cap.numbers(), Msgs{});
}

TEST_F(AnalysisOrder, SampledLevelReferringToItselfIsNoLoop) {
    Table t = text_with_control(entry("s = SAMPLE IF TRUE(Time > 1, s + 1, 0)", ":SUPPLEMENTARY"));
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    EXPECT_EQ(model_header(t.st)->ordered, 1);
    // Sampled levels keep their level slot and become auxiliaries.
    EXPECT_EQ(record_of(t.st, "s")->type, SYM_AUX);
    EXPECT_EQ(record_of(t.st, "s")->value_off, 1u);
}

TEST_F(AnalysisOrder, DataAndInitialPhasesOrderTheirEquations) {
    Table t = text_with_control(entry("d2 := d1 * 2", ":SUPPLEMENTARY") + entry("d1 := k") + entry("k = 3") +
                                entry("stock = INTEG(Time, init)", ":SUPPLEMENTARY") + entry("init = INITIAL(base * 2)") +
                                entry("base = INITIAL(k)"));
    ASSERT_EQ(analyze(cap, t.st), Msgs{});
    EXPECT_EQ(order(t.st, -1, {"d2", "d1"}), (std::vector<std::string>{"d1", "d2"}));
    EXPECT_EQ(order(t.st, 1, {"stock", "init", "base"}), (std::vector<std::string>{"base", "init", "stock"}));
}

// A chain of dependent auxiliaries as long as a large model: the search
// keeps its own stack.
TEST_F(AnalysisOrder, LongChainOrdersWithoutDeepRecursion) {
    const int n = 50000;
    Model_builder b("chain.kmf");
    b.select("FINAL TIME").constant(10);
    b.select("INITIAL TIME").constant(0);
    b.select("SAVEPER").constant(1);
    b.select("TIME STEP").constant(1);
    char name[16], next[16];
    for (int i = 0; i < n; i++) {
        snprintf(name, sizeof name, "a%05d", i);
        snprintf(next, sizeof next, "a%05d", i + 1);
        if (i + 1 < n)
            b.select(name).sum_of({next, "TIME STEP"});
        else
            b.select(name).sum_of({"Time", "TIME STEP"});
    }
    b.select("a00000").flags(SF_NO_UNUSED_WARNING);
    Table t(b.take());
    EXPECT_EQ(analyze(cap, t.st), Msgs{});
    EXPECT_EQ(model_header(t.st)->ordered, 1);
    std::vector<std::string> o = order(t.st, 0, {"a00000"});
    ASSERT_EQ(o.size(), (size_t)n);
    EXPECT_EQ(o.front(), "a49999");
    EXPECT_EQ(o.back(), "a00000");
}

// Data that comes from outside (no equation at all) reached twice at
// element level is no loop.
TEST_F(AnalysisOrder, ExternalDataReachedTwiceIsNoLoop) {
    Table t = text_with_control(entry("r : r1, r2") +
                                entry("z[r1] = INITIAL(z[r2] + missing[r1]) ~~|\nz[r2] = INITIAL(missing[r1])",
                                      ":SUPPLEMENTARY"));
    EXPECT_EQ(analyze(cap, t.st), (Msgs{{4, 465}}));
    EXPECT_EQ(model_header(t.st)->ordered, 1);
}

// A vector assignment fills every element of its last dimension at once:
// at element level its first element stands for all of them.
TEST_F(AnalysisOrder, VectorAssignmentCoversTheElementsItFills) {
    Table t = text_with_control(entry("r : r1, r2") + entry("y[r1] = 1 ~~|\ny[r2] = x[r1] + 1") +
                                entry("x[r] = VECTOR SORT ORDER(y[r], 1)"));
    ASSERT_EQ(analyze(cap, t.st), Msgs{});
    cap.clear();
    EXPECT_EQ(order(t.st, 0, {"x", "y"}), (std::vector<std::string>{"y@r1", "x@r1", "y@r2"}));
    EXPECT_EQ(cap.numbers(), Msgs{});
}

}  // namespace
