// Models written as modellers write them, read from model text, simulated
// and compared with values worked out here: signs and numbers, SAMPLE IF
// TRUE's start, ranges of values with infinite bounds.
#include <math.h>

#include "tests/engine/sim_fixture.h"

namespace {

class Text_models : public Sim_test {
protected:
    // The series of name in a run of text (Euler), NA points kept.
    std::vector<float> run_series(const std::string &run_name, const std::string &name) {
        int h = kdf_open(run_path(run_name).c_str());
        EXPECT_GE(h, 0);
        if (h < 0) return {};
        uint32_t slot = 0;
        RunSlot *s = _lock_rh(h);
        uint32_t sym = s ? find_var(s->symtab, name.c_str(), &slot) : 0;
        if (s) _unlock_rh(s);
        EXPECT_NE(sym, 0u) << name;
        std::vector<float> v((size_t)time_cnt(h));
        int got = sym ? var_off_vals(h, slot, v.data(), (int)v.size()) : 0;
        kdf_close(h);
        v.resize(got > 0 ? (size_t)got : 0);
        return v;
    }
};

TEST_F(Text_models, SignsAndNumbersReadAsWritten) {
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
    EXPECT_EQ(first("rk[r1]"), 1);
    EXPECT_EQ(first("rk[r2]"), 3);
    EXPECT_EQ(first("rk[r3]"), 2);
}

// inf, -inf and ? leave a bound of the range of values unset.
TEST_F(Text_models, InfiniteBoundsOfRanges) {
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
        uint32_t x = _hfind(st_, std::string("x").data());
        ASSERT_NE(x, 0u);
        const Symbol_record *r = symbol_at(st_, x);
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
