// Sensitivity runs of a small model, read back through the run-data
// readers: every simulation's varied constants and series, the number of
// simulations by sampling type, the same seed giving the same values, a
// floating-point failure leaving NA in the rest of its series, a parameter
// file keeping its columns, and a stop ending the file with the count so far.
// A run made by forked workers is byte for byte the run a single core makes,
// and short simulations stay on one core.
#include <fcntl.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/forked_runs.h"
#include "analysis/sensitivity.h"
#include "runtime/errors.h"
#include "runtime/forked_jobs.h"
#include "runtime/vfile.h"
#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/slow_build.h"

namespace {

// What a sensitivity run file holds, read through the value readers.
struct Sens_file {
    uint32_t runs = 0, times = 0;
    std::vector<float> g, c;             // the varied constants, per simulation
    std::vector<std::vector<float>> x;   // the series, per simulation
};

class Sens_runs : public Inputs_test {
protected:
    void SetUp() override {
        Inputs_test::SetUp();
        // x grows by g each step from 1; y fails at TIME = c.
        ASSERT_TRUE(load("{UTF-8}\n" + entry("g = 0.1") + entry("c = 100") + entry("x = INTEG(g * x, 1)") +
                         entry("y = 1 / (Time - c)") + control_text(0, 4, 1, "1")));
        list_ = file("s.lst", "x\ny\n");
    }
    void TearDown() override {
        run_hooks.work_in_progress = nullptr;
        Inputs_test::TearDown();
    }
    int sens_run(const std::string &name, const std::string &control) {
        std::string ksc = file(name + ".ksc", control);
        return run_with(name, [&](RunRequest &rq) {
            rq.sensitivity = 1;
            rq.sens_control = ksc.c_str();
            rq.sens_save_list = list_.c_str();
        });
    }
    Sens_file read_back(const std::string &name) {
        Sens_file out;
        int h = kdf_open(run_path(name).c_str());
        EXPECT_GE(h, 0);
        if (h < 0) return out;
        uint32_t head[9];
        EXPECT_NE(get_sens_head(h, head), nullptr);
        out.runs = head[0];
        out.times = head[1];
        out.g.assign(out.runs, 0);
        out.c.assign(out.runs, 0);
        out.x.assign(out.runs, std::vector<float>(out.times));
        // A constant that did not vary is not in the file: its list stays empty.
        auto column = [&](const char *var, std::vector<float> &v) {
            std::vector<float *> rows;
            for (auto &f : v) rows.push_back(&f);
            int n = sens_vals(var, h, rows.data());
            if (n == 0) v.clear();
            return n;
        };
        if (out.runs) {
            EXPECT_LE(column("g", out.g), 1);  // one value per simulation
            EXPECT_LE(column("c", out.c), 1);
            std::vector<float *> rows;
            for (auto &r : out.x) rows.push_back(r.data());
            EXPECT_EQ(sens_vals("x", h, rows.data()), (int)out.times);
        }
        kdf_close(h);
        return out;
    }
    // Each simulation's series is the growth its own g gives.
    void expect_growth(const Sens_file &f) {
        for (uint32_t r = 0; r < f.runs; r++) {
            float x = 1;
            for (uint32_t t = 0; t < f.times; t++) {
                EXPECT_FLOAT_EQ(f.x[r][t], x) << "simulation " << r << " time " << t;
                x += (f.g.empty() ? 0.1f : f.g[r]) * x;
            }
        }
    }
    std::string list_;
};

TEST_F(Sens_runs, SamplingTypesMakeTheirSimulations) {
    struct Case {
        const char *control;
        uint32_t runs;
        std::vector<float> g, c;  // expected in order; empty: not checked
    } cases[] = {
        // An odometer over two sweeps, the first constant fastest.
        {"0,M\ng = VECTOR(0, 0.2, 0.1)\nc = VECTOR(10, 40, 10)\n", 12,
         {0, 0.1f, 0.2f, 0, 0.1f, 0.2f, 0, 0.1f, 0.2f, 0, 0.1f, 0.2f},
         {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}},
        // One constant at a time, the other at its base value.
        {"0,U\ng = VECTOR(0, 0.2, 0.1)\nc = VECTOR(10, 40, 10)\n", 7,
         {0, 0.1f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f},
         {100, 100, 100, 10, 20, 30, 40}},
        // Every pair of three strata.
        {"3,G\ng = RANDOM_UNIFORM(0, 0.3)\nc = RANDOM_UNIFORM(10, 40)\n", 9,
         {0.05f, 0.15f, 0.25f, 0.05f, 0.15f, 0.25f, 0.05f, 0.15f, 0.25f},
         {15, 15, 15, 25, 25, 25, 35, 35, 35}},
        {"25,M,7\ng = RANDOM_NORMAL(0, 0.5, 0.2, 0.1)\n", 25, {}, {}},
    };
    int n = 0;
    for (const Case &k : cases) {
        std::string name = "s" + std::to_string(n++);
        ASSERT_EQ(sens_run(name, k.control), RUN_DONE) << k.control;
        Sens_file f = read_back(name);
        EXPECT_EQ(f.runs, k.runs) << k.control;
        EXPECT_EQ(f.times, 5u);
        if (!k.g.empty()) {
            EXPECT_EQ(f.g, k.g) << k.control;
        }
        EXPECT_EQ(f.c, k.c) << k.control;
        for (float g : f.g) EXPECT_TRUE(g >= 0 && g <= 0.5f) << g;
        expect_growth(f);
        // The base run stays readable as a run.
        EXPECT_EQ(series(name, "x").size(), 5u);
    }
}

TEST_F(Sens_runs, LatinHypercubeUsesEachStratumOnceAndTheSeedRepeats) {
    ASSERT_EQ(sens_run("a", "5,L,7\ng = RANDOM_UNIFORM(0, 1)\n"), RUN_DONE);
    ASSERT_EQ(sens_run("b", "5,L,7\ng = RANDOM_UNIFORM(0, 1)\n"), RUN_DONE);
    ASSERT_EQ(sens_run("c", "5,L,8\ng = RANDOM_UNIFORM(0, 1)\n"), RUN_DONE);
    Sens_file a = read_back("a"), b = read_back("b"), c = read_back("c");
    ASSERT_EQ(a.runs, 5u);
    std::vector<float> sorted = a.g;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<float>{0.1f, 0.3f, 0.5f, 0.7f, 0.9f}));
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.x, b.x);
    EXPECT_NE(a.g, c.g);
    expect_growth(a);
}

TEST_F(Sens_runs, AFailedSimulationKeepsItsValuesUpToTheFailure) {
    // c = 2 fails at TIME 2, after the saves at 0 and 1; c = 12 runs through.
    ASSERT_EQ(sens_run("f", "0,M\nc = VECTOR(2, 12, 10)\n"), RUN_DONE);
    Sens_file f = read_back("f");
    ASSERT_EQ(f.runs, 2u);
    EXPECT_EQ(f.c, (std::vector<float>{2, 12}));
    EXPECT_FLOAT_EQ(f.x[0][0], 1);
    EXPECT_FLOAT_EQ(f.x[0][1], 1.1f);
    for (uint32_t t = 2; t < 5; t++) EXPECT_EQ(__builtin_bit_cast(uint32_t, f.x[0][t]), NA_BITS) << t;
    EXPECT_FLOAT_EQ(f.x[1][4], 1.4641f);
}

TEST_F(Sens_runs, AParameterFileKeepsItsColumns) {
    // The middle column names no constant: c still takes the third field;
    // a short line leaves c as it was.
    std::string params = file("p.tab", "g\tnothing\tc\n0.1\t9\t11\n0.2\t9\t22\n0.3\n");
    ASSERT_EQ(sens_run("p", "0,F,1," + params + "\n"), RUN_DONE);
    Sens_file f = read_back("p");
    ASSERT_EQ(f.runs, 3u);
    EXPECT_EQ(f.g, (std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(f.c, (std::vector<float>{11, 22, 22}));
    expect_growth(f);
}

TEST_F(Sens_runs, AStopEndsTheFileWithTheSimulationsMade) {
    // A stop asked for while the fourth simulation is announced (an empty
    // text comes before the first).
    static int announced;
    announced = 0;
    run_hooks.work_in_progress = [](int, const char *text) {
        if (!text || !*text)
            announced = 0;
        else if (++announced == 4)
            GV.stop_request = 1;
    };
    ASSERT_EQ(sens_run("stop", "50,M\ng = RANDOM_UNIFORM(0, 1)\n"), RUN_DONE);
    Sens_file f = read_back("stop");
    EXPECT_EQ(f.runs, 3u);
    expect_growth(f);
}

TEST_F(Sens_runs, AControlFileWithNothingUsableFailsTheRun) {
    // A bad line is passed over; a file with no varied constant fails.
    Message_capture cap;
    ASSERT_EQ(sens_run("some", "4,M\ng = RANDOM_UNIFORM(0, 1, 2)\nc = RANDOM_UNIFORM(10, 20)\n"), RUN_DONE);
    EXPECT_TRUE(has_message(cap, MSG_SENS_ARG_COUNT));
    Sens_file f = read_back("some");
    EXPECT_EQ(f.runs, 4u);
    EXPECT_TRUE(f.g.empty());
    EXPECT_EQ(f.c.size(), 4u);
    EXPECT_EQ(sens_run("none", "10,M\n{ nothing varies }\n"), RUN_SETUP_FAILED);
    EXPECT_TRUE(has_message(cap, MSG_SENS_NOTHING));
    EXPECT_FALSE(has_run("none"));
}

TEST_F(Sens_runs, WithoutAHeaderTheSimulationsAreNotMade) {
    // Only the base run stands; the file is closed and no simulation runs.
    std::string path = file("base.kdf", "not a run file");
    int fid = _v_open(path.c_str(), O_RDWR);
    ASSERT_GE(fid, 0);
    GV.sens_list = nullptr;
    Message_capture cap;
    do_sensitivity_tests(fid, "none.ksc");
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{3, MSG_SENS_BASE_ONLY}}));
    EXPECT_EQ(_v_close(fid), 0);  // already closed
    EXPECT_EQ(slurp(path), "not a run file");
}

// Sensitivity runs of a model with its own random stream, delays, a
// lookup and a division that fails at TIME = c, made on one core and on
// four: the run files are the same, byte for byte.
class Sens_side_by_side : public Inputs_test {
protected:
    void SetUp() override {
        Inputs_test::SetUp();
        ASSERT_TRUE(load("{UTF-8}\n" + entry("g = 0.05") + entry("k = 3") + entry("c = 100") +
                         entry("noise = RANDOM NORMAL(-1, 1, 0, 0.2, 0)") + entry("x = INTEG(g * x + noise, 1)") +
                         entry("s = SMOOTH3(x, k)") + entry("d = DELAY1(x * effect(x / 10), k)") +
                         entry("effect([(0,0)-(0.2,2)],(0,1),(0.1,0.8),(0.2,0.5))") + entry("y = 1 / (Time - c)") +
                         control_text(0, 12, 0.25, "1")));
        list_ = file("s.lst", "x\ns\nd\ny\n");
        // Simulations this short stay on one core unless told otherwise.
        set_side_by_side_limits(0);
    }
    void TearDown() override {
        set_side_by_side_limits(1);
        set_core_limit(0);
        Inputs_test::TearDown();
    }
    // The messages and the bytes of the run file the control text gives on
    // cores cores.
    std::string run_on(int cores, const std::string &control) {
        set_core_limit(cores);
        const std::string name = "c" + std::to_string(cores) + "_" + std::to_string(made_++);
        const std::string ksc = file(name + ".ksc", control);
        Message_capture cap;
        const int result = run_with(name, [&](RunRequest &rq) {
            rq.sensitivity = 1;
            rq.sens_control = ksc.c_str();
            rq.sens_save_list = list_.c_str();
        });
        EXPECT_EQ(result, RUN_DONE) << control;
        std::string all;
        for (auto &m : cap.messages()) all += std::to_string(m.level) + " " + m.text + "\n";
        return all + slurp(run_path(name));
    }
    std::string list_;
    int made_ = 0;
};

TEST_F(Sens_side_by_side, EverySamplingGivesTheSingleCoreFile) {
    const std::string params =
        file("p.tab", "g\tk\n0.01\t1\n0.02\t2\n0.03\n0.04\t4\n0.05\t5\n0.06\t6\n0.07\t7\n0.08\t8\n");
    const std::string cases[] = {
        "40,M,3\ng = RANDOM_UNIFORM(0, 0.2)\nk = RANDOM_TRIANGULAR(1, 9, 1, 5, 9)\n",
        "30,L,5\ng = RANDOM_UNIFORM(0, 0.2)\nk = RANDOM_NORMAL(1, 9, 5, 2)\n",
        "4,G\ng = RANDOM_UNIFORM(0, 0.2)\nk = RANDOM_GAMMA(1, 9, 2, 1, 1)\n",
        "0,U\ng = VECTOR(0, 0.2, 0.05)\nk = VECTOR(1, 9, 2)\n",
        "0,M\ng = VECTOR(0, 0.2, 0.05)\nk = VECTOR(1, 9, 2)\n",
        // Failures at TIME = c, and x beyond the lookup's range where g is
        // large, their messages shown: those simulations are made by the
        // caller, in order.
        "0,M,1,none,1\nc = VECTOR(2, 30, 3)\ng = VECTOR(0, 0.2, 0.1)\n",
        "0,F,1," + params + "\n",
        // A bound read from an auxiliary: each draw depends on the simulation
        // before it, so the simulations stay on one core.
        "20,M,9\nk = RANDOM_UNIFORM(1, s)\n",
    };
    for (const std::string &control : cases) {
        const long long started = Forked_workers::started();
        const std::string one = run_on(1, control);
        EXPECT_EQ(Forked_workers::started(), started) << control;
        const std::string four = run_on(4, control);
        ASSERT_GT(one.size(), 1000u) << control;
        EXPECT_TRUE(one == four) << control;
        const bool stays_on_one = control.find("(1, s)") != std::string::npos;
        EXPECT_EQ(Forked_workers::started() > started, !stays_on_one) << control;
    }
}

TEST_F(Sens_side_by_side, ShortSimulationsStayOnOneCore) {
    // Forking workers and handing back their records costs more than
    // simulations this short gain: they are all made by the caller (an
    // instrumented build's simulations take many times longer).
    set_side_by_side_limits(Slow_build_factor);
    const long long started = Forked_workers::started();
    const std::string control = "200,M,3\ng = RANDOM_UNIFORM(0, 0.2)\n";
    const std::string four = run_on(4, control);
    EXPECT_EQ(Forked_workers::started(), started);
    EXPECT_TRUE(four == run_on(1, control));
}

// The thread's processor time that showing a message takes: the first
// one shown takes 50 ms.
bool Slowed_once = false;
void slow_first_message(int, const char *, const char *) {
    if (Slowed_once) return;
    Slowed_once = true;
    const double began = thread_cpu_ms();
    while (thread_cpu_ms() - began < 50) {
    }
}

// One slow simulation among short ones does not send the rest to forked
// workers: here the second (the first timed), whose failure at TIME = 3
// shows a message that takes the thread 50 ms.
TEST_F(Sens_side_by_side, OneSlowSimulationDoesNotSendShortOnesToWorkers) {
    set_side_by_side_limits(Slow_build_factor);
    std::string table = "c\n100\n3\n";
    for (int i = 0; i < 200; i++) table += "100\n";
    const std::string params = file("slow.tab", table), ksc = file("slow.ksc", "0,F,1," + params + ",1\n");
    Slowed_once = false;
    const Message_sink was = set_message_sink(slow_first_message);
    const long long started = Forked_workers::started();
    const int result = run_with("slow", [&](RunRequest &rq) {
        rq.sensitivity = 1;
        rq.sens_control = ksc.c_str();
        rq.sens_save_list = list_.c_str();
    });
    set_message_sink(was);
    EXPECT_EQ(result, RUN_DONE);
    EXPECT_TRUE(Slowed_once) << "no message was shown";
    EXPECT_EQ(Forked_workers::started(), started);
}

// Records of a model that saves many values: the workers and the caller
// hold at most 64 MB of records between them, so fewer workers are started
// for large records, and none for records of which two do not fit.
TEST_F(Sens_side_by_side, LargeRecordsTakeFewerWorkersOrNone) {
    set_core_limit(8);
    const struct {
        int elements;  // a record is 40,004 bytes an element (10,001 save times)
        int workers;   // at most
    } cases[] = {{300, 5}, {900, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.elements);
        ASSERT_TRUE(load("{UTF-8}\n" + entry("r : (e1-e" + std::to_string(c.elements) + ")") +
                         entry("x[r] = INTEG(g * x[r], 1)") + entry("g = 0.0001") + control_text(0, 10000, 1, "1")));
        const std::string list = file("big.lst", "x\n"), ksc = file("big.ksc", "12,M,3\ng = RANDOM_UNIFORM(0, 0.0002)\n");
        const long long started = Forked_workers::started();
        const std::string name = "big" + std::to_string(c.elements);
        ASSERT_EQ(run_with(name, [&](RunRequest &rq) {
                      rq.sensitivity = 1;
                      rq.sens_control = ksc.c_str();
                      rq.sens_save_list = list.c_str();
                  }),
                  RUN_DONE);
        EXPECT_EQ(Forked_workers::started() - started, std::min(c.workers, usable_cores() >= 2 ? usable_cores() : 0));
        // Every simulation's record is in the file.
        int h = kdf_open(run_path(name).c_str());
        uint32_t head[9] = {};
        ASSERT_TRUE(h >= 0 && get_sens_head(h, head));
        EXPECT_EQ(head[0], 12u);
        kdf_close(h);
    }
}

}  // namespace
