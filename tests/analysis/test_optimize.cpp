// The optimisation control file and the searches over payoffs written as
// plain functions of a model's constants: a quadratic bowl, Rosenbrock's
// valley, an optimum on a bound, two optima for the multiple starts. Each
// search must reach the optimum within the control file's tolerance, and
// every loop must end by its own cap.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/analysis/optimize_fixture.h"

namespace {

TEST_F(Optimize, OptionLines) {
    struct Case {
        const char *line;
        std::function<bool()> holds;
        Msgs messages;
    } cases[] = {
        {":TOL = 0.5", [] { return OV.tolerance == 1.0; }, {}},
        {":TOLERANCE = -30", [] { return OV.tolerance == 30.0; }, {}},
        {":VEC = 2", [] { return OV.vector_points == 25; }, {}},
        {":VEC = 3", [] { return OV.vector_points == 3; }, {}},
        {":MAX = -50", [] { return OV.max_iterations == 50; }, {}},
        {":MAX = TRUE", [] { return OV.max_iterations == 1; }, {}},
        {":OPTIMIZER = powell", [] { return OV.method == METHOD_POWELL; }, {}},
        {":OPTIMIZER = POWELL2", [] { return OV.method == METHOD_POWELL; }, {{5, MSG_OPT_BAD_METHOD}}},
        {":OPTIMIZER =", [] { return OV.method == METHOD_POWELL; }, {{5, MSG_OPT_BAD_METHOD}}},
        {":OPT = OFF", [] { return OV.method == METHOD_OFF; }, {}},
        {":OPT = GA", [] { return OV.method == METHOD_GENETIC; }, {}},
        {":OPT = TRUST", [] { return OV.method == METHOD_TRUST; }, {}},
        {":MULTIPLE = RANDOMIZED", [] { return OV.multiple == MULTIPLE_RANDOM; }, {}},
        {":MULTIPLE = LATIN", [] { return OV.multiple == MULTIPLE_OFF; }, {{5, -1}}},
        {":MUL = SVE", [] { return OV.multiple == MULTIPLE_SVE && OV.restart_max == 0; }, {}},
        {":RANDOM = SUBTRACTIVE", [] { return OV.random_kind == 1; }, {}},
        {":RANDOM = LINEAR", [] { return OV.random_kind == 0; }, {}},
        {":SENSITIVITY = PAYOFF_VALUE", [] { return OV.sens_kind == 1 && OV.sens_amount == 4.0f; }, {}},
        {":SENSITIVITY = PAYOFF_PERCENT", [] { return OV.sens_kind == 2 && OV.sens_amount == 10.0f; }, {}},
        {":SEN = PAYOFF_PERCENT = 5", [] { return OV.sens_kind == 2 && OV.sens_amount == 5.0f; }, {}},
        {":SEN = SIDEWAYS", [] { return OV.sens_kind == 0; }, {{5, -1}}},
        {":SEED = 77", [] { return OV.sens_seed == 77; }, {}},
        {":SEED = soon", [] { return OV.sens_seed == -1; }, {{5, MSG_OPT_BAD_SEED}}},
        {":POP = 20", [] { return GA_OV.population == 20; }, {}},
        {":POM = 0.25", [] { return GA_OV.mutation_prob == (double)0.25f; }, {}},
        {":SST = 0.5", [] { return TR_OV.step_scale == 0.5f; }, {}},
        {":COMSYS = anything at all", [] { return true; }, {}},
        {":WHAT = 1", [] { return true; }, {{5, MSG_OPT_BAD_KEY}}},
        {":FRA = many", [] { return OV.frac_step == 0.0003; }, {{5, 1253}}},
        {":TRACE = 1\n:MUL = GRID", [] { return OV.trace_level == 0; }, {{3, MSG_OPT_TRACE_MULTIPLE}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(setup(std::string(c.line) + "\nx = 1\n"), 1) << c.line;
        EXPECT_TRUE(c.holds()) << c.line;
        EXPECT_EQ(errors(), c.messages) << c.line;
        // Each message comes with the line it is about.
        auto m = cap.messages();
        for (size_t i = 0; i < m.size(); i++)
            if (m[i].level == 5) {
                ASSERT_LT(i + 1, m.size()) << c.line;
                EXPECT_EQ(m[i + 1].text.compare(0, strlen(c.line), c.line), 0) << m[i + 1].text;
            }
    }
    // A second file starts from the defaults.
    setup(":RES = 5\nx = 1\n");
    EXPECT_EQ(OV.restart_max, 5);
    setup("x = 1\n");
    EXPECT_EQ(OV.restart_max, 0);
    EXPECT_EQ(GA_OV.mutation_prob, (double)0.1f);
    EXPECT_EQ(GA_OV.blend_prob, (double)0.4f);
}

TEST_F(Optimize, ParameterLines) {
    ASSERT_EQ(setup("0 <= x = 5 <= 10 FRAC = -0.1\n* < y < 20 ABS = 0.5\nc[r] = 10 FRAC = -0.01\n"
                    ":FRA = 0.01\nz\n{ a comment }\n-2 <= w ABS\n"),
              6);
    std::vector<SearchParam *> p = search_params();
    EXPECT_TRUE(p[0]->min_given && p[0]->max_given);
    EXPECT_EQ(p[0]->min, 0.0f);
    EXPECT_EQ(p[0]->max, 10.0f);
    EXPECT_EQ(p[0]->value, 5.0f);
    EXPECT_EQ(*value("x"), 5.0f);
    EXPECT_EQ(p[0]->step_kind, 'G');
    EXPECT_EQ(p[0]->step, (double)0.1f);
    EXPECT_EQ(p[0]->step_negative, 1);
    EXPECT_FALSE(p[1]->min_given);
    EXPECT_TRUE(p[1]->max_given);
    EXPECT_EQ(p[1]->max, 20.0f);
    EXPECT_EQ(p[1]->step_kind, 'B');
    EXPECT_EQ(p[1]->step, 0.5);
    EXPECT_STREQ(p[2]->name, "c[r1]");
    EXPECT_STREQ(p[3]->name, "c[r2]");
    EXPECT_EQ(*value("c[r2]"), 10.0f);
    // Steps are taken from the options as they stand when the line is read.
    EXPECT_EQ(p[2]->step, (double)0.01f);
    EXPECT_EQ(p[4]->step, (double)0.01f);
    EXPECT_EQ(p[4]->step_kind, 'F');
    EXPECT_EQ(p[5]->min, -2.0f);
    EXPECT_EQ(p[5]->step_kind, 'A');
    EXPECT_EQ(p[5]->step, 1.0);
    EXPECT_EQ(errors(), Msgs{});

    struct Case {
        const char *text;
        int result;
        Msgs messages;
    } cases[] = {
        {"v = 1\nx = 1\n", 1, {{5, MSG_OPT_NO_CONSTANT}}},
        {"nothing = 1\n", -1, {{5, MSG_OPT_NO_CONSTANT}}},
        {":SEN = ALL_CONSTANTS\n", 0, {}},
        {":SEN = PAYOFF_VALUE\n", -1, {}},
        {":OPT = POWELL\n", -1, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(setup(c.text), c.result) << c.text;
        EXPECT_EQ(errors(), c.messages) << c.text;
    }
    cap.clear();
    EXPECT_EQ(setup_opt((dir_ + "/absent.koc").c_str()), -1);
    EXPECT_EQ(errors(), (Msgs{{5, MSG_OPT_OPEN}}));
}

TEST_F(Optimize, DamagedFilesAreReportedNeverFollowed) {
    static const char nul_line[] = "x\0 = 1\n", high_bytes[] = "\xff\xfe <= \x80 = 1\nx\n";
    const std::string cases[] = {
        ":\nx\n",
        ": = 5\nx\n",
        "<= x\nx\n",
        "* <\nx\n",
        "0 <=\nx\n",
        "x = = =\n",
        "x[\nx\n",
        "c[r1,\nx\n",
        "{ unterminated comment\nx = 1\n",
        ":MUL\n:SEN =\n:RAN\n:OPT\n:SEE\nx\n",
        ":POP = 99999999999999999999\nx\n",
        "x = " + std::string(4000, '7') + "\n",
        std::string(3000, 'x') + "\nx\n",
        std::string(nul_line, sizeof nul_line - 1),
        std::string(high_bytes, sizeof high_bytes - 1),
    };
    for (const std::string &text : cases) {
        int n = setup(text);
        EXPECT_GE(n, -1);
        EXPECT_LE(n, 2);
        for (auto &m : cap.messages()) EXPECT_LE(m.level, 5) << text.substr(0, 40);
        const Model_header *hd = model_header(table_.st);
        for (SearchParam *p : search_params()) {
            EXPECT_GE(p->value_ptr, GV.values);
            EXPECT_LT(p->value_ptr, GV.values + hd->n_level_slots + hd->n_other_slots);
        }
    }
}

// A search on a payoff with a known optimum.
struct Known {
    const char *name;
    const char *control;
    std::function<double(double, double, double, double)> payoff;
    std::vector<float> optimum;
    double tolerance;
};

double rosenbrock(double x, double y, double, double) { return -((1 - x) * (1 - x) + 100 * (y - x * x) * (y - x * x)); }
double edge(double x, double y, double, double) { return -((x - 5) * (x - 5) + (y - 1) * (y - 1)); }

TEST_F(Optimize, SearchesReachKnownOptima) {
    Known cases[] = {
        {"powell bowl", ":FRA = 0.001\n:TOL = 1\nx = 0\ny = 0\nz = 0\n", bowl, {1, -2, 0.5}, 0.002},
        {"powell bowl coarse", ":FRA = 0.001\nx = 3\ny = 3\nz = 3\n", bowl, {1, -2, 0.5}, 0.002},
        {"powell rosenbrock", ":FRA = 0.0001\n:PAS = 4\nx = -1.2\ny = 1\n", rosenbrock, {1, 1}, 0.01},
        {"powell edge", ":FRA = 0.001\n0 <= x = 1 <= 3\ny = 0\n", edge, {3, 1}, 0.002},
        {"powell absolute", ":ABS = 0.001\nx = 0 ABS\ny = 0 ABS\nz = 0 ABS\n", bowl, {1, -2, 0.5}, 0.002},
        {"genetic bowl", ":OPT = GA\n:SEED = 5\n:POP = 60\n:MXG = 120\n-5 <= x = 0 <= 5\n-5 <= y = 0 <= 5\n-5 <= z = 0 <= 5\n",
         bowl, {1, -2, 0.5}, 0.1},
        {"genetic edge", ":OPT = GA\n:POP = 40\n:MXG = 80\n0 <= x = 1 <= 3\n-5 <= y = 0 <= 5\n", edge, {3, 1}, 0.1},
        {"coordinate bowl", ":OPT = OTHER\nx = 0\ny = 0\nz = 0\n", bowl, {1, -2, 0.5}, 0.01},
        // The trust search descends only from a jump that improves on its
        // start; then it comes to rest, is pushed off and ends on a bound.
        {"trust bowl", ":OPT = TRUST\n-5 <= x = 0 <= 5 ABS = 0.001\n-5 <= y = -3 <= 5 ABS = 0.001\n-5 <= z = 0 <= 5 ABS = 0.001\n",
         bowl, {1, -2, 0.5}, 0.02},
    };
    for (const Known &k : cases) {
        ASSERT_GT(setup(k.control), 0) << k.name;
        obj_.payoff = k.payoff;
        search();
        std::vector<float> at = best();
        ASSERT_EQ(at.size(), k.optimum.size()) << k.name;
        for (size_t i = 0; i < at.size(); i++) EXPECT_NEAR(at[i], k.optimum[i], k.tolerance) << k.name << " " << i;
        // The recorded best is the payoff of the recorded point.
        *obj_.x = at[0], *obj_.y = at[1];
        if (at.size() > 2) *obj_.z = at[2];
        EXPECT_EQ((float)OV.best_payoff, (float)k.payoff(*obj_.x, *obj_.y, *obj_.z, *obj_.w)) << k.name;
        EXPECT_EQ(OV.sim_count, obj_.calls) << k.name;
        EXPECT_EQ(errors(), Msgs{}) << k.name;
    }
}

TEST_F(Optimize, MultipleStartsFindTheGlobalOfTwoOptima) {
    // A local optimum at 1 (payoff 1) and the global one at 4 (payoff 2).
    obj_.payoff = [](double x, double, double, double) { return exp(-2 * (x - 1) * (x - 1)) + 2 * exp(-2 * (x - 4) * (x - 4)); };
    ASSERT_EQ(setup(":FRA = 0.001\n0 <= x = 0.5 <= 5\n"), 1);
    search();
    EXPECT_NEAR(best()[0], 1.0, 0.01) << "one start stays at the near optimum";
    for (const char *mode : {"RANDOM", "RRANDOM", "GRID"}) {
        ASSERT_EQ(setup(std::string(":FRA = 0.001\n:SEED = 3\n:RES = 6\n:MUL = ") + mode + "\n0 <= x = 0.5 <= 5\n"), 1);
        search();
        EXPECT_NEAR(best()[0], 4.0, 0.01) << mode;
        EXPECT_NEAR(OV.best_payoff, 2.0, 1e-4) << mode;
        EXPECT_EQ(OV.start_no, 5) << mode;
    }
}

TEST_F(Optimize, RandomStartsFollowTheSeed) {
    std::vector<float> seen;
    obj_.payoff = [&](double x, double y, double, double) {
        seen.push_back((float)x), seen.push_back((float)y);
        return 0.0;
    };
    auto starts = [&](const char *seed) {
        seen.clear();
        EXPECT_EQ(setup(std::string(":OPT = OFF\n:MUL = RANDOM\n:RES = 5\n:SEED = ") + seed +
                        "\n2 <= x = 3 <= 4\ny = 1\n"),
                  2);
        search();
        return seen;
    };
    std::vector<float> first = starts("17");
    ASSERT_EQ(first.size(), 10u);
    // The first start is the control file's point; the others lie in x's
    // bounds and anywhere for y.
    EXPECT_EQ(first[0], 3.0f);
    EXPECT_EQ(first[1], 1.0f);
    for (size_t i = 2; i < first.size(); i += 2) {
        EXPECT_GE(first[i], 2.0f);
        EXPECT_LE(first[i], 4.0f);
    }
    EXPECT_EQ(starts("17"), first);
    EXPECT_NE(starts("18"), first);
}

TEST_F(Optimize, GridAndSweepPoints) {
    ASSERT_EQ(setup(":OPT = OFF\n:MUL = GRID\n:RES = 10\n0 <= x <= 1\n"), 1);
    std::vector<float> seen;
    obj_.payoff = [&](double x, double, double, double) {
        seen.push_back((float)x);
        return 0.0;
    };
    search();
    EXPECT_EQ(seen, (std::vector<float>{0, 1, 0.5, 0.25, 0.75, 0.125, 0.375, 0.625, 0.875, 0.0625}));

    // Without bounds the grid spans the floats.
    seen.clear();
    ASSERT_EQ(setup(":OPT = OFF\n:MUL = GRID\n:RES = 3\nx\n"), 1);
    search();
    EXPECT_EQ(seen, (std::vector<float>{-3.4028235e38f, 3.4028235e38f, 0}));

    // VECTOR, 3 points, 2 parameters: each swept alone, 6 evaluations; a
    // negative step sweeps downwards.
    std::vector<std::pair<float, float>> points;
    obj_.payoff = [&](double x, double y, double, double) {
        points.push_back({(float)x, (float)y});
        return 0.0;
    };
    ASSERT_EQ(setup(":OPT = OFF\n:MUL = VECTOR\n:VEC = 3\n0 <= x = 7 <= 1\n0 <= y = 9 <= 4 FRAC = -0.1\n"), 2);
    search();
    std::vector<std::pair<float, float>> want = {{0, 9}, {0.5f, 9}, {1, 9}, {7, 4}, {7, 2}, {7, 0}};
    EXPECT_EQ(points, want);
    // SVE moves all together.
    points.clear();
    ASSERT_EQ(setup(":OPT = OFF\n:MUL = SVE\n:VEC = 25\n0 <= x <= 1\n0 <= y <= 4\n"), 2);
    search();
    ASSERT_EQ(points.size(), 25u);
    EXPECT_EQ(points[12], (std::pair<float, float>{0.5f, 2}));
}

TEST_F(Optimize, EveryLoopEndsAtItsCap) {
    obj_.payoff = bowl;
    // A simulation limit of 11 ends the start after 11 evaluations.
    ASSERT_EQ(setup(":SIM = 11\nx = 0\ny = 0\nz = 0\n"), 3);
    search();
    EXPECT_EQ(obj_.calls, 11);
    EXPECT_EQ(OV.stop, 0) << "the limit ends only the start";
    EXPECT_EQ(cap.numbers().back(), (std::pair<int, int>{0, MSG_OPT_BUDGET}));

    // One iteration per pass.
    ASSERT_EQ(setup(":MAX = 1\n:PAS = 1\nx = 3\ny = 3\nz = 3\n"), 3);
    search();
    EXPECT_EQ(OV.too_many_iters, 1);

    // A payoff that grows without end: the coordinate search stops at its
    // cap for each step size (1, 0.1, 0.01).
    obj_.payoff = [](double x, double, double, double) { return x; };
    ASSERT_EQ(setup(":OPT = OTHER\nx = 0\n"), 1);
    search();
    EXPECT_NEAR(best()[0], 1.11 * COORDINATE_STEPS, 1);
    EXPECT_EQ(obj_.calls, 3 * COORDINATE_STEPS + 1);

    // A random scan without a limit ends at the headless limit.
    obj_.payoff = bowl;
    ASSERT_EQ(setup(":OPT = OFF\n:MUL = RANDOM\nx\n"), 1);
    search();
    EXPECT_EQ(obj_.calls, RANDOM_STARTS_LIMIT);

    // Failed evaluations never become the best point.
    obj_.payoff = [](double x, double, double, double) { return x > 2 ? NAN : -(x - 3) * (x - 3); };
    ASSERT_EQ(setup(":FRA = 0.001\n0 <= x = 0 <= 10\n"), 1);
    search();
    EXPECT_NEAR(best()[0], 2.0, 0.01);
    EXPECT_GT(OV.failed_sims, 0);
    EXPECT_EQ(cap.numbers().front().second, MSG_OPT_FIRST_FAILURE);
}

TEST_F(Optimize, SearchesThatCannotRunAreRefused) {
    obj_.payoff = bowl;
    struct Case {
        const char *control;
        Msgs messages;
    } cases[] = {
        {":OPT = GA\n:POP = 0\nx\ny\n", {{5, MSG_OPT_POPULATION}}},
        {":OPT = GA\n:POP = -3\nx\ny\n", {{5, MSG_OPT_POPULATION}}},
        {":OPT = GA\nx\n", {{5, -1}}},
        {":OPT = TRUST\nx ABS = 0\ny\n", {{5, MSG_OPT_ZERO_STEP}}},
    };
    for (const Case &c : cases) {
        ASSERT_GT(setup(c.control), 0) << c.control;
        double result = search();
        EXPECT_EQ(result, NA_DOUBLE) << c.control;
        EXPECT_EQ(errors(), c.messages) << c.control;
        EXPECT_LE(obj_.calls, 1) << c.control;
    }
    // A population of 2 with survivor fraction 0.5 keeps both and makes no child.
    ASSERT_EQ(setup(":OPT = GA\n:POP = 2\n:MXG = 5\n-1 <= x <= 1\n-1 <= y <= 1\n"), 2);
    search();
    EXPECT_EQ(obj_.calls, 2);
}

// The numbers of a line of "sensitive.tab" (lower <= name = value <= upper),
// with the stars that mark an uncrossed side.
struct Range_line {
    double lower, value, upper;
    bool lower_star, upper_star;
};
Range_line range_line(const std::string &line) {
    Range_line r{};
    size_t name_at = line.find("<= ");
    size_t eq = line.find(" = ", name_at);
    size_t upper_at = line.find("<= ", eq);
    r.lower = strtod(line.c_str(), nullptr);
    r.lower_star = line.substr(0, name_at).find('*') != std::string::npos;
    r.value = strtod(line.c_str() + eq + 3, nullptr);
    r.upper = strtod(line.c_str() + upper_at + 3, nullptr);
    r.upper_star = line.find('*', upper_at) != std::string::npos;
    return r;
}

class Optimum_sensitivity : public Optimize {
protected:
    void SetUp() override {
        Optimize::SetUp();
        set_opt_run_name((dir_ + "/run.kdf").c_str());
    }
    // Sets the search parameters at the optimum and measures around it.
    std::vector<std::string> measure(const std::string &control, std::vector<float> optimum) {
        EXPECT_GE(setup(control), 0);
        size_t i = 0;
        for (SearchParam *p : search_params()) p->value = *p->value_ptr = optimum.at(i++);
        OV.best_payoff = -osim(nullptr);
        obj_.calls = 0;
        sensitivity();
        return lines_of(dir_ + "/run_sensitive.tab");
    }
};

TEST_F(Optimum_sensitivity, WhereThePayoffDropsByTheAmount) {
    obj_.payoff = bowl;
    *obj_.z = 0.5f;
    // Payoff -(x-1)^2 - (y+2)^2: it drops by 4 at 2 from the optimum.
    auto lines = measure(":SEN = PAYOFF_VALUE\nx\ny\n", {1, -2});
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], ":SENSITIVITY = PAYOFF_VALUE = 4");
    struct Want {
        double lower, value, upper;
    } want[] = {{-1, 1, 3}, {-4, -2, 0}};
    for (int k = 0; k < 2; k++) {
        Range_line r = range_line(lines[3 + k]);
        EXPECT_NEAR(r.lower, want[k].lower, 1e-3) << lines[3 + k];
        EXPECT_EQ(r.value, want[k].value) << lines[3 + k];
        EXPECT_NEAR(r.upper, want[k].upper, 1e-3) << lines[3 + k];
        EXPECT_FALSE(r.lower_star || r.upper_star) << lines[3 + k];
    }
    EXPECT_EQ(*obj_.x, 1.0f) << "the parameters end at their recorded values";

    // Bounds nearer than the threshold are written with a star; a
    // parameter at its lower bound searches only upwards.
    lines = measure(":SEN = PAYOFF_VALUE\n0 <= x <= 2\n-2 <= y\n", {1, -2});
    Range_line x = range_line(lines[3]), y = range_line(lines[4]);
    EXPECT_TRUE(x.lower_star && x.upper_star) << lines[3];
    EXPECT_EQ(x.lower, 0);
    EXPECT_EQ(x.upper, 2);
    EXPECT_TRUE(y.lower_star) << lines[4];
    EXPECT_EQ(y.lower, -2);
    EXPECT_NEAR(y.upper, 0, 1e-3);

    // A percentage of the best payoff: 10 - (x-1)^2 drops by 10 % at 1 from x = 1.
    obj_.payoff = [](double x, double, double, double) { return 10 - (x - 1) * (x - 1); };
    lines = measure(":SEN = PAYOFF_PERCENT = 10\nx\n", {1});
    x = range_line(lines[3]);
    EXPECT_NEAR(x.lower, 0, 1e-3) << lines[3];
    EXPECT_NEAR(x.upper, 2, 1e-3) << lines[3];
}

TEST_F(Optimum_sensitivity, PayoffChangesMatchFiniteDifferences) {
    auto payoff = [](double x, double y, double z, double) { return -(x - 1) * (x - 1) - 3 * (y + 2) * (y + 2) + z; };
    obj_.payoff = payoff;
    *obj_.z = 0.25f;
    auto lines = measure(":SEN = PARAMETER_PERCENT = 10\nx\ny\n", {1.5f, -2});
    ASSERT_EQ(lines.size(), 7u);
    double best = payoff(1.5, -2, 0.25, 0);
    struct Want {
        const char *name;
        double down, up;
    } want[] = {
        {"x", payoff(1.5 * 0.9f, -2, 0.25, 0) - best, payoff(1.5 * 1.1f, -2, 0.25, 0) - best},
        // A negative value: down is the larger magnitude.
        {"y", payoff(1.5, -2 * 1.1f, 0.25, 0) - best, payoff(1.5, -2 * 0.9f, 0.25, 0) - best},
    };
    for (int k = 0; k < 2; k++) {
        const std::string &line = lines[5 + k];
        size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        char *end = nullptr;
        strtod(line.c_str() + eq + 1, &end);
        double down = strtod(end, &end), up = strtod(end, &end);
        EXPECT_NEAR(down, want[k].down, 1e-5) << line;
        EXPECT_NEAR(up, want[k].up, 1e-5) << line;
    }

    // Every constant: sorted by the larger change, TIME STEP and the other
    // controls left out, the constant element of an auxiliary included.
    obj_.calls = 0;
    lines = measure(":SEN = ALL_CONSTANTS = 10\n", {});
    std::vector<std::string> names;
    for (const std::string &line : lines_of(dir_ + "/run_sortsens.tab")) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || line.find("PARAMETER") != std::string::npos) continue;
        size_t start = line.find_first_not_of(' ');
        names.push_back(line.substr(start, eq - start));
    }
    ASSERT_GE(names.size(), 3u);
    // x moves by 0.15 from 0.5 off its optimum (change -0.1725), y by 0.2
    // at its optimum (-0.12), z by 0.025.
    EXPECT_EQ(names[0], "x");
    EXPECT_EQ(names[1], "y");
    EXPECT_EQ(names[2], "z");
    EXPECT_NE(std::find(names.begin(), names.end(), "m[r1]"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "m[r2]"), names.end());
    for (const std::string &n : names) EXPECT_EQ(n.find("TIME"), std::string::npos) << n;
    EXPECT_EQ(*obj_.x, 1.5f) << "every constant has its value back";
}

}  // namespace
