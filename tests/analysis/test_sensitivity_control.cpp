// The sensitivity control file and the draws of varied constants: the
// header's options, parameter lines over subscripted constants, every bad
// line reported with its line, type F columns kept aligned, the header's
// counts refused past 16 bits, and the distributions' moments over 10,000
// draws on the sensitivity stream.
#include <math.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "analysis/sensitivity.h"
#include "rundata/kdf_format.h"
#include "tests/analysis/control_fixture.h"

namespace {

const std::map<int, std::string> texts = {
    {1290, "#1290 %s"}, {1292, "#1292 %s"}, {1294, "#1294 %s"}, {1295, "#1295 %s"}, {1296, "#1296 %s %s"},
    {1297, "#1297 %s"}, {1298, "#1298 %s"}, {1301, "#1301 %u"}, {1302, "#1302 %d"}, {1303, "#1303 %d %s %s"},
    {1304, "#1304 %s"}, {561, "#561 %d %s"}, {1313, "#1313 %lld"}, {1310, "#1310 %g"},
};

class Sensitivity : public Control_file_test {
protected:
    Sensitivity()
        : Control_file_test(equations_text({"r : r1, r2", "a = 1", "b = 2", "c[r] = 3", "lo[r] = 0", "hi[r] = 10",
                                            "n runs = 7.6", "rising(\n\t[(0,0)-(1,1)],(0,0),(1,1))",
                                            "x = a + b + c[r1] + lo[r2] + hi[r1] + n runs + rising(a)",
                                            "INITIAL TIME = 0", "FINAL TIME = 1", "TIME STEP = 1"}),
                            texts, "sens") {}
    void SetUp() override {
        Control_file_test::SetUp();
        Model_header *hd = model_header(table_.st);
        types_.assign(hd->n_level_slots + hd->n_other_slots, 0);
    }
    void TearDown() override {
        GV.sens_list = nullptr;
        Control_file_test::TearDown();
    }
    // Reads a control file of the given text; its result.
    int read(const std::string &text) {
        std::string path = control_file("c.ksc", text);
        std::fill(types_.begin(), types_.end(), 0);
        return read_sens_list(path.c_str(), types_.data());
    }
    // The numbers of the level-5 messages, each checked to come with the
    // line it is about (the line, its marker and its number follow).
    std::vector<int> errors(const std::vector<std::string> &lines = {}) {
        std::vector<int> out;
        auto m = cap.messages();
        for (size_t i = 0; i < m.size(); i++) {
            if (m[i].level != 5) continue;
            out.push_back(m[i].number);
            if (lines.empty()) continue;
            bool with_line = false;
            for (size_t j = i + 1; j < m.size() && m[j].level == 1; j++)
                for (const auto &l : lines) with_line = with_line || m[j].text.compare(0, l.size(), l) == 0;
            EXPECT_TRUE(with_line) << "message " << m[i].number << " without its line";
        }
        return out;
    }
    std::vector<SensParam *> params() {
        std::vector<SensParam *> out;
        for (SensParam *p = sens_params(); p; p = p->next) out.push_back(p);
        return out;
    }
    std::vector<uint8_t> types_;
};

TEST_F(Sensitivity, HeaderLineOptions) {
    struct Case {
        const char *header;
        int runs, kind, seed;
        std::vector<int> messages;
    } cases[] = {
        {"", 200, SAMPLE_MULTIVARIATE, 1234, {}},
        {"50,L,7\n", 50, SAMPLE_LATIN, 7, {}},
        {"50,L,-7\n", 50, SAMPLE_LATIN, 7, {}},
        {"50, u , 9\n", 50, SAMPLE_UNIVARIATE, 9, {}},
        {"50,L,,x\n", 50, SAMPLE_LATIN, 1234, {}},
        {"12,g\n", 12, SAMPLE_GRID, 1234, {}},
        {"50,Q,7\n", 50, SAMPLE_MULTIVARIATE, 7, {MSG_SENS_TYPE}},
        {"50,M,abc\n", 50, SAMPLE_MULTIVARIATE, 1234, {MSG_SENS_SEED}},
        {"n runs,M,5\n", 200, SAMPLE_MULTIVARIATE, 5, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(read(std::string(c.header) + "a = RANDOM_UNIFORM(0, 10)\n"), 1) << c.header;
        EXPECT_EQ(OV.sens_runs, c.runs) << c.header;
        EXPECT_EQ(OV.sens_kind, c.kind) << c.header;
        EXPECT_EQ(OV.sens_seed, c.seed) << c.header;
        std::string line(c.header);
        if (!line.empty()) line.pop_back();
        EXPECT_EQ(errors({line}), c.messages) << c.header;
    }
    // The count variable's value at the start of the simulations, rounded.
    read("n runs,M,5\na = RANDOM_UNIFORM(0, 10)\n");
    EXPECT_EQ(sens_run_count(), 8);
    GV.values[slot("n runs")] = 3.2f;
    EXPECT_EQ(sens_run_count(), 3);
}

TEST_F(Sensitivity, ParameterLinesOverSubscriptedConstants) {
    // One argument set for every element of c.
    ASSERT_EQ(read("c[r] = RANDOM UNIFORM(0, 10)\n"), 2);
    auto p = params();
    EXPECT_EQ(p[0]->value_index, slot("c[r1]"));
    EXPECT_EQ(p[1]->value_index, slot("c[r2]"));
    EXPECT_EQ(p[0]->dist_id, DIST_UNIFORM);
    EXPECT_EQ(types_[slot("c[r1]")], '#');
    EXPECT_EQ(types_[slot("a")], 0);

    // Subscripted arguments: each element its own, read from the model.
    ASSERT_EQ(read("c[r] = RANDOM_NORMAL(lo[r], hi[r], 5, b)\n"), 2);
    p = params();
    EXPECT_EQ(p[0]->args[0], GV.values + slot("lo[r1]"));
    EXPECT_EQ(p[1]->args[1], GV.values + slot("hi[r2]"));
    EXPECT_EQ(p[1]->args[3], GV.values + slot("b"));
    EXPECT_EQ(*(const float *)p[0]->args[2], 5.0f);

    // Comments and lines without "(" are passed over.
    EXPECT_EQ(read("! a comment\n   { another }\na = 5\nb = RANDOM_TRIANGULAR(0, 4, 0, 1, 4)\n"), 1);
    EXPECT_EQ(params()[0]->value_index, slot("b"));
    EXPECT_EQ(errors(), std::vector<int>{});
}

TEST_F(Sensitivity, DamagedLinesAreReportedWithTheirLine) {
    struct Case {
        const char *line;
        std::vector<int> messages;
    } cases[] = {
        {"a RANDOM_UNIFORM(0, 1)", {MSG_SENS_NO_EQUALS}},
        {"a = RANDOM_FOO(1, 2)", {MSG_SENS_DISTRIBUTION}},
        {"a = RANDOM_UNIFORM(, 1)", {MSG_SENS_EMPTY_ARG}},
        {"a = RANDOM_UNIFORM(0, 1, 2)", {MSG_SENS_ARG_COUNT}},
        {"a = RANDOM_UNIFORM(0, 1, 2, 3, 4, 5, 6)", {MSG_SENS_ARG_COUNT}},
        {"x = RANDOM_UNIFORM(0, 1)", {MSG_SENS_NOT_CONSTANT}},
        {"nothing = RANDOM_UNIFORM(0, 1)", {MSG_SENS_NOT_CONSTANT}},
        {"a = RANDOM_UNIFORM(zz, 1)", {MSG_SENS_ARG_UNRESOLVED}},
        {"a = RANDOM_UNIFORM(lo[r], hi[r])", {MSG_SENS_ARG_ELEMENTS, MSG_SENS_ARG_ELEMENTS}},
        {"a = RANDOM_LOOKUP(0, 1, b, 0, 1)", {MSG_SENS_ARG_UNRESOLVED}},
    };
    for (const Case &c : cases) {
        // The lines around the bad one are still read.
        EXPECT_EQ(read("c[r1] = RANDOM_UNIFORM(0, 1)\n" + std::string(c.line) + "\nb = RANDOM_UNIFORM(0, 1)\n"), 2)
            << c.line;
        EXPECT_EQ(errors({c.line}), c.messages) << c.line;
        EXPECT_EQ(params().back()->value_index, slot("b")) << c.line;
    }
    // Nothing varied, no file: no set-up and no header.
    EXPECT_EQ(read("a = RANDOM_UNIFORM(0, 1, 2)\n"), 0);
    EXPECT_EQ(sens_params(), nullptr);
    EXPECT_EQ(errors(), (std::vector<int>{MSG_SENS_ARG_COUNT, MSG_SENS_NOTHING}));
    EXPECT_EQ(GV.sens_list, nullptr);
    cap.clear();
    EXPECT_EQ(read_sens_list((dir_ + "/absent.ksc").c_str(), types_.data()), 0);
    EXPECT_EQ(errors(), std::vector<int>{MSG_SENS_OPEN});
}

TEST_F(Sensitivity, ParameterFileColumnsStayAligned) {
    // Column 2 names an auxiliary: rejected, and b still takes column 3.
    spit(dir_ + "/p.tab", "a\tx\tb\tc[r2]\n1.5\t2.5\t3.5\t4.5\n");
    const float x_before = GV.values[slot("x")];
    ASSERT_EQ(read("5,F,3," + dir_ + "/p.tab\n"), 3);
    EXPECT_EQ(errors(), std::vector<int>{MSG_SENS_FILE_COLUMN});
    EXPECT_EQ(OV.sens_kind, SAMPLE_FILE);
    EXPECT_EQ(apply_sens_file_row("1.5\t2.5\t3.5\t4.5"), 3);
    EXPECT_EQ(GV.values[slot("a")], 1.5f);
    EXPECT_EQ(GV.values[slot("b")], 3.5f);
    EXPECT_EQ(GV.values[slot("c[r2]")], 4.5f);
    EXPECT_EQ(__builtin_bit_cast(uint32_t, GV.values[slot("x")]), __builtin_bit_cast(uint32_t, x_before));
    // A short row leaves the constants past its end.
    EXPECT_EQ(apply_sens_file_row("7\t8"), 1);
    EXPECT_EQ(GV.values[slot("b")], 3.5f);

    struct Case {
        std::string header;
        std::vector<int> messages;
    } cases[] = {
        {"5,F,3\n", {MSG_SENS_NO_FILE}},
        {"5,F,3," + dir_ + "/absent.tab\n", {MSG_SENS_FILE_OPEN}},
        {"5,F,3," + dir_ + "/empty.tab\n", {MSG_SENS_FILE_EMPTY}},
        {"5,F,3," + dir_ + "/none.tab\n", {MSG_SENS_FILE_COLUMN, MSG_SENS_FILE_NONE}},
    };
    spit(dir_ + "/empty.tab", "");
    spit(dir_ + "/none.tab", "x\n1\n");
    for (const Case &c : cases) {
        EXPECT_EQ(read(c.header), 0) << c.header;
        EXPECT_EQ(errors(), c.messages) << c.header;
    }
}

TEST_F(Sensitivity, DamagedFilesAreReportedNeverFollowed) {
    static const char nul_line[] = "a = RANDOM_UNIFORM(0,\0 1)\n", high_bytes[] = "\xff\xfe\x00\x01 = \x80(\n";
    const std::string cases[] = {
        "a = RANDOM_UNIFORM(0, 1\n",
        "c[r = RANDOM_UNIFORM(0, 1)\n",
        "[[[[ = RANDOM_UNIFORM(0, 1)\n",
        " = RANDOM_UNIFORM(0, 1)\n",
        "a = (\n",
        "a = RANDOM_UNIFORM(lo[r, hi[r])\n",
        "a = RANDOM_UNIFORM(0, 1)))))\n",
        "99999999999999999999999,M,99999999999999999999\na = RANDOM_UNIFORM(0, 1)\n",
        "5,F,1,\n",
        "a = RANDOM_UNIFORM(" + std::string(5000, '9') + ", 1)\n",
        std::string(3000, 'a') + " = RANDOM_UNIFORM(0, 1)\n",
        std::string(nul_line, sizeof nul_line - 1),
        std::string(high_bytes, sizeof high_bytes - 1),
    };
    for (const std::string &text : cases) {
        int n = read(text);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 2);
        for (auto &m : cap.messages()) EXPECT_LE(m.level, 5) << text.substr(0, 40);
        for (SensParam *p = sens_params(); p; p = p->next) EXPECT_LT(p->value_index, types_.size());
    }
}

TEST_F(Sensitivity, HeaderCountsAndOrder) {
    // '#' varied, 1..21 series, 22..24 single, others not saved (no
    // writer stores a code 25 inline).
    std::vector<uint8_t> t = {0, 8, '#', 23, 0, 17, '#', 26, 22, 5, 25};
    ASSERT_TRUE(build_sens_header(t.data(), (uint32_t)t.size()));
    const SensHeader *h = (const SensHeader *)GV.sens_list;
    EXPECT_EQ(h->n_varied, 2);
    EXPECT_EQ(h->n_single, 4);
    EXPECT_EQ(h->n_series, 3);
    const uint32_t *slots = (const uint32_t *)(h + 1);
    EXPECT_EQ(std::vector<uint32_t>(slots, slots + 7), (std::vector<uint32_t>{2, 6, 3, 8, 1, 5, 9}));

    // Past 65,535 values a group would wrap its 16-bit count: refused.
    for (uint8_t kind : {(uint8_t)23, (uint8_t)8, (uint8_t)'#'}) {
        std::vector<uint8_t> many(65536, kind);
        cap.clear();
        EXPECT_FALSE(build_sens_header(many.data(), (uint32_t)many.size())) << (int)kind;
        EXPECT_EQ(GV.sens_list, nullptr);
        EXPECT_EQ(errors(), std::vector<int>{MSG_SENS_TOO_MANY_SAVED});
    }
    std::vector<uint8_t> most(65535, 23);
    EXPECT_TRUE(build_sens_header(most.data(), (uint32_t)most.size()));
}

// Mean and variance of n draws of p.
void moments(SensParam *p, int n, double *mean, double *var) {
    double s = 0, s2 = 0;
    for (int i = 0; i < n; i++) {
        double v = get_sens_rval(p, 0);
        s += v;
        s2 += v * v;
    }
    *mean = s / n;
    *var = s2 / n - *mean * *mean;
}

TEST_F(Sensitivity, DrawsFollowTheirDistributions) {
    struct Case {
        const char *line;
        double mean, var;
    } cases[] = {
        {"a = RANDOM_UNIFORM(0, 10)", 5, 100.0 / 12},
        {"a = RANDOM_NORMAL(-1e6, 1e6, 3, 2)", 3, 4},
        {"a = RANDOM_TRIANGULAR(-1e6, 1e6, 0, 2, 10)", 4, 84.0 / 18},
        {"a = RANDOM_EXPONENTIAL(0, 1e6, 1, 2)", 3, 4},
        {"a = RANDOM_GAMMA(0, 1e6, 3, 0, 2)", 6, 12},
        {"a = RANDOM_BETA(0, 1, 2, 3, 0, 1)", 0.4, 0.04},
        {"a = RANDOM_BINOMIAL(-1, 100, 0.3, 10, 0, 1)", 3, 2.1},
        {"a = RANDOM_POISSON(-1, 1e6, 4, 0, 1)", 4, 4},
        {"a = RANDOM_NEGATIVE_BINOMIAL(-1, 1e6, 0.5, 4, 0, 1)", 4, 8},
        {"a = RANDOM_WEIBULL(0, 1e6, 2, 0, 1)", 1, 4 / M_PI - 1},
        // Density rising along the lookup: mean 2/3, variance 1/18.
        {"a = RANDOM_LOOKUP(0, 1, rising, 0, 1)", 2.0 / 3, 1.0 / 18},
        // A bound cuts the draws: half a normal distribution.
        {"a = RANDOM_NORMAL(3, 1e6, 3, 1)", 3 + sqrt(2 / M_PI), 1 - 2 / M_PI},
    };
    const int n = 10000;
    for (const Case &c : cases) {
        ASSERT_EQ(read(std::string("1,M,99\n") + c.line + "\n"), 1) << c.line;
        reset_sens_stream();
        double mean, var;
        moments(params()[0], n, &mean, &var);
        // Five standard errors of the mean; a tenth of the variance.
        EXPECT_NEAR(mean, c.mean, 5 * sqrt(c.var / n)) << c.line;
        EXPECT_NEAR(var, c.var, 0.1 * c.var) << c.line;
    }
}

TEST_F(Sensitivity, TheSameSeedGivesTheSameDraws) {
    auto draws = [&](const char *header) {
        read(std::string(header) + "a = RANDOM_NORMAL(-10, 10, 0, 1)\nb = RANDOM_UNIFORM(0, 1)\n");
        reset_sens_stream();
        std::vector<double> out;
        for (int i = 0; i < 50; i++)
            for (SensParam *p : params()) out.push_back(get_sens_rval(p, 0));
        return out;
    };
    std::vector<double> first = draws("9,M,321\n");
    EXPECT_EQ(draws("9,M,321\n"), first);
    EXPECT_NE(draws("9,M,322\n"), first);
    // The subtractive generator is another stream again.
    OV.random_kind = 1;
    std::vector<double> other = draws("9,M,321\n");
    OV.random_kind = 0;
    EXPECT_NE(other, first);
    EXPECT_EQ(draws("9,M,321\n"), first);
}

TEST_F(Sensitivity, VectorSweepsAndFixedParameters) {
    ASSERT_EQ(read("a = VECTOR(0, 1, 0.25)\n"), 1);
    SensParam *p = params()[0];
    std::vector<double> got;
    while (p->position >= 0 && got.size() < 20) got.push_back(get_sens_rval(p, 0));
    EXPECT_EQ(got, (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    p->position = 0;
    got.clear();
    for (int i = 0; i < 7; i++) got.push_back(get_sens_rval(p, 1));
    EXPECT_EQ(got, (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 0, 0.25}));

    // MIN not below MAX: the constant keeps its value.
    ASSERT_EQ(read("b = RANDOM_UNIFORM(hi[r1], hi[r2])\n"), 1);
    reset_sens_stream();
    for (int i = 0; i < 5; i++) EXPECT_EQ(get_sens_rval(params()[0], 0), 2.0);
}

// The values of a and b for every simulation planned.
std::vector<std::pair<float, float>> sampled(float *a, float *b) {
    std::vector<std::pair<float, float>> out;
    long long planned = sens_start_sampling();
    while (sens_next_values() && out.size() < 1000) out.push_back({*a, *b});
    EXPECT_TRUE(OV.sens_kind == SAMPLE_FILE || (long long)out.size() == planned);
    sens_end_sampling();
    return out;
}

TEST_F(Sensitivity, VectorGrids) {
    float *a = GV.values + slot("a"), *b = GV.values + slot("b");
    // Multivariate: every combination, a fastest, starting at both MINs.
    ASSERT_EQ(read("a = VECTOR(0, 2, 1)\nb = VECTOR(0, 3, 1)\n"), 2);
    auto got = sampled(a, b);
    ASSERT_EQ(got.size(), 12u);
    for (size_t i = 0; i < 12; i++) EXPECT_EQ(got[i], (std::pair<float, float>{(float)(i % 3), (float)(i / 3)})) << i;

    // Univariate: one at a time, the other at its base value.
    *a = 1, *b = 2;
    ASSERT_EQ(read("3,U\na = VECTOR(0, 2, 1)\nb = VECTOR(0, 3, 1)\n"), 2);
    got = sampled(a, b);
    std::vector<std::pair<float, float>> want = {{0, 2}, {1, 2}, {2, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 3}};
    EXPECT_EQ(got, want);
}

TEST_F(Sensitivity, StrataAreEachUsedOnce) {
    float *a = GV.values + slot("a"), *b = GV.values + slot("b");
    // Latin hypercube: each of the five midpoints exactly once.
    ASSERT_EQ(read("5,L,11\na = RANDOM_UNIFORM(0, 1)\n"), 1);
    auto got = sampled(a, b);
    std::vector<float> values;
    for (auto &v : got) values.push_back(v.first);
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<float>{0.1f, 0.3f, 0.5f, 0.7f, 0.9f}));
    EXPECT_NE(values, sorted) << "drawn in random order";

    // Grid: every pair of the strata.
    ASSERT_EQ(read("3,G\na = RANDOM_UNIFORM(0, 3)\nb = RANDOM_UNIFORM(0, 6)\n"), 2);
    got = sampled(a, b);
    ASSERT_EQ(got.size(), 9u);
    std::sort(got.begin(), got.end());
    std::vector<std::pair<float, float>> want;
    for (float x : {0.5f, 1.5f, 2.5f})
        for (float y : {1.0f, 3.0f, 5.0f}) want.push_back({x, y});
    EXPECT_EQ(got, want);

    // Other distributions: equal-probability strata of a sorted sample.
    ASSERT_EQ(read("4,L,3\na = RANDOM_NORMAL(-1e6, 1e6, 0, 1)\n"), 1);
    reset_sens_stream();
    std::vector<float> strata = setup_lhvals(params()[0], 4);
    ASSERT_EQ(strata.size(), 4u);
    const float quantiles[] = {-1.1503f, -0.3186f, 0.3186f, 1.1503f};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(strata[i], quantiles[i], 0.1) << i;

    // A grid too large to make is refused.
    ASSERT_EQ(read("100000,G\na = RANDOM_UNIFORM(0, 3)\nb = RANDOM_UNIFORM(0, 6)\n"), 2);
    cap.clear();
    EXPECT_EQ(sens_start_sampling(), 0);
    EXPECT_EQ(errors(), std::vector<int>{MSG_SENS_TOO_MANY_RUNS});
    EXPECT_FALSE(sens_next_values());
}

TEST_F(Sensitivity, ParameterFileLinesAreTheSimulations) {
    float *a = GV.values + slot("a"), *b = GV.values + slot("b");
    spit(dir_ + "/p.tab", "a\tx\tb\n1\t0\t10\n2\t0\t20\n3\n4\t0\t40\n");
    ASSERT_EQ(read("5,F,3," + dir_ + "/p.tab\n"), 2);
    auto got = sampled(a, b);
    // The short line leaves b as the line before set it.
    std::vector<std::pair<float, float>> want = {{1, 10}, {2, 20}, {3, 20}, {4, 40}};
    EXPECT_EQ(got, want);
}

TEST_F(Sensitivity, EachSimulationKeepsItsSavedValues) {
    // Varied a, single b, series c[r1] and c[r2], three save times.
    std::vector<uint8_t> t(types_.size(), 0);
    t[slot("a")] = '#', t[slot("b")] = 23, t[slot("c[r1]")] = 17, t[slot("c[r2]")] = 17;
    ASSERT_TRUE(build_sens_header(t.data(), (uint32_t)t.size()));
    ((SensHeader *)GV.sens_list)->n_times = 3;
    float *a = GV.values + slot("a"), *b = GV.values + slot("b"), *c1 = GV.values + slot("c[r1]"),
          *c2 = GV.values + slot("c[r2]");
    auto simulate = [&](int saves, bool failed) {
        sens_begin_simulation();
        for (int k = 0; k < saves; k++) {
            *c1 = 10.0f + k, *c2 = 20.0f + k;
            hold_sens_save();
            *b = -1;  // changed after the first save: not kept
        }
        return sens_simulation_record(failed);
    };
    *a = 7, *b = 2;
    EXPECT_EQ(simulate(3, false), (std::vector<float>{7, 2, 10, 11, 12, 20, 21, 22}));
    EXPECT_EQ(errors(), std::vector<int>{});

    // A failure after one save: the rest of each row is NA.
    *a = 8, *b = 3;
    std::vector<float> r = simulate(1, true);
    EXPECT_EQ(r, (std::vector<float>{8, 3, 10, NA, NA, 20, NA, NA}));
    EXPECT_EQ(cap.numbers(), (Msgs{{0, MSG_SENS_FAILED_AT}}));

    // One save too many is dropped and reported.
    cap.clear();
    *b = 4;
    EXPECT_EQ(simulate(4, false), (std::vector<float>{8, 4, 10, 11, 12, 20, 21, 22}));
    EXPECT_EQ(errors(), std::vector<int>{MSG_SENS_SAVE_COUNT});
}

}  // namespace
