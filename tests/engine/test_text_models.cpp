// Models written as modellers write them, read from model text, simulated
// and compared with values worked out here: signs and numbers, SAMPLE IF
// TRUE's start, ranges of values with infinite bounds.
#include <math.h>

#include <functional>

#include "tests/engine/sim_fixture.h"

namespace {

// Run names must match the run that wrote the file: run_series opens the finished run file by its
// path, so run() has to have succeeded before it is called.
class Text_models : public Sim_test {
protected:
    // The series of name in a run of text (Euler), NA points kept.
    std::vector<float> run_series(const std::string &run_name, const std::string &name) {
        int h = kdf_open(run_path(run_name).c_str());
        EXPECT_GE(h, 0);
        // The failed open is an EXPECT with a return of its own, because the ASSERT macros return
        // nothing and cannot be used in a function that returns a value.
        if (h < 0) return {};
        uint32_t slot = 0;
        // The run stays locked only while the name is looked up in its symbol table. What is kept
        // afterwards is the plain slot number, and the lock is given back before any values are
        // read.
        RunSlot *s = _lock_rh(h);
        uint32_t sym = s ? find_var(s->symtab, name.c_str(), &slot) : 0;
        if (s) _unlock_rh(s);
        EXPECT_NE(sym, 0u) << name;
        std::vector<float> v((size_t)time_cnt(h));
        // A name that was not found has sym 0 and reads nothing. The buffer has room for every
        // save time and is then cut to the count returned, so an unknown name or a failed read
        // gives an empty series rather than a row of zeros.
        int got = sym ? var_off_vals(h, slot, v.data(), (int)v.size()) : 0;
        kdf_close(h);
        v.resize(got > 0 ? (size_t)got : 0);
        return v;
    }
};

TEST_F(Text_models, SignsAndNumbersReadAsWritten) {
    // The power binds tighter than a sign before it, so -2^2 is -(2^2) = -4 and -c^2 is -9 with c
    // = 3, while brackets make (-2)^2 = 4. A sign after an operator belongs to the operand that
    // follows: 2^-1 is 0.5 and 4 - -1 is 5.
    struct {
        const char *expression;
        float want;
    } cases[] = {
        {"-2^2", -4},          {"-c^2", -9},          {"2^-1", 0.5f},      {"+3", 3},
        {"- 1", -1},           {"+ 19.7", 19.7f},     {"4 - -1", 5},       {"4 + +1", 5},
        {"-(2)^2", -4},        {"+c^2", 9},           {"2*-c", -6},        {".72", 0.72f},
        {"1e+002", 100},       {"1E-3", 0.001f},      {"-.5e1", -5},       {"(-2)^2", 4},
        {"- c", -3},           {"+ + 2", 2},          {"- - 2", 2},        {"10 - 2 ^ 2", 6},
    };
    std::string text = "{UTF-8}\n" + entry("c = 3");
    // Adding 0 * Time leaves the value as it is but makes even a bare number an expression of
    // Time, with a value at each save time. It goes at the end so that the sign under test stays
    // first on the right side.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        text += entry("v" + std::to_string(i) + " = " + cases[i].expression + " + 0 * Time");
    ASSERT_TRUE(load(text + control_text(0, 1, 1, "1")));
    ASSERT_EQ(run("signs"), RUN_DONE);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        std::vector<float> v = series("signs", "v" + std::to_string(i));
        ASSERT_EQ(v.size(), 2u) << cases[i].expression;
        EXPECT_FLOAT_EQ(v[0], cases[i].want) << cases[i].expression;
    }
}

// Lookup points and constants take signs with blanks after them too.
TEST_F(Text_models, SignedNumbersInLookupsAndConstants) {
    // The two points (0,-1) and (2,1) make y = Time - 1 between them: -0.5 at 0.5 and 0.5 at 1.5.
    // These values have exact binary forms, so the series is compared without a tolerance.
    std::string text = "{UTF-8}\n" + entry("l( [(0,-1)-(+2,+ 1)], (0, - 1), (+ 2, + 1))") +
                       entry("y = l(Time)") + entry("k = + 2.5");
    ASSERT_TRUE(load(text + control_text(0, 2, 0.5, "0.5")));
    ASSERT_EQ(run("lookup"), RUN_DONE);
    EXPECT_EQ(series("lookup", "y"), (std::vector<float>{-1, -0.5f, 0, 0.5f, 1}));
    float k = 0;
    int h = kdf_open(run_path("lookup").c_str());
    ASSERT_EQ(const_vals("k", h, &k), 1);
    EXPECT_EQ(k, 2.5f);
    kdf_close(h);
}

// The value SAMPLE IF TRUE holds while its condition has not yet been true
// is its initial value, from the first saved time on.
TEST_F(Text_models, SampleIfTrueStartsAtItsInitialValue) {
    // The condition first holds at 3, so times 0 to 2 show the 42 of start and later ones Time *
    // 10. The variable t reads s in the same step, which puts 43 beside each 42. start is written
    // after s, so the order of the text must not matter.
    std::string text = "{UTF-8}\n" + entry("s = SAMPLE IF TRUE(Time > 2.5, Time * 10, start)") +
                       entry("start = 42") + entry("t = s + 1");
    ASSERT_TRUE(load(text + control_text(0, 5, 1, "1")));
    ASSERT_EQ(run("sample"), RUN_DONE);
    EXPECT_EQ(run_series("sample", "s"), (std::vector<float>{42, 42, 42, 30, 40, 50}));
    EXPECT_EQ(run_series("sample", "t"), (std::vector<float>{43, 43, 43, 31, 41, 51}));
}

// Functions that write into their left side take the plain numbers after
// their vectors as values also when a variable holds them.
TEST_F(Text_models, NumbersAfterVectorsAreValuesWhenVariablesHoldThem) {
    // prof gives each element the same priority and width that pri and width give to the second
    // call, so both allocations must share out alike. The priorities lie 2 apart, as wide as the
    // profiles, so no two overlap and they are served strictly in turn.
    std::string text = "{UTF-8}\n" + entry("r : r1, r2, r3") + entry("pk : ptype, ppriority, pwidth") +
                       entry("req[r] = 10, 20, 30") + entry("pri[r] = 1, 5, 3") +
                       entry("prof[r, pk] = 1, 1, 2; 1, 5, 2; 1, 3, 2;") + entry("avail = 25") +
                       entry("count = 3") + entry("width = 2") + entry("dir = -1") +
                       entry("vec[r] = 30, 10, 20") +
                       entry("aa[r] = ALLOCATE AVAILABLE(req[r], prof[r, ptype], avail)") +
                       entry("bp[r] = ALLOCATE BY PRIORITY(req[r], pri[r], count, width, avail)") +
                       entry("so[r] = VECTOR SORT ORDER(vec[r], dir)") + entry("rk[r] = VECTOR RANK(vec[r], dir)");
    ASSERT_TRUE(load(text + control_text(0, 1, 1, "1")));
    ASSERT_EQ(run("lhs"), RUN_DONE);
    // at(0) throws on an empty series, which fails the test, where an index would read past the
    // end.
    auto first = [&](const char *name) { return series("lhs", name).at(0); };
    // Rectangular profiles of width 2 at priorities 1, 5, 3 sharing 25:
    // the highest gets all 20, the next the 5 left, the lowest nothing.
    const float by_priority[] = {0, 20, 5};
    const char *const elements[] = {"r1", "r2", "r3"};
    for (int i = 0; i < 3; i++) {
        const std::string e = std::string("[") + elements[i] + "]";
        EXPECT_NEAR(first(("aa" + e).c_str()), by_priority[i], 1e-3) << e;
        EXPECT_NEAR(first(("bp" + e).c_str()), by_priority[i], 1e-4) << e;
    }
    // Descending: 30 (position 0), 20 (2), 10 (1).
    EXPECT_EQ(first("so[r1]"), 0);
    EXPECT_EQ(first("so[r2]"), 2);
    EXPECT_EQ(first("so[r3]"), 1);
    // The rank is the view from the element, counted from 1: 30 is first, 10 third and 20 second.
    // The sort order above is the view from the place, counted from 0: the second place holds the
    // element at position 2.
    EXPECT_EQ(first("rk[r1]"), 1);
    EXPECT_EQ(first("rk[r2]"), 3);
    EXPECT_EQ(first("rk[r3]"), 2);
}

// TABBED ARRAY: numbers separated by tabs, rows by line breaks.
TEST_F(Text_models, TabbedArraysAreConstantTables) {
    // In t[s, r] each line is one element of s and each column one of r, so t[q,b] is the second
    // number of the second line. The blank in "+ 5" does not split the number; u has its numbers
    // on the line of the bracket itself.
    std::string text = "{UTF-8}\n" + entry("r : a, b, c") + entry("s : p, q") +
                       entry("t[s, r] = TABBED ARRAY(\n\t1\t2\t3\n\t-4\t+ 5\t.5)") +
                       entry("u[r] = TABBED ARRAY(1\t2e+001\t-3)") + entry("v[r] = TABBED ARRAY(\n\t7\n\t8\n\t9)") +
                       entry("total = SUM(t[s!, r!]) + SUM(u[r!]) + SUM(v[r!])");
    ASSERT_TRUE(load(text + control_text(0, 1, 1, "1")));
    ASSERT_EQ(run("tabbed"), RUN_DONE);
    int h = kdf_open(run_path("tabbed").c_str());
    ASSERT_GE(h, 0);
    struct {
        const char *name;
        float value;
    } cases[] = {{"t[p,a]", 1}, {"t[p,c]", 3}, {"t[q,a]", -4}, {"t[q,b]", 5}, {"t[q,c]", 0.5f},
                 {"u[a]", 1},   {"u[b]", 20}, {"u[c]", -3},
                 // one number a line: the column of a variable of one subscript
                 {"v[a]", 7},   {"v[b]", 8},  {"v[c]", 9}};
    for (auto &c : cases) {
        float v = 0;
        EXPECT_EQ(const_vals(c.name, h, &v), 1) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    kdf_close(h);
    // The parts are 7.5, 18 and 24, together 49.5. All terms are whole numbers or halves, so the
    // float sum is exact.
    EXPECT_EQ(series("tabbed", "total").at(0), 1 + 2 + 3 - 4 + 5 + 0.5f + 1 + 20 - 3 + 7 + 8 + 9);
    // The tab counts as one column: the bracket is at 17, the 1 at 18, the tab at 19 and the comma
    // at 20. The length passed leaves out the closing zero of the array.
    Model_text_error error{};
    const char bad[] = "u = TABBED ARRAY(1\t, 2) ~~|";
    EXPECT_EQ(read_model_text(bad, sizeof bad - 1, "m.kmt", &error), nullptr);
    EXPECT_EQ(error.column, 20);  // the comma
}

// ------------------------------------------------------------ stock-and-flow calls

// The Euler recurrences of the calls, worked out in doubles: x(n) is the
// input at step n.
struct Recurrence {
    double dt;
    // Steps taken after the initial time. The loops run from 0 to steps inclusive, so each result
    // has steps + 1 values, one for each save when SAVEPER equals the step.
    int steps;
    std::function<double(int)> x;

    // A chain of k smoothing stages over t, each starting at init.
    std::vector<double> smooth(double t, int k, double init) const {
        // The output is taken before the update, so its first value is init. All stages move from
        // the values of the same step, hence the copy in next: updating in place would let an
        // input pass several stages at once. With t = 4, init = 3, x(0) = 10 and dt = 0.5 the
        // second value is 3 + 0.5 * 7 / 4 = 3.875.
        std::vector<double> s((size_t)k, init), out;
        for (int n = 0; n <= steps; n++) {
            out.push_back(s.back());
            std::vector<double> next = s;
            for (int j = 0; j < k; j++) next[(size_t)j] += dt * ((j ? s[(size_t)j - 1] : x(n)) - s[(size_t)j]) / (t / k);
            s = next;
        }
        return out;
    }
    // A chain of k delay stages over t, each level starting at init t / k;
    // the outflow of the last.
    std::vector<double> delay(double t, int k, double init) const {
        // Each stage holds its level for t / k, and a level of init * tk makes the first outflow
        // exactly init. For t = 3, k = 3, init = 1, x(0) = 10 and dt = 0.5 the first level goes
        // from 1 to 5.5, but the outflow stays 1 for three values and is 2.125 at the fourth.
        const double tk = t / k;
        std::vector<double> l((size_t)k, init * tk), out;
        for (int n = 0; n <= steps; n++) {
            out.push_back(l.back() / tk);
            std::vector<double> next = l;
            for (int j = 0; j < k; j++) next[(size_t)j] += dt * ((j ? l[(size_t)j - 1] / tk : x(n)) - l[(size_t)j] / tk);
            l = next;
        }
        return out;
    }
    std::vector<double> trend(double t, double i) const {
        // The average starts below x(0) by just enough to make the first trend i. With x(0) = 10,
        // t = 5 and i = 0.1 it starts at 10 / 1.5 = 6.667, and 3.333 / (5 * 6.667) is 0.1. An
        // average of zero gives a trend of 0 instead of a division by zero.
        std::vector<double> a = smooth(t, 1, x(0) / (1 + i * t)), out;
        for (int n = 0; n <= steps; n++) {
            double d = t * fabs(a[(size_t)n]);
            out.push_back(d == 0 ? 0 : (x(n) - a[(size_t)n]) / d);
        }
        return out;
    }
    std::vector<double> forecast(double t, double h) const {
        // The trend starts at 0, so the first forecast is x(0) itself. With x going from 10 to 11,
        // t = 5 and h = 2, the second is 11 * (1 + 0.02 * 2) = 11.44.
        std::vector<double> tr = trend(t, 0), out;
        for (int n = 0; n <= steps; n++) out.push_back(x(n) * (1 + tr[(size_t)n] * h));
        return out;
    }
};

// A wrong length ends only this function, so the caller goes on to its other series. The tolerance
// is relative for large values and absolute near zero, since float results are compared with
// doubles: 2.2e-4 at 10.
void expect_series(const std::vector<float> &got, const std::vector<double> &want, const char *what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t n = 0; n < want.size(); n++)
        EXPECT_NEAR(got[n], want[n], 2e-5 * (1 + fabs(want[n]))) << what << " at step " << n;
}

TEST_F(Text_models, StockAndFlowCallsFollowTheirRecurrences) {
    std::string text = "{UTF-8}\n" + entry("x = 10 + 2 * Time + 3 * STEP(1, 4)") + entry("o1 = SMOOTH(x, 4)") +
                       entry("o2 = SMOOTHI(x, 4, 3)") + entry("o3 = SMOOTH3(x, 6)") + entry("o4 = SMOOTH3I(x, 6, -2)") +
                       entry("o5 = DELAY1(x, 2)") + entry("o6 = DELAY1I(x, 2, 7)") + entry("o7 = DELAY3(x, 3)") +
                       entry("o8 = DELAY3I(x, 3, 1)") + entry("o9 = TREND(x, 5, 0.1)") + entry("o10 = FORECAST(x, 5, 2)") +
                       entry("o11 = SMOOTH(SMOOTH(x, 2), 2)") + entry("o12 = 2 * SMOOTH(x, 4) - DELAY1(x, 2)");
    ASSERT_TRUE(load(text + control_text(0, 8, 0.5, "0.5")));
    ASSERT_EQ(run("calls"), RUN_DONE);
    // Sixteen steps of 0.5 reach time 8. The step in the input comes at n = 8, where x is 10 + 8 +
    // 3 = 21; 0.5 * n is exact, so the comparison with 4 cannot miss it by rounding.
    Recurrence r{0.5, 16, [](int n) { return 10 + 2 * (0.5 * n) + (0.5 * n >= 4 ? 3 : 0); }};
    expect_series(series("calls", "o1"), r.smooth(4, 1, r.x(0)), "SMOOTH");
    expect_series(series("calls", "o2"), r.smooth(4, 1, 3), "SMOOTHI");
    expect_series(series("calls", "o3"), r.smooth(6, 3, r.x(0)), "SMOOTH3");
    expect_series(series("calls", "o4"), r.smooth(6, 3, -2), "SMOOTH3I");
    expect_series(series("calls", "o5"), r.delay(2, 1, r.x(0)), "DELAY1");
    expect_series(series("calls", "o6"), r.delay(2, 1, 7), "DELAY1I");
    expect_series(series("calls", "o7"), r.delay(3, 3, r.x(0)), "DELAY3");
    expect_series(series("calls", "o8"), r.delay(3, 3, 1), "DELAY3I");
    expect_series(series("calls", "o9"), r.trend(5, 0.1), "TREND");
    expect_series(series("calls", "o10"), r.forecast(5, 2), "FORECAST");
    // SMOOTH of a SMOOTH: the inner one is the outer's input.
    std::vector<double> inner = r.smooth(2, 1, r.x(0));
    // The outer input is read from inner by reference, so inner must outlive outer and have as
    // many values. Both run 16 steps, which keeps the index within its 17 values.
    Recurrence outer{0.5, 16, [&](int n) { return inner[(size_t)n]; }};
    expect_series(series("calls", "o11"), outer.smooth(2, 1, inner[0]), "nested SMOOTH");
    std::vector<double> s = r.smooth(4, 1, r.x(0)), d = r.delay(2, 1, r.x(0)), mix;
    for (size_t n = 0; n < s.size(); n++) mix.push_back(2 * s[n] - d[n]);
    expect_series(series("calls", "o12"), mix, "calls inside an expression");
}

TEST_F(Text_models, StockAndFlowCallsOverSubscripts) {
    std::string text = "{UTF-8}\n" + entry("r : a, b, c") + entry("w[r] = 1, -2, 4") +
                       entry("x[r] = w[r] * Time") + entry("sm[r] = SMOOTH(x[r], 2)") +
                       entry("dl[r] = DELAY3I(x[r], 3, w[r])");
    ASSERT_TRUE(load(text + control_text(0, 4, 0.25, "0.25")));
    ASSERT_EQ(run("subs"), RUN_DONE);
    const double w[] = {1, -2, 4};
    const char *const el[] = {"a", "b", "c"};
    for (int k = 0; k < 3; k++) {
        // x starts at 0 for each element, so the smooth starts at 0 too, while the delay starts at
        // w, which differs by element. An element that took its neighbour's input or start would
        // differ from its own recurrence.
        Recurrence r{0.25, 16, [&](int n) { return w[k] * 0.25 * n; }};
        expect_series(series("subs", std::string("sm[") + el[k] + "]"), r.smooth(2, 1, 0), el[k]);
        expect_series(series("subs", std::string("dl[") + el[k] + "]"), r.delay(3, 3, w[k]), el[k]);
    }
}

// The same model written with levels by hand gives the same values, under
// Euler and under RK4.
TEST_F(Text_models, StockAndFlowCallsEqualTheirLevelsWrittenByHand) {
    const std::string common = entry("x = 10 + 2 * Time + 3 * STEP(1, 4)");
    const std::string calls =
        entry("s3 = SMOOTH3(x, 6)") + entry("d3 = DELAY3(x, 3)") + entry("tr = TREND(x, 5, 0.1)");
    // The comparison below is exact, so the brackets and the order of the operations matter: the
    // same formula arranged otherwise could round differently. Each delay level starts at x times
    // its stage time, each smoothing level at x.
    const std::string by_hand =
        entry("s3a = INTEG((x - s3a) / ((6) / 3), x)") + entry("s3b = INTEG((s3a - s3b) / ((6) / 3), x)") +
        entry("s3c = INTEG((s3b - s3c) / ((6) / 3), x)") + entry("s3 = s3c") +
        entry("d3a = INTEG(x - d3a / ((3) / 3), (x) * ((3) / 3))") +
        entry("d3b = INTEG((d3a / ((3) / 3)) - d3b / ((3) / 3), (x) * ((3) / 3))") +
        entry("d3c = INTEG((d3b / ((3) / 3)) - d3c / ((3) / 3), (x) * ((3) / 3))") + entry("d3 = (d3c / ((3) / 3))") +
        entry("av = INTEG((x - av) / (5), (x) / (1 + (0.1) * (5)))") +
        entry("tr = IF THEN ELSE((5) * ABS(av) = 0, 0, (x - av) / ((5) * ABS(av)))");
    // RK4 evaluates the rates within a step as well, so the levels behind a call must be
    // integrated like written ones; a call worked out once a step could agree under Euler alone.
    for (uint8_t method : {INTEG_EULER, INTEG_RK4_FIXED}) {
        ASSERT_TRUE(load("{UTF-8}\n" + common + calls + control_text(0, 8, 0.5, "0.5")));
        ASSERT_EQ(run("calls", method), RUN_DONE);
        ASSERT_TRUE(load("{UTF-8}\n" + common + by_hand + control_text(0, 8, 0.5, "0.5")));
        ASSERT_EQ(run("hand", method), RUN_DONE);
        for (const char *v : {"s3", "d3", "tr"}) {
            std::vector<float> a = series("calls", v), b = series("hand", v);
            // The length is checked first, as two empty series would compare equal: 8 / 0.5 + 1 =
            // 17.
            ASSERT_EQ(a.size(), 17u) << v;
            EXPECT_EQ(a, b) << v << " method " << (int)method;
        }
    }
}

TEST_F(Text_models, StockAndFlowCallErrorsArePositioned) {
    // Too few or too many arguments are reported at the name of the call, not at the bracket or
    // the end of the equation. In "y = 1 + DELAY3I" the name starts at column 9.
    struct {
        const char *text;
        int line, column;
    } cases[] = {
        {"y = SMOOTH(x)\n~~|\nx = 1 ~~|", 1, 5},
        {"y = 1 + DELAY3I(x, 2)\n~~|\nx = 1 ~~|", 1, 9},
        {"y = TREND(x, 1, 2, 3) ~~|\nx = 1 ~~|", 1, 5},
    };
    for (auto &c : cases) {
        Model_text_error error{};
        Block_slot st = read_model_text(c.text, strlen(c.text), "m.kmt", &error);
        EXPECT_EQ(st, nullptr) << c.text;
        if (st) _free_st(st);
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.column, c.column) << c.text;
    }
}

// ------------------------------------------------------------ macros

const char macro_definitions[] =
    ":MACRO: EXPSMOOTH(input, delay)\nEXPSMOOTH = INTEG((input - EXPSMOOTH) / delay, input)\n\t~\t\n\t~\t\n\t|\n"
    ":END OF MACRO:\n"
    ":MACRO: GROWN(base, rate)\nGROWN = stock * scale\n\t~\t\n\t~\t\n\t|\n"
    "stock = INTEG(stock * rate, base)\n\t~\t\n\t~\t\n\t|\nscale = 2\n\t~\t\n\t~\t\n\t|\n:END OF MACRO:\n"
    ":MACRO: TWICE(x)\nTWICE = EXPSMOOTH(EXPSMOOTH(x, 2), 2)\n\t~\t\n\t~\t\n\t|\n:END OF MACRO:\n";

TEST_F(Text_models, MacroCallsBecomeVariablesOfTheirOwn) {
    // The two equal EXPSMOOTH calls in m2 cancel, leaving only the two GROWN calls. TWICE calls
    // one macro from within another, with one call as the argument of the other, and m4 gives a
    // subscripted expression as the argument.
    std::string text = std::string("{UTF-8}\n") + macro_definitions + entry("x = 10 + 2 * Time") +
                       entry("m1 = EXPSMOOTH(x, 4)") + entry("b1 = SMOOTH(x, 4)") +
                       entry("m2 = EXPSMOOTH(x, 4) - EXPSMOOTH(x, 4) + GROWN(3, 0.1) + GROWN(5, 0.2)") +
                       entry("m3 = TWICE(x)") + entry("b3 = SMOOTH(SMOOTH(x, 2), 2)") + entry("r : r1, r2") +
                       entry("w[r] = 1, -3") + entry("m4[r] = EXPSMOOTH(w[r] * Time, 2)") +
                       entry("b4[r] = SMOOTH(w[r] * Time, 2)");
    ASSERT_TRUE(load(text + control_text(0, 5, 0.5, "0.5")));
    ASSERT_EQ(run("macros"), RUN_DONE);
    EXPECT_EQ(series("macros", "m1"), series("macros", "b1"));
    EXPECT_EQ(series("macros", "m3"), series("macros", "b3"));
    for (const char *e : {"[r1]", "[r2]"})
        EXPECT_EQ(series("macros", std::string("m4") + e), series("macros", std::string("b4") + e)) << e;
    // Each call of GROWN has a stock of its own: 2 (3 (1.05)^n + 5 (1.1)^n).
    std::vector<float> m2 = series("macros", "m2");
    // With a step of 0.5 the rates 0.1 and 0.2 grow the stocks by 1.05 and 1.1 a step, and scale
    // doubles their sum: 16 at the start, then 2 * (3.15 + 5.5) = 17.3.
    ASSERT_EQ(m2.size(), 11u);
    for (size_t n = 0; n < m2.size(); n++)
        EXPECT_NEAR(m2[n], 2 * (3 * pow(1.05, (double)n) + 5 * pow(1.1, (double)n)), 1e-4 * m2[n]) << n;
}

// inf, -inf and ? leave a bound of the range of values unset.
TEST_F(Text_models, InfiniteBoundsOfRanges) {
    // lo and hi count only where their flag is true; elsewhere the 0 is a filler. The third number
    // in [?, 2, 0.5] must not disturb the upper bound of 2.
    struct {
        const char *range;
        bool has_lo, has_hi;
        float lo, hi;
    } cases[] = {
        {"[0.0, inf]", true, false, 0, 0}, {"[-inf, 5]", false, true, 0, 5}, {"[-INF,+Inf]", false, false, 0, 0},
        {"[?, 2, 0.5]", false, true, 0, 2}, {"[-1, -0.5]", true, true, -1, -0.5f},
    };
    for (auto &c : cases) {
        std::string text = "{UTF-8}\nx = 1\n\t~\tDmnl " + std::string(c.range) + "\n\t~\t\n\t|\n\n";
        ASSERT_TRUE(load(text + control_text(0, 1, 1, "1"))) << c.range;
        // The name is passed as a writable buffer; the temporary string lives until the call has
        // returned.
        uint32_t x = _hfind(st_, std::string("x").data());
        ASSERT_NE(x, 0u);
        const Symbol_record *r = symbol_at(st_, x);
        // The record keeps the bounds as bit patterns, with NA_BITS for one that is unset, so
        // presence is tested on the bits and the value is compared only after the cast to float.
        EXPECT_EQ(r->value_a != NA_BITS, c.has_lo) << c.range;
        EXPECT_EQ(r->value_b != NA_BITS, c.has_hi) << c.range;
        if (c.has_lo) {
            EXPECT_EQ(__builtin_bit_cast(float, r->value_a), c.lo) << c.range;
        }
        if (c.has_hi) {
            EXPECT_EQ(__builtin_bit_cast(float, r->value_b), c.hi) << c.range;
        }
    }
    Model_text_error error{};
    const char bad[] = "x = 1\n\t~\tDmnl [0, infinity]\n\t~\t\n\t|\n";
    EXPECT_EQ(read_model_text(bad, sizeof bad - 1, "m.kmt", &error), nullptr);
    EXPECT_EQ(error.line, 2);
}

}  // namespace
