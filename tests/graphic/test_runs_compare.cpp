// The runs compare tool's text for runs of the bundled model.
#include "tests/graphic/bundled_runs.h"

#include "tests/support/message_capture.h"
#include "tools/graphic/runs_compare.h"

namespace {

using Numbers = std::vector<std::pair<int, int>>;

class Runs_compare : public Bundled_runs {
protected:
    int count(const std::string &text, const std::string &needle) {
        int n = 0;
        // Stepping on by one character, not by the needle's length, means overlapping matches
        // count too.
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
        return n;
    }
};

TEST_F(Runs_compare, OneChangedConstant) {
    // These two formats supply the title and section headings that the checks below match word for
    // word.
    Message_capture messages({{253, "Differences between %s and %s"}, {254, "== %s: %s / %s"}});
    int runs[2] = {run("base", nullptr), run("fast", "birth rate = 0.06\n")};
    ASSERT_GE(runs[0], 0);
    ASSERT_GE(runs[1], 0);
    // Names pair with runs by index, so both arrays must keep the same order.
    const char *names[2] = {"base", "fast"};
    std::string text;
    // Default options: constants and lookups only; one constant differs.
    EXPECT_EQ(comprun_text(Comprun_options(), runs, names, 2, &text), 1);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("Differences between base and fast\n", 0), 0u) << text;
    EXPECT_EQ(count(text, "== Constant: base / fast\n"), 1) << text;
    EXPECT_EQ(count(text, "== Lookup"), 0) << text;
    EXPECT_EQ(count(text, "birth rate differs:\n     0.04          base\n     0.06          fast\n"), 1) << text;
    // With levels off, a single "differs" in the whole text proves that no other constant is
    // listed.
    EXPECT_EQ(count(text, "differs"), 1) << text;

    // With levels the population departs too.
    Comprun_options levels;
    levels.levels = 1;
    // The result counts differing variables: birth rate plus Population makes 2.
    EXPECT_EQ(comprun_text(levels, runs, names, 2, &text), 2);
    EXPECT_EQ(count(text, "== Level: base / fast\n"), 1) << text;
    EXPECT_EQ(count(text, "Population first differs at time"), 1) << text;
    // Nothing may be posted up to here, or the exact list expected at the end would fail.
    EXPECT_TRUE(messages.numbers().empty());

    // A wide tolerance hides the constant's change: message 252, no text.
    Comprun_options loose;
    loose.tolerance1 = 1;
    loose.tolerance2 = 1;
    EXPECT_EQ(comprun_text(loose, runs, names, 2, &text), 0);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(messages.numbers(), (Numbers{{6, MSG_COMPRUN_SAME}}));
}

TEST_F(Runs_compare, IdenticalRunsAndTooFewRuns) {
    Message_capture messages;
    int runs[2] = {run("one", nullptr), run("two", nullptr)};
    const char *names[2] = {"one", "two"};
    // Filled beforehand so that the empty check shows the call clears old text.
    std::string text = "left over";
    Comprun_options all;
    all.levels = all.auxiliaries = all.data = all.initials = all.game_inputs = 1;
    EXPECT_EQ(comprun_text(all, runs, names, 2, &text), 0);
    EXPECT_TRUE(text.empty());
    // Too few runs give -1, distinct from the 0 for no differences.
    EXPECT_EQ(comprun_text(all, runs, names, 1, &text), -1);
    EXPECT_EQ(messages.numbers(), (Numbers{{6, MSG_COMPRUN_SAME}, {8, MSG_COMPRUN_TWO_RUNS}}));
}

}  // namespace
