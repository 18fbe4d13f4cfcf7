// The optimisation driver and its files: the result file reads back as a
// control file with the best values, the previous one is kept, the log,
// the trace and the start and end points are written, a VECTOR scan
// writes its sweeps, and the bookkeeping of equal and worse payoffs.
#include <signal.h>

#include <string>
#include <vector>

#include "analysis/opt_files.h"
#include "engine/engine.h"
#include "runtime/temp_files.h"
#include "tests/analysis/optimize_fixture.h"

namespace {

class Opt_driver : public Optimize {
protected:
    void SetUp() override {
        Optimize::SetUp();
        set_opt_run_name((dir_ + "/run.kdf").c_str());
    }
    std::string file(const char *name) { return dir_ + "/" + name; }
    // Reads the control file and runs the driver on it.
    int run(const std::string &text) {
        std::string path = control_file("c.koc", text);
        EXPECT_GE(setup_opt(path.c_str()), 0);
        OV.output_level = 0;
        OV.best_payoff = NA_DOUBLE;
        obj_.calls = 0;
        return run_opt(path.c_str());
    }
};

TEST_F(Opt_driver, TheResultFileReadsBackWithTheBestValues) {
    obj_.payoff = bowl;
    const char *control = "{ a bowl }\n:FRA = 0.001\n:COMSYS = x\n0 <= x = 3 <= 10\ny = 0 ABS = -0.5\nz = 0\n";
    ASSERT_EQ(run(control), 1);
    std::vector<std::string> out = lines_of(file("run.out"));
    EXPECT_NE(std::find(out.begin(), out.end(), "{ a bowl }"), out.end());
    EXPECT_NE(std::find(out.begin(), out.end(), ":FRA = 0.001"), out.end());
    EXPECT_EQ(std::find(out.begin(), out.end(), ":COMSYS = x"), out.end());
    std::vector<float> found = best();

    // Read back: the same parameters, bounds and steps, at the best values.
    ASSERT_EQ(setup_opt(file("run.out").c_str()), 3);
    EXPECT_EQ(errors(), Msgs{});
    std::vector<SearchParam *> p = search_params();
    for (size_t i = 0; i < 3; i++) EXPECT_NEAR(p[i]->value, found[i], 1e-5 * (1 + fabsf(found[i])));
    EXPECT_TRUE(p[0]->min_given && p[0]->max_given);
    EXPECT_EQ(p[0]->max, 10.0f);
    EXPECT_EQ(p[1]->step_kind, 'B');
    EXPECT_EQ(p[1]->step, 0.5);
    EXPECT_EQ(p[1]->step_negative, 1);
    EXPECT_EQ(p[2]->step_kind, 'F');

    // A second search keeps the first result as ".2out"; the log is written.
    std::string first = slurp(file("run.out"));
    ASSERT_EQ(run(control), 1);
    EXPECT_EQ(slurp(file("run.2out")), first);
    EXPECT_TRUE(std::filesystem::exists(file("run.log")));
    EXPECT_EQ(GV.opt_log_file, nullptr);
}

TEST_F(Opt_driver, TraceAndStartPoints) {
    obj_.payoff = bowl;
    ASSERT_EQ(run(":TRACE = 1\n:FRA = 0.001\nx = 3\ny = 0\n"), 1);
    std::vector<std::string> trace = lines_of(file("run_trace.tab"));
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[0], "MESSAGE\tx\ty\tPAYOFF\t");
    for (size_t i = 1; i < trace.size(); i++) EXPECT_EQ(trace[i].substr(0, 3), "OK\t") << trace[i];
    // The trace holds improving evaluations only: its payoffs rise.
    double previous = -1e30;
    for (size_t i = 1; i < trace.size(); i++) {
        double payoff = strtod(trace[i].substr(trace[i].rfind('\t', trace[i].size() - 2)).c_str(), nullptr);
        EXPECT_GE(payoff, previous) << trace[i];
        previous = payoff;
    }

    // Level 3 adds a row per iteration and pass; level 6 traces every
    // evaluation once.
    size_t improving = trace.size();
    ASSERT_EQ(run(":TRACE = 3\n:FRA = 0.001\nx = 3\ny = 0\n"), 1);
    EXPECT_GT(lines_of(file("run_trace.tab")).size(), improving);
    ASSERT_EQ(run(":TRACE = 6\n:FRA = 0.001\nx = 3\ny = 0\n"), 1);
    EXPECT_EQ(lines_of(file("run_trace.tab")).size(), (size_t)OV.sim_count + 1);
    EXPECT_EQ(lines_of(file("run_trace.dat")).size(), (size_t)OV.sim_count * (2 * 2 + 2));

    ASSERT_EQ(run(":FRA = 0.001\n:MUL = RANDOM\n:RES = 4\n-5 <= x = 3 <= 5\n-5 <= y <= 5\n"), 1);
    std::vector<std::string> starts = lines_of(file("run_startpoint.tab")), ends = lines_of(file("run_endpoint.tab"));
    EXPECT_EQ(starts.size(), 5u);
    EXPECT_EQ(ends.size(), 5u);
    EXPECT_EQ(starts[0], "MESSAGE\tx\ty\tPAYOFF\t");
    EXPECT_EQ(strtod(starts[1].c_str() + 3, nullptr), 3.0) << "the first start is the control file's point";
    EXPECT_EQ(lines_of(file("run_startpoint.dat"))[0], "x");
}

// However the simulation limit cuts a start short, each end point is a
// point that was simulated: its payoff is the payoff of its values, never
// the 0 of an evaluation the limit refused.
TEST_F(Opt_driver, EndPointsAreSimulatedPointsWhateverTheLimit) {
    obj_.payoff = [](double x, double y, double z, double) { return bowl(x, y, z, 0) - 1; };
    for (int limit = 11; limit <= 22; limit++) {
        SCOPED_TRACE(limit);
        ASSERT_EQ(run(":FRA = 0.001\n:MUL = RANDOM\n:RES = 3\n:SEED = 4\n:SIM = " + std::to_string(limit) +
                      "\n-5 <= x = 3 <= 5\n-5 <= y = 3 <= 5\n-5 <= z = 3 <= 5\n"),
                  1);
        std::vector<std::string> ends = lines_of(file("run_endpoint.tab"));
        ASSERT_EQ(ends.size(), 4u);
        for (size_t i = 1; i < ends.size(); i++) {
            double v[4];
            ASSERT_EQ(sscanf(ends[i].c_str(), "OK\t%lf\t%lf\t%lf\t%lf", &v[0], &v[1], &v[2], &v[3]), 4) << ends[i];
            EXPECT_LT(v[3], -0.5) << ends[i];
            EXPECT_NEAR(v[3], obj_.payoff(v[0], v[1], v[2], 0), 1e-3 * (1 + fabs(v[3]))) << ends[i];
        }
    }
}

TEST_F(Opt_driver, VectorScanWritesItsSweeps) {
    obj_.payoff = [](double x, double y, double, double) { return x + 10 * y; };
    ASSERT_EQ(run(":OPT = OFF\n:MUL = VECTOR\n:VEC = 3\n0 <= x <= 1\n0 <= y <= 2\n"), 1);
    EXPECT_EQ(obj_.calls, 6);
    std::vector<std::string> want = {"x", "0 0", "0.5 0.5", "1 1", "y", "0 0", "1 10", "2 20"};
    EXPECT_EQ(lines_of(file("run_vector.dat")), want);
}

TEST_F(Opt_driver, NothingToDoAndSensitivityAlone) {
    obj_.payoff = bowl;
    ASSERT_EQ(run(":OPT = OFF\nx = 2\n"), 1);
    EXPECT_NE(std::find(cap.numbers().begin(), cap.numbers().end(), std::pair<int, int>{0, 928}), cap.numbers().end());
    EXPECT_EQ(obj_.calls, 0);
    EXPECT_EQ(*obj_.x, 2.0f);

    // No search parameter, all constants: one payoff run, then the sweep.
    ASSERT_EQ(run(":SEN = ALL_CONSTANTS\n"), 1);
    EXPECT_GT(obj_.calls, 1);
    EXPECT_TRUE(std::filesystem::exists(file("run_sensitive.tab")));
    EXPECT_TRUE(std::filesystem::exists(file("run_sortsens.tab")));
}

TEST_F(Opt_driver, EqualAndWorsePayoffs) {
    ASSERT_EQ(setup(":OUT = 0\nx = 1\ny = 2\n"), 2);
    OV.best_payoff = NA_DOUBLE;
    record_payoff_info(5.0, nullptr);
    EXPECT_EQ(OV.best_payoff, 5.0);
    // A worse payoff elsewhere changes nothing recorded.
    *obj_.x = 7;
    record_payoff_info(4.0, nullptr);
    EXPECT_EQ(best(), (std::vector<float>{1, 2}));
    // An equal payoff elsewhere: the last of equally good points wins.
    record_payoff_info(5.0, nullptr);
    EXPECT_EQ(best(), (std::vector<float>{7, 2}));
    // A failed evaluation is never the best.
    OV.sim_failed = 1;
    *obj_.y = 9;
    record_payoff_info(NA_DOUBLE, nullptr);
    OV.sim_failed = 0;
    EXPECT_EQ(best(), (std::vector<float>{7, 2}));
    EXPECT_EQ(OV.sim_count, 4);
}

TEST_F(Opt_driver, TheResultFileIsRewrittenAfterAHundredEvaluations) {
    obj_.payoff = [](double, double, double, double) { return 1.0; };
    std::string path = control_file("c.koc", ":OUT = 0\nx = 1\n");
    ASSERT_EQ(setup_opt(path.c_str()), 1);
    ASSERT_EQ(opt_out(path.c_str(), 1), 1);
    for (int i = 0; i < 99; i++) osim(nullptr);
    EXPECT_EQ(lines_of(file("run.out"))[0], "{#904}");
    osim(nullptr);
    // Rewritten without the control file: its texts 903, then 905 checked
    // against its number (the test's text has none: the program's own).
    EXPECT_EQ(lines_of(file("run.out"))[1], "{Simulations 100}");
    EXPECT_EQ(OV.rewrite_count, 0);
    opt_out(path.c_str(), -1);
}

std::vector<std::pair<int, std::string>> progress_lines;
void record_progress(int code, const char *text) { progress_lines.push_back({code, text}); }

TEST_F(Opt_driver, ProgressLines) {
    obj_.payoff = bowl;
    progress_lines.clear();
    run_hooks.work_in_progress = record_progress;
    run(":FRA = 0.001\nx = 3\ny = 0\n");
    // Before every evaluation: its number, then the best payoff so far.
    ASSERT_EQ(progress_lines.size(), 2u * OV.sim_count);
    EXPECT_EQ(progress_lines[0], (std::pair<int, std::string>{-1, "Simulation 1"}));
    EXPECT_EQ(progress_lines[2].second, "Simulation 2");
    EXPECT_EQ(progress_lines[3].first, -2);

    progress_lines.clear();
    run(":OPT = GA\n:POP = 4\n:MXG = 3\n-1 <= x <= 1\n-1 <= y <= 1\n");
    run_hooks.work_in_progress = nullptr;
    std::vector<std::string> texts;
    for (auto &p : progress_lines)
        if (p.first == -1) texts.push_back(p.second);
    EXPECT_EQ(texts, (std::vector<std::string>{"Setting up the population", "Generation 1/3", "Generation 2/3"}));
}

int answer_no(const char *) { return 0; }

TEST_F(Opt_driver, AnInterruptStopsTheSearch) {
    // The tenth evaluation is interrupted: the search stops before the
    // next one and keeps its best point; the handler is put back (the file
    // layer's, which removes files written beside their names, once the
    // log is made).
    temp_file_begun("/none");
    temp_file_ended("/none");
    const sighandler_t before = signal(SIGINT, SIG_DFL);
    signal(SIGINT, before);
    obj_.payoff = [&](double x, double y, double z, double w) {
        if (obj_.calls == 10) raise(SIGINT);
        return bowl(x, y, z, w);
    };
    EXPECT_EQ(run(":FRA = 0.001\nx = 3\ny = 0\nz = 0\n"), 1);
    EXPECT_EQ(obj_.calls, 10);
    EXPECT_EQ(OV.stop, 1);
    EXPECT_EQ(signal(SIGINT, before), before);
    EXPECT_EQ((float)OV.best_payoff, (float)bowl(best()[0], best()[1], best()[2], 0));

    // Answered No: the search is abandoned (no final run).
    model_hooks.ask_yes_or_no = answer_no;
    EXPECT_EQ(run(":FRA = 0.001\nx = 3\ny = 0\nz = 0\n"), 0);
    model_hooks.ask_yes_or_no = nullptr;
    EXPECT_EQ(OV.stop, 2);

    // The sweep over all constants stops too; every constant has its value
    // back and the sorted file holds those done.
    *obj_.x = 1.5f;
    obj_.calls = 0;
    obj_.payoff = [&](double x, double y, double z, double w) {
        if (obj_.calls == 4) raise(SIGINT);
        return bowl(x, y, z, w);
    };
    std::string path = control_file("c.koc", ":SEN = ALL_CONSTANTS\n");
    ASSERT_EQ(setup_opt(path.c_str()), 0);
    OV.output_level = 0;
    run_opt(path.c_str());
    EXPECT_EQ(*obj_.x, 1.5f);
    EXPECT_LE(obj_.calls, 6);
    EXPECT_TRUE(std::filesystem::exists(file("run_sortsens.tab")));
    EXPECT_EQ(signal(SIGINT, before), before);
}

}  // namespace
