// The units check of a whole model: for each rule a small model that breaks
// it, and the messages the report then holds; models that keep the rules
// report nothing; equivalences from the settings make units the same.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "model/analysis/units_check.h"
#include "tests/model/analysis_fixture.h"
#include "tests/support/private_home.h"

namespace {

// The check reads the settings in the home: one of the run's own.
const auto *Home = ::testing::AddGlobalTestEnvironment(new Private_home("kes_units_home"));

std::string entry(const std::string &equation, const std::string &units) {
    return equation + "\n\t~\t" + units + "\n\t~\t\n\t|\n\n";
}

// Time-control entries in Months, so that Month is the time unit.
std::string controls() {
    return entry("INITIAL TIME = 0", "Month") + entry("FINAL TIME = 10", "Month") +
           entry("TIME STEP = 1", "Month") + entry("SAVEPER = TIME STEP", "Month");
}

class Units_check : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        EV.quiet_level = 0;
    }
    void TearDown() override { GV.model = nullptr; }
    // Reads and analyses the model, runs the check; the report's messages.
    Msgs check(const std::string &entries, Msgs *shown = nullptr) {
        table_ = model_from_text("{UTF-8}\n" + controls() + entries);
        if (!table_) return {{-1, -1}};
        GV.model = table_.st;
        _analyze_eq(table_.st, 1, 1);
        Message_capture capture;
        units_check(nullptr);
        if (shown) *shown = capture.numbers();
        return units_last_report().messages;
    }
    Table table_;
};

struct Case {
    const char *what;
    std::string entries;
    Msgs want;
};

TEST_F(Units_check, EachRuleBrokenGivesItsMessage) {
    const std::string stock = entry("Stock = INTEG(Flow, 10)", "widget") + entry("Flow = 2", "widget/Month");
    const std::string len = entry("a = 2", "m") + entry("b = 3", "m") + entry("t0 = 1", "Month");
    const Case cases[] = {
        {"a variable without units", entry("x = 3", ""), {{5, 0}}},
        {"an initial value in rate units", entry("Stock = INTEG(Flow, Flow)", "widget") + entry("Flow = 2", "widget/Month"),
         {{5, 1841}}},
        {"left and right sides differ", len + entry("y = a * b", "m"), {{5, 1844}}},
        {"adding different units", len + entry("y = a + t0", "m"), {{5, 1817}}},
        {"comparing different units", len + entry("y = IF THEN ELSE(a > t0, a, b)", "m"), {{5, 1817}}},
        {"a power of 10", len + entry("y = a ^ 10", "m"), {{5, 1801}}},
        {"a power of 2.5", len + entry("y = a ^ 2.5", "m"), {{5, 1801}}},
        {"an exponent that is no number", len + entry("n = 2", "dmnl") + entry("y = a ^ n", "m"), {{5, 1819}}},
        {"an exponent with units", len + entry("y = a ^ t0", "m"), {{5, 1818}}},
        {"a square root of m", len + entry("y = a ^ 0.5", "m"), {{5, 1800}}},
        {"a lookup with a dimensioned input",
         len + "tbl(\n\t[(0,0)-(4,4)],(0,0),(4,4))\n\t~\tm\n\t~\t\n\t|\n\n" + entry("y = tbl(a)", "m"), {{3, 1816}}},
        {"a dimensioned argument of EXP", len + entry("y = EXP(a)", "dmnl"), {{5, 1797}}},
        {"MAX of different units", len + entry("y = MAX(a, t0)", "m"), {{5, 1826}}},
        {"IF THEN ELSE branches differ", len + entry("y = IF THEN ELSE(1, a, t0)", "m"), {{5, 1830}}},
        {"XIDZ fallback in other units", len + entry("y = XIDZ(a, b, t0)", "m"), {{5, 1831}}},
        {"STEP starting at a length", len + entry("y = STEP(a, b)", "m"), {{5, 1834}}},
        {"PULSE starting at a length", len + entry("y = PULSE(a, t0)", "dmnl"), {{5, 1827}}},
        {"SQRT of a length", len + entry("y = SQRT(a)", "m"), {{5, 1825}}},
        {"PROD of lengths", "r : (r1-r2)\n\t~\t\n\t~\t\n\t|\n\n" + entry("v[r] = 1, 2", "m") + entry("y = PROD(v[r!])", "m"),
         {{5, 1815}}},
        {"DELAY N with a length as delay time", len + entry("y = DELAY N(a, b, a, 3)", "m"), {{5, 1807}}},
        {"DELAY N with a dimensioned order", len + entry("y = DELAY N(a, t0, a, b)", "m"), {{5, 1803}}},
        {"DELAY N with an initial in other units", len + entry("y = DELAY N(a, t0, t0, 3)", "m"), {{5, 1810}}},
        {"DELAY FIXED with a length as delay time", len + entry("y = DELAY FIXED(a, b, a)", "m"), {{5, 1807}}},
        {"SAMPLE IF TRUE value and initial differ", len + entry("y = SAMPLE IF TRUE(1, a, t0)", "m"), {{5, 1840}}},
        {"ACTIVE INITIAL parts differ", len + entry("y = ACTIVE INITIAL(a, t0)", "m"), {{5, 1842}}},
        {"DEPRECIATE BY PERIOD cost per time", len + entry("y = DEPRECIATE BY PERIOD(a, 1, b, t0, t0)", "m"), {{5, 1805}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Msgs shown;
        EXPECT_EQ(check(c.entries, &shown), c.want);
        EXPECT_EQ(shown, (Msgs{{8, 1796}}));
    }
}

TEST_F(Units_check, ModelsThatKeepTheRulesReportNothing) {
    const std::string len = entry("a = 2", "m") + entry("b = 3", "m") + entry("t0 = 1", "Month");
    const Case cases[] = {
        {"a level and its rate", entry("Stock = INTEG(Flow, 10)", "widget") + entry("Flow = Stock / t0", "widget/Month") +
                                      entry("t0 = 1", "Month"), {}},
        {"products and quotients", len + entry("area = a * b", "m*m") + entry("speed = a / t0", "m/Month"), {}},
        {"numbers go with anything", len + entry("y = a + 1", "m"), {}},
        {"powers", len + entry("sq = a ^ 2", "m*m") + entry("root = sq ^ 0.5", "m") + entry("z = (a / b) ^ 2.5", "dmnl"), {}},
        {"functions", len + entry("y = MAX(a, b) + STEP(a, t0) + RAMP(a / t0, t0, t0)", "m") +
                          entry("c = IF THEN ELSE(a > b, a, b)", "m") + entry("s = SQRT(a * b)", "m"), {}},
        {"delays", len + entry("y = DELAY N(a, t0, b, 3)", "m") + entry("d = DELAY FIXED(a, t0, b)", "m") +
                       entry("w = SMOOTH N(a, t0, b, 2)", "m"), {}},
        {"a lookup of a dimensionless input", "tbl(\n\t[(0,0)-(4,4)],(0,0),(4,4))\n\t~\tm\n\t~\t\n\t|\n\n" +
                                                  entry("y = tbl(2)", "m"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Msgs shown;
        EXPECT_EQ(check(c.entries, &shown), c.want);
        EXPECT_EQ(shown, (Msgs{{6, 1795}}));
        EXPECT_EQ(units_last_report().text, "");
    }
}

// Strict mode (a model option): numbers are dimensionless, not any units.
TEST_F(Units_check, NumbersAreDimensionlessInStrictMode) {
    const std::string model = entry("a = 2", "m") + entry("y = a + 1", "m");
    EXPECT_EQ(check(model), Msgs{});
    table_ = model_from_text("{UTF-8}\n" + controls() + model);
    ASSERT_TRUE(table_);
    GV.model = table_.st;
    _analyze_eq(table_.st, 1, 1);
    model_header(table_.st)->check_options |= 0x08;
    Message_capture capture;
    units_check(nullptr);
    EXPECT_EQ(units_last_report().messages, (Msgs{{5, 1817}}));
}

// A lookup's dimensioned input is a warning only while messages are not
// quietened; the lookup's units carry on either way.
TEST_F(Units_check, LookupInputWarningFollowsTheQuietLevel) {
    const std::string model = entry("a = 2", "m") + "tbl(\n\t[(0,0)-(4,4)],(0,0),(4,4))\n\t~\tm\n\t~\t\n\t|\n\n" +
                              entry("y = tbl(a) + a", "m");
    EXPECT_EQ(check(model), (Msgs{{3, 1816}}));
    EV.quiet_level = 1;
    EXPECT_EQ(check(model), Msgs{});
    EV.quiet_level = 0;
}

// The report shows each offending equation once, with the units of the
// variables it uses, however many problems it has.
TEST_F(Units_check, ReportListsEachOffendingEquationOnce) {
    const std::string len = entry("a = 2", "m") + entry("b = 3", "m") + entry("t0 = 1", "Month");
    check(len + entry("y = a + t0", "m") + entry("z = a * b", "m") + entry("ok = a + b", "m"));
    const Units_report &r = units_last_report();
    Msgs got = r.messages;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Msgs{{5, 1817}, {5, 1844}}));
    size_t separators = 0;
    for (size_t at = r.text.find("*****\n"); at != std::string::npos; at = r.text.find("*****\n", at + 6)) separators++;
    EXPECT_EQ(separators, 2u);
    EXPECT_NE(r.text.find("y = a + t0"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("z = a * b"), std::string::npos);
    EXPECT_EQ(r.text.find("ok = a + b"), std::string::npos);
    EXPECT_NE(r.text.find("t0 : Month"), std::string::npos);
}

// Units named in an equivalence of the settings count as one unit.
TEST_F(Units_check, EquivalencesFromTheSettingsMakeUnitsTheSame) {
    const std::string model = entry("price = 2", "dollar") + entry("cost = 3", "euro") + entry("total = price + cost", "dollar");
    EXPECT_EQ(check(model), (Msgs{{5, 1817}}));
    std::string home = std::string(testing::TempDir()) + "units_home";
    mkdir(home.c_str(), 0700);
    {
        std::ofstream f(home + "/.kesread");
        f << "[kestro]\nUnits1=dollar,euro\n";
    }
    const char *old = getenv("HOME");
    std::string saved = old ? old : "";
    setenv("HOME", home.c_str(), 1);
    Msgs got = check(model);
    setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(got, Msgs{});
}

}  // namespace

namespace {

// Rules that none of this system's functions uses, reached through a rule
// stored with a function symbol: RANDOM NORMAL (five arguments) made to
// carry each rule in turn.
struct Rule_case {
    int rule;
    const char *args;  // the five arguments
    Msgs want;
};

TEST_F(Units_check, StoredRulesOfFunctionSymbols) {
    const std::string vars = entry("a = 2", "m") + entry("b = 3", "m") + entry("t0 = 1", "Month") +
                             entry("r = 1", "m/Month") + entry("d = 1", "dmnl");
    const Rule_case cases[] = {
        {7, "a, t0, d, d, d", {{5, 1835}}},      // U0 must be U1 times time
        {7, "a, r, d, d, d", {}},
        {10, "a, d, d, d, t0", {{5, 1839}}},     // U0 must match U4
        {10, "a, d, d, d, a", {}},
        {11, "a, a, t0, d, d", {{5, 1830}}},     // U1 and U2 must match
        {17, "a, t0, d, d, d", {{5, 1823}}},     // U0 and U1 must match
        {20, "a, b, t0, a, d", {{5, 1824}}},     // arguments 3 and 4 must match the result
        {20, "a, b, a, a, d", {}},
        {24, "a, b, a, a, t0", {{5, 1824}}},
        {29, "a, b, t0, a, a", {{5, 1797}}},     // the third is dimensionless: reported, result kept
        {31, "a, t0, d, d, d", {{5, 1822}}},     // match without the any-units wildcard
        {35, "a, d, t0, d, d", {{5, 1838}}},     // U0 must match U2
        {36, "a, t0, b, d, d", {{5, 1836}}},     // U1 must match U3
        {37, "a, t0, a, d, d", {{5, 1836}}},     // U1 and U2 must match
        {38, "a, d, d, t0, d", {{5, 1837}}},     // U0 must match U3
        {39, "a, d, d, d, t0", {{5, 1797}}},     // the last dimensionless
        {40, "a, t0, b, d, d", {{5, 2615}}},     // U2 must match U0 times U1
        {30, "a, b, d, d, d", {{5, 1834}}},      // the second in time units
        {25, "a, b, d, d, d", {{5, 1844}}},      // the time units, declared m
    };
    for (const Rule_case &c : cases) {
        SCOPED_TRACE("rule " + std::to_string(c.rule) + " (" + c.args + ")");
        table_ = model_from_text("{UTF-8}\n" + controls() + vars + entry(std::string("y = RANDOM NORMAL(") + c.args + ")", "m"));
        ASSERT_TRUE(table_);
        GV.model = table_.st;
        _analyze_eq(table_.st, 1, 1);
        uint32_t f = symbol_of(table_.st, "RANDOM NORMAL");
        ASSERT_NE(f, 0u);
        symbol_at(table_.st, f)->value_b = (uint32_t)c.rule;
        EXPECT_EQ(function_units_rule(table_.st, f), c.rule);
        Message_capture capture;
        units_check(nullptr);
        EXPECT_EQ(units_last_report().messages, c.want);
    }
}

}  // namespace
