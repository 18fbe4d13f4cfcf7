// Optimisation of models through the engine: each evaluation is a payoff
// run. The searches reach the optimum of a bowl, Rosenbrock's valley and
// an optimum on a bound; calibration recovers the growth rate the data
// were made with; multiple starts find the higher of two peaks, and make
// on several cores the files and messages of one; and the headless driver
// prints the best payoff and point.
#include <math.h>

#include <string>
#include <vector>

#include "analysis/forked_runs.h"
#include "analysis/optimize.h"
#include "analysis/side_files.h"
#include "runtime/forked_jobs.h"
#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/run_program.h"

namespace {

class Opt_models : public Inputs_test {
protected:
    void TearDown() override {
        set_opt_run_name(nullptr);
        Inputs_test::TearDown();
    }
    // A model whose policy payoff is -2 f: f at the initial time and after
    // the one step of length 1.
    bool load_objective(const std::string &f) {
        return load("{UTF-8}\n" + entry("a = 0") + entry("b = 0") + entry("f = " + f) + control_text(0, 1, 1, "1"));
    }
    // Optimises with the control text and the payoff; the final run's
    // values of the parameters by name.
    std::vector<double> optimize(const std::string &name, const std::string &control, const std::string &payoff,
                                 const std::string &data = "") {
        std::string koc = file(name + ".koc", control), kpd = file(name + ".kpd", payoff);
        set_opt_run_name(run_path(name).c_str());
        EXPECT_EQ(run_with(name,
                           [&](RunRequest &rq) {
                               rq.optimise = 1;
                               rq.opt_control = koc.c_str();
                               rq.payoff_file = kpd.c_str();
                               if (!data.empty()) rq.data_files = data.c_str();
                           }),
                  RUN_DONE)
            << control;
        std::vector<double> out;
        for (SearchParam *p = OV.search_list; p; p = p->next) out.push_back(p->value);
        return out;
    }
};

TEST_F(Opt_models, EverySearchReachesTheBottomOfABowl) {
    ASSERT_TRUE(load_objective("(a - 3) * (a - 3) + (b + 1) * (b + 1)"));
    struct Case {
        const char *method;
        double within;
    } cases[] = {{"POWELL", 1e-3}, {"GA\n:POP = 40\n:MXG = 100", 0.1}, {"OTHER", 0.01}, {"TRUST", 0.02}};
    int n = 0;
    for (const Case &c : cases) {
        std::string control = std::string(":OPTIMIZER = ") + c.method + "\n:SEED = 3\n-10 <= a = 0 <= 10\n-10 <= b = 0 <= 10\n";
        std::vector<double> best = optimize("bowl" + std::to_string(n++), control, "*P\nf -1\n");
        ASSERT_EQ(best.size(), 2u);
        EXPECT_NEAR(best[0], 3, c.within) << c.method;
        EXPECT_NEAR(best[1], -1, c.within) << c.method;
        EXPECT_NEAR(OV.best_payoff, 0, 2 * 4 * c.within * c.within + 1e-6) << c.method;
        // The final run was made at the best point.
        std::vector<float> f = series("bowl" + std::to_string(n - 1), "f");
        ASSERT_EQ(f.size(), 2u);
        EXPECT_NEAR(f[1], 0, 2 * c.within * c.within + 1e-6) << c.method;
    }
}

TEST_F(Opt_models, PowellFollowsRosenbrocksValley) {
    ASSERT_TRUE(load_objective("100 * (b - a * a) * (b - a * a) + (1 - a) * (1 - a)"));
    std::vector<double> best = optimize("rosen", ":TOLERANCE = 1\n:PASSES = 4\na = -1.2\nb = 1\n", "*P\nf -1\n");
    ASSERT_EQ(best.size(), 2u);
    EXPECT_NEAR(best[0], 1, 0.02);
    EXPECT_NEAR(best[1], 1, 0.04);
}

TEST_F(Opt_models, AnOptimumBeyondABoundEndsOnTheBound) {
    ASSERT_TRUE(load_objective("(a - 5) * (a - 5) + b * b"));
    std::vector<double> best = optimize("edge", "0 <= a = 1 <= 2\nb = 1\n", "*P\nf -1\n");
    ASSERT_EQ(best.size(), 2u);
    EXPECT_EQ(best[0], 2.0);
    EXPECT_NEAR(best[1], 0, 1e-3);
}

TEST_F(Opt_models, CalibrationRecoversTheGrowthRate) {
    // The data: d grows at 7 % a year.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("d = INTEG(0.07 * d, 100)") + control_text(0, 20, 0.25, "1")));
    ASSERT_EQ(run("data"), RUN_DONE);
    close_all_kdf(1);
    ASSERT_TRUE(load("{UTF-8}\n" + entry("r = 0.01") + entry("x = INTEG(r * x, 100)") + control_text(0, 20, 0.25, "1")));
    std::vector<double> best = optimize("cal", "0 <= r = 0.01 <= 1\n", "*C\nx | d 1\n", run_path("data"));
    ASSERT_EQ(best.size(), 1u);
    EXPECT_NEAR(best[0], 0.07, 1e-4);
    // From about -1e5 at the start to the rounding of the floats.
    EXPECT_GT(OV.best_payoff, -1);
}

TEST_F(Opt_models, MultipleStartsFindTheHigherPeak) {
    // A low peak at a = -1 (height 1), a high one at a = 3 (height 2).
    ASSERT_TRUE(load_objective("EXP(-(a + 1) * (a + 1)) + 2 * EXP(-(a - 3) * (a - 3))"));
    const char *params = "-5 <= a = -1 <= 8\n";
    std::vector<double> one = optimize("one", params, "*P\nf 1\n");
    EXPECT_NEAR(one[0], -1, 0.01);  // a single start stays on the low peak
    std::vector<double> many =
        optimize("many", std::string(":MULTIPLE = RANDOM\n:RES = 15\n:SEED = 5\n") + params, "*P\nf 1\n");
    EXPECT_NEAR(many[0], 3, 0.01);
    EXPECT_NEAR(OV.best_payoff, 2 * 2, 1e-3);
}

TEST_F(Opt_models, MultipleStartsOnSeveralCoresWriteWhatOneCoreWrites) {
    // Two peaks, a division that fails where a is 2 (a grid point), and a
    // message from the simulations where b is out of v's range: the caller
    // makes those again, so that their messages come in their place.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("r : r1, r2") + entry("v[r] = 1") + entry("a = 0") + entry("b = 0") +
                     entry("f = EXP(-(a + 1) * (a + 1)) + 2 * EXP(-(a - 3) * (a - 3)) - b * b + 0 / (a - 2) + "
                           "0 * VECTOR ELM MAP(v[r1], b)") +
                     control_text(0, 1, 1, "1")));
    const std::string params = "-6 <= a = -1 <= 10\n-2 <= b = 1 <= 2\n";
    // Starts this short stay on one core unless told otherwise.
    set_side_by_side_limits(0);
    const std::string cases[] = {
        ":OUTPUT = 2\n:MULTIPLE = RANDOM\n:RES = 12\n:SEED = 5\n",
        ":MULTIPLE = RRANDOM\n:RES = 9\n:SEED = 8\n:SIM = 40\n",
        ":OUTPUT = 5\n:OPTIMIZER = OFF\n:MULTIPLE = GRID\n:RES = 30\n",
        ":OPTIMIZER = OFF\n:MULTIPLE = VECTOR\n:VEC = 9\n",
        ":MULTIPLE = SVE\n:VEC = 5\n",
    };
    const char *const side[] = {".out", ".log", "_startpoint.tab", "_startpoint.dat", "_endpoint.tab", "_endpoint.dat",
                                "_vector.dat"};
    // Every side file and the messages of the search on cores cores.
    auto search = [&](const std::string &name, const std::string &control, int cores) {
        set_core_limit(cores);
        Message_capture cap;
        optimize(name, control + params, "*P\nf 1\n");
        set_core_limit(0);
        std::string all = std::to_string(OV.sim_count) + " simulations\n";
        for (auto &m : cap.messages()) all += std::to_string(m.level) + " " + m.text + "\n";
        for (const char *ending : side) all += std::string(ending) + ":\n" + slurp(dir_ + "/" + name + ending);
        return all;
    };
    int n = 0;
    for (const std::string &control : cases) {
        const std::string one = search("one" + std::to_string(n), control, 1);
        const long long started = Forked_workers::started();
        const std::string four = search("four" + std::to_string(n), control, 4);
        EXPECT_GT(Forked_workers::started(), started) << control;
        // The files name their run: the names are made the same first.
        std::string renamed = four;
        for (size_t at; (at = renamed.find("four" + std::to_string(n))) != std::string::npos;)
            renamed.replace(at, 4, "one");
        EXPECT_EQ(one, renamed) << control;
        EXPECT_GT(one.size(), 200u) << control;
        n++;
    }
    set_side_by_side_limits(1);
}

TEST_F(Opt_models, ShortStartsStayOnOneCore) {
    // Forking workers costs more than starts this short gain: the caller
    // makes them all, as one core would.
    ASSERT_TRUE(load_objective("EXP(-(a + 1) * (a + 1)) + 2 * EXP(-(a - 3) * (a - 3))"));
    const std::string control = ":MULTIPLE = RANDOM\n:RES = 12\n:SEED = 5\n-5 <= a = -1 <= 8\n";
    set_core_limit(1);
    const std::vector<double> one = optimize("one", control, "*P\nf 1\n");
    const int one_count = OV.sim_count;
    set_core_limit(4);
    const long long started = Forked_workers::started();
    const std::vector<double> four = optimize("four", control, "*P\nf 1\n");
    set_core_limit(0);
    EXPECT_EQ(Forked_workers::started(), started);
    EXPECT_EQ(four, one);
    EXPECT_EQ(OV.sim_count, one_count);
}

// The sensitivity of the optimum that meets a better point than the
// search's best (a deeper valley two widths of a away) says so and where;
// it makes no new search, and its note says one may be made from there
// rather than that it is.
TEST_F(Opt_models, TheSensitivityOfTheOptimumTellsOfABetterPointWithoutClaimingASearch) {
    std::string kmt = file("m.kmt", "{UTF-8}\n" + entry("a = 0") + entry("f = COS(a * 6.2832) + 0.1 * (a - 3) * (a - 3)") +
                                        control_text(0, 1, 1, "1"));
    std::string kmf = dir_ + "/m.kmf";
    ASSERT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir_), 0);
    std::string koc = file("o.koc", ":SEN = PARAMETER_PERCENT = 200\n-10 <= a = 0 <= 10\n"),
                kpd = file("o.kpd", "*P\nf -1\n");
    std::string out, err;
    ASSERT_EQ(run_program("kesrun", {kmf, "--out", dir_, "--run", "o", "--optimize", koc, "--payoff", kpd}, dir_, &out,
                          false, false, &err),
              0)
        << err;
    double better = 0, was = 0, best = 0;
    const char *found = strstr(err.c_str(), "A better payoff ");
    ASSERT_NE(found, nullptr) << err;
    ASSERT_EQ(sscanf(found, "A better payoff %lg than %lg", &better, &was), 2) << err;
    EXPECT_GT(better, was);
    // The best stays the search's: no search was made from the better point.
    const char *reported = strstr(out.c_str(), "best payoff ");
    ASSERT_NE(reported, nullptr) << out;
    ASSERT_EQ(sscanf(reported, "best payoff %lg", &best), 1) << out;
    EXPECT_NEAR(best, was, 1e-5 * fabs(was));
    EXPECT_EQ(err.find("Searching again"), std::string::npos) << err;
    EXPECT_NE(err.find("started from there may"), std::string::npos) << err;
}

TEST_F(Opt_models, TheDriverPrintsTheBestPayoffAndPoint) {
    std::string kmt = file("m.kmt", "{UTF-8}\n" + entry("a = 0") + entry("b = 0") +
                                        entry("f = (a - 3) * (a - 3) + (b + 1) * (b + 1)") + control_text(0, 1, 1, "1"));
    std::string kmf = dir_ + "/m.kmf";
    ASSERT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir_), 0);
    std::string koc = file("o.koc", "a = 0\nb = 0\n"), kpd = file("o.kpd", "*P\nf -1\n");
    std::string out;
    ASSERT_EQ(run_program("kesrun", {kmf, "--out", dir_, "--run", "o", "--optimize", koc, "--payoff", kpd}, dir_, &out), 0);
    double payoff = 1, a = 0, b = 0;
    const char *best = strstr(out.c_str(), "best payoff ");
    ASSERT_NE(best, nullptr) << out;
    ASSERT_EQ(sscanf(best, "best payoff %lg\na = %lg\nb = %lg", &payoff, &a, &b), 3) << out;
    EXPECT_NEAR(payoff, 0, 1e-5);
    EXPECT_NEAR(a, 3, 1e-3);
    EXPECT_NEAR(b, -1, 1e-3);
    // The result file reads back with the best values.
    EXPECT_NE(slurp(dir_ + "/o.out").find("a = 3"), std::string::npos) << slurp(dir_ + "/o.out");
    // Without a payoff the optimisation is refused as a usage error.
    EXPECT_EQ(run_program("kesrun", {kmf, "--optimize", koc}, dir_), 2);
}

TEST_F(Opt_models, TheDriverMakesASensitivityRun) {
    std::string kmt = file("m.kmt", "{UTF-8}\n" + entry("g = 0.1") + entry("x = INTEG(g * x, 1)") + control_text(0, 4, 1, "1"));
    std::string kmf = dir_ + "/m.kmf";
    ASSERT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir_), 0);
    std::string ksc = file("s.ksc", "20,M,3\ng = RANDOM_UNIFORM(0, 1)\n"), lst = file("s.lst", "x\n");
    ASSERT_EQ(run_program("kesrun", {kmf, "--out", dir_, "--run", "s", "--sensitivity", ksc, "--save", lst}, dir_), 0);
    int h = kdf_open(run_path("s").c_str());
    ASSERT_GE(h, 0);
    uint32_t head[9];
    ASSERT_NE(get_sens_head(h, head), nullptr);
    EXPECT_EQ(head[0], 20u);
    std::vector<float> last(20);
    EXPECT_EQ(sens_one_val("x", h, last.data(), nullptr, nullptr), 20);
    for (float v : last) EXPECT_TRUE(v >= 1 && v <= 16) << v;
    kdf_close(h);
    EXPECT_EQ(run_program("kesrun", {kmf, "--sensitivity", ksc}, dir_), 2);
}

}  // namespace
